// Solar contamination of the 3.7 um calibration views: the gain curve, its windows of
// solar zenith, detection, the spans cleared from the good-line mask and the night-only
// flag. Expected values come from the test's own double-precision fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

constexpr float kFill = L1b::kFillReal;
const std::vector<std::string> kBanner = {"   **********************************", "      Removing Solar Contamination",
                                          "   **********************************"};
const std::string kCannotNight = "    Cannot use nighttime only for prediction";

std::vector<std::string> warning(const std::string& text, const std::string& routine)
{
    return error_lines("  WARNING: " + text, routine);
}
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
std::vector<std::string> failure_warnings()
{
    return concat({warning("Problem in fitting gain vs prt for solar contamination", "Remove_Solar_Entries"),
                   warning("Setting likely range to bad", "Remove_Solar_Entries")});
}

double wobble(int i) { return std::sin(1.7 * i + 0.3); }

// Per-line data of a recalibration span, index 1..n (element 0 unused).
struct Series {
    int n = 0;
    std::vector<float> z, g, p;
    std::vector<std::int32_t> mask;
    explicit Series(int lines)
        : n(lines), z(lines + 1, 0.0f), g(lines + 1, 0.0f), p(lines + 1, 0.0f), mask(lines + 1, L1b::kTrue)
    {
    }
};

template <typename T>
hesk::Array<T, 1> to_array(const std::vector<T>& v)
{
    hesk::Array<T, 1> a(static_cast<std::int64_t>(std::max<std::size_t>(v.size() - 1, 1)));
    for (std::size_t i = 1; i < v.size(); ++i) a(static_cast<std::int64_t>(i)) = v[i];
    return a;
}

// ---------------------------------------------------------------------------------
// The test's own windows: split at the last line of the largest zenith (hi) and the
// first line of the smallest (lo), 110..121 where the zenith rises towards hi and
// 50..121 where it falls towards lo.
std::vector<bool> likely_lines(const Series& s, bool lastMax = true, bool firstMin = true)
{
    int hi = 1, lo = 1;
    double big = -1e300, small = 1e300;
    for (int i = 1; i <= s.n; ++i) {
        if (s.z[i] == kFill) continue;
        if (s.z[i] > big || (lastMax && s.z[i] == big)) big = s.z[i], hi = i;
        if (s.z[i] < small || (!firstMin && s.z[i] == small)) small = s.z[i], lo = i;
    }
    struct Seg {
        int from, to;
        double low;
    };
    const std::array<Seg, 3> seg = hi < lo ? std::array<Seg, 3>{{{1, hi, 110}, {hi + 1, lo, 50}, {lo + 1, s.n, 110}}}
                                           : std::array<Seg, 3>{{{1, lo, 50}, {lo + 1, hi, 110}, {hi + 1, s.n, 50}}};
    std::vector<bool> likely(s.n + 1, false);
    for (const auto& sg : seg)
        for (int i = sg.from; i <= sg.to; ++i) likely[i] = s.z[i] >= sg.low && s.z[i] <= 121.0;
    return likely;
}

// Least-squares quadratic of the squared gain in the PRT value over the chosen lines,
// in double precision, with the sign of the lines' mean gain.
struct Curve {
    std::array<double, 3> c{};
    double sign = 1.0;
    double cond = 0.0;
    // Fitted gain at p; false where the quadratic is negative.
    bool at(double p, double& g) const
    {
        const double q = c[0] + c[1] * p + c[2] * p * p;
        if (q < 0.0) return false;
        g = sign * std::sqrt(q);
        return true;
    }
};

std::array<std::array<double, 3>, 3> inverse3(const std::array<std::array<double, 3>, 3>& m)
{
    std::array<std::array<double, 3>, 3> inv{};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
            inv[i][j] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return inv;
}

