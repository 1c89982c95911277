/*
 * Converts day numbers to calendar dates and back, and computes the satellite and solar zenith
 * angles of places on the earth. The calendar functions use tables of days before each month. The
 * satellite angle is worked from the vector between a point on the ellipsoid and the satellite,
 * turned into local east, north and up. The solar angle is split into a time-only step,
 * sun_position, and a per-place step, with place_trig sharing one place's sines and cosines. The
 * get_* functions chain those same steps, so both forms give identical angles.
 */
#include "VOND/IMAGO_LoadImagery.hpp"

#include <array>
#include <cmath>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskDateTime.hpp"

namespace IMAGO_LoadImagery {

namespace {

// Module name passed with every hesk_critical call of this file.
constexpr char kModule[] = "VOND/IMAGO_LoadImagery";

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;

// Days before the first of each month.
constexpr std::array<std::int32_t, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// From March on, each entry is one more than in kDaysBefore, for 29 February.
constexpr std::array<std::int32_t, 12> kDaysBeforeLeap = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

const std::array<std::int32_t, 12>& days_before(std::int32_t year)
{
    return HeskDateTime::is_leap_year(year) ? kDaysBeforeLeap : kDaysBefore;
}

// The geostationary orbit radius the angles assume (km), the equatorial radius (km),
// the squared eccentricity of the ellipsoid and one less it.
constexpr double kOrbitRadius = 42200.0;
constexpr double kEquatorialRadius = 6378.137;
constexpr double kEccentricity2 = 0.006902309490759819;
// 1 - kEccentricity2; it scales the polar coordinate of a point on the ellipsoid.
constexpr double kOneLessEccentricity2 = 0.9930976905092401;

// The rotation to (east, north, up) from the sines and cosines of the longitude (sl,
// cl) and the latitude (sp, cp).
void rotate_by(double sl, double cl, double sp, double cp, std::span<const double, 3> in, std::span<double, 3> out)
{
    // The rows are orthonormal, so the vector's length is kept and only its axes change.
    out[0] = -sl * in[0] + cl * in[1];
    out[1] = -cl * sp * in[0] - sl * sp * in[1] + cp * in[2];
    out[2] = cl * cp * in[0] + sl * cp * in[1] + sp * in[2];
}

}  // namespace

void day_number_to_date_imago(std::int32_t year, std::int32_t daynum, std::int32_t& month, std::int32_t& day)
{
    month = 0;
    day = 0;
    const auto& before = days_before(year);
    // Scanning down from December, the first month with fewer days before it than daynum holds the
    // day. In a common year, day 60 gives month 3 (59 < 60) and day 1, while day 59 gives month 2
    // and day 28. Day 400 gives 12 and 66, and daynum 0 or below matches no month.
    for (std::int32_t m = 12; m >= 1; --m) {
        if (before[static_cast<std::size_t>(m - 1)] < daynum) {
            month = m;
            break;
        }
    }
    // The check comes before the indexing, since month 0 would index before the table.
    HeskErrorHandler::hesk_critical(month == 0, "Month not found", "day_number_to_date", kModule);
    day = daynum - before[static_cast<std::size_t>(month - 1)];
}

void date_to_day_number_imago(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t& daynum)
{
    HeskErrorHandler::hesk_critical(month < 1 || month > 12, "Month outside 1 to 12: " + std::to_string(month),
                                    "date_to_day_number", kModule);
    // The day is not checked: in a leap year, month 3 and day 1 give 60 + 1 = 61.
    daynum = days_before(year)[static_cast<std::size_t>(month - 1)] + day;
}

void rotate_matrix(double lon, double lat, std::span<const double> in, std::span<double> out)
{
    // Both checks guard first<3>, which needs at least three values.
    HeskErrorHandler::hesk_critical(in.size() != 3, "input array not 1x3", "Rotate_Matrix", kModule);
    HeskErrorHandler::hesk_critical(out.size() != 3, "output array not 1x3", "Rotate_Matrix", kModule);
    rotate_to_local(lon, lat, in.first<3>(), out.first<3>());
}

void rotate_to_local(double lon, double lat, std::span<const double, 3> in, std::span<double, 3> out)
{
    rotate_by(std::sin(lon), std::cos(lon), std::sin(lat), std::cos(lat), in, out);
}

float get_satellite_za(float lon, float lat, float sub_lon, float /*sub_lat*/)
{
    return satellite_zenith_angle(satellite_position(sub_lon), lon, lat);
}

SatellitePosition satellite_position(float sub_lon)
{
    const double lam_s = static_cast<double>(sub_lon) * kDegToRad;
    // Only the satellite's direction in the equatorial plane; kOrbitRadius is applied in
    // satellite_zenith_angle.
    return {std::cos(lam_s), std::sin(lam_s)};
}

float satellite_zenith_angle(const SatellitePosition& sat, float lon, float lat)
{
    return satellite_zenith_angle(sat, place_trig(lon, lat));
}

PlaceTrig place_trig(float lon, float lat)
{
    const double lam = static_cast<double>(lon) * kDegToRad;
    const double phi = static_cast<double>(lat) * kDegToRad;
    return {std::sin(phi), std::cos(phi), std::sin(lam), std::cos(lam)};
}

float satellite_zenith_angle(const SatellitePosition& sat, const PlaceTrig& place)
{
    const double sphi = place.sin_lat;
    const double cphi = place.cos_lat;
    // Radius of curvature in the prime vertical.
    const double n = kEquatorialRadius / std::sqrt(1.0 - kEccentricity2 * sphi * sphi);
    // The earth-centred vector from the ground point (n cos φ cos λ, n cos φ sin λ, (1 - e²) n sin
    // φ) to the satellite, which lies on the equator, so its own z is 0.
    const std::array<double, 3> d = {kOrbitRadius * sat.cos_lon - n * cphi * place.cos_lon,
                                     kOrbitRadius * sat.sin_lon - n * cphi * place.sin_lon,
                                     -kOneLessEccentricity2 * n * sphi};
    std::array<double, 3> enu{};
    rotate_by(place.sin_lon, place.cos_lon, sphi, cphi, d, enu);
    // The elevation is atan2(up, horizontal distance), and the zenith angle is 90° less it. A
    // satellite below the horizon has negative up, so the angle exceeds 90.
    return static_cast<float>(90.0 - std::atan2(enu[2], std::sqrt(enu[0] * enu[0] + enu[1] * enu[1])) * kRadToDeg);
}

float get_sun_angle(float lon, float lat, std::int32_t year, std::int32_t month, std::int32_t day, float hour)
{
    return sun_zenith_angle(sun_position(year, month, day, hour), lon, lat);
}

SunPosition sun_position(std::int32_t year, std::int32_t month, std::int32_t day, float hour)
{
    std::int32_t y = year;
    std::int32_t m = month;
    // January and February count as months 13 and 14 of the year before, as in the usual Julian
    // day formula, so that a leap day falls at the end of the counted year.
    if (month == 1 || month == 2) {
        y = year - 1;
        m = month + 12;
    }
    // Day count from 2000 January 1 12 UT (Julian day of the date's 0 UT less 2451545.0),
    // the epoch the sidereal time and the solar elements below are given for.
    const double a = static_cast<double>(y / 100);
    const double b = std::trunc(static_cast<double>(m + 1) * 30.6001);
    const double c = std::trunc(a * 0.25);
    const double dd = std::trunc(static_cast<double>(y + 4716) * 365.25);
    const double d = b + c + (2.0 - a) + dd + static_cast<double>(day) - 2453069.5;

    // Sidereal time in hours at longitude 0.
    double g = 0.06570982187986374 * d + static_cast<double>(1.0027379f * hour) + 6.69737434387207;
    // trunc rounds toward zero, so g stays in (-24, 24) and a negative g stays negative: 30.5
    // becomes 6.5, and -3 stays -3.
    const float whole_days = static_cast<float>(std::trunc(g / 24.0));
    g = g - static_cast<double>(24.0f * whole_days);

    // Adds hour / 24 to give the day count at the given hour.
    const double dt = d + static_cast<double>(0.041666668f * hour);

    // Mean anomaly and ecliptic longitude (degrees).
    const double mean_anomaly = (0.985600295174538 * dt + 357.52899169921875) * kDegToRad;
    double ecl = 0.9856473519849418 * dt + 280.46600341796875 +
                 (1.9149999618530273 - 1.3689253629681836e-7 * dt) * std::sin(mean_anomaly) +
                 0.019999999552965164 * std::sin(2.0 * mean_anomaly);
    ecl = ecl - 360.0 * std::trunc(ecl / 360.0);
    // Brings ecl into 0 to 360, so the quadrant tests below see one turn. For example, -10 becomes
    // 350.
    if (ecl < 0.0) ecl += 360.0;
    ecl *= kDegToRad;

    const double obliquity = (23.43899917602539 - 3.559206096706612e-7 * dt) * kDegToRad;

    // Right ascension in the quadrant of the ecliptic longitude.
    double ra = std::atan(std::cos(obliquity) * std::tan(ecl));
    // atan returns only -90° to 90°; adding π or 2π puts ra in the quadrant of ecl, in 0 to 2π.
    if (ecl > kPi / 2.0 && ecl <= 3.0 * kPi / 2.0) ra += kPi;
    else if (ecl > 3.0 * kPi / 2.0 && ecl <= 2.0 * kPi) ra += 2.0 * kPi;

    // The declination follows from the ecliptic longitude (the sun lies on the ecliptic).
    const double sin_dec = std::sin(obliquity) * std::sin(ecl);
    // The declination lies in -90° to 90°, so its cosine taken through asin is never negative.
    return {g, ra, sin_dec, std::cos(std::asin(sin_dec))};
}

float sun_zenith_angle(const SunPosition& sun, float lon, float lat)
{
    return sun_zenith_angle(sun, lon, place_trig(lon, lat));
}

float sun_zenith_angle(const SunPosition& sun, float lon, const PlaceTrig& place)
{
    // Local sidereal time in hours.
    double g = sun.sidereal_hours + static_cast<double>(0.06666667f * lon);
    // One correction each way leaves whole turns in some cases, but the hour angle is used only
    // through its cosine, so a leftover 24 hours changes nothing.
    if (g < 0.0) g += 24.0;
    if (g > 24.0) g -= 24.0;
    const double hour_angle = (15.0 * g - sun.right_ascension * kRadToDeg) * kDegToRad;
    const double sin_h =
        std::cos(hour_angle) * place.cos_lat * sun.cos_declination + place.sin_lat * sun.sin_declination;
    const float h = static_cast<float>(std::asin(sin_h));
    // The elevation h is rounded to single precision before it is subtracted from 90°.
    return static_cast<float>((kPi / 2.0 - static_cast<double>(h)) * kRadToDeg);
}

float azimzenangles(float a, float b, float c)
{
    // The whole expression is worked in single precision; only the conversion to degrees is done
    // in double.
    const float r = std::atan2(-std::tan(b - c), std::sin(a));
    return static_cast<float>(static_cast<double>(r) * kRadToDeg);
}

}  // namespace IMAGO_LoadImagery
