/*
 * Builds the INFO auxiliary entry as bytes. A 38-word header holds the level count, offset and
 * scale at indices 35 to 37, and the levels follow it. Each word is then copied in native order or
 * with its four bytes reversed.
 */
#include "area_writer/RadarInfoEntry.hpp"

#include <cstring>

namespace area_writer {

AuxEntry radar_info_entry(std::int32_t n, std::int32_t offset, std::int32_t scale,
                          const std::vector<std::int32_t>& levels, ByteOrder order)
{
    std::vector<std::int32_t> w(38, 0);
    w[35] = n;
    w[36] = offset;
    w[37] = scale;
    w.insert(w.end(), levels.begin(), levels.end());
    AuxEntry e;
    e.name = "INFO";
    // Four bytes per word: with 5 levels that is 43 words, or 172 bytes.
    e.data.resize(4 * w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto u = static_cast<std::uint32_t>(w[i]);
        // Reverses the four bytes of the word, so 0x01020304 becomes 0x04030201.
        if (order == ByteOrder::Swapped) u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
        std::memcpy(e.data.data() + 4 * i, &u, 4);
    }
    return e;
}

}  // namespace area_writer
