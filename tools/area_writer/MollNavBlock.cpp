/*
 * Fills a zeroed 15-word MOLL block by index, so every word that is not assigned stays 0.
 */
#include "area_writer/MollNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"

namespace MollNavBlock {

std::vector<std::int32_t> moll_block(const Moll& nav)
{
    std::vector<std::int32_t> block(15, 0);
    block[0] = area_writer::text_word("MOLL");
    block[1] = nav.centre_line;
    block[2] = nav.centre_elem;
    block[3] = nav.size;
    // lon0 goes in as whole degrees, not packed through packed_degrees as in the other navigation
    // blocks.
    block[4] = nav.lon0;
    block[6] = static_cast<std::int32_t>(std::lround(nav.radius_km * 1000.0));
    block[7] = static_cast<std::int32_t>(std::lround(nav.eccentricity * 1e6));
    block[8] = nav.coord;
    block[9] = nav.sign;
    // An empty unit leaves the last word 0 instead of converting text.
    if (!nav.unit.empty()) block[14] = area_writer::text_word(nav.unit);
    return block;
}

}  // namespace MollNavBlock
