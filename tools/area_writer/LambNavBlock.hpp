// Navigation block "LAMB" (a Lambert conformal conic grid) for AREA files written by
// tests. Angles are packed as dddmmss to the nearest second, lengths given in km are
// written in metres, each rounded to the nearest integer (halves away from 0). The block
// has 12 words (9 to 11 are 0), word 1 the type as text, in this machine's order, ready
// for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace LambNavBlock {

struct Lamb {
    std::int32_t pole_line = 1;   // word 2
    std::int32_t pole_elem = 1;   // word 3
    double standard_lat1 = 30.0;  // word 4, degrees
    double standard_lat2 = 60.0;  // word 5, degrees
    double spacing_km = 10.0;     // word 6
    double lon0 = 0.0;            // word 7: central longitude, degrees west positive
    double radius_km = 6371.2;    // word 8
    double pole_lat = 0.0;        // word 12, degrees; 0 for the north pole by default
};
std::vector<std::int32_t> lamb_block(const Lamb& nav);

}  // namespace LambNavBlock
