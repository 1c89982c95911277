/*
 * Builds the fixed 229-word MODS block, bit-copying each position's six floats into consecutive
 * words after index 0.
 */
#include "area_writer/ModsCalBlock.hpp"

#include <bit>

namespace area_writer {

std::vector<std::int32_t> mods_cal_block(const std::vector<ModsBandCoefficients>& positions)
{
    constexpr std::size_t kWords = 229;
    std::vector<std::int32_t> w(kWords, 0);
    // The bound admits at most 38 positions: p = 37 ends at index 228, while p = 38 gives 6*38+6 =
    // 234 and stops the loop.
    for (std::size_t p = 0; p < positions.size() && 6 * p + 6 < kWords; ++p) {
        const ModsBandCoefficients& c = positions[p];
        const float v[6] = {c.rad_scale, c.rad_offset, c.ref_scale, c.ref_offset, c.cnt_scale, c.cnt_offset};
        for (std::size_t k = 0; k < 6; ++k) w[1 + 6 * p + k] = std::bit_cast<std::int32_t>(v[k]);
    }
    return w;
}

}  // namespace area_writer
