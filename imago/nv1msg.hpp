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

#include "imago/ImSlotRow.hpp"

namespace nv1msg {

struct State {
    std::int32_t mode = 0;       // 1 x, y, z; otherwise latitude/longitude
    float sub_lon = 0.0f;        // sub-satellite longitude, degrees west positive
};

// IFUNC 1: load the block (word 1 "MSG ", at least 2 words), else -1; IFUNC 2: output
// mode from the code in IPARMS(1) ("XY" tested first, then "LL"). Every call first
// returns the mode to 0.
std::int32_t nv1inimsg(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image line and element to latitude and longitude (or x, y, z); -1 off the earth with
// -999 in the first two outputs.
std::int32_t nv1saemsg(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                       float& z);
// Latitude and longitude (or x, y, z) to image line and element; -1 for a point the
// satellite cannot see (or a latitude beyond +-90).
std::int32_t nv1easmsg(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                       float& dummy);
// "SPOS": XOUT = (0, sub-satellite longitude). Any other code: -1.
std::int32_t nv1optmsg(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inimsg, &nv1saemsg, &nv1easmsg, &nv1optmsg>("MSG ");

// The fixed grid: grid line and column to latitude and longitude east of the
// sub-satellite point (-999, -999 off the earth), and back (-999, -999 out of view).
void grid_to_earth(const float& line, const float& column, float& lat, float& rel_lon);
void earth_to_grid(const float& lat, const float& rel_lon, float& line, float& column);

}  // namespace nv1msg
