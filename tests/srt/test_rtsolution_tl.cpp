// The tangent-linear of a channel's radiative-transfer solution: the phase-matrix
// perturbations against central differences of the phase matrices and against their
// adjoint (the normalisation's own checks are with its adjoint's); the whole solution of a channel (every azimuth component,
// right after the forward of each) against central differences of the forward and
// against the adjoint solution, on the emission road, the adding road (sensor angle on
// a node and appended) and for a visible channel in sunlight; and the edge cases:
// components above 0, scattering thresholds, failing perturbations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "adding_test_support.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt_driver_checks.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using adding_test::Column;
using adding_test::henyey_greenstein;
using Message_Handler::SUCCESS;
using srt_linear::Fields;
namespace rts = SRT_RTSolution;

// ---- Phase matrices ----

// Layers 1 and 3 scatter (layer 3 strongly forward, so that its truncated series dips
// below 0 on order 0 and is floored); layer 2 sits on the scattering threshold.
Column phase_column(std::int32_t n_Streams, double u)
{
    Column c(3, n_Streams, u);
    c.set_layer(1, 0.3, 0.8, henyey_greenstein(0.4, 6));
    c.set_layer(2, 0.2, 1.0e-10, henyey_greenstein(0.5, 6));
    c.set_layer(3, 0.5, 0.9, henyey_greenstein(0.85, 6));
    c.sun(true);
    return c;
}

Fields phase_fields(hesk::Array<double, 3>& F, hesk::Array<double, 3>& B) { return Fields().add(F).add(B); }

TEST(PhaseMatrixTL, MatchesCentralDifferencesAndItsAdjoint)
{
    struct Case {
        std::int32_t n_Streams;
        double u;  // <= 0: the sensor on a node
        std::int32_t order;
    };
    for (const Case& k : {Case{4, 0.77, 0}, Case{4, -1.0, 0}, Case{2, 0.5, 0}, Case{4, 0.77, 1}, Case{3, 0.6, 2}}) {
        SCOPED_TRACE("streams " + std::to_string(k.n_Streams) + " u " + std::to_string(k.u) + " order " +
                     std::to_string(k.order));
        Column c = phase_column(k.n_Streams, k.u);
        c.order(k.order);
        if (k.order == 0) {
            bool floored = false;
            for (std::int32_t j = 1; j <= c.n(); ++j)
                for (std::int32_t i = 1; i <= c.n(); ++i) floored |= c.rtv.Phase_Backward_Raw(i, j, 3) < 0.0;
            EXPECT_TRUE(floored) << "the case must floor some values";
        }

        // Perturbations of every phase coefficient.
        SRT_AtmScatter_Define::SRT_AtmScatter d;
        SRT_AtmScatter_Define::srt_allocate_atmscatter(3, 6, 1, d);
        std::mt19937_64 rng(31u + static_cast<unsigned>(k.order));
        Fields dx = Fields().add(d.Phase_Coefficient);
        dx.randomize(rng, -0.1, 0.1);

        // Tangent-linear; the layer on the threshold keeps what it held.
        auto& FT = c.rtv.Phase_Forward_TL;
        auto& BT = c.rtv.Phase_Backward_TL;
        FT.fill(7.0);
        BT.fill(7.0);
        rts::srt_phase_matrix_tl(c.sc, d, FT, BT, c.rtv);
        for (std::int32_t j = 1; j <= c.n() + 1; ++j)
            for (std::int32_t i = 1; i <= c.n(); ++i) {
                EXPECT_EQ(FT(i, j, 2), 7.0);
                EXPECT_EQ(BT(i, j, 2), 7.0);
            }

        // Central differences of the phase matrices of the scattering layers.
        hesk::Array<double, 3> F(c.n(), c.n() + 1, 2), B(c.n(), c.n() + 1, 2);
        hesk::Array<double, 3> FTs(c.n(), c.n() + 1, 2), BTs(c.n(), c.n() + 1, 2);
        const auto pick = [&](const hesk::Array<double, 3>& P, hesk::Array<double, 3>& out) {
            std::int32_t s = 0;
            for (const std::int32_t L : {1, 3}) {
                ++s;
                for (std::int32_t j = 1; j <= c.n() + 1; ++j)
                    for (std::int32_t i = 1; i <= c.n(); ++i) out(i, j, s) = P(i, j, L);
            }
        };
        pick(FT, FTs);
        pick(BT, BTs);
        Fields x = Fields().add(c.sc.Phase_Coefficient);
        const auto x0 = x.values();
        const auto cd = srt_linear::central_difference(
            [&](double h) {
                x.set(srt_linear::step(x0, h, dx.values()));
                c.order(k.order);
                pick(c.rtv.Phase_Forward, F);
                pick(c.rtv.Phase_Backward, B);
                return phase_fields(F, B).values();
            },
            1e-5);
        x.set(x0);
        c.order(k.order);
        const auto tl = phase_fields(FTs, BTs).values();
        EXPECT_LT(srt_linear::relative_max_gap(tl, cd), 1e-8);

        // The adjoint: <TL dx, y> = <dx, AD y> over the scattering layers' matrices.
        rts::srt_phase_matrix_tl(c.sc, d, FT, BT, c.rtv);
        auto& FA = c.rtv.Phase_Forward_AD;
        auto& BA = c.rtv.Phase_Backward_AD;
        FA.fill(0.0);
        BA.fill(0.0);
        double y_dot = 0.0;
        std::uniform_real_distribution<double> s(-1.0, 1.0);
        for (const std::int32_t L : {1, 3})
            for (std::int32_t j = 1; j <= c.n() + 1; ++j)
                for (std::int32_t i = 1; i <= c.n(); ++i) {
                    FA(i, j, L) = s(rng);
                    BA(i, j, L) = s(rng);
                    y_dot += FA(i, j, L) * FT(i, j, L) + BA(i, j, L) * BT(i, j, L);
                }
        SRT_AtmScatter_Define::SRT_AtmScatter a;
        SRT_AtmScatter_Define::srt_allocate_atmscatter(3, 6, 1, a);
        rts::srt_phase_matrix_ad(c.sc, FA, BA, a, c.rtv);
        const double x_dot = srt_linear::dot(dx.values(), Fields().add(a.Phase_Coefficient).values());
        EXPECT_LT(srt_linear::relative_gap(y_dot, x_dot), 1e-12);
    }
}

