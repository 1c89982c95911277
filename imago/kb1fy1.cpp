/*
 * Calibrates "FY1 " lines of 16-bit counts. Bands other than 3 to 5 use a fixed linear slope and
 * intercept, held at or above 0, and the output is chosen by kb1avh3::visible_value. For infrared
 * bands 3 to 5, the line's prefix text supplies thermometer, blackbody and space counts. From
 * these the code derives a blackbody temperature, its Planck radiance, and a two-point slope and
 * intercept. These are kept in State, so a later line with an unreadable prefix reuses them.
 * Radiance is delivered scaled by 100, or a temperature is delivered through an inverted Planck
 * law. The 2-byte results are then resized to the destination size.
 */
#include "imago/kb1fy1.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalTokens.hpp"
#include "imago/kb1avh3.hpp"

namespace kb1fy1 {

namespace {

constexpr std::string_view kFy1Type = "FY1 ";
// The text holds four 5-character integers, then three pairs of 8-character reals with 2 decimals,
// so read_counts needs at least 68 characters.
constexpr std::size_t kCountChars = 5;
constexpr std::size_t kViewChars = 8;
constexpr std::int32_t kViewDecimals = 2;
// A thermometer whose reading differs from the mean of the other three by 0.5 K or more is
// dropped.
constexpr double kOutlierKelvin = 0.5;

bool fy1_infrared(std::int32_t band) { return band >= 3 && band <= 5; }
// The radiance scale is 100 for every band, matching the 100 x r that cal delivers.
std::int32_t fy1_rad_scale(std::int32_t) { return 100; }

// Derives the slope and intercept of BAND (3..5) from a readable prefix; false when the
// counts give none.
bool derive_fy1_band(State& s, const PrefixCounts& counts, std::int32_t band)
{
    const auto b = static_cast<std::size_t>(band - 3);
    const InfraredBand& ir = kInfrared[b];
    const double tbb = prtfy1kb1(counts.thermometers, band);
    const double nu = ir.wavenumber;
    const double radiance = kC1 * nu * nu * nu / (std::exp(kC2 * nu / tbb) - 1.0);
    // The two points are blackbody count to blackbody radiance and space count to space radiance.
    // For example, with a space count of 990, a blackbody count of 390, a space radiance of 0 and
    // a blackbody radiance of 90, the slope is 90 / -600 = -0.15. The intercept is then 0 - 990 x
    // -0.15 = 148.5.
    const double slope = (radiance - ir.space_radiance) / (counts.blackbody[b] - counts.space[b]);
    const double intercept = ir.space_radiance - counts.space[b] * slope;
    // Equal blackbody and space counts make the slope infinite, so they are rejected here. On
    // failure the state is not touched, and the band keeps its earlier coefficients.
    if (!(tbb > 0.0) || !std::isfinite(slope) || !std::isfinite(intercept)) return false;
    s.blackbody_temperature = tbb;
    s.slope[b] = slope;
    s.intercept[b] = intercept;
    s.derived[b] = true;
    return true;
}

}  // namespace

bool read_counts(std::span<const char> text, PrefixCounts& counts)
{
    if (text.size() < 4 * kCountChars + 6 * kViewChars) return false;
    const auto field = [&text](std::size_t at, std::size_t n) { return std::string_view(text.data() + at, n); };
    // The fields are parsed into a local copy, so a field that fails midway leaves counts
    // unchanged.
    PrefixCounts c;
    std::size_t at = 0;
    for (std::int32_t& t : c.thermometers) {
        if (!ImCalTokens::fixed_int(field(at, kCountChars), t)) return false;
        at += kCountChars;
    }
    for (std::size_t b = 0; b < 3; ++b) {
        if (!ImCalTokens::fixed_real(field(at, kViewChars), kViewDecimals, c.blackbody[b])) return false;
        if (!ImCalTokens::fixed_real(field(at + kViewChars, kViewChars), kViewDecimals, c.space[b])) return false;
        at += 2 * kViewChars;
    }
    counts = c;
    return true;
}

// Coefficients are taken in ascending powers, so {1, 2, 3} at count 2 gives 1 + 4 + 12 = 17.
double polyfy1kb1(const Polynomial& c, const double& count) noexcept
{
    double sum = 0.0;
    double power = 1.0;
    for (const double coefficient : c) {
        sum += coefficient * power;
        power *= count;
    }
    return sum;
}

// A band outside 3 to 5 gives 0, which derive_fy1_band rejects through its tbb > 0 check.
double prtfy1kb1(const std::array<std::int32_t, 4>& counts, const std::int32_t& band) noexcept
{
    if (band < 3 || band > 5) return 0.0;
    const auto& polys = kThermometers[static_cast<std::size_t>(band - 3)];
    std::array<double, 4> t{};
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        t[k] = polyfy1kb1(polys[k], counts[k]);
        sum += t[k];
    }
    std::size_t worst = 0;
    double worst_d = -1.0;
    for (std::size_t k = 0; k < 4; ++k) {
        // Each reading is compared with the mean of the other three. For readings 290.0, 290.1,
        // 290.2 and 291.0, the fourth differs by 0.9 and is the worst. The result is therefore
        // (1161.3 - 291.0) / 3 = 290.1.
        const double d = std::fabs(t[k] - (sum - t[k]) / 3.0);
        if (d > worst_d) {
            worst_d = d;
            worst = k;
        }
    }
    if (worst_d < kOutlierKelvin) return sum / 4.0;
    return (sum - t[worst]) / 3.0;
}

