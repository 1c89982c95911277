/*
 * Builds the ten-word "SIN " block in list order. The origin latitude and longitude are packed by
 * ScanAngleNavBlocks::packed_degrees, spacing and radius are converted from km to metres,
 * eccentricity is multiplied by 10^6, and each of these is rounded with std::lround.
 */
#include "area_writer/SinNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"

namespace SinNavBlock {

std::vector<std::int32_t> sin_block(const Sin& nav)
{
    using ScanAngleNavBlocks::packed_degrees;
    return {area_writer::text_word("SIN "),
            nav.ref_line,
            nav.ref_elem,
            packed_degrees(nav.lat0),
            packed_degrees(nav.lon0),
            static_cast<std::int32_t>(std::lround(nav.spacing_km * 1000.0)),
            static_cast<std::int32_t>(std::lround(nav.radius_km * 1000.0)),
            static_cast<std::int32_t>(std::lround(nav.eccentricity * 1e6)),
            nav.coord,
            nav.sign};
}

}  // namespace SinNavBlock
