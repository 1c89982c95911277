// Combination of the layer optics: the forward on hand-made layers (threshold, clear and
// pure-scattering layers, the order-0 coefficient, no Legendre terms), the tangent-linear
// and adjoint twins on random profiles (dot-product identity, central differences, the
// consumed adjoints), and layer records whose counts do not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <type_traits>
#include <vector>

#include "srt/SRT_AtmOptics.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using SRT_AtmOptics::SRT_AOV;
using SRT_AtmScatter_Define::SRT_AtmScatter;
using srt_linear::Fields;

// The work record is a fixed-size value: the per-channel combine has nothing to allocate.
static_assert(std::is_trivially_copyable_v<SRT_AOV>);

SRT_AtmScatter make_record(std::int32_t K, std::int32_t L, std::int32_t nP)
{
    SRT_AtmScatter r;
    EXPECT_EQ(SRT_AtmScatter_Define::srt_allocate_atmscatter(K, L, nP, r), 0);
    return r;
}

// Every field the combination reads or writes, as one vector.
Fields optics_fields(SRT_AtmScatter& r)
{
    return Fields().add(r.Optical_Depth).add(r.Single_Scatter_Albedo).add(r.Delta_Truncation).add(r.Phase_Coefficient);
}

// One layer as the scattering operations leave it: tau, the scattering optical depth bs,
// the normalised coefficients c(1..L) (accumulated as bs * c), and what sits in order 0.
struct Layer {
    double tau;
    double bs;
    std::vector<double> c;
    double order0;
};

void set_layer(SRT_AtmScatter& r, int k, const Layer& in)
{
    r.Optical_Depth(k) = in.tau;
    r.Single_Scatter_Albedo(k) = in.bs;
    r.Delta_Truncation(k) = -7.0;  // not read by the combine; kept where no layer scatters
    for (int j = 1; j <= r.n_Phase_Elements; ++j) {
        r.Phase_Coefficient(0, j, k) = in.order0;
        // Element j > 1 carries other coefficients, normalised on its own.
        for (int l = 1; l <= r.n_Legendre_Terms; ++l)
            r.Phase_Coefficient(l, j, k) = in.bs * in.c[static_cast<std::size_t>(l - 1)] / j;
    }
}

