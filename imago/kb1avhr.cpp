/*
 * Turns raw AVHRR counts of one AREA line into reflectance, radiance, brightness temperature, grey
 * brightness or shifted counts by looking each count up in a table of 1,024 values cached in the
 * state. kb1iniavhr must succeed first: it checks the unit pair and the two byte sizes, then
 * stores the output kind and sizes. kb1calavhr checks the line, reads the eight coefficient words
 * of the band's block from the prefix, and asks count_slot for a table keyed by spacecraft, band,
 * kind and words. build_avhr fills the table only when that slot needs a rebuild, using avhtmp,
 * kSpacecraft and the tdint nonlinearity correction for infrared temperatures, before mavhtb maps
 * the buffer in place. kb1optavhr answers unit queries through count_units.
 */
#include "imago/kb1avhr.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1avhr {

// Rows are read as kSpacecraft[k - 1] by avhtmp; AVHR positions 1..7 use rows 8..14 because
// build_avhr passes position + 7.
const std::array<SpacecraftRow, kSpacecraftRows> kSpacecraft = {{
    {{2651.41, 921.33, 921.33}, {-1.8188, -0.5888, -0.5888}, {1.002338, 1.001797, 1.001797}},
    {{2673.70, 951.49, 951.49}, {-1.7930, -3.0440, -3.0440}, {1.001917, 1.003250, 1.003249}},
    {{2686.70, 928.59, 841.54}, {-1.9895, -0.5730, -0.4061}, {1.002414, 1.001434, 1.001182}},
    {{2653.69, 915.59, 915.59}, {-1.8300, -0.5480, -0.5480}, {1.001959, 1.001393, 1.001393}},
    {{2691.95, 930.75, 845.84}, {-1.9310, -0.5420, -0.3950}, {1.002531, 1.001365, 1.001112}},
    {{2673.03, 911.15, 911.15}, {-1.8026, -0.5578, -0.5578}, {1.002296, 1.001132, 1.001132}},
    {{2683.61, 928.71, 841.78}, {-1.7992, -0.5032, -0.2365}, {1.002547, 1.001369, 1.000983}},
    {{2653.39, 921.92, 837.55}, {-1.9173, -0.5548, -0.3227}, {1.002585, 1.001633, 1.001074}},
    {{2658.25, 929.70, 833.92}, {-1.9571, -0.5148, -0.1482}, {1.002947, 1.001673, 1.000850}},
    {{2695.9473, 925.40747, 839.89789}, {-1.624481, -0.338243, -0.304856}, {1.001989, 1.001283, 1.000977}},
    {{2700.1147, 917.22888, 838.12549}, {-1.595415, -0.332872, -0.675729}, {1.001856, 1.001480, 1.001640}},
    {{2669.3555, 926.29468, 839.82458}, {-1.702380, -0.271683, -0.309180}, {1.002629, 1.001207, 1.000989}},
    {{2659.7952, 928.14600, 833.25317}, {-1.698704, -0.436645, -0.253179}, {1.003049, 1.001395, 1.000944}},
    {{2670.00, 928.90, 831.90}, {-1.673960, -0.539590, -0.360640}, {1.002643, 1.001088, 1.001088}},
}};

