/*
 * Numerical helpers for the radiative transfer: Gauss quadrature on [0, 1], factorials, ordinary
 * and normalised associated Legendre functions, Gauss-Jordan inversion, and a real nonsymmetric
 * eigen-solver with its tangent-linear and adjoint forms. asymtx balances the matrix, reduces it
 * to Hessenberg form, runs double-shift QR and back-substitutes, returning eigenvalues and
 * unit-length eigenvector columns. asymtx_tl, asymtx_ad and asymtx2_ad take that V and those
 * eigenvalues, invert V with matinv and form the derivatives. Every work array has a fixed size,
 * so orders are capped at MATINV_MAX_ORDER and ASYMTX_MAX_ORDER.
 */
#include "srt/SRT_Utility.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_Utility {

namespace {

// Newton polishing of the quadrature roots.
constexpr double kRootTolerance = 3.0e-14;
constexpr int kMaxNewtonSteps = 10;

// Pivot magnitude at or below which matinv calls the matrix singular.
constexpr double kSingularPivot = 1.0e-40;

// Convergence tolerance of the eigen-solver.
constexpr double kTol = 1.0e-12;
constexpr int kMaxQrSteps = 30;

constexpr std::string_view kBadInputText = "ASYMTX--bad input variable(s)";
constexpr std::string_view kComplexText = "ASYMTX--COMPLEX EVALS IN 2X2 CASE";

// Fortran's SIGN(a, b): |a| with the sign of b (b = 0 counts as positive).
double sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// The eigen-solver's failure: its line on standard output, e and the M-by-M block of V
// (as far as the views reach) zero.
std::int32_t asymtx_failure(std::int32_t status, std::string_view text, std::int32_t M, hesk::MatView<double> V,
                            std::span<double> e)
{
    Message_Handler::display_message("ASYMTX", text, Message_Handler::FAILURE);
    // A negative M gives n = 0, and then nothing is zeroed.
    const std::int64_t n = std::max<std::int64_t>(M, 0);
    for (std::size_t i = 0; i < e.size() && static_cast<std::int64_t>(i) < n; ++i) e[i] = 0.0;
    const std::int64_t rows = std::min(n, V.n1);
    const std::int64_t cols = std::min(n, V.n2);
    for (std::int64_t j = 1; j <= cols; ++j)
        for (std::int64_t i = 1; i <= rows; ++i) V(i, j) = 0.0;
    return status;
}

// Order 2 in closed form; eigenvectors with a unit diagonal.
std::int32_t asymtx_order2(hesk::MatView<double> A, hesk::MatView<double> V, std::span<double> e)
{
    const double a = A(1, 1);
    const double b = A(1, 2);
    const double c = A(2, 1);
    const double d = A(2, 2);
    // The eigenvalues are (a + d ± sqrt(disc)) / 2; a negative disc means they are complex and
    // cannot be returned.
    const double disc = (a - d) * (a - d) + 4.0 * b * c;
    if (disc < 0.0) return asymtx_failure(ASYMTX_COMPLEX_EIGENVALUES, kComplexText, 2, V, e);
    // s matches the sign of a - d, so e[0] - d and e[1] - a add terms of one sign and stay away
    // from 0. For A = [[2,1],[3,0]], disc = 16, e = {3, -1}, V(2,1) = 3/3 = 1 and V(1,2) = 1/(-3).
    // The columns are left unnormalised because asymtx returns directly for order 2.
    const double s = a >= d ? 1.0 : -1.0;
    const double root = std::sqrt(disc);
    e[0] = (a + d + s * root) * 0.5;
    e[1] = (a + d - s * root) * 0.5;
    V(1, 1) = 1.0;
    V(2, 2) = 1.0;
    // Reaching the else branch means a = d and b or c is 0, so disc is 0, e[0] = e[1] = a, and
    // both divisors above would be 0.
    if (a != d || (b != 0.0 && c != 0.0)) {
        V(2, 1) = c / (e[0] - d);
        V(1, 2) = b / (e[1] - a);
    } else {
        // Equal diagonal and a zero off-diagonal: the divisor is a small multiple of the
        // matrix's size. For the zero matrix that is 0 too; its eigenvectors are the
        // unit vectors.
        const double w = kTol * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d));
        V(2, 1) = w != 0.0 ? c / w : 0.0;
        V(1, 2) = w != 0.0 ? -b / w : 0.0;
    }
    return 0;
}

}  // namespace

