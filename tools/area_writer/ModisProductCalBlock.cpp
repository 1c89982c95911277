/*
 * Concatenates each record's six fields in order, so record k (0-based) fills words 6k to 6k+5. No
 * records give an empty block.
 */
#include "area_writer/ModisProductCalBlock.hpp"

namespace area_writer {

std::vector<std::int32_t> modis_product_cal_block(const std::vector<ModisProductBandRecord>& records)
{
    std::vector<std::int32_t> w;
    for (const ModisProductBandRecord& r : records) w.insert(w.end(), {r.band, r.min, r.max, r.scale, r.offset, r.fill});
    return w;
}

}  // namespace area_writer
