// The microwave predictor set of the pressure-space model (group 3): its values from the
// formulas, its linear forms, and a microwave set loaded from a file and run through the
// absorption container to optical depths of closed form.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODPS_Predictor.hpp"
#include "srt/SRT_AtmAbsorption.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_TauCoeff.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace pr = ODPS_Predictor;
namespace pdef = ODPS_Predictor_Define;
using Message_Handler::SUCCESS;
using odps_test::near;

constexpr double kUnset = -7.0;

struct LayerCase {
    const char* name;
    double T, Tref, S, A, Aref, G, H, Tz;
};

// The 7 dry and 14 water-vapour predictors of a layer, written out from the formulas.
std::array<double, 21> expected(const LayerCase& c)
{
    const double Tr = c.T / c.Tref, dT = c.T - c.Tref, r = c.A / c.Aref, u = r * c.S, S = c.S;
    const double Tr2 = Tr * Tr, Tr4 = Tr2 * Tr2;
    return {S,          Tr * S,         Tr2 * S,         Tr,       S * S,         Tr2,      c.Tz,
            u / Tr,     r * u / Tr,     r * u / Tr4,     u / Tr2,  r * u / Tr2,   u / Tr4,  u,
            dT * u,     c.G * S * c.G * S, c.G * S,      S,        u * u * u,     u * u * u * u,
            c.H == 0.0 ? 0.0 : r / c.H};
}

pr::IR_Layer layer(const LayerCase& c)
{
    pr::IR_Layer x;
    x.T = c.T;
    x.Tref = c.Tref;
    x.S = c.S;
    x.Tz = c.Tz;
    x.A[0] = c.A;
    x.Aref[0] = c.Aref;
    x.G[0] = c.G;
    x.H[0] = c.H;
    return x;
}

const LayerCase kLayers[] = {
    // T = 270 K over 250 K, S = 2, r1 = 1/2 (u1 = 1), G1 = 2, H1 = 1/4: component 2 is
    // 1/1.08, 0.5/1.08, 0.5/1.08^4, 1/1.08^2, 0.5/1.08^2, 1/1.08^4, 1, 20, 16, 4, 2, 1, 1, 2.
    {"worked", 270.0, 250.0, 2.0, 1.0, 2.0, 2.0, 0.25, 1.03},
    // The reference itself: predictors 1 to 7 of component 2 are S, predictor 8 is 0.
    {"reference", 231.0, 231.0, 1.3, 4.5, 4.5, 1.7, 0.9, 1.0},
    // A dry layer under moist ones: only G1 and S terms remain.
    {"dry layer", 240.0, 250.0, 1.1, 0.0, 3.0, 0.4, 0.2, 0.98},
    // No water vapour at or above the layer: G1 = H1 = 0 and predictor 14 is 0, not 0/0.
    {"dry column", 240.0, 250.0, 1.1, 0.0, 3.0, 0.0, 0.0, 0.98},
};

TEST(OdpsMicrowaveSet, PredictorValuesOfALayer)
{
    const double worked[14] = {1 / 1.08, 0.5 / 1.08, 0.5 / std::pow(1.08, 4), 1 / (1.08 * 1.08), 0.5 / (1.08 * 1.08),
                               1 / std::pow(1.08, 4), 1, 20, 16, 4, 2, 1, 1, 2};
    for (const auto& c : kLayers) {
        pdef::ODPS_PredictorSet p;
        ASSERT_EQ(pdef::allocate_predictor(1, 3, 18, p), SUCCESS);
        p.Predictor_Value.fill(kUnset);
        pr::compute_predictor_mw(1, layer(c), p);
        const auto want = expected(c);
        for (int i = 1; i <= 7; ++i) EXPECT_NEAR(p.Predictor_Value(1, i, 1), want[i - 1], 1e-14) << c.name << i;
        for (int i = 1; i <= 14; ++i) EXPECT_NEAR(p.Predictor_Value(1, i, 2), want[6 + i], 1e-13) << c.name << i;
        // Slots above each component's count and the third component stay as they were.
        for (int i = 8; i <= 18; ++i) EXPECT_EQ(p.Predictor_Value(1, i, 1), kUnset) << c.name;
        for (int i = 15; i <= 18; ++i) EXPECT_EQ(p.Predictor_Value(1, i, 2), kUnset) << c.name;
        for (int i = 1; i <= 18; ++i) EXPECT_EQ(p.Predictor_Value(1, i, 3), kUnset) << c.name;
        if (std::string(c.name) == "worked") {
            for (int i = 1; i <= 14; ++i) EXPECT_NEAR(p.Predictor_Value(1, i, 2), worked[i - 1], 1e-13) << i;
        }
        if (c.A == 0.0) {
            for (int i = 1; i <= 14; ++i) {
                if (i < 9 || i > 11) {
                    EXPECT_EQ(p.Predictor_Value(1, i, 2), 0.0) << c.name << i;
                }
            }
        }
    }
}