// ---- The solution of a channel ----

constexpr std::int32_t kLayers = 14;
constexpr std::int32_t kInfrared = 1;  // sensor of two channels: 900 and 2500 cm-1
constexpr std::int32_t kVisible = 2;   // sensor of one channel: 15000 cm-1

// One channel of one profile: the forward records, the perturbation records and the
// adjoint records, with the inputs of the linear forms as one vector each.
struct Channel {
    const SRT_CoeffStore::SRT_Coefficients* C = nullptr;
    std::int32_t sensor = kInfrared;
    std::int32_t channel = 1;

    // How the drivers would set the channel up.
    std::int32_t n_Total_Streams = 0;  // 0: no scattering streams
    std::int32_t max_order = 0;
    bool sun = false;
    std::int32_t compute = 0;  // Compute_Switch
    double e = 0.96;           // the caller's emissivity
    double r_d = 0.0;          // and direct reflectivity

    SRT_Atmosphere_Define::SRT_Atmosphere atm, atm_tl, atm_ad;
    SRT_Surface_Define::SRT_Surface sfc, sfc_tl, sfc_ad;
    SRT_AtmScatter_Define::SRT_AtmScatter opt, opt_tl, opt_ad;
    SRT_SfcOptics_Define::SRT_SfcOptics so, so_tl, so_ad;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_RTSolution_Define::SRT_RTSolution rt, rt_tl, rt_ad;
    RTV_Define::RTV rtv;
    double e_tl = 0.0;
    double r_d_tl = 0.0;  // the adjoint holds the caller's direct reflectivity fixed

