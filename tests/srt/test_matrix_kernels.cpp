// The dense kernels of the scattering solution: matrix inverse and the eigen-solver of
// real matrices with real eigenvalues.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/HeskArray.hpp"
#include "common/HeskMatView.hpp"
#include "srt/SRT_Utility.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace su = SRT_Utility;
using Mat = hesk::Array<double, 2>;

namespace {

constexpr double kSentinel = -777.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Mat from_rows(const std::vector<std::vector<double>>& rows)
{
    const auto n = static_cast<int>(rows.size());
    const auto c = static_cast<int>(rows[0].size());
    Mat a(n, c);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= c; ++j) a(i, j) = rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
    return a;
}

Mat product(const Mat& a, const Mat& b)
{
    Mat c(a.size(1), b.size(2));
    for (int i = 1; i <= a.size(1); ++i)
        for (int j = 1; j <= b.size(2); ++j)
            for (int k = 1; k <= a.size(2); ++k) c(i, j) += a(i, k) * b(k, j);
    return c;
}

Mat transpose(const Mat& a)
{
    Mat t(a.size(2), a.size(1));
    for (int i = 1; i <= a.size(1); ++i)
        for (int j = 1; j <= a.size(2); ++j) t(j, i) = a(i, j);
    return t;
}

Mat random_matrix(int n, std::mt19937& rng, double spread = 1.0)
{
    std::uniform_real_distribution<double> u(-spread, spread);
    Mat a(n, n);
    for (double& v : a) v = u(rng);
    return a;
}

// S diag(lambda) S^-1 for a well-conditioned S = I + small random part.
Mat with_spectrum(const std::vector<double>& lambda, std::mt19937& rng)
{
    const auto n = static_cast<int>(lambda.size());
    Mat s = random_matrix(n, rng, 0.3);
    for (int i = 1; i <= n; ++i) s(i, i) += 1.0;
    Mat s_inv(n, n);
    EXPECT_EQ(su::matinv(s, s_inv), 0);
    Mat d(n, n);
    for (int i = 1; i <= n; ++i) d(i, i) = lambda[static_cast<std::size_t>(i - 1)];
    return product(product(s, d), s_inv);
}

double max_abs(const Mat& a)
{
    double m = 0.0;
    for (const double v : a) m = std::max(m, std::fabs(v));
    return m;
}

// Runs the eigen-solver on a copy of A0 and checks A0 V = V diag(e), unit columns and
// (when given) the eigenvalues as a set.
void expect_eigen_decomposition(const Mat& A0, const std::vector<double>& expected, double tol)
{
    const int n = static_cast<int>(A0.size(1));
    Mat A = A0, V(n, n);
    std::vector<double> e(static_cast<std::size_t>(n), kSentinel);
    ASSERT_EQ(su::asymtx(A, n, V, e), 0);
    const Mat AV = product(A0, V);
    const double scale = max_abs(A0);
    for (int j = 1; j <= n; ++j) {
        double len = 0.0;
        for (int i = 1; i <= n; ++i) {
            EXPECT_NEAR(AV(i, j), V(i, j) * e[static_cast<std::size_t>(j - 1)], tol * scale) << i << "," << j;
            len += V(i, j) * V(i, j);
        }
        EXPECT_NEAR(len, 1.0, 1e-13) << "column " << j;
    }
    // The columns are independent: V is invertible.
    Mat V_inv(n, n);
    EXPECT_EQ(su::matinv(V, V_inv), 0);
    if (!expected.empty()) {
        std::vector<double> got = e, want = expected;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol * scale) << i;
    }
}

}  // namespace