double weighted_sum(const pdef::ODPS_PredictorSet& p, const hesk::Array<double, 3>& w)
{
    double s = 0;
    for (std::int64_t i = 0; i < w.size(); ++i) s += p.Predictor_Value.data()[i] * w.data()[i];
    return s;
}

// Tangent-linear against adjoint (dot product) and against central differences, layer by
// layer; in a dry column the ratio predictor carries no slope at all.
TEST(OdpsMicrowaveSet, LinearFormsOfALayer)
{
    std::mt19937 g(3);
    auto rnd = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); };
    const LayerCase moist = {"moist", 262.0, 247.0, 1.35, 2.6, 3.1, 1.2, 0.8, 1.04};
    for (const auto& c : {moist, kLayers[0], kLayers[3]}) {
        const pr::IR_Layer x = layer(c);
        pr::IR_Layer d;
        d.T = rnd(-1, 1);
        d.Tz = rnd(-1, 1);
        d.A[0] = rnd(-1, 1);
        d.G[0] = rnd(-1, 1);
        d.H[0] = rnd(-1, 1);
        // Values of the other absorbers and TzP must not matter.
        d.TzP = rnd(-1, 1);
        for (int j = 1; j < 6; ++j) d.A[j] = d.G[j] = d.H[j] = rnd(-1, 1);
        pdef::ODPS_PredictorSet p, tl, ad;
        for (auto* r : {&p, &tl, &ad}) ASSERT_EQ(pdef::allocate_predictor(1, 2, 14, *r), SUCCESS);
        hesk::Array<double, 3> w(1, 14, 2);
        for (int i = 1; i <= 14; ++i) w(1, i, 2) = rnd(-1, 1);
        for (int i = 1; i <= 7; ++i) w(1, i, 1) = rnd(-1, 1);
        pr::compute_predictor_mw_tl(1, x, d, tl);
        ad.Predictor_Value = w;
        pr::IR_Layer a;
        pr::compute_predictor_mw_ad(1, x, ad, a);
        const double lhs = weighted_sum(tl, w);
        const double rhs = d.T * a.T + d.Tz * a.Tz + d.A[0] * a.A[0] + d.G[0] * a.G[0] + d.H[0] * a.H[0];
        EXPECT_TRUE(near(lhs, rhs, 1e-13)) << c.name << ": " << lhs << " " << rhs;
        EXPECT_EQ(a.TzP, 0.0);
        for (int j = 1; j < 6; ++j) EXPECT_EQ(a.A[j] + a.G[j] + a.H[j], 0.0) << c.name;
        for (int i = 1; i <= 14; ++i) EXPECT_EQ(ad.Predictor_Value(1, i, 2), 0.0) << c.name;
        if (c.H == 0.0) {
            EXPECT_EQ(tl.Predictor_Value(1, 14, 2), 0.0);
            EXPECT_EQ(a.H[0], 0.0);
            EXPECT_TRUE(std::isfinite(a.A[0]));
            continue;
        }
        auto f = [&](double h) {
            pr::IR_Layer y = x;
            y.T += h * d.T;
            y.Tz += h * d.Tz;
            y.A[0] += h * d.A[0];
            y.G[0] += h * d.G[0];
            y.H[0] += h * d.H[0];
            pr::compute_predictor_mw(1, y, p);
            return weighted_sum(p, w);
        };
        EXPECT_TRUE(near(odps_test::central_difference(f, 1e-5), lhs, 1e-8)) << c.name;
    }
}

