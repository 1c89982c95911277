// The microwave branches of the surface-optics drivers: the coverage-combined vertical
// and horizontal optics mapped onto each polarisation code (mixed codes at nadir and
// off nadir), full Stokes vectors copied unchanged, invalid codes refused by all three
// forms, and the tangent-linear / adjoint drivers as transposes of each other for
// every code, with the tangent-linear against central differences of the forward.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sfcoptics_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_MW_Land_SfcOptics.hpp"
#include "srt/SRT_MW_Water_SfcOptics.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace so = ::SRT_SfcOptics;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;

// Each record holds three angles. The loops below run i from 1 to kZ with one-based record
// indexing, and k = i - 1 maps that index onto the zero-based slots of the vectors that combined()
// fills.
constexpr std::int32_t kZ = 3;
constexpr std::int32_t kMW = sfc_test::kMicrowave;

class MWDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        sfc_test::make_coefficients(C);
        C.sc(kMW).Frequency(1) = 10.65;  // low-frequency sea model
        C.sc(kMW).Frequency(2) = 36.5;   // FASTEM-1
        sfc_test::make_record(fwd, kZ);
        sfc_test::make_record(lin, kZ);
        fwd.Angle(1) = 0.0;  // nadir, then 20 and 30 degrees
        geo.Distance_Ratio = 0.9;
        // The two coverages add up to 1. The weights 0.6 and 0.4 in combined() repeat these
        // values, so changing the coverages here means changing those weights as well.
        s.Water_Coverage = 0.6;
        s.Land_Coverage = 0.4;
        s.Water_Temperature = 290.0;
        s.Wind_Speed = 7.3;
        s.Salinity = 34.0;
    }
    // This writes the code into the microwave sensor coefficients that the driver reads. It has to
    // be called before each driver call that should see the new code.
    void code(std::int32_t ch, std::int32_t p) { C.sc(kMW).Polarization(ch) = p; }

    // The combined vertical and horizontal optics, from the type operations themselves.
    void combined(std::int32_t ch, std::vector<double>& V, std::vector<double>& H, std::vector<double>& RV,
                  std::vector<double>& RH)
    {
        // Water and land get separate records, so each type's optics can be computed on its own
        // and blended afterwards by coverage.
        SRT_SfcOptics w, l;
        sfc_test::make_record(w, kZ);
        sfc_test::make_record(l, kZ);
        // Copying the angles makes each per-type record use the same geometry as fwd, so the blend
        // is compared angle for angle.
        for (std::int32_t i = 1; i <= kZ; ++i) w.Angle(i) = l.Angle(i) = fwd.Angle(i);
        SRT_MW_Water_SfcOptics::MWWater_Variables wv;
        // This is the land routine's extra output. Its value is never read here.
        std::int32_t dummy = 0;
        ASSERT_EQ(SRT_MW_Water_SfcOptics::compute_mw_water_sfcoptics(C, s, geo, kMW, ch, w, wv), SUCCESS);
        ASSERT_EQ(SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics(C, s, geo, kMW, ch, l, dummy), SUCCESS);
        for (std::int32_t i = 1; i <= kZ; ++i) {
            // Component 1 is vertical and component 2 is horizontal. The weights are hard-coded
            // copies of the fixture's coverages.
            V.push_back(0.6 * w.Emissivity(i, 1) + 0.4 * l.Emissivity(i, 1));
            H.push_back(0.6 * w.Emissivity(i, 2) + 0.4 * l.Emissivity(i, 2));
            // Only the diagonal reflectivity entries (same angle, same component) are blended. The
            // test expects every other entry to be zero.
            RV.push_back(0.6 * w.Reflectivity(i, 1, i, 1) + 0.4 * l.Reflectivity(i, 1, i, 1));
            RH.push_back(0.6 * w.Reflectivity(i, 2, i, 2) + 0.4 * l.Reflectivity(i, 2, i, 2));
        }
    }

    SRT_CoeffStore::SRT_Coefficients C;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_SfcOptics fwd, lin;
    SRT_Surface s;
    so::SRT_SOV sov;
};