    Channel(const SRT_CoeffStore::SRT_Coefficients& coeffs, std::int32_t n_scattering, double sensor_zenith)
        : C(&coeffs)
    {
        for (auto* a : {&atm, &atm_tl, &atm_ad}) {
            SRT_Atmosphere_Define::srt_atmosphere_create(*a, kLayers, 1, 0, 0);
            SRT_Atmosphere_Define::srt_atmosphere_zero(*a);
        }
        for (auto* o : {&opt, &opt_tl, &opt_ad}) SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, *o);
        for (auto* s : {&so, &so_tl, &so_ad}) SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s);
        for (auto* r : {&rt, &rt_tl, &rt_ad}) SRT_RTSolution_Define::srt_rtsolution_create(*r, kLayers - 2);
        atm.n_Added_Layers = atm_tl.n_Added_Layers = atm_ad.n_Added_Layers = 2;
        sfc.Water_Coverage = 1.0;
        sfc.Water_Temperature = 293.0;
        sfc.Wind_Speed = 6.0;
        // The perturbation and adjoint records start from zero (the record's defaults
        // are those of a forward surface).
        SRT_Surface_Define::srt_surface_zero(sfc_tl);
        SRT_Surface_Define::srt_surface_zero(sfc_ad);

        // A column cooling upwards with absorbing layers; the lowest n_scattering
        // layers scatter with a phase function forward enough to be floored.
        for (std::int32_t k = 1; k <= kLayers; ++k) {
            atm.Temperature(k) = 210.0 + 5.5 * k;
            opt.Optical_Depth(k) = 0.02 + 0.015 * k;
            if (k > kLayers - n_scattering) {
                const double g = 0.55 + 0.05 * (kLayers - k);
                const auto b = henyey_greenstein(g, 7);
                opt.Single_Scatter_Albedo(k) = 0.55 + 0.1 * (kLayers - k);
                opt.Asymmetry_Factor(k) = g;
                for (std::size_t l = 0; l < b.size(); ++l) opt.Phase_Coefficient(static_cast<int>(l), 1, k) = b[l];
            }
        }

        geo = SRT_GeometryInfo_Define::SRT_GeometryInfo{};
        SRT_Geometry_Define::SRT_Geometry g;
        g.Sensor_Zenith_Angle = sensor_zenith;
        g.Sensor_Azimuth_Angle = 110.0;
        g.Source_Zenith_Angle = 40.0;
        g.Source_Azimuth_Angle = 40.0;
        SRT_GeometryInfo_Define::srt_geometryinfo_setvalue(geo, {.Geometry = g});
        SRT_GeometryInfo::srt_geometryinfo_compute(geo);
    }

    // The visible channel in sunlight: molecular scattering in every layer (Rayleigh
    // phase coefficients), every azimuth component of four streams.
    void visible()
    {
        sensor = kVisible;
        channel = 1;
        n_Total_Streams = 6;
        max_order = 3;
        sun = true;
        e = 0.08;
        r_d = 0.05;
        for (std::int32_t k = 1; k <= kLayers - 3; ++k) {
            opt.Single_Scatter_Albedo(k) = 0.9 + 0.005 * k;
            opt.Phase_Coefficient(0, 1, k) = 0.5;
            opt.Phase_Coefficient(2, 1, k) = 0.25;
        }
    }

    void prepare(std::int32_t m)
    {
        rtv.Azimuth_Order = m;
        so.Azimuth_Index = m;
        so.Compute_Switch = compute;
        if (compute == 0) {
            // The drivers set these before each component: the adding road scales them.
            so.Emissivity(1, 1) = e;
            so.Direct_Reflectivity(1, 1) = r_d;
        }
        SRT_SfcOptics::srt_compute_surfacet(sfc, so);
        rt.Scattering_Flag = n_Total_Streams > 0;
        rt.n_Total_Streams = n_Total_Streams;
        opt.n_Legendre_Terms = std::max<std::int32_t>(n_Total_Streams - 2, 0);
    }

    void start_work_record()
    {
        RTV_Define::rtv_destroy(rtv);
        if (n_Total_Streams > 0) RTV_Define::rtv_create(rtv, 5, 6, kLayers);
        rtv.Solar_Flag = sun ? 1 : 0;
        rtv.Visible_Flag = sun && sensor == kVisible ? 1 : 0;
        rtv.Max_Azimuth_Order = max_order;
    }

    // The forward of every component; after each, the tangent-linear and (or) the
    // adjoint of the same component when asked. The first failing status.
    std::int32_t run(bool tl, bool ad)
    {
        start_work_record();
        rt.Radiance = 0.0;
        for (std::int32_t m = 0; m <= max_order; ++m) {
            prepare(m);
            std::int32_t s = rts::srt_compute_rtsolution(*C, atm, sfc, opt, so, geo, sensor, channel, rt, rtv);
            if (s != SUCCESS) return s;
            if (tl) {
                SRT_SfcOptics::srt_compute_surfacet_tl(sfc, sfc_tl, so_tl);
                so_tl.Emissivity(1, 1) = e_tl;
                so_tl.Direct_Reflectivity(1, 1) = r_d_tl;
                s = rts::srt_compute_rtsolution_tl(*C, atm, sfc, opt, so, rt, atm_tl, sfc_tl, opt_tl, so_tl, geo,
                                                   sensor, channel, rt_tl, rtv);
                if (s != SUCCESS) return s;
            }
            if (ad) {
                s = rts::srt_compute_rtsolution_ad(*C, atm, sfc, opt, so, rt, rt_ad, geo, sensor, channel, atm_ad,
                                                   sfc_ad, opt_ad, so_ad, rtv);
                if (s != SUCCESS) return s;
            }
        }
        if (ad) SRT_SfcOptics::srt_compute_surfacet_ad(sfc, so_ad, sfc_ad);
        return SUCCESS;
    }

    // The differentiable inputs of the three record sets (forward, perturbation,
    // adjoint), in the same order: layer temperatures, optical depths, albedos, phase
    // coefficients, the water temperature, and the caller's emissivity or the wind speed.
    Fields inputs(SRT_Atmosphere_Define::SRT_Atmosphere& a, SRT_AtmScatter_Define::SRT_AtmScatter& o,
                  SRT_Surface_Define::SRT_Surface& s, double& emissivity) const
    {
        Fields f;
        f.add(a.Temperature).add(o.Optical_Depth).add(o.Single_Scatter_Albedo).add(o.Phase_Coefficient);
        f.add(s.Water_Temperature);
        if (compute == 0)
            f.add(emissivity);
        else if (sensor == kInfrared)
            f.add(s.Wind_Speed);
        return f;
    }
    Fields forward_inputs() { return inputs(atm, opt, sfc, e); }
    Fields tl_inputs() { return inputs(atm_tl, opt_tl, sfc_tl, e_tl); }
    Fields ad_inputs() { return inputs(atm_ad, opt_ad, sfc_ad, rt_ad.Surface_Emissivity); }
};

