// Predictors of the absorber-space model: integrated amounts, the top "dry" amount, the
// integrated predictors on simple profiles, the inverse-amount threshold, the powers of
// the absorber-space coordinate and the predictor set's record operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "odas_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace op = ODAS_Predictor;
namespace opd = ODAS_Predictor_Define;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr double kG = 980.665;
const double kLimitedSecant = 1.0 / std::cos(63.6122 * 3.14159265358979323846 / 180.0);

hesk::Array<std::int32_t, 1> orders(std::int32_t a, std::int32_t b, std::int32_t c)
{
    hesk::Array<std::int32_t, 1> m(3);
    m(1) = a;
    m(2) = b;
    m(3) = c;
    return m;
}

hesk::Array<double, 2> alphas(double a1, double a2, double a3)
{
    hesk::Array<double, 2> a(3, 3);
    for (int j = 1; j <= 3; ++j) {
        a(1, j) = a1;
        a(2, j) = a2;
        a(3, j) = a3;
    }
    return a;
}

// Level amounts against their sums computed here, the top "dry" amount
// min(P0, 0.005 hPa), and the limited secant, over tops and zenith angles.
TEST(OdasPredictor, IntegratedAmountsAndTopDryAmount)
{
    struct Case {
        double top, zenith, secant;
    };
    const Case cases[] = {{0.001, 0.0, 1.0},
                          {0.005, 40.0, 1.0 / std::cos(40.0 * 3.14159265358979323846 / 180.0)},
                          {0.1, 63.6122, kLimitedSecant},
                          {1.0, 75.0, kLimitedSecant}};
    for (const auto& c : cases) {
        SCOPED_TRACE("top " + std::to_string(c.top) + " zenith " + std::to_string(c.zenith));
        // Ozone listed first and a third gas between: amounts are found by id.
        const auto atm = odas_test::make_profile({.n_Layers = 20, .Top_Pressure = c.top, .Absorber_IDs = {3, 2, 1}});
        auto P = odas_test::make_set(20, 2);
        op::ODAS_APV apv;
        op::compute_predictors(atm, odas_test::make_geometry(c.zenith), orders(2, 2, 2), alphas(1, 1e-3, -1e-3), P,
                               apv);
        EXPECT_NEAR(P.Secant_Sensor_Zenith, c.secant, 1e-12);
        EXPECT_DOUBLE_EQ(P.Level_Absorber(0, 1), 0.0);
        EXPECT_DOUBLE_EQ(P.Level_Absorber(0, 2), c.secant * std::min(c.top, 0.005));
        EXPECT_DOUBLE_EQ(P.Level_Absorber(0, 3), 0.0);
        double wet = 0.0, ozo = 0.0;
        for (std::int32_t k = 1; k <= 20; ++k) {
            const double dp = atm.Level_Pressure(k) - atm.Level_Pressure(k - 1);
            wet += dp * atm.Absorber(k, 3) / kG;
            ozo += dp * atm.Absorber(k, 1) / kG;
            EXPECT_NEAR(P.Level_Absorber(k, 1), c.secant * wet, 1e-12 * c.secant * wet);
            EXPECT_NEAR(P.Level_Absorber(k, 2), c.secant * atm.Level_Pressure(k), 1e-12 * atm.Level_Pressure(k));
            EXPECT_NEAR(P.Level_Absorber(k, 3), c.secant * ozo, 1e-12 * c.secant * ozo);
            for (int j = 1; j <= 3; ++j) {
                EXPECT_DOUBLE_EQ(P.Layer_Absorber(k, j), P.Level_Absorber(k, j) - P.Level_Absorber(k - 1, j));
                EXPECT_DOUBLE_EQ(P.Mean_Absorber(k, j), 0.5 * (P.Level_Absorber(k, j) + P.Level_Absorber(k - 1, j)));
            }
        }
        // The standard predictors of one layer, from their formulas.
        const std::int32_t k = 7;
        const double T = atm.Temperature(k), p = atm.Pressure(k), w = atm.Absorber(k, 3);
        const double expect[12] = {0, T, p, T * T, p * p, T * p, T * T * p, T * p * p, T * T * p * p,
                                   std::sqrt(std::sqrt(p)), w, w / (T * T)};
        for (int i = 1; i <= 11; ++i) EXPECT_NEAR(P.Predictor_Value(k, i), expect[i], 1e-14 * std::fabs(expect[i]));
    }
}

