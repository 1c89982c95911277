// The bridge with the library's own sea-surface optics (emissivity switch 0): the
// emissivity it reports for each channel, the surface-temperature row against the
// finite-difference run, and the wind-speed rows against central differences of the
// model run, the solar channel with its glint included. The coefficient set takes an
// emissivity table quadratic along each axis, so the emissivity the model must find at
// any view angle, wavenumber and wind speed is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "run_srt_fixture.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/EmisCoeff_Binary_IO.hpp"
#include "srt/quadratic_emissivity_table.hpp"

namespace HESK_TEST_FILE {

using namespace bridge_test;

namespace {

// Top level within 0.01 hPa of 0.005 hPa, so no 165 K level is added.
constexpr double kTop = 0.006;
// Levels of the columns: 100 / 60 = 1, so no sublevels are inserted and the model run
// takes the column as it is.
constexpr std::int32_t kLevels = 60;

struct ModelRun {
    std::vector<double> bt, emissivity;
};

class SeaOptics : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        EmisCoeff_Define::EmisCoeff e;
        emis_table::fill(e);
        Binary_File_Utility::IO_Options opt;
        opt.Quiet = 1;
        ASSERT_EQ(EmisCoeff_Binary_IO::write_emiscoeff_binary(coef_ + std::string(HeskRunSRT::kEmissivityFile), e, opt),
                  0);
        EmisCoeff_Define::destroy_emiscoeff(e);
    }

    // Corner 1's column of kLevels levels: temperature rising from 200 K at the top to
    // 290 K, water vapour rising as p^3, the sea at sst and the wind (u, v); the column's
    // own emissivity is 0.5, which the runs with switch 0 must not use.
    void sea_column(float sst, float u, float v)
    {
        auto& c = column(kLevels, kTop, 1000.0, 250.0f, 0.0f, 0.5f, sst, 0.5f);
        for (std::int32_t k = 1; k <= kLevels; ++k) {
            c.T(k) = 200.0f + 90.0f * static_cast<float>(k - 1) / (kLevels - 1);
            c.A(1)(k) = 0.003f + 8.0f * std::pow(c.P(k) / 1000.0f, 3.0f);
        }
        c.absorber_sfc(1) = c.A(1)(kLevels);
        c.wind_u = u;
        c.wind_v = v;
    }

    // One model run on corner 1's column as the bridge hands it on, with the given wind
    // speed and the surface temperature raised by dsst; outputs per model channel.
    ModelRun model_run(double wind, double dsst)
    {
        const HeskGlobals::NwpProfile& col = model.Profile(1);
        std::vector<double> p, t, o3, wv;
        for (std::int32_t k = 1; k <= col.n_levels; ++k) {
            p.push_back(col.P(k));
            t.push_back(col.T(k));
            o3.push_back(col.A(2)(k));
            wv.push_back(col.A(1)(k));
        }
        const std::vector<double> z(p.size(), 0.0);
        HeskRunSRT::ColumnInput c;
        c.n_levels = col.n_levels;
        c.height = z;
        c.pressure = p;
        c.temperature = t;
        c.ozone = o3;
        c.ozone_units = 2;  // ppmv
        c.water_vapour = wv;
        c.wv_units = 1;  // g/kg
        c.sfc_pressure = col.surface_pressure;
        c.two_m_temp = col.temp_2m;
        c.two_m_q = col.absorber_sfc(1);
        c.q_flag = 1;

        std::vector<std::int32_t> channels;
        for (std::int32_t l = 1; l <= model.NChan; ++l) channels.push_back(model.Chan(1, l));
        HeskRunSRT::ModelRunInput in;
        in.satid = HeskRunSRT::get_satid_from_hesk(sat);
        in.n_channels = model.NChan;
        in.channels = channels;
        in.satza = col.sat_zenith;
        in.solza = col.sol_zenith;
        in.relaz = col.rel_azimuth;
        in.solar_flag = model.Solar;
        in.sst = col.surface_temp + dsst;
        in.wind_speed = wind;
        in.emissivity_switch = 0;
        in.year = 2010;
        in.month = 7;
        in.day = 4;
        in.sat_height = sat.Sat_Height;

        const auto n = static_cast<std::size_t>(model.NChan);
        ModelRun r{std::vector<double>(n), std::vector<double>(n)};
        std::vector<double> rad(n), od(n);
        std::int32_t status = 0;
        EXPECT_EQ(HeskRunSRT::run_srt_model(state, c, in, {r.bt, rad, od, r.emissivity, std::nullopt}, status), 0);
        EXPECT_EQ(status, 0);
        return r;
    }

