/*
 * Converts stored 2- or 4-byte counts of GOES imager and sounder lines into radiance or albedo,
 * brightness temperature, grey brightness or breakpoint values. kb1inigvar picks a conversion code
 * from the unit pair, and kb1optgvar takes a calibration block (CALB), a breakpoint table (BRKP)
 * and INFO/KEYS queries. kb1calgvar checks each line and derives its satellite, instrument, band,
 * detector and Planck constants. It then looks for a matching table among two cached tables keyed
 * by area, code, band and detector. On a miss it reloads the area's calibration block when the
 * area changed, sets the coefficients, builds a table and converts the line through it. A short
 * first call builds only the entries its own values touch and stores no key.
 */
#include "imago/kb1gvar.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1gvar {

namespace {

using ImCalContract::kAlb;
using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kTemp;

// Type name written into every refusal line of this file.
constexpr std::string_view kType = "GVAR";

// Imager channels 22..25 (bands 2..5) of sets 1..24: tc1, tc2, fk1, fk2.
inline constexpr std::array<std::array<PlanckRow, 4>, 24> kImagerPlanck{{
    {{{0.6357, 0.9991, 199986.2, 3684.27}, {0.606, 0.9986, 38792.39, 2132.72}, {0.3735, 0.9987, 9737.93, 1345.37}, {0.2217, 0.9992, 6944.64, 1201.99}}},  // set 1
    {{{0.5864, 0.9992, 198807.8, 3677.02}, {0.4841, 0.9989, 38732.41, 2131.62}, {0.3622, 0.9988, 9717.21, 1344.41}, {0.2014, 0.9992, 6899.47, 1199.38}}},  // set 2
    {{{0.62226, 0.99912, 198410, 3674.5}, {0.61438, 0.99857, 39086, 2138.1}, {0.27791, 0.99905, 9774.4, 1347}, {0.21145, 0.99919, 6828.6, 1195.3}}},  // set 3
    {{{0.6286, 0.9991, 200178.2, 3685.45}, {0.5934, 0.9986, 38788.66, 2132.65}, {0.3828, 0.9987, 9653.43, 1341.46}, {0.2026, 0.9992, 6877.84, 1198.13}}},  // set 4
    {{{0.69703, 0.99902, 200960, 3690.2}, {5.08315, 0.98872, 43702, 2219.1}, {0.37554, 0.99872, 9685.9, 1343}, {0.09537, 0.9996, 5047.1, 1080.7}}},  // set 5
    {{{1.4795, 0.99794, 200750, 3689}, {3.96964, 0.99112, 42508, 2198.7}, {0.3635, 0.99876, 9805, 1348.4}, {0.09502, 0.9996, 5017.3, 1078.6}}},  // set 6
    {{{1.5588, 0.99784, 204320, 3710.7}, {3.7561, 0.99154, 42172, 2192.9}, {0.36159, 0.99877, 9721.8, 1344.6}, {0.08952, 0.99962, 5069.9, 1082.3}}},  // set 7
    {{{1.5869, 0.99778, 200750, 3689}, {3.7511, 0.99156, 42336, 2195.8}, {0.36151, 0.99877, 9765.6, 1346.6}, {0.09172, 0.99961, 5088.9, 1083.7}}},  // set 8
    {{{0.577653, 0.99849, 199058.3, 3678.679}, {0.593062, 0.998584, 38761.57, 2132.221}, {0.322176, 0.998731, 9713.928, 1344.302}, {0.422077, 0.998831, 6985.63, 1204.39}}},  // set 9
    {{{0.579362, 0.999059, 198701.1, 3676.477}, {0.492486, 0.998925, 38754.5, 2132.092}, {0.384301, 0.998709, 9722.976, 1344.719}, {0.30271, 0.99906, 6909.796, 1200.015}}},  // set 10
    {{{0.605178, 0.9989, 198189.4, 3673.318}, {0.615675, 0.998601, 39100.85, 2138.424}, {0.271027, 0.999034, 9770.261, 1346.895}, {0.264813, 0.999092, 6832.162, 1195.504}}},  // set 11
    {{{0.6286, 0.9991, 200178.2, 3685.45}, {0.5934, 0.9986, 38788.66, 2132.65}, {0.3828, 0.9987, 9653.43, 1341.46}, {0.2026, 0.9992, 6877.84, 1198.13}}},  // set 12
    {{{0.69707, 0.99902, 200960, 3690.2}, {5.08462, 0.98871, 43699, 2219.1}, {0.37566, 0.99872, 9685.9, 1343}, {0.08876, 0.99962, 5048.5, 1080.8}}},  // set 13
    {{{1.47951, 0.99794, 200750, 3689}, {3.97555, 0.99111, 42540, 2199.3}, {0.36497, 0.99876, 9804.1, 1348.4}, {0.09502, 0.9996, 5017.3, 1078.6}}},  // set 14
    {{{1.56149, 0.99783, 204320, 3710.6}, {3.75637, 0.99154, 42187, 2193.2}, {0.3797, 0.99869, 9721.1, 1344.6}, {0.08482, 0.99964, 5070.1, 1082.3}}},  // set 15
    {{{1.59091, 0.99777, 200750, 3689}, {3.75399, 0.99156, 42330, 2195.7}, {0.38176, 0.99869, 9766.8, 1346.6}, {0.08671, 0.99963, 5088.2, 1083.6}}},  // set 16
    {{{0.580963, 0.99847, 199504.7, 3681.427}, {0.606, 0.9986, 38792.39, 2132.72}, {0.351435, 0.998709, 9747.653, 1345.856}, {0.466368, 0.998745, 6984.128, 1204.303}}},  // set 17
    {{{0.579362, 0.999059, 198701.1, 3676.477}, {0.4841, 0.9989, 38732.41, 2131.62}, {0.363241, 0.99873, 9713.304, 1344.273}, {0.306547, 0.999053, 6911.536, 1200.116}}},  // set 18
    {{{0.605178, 0.9989, 198189.4, 3673.318}, {0.61438, 0.99857, 39086, 2138.1}, {0.270378, 0.999032, 9766.73, 1346.733}, {0.260331, 0.999105, 6832.463, 1195.522}}},  // set 19
    {{{0.6286, 0.9991, 200178.2, 3685.45}, {0.5934, 0.9986, 38788.66, 2132.65}, {0.3828, 0.9987, 9653.43, 1341.46}, {0.2026, 0.9992, 6877.84, 1198.13}}},  // set 20
    {{{0.69707, 0.99902, 200960, 3690.2}, {5.08801, 0.9887, 43731, 2219.6}, {0.37566, 0.99872, 9685.9, 1343}, {0.08876, 0.99962, 5048.5, 1080.8}}},  // set 21
    {{{1.47951, 0.99794, 200750, 3689}, {3.9636, 0.99113, 42476, 2198.2}, {0.36201, 0.99877, 9806, 1348.5}, {0.09369, 0.9996, 5017.3, 1078.6}}},  // set 22
    {{{1.56149, 0.99783, 204320, 3710.7}, {3.75588, 0.99154, 42156, 2192.7}, {0.38119, 0.99869, 9722.5, 1344.6}, {0.08457, 0.99964, 5069.7, 1082.3}}},  // set 23
    {{{1.59091, 0.99777, 200750, 3689}, {3.7482, 0.99156, 42342, 2195.9}, {0.379, 0.9987, 9764.4, 1346.6}, {0.08687, 0.99963, 5089.6, 1083.7}}},  // set 24
}};

// Sounder channels with known constants (the same in the three detector groups).
struct SounderPlanck {
    // Satellite index as returned by satellite_index, not the set number; planck_constants reduces
    // a set to this index before searching.
    std::int32_t sat;  // satellite index 1..8
    // Sounder channel, which is the band number itself (1..18).
    std::int32_t channel;
    PlanckRow row;
};
// Searched linearly by planck_constants; a sounder channel absent here has no constants, so its
// TEMP, BRIT and most MODB lines are refused.
constexpr std::array<SounderPlanck, 5> kSounderPlanck{{
    {1, 1, {0.0123, 0.9999, 3756.81, 979.4}},
    {1, 8, {0.12, 0.9996, 8873.71, 1304.33}},
    {1, 18, {0.3675, 0.9995, 225794.4, 3836.39}},
    {2, 1, {0.0099, 1.0, 3765.12, 980.12}},
    {8, 1, {0.00909, 0.99996, 3731.8, 977.22}},
}};

// Built-in coefficients.
constexpr std::array<double, 8> kImagerVisBias{-15.4116, -15.3044, -15.3890, -15.2684,
                                               -15.3111, -15.2730, -15.3534, -15.3300};
constexpr std::array<double, 8> kImagerVisGain{0.552808, 0.550187, 0.553975, 0.550833,
                                               0.550946, 0.552190, 0.550459, 0.550728};
// Imager factor from the visible expression to albedo, at block word 25.
constexpr double kImagerAlbedo = 0.00192979;
// Sounder visible biases of 4 detectors at block words 1..4; gains at 5..8, second-order gains at
// 9..12, albedo factor at word 13.
constexpr std::array<double, 4> kSounderVisBias{-60.33, -60.16, -61.77, -61.5};
constexpr std::array<double, 4> kSounderVisGain{0.0648253, 0.0652221, 0.0656024, 0.0664202};
constexpr double kSounderAlbedo = 0.00220062;
// Imager infrared bias and gain of bands 2..5.
constexpr std::array<double, 4> kImagerIrBias{68.2167, 29.1287, 15.6854, 15.3332};
// Indexed by band - 2; in the block, biases are at words 25 + slot and gains at words 33 + slot,
// where slot depends on the source (see set_coefficients).
constexpr std::array<double, 4> kImagerIrGain{227.389, 38.8383, 5.2285, 5.02714};
// Sounder infrared gains, indexed by band - 1 for bands 1..18; block words 32..49.
constexpr std::array<double, 18> kSounderIrGain{528.977, 540.005, 485.624, 394.575, 357.802, 334.175,
                                                311.523, 314.603, 434.352, 1126.22, 1899.56, 2874.34,
                                                9642.75, 14105.4, 26221.3, 10720.6, 12136.1, 19358.1};
// Sounder infrared biases; block words 14..31 (13 + band).
constexpr std::array<double, 18> kSounderIrBias{1745.63, 1566.01, 1311.19, 887.794, 787.164, 417.719,
                                                249.218, 251.683, 716.680, 900.979, 1139.74, 2155.76,
                                                626.779, 916.850, 1704.39, 428.824, 497.581, 348.446};

// Relative difference of default d and value x.
double pctdif(double d, double x)
{
    // Example: d = 2, x = 2.003 gives 0.0015.
    if (d != 0.0) return std::fabs(d - x) / std::fabs(d);
    // A zero default counts any nonzero value as 100 % apart, so a zero second-order gain gives
    // way to any nonzero block word.
    return x != 0.0 ? 1.0 : 0.0;
}

// The default, or the block's word (1-based) when the block is trusted and differs by
// more than 0.1 %.
double coefficient(const State& s, double dflt, std::int32_t word)
{
    // Without a present, trusted block, every coefficient stays the built-in one.
    if (!s.trusted) return dflt;
    const double x = s.block[static_cast<std::size_t>(word - 1)];
    // Example: default 0.552808 against block 0.5530 differs by about 0.00035 and is kept; against
    // 0.56 it differs by about 0.013 and the block value wins.
    return pctdif(dflt, x) > 0.001 ? x : dflt;
}

// Trusted when at most 10 of the first 20 words, read as integers, lie in 1..65,535.
bool trust(std::span<const std::int32_t> words)
{
    // Words in 1..65,535 look like small integers rather than reals; more than 10 of them makes
    // the block untrusted.
    std::int32_t small = 0;
    // Reads words[0..19] without a check, so the span must hold at least 20 words.
    for (std::size_t i = 0; i < 20; ++i)
        if (words[i] >= 1 && words[i] <= 65535) ++small;
    return small <= 10;
}

// Records AREA as loaded first, so kb1calgvar reloads only when the area key changes, even when
// the read fails.
void load_block(State& s, const ImAreaFormat::AreaDirectory& idir, const ImCalContract::AreaKey& area)
{
    s.last_area = area;
    std::array<std::int32_t, kBlockWords> words{};
    bool present = false;
    // A block given through the CALB option takes precedence over the area's own block until the
    // next init clears calb_present.
    if (s.calb_present) {
        words = s.calb_block;
        present = true;
    } else {
        std::array<std::uint8_t, kBlockWords * 4> bytes{};
        present = ImCalContract::read_cal_block(idir, kBlockWords * 4, bytes);
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    // Both a successful read and the trust test are needed before coefficient uses any block word.
    s.trusted = present && trust(words);
    // An absent block leaves all reals at 0; they are never used because trusted is false.
    for (std::size_t i = 0; i < words.size(); ++i) s.block[i] = present ? block_real(words[i]) : 0.0f;
}

// Per-line facts derived once in kb1calgvar and shared by set_coefficients, build and
// convert_line.
struct Line {
    bool sounder = false;
    bool visible = false;
    // Imager band 6 is mapped to 5 before the band range check.
    std::int32_t band = 0;      // imager band 6 as 5
    // Picks the Planck set group: set = sat + 8 x detector.
    std::int32_t detector = 0;  // 0, 1 or 2
    std::int32_t sat = 0;       // 1..8
    // Table entry k stands for count (k - 1) / scale; kb1calgvar sets 16 for the imager, 4 for
    // sounder visible and 0.5 for sounder infrared.
    double scale = 16.0;        // table positions per count
    PlanckRow planck;
};

// Detector side of an imager line: the big-endian 16-bit value at byte 112 (116 with a
// validity code) of the prefix when the area has documentation; 1 and 2 as they are,
// anything else (and a prefix too short to hold the word) 0.
std::int32_t detector_of(std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir)
{
    // Without documentation (word 49 zero), every imager line uses detector 0.
    if (idir(49) == 0) return 0;
    // A nonzero word 36 means a validity code precedes the word, moving it 4 bytes on.
    const std::size_t at = idir(36) != 0 ? 116 : 112;
    if (prefix.size() < at + 2) return 0;
    // Example: bytes 0x00, 0x02 give detector 2.
    const std::int32_t v = (static_cast<std::int32_t>(prefix[at]) << 8) | prefix[at + 1];
    return (v == 1 || v == 2) ? v : 0;
}

// Index 1 gives "GOES-8" and index 8 gives "GOES-15"; the name appears only in refusal text.
std::string satellite_name(std::int32_t sat) { return "GOES-" + std::to_string(sat + 7); }

// Fills s.coef for the line's kind from the built-in defaults, each one replaced by its block word
// when coefficient allows it.
void set_coefficients(State& s, const Line& ln, std::int32_t source)
{
    Coefficients& c = s.coef;
    if (ln.visible) {
        // Detector count and the first block words of the gain and second-order groups; the bias
        // group starts at word 1 for both instruments.
        const std::size_t n = ln.sounder ? 4 : 8;
        const std::int32_t gain0 = ln.sounder ? 5 : 9;
        const std::int32_t g20 = ln.sounder ? 9 : 17;
        double vb = 0.0, vg = 0.0, vg2 = 0.0;
        for (std::size_t d = 0; d < n; ++d) {
            const auto w = static_cast<std::int32_t>(d);
            vb += coefficient(s, ln.sounder ? kSounderVisBias[d] : kImagerVisBias[d], 1 + w);
            vg += coefficient(s, ln.sounder ? kSounderVisGain[d] : kImagerVisGain[d], gain0 + w);
            // The default of 0 means there is a second-order term only when a trusted block
            // supplies one.
            vg2 += coefficient(s, 0.0, g20 + w);
        }
        // All detectors of the band share one table, so the group values are averaged.
        c.vbavg = vb / static_cast<double>(n);
        c.vgavg = vg / static_cast<double>(n);
        c.vg2avg = vg2 / static_cast<double>(n);
        c.valb = coefficient(s, ln.sounder ? kSounderAlbedo : kImagerAlbedo, ln.sounder ? 13 : 25);
        return;
    }
    if (ln.sounder) {
        // Sounder infrared bands are 1..18 here, since band 19 is visible and returned above.
        const auto b = static_cast<std::size_t>(ln.band - 1);
        c.ir_bias = coefficient(s, kSounderIrBias[b], 13 + ln.band);
        c.ir_gain = coefficient(s, kSounderIrGain[b], 31 + ln.band);
        return;
    }
    // Imager slot of bands 2..5: 1..4 above source 77, else 3, 4, 1, 2.
    constexpr std::array<std::int32_t, 4> kLate{1, 2, 3, 4};
    constexpr std::array<std::int32_t, 4> kEarly{3, 4, 1, 2};
    const auto b = static_cast<std::size_t>(ln.band - 2);
    // Example: band 3 gives b = 1. Source 78 gives slot 2 (bias word 27, gain word 35); source 76
    // gives slot 4 (words 29 and 37).
    const std::int32_t slot = source > 77 ? kLate[b] : kEarly[b];
    c.ir_bias = coefficient(s, kImagerIrBias[b], 25 + slot);
    c.ir_gain = coefficient(s, kImagerIrGain[b], 33 + slot);
}

// Whether the table of an infrared line needs the Planck constants: "TEMP" and "BRIT"
// do, and "MODB" unless its breakpoint table takes counts or radiances. Radiance ("RAD ")
// needs none, so a band whose constants are not known still gets its radiances.
bool needs_planck(const State& s)
{
    if (s.code == kCodeTemp || s.code == kCodeBrit) return true;
    if (s.code != kCodeModb) return false;
    // Breakpoints count only when a unit was set by BRKP and the table is not empty.
    const bool brkp = s.brkp_unit != 0 && s.breakpoints.n > 0;
    // MODB breakpoints in temperature or any unit other than RAW and RAD are applied to
    // temperatures, so those tables need the Planck constants.
    return !(brkp && (s.brkp_unit == kRaw || s.brkp_unit == kRad));
}

// Converts a line of visible grey values into one byte each, every value held to 0..255:
// the visible grey scale is not limited to 255 near saturation, and its low byte alone
// would fold those values back to near black. The table keeps the values unlimited (it is
// found again by its key for the two- and four-byte sizes). Indexing as mgvatb does.
void grey_to_bytes(std::int32_t nval, std::int32_t prec, std::span<std::uint8_t> ibuf, std::span<const std::int32_t> tab)
{
    for (std::int32_t i = 0; i < nval; ++i) {
        // The stored value is halved to the table index, as index_of does; an index past the table
        // gives 0 instead of a clamped entry.
        const std::uint32_t k = ImCalContract::get_value(ibuf, i, prec) / 2;
        const std::int32_t v = k < tab.size() ? tab[k] : 0;
        // Example: a table value of 270 near saturation is delivered as 255.
        ImCalContract::put_value(ibuf, i, 1, std::clamp(v, 0, 255));
    }
}

// Converts the line through table TAB into the delivered size: visible grey values
// ("BRIT", "MODB") delivered in one byte are held to 0..255, every other line goes through
// mgvatb as it is.
void convert_line(const State& s, const Line& ln, std::int32_t nval, std::span<std::uint8_t> ibuf,
                  std::span<const std::int32_t> tab)
{
    // iopt[0] is the stored size and iopt[1] the delivered size, both in bytes.
    const std::int32_t prec = s.iopt[0];
    const std::int32_t spac = s.iopt[1];
    if (spac == 1 && ln.visible && (s.code == kCodeBrit || s.code == kCodeModb))
        grey_to_bytes(nval, prec, ibuf, tab);
    else
        ImCalTables::mgvatb(nval, prec, spac, ibuf.data(), tab);
}

double temperature(const PlanckRow& p, double r)
{
    // Zero, negative and NaN radiances give 0 K instead of a value from the logarithm.
    if (!(r > 0.0)) return 0.0;
    // Inverse of radiance_of: the effective temperature fk2 / ln(fk1 / R + 1) is undone by the
    // band correction tc1, tc2.
    return (p.fk2 / std::log(p.fk1 / r + 1.0) - p.tc1) / p.tc2;
}

// Radiance at the effective temperature tc1 + tc2 T.
double radiance_of(const PlanckRow& p, double t) { return p.fk1 / (std::exp(p.fk2 / (p.tc1 + p.tc2 * t)) - 1.0); }

// Entries k0..k1 (1-based, inclusive) of table TAB.
void build(State& s, const Line& ln, std::vector<std::int32_t>& tab, std::int32_t k0, std::int32_t k1)
{
    // The BRIT tables of both visible (without a second-order term) and infrared lines fill the
    // whole table whatever k0 and k1 are; the other cases fill only k0..k1.
    const Coefficients& c = s.coef;
    const std::int32_t spac = s.iopt[1];
    const bool brkp = s.brkp_unit != 0 && s.breakpoints.n > 0;
    // Maps 1-based entry k to tab[k - 1]; tab must already hold kTableEntries values.
    auto entry = [&tab](std::int32_t k) -> std::int32_t& { return tab[static_cast<std::size_t>(k - 1)]; };
    // Clamps the run to 1..kTableEntries; a run whose start lies past its end writes nothing.
    auto fill = [&](std::int32_t from, std::int32_t to, std::int32_t v) {
        from = std::max(from, 1);
        to = std::min(to, kTableEntries);
        for (std::int32_t k = from; k <= to; ++k) entry(k) = v;
    };

    // Raw breakpoints are evaluated at stored value 2(k - 1), the value whose index_of gives k -
    // 1.
    if (s.code == kCodeModb && brkp && s.brkp_unit == kRaw) {
        for (std::int32_t k = k0; k <= k1; ++k)
            entry(k) = ImCalCurves::brkval(s.breakpoints, static_cast<float>(2 * (k - 1)));
        return;
    }
    if (!ln.visible) {
        // Built inversely: for each grey level g it finds the table position of the count giving
        // that level's temperature, then fills runs between neighbouring positions with g.
        if (s.code == kCodeBrit) {
            std::array<std::int32_t, 256> p{};
            for (std::int32_t i = 0; i <= 255; ++i) {
                // Example: g = 0 gives 330 K, g = 176 gives 242 K, g = 177 gives 241 K and g = 255
                // gives 163 K.
                const double ti = i <= 176 ? (660.0 - i) / 2.0 : 418.0 - i;
                const double ri = radiance_of(ln.planck, ti);
                p[static_cast<std::size_t>(i)] =
                    std::clamp(hesk::nint((ri * c.ir_gain + c.ir_bias) * ln.scale + 1.0), 0, kTableEntries - 1);
            }
            auto pg = [&p](std::int32_t g) { return p[static_cast<std::size_t>(g)]; };
            // Entry 1 is 0, positions below p[254] get 255, each run p[g]..p[g - 1] - 1 gets g,
            // and positions from p[0] on get 0.
            entry(1) = 0;
            fill(2, pg(254) - 1, 255);
            for (std::int32_t g = 254; g >= 1; --g) fill(pg(g), pg(g - 1) - 1, g);
            fill(pg(0), kTableEntries, 0);
            return;
        }
        for (std::int32_t k = k0; k <= k1; ++k) {
            const double x = static_cast<double>(k - 1) / ln.scale;
            // Radiance comes from inverting count = R x gain + bias.
            const double r = (x - c.ir_bias) / c.ir_gain;
            if (s.code == kCodeRadAlb) {
                // Radiance x 1,000, e.g. 12.3456 gives 12346.
                entry(k) = ImCalContract::scaled(r, 1000.0);
                continue;
            }
            if (s.code == kCodeModb && brkp && s.brkp_unit == kRad) {
                entry(k) = ImCalCurves::brkval(s.breakpoints, static_cast<float>(r));
                continue;
            }
            const double t = temperature(ln.planck, r);
            if (s.code == kCodeModb && brkp && s.brkp_unit == kTemp)
                entry(k) = ImCalCurves::brkval(s.breakpoints, static_cast<float>(t));
            else
                entry(k) = ImCalContract::temperature_for_bytes(ImCalContract::scaled(t, 10.0), spac);
        }
        return;
    }
    // Visible.
    const bool second = std::fabs(c.vg2avg) > 0.0001;
    // Visible BRIT without that term is built inversely. Grey level g maps to albedo ((g + 0.5) /
    // 25.5)^2 / 100, e.g. g = 254 gives about 0.996. Its position then follows from a = (vgavg x +
    // 1 + vbavg) valb.
    if (s.code == kCodeBrit && std::fabs(c.vg2avg) < 0.0001) {
        std::array<std::int32_t, 256> b{};
        for (std::int32_t i = 0; i <= 255; ++i) {
            const double g = (i + 0.5) / 25.5;
            const double ai = g * g / 100.0;
            b[static_cast<std::size_t>(i)] =
                std::clamp(hesk::nint((ai / c.valb - c.vbavg - 1.0) * ln.scale / c.vgavg), 0, kTableEntries - 1);
        }
        auto bg = [&b](std::int32_t g) { return b[static_cast<std::size_t>(g)]; };
        // Positions before b[0] get 0, each run b[g - 1]..b[g] - 1 gets g, and positions from
        // b[253] on get 255.
        fill(1, bg(0) - 1, 0);
        for (std::int32_t g = 1; g <= 253; ++g) fill(bg(g - 1), bg(g) - 1, g);
        fill(bg(253), kTableEntries, 255);
        return;
    }
    for (std::int32_t k = k0; k <= k1; ++k) {
        const double x = static_cast<double>(k - 1) / ln.scale;
        // Without the second-order term, g2 is the constant 1 added to the linear part.
        const double g2 = second ? std::pow(x, c.vg2avg) : 1.0;
        // Negative albedos are held at 0 so that the square roots below stay real.
        const double a = std::max(0.0, (c.vgavg * x + g2 + c.vbavg) * c.valb);
        if (s.code == kCodeRadAlb) {
            // Albedo fraction x 1,000.
            entry(k) = ImCalContract::scaled(a, 1000.0);
        } else if (s.code == kCodeModb && brkp && s.brkp_unit == kAlb) {
            // MODB albedo breakpoints take percent.
            entry(k) = ImCalCurves::brkval(s.breakpoints, static_cast<float>(100.0 * a));
        } else if (s.code == kCodeModb && brkp && s.brkp_unit == kBrit) {
            entry(k) = ImCalCurves::brkval(s.breakpoints, static_cast<float>(25.5 * std::sqrt(100.0 * a)));
        } else {
            // Grey level 25.5 x sqrt(percent): 100 % gives 255, but 110 % gives 267, which
            // grey_to_bytes holds to 255 for one-byte delivery.
            entry(k) = hesk::nint(25.5 * std::sqrt(100.0 * a));
        }
    }
}

// Table index (0-based) of a stored value.
std::int32_t index_of(std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v / 2, kTableEntries - 1)); }

}  // namespace

