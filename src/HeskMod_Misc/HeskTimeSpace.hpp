// Solar and satellite geometry: the equation of time and solar declination, solar
// zenith and azimuth at a time and place, the azimuth and zenith of a satellite seen
// from a point, the relative azimuth of two directions, and day-of-year conversions.
// Angles are in degrees at every interface; azimuths run clockwise from north.
#pragma once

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

// Azimuth (degrees, in (0, 360]) of the sub-satellite point seen from a point.
float satellite_azimuth(float subsat_lon, float subsat_lat, float lon, float lat);

// Zenith angle (degrees) of a satellite at a height (km) above its sub-satellite point,
// seen from a point; 0 when the satellite is below the horizon.
float satellite_zenith(float subsat_lon, float subsat_lat, float height, float lon, float lat);

// Difference of two azimuths folded into [0, 180] degrees.
float relative_azimuth(float a, float b);

// Day of the year; every year divisible by 4 counts as a leap year. -1 for a month
// outside 1..12.
std::int32_t date_to_day_number(std::int32_t year, std::int32_t month, std::int32_t day);

// Month and day of a day of the year (February has 29 days in a year divisible by 4).
// A day of the year outside the year gives month 0 and day 0.
void day_number_to_date(std::int32_t year, std::int32_t day_of_year, std::int32_t& month, std::int32_t& day);

}  // namespace HeskTimeSpace
