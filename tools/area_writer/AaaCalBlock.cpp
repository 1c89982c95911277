/*
 * Fills the AAA calibration words and the VISSR prefix calibration bytes laid out in the header.
 * Channels outside 1 to 38 are skipped, and a repeated channel keeps its last entry.
 */
#include "area_writer/AaaCalBlock.hpp"

#include <cstring>

namespace area_writer {

std::vector<std::int32_t> aaa_cal_block(std::int32_t satellite_code, const std::vector<AaaChannel>& channels)
{
    std::vector<std::int32_t> w(128, 0);
    w[0] = satellite_code;
    for (const AaaChannel& c : channels) {
        if (c.channel < 1 || c.channel > 38) continue;
        const auto ch = static_cast<std::size_t>(c.channel);
        // Indices are 0-based: channel 1 fills indices 3 and 4 (words 4 and 5) and index 79 (word
        // 80).
        w[2 * ch + 1] = c.ab0;
        w[2 * ch + 2] = c.ab1;
        w[78 + ch] = c.fab;
    }
    return w;
}

std::vector<std::uint8_t> vissr_prefix_cal(const std::vector<VissrPrefixEntry>& entries)
{
    std::vector<std::uint8_t> bytes(12 + 8 * entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int16_t v[4] = {entries[i].channel, entries[i].spin, entries[i].offset_code, entries[i].zero_count};
        std::memcpy(bytes.data() + 12 + 8 * i, v, 8);
    }
    return bytes;
}

}  // namespace area_writer