Curve fit_curve(const Series& s, const std::function<bool(int)>& take)
{
    std::array<std::array<double, 3>, 3> nm{};
    std::array<double, 3> rhs{};
    double sum = 0.0;
    int m = 0;
    for (int i = 1; i <= s.n; ++i) {
        if (!take(i)) continue;
        const double p = s.p[i], y = double{s.g[i]} * s.g[i];
        const std::array<double, 3> b = {1.0, p, p * p};
        for (int j = 0; j < 3; ++j) {
            rhs[j] += y * b[j];
            for (int k = 0; k < 3; ++k) nm[j][k] += b[j] * b[k];
        }
        sum += s.g[i];
        ++m;
    }
    const auto inv = inverse3(nm);
    Curve cv;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) cv.c[j] += inv[j][k] * rhs[k];
    cv.sign = sum / m < 0.0 ? -1.0 : 1.0;
    double n1 = 0.0, n2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        double a = 0.0, b = 0.0;
        for (int j = 0; j < 3; ++j) a += std::fabs(nm[j][k]), b += std::fabs(inv[j][k]);
        n1 = std::max(n1, a);
        n2 = std::max(n2, b);
    }
    cv.cond = n1 * n2;
    return cv;
}

// rms (divisor: lines - 1) and largest residual of the chosen lines; lines without a
// fitted gain add nothing.
std::pair<double, double> residuals(const Series& s, const Curve& cv, const std::function<bool(int)>& take)
{
    double sq = 0.0, big = 0.0;
    int m = 0;
    for (int i = 1; i <= s.n; ++i) {
        if (!take(i)) continue;
        ++m;
        double f = 0.0;
        if (!cv.at(s.p[i], f)) continue;
        sq += (s.g[i] - f) * (s.g[i] - f);
        big = std::max(big, std::fabs(s.g[i] - f));
    }
    return {std::sqrt(sq / (m - 1)), big};
}

// ---------------------------------------------------------------------------------
// Orbit-shaped series: zenith 90 + 60 cos over the lines, largest at line `peak`; PRT
// value a smooth function of the line; the gain on the curve g^2 = 0.01 + 0.05 p +
// 0.03 p^2, with a small disturbance on the lines outside the windows only.
double true_gain(double p) { return std::sqrt(0.01 + 0.05 * p + 0.03 * p * p); }

Series orbit(int n, int peak)
{
    Series s(n);
    for (int i = 1; i <= n; ++i) {
        s.z[i] = static_cast<float>(90.0 + 60.0 * std::cos(2.0 * std::numbers::pi * (i - peak) / n));
        s.p[i] = static_cast<float>(0.8 + 0.2 * std::sin(6.0 * std::numbers::pi * i / n + 0.5));
    }
    const auto likely = likely_lines(s);
    for (int i = 1; i <= n; ++i)
        s.g[i] = static_cast<float>(true_gain(s.p[i]) + (likely[i] ? 0.0 : 1e-3 * wobble(i)));
    return s;
}

// rms of the curve fitted outside the windows, in double precision.
double first_rms(const Series& s)
{
    const auto likely = likely_lines(s);
    const auto out = [&](int i) { return !likely[i] && s.g[i] != kFill && s.p[i] != kFill; };
    return residuals(s, fit_curve(s, out), out).first;
}

struct Push {
    int from, to;
    double rms;  // in units of the first fit's rms
};

void push(Series& s, const std::vector<Push>& pushes)
{
    const double rms = first_rms(s);
    const auto likely = likely_lines(s);
    for (const auto& p : pushes)
        for (int i = p.from; i <= p.to; ++i) {
            ASSERT_TRUE(likely[i]) << "fixture: pushed line " << i << " lies in a window";
            s.g[i] = static_cast<float>(s.g[i] + p.rms * rms);
        }
}

