// Navigation type "MTST": MTSAT images on the satellite's fixed grid of 2750 x 2750
// infrared pixels, the sub-satellite point fixed at 140.25 degrees east. Block:
//   word 2 LOFF, word 3 COFF: grid line and column of the centre x 10;
//   word 4, word 5: grid lines and columns per degree x 1000000 (not 0).
// Image coordinates count 1-km visible pixels; grid line = 2750 - (image line - 2)/4
// and image = 11002 - 4 grid. Output mode 1 is x, y, z (km), anything else
// latitude/longitude (longitude west positive, below -180 brought up by 360).
// Options: "SPOS" (four characters) gives (0, -140.25); "HGT" and "ANG" (first three
// characters) raise the surface by XIN(1) km until the next ini call and give the
// viewing and solar angles; every other code -1. Steps run in 32-bit reals.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImNavContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1mtst {

inline constexpr float kSubLonEast = 140.25f;

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    std::int32_t loff = 0;
    std::int32_t coff = 0;
    std::int32_t lfac = 0;
    std::int32_t cfac = 0;
    float height = 0.0f;    // km, from "HGT"
    ImNavContract::SunCache sun{0, 0};  // last "ANG" day and time start at 0
};

// IFUNC 1: load the block (word 1 "MTST", at least 5 words, words 4 and 5 not 0), else
// -1; IFUNC 2: output mode ("XY" tested first, then "LL"). Every call first returns
// the mode and the height to 0.
std::int32_t nv1inimtst(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv1saemtst(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
std::int32_t nv1easmtst(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optmtst(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inimtst, &nv1saemtst, &nv1easmtst, &nv1optmtst>("MTST");

// The satellite's position (earth radii): on the equator at 140.25 degrees east.
void satellite_position(float pos[3]);

}  // namespace nv1mtst
