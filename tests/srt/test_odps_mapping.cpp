// Mapping of a user profile onto the internal pressure grid of a pressure-space
// coefficient set and back: averaging weights, surface cases, path secants,
// interpolation indices, and the tangent-linear and adjoint forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_CoordinateMapping.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
namespace cm = ODPS_CoordinateMapping;
using odps_test::near;

constexpr double kR = 0.02927139804435391;
constexpr double kVirt = 0.0006077907198777926;

// Takes the natural log of each element in iteration order, because the mapping and the reference
// weights below both work in ln p rather than in pressure.
std::vector<double> logs(const hesk::Array<double, 1>& a)
{
    std::vector<double> v;
    for (double x : a) v.push_back(std::log(x));
    return v;
}

// The weights of source layers at X2 in the target layer k at X1, from the test's own
// trapezoidal integration of the triangular kernel times the source profile's hat
// functions (linear in ln p between source nodes), over the kernel's part inside the
// source range.
std::vector<double> reference_weights(const std::vector<double>& X1, const std::vector<double>& X2, std::size_t k)
{
    const std::size_t nT = X1.size(), nS = X2.size();
    double z2 = X1[k];
    // The top layer has no layer above it, so its lower kernel corner is X1[1] mirrored about
    // X1[0]; for X1 = {0, 1, 2, 3} this gives z1 = -1.
    const double z1 = k == 0 ? 2 * X1[0] - X1[1] : X1[k - 1];
    // The bottom layer's upper corner mirrors z1 about the last node; for X1 = {0, 1, 2, 3} and k
    // = 3, z1 = 2 gives z3 = 4.
    double z3 = k == nT - 1 ? 2 * X1[nT - 1] - z1 : X1[k + 1];
    // The kernel ends at the source's last node; when that is above the peak, the peak
    // moves there and only the rising edge remains.
    z3 = std::min(z3, X2[nS - 1]);
    if (X2[nS - 1] <= z2) z2 = z3 = X2[nS - 1];
    // Triangular kernel: zero at or below z1 and above z3, rising to 1 at z2. When z2 equals z3,
    // every x past z2 is already caught by the x > z3 test, so the falling branch never divides by
    // zero.
    auto K = [&](double x) {
        if (x <= z1 || x > z3) return 0.0;
        if (x <= z2) return (x - z1) / (z2 - z1);
        return (z3 - x) / (z3 - z2);
    };
    // Hat function of source node j: linear in ln p up to 1 at X2[j] and down to 0 at its
    // neighbours. The first and last nodes have only one side, and the final test gives 1 exactly
    // on the node.
    auto hat = [&](std::size_t j, double x) {
        if (j > 0 && x >= X2[j - 1] && x <= X2[j]) return (x - X2[j - 1]) / (X2[j] - X2[j - 1]);
        if (j + 1 < nS && x >= X2[j] && x <= X2[j + 1]) return (X2[j + 1] - x) / (X2[j + 1] - X2[j]);
        return x == X2[j] ? 1.0 : 0.0;
    };
    // Cut points are the kernel corners plus every source node, so no segment contains a kink of
    // either factor. std::set sorts them and drops duplicates, so coinciding points make no
    // zero-width segments.
    std::set<double> cuts = {z1, z2, z3};
    cuts.insert(X2.begin(), X2.end());
    std::vector<double> pts;
    for (double c : cuts)
        if (c >= std::max(z1, X2[0]) && c <= std::min(z3, X2[nS - 1])) pts.push_back(c);
    std::vector<double> w(nS, 0.0);
    for (std::size_t p = 0; p + 1 < pts.size(); ++p) {
        const double a = pts[p], b = pts[p + 1];
        // Trapezoid rule on segment [a, b]: half its width times the sum of kernel times hat at
        // both ends, added to every source node's weight.
        for (std::size_t j = 0; j < nS; ++j) w[j] += 0.5 * (b - a) * (K(a) * hat(j, a) + K(b) * hat(j, b));
    }
    double s = 0;
    for (double x : w) s += x;
    // The sum is zero when fewer than two cuts survive, i.e. the kernel misses the source range.
    // z3 < X2[0] means the kernel lies at lower pressure than the source top.
    if (s == 0.0) {
        // No overlap: the kernel lies wholly above or below the source layers.
        w[z3 < X2[0] ? 0 : nS - 1] = 1.0;
        s = 1.0;
    }
    // Normalising makes the weights sum to 1 even where the kernel is cut off by the source range.
    for (double& x : w) x /= s;
    return w;
}

