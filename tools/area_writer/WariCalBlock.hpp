// Calibration block of Himawari imager areas (type "WARI"), for test AREA files: 128
// signed words, the band's record in words 1 to 17. Word 5 the count of error pixels,
// 6 the count of pixels outside the scan, 7 the missing value, 8 the central wavelength
// (micrometres), 9 the gain (radiance per count) and 10 the offset (radiance, W m-2 sr-1
// um-1), 11 and 12 the correction terms c0 and c1, 17 the radiance-to-albedo
// coefficient, each x 10^7 and rounded; 13 the correction term c2 x 10^12.
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

struct WariRecord {
    std::int32_t error_count = 0;
    std::int32_t outside_count = 0;
    std::int32_t missing = 0;
    double wavelength = 0.0;
    double gain = 0.0;
    double offset = 0.0;
    double c0 = 0.0;
    double c1 = 1.0;
    double c2 = 0.0;
    double albedo = 0.0;
};

std::vector<std::int32_t> wari_cal_block(const WariRecord& r);

}  // namespace area_writer
