/*
 * Encodes reals as IBM hexadecimal floats and lays them into 128-word GVAR calibration blocks. It
 * also builds the prefix's documentation part that carries the detector side. ibm_word normalises
 * the magnitude to a fraction in [1/16, 1) times a power of 16; ibm_value undoes it, taking back
 * the two's-complement storage of negatives first. imager_block and sounder_block copy each
 * coefficient array to its 1-based start word through put, and leave the remaining words 0.
 */
#include "area_writer/GvarCalBlock.hpp"

#include <algorithm>
#include <cmath>

namespace GvarCalBlock {

std::int32_t ibm_word(double value)
{
    if (value == 0.0 || !std::isfinite(value)) return 0;
    double m = std::fabs(value);
    int e = 0;
    // Example: 100 becomes 0.390625 with e = 2, so the fraction is 0x640000 and the exponent byte
    // 66, giving 0x42640000.
    while (m >= 1.0) {
        m /= 16.0;
        ++e;
    }
    while (m < 1.0 / 16.0) {
        m *= 16.0;
        --e;
    }
    auto fraction = static_cast<std::uint32_t>(std::llround(m * 16777216.0));
    // Rounding can carry m just below 1 up to 2^24; shifting one hex digit and raising the
    // exponent keeps the fraction within 24 bits.
    if (fraction >= 16777216u) {
        fraction >>= 4;
        ++e;
    }
    // The exponent is biased by 64 and clamped to the 7 bits below the sign.
    const auto pattern = (static_cast<std::uint32_t>(std::clamp(e + 64, 0, 127)) << 24) | fraction;
    const auto word = static_cast<std::int32_t>(pattern);
    return value < 0.0 ? -word : word;
}

double ibm_value(std::int32_t word)
{
    auto bits = static_cast<std::uint32_t>(word);
    // 0u - bits recovers the positive pattern of a stored negative, and the sign bit then marks it
    // negative for the decode below.
    if (word < 0) bits = (0u - bits) | 0x80000000u;
    const double fraction = static_cast<double>(bits & 0xFFFFFFu) / 16777216.0;
    const int e = static_cast<int>((bits >> 24) & 0x7Fu) - 64;
    const double v = fraction * std::pow(16.0, e);
    return (bits & 0x80000000u) != 0 ? -v : v;
}

namespace {

template <std::size_t N>
void put(std::vector<std::int32_t>& w, std::size_t first, const std::array<double, N>& v)
{
    // FIRST is 1-based, so put(w, 9, ...) starts at w[8].
    for (std::size_t i = 0; i < N; ++i) w[first - 1 + i] = ibm_word(v[i]);
}

}  // namespace

std::vector<std::int32_t> imager_block(const ImagerCoefficients& c)
{
    std::vector<std::int32_t> w(kWords, 0);
    put(w, 1, c.vis_bias);
    put(w, 9, c.vis_gain);
    put(w, 17, c.vis_second);
    // Index 24 is word 25 of the layout.
    w[24] = ibm_word(c.albedo);
    put(w, 26, c.ir_bias);
    put(w, 34, c.ir_gain);
    return w;
}

std::vector<std::int32_t> sounder_block(const SounderCoefficients& c)
{
    std::vector<std::int32_t> w(kWords, 0);
    put(w, 1, c.vis_bias);
    put(w, 5, c.vis_gain);
    put(w, 9, c.vis_second);
    w[12] = ibm_word(c.albedo);
    put(w, 14, c.ir_bias);
    put(w, 32, c.ir_gain);
    return w;
}

std::vector<std::uint8_t> detector_doc(std::size_t doc_bytes, std::uint16_t detector)
{
    // The size is raised to at least 114 bytes so both bytes of DETECTOR fit; the high byte is
    // stored first.
    std::vector<std::uint8_t> doc(std::max(doc_bytes, kDetectorByte + 2), 0);
    doc[kDetectorByte] = static_cast<std::uint8_t>(detector >> 8);
    doc[kDetectorByte + 1] = static_cast<std::uint8_t>(detector & 0xFF);
    return doc;
}

}  // namespace GvarCalBlock
