// Navigation type "PS  ": images on a polar stereographic grid. Block words (32-bit
// integers, word 1 the type):
//   2 line of the pole, 3 element of the pole;
//   4 standard latitude (dddmmss), where the grid is true to scale;
//   5 grid spacing (metres), 6 central longitude (dddmmss), 7 earth radius (metres),
//   8 eccentricity x 1000000;
//   9 coordinate choice (negative: geocentric latitudes for x, y, z), 10 sign word
//     (negative: longitudes east positive, and s is the word; otherwise s = +1);
//   11 pole latitude (dddmmss); 0 stands for 90 (north). The hemisphere h is +1 for 0,
//     else the sign of the word.
// The central longitude runs from the pole down the image in the northern grid, up it in
// the southern one. A standard latitude at the pole makes the grid true to scale there
// (the limit of the scale factor, 2R per spacing). A block with a spacing or a radius of
// 0, or an eccentricity of 1 or more, is refused. Options: "SPOS" (the standard latitude
// and central longitude), "ORAD" (the local radius of the block's ellipsoid); others 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1ps {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float pole_line = 0.0f;  // word 2
    float pole_elem = 0.0f;  // word 3
    float hemisphere = 1.0f;
    float pole_lat = 90.0f;
    float chi = 0.0f;        // colatitude of the standard latitude from the pole, radians
    float lon0 = 0.0f;       // central longitude
    float f = 0.0f;          // grid steps per unit of tan(colatitude / 2)
    float sign = 1.0f;
    ImProcess::LlOptState earth;  // the block's ellipsoid, sign and latitude kind
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1inips(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; the pole's pixel gives the pole and the central longitude. -1 before a
// load.
std::int32_t nv1saeps(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                      float& z);
// Earth to image; -1 before a load.
std::int32_t nv1easps(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                      float& dummy);
std::int32_t nv1optps(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inips, &nv1saeps, &nv1easps, &nv1optps>("PS  ");

}  // namespace nv1ps
