// Solar and satellite geometry: the equation of time and solar declination, solar
// zenith and azimuth at a time and place, the azimuth and zenith of a satellite seen
// from a point, the relative azimuth of two directions, and day-of-year conversions.
// Angles are in degrees at every interface; azimuths run clockwise from north.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/HeskConstants.hpp"
#include "common/HeskDateTime.hpp"

namespace HeskTimeSpace {

// Degree-radian factors, in single precision.
using hesk::kDegToRad;
inline constexpr float kRadToDeg = 57.295776f;
// Earth radius (km) of the satellite geometry.
inline constexpr float kEarthRadius = 6378.17f;
// Value of a solar angle that cannot be computed.
inline constexpr float kMissingAngle = -1.0e30f;

// Equation of time (minutes) and solar declination (radians) at a UTC date and time.
void equation_of_time(const HeskDateTime::DateTime& t, float& eqt, float& declination);

// Solar zenith and azimuth (degrees) at a UTC date and time and a place (degrees, east
// positive); both kMissingAngle for an impossible place or geometry.
void solar_angles(const HeskDateTime::DateTime& t, float lon, float lat, float& zenith, float& azimuth);
// The same with the equation of time and the declination of t already worked out
// (equation_of_time), for callers that need the angles at many places at one time.
void solar_angles(const HeskDateTime::DateTime& t, float eqt, float declination, float lon, float lat, float& zenith,
                  float& azimuth);

// The terms of the sun's position at one time that do not depend on the place: the
// time of day in minutes, the equation of time (minutes) and the sine and cosine of the
// declination.
struct SunTime {
    float minutes = 0.0f;
    float eqt = 0.0f;
    float sin_declination = 0.0f;
    float cos_declination = 0.0f;
};
SunTime sun_time(const HeskDateTime::DateTime& t, float eqt, float declination);

// Whether the sun's position can be worked out at a place (degrees).
inline bool solar_place_valid(float lon, float lat) { return std::fabs(lat) <= 90.0f && std::fabs(lon) <= 360.0f; }

// The sun at a valid place from the terms of the time and the sine and cosine of the
// place's latitude (in radians, single precision): false when the cosine of the solar
// zenith falls beyond +-1; otherwise that cosine and the solar azimuth (degrees).
inline bool solar_position(const SunTime& sun, float lon, float sin_phi, float cos_phi, float& cosz, float& azimuth)
{
    // True solar time (minutes) and hour angle; the time is taken as UTC.
    const float tst = sun.minutes + 4.0f * lon + sun.eqt;
    const float h = (tst / 4.0f - 180.0f) * kDegToRad;
    const float cos_h = std::cos(h);
    cosz = sin_phi * sun.sin_declination + cos_phi * sun.cos_declination * cos_h;
    if (!(std::fabs(cosz) <= 1.0f)) return false;
    const float y = std::sin(h) * sun.cos_declination;
    const float x = sin_phi * sun.cos_declination * cos_h - cos_phi * sun.sin_declination;
    azimuth = std::atan2(y, x) * kRadToDeg + 180.0f;
    return true;
}

// Azimuth (degrees, in (0, 360]) of the sub-satellite point seen from a point.
float satellite_azimuth(float subsat_lon, float subsat_lat, float lon, float lat);

// The same from the sine and cosine of the longitude difference and the sine of the
// latitude difference (point minus sub-satellite point, radians, single precision).
inline float satellite_azimuth_from(float sin_dlon, float cos_dlon, float sin_dlat)
{
    float a = std::atan2(sin_dlon, -cos_dlon * sin_dlat) * kRadToDeg;
    if (a < 0.0f) a += 360.0f;
    return 360.0f - a;
}

// Zenith angle (degrees) of a satellite at a height (km) above its sub-satellite point,
// seen from a point; 0 when the satellite is below the horizon.
float satellite_zenith(float subsat_lon, float subsat_lat, float height, float lon, float lat);

// Difference of two azimuths folded into [0, 180] degrees.
inline float relative_azimuth(float a, float b)
{
    const float x = std::fabs(a - b);
    return x > 180.0f ? 360.0f - x : x;
}

// Day of the year; every year divisible by 4 counts as a leap year. -1 for a month
// outside 1..12.
std::int32_t date_to_day_number(std::int32_t year, std::int32_t month, std::int32_t day);

// Month and day of a day of the year (February has 29 days in a year divisible by 4).
// A day of the year outside the year gives month 0 and day 0.
void day_number_to_date(std::int32_t year, std::int32_t day_of_year, std::int32_t& month, std::int32_t& day);

}  // namespace HeskTimeSpace
