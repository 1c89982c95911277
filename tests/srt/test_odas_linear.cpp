// Tangent-linear and adjoint twins of the absorber-space model on random profiles: for
// each step, <TL dx, y> = <dx, AD y> to round-off, the adjoint adds into its outputs,
// the adjoint inputs end at zero, and TL agrees with central differences of the forward.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "odas_test_support.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt_linear_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace op = ODAS_Predictor;
namespace oa = ODAS_AtmAbsorption;
using srt_linear::Fields;
using SRT_Atmosphere_Define::SRT_Atmosphere;

constexpr std::int32_t kLayers = 40;
constexpr std::int32_t kOrders = 4;

// The records one step reads and writes: a profile, a predictor set, layer optics.
struct State {
    SRT_Atmosphere atm;
    ODAS_Predictor_Define::ODAS_PredictorSet P;
    SRT_AtmScatter_Define::SRT_AtmScatter sc;
};

using FieldsOf = std::function<Fields(State&)>;
using StepRun = std::function<void(State&)>;

Fields profile_fields(State& s)
{
    return Fields().add(s.atm.Level_Pressure).add(s.atm.Pressure).add(s.atm.Temperature).add(s.atm.Absorber);
}
Fields amount_fields(State& s)
{
    return Fields().add(s.P.Level_Absorber).add(s.P.Layer_Absorber).add(s.P.Mean_Absorber);
}
Fields predictor_columns(State& s, int first, int last)
{
    Fields f;
    for (int i = first; i <= last; ++i) f.add(s.P.Predictor_Value(1, i), static_cast<std::size_t>(s.P.n_Layers));
    return f;
}

class OdasLinear : public ::testing::TestWithParam<std::uint64_t> {
protected:
    void SetUp() override
    {
        seed_ = GetParam();
        // Ozone first and a third gas between: the steps must find the amounts by id.
        // Odd seeds reach above 0.005 hPa, even ones stop below it.
        const double top = seed_ % 2 == 1 ? 0.003 : 0.02;
        base_.atm = odas_test::make_profile(
            {.n_Layers = kLayers, .Top_Pressure = top, .Absorber_IDs = {3, 2, 1}, .Seed = seed_});
        geo_ = odas_test::make_geometry(10.0 + 10.0 * static_cast<double>(seed_));
        base_.P = odas_test::make_set(kLayers, kOrders);
        max_order_.allocate(3);
        alpha_.allocate(3, 3);
        const odas_test::ChannelShape shape;
        for (int j = 1; j <= 3; ++j) {
            max_order_(j) = shape.max_order[j - 1];
            alpha_(1, j) = 1.0;
            alpha_(2, j) = 1.0e-3;
            alpha_(3, j) = -1.0e-3;
        }
        op::compute_predictors(base_.atm, geo_, max_order_, alpha_, base_.P, apv_);
        odas_test::make_channel(shape, base_.P, seed_, odas_);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, base_.sc);
        oa::compute_atmabsorption(odas_, 1, base_.P, base_.sc, aav_);
    }

    // Perturbation and adjoint records: zero, of the forward's shapes.
    State zero_state() const
    {
        State s = base_;
        SRT_Atmosphere_Define::srt_atmosphere_zero(s.atm);
        ODAS_Predictor_Define::zero_predictor(s.P);
        SRT_AtmScatter_Define::srt_zero_atmscatter(s.sc);
        return s;
    }

    // The dot-product test of the map in -> out, the adjoint's accumulation and the
    // consumed adjoint inputs.
    void dot_product_test(const FieldsOf& in, const FieldsOf& out, const StepRun& tl, const StepRun& ad)
    {
        std::mt19937_64 rng(seed_ * 7919 + 1);
        State t = zero_state();
        in(t).randomize(rng);
        const auto dx = in(t).values();
        tl(t);
        const auto y = out(t).values();

        State a = zero_state();
        out(a).randomize(rng);
        const auto y_ad = out(a).values();
        ad(a);
        const auto x_ad = in(a).values();
        const double lhs = srt_linear::dot(y, y_ad), rhs = srt_linear::dot(dx, x_ad);
        EXPECT_NE(lhs, 0.0);
        EXPECT_LT(srt_linear::relative_gap(lhs, rhs), 1e-12) << lhs << " vs " << rhs;
        EXPECT_TRUE(out(a).all_zero()) << "an adjoint input was not consumed";

        // Added, not assigned: the same adjoint on top of earlier values.
        State b = zero_state();
        in(b).randomize(rng);
        const auto before = in(b).values();
        out(b).set(y_ad);
        ad(b);
        const auto after = in(b).values();
        double worst = 0.0;
        for (std::size_t i = 0; i < after.size(); ++i)
            worst = std::max(worst, std::fabs(after[i] - before[i] - x_ad[i]) /
                                        (1.0 + std::fabs(before[i]) + std::fabs(x_ad[i])));
        EXPECT_LT(worst, 1e-12);
    }

    // TL against (F(x + h d) - F(x - h d)) / 2h with d on the scale of each input. The
    // top level pressure is held when it lies above 0.005 hPa, where the top "dry" amount
    // follows it in the forward and is a constant of the linear forms.
    void central_difference_test(const FieldsOf& in, const FieldsOf& out, const StepRun& tl, const StepRun& fwd,
                                 double tol = 1e-6)
    {
        std::mt19937_64 rng(seed_ * 104729 + 3);
        const auto x0 = in(base_).values();
        State t = zero_state();
        in(t).randomize_relative(rng, x0);
        if (base_.atm.Level_Pressure(0) < op::TOA_PRESSURE) t.atm.Level_Pressure(0) = 0.0;
        const auto d = in(t).values();
        tl(t);
        const auto y_tl = out(t).values();
        const auto F = [&](double h) {
            State s = base_;
            in(s).set(srt_linear::step(x0, h, d));
            fwd(s);
            return out(s).values();
        };
        const auto cd = srt_linear::central_difference(F, 1e-6);
        EXPECT_LT(srt_linear::worst_part_gap(out(t).part_sizes(), y_tl, cd), tol);
    }

    std::uint64_t seed_ = 0;
    State base_;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo_;
    hesk::Array<std::int32_t, 1> max_order_;
    hesk::Array<double, 2> alpha_;
    op::ODAS_APV apv_;
    ODAS_Define::ODAS odas_;
    oa::ODAS_AAV aav_;
};

