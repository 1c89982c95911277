// The orbit recalibration on orbits the tests fill: running means, gains, coefficients
// and new brightness temperatures against the tests' own double-precision equations;
// the span and its ends; moon events; the daytime fit and its failures; a second call.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_avhrr_recal_support.hpp"

namespace HESK_TEST_FILE {

using namespace recal_test;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& l)
{
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}
int count_lines(const std::vector<std::string>& lines, const std::string& l)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), l));
}
bool contains(const std::vector<std::string>& lines, const std::vector<std::string>& block)
{
    return std::search(lines.begin(), lines.end(), block.begin(), block.end()) != lines.end();
}

// An orbit of 260 lines with line 150 bad (wild PRTs and views that must not enter any
// mean): the span is 102 to 159, lines 1 to 101 and 160 to 260 lose their calibration.
TEST(AvhrrRecal, GainsCoefficientsAndTemperaturesFromRunningMeans)
{
    L1b::AvhrrScanData d;
    make_orbit(d);
    d.badCalibration(150) = L1b::kTrue;
    for (auto* a : {&d.prt1, &d.prt2, &d.prt3, &d.prt4}) (*a)(150) = 500.0f;
    for (auto* a : {&d.bb3, &d.bb4, &d.bb5, &d.sp3, &d.sp4, &d.sp5}) (*a)(150) = 5.0f;
    d.orig_solar_contamination_4(30) = L1b::kTrue;
    // The test's expectations from the raw fields, before the call blanks any line.
    const int first = 102, last = 159;
    double tsum = 0.0;
    for (int i = first; i <= last; ++i) tsum += expected_line(d, i, 0, 0.0).prt;
    const double orbitTemp = tsum / (last - first + 1);
    std::vector<std::array<LineCalib, 3>> want(static_cast<std::size_t>(d.arraySize + 1));
    for (int i = first; i <= last; ++i)
        for (int c = 0; c < 3; ++c) want[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = expected_line(d, i, c, orbitTemp);
    const float count150 = d.Counts4(2, 150);

    Capture cap;
    std::array<float, 9> nine{};
    L1b::recalibrate_avhrr(d, 0, {}, &nine);
    const auto lines = cap.lines();
    EXPECT_EQ(lines.front(), "  Recalibrating AVHRR");
    EXPECT_TRUE(has_line(lines, " Allocating new_calib3"));
    EXPECT_TRUE(contains(lines, {"  WARNING: ", "  WARNING: Solar contamination flagged in original Level 1B",
                                 "  WARNING: "}));
    EXPECT_EQ(count_lines(lines, "  WARNING: Solar contamination flagged in original Level 1B"), 1);
    EXPECT_FALSE(has_line(lines, "    Interpolating over daytime"));
    ASSERT_TRUE(d.recalibrated);
    EXPECT_NEAR(d.orbital_temperature, orbitTemp, 1e-3);
    EXPECT_NE(cap.out.str().find(" Average orbit temperature : "), std::string::npos);
    EXPECT_NE(cap.out.str().find(" Time dependent delta Rad (12)  : "), std::string::npos);

    const auto k = constants(18);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(nine[static_cast<std::size_t>(c)], k[static_cast<std::size_t>(c)].central_wavenumber);
        EXPECT_FLOAT_EQ(nine[static_cast<std::size_t>(3 + c)],
                        -k[static_cast<std::size_t>(c)].band_corr_a / k[static_cast<std::size_t>(c)].band_corr_b);
        EXPECT_FLOAT_EQ(nine[static_cast<std::size_t>(6 + c)], 1.0f / k[static_cast<std::size_t>(c)].band_corr_b);
    }
    EXPECT_FLOAT_EQ(d.recal_coefs4.band_corr_b, 1.0f / k[1].band_corr_b);

    const std::array<const hesk::Array<float, 2>*, 3> calib = {&d.new_calib3, &d.new_calib4, &d.new_calib5};
    const std::array<const hesk::Array<float, 2>*, 3> values = {&d.new_array3B, &d.new_array4, &d.new_array5};
    const std::array<const hesk::Array<float, 2>*, 3> errors = {&d.new_array3B_error, &d.new_array4_error,
                                                               &d.new_array5_error};
    const std::array<const hesk::Array<float, 2>*, 3> counts = {&d.Counts3, &d.Counts4, &d.Counts5};
    for (int i : {first, 120, 150, last}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(d.smoothPrt(i), want[static_cast<std::size_t>(i)][0].prt, 1e-3);
        EXPECT_NEAR(d.smoothBB4(i), want[static_cast<std::size_t>(i)][1].bb, 1e-3);
        EXPECT_NEAR(d.smoothSp5(i), want[static_cast<std::size_t>(i)][2].sp, 1e-3);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            const LineCalib& w = want[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
            const auto& kc = k[static_cast<std::size_t>(c)];
            for (int j = 1; j <= 3; ++j)
                EXPECT_NEAR((*calib[c])(j, i), w.coef[static_cast<std::size_t>(j - 1)],
                            1e-4 * std::fabs(w.coef[static_cast<std::size_t>(j - 1)]) + 1e-12);
            // At the space count the radiance is N, at the black-body count the
            // black-body term.
            const std::array<double, 3> got = {(*calib[c])(1, i), (*calib[c])(2, i), (*calib[c])(3, i)};
            EXPECT_NEAR(radiance_of(got, w.sp), kc.radiance_offset, 2e-4);
            EXPECT_NEAR(radiance_of(got, w.bb),
                        (0.98514 + kc.bb_factor_correction) * w.rbb + kc.bb_radiance_offset + kc.radiance_offset,
                        2e-4 * w.rbb);
            for (int p = 1; p <= d.nelem; ++p) {
                const double C = (*counts[c])(p, i);
                EXPECT_NEAR((*values[c])(p, i), planck_temperature(radiance_of(w.coef, C), kc), 0.02);
                EXPECT_EQ((*errors[c])(p, i), 0.0f);
            }
        }
    }
    // The bad line inside the span keeps its counts and takes part like any other.
    EXPECT_EQ(d.Counts4(2, 150), count150);
    // Outside the span: calibration lost, values at the fill value; badTime on the ends.
    for (int i : {1, 101, 160, 260}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.badCalibration(i), L1b::kTrue);
        EXPECT_EQ(d.Counts3(1, i), kFill);
        EXPECT_EQ(d.new_calib4(1, i), kFill);
        EXPECT_EQ(d.new_array5(3, i), kFill);
        EXPECT_EQ(d.new_array5_error(3, i), kFill);
    }
    for (int i : {1, 102, 159, 260}) EXPECT_EQ(d.badTime(i), L1b::kTrue) << i;
    for (int i : {103, 158}) EXPECT_EQ(d.badTime(i), L1b::kFalse) << i;
    EXPECT_EQ(d.badCalibration(102), L1b::kFalse);
    EXPECT_EQ(d.badCalibration(159), L1b::kFalse);

    // A second call releases the arrays of the first.
    Capture cap2;
    L1b::recalibrate_avhrr(d, 0);
    EXPECT_TRUE(has_line(cap2.lines(), " Deallocating new_calib3"));
}

