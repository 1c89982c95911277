// What the navigation types share.
//
// Every navigation type answers the same entries (ini, sae, eas, opt) for its own kind
// of navigation block; these are the rules common to all of them:
//
// - the output mode set by ini(2): the code's four characters are tested for "LL"
//   (latitude/longitude) and "XY" (x, y, z) in the order the type gives, each test
//   that succeeds setting the type's own mode value, so a code holding both ends in
//   the mode tested second and one holding neither leaves the mode alone;
// - the option codes, compared on four characters or, in some types, on the first
//   three;
// - the "ANG " option: XIN = (day as a real, time of day in hours, latitude,
//   longitude EAST positive), XOUT = (satellite zenith, solar zenith, relative
//   azimuth), degrees. The day is rounded (halves away from zero), the hours become
//   packed hhmmss, and the sun's position is computed only when day or time differ
//   from the previous request's; the type keeps that day, time and position in a
//   `SunCache` per slot and passes it in, with the satellite's position.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ImNavContract {

// The sun position of the last "ANG " request of a slot. The remembered day and time
// start at -1 in some types and at 0 in others: each type makes its record with its
// own starting values. The record outlives loads of new blocks.
struct SunCache {
    std::int32_t day = -1;
    std::int32_t time = -1;  // hhmmss
    float hour_angle = 0.0f;
    float declination = 0.0f;
};

// One test of the output-mode code: when the code's four characters contain `pair`,
// the mode becomes `mode`.
struct ModeTest {
    std::string_view pair;
    std::int32_t mode;
};
struct ModeOrder {
    ModeTest first;
    ModeTest second;
};
// Latitude/longitude tested first (mode 1), then x, y, z (mode 2).
inline constexpr ModeOrder kLatLonFirst{{"LL", 1}, {"XY", 2}};
// x, y, z tested first (mode 1), then latitude/longitude (mode 2).
inline constexpr ModeOrder kXyzFirst{{"XY", 1}, {"LL", 2}};

// ini(2): applies the two tests of ORDER to the four-character CODE word; result 0.
std::int32_t output_mode(const std::int32_t& code, const ModeOrder& order, std::int32_t& mode);

// True when the first NCHARS (1 to 4) characters of the option word CFUNC are those of
// NAME (blank-padded to four).
bool option_is(const std::int32_t& cfunc, std::string_view name, std::int32_t nchars = 4);

// The "ANG " option for a satellite at SATELLITE (earth-centred, earth radii): XIN
// needs 4 values, XOUT 3 (-1 when shorter, nothing done); result 0.
std::int32_t angle_option(SunCache& cache, const float satellite[3], std::span<const float> xin,
                          std::span<float> xout);

}  // namespace ImNavContract
