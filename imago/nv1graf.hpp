// Navigation type "GRAF": a graphic frame on which a map was drawn, a rectangle of
// screen lines and elements showing a latitude/longitude box in one of two projections:
//   "CONF" a conformal projection of the polar-stereographic and Lambert-conic family,
//          chosen by two standard latitudes (equal ones: polar stereographic);
//   "MERC" a plain linear latitude/longitude grid fitted to the box (not Mercator).
// Block (32-bit words from 1): 21 the projection name; 22, 23 latitude bounds (south,
// north) and 24, 25 longitude bounds (west positive), degrees x 10000; 26, 27 first and
// last screen line; 28, 29 first and last screen element; 30, 31 the standard
// latitudes x 10000; 32 the central longitude x 10000 (361 x 10000 asks for one computed
// for the set-up only: the map is then navigated with 361); 33 the map scale, 0 fitting
// the box to the screen.
//
// Image coordinates are offsets from the first screen line and element; image to earth
// truncates them to whole screen pixels, earth to image gives whole screen pixels.
// Output mode 1 is x, y, z (km, fixed ellipsoid), 2 latitude/longitude (west positive).
// "SPOS" gives the centre of the box; every other option 1.
//
// A block the set-up cannot use is refused with -1 and a message on the error
// destination, and the slot then navigates nothing (-1) until a block loads: a "MERC"
// box of equal latitude bounds, lines or elements; a "CONF" map whose standard latitudes
// give no usable cone (a cone constant or radius constant that is not a positive finite
// number, such as standard latitudes symmetric about the equator or one at the far
// pole).
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImSlotRow.hpp"

namespace nv1graf {

inline constexpr std::int32_t kConformal = 2;
inline constexpr std::int32_t kLinear = 3;

// The working map definition (bounds in degrees, lon2 raised by 360 when lon1 >= lon2).
struct MapDefinition {
    float lat1 = 0.0f, lat2 = 0.0f, lon1 = 0.0f, lon2 = 0.0f;
    std::int32_t line1 = 0, line2 = 0, elem1 = 0, elem2 = 0;
    float std1 = 0.0f, std2 = 0.0f;
    float central = 0.0f;
    float scale = 0.0f;
};

// The projection record: code (2 "CONF", 3 "MERC"), radius constant K, cone constant n,
// line and element scales (screen pixels per unit), offsets and hemisphere (+1, -1).
struct Projection {
    std::int32_t code = 0;
    float k = 0.0f;
    float n = 1.0f;
    float line_scale = 0.0f;
    float elem_scale = 0.0f;
    std::int32_t line_offset = 0;
    std::int32_t elem_offset = 0;
    float hemisphere = 1.0f;
};

struct State {
    bool ready = false;  // a block loaded and set up
    std::int32_t mode = 1;  // 1 x, y, z; 2 latitude/longitude
    std::int32_t first_line = 0;  // words 26 and 28
    std::int32_t first_elem = 0;
    float spos_lat = 0.0f;  // centre of the block's box
    float spos_lon = 0.0f;
    MapDefinition map;
    Projection proj;
};

// IFUNC 1: load the block (word 1 "GRAF", words 21 to 33 present), else -1; IFUNC 2:
// output mode ("XY" tested first, then "LL"); other codes 0.
std::int32_t nv1inigraf(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 for a point of a cone map beyond the cone's cut (latitude written).
std::int32_t nv1saegraf(State& s, const float& line, const float& elem, const float& dummy, float& out1, float& out2,
                        float& out3);
// Earth to image; -1 for a point outside the screen rectangle (line and element written).
std::int32_t nv1easgraf(State& s, const float& in1, const float& in2, const float& in3, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optgraf(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// Stores the map definition and sets up the projection: bounds (lat1, lat2, lon1, lon2),
// screen (L1, L2, E1, E2), the projection name as a word, standard values (latitude 1,
// latitude 2, central longitude, scale). 0, or -1 ("SAT " without a message).
std::int32_t mapdefgrafnv1(State& s, const float bounds[4], const std::int32_t screen[4], const std::int32_t& name,
                           const float standard[4]);
// Latitude/longitude (west positive) to screen line and element: 0, or -1 outside the
// screen rectangle (values written) or for an unknown projection code.
std::int32_t llyxgrafnv1(const State& s, const float& lat, const float& lon, std::int32_t& line,
                         std::int32_t& elem);
// Screen line and element to latitude/longitude: 0, or -1.
std::int32_t iyxllgrafnv1(const State& s, const std::int32_t& line, const std::int32_t& elem, float& lat,
                          float& lon);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inigraf, &nv1saegraf, &nv1easgraf, &nv1optgraf>("GRAF");

}  // namespace nv1graf