void double_gauss_quadrature(std::int32_t n, std::span<double> x, std::span<double> w)
{
    // Any n below 1, or either span shorter than n, returns with nothing written.
    if (n <= 0 || x.size() < static_cast<std::size_t>(n) || w.size() < static_cast<std::size_t>(n)) return;
    const double dn = n;
    // Roots of P_n in z are symmetric, so only the upper half (rounded up) is polished, and each
    // one fills a point and its mirror.
    const std::int32_t n_roots = (n + 1) / 2;
    for (std::int32_t i = 1; i <= n_roots; ++i) {
        // Starting guess for root i. For n = 1 it is cos(pi/2) = 0, which gives x = 0.5 and w = 1.
        double z = std::cos(std::numbers::pi * (i - 0.25) / (dn + 0.5));
        double z1 = z;
        double pp = 0.0;
        for (int step = 1; step <= kMaxNewtonSteps; ++step) {
            double p1 = 1.0;  // P_j(z)
            double p2 = 0.0;  // P_(j-1)(z)
            // Three-term recurrence: after the loop, p1 is P_n(z) and p2 is P_(n-1)(z). pp is the
            // derivative P_n'(z) from them, used for the Newton step z - P_n/P_n'.
            for (std::int32_t j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            pp = dn * (z * p1 - p2) / (z * z - 1.0);
            z1 = z - p1 / pp;
            const bool converged = std::fabs(z1 - z) <= kRootTolerance;
            z = z1;
            if (converged) break;
        }
        // The last estimate stands even when 10 steps did not reach the tolerance.
        x[static_cast<std::size_t>(i - 1)] = (1.0 - z1) * 0.5;
        x[static_cast<std::size_t>(n - i)] = (z1 + 1.0) * 0.5;
        // Half the usual weight on [-1, 1], matching an interval of length 1, so the n weights sum
        // to 1.
        const double wi = 1.0 / ((1.0 - z1 * z1) * pp * pp);
        w[static_cast<std::size_t>(i - 1)] = wi;
        w[static_cast<std::size_t>(n - i)] = wi;
    }
}

double gamma2(std::int32_t n)
{
    // Returns n!, the product 2 to n, so gamma2(0) = gamma2(1) = 1 and gamma2(4) = 24. A negative
    // n writes a line and returns 1.
    if (n < 0) {
        hesk::write_log_line(hesk::units::kStdout, " wrong input in gamma function ", n);
        return 1.0;
    }
    double f = 1.0;
    for (std::int32_t i = 2; i <= n; ++i) f *= static_cast<double>(static_cast<float>(i));
    return f;
}

void legendre_m(std::int32_t m, std::int32_t n, double x, std::span<double> P)
{
    // Fills P[l] for l = m..n. A negative argument or a P shorter than n + 1 returns without
    // writing. When n < m, P[0..n] is zeroed, and otherwise P[0..m-1] is left untouched.
    if (n < 0 || m < 0 || P.size() < static_cast<std::size_t>(n) + 1) return;
    if (n < m) {
        std::fill(P.begin(), P.begin() + n + 1, 0.0);
        return;
    }
    if (m == 0) {
        P[0] = 1.0;
    } else {
        // (1 - x^2)^m as an integer power.
        const double base = 1.0 - x * x;
        double power = 1.0;
        for (std::int32_t k = 0; k < m; ++k) power *= base;
        // Starting value sqrt((2m)!) / (2^m m!) times (1 - x^2)^(m/2); for m = 0 it is 1.
        P[static_cast<std::size_t>(m)] =
            std::sqrt(gamma2(2 * m)) / (std::ldexp(1.0, m) * gamma2(m)) * std::sqrt(power);
    }
    if (m < n) P[static_cast<std::size_t>(m) + 1] = std::sqrt(2.0 * m + 1.0) * x * P[static_cast<std::size_t>(m)];
    // Recurrence P(l+1) = ((2l+1) x P(l) - sqrt(l^2 - m^2) P(l-1)) / sqrt((l+1)^2 - m^2). With m =
    // 0 this is the ordinary one: P(2) = (3x^2 - 1)/2.
    for (std::int32_t l = m + 1; l <= n - 1; ++l) {
        const auto s1 = static_cast<double>(std::sqrt(static_cast<float>(l * l - m * m)));
        const auto s2 = static_cast<double>(std::sqrt(static_cast<float>((l + 1) * (l + 1) - m * m)));
        const auto il = static_cast<std::size_t>(l);
        P[il + 1] = ((2.0 * l + 1.0) * x * P[il] - s1 * P[il - 1]) / s2;
    }
}

void legendre_scalar(std::int32_t n, double x, std::span<double> P)
{
    // P[0] and P[1] are always written, so at least two slots are needed even when n is 0. For x =
    // 0.5 and n = 2 the loop gives P[2] = 0.375 - 0.5 = -0.125.
    if (P.size() < static_cast<std::size_t>(std::max(n, 1)) + 1) return;
    P[0] = 1.0;
    P[1] = x;
    for (std::int32_t i = 1; i <= n - 1; ++i) {
        const double r = 1.0 / (i + 1.0);
        const auto k = static_cast<std::size_t>(i);
        P[k + 1] = (2.0 * i + 1.0) * r * x * P[k] - i * r * P[k - 1];
    }
}

void legendre_rank1(std::int32_t n, std::int32_t m, std::span<const double> x, hesk::Array<double, 2>& P)
{
    const std::int32_t top = std::max(n, 1);
    // The checks require rows 0..max(n,1) and columns 1..m, and only those rows of each column are
    // written. Each column is passed as one contiguous run starting at P.linear(0, j).
    if (m < 1 || x.size() < static_cast<std::size_t>(m) || !P.allocated() || P.lbound(1) != 0 ||
        P.ubound(1) < top || P.lbound(2) > 1 || P.ubound(2) < m)
        return;
    for (std::int32_t j = 1; j <= m; ++j)
        legendre_scalar(n, x[static_cast<std::size_t>(j - 1)],
                        std::span<double>(P.data() + P.linear(0, j), static_cast<std::size_t>(top) + 1));
}

std::int32_t matinv(hesk::MatView<const double> A, hesk::MatView<double> A_Inverse)
{
    const std::int64_t n = A.n1;
    // The order must be 1 to MATINV_MAX_ORDER, because B, t and p below are fixed arrays of that
    // size.
    if (n < 1 || n > MATINV_MAX_ORDER || A.n2 != n || A_Inverse.n1 != n || A_Inverse.n2 != n) {
        Message_Handler::display_message("matinv",
                                         "Matrix of " + std::to_string(A.n1) + " by " + std::to_string(A.n2) +
                                             " (result " + std::to_string(A_Inverse.n1) + " by " +
                                             std::to_string(A_Inverse.n2) + ") is not square of order 1 to " +
                                             std::to_string(MATINV_MAX_ORDER),
                                         Message_Handler::FAILURE);
        return MATINV_BAD_INPUT;
    }

    // Work matrix B (column-major, leading dimension kMax) and the row exchanges.
    constexpr int kMax = MATINV_MAX_ORDER;
    std::array<double, static_cast<std::size_t>(kMax) * kMax> b;
    std::array<double, kMax> t;
    std::array<std::int64_t, kMax> p;
    auto B = [&b](std::int64_t i, std::int64_t j) -> double& {
        return b[static_cast<std::size_t>((i - 1) + (j - 1) * kMax)];
    };
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= n; ++i) B(i, j) = A(i, j);
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= n; ++i) A_Inverse(i, j) = B(i, j);
    // p records the row exchanges, so the final loop can put the columns back in order.
    for (std::int64_t i = 1; i <= n; ++i) p[static_cast<std::size_t>(i - 1)] = i;

    for (std::int64_t k = 1; k <= n; ++k) {
        std::int64_t m = k;
        double big = std::fabs(B(k, k));
        for (std::int64_t i = k + 1; i <= n; ++i) {
            if (std::fabs(B(i, k)) > big) {
                big = std::fabs(B(i, k));
                m = i;
            }
        }
        // Written as a negated test so that a NaN pivot also counts as singular. On this return,
        // A_Inverse holds the copy of A and not an inverse.
        if (!(big > kSingularPivot)) {
            hesk::write_log_line(hesk::units::kStdout, "  sigular matrix ");
            return MATINV_SINGULAR;
        }
        // Partial pivoting: the row with the largest entry in column k is exchanged into row k.
        // For [[0,1],[1,0]] the first pivot is 0, so rows 1 and 2 exchange and p becomes (2, 1).
        if (m != k) {
            std::swap(p[static_cast<std::size_t>(m - 1)], p[static_cast<std::size_t>(k - 1)]);
            for (std::int64_t j = 1; j <= n; ++j) std::swap(B(m, j), B(k, j));
        }
        const double d = 1.0 / B(k, k);
        // Column k is saved in t because the updates of the other columns need its old values
        // after column k itself has been overwritten.
        for (std::int64_t i = 1; i <= n; ++i) t[static_cast<std::size_t>(i - 1)] = B(i, k);
        for (std::int64_t j = 1; j <= n; ++j) {
            if (j == k) continue;  // column k is replaced below
            // In-place Gauss-Jordan: row k of every other column becomes B(k,j)/pivot, and the
            // other rows lose t times that. Row k would reach 0, and is then replaced by the
            // multiplier.
            const double c = B(k, j) * d;
            for (std::int64_t i = 1; i <= n; ++i) B(i, j) -= t[static_cast<std::size_t>(i - 1)] * c;
            B(k, j) = c;
        }
        for (std::int64_t i = 1; i <= n; ++i) B(i, k) = -d * t[static_cast<std::size_t>(i - 1)];
        B(k, k) = d;
    }

    // The row exchanges of A become column exchanges of its inverse: column j of B goes to column
    // p(j).
    for (std::int64_t j = 1; j <= n; ++j) {
        const std::int64_t col = p[static_cast<std::size_t>(j - 1)];
        for (std::int64_t i = 1; i <= n; ++i) A_Inverse(i, col) = B(i, j);
    }
    return 0;
}

