// Extension of a profile to the top of the model atmosphere: the count of added layers,
// the join and the shift, the absorbers by id, the floor, the climatology fallback, the
// empty clouds and aerosols above the join, the failures, and the linear forms (dot
// product of tangent-linear and adjoint, tangent-linear against central differences,
// the adjoint confined to the caller's layers and added in place).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_Atmosphere.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_Model_Profiles.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_Atmosphere_Define::SRT_Atmosphere;
namespace ext = SRT_Atmosphere;
namespace mp = SRT_Model_Profiles;

// A profile of K layers from the top level pressure p0 to 1000 hPa (levels equally
// spaced in ln p), temperature falling upwards from 290 K, water vapour (id 1) and
// ozone (id 3) in the order given by ids, others at 400; optional cloud and aerosol.
SRT_Atmosphere make_profile(double p0, int K, std::vector<std::int32_t> ids = {1, 3}, int n_clouds = 0,
                            int n_aerosols = 0, std::int32_t climatology = 6)
{
    SRT_Atmosphere a;
    const int J = static_cast<int>(ids.size());
    SRT_Atmosphere_Define::srt_atmosphere_create(a, K, J, n_clouds, n_aerosols);
    a.Climatology = climatology;
    for (int k = 0; k <= K; ++k) a.Level_Pressure(k) = std::exp(std::log(p0) + (std::log(1000.0) - std::log(p0)) * k / K);
    a.Level_Pressure(0) = p0;  // exactly
    for (int k = 1; k <= K; ++k) {
        const double p1 = a.Level_Pressure(k - 1), p2 = a.Level_Pressure(k);
        a.Pressure(k) = (p2 - p1) / std::log(p2 / p1);
        a.Temperature(k) = 200.0 + 9.0 * std::log(a.Pressure(k) / p0) + 0.5 * k;
        for (int j = 1; j <= J; ++j) {
            const double h2o = 0.004 * std::pow(a.Pressure(k) / p0, 0.3);
            const double o3 = 3.0 - 0.1 * k;
            a.Absorber(k, j) = ids[j - 1] == 1 ? h2o : ids[j - 1] == 3 ? o3 : 400.0 + k;
        }
    }
    for (int j = 1; j <= J; ++j) {
        a.Absorber_ID(j) = ids[j - 1];
        a.Absorber_Units(j) = ids[j - 1] == 1 ? 3 : 1;
    }
    for (int i = 1; i <= n_clouds; ++i) {
        a.Cloud(i).Type = 1;
        for (int k = 1; k <= K; ++k) {
            a.Cloud(i).Effective_Radius(k) = 10.0 + k;
            a.Cloud(i).Effective_Variance(k) = 0.1 * k;
            a.Cloud(i).Water_Content(k) = 0.01 * k;
        }
    }
    for (int i = 1; i <= n_aerosols; ++i) {
        a.Aerosol(i).Type = 2;
        for (int k = 1; k <= K; ++k) {
            a.Aerosol(i).Effective_Radius(k) = 1.0 + k;
            a.Aerosol(i).Concentration(k) = 0.5 * k;
        }
    }
    return a;
}

// Every real value of a profile, in a fixed order, through a visitor.
void for_each_value(SRT_Atmosphere& a, const std::function<void(double&)>& f)
{
    for (double& v : a.Level_Pressure) f(v);
    for (double& v : a.Pressure) f(v);
    for (double& v : a.Temperature) f(v);
    for (double& v : a.Absorber) f(v);
    for (int i = 1; i <= a.n_Clouds; ++i) {
        for (double& v : a.Cloud(i).Effective_Radius) f(v);
        for (double& v : a.Cloud(i).Effective_Variance) f(v);
        for (double& v : a.Cloud(i).Water_Content) f(v);
    }
    for (int i = 1; i <= a.n_Aerosols; ++i) {
        for (double& v : a.Aerosol(i).Effective_Radius) f(v);
        for (double& v : a.Aerosol(i).Concentration) f(v);
    }
}

double dot(SRT_Atmosphere& x, SRT_Atmosphere& y)
{
    std::vector<double> a, b;
    for_each_value(x, [&a](double& v) { a.push_back(v); });
    for_each_value(y, [&b](double& v) { b.push_back(v); });
    EXPECT_EQ(a.size(), b.size());
    double s = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) s += a[i] * b[i];
    return s;
}

