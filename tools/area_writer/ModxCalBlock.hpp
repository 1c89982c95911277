// Calibration block of MODIS cloud and atmospheric-profile product areas (type "MODX"),
// for test AREA files: 128 integer words (512 bytes), word 1 unused, word 2 the scale
// x 10,000, word 3 the offset (stored units), word 4 the fill value. A stored value s
// stands for (s - offset) x scale / 10,000.
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

std::vector<std::int32_t> modx_cal_block(std::int32_t scale_x10000, std::int32_t offset, std::int32_t fill);

}  // namespace area_writer