// Maps source ranges to satellite index 1..8, e.g. 70 gives 1, 78 gives 5, 180 gives 6; sources
// above 185 give 0 and are refused. kb1calgvar treats odd sources as sounder and even ones as
// imager.
std::int32_t satellite_index(const std::int32_t& source) noexcept
{
    if (source <= 71) return 1;
    if (source <= 73) return 2;
    if (source <= 75) return 3;
    if (source <= 77) return 4;
    if (source <= 79) return 5;
    if (source <= 181) return 6;
    if (source <= 183) return 7;
    if (source <= 185) return 8;
    return 0;
}

// SET is sat + 8 x detector (1..24). Imager channels 22..25 index kImagerPlanck by set directly,
// e.g. set 10, channel 23 gives kImagerPlanck[9][1]. Returns false and leaves ROW untouched when
// nothing matches.
bool planck_constants(const std::int32_t& set, const std::int32_t& channel, PlanckRow& row) noexcept
{
    if (set < 1 || set > 24) return false;
    if (channel >= 22 && channel <= 25) {
        row = kImagerPlanck[static_cast<std::size_t>(set - 1)][static_cast<std::size_t>(channel - 22)];
        return true;
    }
    // Sounder constants depend only on the satellite, e.g. set 17 gives satellite 1.
    const std::int32_t sat = (set - 1) % 8 + 1;
    for (const SounderPlanck& p : kSounderPlanck) {
        if (p.sat == sat && p.channel == channel) {
            row = p.row;
            return true;
        }
    }
    return false;
}

