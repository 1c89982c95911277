// Stream quadrature, factorials and Legendre functions of the scattering solution,
// against closed forms and integrals computed here independently.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "common/HeskArray.hpp"
#include "srt/SRT_Utility.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace su = SRT_Utility;

namespace {

constexpr double kSentinel = -777.0;

// Composite Simpson rule on [a, b] with 2n intervals; for the polynomials below its
// error is far under the tolerances used.
double simpson(const std::function<double(double)>& f, double a, double b, int n = 2000)
{
    const double h = (b - a) / (2 * n);
    double s = f(a) + f(b);
    for (int i = 1; i < 2 * n; ++i) s += f(a + i * h) * (i % 2 == 1 ? 4.0 : 2.0);
    return s * h / 3.0;
}

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Associated Legendre functions P(l, m, x) without the (-1)^m factor, written out.
double assoc_closed(int l, int m, double x)
{
    const double s = std::sqrt(1.0 - x * x);
    const int key = 10 * l + m;
    switch (key) {
    case 0: return 1.0;
    case 10: return x;
    case 11: return s;
    case 20: return 0.5 * (3 * x * x - 1);
    case 21: return 3 * x * s;
    case 22: return 3 * (1 - x * x);
    case 30: return 0.5 * (5 * x * x * x - 3 * x);
    case 31: return 1.5 * (5 * x * x - 1) * s;
    case 32: return 15 * x * (1 - x * x);
    case 33: return 15 * s * s * s;
    case 40: return (35 * std::pow(x, 4) - 30 * x * x + 3) / 8;
    case 41: return 2.5 * (7 * x * x * x - 3 * x) * s;
    case 42: return 7.5 * (7 * x * x - 1) * (1 - x * x);
    case 43: return 105 * x * s * s * s;
    case 44: return 105 * std::pow(1 - x * x, 2);
    case 50: return (63 * std::pow(x, 5) - 70 * x * x * x + 15 * x) / 8;
    case 55: return 945 * std::pow(s, 5);
    default: ADD_FAILURE() << "no closed form for " << l << "," << m; return 0.0;
    }
}

}  // namespace