// A A^-1 = I for orders 1 to 10, including matrices that need row exchanges (zero
// diagonal); A is left as it was, and the inverse may overwrite A itself.
TEST(Matinv, InverseUpToOrderTen)
{
    std::mt19937 rng(11);
    for (int n = 1; n <= su::MATINV_MAX_ORDER; ++n) {
        for (const bool zero_diagonal : {false, true}) {
            SCOPED_TRACE("order " + std::to_string(n) + (zero_diagonal ? " zero diagonal" : ""));
            Mat A = random_matrix(n, rng);
            for (int i = 1; i <= n; ++i) A(i, i) = zero_diagonal ? 0.0 : A(i, i) + 2.0;
            if (zero_diagonal && n == 1) A(1, 1) = 0.5;
            const Mat A0 = A;
            Mat Ai(n, n);
            ASSERT_EQ(su::matinv(A, Ai), 0);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) EXPECT_EQ(A(i, j), A0(i, j));
            const Mat I1 = product(A, Ai), I2 = product(Ai, A);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) {
                    EXPECT_NEAR(I1(i, j), i == j ? 1.0 : 0.0, 1e-12);
                    EXPECT_NEAR(I2(i, j), i == j ? 1.0 : 0.0, 1e-12);
                }
            ASSERT_EQ(su::matinv(A, A), 0);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) EXPECT_NEAR(A(i, j), Ai(i, j), 1e-15 * (1 + std::fabs(Ai(i, j))));
        }
    }
    // A block of a larger array, through a view with its leading dimension.
    Mat big(4, 4);
    const Mat a2 = from_rows({{2.0, 1.0}, {1.0, 3.0}});
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) big(i + 1, j + 2) = a2(i, j);
    Mat r(2, 2);
    ASSERT_EQ(su::matinv(hesk::MatView<const double>(big).block(2, 3, 2, 2), r), 0);
    EXPECT_NEAR(r(1, 1), 0.6, 1e-15);
    EXPECT_NEAR(r(1, 2), -0.2, 1e-15);
    EXPECT_NEAR(r(2, 2), 0.4, 1e-15);
}

// The swap matrix pivots on row 2 and is its own inverse; a zero column, a pivot of
// 1e-41 in an otherwise perfect matrix, or a NaN make the matrix singular: status 3,
// the line on standard output, and the result equal to A.
TEST(Matinv, SwapAndSingularMatrices)
{
    {
        const Mat A = from_rows({{0.0, 1.0}, {1.0, 0.0}});
        Mat R(2, 2);
        srt_test::StdoutCapture out;
        EXPECT_EQ(su::matinv(A, R), 0);
        EXPECT_EQ(out.text(), "");
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) EXPECT_EQ(R(i, j), A(i, j));
    }
    const std::vector<std::vector<std::vector<double>>> singular = {
        {{1.0, 0.0, 2.0}, {4.0, 0.0, 5.0}, {7.0, 0.0, 8.0}},
        {{1e-41, 0.0}, {0.0, 1e-41}},
        {{kNaN, 1.0}, {1.0, 2.0}},
        {{1.0, 2.0}, {2.0, 4.0}},
    };
    for (const auto& rows : singular) {
        const Mat A = from_rows(rows);
        const int n = static_cast<int>(A.size(1));
        Mat R(n, n);
        R.fill(kSentinel);
        srt_test::StdoutCapture out;
        EXPECT_EQ(su::matinv(A, R), su::MATINV_SINGULAR);
        ASSERT_EQ(out.lines().size(), 1u);
        EXPECT_EQ(out.lines()[0], "   sigular matrix ");
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) EXPECT_TRUE(std::isnan(A(i, j)) ? std::isnan(R(i, j)) : R(i, j) == A(i, j));
    }
}

// Orders it cannot take and shapes that disagree: a failure with a message, the result
// untouched.
TEST(Matinv, RefusesShapesItCannotTake)
{
    struct Case {
        int rows, cols, res_rows, res_cols;
    };
    const Case cases[] = {{11, 11, 11, 11}, {3, 2, 3, 2}, {3, 3, 2, 2}, {3, 3, 3, 4}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        Mat A(std::max(c.rows, 1), std::max(c.cols, 1));
        A.fill(1.0);
        for (int i = 1; i <= std::min(c.rows, c.cols); ++i) A(i, i) = 5.0;
        Mat R(std::max(c.res_rows, 1), std::max(c.res_cols, 1));
        R.fill(kSentinel);
        srt_test::StdoutCapture out;
        EXPECT_EQ(su::matinv(hesk::MatView<const double>(A.data(), c.rows, c.cols),
                             hesk::MatView<double>(R.data(), c.res_rows, c.res_cols)),
                  su::MATINV_BAD_INPUT);
        ASSERT_EQ(out.lines().size(), 1u);
        EXPECT_NE(out.lines()[0].find("matinv(FAILURE)"), std::string::npos);
        for (const double v : R) EXPECT_EQ(v, kSentinel);
    }
}

