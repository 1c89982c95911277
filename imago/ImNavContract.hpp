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
//   `SunCache` per slot and passes it in, with the satellite's position. A day that does
//   not convert (day 0, 23366) has no sun, and a satellite position that is not finite
//   no satellite: the option then answers -1, outputs untouched, and the caller computes
//   the angles its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "imago/ImByteOrder.hpp"

namespace ImProcess {
struct LlOptState;
}

namespace ImNavContract {

// The sun position of the last "ANG " request of a slot. The remembered day and time
// start at -1 in some types and at 0 in others: each type makes its record with its
// own starting values. The starting position is none (NaN): a type starting at day 0
// and time 0 takes that position for a first request of day 0 time 0, a day that has no
// sun. The record outlives loads of new blocks.
struct SunCache {
    std::int32_t day = -1;
    std::int32_t time = -1;  // hhmmss
    float hour_angle = std::numeric_limits<float>::quiet_NaN();
    float declination = std::numeric_limits<float>::quiet_NaN();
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
// needs 4 values, XOUT 3 (-1 when shorter, nothing done); -1 with XOUT untouched when
// there is no sun or no satellite; else 0.
std::int32_t angle_option(SunCache& cache, const float satellite[3], std::span<const float> xin,
                          std::span<float> xout);

// ---- Map grids ----
//
// The types of images remapped onto a map grid (LAMB, MERC, MOLL, PS, RADR, RECT, SIN)
// share their set-up: ini(1) loads a block of the type's name, refusing (-1, nothing
// changed) a block too short or whose values would divide by zero, and selects x, y, z
// output (mode 1); ini(2) tests "XY" (mode 1) and then "LL" (mode 2); any other mode is
// latitude/longitude. MERC, MOLL, PS, RECT and SIN take the x, y, z and local radius of
// the ellipsoid, longitude sign and latitude kind of their own block, RADR those of the
// radar grid's ellipsoid, kept in the slot (LAMB uses the fixed ellipsoid): another
// slot's block never changes them, nor do they change the process's settings that other
// types use.

// ini of a map type: IFUNC 1 checks word 1 against TYPE and that the block has WORDS
// words, then DECODE fills a copy of S from the block (false: refused); IFUNC 2 chooses
// the output; other codes change nothing. Result 0 or -1.
template <typename S>
std::int32_t map_ini(S& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms, std::string_view type,
                     std::size_t words, bool (*decode)(std::span<const std::int32_t>, S&))
{
    if (ifunc == 1) {
        if (iparms.size() < words || iparms[0] != ImByteOrder::lit(type)) return -1;
        S fresh = s;
        if (!decode(iparms, fresh)) return -1;
        fresh.mode = 1;
        fresh.loaded = true;
        s = fresh;
        return 0;
    }
    if (ifunc == 2 && !iparms.empty()) return output_mode(iparms[0], kXyzFirst, s.mode);
    return 0;
}

// The sign s of a block: -1 when its sign word is negative (east-positive longitudes),
// else +1.
float map_sign(std::int32_t word);

// A longitude brought into -180..180 by one turn: above 180 less 360, below -180 plus 360.
float half_turn(float lon);

// The settings llopt makes of a block's equatorial radius (km), eccentricity, sign word
// (negative: longitudes east positive) and coordinate choice (negative: geocentric
// latitudes), starting from the defaults (west positive, geodetic). False for a radius of
// 0 or an eccentricity of 1 or more, which leave no ellipsoid.
bool map_ellipsoid(double radius_km, double eccentricity, std::int32_t iwest, std::int32_t icord,
                   ImProcess::LlOptState& settings);

// Image to earth of a map type: x, y, z on SETTINGS in mode 1, else latitude and
// longitude in the first two outputs (the third untouched).
void map_output(const ImProcess::LlOptState& settings, std::int32_t mode, const float& lat, const float& lon,
                float& out1, float& out2, float& out3);
// Earth to image: the latitude and longitude of x, y, z on SETTINGS in mode 1, else the
// first two inputs.
void map_input(const ImProcess::LlOptState& settings, std::int32_t mode, const float& in1, const float& in2,
               const float& in3, float& lat, float& lon);

// "SPOS" of a map type: XOUT = (LAT, LON) and 0; -1 before a load or when XOUT is short.
std::int32_t map_position(bool loaded, float lat, float lon, std::span<float> xout);

// "ORAD": XOUT(1) = the local radius (km) at latitude XIN(1) on SETTINGS; -1 when either
// is empty, else 0.
std::int32_t map_radius(const ImProcess::LlOptState& settings, std::span<const float> xin, std::span<float> xout);

}  // namespace ImNavContract