TEST(OdpsLayerAverage, WeightsAreTheTrapezoidalIntegralOfTheKernel)
{
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    const std::vector<double> X1 = logs(tc.Ref_Pressure);
    // User grids: finer than the internal one, starting below its top and ending above
    // its bottom, and coarser, reaching beyond both ends.
    for (const auto& levels : {odps_test::log_levels(1.0, 800.0, 37), odps_test::log_levels(0.01, 1200.0, 9)}) {
        const auto atm = odps_test::profile(levels);
        const std::vector<double> X2 = logs(atm.Pressure);
        const auto nT = static_cast<std::int64_t>(X1.size()), nS = static_cast<std::int64_t>(X2.size());
        // W(j, k) is the weight of source node j in target layer k, both counted from 1; I(1, k)
        // and I(2, k) give the first and last source index that layeravg fills for layer k.
        hesk::Array<double, 2> W(nS, nT);
        hesk::Array<std::int32_t, 2> I(2, nT);
        ASSERT_EQ(cm::layeravg(X1, X2, W, I), SUCCESS);
        for (std::int64_t k = 1; k <= nT; ++k) {
            const auto ref = reference_weights(X1, X2, static_cast<std::size_t>(k - 1));
            double sum = 0.0;
            for (std::int64_t j = I(1, k); j <= I(2, k); ++j) sum += W(j, k);
            // Sums only the filled band; a band whose weights do not add to 1 fails here before
            // the per-node comparison.
            EXPECT_NEAR(sum, 1.0, 1e-14) << k;
            for (std::int64_t j = 1; j <= nS; ++j) {
                // Entries outside the band are never written by layeravg, so they count as zero,
                // matching the reference's zero weights away from the kernel.
                const double got = (j >= I(1, k) && j <= I(2, k)) ? W(j, k) : 0.0;
                EXPECT_NEAR(got, ref[static_cast<std::size_t>(j - 1)], 1e-13) << "layer " << k << " source " << j;
            }
        }
    }
}

TEST(OdpsLayerAverage, EqualUserPressuresFail)
{
    // Captures the error text layeravg prints, so its three lines can be checked below.
    srt_test::StdoutCapture cap;
    const std::vector<double> X1 = {0.0, 1.0, 2.0, 3.0};
    // The repeated 1.1 makes a zero-width source interval, which triggers the dx <= 0 error.
    const std::vector<double> X2 = {0.2, 1.1, 1.1, 2.5, 3.0};
    hesk::Array<double, 2> W(5, 4);
    hesk::Array<std::int32_t, 2> I(2, 4);
    EXPECT_EQ(cm::layeravg(X1, X2, W, I), FAILURE);
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].find(" SUBLAYER: ERROR: dx is <=0. dx = "), 0u) << lines[0];
    // Which half of the kernel meets the pair first decides the order of the nodes.
    EXPECT_TRUE(lines[1].find(" z1,z2,z3 = ") == 0 || lines[1].find(" z3,z2,z1 = ") == 0) << lines[1];
    EXPECT_NE(lines[2].find("px2(j),px2(j+1)    = "), std::string::npos);

    // The mapping passes the failure on.
    auto tc = odps_test::generator_set({0.02}, {0.1});
    auto levels = odps_test::log_levels(0.05, 1050.0, 30);
    auto atm = odps_test::profile(levels);
    // Copies one user pressure onto the next, giving the same zero-width interval inside a full
    // map_input call.
    atm.Pressure(12) = atm.Pressure(11);
    const std::int32_t n = tc.n_Layers;
    hesk::Array<double, 1> T(n), ulp, rlp, sec(n);
    hesk::Array<double, 2> A(n, 3);
    ulp.allocate_bounds({0}, {30});
    rlp.allocate_bounds({0}, {n});
    std::int32_t h2o = 0;
    ODPS_Predictor_Define::PAFV none;
    EXPECT_EQ(cm::map_input(atm, tc, odps_test::geometry(0.0), T, A, ulp, rlp, sec, h2o, none), FAILURE);
}

