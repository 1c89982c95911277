/*
 * Checks or grey-maps a four-band microwave rain product line in place. Init turns the asked unit
 * word into an output kind. Each product kind 2..5 belongs to one band (kind - 1), while BRIT and
 * MODB may be asked of any band 1..4. A line passes the shared microwave usability check and then
 * the kind's band check. Each signed 16-bit value is then converted through convert, and the line
 * is widened to the delivered size. kb1optamrr answers unit questions per band from the same
 * product table.
 */
#include "imago/kb1amrr.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"

namespace kb1amrr {

namespace {

constexpr std::string_view kAmrrType = "AMRR";

// The product units, kinds 2 to 5, each of one band (1 to 4): unit, label, scale.
struct ProductUnit {
    std::string_view unit;
    std::string_view label;
    std::int32_t scale;
};
constexpr std::array<ProductUnit, 4> kProducts{
    {{"STAT", "    ", 1}, {"RATE", "MMHR", 10}, {"CONV", "%   ", 1}, {"SFC ", "TYPE", 1}}};

// Product kinds 2..5 map to bands 1..4, so RATE (kind 3) is band 2; BRIT and MODB give 0, meaning
// no band of their own.
std::int32_t band_of_kind(std::int32_t kind) { return kind >= kKindStat && kind <= kKindSfc ? kind - 1 : 0; }

std::int32_t convert(std::int32_t kind, std::int32_t band, std::int32_t v)
{
    switch (kind) {
    case kKindBrit: return grey(band, v);
    // A missing rate stays missing; any other rate outside 0..500 becomes 0.
    case kKindRate: return v == kMissingRate ? v : (v < 0 || v > 500 ? 0 : v);
    case kKindModb: return 0;
    default: return v;
    }
}

}  // namespace

std::int32_t grey(std::int32_t band, std::int32_t v) noexcept
{
    // Below LO gives 255, above HI gives 254, else the band's linear grey VALUE.
    const auto ranged = [v](std::int32_t lo, std::int32_t hi, std::int32_t value) {
        return v < lo ? 255 : v > hi ? 254 : value;
    };
    switch (band) {
    // Example: v = -20 gives 2 x -20 + 142 = 102.
    case 1: return ranged(-70, 30, 2 * v + 142);
    // Example: v = 135 gives nint(67.5) = 68, + 2 = 70; v = 600 gives 302, held at 252.
    case 2: return v == kMissingRate ? 255 : std::clamp(hesk::nint(v / 2.0) + 2, 2, 252);
    case 3: return ranged(0, 100, 2 * v + 2);
    // Example: type 3 gives 32.
    case 4: return ranged(0, 5, 10 * v + 2);
    default: return 0;
    }
}

std::int32_t kb1iniamrr(State& state, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    std::int32_t kind = 0;
    if (cout == ImCalContract::kBrit) kind = kKindBrit;
    else if (cout == ImCalContract::kModb) kind = kKindModb;
    // Product words are tested after BRIT and MODB; kind k + 2 follows the table's order, so the
    // table and the kind constants must stay in step.
    for (std::size_t k = 0; k < kProducts.size(); ++k)
        if (cout == ImCalContract::unit_word(kProducts[k].unit)) kind = kKindStat + static_cast<std::int32_t>(k);
    const std::int32_t dst = iopt[ImCalContract::kOptSpac];
    // Values are read as signed 16-bit integers: another stored size would be misread.
    if (cin != ImCalContract::kRaw || kind == 0 || iopt[ImCalContract::kOptPrec] != 2 || (dst != 1 && dst != 2 && dst != 4))
        return -1;
    // Only a successful init changes the kind and the options.
    state.kind = kind;
    std::copy(iopt.begin(), iopt.end(), state.iopt.begin());
    return 0;
}

std::int32_t kb1calamrr(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    State& s = state;
    const std::int32_t dst = s.iopt[ImCalContract::kOptSpac];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kAmrrType, idir, reason, nval, 2, dst, ibuf);
    };
    if (nval < 1) return 0;
    std::int32_t result = 0;
    // The shared microwave check refuses an unusable set-up or buffer itself and hands back its
    // return value in RESULT.
    if (!ImCalMicrowave::usable_line(s, kAmrrType, idir, nval, ibuf, result)) return result;
    const std::int32_t own_band = band_of_kind(s.kind);
    // A product unit is checked against its own band first, so RATE asked of band 3 is refused as
    // not a unit of that band.
    if (own_band != 0 && own_band != iband)
        return refuse(std::string(kProducts[static_cast<std::size_t>(own_band - 1)].unit) + " is no unit of band " +
                      std::to_string(iband));
    // Only BRIT and MODB reach this check, since they have no band of their own; MODB is refused
    // here as well, even though it maps every value to 0.
    if (iband < 1 || iband > 4) return refuse("no grey scale for band " + std::to_string(iband));
    std::uint8_t* p = ibuf.data();
    // Values are rewritten in place as 16-bit words before the line is resized.
    for (std::int32_t i = 0; i < nval; ++i)
        ImCalContract::put_i16(p, i, convert(s.kind, iband, ImCalContract::get_i16(p, i)));
    ImByteOrder::mpixel(nval, 2, dst, p);
    return 0;
}

std::int32_t kb1optamrr(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    const bool info = cfunc == ImCalContract::unit_word("INFO");
    if (info || cfunc == ImCalContract::unit_word("KEYS")) {
        // INFO takes the band from IIN(1) and KEYS from IIN(4); an IIN too short for it gives -1.
        const std::size_t at = info ? 0 : 3;
        if (iin.size() <= at) return -1;
        const std::int32_t band = iin[at];
        if (band < 1 || band > 4) {
            if (info && !iout.empty()) iout[0] = 0;
            return 0;
        }
        const ProductUnit& u = kProducts[static_cast<std::size_t>(band - 1)];
        // The middle unit is the band's own product: band 2, for example, answers RAW, RATE (MMHR,
        // scale 10) and BRIT.
        const std::array<ImCalContract::UnitAnswer, 3> units{
            {{"RAW ", "    ", 1}, {u.unit, u.label, u.scale}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, units, info);
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

}  // namespace kb1amrr
