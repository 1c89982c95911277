// Rayleigh scattering of the layers: the optical depth against the refractive-index
// formula of air, the column sum, what is and is not touched, the failures, and the
// adjoint against the tangent-linear.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_MoleculeScatter.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace ms = SRT_MoleculeScatter;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_AtmScatter_Define::SRT_AtmScatter;
using SRT_Atmosphere_Define::SRT_Atmosphere;

// Rayleigh coefficient per hPa written out from the refractive index of air.
double rayleigh_per_hpa(double wavenumber)
{
    // The wavenumber is in inverse centimetres, so 1e4 divided by it gives micrometres; 21000
    // gives about 0.476.
    const double lambda = 1.0e4 / wavenumber;  // micrometres
    // s2 is the squared inverse wavelength. At 18000 it is about 3.24, well below 41, so both
    // denominators on the next line stay positive.
    const double s2 = 1.0 / (lambda * lambda);
    // At 18000 the bracket sums to about 6432.8 + 20662.6 + 676.4 = 27771.8, so n − 1 is about
    // 2.78e-4.
    const double n = 1.0 + 1.0e-8 * (6432.8 + 2949810.0 / (146.0 - s2) + 25540.0 / (41.0 - s2));
    // The coefficient grows with (n² − 1)² and falls with the fourth power of the wavelength.
    // Halving the wavelength raises it by a little more than 16, because n rises as well.
    return std::pow(n * n - 1.0, 2) * 1.0480644994573363 / std::pow(lambda, 4);
}

// Each layer is thicker than the one above it. For K = 7 the levels are 0.005, 3.505, 16.005,
// 43.505, 92.005, 167.505, 276.005 and 423.505, so a wrong layer index or sign gives a wrong
// depth.
SRT_Atmosphere uneven_profile(int K)
{
    SRT_Atmosphere atm;
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, K, 1, 0, 0);
    atm.Level_Pressure(0) = 0.005;
    // Each level builds on the one before it, so the loop must run upward from the top level 0.
    for (int k = 1; k <= K; ++k) atm.Level_Pressure(k) = atm.Level_Pressure(k - 1) + 3.0 * k * k + 0.5;
    return atm;
}

// Every layer gets distinct nonzero gas depths and phase terms, so the test can tell which fields
// the Rayleigh routine changes. Single_Scatter_Albedo is left as allocated, and the first test
// expects it to end equal to the Rayleigh depth alone.
SRT_AtmScatter optics(int K)
{
    SRT_AtmScatter sc;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    for (int k = 1; k <= K; ++k) {
        sc.Optical_Depth(k) = 0.01 * k;  // the gas absorption already there
        for (int l = 0; l <= 6; ++l) sc.Phase_Coefficient(l, 1, k) = 0.1 * l;
        sc.Asymmetry_Factor(k) = 0.3;
        sc.Delta_Truncation(k) = 0.2;
    }
    return sc;
}

