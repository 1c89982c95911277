/*
 * Converts OLS lines through a 256-entry table. Band 1 maps each count n to kelvin x 10 by a fixed
 * linear formula, or on to grey for "BRIT"; band 2 passes values through unchanged. kb1iniols
 * checks the sizes and records the conversion kind. kb1calols checks the buffer, the calibration
 * block and the band, rebuilds the table only when the band or kind differs from the last build,
 * and maps the pixels with mpixtb. kb1optols lists the units offered for each band.
 */
#include "imago/kb1ols.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1ols {

namespace {

constexpr std::string_view kOlsType = "OLS ";

// Why BAND cannot be given in KIND; nullptr when it can.
const char* no_unit(std::int32_t kind, std::int32_t band)
{
    // "MODB" is refused for every band.
    if (kind == ImCalMicrowave::kKindModb) return "no breakpoint table for \"MODB\"";
    if (kind == ImCalMicrowave::kKindTemp && band != 1) return "no temperature outside band 1";
    // Any kind other than these two is allowed only in bands 1 and 2.
    if (band != 1 && band != 2) return "no grey scale outside bands 1 and 2";
    return nullptr;
}

void build_table(State& s, std::int32_t band)
{
    const std::int32_t kind = s.base.kind;
    for (std::int32_t n = 0; n < kEntries; ++n) {
        std::int32_t v = n;
        if (band == 1) {
            // Count 100 gives 2371 and count 255 gives 3100, in kelvin x 10.
            v = temperature(n);
            // gryscl writes the grey value of kelvin v / 10 back into v.
            if (kind == ImCalMicrowave::kKindBrit) ImCalSupport::gryscl(static_cast<float>(v / 10.0), v);
        }
        s.table[static_cast<std::size_t>(n)] = v;
    }
    // These two fields record what the table was built for, which is how kb1calols decides when to
    // rebuild it.
    s.table_band = band;
    s.table_kind = kind;
}

}  // namespace

// Rounded kelvin x 10 from 190 K upward in steps of 0.4706 K per count.
std::int32_t temperature(std::int32_t n) noexcept { return hesk::nint(10.0 * (190.0 + 0.4706 * n)); }

std::int32_t kb1iniols(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    const std::int32_t kind = ImCalMicrowave::kind_of(cin, cout);
    const auto size_ok = [](std::int32_t b) { return b == 1 || b == 2 || b == 4; };
    // The stored and delivered sizes must both be 1, 2 or 4 bytes, and the unit pair must give a
    // known kind.
    if (kind == 0 || !size_ok(iopt[ImCalContract::kOptPrec]) || !size_ok(iopt[ImCalContract::kOptSpac])) return -1;
    state.base.kind = kind;
    std::copy(iopt.begin(), iopt.end(), state.base.iopt.begin());
    return 0;
}

std::int32_t kb1calols(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    State& s = state;
    // Values are read at the stored size (kOptPrec) and written at the delivered size (kOptSpac).
    const std::int32_t src = s.base.iopt[ImCalContract::kOptPrec];
    const std::int32_t dst = s.base.iopt[ImCalContract::kOptSpac];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.base.refusals, kOlsType, idir, reason, nval, src, dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.base.kind == 0 || !ImCalContract::line_fits(nval, src, dst, ibuf)) return refuse("buffer or set-up unusable");
    // Directory word 63 at 0 means the area has no calibration block, and every line is then
    // refused.
    if (idir(63) == 0) return refuse("no calibration block");
    if (const char* why = no_unit(s.base.kind, iband)) return refuse(std::string(why) + " (band " + std::to_string(iband) + ")");
    // The table is rebuilt only when the band or kind differs from the last build.
    if (iband != s.table_band || s.base.kind != s.table_kind) build_table(s, iband);
    ImCalTables::mpixtb(nval, src, dst, ibuf.data(), s.table);
    return 0;
}

std::int32_t kb1optols(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    // Band 1 offers three units and band 2 two; any other band is answered with -2.
    static constexpr std::array<UnitAnswer, 3> kBand1{{{"RAW ", "    ", 1}, {"TEMP", "degK", 10}, {"BRIT", "    ", 1}}};
    static constexpr std::array<UnitAnswer, 2> kBand2{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        const std::size_t at = info ? 0 : 3;
        if (iin.size() <= at) return -1;
        const std::int32_t band = iin[at];
        if (band == 1) ImCalContract::answer_units(iout, kBand1, info);
        else if (band == 2) ImCalContract::answer_units(iout, kBand2, info);
        else return -2;
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1ols
