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

namespace HESK_TEST_FILE {

namespace {

using adding_test::Column;
using adding_test::henyey_greenstein;
using Message_Handler::SUCCESS;
namespace rts = SRT_RTSolution;

// A Rayleigh phase function, 0.5 (1 + P2 / 2).
const std::vector<double> kRayleigh = {0.5, 0.0, 0.25};

using Mat = rts::Angle_Matrix;
hesk::MatView<double> view(Mat& a, int n) { return {a.v.data(), n, n, 1, 5}; }
Mat product(const Mat& a, const Mat& b, int n)
{
    Mat c;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= n; ++k) c(i, j) += a(i, k) * b(k, j);
    return c;
}
// Layer 1 of a phase matrix member.
hesk::MatView<const double> layer_view(const hesk::Array<double, 3>& a)
{
    return {a.data(), a.size(1), a.size(2), 1, a.size(1)};
}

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

// Every layer with a single-scatter albedo of 1e-9 (taken by the matrix operator, yet
// hardly scattering) over a specular surface, with the cosmic background and the
// direct sun reflected at the surface: the emission solution's radiance at the sensor
// angle, both on a node and appended.
TEST(Adding, NearlyNonScatteringLayersGiveTheEmissionSolution)
{
    for (const double u : {0.63, -1.0}) {
        SCOPED_TRACE(u);
        Column col(5, 4, u);
        const double tau[5] = {0.05, 0.3, 0.8, 0.2, 1.1};
        const double B[5] = {0.4, 0.6, 0.9, 1.2, 1.5};
        for (int k = 1; k <= 5; ++k) col.set_layer(k, tau[k - 1], 1e-9, henyey_greenstein(0.7, 6));
        col.specular(0.85, 0.06);
        col.sun(false);
        col.rtv.Solar_Flag = 1;
        col.planck(0.0, 1.8);
        for (int k = 1; k <= 5; ++k) col.rtv.Layer_Planck_Radiance(k) = B[k - 1];
        const double B_cos = 0.05;
        const double adding = col.solve(0, B_cos);

        const double mu = col.rtv.Stream_Cosine(col.sensor);
        RTV_Define::RTV e;
        adding_test::SRT_SfcOptics s1;
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(1, 1, s1);
        s1.Emissivity(1, 1) = 0.85;
        s1.Reflectivity(1, 1, 1, 1) = 0.15;
        s1.Direct_Reflectivity(1, 1) = 0.06;
        rts::srt_emission(5, 1, 0, mu, col.sc.Optical_Depth, col.rtv.Layer_Planck_Radiance, 1.8, s1, B_cos,
                          col.rtv.Scaled_Solar_Irradiance, true, std::acos(col.rtv.Cos_Solar_Zenith), e);
        EXPECT_NEAR(adding, e.Level_Radiance_Up(0), 1e-8 * e.Level_Radiance_Up(0));
    }
}

// The reflection and transmission of a layer of depth tau equal those of two layers of
// tau / 2 joined by the adding formula, R = R1 + T1 (I - R1 R1)^-1 R1 T1 and
// T = T1 (I - R1 R1)^-1 T1, at the azimuthal mean and above, for every angle in use.
TEST(Adding, ALayerEqualsTwoHalvesJoinedByAdding)
{
    for (const double u : {0.52, -1.0})
        for (const int m : {0, 2}) {
            SCOPED_TRACE(std::to_string(u) + " order " + std::to_string(m));
            Column col(1, 4, u);
            col.sun(false);
            col.set_layer(1, 0.8, 0.9, henyey_greenstein(0.6, 6));
            col.order(m);
            const int n = col.n();
            const auto layer = [&](double tau, Mat& R, Mat& T) {
                ASSERT_EQ(rts::srt_amom_layer(4, n, 1, 0.9, tau, 0.0, col.rtv.Stream_Cosine, col.rtv.Stream_Weight,
                                              layer_view(col.rtv.Phase_Forward), layer_view(col.rtv.Phase_Backward),
                                              0.0, col.rtv),
                          SUCCESS);
                for (int j = 1; j <= n; ++j)
                    for (int i = 1; i <= n; ++i) {
                        R(i, j) = col.rtv.Layer_Reflection(i, j, 1);
                        T(i, j) = col.rtv.Layer_Transmission(i, j, 1);
                    }
            };
            Mat R, T, R1, T1;
            layer(0.8, R, T);
            layer(0.4, R1, T1);
            // G = (I - R1 R1)^-1, then the two joined.
            Mat A, G;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) {
                    double s = 0.0;
                    for (int k = 1; k <= n; ++k) s += R1(i, k) * R1(k, j);
                    A(i, j) = (i == j ? 1.0 : 0.0) - s;
                }
            ASSERT_EQ(SRT_Utility::matinv(view(A, n), view(G, n)), 0);
            const Mat T1G = product(T1, G, n);
            const Mat Tj = product(T1G, T1, n);
            const Mat Rj = product(product(T1G, R1, n), T1, n);
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) {
                    EXPECT_NEAR(T(i, j), Tj(i, j), 1e-12) << i << "," << j;
                    EXPECT_NEAR(R(i, j), R1(i, j) + Rj(i, j), 1e-12) << i << "," << j;
                }
        }
}

