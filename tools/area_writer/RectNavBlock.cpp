/*
 * Builds the 17-word RECT navigation block. Six reals are each scaled by 10 to their exponent, or
 * to the default when the exponent is 0, while the exponents themselves are stored unchanged after
 * them.
 */
#include "area_writer/RectNavBlock.hpp"

#include <cmath>

#include "area_writer/AreaWriter.hpp"

namespace RectNavBlock {

std::vector<std::int32_t> rect_block(const Rect& nav)
{
    constexpr std::int32_t kDefaults[6] = {4, 4, 4, 4, 3, 6};
    std::vector<std::int32_t> block(17, 0);
    block[0] = area_writer::text_word("RECT");
    block[1] = nav.ref_line;
    block[2] = nav.ref_elem;
    const double values[6] = {nav.lat0, nav.lon0, nav.dlat, nav.dlon, nav.radius_km, nav.eccentricity};
    for (std::size_t k = 0; k < 6; ++k) {
        // An exponent of 0 stores 0 but scales by the default. For example, lat0 = 45.5 with
        // exponent 0 gives lround(45.5 x 10^4) = 455000.
        const std::int32_t p = nav.exponents[k] == 0 ? kDefaults[k] : nav.exponents[k];
        block[3 + k] = static_cast<std::int32_t>(std::lround(values[k] * std::pow(10.0, p)));
        block[11 + k] = nav.exponents[k];
    }
    // Coord and sign sit at indices 9 and 10, between the scaled values and the exponent words.
    block[9] = nav.coord;
    block[10] = nav.sign;
    return block;
}

}  // namespace RectNavBlock