TEST_F(MWDriver, EveryPolarisationCodeMapsTheCombinedOptics)
{
    std::vector<double> V, H, RV, RH;
    combined(1, V, H, RV, RH);
    // The entry at index 2 is the 30-degree angle. If V and H were nearly equal there, the test
    // could not tell a wrongly mapped code from a correct one.
    ASSERT_GT(std::fabs(V[2] - H[2]), 0.02);  // the two polarisations differ off nadir
    for (std::int32_t p = 1; p <= 12; ++p) {
        code(1, p);
        fwd.Reflectivity.fill(0.3);
        ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, kMW, 1, fwd, sov), SUCCESS) << p;
        for (std::int32_t i = 1; i <= kZ; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            // The mixed-code weight is m = (0.9 sin θ)². At 30 degrees sn is 0.45 and m is 0.2025,
            // so code 9 gives 0.7975 V + 0.2025 H. At nadir m is 0.
            const double sn = 0.9 * std::sin(fwd.Angle(i) * M_PI / 180.0), m = sn * sn;
            double a = 1.0, b = 0.0;  // the channel sees a V + b H
            switch (p) {
            case 1: a = b = 0.5; break;
            // Code 2 sees half the difference V − H. Codes 3 and 4 are given zero weight on both
            // polarisations.
            case 2: a = 0.5; b = -0.5; break;
            case 3: case 4: a = b = 0.0; break;
            case 6: a = 0.0; b = 1.0; break;
            case 9: a = 1.0 - m; b = m; break;
            case 10: a = m; b = 1.0 - m; break;
            default: break;  // 5, 7, 8, 11, 12: vertical
            }
            EXPECT_NEAR(fwd.Emissivity(i, 1), a * V[k] + b * H[k], 1e-15) << "code " << p << " angle " << i;
            EXPECT_NEAR(fwd.Reflectivity(i, 1, i, 1), a * RV[k] + b * RH[k], 1e-15) << "code " << p;
            for (std::int32_t j = 1; j <= kZ; ++j)
                if (j != i) {
                    EXPECT_EQ(fwd.Reflectivity(i, 1, j, 1), 0.0);
                }
        }
        // At nadir the mixed codes are purely vertical (9) or horizontal (10).
        if (p == 9) {
            // Exact equality holds here because m is exactly 0 at nadir, so the H weight adds
            // nothing.
            EXPECT_EQ(fwd.Emissivity(1, 1), V[0]);
        }
        if (p == 10) {
            EXPECT_EQ(fwd.Emissivity(1, 1), H[0]);
        }
    }
}

TEST_F(MWDriver, FullStokesVectorsAreCopiedWithoutConsultingTheCode)
{
    std::vector<double> V, H, RV, RH;
    combined(2, V, H, RV, RH);
    code(2, 0);  // invalid, but not consulted
    // With two Stokes components the record holds V and H separately. The driver stores them
    // directly, with no weighting by the polarisation code.
    fwd.n_Stokes = 2;
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, kMW, 2, fwd, sov), SUCCESS);
    for (std::int32_t i = 1; i <= kZ; ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        EXPECT_NEAR(fwd.Emissivity(i, 1), V[k], 1e-15);
        EXPECT_NEAR(fwd.Emissivity(i, 2), H[k], 1e-15);
        EXPECT_NEAR(fwd.Reflectivity(i, 1, i, 1), RV[k], 1e-15);
        EXPECT_NEAR(fwd.Reflectivity(i, 2, i, 2), RH[k], 1e-15);
        // The cross-polarisation reflectivity must stay zero in the full-Stokes case.
        EXPECT_EQ(fwd.Reflectivity(i, 1, i, 2), 0.0);
    }
    // A Stokes count the record cannot hold is refused.
    fwd.n_Stokes = 5;
    // The capture collects the printed lines, so the failure message can be compared exactly,
    // including the channel index right-aligned in five characters.
    srt_test::StdoutCapture out;
    EXPECT_EQ(so::srt_compute_sfcoptics(C, s, geo, kMW, 2, fwd, sov), FAILURE);
    EXPECT_EQ(out.lines(), std::vector<std::string>{" SRT_Compute_SfcOptics(FAILURE) : Stokes count outside the "
                                                    "surface optics record for channel index    2"});
}

