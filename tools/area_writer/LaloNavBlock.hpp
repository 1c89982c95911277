// Navigation blocks of type "LALO" (latitude and longitude known at the nodes of a grid
// of image positions) for AREA files and held areas written by tests. Word 1 is "LALO",
// word 2 the grids' source ("AREA", "SERV" or "FRAM"); the bounds (words 68 to 71) are
// the 32-bit reals' own bytes; the grids are NL x NE 32-bit reals each, row after row,
// longitudes east positive. Words the type does not read are 0; the block is in this
// machine's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/AreaWriter.hpp"

namespace LaloNavBlock {

struct Lalo {
    std::string source = "AREA";  // word 2
    std::int32_t number = 0;      // word 3: area number, held-area handle or frame
    std::int32_t rows = 0;        // word 66, NL
    std::int32_t cols = 0;        // word 67, NE
    float min_lat = 0.0f;         // words 68 to 71
    float min_lon = 0.0f;
    float max_lat = 0.0f;
    float max_lon = 0.0f;
    std::int32_t lines_per_row = 1;   // word 72, RL
    std::int32_t elems_per_col = 1;   // word 73, RE
    std::int32_t line0 = 0;           // word 76
    std::int32_t elem0 = 0;           // word 77
    std::int32_t held_bytes = 0;      // words 78 to 80: held area's auxiliary block and grid offsets
    std::int32_t held_lat = 0;
    std::int32_t held_lon = 0;
    std::int32_t file_lat = 0;        // words 81, 82: grid offsets in the area's file
    std::int32_t file_lon = 0;
    std::vector<float> lat;           // the grids
    std::vector<float> lon;
};

// Sets the bounds to the smallest and largest values of the grids (nodes at 0, 0 left out).
void fit_bounds(Lalo& nav);

// The block's 128 words.
std::vector<std::int32_t> lalo_block(const Lalo& nav);

// An area whose file holds the grids: the grids become the auxiliary entries "LAT " and
// "LON " of IMAGE (in the image's byte order), the block (words 1 and 2 "LALOAREA", the
// offsets of the grids in words 81 and 82) its navigation block. NAV's offsets are set.
void lalo_area(area_writer::AreaImage& image, Lalo& nav);

// The auxiliary block of a held area: the marker 0x04030201 (reversed for SWAPPED), then
// the latitude and the longitude grid (reversed too). NAV's held-area words are set.
std::vector<std::uint8_t> lalo_held_aux(Lalo& nav, bool swapped = false);

}  // namespace LaloNavBlock