namespace {

using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kRefl;
using ImCalContract::kTemp;

// Each table has one row per blackbody node (kBlackbodyNodes) and one column per scene node
// (kSceneNodes); nonlinear_table decides which table serves a spacecraft index and channel.
constexpr NonlinearTable kCnl11 = {{{-1.6, -1.2, -1.3, -1.2, -1.1, -1, -0.8, -0.5, 0, 0.7, 1.3, 1.55, 1.8, 2.3},
                                    {-1.5, -1.5, -1.3, -1.4, -1.3, -1.3, -1.1, -0.7, -0.15, 0.4, 1, 1.4, 1.9, 2.3},
                                    {-0.7, -1.4, -1.5, -1.6, -1.7, -1.6, -1.2, -0.9, -0.5, 0.2, 0.9, 1.3, 1.8, 2.3}}};
constexpr NonlinearTable kCnl12 = {{{-2.3, -2, -1.7, -1.5, -1.3, -0.9, -0.5, -0.2, -0.1, 0.5, 1.1, 1.45, 1.8, 2.1},
                                    {-2.1, -1.9, -1.7, -1.5, -1.4, -1.1, -0.9, -0.5, -0.3, 0.2, 0.7, 1, 1.3, 1.6},
                                    {-1.8, -1.8, -1.8, -1.6, -1.4, -1.2, -0.9, -0.6, -0.3, 0.1, 0.6, 0.9, 1.2, 1.5}}};
constexpr NonlinearTable kCnl13 = {{{-1.6, -1.8, -1.9, -1.9, -1.7, -1.4, -1.1, -0.5, 0.2, 1, 2.2, 2.8, 3.5, 4.3},
                                    {-1.8, -2, -2.1, -2.1, -2, -1.7, -1.4, -0.8, -0.2, 0.7, 1.7, 2.3, 3, 3.7},
                                    {-2, -2.2, -2.4, -2.3, -2.2, -2, -1.7, -1.1, -0.7, 0.2, 1.3, 1.9, 2.5, 3.2}}};
constexpr NonlinearTable kCnl14 = {{{-1.6, -1.2, -1.3, -1.1, -1.2, -1, -0.7, -0.4, 0.2, 0.8, 1.6, 2, 2.6, 3.2},
                                    {-1.8, -1.7, -1.7, -1.6, -1.4, -1.2, -1, -0.8, -0.2, 0.5, 1.4, 1.9, 2.4, 2.9},
                                    {-1.3, -1.5, -1.6, -1.5, -1.6, -1.5, -1.2, -1.1, -0.5, 0.1, 0.8, 1.3, 1.7, 2.3}}};
// The same row is used for all three blackbody nodes, so with this table the correction depends
// only on the scene temperature.
constexpr std::array<double, 14> kCnl15Row{5.58, 4.23, 3.04, 2.03, 1.35, 0.8, 0.39, 0.13, -0.02, -0.14, 0.05, 0.15, 0.27, 0.43};
constexpr NonlinearTable kCnl15 = {{kCnl15Row, kCnl15Row, kCnl15Row}};
constexpr NonlinearTable kCnl21 = {{{-1.7, -1.2, -1.2, -1.1, -0.8, -0.7, -0.5, -0.3, 0, 0.4, 1.1, 0.85, 0.6, 0.8},
                                    {-1.6, -1.4, -1, -1.2, -0.8, -0.8, -0.6, -0.3, -0.05, 0.2, 0.4, 0.7, 0.9, 1},
                                    {-1.1, -1.4, -1.1, -1.15, -1.2, -1, -0.7, -0.5, -0.2, 0.1, 0.5, 0.7, 0.9, 1.2}}};
constexpr NonlinearTable kCnl23 = {{{-1.1, -1.1, -0.9, -0.8, -0.7, -0.6, -0.4, -0.2, 0.1, 0.4, 0.8, 1, 1.2, 1.4},
                                    {-1.3, -1.2, -1.1, -1, -0.9, -0.8, -0.5, -0.3, -0.1, 0.3, 0.6, 0.8, 1, 1.3},
                                    {-1.2, -1.2, -1.2, -1, -0.9, -0.8, -0.6, -0.5, -0.2, 0.1, 0.5, 0.7, 0.9, 1.1}}};
constexpr NonlinearTable kCnl24 = {{{-1.2, -1.2, -1, -0.9, -0.6, -0.5, -0.4, -0.2, 0.1, 0.4, 0.7, 0.8, 0.8, 0.8},
                                    {-1.2, -1.2, -1.1, -0.9, -0.8, -0.5, -0.4, -0.3, -0.1, 0.2, 0.6, 0.7, 0.8, 0.8},
                                    {-1.2, -1.2, -1.2, -1, -0.9, -0.6, -0.5, -0.4, -0.2, 0.1, 0.4, 0.6, 0.7, 0.8}}};
constexpr std::array<double, 14> kCnl25Row{2.22, 1.65, 1.14, 0.77, 0.47, 0.25, 0.09, 0, -0.05, -0.03, 0.03, 0.09, 0.16, 0.25};
constexpr NonlinearTable kCnl25 = {{kCnl25Row, kCnl25Row, kCnl25Row}};
constexpr std::array<double, 14> kCnl35Row{-11.95, -7.92, -5.62, -2.58, -1.21, -0.66, -0.39, -0.19, -0.09, -0.03, 0.01, 0.02, 0.02, 0.02};
constexpr NonlinearTable kCnl35 = {{kCnl35Row, kCnl35Row, kCnl35Row}};

// These are the same Planck constants as kb1avh3's; avhtmp computes Te = c2 nu / ln(1 + c1 nu^3 /
// R) from them.
constexpr double kAvhrC1 = 1.1910659e-5;
constexpr double kAvhrC2 = 1.438833;
// If the slope word or the blackbody word equals this pattern, build_avhr leaves the whole
// infrared table at zero.
constexpr std::uint32_t kMissingWord = 0x80808080u;
constexpr std::string_view kAvhrType = "AVHR";
// A block holds eight 4-byte words. Directory word 50 must be exactly this size (one band's block)
// or five times it (all bands' blocks).
constexpr std::int32_t kAvhrBlockBytes = 32;

// Quadratic radiance correction a r^2 + b r + c by position 3..7 and channel 4, 5.
struct Quadratic {
    double a, b, c;
};
// Indexed [position - 3][channel - 2]. Only positions 3..7 and channels 2 and 3 (bands 4 and 5)
// get the correction r += a r^2 + b r + c.
constexpr std::array<std::array<Quadratic, 2>, 5> kQuadratic = {{
    {{{0.0004524, -0.0932, 4.76}, {0.0002811, -0.0659, 3.83}}},
    {{{0.00024532, -0.05411, 2.96}, {0.00014584, -0.03665, 2.25}}},
    {{{0.00075579, -0.15795, 8.22}, {0.00030976, -0.07318, 4.31}}},
    {{{0.00052337, -0.11069, 5.82}, {0.00017715, -0.0436, 2.67}}},
    {{{0.00054668, -0.11187, 5.70}, {0.00024985, -0.05991, 3.58}}},
}};

// The node pair of VALUE on an axis (0-based): both ends held.
template <std::size_t N>
void node_pair(const std::array<double, N>& nodes, double value, std::size_t& lo, std::size_t& hi)
{
    // Values at or below the first node collapse to node 0, and tdint then skips interpolation
    // along that axis.
    if (value <= nodes.front()) {
        lo = hi = 0;
        return;
    }
    if (value >= nodes.back()) {
        lo = hi = N - 1;
        return;
    }
    // The search stops at the first node not below the value. For 250 on kSceneNodes it stops at
    // 255 (index 5), giving lo 4 and hi 5 (245..255). A value equal to 215 gives lo 0 and hi 1,
    // and the weight lands exactly on node 1.
    std::size_t i = 1;
    while (i < N - 1 && !(value <= nodes[i])) ++i;
    lo = i - 1;
    hi = i;
}

bool visible_avhr_band(std::int32_t band) { return band == 1 || band == 2 || band == 6; }

// The table of one key from the block's eight words.
void build_avhr(CountTable& t, const std::array<std::int32_t, 8>& w, std::int32_t band, std::int32_t kind,
                std::int32_t position)
{
    // Zero-filling means any entry the loops below skip delivers 0. That covers count 0, count
    // 1023 for infrared, and every count when the coefficients are rejected.
    t.values.fill(0);
    // The band 3 slope word carries two more implied decimals than the other words.
    const double slope = w[0] / (band == 3 ? 1e7 : 1e5);
    const double intercept = w[1] / 1e5;
    const double slope2 = w[2] / 1e5;
    const double intercept2 = w[3] / 1e5;
    if (kind == kKindCounts) {
        // Each count keeps its bits shifted up by 5: count 1023 gives 32736.
        for (std::int32_t n = 0; n < kCounts; ++n) t.values[static_cast<std::size_t>(n)] = 32 * n;
        return;
    }
    if (visible_avhr_band(band)) {
        const bool dual = position >= 3;
        // A dual-slope spacecraft whose first or second slope word is not positive gets an
        // all-zero table.
        if (dual && (w[0] <= 0 || w[2] <= 0)) return;
        // The break is where the two lines cross. With intercept 0, intercept2 -50, slope 0.1 and
        // slope2 0.2 it is trunc(50 / 0.1) = 500, so counts 500 and above (n + 1 > 500) use the
        // second line.
        const std::int32_t split = dual ? hesk::trunc_int((intercept - intercept2) / (slope2 - slope)) : 0;
        for (std::int32_t n = 1; n < kCounts; ++n) {
            double albedo = dual && n + 1 > split ? slope2 * n + intercept2 : slope * n + intercept;
            albedo = std::clamp(albedo, 0.0, 100.0);
            // TEMP of a visible band is refused earlier in kb1calavhr, so only radiance and grey
            // reach here. An albedo of 37.456 gives 3746, and 100 gives grey trunc(255.5) = 255.
            t.values[static_cast<std::size_t>(n)] = kind == kKindRadiance
                                                         ? hesk::trunc_int(100.0 * albedo + 0.5)
                                                         : hesk::trunc_int(25.5 * std::sqrt(albedo) + 0.5);
        }
        return;
    }
    const double blackbody = w[6] / 100.0;
    // An infrared slope must be negative. A non-negative or missing slope, a missing blackbody
    // word or a zero blackbody temperature leaves the table at zero.
    if (w[0] >= 0 || static_cast<std::uint32_t>(w[0]) == kMissingWord ||
        static_cast<std::uint32_t>(w[6]) == kMissingWord || blackbody == 0.0)
        return;
    // Bands 3, 4, 5 become channels 1, 2, 3 of kSpacecraft, kQuadratic and the nonlinear tables.
    const std::int32_t channel = band - 2;
    const double scale = band == 3 ? 1000.0 : 100.0;
    for (std::int32_t n = 1; n < kCounts - 1; ++n) {
        double r = slope * n + intercept;
        if (position >= 3 && channel >= 2) {
            const Quadratic& q = kQuadratic[static_cast<std::size_t>(position - 3)][static_cast<std::size_t>(channel - 2)];
            r += q.a * r * r + q.b * r + q.c;
        }
        // A negative radiance is held at 0, so radiance delivers 0 and avhtmp returns 0 K for it.
        r = std::max(r, 0.0);
        double v = 0.0;
        if (kind == kKindRadiance) {
            v = scale * r;
        } else {
            // position + 7 maps positions 1..7 onto constant rows 8..14. Only AVHR indexes 8 and 9
            // then get the nonlinearity correction.
            const double temp = avhtmp(Family::Avhr, position + 7, channel, r, blackbody);
            if (kind == kKindTemp) {
                v = 10.0 * temp;
            } else {
                std::int32_t grey = 0;
                ImCalSupport::gryscl(static_cast<float>(temp), grey);
                v = grey;
            }
        }
        // nint rounds to nearest, unlike the truncations used for the visible values.
        t.values[static_cast<std::size_t>(n)] = hesk::nint(v);
    }
}

}  // namespace

