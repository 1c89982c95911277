// The adding road through the forward and K-matrix drivers for a visible sensor in
// sunlight (molecular scattering, every azimuth component up to the Legendre count),
// with and without dust: the K-matrix Jacobians of the radiance against central
// differences of the forward. (The infrared column with dust is in the field tests.)
#include <gtest/gtest.h>

#include <cmath>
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

constexpr std::int32_t kLayers = 16;

class AddingDrivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two visible channels (red and near infrared) with weak ozone and water
        // absorption.
        files.odas("odas_vis", {15000.0, 11500.0}, {0.001, 0.004}, {1e-5, 2e-5}, {0.02, 0.001}, 0,
                   SpcCoeff_Define::VISIBLE_SENSOR);
        files.tables();
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"odas_vis"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), SUCCESS)
            << quiet.text();
    }
    void TearDown() override { SRT_LifeCycle::srt_destroy(Coeffs, ci); }

    // The smooth profile of the model tests with n_aerosols dust layers in 12 to 14; the
    // sun 40 degrees from the zenith, 70 degrees of azimuth off the sensor's plane.
    Case make_case(std::int32_t n_aerosols) const
    {
        const SRT_Atmosphere clear = odas_test::make_profile({.n_Layers = kLayers, .Top_Pressure = 0.005});
        Case c;
        c.Coeffs = &Coeffs;
        c.ChannelInfo = std::span<const SRT_ChannelInfo>(ci, 1);
        c.Atm = srt_driver::with_particles(clear, 0, n_aerosols);
        if (n_aerosols > 0) srt_driver::dust(c.Atm, {12, 13, 14}, 3e-4);
        c.Sfc = srt_driver::water(291.0);
        c.Geo.Sensor_Zenith_Angle = 35.0;
        c.Geo.Sensor_Azimuth_Angle = 110.0;
        c.Geo.Source_Zenith_Angle = 40.0;
        c.Geo.Source_Azimuth_Angle = 40.0;
        c.Opt = srt_driver::emissivity(c.n_Channels(), 0.92);
        return c;
    }

    srt_driver::Coefficient_Files files;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo ci[1];
};

TEST_F(AddingDrivers, VisibleChannelsInSunlightMatchCentralDifferencesOfTheForward)
{
    for (const std::int32_t n_aerosols : {0, 1}) {
        SCOPED_TRACE(n_aerosols);
        const Case c = make_case(n_aerosols);
        auto k = srt_driver::k_records(c);
        srt_driver::radiance_seed(k);
        srt_driver::run_k_matrix(c, k);
        ASSERT_EQ(k.status, SUCCESS);

        // The K-matrix run solves the same radiances as the forward.
        const auto f = srt_driver::run_forward(c);
        ASSERT_EQ(f.status, SUCCESS);
        for (std::int32_t l = 1; l <= 2; ++l) {
            EXPECT_GT(f.RT(l, 1).Radiance, 0.0);
            EXPECT_NEAR(k.RT(l, 1).Radiance, f.RT(l, 1).Radiance, 1e-13 * f.RT(l, 1).Radiance);
        }

        // The absorbers pass through single precision: steps of 1 % keep the differences
        // above that rounding. Thermal emission is negligible at these wavenumbers, so
        // the temperature rows are checked in absolute terms.
        const bool radiance = true;
        const double small = 1e-12;
        EXPECT_TRUE(jacobian_matches(c, k, fields::temperature(6), 0.01, 1e-4, small, radiance));
        EXPECT_TRUE(jacobian_matches(c, k, fields::surface_temperature(), 0.01, 1e-4, small, radiance));
        EXPECT_TRUE(jacobian_matches(c, k, fields::absorber(13, 1), 1e-2 * c.Atm.Absorber(13, 1), 1e-4, small, radiance));
        EXPECT_TRUE(jacobian_matches(c, k, fields::absorber(3, 2), 1e-2 * c.Atm.Absorber(3, 2), 1e-4, small, radiance));
        if (n_aerosols > 0) {
            EXPECT_TRUE(jacobian_matches(c, k, fields::aerosol_concentration(1, 13), 1e-7, 1e-5, 0.0, radiance));
            EXPECT_TRUE(jacobian_matches(c, k, fields::aerosol_radius(1, 12), 1e-3, 1e-5, 0.0, radiance));
            EXPECT_NE(k.Atm_K(1, 1).Aerosol(1).Concentration(13), 0.0);
        }
    }
}

// The derivative with respect to the caller's emissivity sums the components' own: the
// caller gives the direct reflectivity, so the emissivity enters as emissivity e and
// reflectivity 1 - e at every component.
TEST_F(AddingDrivers, EmissivityJacobianSumsTheAzimuthComponents)
{
    Case c = make_case(1);
    c.Opt->Use_Direct_Reflectivity = true;
    c.Opt->Direct_Reflectivity.allocate(2);
    c.Opt->Direct_Reflectivity.fill(0.05);
    auto k = srt_driver::k_records(c);
    srt_driver::radiance_seed(k);
    srt_driver::run_k_matrix(c, k);
    ASSERT_EQ(k.status, SUCCESS);
    for (std::int32_t l = 1; l <= 2; ++l) {
        const srt_driver::Field f{"emissivity of channel " + std::to_string(l),
                                  [l](Case& x) -> double& { return x.Opt->Emissivity(l); },
                                  [](const srt_driver::K_Result& r, std::int32_t ln) {
                                      return r.RT_K(ln, 1).Surface_Emissivity;
                                  }};
        const auto d = srt_driver::central_difference(c, f, 1e-4, true);
        ASSERT_EQ(d.size(), 2u);
        const double K_e = k.RT_K(l, 1).Surface_Emissivity, cd = d[static_cast<std::size_t>(l - 1)];
        EXPECT_NE(cd, 0.0);
        EXPECT_NEAR(K_e, cd, 1e-5 * std::fabs(cd));
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
