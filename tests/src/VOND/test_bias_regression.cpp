// Least-squares fit of bias functions and the Gauss-Jordan solver.
#include <cmath>

#include "test_bias_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace bias_test;

class BiasRegression : public BiasTest {};

// Observation matrix of nobs columns with y = c1 + sum c_k x_k(j).
hesk::Array<double, 2> plane(const std::vector<double>& c, std::int32_t nobs,
                             const std::function<double(int, int)>& x)
{
    const auto nvars = static_cast<std::int32_t>(c.size());
    hesk::Array<double, 2> data(nvars, nobs);
    for (int j = 1; j <= nobs; ++j) {
        double y = c[0];
        for (int k = 2; k <= nvars; ++k) {
            data(k, j) = x(k, j);
            y += c[static_cast<std::size_t>(k - 1)] * data(k, j);
        }
        data(1, j) = y;
    }
    return data;
}

TEST_F(BiasRegression, StraightLineThroughThreePoints)
{
    // y = 3 + 2 x over x = 1, 2, 3.
    hesk::Array<double, 2> data(2, 3);
    for (int j = 1; j <= 3; ++j) {
        data(2, j) = j;
        data(1, j) = 3.0 + 2.0 * j;
    }
    double c[2] = {99.0, 99.0};
    ASSERT_TRUE(rbc::radbias_regression(data, 3, 2, std::span<double>(c, 2)));
    EXPECT_NEAR(c[0], 3.0, 1e-12);
    EXPECT_NEAR(c[1], 2.0, 1e-12);
}

TEST_F(BiasRegression, ExactFitOfEveryPredictorCount)
{
    // Predictors shaped like the bias predictors: D, T, S, T*D, D*S, V, A, G.
    auto x = [](int k, int j) {
        const double D = -2.0 + 0.37 * (j % 11);
        const double T = 275.0 + 0.5 * (j % 37);
        const double S = 0.05 * (j % 7);
        switch (k) {
            case 2: return D;
            case 3: return T;
            case 4: return S;
            case 5: return T * D;
            case 6: return D * S;
            case 7: return 0.01 * (j % 13);
            case 8: return 0.1 * std::sin(j);
            default: return 0.2 * std::cos(0.5 * j);
        }
    };
    const std::vector<std::vector<double>> cases = {
        {-16.0, 0.0625},
        {0.5, 0.01, -0.25, 0.002},
        {1.5, 0.2, -0.01, 0.8, 0.003, -0.4},
        {1.5, 0.2, -0.01, 0.8, 0.003, -0.4, 2.0, 0.7, -1.1},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<std::int32_t>(c.size());
        // For two and four coefficients the predictors are T, and T, S, T*S.
        std::function<double(int, int)> xs = x;
        if (n == 2) xs = [&](int, int j) { return x(3, j); };
        if (n == 4)
            xs = [&](int k, int j) { return k == 2 ? x(3, j) : k == 3 ? x(4, j) : x(3, j) * x(4, j); };
        const auto data = plane(c, 500, xs);
        std::vector<double> got(c.size(), 0.0);
        ASSERT_TRUE(rbc::radbias_regression(data, 500, n, std::span<double>(got))) << n;
        for (std::size_t k = 0; k < c.size(); ++k)
            EXPECT_NEAR(got[k], c[k], 1e-7 * (1.0 + std::fabs(c[k]))) << "nVars " << n << " coefficient " << k + 1;
    }
}