const NonlinearTable* nonlinear_table(std::int32_t k, std::int32_t channel) noexcept
{
    // Rows are spacecraft indexes 5..9 and columns are channels 1..3. Only index 9 has a channel 1
    // table, and index 6 uses kCnl12 for both channels 2 and 3.
    static constexpr std::array<std::array<const NonlinearTable*, 3>, 5> kWhich = {{
        {nullptr, &kCnl11, &kCnl21},
        {nullptr, &kCnl12, &kCnl12},
        {nullptr, &kCnl13, &kCnl23},
        {nullptr, &kCnl14, &kCnl24},
        {&kCnl35, &kCnl15, &kCnl25},
    }};
    // Any index or channel outside the table answers nullptr, and avhtmp then applies no
    // correction.
    if (k < 5 || k > 9 || channel < 1 || channel > 3) return nullptr;
    return kWhich[static_cast<std::size_t>(k - 5)][static_cast<std::size_t>(channel - 1)];
}

double tdint(const NonlinearTable& table, double blackbody, double scene) noexcept
{
    std::size_t j0 = 0, j1 = 0, i0 = 0, i1 = 0;
    node_pair(kBlackbodyNodes, blackbody, j0, j1);
    node_pair(kSceneNodes, scene, i0, i1);
    // Along the blackbody axis at both scene nodes.
    double at_i0 = table[j0][i0];
    double at_i1 = table[j0][i1];
    // When the blackbody temperature is held at an end node, j0 equals j1 and the row at j0 is
    // used unchanged.
    if (j0 != j1) {
        const double f = (blackbody - kBlackbodyNodes[j0]) / (kBlackbodyNodes[j1] - kBlackbodyNodes[j0]);
        at_i0 += f * (table[j1][i0] - table[j0][i0]);
        at_i1 += f * (table[j1][i1] - table[j0][i1]);
    }
    if (i0 == i1) return at_i0;
    // Example: scene 250 between 245 and 255 gives g = 0.5, the mean of the two
    // blackbody-interpolated values.
    const double g = (scene - kSceneNodes[i0]) / (kSceneNodes[i1] - kSceneNodes[i0]);
    return at_i0 + g * (at_i1 - at_i0);
}