std::int32_t asymtx(hesk::MatView<double> A, std::int32_t M, hesk::MatView<double> V, std::span<double> e)
{
    // Only the leading M-by-M blocks of A and V are used, so larger views are accepted. A, V and e
    // are all overwritten.
    if (M < 1 || M > ASYMTX_MAX_ORDER || A.n1 < M || A.n2 < M || V.n1 < M || V.n2 < M ||
        e.size() < static_cast<std::size_t>(M))
        return asymtx_failure(ASYMTX_BAD_INPUT, kBadInputText, M, V, e);
    // An infinite or undefined entry would keep the balancing from ever settling.
    for (std::int32_t j = 1; j <= M; ++j)
        for (std::int32_t i = 1; i <= M; ++i)
            if (!std::isfinite(A(i, j))) return asymtx_failure(ASYMTX_BAD_INPUT, kBadInputText, M, V, e);

    if (M == 1) {
        e[0] = A(1, 1);
        V(1, 1) = 1.0;
        return 0;
    }
    if (M == 2) return asymtx_order2(A, V, e);

    // e(i) 1-based over the span.
    auto E = [&e](std::int32_t i) -> double& { return e[static_cast<std::size_t>(i - 1)]; };
    // Work vector: 1..M the balancing scale factors and row exchanges, M+1..2M the
    // Householder vectors.
    std::array<double, 2 * ASYMTX_MAX_ORDER> wk{};
    auto W = [&wk](std::int32_t i) -> double& { return wk[static_cast<std::size_t>(i - 1)]; };

    std::int32_t err = 0;
    for (std::int32_t i = 1; i <= M; ++i) {
        E(i) = 0.0;
        for (std::int32_t j = 1; j <= M; ++j) V(i, j) = 0.0;
        V(i, i) = 1.0;
    }

    double rnorm = 0.0;
    std::int32_t l = 1;
    std::int32_t k = M;

    auto swap_columns = [&](std::int32_t c1, std::int32_t c2, std::int32_t last_row) {
        for (std::int32_t i = 1; i <= last_row; ++i) std::swap(A(i, c1), A(i, c2));
    };
    auto swap_rows = [&](std::int32_t r1, std::int32_t r2, std::int32_t first_col) {
        for (std::int32_t i = first_col; i <= M; ++i) std::swap(A(r1, i), A(r2, i));
    };

    // Rows whose off-diagonal entries (columns 1..k) are all zero isolate an
    // eigenvalue: push them to the bottom, one at a time.
    for (bool found = true; found;) {
        // Searches from row k upward. A row whose entries in columns 1..k, other than its
        // diagonal, are all 0 has that diagonal as an eigenvalue; it is swapped into row and
        // column k, W(k) keeps its original index, and k shrinks. If row 3 of a 3-by-3 matrix has
        // 0 in columns 1 and 2, then W(3) = 3 and k becomes 2.
        found = false;
        for (std::int32_t j = k; j >= 1; --j) {
            double row = 0.0;
            for (std::int32_t i = 1; i <= k; ++i)
                if (i != j) row += std::fabs(A(j, i));
            if (row == 0.0) {
                W(k) = j;
                if (j != k) {
                    swap_columns(j, k, k);
                    swap_rows(j, k, l);
                }
                --k;
                found = true;
                break;
            }
        }
    }
    // Columns whose off-diagonal entries (rows l..k) are all zero: push them left.
    for (bool found = true; found;) {
        // The same for columns over rows l..k: each isolated column moves to position l, W(l)
        // keeps its index, and l grows.
        found = false;
        for (std::int32_t j = l; j <= k; ++j) {
            double col = 0.0;
            for (std::int32_t i = l; i <= k; ++i)
                if (i != j) col += std::fabs(A(i, j));
            if (col == 0.0) {
                W(l) = j;
                if (j != l) {
                    swap_columns(j, l, k);
                    swap_rows(j, l, l);
                }
                ++l;
                found = true;
                break;
            }
        }
    }

    // Balance rows and columns l..k by powers of 16 until a pass changes nothing.
    for (std::int32_t i = l; i <= k; ++i) W(i) = 1.0;
    // Powers of 16 change only the exponent of a binary number, so balancing adds no rounding
    // error. W(i) accumulates the factor that rescales row and column i.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::int32_t i = l; i <= k; ++i) {
            double col = 0.0;
            double row = 0.0;
            for (std::int32_t j = l; j <= k; ++j) {
                if (j != i) {
                    col += std::fabs(A(j, i));
                    row += std::fabs(A(i, j));
                }
            }
            if (col == 0.0 || row == 0.0) continue;
            double f = 1.0;
            double g = row / 16.0;
            const double h = col + row;
            // col is multiplied by 256 = 16^2 because scaling the column by f and the row by 1/f
            // moves their ratio by f^2. At the end, col is the old column sum times f^2, and (col
            // + row)/f is the new sum.
            while (col < g) {
                f *= 16.0;
                col *= 256.0;
            }
            g = row * 16.0;
            while (col >= g) {
                f /= 16.0;
                col /= 256.0;
            }
            // A factor is kept only when it lowers the row-plus-column sum below 0.95 of its old
            // value, which makes the passes stop.
            if ((col + row) / f < 0.95 * h) {
                W(i) *= f;
                changed = true;
                for (std::int32_t j = l; j <= M; ++j) A(i, j) /= f;
                for (std::int32_t j = 1; j <= k; ++j) A(j, i) *= f;
            }
        }
    }

    // Householder reduction of the active block to upper Hessenberg form.
    if (k - 1 >= l + 1) {
        for (std::int32_t n = l + 1; n <= k - 1; ++n) {
            double h = 0.0;
            // W(n+M) is zeroed before the scale test, so a skipped step leaves a zero vector; the
            // accumulation below also skips it, because A(n, n-1) stays 0.
            W(n + M) = 0.0;
            double scale = 0.0;
            for (std::int32_t i = n; i <= k; ++i) scale += std::fabs(A(i, n - 1));
            if (scale == 0.0) continue;
            for (std::int32_t i = k; i >= n; --i) {
                W(i + M) = A(i, n - 1) / scale;
                h += W(i + M) * W(i + M);
            }
            // g takes the sign opposite to W(n+M), so W(n+M) - g adds magnitudes and does not
            // cancel.
            const double g = -sign_of(std::sqrt(h), W(n + M));
            h -= W(n + M) * g;
            W(n + M) -= g;
            // (I - u u'/h) A
            for (std::int32_t j = n; j <= M; ++j) {
                double f = 0.0;
                for (std::int32_t i = k; i >= n; --i) f += W(i + M) * A(i, j);
                f /= h;
                for (std::int32_t i = n; i <= k; ++i) A(i, j) -= f * W(i + M);
            }
            // (I - u u'/h) A (I - u u'/h)
            for (std::int32_t i = 1; i <= k; ++i) {
                double f = 0.0;
                for (std::int32_t j = k; j >= n; --j) f += W(j + M) * A(i, j);
                f /= h;
                for (std::int32_t j = n; j <= k; ++j) A(i, j) -= f * W(j + M);
            }
            W(n + M) *= scale;
            A(n, n - 1) = scale * g;
        }
        // Accumulate the reflections into V.
        for (std::int32_t n = k - 2; n >= l; --n) {
            double f = A(n + 1, n);
            if (f == 0.0) continue;
            // A(n+1, n) holds scale*g and W holds scale*u, so their product is minus h times
            // scale^2 of that step; dividing by it and adding applies I - uu'/h to V.
            f *= W(n + 1 + M);
            for (std::int32_t i = n + 2; i <= k; ++i) W(i + M) = A(i, n);
            for (std::int32_t j = 1; j <= M; ++j) {
                double g = 0.0;
                for (std::int32_t i = n + 1; i <= k; ++i) g += W(i + M) * V(i, j);
                g /= f;
                for (std::int32_t i = n + 1; i <= k; ++i) V(i, j) += g * W(i + M);
            }
        }
    }

    // Norm of the Hessenberg part; isolated rows give their eigenvalues directly.
    {
        std::int32_t n = 1;
        for (std::int32_t i = 1; i <= M; ++i) {
            // n trails i by one, so row i is summed from column i-1; this covers exactly the
            // Hessenberg entries. rnorm is later the fallback scale for zero diagonals and zero
            // divisors.
            for (std::int32_t j = n; j <= M; ++j) rnorm += std::fabs(A(i, j));
            n = i;
            if (i < l || i > k) E(i) = A(i, i);
        }
    }

    // Double-shift QR iteration from position k down to l.
    std::int32_t n = k;
    // t sums the exceptional shifts that were subtracted from the diagonal; each eigenvalue gets t
    // added back when it is found.
    double t = 0.0;
    bool converged = true;
    while (n >= l) {
        std::int32_t its = 0;
        const std::int32_t n1 = n - 1;
        const std::int32_t n2 = n - 2;
        for (;;) {
            // A single small sub-diagonal element splits the matrix.
            std::int32_t lb = l;
            // The search stops at the lowest row whose sub-diagonal is below kTol times its two
            // diagonal neighbours. That row, lb, starts the unreduced block ending at n, or is l
            // when none qualifies.
            for (std::int32_t cand = n; cand >= l + 1; --cand) {
                double s = std::fabs(A(cand - 1, cand - 1)) + std::fabs(A(cand, cand));
                if (s == 0.0) s = rnorm;
                if (std::fabs(A(cand, cand - 1)) <= kTol * s) {
                    lb = cand;
                    break;
                }
            }
            double x = A(n, n);
            if (lb == n) {
                // One eigenvalue found.
                A(n, n) = x + t;
                E(n) = A(n, n);
                n = n1;
                break;
            }
            double y = A(n1, n1);
            double w = A(n, n1) * A(n1, n);
            if (lb == n1) {
                // Two eigenvalues found; triangularise the 2-by-2 block.
                double p = (y - x) * 0.5;
                double q = p * p + w;
                double z = std::sqrt(std::fabs(q));
                A(n, n) = x + t;
                x = A(n, n);
                A(n1, n1) = y + t;
                // With z = p + sign(p) sqrt(|q|), the block's eigenvalues are x + z and x - w/z.
                // The second comes from the product of the shifted roots, which is -w, and avoids
                // subtracting two near-equal numbers.
                z = p + sign_of(z, p);
                E(n1) = x + z;
                E(n) = E(n1);
                if (z != 0.0) E(n) = x - w / z;
                x = A(n, n1);
                // A plane rotation on rows and columns n1 and n, also applied to V, makes the
                // 2-by-2 block upper triangular for the back-substitution.
                const double r = std::sqrt(x * x + z * z);
                p = x / r;
                q = z / r;
                for (std::int32_t j = n1; j <= M; ++j) {
                    z = A(n1, j);
                    A(n1, j) = q * z + p * A(n, j);
                    A(n, j) = q * A(n, j) - p * z;
                }
                for (std::int32_t i = 1; i <= n; ++i) {
                    z = A(i, n1);
                    A(i, n1) = q * z + p * A(i, n);
                    A(i, n) = q * A(i, n) - p * z;
                }
                for (std::int32_t i = l; i <= k; ++i) {
                    z = V(i, n1);
                    V(i, n1) = q * z + p * V(i, n);
                    V(i, n) = q * V(i, n) - p * z;
                }
                n = n2;
                break;
            }
            // After 30 steps without a split, err records n, the position whose eigenvalue was not
            // found, and the iteration ends.
            if (its == kMaxQrSteps) {
                err = n;
                converged = false;
                break;
            }
            // After 10 and 20 steps, an ad-hoc shift built from the last two sub-diagonals
            // replaces the usual one to break a cycle.
            if (its == 10 || its == 20) {
                // Exceptional shift.
                t += x;
                for (std::int32_t i = l; i <= n; ++i) A(i, i) -= x;
                const double s = std::fabs(A(n, n1)) + std::fabs(A(n1, n2));
                x = 0.75 * s;
                y = x;
                w = -0.4375 * s * s;
            }
            ++its;

            // Two consecutive small sub-diagonal elements.
            std::int32_t i = n2;
            double p = 0.0;
            double q = 0.0;
            double r = 0.0;
            // From the first column of (A - s1)(A - s2), scaled in p, q, r, it looks for a row i
            // at or above lb where the step can start, because the two sub-diagonals there are
            // negligible.
            for (i = n2; i >= lb; --i) {
                const double z = A(i, i);
                r = x - z;
                double s = y - z;
                p = (r * s - w) / A(i + 1, i) + A(i, i + 1);
                q = A(i + 1, i + 1) - z - r - s;
                r = A(i + 2, i + 1);
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p /= s;
                q /= s;
                r /= s;
                if (i == lb) break;
                const double uu = std::fabs(A(i, i - 1)) * (std::fabs(q) + std::fabs(r));
                const double vv =
                    std::fabs(p) * (std::fabs(A(i - 1, i - 1)) + std::fabs(z) + std::fabs(A(i + 1, i + 1)));
                if (uu <= kTol * vv) break;
            }
            // Clears the fill below the sub-diagonal that the last bulge chase left, so the new
            // bulge starts from a clean Hessenberg form.
            A(i + 2, i) = 0.0;
            for (std::int32_t j = i + 3; j <= n; ++j) {
                A(j, j - 2) = 0.0;
                A(j, j - 3) = 0.0;
            }

            // Double QR step on rows i..n, chasing the bulge down.
            for (std::int32_t ka = i; ka <= n1; ++ka) {
                const bool notlast = ka != n1;
                double s = 0.0;
                if (ka == i) {
                    s = sign_of(std::sqrt(p * p + q * q + r * r), p);
                    if (lb != ka) A(ka, ka - 1) = -A(ka, ka - 1);
                } else {
                    p = A(ka, ka - 1);
                    q = A(ka + 1, ka - 1);
                    r = notlast ? A(ka + 2, ka - 1) : 0.0;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    // A zero column needs no reflection at this position.
                    if (x == 0.0) continue;
                    p /= x;
                    q /= x;
                    r /= x;
                    s = sign_of(std::sqrt(p * p + q * q + r * r), p);
                    A(ka, ka - 1) = -s * x;
                }
                p += s;
                x = p / s;
                y = q / s;
                const double z = r / s;
                q /= p;
                r /= p;
                // The reflector acts on rows ka..ka+2 from the left, on columns from the right,
                // and on V for the active rows. It acts on two rows when notlast is false.
                for (std::int32_t j = ka; j <= M; ++j) {
                    double pj = A(ka, j) + q * A(ka + 1, j);
                    if (notlast) {
                        pj += r * A(ka + 2, j);
                        A(ka + 2, j) -= pj * z;
                    }
                    A(ka + 1, j) -= pj * y;
                    A(ka, j) -= pj * x;
                }
                for (std::int32_t ii = 1; ii <= std::min(n, ka + 3); ++ii) {
                    double pi = x * A(ii, ka) + y * A(ii, ka + 1);
                    if (notlast) {
                        pi += z * A(ii, ka + 2);
                        A(ii, ka + 2) -= pi * r;
                    }
                    A(ii, ka + 1) -= pi * q;
                    A(ii, ka) -= pi;
                }
                for (std::int32_t ii = l; ii <= k; ++ii) {
                    double pi = x * V(ii, ka) + y * V(ii, ka + 1);
                    if (notlast) {
                        pi += z * V(ii, ka + 2);
                        V(ii, ka + 2) -= pi * r;
                    }
                    V(ii, ka + 1) -= pi * q;
                    V(ii, ka) -= pi;
                }
            }
        }
        if (!converged) break;
    }

    if (converged) {
        // A zero Hessenberg norm means the matrix is already zero, so V keeps its accumulated
        // transforms.
        if (rnorm != 0.0) {
            // Back-substitution for the eigenvectors of the triangular matrix.
            for (std::int32_t nn = M; nn >= 1; --nn) {
                std::int32_t m2 = nn;
                A(nn, nn) = 1.0;
                // Back-substitution on the upper triangular A, with a 1 at row nn. A zero divisor
                // from equal eigenvalues is replaced by kTol * rnorm, and the solutions overwrite
                // column nn of A.
                for (std::int32_t i = nn - 1; i >= 1; --i) {
                    double w = A(i, i) - E(nn);
                    if (w == 0.0) w = kTol * rnorm;
                    double r = A(i, nn);
                    for (std::int32_t j = m2; j <= nn - 1; ++j) r += A(i, j) * A(j, nn);
                    A(i, nn) = -r / w;
                    m2 = i;
                }
            }
            // Vectors of isolated eigenvalues.
            for (std::int32_t i = 1; i <= M; ++i)
                if (i < l || i > k)
                    for (std::int32_t j = i; j <= M; ++j) V(i, j) = A(i, j);
            // Back to the balanced matrix's basis.
            if (k != 0) {
                for (std::int32_t j = M; j >= l; --j) {
                    for (std::int32_t i = l; i <= k; ++i) {
                        double z = 0.0;
                        for (std::int32_t nn = l; nn <= std::min(j, k); ++nn) z += V(i, nn) * A(nn, j);
                        V(i, j) = z;
                    }
                }
            }
        }
        // Undo the balancing: scale factors, then the row exchanges.
        for (std::int32_t i = l; i <= k; ++i)
            for (std::int32_t j = 1; j <= M; ++j) V(i, j) *= W(i);
        // The exchanges are undone in the reverse order of recording: l grew upward, so i runs
        // down, and k shrank, so i runs up.
        for (std::int32_t i = l - 1; i >= 1; --i) {
            const auto j = static_cast<std::int32_t>(W(i));
            if (i != j)
                for (std::int32_t c = 1; c <= M; ++c) std::swap(V(i, c), V(j, c));
        }
        for (std::int32_t i = k + 1; i <= M; ++i) {
            const auto j = static_cast<std::int32_t>(W(i));
            if (i != j)
                for (std::int32_t c = 1; c <= M; ++c) std::swap(V(i, c), V(j, c));
        }
    }

    // Unit columns.
    for (std::int32_t j = 1; j <= M; ++j) {
        double sum = 0.0;
        for (std::int32_t i = 1; i <= M; ++i) sum += V(i, j) * V(i, j);
        const double len = std::sqrt(sum);
        for (std::int32_t i = 1; i <= M; ++i) V(i, j) /= len;
    }
    return err;
}

}  // namespace SRT_Utility