// A thin layer is first order in its depth: at tau = 1e-6 the matrix operator gives
// R = tau w / mu_i P(i,j) W(j) and T = (1 - tau / mu_i) on the diagonal plus
// tau w / mu_i F(i,j) W(j), to second order; at the switch to the first-order form
// (1e-8 and just below) both forms agree.
TEST(Adding, AThinLayerIsFirstOrderInItsDepth)
{
    Column col(1, 3, 0.45);
    col.sun(false);
    col.set_layer(1, 1e-6, 0.7, henyey_greenstein(0.5, 6));
    col.order(0);
    const int n = col.n();
    const auto& r = col.rtv;
    const auto first_order = [&](double tau, int i, int j, bool reflection) {
        const auto& Ph = reflection ? r.Phase_Backward : r.Phase_Forward;
        const double v = tau * 0.7 / r.Stream_Cosine(i) * Ph(i, j, 1) * r.Stream_Weight(j);
        return reflection || i != j ? v : v + 1.0 - tau / r.Stream_Cosine(i);
    };
    const auto run = [&](double tau) {
        ASSERT_EQ(rts::srt_amom_layer(3, n, 1, 0.7, tau, 0.0, r.Stream_Cosine, r.Stream_Weight,
                                      layer_view(r.Phase_Forward), layer_view(r.Phase_Backward), 0.0, col.rtv),
                  SUCCESS);
    };
    const double tau = 1e-6;
    run(tau);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            // Second-order terms: at most (tau / mu_min)^2 times a modest factor.
            const double bound = 10.0 * std::pow(tau / r.Stream_Cosine(1), 2);
            EXPECT_NEAR(r.Layer_Reflection(i, j, 1), first_order(tau, i, j, true), bound);
            EXPECT_NEAR(r.Layer_Transmission(i, j, 1), first_order(tau, i, j, false), bound);
        }
    Mat R_thick, T_thick;
    run(1e-8);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            R_thick(i, j) = r.Layer_Reflection(i, j, 1);
            T_thick(i, j) = r.Layer_Transmission(i, j, 1);
        }
    run(std::nextafter(1e-8, 0.0));
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(r.Layer_Reflection(i, j, 1), first_order(std::nextafter(1e-8, 0.0), i, j, true));
            EXPECT_NEAR(r.Layer_Reflection(i, j, 1), R_thick(i, j), 1e-14);
            EXPECT_NEAR(r.Layer_Transmission(i, j, 1), T_thick(i, j), 1e-14);
        }
}

// No layer: the surface's emission, its reflection of the direct sun (unattenuated) and
// of the cosmic background. A black surface under one scattering layer: the level
// above reflects as that layer does.
TEST(Adding, EdgeCasesOfTheBoundary)
{
    Column col(1, 2, 0.3);
    col.set_layer(1, 0.6, 0.8, henyey_greenstein(0.4, 6));
    col.specular(0.7, 0.05);
    col.sun(true);
    col.planck(1.0, 2.0);
    col.order(0);
    ASSERT_EQ(rts::srt_ada(0, col.sc, 0.2, col.sfc, col.rtv), SUCCESS);
    const double mu0 = col.rtv.Cos_Solar_Zenith, S0 = col.rtv.Scaled_Solar_Irradiance;
    for (int i = 1; i <= col.n(); ++i)
        EXPECT_NEAR(col.rtv.Level_Radiance(i, 0), 0.7 * 2.0 + 0.05 * mu0 * S0 / std::numbers::pi + 0.2 * 0.3, 1e-13);

    col.specular(1.0, 0.0);
    col.solve(0, 0.2);
    for (int j = 1; j <= col.n(); ++j)
        for (int i = 1; i <= col.n(); ++i)
            EXPECT_EQ(col.rtv.Level_Reflection(i, j, 0), col.rtv.Layer_Reflection(i, j, 1));
}

// A singular adding matrix, or a layer whose matrix operator cannot be formed, is
// reported and fails the solution.
TEST(Adding, FailuresAreReportedAndPassedOn)
{
    Column col(2, 3, 0.5);
    for (int k = 1; k <= 2; ++k) col.set_layer(k, 0.5, 0.8, henyey_greenstein(0.4, 6));
    col.specular(0.9);
    col.planck(1.0, 1.0);
    col.order(0);
    col.sfc.Reflectivity(1, 1, 1, 1) = std::numeric_limits<double>::quiet_NaN();
    {
        srt_test::StdoutCapture out;
        EXPECT_EQ(rts::srt_ada(2, col.sc, 0.0, col.sfc, col.rtv), Message_Handler::FAILURE);
        EXPECT_NE(out.text().find(" SRT_ADA(FAILURE) : Error in matrix inversion matinv(temporal_matrix, Error_Status)"),
                  std::string::npos)
            << out.text();
    }
    col.specular(0.9);
    col.rtv.Phase_Forward(2, 1, 1) = std::numeric_limits<double>::quiet_NaN();
    {
        srt_test::StdoutCapture out;
        EXPECT_EQ(rts::srt_ada(2, col.sc, 0.0, col.sfc, col.rtv), Message_Handler::FAILURE);
        EXPECT_NE(out.text().find(" SRT_AMOM_layer(FAILURE) : Error in matrix inversion matinv( RTV%PPM(1:nZ,1:nZ,KL), "
                                  "Error_Status )"),
                  std::string::npos)
            << out.text();
    }
    // Counts beyond the work record are refused before anything is written.
    col.rtv.n_Angles = 6;
    {
        srt_test::StdoutCapture out;
        EXPECT_EQ(rts::srt_ada(2, col.sc, 0.0, col.sfc, col.rtv), Message_Handler::FAILURE);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
