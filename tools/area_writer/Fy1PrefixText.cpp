/*
 * Builds the 72-character FY1 prefix text: four five-character thermometer counts (20), then
 * blackbody and space counts of bands 3, 4 and 5 in eight characters each (48), then four blanks.
 */
#include "area_writer/Fy1PrefixText.hpp"

#include <string>

#include "common/HeskFormat.hpp"

namespace area_writer {

std::vector<std::uint8_t> fy1_line_text(const Fy1Counts& counts)
{
    std::string text;
    for (const std::int32_t t : counts.thermometers) text += hesk::fmt::I(t, 5);
    for (std::size_t b = 0; b < 3; ++b) {
        text += hesk::fmt::F(counts.blackbody[b], 8, 2);
        text += hesk::fmt::F(counts.space[b], 8, 2);
    }
    text += "    ";
    return {text.begin(), text.end()};
}

}  // namespace area_writer