namespace SRT_Utility {

namespace {

// Eigenvalues this close count as equal in the derivatives.
constexpr double kEqualEigenvalues = 1.0e-20;
constexpr std::string_view kInverseVText = "Error in matrix inversion matinv( V(1:nZ,1:nZ), Error_Status )";

// A square work matrix of the derivatives (leading dimension MATINV_MAX_ORDER).
struct Work {
    std::array<double, static_cast<std::size_t>(MATINV_MAX_ORDER) * MATINV_MAX_ORDER> v{};
    hesk::MatView<double> view(std::int32_t n) { return {v.data(), n, n, 1, MATINV_MAX_ORDER}; }
};

bool order_fits(std::int32_t nZ) { return nZ >= 1 && nZ <= MATINV_MAX_ORDER; }

// 1 / (lambda(k) - lambda(l)) for distinct eigenvalues, 0 for equal ones.
double coupling(std::span<const double> lambda, std::int32_t l, std::int32_t k)
{
    const double d = lambda[static_cast<std::size_t>(k - 1)] - lambda[static_cast<std::size_t>(l - 1)];
    // With λ = {3, -1}, coupling(1, 2) = 1/(-1 - 3) = -0.25. Equal eigenvalues give 0 instead of a
    // division by zero, so their mutual term drops out.
    return std::fabs(d) > kEqualEigenvalues ? 1.0 / d : 0.0;
}

// A_AD = W^T H V^T.
void transpose_sandwich(std::int32_t n, hesk::MatView<double> W, hesk::MatView<double> H,
                        hesk::MatView<const double> V, hesk::MatView<double> A_AD)
{
    // A_AD(i,j) is the sum over k and l of W(k,i) H(k,l) V(j,l), which is W^T H V^T.
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t k = 1; k <= n; ++k) {
                double hv = 0.0;
                for (std::int32_t l = 1; l <= n; ++l) hv += H(k, l) * V(j, l);
                s += W(k, i) * hv;
            }
            A_AD(i, j) = s;
        }
}

}  // namespace