TEST(AtmOptics, ForwardCombinesEachLayerByItsScatteringDepth)
{
    constexpr int L = 6;
    const std::vector<double> c = {0.9, 0.7, 0.5, 0.35, 0.25, 0.2};  // f = 0.2
    const std::vector<double> c0 = {0.9, 0.7, 0.5, 0.35, 0.25, 0.0};  // f = 0
    const double just_above = std::nextafter(1.0e-10, 1.0);
    const std::vector<Layer> layers = {
        {0.3, 0.0, c, 0.0},          // clear
        {0.8, 1.0e-10, c, 0.9},      // exactly at the threshold: does not scatter
        {1.0, just_above, c, 0.9},   // just above it: scatters
        {0.4, 0.4, c0, 0.7},         // pure scattering, f = 0
        {1.2, 0.6, c, 0.77},         // w = 0.5, f = 0.2
    };
    auto r = make_record(static_cast<std::int32_t>(layers.size()), L, 2);
    for (std::size_t i = 0; i < layers.size(); ++i) set_layer(r, static_cast<int>(i) + 1, layers[i]);
    const SRT_AtmScatter before = r;
    SRT_AOV aov;
    aov.Optical_Depth.fill(9.0);
    aov.Scattering_Optical_Depth.fill(9.0);
    aov.Albedo.fill(9.0);

    SRT_AtmOptics::srt_combine_atmoptics(r, aov);

    // The work record holds the inputs, the albedo of scattering layers only, zero beyond.
    for (int k = 1; k <= 5; ++k) {
        const Layer& in = layers[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(aov.Optical_Depth(k), in.tau) << k;
        EXPECT_EQ(aov.Scattering_Optical_Depth(k), in.bs) << k;
    }
    EXPECT_EQ(aov.Albedo(1), 0.0);
    EXPECT_EQ(aov.Albedo(2), 0.0);
    EXPECT_DOUBLE_EQ(aov.Albedo(3), just_above);
    EXPECT_EQ(aov.Albedo(4), 1.0);
    EXPECT_EQ(aov.Albedo(5), 0.5);
    for (int k = 6; k <= SRT_AtmOptics::MAX_N_LAYERS; ++k) {
        ASSERT_EQ(aov.Optical_Depth(k), 0.0) << k;
        ASSERT_EQ(aov.Scattering_Optical_Depth(k), 0.0) << k;
        ASSERT_EQ(aov.Albedo(k), 0.0) << k;
    }

    // Layers that do not scatter are untouched: the albedo field keeps bs, order 0 its value.
    for (int k : {1, 2}) {
        EXPECT_EQ(r.Optical_Depth(k), before.Optical_Depth(k)) << k;
        EXPECT_EQ(r.Single_Scatter_Albedo(k), before.Single_Scatter_Albedo(k)) << k;
        EXPECT_EQ(r.Delta_Truncation(k), -7.0) << k;
        for (int j = 1; j <= 2; ++j)
            for (int l = 0; l <= L; ++l)
                EXPECT_EQ(r.Phase_Coefficient(l, j, k), before.Phase_Coefficient(l, j, k)) << k << " " << l;
    }

    // Scattering layers: order 0 is 0.5 whatever was there, the others normalised per element.
    for (int k : {3, 4, 5}) {
        const Layer& in = layers[static_cast<std::size_t>(k - 1)];
        for (int j = 1; j <= 2; ++j) {
            EXPECT_EQ(r.Phase_Coefficient(0, j, k), 0.5) << k << " " << j;
            for (int l = 1; l <= L; ++l)
                EXPECT_NEAR(r.Phase_Coefficient(l, j, k), in.c[static_cast<std::size_t>(l - 1)] / j, 1e-14)
                    << k << " " << j << " " << l;
        }
    }

    // Just above the threshold: w = bs / 1, f = 0.2.
    const double w3 = just_above;
    EXPECT_NEAR(r.Delta_Truncation(3), 0.2, 1e-14);
    EXPECT_NEAR(r.Optical_Depth(3), 1.0 - 0.2 * w3, 1e-14);
    EXPECT_NEAR(r.Single_Scatter_Albedo(3) / w3, 0.8 / (1.0 - 0.2 * w3), 1e-12);

    // Pure scattering with f = 0: optical depth kept, albedo 1.
    EXPECT_EQ(r.Delta_Truncation(4), 0.0);
    EXPECT_DOUBLE_EQ(r.Optical_Depth(4), 0.4);
    EXPECT_DOUBLE_EQ(r.Single_Scatter_Albedo(4), 1.0);

    // w = 0.5, f = 0.2: tau' = (1 - 0.1) 1.2 = 1.08, w' = 0.8 * 0.5 / 0.9 = 4/9; both smaller.
    EXPECT_DOUBLE_EQ(r.Delta_Truncation(5), 0.2);
    EXPECT_DOUBLE_EQ(r.Optical_Depth(5), 1.08);
    EXPECT_DOUBLE_EQ(r.Single_Scatter_Albedo(5), 4.0 / 9.0);
}

TEST(AtmOptics, NoLegendreTermsChangesNothing)
{
    auto r = make_record(4, 6, 1);
    std::mt19937_64 rng(3);
    optics_fields(r).randomize(rng, 0.1, 1.0);
    r.n_Legendre_Terms = 0;
    const auto values = optics_fields(r).values();
    SRT_AOV aov;
    aov.Albedo.fill(1.0);
    aov.Scattering_Optical_Depth.fill(1.0);

    SRT_AtmOptics::srt_combine_atmoptics(r, aov);
    EXPECT_EQ(optics_fields(r).values(), values);
    for (int k = 1; k <= SRT_AtmOptics::MAX_N_LAYERS; ++k) {
        ASSERT_EQ(aov.Optical_Depth(k), 0.0);
        ASSERT_EQ(aov.Scattering_Optical_Depth(k), 0.0);
        ASSERT_EQ(aov.Albedo(k), 0.0);
    }

    // Neither twin changes its record either.
    auto twin = make_record(4, 6, 1);
    optics_fields(twin).randomize(rng);
    const auto twin_values = optics_fields(twin).values();
    SRT_AtmOptics::srt_combine_atmoptics_tl(r, twin, aov);
    EXPECT_EQ(optics_fields(twin).values(), twin_values);
    SRT_AtmOptics::srt_combine_atmoptics_ad(r, twin, aov);
    EXPECT_EQ(optics_fields(twin).values(), twin_values);
}

// Records whose counts do not fit the arrays or the work record are reported and left as
// they are, instead of being written out of bounds.
TEST(AtmOptics, CountsThatDoNotFitAreReportedAndNothingChanges)
{
    std::mt19937_64 rng(5);
    {
        auto r = make_record(SRT_AtmOptics::MAX_N_LAYERS + 1, 6, 1);
        optics_fields(r).randomize(rng, 0.1, 1.0);
        const auto values = optics_fields(r).values();
        SRT_AOV aov;
        aov.Albedo.fill(1.0);
        srt_test::StdoutCapture cap;
        SRT_AtmOptics::srt_combine_atmoptics(r, aov);
        EXPECT_EQ(cap.text(),
                  " SRT_Combine_AtmOptics(FAILURE) : Number of layers (201) exceeds the maximum of 200; "
                  "layer optics not combined.\n");
        EXPECT_EQ(optics_fields(r).values(), values);
        EXPECT_EQ(aov.Albedo(1), 0.0);
    }
    {
        // An adjoint record with fewer Legendre orders than the forward record.
        auto r = make_record(3, 6, 1);
        optics_fields(r).randomize(rng, 0.1, 1.0);
        SRT_AOV aov;
        SRT_AtmOptics::srt_combine_atmoptics(r, aov);
        auto ad = make_record(3, 4, 1);
        optics_fields(ad).randomize(rng);
        const auto values = optics_fields(ad).values();
        srt_test::StdoutCapture cap;
        SRT_AtmOptics::srt_combine_atmoptics_ad(r, ad, aov);
        SRT_AtmOptics::srt_combine_atmoptics_tl(r, ad, aov);
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0],
                  " SRT_Combine_AtmOptics_AD(FAILURE) : Layer record arrays do not hold n_Layers = 3, "
                  "n_Legendre_Terms = 6, n_Phase_Elements = 1; layer optics not combined.");
        EXPECT_EQ(lines[1].rfind(" SRT_Combine_AtmOptics_TL(FAILURE) : Layer record arrays", 0), 0u);
        EXPECT_EQ(optics_fields(ad).values(), values);
    }
}

