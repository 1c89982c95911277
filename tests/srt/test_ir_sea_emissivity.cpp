// Infrared sea-surface emissivity model on a table the test writes from a function that
// is quadratic along each axis (the interpolation reproduces it exactly): values inside
// and clamped at the edges, the wind-speed derivative against the function's own, the
// linear forms' consumption of adjoints and their dot-product identity, and the
// failure messages.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "srt/EmisCoeff_Define.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_IRSSEM.hpp"
#include "quadratic_emissivity_table.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_IRSSEM::EInterp;

using namespace emis_table;

// Only the emissivity table is set. Each test builds its own copy, so the short-axis case that
// reallocates it later cannot affect the other tests.
SRT_CoeffStore::SRT_Coefficients quadratic_table()
{
    SRT_CoeffStore::SRT_Coefficients c;
    fill(c.EmisC);
    return c;
}

// Assumes an ascending axis: values below the first node become the first node, values above the
// last become the last, and values inside pass through unchanged.
double clamp(double x, const std::vector<double>& axis) { return std::min(std::max(x, axis.front()), axis.back()); }

TEST(IRSeaEmissivity, ReproducesTheTableFunctionAndHoldsTheEdges)
{
    const auto c = quadratic_table();
    struct Case {
        const char* what;
        double wind, freq;
        std::vector<double> angles;
    };
    const std::vector<Case> cases = {
        {"inside, first and last intervals too", 5.3, 1111.0, {0.0, 7.5, 33.3, 50.0, 61.0}},
        {"on grid nodes", 12.0, 2000.0, {0.0, 15.0, 45.0, 65.0}},
        {"negative angles", 8.8, 750.0, {-7.5, -33.3, -61.0}},
        {"angles beyond the axis", 1.0, 2300.0, {70.0, -80.0, 89.0}},
        {"wind above and frequency below the table", 25.0, 400.0, {20.0, 40.0}},
        {"wind below and frequency above the table", -1.0, 3000.0, {10.0}},
        {"exactly on the last wind speed", 20.0, 1800.0, {25.0, 52.0}},
    };
    for (const auto& cs : cases) {
        // Filled with -1 so that any entry the model failed to write would miss the expected
        // emissivity by far more than the tolerance.
        std::vector<double> e(cs.angles.size(), -1.0);
        // A fresh record for each case; the forward call fills it, and the flags and angle count
        // checked below come from it.
        EInterp ei;
        ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem(c, cs.wind, cs.freq, cs.angles, e, ei), SUCCESS) << cs.what;
        for (std::size_t i = 0; i < e.size(); ++i) {
            // The expected value uses the absolute angle, with each coordinate clamped to its
            // axis. For example, -80 degrees becomes 80 and is then held at the last tabulated
            // angle.
            const double want =
                table_value(clamp(std::fabs(cs.angles[i]), kAngles), clamp(cs.freq, kFreqs), clamp(cs.wind, kWinds));
            EXPECT_NEAR(e[i], want, 1e-13) << cs.what << " angle " << cs.angles[i];
        }
        // The flags are expected to be set only strictly outside 0 to 20 m/s and 600 to 2600
        // cm^-1. The case at exactly 20 m/s must therefore leave the wind flag false.
        EXPECT_EQ(ei.Wind_Speed_Outbound, cs.wind < 0.0 || cs.wind > 20.0) << cs.what;
        EXPECT_EQ(ei.Frequency_Outbound, cs.freq < 600.0 || cs.freq > 2600.0) << cs.what;
        EXPECT_EQ(ei.n_Angles, static_cast<std::int32_t>(cs.angles.size())) << cs.what;
    }
}

