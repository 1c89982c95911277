/*
 * Puts the 16 band scales at indices 1 to 16 of 64 words; index 0 and the rest stay 0.
 */
#include "area_writer/AbisCalBlock.hpp"

namespace area_writer {

std::vector<std::int32_t> abis_cal_block(const std::array<std::int32_t, 16>& scales)
{
    std::vector<std::int32_t> w(64, 0);
    for (std::size_t b = 0; b < scales.size(); ++b) w[b + 1] = scales[b];
    return w;
}

}  // namespace area_writer
