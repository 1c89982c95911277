/*
 * Lays out the MAS table file and the blackbody prefix groups as raw bytes. mas_table_file sizes a
 * zero-filled buffer for all records, then copies each 4-byte field into place through
 * put_mas_word. Words it never writes, such as word 1 and each record's last word, stay 0.
 * mas_prefix_groups appends 16 bytes per group, optionally exchanging the bytes of each 16-bit
 * word.
 */
#include "area_writer/MasTableFile.hpp"

#include <cstring>
#include <utility>

namespace area_writer {

namespace {

// Copies 4 raw bytes from VALUE into word WORD. memcpy checks nothing, so BYTES must already be
// large enough to hold that word.
void put_mas_word(std::vector<std::uint8_t>& bytes, std::size_t word, const void* value)
{
    std::memcpy(bytes.data() + 4 * word, value, 4);
}

}  // namespace

std::vector<std::uint8_t> mas_table_file(const std::vector<MasRecord>& records)
{
    const std::size_t n = records.size();
    // N records of 302 words, plus words 0 and 1: N = 1 gives 304 words (1,216 bytes).
    std::vector<std::uint8_t> bytes(4 * (302 * n + 2), 0);
    const auto count = static_cast<std::int32_t>(n);
    put_mas_word(bytes, 0, &count);
    for (std::size_t r = 0; r < n; ++r) {
        // Record r (0-based) starts at 302(r+1) - 300, which is 2 for the first record and 304 for
        // the second.
        const std::size_t at = 302 * (r + 1) - 300;
        put_mas_word(bytes, at, &records[r].date);
        for (std::size_t c = 0; c < 50; ++c) {
            const MasChannel& ch = records[r].channels[c];
            put_mas_word(bytes, at + 1 + c, &ch.off);
            put_mas_word(bytes, at + 51 + c, &ch.s);
            put_mas_word(bytes, at + 101 + c, &ch.g);
            // The triplets interleave per channel, so channel 49's b lands at +300.
            put_mas_word(bytes, at + 151 + 3 * c, &ch.v);
            put_mas_word(bytes, at + 152 + 3 * c, &ch.a);
            put_mas_word(bytes, at + 153 + 3 * c, &ch.b);
        }
    }
    return bytes;
}

std::vector<std::uint8_t> mas_prefix_groups(const std::vector<MasBlackbody>& groups, bool swapped)
{
    std::vector<std::uint8_t> bytes;
    for (const MasBlackbody& g : groups) {
        const std::int16_t words[8] = {0, 0, g.t1, g.t2, g.test, g.c1, g.c2, g.housing};
        for (const std::int16_t w : words) {
            std::uint8_t two[2];
            std::memcpy(two, &w, 2);
            // Exchanging the two bytes gives the word as the other byte order stores it.
            if (swapped) std::swap(two[0], two[1]);
            bytes.push_back(two[0]);
            bytes.push_back(two[1]);
        }
    }
    return bytes;
}

}  // namespace area_writer
