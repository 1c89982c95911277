/*
 * Grey-maps or keeps AMSU brightness temperatures stored as signed 16-bit tenths of kelvin. Init
 * accepts only the shared raw sounder code stored in 2 bytes and asked as TEMP or BRIT, and marks
 * State ready. Each line is then converted in place if BRIT was asked, and widened to the
 * delivered size. The band number is not used.
 */
#include "imago/kb1amsu.hpp"

#include <algorithm>
#include <cstring>

#include "imago/ImByteOrder.hpp"
#include "imago/kb1hirs.hpp"

namespace kb1amsu {

std::int32_t kb1iniamsu(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const bool grey = cout == ImCalContract::kBrit;
    // Values are read as signed 16-bit temperatures: another stored size would be misread.
    if (kb1hirs::sounder_code(cin) != kb1hirs::kCodeRaw || (!grey && cout != ImCalContract::kTemp) ||
        iopt[ImCalContract::kOptPrec] != 2)
        return -1;
    s.grey = grey;
    s.ready = true;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calamsu(State& s, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t&, std::span<std::uint8_t> ibuf)
{
    const std::int32_t dst = s.iopt[ImCalContract::kOptSpac];
    if (nval < 1) return 0;
    // A line before a successful init, or one the buffer cannot hold, is zero-filled and refused.
    if (!s.ready || !ImCalContract::line_fits(nval, 2, dst, ibuf))
        return ImCalContract::refuse_line(s.refusals, "AMSU", idir, "buffer or set-up unusable", nval, 2, dst, ibuf);
    if (s.grey) {
        for (std::int32_t i = 0; i < nval; ++i) {
            std::int16_t v = 0;
            std::memcpy(&v, ibuf.data() + 2 * i, 2);
            // Example: v = 2,731 gives 273.1 K; its grey value is written back as a 16-bit word.
            v = kb1hirs::grey16(v / 10.0);
            std::memcpy(ibuf.data() + 2 * i, &v, 2);
        }
    }
    ImByteOrder::mpixel(nval, 2, dst, ibuf.data());
    return 0;
}

std::int32_t kb1optamsu(State&, const std::int32_t& cfunc, std::span<const std::int32_t>, std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    // The same three units are answered whatever band IIN names.
    static constexpr std::array<UnitAnswer, 3> kUnits{{{"RAW ", "    ", 1}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
    const bool keys = cfunc == ImCalContract::unit_word("KEYS");
    if (!keys && cfunc != ImCalContract::unit_word("INFO")) return -1;
    ImCalContract::answer_units(iout, kUnits, !keys);
    return 0;
}

}  // namespace kb1amsu