class SolutionTL : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.odas("odas_ir", {900.0, 2500.0}, {0.02, 0.01}, {1e-4, 2e-4}, {0.01, 0.001});
        files.odas("odas_vis", {15000.0}, {0.001}, {1e-5}, {0.02}, 0, SpcCoeff_Define::VISIBLE_SENSOR);
        files.tables();
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"odas_ir", "odas_vis"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), SUCCESS)
            << quiet.text();
    }
    void TearDown() override { SRT_LifeCycle::srt_destroy(Coeffs, ci); }

    srt_driver::Coefficient_Files files;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo_Define::SRT_ChannelInfo ci[2];
};

// The cosine of the second double-Gauss node of n streams, as a zenith angle in degrees.
double node_zenith(std::int32_t n_Streams)
{
    std::array<double, 5> x{}, w{};
    SRT_Utility::double_gauss_quadrature(n_Streams, x, w);
    return std::acos(x[1]) * 180.0 / std::numbers::pi;
}

struct Road {
    std::string name;
    std::int32_t n_scattering;     // scattering layers at the bottom
    std::int32_t n_Total_Streams;  // of the drivers' stream count
    double sensor_zenith;
    std::int32_t compute;
    bool visible;
    bool adding;  // the road the forward must take
};

std::vector<Road> roads()
{
    return {
        {"emission, caller's emissivity", 0, 0, 35.0, 0, false, false},
        {"emission, computed water optics", 0, 0, 35.0, 1, false, false},
        {"adding, sensor appended, caller's emissivity", 3, 8, 35.0, 0, false, true},
        {"adding, sensor on a node, computed water optics", 3, 8, node_zenith(4), 1, false, true},
        {"adding, two streams, computed water optics", 2, 4, 50.0, 1, false, true},
        {"visible in sunlight, caller's emissivity", 3, 0, 35.0, 0, true, true},
        {"visible in sunlight, computed water optics", 3, 0, 35.0, 1, true, true},
    };
}

Channel make_channel(const SRT_CoeffStore::SRT_Coefficients& C, const Road& r)
{
    Channel c(C, r.n_scattering, r.sensor_zenith);
    c.n_Total_Streams = r.n_Total_Streams;
    c.compute = r.compute;
    if (r.visible) c.visible();
    return c;
}