// 202 good lines leave an empty span, 203 a span of line 102 alone.
TEST(AvhrrRecal, SpanOfTheOrbitEnds)
{
    {
        L1b::AvhrrScanData d;
        OrbitShape s;
        s.lines = 202;
        make_orbit(d, s);
        Capture cap;
        L1b::recalibrate_avhrr(d, 0);
        EXPECT_TRUE(contains(cap.lines(), error_lines("  WARNING: Cannot allocate gain_array/rad_array - ndata==0",
                                                      "Recalibrate_AVHRR")));
        for (int i = 1; i <= 202; ++i) {
            EXPECT_EQ(d.badCalibration(i), L1b::kTrue);
            EXPECT_EQ(d.badTime(i), (i <= 102 || i >= 101) ? L1b::kTrue : L1b::kFalse);
        }
        EXPECT_TRUE(d.recalibrated);
        EXPECT_EQ(d.new_array4(1, 50), kFill);
        EXPECT_EQ(d.Interpolated(50), L1b::kFalse);
    }
    {
        L1b::AvhrrScanData d;
        OrbitShape s;
        s.lines = 203;
        make_orbit(d, s);
        const LineCalib w = expected_line(d, 102, 1, 288.0);
        Capture cap;
        L1b::recalibrate_avhrr(d, 0);
        // The running mean of line 102 takes lines 2 to 202.
        double s1 = 0.0;
        for (int j = 2; j <= 202; ++j) s1 += s.prt(j, 1);
        EXPECT_NEAR(d.smoothPrt1(102), s1 / 201.0, 1e-3);
        EXPECT_NEAR(d.new_calib4(2, 102), w.coef[1], 1e-4 * std::fabs(w.coef[1]));
        for (int i = 1; i <= 203; ++i) {
            EXPECT_EQ(d.badCalibration(i), i == 102 ? L1b::kFalse : L1b::kTrue) << i;
            EXPECT_EQ(d.badTime(i), L1b::kTrue) << i;
        }
    }
    {  // fewer than 101 good lines
        L1b::AvhrrScanData d;
        OrbitShape s;
        s.lines = 100;
        make_orbit(d, s);
        Capture cap;
        L1b::recalibrate_avhrr(d, 0);
        EXPECT_TRUE(contains(cap.lines(), error_lines("  WARNING: Cannot find any valid AVHRR data", "Recalibrate_AVHRR")));
        EXPECT_EQ(d.badCalibration(50), L1b::kTrue);
        EXPECT_EQ(d.new_array3B(1, 50), kFill);
        EXPECT_EQ(d.moon_contamination(50), L1b::kFalse);
    }
}