// A record shaped like a, every value 0 (or random in [-1, 1]).
SRT_Atmosphere zero_like(const SRT_Atmosphere& a)
{
    SRT_Atmosphere z = a;
    SRT_Atmosphere_Define::srt_atmosphere_zero(z);
    z.n_Added_Layers = a.n_Added_Layers;
    return z;
}
SRT_Atmosphere random_like(const SRT_Atmosphere& a, std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    SRT_Atmosphere z = zero_like(a);
    for_each_value(z, [&](double& v) { v = u(rng); });
    return z;
}

TEST(ProfileExtension, AddsTheLayersAboveTheTopAndMovesTheCallersDown)
{
    srt_test::StdoutCapture out;
    // Top pressure, layers to add (the first model level at or below the top).
    for (auto [p0, n] : {std::tuple{0.01, 1}, std::tuple{0.016065, 1}, std::tuple{0.1, 4}, std::tuple{1.0, 10},
                         std::tuple{1100.0, 100}}) {
        SCOPED_TRACE(p0);
        const int K = p0 > 1000.0 ? 3 : 6;
        SRT_Atmosphere in = p0 > 1000.0 ? make_profile(1.0, K) : make_profile(p0, K);
        if (p0 > 1000.0) {
            in.Level_Pressure(0) = p0;  // a column whose top lies at the bottom of the model
            for (int k = 1; k <= K; ++k) in.Level_Pressure(k) = p0 + 10.0 * k, in.Pressure(k) = p0 + 10.0 * k - 5.0;
        }
        in.n_Added_Layers = 2;  // an earlier count carries on
        EXPECT_EQ(ext::extra_layers(in), n);
        SRT_Atmosphere w;
        ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
        EXPECT_EQ(w.n_Layers, K + n);
        EXPECT_EQ(w.n_Added_Layers, 2 + n);
        EXPECT_EQ(w.Climatology, in.Climatology);
        EXPECT_EQ(w.Level_Pressure(0), 0.005);
        for (int l = 1; l < n; ++l) EXPECT_EQ(w.Level_Pressure(l), mp::model_level_pressure[static_cast<std::size_t>(l)]);
        for (int k = 0; k <= K; ++k) EXPECT_EQ(w.Level_Pressure(n + k), in.Level_Pressure(k));
        for (int k = 1; k <= K; ++k) {
            EXPECT_EQ(w.Pressure(n + k), in.Pressure(k));
            EXPECT_EQ(w.Temperature(n + k), in.Temperature(k));
            for (int j = 1; j <= 2; ++j) EXPECT_EQ(w.Absorber(n + k, j), in.Absorber(k, j));
        }
        for (int k = 1; k <= n; ++k) {
            const double p1 = w.Level_Pressure(k - 1), p2 = w.Level_Pressure(k);
            EXPECT_NEAR(w.Pressure(k), (p2 - p1) / std::log(p2 / p1), 1e-13 * p2);
        }
    }
    EXPECT_EQ(out.text(), "");
}

TEST(ProfileExtension, ProfileReachingTheTopIsCopiedUnchanged)
{
    for (double p0 : {0.005, 0.003}) {
        SRT_Atmosphere in = make_profile(p0, 4, {1, 3}, 1, 1);
        in.n_Added_Layers = 3;
        SRT_Atmosphere w = make_profile(1.0, 9);  // earlier contents are replaced
        ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
        EXPECT_TRUE(SRT_Atmosphere_Define::srt_atmosphere_equal(in, w));
        EXPECT_EQ(w.n_Layers, 4);
        EXPECT_EQ(w.n_Added_Layers, 3);
        EXPECT_EQ(w.Cloud(1).Water_Content(1), in.Cloud(1).Water_Content(1));
    }
}

