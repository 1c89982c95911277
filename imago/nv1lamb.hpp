// Navigation type "LAMB": images on a Lambert conformal conic grid. Block words (32-bit
// integers, word 1 the type):
//   2 line of the pole, 3 element of the pole (the cone's apex);
//   4, 5 the standard latitudes (dddmmss), where the grid is true to scale;
//   6 grid spacing (metres), 7 central longitude (dddmmss), 8 earth radius (metres);
//   12 pole latitude (dddmmss); 0 stands for 90. The hemisphere h is +1 for 0, else the
//     sign of the word.
// Longitudes are west positive. The central longitude runs from the apex down the image
// (up it in the southern grid); the cone is cut opposite it. Two equal standard latitudes
// make the tangent cone (cone constant the cosine of their colatitude). A block with a
// spacing or a radius of 0, or standard latitudes that leave no cone (one at a pole, or a
// cone constant of 0), is refused. x, y, z are those of the fixed ellipsoid. Options:
// "SPOS" (the mean of the standard latitudes and the central longitude, in either
// hemisphere); others 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImSlotRow.hpp"

namespace nv1lamb {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float pole_line = 0.0f;  // word 2
    float pole_elem = 0.0f;  // word 3
    float hemisphere = 1.0f;
    float pole_lat = 90.0f;
    float chi1 = 0.0f;       // colatitudes of the standard latitudes, radians
    float chi2 = 0.0f;
    float n = 0.0f;          // cone constant
    float f = 0.0f;          // grid steps per unit of tan(colatitude / 2)^n
    float lon0 = 0.0f;       // central longitude
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1inilamb(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 for a pixel in the gap the cut cone leaves on the plane (more than
// 180 degrees of longitude from the central one), and before a load.
std::int32_t nv1saelamb(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 before a load.
std::int32_t nv1easlamb(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optlamb(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inilamb, &nv1saelamb, &nv1easlamb, &nv1optlamb>("LAMB");

}  // namespace nv1lamb
