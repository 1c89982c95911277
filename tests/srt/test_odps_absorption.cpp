// Optical depth of the pressure-space model and its OPTRAN water-vapour line term:
// values against the test's own computation with the generator's set, the clipping of
// layer sums, user layers outside the grid, and the linear forms alone and chained.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODPS_Predictor.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
namespace aa = ODPS_AtmAbsorption;
namespace pdef = ODPS_Predictor_Define;
using odps_test::near;

// The path optical depth on the internal levels interpolated linearly in ln p onto the
// user levels (held at the ends), differenced into layers and divided by s.
std::vector<double> user_layers(const std::vector<double>& D, const ODPS_Define::ODPS& tc,
                                const SRT_Atmosphere_Define::SRT_Atmosphere& atm, double s)
{
    // D holds the cumulative path depth on the internal levels 0..n, so it must have n+1 entries,
    // D[0] for the top level and D[n] for the bottom.
    const std::int32_t n = tc.n_Layers;
    // at(p) interpolates D at pressure p: above the top internal level it returns D[0], below the
    // bottom one D[n], so user layers lying wholly outside the grid difference to zero.
    auto at = [&](double p) {
        const double x = std::log(p);
        if (p <= tc.Ref_Level_Pressure(0)) return D[0];
        if (p >= tc.Ref_Level_Pressure(n)) return D[static_cast<std::size_t>(n)];
        // The first internal level with pressure at or above p brackets p with level k-1; e.g.
        // levels 100 and 200 hPa and p = 141.42 hPa give a weight of one half, so the result is
        // the mean of D[k-1] and D[k].
        for (std::int32_t k = 1; k <= n; ++k)
            if (p <= tc.Ref_Level_Pressure(k)) {
                const double x1 = std::log(tc.Ref_Level_Pressure(k - 1)), x2 = std::log(tc.Ref_Level_Pressure(k));
                return D[static_cast<std::size_t>(k - 1)] +
                       (D[static_cast<std::size_t>(k)] - D[static_cast<std::size_t>(k - 1)]) * (x - x1) / (x2 - x1);
            }
        return 0.0;
    };
    std::vector<double> od;
    // Each user layer gets the depth at its bottom level minus the depth at its top level, divided
    // by s.
    for (std::int32_t k = 1; k <= atm.n_Layers; ++k)
        od.push_back((at(atm.Level_Pressure(k)) - at(atm.Level_Pressure(k - 1))) / s);
    return od;
}

// Keeps the predictor set and the optics of one forward run together, so a test can read both the
// secants and the depths.
struct Computed {
    pdef::ODPS_PredictorSet p;
    SRT_AtmScatter_Define::SRT_AtmScatter od;
};

// Sizes the predictor set for tc and the profile's layers, with saved forward values when pafv is
// true, then computes predictors and the channel's optical depths into r; a failed predictor call
// ends only this helper.
void forward(const ODPS_Define::ODPS& tc, const SRT_Atmosphere_Define::SRT_Atmosphere& atm, double zenith, Computed& r,
             bool pafv, std::int32_t channel)
{
    odps_test::allocate_for(tc, atm.n_Layers, r.p, pafv);
    r.od = odps_test::optics(atm.n_Layers);
    ASSERT_EQ(aa::odps_compute_predictors(tc, atm, odps_test::geometry(zenith), r.p), SUCCESS);
    aa::odps_compute_atmabsorption(tc, channel, r.p, r.od);
}

