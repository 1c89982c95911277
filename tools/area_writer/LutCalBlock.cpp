/*
 * Copies the fixed 1,024-entry table into words, one word per count.
 */
#include "area_writer/LutCalBlock.hpp"

namespace area_writer {

std::vector<std::int32_t> lut_cal_block(const LutTable& values) { return {values.begin(), values.end()}; }

}  // namespace area_writer
