// Navigation type "ABIS": images on a fixed geostationary scan grid whose size, full
// scan angle, sub-satellite longitude and line offsets come from the block:
//   words 4, 5, 6: line offset terms A, B, C (grid line = (S2 - line)/4 - C - B + A);
//   word 7: sub-satellite longitude, packed dddmmss, west positive;
//   word 8: grid steps across the scan, S1; word 9: full-resolution steps, S2;
//   word 11: full scan angle, degrees x 10000.
// When any of words 8, 9 and 11 is 0 the three take the built-in grid (5535, 22141,
// 17.76 degrees). Image coordinates are four times finer than the grid; grid column =
// S1/2 - element/4. The satellite stands 35785.844 km above the equator of an
// ellipsoid of 6378.155 km (polar 6356.752 km).
//
// Output mode 1 is x, y, z (km), anything else latitude/longitude (longitude west
// positive); the mode is kept across loads. Options: "SPOS" and "HGT " on four
// characters (the surface is raised by XIN(1) km until the next load), "ANG" on three
// (the satellite at the block's sub-satellite longitude); every other code 1. Steps run
// in 32-bit reals.
//
// One `State` per navigation slot; the slot dispatch hands it in. A slot never bound
// reaches this type: until a block is loaded, sae and eas refuse.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImNavContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1abis {

inline constexpr std::int32_t kBuiltInGridSteps = 5535;
inline constexpr std::int32_t kBuiltInImageSteps = 22141;
inline constexpr float kBuiltInScanAngle = 17.76f;

struct State {
    bool loaded = false;
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    std::int32_t a = 0;     // line offset terms
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::int32_t s1 = kBuiltInGridSteps;
    std::int32_t s2 = kBuiltInImageSteps;
    float step = kBuiltInScanAngle / static_cast<float>(kBuiltInGridSteps);  // degrees per grid step
    float sub_lon = 0.0f;  // degrees west positive
    float re = 6378.155f;  // equatorial and polar radius, raised by "HGT "
    float rp = 6356.752f;
    ImNavContract::SunCache sun{0, 0};  // last "ANG" day and time start at 0
};

// IFUNC 1: load the block (word 1 "ABIS", at least 11 words), else -1 with the state
// unchanged; IFUNC 2: output mode ("XY" tested first, then "LL"). Nothing is reset on
// other calls.
std::int32_t nv1iniabis(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 off the earth with the outputs untouched.
std::int32_t nv1saeabis(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a point beyond the earth's horizon as seen from the satellite,
// or a latitude beyond +-90.
std::int32_t nv1easabis(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optabis(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1iniabis, &nv1saeabis, &nv1easabis, &nv1optabis>("ABIS");

// The satellite's position (earth radii) for the angles of "ANG": on the equator at the
// block's sub-satellite longitude, 42164.365 km from the centre.
void satellite_position(const State& s, float pos[3]);

}  // namespace nv1abis