TEST_F(SolutionTL, AdjointIsTheTransposeOfTheTangentLinear)
{
    for (const Road& r : roads()) {
        SCOPED_TRACE(r.name);
        Channel c = make_channel(Coeffs, r);
        std::mt19937_64 rng(97);
        c.tl_inputs().randomize(rng, -0.5, 0.5);
        // The visible brightness temperature is no product: only the radiance is seeded.
        const double r_AD = 0.8, b_AD = r.visible ? 0.0 : -1.3;
        c.rt_ad.Radiance = r_AD;
        c.rt_ad.Brightness_Temperature = b_AD;
        ASSERT_EQ(c.run(true, true), SUCCESS);
        EXPECT_EQ(c.rtv.Scattering_Flag != 0, r.adding);
        if (r.adding) {
            // The sensor views along a node or along the appended last angle.
            const bool on_node = r.sensor_zenith != 35.0 && r.sensor_zenith != 50.0;
            EXPECT_EQ(c.so.Index_Sat_Ang, on_node ? 2 : c.rtv.n_Angles);
            EXPECT_EQ(c.rtv.n_Angles, on_node ? c.rtv.n_Streams : c.rtv.n_Streams + 1);
        }

        const double y_dot = c.rt_tl.Radiance * r_AD + c.rt_tl.Brightness_Temperature * b_AD;
        const double x_dot = srt_linear::dot(c.tl_inputs().values(), c.ad_inputs().values());
        EXPECT_NE(y_dot, 0.0);
        EXPECT_LT(srt_linear::relative_gap(y_dot, x_dot), 1e-11) << y_dot << " " << x_dot;

        // The caller's layers' optical-depth perturbations, past the two added layers.
        for (std::int32_t k = 1; k <= c.rt_tl.n_Layers; ++k)
            EXPECT_EQ(c.rt_tl.Layer_Optical_Depth(k), c.opt_tl.Optical_Depth(k + 2));
    }
}

TEST_F(SolutionTL, TangentLinearMatchesCentralDifferencesOfTheForward)
{
    for (const Road& r : roads()) {
        SCOPED_TRACE(r.name);
        Channel c = make_channel(Coeffs, r);
        Fields x = c.forward_inputs();
        const auto x0 = x.values();
        std::mt19937_64 rng(5);
        Fields dx = c.tl_inputs();
        dx.randomize_relative(rng, x0);
        const auto d = dx.values();
        ASSERT_EQ(c.run(true, false), SUCCESS);
        const std::vector<double> tl{c.rt_tl.Radiance, c.rt_tl.Brightness_Temperature};

        const auto cd = srt_linear::central_difference(
            [&](double h) {
                x.set(srt_linear::step(x0, h, d));
                EXPECT_EQ(c.run(false, false), SUCCESS);
                return std::vector<double>{c.rt.Radiance, c.rt.Brightness_Temperature};
            },
            1e-4);
        EXPECT_LT(srt_linear::relative_gap(tl[0], cd[0]), 1e-6) << tl[0] << " " << cd[0];
        EXPECT_LT(srt_linear::relative_gap(tl[1], cd[1]), 1e-6) << tl[1] << " " << cd[1];
    }
}

// Per-field central differences on the adding road, so that a field whose
// perturbation is lost cannot hide behind the others.
TEST_F(SolutionTL, EachFieldOnTheAddingRoadMatchesCentralDifferences)
{
    Road r = roads()[3];
    Channel c = make_channel(Coeffs, r);
    Fields x = c.forward_inputs();
    const auto x0 = x.values();
    const auto sizes = x.part_sizes();
    std::mt19937_64 rng(17);
    std::size_t at = 0;
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        SCOPED_TRACE("input part " + std::to_string(p));
        Fields dx = c.tl_inputs();
        dx.randomize_relative(rng, x0);
        auto d = dx.values();
        for (std::size_t i = 0; i < d.size(); ++i)
            if (i < at || i >= at + sizes[p]) d[i] = 0.0;
        at += sizes[p];
        dx.set(d);
        c.rt_tl.Radiance = 0.0;
        ASSERT_EQ(c.run(true, false), SUCCESS);
        const double tl = c.rt_tl.Radiance;
        const auto cd = srt_linear::central_difference(
            [&](double h) {
                x.set(srt_linear::step(x0, h, d));
                EXPECT_EQ(c.run(false, false), SUCCESS);
                return std::vector<double>{c.rt.Radiance};
            },
            1e-4);
        x.set(x0);
        EXPECT_NE(cd[0], 0.0);
        EXPECT_LT(srt_linear::relative_gap(tl, cd[0]), 1e-6) << tl << " " << cd[0];
    }
}