// Everything map_input gives, for a profile and a geometry.
struct Mapped {
    hesk::Array<double, 1> T, ulp, rlp, sec;
    hesk::Array<double, 2> A;
    std::int32_t h2o = 0;
    std::int32_t status = 0;
};

// Allocates every output on the internal grid, with ulp spanning user levels 0 to n_Layers and rlp
// spanning internal levels 0 to n. It passes a local empty PAFV when none is given and returns the
// status without checking it.
Mapped map(const ODPS_Define::ODPS& tc, const SRT_Atmosphere_Define::SRT_Atmosphere& atm, double zenith,
           double altitude = 0.0, ODPS_Predictor_Define::PAFV* pafv = nullptr)
{
    Mapped m;
    const std::int32_t n = tc.n_Layers;
    m.T.allocate(n);
    m.sec.allocate(n);
    m.A.allocate(n, tc.n_Absorbers);
    m.ulp.allocate_bounds({0}, {atm.n_Layers});
    m.rlp.allocate_bounds({0}, {n});
    ODPS_Predictor_Define::PAFV none;
    m.status = cm::map_input(atm, tc, odps_test::geometry(zenith, altitude), m.T, m.A, m.ulp, m.rlp, m.sec, m.h2o,
                             pafv ? *pafv : none);
    return m;
}

TEST(OdpsMapInput, CoincidingLayersGiveTheUserValuesBack)
{
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    const std::int32_t n = tc.n_Layers;
    std::vector<double> levels;
    // User level pressures are copied from the internal levels, so every user layer's kernel has
    // exactly the same corners as the internal one.
    for (std::int32_t k = 0; k <= n; ++k) levels.push_back(tc.Ref_Level_Pressure(k));
    // Temperature linear in ln p, water vapour doubled, ozone halved.
    auto atm = odps_test::profile(levels, 0.0, 2.0, 0.5);
    for (std::int32_t k = 1; k <= n; ++k) {
        atm.Pressure(k) = tc.Ref_Pressure(k);
        atm.Temperature(k) = 250.0 + 5.0 * std::log(atm.Pressure(k));
    }
    const Mapped m = map(tc, atm, 0.0);
    ASSERT_EQ(m.status, SUCCESS);
    // The test expects map_input to report the water-vapour absorber at index 1.
    EXPECT_EQ(m.h2o, 1);
    for (std::int32_t k = 1; k <= n; ++k) {
        // Exact equality: when the grids coincide, the averaging must reproduce user values bit
        // for bit, not just approximately.
        EXPECT_EQ(m.T(k), atm.Temperature(k)) << k;
        for (std::int32_t j = 1; j <= 3; ++j) EXPECT_EQ(m.A(k, j), atm.Absorber(k, j)) << k;
        // Zenith 0: every secant is exactly 1.
        EXPECT_EQ(m.sec(k), 1.0);
    }
    // With identical levels, the user and reference level ln-pressure arrays must agree at every
    // level.
    for (std::int32_t k = 0; k <= n; ++k) EXPECT_EQ(m.ulp(k), m.rlp(k));

    // On a finer grid that does not coincide, the linear profile is averaged, not
    // returned: the asymmetric kernels of the unevenly spaced internal layers move it.
    auto fine = odps_test::profile(odps_test::log_levels(0.05, 1100.0, 47));
    for (std::int32_t k = 1; k <= 47; ++k) fine.Temperature(k) = 250.0 + 5.0 * std::log(fine.Pressure(k));
    const Mapped f = map(tc, fine, 0.0);
    int moved = 0;
    // The end layers are skipped because their kernels use the extrapolated corners.
    for (std::int32_t k = 2; k < n; ++k)
        if (std::fabs(f.T(k) - (250.0 + 5.0 * std::log(tc.Ref_Pressure(k)))) > 1e-9) ++moved;
    // Requires at least one interior layer to differ from the linear profile, so the averaging is
    // shown to act.
    EXPECT_GT(moved, 0);
}

