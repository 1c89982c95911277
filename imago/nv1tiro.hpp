// Navigation type "TIRO": images of polar-orbiting scanners, each line one scan taken at
// a known time and each element a known step of scan angle across the track.
//
// The satellite's track comes from one set of Brouwer mean elements in the block
// (ImBrouwer, with the earth's constants below); sixteen positions sampled eight minutes
// apart from the image start (two hours) are interpolated along great circles, and
// navigation works by spherical geometry from the sub-satellite point.
//
// Block words used (32-bit, word 1 first; word 1 is not tested):
//   2  image date; modulo 100000 the day as yyddd
//   5  element epoch date yymmdd (a four-digit year, ccyymmdd, is read as such)
//   6  element epoch time hhmmss       15  fraction added to its seconds, 1/60000 s
//   7  semi-major axis, km x 100        8  eccentricity x 1000000
//   9  inclination, 10 mean anomaly, 11 argument of perigee, 12 right ascension of the
//      ascending node, degrees x 1000
//   13 elements per line N             14 scan angle per element, degrees x 1000000
//   47 lines from line 1 to the start of the time window earth to image searches
//   48 time of line 1, milliseconds of the day
//   49 line period, ms (when word 53 is 0)     53 line period, microseconds
//   50 flip flag (lines and elements run the other way when not 0)
//   51 number of lines (the window's length; used for the flip)   52 number of elements
//   54 element period, 1e-8 s (0: line period / N)
// A block shorter than 54 words, N or the line period not positive, a zero scan step,
// a semi-major axis that is not positive or an eccentricity outside [0, 1), a perigee
// a (1 - e) at or below 6378.137 km, or an image date that names no day (word 2 of day
// 0 or beyond the year's last) is refused (-1), as is an orbit that cannot be computed
// (an epoch before Julian date 2400000 or an angle beyond a turn).
//
// Line L, element E (after the flip) is seen at t0 + (L - 1) P + (E - 1) Pe, t0 the time
// of line 1, P the line period and Pe the element period; the element's nadir angle is
// (N/2 + 0.5 - E) x the scan step, the centre element N/2 + 0.5 looking straight down.
// Image to earth accepts elements 0 to N; lines are not limited, but a line or element
// that is not a finite number, and an element whose look passes beyond the limb, are
// refused (-1). Earth to image refuses a latitude beyond +-90 (-1).
//
// Outputs: mode 0 (after every block load) geodetic latitude, longitude west positive
// (degrees) and the satellite's distance from the earth's centre (km); mode 1 (ini(2)
// with "XYZ ") the point on the earth's surface in x, y, z (km), and earth to image then
// takes x, y, z. Option "SPOS": XIN = (day as a date code, time of day in hours); XOUT
// = (geodetic latitude, west longitude, distance (km), position x, y, z in km in the
// elements' inertial frame), as many as XOUT holds; -1 for a day or time that is not a
// finite number; every other option 1.
//
// Angles and vectors of the track are 32-bit reals, times 64-bit Julian dates.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImBrouwer.hpp"
#include "imago/ImDateTime.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1tiro {

using Vec3f = std::array<float, 3>;

inline constexpr int kSamples = 16;
// The sample step of the track table, days (eight minutes as a 32-bit real).
inline constexpr float kSampleStep = 0.0055555556900799274f;

struct State {
    bool loaded = false;
    std::int32_t mode = 0;  // 1 x, y, z; 0 latitude/longitude
    // Constant block: the earth's constants of the orbit model, time since the element
    // epoch (s) and the satellite's radius (km) of the last orbit evaluation.
    ImBrouwer::EarthConstants cons;
    double since_epoch = 0.0;
    float radius = 0.0f;
    // Element block: epoch (astronomical Julian date, 64-bit), a (km), e, i, node,
    // perigee, mean anomaly (rad).
    double epoch = 0.0;
    std::array<float, 6> elements{};
    ImBrouwer::BrouwerModel model;
    // Track table: image start t0, window offsets from t0 (days), unit vectors, radii
    // (km), angles between consecutive samples (degrees) and their reciprocal sines.
    double t0 = 0.0;
    float window_start = 0.0f;
    float window_end = 0.0f;
    std::array<Vec3f, kSamples> unit{};
    std::array<float, kSamples> radii{};
    std::array<float, kSamples - 1> arc{};
    std::array<float, kSamples - 1> inv_sin{};
    Vec3f normal{};  // unit normal of the orbit plane
    // Scan constants.
    float step_angle = 0.0f;     // degrees per element
    float line_period = 0.0f;    // s
    float element_period = 0.0f; // s
    float neg_cos_max = 0.0f;    // -cos of the track's highest latitude
    std::int32_t n = 0;
    std::int32_t flip = 0;
    std::int32_t lines = 0;      // word 51
    std::int32_t elements_flip = 0;  // word 52
    float inclination_deg = 0.0f;
    // Equator crossing one orbit before the table's and the signed time per degree of
    // orbit arc (days; negative on a descending pass).
    double crossing = 0.0;
    float per_degree = 0.0f;
    bool ascending = false;
};

// IFUNC 2: output mode x, y, z when the first word is "XYZ ", else latitude/longitude;
// 0. Any other IFUNC loads the block: 0, or -1 (see above).
std::int32_t nv1initiro(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 for an element beyond N or below 0, a line or element that is not
// finite, or a look beyond the limb.
std::int32_t nv1saetiro(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a latitude beyond +-90 or when no pass of the image's time
// window sees the point.
std::int32_t nv1eastiro(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1opttiro(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1initiro, &nv1saetiro, &nv1eastiro, &nv1opttiro>("TIRO");

// ---- the module's geometry, for its tests ----

// The satellite from the orbit model at Julian date T: false (latitude 999 in the
// module's terms) when the elements cannot give an orbit. Longitude east positive and
// geocentric latitude (degrees), radius (km), inertial position (km).
bool orbit_at(State& s, double t, float& lat, float& lon, float& radius, Vec3f& pos);
// The satellite's unit vector at T from the track table (the orbit model outside it),
// with its geocentric latitude, east longitude (degrees) and radius (km).
void track_at(State& s, double t, Vec3f& unit, float& lat, float& lon, float& radius);
// Julian date of a calendar date and time (month 0: DAY is the day of the year); 0
// when not positive. A two-digit year is placed within 50 years of today.
double dabtimtironv1(std::int32_t year, std::int32_t month, std::int32_t day, double hour, double minute,
                     double second);
// A date code (0 or "TODA": today, or tomorrow before 06:00 UTC; below 100001 yyddd;
// below 2400001 yymmdd; else a Julian day) to two-digit year, month, day and yyddd.
// Today is read from the clock, or from NOW given in seconds since 1970.
void datcontironv1(std::int32_t code, std::int32_t& yy, std::int32_t& month, std::int32_t& day, std::int32_t& yyddd,
                   ImDateTime::Now now = {});
// Angle between two vectors (degrees); 0 unless the cosine is strictly inside (-1, 1).
float vecangtironv1(const Vec3f& a, const Vec3f& b);
// End point (latitude, east longitude, degrees) of the great-circle arc of DISTANCE
// degrees from (LAT, LON east) at AZIMUTH degrees from north.
void coordstironv1(float lat, float lon, float azimuth, float distance, float& end_lat, float& end_lon);

}  // namespace nv1tiro