// The wind-speed derivative equals the table function's; outside the wind axis it is 0,
// and the adjoint then adds nothing but still consumes what it is handed.
TEST(IRSeaEmissivity, WindSpeedDerivativeAndItsAdjoint)
{
    const auto c = quadratic_table();
    // -10 checks that the sign is dropped, and 70 lies beyond the 65-degree clamp used in the
    // expected value below.
    const std::vector<double> angles = {-10.0, 22.0, 47.0, 64.0, 70.0};
    for (const double wind : {0.0, 1.5, 6.0, 11.0, 20.0, 20.5, -0.5}) {
        const bool outside = wind < 0.0 || wind > 20.0;
        // e_tl starts at 9 so the tangent-linear call has to overwrite every entry rather than add
        // to it.
        std::vector<double> e(angles.size()), e_tl(angles.size(), 9.0);
        EInterp ei;
        ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem(c, wind, 1500.0, angles, e, ei), SUCCESS);
        // The tangent-linear call takes no angles or wind of its own; everything it needs comes
        // from the record the forward call just filled.
        ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem_tl(c, 0.7, e_tl, ei), SUCCESS);
        std::vector<double> e_ad = {0.3, -1.1, 0.4, 2.0, -0.6};
        // The seeds are copied before the adjoint call, because that call zeroes e_ad.
        const std::vector<double> y = e_ad;
        // A non-zero start shows that the adjoint adds to w_ad instead of overwriting it.
        double w_ad = 0.25;
        ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem_ad(c, e_ad, w_ad, ei), SUCCESS);
        double dot = 0.0;
        for (std::size_t i = 0; i < angles.size(); ++i) {
            // For a table built as a product along its axes, the derivative scales the angle and
            // frequency factors by dfw. The angle is clamped at 65, and the result is zero once
            // the wind leaves the axis.
            const double want = outside ? 0.0 : 0.7 * fa(std::min(std::fabs(angles[i]), 65.0)) * ff(1500.0) * dfw(wind);
            EXPECT_NEAR(e_tl[i], want, 1e-13) << "wind " << wind << " angle " << angles[i];
            EXPECT_EQ(e_ad[i], 0.0) << "wind " << wind;
            dot += e_tl[i] * y[i];
        }
        // <TL(0.7), y> = 0.7 * (AD(y) - the 0.25 it started from).
        EXPECT_NEAR(dot, 0.7 * (w_ad - 0.25), 1e-14 * (1.0 + std::fabs(dot))) << "wind " << wind;
        if (outside) {
            // Outside the axis the adjoint must add exactly nothing, not merely something tiny.
            EXPECT_EQ(w_ad, 0.25);
        }
    }
    // At the last tabulated wind speed the value is inside: the derivative is not 0.
    std::vector<double> e(1), e_tl(1);
    EInterp ei;
    // Exactly 20 m/s is the last node, which counts as inside, so the derivative there must not be
    // switched off as it is beyond the axis.
    ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem(c, 20.0, 1500.0, std::vector<double>{30.0}, e, ei), SUCCESS);
    ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem_tl(c, 1.0, e_tl, ei), SUCCESS);
    EXPECT_GT(std::fabs(e_tl[0]), 1e-4);
}

