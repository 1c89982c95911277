// Navigation type "GOES": spin-stabilised geostationary satellites whose block gives
// Keplerian orbital elements at an epoch, the direction of the spin axis, three
// attitude angles and a skew. Every image line is one spin (or one spin per group of
// detectors), so each line has its own time, satellite position and earth rotation.
//
// Block words (1-based; the others are not read, at least 40 words):
//   2 satellite number x 100000 + image day yyddd;  3 image start, hhmmss;
//   5 epoch date yymmdd;  6 epoch time hhmm and hundredths of a minute;
//   7 semi-major axis, km x 100;  8 eccentricity x 10^6;  9 inclination, 10 mean
//   anomaly, 11 argument of perigee, 12 right ascension of the node, degrees x 1000;
//   13, 14 declination and right ascension of the spin axis, dddmmss;
//   15 picture centre line (above 999999: x 10000);
//   16 spin period in ms x 1000, or (below 300 after / 1000) spin rate in rpm x 1000;
//   17 total line angle, dddmmss;  18 detectors x 100000 + scans;  19 total element
//   angle, dddmmss;  20 elements;  21, 22, 23 pitch, yaw, roll, dddmmss;
//   29 skew x 100000 (missing counts as 0);  31, 32, 35, 36 first and last scan number
//   and time (hhmmss) of multi-scan timing;  39, 40 element offset and drift per hour
//   x 100.
// A block is refused (-1, the state loaded before stays) when word 1 is not "GOES", when
// it is short, when the image start (word 3) is no time of day (negative, above 235959,
// minutes or seconds above 59), when words 7 to 12 hold nothing positive, when the
// epoch date is 0 or has month 0, when the epoch time (word 6) is negative or its hours
// pass 23 or its minutes 59 (its last two digits, hundredths, may be 00 to 99), when the
// semi-major axis is not positive or the eccentricity lies outside [0, 1), when the
// image day (word 2 modulo 100000) or the perigee date (the epoch taken back to the
// perigee passage) is not a calendar day of 1970 to 2100 (ImEarthSun::counted_day),
// when the spin axis words 13 to 15 are all 0 or word 16 is 0, when the image has at
// most one line or one element or a line or element angle of 0, or when the first and
// last scan numbers are equal. A block equal in every word to the one loaded keeps the
// state (and a height set by "HGT ").
//
// Output mode 1 is x, y, z (km), anything else latitude/longitude (geodetic latitude,
// longitude west positive, on an ellipsoid of 6378.388 km and 6356.912 km). Options (four
// characters): "SPOS" (the sub-satellite point at the image start), "ANG " (the angles
// for the satellite at the given time of the image day) and "HGT " (the surface raised
// by XIN(1) km until the next load); every other code 1. Until a block is loaded sae and
// eas refuse and so do "SPOS" and "ANG " (-1).
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImNavContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1goes {

inline constexpr std::size_t kBlockWords = 40;  // the last word read

// The earth: ellipsoid products and the mean radius (km, km^2).
struct Earth {
    float ab = 40546852.0f;
    float a2 = 40683830.0f;
    float b2 = 40410332.0f;
    float r = 6371.221f;
    float r2 = 40592460.0f;
};

// Everything a block decides (angles in radians, times in hours of the image day).
struct Loaded {
    std::vector<std::int32_t> words;  // the block as loaded, every word
    std::int32_t day = 0;            // image day, yyddd
    std::int32_t satellite = 0;
    std::int32_t perigee_day = 0;    // yyddd
    std::int32_t perigee_time = 0;   // hhmmss
    float semi_major = 0.0f;         // km
    float eccentricity = 0.0f;
    float inclination = 0.0f;
    float perigee = 0.0f;            // argument of perigee
    float node = 0.0f;               // right ascension of the ascending node
    float centre_line = 0.0f;
    float centre_element = 0.0f;
    float spin_period = 0.0f;        // ms
    std::int32_t detectors = 1;
    float lines = 0.0f;
    float elements = 0.0f;
    float per_line = 0.0f;           // radians per line and per element
    float per_element = 0.0f;
    float hours_per_scan = 0.0f;
    float start = 0.0f;              // image start, hours
    float greenwich = 0.0f;          // Greenwich angle at 0 h of the image day
    float element_offset = 0.0f;
    float drift = 0.0f;              // elements per hour
    std::array<float, 6> m{};        // attitude matrix m1..m6
    float rfact = 0.0f;
    float roasin = 0.0f;
    std::array<std::array<float, 3>, 3> b{};  // spin-axis frame: rows B1, B2, B3
    float first_scan = 0.0f;
    float first_time = 0.0f;         // hours
    float last_scan = 0.0f;
    float last_time = 0.0f;
};

// The inertial orbit's constants, built at the first position asked after a load.
struct Orbit {
    bool ready = false;
    std::array<float, 3> p{};
    std::array<float, 3> q{};
    float s = 0.0f;       // sqrt(1 - e^2)
    float n = 0.0f;       // mean motion, radians per minute
    double offset = 0.0;  // minutes from perigee to 0 h of the image day
};

struct State {
    bool loaded = false;
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    Loaded nav;
    Orbit orbit;
    Earth earth;
    ImNavContract::SunCache sun{};  // last "ANG " day and time start at -1
};

// IFUNC 2: output mode from the first two characters of IPARMS(1) ("LL" latitude and
// longitude, "XY" x, y, z; anything else leaves it); result 0. Any other IFUNC: load
// the block IPARMS; 0 or -1.
std::int32_t nv1inigoes(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 when the line of sight misses the earth (outputs untouched). In
// latitude/longitude mode the third output is 0.
std::int32_t nv1saegoes(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a latitude beyond +-90 or a point on the far side of the earth.
// The third output is 0.
std::int32_t nv1easgoes(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optgoes(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inigoes, &nv1saegoes, &nv1easgoes, &nv1optgoes>("GOES");

// yymmdd to yyddd; -1 for a month of 0 (a month above 12 counts as January).
std::int32_t icon1goesnv1(const std::int32_t& yymmdd);
// The time of perigee passage before or after an epoch (DATE yyddd, TIME hhmmss, both
// replaced), from the semi-major axis (km), eccentricity and mean anomaly (degrees).
void epochgoesnv1(std::int32_t& date, std::int32_t& time, const float& semi_major, const float& eccentricity,
                  const float& mean_anomaly);
// The satellite in the celestial frame (km) at T hours from 0 h of the image day.
void satvecgoesnv1(State& s, const float& t, float& x, float& y, float& z);
// The satellite in the earth-fixed frame (km) at TIME hhmmss of the image day.
void satposgoesnv1(const State& s, const std::int32_t& time, double& x, double& y, double& z);

}  // namespace nv1goes
