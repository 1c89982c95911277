/*
 * Writes reals as big-endian IBM floats for HIRS and MSU prefix calibration parts and their
 * coefficient files. ibm_pattern takes GvarCalBlock::ibm_word of the magnitude and sets the sign
 * bit instead of using the two's complement. ibm_bytes splits that pattern most significant byte
 * first. The prefix builders append the values in order. The file builders first size a zeroed
 * buffer, then place words at 0-based word indices through put_ibm.
 */
#include "area_writer/HirsMsuCal.hpp"

#include <algorithm>
#include <cmath>

#include "area_writer/GvarCalBlock.hpp"

namespace area_writer {

namespace {

void append_ibm(std::vector<std::uint8_t>& out, double value)
{
    const std::array<std::uint8_t, 4> b = ibm_bytes(value);
    out.insert(out.end(), b.begin(), b.end());
}

// WORD is 0-based, and OUT must already hold 4 x (WORD + 1) bytes, since copy does not grow it.
void put_ibm(std::vector<std::uint8_t>& out, std::size_t word, double value)
{
    const std::array<std::uint8_t, 4> b = ibm_bytes(value);
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(4 * word));
}

}  // namespace

std::uint32_t ibm_pattern(double value)
{
    // The positive pattern, with the sign bit for a negative value.
    const auto magnitude = static_cast<std::uint32_t>(GvarCalBlock::ibm_word(std::fabs(value)));
    // Example: -100 gives 0xC2640000, where ibm_word alone would give the two's complement of
    // 0x42640000.
    return value < 0.0 ? magnitude | 0x80000000u : magnitude;
}

std::array<std::uint8_t, 4> ibm_bytes(double value)
{
    const std::uint32_t p = ibm_pattern(value);
    return {static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
            static_cast<std::uint8_t>(p)};
}

std::vector<std::uint8_t> hirs_prefix_cal(const std::array<double, 20>& intercepts, const std::array<double, 20>& slopes)
{
    std::vector<std::uint8_t> out;
    for (double v : intercepts) append_ibm(out, v);
    for (double v : slopes) append_ibm(out, v);
    return out;
}

std::vector<std::uint8_t> msu_prefix_cal(const std::array<double, 4>& slopes, const std::array<double, 4>& intercepts)
{
    std::vector<std::uint8_t> out;
    for (double v : slopes) append_ibm(out, v);
    for (double v : intercepts) append_ibm(out, v);
    return out;
}

std::vector<std::uint8_t> constants_file(const std::vector<ConstantsRecord>& records)
{
    constexpr std::size_t kWords = 48;
    // One 48-word header record plus one per input record; two records give 3 x 192 = 576 bytes.
    std::vector<std::uint8_t> out(4 * kWords * (records.size() + 1), 0);
    // The stored count includes the header record itself.
    put_ibm(out, 0, static_cast<double>(records.size() + 1));
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::size_t base = kWords * (r + 1);
        for (std::size_t k = 0; k < records[r].words.size(); ++k) put_ibm(out, base + k, records[r].words[k]);
        // Index 46 is word 47 (satellite) and 47 is word 48 (date).
        put_ibm(out, base + 46, records[r].satellite);
        put_ibm(out, base + 47, records[r].date);
    }
    return out;
}

std::vector<std::uint8_t> hirs_taul_file(std::int32_t satellite, const std::array<double, 100>& planck)
{
    constexpr std::size_t kWords = 506;
    // Satellites below 5 are treated as 5. Satellite 5 starts at (1 x 20 - 1) x 506 = 9614 words,
    // and the file ends with that record: 4 x (9614 + 506) = 40480 bytes.
    const auto base = static_cast<std::size_t>((std::max(satellite, 5) - 4) * 20 - 1) * kWords;
    std::vector<std::uint8_t> out(4 * (base + kWords), 0);
    for (std::size_t k = 0; k < planck.size(); ++k) put_ibm(out, base + k, planck[k]);
    return out;
}

}  // namespace area_writer
