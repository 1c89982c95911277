// Navigation type "MOLL": images on a Mollweide grid. Block words (32-bit integers, word
// 1 the type):
//   2 centre line, 3 centre element;
//   4 size A: pixels from the centre to the pole, or, when word 15 is "KMPP" (or the
//     byte-reversed "PPMK"), km per pixel, A then being sqrt(2) R / word 4;
//   5 central longitude, whole degrees;
//   7 earth radius (metres), 8 eccentricity x 1000000;
//   9 coordinate choice (negative: geocentric latitudes for x, y, z), 10 sign word
//     (negative: longitudes east positive for x, y, z).
// Longitudes are west positive. Earth to image takes the auxiliary angle's sine from a
// table of whole degrees, interpolated linearly, built at every load from a curve through
// 101 points of the exact relation. A block with a size or a radius of 0, or an
// eccentricity of 1 or more, is refused. Options: "SPOS" (the equator at the central
// longitude), "ORAD" (the local radius of the block's ellipsoid); others 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1moll {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float centre_line = 0.0f;  // word 2
    float centre_elem = 0.0f;  // word 3
    float size = 0.0f;         // A, pixels
    float lon0 = 0.0f;         // central longitude
    std::array<float, 91> sine{};  // sine of the auxiliary angle at latitudes 0 to 90
    ImProcess::LlOptState earth;   // the block's ellipsoid, sign and latitude kind
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1inimoll(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 outside the ellipse, and before a load.
std::int32_t nv1saemoll(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 for a latitude beyond the poles, and before a load.
std::int32_t nv1easmoll(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optmoll(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inimoll, &nv1saemoll, &nv1easmoll, &nv1optmoll>("MOLL");

}  // namespace nv1moll