double avhtmp(Family family, std::int32_t k, std::int32_t channel, double radiance, double blackbody) noexcept
{
    const std::int32_t limit = family == Family::Avhr ? kSpacecraftRows : 9;
    // The limit is noted before clamping: an index above it borrows the last row's constants but
    // gets no nonlinearity correction.
    const bool limited = k > limit;
    k = std::clamp(k, 1, limit);
    if (channel < 1 || channel > 3 || !(radiance > 0.0)) return 0.0;
    const SpacecraftRow& row = kSpacecraft[static_cast<std::size_t>(k - 1)];
    const auto c = static_cast<std::size_t>(channel - 1);
    const double hwn = row.hwn[c];
    // With an infinite radiance the ratio vanishes and the logarithm is 0. The check below then
    // returns 0 instead of dividing by it, and it also catches NaN.
    const double log_term = std::log(1.0 + kAvhrC1 * hwn * hwn * hwn / radiance);
    if (!(log_term > 0.0)) return 0.0;
    // Te = c2 nu / ln(...) is turned into the band-corrected temperature b1 + b2 Te.
    double t = row.b1[c] + row.b2[c] * (kAvhrC2 * hwn / log_term);
    const bool corrected = family == Family::Avhr ? (k == 8 || k == 9) : k >= 5;
    if (blackbody != 0.0 && !limited && corrected) {
        // The scene axis of the correction is the uncorrected temperature itself. A blackbody
        // temperature of 0 means no correction.
        if (const NonlinearTable* table = nonlinear_table(k, channel)) t += tdint(*table, blackbody, t);
    }
    return t;
}

