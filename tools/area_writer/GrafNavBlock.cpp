/*
 * Fills the 64-word "GRAF" block with 0-based indices, so block[20] is word 21. Degrees go through
 * graf_word, screen positions and scale are copied as given, and every other word stays 0.
 */
#include "area_writer/GrafNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"

namespace GrafNavBlock {

namespace {

// Example: 45.5 degrees gives 455000.
std::int32_t graf_word(double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 10000.0)); }

}  // namespace

std::vector<std::int32_t> graf_block(const Graf& nav)
{
    std::vector<std::int32_t> block(64, 0);
    block[0] = area_writer::text_word("GRAF");
    // Pads with spaces and cuts to four characters, so "MERC" stays and "CO" becomes "CO  ".
    block[20] = area_writer::text_word((nav.projection + "    ").substr(0, 4));
    block[21] = graf_word(nav.lat1);
    block[22] = graf_word(nav.lat2);
    block[23] = graf_word(nav.lon1);
    block[24] = graf_word(nav.lon2);
    block[25] = nav.line1;
    block[26] = nav.line2;
    block[27] = nav.elem1;
    block[28] = nav.elem2;
    block[29] = graf_word(nav.std1);
    block[30] = graf_word(nav.std2);
    block[31] = graf_word(nav.central);
    block[32] = nav.scale;
    return block;
}

}  // namespace GrafNavBlock
