// Navigation type "MSG ": images of the MSG imager on its fixed grid of 3712 x 3712
// infrared pixels, the grid and earth fixed in the module and only the sub-satellite
// longitude in the block (word 2: degrees west positive x 10000).
//
// Image coordinates count high-resolution visible pixels from the north-west corner
// (11136 per line); grid coordinates count infrared pixels from the south-east, so a
// grid coordinate g is image coordinate 11139 - 3g. Output mode 1 is x, y, z (km),
// anything else latitude/longitude (degrees, longitude west positive). Options: "SPOS"
// only; every other code -1. Steps run in 32-bit reals.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imago/ImSlotRow.hpp"

namespace nv1msg {

// What the fixed grid's image-to-earth steps take from a grid column alone, and from a
// grid line alone.
struct ColumnTerms {
    float x = 0.0f;    // scan angle, radians
    float tx = 0.0f;   // tan x
    float p = 0.0f;    // 1 + tx^2
    float kp = 0.0f;   // ((rs/re)^2 - 1) p
    float cos_x = 0.0f;
};
struct LineTerms {
    float ty = 0.0f;   // tan of the line's scan angle
    float q = 0.0f;    // 1 + (re/rp)^2 ty^2
};

struct State {
    std::int32_t mode = 0;       // 1 x, y, z; otherwise latitude/longitude
    float sub_lon = 0.0f;        // sub-satellite longitude, degrees west positive
    // Column terms of the element positions last navigated along a line, kept while
    // the next line has the same positions.
    std::vector<float> line_elems;
    std::vector<ColumnTerms> columns;
};

// IFUNC 1: load the block (word 1 "MSG ", at least 2 words), else -1; IFUNC 2: output
// mode from the code in IPARMS(1) ("XY" tested first, then "LL"). Every call first
// returns the mode to 0.
std::int32_t nv1inimsg(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image line and element to latitude and longitude (or x, y, z); -1 off the earth with
// -999 in the first two outputs.
std::int32_t nv1saemsg(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                       float& z);
// nv1saemsg at every element position of one image line (z not kept), the terms of a
// column worked out once for all lines with the same positions.
void nv1saemsg_line(State& s, const float& line, std::span<const float> elems, std::span<float> lat,
                    std::span<float> lon, std::span<std::int32_t> status);
// Latitude and longitude (or x, y, z) to image line and element; -1 for a point the
// satellite cannot see (or a latitude beyond +-90).
std::int32_t nv1easmsg(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                       float& dummy);
// "SPOS": XOUT = (0, sub-satellite longitude). Any other code: -1.
std::int32_t nv1optmsg(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow = ImSlotRow::with_line_entry<State, void, &nv1saemsg_line>(
    ImSlotRow::navigation_row<State, void, &nv1inimsg, &nv1saemsg, &nv1easmsg, &nv1optmsg>("MSG "));

// The fixed grid: grid line and column to latitude and longitude east of the
// sub-satellite point (-999, -999 off the earth), and back (-999, -999 out of view).
void grid_to_earth(const float& line, const float& column, float& lat, float& rel_lon);
ColumnTerms column_terms(const float& column);
LineTerms line_terms(const float& line);
void grid_to_earth(const ColumnTerms& col, const LineTerms& row, float& lat, float& rel_lon);
void earth_to_grid(const float& lat, const float& rel_lon, float& line, float& column);

}  // namespace nv1msg