// A microwave set written to a file, loaded into the container and run at nadir on a
// profile that is the set's own grid, 8% warmer and half as moist as its reference: the
// secant is 1 in every layer, so each layer's optical depth is the sum of its
// coefficients times the layer predictors Tr and r1 give.
TEST(OdpsMicrowaveChain, LoadedSetGivesClosedFormDepths)
{
    srt_test::TempDir dir;
    srt_test::StdoutCapture cap;
    auto coeff = [](int l, int j, int p, int k) { return 1e-4 * l * (1.0 + 0.3 * p + 0.05 * k) / (j == 2 ? p : 1.0); };
    constexpr int np1 = 6, np2 = 8;  // predictor 7 of the dry component and 9 on need the column ratios
    const auto set = odps_test::microwave_set(np1, np2, 2, coeff);
    ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(dir.file("mw.TauCoeff.bin"), set, {.Quiet = 1}), SUCCESS);
    SRT_CoeffStore::SRT_Coefficients c;
    const std::vector<std::string> ids{"mw"};
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, ids, dir.file(""), {.Quiet = 1}), SUCCESS) << cap.text();

    const std::int32_t nL = set.n_Layers;
    SRT_Atmosphere_Define::SRT_Atmosphere atm;
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, nL, 1, 0, 0);
    atm.Absorber_ID(1) = 1;
    atm.Absorber_Units(1) = SRT_Atmosphere_Define::MASS_MIXING_RATIO_UNITS;
    for (std::int32_t k = 0; k <= nL; ++k) atm.Level_Pressure(k) = set.Ref_Level_Pressure(k);
    for (std::int32_t k = 1; k <= nL; ++k) {
        atm.Pressure(k) = set.Ref_Pressure(k);
        atm.Temperature(k) = 1.08 * set.Ref_Temperature(k);
        atm.Absorber(k, 1) = 0.5 * set.Ref_Absorber(k, 1);
    }
    namespace aa = SRT_AtmAbsorption;
    aa::SRT_Predictor p;
    aa::SRT_GasModelInput gmi;
    aa::SRT_APV apv;
    aa::SRT_AAV aav;
    ASSERT_EQ(aa::srt_allocate_predictor(c, 1, nL, p), SUCCESS);
    ASSERT_EQ(aa::srt_compute_predictors(c, 1, atm, odps_test::geometry(0.0), gmi, p, apv), SUCCESS) << cap.text();
    auto sc = odps_test::optics(nL);
    for (int l = 1; l <= 2; ++l) {
        aa::srt_compute_atmabsorption(c, 1, l, gmi, p, sc, aav);
        for (std::int32_t k = 1; k <= nL; ++k) {
            const double Tr = 1.08, dT = 0.08 * set.Ref_Temperature(k), r = 0.5, u = 0.5;
            const double x1[np1] = {1, Tr, Tr * Tr, Tr, 1, Tr * Tr};
            const double x2[np2] = {u / Tr, r * u / Tr, r * u / std::pow(Tr, 4), u / (Tr * Tr), r * u / (Tr * Tr),
                                    u / std::pow(Tr, 4), u, dT * u};
            double od = 0.0;
            for (int i = 1; i <= np1; ++i) od += static_cast<float>(coeff(l, 1, i, k)) * x1[i - 1];
            for (int i = 1; i <= np2; ++i) od += static_cast<float>(coeff(l, 2, i, k)) * x2[i - 1];
            EXPECT_TRUE(near(sc.Optical_Depth(k), od, 1e-11)) << l << " " << k << ": " << sc.Optical_Depth(k) << " "
                                                               << od;
        }
    }
    EXPECT_EQ(aa::srt_destroy_predictor(c, 1, p), SUCCESS);
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
}

}  // namespace

}  // namespace HESK_TEST_FILE
