/*
 * Estimates snow emissivity at AMSU channel frequencies. pravel_amsu_snowem checks which inputs
 * lie in range and runs the first method that applies. Each method turns brightness temperatures
 * (with ts, or with land-model output) into a five-element estimate vector. Every method passes
 * that vector to em_interpolate, which repairs out-of-order entries, picks or accepts a snow type,
 * shifts that type's ten-point default spectrum onto the estimates and interpolates it to the
 * requested frequency. amsu_abts classifies by the threshold table and passes a fixed type; the
 * other paths, as called here, start undetermined and rely on a distance search that can fail. The
 * result, or the default-spectrum value, then gets one angle correction for both polarisations.
 */
#include "srt/PRAVEL_AMSU_SnowEM_Module.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "srt/PRAVEL_LandEM_Module.hpp"
#include "srt/PRAVEL_Sensor_Emissivity_Utility.hpp"
#include "srt/PRAVEL_SnowEM_Parameters.hpp"

namespace PRAVEL_AMSU_SnowEM_Module {
namespace {

namespace P = PRAVEL_SnowEM_Parameters;

// Frequencies at which amsu_alandem_snow runs the land model; their results fill estimate slots 1,
// 3 and 4 in that order, through slot in ems_adjust.
constexpr std::array<double, 3> snow_adjust_frequency = {31.4, 89.0, 150.0};
// Positions (0-based) of the five estimates in the ten-frequency spectra.
constexpr std::array<std::size_t, 5> kSpectrumPosition = {4, 5, 6, 8, 9};
// Fraction of the way from the 31.4 GHz estimate toward the 150 GHz estimate at which adjust_e4
// places the 89 GHz estimate.
constexpr double kE4Weight = 0.5143338954468802;
// Fraction from e[1] toward e[3] used to rebuild the 50.3 GHz estimate when it is missing or out
// of order.
constexpr double kE3Weight = 0.6718750000000001;
// Fraction from a[3] toward e[1] used for spectrum position 4 when the 23.8 GHz estimate lies
// below a[3].
constexpr double kE5Weight = 0.5984251968503935;
// Start value of the nearest-type search: a type is taken only if its summed absolute difference
// is strictly below this, otherwise em_interpolate returns empty.
constexpr double kMaxDistance = 10.0;
// A shifted spectrum whose summed absolute misfit reaches this value is overwritten by the
// estimates themselves at the upper positions.
constexpr double kResidualLimit = 0.04;

// Discriminator k: d1 + d2 tb2 + d3 (tb1 - tb2) + d4 (tb2 - tb4) + d5 (tb2 - tb5)
//                  + d6 (tb3 - tb5) + d7 (tb4 - tb5) + d8 ts.
constexpr std::array<std::array<double, 8>, 5> snow_discriminator_coefficients = {{
    {0.03285557, 2.677179e-05, 0.004553101, 5.639352e-05, -0.0001825188, 0.0001636145, 1.680881e-05, -0.0001708405},
    {-0.04275539, -2.541453e-05, 0.0004154796, 0.0001703443, 0.004350142, 0.0002452873, -0.004748506, 0.0002293836},
    {-0.1870173, -0.0001061678, 0.0002364055, -2.834876e-05, 0.004899651, -0.0003418847, -0.0002312224, 0.00094986},
    {-0.2076519, 0.0008475901, -0.002072679, -0.002064717, 0.002600452, 0.002503923, 0.0005179711, 4.667157e-05},
    {-0.1442609, -8.075003e-05, -0.0001790933, -0.0001986887, 0.0005495115, -0.0005871732, 0.00451728, 0.0007204695},
}};
// Low-frequency index W: quadratic in tb1 and tb2 plus a ts term; the numbers equal the 31.4 GHz
// row of snow_ats_coefficients, so W is that estimate.
constexpr std::array<double, 6> snow_low_index_coefficients = {0.7963632, 0.00721558, -2.015921e-05, -0.001508286,
                                                               1.731405e-05, -0.004105358};
// High-frequency index X: a linear and a square coefficient for each of the five brightness
// temperatures in turn, with the ts coefficient last.
constexpr std::array<double, 12> snow_high_index_coefficients = {
    1.01216,      0.006100397, -1.774347e-05, -0.004028211, 1.22447e-05,  0.002345612,
    -5.376814e-06, -0.002795332, 8.072756e-06, 0.003529615,  1.955293e-06, -0.00494223};
// Last row of each of types 1..15 in the threshold table.
constexpr std::array<int, 15> snow_type_row_limits = {5, 10, 13, 16, 18, 24, 30, 31, 32, 33, 34, 35, 36, 37, 38};
// One row per candidate, with thresholds for W, X, d1+d2, d4+d5, the sum of all discriminators and
// tb5, tested by six_indices; -999.9 disables a test. Rows 1-5 belong to type 1, rows 6-10 to type
// 2, and so on through snow_type_row_limits.
constexpr std::array<std::array<double, 6>, 38> snow_type_thresholds = {{
    {0.88, 0.86, -999.9, 0.01, 0.01, 200.0},
    {0.88, 0.85, -999.9, 0.06, 0.1, 200.0},
    {0.88, 0.83, -0.02, 0.12, 0.16, 204.0},
    {0.9, 0.89, -999.9, -999.9, -999.9, -999.9},
    {0.92, 0.85, -999.9, -999.9, -999.9, -999.9},
    {0.84, 0.83, -999.9, 0.08, 0.1, 195.0},
    {0.85, 0.85, -999.9, 0.1, -999.9, 190.0},
    {0.86, 0.81, -999.9, 0.12, -999.9, 200.0},
    {0.86, 0.81, 0.0, 0.12, -999.9, 189.0},
    {0.9, 0.81, -999.9, -999.9, -999.9, 195.0},
    {0.8, 0.76, -999.9, 0.05, -999.9, 185.0},
    {0.82, 0.78, -999.9, -999.9, 0.25, 180.0},
    {0.9, 0.76, -999.9, -999.9, -999.9, 180.0},
    {0.89, 0.73, -999.9, 0.2, -999.9, -999.9},
    {0.89, 0.75, -999.9, -999.9, -999.9, -999.9},
    {0.93, 0.72, -999.9, -999.9, -999.9, -999.9},
    {0.82, 0.7, -999.9, 0.2, -999.9, 160.0},
    {0.83, 0.7, -999.9, -999.9, -999.9, 160.0},
    {0.75, 0.76, -999.9, 0.08, -999.9, 172.0},
    {0.77, 0.72, -999.9, 0.12, 0.15, 175.0},
    {0.78, 0.74, -999.9, -999.9, 0.2, 172.0},
    {0.8, 0.77, -999.9, -999.9, -999.9, 170.0},
    {0.82, -999.9, -999.9, 0.15, 0.22, 170.0},
    {0.82, 0.73, -999.9, -999.9, -999.9, 170.0},
    {0.75, 0.7, -999.9, 0.15, 0.25, 167.0},
    {0.77, 0.76, -999.9, -999.9, -999.9, -999.9},
    {0.8, 0.72, -999.9, -999.9, -999.9, -999.9},
    {0.77, 0.73, -999.9, -999.9, -999.9, -999.9},
    {0.81, 0.71, -999.9, -999.9, -999.9, -999.9},
    {0.82, 0.69, -999.9, -999.9, -999.9, -999.9},
    {0.88, 0.58, -999.9, -999.9, -999.9, -999.9},
    {0.73, 0.67, -999.9, -999.9, -999.9, -999.9},
    {0.83, 0.66, -999.9, -999.9, -999.9, -999.9},
    {0.82, 0.6, -999.9, -999.9, -999.9, -999.9},
    {0.77, 0.6, -999.9, -999.9, -999.9, -999.9},
    {0.77, 0.7, -999.9, -999.9, -999.9, -999.9},
    {-999.9, 0.55, -999.9, -999.9, -999.9, -999.9},
    {0.74, -999.9, -999.9, -999.9, -999.9, -999.9},
}};

// Regression rows: c1 + sum over i of (c(2i) t_i + c(2i+1) t_i^2), with n_k terms.
struct Row {
    // c[0] is the constant, and c[2i-1] and c[2i] are the linear and square coefficients of
    // t[i-1]; a ts coefficient sits at c[2n+1], so n = 2 puts it at c[5].
    std::array<double, 11> c;
    // Number of brightness temperatures read, t[0] to t[n-1]; the caller's array must hold at
    // least n values.
    int n;
};
// Rows for 23.8, 31.4, 50.3, 89 and 150 GHz on the combined five-value tb; the 150 GHz row has n =
// 5 and so reads tb[4].
constexpr std::array<Row, 5> snow_ab_coefficients = {{
    {{-1.32604, 0.02475904, -5.741361e-05, -0.0188965, 6.177911e-05, 0.01451121, -4.925512e-05}, 3},
    {{-1.250541, 0.01911161, -5.460238e-05, -0.01266388, 5.745064e-05, 0.01313985, -4.574811e-05}, 3},
    {{-1.246754, 0.02368658, -8.061774e-05, -0.03206323, 0.0001148107, 0.02688353, -7.358356e-05}, 3},
    {{-1.27878, 0.01625141, -4.764536e-05, -0.01475181, 5.107766e-05, 0.01083021, -4.154825e-05, 0.007703879,
      -6.351148e-06},
     4},
    {{-1.691077, 0.03352403, -7.310338e-05, -0.04396138, 0.0001028994, 0.02301014, -7.07081e-05, 0.01270231,
      -2.139023e-05, -0.002257991, 1.269419e-05},
     5},
}};
// The same form on tba with a final term c(2n + 2) ts.
constexpr std::array<Row, 5> snow_ats_coefficients = {{
    {{0.8210105, 0.01216432, -2.113875e-05, -0.006416648, 1.809047e-05, -0.004206605}, 2},
    {{0.7963632, 0.00721558, -2.015921e-05, -0.001508286, 1.731405e-05, -0.004105358}, 2},
    {{1.72416, 0.005556665, -2.915872e-05, -0.01146713, 4.724243e-05, 0.003851791, -5.581535e-08, -0.005413451}, 3},
    {{0.9962065, 0.0001584161, -3.988934e-06, 0.003427638, -5.084836e-06, -0.0006178904, 1.115315e-06, 0.0009440962,
      9.711384e-06, -0.004259102},
     4},
    {{-0.05244422, 0.02025879, -3.739231e-05, -0.02922355, 5.810726e-05, 0.01376275, -3.757061e-05, 0.006434187,
      6.190403e-07, -0.002944785},
     4},
}};
// For the four AMSU-A values alone: every row has n of at most 4, so regress never reads past
// tba[3]; the 50.3 GHz row pads its fourth term with zeros, so tba[3] adds nothing.
constexpr std::array<Row, 5> snow_amsua_coefficients = {{
    snow_ab_coefficients[0],
    snow_ab_coefficients[1],
    {{-1.246754, 0.02368658, -8.061774e-05, -0.03206323, 0.0001148107, 0.02688353, -7.358356e-05, 0.0, 0.0}, 4},
    snow_ab_coefficients[3],
    {{-1.624857, 0.03138243, -6.757028e-05, -0.04178496, 9.691893e-05, 0.02165964, -6.702349e-05, 0.01111658,
      -1.050708e-05},
     4},
}};
// Positions 2, 4, 5: c1 + c2 tbb1 + c3 tbb1^2 + c4 tbb2 + c5 tbb2^2 (+ c6 ts).
constexpr std::array<std::array<double, 6>, 3> snow_bts_coefficients = {{
    {0.3110967, 0.01100175, -1.677626e-05, -0.004020427, 9.24224e-06, -0.002363207},
    {1.148098, 0.001452926, 1.037081e-05, 0.001340696, -5.18564e-06, -0.004546382},
    {1.165323, -0.001030435, 4.828009e-06, 0.004851731, -2.588049e-06, -0.004990193},
}};
// Same layout as snow_bts_coefficients without the ts term; used when ts is out of range.
constexpr std::array<std::array<double, 5>, 3> snow_amsub_coefficients = {{
    {-0.4015636, 0.009297894, -1.305068e-05, 0.0003717131, -4.364877e-06},
    {-0.2229547, -0.001828402, 1.754807e-05, 0.009793681, -3.137189e-05},
    {-0.3395416, -0.004632656, 1.270735e-05, 0.01413038, -3.133239e-05},
}};
// correction = a1 + a2 ts + a3 D + a4 ts^2 + a5 D^2 + a6 e, per adjust frequency.
constexpr std::array<std::array<double, 6>, 3> snow_angle_coefficients = {{
    {2.306844, -0.007287718, -0.0006433248, 1.664216e-05, 4.766508e-07, -1.754184},
    {3.152527, -0.0182367, -0.0009535361, 3.675516e-05, 9.609477e-07, -1.113725},
    {3.492495, -0.02184545, 6.536696e-05, 4.464352e-05, -6.305717e-08, -1.221087},
}};

// An exact comparison works because the missing slots are assigned the constant directly, not
// computed.
bool present(double e) { return e != MISSING; }

// Evaluates one Row; a nullptr ts drops the trailing term, so the same Row type serves fits with
// and without ts.
double regress(const Row& r, const double* t, const double* ts)
{
    double v = r.c[0];
    for (int i = 1; i <= r.n; ++i) {
        const double x = t[i - 1];
        v += r.c[static_cast<std::size_t>(2 * i - 1)] * x + r.c[static_cast<std::size_t>(2 * i)] * x * x;
    }
    if (ts != nullptr) v += r.c[static_cast<std::size_t>(2 * r.n + 1)] * *ts;
    return v;
}

// Linear interpolation over the ten frequencies with lower <= F < upper, the last
// value from 150 GHz, and below 4.9 GHz the extrapolation of the first two values held
// within [0.8, 1].
double spectrum_value(const P::Spectrum10& a, double F)
{
    const auto& f = P::frequency_default;
    // At or above the last frequency the last value is held, with no upward extrapolation.
    if (F >= f[9]) return a[9];
    if (F <= f[0]) {
        // Linear extrapolation from the first two points, then clamped.
        const double e = a[0] + (a[1] - a[0]) * (F - f[0]) / (f[1] - f[0]);
        return std::max(std::min(e, 1.0), 0.8);
    }
    // Scan for f[k] <= F < f[k+1]; it stops by k = 8 because F < f[9] here.
    std::size_t k = 0;
    while (!(F < f[k + 1])) ++k;
    return a[k] + (a[k + 1] - a[k]) * (F - f[k]) / (f[k + 1] - f[k]);
}

void adjust_e4(std::array<double, 5>& e)
{
    if (e[1] < e[3]) e[3] = e[1] + (e[4] - e[1]) * kE4Weight;
}

// True only when each of the n values lies strictly inside (lo, hi); a NaN fails the test.
bool in_range(const double* tb, int n, double lo, double hi)
{
    for (int k = 0; k < n; ++k)
        if (!(tb[k] > lo && tb[k] < hi)) return false;
    return true;
}

}  // namespace

// Value of the fourth default spectrum at the frequency; pravel_amsu_snowem uses it as the
// fallback emissivity.
double em_initialization(double Frequency) { return spectrum_value(P::snow_emiss_default[3], Frequency); }

// Example with the first table row {0.88, 0.86, -999.9, 0.01, 0.01, 200}: W = 0.9, X = 0.87, index
// 3 = 0.0, index 4 = 0.005 and tb5 = 210 pass all six tests, and index 2 passes because its
// threshold is the sentinel.
std::array<bool, 6> six_indices(const std::array<double, 6>& Index, const std::array<double, 6>& Threshold)
{
    std::array<bool, 6> pass{};
    for (std::size_t k = 0; k < 6; ++k) {
        // Compared exactly with MISSING, so only the literal sentinel disables a test.
        if (Threshold[k] == MISSING)
            pass[k] = true;
        else if (k == 0 || k == 1 || k == 5)
            pass[k] = Index[k] >= Threshold[k];
        else
            pass[k] = Index[k] <= Threshold[k];
    }
    return pass;
}

std::optional<double> em_interpolate(double Frequency, std::array<double, 5>& e, int& Snow_Type)
{
    // Done first so that the 50.3 GHz check below compares against the corrected 89 GHz value.
    adjust_e4(e);
    if (present(e[2])) {
        // e[2] is kept only if e[1] >= e[2] - 0.01 and e[3] <= e[2] - 0.01. For example, 0.80,
        // 0.79, 0.75 gives g = 0.78 and keeps 0.79, while e[3] = 0.785 would replace it.
        const double g = e[2] - 0.01;
        if (e[1] < g || e[3] > g) e[2] = e[1] + (e[3] - e[1]) * kE3Weight;
    }
    // A missing 23.8 GHz estimate limits all matching to positions 1, 3 and 4, which every method
    // fills.
    const bool full = present(e[0]);
    // The estimates in use: all five, or those at 31.4, 89 and 150 GHz.
    constexpr std::array<std::size_t, 5> kAll = {0, 1, 2, 3, 4};
    constexpr std::array<std::size_t, 3> kPartial = {1, 3, 4};
    const std::span<const std::size_t> positions = full ? std::span<const std::size_t>(kAll)
                                                        : std::span<const std::size_t>(kPartial);
    // Sum of absolute differences between the estimates in use and a spectrum at their matching
    // positions, found through kSpectrumPosition.
    auto distance = [&](const P::Spectrum10& s) {
        double d = 0.0;
        for (const std::size_t p : positions) d += std::fabs(e[p] - s[kSpectrumPosition[p]]);
        return d;
    };
    // Only an undetermined type is searched; a type passed in, as from amsu_abts, is used as it
    // is, so that path never returns empty. Ties keep the lower type number because the comparison
    // is strict.
    if (Snow_Type == UNDETERMINED_TYPE) {
        double best = kMaxDistance;
        for (int t = 1; t <= 16; ++t) {
            const double d = distance(P::snow_emiss_default[static_cast<std::size_t>(t - 1)]);
            if (d < best) {
                best = d;
                Snow_Type = t;
            }
        }
        if (Snow_Type == UNDETERMINED_TYPE) return std::nullopt;
    }
    // Snow_Type must be 1 to 16 here, because it indexes the table directly.
    const P::Spectrum10& s = P::snow_emiss_default[static_cast<std::size_t>(Snow_Type - 1)];
    // The spectrum is moved so that its 31.4 GHz point equals e[1]. For example, s[5] = 0.80 and
    // e[1] = 0.76 lower every point by 0.04 before the clamp to [0.3, 1].
    const double shift = e[1] - s[5];
    P::Spectrum10 a{};
    for (std::size_t q = 0; q < 10; ++q) a[q] = std::max(std::min(s[q] + shift, 1.0), 0.3);
    // Misfit of the shifted spectrum at the positions in use; position 5 adds nothing unless the
    // clamp moved it.
    double residual = 0.0;
    for (const std::size_t p : positions) residual += std::fabs(a[kSpectrumPosition[p]] - e[p]);
    // On a poor fit, positions 5 to 9 take values from the estimates, position 4 too when e[0]
    // exists, and position 7 copies position 6; positions 0 to 3 keep the shifted spectrum.
    if (residual >= kResidualLimit) {
        if (full) a[4] = e[0] >= a[3] ? e[0] : a[3] + (e[1] - a[3]) * kE5Weight;
        a[5] = e[1];
        a[6] = present(e[2]) ? e[2] : e[1] + (e[3] - e[1]) * kE3Weight;
        a[7] = a[6];
        a[8] = e[3];
        a[9] = e[4];
    }
    return spectrum_value(a, Frequency);
}

std::optional<double> amsu_ab(double Frequency, const double* tb, int& Snow_Type)
{
    // tb must hold five values, because the 150 GHz row reads tb[4].
    std::array<double, 5> e{};
    for (std::size_t k = 0; k < 5; ++k) e[k] = regress(snow_ab_coefficients[k], tb, nullptr);
    return em_interpolate(Frequency, e, Snow_Type);
}

std::optional<double> amsu_ats(double Frequency, const double* tba, double ts, int& Snow_Type)
{
    std::array<double, 5> e{};
    // Each row adds its ts term; tba supplies at most four values.
    for (std::size_t k = 0; k < 5; ++k) e[k] = regress(snow_ats_coefficients[k], tba, &ts);
    return em_interpolate(Frequency, e, Snow_Type);
}

std::optional<double> amsu_amsua(double Frequency, const double* tba, int& Snow_Type)
{
    std::array<double, 5> e{};
    for (std::size_t k = 0; k < 5; ++k) e[k] = regress(snow_amsua_coefficients[k], tba, nullptr);
    adjust_e4(e);
    // This check is stricter than em_interpolate's own: the 50.3 GHz estimate is rebuilt unless
    // e[1] >= e[2] >= e[3], and em_interpolate then applies both of its rules again.
    if (e[1] < e[2] || e[2] < e[3]) e[2] = e[1] + (e[3] - e[1]) * kE3Weight;
    return em_interpolate(Frequency, e, Snow_Type);
}

namespace {
// The three AMSU-B estimates at positions 2, 4, 5 and their use.
std::optional<double> amsub_estimates(double Frequency, const double* tbb, const double* ts, int& Snow_Type)
{
    // Only tbb[0] and tbb[1] are read.
    const double b1 = tbb[0], b2 = tbb[1];
    std::array<double, 3> v{};
    for (std::size_t k = 0; k < 3; ++k) {
        if (ts != nullptr) {
            const auto& c = snow_bts_coefficients[k];
            v[k] = c[0] + c[1] * b1 + c[2] * b1 * b1 + c[3] * b2 + c[4] * b2 * b2 + c[5] * *ts;
        } else {
            const auto& c = snow_amsub_coefficients[k];
            v[k] = c[0] + c[1] * b1 + c[2] * b1 * b1 + c[3] * b2 + c[4] * b2 * b2;
        }
    }
    // The 23.8 and 50.3 GHz slots stay MISSING, so em_interpolate matches on three positions and
    // builds position 6 from e[1] and e[3].
    std::array<double, 5> e = {MISSING, v[0], MISSING, v[1], v[2]};
    adjust_e4(e);
    return em_interpolate(Frequency, e, Snow_Type);
}
}  // namespace

std::optional<double> amsu_bts(double Frequency, const double* tbb, double ts, int& Snow_Type)
{
    // The two AMSU-B entry points differ only in whether a ts pointer is given, and that pointer
    // selects the coefficient set.
    return amsub_estimates(Frequency, tbb, &ts, Snow_Type);
}

std::optional<double> amsu_amsub(double Frequency, const double* tbb, int& Snow_Type)
{
    return amsub_estimates(Frequency, tbb, nullptr, Snow_Type);
}

std::optional<double> ems_adjust(double Observation_Angle, double Frequency, double Snow_Depth, double ts,
                                 const std::array<double, 3>& ev, const std::array<double, 3>& eh, int& Snow_Type)
{
    // At angle 0 the weight w is 0, so only the vertical value counts; the horizontal share grows
    // with the sine of the angle.
    const double s = 0.8843688431334463 * std::sin(0.05483108924772865 * Observation_Angle);
    const double w = s * s;
    std::array<double, 5> e = {MISSING, 0.0, MISSING, 0.0, 0.0};
    constexpr std::array<std::size_t, 3> slot = {1, 3, 4};
    for (std::size_t k = 0; k < 3; ++k) {
        // Polarisation mix at the observation angle, then corrected by a quadratic in ts and snow
        // depth and a linear term in m itself.
        const double m = (1.0 - w) * ev[k] + w * eh[k];
        const auto& a = snow_angle_coefficients[k];
        e[slot[k]] = m + a[0] + a[1] * ts + a[2] * Snow_Depth + a[3] * ts * ts + a[4] * Snow_Depth * Snow_Depth +
                     a[5] * m;
    }
    return em_interpolate(Frequency, e, Snow_Type);
}

std::optional<double> amsu_alandem_snow(double Observation_Angle, double Frequency, double Snow_Depth, double ts,
                                        int& Snow_Type)
{
    // Reset so that em_interpolate picks the type by distance; any value passed in is discarded.
    Snow_Type = UNDETERMINED_TYPE;
    std::array<double, 3> ev{}, eh{};
    // Dry, unvegetated land with soil and land temperature both set to ts; the land model writes H
    // before V, hence the order eh[k], ev[k].
    for (std::size_t k = 0; k < 3; ++k)
        PRAVEL_LandEM_Module::pravel_landem(Observation_Angle, snow_adjust_frequency[k], 0.0, 0.0, ts, ts, Snow_Depth,
                                            eh[k], ev[k]);
    return ems_adjust(Observation_Angle, Frequency, Snow_Depth, ts, ev, eh, Snow_Type);
}

std::optional<double> amsu_abts(double Frequency, const double* tb, double ts, int& Snow_Type)
{
    // tb is the combined five-value array: four AMSU-A values, then the AMSU-B one.
    const double t1 = tb[0], t2 = tb[1], t3 = tb[2], t4 = tb[3], t5 = tb[4];
    std::array<double, 5> d{};
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& c = snow_discriminator_coefficients[k];
        d[k] = c[0] + c[1] * t2 + c[2] * (t1 - t2) + c[3] * (t2 - t4) + c[4] * (t2 - t5) + c[5] * (t3 - t5) +
               c[6] * (t4 - t5) + c[7] * ts;
    }
    const auto& l = snow_low_index_coefficients;
    const double W = l[0] + l[1] * t1 + l[2] * t1 * t1 + l[3] * t2 + l[4] * t2 * t2 + l[5] * ts;
    const auto& h = snow_high_index_coefficients;
    const double X = h[0] + h[1] * t1 + h[2] * t1 * t1 + h[3] * t2 + h[4] * t2 * t2 + h[5] * t3 + h[6] * t3 * t3 +
                     h[7] * t4 + h[8] * t4 * t4 + h[9] * t5 + h[10] * t5 * t5 + h[11] * ts;
    // Index vector in the order the threshold rows expect; entry 5 is tb5 itself.
    const std::array<double, 6> index = {W, X, d[0] + d[1], d[3] + d[4], d[0] + d[1] + d[2] + d[3] + d[4], t5};