// Lines with no usable views: a moon event, and equal smoothed space and black-body
// counts, keep the fill value; a missing PRT window blanks all three channels.
TEST(AvhrrRecal, LinesWithoutGainKeepTheFillValue)
{
    L1b::AvhrrScanData d;
    OrbitShape s;
    s.lines = 420;
    // A moon event lifts the space counts of lines 200 to 215 in every channel.
    s.sp = [](int i, int c) {
        const double base = 950.0 - 3.0 * c + 2.0 * std::cos(0.71 * i + c);
        return static_cast<float>(i >= 200 && i <= 215 ? base + 40.0 : base);
    };
    make_orbit(d, s);
    // Channel 4's black-body and space views equal on every line: no finite gain.
    for (int i = 1; i <= 420; ++i) d.bb4(i) = d.sp4(i);
    Capture cap;
    L1b::RecalibrationSwitches sw;
    sw.moon = 1;
    L1b::recalibrate_avhrr(d, 0, sw);
    EXPECT_TRUE(has_line(cap.lines(), "    Removing Moon events if present"));
    for (int i = 200; i <= 215; ++i) {
        EXPECT_EQ(d.moon_contamination(i), L1b::kTrue) << i;
        EXPECT_EQ(d.new_calib3(1, i), kFill) << i;
        EXPECT_EQ(d.new_array4(1, i), kFill) << i;
    }
    EXPECT_EQ(d.moon_contamination(150), L1b::kFalse);
    EXPECT_NE(d.new_array3B(1, 150), kFill);
    for (int i : {102, 150, 319}) {
        EXPECT_EQ(d.new_calib4(1, i), kFill) << i;
        EXPECT_EQ(d.new_array4(2, i), kFill) << i;
        EXPECT_NE(d.new_array5(2, i), kFill) << i;
    }
}

