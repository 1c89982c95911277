// Calibration block of MODIS Level 1B areas (type "MODS"), for test AREA files: 229
// words (916 bytes); word 1 unused (0); for the band at position p (1-based) of the
// area's band list, words 6p-4 to 6p+1 hold six 32-bit reals: radiance scale, radiance
// offset, reflectance scale, reflectance offset, counts scale, counts offset.
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

struct ModsBandCoefficients {
    float rad_scale = 0.0f;
    float rad_offset = 0.0f;
    float ref_scale = 0.0f;
    float ref_offset = 0.0f;
    float cnt_scale = 0.0f;
    float cnt_offset = 0.0f;
};

// The block for the band positions given in order (at most 38; positions not given are 0).
std::vector<std::int32_t> mods_cal_block(const std::vector<ModsBandCoefficients>& positions);

}  // namespace area_writer
