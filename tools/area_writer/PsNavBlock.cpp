/*
 * Builds the 11-word "PS  " navigation block from a Ps in block order: packed angles, lengths in
 * metres, the eccentricity x 1,000,000, the coordinate and sign words, and the pole latitude last.
 */
#include "area_writer/PsNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace PsNavBlock {

std::vector<std::int32_t> ps_block(const Ps& nav)
{
    using ScanAngleNavBlocks::packed_degrees;
    // The two trailing blanks make the type text four characters long. For example, a spacing of
    // 2.5 km gives lround(2500.0) = 2500.
    return {area_writer::text_word("PS  "),
            nav.pole_line,
            nav.pole_elem,
            packed_degrees(nav.standard_lat),
            static_cast<std::int32_t>(std::lround(nav.spacing_km * 1000.0)),
            packed_degrees(nav.lon0),
            static_cast<std::int32_t>(std::lround(nav.radius_km * 1000.0)),
            static_cast<std::int32_t>(std::lround(nav.eccentricity * 1e6)),
            nav.coord,
            nav.sign,
            packed_degrees(nav.pole_lat)};
}

}  // namespace PsNavBlock