// Only the interpolate switch, every line at night: channel 3B of every span line takes
// the fitted gain with an error of C x rms; channels 4 and 5 keep their gains.
TEST(AvhrrRecal, DaytimeInterpolationFromTheNightFit)
{
    L1b::AvhrrScanData d;
    OrbitShape s;
    s.lines = 600;
    s.prt = [](int i, int k) { return static_cast<float>(270.0 + 0.06 * i + 0.2 * k); };
    // A slow swing of the 3.7 um black-body view that the PRTs do not follow: the
    // gains scatter about their curve.
    s.bb = [](int i, int c) {
        return static_cast<float>(380.0 + 10.0 * c + (c == 3 ? 25.0 * std::sin(0.045 * i) : 3.0 * std::sin(0.31 * i)));
    };
    make_orbit(d, s);
    const int first = 102, last = 499;
    // The test's own fit of the squared gains against the black-body radiance.
    std::vector<double> x, y;
    std::vector<LineCalib> w3(601), w4(601);
    for (int i = first; i <= last; ++i) {
        w3[static_cast<std::size_t>(i)] = expected_line(d, i, 0, 288.0);
        w4[static_cast<std::size_t>(i)] = expected_line(d, i, 1, 288.0);
        x.push_back(w3[static_cast<std::size_t>(i)].rbb);
        y.push_back(w3[static_cast<std::size_t>(i)].gain * w3[static_cast<std::size_t>(i)].gain);
    }
    Capture cap;
    L1b::RecalibrationSwitches sw;
    sw.interpolateDaytime = 1;
    L1b::recalibrate_avhrr(d, 1, sw);
    EXPECT_TRUE(has_line(cap.lines(), "    Interpolating over daytime"));
    // Normal equations of the quadratic, solved by Cramer's rule.
    double S[5] = {0, 0, 0, 0, 0}, T[3] = {0, 0, 0};
    for (std::size_t m = 0; m < x.size(); ++m) {
        double p = 1.0;
        for (int e = 0; e < 5; ++e, p *= x[m]) S[e] += p;
        T[0] += y[m];
        T[1] += y[m] * x[m];
        T[2] += y[m] * x[m] * x[m];
    }
    const auto det3 = [](double a, double b, double c, double d_, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d_ * i - f * g) + c * (d_ * h - e * g);
    };
    const double det = det3(S[0], S[1], S[2], S[1], S[2], S[3], S[2], S[3], S[4]);
    const double p1 = det3(T[0], S[1], S[2], T[1], S[2], S[3], T[2], S[3], S[4]) / det;
    const double p2 = det3(S[0], T[0], S[2], S[1], T[1], S[3], S[2], T[2], S[4]) / det;
    const double p3 = det3(S[0], S[1], T[0], S[1], S[2], T[1], S[2], S[3], T[2]) / det;
    double ss = 0.0;
    for (std::size_t m = 0; m < x.size(); ++m) {
        const double g = std::sqrt(p1 + p2 * x[m] + p3 * x[m] * x[m]);
        ss += (std::sqrt(y[m]) - g) * (std::sqrt(y[m]) - g);
    }
    const double rms = std::sqrt(ss / static_cast<double>(x.size() - 1));
    EXPECT_NEAR(d.solar_fit_rms3, rms, 0.1 * rms);
    EXPECT_EQ(d.solar_fit_rms4, kFill);
    const auto k3 = constants(18)[0];
    for (int i : {first, 300, last}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.Interpolated(i), L1b::kTrue);
        EXPECT_EQ(d.solar_contamination_3B(i), L1b::kFalse);
        const LineCalib& w = w3[static_cast<std::size_t>(i)];
        const double G = std::sqrt(p1 + p2 * w.rbb + p3 * w.rbb * w.rbb);
        EXPECT_NEAR(d.new_calib3(2, i), -2.0 * k3.nonlinearity * w.sp - G, 1e-3 * G);
        EXPECT_NEAR(d.new_calib3(1, i), G * w.sp + k3.radiance_offset + k3.nonlinearity * w.sp * w.sp, 1e-3 * G * w.sp);
        // Under the radiance switch: the radiance of the count, and C x rms as its error.
        const float C = d.Counts3(3, i);
        EXPECT_FLOAT_EQ(d.new_array3B(3, i), d.new_calib3(1, i) + d.new_calib3(2, i) * C + d.new_calib3(3, i) * C * C);
        EXPECT_NEAR(d.new_array3B_error(3, i), C * d.solar_fit_rms3, 1e-6 * C * d.solar_fit_rms3);
        // Channel 4 keeps the gain of its own views and has no error.
        EXPECT_NEAR(d.new_calib4(2, i), w4[static_cast<std::size_t>(i)].coef[1], 1e-4 * std::fabs(w4[static_cast<std::size_t>(i)].coef[1]));
        EXPECT_EQ(d.new_array4_error(3, i), 0.0f);
    }
}

