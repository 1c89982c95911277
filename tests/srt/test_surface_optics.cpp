// The surface-optics record (allocation, reallocation, the counter, destroy with and
// without keeping the scalars, deep copy) and the surface temperature with its linear
// forms.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace st = ::SRT_SfcOptics;  // the surface temperature
using namespace SRT_SfcOptics_Define;
using SRT_SfcOptics_Define::SRT_SfcOptics;  // the record, not the module of the same name
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;
using SRT_Surface_Define::SRT_Surface;

// Each bad pair fails with one FAILURE line naming the first bad argument. n_Angles is checked
// before n_Stokes, so (0,0) reports angles. The record stays unallocated with its counter at 0;
// the output is cleared per pair so only that call's line is compared.
TEST(SurfaceOpticsRecord, RefusesEmptyDimensionsWithoutTouchingTheRecord)
{
    srt_test::StdoutCapture out;
    SRT_SfcOptics s;
    for (auto [na, ns, text] : {std::tuple{0, 0, "Input n_Angles must be > 0."}, std::tuple{-1, 4, "Input n_Angles must be > 0."},
                                std::tuple{5, 0, "Input n_Stokes must be > 0."}}) {
        out.clear();
        EXPECT_EQ(srt_allocate_sfcoptics(na, ns, s), FAILURE);
        EXPECT_EQ(out.lines(), std::vector<std::string>{std::string(" SRT_Allocate_SfcOptics(FAILURE) : ") + text});
        EXPECT_FALSE(srt_associated_sfcoptics(s, 1));
        EXPECT_EQ(s.n_Allocates, 0);
    }
}

// Sizes follow the dimensions: Reflectivity holds n_Angles·n_Stokes·n_Angles·n_Stokes = 5·4·5·4 =
// 400 entries and Direct_Reflectivity 5·4 = 20. The version string is filled when a pointer is
// passed.
TEST(SurfaceOpticsRecord, AllocationZeroesTheArraysAndKeepsTheScalars)
{
    SRT_SfcOptics s;
    s.Compute_Switch = 0;
    s.Index_Sat_Ang = 3;
    s.Azimuth_Index = 2;
    s.Surface_Temperature = 290.0;
    std::string version;
    ASSERT_EQ(srt_allocate_sfcoptics(5, 4, s, &version), SUCCESS);
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(s.Reflectivity.size(), 400);
    for (double v : s.Reflectivity) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(s.Angle.size(), 5);
    EXPECT_EQ(s.Emissivity.size(1), 5);
    EXPECT_EQ(s.Emissivity.size(2), 4);
    EXPECT_EQ(s.Direct_Reflectivity.size(), 20);
    EXPECT_EQ(s.n_Angles, 5);
    EXPECT_EQ(s.n_Stokes, 4);
    EXPECT_EQ(s.n_Allocates, 1);
    EXPECT_EQ(std::tuple(s.Compute_Switch, s.Index_Sat_Ang, s.Azimuth_Index, s.Surface_Temperature),
              std::tuple(0, 3, 2, 290.0));

    // Reallocation with other sizes: arrays anew, scalars kept, counter back at 1.
    s.Emissivity(1, 1) = 0.9;
    // Reallocating with (3,2) gives 3·2·3·2 = 36 zeroed entries, and the counter stays 1 rather
    // than rising to 2.
    ASSERT_EQ(srt_allocate_sfcoptics(3, 2, s), SUCCESS);
    EXPECT_EQ(s.Reflectivity.size(), 36);
    EXPECT_EQ(s.Emissivity(1, 1), 0.0);
    EXPECT_EQ(s.n_Allocates, 1);
    EXPECT_EQ(std::tuple(s.Compute_Switch, s.Index_Sat_Ang, s.Azimuth_Index, s.Surface_Temperature),
              std::tuple(0, 3, 2, 290.0));
}