TEST(OdpsMapInput, ProfilesShorterThanTheGridTakeTheirEndValues)
{
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    const std::int32_t n = tc.n_Layers;
    // User profile from 5 to 600 hPa.
    const auto atm = odps_test::profile(odps_test::log_levels(5.0, 300.0, 15), 3.0);
    const Mapped m = map(tc, atm, 30.0);
    ASSERT_EQ(m.status, SUCCESS);
    const double xu1 = std::log(atm.Pressure(1)), xun = std::log(atm.Pressure(15));
    int above = 0, below = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        // Same corner extrapolation as reference_weights; for k = n, z3 is a placeholder that is
        // never read, because the above-check requires k < n.
        const double z1 = k == 1 ? 2 * std::log(tc.Ref_Pressure(1)) - std::log(tc.Ref_Pressure(2))
                                 : std::log(tc.Ref_Pressure(k - 1));
        const double z3 = k == n ? 0.0 : std::log(tc.Ref_Pressure(k + 1));
        // The whole kernel lies at lower pressure than the profile's first layer, so only the top
        // user value can contribute.
        if (k < n && z3 < xu1) {
            ++above;
            EXPECT_EQ(m.T(k), atm.Temperature(1)) << k;
            EXPECT_EQ(m.A(k, 2), atm.Absorber(1, 2)) << k;
        }
        // The kernel starts below the profile's last layer, so the last user value is taken as is.
        if (z1 >= xun) {
            ++below;
            EXPECT_EQ(m.T(k), atm.Temperature(15)) << k;
            EXPECT_EQ(m.A(k, 1), atm.Absorber(15, 1)) << k;
        }
    }
    // The counts confirm both end cases occurred, so the loop cannot pass vacuously.
    EXPECT_GT(above, 3);
    EXPECT_GT(below, 1);
}

// Heights of the internal levels from the reference profile, brought to the surface as
// the mapping does, and the secants that follow; computed here independently.
std::vector<double> expected_secants(const ODPS_Define::ODPS& tc, double ps, double zenith_deg, double altitude_m)
{
    const std::int32_t n = tc.n_Layers;
    std::vector<double> z(static_cast<std::size_t>(n) + 1, 0.0);
    // Heights build upward from z[n] = 0 at the bottom level. Each layer adds kR·(1 +
    // kVirt·q)·T·ln(p_k/p_{k-1}), which is positive because level pressure rises with k.
    for (std::int32_t k = n; k >= 1; --k)
        z[static_cast<std::size_t>(k - 1)] = z[static_cast<std::size_t>(k)] +
                                             kR * (1 + kVirt * tc.Ref_Absorber(k, 1)) * tc.Ref_Temperature(k) *
                                                 std::log(tc.Ref_Level_Pressure(k) / tc.Ref_Level_Pressure(k - 1));
    // The altitude is converted to the same units as the 6370 radius and the heights.
    const double h = altitude_m / 1000.0;
    double shift;
    // Strictly greater: a surface exactly on the last level takes the interpolation branch, where
    // w = 0 and kb = n give zs = z[n] = 0 and shift = h.
    if (ps > tc.Ref_Level_Pressure(n)) {
        shift = tc.Ref_Temperature(n) * std::log(1013.0 / tc.Ref_Level_Pressure(n)) * kR;
    } else {
        std::int32_t kb = n;
        double w = 0.0;
        for (std::int32_t k = 1; k <= n; ++k)
            if (ps <= tc.Ref_Level_Pressure(k) && ps > tc.Ref_Level_Pressure(k - 1)) {
                kb = k;
                // w is the ln-p fraction from the layer's bottom level: 0 when ps equals p(k),
                // rising to 1 at p(k-1).
                w = std::log(tc.Ref_Level_Pressure(k) / ps) /
                    std::log(tc.Ref_Level_Pressure(k) / tc.Ref_Level_Pressure(k - 1));
                break;
            }
        const double zs = z[static_cast<std::size_t>(kb)] -
                          w * (z[static_cast<std::size_t>(kb)] - z[static_cast<std::size_t>(kb - 1)]);
        // The shift moves the whole height profile so that the surface height zs lands on the
        // given altitude.
        shift = h - zs;
    }
    // Zenith angles above 63.6122 degrees are clamped, so the 70-degree case yields the same
    // secants as 63.6122.
    const double s = std::sin(std::min(zenith_deg, 63.6122) * M_PI / 180.0);
    std::vector<double> sec;
    for (std::int32_t k = 1; k <= n; ++k) {
        // v is the sine of the local zenith at the layer's lower level, scaled by radius ratio (R
        // + h)/(R + z); the secant is then 1/sqrt(1 - v²).
        const double v = (6370.0 + h) * s / (6370.0 + z[static_cast<std::size_t>(k)] + shift);
        sec.push_back(1.0 / std::sqrt(1.0 - v * v));
    }
    return sec;
}