TEST_F(SolutionTL, ComponentsAboveZeroCarryNoTemperatureAndNoBrightnessTemperature)
{
    Road r = roads()[5];
    Channel c = make_channel(Coeffs, r);
    c.start_work_record();
    c.rt.Radiance = 0.0;
    c.atm_tl.Temperature.fill(1.0);
    c.sfc_tl.Water_Temperature = 1.0;
    for (std::int32_t m = 0; m <= 1; ++m) {
        c.prepare(m);
        ASSERT_EQ(rts::srt_compute_rtsolution(Coeffs, c.atm, c.sfc, c.opt, c.so, c.geo, c.sensor, c.channel, c.rt, c.rtv),
                  SUCCESS);
        SRT_SfcOptics::srt_compute_surfacet_tl(c.sfc, c.sfc_tl, c.so_tl);
        c.so_tl.Emissivity(1, 1) = 0.0;
        const double before = c.rt_tl.Radiance;
        c.rt_tl.Brightness_Temperature = -99.0;
        ASSERT_EQ(rts::srt_compute_rtsolution_tl(Coeffs, c.atm, c.sfc, c.opt, c.so, c.rt, c.atm_tl, c.sfc_tl, c.opt_tl,
                                                 c.so_tl, c.geo, c.sensor, c.channel, c.rt_tl, c.rtv),
                  SUCCESS);
        if (m == 0) {
            EXPECT_NE(c.rt_tl.Radiance, 0.0);  // thermal emission, however small
            EXPECT_NE(c.rt_tl.Brightness_Temperature, -99.0);
        } else {
            EXPECT_EQ(c.rt_tl.Radiance, before);
            EXPECT_EQ(c.rt_tl.Brightness_Temperature, -99.0);
        }
    }

    // An emissivity perturbation on component 1 is weighted by cos(1 x 70 degrees).
    const double w1 = std::cos(70.0 * std::numbers::pi / 180.0);
    c.atm_tl.Temperature.fill(0.0);
    c.sfc_tl.Water_Temperature = 0.0;
    c.e_tl = 0.01;
    c.max_order = 1;
    ASSERT_EQ(c.run(false, false), SUCCESS);  // leaves component 1 in the work record
    SRT_SfcOptics::srt_compute_surfacet_tl(c.sfc, c.sfc_tl, c.so_tl);
    c.so_tl.Emissivity(1, 1) = c.e_tl;
    c.rt_tl.Radiance = 0.0;
    ASSERT_EQ(rts::srt_compute_rtsolution_tl(Coeffs, c.atm, c.sfc, c.opt, c.so, c.rt, c.atm_tl, c.sfc_tl, c.opt_tl,
                                             c.so_tl, c.geo, c.sensor, c.channel, c.rt_tl, c.rtv),
              SUCCESS);
    const double weighted = c.rt_tl.Radiance;
    // The same component alone, unweighted: the record's radiance at the sensor angle.
    Channel e = make_channel(Coeffs, r);
    e.max_order = 1;
    const auto component1 = [&](double emissivity) {
        e.e = emissivity;
        EXPECT_EQ(e.run(false, false), SUCCESS);
        return e.rtv.Level_Radiance(e.so.Index_Sat_Ang, 0);
    };
    const double d1 = (component1(0.08 + 1e-4) - component1(0.08 - 1e-4)) / 2e-4 * 0.01;
    EXPECT_NE(d1, 0.0);
    EXPECT_LT(srt_linear::relative_gap(weighted, w1 * d1), 1e-6) << weighted << " " << w1 * d1;
}

TEST_F(SolutionTL, CallersEmissivityOnTheEmissionRoad)
{
    Channel c = make_channel(Coeffs, roads()[0]);
    c.e_tl = 0.02;
    ASSERT_EQ(c.run(true, false), SUCCESS);
    EXPECT_EQ(c.so_tl.Emissivity(c.so.Index_Sat_Ang, 1), 0.02);
    EXPECT_EQ(c.so_tl.Reflectivity(1, 1, 1, 1), -0.02);
    EXPECT_EQ(c.rt_tl.Surface_Emissivity, 0.02);
    EXPECT_EQ(c.so_tl.n_Angles, 1);
    EXPECT_EQ(c.so_tl.Angle(1), c.so.Angle(1));
}

