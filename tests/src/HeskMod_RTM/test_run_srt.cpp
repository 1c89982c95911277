#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_srt_fixture.hpp"
#include "srt/SRT_GeometryInfo.hpp"

namespace HESK_TEST_FILE {

using namespace bridge_test;
using hesk_test::lines_of;
using hesk_test::stop_status;

namespace {

// Top level within 0.01 hPa of 0.005 hPa, so no 165 K level is added.
constexpr double kTop = 0.006;

}  // namespace

// An isothermal column over a surface at its temperature, emissivity 1: every channel
// sees that temperature, and the temperature rows of all layers plus the surface row sum
// to 1 (warming everything by 1 K warms the brightness temperature by 1 K).
TEST_F(BridgeTest, IsothermalColumnGivesItsTemperatureAndJacobiansSumToOne)
{
    msg_sensor({0.02, 2.0e-3, 1.0e-3});
    use_channels({4, 6, 7});
    const std::int32_t n = 60;  // no sublevels: 100 / 60 = 1
    column(n, kTop, 1000.0, 280.0f, 2.0f, 0.5f, 280.0f, 1.0f);
    add_state(7, 1);  // surface temperature
    add_state(3, n);  // temperature profile
    ASSERT_EQ(run(), 0);

    EXPECT_EQ(state.stored_n_layers, n - 1);  // no top level added
    for (int l = 1; l <= 3; ++l) {
        EXPECT_NEAR(model.BT(l), 280.0f, 2e-3) << "channel " << l;
        double sum = 0.0;
        for (int r = 1; r <= 1 + n; ++r) sum += model.TL(r, l);
        EXPECT_NEAR(sum, 1.0, 1e-4) << "channel " << l;
        EXPECT_GT(model.TL(1, l), 0.0f);
        EXPECT_LT(model.TL(1, l), 1.0f);
        EXPECT_EQ(model.TL(1 + n, l), 0.0f) << "level " << n << " has no layer";
    }
}

// A transparent atmosphere: the sensor sees e B(SST) + (1 - e) B(cosmic background).
TEST_F(BridgeTest, TransparentColumnGivesTheSurfaceSignal)
{
    msg_sensor();
    use_channels({6, 7, 4});
    auto& c = column(40, kTop, 1000.0, 250.0f, 0.0f, 0.0f, 300.0f, 0.5f);
    for (int ch : {6, 7, 4}) c.emissivity(ch + 2) = 0.9f;  // held by map index
    add_state(5, 1);  // a surface temperature code
    ASSERT_EQ(run(), 0);
    const double e = static_cast<double>(0.9f), sst = 300.0;
    const std::vector<int> ch = {6, 7, 4};
    for (int l = 1; l <= 3; ++l) {
        const double nu = kMsgWavenumbers[static_cast<std::size_t>(ch[l - 1] - 1)];
        const double cosmic = radiance(nu, SrtCoeffGen::kCosmicBackgroundTemperature);
        const double R = e * radiance(nu, sst) + (1.0 - e) * cosmic;
        const double bt = temperature(nu, R);
        EXPECT_NEAR(model.BT(l), bt, 2e-3) << "channel " << ch[l - 1];
        EXPECT_NEAR(model.TL(1, l), e * dradiance(nu, sst) / dradiance(nu, bt), 1e-4) << "channel " << ch[l - 1];
        EXPECT_NEAR(model.OpticalDepth(l), 0.0f, 1e-6);
    }
}

// Absorption by water vapour alone over a warmer surface: the water-vapour column row is
// the response to scaling the whole water-vapour profile, tau dBT/dtau.
TEST_F(BridgeTest, WaterVapourColumnRowFollowsTheLayerDepths)
{
    msg_sensor({0.05, 1.0e-12, 1.0e-12});
    use_channels({6});
    column(60, kTop, 1000.0, 260.0f, 3.0f, 1.0e-6f, 300.0f, 1.0f);
    model.Profile(1).sat_zenith = 0.0f;
    add_state(10, 1);
    ASSERT_EQ(run(), 0);
    const double nu = kMsgWavenumbers[5];
    double tau = 0.0;
    const auto& r = state.rtsolution(6, 1);
    for (int k = 1; k <= state.stored_n_layers; ++k) tau += r.Layer_Optical_Depth(k);
    ASSERT_GT(tau, 0.05);
    EXPECT_NEAR(model.OpticalDepth(1), tau, 1e-5 * tau);
    const double t = std::exp(-tau);
    const double R = radiance(nu, 300.0) * t + radiance(nu, 260.0) * (1.0 - t);
    EXPECT_NEAR(model.BT(1), temperature(nu, R), 2e-3);
    const double dR = tau * (radiance(nu, 260.0) - radiance(nu, 300.0)) * t;
    EXPECT_NEAR(model.TL(1, 1), dR / dradiance(nu, temperature(nu, R)), 1e-3 * std::abs(dR / dradiance(nu, 280.0)));
}

// Rows follow the state list: single values take one row, profiles one row per level
// (the last levels of the working column), unknown single ids 0; the surface limit of
// the column cuts profile rows.
TEST_F(BridgeTest, RowsFollowTheCovarianceStateList)
{
    msg_sensor({0.02, 1.0e-3, 1.0e-3});
    use_channels({6, 7});
    const std::int32_t n = 60;
    column(n, kTop, 1000.0, 270.0f, 2.0f, 0.5f, 285.0f, 0.98f);
    model.Profile(1).wind_u = 3.0f;
    model.Profile(1).wind_v = 4.0f;
    model.Profile(1).surface_pressure = 900.0f;  // levels below 900 hPa lie under the surface
    add_state(7, 1);
    add_state(13, 1);
    add_state(3, 1);   // a single value of a profile code: no row value
    add_state(3, 5);
    add_state(4, 5);
    add_state(5, 5);
    add_state(12, 3);  // a profile of an unknown code
    ASSERT_EQ(run(), 0);

    std::int32_t limit = n;
    while (model.Profile(1).P(limit) > 900.0f) --limit;
    const std::int32_t nc = state.stored_n_layers + 1;  // working levels after the cut (no top level)
    ASSERT_EQ(nc, limit);
    for (int l = 1; l <= 2; ++l) {
        const std::int32_t p = l == 1 ? 6 : 7;
        const auto& jac = state.atmosphere_k(p, 1);
        EXPECT_FLOAT_EQ(model.TL(1, l), static_cast<float>(state.surface_k(p, 1).Water_Temperature));
        EXPECT_FLOAT_EQ(model.TL(2, l), static_cast<float>(state.surface_k(p, 1).Wind_Speed));
        EXPECT_EQ(model.TL(3, l), 0.0f);
        for (int r = 1; r <= 5; ++r) {
            const std::int32_t lev = nc - 5 + r;
            const bool has = lev <= jac.n_Layers;
            EXPECT_FLOAT_EQ(model.TL(3 + r, l), has ? static_cast<float>(jac.Temperature(lev)) : 0.0f) << r;
            EXPECT_FLOAT_EQ(model.TL(8 + r, l), has ? static_cast<float>(jac.Absorber(lev, 1)) : 0.0f) << r;
            EXPECT_FLOAT_EQ(model.TL(13 + r, l), has ? static_cast<float>(jac.Absorber(lev, 2)) : 0.0f) << r;
        }
        for (int r = 19; r <= 21; ++r) EXPECT_EQ(model.TL(r, l), 0.0f);
        EXPECT_NE(model.TL(4, l), 0.0f);
    }
}

// Water vapour and ozone rows take the library atmosphere's order even when the column
// lists ozone first.
TEST_F(BridgeTest, AbsorberRowsUseTheAtmosphereOrder)
{
    msg_sensor({0.02, 1.0e-3, 0.5});
    use_channels({6});
    const std::int32_t n = 60;
    auto& c = column(n, kTop, 1000.0, 270.0f, 2.0f, 0.5f, 285.0f, 0.98f);
    std::swap(c.A(1), c.A(2));
    c.absorber_id(1) = 2;
    c.absorber_units(1) = 3;
    c.absorber_id(2) = 1;
    c.absorber_units(2) = 20;
    c.absorber_sfc(2) = 2.0f;
    c.absorber_sfc_units(2) = 20;
    add_state(4, 3);
    add_state(5, 3);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(state.absorber_wv, 2);
    EXPECT_EQ(state.absorber_o3, 1);
    const auto& jac = state.atmosphere_k(6, 1);
    const std::int32_t lev = state.stored_n_layers - 1;
    EXPECT_FLOAT_EQ(model.TL(1, 1), static_cast<float>(jac.Absorber(lev, 1)));
    EXPECT_FLOAT_EQ(model.TL(4, 1), static_cast<float>(jac.Absorber(lev, 2)));
}

// Sublevels: 100 div n sublayers for n up to 50, heights linear in ln p, temperature
// linear in height, amounts log-linear in height.
TEST_F(BridgeTest, SublevelCountsAndValues)
{
    msg_sensor();
    use_channels({6});
    struct Case {
        std::int32_t n, working;
    };
    for (const Case cs : {Case{33, 97}, Case{34, 67}, Case{50, 99}, Case{51, 51}}) {
        auto& c = column(cs.n, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
        for (int k = 1; k <= cs.n; ++k) {
            c.T(k) = 200.0f + k;
            c.A(1)(k) = 0.01f * static_cast<float>(k * k);
        }
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(state.stored_n_levels_orig, cs.working) << cs.n;
        EXPECT_EQ(state.stored_n_layers, cs.working) << cs.n << ": top level added, nothing cut";
    }
    // The 34-level column: a = 2, sublevel between levels 10 and 11 sits at index 20.
    auto& c = column(34, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    std::vector<float> z(35);
    for (int k = 1; k <= 34; ++k) {
        c.T(k) = 200.0f + k;
        c.A(1)(k) = 0.01f * static_cast<float>(k * k);
    }
    // heights of the test's own hydrostatic sum
    z[34] = 0.0f;
    for (int k = 33; k >= 1; --k) {
        const float pl = k == 33 ? c.surface_pressure : c.P(k + 1);
        const float tl = k == 33 ? c.T(33) : c.T(k + 1);
        z[static_cast<std::size_t>(k)] =
            z[static_cast<std::size_t>(k + 1)] + 29.271397f * (tl + c.T(k)) / 2.0f * std::log(pl / c.P(k));
    }
    ASSERT_EQ(run(), 0);
    EXPECT_NEAR(state.heightarray(19), z[10], 1e-3 * z[10]);
    const double p0 = c.P(10), p1 = c.P(11), z0 = z[10], z1 = z[11];
    const double pk = p0 + (p1 - p0) / 2.0;
    const double g = std::log(p1 / p0) / (z1 - z0);
    const double zk = (std::log(pk) - (std::log(p1) + std::log(p0)) / 2.0) / g + (z1 + z0) / 2.0;
    const double tk = ((zk - z0) * c.T(11) - (zk - z1) * c.T(10)) / (z1 - z0);
    const double f = (zk - (z1 + z0) / 2.0) / (z1 - z0);
    const double q0 = c.A(1)(10), q1 = c.A(1)(11);
    const double qk = std::exp(std::log(q1 * q0) / 2.0 + f * std::log(q1 / q0));
    EXPECT_NEAR(state.pressurearray(20), pk, 1e-9 * pk);
    EXPECT_NEAR(state.heightarray(20), zk, 1e-2);
    EXPECT_NEAR(state.temparray(20), tk, 1e-6);
    EXPECT_NEAR(state.rharray(20), qk, 1e-9);
    // The corner's own column keeps its missing heights.
    EXPECT_EQ(model.Profile(1).z(1), 0.0f);
}

// A sublevel between a zero and a positive amount is 0; a ppmv water vapour above 100 is
// not limited (only relative humidity is); ozone in kg/kg goes on as g/kg.
TEST_F(BridgeTest, SublevelAmountsAndUnits)
{
    msg_sensor();
    use_channels({6});
    auto& c = column(34, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    c.absorber_units(1) = 3;
    c.absorber_units(2) = 2;
    for (int k = 1; k <= 34; ++k) {
        c.A(1)(k) = 150.0f + 10.0f * k;
        c.A(2)(k) = 1.0e-6f;
    }
    c.A(1)(5) = 0.0f;
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(state.rharray(8), 0.0);  // between levels 4 and 5
    EXPECT_EQ(state.rharray(10), 0.0); // between levels 5 and 6
    EXPECT_GT(state.rharray(2), 100.0);
    EXPECT_NEAR(state.ozonearray(1), 1.0e-3, 1e-9);
}

// The surface cut keeps the levels above the surface pressure; fewer than two is critical.
TEST_F(BridgeTest, SurfaceCut)
{
    msg_sensor();
    use_channels({6});
    auto& c = column(60, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    c.surface_pressure = 500.0f;
    std::int32_t keep = 0;
    for (int k = 59; k >= 1; --k)
        if (c.P(k) < 500.0f) {
            keep = k;
            break;
        }
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(state.stored_n_layers, keep);  // keep levels and the added top level
    EXPECT_DOUBLE_EQ(state.level_pressurearray(keep + 1), c.P(keep));

    c.surface_pressure = c.P(2);
    EXPECT_EQ(stop_status([&] { run(); }), 1);
    EXPECT_NE(log().find("Fewer than 2 levels above the surface at grid point (3, 7)"), std::string::npos);
}

// The added top level, the notice once per run, and layers as geometric means.
TEST_F(BridgeTest, TopLevelAndLayers)
{
    msg_sensor();
    use_channels({6});
    auto& c = column(60, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    for (int k = 1; k <= 60; ++k) c.A(2)(k) = 0.1f + 0.01f * k;
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(lines_of(log()).size() > 0, true);
    std::size_t notices = 0;
    for (const auto& line : lines_of(log())) notices += line == "   SRT - Adding a top level to profile";
    EXPECT_EQ(notices, 1u);
    EXPECT_EQ(state.level_pressurearray(1), static_cast<double>(0.005f));
    EXPECT_EQ(state.level_temperaturearray(1), 165.0);
    const auto& atm = state.atmosphere(1);
    EXPECT_EQ(atm.n_Layers, 60);
    EXPECT_EQ(atm.Absorber(1, 1), 0.0);  // the top level has no water vapour
    EXPECT_NEAR(atm.Absorber(1, 2), std::sqrt(static_cast<double>(0.57f) * c.A(2)(1)), 1e-12);
    EXPECT_NEAR(atm.Pressure(1), std::sqrt(static_cast<double>(0.005f) * c.P(1)), 1e-12);
    EXPECT_NEAR(atm.Pressure(30), std::sqrt(static_cast<double>(c.P(29)) * c.P(30)), 1e-9);
    EXPECT_NEAR(atm.Temperature(30), 250.0, 1e-12);
    EXPECT_NEAR(atm.Absorber(30, 2), std::sqrt(static_cast<double>(c.A(2)(29)) * c.A(2)(30)), 1e-12);
    EXPECT_NEAR(atm.Absorber(30, 1), 2.0, 1e-6);
}

TEST(HeightProfile, HydrostaticSum)
{
    const std::vector<float> P = {100.0f, 300.0f, 700.0f, 950.0f}, T = {220.0f, 240.0f, 270.0f, 290.0f};
    std::vector<float> z(4, -1.0f);
    EXPECT_EQ(HeskRunSRT::heightprofile(4, P, 1000.0f, T, z), 0);
    const double c = 29.271397;
    const double z3 = c * (270.0 + 270.0) / 2.0 * std::log(1000.0 / 700.0);
    const double z2 = z3 + c * (270.0 + 240.0) / 2.0 * std::log(700.0 / 300.0);
    const double z1 = z2 + c * (240.0 + 220.0) / 2.0 * std::log(300.0 / 100.0);
    EXPECT_EQ(z[3], 0.0f);
    EXPECT_NEAR(z[2], z3, 1e-3);
    EXPECT_NEAR(z[1], z2, 1e-2);
    EXPECT_NEAR(z[0], z1, 1e-2);
}

}  // namespace HESK_TEST_FILE
