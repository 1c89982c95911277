/*
 * Converts HIRS/3 lines whose stored 2-byte values are temperatures in tenths of a kelvin into
 * grey brightness, temperature or radiance, and answers which units each band offers. kb1inihir3
 * must succeed first: it fixes the output code in State, which kb1calhir3 reads on every line,
 * treating 0 as an unusable set-up. Each line is converted in place in 2-byte form, then resized
 * to the delivered size by mpixel. Radiance comes from hirradhir3kb1, which picks a row of
 * kPlanckSets through planck_set of the sensor source.
 */
#include "imago/kb1hir3.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/kb1hirs.hpp"

namespace kb1hir3 {

// Indexed [set - 1][band - 1]. Row 20 of each set belongs to the visible band, which the radiance
// path never reaches, because kb1calhir3 gives band 20 a 0 before it would call hirradhir3kb1.
const std::array<PlanckSet, 3> kPlanckSets = {{
    {{{0.00234, 0.99999, 3569.1, 962.81},
      {0.01202, 0.99994, 3725.5, 976.67},
      {0.01886, 0.99991, 3920.9, 993.45},
      {0.01689, 0.99992, 4141.6, 1011.7},
      {0.02195, 0.9999, 4371.6, 1030.1},
      {0.01762, 0.99992, 4667.7, 1052.9},
      {0.02343, 0.9999, 4978.9, 1075.8},
      {0.08723, 0.99969, 8608.2, 1291.2},
      {0.04646, 0.99985, 13098, 1485.1},
      {0.01471, 0.99994, 6124.7, 1152.7},
      {0.07389, 0.99982, 30125, 1960.3},
      {0.10292, 0.99977, 42648, 2201.2},
      {0.02453, 0.99996, 124800, 3148.4},
      {0.01917, 0.99997, 128560, 3179.7},
      {0.01924, 0.99997, 133030, 3216.2},
      {0.02263, 0.99996, 134230, 3225.8},
      {0.03348, 0.99995, 168600, 3480.5},
      {0.04675, 0.99993, 190340, 3624.1},
      {0.2979, 0.99959, 223490, 3823.3},
      {0, 1, 36311000, 20862}}},
    {{{0.00242, 0.99999, 3578.9, 963.67},
      {0.0131, 0.99994, 3743.2, 978.2},
      {0.01923, 0.99991, 3934.1, 994.56},
      {0.01668, 0.99992, 4118.9, 1009.9},
      {0.02232, 0.9999, 4383.4, 1031.1},
      {0.01739, 0.99992, 4659.9, 1052.3},
      {0.02388, 0.9999, 5021.3, 1078.8},
      {0.0892, 0.99968, 8621.5, 1291.8},
      {0.04635, 0.99985, 13107, 1485.4},
      {0.01466, 0.99994, 6180.3, 1156.2},
      {0.07154, 0.99982, 30247, 1962.9},
      {0.10743, 0.99976, 42402, 2196.9},
      {0.02458, 0.99996, 124590, 3146.6},
      {0.01879, 0.99997, 127960, 3174.7},
      {0.01994, 0.99997, 132680, 3213.3},
      {0.02201, 0.99996, 134390, 3227},
      {0.03558, 0.99995, 168380, 3478.9},
      {0.04754, 0.99993, 190120, 3622.6},
      {0.30393, 0.99958, 225770, 3836.2},
      {0, 1, 36310000, 20862}}},
    {{{0.0026, 0.99999, 3565.2, 962.45},
      {0.01283, 0.99994, 3746, 978.45},
      {0.01884, 0.99991, 3938, 994.89},
      {0.01671, 0.99992, 4134.1, 1011.1},
      {0.02352, 0.99989, 4367.9, 1029.8},
      {0.01843, 0.99992, 4669.2, 1053},
      {0.02406, 0.9999, 4986.4, 1076.3},
      {0.09062, 0.99968, 8681.3, 1294.8},
      {0.03862, 0.99988, 12985, 1480.8},
      {0.0161, 0.99994, 6133.5, 1153.2},
      {0.06873, 0.99983, 30311, 1964.3},
      {0.1061, 0.99976, 42476, 2198.2},
      {0.02511, 0.99996, 124350, 3144.6},
      {0.01938, 0.99997, 128740, 3181.2},
      {0.0206, 0.99997, 132620, 3212.8},
      {0.0217, 0.99996, 133940, 3223.5},
      {0.03389, 0.99995, 168160, 3477.4},
      {0.0509, 0.99993, 190410, 3624.5},
      {0.31315, 0.99957, 223560, 3823.7},
      {0, 1, 36310000, 20862}}},
}};

namespace {

// Type name passed to refuse_line with each refused line.
constexpr std::string_view kHir3Type = "HIR3";

}  // namespace

std::int32_t planck_set(std::int32_t source) noexcept
{
    // Sources 65 and 66 have a set each, and 67 to 69 share set 3. Any other source, negative ones
    // included, yields 0, which callers read as no Planck constants.
    if (source == 65) return 1;
    if (source == 66) return 2;
    if (source >= 67 && source <= 69) return 3;
    return 0;
}

std::int32_t hirradhir3kb1(const double& t, const std::int32_t& band, const std::int32_t& source) noexcept
{
    const std::int32_t set = planck_set(source);
    // Guards the table index: without a set, or with a band outside 1..20, the radiance is 0 and
    // no row is read.
    if (set == 0 || band < 1 || band > kBands) return 0;
    const PlanckBand& p = kPlanckSets[static_cast<std::size_t>(set - 1)][static_cast<std::size_t>(band - 1)];
    // Inverts the Planck relation at the band's effective temperature a + b t, then scales by 100
    // before rounding, so the result is in hundredths of the table's radiance unit.
    return hesk::nint(100.0 * p.k1 / (std::exp(p.k2 / (p.a + p.b * t)) - 1.0));
}

std::int32_t kb1inihir3(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    std::int32_t out = 0;
    // Only "BRIT", "TEMP" and "RAD " map to a code; any other requested unit leaves out at 0 and
    // fails the check below.
    if (cout == ImCalContract::kBrit) out = kCodeBrit;
    else if (cout == ImCalContract::kTemp) out = kCodeTemp;
    else if (cout == ImCalContract::kRad) out = kCodeRad;
    // Values are read as signed 16-bit temperatures: another stored size would be misread.
    if (kb1hirs::sounder_code(cin) != kb1hirs::kCodeRaw || out == 0 || iopt[ImCalContract::kOptPrec] != 2) return -1;
    // State changes only after every check has passed, so a refused init leaves any earlier set-up
    // in place.
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calhir3(State& s, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Delivered size of each value; the stored size is fixed at 2 bytes by init.
    const std::int32_t dst = s.iopt[ImCalContract::kOptSpac];
    const auto refuse = [&](const std::string& why) {
        return ImCalContract::refuse_line(s.refusals, kHir3Type, idir, why, nval, 2, dst, ibuf);
    };
    // An empty or negative count returns 0 without touching the buffer or the refusal notes.
    if (nval < 1) return 0;
    // s.out still being 0 means no init has succeeded.
    if (s.out == 0 || !ImCalContract::line_fits(nval, 2, dst, ibuf)) return refuse("buffer or set-up unusable");
    if (iband < 1 || iband > kBands) return refuse("band " + std::to_string(iband) + " is no HIRS/3 band");
    // Only a radiance request needs the constants. Band 20 is exempt because it always yields 0
    // there, and "TEMP" or "BRIT" never consult the set.
    if (s.out == kCodeRad && iband != kBands && planck_set(idir(3)) == 0)
        return refuse("sensor source " + std::to_string(idir(3)) + " has no Planck constants");
    // "TEMP" of bands 1 to 19 skips the loop: the stored tenths of a kelvin are already the answer
    // and only need resizing.
    if (s.out != kCodeTemp || iband == kBands) {
        for (std::int32_t i = 0; i < nval; ++i) {
            std::int16_t v = 0;
            // memcpy reads the signed value in native order with no alignment or aliasing
            // concerns; the result goes back into the same slot, so the conversion is in place.
            std::memcpy(&v, ibuf.data() + 2 * i, 2);
            const double t = v / 10.0;
            std::int32_t w = 0;
            if (iband == kBands) {
                // Band 20 example: v = 2500 gives t = 250, and 8 sqrt(250) = 126.49 truncates to
                // 126. For "TEMP" and "RAD " w stays 0.
                if (s.out == kCodeBrit && t > 0.0) w = std::min(255, hesk::trunc_int(8.0 * std::sqrt(t)));
            } else if (s.out == kCodeBrit) {
                w = kb1hirs::grey16(t);
            } else {
                w = hirradhir3kb1(t, iband, idir(3));
            }
            const auto out = static_cast<std::uint16_t>(w);
            std::memcpy(ibuf.data() + 2 * i, &out, 2);
        }
    }
    ImByteOrder::mpixel(nval, 2, dst, ibuf.data());
    return 0;
}

std::int32_t kb1opthir3(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    using ImCalContract::UnitAnswer;
    // "KEYS" carries the band in input word 3 and "INFO" in word 0; any other request, or an input
    // too short to hold that word, gets -1.
    const bool keys = cfunc == ImCalContract::unit_word("KEYS");
    if (!keys && cfunc != ImCalContract::unit_word("INFO")) return -1;
    const std::size_t at = keys ? 3 : 0;
    if (iin.size() <= at) return -1;
    if (iin[at] == kBands) {
        // Band 20 offers only counts and grey. The third field matches the scale of the delivered
        // values: 10 for tenths of a kelvin, 100 for radiance.
        static constexpr std::array<UnitAnswer, 2> kVisible{{{"RAW ", "    ", 1}, {"BRIT", "    ", 1}}};
        // The last argument tells answer_units whether "INFO" was asked.
        ImCalContract::answer_units(iout, kVisible, !keys);
    } else {
        static constexpr std::array<UnitAnswer, 4> kInfrared{
            {{"RAW ", "    ", 1}, {"RAD ", "MW**", 100}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
        ImCalContract::answer_units(iout, kInfrared, !keys);
    }
    return 0;
}

}  // namespace kb1hir3