// The caller's direct reflectivity reflects the sun in the azimuthal mean only: its
// perturbation follows the forward through every component of a visible channel.
TEST_F(SolutionTL, CallersDirectReflectivityMatchesCentralDifferences)
{
    Channel c = make_channel(Coeffs, roads()[5]);
    c.r_d_tl = 0.01;
    ASSERT_EQ(c.run(true, false), SUCCESS);
    const double tl = c.rt_tl.Radiance;
    const auto cd = srt_linear::central_difference(
        [&](double h) {
            c.r_d = 0.05 + h * 0.01;
            EXPECT_EQ(c.run(false, false), SUCCESS);
            return std::vector<double>{c.rt.Radiance};
        },
        1e-3);
    EXPECT_GT(tl, 0.0);
    EXPECT_LT(srt_linear::relative_gap(tl, cd[0]), 1e-8) << tl << " " << cd[0];
}

TEST_F(SolutionTL, FailingSurfaceOpticsPerturbationReportsOnceAndLeavesTheResult)
{
    Channel c = make_channel(Coeffs, roads()[3]);
    ASSERT_EQ(c.run(false, false), SUCCESS);
    // A perturbation record too small for the angles in use.
    SRT_SfcOptics_Define::SRT_SfcOptics small;
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(2, 1, small);
    c.rt_tl.Radiance = 1.25;
    c.rt_tl.Brightness_Temperature = 2.5;
    c.rt_tl.Surface_Emissivity = 3.75;
    c.opt_tl.Optical_Depth.fill(0.5);
    srt_test::StdoutCapture out;
    const std::int32_t s = rts::srt_compute_rtsolution_tl(Coeffs, c.atm, c.sfc, c.opt, c.so, c.rt, c.atm_tl, c.sfc_tl,
                                                          c.opt_tl, small, c.geo, c.sensor, c.channel, c.rt_tl, c.rtv);
    EXPECT_NE(s, SUCCESS);
    EXPECT_EQ(c.rt_tl.Radiance, 1.25);
    EXPECT_EQ(c.rt_tl.Brightness_Temperature, 2.5);
    EXPECT_EQ(c.rt_tl.Surface_Emissivity, 3.75);
    EXPECT_EQ(c.rt_tl.Layer_Optical_Depth(1), 0.5);  // written before the surface
    std::size_t mine = 0;
    for (const auto& l : out.lines())
        if (l.find("SRT_Compute_RTSolution_TL") != std::string::npos) {
            ++mine;
            EXPECT_NE(l.find("Error computing SfcOptics_TL for odas_ir channel 20"), std::string::npos) << l;
        }
    EXPECT_EQ(mine, 1u) << out.text();
}

// A layer perturbation that fails (its counts do not fit the perturbation work space)
// returns its status with the channel's perturbations unwritten.
TEST_F(SolutionTL, FailingAddingPerturbationLeavesTheResult)
{
    Channel c = make_channel(Coeffs, roads()[2]);
    ASSERT_EQ(c.run(false, false), SUCCESS);
    c.rtv.Phase_Forward_TL.deallocate();
    c.rtv.Phase_Backward_TL.deallocate();
    c.rtv.Phase_Forward_TL.allocate(5, 6, 1);
    c.rtv.Phase_Backward_TL.allocate(5, 6, 1);
    c.opt.Single_Scatter_Albedo(1) = 0.0;  // the phase step must stay within the one layer
    for (std::int32_t k = 2; k <= kLayers; ++k) c.opt.Single_Scatter_Albedo(k) = 0.0;
    c.rt_tl.Radiance = 1.25;
    c.rt_tl.Brightness_Temperature = 2.5;
    c.rt_tl.Surface_Emissivity = 3.75;
    srt_test::StdoutCapture out;
    EXPECT_NE(rts::srt_compute_rtsolution_tl(Coeffs, c.atm, c.sfc, c.opt, c.so, c.rt, c.atm_tl, c.sfc_tl, c.opt_tl,
                                             c.so_tl, c.geo, c.sensor, c.channel, c.rt_tl, c.rtv),
              SUCCESS);
    EXPECT_EQ(c.rt_tl.Radiance, 1.25);
    EXPECT_EQ(c.rt_tl.Brightness_Temperature, 2.5);
    EXPECT_EQ(c.rt_tl.Surface_Emissivity, 3.75);
}

}  // namespace

}  // namespace HESK_TEST_FILE