// Random profiles of clear, below-threshold and scattering layers (pure scattering among
// them), two phase elements, garbage in order 0 and in Delta_Truncation.
class AtmOpticsLinear : public ::testing::TestWithParam<std::uint64_t> {
protected:
    static constexpr std::int32_t K = 12;
    static constexpr std::int32_t L = 6;
    static constexpr std::int32_t nP = 2;

    void SetUp() override
    {
        rng_.seed(GetParam());
        input_ = make_record(K, L, nP);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int k = 1; k <= K; ++k) {
            const double tau = 0.05 + 2.0 * u(rng_);
            double bs = tau * (0.05 + 0.9 * u(rng_));
            if (k % 5 == 1) bs = 0.0;      // clear
            if (k == 4) bs = 1.0e-11;      // below the threshold
            if (k == 7) bs = tau;          // pure scattering
            std::vector<double> c(L);
            for (auto& x : c) x = 1.5 * u(rng_) - 0.3;
            c[L - 1] = 0.45 * u(rng_);    // f in [0, 0.45)
            set_layer(input_, k, {tau, bs, c, u(rng_)});
            input_.Delta_Truncation(k) = u(rng_);
        }
        output_ = input_;
        SRT_AtmOptics::srt_combine_atmoptics(output_, aov_);
    }

    // A perturbation or adjoint record of the forward's shape, all zero.
    static SRT_AtmScatter zero_twin() { return make_record(K, L, nP); }

    std::mt19937_64 rng_;
    SRT_AtmScatter input_, output_;
    SRT_AOV aov_;
};

