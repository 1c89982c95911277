// Inversion, determinant, singular value decomposition and checked products.
// Expected determinants are exact values of the matrices as stored in doubles,
// computed independently in rational arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskMatrixOps;

namespace {

// Column-major matrix from rows written as in the text.
std::vector<double> from_rows(const std::vector<std::vector<double>>& rows)
{
    // Element (i, j) goes to a[i + j*n], where n is the row count. Every row is taken to be as
    // long as the first, and rows[0] is read, so the list must not be empty.
    const std::size_t n = rows.size(), c = rows[0].size();
    std::vector<double> a(n * c);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < c; ++j) a[i + j * n] = rows[i][j];
    return a;
}

// Uses zero-based indices, so entry (0,0) is 1 and (1,0) is 1/2. The matrix is symmetric, so the
// storage order does not change it.
std::vector<double> hilbert(int n)
{
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i + j * n)] = 1.0 / (i + j + 1);
    return a;
}

// Largest |(A Y - I)(i, j)|.
double residual(const std::vector<double>& A, const std::vector<double>& Y, int n)
{
    // Both matrices are column-major with order n. Each entry of A Y is formed and compared with
    // the identity, so 0 means Y inverts A exactly.
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += A[static_cast<std::size_t>(i + k * n)] * Y[static_cast<std::size_t>(k + j * n)];
            worst = std::fmax(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

// Inverse and determinant through ludcmp/lubksb directly (the LU path for any order).
void lu_inverse(std::vector<double> A, int n, std::vector<double>& Y, double& d)
{
    // A is taken by value, so the in-place factorisation leaves the caller's matrix alone. d
    // leaves ludcmp as the ±1 parity of the row swaps.
    std::vector<std::int32_t> idx(static_cast<std::size_t>(n));
    std::int32_t st = 0;
    ludcmp(View(A.data(), n, n), n, idx.data(), d, st);
    // ASSERT_EQ returns from this void helper on failure, which leaves Y and d as they were.
    ASSERT_EQ(st, 0);
    Y.assign(static_cast<std::size_t>(n * n), 0.0);
    for (int j = 0; j < n; ++j) {
        std::vector<double> b(static_cast<std::size_t>(n), 0.0);
        b[static_cast<std::size_t>(j)] = 1.0;
        // Solving against column j of the identity gives column j of the inverse, since lubksb
        // overwrites b with the solution.
        lubksb(CView(A.data(), n, n), n, idx.data(), b.data());
        for (int i = 0; i < n; ++i) Y[static_cast<std::size_t>(i + j * n)] = b[static_cast<std::size_t>(i)];
        // The determinant is the swap parity times the product of the U diagonal. That diagonal is
        // read from the factorised A, one pivot per pass of the loop.
        d *= A[static_cast<std::size_t>(j + j * n)];
    }
}

using hesk_test::StdoutCapture;

// These are symmetric, diagonally dominant matrices with determinants 252.75 and 295988.5. They
// are used both in the table of cases and in the comparison of the block forms with LU.
const std::vector<std::vector<double>> kA4 = {{4, 1, 2, 0.5}, {1, 5, 1, 1}, {2, 1, 6, 1}, {0.5, 1, 1, 3}};
const std::vector<std::vector<double>> kA6 = {{6, 1, 0.5, 0, 1, 0},  {1, 7, 1, 0.5, 0, 1},  {0.5, 1, 8, 1, 0.5, 0},
                                              {0, 0.5, 1, 9, 1, 0.5}, {1, 0, 0.5, 1, 10, 1}, {0, 1, 0, 0.5, 1, 11}};

}  // namespace

// ---- Inversion -----------------------------------------------------------------------

struct InvCase {
    const char* name;
    std::vector<double> a;  // column-major
    int n;
    double det;
    double tol;  // on A Y - I, and relative on the determinant
};

TEST(MatrixInvert, InverseAndDeterminantAcrossOrdersAndConditioning)
{
    // a7 has 8 on the diagonal and 1/(1+|i-j|) off it. This makes a symmetric, well-conditioned
    // order-7 case.
    std::vector<std::vector<double>> a7(7, std::vector<double>(7));
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) a7[i][j] = i == j ? 8.0 : 1.0 / (1 + std::abs(i - j));
    const std::vector<InvCase> cases = {
        {"1x1", {4.0}, 1, 4.0, 1e-15},
        {"2x2", from_rows({{4, 2}, {2, 3}}), 2, 8.0, 1e-15},
        {"3x3", from_rows({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}), 3, 4.0, 1e-14},
        {"4x4 symmetric", from_rows(kA4), 4, 252.75, 1e-13},
        {"5x5 general (LU)", from_rows({{2, 1, 0, 3, 1}, {1, -3, 2, 0, 1}, {4, 0, 1, 1, -2}, {0, 2, -1, 5, 1}, {1, 1, 1, 1, 6}}),
         5, -114.0, 1e-13},
        {"6x6 symmetric", from_rows(kA6), 6, 295988.5, 1e-13},
        {"7x7 symmetric (LU)", from_rows(a7), 7, 2024228.654569296, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Y is prefilled with -7, and d and st are set to -1, so any output invert fails to write
        // shows up as a mismatch.
        std::vector<double> A = c.a, Y(c.a.size(), -7.0);
        double d = -1.0;
        std::int32_t st = -1;
        invert(A.data(), c.n, Y.data(), d, st);
        EXPECT_EQ(st, 0);
        EXPECT_NEAR(d, c.det, std::fabs(c.det) * c.tol);
        EXPECT_LT(residual(c.a, Y, c.n), c.tol);
        // Comparing with the stored case confirms that invert works on its own copy of A.
        EXPECT_EQ(A, c.a) << "input modified";
    }
}

TEST(MatrixInvert, IllConditionedHilbertMatrices)
{
    // Condition numbers about 5e5 (order 5, LU path) and 1.5e7 (order 6, block form).
    // The inverse of the Hilbert matrix has the closed form
    // (-1)^(i+j) (i+j-1) C(n+i-1, n-j) C(n+j-1, n-i) C(i+j-2, i-1)^2.
    auto binom = [](int a, int b) {
        // Builds C(a, b) as a running product. For C(5, 2), k=1 gives 4/1 = 4 and k=2 gives 4*5/2
        // = 10.
        double r = 1.0;
        for (int k = 1; k <= b; ++k) r = r * (a - b + k) / k;
        return r;
    };
    // These are the determinants of the orders 5 and 6, indexed by n-5.
    const double dets[2] = {3.749295132519516e-12, 5.367299886945032e-18};
    for (int n : {5, 6}) {
        SCOPED_TRACE(n);
        const std::vector<double> A = hilbert(n);
        std::vector<double> Y(A.size());
        double d;
        std::int32_t st;
        invert(A.data(), n, Y.data(), d, st);
        ASSERT_EQ(st, 0);
        EXPECT_NEAR(d, dets[n - 5], dets[n - 5] * 1e-7);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                // Worked example: for n = 5, i = j = 1, the formula gives 1*C(5,4)*C(5,4)*C(0,0)^2
                // = 25. The relative tolerance of 1e-7 leaves room for the condition numbers
                // above.
                const double exact = ((i + j) % 2 ? -1.0 : 1.0) * (i + j - 1) * binom(n + i - 1, n - j) *
                                     binom(n + j - 1, n - i) * binom(i + j - 2, i - 1) * binom(i + j - 2, i - 1);
                EXPECT_NEAR(Y[static_cast<std::size_t>((i - 1) + (j - 1) * n)], exact, std::fabs(exact) * 1e-7);
            }
    }
}

