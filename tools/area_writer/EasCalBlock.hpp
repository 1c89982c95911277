// Calibration block of "EAS " brightness areas, for test AREA files: per band (in band
// order from band 1) 256 signed words, word i + 1 the physical value of grey value i
// times 1,000.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

using EasBandTable = std::array<std::int32_t, 256>;

std::vector<std::int32_t> eas_cal_block(const std::vector<EasBandTable>& bands);

}  // namespace area_writer
