// Independent reference geometry for the view-angle tests: the satellite zenith angle
// from earth-centred vectors and the local vertical, and a solar position from the
// astronomical almanac's low-precision formulas with the Julian day counted by a
// calendar routine of its own.
#pragma once

#include <cmath>
#include <cstdint>

namespace view_angle_reference {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDeg = kPi / 180.0;

// Zenith angle (degrees) of a satellite at radius orbit_km above the equator at sub_lon,
// seen from geodetic (lat, lon) on the ellipsoid of equatorial radius a_km and squared
// eccentricity e2: the angle between the local vertical and the line of sight.
inline double satellite_zenith(double lat, double lon, double sub_lon, double orbit_km = 42200.0,
                               double a_km = 6378.137, double e2 = 0.006902309490759819)
{
    const double phi = lat * kDeg;
    const double lam = lon * kDeg;
    const double n = a_km / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double p[3] = {n * std::cos(phi) * std::cos(lam), n * std::cos(phi) * std::sin(lam),
                         n * (1.0 - e2) * std::sin(phi)};
    const double s[3] = {orbit_km * std::cos(sub_lon * kDeg), orbit_km * std::sin(sub_lon * kDeg), 0.0};
    const double up[3] = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
    const double d[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return std::acos((d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / len) / kDeg;
}

// Julian day of a Gregorian date and UTC hour (Fliegel and Van Flandern's day number).
inline double julian_day(std::int32_t year, std::int32_t month, std::int32_t day, double hour)
{
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = year + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    const std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return static_cast<double>(jdn) - 0.5 + hour / 24.0;
}

// Solar zenith angle (degrees) at (lat, lon east) and the UTC date and hour.
inline double solar_zenith(double lat, double lon, std::int32_t year, std::int32_t month, std::int32_t day,
                           double hour)
{
    const double n = julian_day(year, month, day, hour) - 2451545.0;
    const double l = 280.460 + 0.9856474 * n;
    const double g = (357.528 + 0.9856003 * n) * kDeg;
    const double lambda = (l + 1.915 * std::sin(g) + 0.020 * std::sin(2.0 * g)) * kDeg;
    const double eps = (23.439 - 0.0000004 * n) * kDeg;
    const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda));
    const double dec = std::asin(std::sin(eps) * std::sin(lambda));
    const double gmst_hours = 18.697374558 + 24.06570982441908 * n;
    const double h = (gmst_hours * 15.0 + lon) * kDeg - ra;
    const double c = std::sin(lat * kDeg) * std::sin(dec) + std::cos(lat * kDeg) * std::cos(dec) * std::cos(h);
    return std::acos(c) / kDeg;
}

}  // namespace view_angle_reference