TEST(MoleculeScatter, AddsTheRayleighDepthAndPhaseTermToEveryLayer)
{
    const int K = 7;
    const auto atm = uneven_profile(K);
    const auto before = optics(K);
    // The record is copied so that before keeps the gas-only values for subtraction.
    auto sc = before;
    const double nu = 18000.0;  // 0.556 micrometres
    const double R = rayleigh_per_hpa(nu);
    ASSERT_EQ(ms::srt_compute_moleculescatter(nu, atm, sc), SUCCESS);
    double column = 0.0;
    for (int k = 1; k <= K; ++k) {
        SCOPED_TRACE(k);
        // The expected depth is proportional to the layer's pressure thickness; layer 3 spans
        // 16.005 to 43.505, a thickness of 27.5.
        const double tau = 27.0363 * R * (atm.Level_Pressure(k) - atm.Level_Pressure(k - 1));
        column += sc.Optical_Depth(k) - before.Optical_Depth(k);
        EXPECT_NEAR(sc.Optical_Depth(k) - before.Optical_Depth(k), tau, 1e-13 * tau);
        // The albedo field ends holding the Rayleigh depth itself, not a ratio of depths.
        EXPECT_NEAR(sc.Single_Scatter_Albedo(k), tau, 1e-13 * tau);
        // Only the second phase coefficient gains anything, a quarter of the layer's depth.
        EXPECT_NEAR(sc.Phase_Coefficient(2, 1, k) - before.Phase_Coefficient(2, 1, k), 0.25 * tau, 1e-13 * tau);
        for (int l : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(sc.Phase_Coefficient(l, 1, k), before.Phase_Coefficient(l, 1, k));
        EXPECT_EQ(sc.Asymmetry_Factor(k), 0.3);
        EXPECT_EQ(sc.Delta_Truncation(k), 0.2);
    }
    // The layer thicknesses telescope to bottom minus top, 423.505 − 0.005 = 423.5 for K = 7.
    const double expected_column = 27.0363 * R * (atm.Level_Pressure(K) - atm.Level_Pressure(0));
    // The tolerance is looser than the per-layer one because seven rounded differences are summed.
    EXPECT_NEAR(column, expected_column, 1e-12 * expected_column);

    // A second call adds the same again: the record is never reset here.
    const double once = sc.Single_Scatter_Albedo(3);
    ASSERT_EQ(ms::srt_compute_moleculescatter(nu, atm, sc), SUCCESS);
    // The routine only accumulates, so the albedo exactly doubles.
    EXPECT_NEAR(sc.Single_Scatter_Albedo(3), 2.0 * once, 1e-15);
}

TEST(MoleculeScatter, RefusesBadInputAndLeavesTheRecordAlone)
{
    srt_test::StdoutCapture out;
    const int K = 4;
    const auto atm = uneven_profile(K);
    const auto before = optics(K);
    const struct {
        double nu;
        int layers;
        const char* text;
    } cases[] = {{0.0, K, "Invalid wavenumber"},
                 {-5.0, K, "Invalid wavenumber"},
                 {std::numeric_limits<double>::quiet_NaN(), K, "Invalid wavenumber"},
                 {15000.0, K - 1, "fewer than the 4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SRT_AtmScatter sc;
        // The last case allocates K − 1 layers against a K-layer profile; the routine must detect
        // this and leave the shorter record untouched.
        SRT_AtmScatter_Define::srt_allocate_atmscatter(c.layers, 6, 1, sc);
        for (int k = 1; k <= c.layers; ++k) sc.Optical_Depth(k) = before.Optical_Depth(k);
        const auto copy = sc;
        out.clear();
        EXPECT_EQ(ms::srt_compute_moleculescatter(c.nu, atm, sc), FAILURE);
        EXPECT_NE(out.text().find(" SRT_Compute_MoleculeScatter(FAILURE) : "), std::string::npos);
        EXPECT_NE(out.text().find(c.text), std::string::npos);
        for (int k = 1; k <= c.layers; ++k) EXPECT_EQ(sc.Optical_Depth(k), copy.Optical_Depth(k));
        // The adjoint gets the same bad inputs; only its status and message prefix are checked.
        auto atm_AD = atm;
        out.clear();
        EXPECT_EQ(ms::srt_compute_moleculescatter_ad(c.nu, sc, atm_AD), FAILURE);
        EXPECT_NE(out.text().find("SRT_Compute_MoleculeScatter_AD(FAILURE)"), std::string::npos);
    }
    // No layers: nothing to add.
    SRT_Atmosphere empty = uneven_profile(K);
    // The arrays still hold K layers, so the count alone decides that nothing is added.
    empty.n_Layers = 0;
    auto sc = before;
    EXPECT_EQ(ms::srt_compute_moleculescatter(15000.0, empty, sc), SUCCESS);
    for (int k = 1; k <= K; ++k) EXPECT_EQ(sc.Optical_Depth(k), before.Optical_Depth(k));
}

TEST(MoleculeScatter, AdjointIsTheTransposeOfTheTangentLinear)
{
    const int K = 6;
    const double nu = 21000.0;
    const double R = rayleigh_per_hpa(nu);
    // A unit optical-depth adjoint of one layer reaches its two levels.
    {
        SRT_AtmScatter sc_AD;
        SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);
        sc_AD.Optical_Depth(4) = 1.0;
        auto atm_AD = uneven_profile(K);
        // The adjoint is zeroed first, so only what the seed contributes appears.
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
        ASSERT_EQ(ms::srt_compute_moleculescatter_ad(nu, sc_AD, atm_AD), SUCCESS);
        // Layer 4 lies between levels 3 and 4, so the deeper level gets +27.0363·R and the upper
        // level gets the negative.
        EXPECT_NEAR(atm_AD.Level_Pressure(4), 27.0363 * R, 1e-15);
        EXPECT_NEAR(atm_AD.Level_Pressure(3), -27.0363 * R, 1e-15);
        EXPECT_EQ(atm_AD.Level_Pressure(5), 0.0);
        EXPECT_EQ(sc_AD.Optical_Depth(4), 1.0);  // read, not consumed
    }
    std::mt19937_64 rng(7);
    auto atm_TL = uneven_profile(K);
    SRT_AtmScatter sc_TL, sc_AD;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_TL);
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);
    // Each Fields collects arrays in the order added: in holds the perturbed level pressures, out
    // reads the sc_TL arrays, and seeds holds the adjoint inputs.
    srt_linear::Fields in, out, seeds;
    in.add(atm_TL.Level_Pressure);
    out.add(sc_TL.Optical_Depth).add(sc_TL.Single_Scatter_Albedo).add(sc_TL.Phase_Coefficient);
    seeds.add(sc_AD.Optical_Depth).add(sc_AD.Single_Scatter_Albedo).add(sc_AD.Phase_Coefficient);
    in.randomize(rng);
    seeds.randomize(rng);
    ASSERT_EQ(ms::srt_compute_moleculescatter_tl(nu, atm_TL, sc_TL), SUCCESS);
    // dx keeps the perturbation, because the adjoint call later writes into the same atm_TL
    // arrays.
    const auto dx = in.values();
    // Against central differences of the forward about an ordinary profile.
    const auto cd = srt_linear::central_difference(
        [&](double h) {
            auto atm = uneven_profile(K);
            // dx has K + 1 entries, one per level from 0 to K, in the order of in.
            for (int k = 0; k <= K; ++k) atm.Level_Pressure(k) += h * dx[static_cast<std::size_t>(k)];
            SRT_AtmScatter sc;
            SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
            // A fresh record each time makes the result the Rayleigh part alone, matching the
            // freshly allocated sc_TL.
            EXPECT_EQ(ms::srt_compute_moleculescatter(nu, atm, sc), SUCCESS);
            srt_linear::Fields f;
            f.add(sc.Optical_Depth).add(sc.Single_Scatter_Albedo).add(sc.Phase_Coefficient);
            return f.values();
        },
        1e-3);
    // The forward depth is linear in pressure, so central differences match up to rounding only.
    EXPECT_LT(srt_linear::relative_max_gap(out.values(), cd), 1e-9);
    const double lhs = srt_linear::dot(out.values(), seeds.values());
    // in is cleared so the adjoint result in atm_TL is not mixed with the perturbation dx.
    in.zero();
    ASSERT_EQ(ms::srt_compute_moleculescatter_ad(nu, sc_AD, atm_TL), SUCCESS);
    // This checks that <TL·dx, seeds> equals <dx, AD·seeds>.
    EXPECT_LT(srt_linear::relative_gap(lhs, srt_linear::dot(dx, in.values())), 1e-12);
}

}  // namespace

}  // namespace HESK_TEST_FILE