// The test's own pass over a series (double precision): lines cleared from the mask,
// or nothing when no window line deviates by 10 rms.
std::set<int> expected_cleared(const Series& s, bool& found)
{
    const auto likely = likely_lines(s);
    const auto out = [&](int i) { return !likely[i] && s.g[i] != kFill && s.p[i] != kFill; };
    const Curve first = fit_curve(s, out);
    const double rms1 = residuals(s, first, out).first;
    const auto dev = [&](const Curve& cv, int i, double& d) {
        double f = 0.0;
        if (!likely[i] || s.g[i] == kFill || s.p[i] == kFill || !cv.at(s.p[i], f)) return false;
        d = std::fabs(f - s.g[i]);
        return true;
    };
    found = false;
    for (int i = 1; i <= s.n; ++i) {
        double d = 0.0;
        if (dev(first, i, d) && d >= 10.0 * rms1) found = true;
    }
    if (!found) return {};

    // Spans per stretch of consecutive window lines of one segment: here every window
    // is one stretch, so a span is the first to the last deviating line of a stretch.
    const auto spans = [&](const Curve& cv, double limit) {
        std::vector<std::pair<int, int>> found_spans;
        int i = 1;
        while (i <= s.n) {
            if (!likely[i]) {
                ++i;
                continue;
            }
            int a = 0, b = -1;
            for (; i <= s.n && likely[i]; ++i) {
                double d = 0.0;
                if (dev(cv, i, d) && d >= limit) {
                    if (a == 0) a = i;
                    b = i;
                }
            }
            if (a != 0) found_spans.push_back({a, b});
        }
        return found_spans;
    };
    std::vector<bool> copy(s.n + 1);
    for (int i = 1; i <= s.n; ++i) copy[i] = s.mask[i] != 0;
    for (const auto& [a, b] : spans(first, 4.0 * rms1))
        for (int i = a; i <= b; ++i) copy[i] = false;
    const auto inCopy = [&](int i) { return bool(copy[i]); };
    Curve refit = fit_curve(s, inCopy);
    const double rms2 = residuals(s, refit, inCopy).first;
    refit.sign = first.sign;
    std::set<int> cleared;
    for (const auto& [a, b] : spans(refit, 2.0 * rms2))
        for (int i = std::max(a - 150, 1); i <= std::min(b + 150, s.n); ++i) cleared.insert(i);
    return cleared;
}

std::set<int> lines_of(const std::vector<std::pair<int, int>>& ranges)
{
    std::set<int> out;
    for (const auto& [a, b] : ranges)
        for (int i = a; i <= b; ++i) out.insert(i);
    return out;
}

// Night-only flag from the lines left in a mask: night PRT spread over day PRT spread
// at least 0.5.
int expected_night_only(const Series& s, const std::vector<std::int32_t>& mask)
{
    double nlo = 1e30, nhi = -1e30, dlo = 1e30, dhi = -1e30;
    for (int i = 1; i <= s.n; ++i) {
        if (!mask[i]) continue;
        if (s.z[i] > 90.0f) {
            nlo = std::min(nlo, double{s.p[i]});
            nhi = std::max(nhi, double{s.p[i]});
        } else {
            dlo = std::min(dlo, double{s.p[i]});
            dhi = std::max(dhi, double{s.p[i]});
        }
    }
    return (nhi - nlo) / (dhi - dlo) >= 0.5 ? 1 : 0;
}

struct Outcome {
    bool result = false;
    std::vector<std::int32_t> mask;
    std::int32_t nightOnly = 7;  // preset to show whether it is written
    std::vector<std::string> output;
};

Outcome run(const Series& s)
{
    auto maskArr = to_array(s.mask);
    Outcome o;
    Capture cap;
    o.result = L1b::remove_solar_entries(s.n, to_array(s.z), to_array(s.g), to_array(s.p), maskArr, o.nightOnly);
    o.mask = s.mask;
    for (int i = 1; i <= s.n; ++i) o.mask[i] = maskArr(i);
    o.output = cap.lines();
    return o;
}

