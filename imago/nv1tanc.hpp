// Navigation type "TANC": images on a tangent cone (a conformal cone touching the earth,
// a sphere of radius 6371.2 km, along one standard latitude). Block words (32-bit
// integers, word 1 the type), all x 10000:
//   2 origin line, 3 origin element (the cone's apex);
//   4 scale (km per pixel along the standard latitude);
//   5 standard latitude, degrees (not 0; negative for a southern cone);
//   6 standard longitude, degrees west positive; -1800000 stands for 180.
// The standard longitude runs from the apex down the image (up it for a southern cone),
// east to the right.
//
// Results: 0; -1 a point outside the cone or at a pole; -2 a latitude or longitude out of
// range; -3 bad block values; -4 a wrong type or a function code not offered; -5 an
// option not offered; -6 not loaded. A load reports on the debug destination. A block
// refused for its values leaves the module not loaded; choosing the output (IFUNC 2)
// never makes it loaded. Outputs start as the missing value -1e10. Options: "SPOS" (the
// standard latitude and longitude) and "SCAL" (XIN(1) a latitude: XOUT(1) the scale
// times the cone's scale factor there).
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImSlotRow.hpp"

namespace nv1tanc {

struct State {
    bool ready = false;
    std::int32_t output = 1;  // 1 latitude/longitude, 0 x, y, z
    float origin_line = 0.0f;
    float origin_elem = 0.0f;
    float scale = 0.0f;       // km per pixel
    float lat0 = 0.0f;        // standard latitude, degrees
    float lon0 = 0.0f;        // standard longitude, degrees west positive
    float stored_lon = 0.0f;  // the standard longitude east positive, radians
    float colat = 0.0f;       // colatitude of the standard latitude from the cone's pole
    float cone = 0.0f;        // cos(colat)
    float tan_colat = 0.0f;
    float tan_half = 0.0f;    // tan(colat / 2)
    float max_theta = 0.0f;   // the cone's largest angle, cone x pi
};

// IFUNC 1 loads the block (0, -3 or -4); IFUNC 2 chooses the output ("LL" on its first
// two characters, "XYZ" on its first three; 0); other codes -4.
std::int32_t nv1initanc(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth (0, -1, -6).
std::int32_t nv1saetanc(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image (0, -1, -2, -6); the third output is set to 0.
std::int32_t nv1eastanc(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& out3);
std::int32_t nv1opttanc(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1initanc, &nv1saetanc, &nv1eastanc, &nv1opttanc>("TANC");

}  // namespace nv1tanc