CountTable& count_slot(std::span<CountTable> tables, std::uint64_t& builds, std::int32_t spacecraft,
                       std::int32_t band, std::int32_t kind, std::span<const std::int32_t> words,
                       std::size_t compared, bool& rebuild)
{
    CountTable* slot = nullptr;
    // A key match wins even if its words differ; the word comparison below then forces a rebuild
    // in place.
    for (CountTable& t : tables)
        if (t.used && t.spacecraft == spacecraft && t.band == band && t.kind == kind) {
            slot = &t;
            break;
        }
    rebuild = slot == nullptr;
    if (slot == nullptr) {
        for (CountTable& t : tables)
            if (!t.used) {
                slot = &t;
                break;
            }
    }
    // The slot with the smallest build order is taken over only when every slot is in use.
    if (slot == nullptr)
        slot = &*std::min_element(tables.begin(), tables.end(),
                                  [](const CountTable& a, const CountTable& b) { return a.built < b.built; });
    // Only the first COMPARED words decide a rebuild. kb1calavhr passes 4, so a line that differs
    // only in a later word, such as the blackbody word, reuses the table already built.
    const std::size_t n = std::min({compared, words.size(), slot->words.size()});
    if (!rebuild && !std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n), slot->words.begin()))
        rebuild = true;
    if (rebuild) {
        slot->used = true;
        slot->spacecraft = spacecraft;
        slot->band = band;
        slot->kind = kind;
        slot->words.fill(0);
        std::copy_n(words.begin(), std::min(words.size(), slot->words.size()), slot->words.begin());
        // builds only grows, so a larger built value always means a more recent build.
        slot->built = ++builds;
    }
    return *slot;
}