TEST(ProfileExtension, FailuresAreReportedWithoutTouchingTheWorkingProfile)
{
    srt_test::StdoutCapture out;
    SRT_Atmosphere kept = make_profile(1.0, 3);
    struct Case {
        SRT_Atmosphere in;
        std::string text;
    };
    SRT_Atmosphere deep = make_profile(1.0, 3);
    deep.Level_Pressure(0) = 1100.5;  // below the model's bottom level
    SRT_Atmosphere one_layer = make_profile(1.0, 1);
    std::vector<Case> cases;
    cases.push_back({deep, " SRT_Atmosphere_AddLayers(FAILURE) : Error determining extra layer count"});
    cases.push_back({one_layer, " SRT_Atmosphere_AddLayers(FAILURE) : Profile needs at least two layers to be "
                                "extended, it has 1"});
    cases.push_back({SRT_Atmosphere{}, " SRT_Atmosphere_AddLayers(FAILURE) : Input Atmosphere structure not "
                                       "allocated or smaller than its layer count"});
    for (auto& c : cases) {
        out.clear();
        SRT_Atmosphere w = kept;
        EXPECT_EQ(ext::srt_atmosphere_addlayers(c.in, w), FAILURE);
        EXPECT_EQ(out.lines(), std::vector<std::string>{c.text});
        EXPECT_TRUE(SRT_Atmosphere_Define::srt_atmosphere_equal(w, kept));
    }
    // The linear forms refuse what the forward refuses, under their own names.
    out.clear();
    SRT_Atmosphere tl, ad = zero_like(deep), w = zero_like(kept);
    EXPECT_EQ(ext::srt_atmosphere_addlayers_tl(deep, deep, tl), FAILURE);
    EXPECT_EQ(ext::srt_atmosphere_addlayers_ad(deep, w, ad), FAILURE);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               " SRT_Atmosphere_AddLayers_TL(FAILURE) : Error determining extra layer count",
                               " SRT_Atmosphere_AddLayers_AD(FAILURE) : Error determining extra layer count"}));
    EXPECT_EQ(ext::extra_layers(SRT_Atmosphere{}), 0);
    // A one-layer profile that reaches the top needs no join.
    SRT_Atmosphere top_one = make_profile(0.004, 1);
    EXPECT_EQ(ext::srt_atmosphere_addlayers(top_one, w), SUCCESS);
    EXPECT_EQ(w.n_Layers, 1);
}

// The lowest added layer takes the caller's top two layers extrapolated in ln p; the
// layers above keep the model's differences, the join level being the model profile
// interpolated in ln p to the caller's top.
TEST(ProfileExtension, JoinsAndShiftsTheModelProfileOntoTheCallersTop)
{
    for (auto [p0, c] : {std::tuple{1.0, 6}, std::tuple{0.3, 2}, std::tuple{7.0, 5}}) {
        SCOPED_TRACE(p0);
        // Ozone before water vapour, and a third gas.
        SRT_Atmosphere in = make_profile(p0, 5, {3, 1, 2}, 0, 0, c);
        SRT_Atmosphere w;
        ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
        const int n = ext::extra_layers(in);
        ASSERT_GE(n, 2);
        const double pn = w.Pressure(n);
        const double lp1 = std::log(in.Pressure(1)), lp2 = std::log(in.Pressure(2));
        const auto extrapolated = [&](double y1, double y2) { return y1 + (y2 - y1) * (std::log(pn) - lp1) / (lp2 - lp1); };
        EXPECT_NEAR(w.Temperature(n), extrapolated(in.Temperature(1), in.Temperature(2)), 1e-10);

        // Join level: the model profile at p0, linear in ln p between levels n-1 and n.
        const double pa = mp::model_level_pressure[static_cast<std::size_t>(n - 1)];
        const double pb = mp::model_level_pressure[static_cast<std::size_t>(n)];
        const double wj = std::log(p0 / pa) / std::log(pb / pa);
        const auto joined = [&](const auto& level, int l) {
            return l < n ? level[static_cast<std::size_t>(l)]
                         : level[static_cast<std::size_t>(n - 1)] +
                               wj * (level[static_cast<std::size_t>(n)] - level[static_cast<std::size_t>(n - 1)]);
        };
        const auto& T = mp::level_temperature[static_cast<std::size_t>(c - 1)];
        const auto& Q = mp::level_absorber[static_cast<std::size_t>(c - 1)][0];
        const auto& O = mp::level_absorber[static_cast<std::size_t>(c - 1)][1];
        for (int k = 1; k < n; ++k) {
            const double dT = 0.5 * (joined(T, k - 1) + joined(T, k)) - 0.5 * (joined(T, n - 1) + joined(T, n));
            EXPECT_NEAR(w.Temperature(k) - w.Temperature(n), dT, 1e-9);
            // Column 1 is ozone, column 2 water vapour: each follows its own model gas.
            const double dO = 0.5 * (joined(O, k - 1) + joined(O, k)) - 0.5 * (joined(O, n - 1) + joined(O, n));
            const double dQ = 0.5 * (joined(Q, k - 1) + joined(Q, k)) - 0.5 * (joined(Q, n - 1) + joined(Q, n));
            if (w.Absorber(k, 1) > 1e-70) {
                EXPECT_NEAR(w.Absorber(k, 1) - w.Absorber(n, 1), dO, 1e-12);
            }
            if (w.Absorber(k, 2) > 1e-70) {
                EXPECT_NEAR(w.Absorber(k, 2) - w.Absorber(n, 2), dQ, 1e-12);
            }
        }
        EXPECT_NEAR(w.Absorber(n, 1), extrapolated(in.Absorber(1, 1), in.Absorber(2, 1)), 1e-12);
        // The third gas has no model profile: the caller's top-layer amount.
        for (int k = 1; k <= n; ++k) EXPECT_EQ(w.Absorber(k, 3), in.Absorber(1, 3));
    }
}

