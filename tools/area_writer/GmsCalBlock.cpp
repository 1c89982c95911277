/*
 * Lays out a GMS-5 calibration block in a zeroed 7,168-byte buffer and returns it as words in this
 * machine's order, and builds big-endian GMS table files. gms_cal_block writes the type, the
 * length and the directory. It copies each table into its 1,024-byte slot from byte 1,024 on. It
 * then fills the coefficient section at byte 512 with the sensor and each band's series, encoding
 * reals through gms_sign_magnitude.
 */
#include "area_writer/GmsCalBlock.hpp"

#include <cmath>
#include <cstring>

namespace area_writer {

namespace {

constexpr std::size_t kGmsBlockBytes = 7168;
constexpr std::size_t kCoefAt = 512;
constexpr std::size_t kFirstTableAt = 1024;

void put_bytes(std::vector<std::uint8_t>& b, std::size_t at, const void* p, std::size_t n)
{
    std::memcpy(b.data() + at, p, n);
}

void put_text(std::vector<std::uint8_t>& b, std::size_t at, const std::string& four)
{
    std::string t = four;
    // Names shorter than four characters are padded with blanks; longer ones are cut to four.
    t.resize(4, ' ');
    put_bytes(b, at, t.data(), 4);
}

}  // namespace

std::uint32_t gms_sign_magnitude(double value)
{
    // The magnitude is masked to 31 bits. -2.5 gives 2500000 (0x2625A0) with the sign bit set,
    // 0x802625A0. A negative value whose magnitude rounds to 0 still gets the sign bit.
    const auto mag = static_cast<std::uint32_t>(std::llround(std::fabs(value) * 1e6)) & 0x7FFFFFFFu;
    return value < 0.0 ? (mag | 0x80000000u) : mag;
}

std::vector<std::int32_t> gms_cal_block(const GmsBlock& block)
{
    std::vector<std::uint8_t> b(kGmsBlockBytes, 0);
    put_text(b, 0, "GMS5");
    const auto pairs = static_cast<std::int32_t>(1 + block.tables.size());
    // With two tables, pairs is 3 and length is 8 + 24 = 32: the type word, the length word and
    // three directory pairs.
    const std::int32_t length = block.length >= 0 ? block.length : 8 + 8 * pairs;
    put_bytes(b, 4, &length, 4);
    put_text(b, 8, block.with_coef ? "COEF" : "XXXX");
    const auto coef_at = static_cast<std::int32_t>(kCoefAt);
    put_bytes(b, 12, &coef_at, 4);
    for (std::size_t t = 0; t < block.tables.size(); ++t) {
        put_text(b, 16 + 8 * t, block.tables[t].first);
        // Table t (0-based) starts at byte 1024 + 1024t, so the second table is at byte 2048.
        const auto at = static_cast<std::int32_t>(kFirstTableAt + 1024 * t);
        put_bytes(b, 20 + 8 * t, &at, 4);
        put_bytes(b, static_cast<std::size_t>(at), block.tables[t].second.data(), 1024);
    }
    b[kCoefAt + 10] = block.sensor;
    // Offsets within the coefficient section for bands 2, 3 and 4. Each band's entries lie 45
    // bytes after the previous band's.
    static constexpr std::array<std::size_t, 3> kTerms{11, 56, 101};
    static constexpr std::array<std::size_t, 3> kBeta{12, 57, 102};
    static constexpr std::array<std::size_t, 3> kGain{40, 85, 130};
    for (std::size_t k = 0; k < 3; ++k) {
        const GmsSeries& s = block.series[k];
        b[kCoefAt + kTerms[k]] = static_cast<std::uint8_t>(s.terms_minus_one);
        for (std::size_t i = 0; i < 7; ++i) {
            const std::uint32_t v = gms_sign_magnitude(s.beta[i]);
            put_bytes(b, kCoefAt + kBeta[k] + 4 * i, &v, 4);
        }
        const std::array<double, 3> gvc{s.gain, s.offset, s.count_offset};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t v = gms_sign_magnitude(gvc[i]);
            put_bytes(b, kCoefAt + kGain[k] + 4 * i, &v, 4);
        }
    }
    // The 7,168 bytes become 1,792 words, read in this machine's order.
    std::vector<std::int32_t> words(kGmsBlockBytes / 4);
    std::memcpy(words.data(), b.data(), b.size());
    return words;
}

std::vector<std::uint8_t> gms_table_file(const std::vector<GmsTable>& tables)
{
    // Word 0 holds the count. The rest of the 512-word directory stays zero, and table n (0-based)
    // fills the 256 words from 256(n + 2).
    const std::size_t words = 256 * (tables.size() + 2);
    std::vector<std::uint8_t> b(4 * words, 0);
    auto put = [&b](std::size_t word, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        // Writes the most significant byte first, whatever the machine's order.
        b[4 * word] = static_cast<std::uint8_t>(u >> 24);
        b[4 * word + 1] = static_cast<std::uint8_t>(u >> 16);
        b[4 * word + 2] = static_cast<std::uint8_t>(u >> 8);
        b[4 * word + 3] = static_cast<std::uint8_t>(u);
    };
    put(0, static_cast<std::int32_t>(tables.size()));
    for (std::size_t n = 0; n < tables.size(); ++n)
        for (std::size_t c = 0; c < 256; ++c) put(256 * (n + 2) + c, tables[n][c]);
    return b;
}

}  // namespace area_writer