std::int32_t kb1inify1(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    // A kind of 0 refuses init and leaves the state as it was.
    const std::int32_t kind = kb1avh3::text_kind(cin, cout, iopt);
    if (kind == 0) return -1;
    state.kind = kind;
    std::copy(iopt.begin(), iopt.end(), state.iopt.begin());
    return 0;
}

std::int32_t kb1calfy1(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    State& s = state;
    // The source size is fixed at 2 bytes, and only the destination size comes from the options.
    const std::int32_t dst = s.iopt[ImCalContract::kOptSpac];
    const auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kFy1Type, idir, reason, nval, 2, dst, ibuf);
    };
    if (nval < 1) return 0;
    if (s.kind == 0 || !ImCalContract::line_fits(nval, 2, dst, ibuf)) return refuse("buffer or set-up unusable");
    // This check keeps the band index within the visible tables and the infrared arrays below.
    if (iband < 1 || iband > kBands) return refuse("no calibration for band " + std::to_string(iband));

    std::uint8_t* p = ibuf.data();
    if (!fy1_infrared(iband)) {
        const double slope = kVisibleSlope[static_cast<std::size_t>(iband - 1)];
        const double intercept = kVisibleIntercept[static_cast<std::size_t>(iband - 1)];
        for (std::int32_t i = 0; i < nval; ++i) {
            const double a = std::max(slope * ImCalContract::get_i16(p, i) + intercept, 0.0);
            ImCalContract::put_i16(p, i, kb1avh3::visible_value(s.kind, a));
        }
    } else {
        const auto b = static_cast<std::size_t>(iband - 3);
        PrefixCounts counts;
        // Counts are derived only when the text parses. If it does not, the coefficients last
        // derived for this band on any earlier line are used, and the line is refused only if none
        // exist.
        const bool readable = read_counts(kb1avh3::line_text(prefix, idir, kPrefixChars), counts) && derive_fy1_band(s, counts, iband);
        if (!readable && !s.derived[b])
            return refuse("no readable calibration counts in the prefix of band " + std::to_string(iband));
        const InfraredBand& ir = kInfrared[b];
        const double c1nu3 = kC1 * ir.wavenumber * ir.wavenumber * ir.wavenumber;
        const double c2nu = kC2 * ir.wavenumber;
        for (std::int32_t i = 0; i < nval; ++i) {
            const double r = s.slope[b] * ImCalContract::get_i16(p, i) + s.intercept[b];
            std::int32_t out = 0;
            if (s.kind == kb1avh3::kKindRad) {
                out = hesk::trunc_int(100.0 * r);
            } else {
                // A radiance not above 0 has no temperature: 0 K (grey 255).
                const double t = r > 0.0 ? ir.a + ir.b * (c2nu / std::log(c1nu3 / r + 1.0)) : 0.0;
                out = kb1avh3::infrared_value(s.kind, t);
            }
            ImCalContract::put_i16(p, i, out);
        }
    }
    // Results are first written in place as 2-byte values, then resized from 2 bytes to the
    // destination size.
    ImByteOrder::mpixel(nval, 2, dst, p);
    return 0;
}

std::int32_t kb1optfy1(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    // The shared kb1avh3 answer is used, with the FY1 infrared test and a radiance scale of 100.
    return kb1avh3::answer_keys_info(cfunc, iin, iout, &fy1_infrared, &fy1_rad_scale) ? 0 : -1;
}

}  // namespace kb1fy1
