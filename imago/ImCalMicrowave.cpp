/*
 * Shared set-up, line checks, calibration of stored brightness temperatures and option answers for
 * the microwave types. init_signed checks a unit pair and the option sizes and stores them in a
 * State; usable_line and cal_stored read that State for every line, and answer needs no State at
 * all. A State whose init never succeeded keeps kind 0, so each line handed to it is refused
 * through the type's notes.
 */
#include "imago/ImCalMicrowave.hpp"

#include <algorithm>

#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"

namespace ImCalMicrowave {

std::int32_t kind_of(const std::int32_t& cin, const std::int32_t& cout) noexcept
{
    // Only raw counts are calibrated; any other input unit gives 0, and so an init failure,
    // whatever the output unit.
    if (cin != ImCalContract::kRaw) return 0;
    if (cout == ImCalContract::kBrit) return kKindBrit;
    if (cout == ImCalContract::kTemp) return kKindTemp;
    if (cout == ImCalContract::kModb) return kKindModb;
    return 0;
}

std::int32_t init_signed(State& state, const std::int32_t& cin, const std::int32_t& cout,
                         std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t kind = kind_of(cin, cout);
    const std::int32_t dst = iopt[ImCalContract::kOptSpac];
    // Values are read as signed 16-bit counts: another stored size would be misread.
    if (kind == 0 || iopt[ImCalContract::kOptPrec] != 2 || (dst != 1 && dst != 2 && dst != 4)) return -1;
    // State changes only after every check has passed, so a refused init leaves an earlier kind
    // and options in force.
    state.kind = kind;
    std::copy(iopt.begin(), iopt.end(), state.iopt.begin());
    return 0;
}

bool usable_line(State& state, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                 const std::int32_t& nval, std::span<std::uint8_t> ibuf, std::int32_t& result)
{
    const std::int32_t dst = state.iopt[ImCalContract::kOptSpac];
    if (state.kind != 0 && ImCalContract::line_fits(nval, 2, dst, ibuf)) return true;
    result = ImCalContract::refuse_line(state.refusals, type, idir, "buffer or set-up unusable", nval, 2, dst, ibuf);
    return false;
}

std::int32_t cal_stored(State& state, std::string_view type, const StoredScale& scale,
                        const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nval,
                        std::span<std::uint8_t> ibuf)
{
    // An empty line returns 0 before any check, even on a State that never had a successful init.
    if (nval < 1) return 0;
    std::int32_t result = 0;
    if (!usable_line(state, type, idir, nval, ibuf, result)) return result;
    std::uint8_t* p = ibuf.data();
    if (state.kind == kKindBrit) {
        for (std::int32_t i = 0; i < nval; ++i) {
            // Example: SSMI (divisor 100, offset 0) stored 25000 gives 250 K, which grysclmi maps
            // to 615 - 500 = 115; TMI stored 15000 gives 150 + 100 = 250 K and the same 115.
            const auto t = static_cast<float>(ImCalContract::get_i16(p, i) / scale.divisor + scale.offset);
            std::int32_t grey = 0;
            ImCalSupport::grysclmi(t, grey);
            ImCalContract::put_i16(p, i, grey);
        }
    }
    // TEMP and MODB skip the loop, so the stored value itself is resized here from 2 bytes to the
    // delivered size.
    ImByteOrder::mpixel(nval, 2, state.iopt[ImCalContract::kOptSpac], p);
    return 0;
}

std::int32_t answer(const std::int32_t& cfunc, std::span<const std::int32_t> /*iin*/, std::span<std::int32_t> iout,
                    std::int32_t temp_scale)
{
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        // Every band offers the same units.
        const std::array<ImCalContract::UnitAnswer, 3> units{
            {{"RAW ", "    ", 1}, {"TEMP", "degK", temp_scale}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, units, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;
    return -1;
}

}  // namespace ImCalMicrowave
