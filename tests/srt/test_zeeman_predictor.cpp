// The Zeeman predictors: the values of both sets for simple inputs, the rows they
// write, the channel tables and tests, and their tangent-linear and adjoint twins.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "srt/ODZeeman_Predictor.hpp"
#include "srt_linear_checks.hpp"
#include "zeeman_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace zp = ODZeeman_Predictor;
namespace za = ODZeeman_AtmAbsorption;
using ODPS_Predictor_Define::ODPS_PredictorSet;
using Profile = hesk::Array<double, 1>;

// Allocates rows layers of columns predictors in one component, indexed as Predictor_Value(layer,
// predictor, 1).
ODPS_PredictorSet record(std::int32_t rows, std::int32_t columns)
{
    ODPS_PredictorSet p;
    ODPS_Predictor_Define::allocate_predictor(rows, 1, columns, p);
    return p;
}

Profile filled(std::int32_t n, double v)
{
    Profile a(n);
    a.fill(v);
    return a;
}

TEST(ZeemanPredictor, SsmisValues)
{
    struct Case {
        double T, B, c;
        std::vector<double> want;  // predictors 1..18
    };
    // Predictor 1 is 300/T: 1 at 300 K and 2 at 150 K.
    const Case cases[] = {
        {300.0, 0.5, 0.5, {1, 0.25, 2, 1, 2, 1, 0.5, 0.25, 2, 4, 8, 0.125, 0.0625, 0.0625, 0.5, 0.125, 0.25, 0.125}},
        // The default Zeeman input: every predictor that carries c is 0.
        {300.0, 0.3, 0.0, {1, 0, 1 / 0.3, 0, 0, 1, 0, 0, 10.0 / 3, 100.0 / 9, 1000.0 / 27, 0, 0, 0, 0.3, 0.027, 0, 0}},
        {150.0, 2.0, -1.0, {2, 2, 1, -1, -0.5, 1, -1, 1, 0.5, 0.25, 0.125, -4, 4, -8, 2, 8, -2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.T);
        // Three rows allocated, two layers computed: predictors 1 to 5 stay in row 3,
        // the constant ones fill it.
        auto P = record(3, 18);
        P.n_Layers = 2;
        P.Predictor_Value.fill(-7.0);
        const Profile T = filled(2, c.T), s = filled(2, 1.5);
        EXPECT_EQ(zp::compute_predictors_zssmis(T, c.B, c.c, 25.0, s, P), 0);
        for (std::int32_t k = 1; k <= 18; ++k) {
            for (std::int32_t l = 1; l <= 2; ++l)
                EXPECT_NEAR(P.Predictor_Value(l, k, 1), c.want[k - 1], 1e-13) << "predictor " << k;
            EXPECT_NEAR(P.Predictor_Value(3, k, 1), k <= 5 ? -7.0 : c.want[k - 1], 1e-13) << "row 3, predictor " << k;
        }
        // The record also takes the predictor count, the Doppler shift and the secants given to
        // the call.
        EXPECT_EQ(P.n_Component_Predictors(1), 18);
        EXPECT_EQ(P.Doppler_Shift, 25.0);
        EXPECT_EQ(P.Secant_Zenith(2), 1.5);
    }
}

TEST(ZeemanPredictor, AmsuaValues)
{
    auto P = record(3, 7);
    P.n_Layers = 2;
    P.Predictor_Value.fill(-7.0);
    Profile T(2), ref(2), s(2);
    // r is T over the reference temperature: 250/250 = 1 and 300/200 = 1.5.
    T(1) = 250.0, ref(1) = 250.0, s(1) = 2.0;   // r = 1
    T(2) = 300.0, ref(2) = 200.0, s(2) = 1.0;   // r = 1.5
    EXPECT_EQ(zp::compute_predictors_zamsua(T, ref, 0.5, 0.5, s, P), 0);
    const double want[2][7] = {{2, 1, 1, 0.25, 1, 0.125, 0.125}, {1, 1.5, 2.25, 0.25, 0.5, 0.125, 0.0625}};
    for (std::int32_t l = 1; l <= 2; ++l)
        for (std::int32_t k = 1; k <= 7; ++k) EXPECT_NEAR(P.Predictor_Value(l, k, 1), want[l - 1][k - 1], 1e-13);
    // Unlike the SSMIS set, every AMSU-A predictor depends on the layer, so the row past n_Layers
    // keeps its fill.
    for (std::int32_t k = 1; k <= 7; ++k) EXPECT_EQ(P.Predictor_Value(3, k, 1), -7.0);
    EXPECT_EQ(P.n_Component_Predictors(1), 7);
    EXPECT_EQ(P.Secant_Zenith(1), 2.0);
}

TEST(ZeemanPredictor, ChannelTablesAndTests)
{
    // The mask columns hold 12, 13, 9 and 8 predictors.
    for (std::size_t j = 0; j < 4; ++j) {
        int n = 0;
        for (const auto& row : zp::predictor_mask) n += row[j];
        EXPECT_EQ(n, (std::array<int, 4>{12, 13, 9, 8})[j]);
    }
    EXPECT_EQ(zp::channel_index_ssmis, (std::array<std::int32_t, 4>{19, 20, 21, 22}));

    // The first argument is the group: 4 for SSMIS and 5 for AMSU-A, matching the predictor counts
    // 18 and 7 checked below.
    const auto ssmis = zeeman_test::grid_set(4, 3, 4, 1);
    const auto amsua = zeeman_test::grid_set(5, 3, 1, 1);
    auto other = zeeman_test::grid_set(2, 3, 1, 1);
    struct Case {
        std::int32_t c;
        bool ssmis, amsua;
    };
    // Negative numbers, 0, a large number and each neighbour of 14 and of 19..22 check that only
    // those channels pass.
    const Case cases[] = {{-1, false, false}, {0, false, false}, {1, false, false}, {13, false, false},
                          {14, false, true},  {15, false, false}, {18, false, false}, {19, true, false},
                          {20, true, false},  {21, true, false},  {22, true, false},  {23, false, false},
                          {24, false, false}, {25, false, false}, {1000, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(za::is_zeeman_channel(ssmis, c.c), c.ssmis);
        EXPECT_EQ(za::is_zeeman_channel(amsua, c.c), c.amsua);
        EXPECT_FALSE(za::is_zeeman_channel(other, c.c));
    }
    EXPECT_TRUE(za::is_odzeeman(ssmis));
    EXPECT_TRUE(za::is_odzeeman(amsua));
    EXPECT_FALSE(za::is_odzeeman(other));
    // Every group, including those without Zeeman predictors, reports one component and one
    // absorber.
    for (const std::int32_t g : {1, 2, 3, 4, 5, 6}) {
        EXPECT_EQ(za::get_numofzpredictors(g), g == 4 ? 18 : g == 5 ? 7 : 0);
        EXPECT_EQ(za::get_numofzcomponents(g), 1);
        EXPECT_EQ(za::get_numofzabsorbers(g), 1);
    }
}

TEST(ZeemanPredictor, LinearTwinsAtSimpleStates)
{
    // SSMIS adjoint: a unit adjoint of theta at 300 K lowers the temperature adjoint by
    // 1/300 and leaves the whole predictor adjoint zero.
    auto P_AD = record(2, 18);
    P_AD.Predictor_Value.fill(0.0);
    P_AD.Predictor_Value(1, 1, 1) = 1.0;
    P_AD.Predictor_Value(2, 12, 1) = 5.0;  // a constant predictor: passes nothing on
    const Profile T = filled(2, 300.0), s = filled(2, 1.0);
    Profile T_AD = filled(2, 0.5);
    zp::compute_predictors_zssmis_ad(T, 0.4, 0.3, 0.0, s, P_AD, T_AD);
    // d(300/T)/dT = -300/T^2 is -1/300 at T = 300, added to the 0.5 already present: the adjoint
    // accumulates.
    EXPECT_NEAR(T_AD(1), 0.5 - 1.0 / 300.0, 1e-15);
    // Layer 2 only had constant predictor 12, which passes nothing on.
    EXPECT_EQ(T_AD(2), 0.5);
    for (std::int64_t i = 0; i < P_AD.Predictor_Value.size(); ++i) EXPECT_EQ(P_AD.Predictor_Value.data()[i], 0.0);

    // AMSU-A tangent linear: 1 K at T = Ref_Temperature = 250 K.
    auto P_TL = record(1, 7);
    // Filling with 9 shows that the tangent linear writes every predictor, including the zeros.
    P_TL.Predictor_Value.fill(9.0);
    const Profile T250 = filled(1, 250.0), one = filled(1, 1.0);
    zp::compute_predictors_zamsua_tl(T250, T250, 0.5, 0.5, one, one, P_TL);
    // With r = T/ref = 1, 1 K gives dr = 1/250 = 0.004 and d(r^2) = 2r dr = 0.008. The secant
    // predictor does not move.
    const double want[7] = {0, 0.004, 0.008, 0, 0, 0, 0};
    for (std::int32_t k = 1; k <= 7; ++k) EXPECT_NEAR(P_TL.Predictor_Value(1, k, 1), want[k - 1], 1e-15);
}

// <TL(dT), X_AD> = <dT, AD(X_AD)> for both sets, with every predictor adjoint in play.
TEST(ZeemanPredictor, DotProductIdentity)
{
    std::mt19937_64 rng(11);
    const std::int32_t L = 6;
    Profile T(L), ref(L), s(L), T_TL(L), T_AD(L);
    srt_linear::Fields fT, fTL;
    fT.add(T);
    fTL.add(T_TL);
    std::uniform_real_distribution<double> u(180.0, 310.0);
    for (std::int32_t l = 1; l <= L; ++l) {
        T(l) = u(rng);
        ref(l) = u(rng);
        s(l) = 1.0 + 0.1 * l;
    }
    for (const std::int32_t g : {4, 5}) {
        SCOPED_TRACE(g);
        const std::int32_t n = g == 4 ? 18 : 7;
        auto P_TL = record(L, n), P_AD = record(L, n);
        fTL.randomize(rng);
        if (g == 4)
            zp::compute_predictors_zssmis_tl(T, 0.45, -0.6, 10.0, s, T_TL, P_TL);
        else
            zp::compute_predictors_zamsua_tl(T, ref, 0.45, -0.6, s, T_TL, P_TL);
        srt_linear::Fields fX;
        fX.add(P_AD.Predictor_Value);
        fX.randomize(rng);
        // Copied before the adjoint call, because the adjoint zeroes P_AD, as checked at the end.
        const auto y_AD = fX.values();
        const double lhs = srt_linear::dot(std::vector<double>(P_TL.Predictor_Value.data(),
                                                               P_TL.Predictor_Value.data() + P_TL.Predictor_Value.size()),
                                           y_AD);
        // Reset because the adjoint adds to T_AD instead of overwriting it.
        T_AD.fill(0.0);
        if (g == 4)
            zp::compute_predictors_zssmis_ad(T, 0.45, -0.6, 10.0, s, P_AD, T_AD);
        else
            zp::compute_predictors_zamsua_ad(T, ref, 0.45, -0.6, s, P_AD, T_AD);
        srt_linear::Fields fAD;
        fAD.add(T_AD);
        EXPECT_LT(srt_linear::relative_gap(lhs, srt_linear::dot(fTL.values(), fAD.values())), 1e-13);
        EXPECT_TRUE(fX.all_zero());
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