// A counter of 1 with no arrays makes allocate warn and step the counter to 2. Destroy then frees
// the arrays but fails because the counter only drops to 1; the message prints the counter in a
// five-wide field.
TEST(SurfaceOpticsRecord, CounterOutOfStepIsAWarning)
{
    srt_test::StdoutCapture out;
    SRT_SfcOptics s;
    s.n_Allocates = 1;  // a counter without arrays
    EXPECT_EQ(srt_allocate_sfcoptics(5, 4, s), WARNING);
    EXPECT_TRUE(srt_associated_sfcoptics(s));
    EXPECT_EQ(s.n_Allocates, 2);
    EXPECT_EQ(out.lines(),
              std::vector<std::string>{" SRT_Allocate_SfcOptics(WARNING) : Allocation counter /= 1, Value =     2"});
    out.clear();
    EXPECT_EQ(srt_destroy_sfcoptics(s), FAILURE);
    EXPECT_EQ(out.lines(),
              std::vector<std::string>{" SRT_Destroy_SfcOptics(FAILURE) : Allocation counter /= 0, Value =     1"});
    EXPECT_FALSE(srt_associated_sfcoptics(s, 1));
}

// Default destroy resets n_Angles, n_Stokes, Compute_Switch, Index_Sat_Ang and Surface_Temperature
// to 0, 0, 1, 1, 0 but leaves Azimuth_Index. A second argument of 1 keeps all of these and frees
// only the arrays and the counter.
TEST(SurfaceOpticsRecord, DestroyClearsOrKeepsTheScalars)
{
    SRT_SfcOptics s;
    s.Compute_Switch = 0;
    s.Index_Sat_Ang = 4;
    s.Azimuth_Index = 1;
    s.Surface_Temperature = 280.0;
    s.n_Angles = 2;
    // Never allocated: cleared (Azimuth_Index stays), SUCCESS, counter unchanged.
    EXPECT_EQ(srt_destroy_sfcoptics(s), SUCCESS);
    EXPECT_EQ(std::tuple(s.n_Angles, s.n_Stokes, s.Compute_Switch, s.Index_Sat_Ang, s.Azimuth_Index, s.n_Allocates),
              std::tuple(0, 0, 1, 1, 1, 0));
    EXPECT_EQ(s.Surface_Temperature, 0.0);

    ASSERT_EQ(srt_allocate_sfcoptics(5, 4, s), SUCCESS);
    s.n_Angles = 3;  // the solution lowers the counts in use
    s.n_Stokes = 1;
    s.Compute_Switch = 0;
    s.Surface_Temperature = 285.0;
    // The counts lowered after allocation (3 and 1) survive this destroy, along with the switch
    // and temperature.
    EXPECT_EQ(srt_destroy_sfcoptics(s, 1), SUCCESS);
    EXPECT_FALSE(srt_associated_sfcoptics(s, 1));
    EXPECT_EQ(s.n_Allocates, 0);
    EXPECT_EQ(std::tuple(s.n_Angles, s.n_Stokes, s.Compute_Switch, s.Surface_Temperature), std::tuple(3, 1, 0, 285.0));

    // A default destroy after a fresh allocation resets the counts again.
    ASSERT_EQ(srt_allocate_sfcoptics(2, 1, s), SUCCESS);
    EXPECT_EQ(srt_destroy_sfcoptics(s), SUCCESS);
    EXPECT_EQ(std::tuple(s.n_Angles, s.n_Stokes, s.Compute_Switch, s.n_Allocates), std::tuple(0, 0, 1, 0));
}

// With only Weight allocated, an argument of 1 reports association, while no argument or 0
// requires every array.
TEST(SurfaceOpticsRecord, AnyTestSeesASingleArray)
{
    SRT_SfcOptics s;
    s.Weight.allocate(3);
    EXPECT_TRUE(srt_associated_sfcoptics(s, 1));
    EXPECT_FALSE(srt_associated_sfcoptics(s));
    EXPECT_FALSE(srt_associated_sfcoptics(s, 0));
}

