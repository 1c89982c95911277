/*
 * Packs AVHR, TIRO and QTIR calibration values into bytes or words in this machine's order. AVHR
 * blocks are copied word for word. TIRO and QTIR bands first go through count_words to become
 * fixed-point slope and intercept. tiro_prefix_cal then appends them one after another, while
 * qtir_cal_block places them in a 128-word block.
 */
#include "area_writer/AvhrTiroQtirCal.hpp"

#include <cmath>
#include <cstring>

namespace area_writer {

namespace {

// Grows BYTES by 4n and copies the N words after the bytes already there.
void append_words(std::vector<std::uint8_t>& bytes, const std::int32_t* words, std::size_t n)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 4 * n);
    std::memcpy(bytes.data() + at, words, 4 * n);
}

}  // namespace

std::vector<std::uint8_t> avhr_prefix_cal(const std::vector<AvhrBlock>& blocks)
{
    std::vector<std::uint8_t> bytes;
    for (const AvhrBlock& b : blocks) append_words(bytes, b.data(), b.size());
    return bytes;
}

std::array<std::int32_t, 2> count_words(const CountCoefficients& c)
{
    // ldexp scales by 2^30 and 2^22, and llround rounds halves away from zero. Slope 0.5 gives
    // 536870912; intercept -1.25 gives -5242880.
    return {static_cast<std::int32_t>(std::llround(std::ldexp(c.slope, 30))),
            static_cast<std::int32_t>(std::llround(std::ldexp(c.intercept, 22)))};
}

std::vector<std::uint8_t> tiro_prefix_cal(const std::vector<CountCoefficients>& bands)
{
    std::vector<std::uint8_t> bytes;
    for (const CountCoefficients& c : bands) {
        const std::array<std::int32_t, 2> w = count_words(c);
        append_words(bytes, w.data(), w.size());
    }
    return bytes;
}

std::vector<std::uint8_t> tiro_doc(double blackbody)
{
    std::vector<std::uint8_t> doc(32, 0);
    // A temperature of 290.15 K becomes 29015, stored in bytes 28 to 31, the eighth word.
    const auto w = static_cast<std::int32_t>(std::llround(100.0 * blackbody));
    std::memcpy(doc.data() + 28, &w, 4);
    return doc;
}

std::vector<std::int32_t> qtir_cal_block(const std::vector<CountCoefficients>& bands, double blackbody)
{
    std::vector<std::int32_t> block(128, 0);
    // Bands after the fifth are ignored. Band b (0-based) fills words 2b and 2b + 1, so block[10]
    // follows band 5.
    for (std::size_t b = 0; b < bands.size() && b < 5; ++b) {
        const std::array<std::int32_t, 2> w = count_words(bands[b]);
        block[2 * b] = w[0];
        block[2 * b + 1] = w[1];
    }
    block[10] = static_cast<std::int32_t>(std::llround(100.0 * blackbody));
    return block;
}

}  // namespace area_writer