    // Central difference of the model run's outputs in the wind speed (step h).
    std::vector<double> wind_derivative(double wind, double h)
    {
        const ModelRun up = model_run(wind + h, 0.0), down = model_run(wind - h, 0.0);
        std::vector<double> d;
        for (std::size_t l = 0; l < up.bt.size(); ++l) d.push_back((up.bt[l] - down.bt[l]) / (2.0 * h));
        return d;
    }

    float row(std::int32_t r, std::int32_t l) const { return model.TL(r, l); }
};

}  // namespace

// With switch 0 the library computes the sea emissivity: out_sfc_emiss holds, for each
// channel, the table's value at the view angle (capped at 65 degrees), the channel's
// wavenumber and the wind speed from the column's components, not the column's own
// emissivity; through a transparent atmosphere the brightness temperature is that of
// e B(SST) + (1 - e) B(cosmic background), so the same emissivity is the one used.
TEST_F(SeaOptics, OwnSeaEmissivityIsReportedAndUsed)
{
    msg_sensor();  // transparent
    use_channels({1, 4, 6, 8}, 0);
    struct Case {
        const char* name;
        float satza, u, v;
    };
    for (const Case k : {Case{"inside the table", 37.5f, 3.0f, 4.0f}, Case{"at nadir, calm", 0.0f, 0.0f, 0.0f},
                         Case{"beyond the 65 degree cap", 72.0f, 0.6f, 6.1f}}) {
        SCOPED_TRACE(k.name);
        column(40, kTop, 1000.0, 250.0f, 0.0f, 0.0f, 300.0f, 0.5f);
        auto& c = model.Profile(1);
        c.sat_zenith = k.satza;
        c.wind_u = k.u;
        c.wind_v = k.v;
        ASSERT_EQ(run(), 0);
        const double wind = std::sqrt(k.u * k.u + k.v * k.v);
        const double angle = std::min(static_cast<double>(k.satza), 65.0);
        for (std::int32_t l = 1; l <= model.NChan; ++l) {
            const double nu = kMsgWavenumbers[static_cast<std::size_t>(model.Chan(1, l) - 1)];
            const double e = emis_table::table_value(angle, nu, wind);
            EXPECT_NEAR(state.out_sfc_emiss(l), e, 1e-11) << "channel " << model.Chan(1, l);
            const double R = e * radiance(nu, 300.0) +
                             (1.0 - e) * radiance(nu, SrtCoeffGen::kCosmicBackgroundTemperature);
            EXPECT_NEAR(model.BT(l), temperature(nu, R), 2e-3) << "channel " << model.Chan(1, l);
        }
    }
}

