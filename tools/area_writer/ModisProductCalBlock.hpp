// Calibration block of the MODIS product types ("MOD4", "MOD8", "MODI", "MODL", "MODR"
// and "MODV"), for test AREA files: one record of six signed 32-bit words per band, in
// the order given: band number, minimum, maximum, scale, offset, fill. The table types
// look band b's record up at position b, "MODV" searches its 32 records for the band.
#pragma once

#include <cstdint>
#include <vector>

namespace area_writer {

struct ModisProductBandRecord {
    std::int32_t band = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t scale = 0;
    std::int32_t offset = 0;
    std::int32_t fill = 0;
};

std::vector<std::int32_t> modis_product_cal_block(const std::vector<ModisProductBandRecord>& records);

}  // namespace area_writer