TEST(OdpsMapInput, SurfaceCasesShiftTheHeights)
{
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    const struct {
        double ps, altitude, zenith;
    } cases[] = {
        {850.0, 1500.0, 50.0},    // surface inside the grid, between two internal levels
        {1100.0, 300.0, 40.0},    // surface at the last internal level: z(n) = altitude
        {1090.0, 0.0, 70.0},      // zenith beyond the transmittance limit
        {1150.0, 2000.0, 55.0},   // below the grid: the 1013 hPa shift, altitude unused
    };
    for (const auto& c : cases) {
        auto levels = odps_test::log_levels(0.05, c.ps, 40);
        // The last level is set to ps exactly, so rounding inside log_levels cannot move the
        // surface off the intended case.
        levels.back() = c.ps;
        const auto atm = odps_test::profile(levels);
        const Mapped m = map(tc, atm, c.zenith, c.altitude);
        ASSERT_EQ(m.status, SUCCESS);
        const auto want = expected_secants(tc, c.ps, c.zenith, c.altitude);
        for (std::int32_t k = 1; k <= tc.n_Layers; ++k)
            EXPECT_NEAR(m.sec(k), want[static_cast<std::size_t>(k - 1)], 1e-12) << c.ps << " layer " << k;
    }
    // Below the grid the surface altitude does not matter.
    const auto low = odps_test::profile(odps_test::log_levels(0.05, 1150.0, 40));
    const Mapped a = map(tc, low, 55.0, 0.0), b = map(tc, low, 55.0, 3000.0);
    for (std::int32_t k = 1; k <= tc.n_Layers; ++k) EXPECT_NE(a.sec(k), b.sec(k));
}