// The two unnamed parameters are not used. nZ outside 1 to MATINV_MAX_ORDER returns
// MATINV_BAD_INPUT, and a singular V returns matinv's status with the outputs unwritten.
std::int32_t asymtx_tl(double, std::int32_t, std::int32_t nZ, hesk::MatView<const double> V,
                       std::span<const double> lambda, hesk::MatView<const double> A_TL, hesk::MatView<double> V_TL,
                       std::span<double> lambda_TL)
{
    if (!order_fits(nZ)) return MATINV_BAD_INPUT;
    const std::int32_t n = nZ;
    Work w, g, b;
    auto W = w.view(n);
    if (const std::int32_t status = matinv(V.block(1, 1, n, n), W); status != 0) {
        Message_Handler::display_message("ASYMTX_TL", kInverseVText, Message_Handler::FAILURE);
        return status;
    }
    // G = W (A_TL V).
    auto G = g.view(n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t k = 1; k <= n; ++k) {
                double av = 0.0;
                for (std::int32_t l = 1; l <= n; ++l) av += A_TL(k, l) * V(l, j);
                s += W(i, k) * av;
            }
            G(i, j) = s;
        }
    // From A V = V Λ, G = V⁻¹ dA V. The eigenvalue derivatives are its diagonal, and the
    // off-diagonal entries over λ_j - λ_i give B with dV = V B.
    auto B = b.view(n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) B(i, j) = i == j ? 0.0 : G(i, j) * coupling(lambda, i, j);
    for (std::int32_t i = 1; i <= n; ++i) lambda_TL[static_cast<std::size_t>(i - 1)] = G(i, i);
    // V_TL = V B, less each column's component along its eigenvector.
    for (std::int32_t i = 1; i <= n; ++i) {
        double s = 0.0;
        for (std::int32_t k = 1; k <= n; ++k) {
            double c = 0.0;
            for (std::int32_t l = 1; l <= n; ++l) c += V(k, l) * B(l, i);
            // G's old values are no longer needed, because B and lambda_TL have already been taken
            // from it.
            G(k, i) = c;
            s += c * V(k, i);
        }
        // Removing each column's component along its own eigenvector keeps the unit length of the
        // columns to first order.
        for (std::int32_t k = 1; k <= n; ++k) V_TL(k, i) = G(k, i) - s * V(k, i);
    }
    return 0;
}