TEST(MatrixInvert, TwoByTwoExactValues)
{
    // The inverse is (1/8)(3, -2; -2, 4) = (0.375, -0.25; -0.25, 0.5). Every entry is a binary
    // fraction, so exact equality holds.
    std::vector<double> A = from_rows({{4, 2}, {2, 3}}), Y(4);
    double d;
    std::int32_t st;
    invert(A.data(), 2, Y.data(), d, st);
    EXPECT_EQ(st, 0);
    EXPECT_DOUBLE_EQ(d, 8.0);
    EXPECT_EQ(Y, from_rows({{0.375, -0.25}, {-0.25, 0.5}}));
}

TEST(MatrixInvert, BlockFormsAgreeWithLuAndIgnoreLowerLeft)
{
    for (const auto* rows : {&kA4, &kA6}) {
        const int n = static_cast<int>(rows->size());
        SCOPED_TRACE(n);
        std::vector<double> A = from_rows(*rows), Y(A.size()), Ylu;
        double d, dlu;
        std::int32_t st;
        invert(A.data(), n, Y.data(), d, st);
        ASSERT_EQ(st, 0);
        lu_inverse(A, n, Ylu, dlu);
        EXPECT_NEAR(d, dlu, std::fabs(dlu) * 1e-13);
        // An absolute 1e-14 suffices because both inverses of these dominant matrices have entries
        // well below 1.
        for (std::size_t k = 0; k < Y.size(); ++k) EXPECT_NEAR(Y[k], Ylu[k], 1e-14);

        // The lower-left block is never read.
        std::vector<double> B = A, Yb(A.size());
        // For n = 4, k = 2, and rows 2..3 of columns 0..1 (zero-based) are overwritten with
        // 99+i-j. Bit-identical d and Y then show that the block forms read only the other three
        // blocks.
        const int k = n / 2;
        for (int i = k; i < n; ++i)
            for (int j = 0; j < k; ++j) B[static_cast<std::size_t>(i + j * n)] = 99.0 + i - j;
        double db;
        invert(B.data(), n, Yb.data(), db, st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(db, d);
        EXPECT_EQ(Yb, Y);
    }
}

TEST(MatrixInvert, SingularCases)
{
    struct Case {
        const char* name;
        std::vector<double> a;
        int n;
        // Only the zero-pivot cases (a 1x1 zero and a zero row) set Y to the identity. The other
        // singular cases return before Y is written.
        bool y_untouched;  // otherwise Y must be the identity
    };
    // 4x4 regular as a whole (determinant -1), but its leading 2x2 block is singular.
    const std::vector<Case> cases = {
        {"2x2 rank one", from_rows({{1, 2}, {2, 4}}), 2, true},
        {"3x3 rank two", from_rows({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}), 3, true},
        {"4x4 singular leading block", from_rows({{1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}}), 4, true},
        {"1x1 zero", {0.0}, 1, false},
        {"5x5 zero row",
         from_rows({{1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {2, 1, 0, 1, 2}, {1, 1, 1, 1, 1}, {5, 4, 3, 2, 1}}), 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> Y(c.a.size(), 7.0);
        double d = 5.0;
        std::int32_t st = 0;
        invert(c.a.data(), c.n, Y.data(), d, st);
        // All cases report st = 1 with d = 0, whichever way the singularity is found.
        EXPECT_EQ(st, 1);
        EXPECT_EQ(d, 0.0);
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j)
                EXPECT_EQ(Y[static_cast<std::size_t>(i + j * c.n)], c.y_untouched ? 7.0 : (i == j ? 1.0 : 0.0));
    }
}

TEST(MatrixInvert, LuEdgeCases)
{
    // Order 0: nothing to invert, determinant 1.
    double d = 5.0;
    std::int32_t st = 9;
    // Null pointers are passed because nothing is read or written at order 0.
    invert(nullptr, 0, nullptr, d, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(d, 1.0);

    // A permutation matrix is its own inverse, determinant -1.
    std::vector<double> P(25, 0.0), Y(25);
    const int perm[5] = {1, 0, 2, 3, 4};
    // Row i has its 1 in column perm[i], so rows 0 and 1 of the identity are swapped. This is one
    // transposition, and the matrix is symmetric and orthogonal, so P inverts to itself.
    for (int i = 0; i < 5; ++i) P[static_cast<std::size_t>(i + perm[i] * 5)] = 1.0;
    invert(P.data(), 5, Y.data(), d, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(Y, P);

    // Two equal rows without a zero row: not detected, the zero pivot is replaced by a tiny
    // one, so the inverse is huge and the determinant close to zero.
    std::vector<double> S = from_rows({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {2, 1, 0, 1, 2}, {0, 1, 1, 3, 1}, {5, 4, 3, 2, 2}});
    // Y still holds P from the previous call, and every entry of it is overwritten here.
    invert(S.data(), 5, Y.data(), d, st);
    EXPECT_EQ(st, 0);
    EXPECT_LT(std::fabs(d), 1e-150);
    double biggest = 0.0;
    for (double y : Y) biggest = std::fmax(biggest, std::fabs(y));
    EXPECT_GT(biggest, 1e150);
}

TEST(MatrixInvert, LudcmpTieGoesToLaterRow)
{
    // Scaled candidates of column 1 are 2/2 and 1/1: equal, so row 2 is the pivot.
    std::vector<double> A = from_rows({{2, 1}, {1, -1}});
    std::int32_t idx[2] = {0, 0}, st = 9;
    double d = 0.0;
    ludcmp(View(A.data(), 2, 2), 2, idx, d, st);
    EXPECT_EQ(st, 0);
    // Pivot indices are one-based, so 2 names the second row. d = -1 records the single swap.
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(d, -1.0);
    // After the swap the rows are (1, -1) and (2, 1), so U has diagonal 1 and 1 - 2*(-1) = 3. Then
    // -1*1*3 = -3 = 2*(-1) - 1*1.
    EXPECT_DOUBLE_EQ(d * A[0] * A[3], -3.0);
}

TEST(MatrixInvert, DetermAndOrderLimit)
{
    std::int32_t st = 9;
    std::vector<double> A5 = from_rows({{2, 1, 0, 3, 1}, {1, -3, 2, 0, 1}, {4, 0, 1, 1, -2}, {0, 2, -1, 5, 1}, {1, 1, 1, 1, 6}});
    const std::vector<double> keep = A5;
    // determ leaves its view unchanged, as the comparison with keep shows.
    EXPECT_NEAR(determ(CView(A5.data(), 5, 5), 5, st), -114.0, 1e-12);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(A5, keep);

    // Leading 2x2 part of a larger view: (2, 1; 1, -3).
    EXPECT_NEAR(determ(CView(A5.data(), 5, 5), 2, st), -7.0, 1e-15);

    std::vector<double> Z = from_rows({{1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {2, 1, 0, 1, 2}, {1, 1, 1, 1, 1}, {5, 4, 3, 2, 1}});
    EXPECT_EQ(determ(CView(Z.data(), 5, 5), 5, st), 0.0);
    EXPECT_EQ(st, 1);

    // Beyond the capacity of the LU scale table: refused, not overrun.
    const int n = kMaxLuOrder + 1;
    std::vector<double> big(static_cast<std::size_t>(n) * n, 0.0), Yb(big.size(), 3.0);
    // Index i*(n+1) is i + i*n, so this is the diagonal. The matrix 2I would otherwise have
    // determinant 2^n.
    for (int i = 0; i < n; ++i) big[static_cast<std::size_t>(i) * (n + 1)] = 2.0;
    EXPECT_EQ(determ(CView(big.data(), n, n), n, st), 0.0);
    EXPECT_EQ(st, 1);
    double d = 5.0;
    invert(big.data(), n, Yb.data(), d, st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(d, 0.0);
    // Yb starts as the identity here, as in the zero-pivot singular cases, before the order check
    // refuses the matrix.
    EXPECT_EQ(Yb[0], 1.0);
    EXPECT_EQ(Yb[1], 0.0);
}

TEST(MatrixInvert, InvertDiagIgnoresOffDiagonal)
{
    std::vector<double> A = from_rows({{2, 9, 9}, {9, 4, 9}, {9, 9, 0}}), Y(9, 7.0);
    double d = 5.0;
    std::int32_t st = 9;
    // Only the diagonal 2, 4, 0 is read. Y gets 1/2, 1/4 and 1/0 = inf with its off-diagonal
    // entries zeroed, and d = 2*4*0 = 0 while st stays 0.
    invert_diag(A.data(), 3, Y.data(), d, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(Y[0], 0.5);
    EXPECT_EQ(Y[4], 0.25);
    EXPECT_TRUE(std::isinf(Y[8]));
    EXPECT_EQ(Y[1], 0.0);
    EXPECT_EQ(Y[3], 0.0);
}

// ---- Singular value decomposition ---------------------------------------------------

namespace {

// Largest |U diag(w) V^T - A| and the orthonormality defects of U and V.
void check_decomposition(const std::vector<double>& A, int m, int n, const std::vector<double>& w,
                         const std::vector<double>& u, const std::vector<double>& v, double tol)
{
    // Rebuilds A(i, j) as the sum over k of u(i,k) w(k) v(j,k). Storage is column-major with U of
    // m x n and V of n x n.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += u[static_cast<std::size_t>(i + k * m)] * w[static_cast<std::size_t>(k)] * v[static_cast<std::size_t>(j + k * n)];
            EXPECT_NEAR(s, A[static_cast<std::size_t>(i + j * m)], tol) << i << "," << j;
        }
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double sv = 0.0;
            for (int k = 0; k < n; ++k) sv += v[static_cast<std::size_t>(k + a * n)] * v[static_cast<std::size_t>(k + b * n)];
            EXPECT_NEAR(sv, a == b ? 1.0 : 0.0, tol);
            // With fewer rows than columns, U cannot have n orthonormal columns, so it is checked
            // only when m >= n.
            if (m >= n) {
                double su = 0.0;
                for (int k = 0; k < m; ++k) su += u[static_cast<std::size_t>(k + a * m)] * u[static_cast<std::size_t>(k + b * m)];
                EXPECT_NEAR(su, a == b ? 1.0 : 0.0, tol);
            }
        }
    for (double x : w) EXPECT_GE(x, 0.0);
}

}  // namespace

TEST(MatrixSvd, SmallMatricesExactFactors)
{
    struct Case {
        const char* name;
        std::vector<double> a;
        int m, n;
        std::vector<double> w, u, v;
    };
    const std::vector<Case> cases = {
        {"diag(1, 3)", from_rows({{1, 0}, {0, 3}}), 2, 2, {1, 3}, {-1, 0, 0, -1}, {-1, 0, 0, -1}},
        {"diag(2, 1, 3) unsorted", from_rows({{2, 0, 0}, {0, 1, 0}, {0, 0, 3}}), 3, 3, {2, 1, 3},
         from_rows({{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}), from_rows({{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}})},
        {"1x1 negative", {-3.0}, 1, 1, {3}, {-1}, {1}},
        {"2x2 zero", {0, 0, 0, 0}, 2, 2, {0, 0}, {1, 0, 0, 1}, {1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outputs are prefilled with -9 so that unwritten entries fail the exact comparisons. The
        // flags of 1 ask for both U and V.
        std::vector<double> w(static_cast<std::size_t>(c.n), -9.0), u(c.a.size(), -9.0), v(static_cast<std::size_t>(c.n * c.n), -9.0);
        const std::int32_t r = svdsingle(CView(c.a.data(), c.m, c.n), VecView(w.data(), c.n), 1,
                                         View(u.data(), c.m, c.n), 1, View(v.data(), c.n, c.n));
        EXPECT_EQ(r, 0);
        // Singular values come back in the order the algorithm leaves them: diag(2, 1, 3) is not
        // sorted. The signs of U and V are compared as produced, so for diag(1, 3) both come out
        // as -I.
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

TEST(MatrixSvd, ReconstructsRectangularMatrices)
{
    // 3x2 with independently known singular values; a 2x5 Jacobian-like matrix (fewer
    // rows than columns); a 6x4 matrix with one nearly dependent column.
    struct Case {
        const char* name;
        std::vector<double> a;
        int m, n;
        std::vector<double> w;  // expected singular values in the order produced, if given
    };
    const std::vector<Case> cases = {
        {"3x2", from_rows({{1, 2}, {3, 4}, {5, 6}}), 3, 2, {0.5143005806586431, 9.525518091565107}},
        {"2x5", from_rows({{0.98, -0.41, 0.02, 1.3, 0.7}, {0.12, 0.88, -0.35, 0.01, 2.1}}), 2, 5, {}},
        {"6x4", from_rows({{1, 2, 3, 1 + 1e-9}, {2, 1, 0, 2}, {0, 1, 1, 0}, {3, 3, 1, 3}, {1, 0, 2, 1}, {0, 2, 1, 0}}), 6, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> keep = c.a;
        std::vector<double> w(static_cast<std::size_t>(c.n)), u(c.a.size()), v(static_cast<std::size_t>(c.n * c.n));
        const std::int32_t r = svdsingle(CView(c.a.data(), c.m, c.n), VecView(w.data(), c.n), 1,
                                         View(u.data(), c.m, c.n), 1, View(v.data(), c.n, c.n));
        ASSERT_EQ(r, 0);
        // The decomposition reads its input through a const view, and the input is checked to be
        // unchanged.
        EXPECT_EQ(c.a, keep);
        check_decomposition(c.a, c.m, c.n, w, u, v, 1e-12);
        for (std::size_t k = 0; k < c.w.size(); ++k) EXPECT_NEAR(w[k], c.w[k], 1e-12);
        if (c.m < c.n) {
            // At most m non-zero singular values.
            int zeros = 0;
            // With m = 2 and n = 5, at least n - m = 3 values must be zero. Counting exactly 3
            // also shows that the two rows are independent.
            for (double x : w) zeros += x < 1e-12;
            EXPECT_EQ(zeros, c.n - c.m);
        }
    }
}

TEST(MatrixSvd, SizeChecksReportAndWriteNothing)
{
    const std::vector<double> A = from_rows({{1, 2, 0}, {3, 4, 1}, {5, 6, 2}});
    struct Case {
        const char* name;
        int wn, u1, u2, matu, v1, v2, matv;
        std::int32_t result;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"w short", 2, 3, 3, 1, 3, 3, 1, -1, " SVD: SIZE(w) < n\n"},
        {"u short", 3, 2, 3, 1, 3, 3, 1, -2,
         " SVD: SIZE(u,1),m,SIZE(u,2) :  2 3 3\n SVD: matu .AND. (SIZE(u,1) < m .OR. SIZE(u,2) < n)\n"},
        {"v short", 3, 3, 3, 1, 3, 2, 1, -3,
         " SVD: SIZE(v,1),n,SIZE(v,2) :  3 3 2\n SVD: matv .AND. (SIZE(v,1) < n .OR. SIZE(v,2) < n)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> w(static_cast<std::size_t>(c.wn), 7.0), u(static_cast<std::size_t>(c.u1 * c.u2), 7.0),
            v(static_cast<std::size_t>(c.v1 * c.v2), 7.0);
        StdoutCapture cap;
        const std::int32_t r = svdsingle(CView(A.data(), 3, 3), VecView(w.data(), c.wn), c.matu,
                                         View(u.data(), c.u1, c.u2), c.matv, View(v.data(), c.v1, c.v2));
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(cap.out.str(), c.lines);
        // The 7 fill stays everywhere, so the checks run before anything is written.
        for (double x : w) EXPECT_EQ(x, 7.0);
        for (double x : u) EXPECT_EQ(x, 7.0);
        for (double x : v) EXPECT_EQ(x, 7.0);
    }
}

TEST(MatrixSvd, FlagsOffLeaveUnusedArraysAlone)
{
    const std::vector<double> A = from_rows({{1, 2}, {3, 4}, {5, 6}});
    std::vector<double> w(2), v(1, 7.0);
    // Without U the work array may be too small: the decomposition then works in its own
    // storage instead of writing past the caller's.
    std::vector<double> small_u(1, 7.0);
    EXPECT_EQ(svdsingle(CView(A.data(), 3, 2), VecView(w.data(), 2), 0, View(small_u.data(), 1, 1), 0,
                        View(v.data(), 1, 1)),
              0);
    EXPECT_EQ(small_u[0], 7.0);
    EXPECT_EQ(v[0], 7.0);
    // These are the same two singular values as in the 3x2 case above, computed without U or V.
    EXPECT_NEAR(w[0], 0.5143005806586431, 1e-12);
    EXPECT_NEAR(w[1], 9.525518091565107, 1e-12);
}

TEST(MatrixSvd, NonConvergenceReportsTheValueIndex)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> A = {1.0, nan, 2.0, 3.0}, w(2), u(4), v(4);
    StdoutCapture cap;
    const std::int32_t r =
        svdsingle(CView(A.data(), 2, 2), VecView(w.data(), 2), 1, View(u.data(), 2, 2), 1, View(v.data(), 2, 2));
    // The return of 2 is positive, which sets non-convergence apart from the negative size codes
    // and from 0 on success.
    EXPECT_EQ(r, 2);
    EXPECT_EQ(cap.out.str(), " SVD: Number of iterations exceeded\n");
}

// ---- Checked products ----------------------------------------------------------------

namespace {

hesk::Array<double, 2> mat(const std::vector<std::vector<double>>& rows)
{
    // Builds a one-based Array, where row i and column j of the text land at (i+1, j+1).
    hesk::Array<double, 2> a(rows.size(), rows[0].size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[0].size(); ++j) a(i + 1, j + 1) = rows[i][j];
    return a;
}

}  // namespace

TEST(MatrixProducts, SecondArgumentGoesOnTheLeft)
{
    // The result is the second argument times the first: (0,1;1,0)(1,2;3,4) = (3,4;1,2), a row
    // swap.
    const auto C = matrix_mul_2x2_dble(mat({{1, 2}, {3, 4}}), mat({{0, 1}, {1, 0}}));
    ASSERT_EQ(C.size(1), 2);
    EXPECT_EQ(C(1, 1), 3.0);
    EXPECT_EQ(C(1, 2), 4.0);
    EXPECT_EQ(C(2, 1), 1.0);
    EXPECT_EQ(C(2, 2), 2.0);

    // 3x2 A with 2x3 B: (2x3)(3x2) = 2x2.
    const auto D = matrix_mul_2x2_dble(mat({{1, 2}, {3, 4}, {5, 6}}), mat({{1, 0, 1}, {0, 1, 1}}));
    ASSERT_EQ(D.size(1), 2);
    ASSERT_EQ(D.size(2), 2);
    // Row 1 of B is (1,0,1). Against A's columns it gives 1+5 = 6 and 2+6 = 8.
    EXPECT_EQ(D(1, 1), 6.0);
    EXPECT_EQ(D(1, 2), 8.0);
    EXPECT_EQ(D(2, 1), 8.0);
    EXPECT_EQ(D(2, 2), 10.0);

    hesk::Array<double, 1> b(2);
    b(1) = 1.0;
    b(2) = 1.0;
    // The vector multiplies from the left as b^T A, so (1,1) gives the column sums (4, 6) and not
    // A b = (3, 7).
    const auto c = matrix_mul_2x1_dble(mat({{1, 2}, {3, 4}}), b);
    EXPECT_EQ(c(1), 4.0);
    EXPECT_EQ(c(2), 6.0);

    hesk::Array<float, 2> As(2, 2), Bs(1, 2);
    As(1, 1) = 1.5f; As(2, 1) = 2.0f; As(1, 2) = -1.0f; As(2, 2) = 4.0f;
    Bs(1, 1) = 2.0f; Bs(1, 2) = 0.5f;
    const auto Cs = matrix_mul_2x2_sngl(As, Bs);
    // As is (1.5, -1; 2, 4), so Bs As = (2*1.5 + 0.5*2, -2 + 0.5*4) = (4, 0).
    EXPECT_EQ(Cs(1, 1), 4.0f);
    EXPECT_EQ(Cs(1, 2), 0.0f);
    hesk::Array<float, 1> bs(2);
    bs(1) = 2.0f; bs(2) = -1.0f;
    const auto cs = matrix_mul_2x1_sngl(As, bs);
    // As^T (2, -1) = (3 - 2, -2 - 4) = (1, -6).
    EXPECT_EQ(cs(1), 1.0f);
    EXPECT_EQ(cs(2), -6.0f);
}

TEST(MatrixProducts, ShapeMismatchStopsTheRun)
{
    struct Case {
        const char* routine;
        void (*call)();
    };
    // The lambdas capture nothing, so they convert to the plain function pointers in Case.
    const Case cases[] = {
        {"MATRIX_MUL_2x2_DBLE", [] { matrix_mul_2x2_dble(hesk::Array<double, 2>(3, 2), hesk::Array<double, 2>(3, 2)); }},
        {"MATRIX_MUL_2x2_SNGL", [] { matrix_mul_2x2_sngl(hesk::Array<float, 2>(3, 2), hesk::Array<float, 2>(3, 2)); }},
        {"MATRIX_MUL_2x1_DBLE", [] { matrix_mul_2x1_dble(hesk::Array<double, 2>(2, 2), hesk::Array<double, 1>(3)); }},
        {"MATRIX_MUL_2x1_SNGL", [] { matrix_mul_2x1_sngl(hesk::Array<float, 2>(2, 2), hesk::Array<float, 1>(3)); }},
        {"MULTIPLY_INTO",
         [] {
             hesk::Array<double, 2> a(2, 3), b(2, 2), c(2, 2);
             multiply_into(a, b, c);  // inner extents 3 and 2
         }},
        {"MULTIPLY_INTO",
         [] {
             hesk::Array<double, 2> a(2, 3), b(3, 2), c(3, 2);
             multiply_into(a, b, c);  // result of the wrong shape
         }},
    };
    hesk::units::reset_log_settings(hesk::units::log_settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        StdoutCapture cap;
        try {
            c.call();
            ADD_FAILURE() << "no stop";
        } catch (const hesk::RunStop& s) {
            // Shape errors stop with status 1, unlike the kExitAbandoned of the interpolator. The
            // log must carry the message, the routine name and the module name.
            EXPECT_EQ(s.status(), 1);
        }
        const std::string log = cap.out.str();
        EXPECT_NE(log.find("CRITICAL : Input array sizes wrong"), std::string::npos) << log;
        EXPECT_NE(log.find(c.routine), std::string::npos) << log;
        EXPECT_NE(log.find("HeskMatrixOps"), std::string::npos) << log;
    }
}

// multiply_into against a product formed here element by element: exact equality, as
// both sum from zero over the inner index in increasing order. Operands are whole
// arrays, transposes and sub-blocks; only the result block is written.
TEST(MatrixProducts, MultiplyIntoWritesTheProductIntoTheCallersMatrix)
{
    // Values that round differently in another summation order.
    auto value = [](int i, int j, int seed) {
        // The sine sets the sign and the power of ten spreads magnitudes from 1 to 1e4. Summing in
        // another order would therefore change the last bits, and EXPECT_EQ would catch it.
        return std::sin(0.7 * i + 1.3 * j + seed) * std::pow(10.0, (i + j) % 5);
    };
    // Sums over the inner index l in increasing order from 0 through one-based accessors. It works
    // for Arrays and views alike.
    auto reference = [](const auto& a, const auto& b, std::int64_t m, std::int64_t k, std::int64_t n) {
        std::vector<double> c(static_cast<std::size_t>(m * n), 0.0);
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                double s = 0.0;
                for (std::int64_t l = 0; l < k; ++l) s += a(i + 1, l + 1) * b(l + 1, j + 1);
                c[static_cast<std::size_t>(i + j * m)] = s;
            }
        return c;
    };

    hesk::Array<double, 2> A(3, 4), B(4, 2), At(4, 3), big(6, 5);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) At(j, i) = A(i, j) = value(i, j, 1);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 2; ++j) B(i, j) = value(i, j, 2);
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 5; ++j) big(i, j) = value(i, j, 3);
    const std::vector<double> AB = reference(A, B, 3, 4, 2);

    // Whole arrays.
    hesk::Array<double, 2> C(3, 2);
    multiply_into(A, B, C);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(C(i, j), AB[static_cast<std::size_t>(i - 1 + (j - 1) * 3)]) << i << j;

    // The left operand as the transpose of its stored form, the result into a block of
    // a larger matrix whose other elements stay as they were.
    hesk::Array<double, 2> D(5, 4);
    D.fill(-7.0);
    // block(2, 3, 3, 2) starts at row 2, column 3 and spans 3 rows and 2 columns, which is rows
    // 2..4 and columns 3..4 of D. The check below confirms that layout.
    multiply_into(transposed(CView(At)), B, View(D).block(2, 3, 3, 2));
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 4; ++j) {
            const bool inside = i >= 2 && i <= 4 && j >= 3;
            EXPECT_EQ(D(i, j), inside ? AB[static_cast<std::size_t>(i - 2 + (j - 3) * 3)] : -7.0) << i << j;
        }

    // Sub-blocks as operands: rows 2..4 and columns 2..5 of big times B.
    const CView sub = CView(big).block(2, 2, 3, 4);
    const std::vector<double> SB = reference(sub, B, 3, 4, 2);
    // C is reused: it is overwritten entirely, not accumulated into.
    multiply_into(sub, B, C);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(C(i, j), SB[static_cast<std::size_t>(i - 1 + (j - 1) * 3)]) << i << j;

    // A vector as a one-column matrix: A x.
    double x[4] = {1.5, -2.0, 0.25, 3.0};
    double y[3] = {0.0, 0.0, 0.0};
    // Plain arrays viewed as 4x1 and 3x1 matrices turn the product into a matrix-vector product.
    multiply_into(A, CView(x, 4, 1), View(y, 3, 1));
    for (int i = 1; i <= 3; ++i) {
        double s = 0.0;
        for (int l = 1; l <= 4; ++l) s += A(i, l) * x[l - 1];
        EXPECT_EQ(y[i - 1], s) << i;
    }

    // An empty inner dimension gives zeros.
    hesk::Array<double, 2> E(3, 2);
    E.fill(5.0);
    // A 3x0 block times a 0x2 block has an empty inner sum, so every entry of E is set to 0 over
    // the 5 fill.
    multiply_into(CView(A).block(1, 1, 3, 0), CView(B).block(1, 1, 0, 2), E);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(E(i, j), 0.0);
}

}  // namespace HESK_TEST_FILE