std::int32_t avhr_position(std::int32_t id) noexcept
{
    if (id == 62) return 1;
    // Id 63 falls through to 0, as does every id outside 62 and 64..69.
    if (id >= 64 && id <= 69) return id - 62;
    return 0;
}

std::int32_t kb1iniavhr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    const auto size_ok = [](std::int32_t b) { return b == 1 || b == 2 || b == 4; };
    // src is the stored size of a value in bytes and dst the delivered size.
    const std::int32_t src = iopt[ImCalContract::kOptPrec];
    const std::int32_t dst = iopt[ImCalContract::kOptSpac];
    if (!size_ok(src) || !size_ok(dst) || cin != kRaw) return -1;
    std::int32_t kind = 0;
    if (cout == kRad || cout == kRefl) kind = kKindRadiance;
    else if (cout == kTemp && dst >= 2) kind = kKindTemp;
    else if (cout == kBrit || cout == kModb) kind = kKindGrey;
    else if (cout == kRaw) kind = kKindCounts;
    if (kind == 0) return -1;
    // The state changes only on success, so a failed init leaves any earlier set-up in force.
    s.kind = kind;
    s.src = src;
    s.dst = dst;
    return 0;
}

std::int32_t kb1calavhr(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // Each refusal zero-fills the line in the delivered size and returns -1, with one error line
    // per area.
    const auto refuse = [&](const std::string& reason, std::int32_t values) {
        return ImCalContract::refuse_line(s.refusals, kAvhrType, idir, reason, values, s.src, s.dst, ibuf);
    };
    // An empty or negative value count returns 0 without touching the buffer or the state.
    if (nval < 1) return 0;
    if (iband == ImCalContract::unit_word("ALL ")) {
        // Directory word 14 (taken as at least 1) multiplies the count, capped at INT32_MAX so the
        // product cannot overflow.
        const std::int32_t values = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(nval) * std::max(idir(14), 1), INT32_MAX));
        return refuse("the band word ALL is not converted", values);
    }
    // kind 0 means no init has succeeded yet.
    if (s.kind == 0 || !ImCalContract::line_fits(nval, s.src, s.dst, ibuf))
        return refuse("buffer or set-up unusable", nval);
    if (s.src == 1) return refuse("stored values of 1 byte hold no count", nval);
    if (iband < 1 || iband > 6) return refuse("band " + std::to_string(iband) + " has no conversion", nval);

    // Once the sixth slot has been used, every table is forgotten at the start of the next call,
    // so slots refill from the first.
    if (s.tables.back().used) {
        for (CountTable& t : s.tables) t.used = false;
    }
    // For RAW the words stay zero, so every RAW table of a spacecraft and band shares the same key
    // words.
    std::array<std::int32_t, 8> w{};
    if (s.kind != kKindCounts) {
        const std::int64_t start = ImCalContract::prefix_cal_start(idir);
        std::int64_t at = start;
        // With all five blocks present, band b reads the block at (b - 1) x 32 bytes, and band 6
        // reads band 3's block.
        if (idir(50) == 5 * kAvhrBlockBytes) at += static_cast<std::int64_t>(kAvhrBlockBytes) * ((iband == 6 ? 3 : iband) - 1);
        else if (idir(50) != kAvhrBlockBytes)
            return refuse("calibration part of " + std::to_string(idir(50)) + " bytes", nval);
        if (start < 0 || !ImCalContract::prefix_words(prefix, at, w)) return refuse("line prefix too short for its coefficients", nval);
        if (avhr_position(idir(3)) == 0)
            return refuse("unidentified spacecraft id " + std::to_string(idir(3)), nval);
        if (w[0] == 0 || w[1] == 0) return refuse("zero slope or intercept", nval);
        if (s.kind == kKindTemp && visible_avhr_band(iband))
            return refuse("no TEMP for the visible band " + std::to_string(iband), nval);
    }
    bool rebuild = false;
    // The key holds the spacecraft id, not its position, together with the band, the kind and the
    // first four words.
    CountTable& t = count_slot(s.tables, s.builds, idir(3), iband, s.kind, w, 4, rebuild);
    if (rebuild) build_avhr(t, w, iband, s.kind, avhr_position(idir(3)));
    // mavhtb replaces the nval values of ibuf in place with table entries, reading src-byte values
    // and writing dst-byte ones.
    ImCalTables::mavhtb(nval, s.src, s.dst, ibuf.data(), t.values);
    return 0;
}