// The output is sized to the counts in use (3 angles, 2 Stokes: Angle of 3, Reflectivity of 36)
// rather than the input's 5 and 4. The scalars are copied except Azimuth_Index, which comes out 0,
// not the input's 2.
TEST(SurfaceOpticsRecord, AssignCopiesThePartInUse)
{
    SRT_SfcOptics in, o;
    ASSERT_EQ(srt_allocate_sfcoptics(5, 4, in), SUCCESS);
    in.n_Angles = 3;
    in.n_Stokes = 2;
    in.Compute_Switch = 0;
    in.Index_Sat_Ang = 3;
    in.Azimuth_Index = 2;
    in.Surface_Temperature = 291.5;
    for (int i = 1; i <= 3; ++i) {
        in.Angle(i) = 10.0 * i;
        in.Weight(i) = 0.1 * i;
        for (int k = 1; k <= 2; ++k) {
            in.Emissivity(i, k) = 0.9 + 0.01 * i + 0.001 * k;
            in.Direct_Reflectivity(i, k) = 0.1 * k + i;
            // The last two indices run backwards (4-i, 3-k), so a copy that swapped or misplaced
            // dimensions would not reproduce the values checked below.
            in.Reflectivity(i, k, 4 - i, 3 - k) = i + 10.0 * k;
        }
    }
    ASSERT_EQ(srt_assign_sfcoptics(in, o), SUCCESS);
    EXPECT_EQ(o.n_Allocates, 1);
    EXPECT_EQ(o.Angle.size(), 3);
    EXPECT_EQ(o.Reflectivity.size(), 36);
    EXPECT_EQ(std::tuple(o.n_Angles, o.n_Stokes, o.Compute_Switch, o.Index_Sat_Ang, o.Azimuth_Index),
              std::tuple(3, 2, 0, 3, 0));
    EXPECT_EQ(o.Surface_Temperature, 291.5);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(o.Angle(i), in.Angle(i));
        EXPECT_EQ(o.Weight(i), in.Weight(i));
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(o.Emissivity(i, k), in.Emissivity(i, k));
            EXPECT_EQ(o.Direct_Reflectivity(i, k), in.Direct_Reflectivity(i, k));
            EXPECT_EQ(o.Reflectivity(i, k, 4 - i, 3 - k), in.Reflectivity(i, k, 4 - i, 3 - k));
        }
    }
    in.Emissivity(1, 1) = 0.5;  // deep copy
    EXPECT_NE(o.Emissivity(1, 1), 0.5);

    // From an unallocated input: the output is destroyed and cleared.
    SRT_SfcOptics empty;
    // An unallocated input leaves the output destroyed with the same defaults as a default
    // destroy.
    EXPECT_EQ(srt_assign_sfcoptics(empty, o), SUCCESS);
    EXPECT_FALSE(srt_associated_sfcoptics(o, 1));
    EXPECT_EQ(std::tuple(o.n_Angles, o.n_Stokes, o.Compute_Switch, o.Index_Sat_Ang, o.n_Allocates),
              std::tuple(0, 0, 1, 1, 0));
    EXPECT_EQ(o.Surface_Temperature, 0.0);
    // Onto itself: nothing changes.
    EXPECT_EQ(srt_assign_sfcoptics(in, in), SUCCESS);
    EXPECT_EQ(in.Emissivity(1, 1), 0.5);
}

// Builds a surface from the four coverages and the four temperatures; all other fields are
// defaults.
SRT_Surface surface(double land, double water, double snow, double ice, double tl, double tw, double ts, double ti)
{
    SRT_Surface s;
    s.Land_Coverage = land;
    s.Water_Coverage = water;
    s.Snow_Coverage = snow;
    s.Ice_Coverage = ice;
    s.Land_Temperature = tl;
    s.Water_Temperature = tw;
    s.Snow_Temperature = ts;
    s.Ice_Temperature = ti;
    return s;
}

// The result is the sum of coverage·temperature with no normalisation: 0.25·280 + 0.75·290 = 70 +
// 217.5 = 287.5, and 0.3·300 + 0.5·300 = 240, even though the coverages total only 0.8.
TEST(SurfaceTemperature, IsTheCoverageWeightedSum)
{
    SRT_SfcOptics s;
    for (auto [sfc, expected] : {std::pair{surface(0.25, 0.75, 0, 0, 280, 290, 250, 260), 287.5},
                                 // coverages taken as they are, not normalised
                                 std::pair{surface(0.3, 0.5, 0, 0, 300, 300, 300, 300), 240.0},
                                 std::pair{surface(0.1, 0.2, 0.3, 0.4, 270, 280, 250, 260), 27.0 + 56.0 + 75.0 + 104.0}}) {
        EXPECT_EQ(st::srt_compute_surfacet(sfc, s), SUCCESS);
        EXPECT_DOUBLE_EQ(s.Surface_Temperature, expected);
    }
}

