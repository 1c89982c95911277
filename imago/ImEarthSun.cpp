#include "imago/ImEarthSun.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "imago/ImDateTime.hpp"
#include "imago/ImProcess.hpp"

namespace ImEarthSun {

namespace {

constexpr float kRad = 0.017453292f;          // degrees to radians of the fixed routines
constexpr float kRadLl = 0.0174532925199f;    // the same in the llopt family
constexpr double kRadLl64 = 0.0174532925199;
constexpr float kA2 = 40683830.0f;
constexpr float kB2 = 40410332.0f;
constexpr float kAB = 40546852.0f;
constexpr float kGeoA2 = 40680636.0f;
constexpr float kGeoB2 = 40408300.0f;

// The sidereal reference of the right-ascension conversions: day 74001 time 0, where
// the mean sidereal angle was 100.26467 degrees.
constexpr std::int32_t kSiderealDay = 74001;
constexpr double kSiderealAngle = 100.26467;

float packed_to_value(std::int32_t packed)
{
    const std::int64_t n = std::llabs(static_cast<std::int64_t>(packed));
    const float v = static_cast<float>(n / 10000) + static_cast<float>(n / 100 - (n / 10000) * 100) / 60.0f +
                    static_cast<float>(n % 100) / 3600.0f;
    return packed < 0 ? -v : v;
}

// The ccyyddd of a day yyddd or ccyyddd (the two-digit years read by the runtime's
// century rule) when it is a calendar day of 1970 to 2100.
bool calendar_day(std::int32_t day, std::int32_t& cyd)
{
    return ImDateTime::imydtocyd_(day, cyd) == 0 && ImDateTime::imcydok_(cyd) == 0;
}

// Days (fractional) from 2000 January 1 12 UT to a day yyddd or ccyyddd and time hhmmss,
// or none when the day is not a day of 1970 to 2100 or the time's minutes or seconds
// exceed 59. The hours of the time are read as `ftime` reads them, so the instant and the
// hours the angle step turns the hour angle back with are the same. The count is kept in
// whole days apart from the day's fraction.
bool days_from_noon_2000(std::int32_t day, std::int32_t time, double& days)
{
    std::int64_t midnight = 0;
    if (ImDateTime::Imdaytimetosec64(day, 0, midnight) != 0 || ImDateTime::imhmsok_(time) != 0) return false;
    constexpr std::int64_t kDays1970To2000 = 10957;
    const std::int64_t whole = midnight / 86400 - kDays1970To2000;
    const std::int64_t t = std::llabs(static_cast<std::int64_t>(time));
    std::int64_t seconds = (t / 10000) * 3600 + ((t / 100) % 100) * 60 + t % 100;
    if (time < 0) seconds = -seconds;
    days = static_cast<double>(whole) - 0.5 + static_cast<double>(seconds) / 86400.0;
    return true;
}

}  // namespace

void nllxyz(const float& lat, const float& lon, float& x, float& y, float& z)
{
    const float c = std::atan2(std::sin(kRad * lat) * kB2, std::cos(kRad * lat) * kA2);
    const float lam = -kRad * lon;
    const float tc = std::tan(c);
    const float t = tc * tc;
    const float r = kAB * std::sqrt((1.0f + t) / (kA2 * t + kB2));
    x = r * std::cos(c) * std::cos(lam);
    y = r * std::cos(c) * std::sin(lam);
    z = r * std::sin(c);
}

void nxyzll(const float& x, const float& y, const float& z, float& lat, float& lon)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        lat = 100.0f;
        lon = 200.0f;
        return;
    }
    const float c = std::atan(z / std::sqrt(x * x + y * y));
    lat = std::atan2(std::sin(c) * kA2, std::cos(c) * kB2) / kRad;
    lon = -std::atan2(y, x) / kRad;
}

void llopt(const double& radius, const double& eccentricity, const std::int32_t& iwest, const std::int32_t& icord)
{
    llopt(ImProcess::process_state().llopt, radius, eccentricity, iwest, icord);
}

void llobl(const float& lat, float& radius) { llobl(ImProcess::process_state().llopt, lat, radius); }

void llcart(const float& lat, const float& lon, float& x, float& y, float& z)
{
    llcart(ImProcess::process_state().llopt, lat, lon, x, y, z);
}

void cartll(const float& x, const float& y, const float& z, float& lat, float& lon)
{
    cartll(ImProcess::process_state().llopt, x, y, z, lat, lon);
}

void llopt(ImProcess::LlOptState& s, const double& radius, const double& eccentricity, const std::int32_t& iwest,
           const std::int32_t& icord)
{
    s.a2 = static_cast<float>(radius * radius);
    s.e2 = static_cast<float>(eccentricity * eccentricity);
    const double b = std::sqrt(radius * radius * (1.0 - eccentricity * eccentricity));
    s.ab = static_cast<float>(radius * b);
    s.b2 = static_cast<float>(b * b);
    if (iwest < 0) s.lon_sign = 1.0f;
    if (icord < 0) s.geocentric = true;
}