std::int32_t asymtx_ad(double, std::int32_t, std::int32_t nZ, hesk::MatView<const double> V,
                       std::span<const double> lambda, hesk::MatView<const double> V_AD,
                       std::span<const double> lambda_AD, hesk::MatView<double> A_AD)
{
    // This adjoint has no normalisation step: V_AD is used as given. H is built before V is
    // inverted, and a matinv failure returns with A_AD unwritten.
    if (!order_fits(nZ)) return MATINV_BAD_INPUT;
    const std::int32_t n = nZ;
    Work h, w;
    auto H = h.view(n);
    for (std::int32_t k = 1; k <= n; ++k)
        for (std::int32_t l = 1; l <= n; ++l) {
            if (l == k) {
                H(l, k) = lambda_AD[static_cast<std::size_t>(k - 1)];
                continue;
            }
            double s = 0.0;
            for (std::int32_t i = 1; i <= n; ++i) s += V(i, l) * V_AD(i, k);
            // Off-diagonal H is (V^T V_AD)(l,k) / (λ_k - λ_l), the transpose of the tangent-linear
            // coupling; its diagonal is lambda_AD.
            H(l, k) = s * coupling(lambda, l, k);
        }
    auto W = w.view(n);
    if (const std::int32_t status = matinv(V.block(1, 1, n, n), W); status != 0) {
        Message_Handler::display_message("ASYMTX_AD", kInverseVText, Message_Handler::FAILURE);
        return status;
    }
    transpose_sandwich(n, W, H, V, A_AD);
    return 0;
}

