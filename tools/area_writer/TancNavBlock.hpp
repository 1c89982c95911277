// Navigation block "TANC" (a tangent cone) for AREA files written by tests. Every value
// is written x 10000, rounded to the nearest integer (halves away from 0). The block has
// 6 words, word 1 the type as text, in this machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace TancNavBlock {

struct Tanc {
    double origin_line = 1.0;   // word 2: the cone's apex
    double origin_elem = 1.0;   // word 3
    double scale_km = 10.0;     // word 4: km per pixel along the standard latitude
    double lat0 = 45.0;         // word 5: standard latitude, degrees
    double lon0 = 0.0;          // word 6: standard longitude, degrees west positive
};
std::vector<std::int32_t> tanc_block(const Tanc& nav);

}  // namespace TancNavBlock
