// Navigation blocks of type "GRAF" (a map drawn on a graphic frame) for AREA files
// written by tests. Angles are given in degrees and stored x 10000, rounded to the
// nearest integer (halves away from 0); longitudes are west positive; a central
// longitude of 361 asks the reader to compute one. Word 1 is the type as text, words
// the type does not read are 0; the block is in this machine's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GrafNavBlock {

struct Graf {
    std::string projection = "CONF";  // word 21: "CONF" or "MERC"
    double lat1 = 0.0;                // words 22, 23: south and north bounds
    double lat2 = 0.0;
    double lon1 = 0.0;                // words 24, 25
    double lon2 = 0.0;
    std::int32_t line1 = 0;           // words 26, 27: first and last screen line
    std::int32_t line2 = 0;
    std::int32_t elem1 = 0;           // words 28, 29: first and last screen element
    std::int32_t elem2 = 0;
    double std1 = 60.0;               // words 30, 31: standard latitudes
    double std2 = 60.0;
    double central = 0.0;             // word 32
    std::int32_t scale = 0;           // word 33: map scale, 0 fits the box to the screen
};

std::vector<std::int32_t> graf_block(const Graf& nav);

}  // namespace GrafNavBlock
