// Sea-surface glint, scattered radiance and Planck conversions. Expected values are
// worked independently from the formulas and tables in double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "HeskMod_Physics/HeskScattPhysics.hpp"

namespace HESK_TEST_FILE {

using namespace HeskScattPhysics;

namespace {
constexpr float kDeg = 0.017453292f;
}

TEST(SeaReflection, FacetGeometryAndReflectivity)
{
    LinearInterpWork work;
    float X = 0.0f;
    EXPECT_EQ(angle_omega(0.0f, 0.0f, 0.0f, X), 0.0f);
    EXPECT_EQ(X, 2.0f);
    // Coincident directions at many angles: X is 2 up to rounding, which must not push
    // the root above 1.
    for (int d = 0; d <= 89; ++d) {
        const float t = static_cast<float>(d) * kDeg;
        EXPECT_FALSE(std::isnan(angle_omega(t, t, 0.0f, X))) << d;
    }
    // Opposite directions: omega is 90 degrees.
    EXPECT_NEAR(angle_omega(1.5707964f, 1.5707964f, 3.1415927f, X), 1.5707964f, 1e-3f);
    // omega is half the angle between the two directions: zenith 30 and 50 degrees on
    // opposite sides (the mirror geometry) are 80 degrees apart, on the same side 20.
    EXPECT_NEAR(angle_omega(30.0f * kDeg, 50.0f * kDeg, 3.1415927f, X), 40.0f * kDeg, 1e-5f);
    EXPECT_NEAR(angle_omega(30.0f * kDeg, 50.0f * kDeg, 0.0f, X), 10.0f * kDeg, 1e-5f);

    EXPECT_EQ(water_reflectivity(0.0f, work), 0.0235992f);
    EXPECT_NEAR(water_reflectivity(0.00872665f, work), 0.0235992f, 1e-7f);
    EXPECT_NEAR(water_reflectivity(45.5f * 0.0174532925f, work), 0.03222235f, 2e-6f);
    EXPECT_NEAR(water_reflectivity(1.5708f, work), 1.0f, 1e-6f);

    // The facet that mirrors zenith 30 into zenith 50 on the other side is tilted 10 degrees.
    EXPECT_NEAR(facet_normal(30.0f * kDeg, 50.0f * kDeg, 40.0f * kDeg), 10.0f * kDeg, 1e-4f);
    EXPECT_NEAR(facet_normal(35.0f * kDeg, 35.0f * kDeg, 35.0f * kDeg), 0.0f, 1e-3f);
}

TEST(SeaReflection, SlopeDensityAndGlint)
{
    LinearInterpWork work;
    EXPECT_NEAR(prob_facet_slope(0.0f, 0.0f, 0.0f, 0.0f), 106.10329213846491f, 1e-3f);
    EXPECT_NEAR(prob_facet_slope(0.0f, 0.0f, 0.0f, 10.0f), 5.872875948623518f, 1e-4f);
    // A tilted facet is less probable in calm water than in wind.
    EXPECT_LT(prob_facet_slope(20.0f * kDeg, 40.0f * kDeg, 0.0f, 1.0f),
              prob_facet_slope(20.0f * kDeg, 40.0f * kDeg, 0.0f, 10.0f));
    EXPECT_NEAR(cox_munk_correction(0.0f, 0.0f, 0.0f, 0.0f, work), 0.6259882029585153f, 1e-4f);
    // Sun and satellite at 30 degrees on opposite sides: a flat facet mirrors the sun,
    // rho P / (4 cos(theta_v)) with the reflectivity at 30 degrees and P at q = 0.
    EXPECT_NEAR(cox_munk_correction(30.0f * kDeg, 30.0f * kDeg, 3.1415927f, 5.0f, work),
                0.0247603 * (1.0 / (6.2831855 * 0.0143)) / (4.0 * std::cos(30.0 * 0.0174532925)), 1e-4f);
    // On the same side the glint falls away.
    EXPECT_LT(cox_munk_correction(30.0f * kDeg, 30.0f * kDeg, 0.0f, 5.0f, work),
              1e-3f * cox_munk_correction(30.0f * kDeg, 30.0f * kDeg, 3.1415927f, 5.0f, work));
}

TEST(SeaReflection, ScatteredRadiance)
{
    LinearInterpWork work;
    EXPECT_NEAR(atm_scatt_rad(0.0f, 0.0f, 23.0f, work), 0.023163427651101395f, 1e-6f);
    EXPECT_NEAR(atm_scatt_rad(0.0f, 0.0f, 27.0f, work), 0.021220077688322098f, 1e-6f);
    EXPECT_NEAR(atm_scatt_rad(40.0f * kDeg, 30.0f * kDeg, 27.0f, work), 0.03061461796138381f, 2e-6f);
    // Far beyond the table the extrapolated radiance turns negative: none is returned.
    EXPECT_EQ(atm_scatt_rad(0.0f, 0.0f, 100.0f, work), 0.0f);
}

TEST(Planck, RadianceAndBrightnessTemperatureInvertEachOther)
{
    struct Case {
        float T, nu, A, B;
        double L;
    };
    const Case cases[] = {
        {300.0f, 2700.0f, 0.0f, 1.0f, 0.5573564424834347},  {220.0f, 2700.0f, 0.0f, 1.0f, 0.005024342561820548},
        {300.0f, 930.0f, 0.5f, 0.998f, 111.8563212992424},   {250.0f, 833.0f, 1.2f, 0.9985f, 58.384248167377706},
        {290.0f, 2560.0f, -2.0f, 1.003f, 0.5793236199531051},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nu);
        const float L = t_to_rad(c.T, c.nu, c.A, c.B);
        EXPECT_NEAR(L, c.L, c.L * 2e-6);
        // Back to the temperature within a few units of single-precision rounding.
        EXPECT_NEAR(rad_to_t(L, c.nu, c.A, c.B), c.T, 1e-6f * c.T);
    }
    // A band correction shifts the temperature that enters Planck's law.
    EXPECT_FLOAT_EQ(t_to_rad(300.0f, 930.0f, 0.5f, 0.998f), t_to_rad(299.9f, 930.0f, 0.0f, 1.0f));
}

}  // namespace HESK_TEST_FILE
