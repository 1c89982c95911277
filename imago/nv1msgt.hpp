// Navigation type "MSGT": images of the MSG imager on a fixed grid whose centre,
// scaling and sub-satellite longitude come from the block:
//   word 2 LOFF, word 3 COFF: grid line and column of the centre x 10;
//   word 4 LFAC, word 5 CFAC: grid lines and columns per degree x 1000000 (not 0);
//   word 6: sub-satellite longitude, degrees west positive x 10000.
// Image coordinates count high-resolution visible pixels from the north-west corner
// (11136 per line); a grid coordinate g is image coordinate 11139 - 3g. Output mode 1
// is x, y, z (km), anything else latitude/longitude (longitude west positive).
// Options (four characters): "SPOS", "HGT " (the surface is raised by XIN(1) km until
// the next ini call) and "ANG " (the satellite on the equator at the block's
// longitude); every other code -1. Steps run in 32-bit reals.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImNavContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1msgt {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    std::int32_t loff = 0;
    std::int32_t coff = 0;
    std::int32_t lfac = 0;
    std::int32_t cfac = 0;
    float sub_lon = 0.0f;   // degrees west positive
    float height = 0.0f;    // km, from "HGT "
    ImNavContract::SunCache sun{0, 0};  // last "ANG " day and time start at 0
};

// IFUNC 1: load the block (word 1 "MSGT", at least 6 words, words 4 and 5 not 0), else
// -1; IFUNC 2: output mode ("XY" tested first, then "LL"). Every call first returns
// the mode and the height to 0.
std::int32_t nv1inimsgt(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 off the earth with -999 in the first two outputs.
std::int32_t nv1saemsgt(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a point the satellite cannot see (or a latitude beyond +-90).
std::int32_t nv1easmsgt(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optmsgt(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inimsgt, &nv1saemsgt, &nv1easmsgt, &nv1optmsgt>("MSGT");

// The satellite's position (earth radii) for the angles of "ANG ": on the equator at
// the block's sub-satellite longitude.
void satellite_position(const State& s, float pos[3]);

}  // namespace nv1msgt
