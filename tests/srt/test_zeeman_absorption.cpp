// The Zeeman optical depths: the Doppler interpolation and the two SSMIS forms, the
// AMSU-A mixture of paths, the whole chain from a profile to user-layer optical depths
// against closed forms, and the tangent-linear and adjoint twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/Zeeman_Input_Define.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"
#include "zeeman_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace za = ODZeeman_AtmAbsorption;
using ODPS_Predictor_Define::ODPS_PredictorSet;
using zeeman_test::SsmisChannel;

constexpr std::int32_t L = 5;

// Coefficient of grid point i at layer l on predictor 1 (other predictors 0).
double grid_coef(std::int32_t i, std::int32_t k, std::int32_t l) { return k == 1 ? 0.01 * i + 0.001 * l : 0.0; }

// A record on the set's grid with predictor 1 = 1 in every layer (so that each
// grid-point sum is the coefficient itself) and secants 1 + 0.1 l.
ODPS_PredictorSet hand_record(const ODPS_Define::ODPS& o)
{
    ODPS_PredictorSet P;
    zeeman_test::allocate_for(o, L, P, true);
    P.Predictor_Value.fill(0.0);
    for (std::int32_t l = 1; l <= L; ++l) {
        P.Predictor_Value(l, 1, 1) = 1.0;
        P.Secant_Zenith(l) = 1.0 + 0.1 * l;
    }
    return P;
}

TEST(ZeemanPath, SsmisDopplerInterpolation)
{
    SsmisChannel ch;
    ch.Coef = grid_coef;
    // Channel 1 has a negative coefficient in layer 3 at every grid point.
    SsmisChannel ch1 = ch;
    ch1.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return l == 3 ? -0.05 : grid_coef(i, k, l); };
    const auto o = zeeman_test::ssmis_set(L, {ch1, ch, ch, ch});
    struct Case {
        double shift;
        std::int32_t i0;
        double w1, w2;
    };
    // Below the grid point 1 alone; 50 halfway between points 2 and 3; 0 on point 2
    // (interval 1..2 with w1 = 0); above the grid point 3 alone.
    const Case cases[] = {{-150.0, 1, 1.0, 0.0}, {50.0, 2, 0.5, 0.5}, {0.0, 1, 0.0, 1.0}, {150.0, 2, 0.0, 1.0},
                          {-25.0, 1, 0.25, 0.75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        auto P = hand_record(o);
        P.Doppler_Shift = c.shift;
        hesk::Array<double, 1> D;
        D.allocate_bounds({0}, {L});
        ASSERT_EQ(za::compute_odpath_zssmis(1, o, P, D), 0);
        EXPECT_EQ(P.PAFV.Doppler_Index, c.i0);
        EXPECT_DOUBLE_EQ(P.PAFV.Doppler_Weight_1, c.w1);
        EXPECT_DOUBLE_EQ(P.PAFV.Doppler_Weight_2, c.w2);
        double path = 0.0;
        for (std::int32_t l = 1; l <= L; ++l) {
            const double a = l == 3 ? -0.05 : static_cast<float>(0.01 * c.i0 + 0.001 * l);
            const double b = l == 3 ? -0.05 : static_cast<float>(0.01 * (c.i0 + 1) + 0.001 * l);
            const double tau = c.w1 * static_cast<double>(static_cast<float>(a)) +
                               c.w2 * static_cast<double>(static_cast<float>(b));
            // A negative layer adds nothing but is saved as it is.
            EXPECT_NEAR(P.PAFV.Layer_OD(l), tau, 1e-15);
            path += std::max(0.0, tau) * (1.0 + 0.1 * l);
            EXPECT_NEAR(D(l), path, 1e-15);
        }
        EXPECT_EQ(D(0), 0.0);
    }
}

TEST(ZeemanPath, SsmisLogFormAndEmptyChannel)
{
    // Channel 2 regresses ln(tau): sums of ln 0.01 at both grid points give 0.01
    // whatever the weights.
    SsmisChannel ch2;
    ch2.Coef = [](std::int32_t, std::int32_t k, std::int32_t) { return k == 1 ? std::log(0.01) : 0.0; };
    SsmisChannel none;
    none.nP = 0;
    const auto o = zeeman_test::ssmis_set(L, {none, ch2, none, none});
    for (const double shift : {-150.0, 30.0, 150.0}) {
        auto P = hand_record(o);
        P.Doppler_Shift = shift;
        hesk::Array<double, 1> D;
        D.allocate_bounds({0}, {L});
        za::compute_odpath_zssmis(2, o, P, D);
        const double t = std::exp(static_cast<double>(static_cast<float>(std::log(0.01))));
        double path = 0.0;
        for (std::int32_t l = 1; l <= L; ++l) {
            path += t * (1.0 + 0.1 * l);
            EXPECT_NEAR(D(l), path, 1e-15);
        }
        // A channel without predictors has a zero path and saves nothing.
        P.PAFV.Doppler_Index = -3;
        D.fill(5.0);
        za::compute_odpath_zssmis(1, o, P, D);
        for (std::int32_t l = 0; l <= L; ++l) EXPECT_EQ(D(l), 0.0);
        EXPECT_EQ(P.PAFV.Doppler_Index, -3);
    }
}

