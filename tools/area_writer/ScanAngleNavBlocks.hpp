// Navigation blocks of the geostationary scan-angle types for AREA files written by
// tests: "ABIS" (a fixed scan grid of the block's size), "GEOS" (the normalised
// geostationary projection), "MSAT" and "KALP" (fixed scan steps from a centre). Values
// are given in their physical units and scaled to the block's words here, each rounded
// to the nearest integer (halves away from 0); angles the block packs as dddmmss are
// packed to the nearest second. Word 1 is the type as text; words the type does not
// read are 0; the blocks are in this machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace ScanAngleNavBlocks {

// "ABIS": grid line = (S2 - image line)/4 - C - B + A, grid column = S1/2 - element/4;
// scan angle per grid step = full angle / S1. Any of the three grid values 0 selects
// the module's built-in grid.
struct Abis {
    std::int32_t a = 0;               // word 4
    std::int32_t b = 0;               // word 5
    std::int32_t c = 0;               // word 6
    double sub_lon_west = 0.0;        // word 7, packed dddmmss
    std::int32_t grid_steps = 5535;   // word 8, S1
    std::int32_t image_steps = 22141;  // word 9, S2
    double scan_angle = 17.76;        // word 11, degrees x 10000
};
std::vector<std::int32_t> abis_block(const Abis& nav);

// "GEOS": line and column offsets and scaling factors of the projection (x 10), the
// sub-satellite longitude (degrees east x 10) and the resolution factor.
struct Geos {
    double loff = 0.0;
    double coff = 0.0;
    double lfac = 0.0;
    double cfac = 0.0;
    double sub_lon_east = 0.0;
    std::int32_t resolution = 1;
};
std::vector<std::int32_t> geos_block(const Geos& nav);

// "MSAT": line terms L4, L5, L6 (words 4 to 6) and the sub-satellite longitude (word 7,
// packed dddmmss, west positive).
struct Msat {
    std::int32_t l4 = 0;
    std::int32_t l5 = 0;
    std::int32_t l6 = 1250;
    double sub_lon_west = 0.0;
};
std::vector<std::int32_t> msat_block(const Msat& nav);

// "KALP": sub-satellite longitude (word 7) and scan reference longitude (word 11),
// degrees x 10000; orbit radius (word 12), km x 10000; scan step (word 13), radians x
// 10^9; centre line and element (words 14, 15) x 10, a centre line of 0 selecting the
// module's default centres.
struct Kalp {
    double sub_lon_west = 0.0;
    double scan_reference = 0.0;
    double orbit_radius = 42164.0;
    double step = 0.0;
    double centre_line = 0.0;
    double centre_element = 0.0;
};
std::vector<std::int32_t> kalp_block(const Kalp& nav);

// Degrees as packed dddmmss (the sign on the whole value), to the nearest second.
std::int32_t packed_degrees(double degrees);

}  // namespace ScanAngleNavBlocks
