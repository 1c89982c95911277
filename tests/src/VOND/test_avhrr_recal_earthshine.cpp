// Earthshine in the 3.7 um gains: lines whose gain the test makes depend on the line's
// mean radiance with a known eta; the correction finds the eta at which gain and
// radiance no longer correlate, by the test's own double-precision solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_avhrr_recal_support.hpp"

namespace HESK_TEST_FILE {

using namespace recal_test;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

constexpr int kLines = 40;
constexpr int kPixels = 4;
constexpr double kEta = 0.01;  // the earthshine put into the gains
constexpr double kSp = 990.0, kBb = 400.0, kD = kSp - kBb;

// The coefficient record as the recalibration hands it over.
L1b::AvhrrCalibCoefficients coefs()
{
    L1b::AvhrrCalibCoefficients c = constants(18)[0];
    c.band_corr_a = -c.band_corr_a / c.band_corr_b;
    c.band_corr_b = 1.0f / c.band_corr_b;
    return c;
}

double x_of(int i) { return 290.0 - 6.0 * i; }                            // space minus earth count
double g_true(int i) { return 0.0015 * (1.0 + 0.001 * std::sin(2.3 * i)); }  // gain without earthshine

// The black-body term K of line i: gain x D = eta x R + K, with R the line's mean
// radiance at its true gain.
double k_of(int i, double put = kEta)
{
    const auto c = coefs();
    const double x = x_of(i);
    const double R = c.radiance_offset + g_true(i) * x + c.nonlinearity * x * x;
    return kD * g_true(i) - put * R;
}

// A record of kLines lines whose smoothed PRT gives each line the black-body term k_of.
L1b::AvhrrScanData make_record(double put = kEta)
{
    const auto c = coefs();
    L1b::AvhrrScanData d;
    d.arraySize = kLines;
    d.nelem = kPixels;
    d.smoothPrt.allocate(kLines);
    d.smoothBB3.allocate(kLines);
    d.smoothSp3.allocate(kLines);
    d.Counts3.allocate(kPixels, kLines);
    d.solZA.allocate(kPixels, kLines);
    d.solZA.fill(120.0f);
    for (int i = 1; i <= kLines; ++i) {
        d.smoothBB3(i) = static_cast<float>(kBb);
        d.smoothSp3(i) = static_cast<float>(kSp);
        const double rbb =
            (k_of(i, put) - c.bb_radiance_offset + c.nonlinearity * kD * kD) / (c.bb_factor_correction + 0.98514);
        d.smoothPrt(i) = L1b::convertbt(static_cast<float>(rbb), c.central_wavenumber, c.band_corr_a, c.band_corr_b);
        for (int p = 1; p <= kPixels; ++p) d.Counts3(p, i) = static_cast<float>(kSp - x_of(i));
    }
    return d;
}

// The gain of line i at eta when the mean radiance is made with that same gain.
double gain_at(int i, double eta, double put = kEta)
{
    const auto c = coefs();
    const double x = x_of(i);
    return (eta * (c.radiance_offset + c.nonlinearity * x * x) + k_of(i, put)) / (kD - eta * x);
}

// The eta at which gain and radiance of the lines do not correlate, by bisection.
double root_eta(const std::vector<int>& lines, double put = kEta)
{
    const auto c = coefs();
    const auto f = [&](double eta) {
        double sg = 0, sr = 0;
        std::vector<double> g, r;
        for (int i : lines) {
            g.push_back(gain_at(i, eta, put));
            r.push_back(c.radiance_offset + g.back() * x_of(i) + c.nonlinearity * x_of(i) * x_of(i));
            sg += g.back();
            sr += r.back();
        }
        const double n = static_cast<double>(lines.size());
        double sxy = 0;
        for (std::size_t k = 0; k < g.size(); ++k) sxy += (g[k] - sg / n) * (r[k] - sr / n);
        return sxy;
    };
    double lo = -0.05, hi = 0.05;
    EXPECT_LT(f(lo) * f(hi), 0.0);
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (f(lo) * f(mid) <= 0.0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

hesk::Array<std::int32_t, 1> mask_all(bool v)
{
    hesk::Array<std::int32_t, 1> m(kLines);
    m.fill(v ? L1b::kTrue : L1b::kFalse);
    return m;
}

TEST(AvhrrEarthshine, RecoversTheEarthshineOfEveryLine)
{
    L1b::AvhrrScanData d = make_record();
    // A line without any 3.7 um count has no mean radiance and is left out.
    for (int p = 1; p <= kPixels; ++p) d.Counts3(p, 7) = kFill;
    hesk::Array<float, 1> gain(kLines);
    gain.fill(7.0f);
    Capture cap;
    L1b::earthshine_correct(d, coefs(), kLines, mask_all(true), 1, kLines, false, gain);
    std::vector<int> lines;
    for (int i = 1; i <= kLines; ++i)
        if (i != 7) lines.push_back(i);
    const double eta = root_eta(lines);
    EXPECT_NEAR(eta, kEta, 0.1 * kEta);
    EXPECT_NEAR(d.earthshine_eta, eta, 0.02 * kEta);
    for (int i : lines) EXPECT_NEAR(gain(i), gain_at(i, d.earthshine_eta), 1e-4 * g_true(i)) << i;
    EXPECT_EQ(gain(7), 7.0f);
    char eta_text[32];
    std::snprintf(eta_text, sizeof eta_text, "%12.5E", static_cast<double>(d.earthshine_eta));
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"    Correcting for Eartshine", std::string("    eta = ") + eta_text}));
}