TEST(ZeemanPath, AmsuaMixtureOfPaths)
{
    // One predictor equal to 1; block A has layer values 0.1 l (layer 2: -0.2, which
    // adds nothing), block B 0.05 l.
    const auto o = zeeman_test::amsua_set(L, 1, [](std::int32_t b, std::int32_t k, std::int32_t l) {
        if (b == 0) return k == 0 ? (l == 2 ? -0.3 : 0.05 * l) : (l == 2 ? 0.1 : 0.05 * l);
        return k == 0 ? 0.0 : 0.05 * l;
    });
    ODPS_PredictorSet P;
    zeeman_test::allocate_for(o, L, P, false);
    for (std::int32_t l = 1; l <= L; ++l) P.Predictor_Value(l, 1, 1) = 1.0;
    std::vector<double> PA(L + 1, 0.0), PB(L + 1, 0.0);
    for (std::int32_t l = 1; l <= L; ++l) {
        const double a = l == 2 ? 0.0 : static_cast<double>(static_cast<float>(0.05 * l)) * 2.0;
        PA[l] = PA[l - 1] + a;
        PB[l] = PB[l - 1] + static_cast<double>(static_cast<float>(0.05 * l));
    }
    hesk::Array<double, 1> D;
    D.allocate_bounds({0}, {L});
    for (const double w : {1.0, 0.0, 0.3}) {
        SCOPED_TRACE(w);
        P.Polarization_Weight = w;
        za::compute_odpath_zamsua(o, P, D);
        for (std::int32_t l = 1; l <= L; ++l)
            EXPECT_NEAR(D(l), -std::log(w * std::exp(-PA[l]) + (1 - w) * std::exp(-PB[l])), 1e-14);
    }
    // Equal blocks: any weight gives the common path.
    const auto same = zeeman_test::amsua_set(L, 1, [](std::int32_t, std::int32_t k, std::int32_t l) {
        return k == 0 ? 0.0 : 0.02 * l;
    });
    P.Polarization_Weight = 0.5;
    za::compute_odpath_zamsua(same, P, D);
    double path = 0.0;
    for (std::int32_t l = 1; l <= L; ++l) {
        path += static_cast<float>(0.02 * l);
        EXPECT_NEAR(D(l), path, 1e-14);
    }
}

// The whole chain on a profile whose levels are the set's: the interpolation to the
// user levels is then the identity and each user layer's optical depth is the internal
// layer's value times its secant over the surface secant.
struct Chain {
    ODPS_Define::ODPS o;
    SRT_Atmosphere_Define::SRT_Atmosphere atm = odps_test::profile(zeeman_test::levels(L), 3.0);
    Zeeman_Input_Define::Zeeman_Input zin;
    ODPS_PredictorSet P;
    SRT_AtmScatter_Define::SRT_AtmScatter sc = odps_test::optics(L);
};

SRT_GeometryInfo_Define::SRT_GeometryInfo scan_geometry(double zenith, double scan)
{
    SRT_GeometryInfo_Define::SRT_GeometryInfo g;
    g.user.Sensor_Zenith_Angle = zenith;
    g.user.Sensor_Scan_Angle = scan;
    SRT_GeometryInfo::srt_geometryinfo_compute(g);
    return g;
}