TEST_P(AtmOpticsLinear, AdjointMatchesTangentLinear)
{
    // x -> TL x
    auto tl = zero_twin();
    optics_fields(tl).randomize(rng_);
    const auto dx = optics_fields(tl).values();
    SRT_AtmOptics::srt_combine_atmoptics_tl(output_, tl, aov_);
    const auto tl_dx = optics_fields(tl).values();

    // y -> AD y
    auto ad = zero_twin();
    optics_fields(ad).randomize(rng_);
    const auto y = optics_fields(ad).values();
    SRT_AtmOptics::srt_combine_atmoptics_ad(output_, ad, aov_);
    const auto ad_y = optics_fields(ad).values();

    EXPECT_LT(srt_linear::relative_gap(srt_linear::dot(tl_dx, y), srt_linear::dot(dx, ad_y)), 1e-13);

    // The adjoints the combine consumes for a scattering layer end at zero: the truncation
    // fraction and the order-0 coefficients (overwritten by the forward).
    int scattering = 0;
    for (int k = 1; k <= K; ++k) {
        if (!(aov_.Scattering_Optical_Depth(k) > 1.0e-10)) continue;
        ++scattering;
        Fields consumed;
        consumed.add(ad.Delta_Truncation(k));
        for (int j = 1; j <= nP; ++j) consumed.add(ad.Phase_Coefficient(0, j, k));
        EXPECT_TRUE(consumed.all_zero()) << "layer " << k;
    }
    EXPECT_GE(scattering, 6);
    // Layers that do not scatter pass their adjoints unchanged.
    for (int k : {1, 4, 6, 11}) {
        ASSERT_FALSE(aov_.Scattering_Optical_Depth(k) > 1.0e-10);
        auto y_rec = zero_twin();
        optics_fields(y_rec).set(y);
        EXPECT_EQ(ad.Optical_Depth(k), y_rec.Optical_Depth(k));
        EXPECT_EQ(ad.Single_Scatter_Albedo(k), y_rec.Single_Scatter_Albedo(k));
        EXPECT_EQ(ad.Delta_Truncation(k), y_rec.Delta_Truncation(k));
        for (int j = 1; j <= nP; ++j)
            for (int l = 0; l <= L; ++l) EXPECT_EQ(ad.Phase_Coefficient(l, j, k), y_rec.Phase_Coefficient(l, j, k));
    }
}

TEST_P(AtmOpticsLinear, TangentLinearMatchesCentralDifferences)
{
    // Perturbations on the scale of each value: clear layers keep bs = 0, the layer below
    // the threshold stays below it.
    auto tl = zero_twin();
    const Fields dx_fields = optics_fields(tl);
    dx_fields.randomize_relative(rng_, optics_fields(input_).values());
    const auto dx = dx_fields.values();
    SRT_AtmOptics::srt_combine_atmoptics_tl(output_, tl, aov_);
    const auto tl_dx = optics_fields(tl).values();

    const auto x = optics_fields(input_).values();
    const auto forward = [&](double h) {
        auto r = input_;
        optics_fields(r).set(srt_linear::step(x, h, dx));
        SRT_AOV aov;
        SRT_AtmOptics::srt_combine_atmoptics(r, aov);
        return optics_fields(r).values();
    };
    const auto fd = srt_linear::central_difference(forward, 1.0e-6);
    EXPECT_LT(srt_linear::worst_part_gap(optics_fields(tl).part_sizes(), tl_dx, fd), 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AtmOpticsLinear, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace

}  // namespace HESK_TEST_FILE