// Night only: lines whose centre-pixel zenith is at least 90 degrees; the others keep
// the gains the caller had.
TEST(AvhrrEarthshine, NightLinesOnly)
{
    L1b::AvhrrScanData d = make_record();
    for (int i = 1; i <= kLines; ++i) d.solZA(kPixels / 2, i) = i % 2 == 0 ? 90.0f : 89.99f;
    hesk::Array<float, 1> gain(kLines);
    gain.fill(7.0f);
    Capture cap;
    L1b::earthshine_correct(d, coefs(), kLines, mask_all(false), 1, kLines, true, gain);
    std::vector<int> night;
    for (int i = 2; i <= kLines; i += 2) night.push_back(i);
    EXPECT_NEAR(d.earthshine_eta, root_eta(night), 0.02 * kEta);
    for (int i = 1; i <= kLines; ++i) {
        if (i % 2 == 0)
            EXPECT_NEAR(gain(i), gain_at(i, d.earthshine_eta), 1e-4 * g_true(i)) << i;
        else
            EXPECT_EQ(gain(i), 7.0f) << i;
    }
}

TEST(AvhrrEarthshine, FailuresAndTheIterationLimit)
{
    {  // night only with a span line without its smoothed black-body view
        L1b::AvhrrScanData d = make_record();
        d.smoothBB3(5) = kFill;
        hesk::Array<float, 1> gain(kLines);
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::earthshine_correct(d, coefs(), kLines, mask_all(true), 1, kLines, true, gain); })
                      .status,
                  1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: ndata_new != ndata ", "Earthshine_Correct"));
    }
    {  // a single line: no correlation, eta 0 with the warning, the gain at eta 0
        L1b::AvhrrScanData d = make_record();
        d.earthshine_eta = 3.0f;
        auto mask = mask_all(false);
        mask(12) = L1b::kTrue;
        hesk::Array<float, 1> gain(kLines);
        gain.fill(7.0f);
        Capture cap;
        L1b::earthshine_correct(d, coefs(), kLines, mask, 1, kLines, false, gain);
        EXPECT_NE(cap.out.str().find(" WARNING: Exceeded number of iterations in Newton-Rapson"), std::string::npos);
        EXPECT_NE(cap.out.str().find("          SUBROUTINE Newton_Rapson"), std::string::npos);
        EXPECT_EQ(d.earthshine_eta, 0.0f);
        EXPECT_NEAR(gain(12), k_of(12) / kD, 1e-5 * g_true(12));
        EXPECT_EQ(gain(11), 7.0f);
    }
}