TEST(OdpsMapInput, AbsorbersByIdWithLimits)
{
    auto tc = odps_test::generator_set({0.02}, {0.1});
    const std::int32_t n = tc.n_Layers;
    // Ozone missing from the profile, water vapour zero, CO2 given first.
    auto atm = odps_test::profile(odps_test::log_levels(0.05, 1100.0, 30), 0.0, 0.0, 1.0, {2, 1});
    for (std::int32_t k = 1; k <= n; ++k) {
        // Odd layers get a water-vapour minimum of 1e-3 and even layers get 0, so the even layers
        // fall to the epsilon floor instead.
        tc.Min_Absorber(k, 1) = k % 2 ? 1e-3 : 0.0;
        tc.Min_Absorber(k, 2) = 1e9;  // would apply if the absorber were mapped
        // The ozone maximum of 300 caps the reference amount that the missing absorber falls back
        // to.
        tc.Max_Absorber(k, 3) = 300.0;
    }
    ODPS_Predictor_Define::PAFV s;
    // The PAFV stores forward-pass state, including the clipped amounts and the absorber mapping,
    // which the adjoint call below reads.
    ODPS_Predictor_Define::allocate_pafv(n, 3, 30, 0, s);
    const Mapped m = map(tc, atm, 0.0, 0.0, &s);
    ASSERT_EQ(m.status, SUCCESS);
    for (std::int32_t k = 1; k <= n; ++k) {
        // The zero water vapour is raised to 1e-3 on odd layers and to the double epsilon floor on
        // even ones.
        EXPECT_EQ(m.A(k, 1), k % 2 ? 1e-3 : 2.220446049250313e-16) << k;
        EXPECT_EQ(m.A(k, 2), tc.Ref_Absorber(k, 2)) << k;
        EXPECT_EQ(m.A(k, 3), 300.0) << k;
        EXPECT_EQ(s.Mapped_Absorber(k, 1), m.A(k, 1));
    }
    // Internal absorber 1 comes from user column 2, internal 2 is absent (-1), and internal 3
    // comes from user column 1.
    EXPECT_EQ(s.User_Absorber_Index(1), 2);
    EXPECT_EQ(s.User_Absorber_Index(2), -1);
    EXPECT_EQ(s.User_Absorber_Index(3), 1);
    EXPECT_EQ(s.H2O_Index, 1);

    // The adjoint: nothing for the missing absorber, nothing where the amount sits at
    // the machine-epsilon floor, but an amount raised to a larger minimum passes.
    auto atm_ad = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
    hesk::Array<double, 1> T_AD(n);
    hesk::Array<double, 2> A_AD(n, 3);
    // Unit adjoints everywhere: the averaging weights of each internal layer sum to 1, so every
    // layer whose amount is not held at the floor passes exactly 1 back to the user layers.
    A_AD.fill(1.0);
    T_AD.fill(1.0);
    cm::map_input_ad(atm, tc, T_AD, A_AD, atm_ad, s);
    double wv = 0.0, co2 = 0.0;
    for (std::int32_t j = 1; j <= 30; ++j) {
        wv += atm_ad.Absorber(j, 2);
        co2 += atm_ad.Absorber(j, 1);
    }
    // Integer division counts the odd layers from 1 to n; for n = 5 it gives 3.
    EXPECT_NEAR(wv, (n + 1) / 2, 1e-12);  // the odd layers only
    EXPECT_NEAR(co2, n, 1e-12);
    // The adjoint consumes its inputs and leaves them zero.
    for (double x : A_AD) EXPECT_EQ(x, 0.0);
    for (double x : T_AD) EXPECT_EQ(x, 0.0);
}

TEST(OdpsInterpolation, IndicesAtAndBeyondBothEnds)
{
    const std::vector<double> X = {1, 2, 3, 4};
    const std::vector<double> U = {0.5, 1, 2.5, 3, 4, 5};
    hesk::Array<std::int32_t, 2> idx;
    idx.allocate_bounds({1, 0}, {2, 5});
    cm::compute_interp_index(X, U, idx);
    // Indices are 1-based into X. Below the first node gives {1,1}; on an interior node gives the
    // interval below it (3 gives {2,3}); beyond the last node gives {4,4}.
    const int want[6][2] = {{1, 1}, {1, 2}, {2, 3}, {2, 3}, {3, 4}, {4, 4}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(idx(1, i), want[i][0]) << i;
        EXPECT_EQ(idx(2, i), want[i][1]) << i;
    }
    const std::vector<double> Y = {10, 20, 40, 80};
    std::vector<double> out(6);
    cm::interpolate_profile(idx, Y, X, U, out);
    // 0.5 and 1 give 10; 2.5 is halfway between 20 and 40, giving 30; 3 gives 40; 4 and 5 give 80,
    // beyond the end clamping to the last value.
    const double expect[6] = {10, 10, 30, 40, 80, 80};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(i)], expect[i]);
}

// ---------------------------------------------------------------------------------
// Tangent-linear and adjoint forms: <TL dx, dy> = <dx, AD dy>, and TL against central
// differences of the forward.

std::vector<double> random_vector(std::mt19937& g, std::size_t n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(g);
    return v;
}

// Iterates over the length of a, so b must be at least as long.
double dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