TEST(ProfileExtension, NegativeShiftedAmountsBecomeTheFloor)
{
    SRT_Atmosphere in = make_profile(1.0, 4);
    // Water vapour rising steeply upwards: the extrapolation lands far below zero.
    in.Absorber(1, 1) = 0.001;
    in.Absorber(2, 1) = 2.0;
    // Ozone extrapolated to a small positive amount: the added layers above stay positive
    // where the model's differences keep them so.
    SRT_Atmosphere w;
    ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
    const int n = ext::extra_layers(in);
    for (int k = 1; k <= n; ++k) {
        EXPECT_EQ(w.Absorber(k, 1), 1.0e-76);
        EXPECT_GT(w.Absorber(k, 2), 0.0);
    }
}

TEST(ProfileExtension, ClimatologyOutsideTheModelsUsesTheStandardAtmosphere)
{
    SRT_Atmosphere w6, w;
    ASSERT_EQ(ext::srt_atmosphere_addlayers(make_profile(0.5, 4, {1, 3}, 0, 0, 6), w6), SUCCESS);
    for (std::int32_t c : {0, 7, -1}) {
        ASSERT_EQ(ext::srt_atmosphere_addlayers(make_profile(0.5, 4, {1, 3}, 0, 0, c), w), SUCCESS);
        EXPECT_EQ(w.Climatology, c);
        for (int k = 1; k <= w.n_Layers; ++k) {
            EXPECT_EQ(w.Temperature(k), w6.Temperature(k));
            EXPECT_EQ(w.Absorber(k, 1), w6.Absorber(k, 1));
            EXPECT_EQ(w.Absorber(k, 2), w6.Absorber(k, 2));
        }
    }
    ASSERT_EQ(ext::srt_atmosphere_addlayers(make_profile(0.5, 4, {1, 3}, 0, 0, 1), w), SUCCESS);
    EXPECT_NE(w.Temperature(1), w6.Temperature(1));
}

TEST(ProfileExtension, CloudsAndAerosolsAreEmptyAboveTheJoin)
{
    SRT_Atmosphere in = make_profile(2.0, 4, {1, 3}, 2, 1);
    SRT_Atmosphere w;
    ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
    const int n = ext::extra_layers(in);
    ASSERT_EQ(w.n_Clouds, 2);
    ASSERT_EQ(w.n_Aerosols, 1);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(w.Cloud(i).Type, 1);
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(w.Cloud(i).Effective_Radius(k), 0.0);
            EXPECT_EQ(w.Cloud(i).Effective_Variance(k), 0.0);
            EXPECT_EQ(w.Cloud(i).Water_Content(k), 0.0);
        }
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(w.Cloud(i).Water_Content(n + k), in.Cloud(i).Water_Content(k));
    }
    for (int k = 1; k <= n; ++k) {
        EXPECT_EQ(w.Aerosol(1).Effective_Radius(k), 0.0);
        EXPECT_EQ(w.Aerosol(1).Concentration(k), 0.0);
    }
    EXPECT_EQ(w.Aerosol(1).Concentration(n + 3), in.Aerosol(1).Concentration(3));
}

