// Earth and solar geometry shared by the navigation modules: latitude/longitude to
// earth-centred x, y, z (km; x towards 0N 0E, y towards 90E, z towards the north
// pole) and back, geodetic and geocentric latitude, packed angles (dddmmss) and times
// (hhmmss), the sun's apparent position, the viewing
// and solar angles of a point, sidereal conversions and day counting.
//
// Longitudes are west positive unless stated. Steps run in 32-bit reals except where
// 64-bit ones are part of the formula. The settings of `llopt` stay for the process
// (in the process record); everything else is a pure function of its arguments. A
// caller that needs settings of its own (a map navigation type keeps those of its
// block in its slot) holds an `LlOptState` and uses the overloads that take it.
#pragma once

#include <cstdint>

namespace ImProcess {
struct LlOptState;
}

namespace ImEarthSun {

// Fixed ellipsoid (a^2 = 40683830, b^2 = 40410332 km^2).
void nllxyz(const float& lat, const float& lon, float& x, float& y, float& z);
// The origin gives the marker pair latitude 100, longitude 200.
void nxyzll(const float& x, const float& y, const float& z, float& lat, float& lon);

// Settable ellipsoid: equatorial radius (km), eccentricity; IWEST < 0 makes
// longitudes east positive, ICORD < 0 makes latitudes geocentric (values that are not
// negative leave that setting alone).
void llopt(const double& radius, const double& eccentricity, const std::int32_t& iwest, const std::int32_t& icord);
void llobl(const float& lat, float& radius);
void llcart(const float& lat, const float& lon, float& x, float& y, float& z);
void cartll(const float& x, const float& y, const float& z, float& lat, float& lon);
// The same on settings the caller keeps: llopt changes SETTINGS as it changes the
// process's; the conversions read them.
void llopt(ImProcess::LlOptState& settings, const double& radius, const double& eccentricity,
           const std::int32_t& iwest, const std::int32_t& icord);
void llobl(const ImProcess::LlOptState& settings, const float& lat, float& radius);
void llcart(const ImProcess::LlOptState& settings, const float& lat, const float& lon, float& x, float& y, float& z);
void cartll(const ImProcess::LlOptState& settings, const float& x, const float& y, const float& z, float& lat,
            float& lon);

// Latitude in radians: mode 2 geocentric to geodetic, any other mode the reverse.
float geolat(const float& lat, const std::int32_t& mode);

// Packed dddmmss to degrees and hhmmss to hours.
float flalo(const std::int32_t& packed);
float ftime(const std::int32_t& packed);

// Sun position at a day (yyddd or ccyyddd, taken modulo 100000; a two-digit year above
// 69 is 19yy, any other 20yy) and time hhmmss (UT): hour angle, declination, sub-solar
// latitude (geocentric) and longitude (east positive, 0 to 360), degrees. The hour
// angle is what the angle step turns back into the sub-solar longitude with the time's
// hours: sub-solar longitude = -15 x hours - hour angle (mod 360). Declination and
// sub-solar longitude are those of the apparent sun to about 0.01 and 0.02 degree over
// 1970 to 2069. A day or time that does not convert gives NaN in all four.
void solarp(const std::int32_t& day, const std::int32_t& time, float& hour_angle, float& declination,
            float& sub_lat, float& sub_lon);

// Minutes from the first instant to the second, counted in whole seconds (64-bit, so
// no year of the range ends the count); NaN when either does not convert: a day that is
// not a calendar day of 1970 to 2100 (`counted_day`) or a time whose minutes or seconds
// exceed 59.
double timdif(const std::int32_t& day1, const std::int32_t& time1, const std::int32_t& day2,
              const std::int32_t& time2);

// True when DAY (yyddd, two-digit years as `solarp` reads them, or ccyyddd) is a
// calendar day of 1970 to 2100: one that `timdif`, `raerac`, `racrae` and `solarp` count.
bool counted_day(const std::int32_t& day);

// Right ascension of a longitude and back (degrees, 0 to 360); NaN for a day or time
// that does not convert.
float raerac(const std::int32_t& day, const std::int32_t& time, const float& lon);
float racrae(const std::int32_t& day, const std::int32_t& time, const float& ra);

// Hour angle of the vernal equinox (degrees, -180 to 180] of a Julian day.
float verneq(const double& julian_day);

// Day of year; leap years are those whose two lowest bits are zero.
std::int32_t nthday(const std::int32_t& year, const std::int32_t& month, const std::int32_t& day);

double imearthradius();

// Viewing and solar angles of a point (latitude, longitude east positive) for a
// satellite at position s (earth radii, earth-centred) and the sun's hour angle and
// declination from `solarp`: satellite zenith, solar zenith and relative azimuth
// (degrees). Each navigation type's angle entry calls this with its satellite. False,
// the outputs untouched, when the sun's hour angle or declination (NaN from `solarp` for
// a day that does not convert) or the satellite's position is not finite.
bool view_angles(const float s[3], const std::int32_t& day, const std::int32_t& time, const float& lat,
                 const float& lon, const float& hour_angle, const float& declination, float& sat_zenith,
                 float& sun_zenith, float& rel_azimuth);

}  // namespace ImEarthSun