TEST(OdpsMappingLinearForms, InterpolationTwins)
{
    std::mt19937 g(7);
    const std::vector<double> X = {0.0, 0.7, 1.5, 2.0, 3.1};
    const std::vector<double> U = {-0.5, 0.0, 0.3, 1.5, 1.9, 2.4, 3.1, 4.0};
    const std::vector<double> Y = {1.0, 3.0, -2.0, 0.5, 4.0};
    // Indices are computed once and reused under perturbation, so finite differences keep the same
    // intervals as the linear forms.
    hesk::Array<std::int32_t, 2> idx(2, 8);
    cm::compute_interp_index(X, U, idx);
    const auto dY = random_vector(g, 5), dU = random_vector(g, 8), dX = random_vector(g, 5), w = random_vector(g, 8);
    // Form 1 perturbs Y only, form 2 perturbs Y and U, and form 3 perturbs Y and X, matching the
    // arguments of each tangent-linear routine.
    auto fwd = [&](double h, int form) {
        std::vector<double> Yp(Y), Xp(X), Up(U), out(8);
        for (std::size_t i = 0; i < 5; ++i) {
            Yp[i] += h * dY[i];
            if (form == 3) Xp[i] += h * dX[i];
        }
        if (form == 2)
            for (std::size_t i = 0; i < 8; ++i) Up[i] += h * dU[i];
        cm::interpolate_profile(idx, Yp, Xp, Up, out);
        return dot(out, w);
    };
    for (int form = 1; form <= 3; ++form) {
        // wad is a copy of w because the adjoint routines consume their input; the loop below
        // checks it was zeroed.
        std::vector<double> tl(8), yad(5, 0.0), xad(5, 0.0), uad(8, 0.0), wad(w);
        if (form == 1) {
            cm::interpolate_profile_f1_tl(idx, Y, X, U, dY, tl);
            cm::interpolate_profile_f1_ad(idx, Y, X, U, wad, yad);
        } else if (form == 2) {
            cm::interpolate_profile_f2_tl(idx, Y, X, U, dY, dU, tl);
            cm::interpolate_profile_f2_ad(idx, Y, X, U, wad, yad, uad);
        } else {
            cm::interpolate_profile_f3_tl(idx, Y, X, U, dY, dX, tl);
            cm::interpolate_profile_f3_ad(idx, Y, X, U, wad, yad, xad);
        }
        const double lhs = dot(tl, w);
        const double rhs = dot(dY, yad) + (form == 2 ? dot(dU, uad) : 0.0) + (form == 3 ? dot(dX, xad) : 0.0);
        EXPECT_TRUE(near(lhs, rhs, 1e-13)) << form << ": " << lhs << " " << rhs;
        EXPECT_TRUE(near(odps_test::central_difference([&](double h) { return fwd(h, form); }, 1e-6), lhs, 1e-7))
            << form;
        for (double x : wad) EXPECT_EQ(x, 0.0);
    }
}

TEST(OdpsMappingLinearForms, HeightTwins)
{
    std::mt19937 g(11);
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    const std::size_t n = static_cast<std::size_t>(tc.n_Layers);
    std::vector<double> P(tc.Ref_Level_Pressure.begin(), tc.Ref_Level_Pressure.end());
    std::vector<double> T(tc.Ref_Temperature.begin(), tc.Ref_Temperature.end());
    // Reads n consecutive values starting at Ref_Absorber(1, 1), taken here as the first
    // absorber's column.
    std::vector<double> Q(&tc.Ref_Absorber(1, 1), &tc.Ref_Absorber(1, 1) + n);
    // w has n + 1 entries, one per level height that the routines return.
    const auto dT = random_vector(g, n), dQ = random_vector(g, n), w = random_vector(g, n + 1);
    std::vector<double> ztl(n + 1), tad(n, 0.0), qad(n, 0.0), wad(w);
    cm::geopotential_height_tl(P, T, Q, dT, dQ, ztl);
    cm::geopotential_height_ad(P, T, Q, wad, tad, qad);
    const double lhs = dot(ztl, w), rhs = dot(dT, tad) + dot(dQ, qad);
    EXPECT_TRUE(near(lhs, rhs, 1e-13)) << lhs << " " << rhs;
    auto fwd = [&](double h) {
        std::vector<double> Tp(T), Qp(Q), z(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            Tp[i] += h * dT[i];
            Qp[i] += h * dQ[i];
        }
        // The surface height is 0, matching the zero-height bottom level used in the linear forms.
        cm::geopotential_height(P, Tp, Qp, 0.0, z);
        return dot(z, w);
    };
    EXPECT_TRUE(near(odps_test::central_difference(fwd, 1e-3), lhs, 1e-8));
    for (double x : wad) EXPECT_EQ(x, 0.0);
}