// Brightness-temperature errors of interpolated lines: the larger distance to the
// temperatures of Rad + err and Rad - err, or 10 K where Rad - err is not positive.
TEST(AvhrrRecal, InterpolatedTemperatureErrors)
{
    L1b::AvhrrScanData d;
    OrbitShape s;
    s.lines = 300;
    // A few lines with a wobble in the 3.7 um black-body view make the fit's rms
    // large; pixel 1 sees a count close to the space count (small radiance).
    s.bb = [](int i, int c) {
        return static_cast<float>(380.0 + 10.0 * c + 3.0 * std::sin(0.31 * i + c) + (c == 3 ? 40.0 * std::sin(0.05 * i) : 0.0));
    };
    s.counts = [](int p, int i, int c) {
        return static_cast<float>(p == 1 && c == 3 ? 965 : 500 + 37 * p + (i % 11) * 3 + 20 * c);
    };
    make_orbit(d, s);
    Capture cap;
    L1b::RecalibrationSwitches sw;
    sw.interpolateDaytime = 1;
    L1b::recalibrate_avhrr(d, 0, sw);
    ASSERT_GT(d.solar_fit_rms3, 0.0f);
    const auto& k = d.recal_coefs3;
    int floors = 0;
    for (int i = 102; i <= 199; ++i)
        for (int p = 1; p <= d.nelem; ++p) {
            const double C = d.Counts3(p, i);
            const double rad = d.new_calib3(1, i) + d.new_calib3(2, i) * C + d.new_calib3(3, i) * C * C;
            const double err = C * d.solar_fit_rms3;
            const double T = L1b::convertbt(static_cast<float>(rad), k.central_wavenumber, k.band_corr_a, k.band_corr_b);
            const double up = std::fabs(T - L1b::convertbt(static_cast<float>(rad + err), k.central_wavenumber,
                                                           k.band_corr_a, k.band_corr_b));
            double want = up;
            if (rad - err > 0.0)
                want = std::max(up, std::fabs(T - L1b::convertbt(static_cast<float>(rad - err), k.central_wavenumber,
                                                                 k.band_corr_a, k.band_corr_b)));
            else {
                want = std::max(up, 10.0);
                ++floors;
            }
            EXPECT_NEAR(d.new_array3B_error(p, i), want, 1e-3 * want) << p << " " << i;
        }
    EXPECT_GT(floors, 0);
}

// Fits that cannot be made, and the switch that removes contaminated lines.
TEST(AvhrrRecal, FitFailureAndRemovedLines)
{
    {  // every line by day: no night line is left for the fit
        L1b::AvhrrScanData d;
        OrbitShape s;
        s.lines = 260;
        s.solza = [](int i) { return i % 2 == 0 ? 90.0f : 45.0f; };
        make_orbit(d, s);
        const LineCalib w = expected_line(d, 130, 0, 288.0);
        Capture cap;
        L1b::RecalibrationSwitches sw;
        sw.interpolateDaytime = 1;
        L1b::recalibrate_avhrr(d, 0, sw);
        EXPECT_TRUE(contains(cap.lines(), error_lines("  WARNING: No good data", "Get_Poly_Coefs")));
        EXPECT_TRUE(contains(cap.lines(), error_lines("  WARNING: Cannot do solar contamination correction",
                                                      "Recalibrate_AVHRR")));
        EXPECT_EQ(d.Interpolated(130), L1b::kFalse);
        EXPECT_NEAR(d.new_calib3(2, 130), w.coef[1], 1e-4 * std::fabs(w.coef[1]));
    }
    {  // removing contaminated lines suppresses every fit and every interpolation
        L1b::AvhrrScanData d;
        OrbitShape s;
        s.lines = 260;
        make_orbit(d, s);
        Capture cap;
        L1b::RecalibrationSwitches sw;
        sw.interpolateDaytime = 1;
        sw.removeContaminatedLines = 1;
        d.solar_fit_rms3 = 123.0f;
        L1b::recalibrate_avhrr(d, 0, sw);
        EXPECT_TRUE(has_line(cap.lines(), "    Removing Solar contaminated lines if present"));
        for (int i = 102; i <= 159; ++i) EXPECT_EQ(d.Interpolated(i), L1b::kFalse) << i;
        EXPECT_EQ(d.solar_fit_rms3, 123.0f);
        EXPECT_EQ(d.new_array3B_error(1, 130), 0.0f);
    }
}

