/*
 * Joins each band's 256-word table, in the order given, into one calibration block.
 */
#include "area_writer/EasCalBlock.hpp"

namespace area_writer {

std::vector<std::int32_t> eas_cal_block(const std::vector<EasBandTable>& bands)
{
    std::vector<std::int32_t> w;
    for (const EasBandTable& t : bands) w.insert(w.end(), t.begin(), t.end());
    return w;
}

}  // namespace area_writer