TEST_P(OdasLinear, IntegratedAmounts)
{
    const FieldsOf in = profile_fields, out = amount_fields;
    const StepRun tl = [&](State& s) {
        s.P.Secant_Sensor_Zenith = base_.P.Secant_Sensor_Zenith;
        op::compute_intabsorber_tl(base_.atm, base_.P, s.atm, s.P);
    };
    dot_product_test(in, out, tl, [&](State& s) { op::compute_intabsorber_ad(base_.atm, base_.P, s.P, s.atm); });
    central_difference_test(in, out, tl, [](State& s) { op::compute_intabsorber(s.atm, s.P); });
}

TEST_P(OdasLinear, StandardPredictors)
{
    const FieldsOf in = profile_fields;
    const FieldsOf out = [](State& s) { return predictor_columns(s, 1, 11); };
    const StepRun tl = [&](State& s) { op::standard_predictors_tl(base_.atm, s.atm, s.P); };
    dot_product_test(in, out, tl, [&](State& s) { op::standard_predictors_ad(base_.atm, s.P, s.atm); });
    central_difference_test(in, out, tl, [](State& s) { op::standard_predictors(s.atm, s.P); });
}

TEST_P(OdasLinear, IntegratedPredictors)
{
    const FieldsOf in = [](State& s) {
        return Fields().add(s.atm.Pressure).add(s.atm.Temperature).add(s.P.Level_Absorber);
    };
    const FieldsOf out = [](State& s) { return predictor_columns(s, 12, 29); };
    const StepRun tl = [&](State& s) { op::integrated_predictors_tl(base_.atm, base_.P, s.atm, s.P, apv_); };
    dot_product_test(in, out, tl,
                     [&](State& s) { op::integrated_predictors_ad(base_.atm, base_.P, s.P, s.atm, apv_); });
    // The forward takes the layer amounts as the differences of the perturbed levels.
    central_difference_test(in, out, tl, [](State& s) {
        for (int j = 1; j <= 3; ++j)
            for (std::int32_t k = 1; k <= s.P.n_Layers; ++k)
                s.P.Layer_Absorber(k, j) = s.P.Level_Absorber(k, j) - s.P.Level_Absorber(k - 1, j);
        op::ODAS_APV apv;
        op::integrated_predictors(s.atm, s.P, apv);
    });
}

TEST_P(OdasLinear, AllPredictors)
{
    const FieldsOf in = profile_fields;
    const FieldsOf out = [](State& s) {
        Fields f = amount_fields(s);
        for (int j = 1; j <= 3; ++j)
            for (int n = 1; n <= kOrders; ++n) f.add(s.P.Index_Power(1, n, j), static_cast<std::size_t>(kLayers));
        for (int i = 1; i <= 29; ++i) f.add(s.P.Predictor_Value(1, i), static_cast<std::size_t>(kLayers));
        return f;
    };
    const StepRun tl = [&](State& s) {
        op::compute_predictors_tl(base_.atm, base_.P, s.atm, geo_, max_order_, alpha_, s.P, apv_);
        EXPECT_EQ(s.P.Secant_Sensor_Zenith, base_.P.Secant_Sensor_Zenith);
    };
    const StepRun ad = [&](State& s) {
        op::compute_predictors_ad(base_.atm, base_.P, s.P, geo_, max_order_, alpha_, s.atm, apv_);
        EXPECT_EQ(s.P.Secant_Sensor_Zenith, 0.0);
    };
    dot_product_test(in, out, tl, ad);
    central_difference_test(in, out, tl, [&](State& s) {
        op::ODAS_APV apv;
        op::compute_predictors(s.atm, geo_, max_order_, alpha_, s.P, apv);
    });
}

TEST_P(OdasLinear, OpticalDepth)
{
    const FieldsOf in = [](State& s) {
        return Fields().add(s.P.Layer_Absorber).add(s.P.Index_Power).add(s.P.Predictor_Value);
    };
    const FieldsOf out = [](State& s) { return Fields().add(s.sc.Optical_Depth); };
    const StepRun tl = [&](State& s) { oa::compute_atmabsorption_tl(odas_, 1, base_.P, s.P, s.sc, aav_); };
    dot_product_test(in, out, tl, [&](State& s) { oa::compute_atmabsorption_ad(odas_, 1, base_.P, s.sc, s.P, aav_); });
    central_difference_test(in, out, tl, [&](State& s) {
        oa::ODAS_AAV aav;
        oa::compute_atmabsorption(odas_, 1, s.P, s.sc, aav);
    });
}

INSTANTIATE_TEST_SUITE_P(RandomProfiles, OdasLinear, ::testing::Values(1u, 2u, 3u));

}  // namespace

}  // namespace HESK_TEST_FILE