float block_real(const std::int32_t& word) noexcept
{
    auto bits = static_cast<std::uint32_t>(word);
    // A negative word becomes its magnitude with the top bit set, e.g. -5 gives 0x80000005.
    if (word < 0) bits = (0u - bits) | 0x80000000u;
    // fltcon reads the IBM pattern as stored big-endian.
    std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                                      static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    // Converted in place; the four bytes are then reinterpreted as a native float.
    ImCalSupport::fltcon(bytes.data(), 1);
    float r = 0.0f;
    std::memcpy(&r, bytes.data(), 4);
    return r;
}

// Accepts only raw input. RAD and ALB share one code because the band decides between them at
// calibration. Any other pair returns -1 and leaves the previous code in place.
std::int32_t kb1inigvar(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    std::copy(iopt.begin(), iopt.end(), s.iopt.begin());
    // A CALB block must be sent again after each init to be used.
    s.calb_present = false;
    std::int32_t code = 0;
    if (cin == kRaw) {
        if (cout == kRad || cout == kAlb) code = kCodeRadAlb;
        else if (cout == kTemp) code = kCodeTemp;
        else if (cout == kBrit) code = kCodeBrit;
        else if (cout == kModb) code = kCodeModb;
    }
    if (code == 0) return -1;
    s.code = code;
    return 0;
}