TEST(OdpsOpticalDepth, GeneratorSetAgainstOwnComputation)
{
    const auto tc = odps_test::generator_set({0.02, 0.05}, {0.0, 0.3});
    const std::int32_t n = tc.n_Layers;
    // Channel 2 on a profile whose layers are the internal ones (the mapped amounts are
    // the profile's), at zenith 0 (every secant 1).
    {
        std::vector<double> levels;
        for (std::int32_t k = 0; k <= n; ++k) levels.push_back(tc.Ref_Level_Pressure(k));
        auto atm = odps_test::profile(levels, 4.0, 1.7);
        for (std::int32_t k = 1; k <= n; ++k) atm.Pressure(k) = tc.Ref_Pressure(k);
        Computed r;
        forward(tc, atm, 0.0, r, true, 2);
        // Cumulative sum at zenith 0: layer i adds a + b * (absorber / reference absorber). For
        // example, a = 0.01, b = 0.02 and an absorber equal to its reference add 0.03.
        std::vector<double> D(1, 0.0);
        for (std::int32_t i = 1; i <= n; ++i) {
            // Coefficients of components 1 and 2 for channel 2, at layer i's offset from each
            // component's start in C.
            const double a = tc.C(tc.Pos_Index(1, 2) + i - 1), b = tc.C(tc.Pos_Index(2, 2) + i - 1);
            D.push_back(D.back() + a + b * atm.Absorber(i, 1) / tc.Ref_Absorber(i, 1));
        }
        // The secant is 1 at zenith 0, and the user levels coincide with the internal ones, so
        // each expected layer depth is just D[k] - D[k-1].
        const auto want = user_layers(D, tc, atm, 1.0);
        for (std::int32_t k = 1; k <= n; ++k)
            EXPECT_NEAR(r.od.Optical_Depth(k), want[static_cast<std::size_t>(k - 1)], 1e-14) << k;
    }
    // Channel 1 (no water-vapour term) on a profile of its own levels, partly outside
    // the grid, at 50 degrees: the path secant of each internal layer, the surface
    // secant for the division.
    for (const auto& levels : {odps_test::log_levels(0.01, 1200.0, 31), odps_test::log_levels(0.3, 700.0, 12)}) {
        const auto atm = odps_test::profile(levels);
        Computed r, plain;
        // The same profile is run twice, with and without saved forward values, so the two results
        // can be compared exactly.
        forward(tc, atm, 50.0, r, true, 1);
        forward(tc, atm, 50.0, plain, false, 1);
        std::vector<double> D(1, 0.0);
        for (std::int32_t i = 1; i <= n; ++i)
            D.push_back(D.back() + tc.C(tc.Pos_Index(1, 1) + i - 1) * r.p.Secant_Zenith(i));
        // Dividing by the surface secant 1/cos(50 deg), about 1.556, undoes the path scaling for
        // the layer depths.
        const auto want = user_layers(D, tc, atm, 1.0 / std::cos(50.0 * M_PI / 180.0));
        for (std::int32_t k = 1; k <= atm.n_Layers; ++k) {
            EXPECT_NEAR(r.od.Optical_Depth(k), want[static_cast<std::size_t>(k - 1)], 1e-14) << k;
            // The forward without saved values gives the same.
            EXPECT_EQ(plain.od.Optical_Depth(k), r.od.Optical_Depth(k));
            // Layers wholly above the first or below the last internal level get 0.
            if (atm.Level_Pressure(k) <= tc.Ref_Level_Pressure(0) || atm.Level_Pressure(k - 1) >= 1100.0) {
                EXPECT_EQ(r.od.Optical_Depth(k), 0.0) << k;
            }
        }
    }
}

TEST(OdpsOpticalDepth, LayerSumsAreClippedAndTheAdjointFollows)
{
    auto tc = odps_test::generator_set({0.02}, {0.0});
    const std::int32_t n = tc.n_Layers;
    // Layer sums (at secant 1) -0.3, 25, 20 and small values below.
    for (std::int32_t i = 1; i <= n; ++i) tc.C(tc.Pos_Index(1, 1) + i - 1) = 0.01f;
    tc.C(tc.Pos_Index(1, 1)) = -0.3f;
    tc.C(tc.Pos_Index(1, 1) + 1) = 25.0f;
    tc.C(tc.Pos_Index(1, 1) + 2) = 20.0f;
    std::vector<double> levels;
    for (std::int32_t k = 0; k <= n; ++k) levels.push_back(tc.Ref_Level_Pressure(k));
    auto atm = odps_test::profile(levels);
    for (std::int32_t k = 1; k <= n; ++k) atm.Pressure(k) = tc.Ref_Pressure(k);
    Computed r;
    forward(tc, atm, 0.0, r, true, 1);
    // The negative sum -0.3 is clipped to 0 and the sum 25 to 20, while 20 itself is kept, so the
    // clipping range is [0, 20].
    EXPECT_EQ(r.od.Optical_Depth(1), 0.0);
    // (The interpolation onto the coinciding user levels may round in the last place.)
    EXPECT_NEAR(r.od.Optical_Depth(2), 20.0, 1e-13);
    EXPECT_NEAR(r.od.Optical_Depth(3), 20.0, 1e-13);
    // 0.01f widened to double is about 0.0099999998, off by roughly 2.2e-10, so a 1e-9 tolerance
    // is used.
    EXPECT_NEAR(r.od.Optical_Depth(4), 0.01, 1e-9);

    pdef::ODPS_PredictorSet ad;
    odps_test::allocate_for(tc, n, ad, false);
    auto od_ad = odps_test::optics(n);
    od_ad.Optical_Depth.fill(1.0);
    // With every optical-depth adjoint 1, each unclipped layer's predictor adjoint receives its
    // coefficient, and clipped layers receive nothing.
    ASSERT_EQ(aa::odps_compute_atmabsorption_ad(tc, 1, r.p, od_ad, ad), SUCCESS);
    EXPECT_EQ(ad.Predictor_Value(1, 1, 1), 0.0);        // -0.3: no gradient
    EXPECT_EQ(ad.Predictor_Value(2, 1, 1), 0.0);        // 25: no gradient
    EXPECT_FLOAT_EQ(ad.Predictor_Value(3, 1, 1), 20.0);  // exactly 20 passes
    EXPECT_FLOAT_EQ(ad.Predictor_Value(4, 1, 1), 0.01f);
    // The optical-depth adjoints are consumed: reset to zero after use.
    for (double v : od_ad.Optical_Depth) EXPECT_EQ(v, 0.0);

    // A channel whose components all have no predictors gets zero everywhere.
    for (std::int32_t j = 1; j <= 5; ++j) tc.n_Predictors(j, 1) = 0;
    // r.od still holds the earlier depths, so all zeros show the call overwrites them rather than
    // adding to them.
    aa::odps_compute_atmabsorption(tc, 1, r.p, r.od);
    for (double v : r.od.Optical_Depth) EXPECT_EQ(v, 0.0);
}