    // Type 16 stands when no row of types 1 to 15 passes all six tests.
    Snow_Type = 16;
    int first_row = 1;
    bool found = false;
    // Types are scanned in order and the first passing row wins; found stops both loops, so a
    // lower type takes precedence.
    for (int type = 1; type <= 15 && !found; ++type) {
        const int last_row = snow_type_row_limits[static_cast<std::size_t>(type - 1)];
        for (int row = first_row; row <= last_row && !found; ++row) {
            std::array<bool, 6> pass = six_indices(index, snow_type_thresholds[static_cast<std::size_t>(row - 1)]);
            // Per-type overrides applied after the table tests: type 5 adds two rejections, and
            // types 10 and 13 waive the W or X test.
            if (type == 5) {
                if (X > 0.75) pass[1] = false;
                if (index[3] > 0.2 && W > 0.88) pass[0] = false;
            } else if (type == 10) {
                if (W <= 0.83) pass[0] = true;
            } else if (type == 13) {
                if (X < 0.52) pass[1] = true;
            }
            if (std::all_of(pass.begin(), pass.end(), [](bool b) { return b; })) {
                Snow_Type = type;
                found = true;
            }
        }
        first_row = last_row + 1;
    }
    // Estimates derived from the indices; em_interpolate gets a fixed type here, so it never
    // searches and always returns a value.
    std::array<double, 5> e = {W + d[0], W, X + d[3], W - d[1], X};
    return em_interpolate(Frequency, e, Snow_Type);
}

