/*
 * Gives sample MSG and MTSAT fixed grids, and turns grids and sub-satellite longitudes into short
 * MSG, MSGT and MTST word lists. Each list is the type word followed by values scaled through
 * area_writer::scaled_word.
 */
#include "area_writer/FixedGridNavBlocks.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"

namespace FixedGridNavBlocks {

// Both scalings are the inverse of the degrees per grid step, about 208.165 steps a degree, stored
// as 208165xxx after scaling by 10^6.
FixedGrid msg_grid() { return {1856.0, 1856.0, 1.0 / 0.0048038797, 1.0 / 0.0048038797}; }

FixedGrid mtst_grid()
{
    // 4 km at the sub-satellite point, 35785.8 km below the satellite.
    const double per_degree = 1.0 / (4.0 / 35785.8 * 180.0 / 3.141592653589793);
    // 4 / 35785.8 is the step angle in radians, and 180/pi turns it into degrees. Its inverse is
    // about 156.1 steps a degree.
    return {1375.5, 1375.5, per_degree, per_degree};
}


std::vector<std::int32_t> msg_block(double sub_lon_west)
{
    // A longitude of 9.5 degrees west gives 95000.
    return {area_writer::text_word("MSG "), area_writer::scaled_word(sub_lon_west, 10000.0)};
}

std::vector<std::int32_t> msgt_block(const FixedGrid& grid, double sub_lon_west)
{
    return {area_writer::text_word("MSGT"),
            area_writer::scaled_word(grid.line_offset, 10.0),
            area_writer::scaled_word(grid.column_offset, 10.0),
            area_writer::scaled_word(grid.lines_per_degree, 1000000.0),
            area_writer::scaled_word(grid.columns_per_degree, 1000000.0),
            area_writer::scaled_word(sub_lon_west, 10000.0)};
}

std::vector<std::int32_t> mtst_block(const FixedGrid& grid)
{
    return {area_writer::text_word("MTST"), area_writer::scaled_word(grid.line_offset, 10.0),
            area_writer::scaled_word(grid.column_offset, 10.0), area_writer::scaled_word(grid.lines_per_degree, 1000000.0),
            area_writer::scaled_word(grid.columns_per_degree, 1000000.0)};
}

}  // namespace FixedGridNavBlocks