TEST(OdpsMappingLinearForms, MapInputTwins)
{
    std::mt19937 g(3);
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    const std::int32_t n = tc.n_Layers, nU = 33;
    const auto atm = odps_test::profile(odps_test::log_levels(0.3, 1020.0, nU), 2.0, 1.3, 0.8);
    ODPS_Predictor_Define::PAFV s;
    ODPS_Predictor_Define::allocate_pafv(n, 3, nU, 0, s);
    // Passing the PAFV records the forward state that map_input_tl and map_input_ad both read, so
    // this run must come first.
    const Mapped m = map(tc, atm, 20.0, 0.0, &s);
    ASSERT_EQ(m.status, SUCCESS);
    // Perturbations in the atmosphere and adjoints on the internal grid.
    auto atm_tl = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_tl);
    for (std::int32_t j = 1; j <= nU; ++j) {
        atm_tl.Temperature(j) = random_vector(g, 1)[0];
        // Absorber perturbations are 1e-3 of each amount, small enough that the finite-difference
        // step of 1e-2 keeps amounts positive.
        for (std::int32_t i = 1; i <= 3; ++i) atm_tl.Absorber(j, i) = 1e-3 * atm.Absorber(j, i) * random_vector(g, 1)[0];
    }
    hesk::Array<double, 1> T_TL(n), T_AD(n), wT(n);
    hesk::Array<double, 2> A_TL(n, 3), A_AD(n, 3), wA(n, 3);
    for (double& x : wT) x = random_vector(g, 1)[0];
    for (double& x : wA) x = random_vector(g, 1)[0];
    cm::map_input_tl(atm, tc, atm_tl, T_TL, A_TL, s);
    // The weights are copied into the adjoint inputs because map_input_ad zeroes them.
    T_AD = wT;
    A_AD = wA;
    auto atm_ad = atm;
    SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
    cm::map_input_ad(atm, tc, T_AD, A_AD, atm_ad, s);
    double lhs = 0, rhs = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        lhs += T_TL(k) * wT(k);
        for (std::int32_t i = 1; i <= 3; ++i) lhs += A_TL(k, i) * wA(k, i);
    }
    for (std::int32_t j = 1; j <= nU; ++j) {
        rhs += atm_tl.Temperature(j) * atm_ad.Temperature(j);
        for (std::int32_t i = 1; i <= 3; ++i) rhs += atm_tl.Absorber(j, i) * atm_ad.Absorber(j, i);
    }
    EXPECT_TRUE(near(lhs, rhs, 1e-13)) << lhs << " " << rhs;
    auto fwd = [&](double h) {
        auto a = atm;
        for (std::int32_t j = 1; j <= nU; ++j) {
            a.Temperature(j) += h * atm_tl.Temperature(j);
            for (std::int32_t i = 1; i <= 3; ++i) a.Absorber(j, i) += h * atm_tl.Absorber(j, i);
        }
        // The forward runs pass no PAFV, so they leave the recorded state from the first run
        // untouched.
        const Mapped mm = map(tc, a, 20.0);
        double v = 0;
        for (std::int32_t k = 1; k <= n; ++k) {
            v += mm.T(k) * wT(k);
            for (std::int32_t i = 1; i <= 3; ++i) v += mm.A(k, i) * wA(k, i);
        }
        return v;
    };
    EXPECT_TRUE(near(odps_test::central_difference(fwd, 1e-2), lhs, 1e-9));
}

}  // namespace

}  // namespace HESK_TEST_FILE
