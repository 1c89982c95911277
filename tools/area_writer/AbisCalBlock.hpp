// Calibration block of GOES-R ABI areas (type "ABIS"), for test AREA files: 64 integer
// words, word b + 1 band b's scale in counts per unit (reflectance as a fraction for
// bands 1 to 6, radiance in mW/(m2 sr cm-1) for bands 7 to 16).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace area_writer {

std::vector<std::int32_t> abis_cal_block(const std::array<std::int32_t, 16>& scales);

}  // namespace area_writer