// Orders 3 to 10 with known real spectra (close and spread eigenvalues, negative ones,
// badly scaled rows that the balancing must even out), and products of two symmetric
// positive definite matrices as the layer operator forms them.
TEST(Asymtx, RealSpectra)
{
    std::mt19937 rng(5);
    for (int n = 3; n <= 10; ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        std::vector<double> lambda;
        for (int i = 1; i <= n; ++i) lambda.push_back(-2.0 + 0.7 * i + 0.01 * (i % 3));
        const Mat A = with_spectrum(lambda, rng);
        expect_eigen_decomposition(A, lambda, 1e-10);

        // D A D^-1: same spectrum, entries spread over eight decades.
        Mat S = A;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) S(i, j) *= std::pow(10.0, (i - j) * 4.0 / n);
        expect_eigen_decomposition(S, lambda, 1e-10);

        Mat P = random_matrix(n, rng), Q = random_matrix(n, rng);
        Mat PP = product(P, transpose(P)), QQ = product(Q, transpose(Q));
        for (int i = 1; i <= n; ++i) {
            PP(i, i) += 0.5;
            QQ(i, i) += 0.5;
        }
        expect_eigen_decomposition(product(PP, QQ), {}, 1e-11);
    }
}

// Rows and columns that isolate eigenvalues (pushed aside by the balancing) around a
// general block: the spectrum is the isolated diagonal entries plus the block's.
TEST(Asymtx, IsolatedRowsAndColumns)
{
    std::mt19937 rng(8);
    const Mat B = with_spectrum({0.5, 1.5, -1.0}, rng);
    // Block upper triangular T = [a * * ; 0 B * ; 0 0 c], then rows and columns permuted.
    Mat T(5, 5);
    T(1, 1) = 3.0;
    T(5, 5) = -2.5;
    for (int j = 2; j <= 5; ++j) T(1, j) = 0.3 * j;
    for (int i = 2; i <= 4; ++i) {
        for (int j = 2; j <= 4; ++j) T(i, j) = B(i - 1, j - 1);
        T(i, 5) = 0.1 * i;
    }
    const std::array<int, 5> perm = {3, 5, 1, 4, 2};
    Mat A(5, 5);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            A(perm[static_cast<std::size_t>(i - 1)], perm[static_cast<std::size_t>(j - 1)]) = T(i, j);
    expect_eigen_decomposition(A, {3.0, -2.5, 0.5, 1.5, -1.0}, 1e-11);
    expect_eigen_decomposition(T, {3.0, -2.5, 0.5, 1.5, -1.0}, 1e-11);
}

// A diagonal matrix is isolated entirely: e is its diagonal in order, V the identity.
TEST(Asymtx, DiagonalOrderThree)
{
    Mat A = from_rows({{4.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, 2.5}});
    Mat V(3, 3);
    V.fill(kSentinel);
    std::array<double, 3> e;
    ASSERT_EQ(su::asymtx(A, 3, V, e), 0);
    EXPECT_EQ(e[0], 4.0);
    EXPECT_EQ(e[1], -1.0);
    EXPECT_EQ(e[2], 2.5);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(V(i, j), i == j ? 1.0 : 0.0);
}

