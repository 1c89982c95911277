// Calibration block of AIRS areas (type "AIRS"), for test AREA files: word 1 the first
// band number, word 2 the last, then the central wavenumber (cm-1) of each band from the
// first to the last as a 32-bit real.
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

std::vector<std::int32_t> airs_cal_block(std::int32_t first_band, const std::vector<float>& wavenumbers);

}  // namespace area_writer
