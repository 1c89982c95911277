/*
 * Builds the 8-word RADR navigation block from a Radr, listing its words in block order with
 * angles packed and the other reals scaled by 1,000.
 */
#include "area_writer/RadrNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace RadrNavBlock {

std::vector<std::int32_t> radr_block(const Radr& nav)
{
    using ScanAngleNavBlocks::packed_degrees;
    // A rotation of 12.5 degrees gives lround(12500.0) = 12500, and an elem_km of 0 gives 0.
    return {area_writer::text_word("RADR"),
            nav.radar_line,
            nav.radar_elem,
            packed_degrees(nav.lat0),
            packed_degrees(nav.lon0),
            static_cast<std::int32_t>(std::lround(nav.line_km * 1000.0)),
            static_cast<std::int32_t>(std::lround(nav.rotation * 1000.0)),
            static_cast<std::int32_t>(std::lround(nav.elem_km * 1000.0))};
}

}  // namespace RadrNavBlock
