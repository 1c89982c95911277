/*
 * Converts MSU sounder lines, value by value, from stored counts or from a stored temperature unit
 * to the unit fixed at init. kb1inimsu turns the unit words into kb1hirs sounder codes and keeps
 * them with the options in State, and kb1calmsu uses them for every line. The kb1hirs helpers
 * unpack each line into s.work as 16-bit values. Then either converted_unit rescales a stored
 * unit, or the prefix's slopes and intercepts with the area's msucon coefficients turn counts into
 * kelvin. line_from_short repacks the results into ibuf, and the msucon coefficients in s.z are
 * rebuilt only when s.area changes.
 */
#include "imago/kb1msu.hpp"

#include <algorithm>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/kb1hirs.hpp"

namespace kb1msu {

namespace {

using kb1hirs::kCodeBrit;
using kb1hirs::kCodeRad;
using kb1hirs::kCodeRaw;
using kb1hirs::kCodeTe64;
using kb1hirs::kCodeTemp;

constexpr std::string_view kMsuType = "MSU";

// Keeps only the low 16 bits, so out-of-range results wrap instead of clamping: 40000 comes back
// as -25536.
std::int16_t low16_msu(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// A stored value V of another unit than counts, in the unit asked for.
std::int16_t converted_unit(std::int32_t in, std::int32_t out, std::int16_t v)
{
    // A request for "RAW ", for the stored unit itself, or from stored grey values returns V
    // unchanged, because grey is never turned back into temperature.
    if (out == kCodeRaw || out == in || in == kCodeBrit) return v;
    // Stored kelvin x 10 goes to grey through v / 10, or else to "TE64" as 6.4 v rounded; for
    // example 2735 becomes 17504.
    if (in == kCodeTemp) return out == kCodeBrit ? kb1hirs::grey16(v / 10.0) : low16_msu(hesk::nint(6.4 * v));
    // Stored "RAD " is scaled only when "TE64" is asked for, and it is then read as kelvin x 10;
    // any other request returns it as stored.
    if (in == kCodeRad) return out == kCodeTe64 ? low16_msu(hesk::nint(6.4 * v)) : v;
    // Stored "TE64".
    return out == kCodeTemp ? low16_msu(hesk::nint(v / 6.4)) : kb1hirs::grey16(v / 64.0);
}

}  // namespace

std::int32_t kb1inimsu(State& s, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // A zero code means the unit word is not one kb1hirs knows, and init then fails with -1.
    const std::int32_t in = kb1hirs::sounder_code(cin);
    std::int32_t out = kb1hirs::sounder_code(cout);
    // "RAD " as output, and "TEMP" delivered in fewer than 2 bytes, are turned into code 0 so that
    // init refuses them.
    if (out == kCodeRad || (out == kCodeTemp && iopt[ImCalContract::kOptSpac] < 2)) out = 0;
    if (in == 0 || out == 0) return -1;
    s.in = in;
    s.out = out;
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    return 0;
}

std::int32_t kb1calmsu(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // The line descriptor is built before the nval test; when nval is below 1 nothing is touched
    // and 0 is returned.
    const kb1hirs::SounderLine line = kb1hirs::sounder_line(kMsuType, s.iopt, nval, iband, kChannels);
    if (nval < 1) return 0;
    if (const std::string why = kb1hirs::start_sounder_line(line, s.in != 0, ibuf, s.work); !why.empty())
        return kb1hirs::refuse_sounder_line(line, s.refusals, idir, why, ibuf);
    // Stored values in a unit other than counts need no coefficients, so the prefix is never read
    // for them.
    if (s.in != kCodeRaw) {
        for (auto& v : s.work) v = converted_unit(s.in, s.out, v);
    } else if (s.out != kCodeRaw) {
        // The 8 floats are laid out as slope of channel b at index b - 1 and intercept at index b
        // - 1 + 4.
        std::array<float, 2 * kChannels> coefficients{};  // 4 slopes, then 4 intercepts
        // A negative start means the directory gives no calibration part, and the line is refused
        // just like a short prefix.
        const std::int64_t start = ImCalContract::prefix_cal_start(idir);
        if (start < 0 || !kb1hirs::prefix_floats(prefix, start, coefficients))
            return kb1hirs::refuse_sounder_line(line, s.refusals, idir, "line prefix too short for its coefficients", ibuf);
        const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
        // msucon is called once per area and its coefficients are reused in s.z for every later
        // line of that area.
        if (area != s.area) {
            ImCalSupport::msucon(s.msu, ImCalSupport::imitov(idir(3)), idir(4), s.z);
            s.area = area;
        }
        for (std::int32_t i = 0; i < line.values; ++i) {
            // With "ALL " the values cycle through channels 1 to 4, so value 5 (i = 5) belongs to
            // channel 2; otherwise every value uses iband.
            const std::int32_t b = line.all ? i % kChannels + 1 : iband;
            auto& v = s.work[static_cast<std::size_t>(i)];
            const double c = v;
            // This is the quadratic in Horner form; channel b reads z at 3b - 2, 3b - 1 and 3b, so
            // channel 2 uses z(4), z(5) and z(6), and the result is then scaled by that channel's
            // slope and shifted by its intercept.
            const double t = ((c * s.z(3 * b) + s.z(3 * b - 1)) * c + s.z(3 * b - 2)) *
                                 coefficients[static_cast<std::size_t>(b - 1)] +
                             coefficients[static_cast<std::size_t>(b - 1 + kChannels)];
            // "BRIT" takes the grey of kelvin T; the other units are 64 T or 10 T, rounded and
            // wrapped to 16 bits.
            if (s.out == kCodeBrit) v = kb1hirs::grey16(t);
            else v = low16_msu(hesk::nint((s.out == kCodeTe64 ? 64.0 : 10.0) * t));
        }
    }
    // The converted 16-bit values are written back into ibuf at the delivered size recorded in the
    // line descriptor.
    kb1hirs::line_from_short(s.work, line.values, line.dst, ibuf);
    return 0;
}

// The state and the input words are not used, because the unit answers depend only on cfunc.
std::int32_t kb1optmsu(State&, const std::int32_t& cfunc, std::span<const std::int32_t>, std::span<std::int32_t> iout)
{
    return kb1hirs::sounder_units(cfunc, iout);
}

}  // namespace kb1msu
