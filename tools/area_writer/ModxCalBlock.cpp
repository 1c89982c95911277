/*
 * Returns 128 zero words, with indices 1 to 3 set to the scale, offset and fill as given.
 */
#include "area_writer/ModxCalBlock.hpp"

namespace area_writer {

std::vector<std::int32_t> modx_cal_block(std::int32_t scale_x10000, std::int32_t offset, std::int32_t fill)
{
    std::vector<std::int32_t> w(128, 0);
    w[1] = scale_x10000;
    w[2] = offset;
    w[3] = fill;
    return w;
}

}  // namespace area_writer