// The terms of a regression in T (near 290 K) bring intercepts in the hundreds; the
// fit gives them, and the slopes, to nearly the last digits. The coefficients are of the
// size an ordinary image gives (four and six coefficients), the predictors spread as over
// a sample scene: T over 8 K, S from 0.42 to 0.94, D over 3 K.
TEST_F(BiasRegression, TermsInTemperatureGiveInterceptsInTheHundredsExactly)
{
    auto x = [](int k, int j, int nvars) {
        const double T = 287.0 + 8.0 * ((j * 37) % 1000) / 1000.0;
        const double S = 0.42 + 0.52 * ((j * 11) % 997) / 997.0;
        const double D = 0.5 + 3.0 * ((j * 7) % 991) / 991.0;
        if (nvars == 4) return k == 2 ? T : k == 3 ? S : T * S;
        switch (k) {
            case 2: return D;
            case 3: return T;
            case 4: return S;
            case 5: return T * D;
            default: return D * S;
        }
    };
    const std::vector<std::vector<double>> cases = {
        {-160.6, 0.5542, 380.25, -1.3125},
        {-743.2, 41.3, 2.5625, -11.75, -0.14, 0.875},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<std::int32_t>(c.size());
        const auto data = plane(c, 20000, [&](int k, int j) { return x(k, j, n); });
        std::vector<double> got(c.size(), 0.0);
        rbc::RegressionFault fault;
        ASSERT_TRUE(rbc::radbias_regression(data, 20000, n, std::span<double>(got), &fault))
            << n << " " << static_cast<int>(fault.kind) << " " << fault.value;
        for (std::size_t k = 0; k < c.size(); ++k)
            EXPECT_NEAR(got[k], c[k], 1e-9 * (1.0 + std::fabs(c[k]))) << "nVars " << n << " coefficient " << k + 1;
    }
}

// What the pixels cannot determine gives no fit, and says why: the kind of fault, the
// predictor's row, and its figure.
TEST_F(BiasRegression, FitsThePixelsDoNotDetermineAreRefused)
{
    using Kind = rbc::RegressionFault::Kind;
    // y = 1 + 2 x2 + 3 x3 over 50 pixels; x2 varies, x3 as the case makes it.
    auto x2 = [](int j) { return 280.0 + 0.25 * (j % 17); };
    const struct {
        const char* name;
        std::function<double(int)> x3;
        std::int32_t nobs;
        std::vector<double> min_spread;  // by row, element row - 1
        Kind kind;
        std::int32_t row;
        double value;  // the figure, when it is exact (negative: not checked)
    } cases[] = {
        {"predictor zero everywhere", [](int) { return 0.0; }, 50, {}, Kind::NoSpread, 3, 0.0},
        {"predictor constant", [](int) { return 0.4; }, 50, {}, Kind::NoSpread, 3, 0.0},
        // Standard deviation of 0.001 (j odd) and -0.001 (j even) around 0.4: 0.001.
        {"spread below its minimum", [](int j) { return 0.4 + (j % 2 ? 0.001 : -0.001); }, 50, {0, 0, 0.002},
         Kind::SmallSpread, 3, 0.001},
        {"spread above its minimum", [](int j) { return 0.4 + (j % 2 ? 0.001 : -0.001); }, 50, {0, 0, 0.00099},
         Kind::None, 0, -1},
        {"predictors dependent", [&](int j) { return 2.0 * x2(j) + 1.0; }, 50, {}, Kind::Condition, 0, -1},
        // x3 = x2 -+ 1e-5: correlation r = 1 - 3.4e-11 with x2 (spread 1.2), a condition
        // number (1 + r) / (1 - r) near 5.8e10.
        {"predictors nearly dependent", [&](int j) { return x2(j) + (j % 2 ? 1e-5 : -1e-5); }, 50, {},
         Kind::Condition, 0, -1},
        // x3 = x2 -+ 1e-3: a condition number near 5.8e6, told apart.
        {"predictors dependent to one part in 1000", [&](int j) { return x2(j) + (j % 2 ? 1e-3 : -1e-3); }, 50, {},
         Kind::None, 0, -1},
        {"fewer pixels than coefficients", [](int j) { return 0.1 * j * j; }, 2, {}, Kind::TooFewPixels, 0, -1},
        {"predictor not a number", [](int j) { return j == 7 ? std::nan("") : 0.1 * j; }, 50, {}, Kind::NotFinite, 3,
         -1},
    };
    for (const auto& c : cases) {
        auto data = plane({1.0, 2.0, 3.0}, c.nobs, [&](int k, int j) { return k == 2 ? x2(j) : c.x3(j); });
        double got[3] = {9, 9, 9};
        rbc::RegressionFault fault;
        const bool ok = rbc::radbias_regression(data, c.nobs, 3, std::span<double>(got, 3), &fault,
                                                std::span<const double>(c.min_spread));
        EXPECT_EQ(ok, c.kind == Kind::None) << c.name;
        EXPECT_EQ(fault.kind, c.kind) << c.name;
        EXPECT_EQ(fault.row, c.row) << c.name;
        if (c.value >= 0) {
            EXPECT_NEAR(fault.value, c.value, 1e-12) << c.name;
        }
        if (c.kind == Kind::Condition) {
            EXPECT_GT(fault.value, rbc::kMaxScaledCondition) << c.name;
        }
        if (ok) {
            EXPECT_NEAR(got[0], 1.0, 1e-6) << c.name;
            EXPECT_NEAR(got[1], 2.0, 1e-6) << c.name;
            EXPECT_NEAR(got[2], 3.0, 1e-6) << c.name;
        }
    }
    // The solver's own warning is not written: the caller names the channel.
    EXPECT_EQ(log().find("Singular matrix"), std::string::npos) << log();
}

