// Navigation blocks of type "GVAR" for test areas, from the orbit-and-attitude model's
// values in their natural units.
//
// The block is 640 words. Reals are stored as integers: radians, kilometres and
// unitless coefficients times 10^7, the time values (start of the exponential attitude
// terms, each attitude set's time constant, in minutes) times 100, rounded to the
// nearest. The epoch is written in binary-coded decimal: word 13 holds the digits
// YYYYDDDH (year, day of year, tens of the hour), word 14 HMMSSmmm (units of the hour,
// minutes, seconds, milliseconds). Word 3 bit 7 set switches the series off (reference
// values only); word 4 bit 15 marks a flipped image.
//
// Block words: 6-12 reference longitude (east), radial offset, latitude, orbit yaw,
// roll, pitch, yaw; 16-18 attitude terms; 19-31, 32-42, 43-51, 52-60 the longitude,
// radial, latitude and yaw series; 61 the attitude series' rate (radians per minute),
// 62 the start of the exponential terms; attitude sets from 63 (roll), 130 (pitch), 185
// (yaw), 258 (roll misalignment), 313 (pitch misalignment); 368 image date yyddd (year
// - 1900), 369 image time hhmmss x 1000, 370 instrument (1 imager, 2 sounder), 380-383
// the nadir position in whole cycles and increments.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

struct GvarMonomial {
    std::int32_t order = 0;
    std::int32_t power = 0;
    double magnitude = 0.0;
    double phase = 0.0;
    double angle = 0.0;  // series angle at which the term is zero
};

// One attitude set (55 words): counts are written as given, so a test may write counts
// beyond the 15 pairs and 4 monomials a set has room for.
struct GvarAttitudeSet {
    double exp_magnitude = 0.0;
    double exp_time_constant = 0.0;  // minutes
    double mean = 0.0;
    std::vector<std::array<double, 2>> sinusoids;  // (magnitude, phase), at most 15 written
    std::vector<GvarMonomial> monomials;           // at most 4 written
    std::int32_t sinusoid_count = -1;              // word k+3; -1: the number of sinusoids
    std::int32_t monomial_count = -1;              // word k+34; -1: the number of monomials
};

struct GvarEpoch {
    std::int32_t year = 2000;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t millisecond = 0;
};

struct GvarNav {
    bool series = true;   // word 3 bit 7 clear
    bool flipped = false; // word 4 bit 15
    std::int32_t instrument = 1;
    // Reference values: east longitude, latitude, orbit yaw, attitude (radians), radial
    // offset (km).
    double longitude = 0.0;
    double radial_offset = 0.0;
    double latitude = 0.0;
    double orbit_yaw = 0.0;
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    GvarEpoch epoch;
    std::array<double, 3> attitude_terms{};  // words 16-18
    std::array<double, 13> longitude_series{};
    std::array<double, 11> radial_series{};
    std::array<double, 9> latitude_series{};
    std::array<double, 9> yaw_series{};
    double attitude_rate = 0.0;       // radians per minute
    double exponential_start = 0.0;   // minutes after the epoch
    GvarAttitudeSet roll_set, pitch_set, yaw_set, roll_misalignment_set, pitch_misalignment_set;
    std::int32_t image_date = 100001;   // (year - 1900) x 1000 + day
    std::int32_t image_time = 0;        // hhmmss x 1000
    std::array<std::int32_t, 4> nadir{};  // words 380-383
};

// The epoch's two BCD words.
std::array<std::int32_t, 2> gvar_bcd_epoch(const GvarEpoch& epoch);

// The 640 words (word 1 "GVAR"), in this machine's order.
std::vector<std::int32_t> gvar_nav_block(const GvarNav& nav);

}  // namespace area_writer