TEST(OdpsOpticalDepth, EqualUserPressuresFailThePredictors)
{
    srt_test::StdoutCapture cap;
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    auto atm = odps_test::profile(odps_test::log_levels(0.05, 1050.0, 30));
    // Two equal user layer pressures make a sublayer width zero, which the predictor step reports
    // and refuses.
    atm.Pressure(15) = atm.Pressure(14);
    pdef::ODPS_PredictorSet p;
    odps_test::allocate_for(tc, 30, p, true);
    EXPECT_EQ(aa::odps_compute_predictors(tc, atm, odps_test::geometry(0.0), p), FAILURE);
    EXPECT_NE(cap.text().find("SUBLAYER: ERROR: dx is <=0."), std::string::npos);
    EXPECT_NE(cap.text().find("ODPS_Compute_Predictors(FAILURE)"), std::string::npos) << cap.text();
    // A record sized for another profile is refused too.
    pdef::ODPS_PredictorSet q;
    // A record allocated for 29 layers does not match the 30-layer profile, so the predictors
    // fail.
    odps_test::allocate_for(tc, 29, q, false);
    EXPECT_EQ(aa::odps_compute_predictors(tc, odps_test::profile(odps_test::log_levels(0.05, 1050.0, 30)),
                                          odps_test::geometry(0.0), q),
              FAILURE);
}

// ---------------------------------------------------------------------------------
// OPTRAN water-vapour line term.

// A set with one channel whose OPTRAN term uses predictor 10 (the water amount) with
// order 0 coefficients: LN_Chi = c00 + c10 X(k, 10).
ODPS_Define::ODPS optran_set(double c00, double c10)
{
    auto tc = odps_test::generator_set({0.02}, {0.1});
    // Adds an OPTRAN term that uses only predictor 10 at order 0; OC(1) and OC(2) are then its two
    // coefficients.
    odps_test::add_optran(tc, {10}, 0, 0.0);
    tc.OC(1) = c00;
    tc.OC(2) = c10;
    return tc;
}

