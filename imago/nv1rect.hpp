// Navigation type "RECT": images on a rectilinear latitude/longitude grid. Block words
// (32-bit integers, word 1 the type):
//   2 reference line, 3 reference element;
//   4 latitude at the reference line x 10^p1, 5 longitude at the reference element
//     x 10^p2 (degrees, west positive unless the sign word is negative);
//   6 degrees of latitude per line x 10^p3, 7 degrees of longitude per element x 10^p4;
//   8 earth radius, km x 10^p5, 9 eccentricity x 10^p6;
//   10 coordinate choice (negative: geocentric latitudes for x, y, z), 11 sign word
//     (negative: longitudes east positive, and s is the word; otherwise s = +1);
//   12 to 17 the exponents p1 to p6, each 0 standing for its default 4, 4, 4, 4, 3, 6.
// When the reference element is 1 the grid's longitudes are measured from the reference
// longitude less 180 s, so element 1 starts a global grid.
// A block with a spacing or a radius of 0, an eccentricity of 1 or more or a value that is
// not finite is refused. Options: "ORAD" (the local radius of the block's ellipsoid);
// "SPOS" -1 (the grid has no sub-point); every other code 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1rect {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float ref_line = 0.0f;
    float ref_elem = 0.0f;
    bool from_first = false;  // reference element 1: longitudes from lon0 + 180 s
    float lat0 = 0.0f;
    float lon0 = 0.0f;  // less 180 s when from_first
    float dlat = 0.0f;
    float dlon = 0.0f;
    float sign = 1.0f;
    ImProcess::LlOptState earth;  // the block's ellipsoid, sign and latitude kind
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1inirect(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 beyond the poles or more than 180 degrees of longitude from the
// reference (outputs untouched), and before a load.
std::int32_t nv1saerect(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 before a load.
std::int32_t nv1easrect(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optrect(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inirect, &nv1saerect, &nv1easrect, &nv1optrect>("RECT");

}  // namespace nv1rect
