/*
 * Packs a WariRecord into a 128-word block. Index n holds word n + 1, words not set stay 0, and
 * each real value is multiplied by its factor and rounded with std::lround.
 */
#include "area_writer/WariCalBlock.hpp"

#include <cmath>

namespace area_writer {

std::vector<std::int32_t> wari_cal_block(const WariRecord& r)
{
    const auto scaled = [](double v, double by) { return static_cast<std::int32_t>(std::lround(v * by)); };
    std::vector<std::int32_t> w(128, 0);
    w[4] = r.error_count;
    w[5] = r.outside_count;
    w[6] = r.missing;
    w[7] = scaled(r.wavelength, 1e7);
    w[8] = scaled(r.gain, 1e7);
    w[9] = scaled(r.offset, 1e7);
    w[10] = scaled(r.c0, 1e7);
    w[11] = scaled(r.c1, 1e7);
    // c2 gets the larger factor; for example, 2.5e-7 is stored as 250000.
    w[12] = scaled(r.c2, 1e12);
    w[16] = scaled(r.albedo, 1e7);
    return w;
}

}  // namespace area_writer
