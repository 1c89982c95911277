/*
 * Builds the 64-word AIRC navigation block. The type goes in as text, the reference time and
 * corrections pass through packed_degrees, rates and positions are scaled by 10000 (heading by
 * 100) and rounded by scaled_word, and integer fields are copied. Indices are 0-based, so block[k]
 * is word k + 1; indices 1, 7 and 20 onward stay 0.
 */
#include "area_writer/AircNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace AircNavBlock {

std::vector<std::int32_t> airc_block(const Airc& nav)
{
    std::vector<std::int32_t> block(64, 0);
    block[0] = area_writer::text_word("AIRC");
    block[2] = ScanAngleNavBlocks::packed_degrees(nav.reference_hours);
    block[3] = nav.scan_rate;
    block[4] = nav.scan_angle;
    block[5] = nav.elements;
    block[6] = nav.reference_line;
    block[8] = nav.epoch;
    block[9] = area_writer::scaled_word(nav.lat_rate, 10000.0);
    block[10] = area_writer::scaled_word(nav.lat, 10000.0);
    block[11] = area_writer::scaled_word(nav.lon_rate, 10000.0);
    block[12] = area_writer::scaled_word(nav.lon, 10000.0);
    block[13] = area_writer::scaled_word(nav.heading_rate, 10000.0);
    // Example: a heading of 90.25 degrees is stored as 9025, and a latitude of 45.5 as 455000.
    block[14] = area_writer::scaled_word(nav.heading, 100.0);
    block[15] = area_writer::scaled_word(nav.altitude_rate, 10000.0);
    block[16] = nav.altitude;
    block[17] = ScanAngleNavBlocks::packed_degrees(nav.lat_correction);
    block[18] = ScanAngleNavBlocks::packed_degrees(nav.lon_correction);
    block[19] = nav.ground;
    return block;
}

}  // namespace AircNavBlock
