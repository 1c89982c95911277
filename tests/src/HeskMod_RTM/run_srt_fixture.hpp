// What the tests of the radiative-transfer bridge share: a run directory holding a
// synthetic coefficient set under the directory the bridge loads from, the sample
// satellite (MSG, satellite number 52, sensor "seviri_m09" whose sensor channels 1 to 8
// are the model channel numbers), and a column, a model slot and a covariance state
// list filled in memory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "hesk_test_support.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace bridge_test {

namespace fs = std::filesystem;

// Central wavenumbers (cm^-1) of the eight model channels of the sample satellite.
inline const std::vector<double> kMsgWavenumbers = {2568.832, 1600.548, 1360.330, 1148.620,
                                                    1034.715, 930.659,  836.445,  751.792};

// Absorption per channel of the ODAS set: water vapour, dry gas, ozone.
struct Kappa {
    double wet = 1.0e-12, dry = 1.0e-12, ozone = 1.0e-12;
};

// One sensor of a coefficient set.
struct Sensor {
    std::string id;
    std::vector<std::int32_t> channels;
    std::vector<double> wavenumbers;
    Kappa kappa;
    std::int32_t type = SpcCoeff_Define::INFRARED_SENSOR;
};

inline void write_sensor(const std::string& dir, const Sensor& s)
{
    SrtCoeffGen::Recipe r;
    r.Sensor_Id = s.id;
    r.Sensor_Type = s.type;
    r.Channels = s.channels;
    r.Wavenumbers = s.wavenumbers;
    ASSERT_EQ(SrtCoeffGen::write_spccoeff(r, dir + s.id + ".SpcCoeff.bin"), 0);
    SrtCoeffGen::OdasRecipe o;
    o.Sensor_Id = s.id;
    o.Sensor_Type = s.type;
    o.Channels = s.channels;
    o.Kappa_Wet.assign(s.channels.size(), s.kappa.wet);
    o.Kappa_Dry.assign(s.channels.size(), s.kappa.dry);
    o.Kappa_Ozone.assign(s.channels.size(), s.kappa.ozone);
    ASSERT_EQ(SrtCoeffGen::write_odas(o, dir + s.id + ".TauCoeff.bin"), 0);
}

// A test run in a directory of its own that holds the coefficient set; the working
// directory is that directory for the test's length.
class BridgeTest : public hesk_test::DirLogTest {
public:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
        coef_ = std::string(HeskRunSRT::kCoefficientPath);
        fs::create_directories(coef_);
        ASSERT_EQ(SrtCoeffGen::write_emiscoeff({}, coef_ + std::string(HeskRunSRT::kEmissivityFile)), 0);
        ASSERT_EQ(SrtCoeffGen::write_cloudcoeff({}, coef_ + "CloudCoeff.bin"), 0);
        ASSERT_EQ(SrtCoeffGen::write_aerosolcoeff({}, coef_ + "AerosolCoeff.bin"), 0);
        sat.Platform_ID = 12;
        sat.Sensor_ID = 21;
        sat.Number = 2;  // satellite number 52
        sat.Sat_Height = 35786.0f;
    }
    void TearDown() override
    {
        fs::current_path(old_cwd_);
        hesk_test::DirLogTest::TearDown();
    }

    void msg_sensor(Kappa k = {}) { write_sensor(coef_, {"seviri_m09", {1, 2, 3, 4, 5, 6, 7, 8}, kMsgWavenumbers, k}); }

    // A model slot (id 1) with the given model channels; map index = channel + 2.
    void use_channels(const std::vector<std::int32_t>& ch, std::int32_t option = 1)
    {
        model.ID = 1;
        model.Option = option;
        model.NChan = static_cast<std::int32_t>(ch.size());
        for (std::size_t k = 0; k < ch.size(); ++k) {
            model.Chan(1, static_cast<int>(k) + 1) = ch[k];
            model.ChanMap(static_cast<int>(k) + 1) = ch[k] + 2;
        }
    }

    // Corner 1's column: n levels from p_top to p_bottom (hPa), evenly in ln p, at
    // temperature t, water vapour wv (g/kg) and ozone o3 (ppmv) everywhere, no heights;
    // the surface just below the last level at temperature sst; emissivity e.
    HeskGlobals::NwpProfile& column(std::int32_t n, double p_top, double p_bottom, float t, float wv, float o3,
                                    float sst, float e)
    {
        HeskGlobals::NwpProfile& c = model.Profile(1);
        EXPECT_EQ(HeskProfileGenerator::create_profile(n, 2, c), 0);
        c.absorber_id(1) = 1;
        c.absorber_units(1) = 20;
        c.absorber_id(2) = 2;
        c.absorber_units(2) = 3;
        for (std::int32_t k = 1; k <= n; ++k) {
            const double f = n == 1 ? 0.0 : static_cast<double>(k - 1) / (n - 1);
            c.P(k) = static_cast<float>(p_top * std::pow(p_bottom / p_top, f));
            c.T(k) = t;
            c.z(k) = 0.0f;
            c.A(1)(k) = wv;
            c.A(2)(k) = o3;
        }
        c.surface_pressure = static_cast<float>(p_bottom) + 5.0f;
        c.temp_2m = t;
        c.absorber_sfc(1) = wv;
        c.absorber_sfc_units(1) = 20;
        c.surface_temp = sst;
        c.emissivity.fill(e);
        c.grid_x = 3;
        c.grid_y = 7;
        return c;
    }

    std::int32_t run(std::int32_t rtm_id = 1, std::int32_t add_sublevels = 1)
    {
        return HeskRunSRT::run_srt(state, sat, model, 1, cov, add_sublevels, rtm_id, 2010, 7, 4);
    }

    void add_state(std::int32_t id, std::int32_t size)
    {
        ++cov.NStates;
        cov.State_ID(cov.NStates) = id;
        cov.State_NVals(cov.NStates) = size;
    }

    std::string coef_;
    fs::path old_cwd_;
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::RtmSlot model;
    HeskGlobals::CovarianceMatrix cov;
    HeskRunSRT::RunSRTState state;
};

// Planck radiance of a generated channel with its band correction, and its inverse.
inline double band_t(double nu, double T) { return SrtCoeffGen::band_c1(nu) + SrtCoeffGen::band_c2(nu) * T; }
inline double radiance(double nu, double T)
{
    return SrtCoeffGen::kPlanckC1 * nu * nu * nu / (std::exp(SrtCoeffGen::kPlanckC2 * nu / band_t(nu, T)) - 1.0);
}
inline double temperature(double nu, double R)
{
    const double te = SrtCoeffGen::kPlanckC2 * nu / std::log(SrtCoeffGen::kPlanckC1 * nu * nu * nu / R + 1.0);
    return (te - SrtCoeffGen::band_c1(nu)) / SrtCoeffGen::band_c2(nu);
}
// dR/dT by a central difference of the test's own Planck function.
inline double dradiance(double nu, double T) { return (radiance(nu, T + 1e-3) - radiance(nu, T - 1e-3)) / 2e-3; }

}  // namespace bridge_test
