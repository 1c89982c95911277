/*
 * Works out where the sun and a satellite stand in the sky, and converts between dates and days of
 * the year. equation_of_time turns a date into days and Julian centuries from the epoch 2451545.0,
 * and from them gets the equation of time and the declination. solar_angles passes those through
 * sun_time to the header's inline solar_position, so a caller with many places at one time runs
 * equation_of_time once and uses the second overload. The satellite functions work from the
 * latitude and longitude differences between the point and the sub-satellite point.
 */
#include "HeskMod_Misc/HeskTimeSpace.hpp"

#include <cmath>

#include "common/HeskConvert.hpp"

namespace HeskTimeSpace {

namespace {

constexpr std::int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::int32_t kFirstDayCommon[12] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// A single-precision constant taken into double arithmetic.
constexpr double F(float x) { return static_cast<double>(x); }

double rad(double deg) { return deg * F(kDegToRad); }

}  // namespace

void equation_of_time(const HeskDateTime::DateTime& t, float& eqt, float& declination)
{
    // January and February count as months 13 and 14 of the previous year, so the 30.6001 month
    // term below runs over a year that ends with February; B is the Gregorian century correction.
    std::int32_t Y = t.year, M = t.month;
    if (M <= 2) {
        Y = Y - 1;
        M = M + 12;
    }
    const std::int32_t A = Y / 100;
    const std::int32_t B = 2 - A + A / 4;
    const std::int32_t p1 = hesk::trunc_int(365.25f * static_cast<float>(Y + 4716));
    const std::int32_t p2 = hesk::trunc_int(30.6001f * static_cast<float>(M + 1));
    // jd0 is the day number at 0h of the date. As a float near 2.4 million its spacing is 0.25, so
    // the half day stays exact; the time of day is added afterwards in double.
    const float jd0 = static_cast<float>(p1 + p2 + t.day + B) - 1524.5f;

    const double secs = 3600.0 * t.hour + 60.0 * t.minute + t.seconds + F(0.001f) * t.sec1000;
    const double d = static_cast<double>(jd0) + secs / 86400.0 - 2451545.0;
    const double T = d / 36525.0;

    const double omega = F(125.04f) - F(1934.136f) * T;
    const double eps = 23.0 + (26.0 + (F(21.448f) - T * (F(46.815f) + T * (F(0.00059f) - F(0.001813f) * T))) / 60.0) / 60.0 +
                       F(0.00256f) * std::cos(rad(omega));
    double L0 = F(280.46646f) + F(36000.76983f) * T + F(0.0003032f) * T * T;
    // fmod keeps the sign of its argument, so a negative mean longitude (a date well before the
    // epoch) is brought into [0, 360) by the next line.
    L0 = std::fmod(L0, 360.0);
    if (L0 < 0.0) L0 += 360.0;
    const double Ms = F(357.52911f) + F(35999.05029f) * T - F(0.0001537f) * T * T;
    const double e = F(0.016708634f) - F(0.000042037f) * T - F(0.0000001267f) * T * T;

    const double te = std::tan(rad(eps) / 2.0);
    const double y = te * te;
    const double s2L = std::sin(2.0 * rad(L0));
    const double c2L = std::cos(2.0 * rad(L0));
    const double sM = std::sin(rad(Ms));
    const double s4L = 2.0 * s2L * c2L;
    const double E = y * s2L - 2.0 * e * sM + 4.0 * e * y * sM * c2L - 0.5 * y * y * s4L -
                     1.25 * e * e * std::sin(2.0 * rad(Ms));
    // E is an angle in radians; this factor turns it into the minutes that eqt carries.
    eqt = static_cast<float>(E) * 229.18311f;

    const double C = sM * (F(1.914602f) - F(0.004817f) * T - F(0.000014f) * T * T) +
                     std::sin(2.0 * rad(Ms)) * (F(0.019993f) - F(0.000101f) * T) + F(0.000289f) * std::sin(3.0 * rad(Ms));
    const double lambda = L0 + C - F(0.00569f) - F(0.00478f) * std::sin(rad(omega));
    // The declination stays in radians, because sun_time takes its sine and cosine without
    // converting it.
    declination = static_cast<float>(std::asin(std::sin(rad(eps)) * std::sin(rad(lambda))));
}

void solar_angles(const HeskDateTime::DateTime& t, float lon, float lat, float& zenith, float& azimuth)
{
    float eq = 0.0f, decl = 0.0f;
    equation_of_time(t, eq, decl);
    solar_angles(t, eq, decl, lon, lat, zenith, azimuth);
}

SunTime sun_time(const HeskDateTime::DateTime& t, float eqt, float declination)
{
    SunTime s;
    s.minutes = 60.0f * static_cast<float>(t.hour) + static_cast<float>(t.minute) +
                (static_cast<float>(t.seconds) + 0.001f * static_cast<float>(t.sec1000)) / 60.0f;
    s.eqt = eqt;
    s.sin_declination = std::sin(declination);
    s.cos_declination = std::cos(declination);
    return s;
}

void solar_angles(const HeskDateTime::DateTime& t, float eq, float decl, float lon, float lat, float& zenith,
                  float& azimuth)
{
    // Both outputs are set to the missing value first, so every early return leaves them missing
    // rather than stale.
    zenith = kMissingAngle;
    azimuth = kMissingAngle;
    if (!solar_place_valid(lon, lat)) return;
    const float phi = lat * kDegToRad;
    float cosz = 0.0f, az = 0.0f;
    if (!solar_position(sun_time(t, eq, decl), lon, std::sin(phi), std::cos(phi), cosz, az)) return;
    zenith = std::acos(cosz) * kRadToDeg;
    azimuth = az;
}

float satellite_azimuth(float subsat_lon, float subsat_lat, float lon, float lat)
{
    const float dlon = (lon - subsat_lon) * kDegToRad;
    const float dlat = (lat - subsat_lat) * kDegToRad;
    return satellite_azimuth_from(std::sin(dlon), std::cos(dlon), std::sin(dlat));
}

float satellite_zenith(float subsat_lon, float subsat_lat, float height, float lon, float lat)
{
    // cosg is the cosine of the angle at the earth's centre between the point and the
    // sub-satellite point. At the sub-satellite point it is 1, and the zenith comes out as 0.
    const float cosg = std::cos((lat - subsat_lat) * kDegToRad) * std::cos((lon - subsat_lon) * kDegToRad);
    const float k = kEarthRadius / (height + kEarthRadius);
    // When cosg does not exceed k, the satellite is at or below the horizon. The negated test also
    // sends a NaN cosg to 0.
    if (!(cosg - k > 0.0f)) return 0.0f;
    return std::atan(std::sqrt(1.0f - cosg * cosg) / (cosg - k)) * kRadToDeg;
}

std::int32_t date_to_day_number(std::int32_t year, std::int32_t month, std::int32_t day)
{
    if (month < 1 || month > 12) return -1;
    // Example: 1 March 2024 gives 59 + 1 = 60, plus one for the leap year, so 61. The day is not
    // checked against the length of its month.
    std::int32_t n = kDaysBefore[month - 1] + day;
    if (year % 4 == 0 && month >= 3) n += 1;
    return n;
}

void day_number_to_date(std::int32_t year, std::int32_t day_of_year, std::int32_t& month, std::int32_t& day)
{
    const bool leap = year % 4 == 0;
    month = 0;
    day = 0;
    if (day_of_year < 1 || day_of_year > (leap ? 366 : 365)) return;
    std::int32_t n = day_of_year;
    if (leap) {
        if (n == 60) {
            month = 2;
            day = 29;
            return;
        }
        // Past 29 February, a leap-year day is moved back by one so the common-year tables apply:
        // day 61 of 2024 becomes 60, which gives month 3, day 1.
        if (n > 60) n -= 1;
    }
    month = 12;
    while (n < kFirstDayCommon[month - 1]) --month;
    day = n - kDaysBefore[month - 1];
}

}  // namespace HeskTimeSpace
