// Navigation block "RADR" (a grid centred on a radar) for AREA files written by tests.
// Angles are packed as dddmmss to the nearest second, resolutions given in km are written
// in metres and the rotation in degrees x 1000, each rounded to the nearest integer
// (halves away from 0). The block has 8 words, word 1 the type as text, in this machine's
// order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace RadrNavBlock {

struct Radr {
    std::int32_t radar_line = 1;  // word 2
    std::int32_t radar_elem = 1;  // word 3
    double lat0 = 0.0;            // word 4: radar latitude, degrees
    double lon0 = 0.0;            // word 5: radar longitude, degrees west positive
    double line_km = 1.0;         // word 6: line resolution
    double rotation = 0.0;        // word 7: degrees
    double elem_km = 0.0;         // word 8: element resolution; 0 writes 0 (as the lines)
};
std::vector<std::int32_t> radr_block(const Radr& nav);

}  // namespace RadrNavBlock
