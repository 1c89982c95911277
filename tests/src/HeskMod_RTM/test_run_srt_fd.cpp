// The finite-difference run of the bridge: the check on the K-matrix run's surface-
// temperature and water-vapour-column rows, its formulas, its records and its stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "run_srt_fixture.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_Geometry_Define.hpp"

namespace HESK_TEST_FILE {

using namespace bridge_test;
using hesk_test::stop_status;

namespace {

constexpr double kTop = 0.006;
constexpr double kStep = HeskRunSRT::sst_tan_linear_step;
constexpr double kRatio = HeskRunSRT::tcwv_tan_linear_ratio;

class FiniteDifference : public BridgeTest {
protected:
    // Brightness temperatures of the model channels from one forward run of the library
    // on the state's first atmosphere with the surface temperature raised by dsst and
    // every layer's water vapour times ratio, with the night-time geometry and the sea
    // surface the bridge builds for model 1.
    std::vector<double> forward(double dsst, double ratio)
    {
        const HeskGlobals::NwpProfile& col = model.Profile(1);
        SRT_Atmosphere_Define::SRT_Atmosphere atm = state.atmosphere(1);
        for (std::int32_t k = 1; k <= atm.n_Layers; ++k) atm.Absorber(k, 1) *= ratio;
        SRT_Surface_Define::SRT_Surface sfc;
        sfc.Water_Coverage = 1.0;
        sfc.Water_Type = 1;
        sfc.Water_Temperature = col.surface_temp + dsst;
        sfc.Wind_Speed = std::sqrt(col.wind_u * col.wind_u + col.wind_v * col.wind_v);
        sfc.Salinity = 35.0;
        SRT_Geometry_Define::SRT_Geometry geo;
        SRT_Geometry_Define::SRT_Geometry_Values gv;
        gv.Sensor_Zenith_Angle = std::min(static_cast<double>(col.sat_zenith), 65.0);
        gv.Source_Zenith_Angle = 180.0;
        gv.Year = 2010;
        gv.Month = 7;
        gv.Day = 4;
        SRT_Geometry_Define::srt_geometry_setvalue(geo, gv);
        hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2> rt(state.stored_n_channels, 1);
        EXPECT_EQ(SRT_Forward_Module::srt_forward(state.coeffs, std::span(&atm, 1), std::span(&sfc, 1),
                                                  std::span(&geo, 1), HeskRunSRT::channelinfo(state), rt,
                                                  std::span(&state.srt_options_fd(1), 1)),
                  0);
        std::vector<double> bt;
        for (std::int32_t l = 1; l <= model.NChan; ++l) bt.push_back(rt(model.Chan(1, l), 1).Brightness_Temperature);
        return bt;
    }

public:
    // 26 levels with a temperature and a water-vapour profile, seen at 40 degrees.
    HeskGlobals::NwpProfile& moist_column()
    {
        auto& c = column(26, 0.1, 1000.0, 260.0f, 0.0f, 0.5f, 295.0f, 0.98f);
        for (std::int32_t k = 1; k <= 26; ++k) {
            c.T(k) = 200.0f + 3.5f * static_cast<float>(k);
            c.A(1)(k) = 12.0f * std::pow(c.P(k) / 1000.0f, 3.0f);
        }
        c.absorber_sfc(1) = 12.0f;
        c.sat_zenith = 40.0f;
        return c;
    }

protected:
    // The tangent-linear rows of the last run, (row, model channel).
    std::vector<std::vector<float>> rows(std::int32_t n_rows) const
    {
        std::vector<std::vector<float>> r(static_cast<std::size_t>(n_rows));
        for (std::int32_t i = 1; i <= n_rows; ++i)
            for (std::int32_t l = 1; l <= model.NChan; ++l) r[static_cast<std::size_t>(i - 1)].push_back(model.TL(i, l));
        return r;
    }
};

}  // namespace

// On clear columns, and on one with two aerosols, the K-matrix rows of the surface temperature (states 4, 5, 7) and the
// water-vapour column (10) agree with the finite-difference run within its one-sided
// truncation error, bounded from forward runs at half the step; both agree with central
// differences of the forward model. One state runs K-matrix, finite difference, then
// K-matrix again, so each run finds records made for the other mode.
TEST_F(FiniteDifference, KMatrixRowsAgreeWithTheFiniteDifferenceRun)
{
    struct Case {
        const char* name;
        Kappa kappa;
        std::vector<std::int32_t> channels;
        std::function<void(FiniteDifference&)> column;
    };
    const Case cases[] = {
        {"isothermal", {0.02, 2.0e-3, 1.0e-3}, {4, 6, 7},
         [](FiniteDifference& t) { t.column(60, kTop, 1000.0, 280.0f, 2.0f, 0.5f, 280.0f, 1.0f); }},
        {"transparent", {}, {6, 7, 4},
         [](FiniteDifference& t) { t.column(40, kTop, 1000.0, 250.0f, 0.0f, 0.0f, 300.0f, 0.9f); }},
        {"26 levels with a water-vapour profile", {0.05, 1.0e-3, 1.0e-3}, {6, 4},
         [](FiniteDifference& t) { t.moist_column(); }},
        {"two aerosols (the adding road)", {0.05, 1.0e-3, 1.0e-3}, {6, 4, 7},
         [](FiniteDifference& t) {
             auto& c = t.moist_column();
             // Dust and sea salt in the lowest levels (the surface value is the radius).
             c.n_aerosols = 2;
             const std::int32_t types[2] = {1, 5};
             const float radius[2] = {1.5f, 2.5f}, amount[2] = {4.0e-5f, 2.0e-5f};
             for (std::int32_t m = 1; m <= 2; ++m) {
                 c.aerosol_id(m) = types[m - 1];
                 c.aerosol_sfc(m) = radius[m - 1];
                 c.aerosol(m).allocate(26);
                 for (std::int32_t k = 1; k <= 26; ++k)
                     c.aerosol(m)(k) = c.P(k) > 600.0f ? amount[m - 1] : 0.0f;
             }
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        msg_sensor(k.kappa);
        use_channels(k.channels);
        k.column(*this);
        cov = {};
        for (std::int32_t id : {7, 4, 5, 10}) add_state(id, 1);
        const auto nch = static_cast<std::size_t>(model.NChan);

        state.use_finite_difference = 0;
        ASSERT_EQ(run(), 0);
        const auto km = rows(4);
        // The column's aerosols reach the model's atmosphere.
        const auto& atm = state.atmosphere(1);
        ASSERT_EQ(atm.n_Aerosols, model.Profile(1).n_aerosols);
        for (std::int32_t m = 1; m <= atm.n_Aerosols; ++m)
            EXPECT_GT(*std::max_element(atm.Aerosol(m).Concentration.begin(), atm.Aerosol(m).Concentration.end()), 0.0);
        const std::vector<float> bt_k(&model.BT(1), &model.BT(1) + nch);

        state.use_finite_difference = 1;
        ASSERT_EQ(run(), 0);
        const auto fd = rows(4);
        EXPECT_EQ(state.rtsolution.size(2), 3);
        EXPECT_FALSE(state.rtsolution_k.allocated());
        EXPECT_FALSE(state.atmosphere_k.allocated());
        EXPECT_FALSE(state.surface_k.allocated());

        const double hw = kRatio - 1.0;
        const auto f0 = forward(0.0, 1.0);
        const auto s_half = forward(kStep / 2, 1.0), s_minus = forward(-kStep / 2, 1.0);
        const auto w_half = forward(0.0, 1.0 + hw / 2), w_minus = forward(0.0, 1.0 - hw / 2);
        for (std::size_t l = 0; l < nch; ++l) {
            SCOPED_TRACE(testing::Message() << "channel " << k.channels[l]);
            EXPECT_NEAR(model.BT(static_cast<int>(l) + 1), bt_k[l], 1e-4);
            EXPECT_NEAR(f0[l], bt_k[l], 1e-4);
            struct Row {
                const char* name;
                std::size_t row;
                double half, central;
            };
            for (const Row r : {Row{"surface temperature", 0, (s_half[l] - f0[l]) / (kStep / 2),
                                    (s_half[l] - s_minus[l]) / kStep},
                                Row{"water-vapour column", 3, (w_half[l] - f0[l]) / (hw / 2),
                                    (w_half[l] - w_minus[l]) / hw}}) {
                SCOPED_TRACE(r.name);
                const double kv = km[r.row][l], fv = fd[r.row][l];
                // D(h) - f' is about 2 (D(h) - D(h / 2)); the floor covers single precision.
                const double bound = 2.5 * std::abs(fv - r.half) + 1e-5 * std::abs(kv) + 1e-6;
                EXPECT_NEAR(kv, fv, bound);
                EXPECT_NEAR(fv, r.central, bound);
                EXPECT_NEAR(kv, r.central, 1e-4 * std::abs(r.central) + 1e-6);
            }
            // States 4, 5 and 7 give the same row in both runs.
            for (std::size_t i : {1, 2}) {
                EXPECT_EQ(km[i][l], km[0][l]);
                EXPECT_EQ(fd[i][l], fd[0][l]);
            }
        }

        state.use_finite_difference = 0;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(rows(4), km);
        EXPECT_EQ(state.rtsolution.size(2), 1);
        EXPECT_EQ(HeskRunSRT::deallocate_srt(state, model), 0);
    }
}

// The derivatives follow the formulas from the three results; profile 2 is profile 1,
// profile 3 differs in water vapour only; three option records with the emissivities.
TEST_F(FiniteDifference, DerivativesFromTheThreeProfiles)
{
    msg_sensor({0.05, 1.0e-3, 1.0e-3});
    use_channels({6, 8});
    auto& c = column(30, kTop, 1000.0, 265.0f, 2.5f, 0.5f, 293.0f, 0.97f);
    c.emissivity(10) = 0.95f;  // channel 8
    add_state(7, 1);
    add_state(10, 1);
    state.use_finite_difference = 1;
    ASSERT_EQ(run(), 0);

    for (std::int32_t l = 1; l <= 2; ++l) {
        const std::int32_t p = model.Chan(1, l);
        const double b1 = state.rtsolution(p, 1).Brightness_Temperature;
        const double b2 = state.rtsolution(p, 2).Brightness_Temperature;
        const double b3 = state.rtsolution(p, 3).Brightness_Temperature;
        EXPECT_EQ(state.out_bt(l), b1);
        EXPECT_DOUBLE_EQ(state.out_dbtdsst(l), 2.0 * (b2 - b1));
        EXPECT_DOUBLE_EQ(state.out_dbtdtcwv(l), 100.00009536752259 * (b3 - b1));
        EXPECT_GT(state.out_dbtdsst(l), 0.0);
        EXPECT_LT(state.out_dbtdtcwv(l), 0.0);  // a moister column over a warmer sea is colder
        EXPECT_EQ(model.TL(1, l), static_cast<float>(state.out_dbtdsst(l)));
        EXPECT_EQ(model.TL(2, l), static_cast<float>(state.out_dbtdtcwv(l)));
        EXPECT_EQ(state.rtsolution(p, 2).Surface_Emissivity, state.rtsolution(p, 1).Surface_Emissivity);
    }

    const auto& a1 = state.atmosphere(1);
    ASSERT_EQ(state.atmosphere.size(), 3);
    for (std::int32_t i = 2; i <= 3; ++i) {
        const auto& ai = state.atmosphere(i);
        ASSERT_EQ(ai.n_Layers, a1.n_Layers);
        for (std::int32_t j = 1; j <= 2; ++j) {
            EXPECT_EQ(ai.Absorber_ID(j), a1.Absorber_ID(j));
            EXPECT_EQ(ai.Absorber_Units(j), a1.Absorber_Units(j));
        }
        for (std::int32_t k = 0; k <= a1.n_Layers; ++k) EXPECT_EQ(ai.Level_Pressure(k), a1.Level_Pressure(k));
        for (std::int32_t k = 1; k <= a1.n_Layers; ++k) {
            EXPECT_EQ(ai.Pressure(k), a1.Pressure(k));
            EXPECT_EQ(ai.Temperature(k), a1.Temperature(k));
            EXPECT_EQ(ai.Absorber(k, 2), a1.Absorber(k, 2));
            EXPECT_EQ(ai.Absorber(k, 1), a1.Absorber(k, 1) * (i == 3 ? kRatio : 1.0)) << i << " " << k;
        }
    }
    for (std::int32_t i = 1; i <= 3; ++i) {
        const auto& o = state.srt_options_fd(i);
        EXPECT_TRUE(o.Use_Emissivity);
        ASSERT_EQ(o.n_Channels, 8);
        EXPECT_EQ(o.Emissivity(6), static_cast<double>(0.97f));
        EXPECT_EQ(o.Emissivity(8), static_cast<double>(0.95f));
        EXPECT_EQ(o.Emissivity(1), 0.98);
    }
}

// Models 6 and 7: the first sensor's (visible) channels give radiance over the solar
// irradiance in all three profiles, so both derivatives are in those units.
TEST_F(FiniteDifference, VisibleChannelsGiveRadianceOverIrradiance)
{
    write_sensor(coef_, {"v.seviri_m09", {1, 2, 3}, {16600.0, 12400.0, 6250.0}, {}, SpcCoeff_Define::VISIBLE_SENSOR});
    write_sensor(coef_, {"seviri_m09", {4, 5, 6}, {1148.620, 1034.715, 930.659}, {0.02, 1e-3, 1e-3}});
    for (std::int32_t rtm_id : {6, 7}) {
        SCOPED_TRACE(rtm_id);
        use_channels(rtm_id == 6 ? std::vector<std::int32_t>{2, 3} : std::vector<std::int32_t>{2, 6});
        auto& c = column(30, kTop, 1000.0, 265.0f, 2.0f, 0.5f, 293.0f, 0.98f);
        c.sol_zenith = 120.0f;  // the sun is down: thermal radiances only
        state.use_finite_difference = 1;
        ASSERT_EQ(run(rtm_id), 0);
        const auto n_vis = static_cast<std::int32_t>(state.srt_solar_irradiance.size());
        ASSERT_EQ(n_vis, 3);
        for (std::int32_t l = 1; l <= 2; ++l) {
            const std::int32_t ch = model.Chan(1, l);
            const bool vis = ch <= 3;
            const std::int32_t p = ch;  // visible channels 1 to 3 first, then infrared 4 to 6
            auto x = [&](std::int32_t q) {
                const auto& r = state.rtsolution(p, q);
                return vis ? r.Radiance / state.srt_solar_irradiance(ch) : r.Brightness_Temperature;
            };
            EXPECT_EQ(state.channel_output_bt(p), vis ? 0 : 1);
            EXPECT_EQ(state.out_bt(l), x(1));
            EXPECT_EQ(state.out_rad(l), state.rtsolution(p, 1).Radiance);
            EXPECT_DOUBLE_EQ(state.out_dbtdsst(l), 2.0 * (x(2) - x(1)));
            EXPECT_DOUBLE_EQ(state.out_dbtdtcwv(l), 100.00009536752259 * (x(3) - x(1)));
            EXPECT_NE(state.out_dbtdsst(l), 0.0);
        }
        EXPECT_EQ(HeskRunSRT::deallocate_srt(state, model), 0);
    }
}

// The finite-difference run gives no wind-speed or profile rows: such a state stops the
// run (status 1) with its message.
TEST_F(FiniteDifference, WindSpeedAndProfileStatesStop)
{
    msg_sensor();
    use_channels({6});
    struct Case {
        std::int32_t id, size;
        const char* message;
    };
    for (const Case c : {Case{11, 1, "Tangent Linear for wind_speed is not supported (finite difference)"},
                         Case{13, 1, "Tangent Linear for wind_speed is not supported (finite difference)"},
                         Case{3, 5, "Tangent Linear for T (profile) is not supported (finite difference)"},
                         Case{4, 5, "Tangent Linear for WV (profile) is not supported (finite difference)"},
                         Case{5, 5, "Tangent Linear for O3 (profile) is not supported (finite difference)"}}) {
        SCOPED_TRACE(c.message);
        column(30, kTop, 1000.0, 265.0f, 2.0f, 0.5f, 293.0f, 0.98f);
        cov = {};
        add_state(7, 1);
        add_state(c.id, c.size);
        state.use_finite_difference = 1;
        clear_log();
        EXPECT_EQ(stop_status([&] { run(); }), 1);
        EXPECT_NE(log().find(std::string(" CRITICAL : ") + c.message), std::string::npos) << log();
    }
}

}  // namespace HESK_TEST_FILE