// Orders 1 and 2 in closed form: the Part's small-divisor and general cases, and the
// zero matrix, whose eigenvectors are the unit vectors (not 0/0).
TEST(Asymtx, OrdersOneAndTwo)
{
    struct Case {
        std::vector<std::vector<double>> a;
        double e1, e2, v21, v12;
    };
    const double r2 = std::sqrt(2.0);
    const Case cases[] = {
        {{{2.0, 1.0}, {0.0, 2.0}}, 2.0, 2.0, 0.0, -1.0 / (1e-12 * 5.0)},
        {{{1.0, 1.0}, {1.0, 3.0}}, 2.0 - r2, 2.0 + r2, 1.0 / (2.0 - r2 - 3.0), 1.0 / (2.0 + r2 - 1.0)},
        {{{0.0, 0.0}, {0.0, 0.0}}, 0.0, 0.0, 0.0, 0.0},
        {{{5.0, 0.0}, {0.0, 5.0}}, 5.0, 5.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        Mat A = from_rows(c.a), V(2, 2);
        std::array<double, 2> e;
        ASSERT_EQ(su::asymtx(A, 2, V, e), 0);
        EXPECT_NEAR(e[0], c.e1, 1e-15);
        EXPECT_NEAR(e[1], c.e2, 1e-15);
        EXPECT_EQ(V(1, 1), 1.0);
        EXPECT_EQ(V(2, 2), 1.0);
        EXPECT_NEAR(V(2, 1), c.v21, 1e-14 * (1 + std::fabs(c.v21)));
        EXPECT_NEAR(V(1, 2), c.v12, 1e-14 * (1 + std::fabs(c.v12)));
    }
    Mat A = from_rows({{-4.5}}), V(1, 1);
    std::array<double, 1> e{};
    ASSERT_EQ(su::asymtx(A, 1, V, e), 0);
    EXPECT_EQ(e[0], -4.5);
    EXPECT_EQ(V(1, 1), 1.0);
}

// Complex eigenvalues of order 2, unusable orders or views, and entries that are not
// finite: a failure status with its line, e and V zero.
TEST(Asymtx, FailuresZeroTheOutputs)
{
    struct Case {
        const char* what;
        int M;
        int views;  // order of A and V
        int e_size;
        double bad;  // written to A(2, 1) when not 0
        std::int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {"complex pair", 2, 2, 2, 0.0, su::ASYMTX_COMPLEX_EIGENVALUES, "ASYMTX--COMPLEX EVALS IN 2X2 CASE"},
        {"order 0", 0, 3, 3, 0.0, su::ASYMTX_BAD_INPUT, "ASYMTX--bad input variable(s)"},
        {"order above the views", 4, 3, 4, 0.0, su::ASYMTX_BAD_INPUT, "ASYMTX--bad input variable(s)"},
        {"eigenvalues too short", 3, 3, 2, 0.0, su::ASYMTX_BAD_INPUT, "ASYMTX--bad input variable(s)"},
        {"infinite entry", 4, 4, 4, kInf, su::ASYMTX_BAD_INPUT, "ASYMTX--bad input variable(s)"},
        {"NaN entry", 3, 3, 3, kNaN, su::ASYMTX_BAD_INPUT, "ASYMTX--bad input variable(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mat A(c.views, c.views);
        for (int i = 1; i <= c.views; ++i)
            for (int j = 1; j <= c.views; ++j) A(i, j) = 1.0 + i - 2.0 * j;
        if (c.M == 2) A(1, 2) = -A(2, 1);  // a rotation-like block: discriminant below 0
        if (c.bad != 0.0) A(2, 1) = c.bad;
        Mat V(c.views, c.views);
        V.fill(kSentinel);
        std::vector<double> e(static_cast<std::size_t>(c.e_size), kSentinel);
        srt_test::StdoutCapture out;
        EXPECT_EQ(su::asymtx(A, c.M, V, e), c.status);
        ASSERT_EQ(out.lines().size(), 1u);
        EXPECT_EQ(out.lines()[0], std::string(" ASYMTX(FAILURE) : ") + c.text);
        const int z = std::min(c.M, c.views);
        for (int i = 1; i <= c.views; ++i)
            for (int j = 1; j <= c.views; ++j) EXPECT_EQ(V(i, j), i <= z && j <= z ? 0.0 : kSentinel) << i << "," << j;
        for (std::size_t i = 0; i < e.size(); ++i)
            EXPECT_EQ(e[i], static_cast<int>(i) < c.M ? 0.0 : kSentinel) << i;
    }
}

}  // namespace HESK_TEST_FILE
