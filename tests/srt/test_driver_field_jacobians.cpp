// The K-matrix Jacobians of single fields against central differences of the forward
// model, through the shared field table of the driver checks: a clear column, and one
// with dust, whose infrared channels take the adding road.
#include <gtest/gtest.h>

#include <string>

#include "odas_test_support.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt_driver_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::SUCCESS;
using srt_driver::Case;
using srt_driver::SRT_Atmosphere;
using srt_driver::SRT_ChannelInfo;
namespace fields = srt_driver::fields;

constexpr std::int32_t kLayers = 20;

class FieldJacobians : public ::testing::Test {
protected:
    void SetUp() override
    {
        files.odas("odas_ir", {700.0, 900.0, 2500.0}, {0.05, 0.02, 0.01}, {2e-4, 5e-5, 1e-5}, {0.01, 0.5, 0.02});
        files.tables();
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"odas_ir"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), SUCCESS)
            << quiet.text();
    }
    void TearDown() override { SRT_LifeCycle::srt_destroy(Coeffs, ci); }

    // The smooth profile with n_clouds water clouds in layers 14 and 15 and n_aerosols
    // dust layers in 17 to 19; the caller's emissivity 0.97 on every channel.
    Case make_case(std::int32_t n_clouds, std::int32_t n_aerosols) const
    {
        const SRT_Atmosphere clear = odas_test::make_profile({.n_Layers = kLayers, .Top_Pressure = 0.005});
        Case c;
        c.Coeffs = &Coeffs;
        c.ChannelInfo = std::span<const SRT_ChannelInfo>(ci, 1);
        c.Atm = srt_driver::with_particles(clear, n_clouds, n_aerosols);
        if (n_clouds > 0) {
            c.Atm.Cloud(1).Type = 1;  // water
            for (std::int32_t k : {14, 15}) {
                c.Atm.Cloud(1).Water_Content(k) = 0.02;
                c.Atm.Cloud(1).Effective_Radius(k) = 12.0;
            }
        }
        if (n_aerosols > 0) srt_driver::dust(c.Atm, {17, 18, 19}, 2e-4);
        c.Sfc = srt_driver::water(291.0);
        c.Sfc.Wind_Speed = 6.0;
        c.Geo.Sensor_Zenith_Angle = 35.0;
        c.Opt = srt_driver::emissivity(c.n_Channels(), 0.97);
        return c;
    }

    srt_driver::Coefficient_Files files;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo ci[1];
};

TEST_F(FieldJacobians, SurfaceAndLayerFieldsOfAClearColumn)
{
    const Case c = make_case(0, 0);
    const auto k = srt_driver::run_k_matrix(c);
    ASSERT_EQ(k.status, SUCCESS);
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::surface_temperature(), 0.01, 1e-4));
    // With the caller's emissivity the wind speed moves nothing, and its Jacobian is 0.
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::wind_speed(), 0.01, 0.0, 0.0));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::temperature(10), 0.01, 1e-4));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::absorber(18, 1), 1e-3 * c.Atm.Absorber(18, 1), 1e-4));
}

// Infrared channels over a column with dust: the adding road with the caller's
// emissivity, every Jacobian of the K-matrix run against the forward's central
// differences.
TEST_F(FieldJacobians, FieldsOfAColumnWithAerosols)
{
    const Case c = make_case(0, 1);
    const auto k = srt_driver::run_k_matrix(c);
    ASSERT_EQ(k.status, SUCCESS);
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::surface_temperature(), 0.01, 1e-5));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::temperature(10), 0.01, 1e-5));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::temperature(18), 0.01, 1e-5));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::absorber(18, 1), 1e-3 * c.Atm.Absorber(18, 1), 1e-5));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::aerosol_concentration(1, 18), 1e-6, 1e-5));
    EXPECT_TRUE(srt_driver::jacobian_matches(c, k, fields::aerosol_radius(1, 17), 1e-3, 1e-5));
    EXPECT_NE(k.Atm_K(1, 1).Aerosol(1).Concentration(18), 0.0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
