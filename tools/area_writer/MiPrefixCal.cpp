/*
 * Packs each band's gain and then its offset as two adjacent 16-bit values, 4 bytes per band. An
 * empty list gives no bytes.
 */
#include "area_writer/MiPrefixCal.hpp"

#include <cstring>

namespace area_writer {

std::vector<std::uint8_t> mi_prefix_cal(const std::vector<MiBandCal>& bands)
{
    std::vector<std::uint8_t> bytes(4 * bands.size(), 0);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const std::int16_t v[2] = {bands[b].gain, bands[b].offset};
        std::memcpy(bytes.data() + 4 * b, v, 4);
    }
    return bytes;
}

}  // namespace area_writer