// With water vapour in every layer and one temperature T, the amount-weighted mean
// temperatures (predictors 12 "wet" and 24 "ozo", whose top amount is 0) are T/2 in
// layer 1, where only the level-1 term counts, and T below; a one-layer profile alike.
// In layer 1 the square- and cube-weighted means (predictors 14 and 16) are T/2 and
// 3T/4 (their weights are exact there: A(1)^2 and A(1)^3); below, predictor 14 is T.
TEST(OdasPredictor, IsothermalMoistProfile)
{
    for (const std::int32_t K : {1, 30}) {
        SCOPED_TRACE("K " + std::to_string(K));
        auto atm = odas_test::make_profile({.n_Layers = K, .Top_Pressure = 0.005});
        const double T = 251.5;
        for (std::int32_t k = 1; k <= K; ++k) atm.Temperature(k) = T;
        for (const double zenith : {0.0, 50.0}) {
            auto P = odas_test::make_set(K, 1);
            op::ODAS_APV apv;
            op::compute_predictors(atm, odas_test::make_geometry(zenith), orders(1, 1, 1), alphas(1, 1e-3, -1e-3), P,
                                   apv);
            for (std::int32_t k = 1; k <= K; ++k) {
                const double want = k == 1 ? 0.5 * T : T;
                EXPECT_NEAR(P.Predictor_Value(k, 12), want, 1e-9 * T);
                EXPECT_NEAR(P.Predictor_Value(k, 24), want, 1e-9 * T);
            }
            EXPECT_NEAR(P.Predictor_Value(1, 14), 0.5 * T, 1e-9 * T);
            EXPECT_NEAR(P.Predictor_Value(1, 16), 0.75 * T, 1e-9 * T);
            if (K > 1) {
                EXPECT_NEAR(P.Predictor_Value(2, 14), T, 1e-9 * T);
            }
        }
    }
}

// An integrated amount at or below 1.0000000000000082e-76 gives a zero inverse: the
// level's terms are zero, with no division, and the linear forms pass nothing through
// it; the next representable amount above divides.
TEST(OdasPredictor, InverseAmountThreshold)
{
    const double thr = op::MINIMUM_ABSORBER_AMOUNT;
    auto atm = odas_test::make_profile({.n_Layers = 2, .Top_Pressure = 0.005});
    const double T = atm.Temperature(1);
    for (const double A1 : {0.0, thr, std::nextafter(thr, 1.0)}) {
        SCOPED_TRACE(A1);
        auto P = odas_test::make_set(2, 1);
        for (int j = 1; j <= 3; ++j) {
            P.Level_Absorber(0, j) = 0.0;
            P.Level_Absorber(1, j) = A1;
            P.Level_Absorber(2, j) = 2.0 * A1 + 1.0;
            for (int k = 1; k <= 2; ++k) P.Layer_Absorber(k, j) = P.Level_Absorber(k, j) - P.Level_Absorber(k - 1, j);
        }
        op::ODAS_APV apv;
        op::integrated_predictors(atm, P, apv);
        const bool divides = A1 > thr;
        // Layer 1: 0.5 r S1 with S1 = T A1, so T/2 when the amount divides.
        if (divides) {
            EXPECT_NEAR(P.Predictor_Value(1, 12), 0.5 * T, 1e-12 * T);
        } else {
            EXPECT_EQ(P.Predictor_Value(1, 12), 0.0);
        }
        for (int i = 12; i <= 29; ++i) EXPECT_TRUE(std::isfinite(P.Predictor_Value(1, i)));

        // The linear forms stay finite and, at the threshold, give nothing to level 1's amount
        // through the inverse.
        auto P_TL = odas_test::make_set(2, 1);
        auto atm_TL = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_TL);
        P_TL.Level_Absorber(1, 1) = 1.0;
        op::integrated_predictors_tl(atm, P, atm_TL, P_TL, apv);
        for (int i = 12; i <= 29; ++i) EXPECT_TRUE(std::isfinite(P_TL.Predictor_Value(1, i)));
        if (!divides) {
            EXPECT_EQ(P_TL.Predictor_Value(1, 12), 0.0);
        }
    }
}