// Solar correction on an orbit whose 3.7 um black-body view is lit on a run of lines in
// the rising window: exactly the lines cleared are flagged and interpolated, with the
// gain of the stored fit; elsewhere the gains of the views stand.
TEST(AvhrrRecal, SolarContaminationRepaired)
{
    L1b::AvhrrScanData d;
    OrbitShape s;
    s.lines = 1400;
    s.prt = [](int i, int k) { return static_cast<float>(285.0 + 6.0 * std::sin(i * 0.0045) + 0.2 * k); };
    // Solar zenith rising slowly from 100 degrees: lines 501 to 1051 lie in the rising
    // window of 110 to 121 degrees.
    s.solza = [](int i) { return static_cast<float>(100.0 + 0.02 * (i - 1)); };
    s.bb = [](int i, int c) {
        double v = 380.0 + 10.0 * c + 0.5 * std::sin(0.31 * i + c);
        if (c == 3 && i >= 750 && i <= 800) v -= 60.0;
        return static_cast<float>(v);
    };
    make_orbit(d, s);
    std::vector<LineCalib> w(1401);
    for (int i = 102; i <= 1299; ++i) w[static_cast<std::size_t>(i)] = expected_line(d, i, 0, 288.0);
    Capture cap;
    L1b::RecalibrationSwitches sw;
    sw.solarCorrection = 1;
    L1b::recalibrate_avhrr(d, 0, sw);
    EXPECT_TRUE(has_line(cap.lines(), "      Removing Solar Contamination"));
    EXPECT_TRUE(d.solar_correction);
    int flagged = 0;
    for (int i = 102; i <= 1299; ++i) {
        const bool f = d.solar_contamination_3B(i) != L1b::kFalse;
        EXPECT_EQ(d.Interpolated(i) != L1b::kFalse, f) << i;
        EXPECT_EQ(d.solar_contamination_4(i), L1b::kFalse);
        const LineCalib& x = w[static_cast<std::size_t>(i)];
        if (f) {
            ++flagged;
            const auto& c = d.solar_fit_coefs3;
            const double G = std::sqrt(c[0] + c[1] * x.rbb + c[2] * x.rbb * x.rbb);
            EXPECT_NEAR(d.new_calib3(2, i), -2.0 * constants(18)[0].nonlinearity * x.sp - G, 1e-4 * G) << i;
        } else {
            EXPECT_NEAR(d.new_calib3(2, i), x.coef[1], 1e-4 * std::fabs(x.coef[1])) << i;
        }
    }
    // The lit lines themselves are among those repaired.
    for (int i : {750, 775, 800}) EXPECT_EQ(d.solar_contamination_3B(i), L1b::kTrue) << i;
    EXPECT_GT(flagged, 51);
    EXPECT_EQ(d.solar_contamination_3B(200), L1b::kFalse);
}

// The consistency check of the arrays of an earlier call ends the run with status 1.
TEST(AvhrrRecal, MissingArrayOfAnEarlierCallEndsTheRun)
{
    L1b::AvhrrScanData d;
    make_orbit(d);
    {
        Capture cap;
        L1b::recalibrate_avhrr(d, 0);
    }
    d.smoothBB4.deallocate();
    Capture cap;
    const auto stop = stop_of([&] { L1b::recalibrate_avhrr(d, 0); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_TRUE(has_line(cap.lines(), " ERROR: not allocated outData%smoothBB4"));
}

}  // namespace

}  // namespace HESK_TEST_FILE
