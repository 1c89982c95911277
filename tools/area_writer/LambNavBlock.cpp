/*
 * Builds the 12-word LAMB navigation block from a Lamb by listing its words in block order and
 * converting each field on the way.
 */
#include "area_writer/LambNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace LambNavBlock {

std::vector<std::int32_t> lamb_block(const Lamb& nav)
{
    using ScanAngleNavBlocks::packed_degrees;
    // The brace order fixes the word numbers. With the defaults, the spacing word is lround(10.0 x
    // 1000) = 10000 and the radius word is 6371200.
    return {area_writer::text_word("LAMB"),
            nav.pole_line,
            nav.pole_elem,
            packed_degrees(nav.standard_lat1),
            packed_degrees(nav.standard_lat2),
            static_cast<std::int32_t>(std::lround(nav.spacing_km * 1000.0)),
            packed_degrees(nav.lon0),
            static_cast<std::int32_t>(std::lround(nav.radius_km * 1000.0)),
            0,
            0,
            0,
            packed_degrees(nav.pole_lat)};
}

}  // namespace LambNavBlock
