/*
 * Lays out a VASTBLS file in memory. vas_table_word gives the first word of each table, the buffer
 * ends at the furthest table's last word, and each table's values are copied big-endian to byte 4
 * times that word.
 */
#include "area_writer/VasTableFile.hpp"

#include <algorithm>

namespace area_writer {

std::int64_t vas_table_word(std::int32_t kind, std::int32_t band, std::int32_t offset)
{
    // For example, kind 1, band 2 and offset -5 give 540672 + 45056 + 0 = 585728.
    return static_cast<std::int64_t>(kind) * 540672 + static_cast<std::int64_t>(band - 1) * 45056 +
           static_cast<std::int64_t>(offset + 5) * 4096;
}

std::vector<std::uint8_t> vas_table_file(const std::vector<VasTable>& tables)
{
    std::int64_t end = 0;
    // An empty list gives an end of 0 and an empty file.
    for (const VasTable& t : tables) end = std::max(end, vas_table_word(t.kind, t.band, t.offset) + 4096);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(4 * end), 0);
    for (const VasTable& t : tables) {
        const auto at = static_cast<std::size_t>(4 * vas_table_word(t.kind, t.band, t.offset));
        for (std::size_t i = 0; i < t.values.size(); ++i) {
            // Casting to unsigned stores negative values as their two's-complement bytes. When two
            // tables have the same kind, band and offset, the later one overwrites the earlier.
            const auto u = static_cast<std::uint32_t>(t.values[i]);
            b[at + 4 * i] = static_cast<std::uint8_t>(u >> 24);
            b[at + 4 * i + 1] = static_cast<std::uint8_t>(u >> 16);
            b[at + 4 * i + 2] = static_cast<std::uint8_t>(u >> 8);
            b[at + 4 * i + 3] = static_cast<std::uint8_t>(u);
        }
    }
    return b;
}

}  // namespace area_writer