// A fit whose coefficients break the history's rule is not made: y = 1e31 x2.
TEST_F(BiasRegression, CoefficientBeyondTheHistorysRuleIsRefused)
{
    auto data = plane({0.0, 1e31}, 10, [](int, int j) { return 1.0 + j; });
    double got[2] = {};
    rbc::RegressionFault fault;
    EXPECT_FALSE(rbc::radbias_regression(data, 10, 2, std::span<double>(got, 2), &fault));
    EXPECT_EQ(fault.kind, rbc::RegressionFault::Kind::Coefficient);
    EXPECT_EQ(fault.row, 2);
    EXPECT_NEAR(fault.value, 1e31, 1e17);
}

// The rule the history's reader and the estimation share.
TEST_F(BiasRegression, CoefficientRule)
{
    const struct {
        double value;
        const char* fault;
    } cases[] = {
        {0.0, nullptr},
        {-743.1961094528804, nullptr},  // the intercept of an ordinary fit of six coefficients
        {46466.0, nullptr},             // an earlier build's fit of a scene at nadir
        {1e30, nullptr},
        {-1e30, nullptr},
        {1.0000000000000002e30, " is beyond -1e+30 to 1e+30: "},
        {-1.8e307, " is beyond -1e+30 to 1e+30: "},
        {std::nan(""), " is not finite: "},
        {-HUGE_VAL, " is not finite: "},
    };
    for (const auto& c : cases) {
        const char* got = rbc::bias_coefficient_fault(c.value);
        EXPECT_EQ(std::string(got ? got : "(none)"), std::string(c.fault ? c.fault : "(none)")) << c.value;
    }
}

TEST_F(BiasRegression, NoObservationsIsSingular)
{
    hesk::Array<double, 2> data(2, 0);
    double c[2] = {};
    rbc::RegressionFault fault;
    EXPECT_FALSE(rbc::radbias_regression(data, 0, 2, std::span<double>(c, 2), &fault));
    EXPECT_EQ(fault.kind, rbc::RegressionFault::Kind::TooFewPixels);
}

TEST_F(BiasRegression, GaussJordanSolvesAndInvertsWithZeroDiagonal)
{
    // Zero diagonal forces row exchanges.
    const double m[3][3] = {{0, 2, 1}, {1, 0, 3}, {4, 1, 0}};
    const double x[3] = {1, 2, 3};
    hesk::Table2<double, 9, 9> a{};
    double b[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a(i + 1, j + 1) = m[i][j];
            b[i] += m[i][j] * x[j];
        }
    ASSERT_TRUE(rbc::gaussj(3, a, std::span<double>(b, 3)));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-12);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += m[i][k] * a(k + 1, j + 1);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
}

TEST_F(BiasRegression, GaussJordanReportsDependentRows)
{
    hesk::Table2<double, 9, 9> a{};
    a(1, 1) = 1;
    a(1, 2) = 2;
    a(2, 1) = 2;
    a(2, 2) = 4;
    double b[2] = {1, 2};
    EXPECT_FALSE(rbc::gaussj(2, a, std::span<double>(b, 2)));
    EXPECT_NE(log().find("Singular matrix in guassj"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
