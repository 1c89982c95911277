// Navigation block "MOLL" (a Mollweide grid) for AREA files written by tests. The radius
// given in km is written in metres and the eccentricity x 1000000, each rounded to the
// nearest integer (halves away from 0). The block has 15 words (6 and 11 to 14 are 0),
// word 1 the type as text, in this machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MollNavBlock {

struct Moll {
    std::int32_t centre_line = 1;     // word 2
    std::int32_t centre_elem = 1;     // word 3
    std::int32_t size = 500;          // word 4: pixels, or km per pixel with unit "KMPP"
    std::int32_t lon0 = 0;            // word 5: central longitude, whole degrees
    double radius_km = 6371.0;        // word 7
    double eccentricity = 0.0;        // word 8
    std::int32_t coord = 0;           // word 9: coordinate choice
    std::int32_t sign = 0;            // word 10: negative for east-positive longitudes
    std::string unit{};               // word 15 as text ("KMPP", "PPMK"); empty: 0
};
std::vector<std::int32_t> moll_block(const Moll& nav);

}  // namespace MollNavBlock