TEST_F(MWDriver, InvalidCodesAreRefusedByAllThreeForms)
{
    // A successful forward call first fills fwd. The TL and AD calls below take fwd as their
    // forward state.
    ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, kMW, 1, fwd, sov), SUCCESS);
    // These values lie on both sides of the range 1 to 12 that the first test accepts.
    for (const std::int32_t p : {0, 13, -1}) {
        code(1, p);
        const std::string tail = "(FAILURE) : Unrecognised polarization flag for microwave channel index    1";
        {
            srt_test::StdoutCapture out;
            // A fresh probe record receives the failed forward call, so fwd keeps the valid
            // forward state the other two forms need.
            SRT_SfcOptics probe;
            sfc_test::make_record(probe, kZ);
            EXPECT_EQ(so::srt_compute_sfcoptics(C, s, geo, kMW, 1, probe, sov), FAILURE);
            EXPECT_EQ(out.lines(), std::vector<std::string>{" SRT_Compute_SfcOptics" + tail});
        }
        {
            srt_test::StdoutCapture out;
            SRT_Surface s_tl;
            EXPECT_EQ(so::srt_compute_sfcoptics_tl(C, s, fwd, s_tl, geo, kMW, 1, lin, sov), FAILURE);
            EXPECT_EQ(out.lines(), std::vector<std::string>{" SRT_Compute_SfcOptics_TL" + tail});
        }
        {
            // Nothing changes: neither the adjoint optics nor the surface adjoint.
            lin.Emissivity.fill(0.25);
            // Filling the adjoint inputs with 0.25 makes any consumption or zeroing by a failed
            // call show up in the checks below.
            lin.Reflectivity.fill(0.25);
            SRT_Surface s_ad;
            // The surface adjoint starts at zero, so anything accumulated into it before the
            // failure would show up as a nonzero value.
            SRT_Surface_Define::srt_surface_zero(s_ad);
            srt_test::StdoutCapture out;
            EXPECT_EQ(so::srt_compute_sfcoptics_ad(C, s, fwd, lin, geo, kMW, 1, s_ad, sov), FAILURE);
            EXPECT_EQ(out.lines(), std::vector<std::string>{" SRT_Compute_SfcOptics_AD" + tail});
            for (const double x : lin.Emissivity) ASSERT_EQ(x, 0.25);
            for (const double x : lin.Reflectivity) ASSERT_EQ(x, 0.25);
            EXPECT_EQ(s_ad.Wind_Speed, 0.0);
            EXPECT_EQ(s_ad.Water_Temperature, 0.0);
        }
    }
}

