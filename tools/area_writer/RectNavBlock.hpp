// Navigation block "RECT" (a rectilinear latitude/longitude grid) for AREA files written
// by tests. Values are given in their units and scaled to the block's words by 10 to the
// power of their exponent words (0 standing for the default 4, 4, 4, 4, 3, 6), each
// rounded to the nearest integer (halves away from 0). The block has 17 words, word 1 the
// type as text, in this machine's order, ready for AreaImage::nav.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace RectNavBlock {

struct Rect {
    std::int32_t ref_line = 1;      // word 2
    std::int32_t ref_elem = 1;      // word 3
    double lat0 = 0.0;              // word 4: latitude at the reference line, degrees
    double lon0 = 0.0;              // word 5: longitude at the reference element
    double dlat = 0.1;              // word 6: degrees of latitude per line
    double dlon = 0.1;              // word 7: degrees of longitude per element
    double radius_km = 6378.137;    // word 8
    double eccentricity = 0.0818191;  // word 9
    std::int32_t coord = 0;         // word 10: coordinate choice
    std::int32_t sign = 0;          // word 11: negative for east-positive longitudes
    std::array<std::int32_t, 6> exponents{};  // words 12 to 17
};
std::vector<std::int32_t> rect_block(const Rect& nav);

}  // namespace RectNavBlock
