// Calibration block of "LUT " areas, for test AREA files: 1,024 signed words, word n the
// value of count n (reflectance in percent x 100 for band 1, brightness temperature in
// kelvin x 100 for the other bands).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

using LutTable = std::array<std::int32_t, 1024>;

std::vector<std::int32_t> lut_cal_block(const LutTable& values);

}  // namespace area_writer