TEST(SurfaceTemperature, TangentLinearAndAdjointExamples)
{
    SRT_SfcOptics tl;
    const SRT_Surface halves = surface(0.5, 0.5, 0, 0, 280, 290, 250, 260);
    const SRT_Surface dT = surface(0, 0, 0, 0, 1, 3, 7, 9);
    // Tangent linear: 0.5·1 + 0.5·3 = 2; the snow and ice perturbations have zero coverage and add
    // nothing.
    EXPECT_EQ(st::srt_compute_surfacet_tl(halves, dT, tl), SUCCESS);
    EXPECT_EQ(tl.Surface_Temperature, 2.0);

    const SRT_Surface sfc = surface(0.25, 0.75, 0, 0, 280, 290, 250, 260);
    SRT_SfcOptics ad;
    ad.Surface_Temperature = 2.0;
    SRT_Surface sfc_ad = surface(0, 0, 0, 0, 0, 0, 0, 0);
    // Adjoint: each temperature adjoint gains coverage·2, so 0.25·2 = 0.5 and 0.75·2 = 1.5, and
    // the input adjoint is reset to 0.
    EXPECT_EQ(st::srt_compute_surfacet_ad(sfc, ad, sfc_ad), SUCCESS);
    EXPECT_EQ(std::tuple(sfc_ad.Land_Temperature, sfc_ad.Water_Temperature, sfc_ad.Snow_Temperature,
                         sfc_ad.Ice_Temperature, ad.Surface_Temperature),
              std::tuple(0.5, 1.5, 0.0, 0.0, 0.0));
    // Consumed: a second call adds nothing.
    EXPECT_EQ(st::srt_compute_surfacet_ad(sfc, ad, sfc_ad), SUCCESS);
    EXPECT_EQ(std::tuple(sfc_ad.Land_Temperature, sfc_ad.Water_Temperature), std::tuple(0.5, 1.5));
    EXPECT_EQ(sfc_ad.Land_Coverage, 0.0);  // coverages get no adjoint
}

// <TL dx, y> = <dx, AD y> on random surfaces, and TL against central differences of the
// forward (exact for a sum linear in the temperatures).
TEST(SurfaceTemperature, LinearFormsAgreeWithEachOtherAndTheForward)
{
    // A fixed seed keeps the twenty random trials the same on every run.
    std::mt19937 rng(216);
    std::uniform_real_distribution<double> cov(0.0, 1.0), temp(200.0, 320.0), d(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        const SRT_Surface x = surface(cov(rng), cov(rng), cov(rng), cov(rng), temp(rng), temp(rng), temp(rng), temp(rng));
        const SRT_Surface dx = surface(0, 0, 0, 0, d(rng), d(rng), d(rng), d(rng));
        SRT_SfcOptics tl, ad, fp, fm;
        st::srt_compute_surfacet_tl(x, dx, tl);
        const double y = d(rng);
        ad.Surface_Temperature = y;
        SRT_Surface x_ad = surface(0, 0, 0, 0, 0, 0, 0, 0);
        st::srt_compute_surfacet_ad(x, ad, x_ad);
        const double rhs = dx.Land_Temperature * x_ad.Land_Temperature + dx.Water_Temperature * x_ad.Water_Temperature +
                           dx.Snow_Temperature * x_ad.Snow_Temperature + dx.Ice_Temperature * x_ad.Ice_Temperature;
        // Dot-product test: the tangent-linear output times y must equal the perturbation dotted
        // with the adjoint result, to rounding.
        EXPECT_NEAR(tl.Surface_Temperature * y, rhs, 1e-13);
        EXPECT_EQ(ad.Surface_Temperature, 0.0);

        // The forward result is linear in the temperatures, so a central difference reproduces the
        // tangent linear exactly apart from rounding, whatever h is.
        const double h = 1e-2;
        SRT_Surface xp = x, xm = x;
        xp.Land_Temperature += h * dx.Land_Temperature, xm.Land_Temperature -= h * dx.Land_Temperature;
        xp.Water_Temperature += h * dx.Water_Temperature, xm.Water_Temperature -= h * dx.Water_Temperature;
        xp.Snow_Temperature += h * dx.Snow_Temperature, xm.Snow_Temperature -= h * dx.Snow_Temperature;
        xp.Ice_Temperature += h * dx.Ice_Temperature, xm.Ice_Temperature -= h * dx.Ice_Temperature;
        st::srt_compute_surfacet(xp, fp);
        st::srt_compute_surfacet(xm, fm);
        EXPECT_NEAR((fp.Surface_Temperature - fm.Surface_Temperature) / (2.0 * h), tl.Surface_Temperature, 1e-10);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
