// Navigation type "GEOS": images of a geostationary imager on the normalised
// geostationary projection, its offsets and scaling factors in the block:
//   word 2 LOFF, word 3 COFF: projection line and column of the centre x 10;
//   word 4 LFAC, word 5 CFAC: scaling factors x 10 (not 0);
//   word 6: sub-satellite longitude, degrees EAST x 10;
//   word 7: image pixels per projection pixel c (below 1 taken as 1).
// Projection line l = (c - 1 + image line)/c, likewise for columns; the scan angles are
// (l - LOFF) 2^16/LFAC and (column - COFF) 2^16/CFAC degrees. The satellite stands
// 42164 km from the centre of an ellipsoid of 6378.169 km (polar 6356.584 km).
//
// Output mode 1 is x, y, z (km), anything else latitude/longitude (longitude west
// positive). Options: "SPOS" (four characters; the longitude in whole degrees), "HGT"
// and "ANG" (first three characters; the surface raised by XIN(1) km until the next ini
// call, the satellite at the block's longitude); every other code -1. Steps run in
// 32-bit reals.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImNavContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1geos {

struct State {
    bool loaded = false;
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    std::int32_t loff = 0;  // words 2 to 6
    std::int32_t coff = 0;
    std::int32_t lfac = 0;
    std::int32_t cfac = 0;
    std::int32_t sub_lon = 0;  // degrees east x 10
    std::int32_t resolution = 1;
    float height = 0.0f;  // km, from "HGT"
    ImNavContract::SunCache sun{};  // last "ANG" day and time start at -1
};

// IFUNC 1: load the block (word 1 "GEOS", at least 7 words, words 4 and 5 not 0), else
// -1 with the block values unchanged; IFUNC 2: output mode ("XY" tested first, then
// "LL"). Every call first returns the mode and the height to 0.
std::int32_t nv1inigeos(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 off the earth with latitude -999 and longitude 999.
std::int32_t nv1saegeos(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a point the satellite cannot see, a latitude beyond +-90 or a
// line that comes out negative.
std::int32_t nv1easgeos(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optgeos(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inigeos, &nv1saegeos, &nv1easgeos, &nv1optgeos>("GEOS");

// The projection: image line and element to geodetic latitude and east longitude
// (-999, -999 off the earth), and back (-999, -999 out of view).
void img_to_llgeosnv1(const State& s, const float& line, const float& elem, float& lat, float& east);
void ll_to_imggeosnv1(const State& s, const float& lat, const float& east, float& line, float& elem);

}  // namespace nv1geos
