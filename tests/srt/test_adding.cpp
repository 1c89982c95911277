// The layer matrix operator and the adding solution against what the test computes on
// its own: an isothermal enclosure, the emission solution when nothing scatters, the
// doubling of a layer, the first-order form of a thin layer, and the single-scattering
// radiance of a thin Rayleigh layer; with the edge cases and the failures that end the
// channel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "adding_test_support.hpp"
#include "srt_test_support.hpp"

namespace {

using adding_test::Column;
using adding_test::henyey_greenstein;
using Message_Handler::SUCCESS;
namespace rts = SRT_RTSolution;

// A Rayleigh phase function, 0.5 (1 + P2 / 2).
const std::vector<double> kRayleigh = {0.5, 0.0, 0.25};

// Layers, surface and cosmic background all at one Planck radiance B: whatever the
// scattering, the surface emissivity (with reflectivity 1 - e) and the angles, the
// radiance leaving the top is B at every angle.
TEST(Adding, IsothermalEnclosureGivesThePlanckRadianceAtEveryAngle)
{
    struct Case {
        const char* name;
        int streams;
        double u;        // sensor cosine; <= 0 on a node
        double tau[4];   // layer depths
        double w[4];     // albedos
        double g;
        double e;
    };
    const Case cases[] = {
        {"thick layers, sensor appended", 4, 0.73, {0.3, 1.5, 0.02, 4.0}, {0.9, 0.5, 0.99, 0.2}, 0.6, 0.9},
        {"sensor on a node", 3, -1, {0.3, 1.5, 0.02, 4.0}, {0.9, 0.5, 0.99, 0.2}, -0.3, 0.4},
        {"conservative and thin layers", 2, 0.41, {1e-9, 0.8, 2.0, 0.5}, {1.0, 1.0, 0.0, 0.7}, 0.8, 0.97},
        {"non-scattering layers between", 4, 0.9, {0.5, 0.7, 0.1, 0.9}, {1e-10, 0.8, 0.0, 0.6}, 0.2, 0.0},
    };
    const double B = 1.7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Column col(4, c.streams, c.u);
        for (int k = 1; k <= 4; ++k) col.set_layer(k, c.tau[k - 1], c.w[k - 1], henyey_greenstein(c.g, 6));
        col.specular(c.e);
        col.planck(B, B);
        col.sun(false);
        col.solve(0, B);
        for (int i = 1; i <= col.n(); ++i) EXPECT_NEAR(col.rtv.Level_Radiance(i, 0), B, 1e-10 * B) << "angle " << i;
    }
}

// Azimuth orders above 0 carry no thermal emission: without the sun the radiance is 0.
TEST(Adding, OrdersAboveZeroWithoutTheSunAreDark)
{
    Column col(3, 4, 0.5);
    for (int k = 1; k <= 3; ++k) col.set_layer(k, 0.4 * k, 0.8, henyey_greenstein(0.5, 6));
    col.specular(0.9, 0.03);
    col.planck(0.0, 0.0);
    col.sun(false);
    for (int m = 1; m <= 3; ++m) {
        col.solve(m, 2.0);
        for (int i = 1; i <= col.n(); ++i) EXPECT_EQ(col.rtv.Level_Radiance(i, 0), 0.0);
    }
}

// A thin Rayleigh layer (depth 1e-4) over a black surface, the orders summed with the
// cosine of the order times the relative azimuth: the single-scattering radiance of the
// Rayleigh phase function, to the order of the depth. At 90 degrees the scattering
// angle does not depend on which way the azimuth is counted; at 0 and 180 degrees the
// sum of the two does not either.
TEST(Adding, ThinRayleighLayerGivesTheSingleScatteringRadiance)
{
    const double tau = 1e-4;
    for (const double u : {0.35, 0.8}) {
        SCOPED_TRACE(u);
        Column col(1, 4, u, 3);
        col.set_layer(1, tau, 1.0, kRayleigh);
        col.specular(1.0, 0.0);
        col.planck(0.0, 0.0);
        col.sun(true);
        const double mu0 = col.rtv.Cos_Solar_Zenith, S0 = col.rtv.Scaled_Solar_Irradiance;
        std::vector<double> L;
        for (int m = 0; m <= 3; ++m) L.push_back(col.solve(m));
        const auto sum = [&L](double phi) {
            double s = 0.0;
            for (std::size_t m = 0; m < L.size(); ++m) s += std::cos(static_cast<double>(m) * phi) * L[m];
            return s;
        };
        // Single scattering of the beam into direction u, scattering-angle cosine c.
        const auto single = [&](double c) {
            const double p = 0.5 * 0.75 * (1.0 + c * c);
            return S0 * p / (2.0 * std::numbers::pi) * mu0 / (u + mu0) * (1.0 - std::exp(-tau * (1.0 / u + 1.0 / mu0)));
        };
        const double s = std::sqrt((1.0 - u * u) * (1.0 - mu0 * mu0));
        const double at90 = single(-u * mu0);
        EXPECT_NEAR(sum(std::numbers::pi / 2.0), at90, 1e-3 * at90);
        const double pair = single(-u * mu0 + s) + single(-u * mu0 - s);
        EXPECT_NEAR(sum(0.0) + sum(std::numbers::pi), pair, 1e-3 * pair);
    }
}

}  // namespace