std::set<int> cleared_lines(const Series& s, const Outcome& o)
{
    std::set<int> c;
    for (int i = 1; i <= s.n; ++i) {
        EXPECT_TRUE(o.mask[i] == 0 || o.mask[i] == s.mask[i]) << "line " << i;
        if (s.mask[i] != 0 && o.mask[i] == 0) c.insert(i);
    }
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------

TEST(AvhrrSolar, ContaminatedRunsClearedFromTheMask)
{
    struct Case {
        const char* what;
        int peak;  // line of the largest zenith: 500 puts hi before lo, 1500 after
        std::vector<Push> pushes;
        std::vector<std::pair<int, int>> cleared;
    };
    const std::vector<Case> cases = {
        {"a line a little above 10 rms", 500, {{1000, 1000, 10.3}}, {{850, 1150}}},
        {"core at 4 rms, wide at 2 after the refit, widened by 150 and cut at line 1",
         500,
         {{1000, 1019, 50.0}, {990, 999, 3.0}, {1020, 1024, 3.0}, {1200, 1200, 1.5}, {140, 140, 3.0}},
         {{1, 290}, {840, 1174}}},
        {"hi after lo: spans at both ends of the span",
         1500,
         {{5, 8, 50.0}, {1990, 1995, 50.0}},
         {{1, 158}, {1840, 2000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Series s = orbit(2000, c.peak);
        push(s, c.pushes);
        bool found = false;
        const auto want = lines_of(c.cleared);
        ASSERT_EQ(expected_cleared(s, found), want) << "fixture: the test's own pass";
        ASSERT_TRUE(found);

        const Outcome o = run(s);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(cleared_lines(s, o), want);
        const int night = expected_night_only(s, o.mask);
        EXPECT_EQ(o.nightOnly, night);
        EXPECT_EQ(o.output, night ? kBanner : concat({kBanner, {kCannotNight}}));
    }
}

TEST(AvhrrSolar, NothingChangesWhenNoLineDeviates)
{
    struct Case {
        const char* what;
        int peak;
        std::vector<Push> pushes;
        int noPrtLine;  // a window line whose PRT value is missing, 0 for none
    };
    const std::vector<Case> cases = {
        {"a line a little below 10 rms", 500, {{1000, 1000, 9.7}}, 0},
        {"below 10 rms at the other window", 1500, {{1900, 1950, 9.7}}, 0},
        {"no push", 500, {}, 0},
        // Its quadratic would overflow to infinity; without a fitted gain it deviates by nothing.
        {"a window line without a PRT value", 500, {}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Series s = orbit(2000, c.peak);
        push(s, c.pushes);
        if (c.noPrtLine != 0) s.p[c.noPrtLine] = kFill;
        bool found = true;
        ASSERT_EQ(expected_cleared(s, found), std::set<int>{});
        ASSERT_FALSE(found);
        const Outcome o = run(s);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.mask, s.mask);
        EXPECT_EQ(o.nightOnly, 7);
        EXPECT_EQ(o.output, std::vector<std::string>{});
    }
}

TEST(AvhrrSolar, CoreSpanDecidesWhatTheRefitMaySee)
{
    // Only lines 1000..1010 (in a window) in the mask; line 1005 far off the curve and
    // lines 1000 and 1010 at 4.1 or 3.9 rms. At 4.1 the core span is 1000..1010, the
    // refit has no line and the failure path follows; at 3.9 it is line 1005 alone.
    for (const double edge : {4.1, 3.9}) {
        SCOPED_TRACE(edge);
        Series s = orbit(2000, 500);
        push(s, {{1005, 1005, 50.0}, {1000, 1000, edge}, {1010, 1010, edge}});
        for (int i = 1; i <= s.n; ++i) s.mask[i] = i >= 1000 && i <= 1010;
        const Outcome o = run(s);
        if (edge > 4.0) {
            EXPECT_TRUE(o.result);
            EXPECT_EQ(o.output, concat({kBanner, warning("No good data", "Get_Poly_Coefs"), failure_warnings()}));
            EXPECT_EQ(o.nightOnly, 0);
            EXPECT_EQ(cleared_lines(s, o), lines_of({{1000, 1010}}));
        } else {
            EXPECT_FALSE(o.result);
            ASSERT_GE(o.output.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(o.output.begin(), o.output.begin() + 3), kBanner);
        }
    }
}

TEST(AvhrrSolar, NightOnlyFlagFromThePrtSpread)
{
    // Zenith falling steadily from 150 to 30: one window (50..121) over lines 243..833,
    // night up to line 500. Lines 600..605 pushed far off, so lines 450..755 are cleared;
    // what is left of the mask decides the flag.
    struct Case {
        const char* what;
        double nightTop;  // night PRT values span 0.75 to this, day ones 0.5 to 1
        std::function<bool(int)> initialMask;
        int nightOnly;
    };
    const std::vector<Case> cases = {
        {"spread ratio exactly 0.5", 1.0, [](int) { return true; }, 1},
        {"spread ratio a little below 0.5", 0.99, [](int) { return true; }, 0},
        {"no night line left", 1.0, [](int i) { return i > 500; }, 0},
        {"neither night nor day line left", 1.0, [](int i) { return i >= 450 && i <= 755; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Series s(1000);
        for (int i = 1; i <= s.n; ++i) {
            s.z[i] = 150.0f - 120.0f * static_cast<float>(i - 1) / 999.0f;
            const float frac = static_cast<float>((i - 1) % 50) / 49.0f;
            s.p[i] = s.z[i] > 90.0f ? 0.75f + static_cast<float>(c.nightTop - 0.75) * frac : 0.5f + 0.5f * frac;
            s.mask[i] = c.initialMask(i) ? 1 : 0;
        }
        const auto likely = likely_lines(s);
        for (int i = 1; i <= s.n; ++i)
            s.g[i] = static_cast<float>(true_gain(s.p[i]) + (likely[i] ? 0.0 : 1e-3 * wobble(i)));
        push(s, {{600, 605, 50.0}});
        // Only lines still in the mask can be cleared.
        const auto inMask = [&s](const std::set<int>& lines) {
            std::set<int> kept;
            for (int i : lines)
                if (s.mask[i]) kept.insert(i);
            return kept;
        };
        bool found = false;
        const std::set<int> want = inMask(expected_cleared(s, found));
        ASSERT_EQ(want, inMask(lines_of({{450, 755}}))) << "fixture";

        const Outcome o = run(s);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(cleared_lines(s, o), want);
        EXPECT_EQ(expected_night_only(s, o.mask), c.nightOnly) << "fixture";
        EXPECT_EQ(o.nightOnly, c.nightOnly);
        EXPECT_EQ(o.output, c.nightOnly ? kBanner : concat({kBanner, {kCannotNight}}));
    }
}

TEST(AvhrrSolar, FailedFirstFitClearsExactlyTheWindowLines)
{
    // All PRT values 0: the normal matrix has a single non-zero element, the first fit
    // is singular, and the failure path clears the lines the windows hold.
    struct Case {
        const char* what;
        std::function<float(int)> zenith;
        bool discriminatesTies;
    };
    const auto wave = [](int peak) {
        return [peak](int i) {
            return static_cast<float>(90.0 + 60.0 * std::cos(2.0 * std::numbers::pi * (i - peak) / 1000.0));
        };
    };
    const std::vector<Case> cases = {
        {"hi before lo", wave(250), false},
        {"lo before hi", wave(750), false},
        // Zenith held at 100 around its top and at 60 around its bottom: hi is the last line
        // of the top, lo the first of the bottom, and the plateau lines between lie in the
        // falling window (50..121) while the others lie in a rising one (110..121).
        {"ties: last of the largest, first of the smallest",
         [](int i) {
             const double z = 80.0 + 25.0 * std::cos(2.0 * std::numbers::pi * (i - 250) / 1000.0);
             return static_cast<float>(std::clamp(z, 60.0, 100.0));
         },
         true},
        {"every zenith missing: no window line", [](int) { return kFill; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Series s(1000);
        for (int i = 1; i <= s.n; ++i) {
            s.z[i] = c.zenith(i);
            s.g[i] = 0.3f;
            s.p[i] = 0.0f;
        }
        const auto likely = likely_lines(s);
        if (c.discriminatesTies) {
            ASSERT_NE(likely, likely_lines(s, false, true)) << "fixture";
            ASSERT_NE(likely, likely_lines(s, true, false)) << "fixture";
        }
        std::set<int> want;
        for (int i = 1; i <= s.n; ++i)
            if (likely[i]) want.insert(i);
        const Outcome o = run(s);
        EXPECT_TRUE(o.result);
        EXPECT_EQ(cleared_lines(s, o), want);
        EXPECT_EQ(o.nightOnly, 0);
        EXPECT_EQ(o.output, concat({warning("Singular matrix", "gaussj"), failure_warnings()}));
    }
}

TEST(AvhrrSolar, FailedRefitAndTooFewFitLines)
{
    {
        SCOPED_TRACE("refit with one line: the window lines go, the others stay");
        Series s(1000);
        for (int i = 1; i <= s.n; ++i) {
            s.z[i] = 150.0f - 120.0f * static_cast<float>(i - 1) / 999.0f;
            s.p[i] = static_cast<float>(0.6 + 0.4 * (i % 37) / 36.0);
            s.mask[i] = (i == 10 || (i >= 600 && i <= 605)) ? 1 : 0;
        }
        const auto likely = likely_lines(s);
        for (int i = 1; i <= s.n; ++i)
            s.g[i] = static_cast<float>(true_gain(s.p[i]) + (likely[i] ? 0.0 : 1e-3 * wobble(i)));
        push(s, {{600, 605, 50.0}});
        const Outcome o = run(s);
        EXPECT_TRUE(o.result);
        EXPECT_EQ(cleared_lines(s, o), lines_of({{600, 605}}));
        EXPECT_EQ(o.mask[10], 1);
        EXPECT_EQ(o.nightOnly, 0);
        EXPECT_EQ(o.output, concat({kBanner, warning("No good data", "Get_Poly_Coefs"), failure_warnings()}));
    }
    {
        SCOPED_TRACE("one line outside the windows ends the run");
        Series s(50);
        for (int i = 1; i <= s.n; ++i) {
            s.z[i] = i == 1 ? 30.0f : 115.0f;
            s.g[i] = 0.3f;
            s.p[i] = 0.8f;
        }
        auto mask = to_array(s.mask);
        std::int32_t night = 1;
        Capture cap;
        const auto stop = stop_of(
            [&] { L1b::remove_solar_entries(s.n, to_array(s.z), to_array(s.g), to_array(s.p), mask, night); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: No good data for solar contamination", "Remove_Solar_Entries"));
    }
}

TEST(AvhrrSolar, LineWithoutAFittedGainKeepsTheRmsFinite)
{
    // Squared gains 1, 1, 0, 0, 0 at PRT values 0, 1, 0.3, 0.7, 0.5: the quadratic of
    // the fit is negative at 0.5. The sixth line, in a window, lies far off the curve.
    Series s(6);
    const float p[] = {0.0f, 1.0f, 0.3f, 0.7f, 0.5f, 1.0f};
    const float g[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 51.0f};
    for (int i = 1; i <= 6; ++i) {
        s.p[i] = p[i - 1];
        s.g[i] = g[i - 1];
        s.z[i] = i <= 5 ? 30.0f : 115.0f;
    }
    const auto five = [](int i) { return i <= 5; };
    const Curve cv = fit_curve(s, five);
    double f = 0.0;
    ASSERT_FALSE(cv.at(0.5, f)) << "fixture: negative quadratic at 0.5";
    const auto [rms, maxdev] = residuals(s, cv, five);
    ASSERT_TRUE(std::isfinite(rms) && rms > 0.0 && 10.0 * rms < 40.0);

    {
        SCOPED_TRACE("get_poly_coefs");
        std::vector<std::int32_t> m = {0, 1, 1, 1, 1, 1, 0};
        float gotRms = -1.0f, gotMax = -1.0f;
        std::array<float, 3> coefs{};
        EXPECT_FALSE(L1b::get_poly_coefs(6, to_array(s.p), to_array(s.g), to_array(m), gotRms, gotMax, coefs));
        EXPECT_NEAR(gotRms, rms, 1e-4);
        EXPECT_NEAR(gotMax, maxdev, 1e-4);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(coefs[j], cv.c[j], 1e-3);
    }
    {
        SCOPED_TRACE("remove_solar_entries: the deviating line is found");
        const Outcome o = run(s);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.output, kBanner);
        EXPECT_EQ(cleared_lines(s, o), lines_of({{1, 6}})) << "the wide span widened over the whole span";
        EXPECT_EQ(o.nightOnly, 1) << "neither night nor day lines left";
    }
}

TEST(AvhrrSolar, GetPolyCoefs)
{
    struct Case {
        const char* what;
        double sign;
    };
    for (const Case c : {Case{"positive gains", 1.0}, Case{"negative gains", -1.0}}) {
        SCOPED_TRACE(c.what);
        Series s(300);
        for (int i = 1; i <= s.n; ++i) {
            s.p[i] = static_cast<float>(0.6 + 0.4 * (i - 1) / 299.0);
            s.g[i] = static_cast<float>(c.sign * (true_gain(s.p[i]) + 1e-3 * wobble(i)));
            s.mask[i] = i % 7 != 0;  // every seventh line left out
        }
        s.g[14] = 99.0f;  // not in the mask: must not count
        const auto take = [&](int i) { return s.mask[i] != 0; };
        const Curve cv = fit_curve(s, take);
        ASSERT_EQ(cv.sign, c.sign);
        const auto [rms, maxdev] = residuals(s, cv, take);
        float gotRms = 0.0f, gotMax = 0.0f;
        std::array<float, 3> coefs{};
        EXPECT_FALSE(
            L1b::get_poly_coefs(s.n, to_array(s.p), to_array(s.g), to_array(s.mask), gotRms, gotMax, coefs));
        const double tol = 8.0 * cv.cond * std::numeric_limits<float>::epsilon() * 0.1;
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(coefs[j], cv.c[j], tol) << "coefficient " << j + 1;
        EXPECT_NEAR(gotRms, rms, 0.02 * rms);
        EXPECT_NEAR(gotMax, maxdev, 0.05 * maxdev);
    }
    {
        SCOPED_TRACE("one line in the mask");
        Series s(5);
        for (int i = 1; i <= 5; ++i) s.p[i] = s.g[i] = 0.5f, s.mask[i] = i == 3;
        float rms = -1.0f, maxdev = -1.0f;
        std::array<float, 3> coefs = {7.0f, 8.0f, 9.0f};
        Capture cap;
        EXPECT_TRUE(L1b::get_poly_coefs(5, to_array(s.p), to_array(s.g), to_array(s.mask), rms, maxdev, coefs));
        EXPECT_EQ(cap.lines(), warning("No good data", "Get_Poly_Coefs"));
        EXPECT_EQ(rms, 0.0f);
        EXPECT_EQ(maxdev, 0.0f);
        EXPECT_EQ(coefs, (std::array<float, 3>{7.0f, 8.0f, 9.0f}));
    }
}

}  // namespace HESK_TEST_FILE