TEST(ZeemanChain, SsmisOpticalDepthsOnUserLayers)
{
    // Only the constant predictor 6 carries coefficients: the layer value does not
    // depend on the profile.
    SsmisChannel ch;
    ch.nP = 6;
    ch.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return k == 6 ? 0.01 * i + 0.002 * l : 0.0; };
    for (const double zenith : {0.0, 70.0}) {
        SCOPED_TRACE(zenith);
        Chain c;
        c.o = zeeman_test::ssmis_set(L, {ch, ch, ch, ch});
        c.zin.Doppler_Shift = 50.0;
        zeeman_test::allocate_for(c.o, L, c.P, false);
        const auto geo = scan_geometry(zenith, 0.0);
        ASSERT_EQ(za::zeeman_compute_predictors(c.zin, c.o, c.atm, geo, c.P), 0);
        // The unlimited secant, even beyond the limited zenith angle.
        EXPECT_NEAR(c.P.Secant_Zenith_Surface, 1.0 / std::cos(zenith * M_PI / 180.0), 1e-12);
        ASSERT_EQ(za::zeeman_compute_atmabsorption(c.o, 21, c.P, c.sc), 0);
        for (std::int32_t l = 1; l <= L; ++l) {
            const double tau = 0.5 * static_cast<float>(0.02 + 0.002 * l) + 0.5 * static_cast<float>(0.03 + 0.002 * l);
            EXPECT_NEAR(c.sc.Optical_Depth(l), tau * c.P.Secant_Zenith(l) / c.P.Secant_Zenith_Surface, 1e-12);
        }
        if (zenith == 0.0) {
            for (std::int32_t l = 1; l <= L; ++l) EXPECT_NEAR(c.P.Secant_Zenith(l), 1.0, 1e-12);
        }
        // Not a Zeeman channel: nothing written.
        c.sc.Optical_Depth.fill(-1.0);
        EXPECT_NE(za::zeeman_compute_atmabsorption(c.o, 18, c.P, c.sc), 0);
        EXPECT_EQ(c.sc.Optical_Depth(1), -1.0);
    }
}

TEST(ZeemanChain, AmsuaPolarizationWeightAndOpticalDepth)
{
    // Block A on predictor 1 (the secant), block B on predictor 4 (cos^2 ThetaB).
    Chain c;
    c.o = zeeman_test::amsua_set(L, 4, [](std::int32_t b, std::int32_t k, std::int32_t l) {
        if (b == 0) return k == 1 ? 0.01 * l : 0.0;
        return k == 4 ? 0.2 : 0.0;
    });
    zeeman_test::allocate_for(c.o, L, c.P, false);
    struct Case {
        double scan, cos_phi, weight;
    };
    // Default input (cos PhiB 0): cos^2 of the scan angle.
    const Case cases[] = {{0.0, 0.0, 1.0}, {60.0, 0.0, 0.25}, {90.0, 0.0, 0.0}, {60.0, 0.6, 0.75 * 0.36 + 0.25 * 0.64}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scan);
        c.zin.Cos_PhiB = k.cos_phi;
        c.zin.Cos_ThetaB = 0.5;
        ASSERT_EQ(za::zeeman_compute_predictors(c.zin, c.o, c.atm, scan_geometry(0.0, k.scan), c.P), 0);
        EXPECT_NEAR(c.P.Polarization_Weight, k.weight, 1e-12);
        za::zeeman_compute_atmabsorption(c.o, 14, c.P, c.sc);
        double pa = 0.0, pb = 0.0, prev = 0.0;
        for (std::int32_t l = 1; l <= L; ++l) {
            pa += static_cast<float>(0.01 * l) * c.P.Secant_Zenith(l);
            pb += static_cast<double>(0.2f) * 0.25;
            const double w = k.weight;
            const double d = -std::log(w * std::exp(-pa) + (1 - w) * std::exp(-pb));
            EXPECT_NEAR(c.sc.Optical_Depth(l), (d - prev) / c.P.Secant_Zenith_Surface, 1e-12);
            prev = d;
        }
    }
}

TEST(ZeemanChain, SsmisRefusesNonPositiveFieldOrTemperature)
{
    SsmisChannel ch;
    Chain c;
    c.o = zeeman_test::ssmis_set(L, {ch, ch, ch, ch});
    zeeman_test::allocate_for(c.o, L, c.P, false);
    const auto geo = scan_geometry(0.0, 0.0);
    srt_test::StdoutCapture cap;
    c.zin.Field_Strength = 0.0;
    EXPECT_EQ(za::zeeman_compute_predictors(c.zin, c.o, c.atm, geo, c.P), 3);
    c.zin.Field_Strength = std::nan("");
    EXPECT_EQ(za::zeeman_compute_predictors(c.zin, c.o, c.atm, geo, c.P), 3);
    c.zin.Field_Strength = 0.3;
    for (std::int32_t k = 1; k <= L; ++k) c.atm.Temperature(k) = k == 2 ? -5.0 : 0.0;
    EXPECT_EQ(za::zeeman_compute_predictors(c.zin, c.o, c.atm, geo, c.P), 3);
    ASSERT_EQ(cap.lines().size(), 3u);
    EXPECT_NE(cap.lines()[0].find("Field strength"), std::string::npos);
    EXPECT_NE(cap.lines()[2].find("Mapped temperature"), std::string::npos);
    // The AMSU-A predictors divide by neither.
    Chain a;
    a.o = zeeman_test::amsua_set(L, 1, [](std::int32_t, std::int32_t, std::int32_t) { return 0.1; });
    zeeman_test::allocate_for(a.o, L, a.P, false);
    a.zin.Field_Strength = 0.0;
    EXPECT_EQ(za::zeeman_compute_predictors(a.zin, a.o, a.atm, geo, a.P), 0);
}

