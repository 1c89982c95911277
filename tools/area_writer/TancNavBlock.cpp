/*
 * Builds the six-word "TANC" block: the type word, then the five fields in struct order, each
 * multiplied by 10000 and rounded with std::lround.
 */
#include "area_writer/TancNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"

namespace TancNavBlock {

std::vector<std::int32_t> tanc_block(const Tanc& nav)
{
    std::vector<std::int32_t> block = {area_writer::text_word("TANC")};
    for (const double v : {nav.origin_line, nav.origin_elem, nav.scale_km, nav.lat0, nav.lon0})
        block.push_back(static_cast<std::int32_t>(std::lround(v * 10000.0)));
    return block;
}

}  // namespace TancNavBlock