// <TL dx, y> = <dx, AD y> on random perturbations and adjoints, with and without added
// layers; the working adjoint is consumed.
TEST(ProfileExtension, TangentLinearAndAdjointAreTransposes)
{
    std::mt19937 rng(19);
    for (double p0 : {0.003, 0.01, 0.2, 3.0, 40.0}) {
        SCOPED_TRACE(p0);
        SRT_Atmosphere in = make_profile(p0, 7, {3, 1, 5}, 2, 1);
        SRT_Atmosphere w;
        ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
        SRT_Atmosphere dx = random_like(in, rng);
        SRT_Atmosphere tl;
        ASSERT_EQ(ext::srt_atmosphere_addlayers_tl(in, dx, tl), SUCCESS);
        ASSERT_EQ(tl.n_Layers, w.n_Layers);
        SRT_Atmosphere y = random_like(w, rng);
        SRT_Atmosphere y_ad = y;
        SRT_Atmosphere x_ad = zero_like(in);
        ASSERT_EQ(ext::srt_atmosphere_addlayers_ad(in, y_ad, x_ad), SUCCESS);
        const double lhs = dot(tl, y), rhs = dot(dx, x_ad);
        EXPECT_NEAR(lhs, rhs, 1e-12 * (std::fabs(lhs) + 1.0));
        for_each_value(y_ad, [](double& v) { EXPECT_EQ(v, 0.0); });
    }
}

// The forward moves the caller's layers 3..K and levels 1..K down unchanged, so central
// differences there equal the tangent-linear, which holds the added layers constant.
TEST(ProfileExtension, TangentLinearMatchesCentralDifferencesBelowTheJoin)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double p0 : {0.003, 0.5, 20.0}) {
        SCOPED_TRACE(p0);
        const int K = 8;
        SRT_Atmosphere in = make_profile(p0, K, {1, 3}, 1, 1);
        SRT_Atmosphere dx = zero_like(in);
        for (int k = 1; k <= K; ++k) dx.Level_Pressure(k) = k >= 2 ? u(rng) : 0.0;
        for (int k = 3; k <= K; ++k) {
            dx.Pressure(k) = u(rng);
            dx.Temperature(k) = u(rng);
            dx.Absorber(k, 1) = 1e-3 * u(rng);
            dx.Absorber(k, 2) = u(rng);
        }
        for (int k = 1; k <= K; ++k) {
            dx.Cloud(1).Water_Content(k) = u(rng);
            dx.Aerosol(1).Concentration(k) = u(rng);
        }
        const double h = 1e-3;
        SRT_Atmosphere plus = in, minus = in;
        std::vector<double> d, vp, vm;
        for_each_value(dx, [&d](double& v) { d.push_back(v); });
        std::size_t i = 0;
        for_each_value(plus, [&](double& v) { v += h * d[i++]; });
        i = 0;
        for_each_value(minus, [&](double& v) { v -= h * d[i++]; });
        SRT_Atmosphere wp, wm, tl;
        ASSERT_EQ(ext::srt_atmosphere_addlayers(plus, wp), SUCCESS);
        ASSERT_EQ(ext::srt_atmosphere_addlayers(minus, wm), SUCCESS);
        ASSERT_EQ(ext::srt_atmosphere_addlayers_tl(in, dx, tl), SUCCESS);
        for_each_value(wp, [&vp](double& v) { vp.push_back(v); });
        for_each_value(wm, [&vm](double& v) { vm.push_back(v); });
        i = 0;
        for_each_value(tl, [&](double& v) {
            const double fd = (vp[i] - vm[i]) / (2.0 * h);
            EXPECT_NEAR(v, fd, 1e-12 * (1.0 + std::fabs(vp[i])) / h) << "value " << i;
            ++i;
        });
        EXPECT_EQ(i, vp.size());
    }
}

TEST(ProfileExtension, AdjointReachesOnlyTheCallersLayersAndLevels)
{
    SRT_Atmosphere in = make_profile(1.0, 5, {1, 3}, 1, 1);
    const int n = ext::extra_layers(in);
    SRT_Atmosphere w;
    ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
    SRT_Atmosphere w_ad = zero_like(w);
    for (int l = 0; l < n; ++l) w_ad.Level_Pressure(l) = 1.0;
    for (int k = 1; k <= n; ++k) {
        w_ad.Pressure(k) = w_ad.Temperature(k) = w_ad.Absorber(k, 1) = w_ad.Absorber(k, 2) = 1.0;
        w_ad.Cloud(1).Water_Content(k) = w_ad.Aerosol(1).Concentration(k) = 1.0;
    }
    SRT_Atmosphere in_ad = zero_like(in);
    ASSERT_EQ(ext::srt_atmosphere_addlayers_ad(in, w_ad, in_ad), SUCCESS);
    for_each_value(in_ad, [](double& v) { EXPECT_EQ(v, 0.0); });

    // Below the added layers each value lands on the caller's own layer or level.
    w_ad.Level_Pressure(n) = 2.0;
    w_ad.Temperature(n + 1) = 3.0;
    w_ad.Absorber(n + 5, 2) = 4.0;
    w_ad.Cloud(1).Effective_Radius(n + 2) = 5.0;
    ASSERT_EQ(ext::srt_atmosphere_addlayers_ad(in, w_ad, in_ad), SUCCESS);
    EXPECT_EQ(in_ad.Level_Pressure(0), 2.0);
    EXPECT_EQ(in_ad.Temperature(1), 3.0);
    EXPECT_EQ(in_ad.Absorber(5, 2), 4.0);
    EXPECT_EQ(in_ad.Cloud(1).Effective_Radius(2), 5.0);
}

