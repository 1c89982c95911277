// Calibration block of Kalpana-1 VHRR areas (type "KALP"), for test AREA files: for each
// band given, in the order given (the reader expects ascending band numbers), 4,096-byte
// sections of 1,024 signed 32-bit entries indexed by the count: band 1 its albedo table
// (percent x 10); bands 2 and 3 a radiance table (x 1,000), then a temperature table
// (kelvin x 100). Other band numbers take no space.
#pragma once

#include <cstdint>
#include <vector>

#include "area_writer/MsgTableCalBlocks.hpp"

namespace area_writer {

struct KalpBand {
    std::int32_t band = 0;
    CountTable first{};   // albedo (band 1) or radiance
    CountTable second{};  // temperature (bands 2 and 3)
};

std::vector<std::int32_t> kalp_cal_block(const std::vector<KalpBand>& bands);

}  // namespace area_writer