std::int32_t asymtx2_ad(double mu, std::int32_t n_Streams, std::int32_t nZ, hesk::MatView<const double> V,
                        std::span<const double> lambda, hesk::MatView<double> V_AD, std::span<double> lambda_AD,
                        hesk::MatView<double> A_AD)
{
    if (!order_fits(nZ)) return MATINV_BAD_INPUT;
    const std::int32_t n = nZ;
    const auto at = [](std::int32_t i) { return static_cast<std::size_t>(i - 1); };

    // The eigenvalue of an appended angle, left out of the coupling.
    std::int32_t removed = 0;
    // When nZ differs from n_Streams, the column whose second entry is below 1e-20 and whose
    // eigenvalue is nearest 1/mu^2 is found. Its lambda_AD is zeroed and its column is kept out of
    // H. Only distances below 1e5 qualify, and order 1 is not searched.
    if (nZ != n_Streams) {
        const double t = 1.0 / (mu * mu);
        double nearest = 1.0e5;
        for (std::int32_t i = 1; i <= n && n >= 2; ++i) {
            if (!(std::fabs(V(2, i)) < kEqualEigenvalues)) continue;
            const double d = std::fabs(lambda[at(i)] - t);
            if (d < nearest) {
                nearest = d;
                removed = i;
            }
        }
        if (removed != 0) lambda_AD[at(removed)] = 0.0;
    }

    // Adjoint of the normalisation, then V_AD = V^T P.
    Work p, h, w;
    auto P = p.view(n);
    // Adjoint of the unit-length scaling: P removes from each column of V_AD its component along
    // the eigenvector. V_AD is then overwritten with V^T P, and lambda_AD may also have changed,
    // so the caller sees both altered.
    for (std::int32_t j = 1; j <= n; ++j) {
        double s = 0.0;
        for (std::int32_t k = 1; k <= n; ++k) s += V(k, j) * V_AD(k, j);
        for (std::int32_t k = 1; k <= n; ++k) P(k, j) = V_AD(k, j) - s * V(k, j);
    }
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t k = 1; k <= n; ++k) s += V(k, i) * P(k, j);
            V_AD(i, j) = s;
        }

    auto H = h.view(n);
    for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t wi = 1; wi <= n; ++wi) {
            // Where the coupling is 0 (the diagonal, the removed column, or equal eigenvalues),
            // V_AD is also zeroed, so nothing from those entries passes on.
            const double c = (i != wi && i != removed) ? coupling(lambda, wi, i) : 0.0;
            H(wi, i) = c != 0.0 ? V_AD(wi, i) * c : 0.0;
            if (c == 0.0) V_AD(wi, i) = 0.0;
        }
    for (std::int32_t i = 1; i <= n; ++i) H(i, i) = lambda_AD[at(i)];

    auto W = w.view(n);
    // The return value is matinv's status.
    const std::int32_t status = matinv(V.block(1, 1, n, n), W);
    transpose_sandwich(n, W, H, V, A_AD);
    return status;
}

}  // namespace SRT_Utility