// Powers of the coordinate c = ln((M - a3) / a2) / a1 up to Max_Order, at least the
// first; an absorber with a negative Max_Order gets neither.
TEST(OdasPredictor, AbsorberSpacePowers)
{
    const auto atm = odas_test::make_profile({.n_Layers = 10, .Top_Pressure = 0.005, .Seed = 3});
    auto P = odas_test::make_set(10, 4);
    P.Index_Power.fill(-7.0);  // marks what is not written
    op::ODAS_APV apv;
    const double a1 = 0.7, a2 = 2e-3, a3 = -5e-4;
    op::compute_predictors(atm, odas_test::make_geometry(20.0), orders(3, 0, -1), alphas(a1, a2, a3), P, apv);
    for (std::int32_t k = 1; k <= 10; ++k) {
        const double c1 = std::log((P.Mean_Absorber(k, 1) - a3) / a2) / a1;
        EXPECT_NEAR(P.Index_Power(k, 1, 1), c1, 1e-13 * std::fabs(c1));
        EXPECT_NEAR(P.Index_Power(k, 3, 1), c1 * c1 * c1, 1e-12 * std::fabs(c1 * c1 * c1));
        EXPECT_EQ(P.Index_Power(k, 4, 1), -7.0);
        const double c2 = std::log((P.Mean_Absorber(k, 2) - a3) / a2) / a1;
        EXPECT_NEAR(P.Index_Power(k, 1, 2), c2, 1e-13 * std::fabs(c2));
        EXPECT_EQ(P.Index_Power(k, 2, 2), -7.0);
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(P.Index_Power(k, n, 3), -7.0);
        EXPECT_EQ(apv.Absorber_Space_Index(k, 3), 0.0);
    }
}

// Life cycle of the predictor set: dimensions below 1 refused; reallocation keeps the
// secant and zeroes the arrays; destroy clears the secant unless told not to; an empty
// set destroys with SUCCESS; assign copies deeply and refuses an empty input.
TEST(OdasPredictorSet, RecordOperations)
{
    srt_test::StdoutCapture cap;
    opd::ODAS_PredictorSet P;
    EXPECT_EQ(opd::allocate_predictor(0, 29, 3, 1, P), FAILURE);
    EXPECT_NE(cap.text().find("Allocate_Predictor(FAILURE) : Input Predictor dimensions must all be > 0."),
              std::string::npos)
        << cap.text();
    EXPECT_FALSE(opd::associated_predictor(P, 1));
    EXPECT_EQ(opd::destroy_predictor(P), SUCCESS);

    ASSERT_EQ(opd::allocate_predictor(5, 29, 3, 2, P), SUCCESS);
    EXPECT_EQ(P.n_Allocates, 1);
    EXPECT_EQ(P.Level_Absorber.lbound(1), 0);
    EXPECT_EQ(P.Index_Power.size(2), 2);
    P.Secant_Sensor_Zenith = 1.5;
    P.Predictor_Value(5, 29) = 3.0;
    ASSERT_EQ(opd::allocate_predictor(6, 29, 3, 2, P), SUCCESS);
    EXPECT_EQ(P.n_Allocates, 1);
    EXPECT_EQ(P.n_Layers, 6);
    EXPECT_EQ(P.Secant_Sensor_Zenith, 1.5);
    EXPECT_EQ(P.Predictor_Value(5, 29), 0.0);

    P.Mean_Absorber(2, 3) = 4.0;
    opd::ODAS_PredictorSet Q;
    ASSERT_EQ(opd::assign_predictor(P, Q), SUCCESS);
    EXPECT_EQ(Q.n_Layers, 6);
    EXPECT_EQ(Q.Secant_Sensor_Zenith, 1.5);
    EXPECT_EQ(Q.Mean_Absorber(2, 3), 4.0);
    Q.Mean_Absorber(2, 3) = 1.0;
    EXPECT_EQ(P.Mean_Absorber(2, 3), 4.0);

    opd::zero_predictor(Q);
    EXPECT_EQ(Q.Secant_Sensor_Zenith, 0.0);
    EXPECT_EQ(Q.Mean_Absorber(2, 3), 0.0);
    EXPECT_EQ(Q.n_Layers, 6);

    EXPECT_EQ(opd::destroy_predictor(P, 1), SUCCESS);
    EXPECT_EQ(P.Secant_Sensor_Zenith, 1.5);
    EXPECT_FALSE(opd::associated_predictor(P, 1));
    EXPECT_EQ(P.n_Allocates, 0);
    EXPECT_EQ(P.n_Layers, 0);
    EXPECT_EQ(opd::destroy_predictor(Q), SUCCESS);

    cap.clear();
    EXPECT_EQ(opd::assign_predictor(P, Q), FAILURE);
    EXPECT_NE(cap.text().find("Some or all INPUT Predictor pointer members are NOT associated."), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
