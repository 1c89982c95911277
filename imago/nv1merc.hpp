// Navigation type "MERC": images on a Mercator grid about a reference latitude. Block
// words (32-bit integers, word 1 the type):
//   2 line of the reference latitude, 3 element of the central longitude;
//   4 reference latitude (dddmmss), 5 grid spacing (metres), 6 central longitude
//     (dddmmss), 7 earth radius (metres), 8 eccentricity x 1000000;
//   9 coordinate choice (negative: geocentric latitudes for x, y, z), 10 sign word
//     (negative: longitudes east positive, and s is the word; otherwise s = +1).
// The grid maps the latitude's offset from the reference latitude as a Mercator grid
// does from the equator, lines per radian scaled by the cosine of the reference latitude,
// elements per degree of longitude not: at reference latitude 0 it is the textbook
// projection. A block with a spacing or a radius of 0, a reference latitude at a pole or
// an eccentricity of 1 or more is refused. Options: "SPOS" (the reference latitude and
// central longitude), "ORAD" (the local radius of the block's ellipsoid); others 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1merc {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float ref_line = 0.0f;   // word 2
    float ref_elem = 0.0f;   // word 3
    float lat0 = 0.0f;       // reference latitude
    float lon0 = 0.0f;       // central longitude
    float fx = 0.0f;         // elements per degree of longitude
    float fy = 0.0f;         // lines per unit of the Mercator ordinate
    float sign = 1.0f;
    ImProcess::LlOptState earth;  // the block's ellipsoid, sign and latitude kind
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1inimerc(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 for a pixel whose latitude lies beyond a pole (the grid about a
// reference latitude other than 0 reaches past them), and before a load.
std::int32_t nv1saemerc(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image: latitudes at or beyond a pole count as 89.99; -1 for a latitude 90
// degrees or more from the reference latitude, and before a load.
std::int32_t nv1easmerc(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optmerc(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inimerc, &nv1saemerc, &nv1easmerc, &nv1optmerc>("MERC");

}  // namespace nv1merc
