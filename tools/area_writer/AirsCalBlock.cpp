/*
 * Builds the AIRS block: the first and last band numbers, then each wavenumber's float bits copied
 * unchanged into a word. Example: first_band 5 with three wavenumbers gives last 7.
 */
#include "area_writer/AirsCalBlock.hpp"

#include <cstring>

namespace area_writer {

std::vector<std::int32_t> airs_cal_block(std::int32_t first_band, const std::vector<float>& wavenumbers)
{
    std::vector<std::int32_t> block{first_band, first_band + static_cast<std::int32_t>(wavenumbers.size()) - 1};
    for (const float w : wavenumbers) {
        std::int32_t word = 0;
        std::memcpy(&word, &w, 4);
        block.push_back(word);
    }
    return block;
}

}  // namespace area_writer
