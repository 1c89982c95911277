// Navigation blocks of the geostationary fixed-grid types for AREA files written by
// tests: "MSG " (sub-satellite longitude only), "MSGT" (grid centre, scaling and
// sub-satellite longitude) and "MTST" (grid centre and scaling). Values are given in
// their physical units and scaled to the block's words here:
//   centre offsets (grid line and column of the centre) x 10,
//   scaling (grid lines and columns per degree of scan angle) x 1000000,
//   sub-satellite longitude (degrees, west positive) x 10000,
// each rounded to the nearest integer. Word 1 is the type as text; the blocks are in
// this machine's order, ready for AreaImage::nav.
#pragma once

#include <cstdint>
#include <vector>

namespace FixedGridNavBlocks {

struct FixedGrid {
    double line_offset = 0.0;
    double column_offset = 0.0;
    double lines_per_degree = 0.0;
    double columns_per_degree = 0.0;
};

// The MSG imager's infrared grid: 3712 x 3712, centre 1856, 0.0048038797 degrees per
// grid step.
FixedGrid msg_grid();
// The MTSAT imager's infrared grid: 2750 x 2750, centre 1375.5, about 4 km per grid
// step at the sub-satellite point.
FixedGrid mtst_grid();

std::vector<std::int32_t> msg_block(double sub_lon_west);
std::vector<std::int32_t> msgt_block(const FixedGrid& grid, double sub_lon_west);
std::vector<std::int32_t> mtst_block(const FixedGrid& grid);

// A scaled word: value x scale rounded to the nearest integer (halves away from 0).
std::int32_t scaled_word(double value, double scale);

}  // namespace FixedGridNavBlocks
