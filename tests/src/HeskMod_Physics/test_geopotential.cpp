// Ellipsoid radius, normal gravity, hydrostatic level heights and geometric height.
// Expected values are worked independently from the formulas in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HeskMod_Physics/HeskGeopotential.hpp"

namespace HESK_TEST_FILE {

using namespace HeskGeopotential;

TEST(Geopotential, EllipsoidRadiusAndNormalGravity)
{
    EXPECT_NEAR(earth_radius(90.0), 6356.752, 1e-3);
    EXPECT_NEAR(earth_radius(-90.0), 6356.752, 1e-3);
    EXPECT_NEAR(earth_radius(0.0), 6378.137, 1e-3);
    EXPECT_NEAR(earth_radius(45.0), 6367.41769344445, 1e-3);

    EXPECT_NEAR(normal_gravity(0.0), 9.7803267715, 1e-6);
    EXPECT_NEAR(normal_gravity(90.0), 9.832186368364304, 1e-6);
    EXPECT_NEAR(normal_gravity(45.0), 9.806199202630822, 1e-6);
    EXPECT_EQ(normal_gravity(-37.5), normal_gravity(37.5));
}

TEST(Geopotential, HydrostaticHeightsOfAProfile)
{
    // Isothermal dry column at 288 K: R T / (g0 M) = 8.430162636773925 km per e-folding.
    const double scale = 8.430162636773925;
    const std::vector<float> P = {100.0f, 200.0f, 500.0f, 1000.0f}, T(4, 288.0f), Q(4, 0.0f);
    std::vector<float> Z(6, 99.0f);
    geopotential_height(P, T, Q, 1000.0f, 0.0f, Z);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(Z[k], scale * std::log(1000.0 / P[k]), 1e-4) << k;
    // The lowest level has exactly the surface pressure: height 0. Z beyond the levels: -1.
    EXPECT_EQ(Z[3], 0.0f);
    EXPECT_EQ(Z[4], -1.0f);
    EXPECT_EQ(Z[5], -1.0f);

    // Normal gravity at 45 degrees scales every height by g0 / g(45).
    std::vector<float> Z45(4);
    geopotential_height(P, T, Q, 1000.0f, 0.0f, Z45, 45.0f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Z45[k] / Z[k], 9.80665 / 9.806199202630822, 2e-6) << k;

    // Moist air is lighter (28.8553048 g/mol at 10000 ppmv): the column is deeper.
    const std::vector<float> Qm(4, 10000.0f);
    std::vector<float> Zm(4);
    geopotential_height(P, T, Qm, 1000.0f, 0.0f, Zm);
    EXPECT_NEAR(Zm[0], scale * 28.9648 / 28.8553048 * std::log(10.0), 1e-4);

    // Levels below the surface get 0; the surface layer uses the lowest level above it.
    const std::vector<float> P2 = {300.0f, 700.0f, 900.0f, 1000.0f}, T2 = {230.0f, 270.0f, 280.0f, 290.0f};
    std::vector<float> Z2(4);
    geopotential_height(P2, T2, std::vector<float>(4, 0.0f), 850.0f, 0.0f, Z2);
    const double k = 8.314472 / (9.80665 * 28.9648);
    const double z1 = std::log(850.0 / 700.0) * 270.0 * k;
    EXPECT_NEAR(Z2[1], z1, 1e-5);
    EXPECT_NEAR(Z2[0], z1 + std::log(700.0 / 300.0) * 250.0 * k, 1e-5);
    EXPECT_EQ(Z2[2], 0.0f);
    EXPECT_EQ(Z2[3], 0.0f);
}

TEST(Geopotential, NoLevelAboveTheSurface)
{
    // Nothing to integrate: every level is below the surface, the rest stays -1.
    const std::vector<float> P = {900.0f, 1000.0f}, T(2, 280.0f), Q(2, 0.0f);
    std::vector<float> Z(3, 5.0f);
    geopotential_height(P, T, Q, 850.0f, 0.0f, Z);
    EXPECT_EQ(Z, (std::vector<float>{0.0f, 0.0f, -1.0f}));

    std::vector<float> Ze(2, 5.0f);
    geopotential_height(std::vector<float>{}, T, Q, 850.0f, 0.0f, Ze);
    EXPECT_EQ(Ze, (std::vector<float>{-1.0f, -1.0f}));
}

TEST(Geopotential, GeometricHeight)
{
    EXPECT_EQ(geometric_height(0.0f, 30.0f), 0.0);
    // 1000 geopotential metres: above 1000 g0/g at the equator, below at the poles.
    EXPECT_NEAR(geometric_height(9806.65f, 0.0f), 1002.8491021977638, 1e-3);
    EXPECT_NEAR(geometric_height(9806.65f, 90.0f), 997.5592997512928, 1e-3);
    EXPECT_GT(geometric_height(9806.65f, 0.0f), 9806.65 / normal_gravity(0.0));
    // The earth-radius term grows with height.
    const double h1 = geometric_height(9806.65f, 45.0f);
    const double h50 = geometric_height(50.0f * 9806.65f, 45.0f);
    EXPECT_GT(h50 / 50.0 - h1, 7.0);
}

}  // namespace HESK_TEST_FILE