void llobl(const ImProcess::LlOptState& s, const float& lat, float& radius)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(lat) * kRadLl64));
    radius = std::sqrt((1.0f - s.e2) * s.a2 / (1.0f - s.e2 * c * c));
}

void llcart(const ImProcess::LlOptState& s, const float& lat, const float& lon, float& x, float& y, float& z)
{
    float phi = lat * kRadLl;
    if (!s.geocentric) {
        phi = static_cast<float>(std::atan2(std::sin(static_cast<double>(phi)) * s.b2,
                                            std::cos(static_cast<double>(phi)) * s.a2));
    }
    const float lam = s.lon_sign * lon * kRadLl;
    const float tp = std::tan(phi);
    const float t = tp * tp;
    const float r = s.ab * std::sqrt((1.0f + t) / (t * s.a2 + s.b2));
    x = r * std::cos(phi) * std::cos(lam);
    y = r * std::cos(phi) * std::sin(lam);
    z = r * std::sin(phi);
}

void cartll(const ImProcess::LlOptState& s, const float& x, const float& y, const float& z, float& lat, float& lon)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        lat = 100.0f;
        lon = 200.0f;
        return;
    }
    const float c = std::atan(z / std::sqrt(x * x + y * y));
    if (s.geocentric) {
        lat = c / kRadLl;
    } else {
        lat = static_cast<float>(std::atan2(std::sin(static_cast<double>(c)) * s.a2,
                                            std::cos(static_cast<double>(c)) * s.b2) /
                                 kRadLl64);
    }
    lon = s.lon_sign * std::atan2(y, x) / kRadLl;
}

float geolat(const float& lat, const std::int32_t& mode)
{
    if (mode == 2) return std::atan2(std::sin(lat) * kGeoA2, std::cos(lat) * kGeoB2);
    return std::atan2(std::sin(lat) * kGeoB2, std::cos(lat) * kGeoA2);
}

float flalo(const std::int32_t& packed) { return packed_to_value(packed); }

float ftime(const std::int32_t& packed) { return packed_to_value(packed); }

void solarp(const std::int32_t& day, const std::int32_t& time, float& hour_angle, float& declination,
            float& sub_lat, float& sub_lon)
{
    double n = 0.0;
    if (!days_from_noon_2000(day % 100000, time, n)) {
        // A day or time that does not convert gives no position, visibly.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        hour_angle = declination = sub_lat = sub_lon = nan;
        return;
    }
    const float hours = ftime(time);

    // The apparent sun by the almanac's low-precision formulas (0.01 degree in position,
    // 0.1 minute in the equation of time): mean longitude L and mean anomaly g, ecliptic
    // longitude lambda, obliquity eps; right ascension and declination from them.
    const double deg = 3.14159265358979323846 / 180.0;
    const double mean_longitude = 280.460 + 0.9856474 * n;
    const double g = (357.528 + 0.9856003 * n) * deg;
    const double lambda = (mean_longitude + 1.915 * std::sin(g) + 0.020 * std::sin(2.0 * g)) * deg;
    const double eps = (23.439 - 0.0000004 * n) * deg;
    const double alpha = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda)) / deg;
    const double delta = std::asin(std::sin(eps) * std::sin(lambda)) / deg;

    // Greenwich mean sidereal time (degrees); the sun stands over the longitude
    // alpha - GMST, east positive.
    const double gmst = std::fmod(18.697374558 + 24.06570982441908 * n, 24.0) * 15.0;
    const auto turn = [](double a) {
        const double r = std::fmod(a, 360.0);
        return r < 0.0 ? r + 360.0 : r;
    };
    // The hour angle is the angle that, with the time's hours, puts the sun back over that
    // longitude: sub-solar longitude = -15 x hours - hour angle (mod 360). It lies in
    // (0, 360].
    const double xha = turn(360.0 + alpha - gmst + 15.0 * static_cast<double>(hours));
    hour_angle = static_cast<float>(360.0 - xha);
    declination = static_cast<float>(delta);
    sub_lat = geolat(declination * kRad, 1) / kRad;
    sub_lon = std::fmod(-15.0f * hours - hour_angle + 720.0f, 360.0f);
    if (sub_lon < 0.0f) sub_lon += 360.0f;
}

