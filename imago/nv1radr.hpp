// Navigation type "RADR": images on a grid centred on a radar. Block words (32-bit
// integers, word 1 the type):
//   2 line of the radar, 3 element of the radar;
//   4 radar latitude (dddmmss), 5 radar longitude (dddmmss, west positive);
//   6 line resolution (metres), 7 rotation of the grid (degrees x 1000);
//   8 element resolution (metres); 0 or the missing value 0x80808080: as word 6.
// A pixel's offsets from the radar's pixel, turned by the grid's rotation, are degrees
// of latitude and longitude at 111.32386 km per degree, the longitude divided by the
// cosine of the latitude. x, y, z are those of the ellipsoid of radius 6378.388 km and
// eccentricity 0.081992, longitudes west positive, latitudes geodetic. A block with a
// line resolution of 0 is refused. Options: "SPOS" (the radar); others 1.
//
// One `State` per navigation slot; the slot dispatch hands it in.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1radr {

struct State {
    std::int32_t mode = 0;  // 1 x, y, z; otherwise latitude/longitude
    bool loaded = false;
    float radar_line = 0.0f;  // word 2
    float radar_elem = 0.0f;  // word 3
    float lat0 = 0.0f;        // radar latitude
    float lon0 = 0.0f;        // radar longitude
    float fl = 0.0f;          // lines per degree of latitude
    float fe = 0.0f;          // elements per degree of longitude on the equator
    float rotation = 0.0f;    // radians
    ImProcess::LlOptState earth;  // the radar grid's ellipsoid
};

// IFUNC 1: load the block (-1 for another type or a refused block, nothing changed) and
// select x, y, z; IFUNC 2: output mode ("XY" tested first, then "LL"); others 0.
std::int32_t nv1iniradr(State& s, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
// Image to earth; -1 before a load.
std::int32_t nv1saeradr(State& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                        float& z);
// Earth to image; -1 before a load.
std::int32_t nv1easradr(State& s, const float& lat, const float& lon, const float& z, float& line, float& elem,
                        float& dummy);
std::int32_t nv1optradr(State& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1iniradr, &nv1saeradr, &nv1easradr, &nv1optradr>("RADR");

}  // namespace nv1radr
