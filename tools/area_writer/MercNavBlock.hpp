// Navigation block "MERC" (a Mercator grid about a reference latitude) for AREA files
// written by tests. Angles are packed as dddmmss to the nearest second, lengths given in
// km are written in metres and the eccentricity x 1000000, each rounded to the nearest
// integer (halves away from 0). The block has 10 words, word 1 the type as text, in this
// machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace MercNavBlock {

struct Merc {
    std::int32_t ref_line = 1;        // word 2: line of the reference latitude
    std::int32_t ref_elem = 1;        // word 3: element of the central longitude
    double lat0 = 0.0;                // word 4: reference latitude, degrees
    double spacing_km = 10.0;         // word 5
    double lon0 = 0.0;                // word 6: central longitude, degrees
    double radius_km = 6378.137;      // word 7
    double eccentricity = 0.0818191;  // word 8
    std::int32_t coord = 0;           // word 9: coordinate choice
    std::int32_t sign = 0;            // word 10: negative for east-positive longitudes
};
std::vector<std::int32_t> merc_block(const Merc& nav);

}  // namespace MercNavBlock