double timdif(const std::int32_t& day1, const std::int32_t& time1, const std::int32_t& day2,
              const std::int32_t& time2)
{
    // Both instants are converted on every call; a failed conversion gives NaN, so
    // that angles built on it fail visibly. The difference of whole seconds is exact.
    std::int64_t s1 = 0, s2 = 0;
    if (ImDateTime::Imdaytimetosec64(day1, time1, s1) != 0 || ImDateTime::Imdaytimetosec64(day2, time2, s2) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(s2 - s1) / 60.0;
}

bool counted_day(const std::int32_t& day)
{
    std::int32_t cyd = 0;
    return calendar_day(day, cyd);
}

float raerac(const std::int32_t& day, const std::int32_t& time, const float& lon)
{
    double ra = std::fmod(timdif(kSiderealDay, 0, day, time) * 1.00273791 * 0.25 + lon + kSiderealAngle, 360.0);
    if (ra < 0.0) ra += 360.0;
    return static_cast<float>(ra);
}

float racrae(const std::int32_t& day, const std::int32_t& time, const float& ra)
{
    double lon = std::fmod(ra - kSiderealAngle + timdif(day, time, kSiderealDay, 0) * 1.00273791 * 0.25, 360.0);
    if (lon < 0.0) lon += 360.0;
    return static_cast<float>(lon);
}

float verneq(const double& julian_day)
{
    const double v = (julian_day - 2442348.0) * (-360.9856473) - 215.465;
    double d = v / 360.0;
    if (!std::isfinite(d)) return std::numeric_limits<float>::quiet_NaN();
    // Whole years are added one at a time, as the formula does; far from the epoch the
    // count of years is added at once so the loop stays short.
    if (d < -1.0e6) d += 365.0 * std::floor(-d / 365.0);
    while (d <= 0.0) d += 365.0;
    const double fraction = d - std::trunc(d);
    float angle = static_cast<float>(fraction * 360.0);
    if (angle > 180.0f) angle -= 360.0f;
    return angle;
}

std::int32_t nthday(const std::int32_t& year, const std::int32_t& month, const std::int32_t& day)
{
    if (month <= 1) return day;
    std::int32_t code = (year & 3) == 0 ? 1115208 : 1115212;
    std::int64_t n = day;
    const std::int32_t months = month - 1;
    for (std::int32_t m = 1; m <= months && m <= 12; ++m) {
        n += 31 - code % 4;
        code /= 4;
    }
    if (months > 12) n += static_cast<std::int64_t>(months - 12) * 31;  // digits beyond December are 0
    return static_cast<std::int32_t>(n);
}

double imearthradius() { return 6371.0; }

bool view_angles(const float s[3], const std::int32_t& /*day*/, const std::int32_t& time, const float& lat,
                 const float& lon, const float& hour_angle, const float& declination, float& sat_zenith,
                 float& sun_zenith, float& rel_azimuth)
{
    // No sun (a day that does not convert) or no satellite gives no angles: a cosine of
    // NaN would otherwise become an angle like any other.
    if (!std::isfinite(hour_angle) || !std::isfinite(declination) || !std::isfinite(s[0]) ||
        !std::isfinite(s[1]) || !std::isfinite(s[2]))
        return false;
    constexpr float kEarthKm = 6371.221f;
    const float hours = ftime(time);
    const float sk[3] = {6378.137f * s[0], 6378.137f * s[1], 6378.137f * s[2]};
    const float h = std::sqrt(sk[0] * sk[0] + sk[1] * sk[1] + sk[2] * sk[2]);

    const float c = geolat(kRad * lat, 1);
    const float lam = kRad * lon;
    const float n[3] = {std::cos(c) * std::cos(lam), std::cos(c) * std::sin(lam), std::sin(c)};
    const float p[3] = {kEarthKm * n[0], kEarthKm * n[1], kEarthKm * n[2]};

    const float sigma = -(hours * static_cast<float>(3.141592653589793 / 12.0)) - kRad * hour_angle;
    const float delta = kRad * declination;
    const float u[3] = {std::cos(sigma) * std::cos(delta), std::sin(sigma) * std::cos(delta), std::sin(delta)};

    // Cosines just past +-1 (rounding below the satellite or the sun) are held at +-1,
    // which would otherwise give NaN instead of 0; a NaN stays NaN.
    const auto clamped_acos = [](float cosine) {
        if (cosine > 1.0f) cosine = 1.0f;
        if (cosine < -1.0f) cosine = -1.0f;
        return std::acos(cosine);
    };
    sun_zenith = clamped_acos((p[0] * u[0] + p[1] * u[1] + p[2] * u[2]) / kEarthKm) / kRad;

    const float v[3] = {sk[0] - p[0], sk[1] - p[1], sk[2] - p[2]};
    const float vlen = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    sat_zenith = clamped_acos((v[0] * p[0] + v[1] * p[1] + v[2] * p[2]) / (vlen * kEarthKm)) / kRad;

    const float e[3] = {std::sin(lam), -std::cos(lam), 0.0f};
    const float t[3] = {-std::sin(c) * std::cos(lam), -std::sin(c) * std::sin(lam), std::cos(c)};
    const float a1[3] = {u[0] - n[0], u[1] - n[1], u[2] - n[2]};
    const float a2[3] = {sk[0] / h - n[0], sk[1] / h - n[1], sk[2] / h - n[2]};
    const auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const float x1 = dot(t, a1), y1 = dot(e, a1), x2 = dot(t, a2), y2 = dot(e, a2);
    rel_azimuth = std::fabs(std::atan2(x1 * y2 - x2 * y1, x1 * x2 + y1 * y2)) / kRad;
    return true;
}

}  // namespace ImEarthSun
