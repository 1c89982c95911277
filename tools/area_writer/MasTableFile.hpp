// The airborne MODIS simulator's table file "MASTBL50" and the blackbody groups of its
// line prefixes (types "MASE" and "MASR"), for tests.
//
// Table file: 4-byte words in this machine's order. Word 0 the number of records N; record
// n (1..N) of 302 words at word 302 n - 300: +0 the date (YYDDD), +1..+50 the channel
// words (count offset of a reflective channel, negative for a thermal one), +51..+100 the
// reals S (reflective slope or blackbody emissivity factor), +101..+150 the reals G
// (reflective grey factor), +151..+300 the real triplets (wavenumber, intercept, slope of
// the temperature correction) per channel, +301 unused (0).
//
// Blackbody group: 16 bytes, eight 16-bit words: 0 and 1 unused (0), 2 and 3 the
// blackbody temperatures (0.01 degC), 4 the byte-order test word, 5 and 6 the blackbody
// counts, 7 the housing temperature (0.1 K); in this machine's order, or with the two
// bytes of every word exchanged.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

struct MasChannel {
    std::int32_t off = 0;  // negative: thermal
    float s = 0.0f;
    float g = 0.0f;
    float v = 0.0f;
    float a = 0.0f;
    float b = 1.0f;
};

struct MasRecord {
    std::int32_t date = 0;
    std::array<MasChannel, 50> channels{};
};

struct MasBlackbody {
    std::int16_t t1 = 0;
    std::int16_t t2 = 0;
    std::int16_t test = 1;
    std::int16_t c1 = 0;
    std::int16_t c2 = 0;
    std::int16_t housing = 0;
};

std::vector<std::uint8_t> mas_table_file(const std::vector<MasRecord>& records);

// The groups one after the other (the line prefix's calibration part).
std::vector<std::uint8_t> mas_prefix_groups(const std::vector<MasBlackbody>& groups, bool swapped = false);

}  // namespace area_writer