// Earthshine put in so that it cancels the correlation the lines' own gains have with
// their radiance: the eta sought lies within 1e-6 of 0, where a step can never be small
// against eta itself. The iteration settles on it, without the warning.
TEST(AvhrrEarthshine, SettlesOnAnEtaNextToZero)
{
    constexpr double kPut = 1.8948e-4;
    std::vector<int> lines;
    for (int i = 1; i <= kLines; ++i) lines.push_back(i);
    const double eta = root_eta(lines, kPut);
    ASSERT_LT(std::fabs(eta), 1e-6);
    L1b::AvhrrScanData d = make_record(kPut);
    hesk::Array<float, 1> gain(kLines);
    Capture cap;
    L1b::earthshine_correct(d, coefs(), kLines, mask_all(true), 1, kLines, false, gain);
    EXPECT_EQ(cap.out.str().find("WARNING"), std::string::npos) << cap.out.str();
    EXPECT_NEAR(d.earthshine_eta, eta, 2e-6);
    for (int i : lines) EXPECT_NEAR(gain(i), gain_at(i, d.earthshine_eta, kPut), 1e-4 * g_true(i)) << i;
}

// An orbit without earthshine whose gains do not vary at all (one black-body temperature
// and one pair of views on every line): the gain follows the line's radiance for any
// eta but 0, the correlation is +1 or -1 whatever eta, and the iteration ends on an
// eta whose earthshine term dwarfs the black-body term of the gain. It falls back to 0
// with a warning, and the gains are those without earthshine, K / D with
// K = b0 + (b1 + 0.98514) R_BB - a2 D^2.
TEST(AvhrrEarthshine, EtaBeyondTheBlackBodyTermFallsBackToZero)
{
    L1b::AvhrrScanData d = make_record();
    for (int i = 1; i <= kLines; ++i) d.smoothPrt(i) = 290.0f;
    const auto table = constants(18)[0];
    const double K = table.bb_radiance_offset + (table.bb_factor_correction + 0.98514) * planck_radiance(290.0, table) -
                     table.nonlinearity * kD * kD;
    hesk::Array<float, 1> gain(kLines);
    gain.fill(7.0f);
    Capture cap;
    L1b::earthshine_correct(d, coefs(), kLines, mask_all(true), 1, kLines, false, gain);
    const auto lines = cap.lines();
    const auto warning = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("  WARNING: Earthshine eta ", 0) == 0;
    });
    ASSERT_NE(warning, lines.end()) << cap.out.str();
    EXPECT_NE(warning->find(" out of range; eta set to 0"), std::string::npos) << *warning;
    ASSERT_LT(std::next(warning), lines.end());
    EXPECT_EQ(*std::next(warning), "          SUBROUTINE Earthshine_Correct");
    EXPECT_EQ(d.earthshine_eta, 0.0f);
    for (int i = 1; i <= kLines; ++i) EXPECT_NEAR(gain(i), K / kD, 1e-5 * K / kD) << i;
    EXPECT_EQ(lines.back(), "    eta =  0.00000E+00");
}

// The correlation of two series against the test's own, and the cases without one.
TEST(AvhrrEarthshine, Correlation)
{
    hesk::Array<float, 1> x(5), y(5);
    const double xs[5] = {1, 2, 3, 4, 6}, ys[5] = {2, 1, 4, 3, 7};
    for (int k = 1; k <= 5; ++k) {
        x(k) = static_cast<float>(xs[k - 1]);
        y(k) = static_cast<float>(ys[k - 1]);
    }
    double mx = 3.2, my = 3.4, sxy = 0, sxx = 0, syy = 0;
    for (int k = 0; k < 5; ++k) {
        sxy += (xs[k] - mx) * (ys[k] - my);
        sxx += (xs[k] - mx) * (xs[k] - mx);
        syy += (ys[k] - my) * (ys[k] - my);
    }
    EXPECT_NEAR(L1b::get_correlation(5, x, y), sxy / std::sqrt(sxx * syy), 1e-6);
    EXPECT_EQ(L1b::get_correlation(1, x, y), 0.0f);
    y.fill(2.0f);
    EXPECT_EQ(L1b::get_correlation(5, x, y), 0.0f);
}

}  // namespace

}  // namespace HESK_TEST_FILE
