// Navigation type "KALP": Kalpana-1 images on fixed scan steps from a centre, in the
// geometry of "MSAT" (the ellipsoid, the options) with the satellite's orbit, the scan
// step and the centres from the block:
//   word 7: sub-satellite longitude, degrees west positive x 10000;
//   word 11: longitude of the scan reference, degrees x 10000 (the scan frame is
//            turned east by it about the polar axis);
//   word 12: orbit radius, km x 10000 (beyond the equatorial radius 6378.155 km);
//   word 13: scan step, radians x 10^9, both directions (positive);
//   words 14, 15: centre line and element x 10; word 14 = 0 selects 704.5 for both
//            centres (in scan steps).
// Four image pixels per scan step: east-west steps centre element - element/4,
// north-south steps centre line - line/4, the centres being words 14 and 15 / 40.
//
// Output mode 1 is x, y, z (km), anything else latitude/longitude (longitude west
// positive). Options as "MSAT": "SPOS", "HGT "; every other code 1. Steps run in 32-bit
// reals. One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImSlotRow.hpp"
#include "imago/nv1msat.hpp"

namespace nv1kalp {

inline constexpr float kDefaultCentre = 704.5f;

struct State {
    bool loaded = false;
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    float sub_lon = 0.0f;   // degrees west positive
    float turn = 0.0f;      // scan reference longitude, degrees
    float height = 0.0f;    // satellite above the equatorial surface, km
    float step = 0.0f;      // degrees per scan step
    float centre_line = kDefaultCentre;
    float centre_element = kDefaultCentre;
    float re = nv1msat::kEquatorKm;  // raised by "HGT "
    float rp = nv1msat::kPoleKm;
};

// IFUNC 1: load the block (word 1 "KALP", at least 15 words, a positive scan step, an
// orbit beyond the equatorial radius), else -1 with the state unchanged; IFUNC 2:
// output mode ("XY" tested first, then "LL"); other codes change nothing.
std::int32_t nv1inikalp(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 off the earth with the outputs untouched.
std::int32_t nv1saekalp(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a point beyond the earth's horizon as seen from the satellite,
// or a latitude beyond +-90.
std::int32_t nv1easkalp(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optkalp(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inikalp, &nv1saekalp, &nv1easkalp, &nv1optkalp>("KALP");

}  // namespace nv1kalp