TEST(IRSeaEmissivity, FailuresAreReportedAndLeaveOutputsAlone)
{
    const auto c = quadratic_table();
    const std::string fwd = " SRT_Compute_IRSSEM(FAILURE) : ";
    const std::string tl = " SRT_Compute_IRSSEM_TL(FAILURE) : ";
    const std::string ad = " SRT_Compute_IRSSEM_AD(FAILURE) : ";
    struct Case {
        const char* what;
        std::vector<double> angles;
        std::size_t n_out;
        std::string line;
    };
    // Three ways to fail: angle and output lengths that differ, no angles at all, and six angles,
    // which is more than the interpolation record takes.
    const std::vector<Case> forward_cases = {
        {"lengths differ", {10.0, 20.0}, 3, fwd + "Input Angle and output Emissivity array dimensions inconsistent."},
        {"no angles", {}, 0, fwd + "Error allocating interpolation variable structure."},
        {"more angles than the record holds", {1, 2, 3, 4, 5, 6}, 6,
         fwd + "Error allocating interpolation variable structure."},
    };
    for (const auto& cs : forward_cases) {
        EInterp ei;
        std::vector<double> e0(1), t0(1);
        // A successful forward first fills ei, so the failure below has to actively empty the
        // record rather than find it empty already.
        ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem(c, 5.0, 1000.0, std::vector<double>{10.0}, e0, ei), SUCCESS);
        // Outputs start at -7 to show that a failed call writes nothing.
        std::vector<double> e(cs.n_out, -7.0);
        // The capture starts after the successful forward, so only the failure line and the
        // tangent-linear refusal are expected.
        srt_test::StdoutCapture cap;
        EXPECT_EQ(SRT_IRSSEM::srt_compute_irssem(c, 5.0, 1000.0, cs.angles, e, ei), FAILURE) << cs.what;
        for (const double v : e) EXPECT_EQ(v, -7.0) << cs.what;
        // The failed forward leaves the record empty: the linear forms refuse it.
        EXPECT_FALSE(SRT_IRSSEM::einterp_associated(ei)) << cs.what;
        EXPECT_EQ(ei.n_Angles, 0) << cs.what;
        EXPECT_EQ(SRT_IRSSEM::srt_compute_irssem_tl(c, 1.0, t0, ei), FAILURE) << cs.what;
        EXPECT_EQ(cap.lines(),
                  (std::vector<std::string>{cs.line, tl + "Internal structure ei is not allocated"}))
            << cs.what;
    }

    EInterp ei;
    std::vector<double> e(2);
    ASSERT_EQ(SRT_IRSSEM::srt_compute_irssem(c, 5.0, 1000.0, std::vector<double>{10.0, 20.0}, e, ei), SUCCESS);
    // Length 3 against a record made for 2 angles; both linear forms must refuse it and leave the
    // values and w_ad untouched.
    std::vector<double> wrong(3, 4.0);
    double w_ad = 1.5;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(SRT_IRSSEM::srt_compute_irssem_tl(c, 1.0, wrong, ei), FAILURE);
    EXPECT_EQ(SRT_IRSSEM::srt_compute_irssem_ad(c, wrong, w_ad, ei), FAILURE);
    EXPECT_EQ(wrong, std::vector<double>(3, 4.0));
    EXPECT_EQ(w_ad, 1.5);
    // After destroy, even a correctly sized adjoint input is refused because the record is gone.
    SRT_IRSSEM::einterp_destroy(ei);
    std::vector<double> two(2, 1.0);
    EXPECT_EQ(SRT_IRSSEM::srt_compute_irssem_ad(c, two, w_ad, ei), FAILURE);
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{tl + "Input Emissivity_TL array dimensions inconsistent with number of angles.",
                                        ad + "Input Emissivity_AD array dimensions inconsistent with number of angles.",
                                        ad + "Internal structure ei is not allocated"}));

    // A table that is missing, or too short for a 4-point stencil, is refused.
    SRT_CoeffStore::SRT_Coefficients empty;
    SRT_CoeffStore::SRT_Coefficients short_axis = quadratic_table();
    // One of the three dimensions is 3, which is fewer than the four points the stencil needs.
    EmisCoeff_Define::allocate_emiscoeff(6, 5, 3, short_axis.EmisC);
    for (const auto* t : {&empty, &short_axis}) {
        std::vector<double> one(1, -7.0);
        EInterp r;
        // The messages are captured only to keep them off the output; they are not checked here.
        srt_test::StdoutCapture quiet;
        EXPECT_EQ(SRT_IRSSEM::srt_compute_irssem(*t, 5.0, 1000.0, std::vector<double>{10.0}, one, r), FAILURE);
        EXPECT_EQ(one[0], -7.0);
        EXPECT_FALSE(SRT_IRSSEM::einterp_associated(r));
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