// Nodes and weights for 1 to 4 streams: the closed-form Gauss-Legendre values on
// (0, 1), ascending nodes, unit weight sum, and exact integrals of x^k up to k = 2n - 1
// (one degree more is no longer exact).
TEST(StreamQuadrature, GaussLegendreOnUnitInterval)
{
    const double r35 = std::sqrt(3.0 / 5.0);
    const double a4 = std::sqrt(3.0 / 7.0 - 2.0 / 7.0 * std::sqrt(6.0 / 5.0));
    const double b4 = std::sqrt(3.0 / 7.0 + 2.0 / 7.0 * std::sqrt(6.0 / 5.0));
    const double wa = (18.0 + std::sqrt(30.0)) / 72.0;
    const double wb = (18.0 - std::sqrt(30.0)) / 72.0;
    struct Case {
        int n;
        std::vector<double> x, w;
    };
    const Case cases[] = {
        {1, {0.5}, {1.0}},
        {2, {0.21132486540518713, 0.7886751345948129}, {0.5, 0.5}},
        {3, {(1 - r35) / 2, 0.5, (1 + r35) / 2}, {5.0 / 18, 8.0 / 18, 5.0 / 18}},
        {4, {(1 - b4) / 2, (1 - a4) / 2, (1 + a4) / 2, (1 + b4) / 2}, {wb, wa, wa, wb}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        std::array<double, 6> x, w;
        x.fill(kSentinel);
        w.fill(kSentinel);
        su::double_gauss_quadrature(c.n, x, w);
        double sum = 0.0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(x[i], c.x[i], 1e-15);
            EXPECT_NEAR(w[i], c.w[i], 1e-14);
            if (i > 0) {
                EXPECT_LT(x[i - 1], x[i]);
            }
            sum += w[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
        EXPECT_EQ(x[c.n], kSentinel);
        EXPECT_EQ(w[c.n], kSentinel);
        for (int k = 0; k <= 2 * c.n; ++k) {
            double q = 0.0;
            for (int i = 0; i < c.n; ++i) q += w[i] * std::pow(x[i], k);
            if (k <= 2 * c.n - 1) {
                EXPECT_NEAR(q, 1.0 / (k + 1), 1e-14) << "degree " << k;
            } else {
                EXPECT_GT(std::fabs(q - 1.0 / (k + 1)), 1e-6) << "degree " << k;
            }
        }
    }
}

// No streams, or arrays shorter than the stream count: nothing is written.
TEST(StreamQuadrature, WritesNothingItCannotHold)
{
    std::array<double, 3> x, w;
    for (const int n : {0, -2}) {
        x.fill(kSentinel);
        w.fill(kSentinel);
        su::double_gauss_quadrature(n, x, w);
        EXPECT_EQ(x[0], kSentinel);
        EXPECT_EQ(w[0], kSentinel);
    }
    x.fill(kSentinel);
    w.fill(kSentinel);
    su::double_gauss_quadrature(4, x, w);
    EXPECT_EQ(x[0], kSentinel);
    std::array<double, 4> w4;
    su::double_gauss_quadrature(4, x, w4);
    EXPECT_EQ(x[2], kSentinel);
}

TEST(Gamma2, FactorialsAndNegativeArgument)
{
    const std::pair<int, double> cases[] = {{0, 1.0}, {1, 1.0}, {2, 2.0}, {5, 120.0}, {10, 3628800.0},
                                            {12, 479001600.0}};
    for (const auto& [n, f] : cases) EXPECT_EQ(su::gamma2(n), f) << n;

    srt_test::StdoutCapture out;
    EXPECT_EQ(su::gamma2(-3), 1.0);
    ASSERT_EQ(out.lines().size(), 1u);
    EXPECT_EQ(out.lines()[0], "  wrong input in gamma function  -3");
}

// Every normalised function up to degree 5 against the closed forms times
// sqrt((l-m)!/(l+m)!), at several arguments, and the Part's value at x = 0.
TEST(LegendreM, ClosedForms)
{
    const std::pair<int, int> lm[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {1, 1}, {2, 1}, {3, 1},
                                      {4, 1}, {2, 2}, {3, 2}, {4, 2}, {3, 3}, {4, 3}, {4, 4}, {5, 5}};
    for (const double x : {-0.93, -0.4, 0.0, 0.27, 0.81, 1.0}) {
        for (int m = 0; m <= 5; ++m) {
            std::array<double, 7> P;
            P.fill(kSentinel);
            su::legendre_m(m, 5, x, P);
            for (int l = 0; l < m; ++l) EXPECT_EQ(P[l], kSentinel) << "row below m kept: l " << l << " m " << m;
            EXPECT_EQ(P[6], kSentinel);
            for (const auto& [l, mm] : lm) {
                if (mm != m) continue;
                const double expect = std::sqrt(factorial(l - m) / factorial(l + m)) * assoc_closed(l, m, x);
                // The recurrence's square roots are single precision.
                EXPECT_NEAR(P[l], expect, 1e-6 * (1.0 + std::fabs(expect))) << "l " << l << " m " << m << " x " << x;
            }
        }
    }
    std::array<double, 3> P{};
    su::legendre_m(1, 2, 0.0, P);
    EXPECT_DOUBLE_EQ(P[1], 0.7071067811865476);
    EXPECT_EQ(P[2], 0.0);
}

// Integral of the square over (-1, 1) is 2 / (2l + 1) for every order up to degree 6;
// functions of one order and different degrees are orthogonal.
TEST(LegendreM, NormalisationAndOrthogonality)
{
    for (int m = 0; m <= 6; ++m) {
        for (int l = m; l <= 6; ++l) {
            const auto value = [m](int deg) {
                return [m, deg](double x) {
                    std::array<double, 7> P{};
                    su::legendre_m(m, 6, x, P);
                    return P[deg];
                };
            };
            const auto sq = [&](double x) { return value(l)(x) * value(l)(x); };
            EXPECT_NEAR(simpson(sq, -1.0, 1.0), 2.0 / (2 * l + 1), 1e-6) << "l " << l << " m " << m;
            if (l > m) {
                const auto cross = [&](double x) { return value(l)(x) * value(m)(x); };
                EXPECT_NEAR(simpson(cross, -1.0, 1.0), 0.0, 1e-6) << "l " << l << " m " << m;
            }
        }
    }
}

// Highest degree below the order: P(0..n) are zeroed and nothing above is touched; a
// negative degree or a too-short array writes nothing.
TEST(LegendreM, DegreeBelowOrderAndShortArrays)
{
    std::array<double, 5> P;
    P.fill(kSentinel);
    su::legendre_m(4, 2, 0.3, P);
    EXPECT_EQ(P[0], 0.0);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_EQ(P[2], 0.0);
    EXPECT_EQ(P[3], kSentinel);

    P.fill(kSentinel);
    su::legendre_m(0, -1, 0.3, P);
    su::legendre_m(0, 6, 0.3, P);
    su::legendre_m(-1, 3, 0.3, P);
    for (const double v : P) EXPECT_EQ(v, kSentinel);
}

// Ordinary polynomials against closed forms; the rank-1 form gives each argument's
// column; degree 1 writes P(0) and P(1).
TEST(LegendrePolynomials, ScalarAndRankOne)
{
    const std::array<double, 4> xs = {-0.8, -0.1, 0.35, 0.99};
    hesk::Array<double, 2> R;
    R.allocate_bounds({0, 1}, {5, 4});
    su::legendre_rank1(5, 4, xs, R);
    for (int j = 1; j <= 4; ++j) {
        const double x = xs[static_cast<std::size_t>(j - 1)];
        std::array<double, 6> P;
        su::legendre_scalar(5, x, P);
        for (int l = 0; l <= 5; ++l) {
            const double expect = assoc_closed(l, 0, x);
            EXPECT_NEAR(P[l], expect, 1e-14) << "l " << l << " x " << x;
            EXPECT_EQ(R(l, j), P[l]);
        }
    }
    std::array<double, 3> P;
    P.fill(kSentinel);
    su::legendre_scalar(1, 0.4, P);
    EXPECT_EQ(P[0], 1.0);
    EXPECT_EQ(P[1], 0.4);
    EXPECT_EQ(P[2], kSentinel);
    P.fill(kSentinel);
    su::legendre_scalar(3, 0.4, P);  // needs 4 values
    EXPECT_EQ(P[0], kSentinel);
}

}  // namespace HESK_TEST_FILE
