// Predictor groups, the driver's shared ratios, the infrared predictor set and the
// OPTRAN predictors of the pressure-space model, with their linear forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/ODPS_Predictor.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace pr = ODPS_Predictor;
namespace pdef = ODPS_Predictor_Define;
using odps_test::near;

// For each of the three groups the counts are matched against the getters. get_component_id(nc, g)
// and get_absorber_id(na, g) read the last entry of each id table, because a count is also the
// highest 1-based index.
TEST(OdpsGroups, TablesAndGetters)
{
    // g is the group; nc, np and na are its component count, slot count and absorber count;
    // comp_last and abs_last are the ids at the last index; ozone is the ozone component id, or -1
    // where the group has none.
    const struct {
        int g, nc, np, na, comp_last, abs_last, ozone;
    } cases[] = {{1, 8, 18, 6, 118, 6, 114}, {2, 5, 15, 3, 121, 2, -1}, {3, 2, 14, 1, 12, 1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(pr::get_n_components(c.g), c.nc);
        EXPECT_EQ(pr::get_max_n_predicotrs(c.g), c.np);
        EXPECT_EQ(pr::get_n_absorbers(c.g), c.na);
        EXPECT_EQ(pr::get_component_id(c.nc, c.g), c.comp_last);
        EXPECT_EQ(pr::get_absorber_id(c.na, c.g), c.abs_last);
        EXPECT_EQ(pr::get_ozone_component_id(c.g), c.ozone);
        // The largest count of a group is its slot count.
        int most = 0;
        // Scans every component of the group. The largest count must equal get_max_n_predicotrs,
        // so no component needs more slots than that dimension allows.
        for (int i = 1; i <= c.nc; ++i) most = std::max(most, pr::get_n_component_predictors(i, c.g));
        EXPECT_EQ(most, c.np);
    }
    // Spot checks inside the tables: component 4 of group 2 carries id 114, the same id as group
    // 1's ozone component.
    EXPECT_EQ(pr::get_component_id(4, 2), 114);
    EXPECT_EQ(pr::get_absorber_id(2, 1), 3);
    EXPECT_EQ(pr::get_n_component_predictors(6, 1), 14);
    EXPECT_EQ(pr::get_savefwvflag(), 1);
    // Outside the tables: no counts, no ids.
    EXPECT_EQ(pr::get_n_components(4), 0);
    // Index 6 is past the 5 components of group 2, and index 0 below is below the 1-based range;
    // both give -1 rather than a table entry.
    EXPECT_EQ(pr::get_component_id(6, 2), -1);
    EXPECT_EQ(pr::get_absorber_id(0, 1), -1);
}

// The driver's worked example: two layers, level pressures (1, 2, 4), one absorber.
TEST(OdpsDriver, WorkedExampleRatios)
{
    pdef::ODPS_PredictorSet p;
    // Two layers, two components and 14 predictor slots. allocate_pafv with a final 0 adds the
    // saved forward values without the OPTRAN arrays; compute_predictor fills them as it runs.
    ASSERT_EQ(pdef::allocate_predictor(2, 2, 14, p), 0);
    ASSERT_EQ(pdef::allocate_pafv(2, 1, 1, 0, p.PAFV), 0);
    hesk::Array<double, 1> P, T(2), Tref(2), S(2);
    // Level pressures are indexed from 0, so P(0..2) bound the two layers.
    P.allocate_bounds({0}, {2});
    P(0) = 1;
    P(1) = 2;
    P(2) = 4;
    T(1) = 200;
    T(2) = 210;
    Tref(1) = 190;
    Tref(2) = 200;
    S.fill(1.0);
    hesk::Array<double, 2> A(2, 1), Aref(2, 1);
    A(1, 1) = 1;
    A(2, 1) = 3;
    Aref.fill(2.0);
    // Group 3 has one absorber.
    pr::compute_predictor(3, T, A, P, Tref, Aref, S, p);
    const auto& s = p.PAFV;
    EXPECT_EQ(s.Pressure_Weight(1), 1.0);
    EXPECT_EQ(s.Pressure_Weight(2), 8.0);
    // The expected ratios are running sums from layer 1 to layer k. The integrated ratios use
    // plain sums, and the weighted ones weight each layer by Pressure_Weight (1 and 8). Layer 2:
    // integrated temperature (200+210)/(190+200) = 41/39; weighted temperature
    // (200+8·210)/(190+8·200) = 188/179; integrated absorber (1+3)/(2+2) = 1; weighted absorber
    // (1+8·3)/(2+8·2) = 25/18; absorber-temperature (1·200+8·3·210)/(2·190+8·2·200) = 262/179.
    const double want[2][5] = {{20.0 / 19, 20.0 / 19, 0.5, 0.5, 10.0 / 19},
                               {41.0 / 39, 188.0 / 179, 1.0, 25.0 / 18, 262.0 / 179}};
    for (int k = 1; k <= 2; ++k) {
        const double* w = want[k - 1];
        EXPECT_DOUBLE_EQ(s.Integrated_Temperature_Ratio(k), w[0]);
        EXPECT_DOUBLE_EQ(s.Weighted_Temperature_Ratio(k), w[1]);
        EXPECT_DOUBLE_EQ(s.Integrated_Absorber_Ratio(k, 1), w[2]);
        EXPECT_DOUBLE_EQ(s.Weighted_Absorber_Ratio(k, 1), w[3]);
        EXPECT_DOUBLE_EQ(s.Weighted_Absorber_Temperature_Ratio(k, 1), w[4]);
    }
}

// The reference profile itself gives every ratio 1, and the infrared set's reference
// values.
TEST(OdpsDriver, ReferenceProfileGivesRatiosOfOne)
{
    const auto tc = odps_test::generator_set({0.02}, {0.1});
    pdef::ODPS_PredictorSet p;
    odps_test::allocate_for(tc, 20, p, true);
    // Secants differ per layer, from 1.05 at layer 1 to 2.0 at layer 20, so slots equal to S can
    // be told apart from constants.
    for (std::int32_t k = 1; k <= 20; ++k) p.Secant_Zenith(k) = 1.0 + 0.05 * k;
    // The reference temperature and absorbers are passed as both profile and reference, so every
    // numerator equals its denominator.
    pr::compute_predictor(2, tc.Ref_Temperature, tc.Ref_Absorber, tc.Ref_Level_Pressure, tc.Ref_Temperature,
                          tc.Ref_Absorber, p.Secant_Zenith, p);
    const auto& s = p.PAFV;
    for (std::int32_t k = 1; k <= 20; ++k) {
        const double S = p.Secant_Zenith(k);
        EXPECT_NEAR(s.Integrated_Temperature_Ratio(k), 1.0, 1e-15);
        EXPECT_NEAR(s.Weighted_Temperature_Ratio(k), 1.0, 1e-15);
        for (int j = 1; j <= 3; ++j) {
            EXPECT_NEAR(s.Integrated_Absorber_Ratio(k, j), 1.0, 1e-15);
            EXPECT_NEAR(s.Weighted_Absorber_Ratio(k, j), 1.0, 1e-15);
            EXPECT_NEAR(s.Weighted_Absorber_Temperature_Ratio(k, j), 1.0, 1e-15);
        }
        // Component 1's first seven slots on the reference profile: S in slots 1 to 3, 1 in slots
        // 4 and 6, S squared in slot 5, and the integrated temperature ratio (here 1) in slot 7.
        const double c1[7] = {S, S, S, 1.0, S * S, 1.0, s.Integrated_Temperature_Ratio(k)};
        for (int i = 1; i <= 7; ++i) EXPECT_DOUBLE_EQ(p.Predictor_Value(k, i, 1), c1[i - 1]) << k << " " << i;
        // Slot 4 of component 2 is exactly 0 on the reference profile.
        EXPECT_EQ(p.Predictor_Value(k, 4, 2), 0.0);
        for (int i = 1; i <= 7; ++i) EXPECT_DOUBLE_EQ(p.Predictor_Value(k, i, 3), S) << k << " " << i;
    }
    // The per-component counts stored in the set come from the group 2 table n_predictors_g2.
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(p.n_Component_Predictors(c), pr::n_predictors_g2[c - 1]);
}

// One infrared layer with reference temperature 250, secant 2, Tz and TzP of 1, and for each of
// the six absorbers amount 1, reference 2, G 2 and H 0.25; only the temperature is set by the
// caller.
pr::IR_Layer example_layer(double T)
{
    pr::IR_Layer x;
    x.T = T;
    x.Tref = 250.0;
    x.S = 2.0;
    x.Tz = 1.0;
    x.TzP = 1.0;
    for (int j = 0; j < 6; ++j) {
        x.A[j] = 1.0;
        x.Aref[j] = 2.0;
        x.G[j] = 2.0;
        x.H[j] = 0.25;
    }
    return x;
}

TEST(OdpsInfraredSet, WaterVapourExample)
{
    pdef::ODPS_PredictorSet p;
    ASSERT_EQ(pdef::allocate_predictor(1, 8, 18, p), 0);
    // T = 270, Tref = 250, S = 2, r1 = 1/2, G1 = 2, H1 = 1/4.
    pr::compute_predictor_ir(2, 1, example_layer(270.0), p);
    // Component 2, slots 1 to 4, for T − Tref = 20: 1, 20, 1 and 400.
    const double c2[] = {1, 20, 1, 400};
    for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(p.Predictor_Value(1, i, 2), c2[i - 1]) << i;
    const double c2b[] = {2, 2, 16, 4, 2};
    for (int i = 10; i <= 14; ++i) EXPECT_DOUBLE_EQ(p.Predictor_Value(1, i, 2), c2b[i - 10]) << i;
    pr::compute_predictor_ir(2, 1, example_layer(230.0), p);
    // With T − Tref = −20, slot 4 is −400, not 400: its sign follows the temperature difference.
    EXPECT_DOUBLE_EQ(p.Predictor_Value(1, 4, 2), -400.0);
}

TEST(OdpsInfraredSet, GroupTwoLeavesTheGroupOneSlotsUnwritten)
{
    pdef::ODPS_PredictorSet p;
    ASSERT_EQ(pdef::allocate_predictor(1, 8, 18, p), 0);
    // −7 marks slots that no call has written, so any change shows which slots the group touches.
    p.Predictor_Value.fill(-7.0);
    auto x = example_layer(260.0);
    // Absorbers 4 to 6 are never read in group 2.
    for (int j = 3; j < 6; ++j) x.A[j] = x.Aref[j] = x.G[j] = x.H[j] = std::nan("");
    pr::compute_predictor_ir(2, 1, x, p);
    for (int c = 1; c <= 8; ++c)
        for (int i = 1; i <= 18; ++i) {
            // A slot counts as written only for components 1 to 5 and indices within that
            // component's group 2 count; every other slot must keep −7.
            const bool written = c <= 5 && i <= pr::n_predictors_g2[static_cast<std::size_t>(c - 1)];
            if (written)
                EXPECT_TRUE(std::isfinite(p.Predictor_Value(1, i, c))) << c << " " << i;
            else
                EXPECT_EQ(p.Predictor_Value(1, i, c), -7.0) << c << " " << i;
        }
    // Group 1 writes every slot of its counts.
    pr::compute_predictor_ir(1, 1, example_layer(260.0), p);
    // Every slot within group 1's per-component counts, across all 8 components, must now differ
    // from −7.
    for (int c = 1; c <= 8; ++c)
        for (int i = 1; i <= pr::n_predictors_g1[static_cast<std::size_t>(c - 1)]; ++i)
            EXPECT_NE(p.Predictor_Value(1, i, c), -7.0) << c << " " << i;
}

// ---------------------------------------------------------------------------------
// Linear forms.

struct Rng {
    // A fixed seed, so each run draws the same sequence.
    std::mt19937 g{42};
    // Each call builds a new distribution and draws uniformly from [lo, hi) with the shared
    // engine.
    double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
};

// Flat dot product of the predictor values with w over w's storage. w must have the same shape and
// layout as Predictor_Value, here (layers, 18, 8), or elements pair up wrongly.
double weighted_sum(const pdef::ODPS_PredictorSet& p, const hesk::Array<double, 3>& w)
{
    double s = 0;
    for (std::int64_t i = 0; i < w.size(); ++i) s += p.Predictor_Value.data()[i] * w.data()[i];
    return s;
}

// For each group and both signs of T − Tref, checks two things. The tangent-linear and adjoint
// one-layer predictors must pass the dot-product test, and the tangent-linear values must match a
// central difference of the forward predictors.
TEST(OdpsInfraredSet, LinearFormsOfOneLayer)
{
    Rng rng;
    for (int group : {1, 2}) {
        // −12 and +9 cover both signs of the temperature difference that slot 4 follows.
        for (double dT : {-12.0, 9.0}) {
            pr::IR_Layer x, d;
            x.Tref = 240.0;
            x.T = 240.0 + dT;
            x.S = 1.4;
            x.Tz = rng(0.9, 1.1);
            x.TzP = rng(0.9, 1.1);
            d.T = rng(-1, 1);
            d.Tz = rng(-1, 1);
            d.TzP = rng(-1, 1);
            for (int j = 0; j < 6; ++j) {
                x.Aref[j] = rng(0.5, 3.0);
                // Amounts stay between 0.3 and 2 times their reference, so no absorber ratio
                // reaches zero.
                x.A[j] = x.Aref[j] * rng(0.3, 2.0);
                x.G[j] = rng(0.5, 2.0);
                x.H[j] = rng(0.5, 2.0);
                d.A[j] = rng(-1, 1);
                d.G[j] = rng(-1, 1);
                d.H[j] = rng(-1, 1);
            }
            pdef::ODPS_PredictorSet p, tl, ad;
            for (auto* r : {&p, &tl, &ad}) pdef::allocate_predictor(1, 8, 18, *r);
            hesk::Array<double, 3> w(1, 18, 8);
            for (double& v : w) v = rng(-1, 1);
            pr::compute_predictor_ir_tl(group, 1, x, d, tl);
            // The weights seed the adjoint: compute_predictor_ir_ad reads them from ad and gathers
            // the input adjoints in a.
            ad.Predictor_Value = w;
            pr::IR_Layer a;
            pr::compute_predictor_ir_ad(group, 1, x, ad, a);
            // Slots the group does not fill carry no adjoint in and no perturbation out.
            hesk::Array<double, 3> wg(1, 18, 8);
            // wg copies w only in the slots the group fills, so both sides of the dot-product test
            // cover the same entries.
            for (int c = 1; c <= pr::get_n_components(group); ++c)
                for (int i = 1; i <= pr::get_n_component_predictors(c, group); ++i) wg(1, i, c) = w(1, i, c);
            // lhs is the weighted sum of the tangent-linear predictors over the filled slots. rhs
            // pairs each perturbation with its adjoint over every input field. The two must agree
            // to 1e-13.
            const double lhs = weighted_sum(tl, wg);
            double rhs = d.T * a.T + d.Tz * a.Tz + d.TzP * a.TzP;
            for (int j = 0; j < 6; ++j) rhs += d.A[j] * a.A[j] + d.G[j] * a.G[j] + d.H[j] * a.H[j];
            EXPECT_TRUE(near(lhs, rhs, 1e-13)) << group << ": " << lhs << " " << rhs;
            // The adjoint consumes its inputs: each filled slot of ad is reset to 0.
            for (int c = 1; c <= pr::get_n_components(group); ++c)
                for (int i = 1; i <= pr::get_n_component_predictors(c, group); ++i)
                    EXPECT_EQ(ad.Predictor_Value(1, i, c), 0.0);
            // f(h) runs the forward predictors at x + h·d and applies the same masked weights, so
            // its derivative at h = 0 is lhs.
            auto f = [&](double h) {
                pr::IR_Layer y = x;
                y.T += h * d.T;
                y.Tz += h * d.Tz;
                y.TzP += h * d.TzP;
                for (int j = 0; j < 6; ++j) {
                    y.A[j] += h * d.A[j];
                    y.G[j] += h * d.G[j];
                    y.H[j] += h * d.H[j];
                }
                pr::compute_predictor_ir(group, 1, y, p);
                return weighted_sum(p, wg);
            };
            EXPECT_TRUE(near(odps_test::central_difference(f, 1e-5), lhs, 1e-7)) << group;
        }
    }
}

// A synthetic internal grid of n layers with six absorbers, and a mapped profile near
// its reference.
struct Column {
    // Twelve layers. Every Column draws from a fresh seed-42 engine, so all instances hold the
    // same profile.
    std::int32_t n = 12;
    hesk::Array<double, 1> P, Tref, T, S;
    hesk::Array<double, 2> Aref, A;
    Column()
    {
        Rng rng;
        P.allocate_bounds({0}, {n});
        Tref.allocate(n);
        T.allocate(n);
        S.allocate(n);
        Aref.allocate(n, 6);
        A.allocate(n, 6);
        // Geometric levels: k = 0 gives 0.5 and k = n gives 0.5·2000 = 1000, with a constant
        // pressure ratio per layer.
        for (std::int32_t k = 0; k <= n; ++k) P(k) = 0.5 * std::pow(2000.0, double(k) / n);
        for (std::int32_t k = 1; k <= n; ++k) {
            Tref(k) = 210.0 + 5.0 * k;
            // Temperature lies within ±15 of a reference that rises 5 per layer from 215.
            T(k) = Tref(k) + rng(-15, 15);
            S(k) = 1.3 + 0.01 * k;
            for (int j = 1; j <= 6; ++j) {
                Aref(k, j) = rng(0.5, 5.0);
                A(k, j) = Aref(k, j) * rng(0.5, 1.5);
            }
        }
    }
};

// The same two checks as the one-layer test, but through the whole-profile driver and for all
// three groups.
TEST(OdpsDriver, LinearFormsOfTheDriver)
{
    Rng rng;
    for (int group : {1, 2, 3}) {
        Column c;
        // J is the group's absorber count: 6, 3 and 1 for groups 1 to 3.
        const std::int32_t n = c.n, J = pr::get_n_absorbers(group);
        pdef::ODPS_PredictorSet p, tl, ad;
        for (auto* r : {&p, &tl, &ad}) pdef::allocate_predictor(n, 8, 18, *r);
        // Only p carries saved forward values. The forward call below fills them, and the
        // tangent-linear and adjoint calls read them through p, so it must run first.
        ASSERT_EQ(pdef::allocate_pafv(n, J, 1, 0, p.PAFV), 0);
        p.Secant_Zenith = c.S;
        pr::compute_predictor(group, c.T, c.A, c.P, c.Tref, c.Aref, p.Secant_Zenith, p);
        hesk::Array<double, 1> dT(n), T_AD(n);
        hesk::Array<double, 2> dA(n, 6), A_AD(n, 6);
        for (double& v : dT) v = rng(-1, 1);
        for (double& v : dA) v = rng(-0.1, 0.1);
        hesk::Array<double, 3> w(n, 18, 8);
        for (int cc = 1; cc <= pr::get_n_components(group); ++cc)
            for (int i = 1; i <= pr::get_n_component_predictors(cc, group); ++i)
                for (int k = 1; k <= n; ++k) w(k, i, cc) = rng(-1, 1);
        pr::compute_predictor_tl(group, c.T, c.A, c.P, c.Tref, c.Aref, p.Secant_Zenith, p, dT, dA, tl);
        ad.Predictor_Value = w;
        pr::compute_predictor_ad(group, c.T, c.A, c.P, c.Tref, c.Aref, p.Secant_Zenith, p, ad, T_AD, A_AD);
        const double lhs = weighted_sum(tl, w);
        double rhs = 0;
        for (int k = 1; k <= n; ++k) {
            rhs += dT(k) * T_AD(k);
            // Only the first J absorber columns enter the sum, since the group reads no others.
            for (int j = 1; j <= J; ++j) rhs += dA(k, j) * A_AD(k, j);
        }
        EXPECT_TRUE(near(lhs, rhs, 1e-12)) << group << ": " << lhs << " " << rhs;
        // The adjoint resets every entry of ad.Predictor_Value to 0.
        for (double v : ad.Predictor_Value) EXPECT_EQ(v, 0.0);
        // q has no saved values of its own, so the forward runs inside f leave p's saved values
        // untouched.
        pdef::ODPS_PredictorSet q;
        pdef::allocate_predictor(n, 8, 18, q);
        q.Secant_Zenith = c.S;
        auto f = [&](double h) {
            hesk::Array<double, 1> T = c.T;
            hesk::Array<double, 2> A = c.A;
            for (int k = 1; k <= n; ++k) {
                T(k) += h * dT(k);
                for (int j = 1; j <= 6; ++j) A(k, j) += h * dA(k, j);
            }
            pr::compute_predictor(group, T, A, c.P, c.Tref, c.Aref, q.Secant_Zenith, q);
            return weighted_sum(q, w);
        };
        EXPECT_TRUE(near(odps_test::central_difference(f, 1e-4), lhs, 1e-7)) << group;
    }
}

// ---------------------------------------------------------------------------------
// OPTRAN predictors.

struct OptranCase {
    std::int32_t n = 10;
    std::vector<double> T, Q, Plev, Play, S;
    // With c1 = 1 and c2 = −1, zero water vapour maps to t = ln(1)/0.5 = 0 in absorber space.
    double alpha = 0.5, c1 = 1.0, c2 = -1.0;
    explicit OptranCase(double q_scale)
    {
        for (std::int32_t k = 0; k <= n; ++k) Plev.push_back(1.0 * std::pow(1000.0, double(k) / n));
        for (std::int32_t k = 1; k <= n; ++k) {
            const double lo = Plev[static_cast<std::size_t>(k - 1)], hi = Plev[static_cast<std::size_t>(k)];
            // The layer pressure is the log-mean of its bounding levels, (hi − lo)/ln(hi/lo),
            // which lies strictly between them.
            Play.push_back((hi - lo) / std::log(hi / lo));
            T.push_back(220.0 + 6.0 * k);
            // Water rises with k squared and scales with q_scale; a scale of 0 gives the dry
            // profile.
            Q.push_back(q_scale * (0.01 + 0.8 * k * k / 100.0));
            S.push_back(1.2 + 0.02 * k);
        }
    }
    void allocate(pdef::ODPS_PredictorSet& p, bool pafv) const
    {
        // n layers, 5 components and 15 slots, with OPTRAN on and one user layer.
        pdef::allocate_predictor(n, 5, 15, p, 1, 1);
        // A final 1 also allocates the OPTRAN part of the saved forward values; only the forward
        // run asks for it.
        if (pafv) pdef::allocate_pafv(n, 3, 1, 1, p.PAFV);
    }
};

TEST(OdpsOptranPredictors, DryProfileHasNoWaterAmounts)
{
    const OptranCase c(0.0);
    pdef::ODPS_PredictorSet p;
    c.allocate(p, true);
    pr::compute_predictor_optran(c.T, c.Q, c.Plev, c.Play, c.S, c.alpha, c.c1, c.c2, p);
    for (std::int32_t k = 1; k <= c.n; ++k) {
        // With zero water, the layer amounts, the inverse amounts and the water-weighted slots 12
        // and 13 are all exactly 0.
        EXPECT_EQ(p.Layer_Water_Amount(k), 0.0);
        EXPECT_EQ(p.PAFV.A_Inverse(k), 0.0);
        EXPECT_EQ(p.OPTRAN_Predictor_Value(k, 12), 0.0);
        EXPECT_EQ(p.OPTRAN_Predictor_Value(k, 13), 0.0);
        // Zero water vapour sits at t = ln((0 - c2)/c1)/alpha = 0.
        EXPECT_EQ(p.Absorber_Space_Power(k, 1), 0.0);
        const double T = c.T[static_cast<std::size_t>(k - 1)], P = c.Play[static_cast<std::size_t>(k - 1)];
        // Slot 8 is (P·T) squared and slot 9 is P to the power 0.25, with P the layer pressure;
        // slot 14 is the secant.
        EXPECT_DOUBLE_EQ(p.OPTRAN_Predictor_Value(k, 8), P * P * T * T);
        EXPECT_DOUBLE_EQ(p.OPTRAN_Predictor_Value(k, 9), std::pow(P, 0.25));
        EXPECT_EQ(p.OPTRAN_Predictor_Value(k, 14), c.S[static_cast<std::size_t>(k - 1)]);
    }
}

TEST(OdpsOptranPredictors, MoistProfileMeansAndLinearForms)
{
    const OptranCase c(1.0);
    pdef::ODPS_PredictorSet p, tl, ad, q;
    c.allocate(p, true);
    for (auto* r : {&tl, &ad, &q}) c.allocate(*r, false);
    pr::compute_predictor_optran(c.T, c.Q, c.Plev, c.Play, c.S, c.alpha, c.c1, c.c2, p);
    // The test's own water-weighted means at the layer boundaries.
    double A = 0, sT = 0, sP = 0, h_prev = 0, hp_prev = 0;
    for (std::int32_t k = 1; k <= c.n; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        // Layer water amount: level pressure difference over 980.665, times the layer's Q and
        // secant.
        const double dA = (c.Plev[i + 1] - c.Plev[i]) / 980.665 * c.Q[i] * c.S[i];
        EXPECT_NEAR(p.Layer_Water_Amount(k), dA, 1e-15 * dA);
        A += dA;
        sT += dA * c.T[i];
        sP += dA * c.Play[i];
        // h and hp are half the water-weighted mean temperature and pressure from the top down to
        // the bottom of layer k. Slots 12 and 13 of layer k add the halves at its two boundaries,
        // with 0 at the top, so they hold the average of the two boundary means.
        const double h = 0.5 * sT / A, hp = 0.5 * sP / A;
        EXPECT_NEAR(p.OPTRAN_Predictor_Value(k, 12), h_prev + h, 1e-12 * h);
        EXPECT_NEAR(p.OPTRAN_Predictor_Value(k, 13), hp_prev + hp, 1e-12 * hp);
        h_prev = h;
        hp_prev = hp;
    }

    Rng rng;
    std::vector<double> dT(10), dQ(10), T_AD(10, 0.0), Q_AD(10, 0.0);
    for (double& v : dT) v = rng(-1, 1);
    for (double& v : dQ) v = rng(-0.01, 0.01);
    // The weight shapes follow the three outputs: 14 OPTRAN predictors and 10 absorber-space
    // powers per layer, and one water amount per layer.
    hesk::Array<double, 2> wX(10, 14), wP(10, 10);
    hesk::Array<double, 1> wL(10);
    for (double& v : wX) v = rng(-1, 1);
    for (double& v : wP) v = rng(-1, 1);
    for (double& v : wL) v = rng(-1, 1);
    pr::compute_predictor_optran_tl(c.T, c.Q, c.Plev, c.Play, c.S, c.alpha, c.c1, c.c2, p, dT, dQ, tl);
    ad.OPTRAN_Predictor_Value = wX;
    ad.Absorber_Space_Power = wP;
    ad.Layer_Water_Amount = wL;
    pr::compute_predictor_optran_ad(c.T, c.Q, c.Plev, c.Play, c.S, c.alpha, c.c1, c.c2, p, ad, T_AD, Q_AD);
    // Weighted sum over all three outputs, flat over storage, so each output array must match its
    // weight in shape.
    auto value = [&](const pdef::ODPS_PredictorSet& r) {
        double s = 0;
        for (std::int64_t i = 0; i < wX.size(); ++i) s += r.OPTRAN_Predictor_Value.data()[i] * wX.data()[i];
        for (std::int64_t i = 0; i < wP.size(); ++i) s += r.Absorber_Space_Power.data()[i] * wP.data()[i];
        for (std::int64_t i = 0; i < wL.size(); ++i) s += r.Layer_Water_Amount.data()[i] * wL.data()[i];
        return s;
    };
    const double lhs = value(tl);
    double rhs = 0;
    for (std::size_t i = 0; i < 10; ++i) rhs += dT[i] * T_AD[i] + dQ[i] * Q_AD[i];
    EXPECT_TRUE(near(lhs, rhs, 1e-12)) << lhs << " " << rhs;
    // All three adjoint input arrays end at zero.
    for (double v : ad.OPTRAN_Predictor_Value) EXPECT_EQ(v, 0.0);
    for (double v : ad.Absorber_Space_Power) EXPECT_EQ(v, 0.0);
    for (double v : ad.Layer_Water_Amount) EXPECT_EQ(v, 0.0);
    // The forward runs use q, so p's saved OPTRAN values stay those of the base profile.
    auto f = [&](double h) {
        std::vector<double> T(c.T), Q(c.Q);
        for (std::size_t i = 0; i < 10; ++i) {
            T[i] += h * dT[i];
            Q[i] += h * dQ[i];
        }
        pr::compute_predictor_optran(T, Q, c.Plev, c.Play, c.S, c.alpha, c.c1, c.c2, q);
        return value(q);
    };
    EXPECT_TRUE(near(odps_test::central_difference(f, 1e-4), lhs, 1e-7));
}

}  // namespace

}  // namespace HESK_TEST_FILE
