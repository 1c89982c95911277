// A synthetic microwave sensor through the K-matrix driver with the model's own surface
// optics: over water the surface Jacobians match central differences of the forward
// driver (water temperature and salinity below 20 GHz, wind speed at every channel;
// FASTEM-1 passes no temperature slope); over land, snow and ice the optics pass no
// sensitivity, so the only surface Jacobian is the temperature's Planck term, equal to
// central differences of the forward run with the emissivity held at the model's value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "odas_test_support.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt_driver_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using srt_driver::Case;
using SRT_ChannelInfo_Define::SRT_ChannelInfo;

// 10.65 and 18.7 GHz (low-frequency sea model), 23.8, 36.5 and 89 GHz (FASTEM-1).
const std::vector<double> kGHz = {10.65, 18.7, 23.8, 36.5, 89.0};

class MWKMatrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<double> nu, a, b;
        for (const double f : kGHz) {
            nu.push_back(f / 29.9792458);
            a.push_back(0.004 + 0.0001 * f);
            b.push_back(0.05 + 0.002 * f);
        }
        files.odps("mwsen", nu, a, b, SpcCoeff_Define::MICROWAVE_SENSOR);
        files.tables();
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"mwsen"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}),
                  Message_Handler::SUCCESS)
            << quiet.text();
        low = srt_driver::select_channels(ci[0], {1, 2});
    }
    void TearDown() override { SRT_LifeCycle::srt_destroy(Coeffs, ci); }

    Case make_case(const SRT_ChannelInfo& rows) const
    {
        Case c;
        c.Coeffs = &Coeffs;
        c.ChannelInfo = std::span<const SRT_ChannelInfo>(&rows, 1);
        c.Atm = odas_test::make_profile({.n_Layers = 30, .Top_Pressure = 0.005, .Seed = 28});
        c.Sfc = srt_driver::water(290.0);
        c.Sfc.Wind_Speed = 7.3;
        c.Sfc.Salinity = 34.0;
        c.Geo.Sensor_Zenith_Angle = 30.0;
        c.Geo.Sensor_Scan_Angle = 27.0;
        return c;
    }

    srt_driver::Coefficient_Files files;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo ci[1];
    SRT_ChannelInfo low;
};

TEST_F(MWKMatrix, WaterJacobiansMatchCentralDifferences)
{
    const Case all = make_case(ci[0]);
    const auto k = srt_driver::run_k_matrix(all);
    ASSERT_EQ(k.status, Message_Handler::SUCCESS);
    for (std::int32_t l = 1; l <= 5; ++l) {
        EXPECT_GT(k.RT(l, 1).Surface_Emissivity, 0.3) << l;
        EXPECT_LT(k.RT(l, 1).Surface_Emissivity, 0.9) << l;
        EXPECT_NE(k.Sfc_K(l, 1).Wind_Speed, 0.0) << l;
    }
    EXPECT_TRUE(srt_driver::jacobian_matches(all, k, srt_driver::fields::wind_speed(), 1e-3, 1e-5));

    const Case lf = make_case(low);
    const auto kl = srt_driver::run_k_matrix(lf);
    ASSERT_EQ(kl.status, Message_Handler::SUCCESS);
    EXPECT_TRUE(srt_driver::jacobian_matches(lf, kl, srt_driver::fields::surface_temperature(), 1e-3, 1e-5));
    const srt_driver::Field salinity{"salinity", [](Case& c) -> double& { return c.Sfc.Salinity; },
                                     [](const srt_driver::K_Result& r, std::int32_t ln) {
                                         return r.Sfc_K(ln, 1).Salinity;
                                     }};
    EXPECT_TRUE(srt_driver::jacobian_matches(lf, kl, salinity, 1e-2, 1e-5));
    EXPECT_NE(kl.Sfc_K(1, 1).Salinity, 0.0);
}

TEST_F(MWKMatrix, LandSnowAndIcePassOnlyTheTemperatureTerm)
{
    struct Kind {
        const char* name;
        double SRT_Surface_Define::SRT_Surface::*coverage;
        double SRT_Surface_Define::SRT_Surface::*temperature;
    };
    using S = SRT_Surface_Define::SRT_Surface;
    const Kind kinds[] = {{"land", &S::Land_Coverage, &S::Land_Temperature},
                          {"snow", &S::Snow_Coverage, &S::Snow_Temperature},
                          {"ice", &S::Ice_Coverage, &S::Ice_Temperature}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Case c = make_case(ci[0]);
        c.Sfc.Water_Coverage = 0.0;
        c.Sfc.*kind.coverage = 1.0;
        c.Sfc.*kind.temperature = 265.0;
        const auto k = srt_driver::run_k_matrix(c);
        ASSERT_EQ(k.status, Message_Handler::SUCCESS);
        // The forward run with the emissivity held at the model's value of each channel.
        Case held = c;
        held.Opt = srt_driver::emissivity(5, 0.0);
        for (std::int32_t l = 1; l <= 5; ++l) held.Opt->Emissivity(l) = k.RT(l, 1).Surface_Emissivity;
        const srt_driver::Field t{"surface temperature",
                                  [&](Case& x) -> double& { return x.Sfc.*kind.temperature; },
                                  [&](const srt_driver::K_Result& r, std::int32_t ln) {
                                      return r.Sfc_K(ln, 1).*kind.temperature;
                                  }};
        EXPECT_TRUE(srt_driver::jacobian_matches(held, k, t, 1e-3, 1e-5));
        for (std::int32_t l = 1; l <= 5; ++l) {
            const S& a = k.Sfc_K(l, 1);
            EXPECT_NE(a.*kind.temperature, 0.0);
            EXPECT_EQ(a.Wind_Speed, 0.0);
            EXPECT_EQ(a.Water_Temperature, 0.0);
            EXPECT_EQ(a.Salinity, 0.0);
            EXPECT_EQ(a.Soil_Moisture_Content, 0.0);
            EXPECT_EQ(a.Snow_Depth, 0.0);
            EXPECT_EQ(a.Ice_Thickness, 0.0);
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
