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

TEST_F(BiasRegression, PredictorThatIsZeroEverywhereIsSingular)
{
    auto data = plane({1.0, 2.0, 3.0}, 20, [](int k, int j) { return k == 2 ? 0.5 * j : 0.0; });
    double c[3] = {};
    EXPECT_FALSE(rbc::radbias_regression(data, 20, 3, std::span<double>(c, 3)));
    EXPECT_NE(log().find("WARNING  : Singular matrix in guassj"), std::string::npos) << log();
    EXPECT_NE(log().find(" ROUTINE - GAUSSJ"), std::string::npos);
    EXPECT_NE(log().find("  MODULE - VOND/VOND_RadianceBiasCorrect"), std::string::npos);
    for (double v : c) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(BiasRegression, NoObservationsIsSingular)
{
    hesk::Array<double, 2> data(2, 0);
    double c[2] = {};
    EXPECT_FALSE(rbc::radbias_regression(data, 0, 2, std::span<double>(c, 2)));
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