// The surface-temperature row of the K-matrix run with the library's emissivity agrees
// with the finite-difference run (switch 0 there too) within its one-sided truncation
// error, bounded from the finite-difference run at the surface temperature raised by the
// step, and with central differences of the model run. Both runs report the same
// emissivity.
TEST_F(SeaOptics, SurfaceTemperatureRowAgreesWithTheFiniteDifferenceRun)
{
    msg_sensor({0.05, 1.0e-3, 1.0e-3});
    use_channels({4, 6, 8}, 0);
    sea_column(295.0f, 3.0f, 4.0f);
    add_state(7, 1);
    const auto nch = static_cast<std::size_t>(model.NChan);

    ASSERT_EQ(run(), 0);
    std::vector<double> km, emis_k;
    for (std::int32_t l = 1; l <= model.NChan; ++l) {
        km.push_back(row(1, l));
        emis_k.push_back(state.out_sfc_emiss(l));
    }
    const ModelRun up = model_run(5.0, 0.01), down = model_run(5.0, -0.01);

    state.use_finite_difference = 1;
    ASSERT_EQ(run(), 0);
    std::vector<double> fd;
    for (std::int32_t l = 1; l <= model.NChan; ++l) {
        fd.push_back(row(1, l));
        EXPECT_EQ(state.out_sfc_emiss(l), emis_k[static_cast<std::size_t>(l - 1)]);
    }
    model.Profile(1).surface_temp += static_cast<float>(HeskRunSRT::sst_tan_linear_step);
    ASSERT_EQ(run(), 0);
    state.use_finite_difference = 0;

    for (std::size_t l = 0; l < nch; ++l) {
        SCOPED_TRACE(testing::Message() << "channel " << model.Chan(1, static_cast<int>(l) + 1));
        // The one-sided derivative D(h) is f' + h f''/2; D at x + h less D at x is h f''.
        const double fd_next = row(1, static_cast<int>(l) + 1);
        const double bound = std::abs(fd_next - fd[l]) + 1e-5 * std::abs(km[l]) + 1e-6;
        EXPECT_NEAR(km[l], fd[l], bound);
        const double central = (up.bt[l] - down.bt[l]) / 0.02;
        EXPECT_NEAR(km[l], central, 1e-4 * std::abs(central) + 1e-6);
        EXPECT_GT(km[l], 0.0);
        EXPECT_LT(km[l], 1.0);
    }
}

// The wind-speed rows (states 11, 12, 13) with the library's sea optics agree with
// central differences of the model run: through the emissivity on every channel, and
// on the solar channel (3.9 um, the sun up near the specular direction) through the
// glint as well, which changes that channel's row from its night-time value.
TEST_F(SeaOptics, WindSpeedRowsAgreeWithCentralDifferencesOfTheModelRun)
{
    msg_sensor({0.02, 1.0e-4, 1.0e-4});
    use_channels({1, 4, 6}, 0);
    model.Solar = 1;
    for (std::int32_t id : {11, 7, 12, 13}) add_state(id, 1);
    struct Case {
        const char* name;
        float sol_zenith, u, v;
    };
    std::vector<double> night;
    for (const Case k : {Case{"sun down", 120.0f, 3.0f, 5.5f}, Case{"sun up", 40.0f, 3.0f, 5.5f},
                         Case{"sun up, light wind", 35.0f, 1.2f, 0.9f}}) {
        SCOPED_TRACE(k.name);
        sea_column(293.0f, k.u, k.v);
        auto& c = model.Profile(1);
        c.sat_zenith = 35.0f;
        c.sol_zenith = k.sol_zenith;
        c.rel_azimuth = 170.0f;
        ASSERT_EQ(run(), 0);
        const double wind = static_cast<float>(std::sqrt(k.u * k.u + k.v * k.v));
        const ModelRun base = model_run(wind, 0.0);
        const std::vector<double> d = wind_derivative(wind, 1e-3);
        for (std::int32_t l = 1; l <= model.NChan; ++l) {
            SCOPED_TRACE(testing::Message() << "channel " << model.Chan(1, l));
            const auto i = static_cast<std::size_t>(l - 1);
            // The model run on the test's own input is the bridge's run.
            EXPECT_NEAR(base.bt[i], model.BT(l), 1e-4);
            EXPECT_NEAR(row(1, l), d[i], 2e-4 * std::abs(d[i]) + 1e-6);
            EXPECT_NE(row(1, l), 0.0f);
            EXPECT_EQ(row(3, l), row(1, l));
            EXPECT_EQ(row(4, l), row(1, l));
        }
        if (k.sol_zenith > 90.0f) {
            night.push_back(row(1, 1));
        } else if (k.u == 3.0f) {
            // The glint adds to the solar channel's wind row at the same wind.
            EXPECT_GT(std::abs(row(1, 1) - night[0]), 0.1 * std::abs(night[0]));
        }
    }
}

}  // namespace HESK_TEST_FILE