// The caller's adjoint is added to in place, also when the working adjoint's counts
// (n_Added_Layers here) differ from it, and is never emptied.
TEST(ProfileExtension, AdjointAddsInPlaceIntoTheCallersRecord)
{
    for (double p0 : {0.004, 2.0}) {
        SCOPED_TRACE(p0);
        SRT_Atmosphere in = make_profile(p0, 4, {1, 3}, 1, 0);
        SRT_Atmosphere w;
        ASSERT_EQ(ext::srt_atmosphere_addlayers(in, w), SUCCESS);
        const int n = w.n_Layers - in.n_Layers;
        SRT_Atmosphere w_ad = zero_like(w);
        w_ad.n_Added_Layers = in.n_Added_Layers + 5;
        w_ad.Temperature(n + 2) = 1.5;
        w_ad.Level_Pressure(n + 4) = -0.5;
        SRT_Atmosphere in_ad = zero_like(in);
        in_ad.Temperature(2) = 10.0;
        in_ad.Level_Pressure(4) = 1.0;
        ASSERT_EQ(ext::srt_atmosphere_addlayers_ad(in, w_ad, in_ad), SUCCESS);
        EXPECT_TRUE(SRT_Atmosphere_Define::srt_atmosphere_associated(in_ad));
        EXPECT_EQ(in_ad.n_Layers, 4);
        EXPECT_EQ(in_ad.Temperature(2), 11.5);
        EXPECT_EQ(in_ad.Level_Pressure(4), 0.5);
        EXPECT_EQ(w_ad.Temperature(n + 2), 0.0);
    }
    // Adjoint records too small for the profile: FAILURE, nothing changes.
    srt_test::StdoutCapture out;
    SRT_Atmosphere in = make_profile(2.0, 4);
    SRT_Atmosphere small = make_profile(2.0, 3);
    SRT_Atmosphere in_ad = zero_like(in);
    in_ad.Temperature(1) = 7.0;
    EXPECT_EQ(ext::srt_atmosphere_addlayers_ad(in, small, in_ad), FAILURE);
    EXPECT_EQ(in_ad.Temperature(1), 7.0);
    EXPECT_NE(small.Temperature(1), 0.0);
    EXPECT_EQ(out.lines(), std::vector<std::string>{" SRT_Atmosphere_AddLayers_AD(FAILURE) : Adjoint Atmosphere "
                                                    "structures do not hold the profile's layers"});
}

TEST(ProfileExtension, InterpolationHelpers)
{
    EXPECT_DOUBLE_EQ(ext::interp_lpoly(10.0, 1.0, 100.0), 0.5);
    EXPECT_DOUBLE_EQ(ext::interp_lpoly(0.1, 1.0, 10.0), -1.0);  // extrapolation upwards
    EXPECT_DOUBLE_EQ(ext::interp_linear(-1.0, 3.0, 5.0), 1.0);
    EXPECT_DOUBLE_EQ(ext::layer_p(1.0, std::exp(1.0)), std::exp(1.0) - 1.0);
    EXPECT_DOUBLE_EQ(ext::layer_x(2.0, 5.0), 3.5);
    std::vector<double> y{5.0, 7.0, 10.0};
    ext::shift_profile(-1.0, 3.0, 5.0, y);  // v = 1: every value moves by 1 - 10
    EXPECT_EQ(y, (std::vector<double>{-4.0, -2.0, 1.0}));
}

}  // namespace

}  // namespace HESK_TEST_FILE