// Tangent linear against adjoint through the predictors and the optical depth, for
// every SSMIS channel (channel 2 in its log form) and the AMSU-A channel, at random
// perturbations of the profile's temperatures.
TEST(ZeemanLinear, DotProductIdentity)
{
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::int32_t nU = 9;
    const auto atm = odps_test::profile(odps_test::log_levels(0.05, 1050.0, nU), -4.0);
    const auto coef = [&](double scale) {
        std::vector<double> v(4000);
        for (auto& x : v) x = scale * u(rng);
        return v;
    };
    const auto small = coef(0.02), logc = coef(0.05);
    SsmisChannel ch;
    ch.nP = 18;
    ch.Coef = [&](std::int32_t i, std::int32_t k, std::int32_t l) { return small[(i * 18 + k) * L + l] + 0.01; };
    SsmisChannel ch2 = ch;
    ch2.Coef = [&](std::int32_t i, std::int32_t k, std::int32_t l) { return logc[(i * 18 + k) * L + l] - 0.2; };
    const auto ssmis = zeeman_test::ssmis_set(L, {ch, ch2, ch, ch});
    const auto amsua = zeeman_test::amsua_set(L, 7, [&](std::int32_t b, std::int32_t k, std::int32_t l) {
        return small[(b * 8 + k) * L + l] + (k == 0 ? 0.01 : 0.0);
    });
    Zeeman_Input_Define::Zeeman_Input zin;
    zin.Field_Strength = 0.45;
    zin.Cos_ThetaB = 0.3;
    zin.Cos_PhiB = -0.4;
    zin.Doppler_Shift = 37.0;
    const auto geo = scan_geometry(35.0, 30.0);
    struct Case {
        const ODPS_Define::ODPS* set;
        std::int32_t channel;
    };
    for (const Case& c : {Case{&ssmis, 19}, Case{&ssmis, 20}, Case{&ssmis, 21}, Case{&ssmis, 22}, Case{&amsua, 14}}) {
        SCOPED_TRACE(c.channel);
        ODPS_PredictorSet P, P_TL, P_AD;
        zeeman_test::allocate_for(*c.set, nU, P, true);
        zeeman_test::allocate_for(*c.set, nU, P_TL, false);
        zeeman_test::allocate_for(*c.set, nU, P_AD, false);
        auto sc_TL = odps_test::optics(nU), sc_AD = odps_test::optics(nU), sc = odps_test::optics(nU);
        ASSERT_EQ(za::zeeman_compute_predictors(zin, *c.set, atm, geo, P), 0);
        ASSERT_EQ(za::zeeman_compute_atmabsorption(*c.set, c.channel, P, sc), 0);

        auto atm_TL = atm, atm_AD = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_TL);
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
        srt_linear::Fields x_TL, x_AD, y_TL, y_AD;
        x_TL.add(atm_TL.Temperature);
        x_AD.add(atm_AD.Temperature);
        y_TL.add(sc_TL.Optical_Depth(1), nU);
        y_AD.add(sc_AD.Optical_Depth(1), nU);
        x_TL.randomize(rng);
        ASSERT_EQ(za::zeeman_compute_predictors_tl(zin, *c.set, atm, geo, P, atm_TL, P_TL), 0);
        ASSERT_EQ(za::zeeman_compute_atmabsorption_tl(*c.set, c.channel, P, P_TL, sc_TL), 0);
        y_AD.randomize(rng);
        const double lhs = srt_linear::dot(y_TL.values(), y_AD.values());
        ASSERT_EQ(za::zeeman_compute_atmabsorption_ad(*c.set, c.channel, P, sc_AD, P_AD), 0);
        ASSERT_EQ(za::zeeman_compute_predictors_ad(zin, *c.set, atm, geo, P, P_AD, atm_AD), 0);
        const double rhs = srt_linear::dot(x_TL.values(), x_AD.values());
        EXPECT_NE(lhs, 0.0);
        EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-12) << lhs << " " << rhs;
        EXPECT_TRUE(y_AD.all_zero());
        srt_linear::Fields pad;
        pad.add(P_AD.Predictor_Value);
        EXPECT_TRUE(pad.all_zero());
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