TEST(OdpsOptranTerm, ChiIsClippedAtTwentyAndTheAdjointStopsThere)
{
    // With c00 = 0 and c10 = 1, LN_Chi equals predictor 10 directly.
    const auto tc = optran_set(0.0, 1.0);
    pdef::ODPS_PredictorSet p, ad;
    odps_test::allocate_for(tc, 4, p, true);
    odps_test::allocate_for(tc, 4, ad, false);
    const double ln_chi[4] = {25.0, 20.0, -25.0, 5.0};
    for (std::int32_t k = 1; k <= tc.n_Layers; ++k) {
        p.OPTRAN_Predictor_Value(k, 10) = ln_chi[(k - 1) % 4];
        // With a water amount of 1, each layer's added depth is Chi itself.
        p.Layer_Water_Amount(k) = 1.0;
    }
    hesk::Array<double, 1> tau(tc.n_Layers);
    aa::add_optran_wlood(tc, 1, p, tau);
    // Above 20 the fixed Chi 480000000 is used, exactly 20 still gives exp(20), and below -20
    // (layer 3) Chi is 0.
    EXPECT_EQ(tau(1), 480000000.0);
    EXPECT_EQ(tau(2), std::exp(20.0));
    EXPECT_EQ(tau(3), 0.0);
    EXPECT_EQ(tau(4), std::exp(5.0));
    hesk::Array<double, 1> tau_ad(tc.n_Layers);
    // Each layer's depth adjoint is 2, so a predictor adjoint is 2 * Chi * c10 and the
    // water-amount adjoint is 2 * Chi.
    tau_ad.fill(2.0);
    aa::add_optran_wlood_ad(tc, 1, p, tau_ad, ad);
    // Outside [-20, 20] no gradient reaches the predictors, but the water amount still
    // gets Chi times the adjoint.
    EXPECT_EQ(ad.OPTRAN_Predictor_Value(1, 10), 0.0);
    EXPECT_EQ(ad.OPTRAN_Predictor_Value(3, 10), 0.0);
    EXPECT_DOUBLE_EQ(ad.OPTRAN_Predictor_Value(2, 10), 2.0 * std::exp(20.0));
    EXPECT_DOUBLE_EQ(ad.OPTRAN_Predictor_Value(4, 10), 2.0 * std::exp(5.0));
    EXPECT_EQ(ad.Layer_Water_Amount(1), 2.0 * 480000000.0);
    EXPECT_EQ(ad.Layer_Water_Amount(3), 0.0);
    // Unlike the optical-depth adjoint in the full routine, tau_ad is left unchanged here.
    EXPECT_EQ(tau_ad(1), 2.0);  // read, not consumed

    // No predictors for the channel: nothing at all.
    auto none = tc;
    // A zero predictor count for channel 1 turns the OPTRAN term off, so the zero-filled tau stays
    // zero.
    none.OP_Index(0, 1) = 0;
    tau.fill(0.0);
    aa::add_optran_wlood(none, 1, p, tau);
    for (double v : tau) EXPECT_EQ(v, 0.0);
}

TEST(OdpsOptranTerm, DryProfileAddsNothing)
{
    // Both coefficients are nonzero, so only the zero water amount can keep the term from adding
    // anything.
    const auto tc = optran_set(3.0, 0.5);
    const std::int32_t n = tc.n_Layers;
    pdef::ODPS_PredictorSet p;
    odps_test::allocate_for(tc, 1, p, true);
    std::vector<double> T(tc.Ref_Temperature.begin(), tc.Ref_Temperature.end()), Q(static_cast<std::size_t>(n), 0.0);
    std::vector<double> S(static_cast<std::size_t>(n), 1.3);
    ODPS_Predictor::compute_predictor_optran(T, Q, {tc.Ref_Level_Pressure.data(), static_cast<std::size_t>(n) + 1},
                                             {tc.Ref_Pressure.data(), static_cast<std::size_t>(n)}, S, tc.Alpha,
                                             tc.Alpha_C1, tc.Alpha_C2, p);
    hesk::Array<double, 1> tau(n);
    tau.fill(0.25);
    aa::add_optran_wlood(tc, 1, p, tau);
    // Every tau keeps its 0.25, so a dry profile adds nothing even with a nonzero LN_Chi.
    for (double v : tau) EXPECT_EQ(v, 0.25);
}

// ---------------------------------------------------------------------------------
// The chain: user temperatures and absorbers -> predictors -> optical depths.