// For every code (and a full Stokes pair), both frequencies: the adjoint driver is the
// transpose of the tangent-linear driver over the outputs the mapping writes, and the
// tangent-linear matches central differences of the forward driver.
TEST_F(MWDriver, AdjointIsTheTransposeOfTheTangentLinearForEveryCode)
{
    s.Ice_Coverage = 0.1;  // a type without sensitivity beside them
    // A fixed seed makes the random directions, and so any failure, repeatable.
    std::mt19937_64 rng(2828);
    for (std::int32_t ch = 1; ch <= 2; ++ch)
        for (std::int32_t p = 1; p <= 13; ++p) {
            // The value 13 is not a polarisation code. It stands for the full Stokes pair with nL
            // = 2, for which code 5 is stored but never consulted.
            const std::int32_t nL = p == 13 ? 2 : 1;
            code(ch, p == 13 ? 5 : p);
            fwd.n_Stokes = nL;
            ASSERT_EQ(so::srt_compute_sfcoptics(C, s, geo, kMW, ch, fwd, sov), SUCCESS);
            SRT_Surface s_tl;
            srt_linear::Fields dx, y;
            // Fields holds references to the variables it is given. Randomising dx writes into
            // s_tl, and y reads the linear outputs back from lin.
            dx.add(s_tl.Water_Temperature).add(s_tl.Salinity).add(s_tl.Wind_Speed);
            for (std::int32_t l = 1; l <= nL; ++l) {
                // For each component l, y gathers the emissivities at all kZ angles, followed by
                // every reflectivity block in which l is the first component.
                y.add(lin.Emissivity(1, l), kZ);
                for (std::int32_t k = 1; k <= nL; ++k)
                    for (std::int32_t j = 1; j <= kZ; ++j)
                        for (std::int32_t i = 1; i <= kZ; ++i) y.add(lin.Reflectivity(i, l, j, k));
            }
            dx.randomize(rng);
            // FASTEM-1's tangent-linear carries only wind. Zeroing the temperature and salinity
            // components keeps the finite differences comparable to it.
            if (ch == 2) dx.set({0.0, 0.0, dx.values()[2]});  // FASTEM-1: wind only
            const auto x = dx.values();
            // Clearing lin first leaves every reflectivity entry the tangent-linear does not write
            // at zero in y_tl.
            lin.Reflectivity.fill(0.0);
            ASSERT_EQ(so::srt_compute_sfcoptics_tl(C, s, fwd, s_tl, geo, kMW, ch, lin, sov), SUCCESS);
            const auto y_tl = y.values();

            SRT_SfcOptics probe;
            sfc_test::make_record(probe, kZ);
            // The probe matches fwd's nadir first angle and its Stokes count, so the differences
            // are taken at the same geometry.
            probe.Angle(1) = 0.0;
            probe.n_Stokes = nL;
            srt_linear::Fields out;
            for (std::int32_t l = 1; l <= nL; ++l) {
                out.add(probe.Emissivity(1, l), kZ);
                for (std::int32_t k = 1; k <= nL; ++k)
                    for (std::int32_t j = 1; j <= kZ; ++j)
                        for (std::int32_t i = 1; i <= kZ; ++i) out.add(probe.Reflectivity(i, l, j, k));
            }
            // The lambda reruns the forward driver on a surface shifted h along x. out then reads
            // the probe's outputs in the same order that y uses.
            const auto fd = srt_linear::central_difference(
                [&](double h) {
                    SRT_Surface q = s;
                    q.Water_Temperature += h * x[0];
                    q.Salinity += h * x[1];
                    q.Wind_Speed += h * x[2];
                    so::SRT_SOV w;
                    EXPECT_EQ(so::srt_compute_sfcoptics(C, q, geo, kMW, ch, probe, w), SUCCESS);
                    return out.values();
                },
                1e-4);
            EXPECT_LT(srt_linear::relative_max_gap(y_tl, fd), 1e-7) << "channel " << ch << " code " << p;

            // Randomising y writes the adjoint seed into lin through y's references.
            y.randomize(rng);
            const auto y_ad = y.values();
            SRT_Surface s_ad;
            SRT_Surface_Define::srt_surface_zero(s_ad);
            ASSERT_EQ(so::srt_compute_sfcoptics_ad(C, s, fwd, lin, geo, kMW, ch, s_ad, sov), SUCCESS);
            // The adjoint driver consumes its inputs, leaving every emissivity and reflectivity in
            // lin at zero.
            for (const double e : lin.Emissivity) ASSERT_EQ(e, 0.0);
            for (const double r : lin.Reflectivity) ASSERT_EQ(r, 0.0);
            const std::vector<double> x_ad = {s_ad.Water_Temperature, s_ad.Salinity, s_ad.Wind_Speed};
            // This is the dot-product identity ⟨TL x, y⟩ = ⟨x, AD y⟩, which the adjoint should
            // meet to rounding.
            EXPECT_LT(srt_linear::relative_gap(srt_linear::dot(y_tl, y_ad), srt_linear::dot(x, x_ad)), 1e-13)
                << "channel " << ch << " code " << p;
            // Codes 3 and 4 reach no surface type.
            if (p == 3 || p == 4) {
                EXPECT_EQ(s_ad.Wind_Speed, 0.0);
            }
        }
}

}  // namespace

}  // namespace HESK_TEST_FILE