std::int32_t count_units(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout,
                         bool (*visible_band)(std::int32_t), std::span<const ImCalContract::UnitAnswer, 3> visible,
                         std::string_view radiance_label, std::int32_t radiance_band3)
{
    using ImCalContract::UnitAnswer;
    using ImCalContract::unit_word;
    const bool keys = cfunc == unit_word("KEYS");
    if (keys || cfunc == unit_word("INFO")) {
        // KEYS carries the band in input word 4 and INFO in word 1. A shorter input answers -1.
        const std::size_t at = keys ? 3 : 0;
        if (iin.size() <= at) return -1;
        const std::int32_t band = iin[at];
        // Only INFO range-checks the band; KEYS passes any band to visible_band.
        if (!keys && (band < 1 || band > 12)) return -2;
        if (visible_band(band)) {
            ImCalContract::answer_units(iout, visible, !keys);
        } else {
            // The radiance scale matches build_avhr's: x1,000 for band 3 when the caller passes
            // 1000, and x100 for bands 4 and 5.
            const std::int32_t r = band == 3 ? radiance_band3 : (band == 4 || band == 5) ? 100 : 1;
            const std::array<UnitAnswer, 4> infrared{
                {{"RAW ", "    ", 1}, {"RAD ", radiance_label, r}, {"TEMP", "K   ", 10}, {"BRIT", "    ", 1}}};
            ImCalContract::answer_units(iout, infrared, !keys);
        }
        return 0;
    }
    if (cfunc == unit_word("BRKP")) return -3;  // no breakpoint table is kept
    return -1;
}

std::int32_t kb1optavhr(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    static constexpr std::array<ImCalContract::UnitAnswer, 3> kVisible{
        {{"RAW ", "    ", 1}, {"REFL", " %  ", 100}, {"BRIT", "    ", 1}}};
    // The visible test counts every band up to 2, including 0 and negative bands, as visible, plus
    // band 6.
    return count_units(cfunc, iin, iout, [](std::int32_t band) { return band <= 2 || band == 6; }, kVisible, "mW**", 1000);
}

}  // namespace kb1avhr
