// Polynomial least-squares fit of the recalibration: funcs, gaussj, poly_fit and
// poly_fit_outliers against normal equations solved by the test in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;  // row-major

constexpr double kEpsF = std::numeric_limits<float>::epsilon();

// Copies a vector into a 1-based hesk::Array. The array always has at least one element, so an
// empty vector still gives a valid array of size 1.
hesk::Array<float, 1> to_array(const std::vector<float>& v)
{
    hesk::Array<float, 1> a(static_cast<std::int64_t>(std::max<std::size_t>(v.size(), 1)));
    for (std::size_t i = 0; i < v.size(); ++i) a(i + 1) = v[i];
    return a;
}

// Inverse of a square matrix by Gaussian elimination with partial pivoting (double).
Mat inverse(Mat a)
{
    // Takes the matrix by value and runs Gauss-Jordan elimination on the copy. inv starts as the
    // identity and gets the same row operations, so once a becomes the identity, inv holds the
    // inverse. Nothing checks for a zero pivot.
    const std::size_t n = a.size();
    Mat inv(n, Vec(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
    for (std::size_t c = 0; c < n; ++c) {
        // Partial pivoting: picks the row with the largest magnitude in column c among rows c to
        // n-1, so every elimination factor is at most 1 in size.
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        // Both matrices swap the same rows, so inv follows the permutation applied to a.
        std::swap(a[p], a[c]);
        std::swap(inv[p], inv[c]);
        // The pivot is copied first because the loop below divides a[c][c] itself at k == c.
        // Reading it inside the loop would give 1 for every later column.
        const double d = a[c][c];
        for (std::size_t k = 0; k < n; ++k) {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        // Clears column c from every other row, above as well as below, so no back substitution is
        // needed afterwards.
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            // The factor is read before the inner loop, because a[r][c] becomes 0 once k reaches
            // c.
            const double f = a[r][c];
            for (std::size_t k = 0; k < n; ++k) {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    return inv;
}

// The 1-norm is the largest absolute column sum; a.size() serves as the column count, so a must be
// square. Example: [[1,-2],[3,4]] has column sums 4 and 6, giving 6.
double norm1(const Mat& a)
{
    double best = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        double s = 0.0;
        for (const auto& row : a) s += std::fabs(row[k]);
        best = std::max(best, s);
    }
    return best;
}

// The least-squares polynomial from its normal equations in double precision, with
// the 1-norm condition number of the normal matrix.
struct Reference {
    Vec coef;
    double cond;
};
// Builds the normal matrix N[j][k] = sum x^(j+k) and the right side rhs[j] = sum y x^j in double
// from the float points, then sets c = N^-1 rhs. Example: x = {0,1,2} with ma = 2 gives N =
// [[3,3],[3,5]], N^-1 = [[5,-3],[-3,3]]/6, and cond = 8 x 8/6 ≈ 10.7.
Reference reference_fit(const std::vector<float>& x, const std::vector<float>& y, std::size_t ma)
{
    Mat n(ma, Vec(ma, 0.0));
    Vec rhs(ma, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // p holds 1, x, x^2, ... up to x^(ma-1) for this point.
        Vec p(ma, 1.0);
        for (std::size_t j = 1; j < ma; ++j) p[j] = p[j - 1] * x[i];
        for (std::size_t j = 0; j < ma; ++j) {
            rhs[j] += y[i] * p[j];
            for (std::size_t k = 0; k < ma; ++k) n[j][k] += p[j] * p[k];
        }
    }
    const Mat inv = inverse(n);
    Vec c(ma, 0.0);
    for (std::size_t j = 0; j < ma; ++j)
        for (std::size_t k = 0; k < ma; ++k) c[j] += inv[j][k] * rhs[k];
    return {c, norm1(n) * norm1(inv)};
}

// A single-precision solve of the normal equations loses about cond x epsilon of the
// coefficients' size.
void expect_close(const hesk::Array<float, 1>& got, const Reference& ref, double scale)
{
    // Example: cond 1000 and scale 4 give 8 x 1000 x 1.19e-7 x 4 ≈ 3.8e-3. got is 1-based, so
    // coefficient j sits at j + 1.
    const double tol = 8.0 * ref.cond * kEpsF * scale;
    for (std::size_t j = 0; j < ref.coef.size(); ++j)
        EXPECT_NEAR(got(static_cast<std::int64_t>(j) + 1), ref.coef[j], tol) << "coefficient " << j + 1;
}

// A deterministic spread of small disturbances in [-1, 1].
double wobble(std::size_t i) { return std::sin(1.7 * static_cast<double>(i) + 0.3); }

// Residual standard deviation sqrt((sum r^2 - n mean^2)/(n - 1)) of a quadratic, in double.
double residual_sd(const std::vector<float>& x, const std::vector<float>& y, const hesk::Array<float, 1>& a)
{
    // Only a(1) to a(3) are read, so this fits quadratics only. Each residual is fit minus y, in
    // double from the float coefficients. It needs at least two points, since it divides by n - 1.
    double s = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = double{a(1)} + double{a(2)} * x[i] + double{a(3)} * x[i] * x[i] - y[i];
        s += r;
        s2 += r * r;
    }
    const double n = static_cast<double>(x.size());
    const double mean = s / n;
    return std::sqrt((s2 - n * mean * mean) / (n - 1.0));
}

// The exact captured lines of gaussj's singular-matrix warning; tests compare the whole output
// against them.
std::vector<std::string> singular_lines() { return error_lines("  WARNING: Singular matrix", "gaussj"); }

}  // namespace

TEST(AvhrrFit, FuncsGivesThePowersOfX)
{
    // funcs fills p(j) = x^(j-1) for j = 1 to np. The second call with np = 1 writes only p(1), so
    // p(2) keeps the -2 from the first call.
    hesk::Array<float, 1> p(5);
    L1b::funcs(-2.0f, p, 5);
    const float want[] = {1.0f, -2.0f, 4.0f, -8.0f, 16.0f};
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(p(j), want[j - 1]);
    L1b::funcs(3.0f, p, 1);
    EXPECT_EQ(p(1), 1.0f);
    EXPECT_EQ(p(2), -2.0f) << "only np values are written";
}

TEST(AvhrrFit, PointsOnAQuadraticGiveBackItsCoefficients)
{
    struct Case {
        const char* what;
        std::vector<double> c;  // constant first
        double x0, dx;
        int n;
    };
    // The three-point case is an interpolation with as many points as coefficients. The line case
    // expects an x^2 coefficient of 0.
    const std::vector<Case> cases = {
        {"centred abscissas", {1.5, -0.75, 0.25}, -1.0, 0.25, 9},
        {"positive abscissas", {-2.0, 3.0, 0.5}, 0.1, 0.2, 10},
        {"three points", {0.125, 2.0, -1.0}, -1.0, 1.0, 3},
        {"a line fitted as a quadratic", {4.0, -1.0, 0.0}, -0.5, 0.3, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> x, y;
        for (int i = 0; i < c.n; ++i) {
            const float xi = static_cast<float>(c.x0 + c.dx * i);
            x.push_back(xi);
            // y is evaluated in double from the float abscissa, then rounded to float.
            y.push_back(static_cast<float>(c.c[0] + c.c[1] * xi + c.c[2] * double{xi} * xi));
        }
        hesk::Array<float, 1> a(3);
        Capture cap;
        // poly_fit returns false when it solves the system; the zero-point test shows true for a
        // singular one. A successful fit prints nothing.
        EXPECT_FALSE(L1b::poly_fit(c.n, to_array(x), to_array(y), 3, a));
        EXPECT_EQ(cap.out.str(), "");
        // The y values are themselves rounded to single precision.
        Reference exact{c.c, reference_fit(x, y, 3).cond};
        // A scale of 4 bounds every generating coefficient here, the largest being 3.0.
        expect_close(a, exact, 4.0);
    }
}

TEST(AvhrrFit, NoisyPointsMatchTheDoublePrecisionNormalEquations)
{
    struct Case {
        const char* what;
        int ma;
        double x0, dx;
        int n;
    };
    // The tolerance follows the condition number, which the wider abscissas raise.
    const std::vector<Case> cases = {
        {"quadratic, abscissas of order 1", 3, -1.0, 0.05, 41},
        {"quadratic, abscissas up to 10", 3, 0.0, 0.25, 41},
        {"quadratic, black-body radiances of the 3.7 um channel", 3, 0.6, 0.01, 101},
        {"cubic", 4, -1.5, 0.1, 31},
        {"straight line", 2, 2.0, 0.5, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> x, y;
        for (int i = 0; i < c.n; ++i) {
            const double xi = c.x0 + c.dx * i;
            x.push_back(static_cast<float>(xi));
            // A 0.05 wobble makes the points no longer lie on a polynomial, so the reference is
            // the double-precision least-squares solution, not the generating coefficients.
            // Abscissas up to 10 (0.25 x 40) make sums of x^4 large and raise the condition
            // number.
            y.push_back(static_cast<float>(0.5 + 0.3 * xi - 0.2 * xi * xi + 0.05 * wobble(i)));
        }
        const Reference ref = reference_fit(x, y, static_cast<std::size_t>(c.ma));
        hesk::Array<float, 1> a(c.ma);
        EXPECT_FALSE(L1b::poly_fit(c.n, to_array(x), to_array(y), c.ma, a));
        // The scale is the largest reference coefficient in magnitude, but never below 1.
        double scale = 1.0;
        for (double v : ref.coef) scale = std::max(scale, std::fabs(v));
        expect_close(a, ref, scale);
    }
}

TEST(AvhrrFit, GaussjInvertsWellConditionedMatrices)
{
    struct Case {
        const char* what;
        int n;
        int shift;  // the large elements sit at column i + shift: pivots off the diagonal
    };
    // Each row has one large element of about 4 ± 0.5 at column (i + shift) mod n, a permutation
    // of the columns. Every other element is below 0.9/n in size, so each row's off-pivot sum
    // stays under 0.9 and the matrix is well conditioned. A nonzero shift forces row exchanges.
    const std::vector<Case> cases = {{"one equation", 1, 0},
                                     {"three", 3, 0},
                                     {"eight, pivots off the diagonal", 8, 3},
                                     {"fifty, the most it solves", 50, 0},
                                     {"fifty, pivots off the diagonal", 50, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = c.n;
        Mat m(n, Vec(n, 0.0));
        Vec b(n);
        // The float array and the double matrix m hold the same float-rounded values, so the
        // checks below measure only gaussj's own rounding.
        hesk::Array<float, 2> a(n, n);
        hesk::Array<float, 1> bf(n);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) {
                const float v =
                    static_cast<float>(k == (i + c.shift) % n ? 4.0 + 0.5 * wobble(i) : 0.9 * wobble(i * 31 + k * 7) / n);
                m[i][k] = v;
                a(i + 1, k + 1) = v;
            }
            b[i] = static_cast<float>(wobble(i + 100));
            bf(i + 1) = static_cast<float>(b[i]);
        }
        Capture cap;
        // gaussj replaces a by its inverse and bf by the solution of A x = b; the loops below
        // check both.
        EXPECT_FALSE(L1b::gaussj(a, n, bf));
        EXPECT_EQ(cap.out.str(), "");
        for (int i = 0; i < n; ++i) {
            double ax = 0.0;
            for (int k = 0; k < n; ++k) {
                double s = 0.0;
                for (int l = 0; l < n; ++l) s += m[i][l] * a(l + 1, k + 1);
                EXPECT_NEAR(s, i == k ? 1.0 : 0.0, 1e-5) << "(A inverse)(" << i + 1 << "," << k + 1 << ")";
                ax += m[i][k] * bf(k + 1);
            }
            EXPECT_NEAR(ax, b[i], 1e-5) << "row " << i + 1 << " of A x = b";
        }
    }
}

TEST(AvhrrFit, GaussjSingularAndNearlySingular)
{
    const float up = std::nextafter(-0.109375f, 1.0f);
    const float down = std::nextafter(-0.109375f, -1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float a11, a12, a21, a22;
        bool singular;
    };
    // Ties between (1,1) and (2,1), and within row 1 between (1,1) and (1,2): with the
    // pivot on the element scanned later the last pivot of these 2 x 2 systems comes out
    // exactly 0 in single precision for one value of a22 and not for its neighbour,
    // while the pivot on the earlier element does the opposite.
    const std::vector<Case> cases = {
        {"zero pivot", 1.0f, 2.0f, 2.0f, 4.0f, true},
        {"nearly singular is solved", 1.0f, 1.0f, 1.0f, 1.0f + 0x1p-20f, false},
        {"row tie, later element gives a zero pivot", 3.0f, 0.109375f, -3.0f, up, true},
        {"row tie, earlier element would give a zero pivot", 3.0f, 0.109375f, -3.0f, down, false},
        {"column tie, later element gives a zero pivot", 41.0f, -41.0f, 0.015625f,
         std::nextafter(-0.015625f, -1.0f), true},
        {"column tie, earlier element would give a zero pivot", 41.0f, -41.0f, 0.015625f,
         std::nextafter(-0.015625f, 1.0f), false},
        {"not-a-number pivot", nan, 1.0f, 1.0f, nan, true},
        {"no element but not-a-number", nan, nan, nan, nan, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hesk::Array<float, 2> a(2, 2);
        a(1, 1) = c.a11;
        a(1, 2) = c.a12;
        a(2, 1) = c.a21;
        a(2, 2) = c.a22;
        hesk::Array<float, 1> b(2);
        b(1) = 1.0f;
        b(2) = 2.0f;
        Capture cap;
        // Both members of each tie pair differ only by one float step in a22, so together they fix
        // which tied element gaussj takes as pivot. The zero-pivot case has proportional rows,
        // with determinant 0. The nearly singular case has determinant 2^-20 and must still be
        // solved. Singular cases must print exactly the warning, and solved ones must leave finite
        // values in b.
        EXPECT_EQ(L1b::gaussj(a, 2, b), c.singular);
        if (c.singular) {
            EXPECT_EQ(cap.lines(), singular_lines());
        } else {
            EXPECT_EQ(cap.out.str(), "");
            EXPECT_TRUE(std::isfinite(b(1)) && std::isfinite(b(2)));
        }
    }
}

TEST(AvhrrFit, GaussjRefusesMoreThanFiftyEquations)
{
    // An identity matrix, so only the size of 51 can cause the refusal. stop_of catches the stop
    // and reports status 1.
    hesk::Array<float, 2> a(51, 51);
    hesk::Array<float, 1> b(51);
    for (int i = 1; i <= 51; ++i) a(i, i) = 1.0f;
    Capture cap;
    const auto stop = stop_of([&] { L1b::gaussj(a, 51, b); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(cap.lines(), error_lines("  ERROR: Too many equations for gaussj 51", "gaussj"));
}

TEST(AvhrrFit, PolyFitWithoutPointsIsSingularAndKeepsTheCoefficients)
{
    // With n = 0 the one-element x and y are never read. a is preset so the test can show it is
    // left untouched.
    hesk::Array<float, 1> x(1), y(1), a(3);
    a(1) = 7.0f;
    a(2) = 8.0f;
    a(3) = 9.0f;
    Capture cap;
    EXPECT_TRUE(L1b::poly_fit(0, x, y, 3, a));
    EXPECT_EQ(cap.lines(), singular_lines());
    EXPECT_EQ(a(1), 7.0f);
    EXPECT_EQ(a(2), 8.0f);
    EXPECT_EQ(a(3), 9.0f);
}

TEST(AvhrrFit, PolyFitOutliers)
{
    // Points near y = 1 - 0.5 x + 0.25 x^2; point `outlier` (1-based, 0 for none) lifted by 5.
    const auto points = [](int n, int outlier, std::vector<float>& x, std::vector<float>& y) {
        x.clear();
        y.clear();
        for (int i = 1; i <= n; ++i) {
            const double xi = -1.0 + 0.2 * i;
            x.push_back(static_cast<float>(xi));
            y.push_back(static_cast<float>(1.0 - 0.5 * xi + 0.25 * xi * xi + 0.01 * wobble(i) + (i == outlier ? 5.0 : 0.0)));
        }
    };
    // The sentinel values 7, 8 and 9 reveal whether poly_fit_outliers wrote the coefficients.
    const auto preset = [] {
        hesk::Array<float, 1> a(3);
        a(1) = 7.0f;
        a(2) = 8.0f;
        a(3) = 9.0f;
        return a;
    };
    // The plain fit over all points and its residual standard deviation: the result expected
    // wherever outlier removal leaves the first fit standing.
    const auto first_fit_of = [](const std::vector<float>& x, const std::vector<float>& y, hesk::Array<float, 1>& a,
                                 float& sd) {
        EXPECT_FALSE(L1b::poly_fit(static_cast<std::int32_t>(x.size()), to_array(x), to_array(y), 3, a));
        sd = static_cast<float>(residual_sd(x, y, a));
    };
    std::vector<float> x, y;

    {
        // With 10 points the coefficients stay at the preset values and sd is set to 0.
        SCOPED_TRACE("10 points: nothing is fitted");
        points(10, 0, x, y);
        auto a = preset();
        float sd = -1.0f;
        EXPECT_FALSE(L1b::poly_fit_outliers(10, to_array(x), to_array(y), a, sd, 2.0f));
        EXPECT_EQ(sd, 0.0f);
        EXPECT_EQ(a(1), 7.0f);
        EXPECT_EQ(a(3), 9.0f);
    }
    {
        SCOPED_TRACE("11 points without nsigma: the first fit");
        points(11, 0, x, y);
        hesk::Array<float, 1> want(3);
        float wantSd = 0.0f;
        first_fit_of(x, y, want, wantSd);
        auto a = preset();
        float sd = 0.0f;
        EXPECT_TRUE(L1b::poly_fit_outliers(11, to_array(x), to_array(y), a, sd));
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(a(j), want(j));
        // Only the standard deviation gets a relative tolerance; the coefficients must equal the
        // first fit exactly.
        EXPECT_NEAR(sd, wantSd, 1e-3 * wantSd);
    }
    {
        SCOPED_TRACE("11 points, one outlier: 10 left is too few, the first fit stands");
        points(11, 6, x, y);
        hesk::Array<float, 1> want(3);
        float wantSd = 0.0f;
        first_fit_of(x, y, want, wantSd);
        auto a = preset();
        float sd = 0.0f;
        EXPECT_FALSE(L1b::poly_fit_outliers(11, to_array(x), to_array(y), a, sd, 2.0f));
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(a(j), want(j));
        EXPECT_NEAR(sd, wantSd, 1e-4 * wantSd);
    }
    {
        SCOPED_TRACE("12 points, one outlier: removed by the refit");
        points(12, 6, x, y);
        auto a = preset();
        float sd = 0.0f;
        EXPECT_TRUE(L1b::poly_fit_outliers(12, to_array(x), to_array(y), a, sd, 2.0f));
        std::vector<float> kx = x, ky = y;
        // Index 5 is the sixth point, the lifted one.
        kx.erase(kx.begin() + 5);
        ky.erase(ky.begin() + 5);
        const Reference ref = reference_fit(kx, ky, 3);
        expect_close(a, ref, 4.0);
        EXPECT_NEAR(sd, residual_sd(kx, ky, a), 1e-3 * sd);
        // The remaining points are off the curve by at most 0.01, so the residual spread of the
        // refit stays small.
        EXPECT_LT(sd, 0.02) << "the refit follows the undisturbed points";
    }
    {
        SCOPED_TRACE("a threshold that keeps too few points leaves the first fit");
        points(12, 6, x, y);
        hesk::Array<float, 1> want(3);
        float wantSd = 0.0f;
        first_fit_of(x, y, want, wantSd);
        auto a = preset();
        float sd = 0.0f;
        // A threshold of 0.01 is about the size of the wobble itself.
        EXPECT_FALSE(L1b::poly_fit_outliers(12, to_array(x), to_array(y), a, sd, 0.01f));
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(a(j), want(j));
        EXPECT_NEAR(sd, wantSd, 1e-4 * wantSd);
    }
}

}  // namespace HESK_TEST_FILE