TEST(OdpsChain, DotProductAndCentralDifferences)
{
    for (bool optran : {false, true}) {
        // The chain runs both without and with the OPTRAN term.
        const auto tc = odps_test::rich_set(optran);
        const std::int32_t nU = 40;
        const auto atm = odps_test::profile(odps_test::log_levels(0.05, 1050.0, nU), 1.0, 1.2, 0.9);
        const auto geo = odps_test::geometry(35.0, 200.0);
        // A fixed seed makes the perturbation and the weights the same on each run.
        std::mt19937 g(9);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        auto dx = atm;
        for (std::int32_t k = 1; k <= nU; ++k) {
            dx.Temperature(k) = u(g);
            // Each absorber is perturbed by up to 5% of its own value, so it keeps its sign.
            for (std::int32_t j = 1; j <= 3; ++j) dx.Absorber(k, j) = 0.05 * atm.Absorber(k, j) * u(g);
        }
        // Random weights w define the scalar sum of w(k) * depth(k); the tangent-linear run gives
        // its change along dx, and the adjoint run gives its gradient.
        std::vector<double> w(static_cast<std::size_t>(nU));
        for (double& v : w) v = u(g);
        for (std::int32_t l = 1; l <= 2; ++l) {
            pdef::ODPS_PredictorSet p, tl, ad;
            // Only p is allocated with saved forward values; the tangent-linear and adjoint calls
            // read the forward state from p.
            odps_test::allocate_for(tc, nU, p, true);
            odps_test::allocate_for(tc, nU, tl, false);
            odps_test::allocate_for(tc, nU, ad, false);
            auto od = odps_test::optics(nU), od_tl = odps_test::optics(nU), od_ad = odps_test::optics(nU);
            ASSERT_EQ(aa::odps_compute_predictors(tc, atm, geo, p), SUCCESS);
            aa::odps_compute_atmabsorption(tc, l, p, od);
            ASSERT_EQ(aa::odps_compute_predictors_tl(tc, atm, geo, p, dx, tl), SUCCESS);
            aa::odps_compute_atmabsorption_tl(tc, l, p, tl, od_tl);
            for (std::int32_t k = 1; k <= nU; ++k) od_ad.Optical_Depth(k) = w[static_cast<std::size_t>(k - 1)];
            auto atm_ad = atm;
            // The copy only takes the profile's shape; it is zeroed so the adjoint run starts from
            // zero.
            SRT_Atmosphere_Define::srt_atmosphere_zero(atm_ad);
            // The adjoint runs the forward steps in reverse order: absorption first, then the
            // predictors back to the user profile.
            ASSERT_EQ(aa::odps_compute_atmabsorption_ad(tc, l, p, od_ad, ad), SUCCESS);
            ASSERT_EQ(aa::odps_compute_predictors_ad(tc, atm, geo, p, ad, atm_ad), SUCCESS);
            double lhs = 0, rhs = 0;
            for (std::int32_t k = 1; k <= nU; ++k) {
                lhs += od_tl.Optical_Depth(k) * w[static_cast<std::size_t>(k - 1)];
                rhs += dx.Temperature(k) * atm_ad.Temperature(k);
                for (std::int32_t j = 1; j <= 3; ++j) rhs += dx.Absorber(k, j) * atm_ad.Absorber(k, j);
            }
            // The dot-product test: the weighted tangent-linear depths must match dx dotted with
            // the adjoint profile.
            EXPECT_TRUE(near(lhs, rhs, 1e-12)) << optran << " " << l << ": " << lhs << " " << rhs;
            // Every adjoint input is consumed.
            for (double v : od_ad.Optical_Depth) EXPECT_EQ(v, 0.0);
            for (double v : ad.Predictor_Value) EXPECT_EQ(v, 0.0);
            if (optran) {
                for (double v : ad.OPTRAN_Predictor_Value) EXPECT_EQ(v, 0.0);
                for (double v : ad.Absorber_Space_Power) EXPECT_EQ(v, 0.0);
                for (double v : ad.Layer_Water_Amount) EXPECT_EQ(v, 0.0);
            }
            // f(h) is the weighted depth sum at atm + h * dx, computed by the forward model alone.
            auto f = [&](double h) {
                auto a = atm;
                for (std::int32_t k = 1; k <= nU; ++k) {
                    a.Temperature(k) += h * dx.Temperature(k);
                    for (std::int32_t j = 1; j <= 3; ++j) a.Absorber(k, j) += h * dx.Absorber(k, j);
                }
                Computed r;
                odps_test::allocate_for(tc, nU, r.p, false);
                r.od = odps_test::optics(nU);
                aa::odps_compute_predictors(tc, a, geo, r.p);
                aa::odps_compute_atmabsorption(tc, l, r.p, r.od);
                double s = 0;
                for (std::int32_t k = 1; k <= nU; ++k) s += r.od.Optical_Depth(k) * w[static_cast<std::size_t>(k - 1)];
                return s;
            };
            // A finite-difference slope of f with step 1e-3 must match the tangent-linear result
            // to 1e-6.
            EXPECT_TRUE(near(odps_test::central_difference(f, 1e-3), lhs, 1e-6)) << optran << " " << l;
            // A zero result would pass both checks trivially, so lhs must be nonzero.
            EXPECT_NE(lhs, 0.0);
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