void pravel_amsu_snowem(double Observation_Angle, double Angle, double Frequency, double Snow_Depth, double ts,
                        const double* tba, const double* tbb, double& esh, double& esv)
{
    // Fallback used when no method applies or the distance search fails.
    double em = em_initialization(Frequency);
    int type = UNDETERMINED_TYPE;
    // tbb[1] supplies the fifth value of the combined array read by amsu_abts and amsu_ab.
    const double tb[5] = {tba[0], tba[1], tba[2], tba[3], tbb[1]};

    // The bounds are strict except for snow depth, which is valid in [0, 3000); depth matters only
    // to the land-model fallback.
    const bool ts_ok = ts > 150.0 && ts < 290.0;
    const bool a_ok = in_range(tba, 4, 100.0, 290.0);
    const bool b_ok = in_range(tbb, 2, 100.0, 290.0);
    const bool depth_ok = !(Snow_Depth < 0.0 || Snow_Depth >= 3000.0);
    std::optional<double> v;
    // The first method that applies wins: ts with both sensors, ts with AMSU-A, both sensors,
    // AMSU-A alone, ts with AMSU-B, AMSU-B alone, and the land model last.
    if (ts_ok && a_ok && b_ok)
        v = amsu_abts(Frequency, tb, ts, type);
    else if (ts_ok && a_ok)
        v = amsu_ats(Frequency, tba, ts, type);
    else if (a_ok && b_ok)
        v = amsu_ab(Frequency, tb, type);
    else if (a_ok)
        v = amsu_amsua(Frequency, tba, type);
    else if (ts_ok && b_ok)
        v = amsu_bts(Frequency, tbb, ts, type);
    else if (b_ok)
        v = amsu_amsub(Frequency, tbb, type);
    else if (ts_ok && depth_ok)
        v = amsu_alandem_snow(Observation_Angle, Frequency, Snow_Depth, ts, type);
    if (v) em = *v;

    namespace U = PRAVEL_Sensor_Emissivity_Utility;
    // One correction d is subtracted for both polarisations, so esh and esv come out equal.
    const double d = U::angle_correction(Observation_Angle, Angle, Frequency, ts, 2.0, ts);
    esh = U::limit(em - d);
    esv = U::limit(em - d);
}

}  // namespace PRAVEL_AMSU_SnowEM_Module