std::int32_t kb1calgvar(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const std::int32_t prec = s.iopt[0];
    const std::int32_t spac = s.iopt[1];
    auto refuse = [&](const std::string& reason) {
        return ImCalContract::refuse_line(s.refusals, kType, idir, reason, nval, prec, spac, ibuf);
    };
    // An empty or negative count leaves the buffer untouched.
    if (nval < 1) return 0;
    if ((prec != 2 && prec != 4) || (spac != 1 && spac != 2 && spac != 4))
        return refuse("stored size " + std::to_string(prec) + " or delivered size " + std::to_string(spac) +
                      " bytes cannot be calibrated");
    // The 64-bit product avoids overflow; example: 1,000 values of 4 bytes need 4,000 bytes.
    if (static_cast<std::int64_t>(nval) * std::max(prec, spac) > static_cast<std::int64_t>(ibuf.size()))
        return refuse("the line does not fit its buffer");
    if (s.code == 0) return refuse("no unit was chosen");

    const std::int32_t source = idir(3);
    Line ln;
    ln.sat = satellite_index(source);
    if (ln.sat == 0) return refuse("sensor source " + std::to_string(source) + " is not a GOES-8 to GOES-15 source");
    ln.sounder = (source % 2) != 0;
    ln.band = iband;
    if (!ln.sounder && ln.band == 6) ln.band = 5;
    if (ln.sounder ? (ln.band < 1 || ln.band > 19) : (ln.band < 1 || ln.band > 5))
        return refuse("band " + std::to_string(iband) + " is not a band of the GOES " +
                      (ln.sounder ? "sounder" : "imager"));
    ln.visible = ln.sounder ? ln.band == 19 : ln.band == 1;
    // Only TEMP is refused for a visible band; an infrared ALB line falls under the shared RAD/ALB
    // code.
    if (ln.visible && s.code == kCodeTemp)
        return refuse("no brightness temperature for the visible band " + std::to_string(iband));
    ln.detector = ln.sounder ? 0 : detector_of(prefix, idir);
    ln.scale = ln.sounder ? (ln.visible ? 4.0 : 0.5) : 16.0;
    // RAD lines and visible lines need no Planck constants.
    if (!ln.visible && needs_planck(s)) {
        // Example: satellite 2, detector 1 and imager band 3 give set 10, channel 23; a sounder
        // channel is its band.
        const std::int32_t set = ln.sat + 8 * ln.detector;
        const std::int32_t channel = ln.sounder ? ln.band : 20 + ln.band;
        if (!planck_constants(set, channel, ln.planck))
            return refuse("no Planck constants for " + satellite_name(ln.sat) + " sounder band " +
                          std::to_string(iband));
    }

    // Choose the table and the range to build.
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // Tables are matched on area, code, band, detector and opening, so two detectors of one area
    // use separate tables.
    const TableKey key{true, idir(33), s.code, ln.band, ln.detector, area.opening};
    std::int32_t t = -1;
    std::int32_t k0 = 1;
    std::int32_t k1 = kTableEntries;
    bool store_key = true;
    // Only the first call after the marker is cleared, and only with at most kShortCall values,
    // builds a partial table. It covers just the indices this line touches and stores an empty
    // key, so no later line matches it.
    if (s.short_marker == 0 && nval <= kShortCall) {
        s.short_marker = 1;
        // First unused slot, else slot 0.
        t = !s.keys[0].used ? 0 : (!s.keys[1].used ? 1 : 0);
        std::int32_t lo = kTableEntries - 1;
        std::int32_t hi = 0;
        for (std::int32_t i = 0; i < nval; ++i) {
            const std::int32_t k = index_of(ImCalContract::get_value(ibuf, i, prec));
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        // Indices are 0-based; k0 and k1 are the 1-based entries.
        k0 = lo + 1;
        k1 = hi + 1;
        store_key = false;
    } else if (s.short_marker == 1) {
        s.short_marker = 2;
        s.keys[0] = TableKey{};
        t = 0;
    } else {
        s.short_marker = 2;
        // A hit converts at once, without reloading the block or rebuilding the table.
        for (std::size_t i = 0; i < 2; ++i)
            if (s.keys[i] == key) t = static_cast<std::int32_t>(i);
        if (t >= 0) {
            convert_line(s, ln, nval, ibuf, s.tables[static_cast<std::size_t>(t)]);
            return 0;
        }
        // On a miss, slot 0 is overwritten once both slots are used, so slot 1 keeps its table.
        t = !s.keys[0].used ? 0 : (!s.keys[1].used ? 1 : 0);
    }

    // The block is reloaded only for a new area key; a CALB block sent later for the same area
    // takes effect only at the next area change.
    if (area != s.last_area) load_block(s, idir, area);
    set_coefficients(s, ln, source);
    auto& tab = s.tables[static_cast<std::size_t>(t)];
    // Tables are allocated on first use.
    if (tab.size() != static_cast<std::size_t>(kTableEntries)) tab.assign(static_cast<std::size_t>(kTableEntries), 0);
    build(s, ln, tab, k0, k1);
    s.keys[static_cast<std::size_t>(t)] = store_key ? key : TableKey{};
    convert_line(s, ln, nval, ibuf, tab);
    return 0;
}

std::int32_t kb1optgvar(State& s, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    // Words beyond the caller's output are dropped silently.
    auto put = [&iout](std::size_t i, std::int32_t v) {
        if (i < iout.size()) iout[i] = v;
    };
    auto visible_of = [](std::int32_t source, std::int32_t band) { return (source % 2) != 0 ? band == 19 : band == 1; };
    if (cfunc == ImCalContract::unit_word("CALB")) {
        // Needs a full block of kBlockWords words; shorter input returns -1 and changes nothing.
        if (iin.size() < static_cast<std::size_t>(kBlockWords)) return -1;
        std::copy_n(iin.begin(), kBlockWords, s.calb_block.begin());
        s.calb_present = true;
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("BRKP")) {
        // The first 3 words hold the 12-character table name; brkset fills the breakpoints and
        // their unit, stored as a unit word.
        if (iin.size() < 3) return -3;
        std::string name(12, ' ');
        std::memcpy(name.data(), iin.data(), 12);
        std::string unit;
        if (ImCalCurves::brkset(s.breakpoints, name, unit) != 0) return -3;
        s.brkp_unit = ImByteOrder::lit(unit);
        return 0;
    }
    // iin[0] is the band and iin[1] the source. Output is the unit count, the unit words, their
    // labels and their scale factors.
    if (cfunc == ImCalContract::unit_word("INFO")) {
        if (iin.size() < 2) return -1;
        if (visible_of(iin[1], iin[0])) {
            const std::array<std::int32_t, 10> v{3, kRaw, kAlb, kBrit, ImCalContract::unit_word("    "),
                                                 ImCalContract::unit_word(" %  "), ImCalContract::unit_word("    "),
                                                 1, 10, 1};
            for (std::size_t i = 0; i < v.size(); ++i) put(i, v[i]);
        } else {
            // Infrared: RAD scaled by 1,000 and TEMP by 10, matching build.
            const std::array<std::int32_t, 13> v{4, kRaw, kRad, kTemp, kBrit,
                                                 ImCalContract::unit_word("    "), ImCalContract::unit_word("MW**"),
                                                 ImCalContract::unit_word(" K  "), ImCalContract::unit_word("    "),
                                                 1, 1000, 10, 1};
            for (std::size_t i = 0; i < v.size(); ++i) put(i, v[i]);
        }
        return 0;
    }
    if (cfunc == ImCalContract::unit_word("KEYS")) {
        // Here iin[0] is the source and iin[3] the band.
        if (iin.size() < 4) return -1;
        if (visible_of(iin[0], iin[3])) {
            put(0, 3), put(1, kRaw), put(2, kAlb), put(3, kBrit);
        } else {
            put(0, 4), put(1, kRaw), put(2, kRad), put(3, kTemp), put(4, kBrit);
        }
        // Words 37..39 name a breakpoint table when the first is nonzero and printable; it is
        // loaded as a BRKP request, and its result is ignored.
        if (iin.size() >= 40 && ImByteOrder::lit(std::string_view(reinterpret_cast<const char*>(&iin[37]), 4)) != 0 &&
            std::all_of(reinterpret_cast<const char*>(&iin[37]), reinterpret_cast<const char*>(&iin[37]) + 4,
                        [](char ch) { return ch >= 32 && ch < 127; }))
            kb1optgvar(s, ImCalContract::unit_word("BRKP"), iin.subspan(37, 3), iout);
        return 0;
    }
    // Any other function code is accepted and does nothing.
    return 0;
}

}  // namespace kb1gvar
