// Navigation type "MSAT": Meteosat images on fixed scan steps of 0.0072 degrees
// north-south and east-west from a centre, the satellite 35785.844 km above the equator
// of an ellipsoid of 6378.155 km (polar 6356.752 km). Block:
//   words 4, 5, 6: line terms L4, L5 and the line reference L6;
//   word 7: sub-satellite longitude, packed dddmmss, west positive.
// Two image pixels per scan step: east-west steps from the centre 1250.5 - element/2,
// north-south steps L6 - (line/2 + L5 - L4).
//
// Output mode 1 is x, y, z (km), anything else latitude/longitude (longitude west
// positive). Options: "SPOS" and "HGT " (the surface raised by XIN(1) km until the next
// load); every other code 1 (there are no angles). Steps run in 32-bit reals.
//
// "KALP" shares the earth of this module. One `State` per navigation slot; the slot
// dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImSlotRow.hpp"

namespace nv1msat {

inline constexpr float kEquatorKm = 6378.155f;
inline constexpr float kPoleKm = 6356.752f;
inline constexpr float kFlattening = 0.003367003f;

struct State {
    bool loaded = false;
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    std::int32_t l4 = 0;
    std::int32_t l5 = 0;
    std::int32_t l6 = 0;
    float sub_lon = 0.0f;  // degrees west positive
    float re = kEquatorKm;  // equatorial and polar radius, raised by "HGT "
    float rp = kPoleKm;
};

// IFUNC 1: load the block (word 1 "MSAT", at least 7 words), else -1 with the state
// unchanged; IFUNC 2: output mode ("XY" tested first, then "LL"); other codes change
// nothing.
std::int32_t nv1inimsat(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 off the earth with the outputs untouched.
std::int32_t nv1saemsat(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image, the exact inverse of image to earth; -1 for a point beyond the
// earth's horizon as seen from the satellite, or a latitude beyond +-90.
std::int32_t nv1easmsat(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optmsat(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inimsat, &nv1saemsat, &nv1easmsat, &nv1optmsat>("MSAT");

}  // namespace nv1msat
