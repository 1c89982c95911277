// Navigation type "SIN ": images on a sinusoidal grid. Block words (32-bit integers,
// word 1 the type):
//   2 reference line, 3 reference element;
//   4 reference latitude (dddmmss), 5 central longitude (dddmmss);
//   6 grid spacing (metres), 7 earth radius (metres), 8 eccentricity x 1000000;
//   9 coordinate choice (negative: geocentric latitudes for x, y, z), 10 sign word
//     (negative: longitudes east positive, and s is the word; otherwise s = +1).
// Lines count latitude evenly from the reference latitude, elements longitude from the
// central longitude scaled by the cosine of the latitude. A block with a spacing or a
// radius of 0, or an eccentricity of 1 or more, is refused. Options: "SPOS" (the
// reference latitude and central longitude); others 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1sin {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float ref_line = 0.0f;   // word 2
    float ref_elem = 0.0f;   // word 3
    float lat0 = 0.0f;
    float lon0 = 0.0f;
    float f = 0.0f;          // lines per degree of latitude, elements per degree at the equator
    float sign = 1.0f;
    ImProcess::LlOptState earth;  // the block's ellipsoid, sign and latitude kind
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1inisin(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 beyond the sinusoidal outline (outputs untouched), and for a
// latitude or longitude out of range (outputs written); -1 before a load.
std::int32_t nv1saesin(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                       float& z);
// Earth to image; -1 before a load.
std::int32_t nv1eassin(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                       float& dummy);
std::int32_t nv1optsin(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inisin, &nv1saesin, &nv1eassin, &nv1optsin>("SIN ");

}  // namespace nv1sin
