// Geostationary imagery from AREA files: the geometry the image loader and the
// forecast-grid set-up share: day numbers against calendar dates, and the satellite and
// solar zenith angles the system computes itself where the navigation of an area cannot
// give them.
//
// Angles are in degrees and longitudes east-positive (-180 to 180 or 0 to 360) at every
// interface here; latitudes are geodetic. The satellite zenith angle takes the satellite
// on the equator at 42200 km from the earth's centre; a point out of its view gets an
// angle above 90. The solar zenith angle comes from a low-precision solar position
// (mean anomaly, ecliptic longitude, obliquity and sidereal time as linear functions of
// the day count from the start of 1 January 2000, where the almanac counts from its noon,
// so the angles stay within half a degree of the almanac's); it is above 90 at night. Both are worked in
// double precision with a few products in single precision, as the stored products of
// earlier runs were, and returned in single precision; a not-a-number input gives a
// not-a-number angle.
#pragma once

#include <cstdint>
#include <span>

namespace IMAGO_LoadImagery {

// Month and day of day number daynum of year. Day numbers past the year's end are not
// refused (day 400 gives 12, 66); a day number below 1 stops the run ("Month not found").
void day_number_to_date_imago(std::int32_t year, std::int32_t daynum, std::int32_t& month, std::int32_t& day);

// Day of the year of a date. A month outside 1 to 12 stops the run.
void date_to_day_number_imago(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t& daynum);

// Satellite zenith angle at (lon, lat) seen from a geostationary satellite above the
// equator at sub_lon. sub_lat is accepted and not used: the satellite is on the equator.
float get_satellite_za(float lon, float lat, float sub_lon, float sub_lat);

// Turns an earth-centred vector into (east, north, up) at (lon, lat) in radians. Both
// vectors must hold three values, else the run stops.
void rotate_matrix(double lon, double lat, std::span<const double> in, std::span<double> out);

// Solar zenith angle at (lon, lat) on the date at hour (UTC, decimal hours).
float get_sun_angle(float lon, float lat, std::int32_t year, std::int32_t month, std::int32_t day, float hour);

// atan2(-tan(b - c), sin a) in degrees, in single precision.
float azimzenangles(float a, float b, float c);

}  // namespace IMAGO_LoadImagery
