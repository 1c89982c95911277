/*
 * Builds the 10-word MERC navigation block from a Merc, listing its words in block order and
 * converting angles, lengths and eccentricity on the way.
 */
#include "area_writer/MercNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace MercNavBlock {

std::vector<std::int32_t> merc_block(const Merc& nav)
{
    using ScanAngleNavBlocks::packed_degrees;
    // With the defaults, the eccentricity word is lround(0.0818191 x 1e6) = lround(81819.1) =
    // 81819.
    return {area_writer::text_word("MERC"),
            nav.ref_line,
            nav.ref_elem,
            packed_degrees(nav.lat0),
            static_cast<std::int32_t>(std::lround(nav.spacing_km * 1000.0)),
            packed_degrees(nav.lon0),
            static_cast<std::int32_t>(std::lround(nav.radius_km * 1000.0)),
            static_cast<std::int32_t>(std::lround(nav.eccentricity * 1e6)),
            nav.coord,
            nav.sign};
}

}  // namespace MercNavBlock
