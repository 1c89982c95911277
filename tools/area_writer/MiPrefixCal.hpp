// Gain and offset of microwave imager lines (type "MI  "), for test AREA files: the
// calibration part of a line prefix, for band 1, 2, ... in turn the gain (x 1,000) and the
// offset (kelvin x 10) as signed 16-bit values in this machine's order (the writer swaps
// them as 2-byte values for a file of the other order: prefix_cal_value_bytes = 2).
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

struct MiBandCal {
    std::int16_t gain = 0;    // gain x 1,000
    std::int16_t offset = 0;  // offset x 10
};

std::vector<std::uint8_t> mi_prefix_cal(const std::vector<MiBandCal>& bands);

}  // namespace area_writer
