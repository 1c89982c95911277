/*
 * Concatenates the count tables of bands 1 to 3 in the order given: one table for band 1, two for
 * bands 2 and 3. Other band numbers are skipped, so a list without them gives an empty block.
 */
#include "area_writer/KalpCalBlock.hpp"

namespace area_writer {

std::vector<std::int32_t> kalp_cal_block(const std::vector<KalpBand>& bands)
{
    std::vector<std::int32_t> w;
    for (const KalpBand& b : bands) {
        if (b.band < 1 || b.band > 3) continue;
        w.insert(w.end(), b.first.begin(), b.first.end());
        if (b.band != 1) w.insert(w.end(), b.second.begin(), b.second.end());
    }
    return w;
}

}  // namespace area_writer
