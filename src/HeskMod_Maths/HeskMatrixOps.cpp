/*
 * Inverts, factorises and decomposes small dense matrices, and forms products with shape checks,
 * all reading and writing through 1-based (i, j) views. invert_larger sends orders 2, 3, 4 and 6
 * to the closed-form and block inverses. Any other order goes to ludcmp, run on a copy, and then
 * to lubksb, which solves for each column of the identity in turn. determ uses the same
 * factorisation and multiplies its pivots by the row-swap parity. svdsingle first reduces the
 * matrix to bidiagonal form with Householder reflections, then diagonalises it with shifted QR
 * sweeps. Work supplies the scratch storage for each call.
 */
#include "HeskMod_Maths/HeskMatrixOps.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace HeskMatrixOps {

namespace {

// Work storage of one call: on the stack for the small orders of the pixel chain,
// on the heap only for larger ones. Released when the call returns, on every path.
template <typename T, std::size_t N>
class Work {
public:
    // Asking for more than N elements moves the storage to the heap. Asking for N or fewer,
    // including zero, uses the N local elements.
    explicit Work(std::size_t n)
    {
        if (n > N) {
            heap_.resize(n);
            p_ = heap_.data();
        } else {
            p_ = local_;
        }
    }
    // The pointer is valid only while this Work object lives.
    T* get() { return p_; }

private:
    T local_[N];
    std::vector<T> heap_;
    T* p_ = nullptr;
};

// Fixed-size k x k product helpers of the block inversion (column-major, 1-based).
template <int K>
struct Small {
    // Element (i, j) lies at (i - 1) + (j - 1) K. For example, with K = 3, element (2, 3) is a[7].
    double a[K * K];
    double& operator()(int i, int j) { return a[(i - 1) + (j - 1) * K]; }
    const double& operator()(int i, int j) const { return a[(i - 1) + (j - 1) * K]; }
};

// Closed-form inverse of a K x K block; false when it is singular.
template <int K>
bool invert_block(CView B, View Y, double& d)
{
    // Any nonzero st from the closed-form routine is taken to mean the block is singular.
    std::int32_t st = 0;
    if constexpr (K == 2) invert2x2(B, Y, d, st);
    else invert3x3(B, Y, d, st);
    return st == 0;
}

// Block inversion through the Schur complement, block order K (2 or 3).
template <int K>
void invert_blocks(CView A, View Y, double& d, std::int32_t& status)
{
    // These are reset first, so a return on a singular block leaves d = 0 and status = 1.
    d = 0.0;
    status = 0;
    Small<K> Pi{}, X{}, D{}, Di{}, Z{};
    double dP = 0.0, dD = 0.0;

    // 1. Inverse of the leading block P.
    CView P = A.block(1, 1, K, K);
    if (!invert_block<K>(P, View(Pi.a, K, K), dP)) {
        status = 1;
        return;
    }
    // The lower-left block of A is never read; the code takes it to be Q transposed. Y is
    // therefore the inverse only when A's lower-left block equals Q^T, as in a symmetric matrix.
    CView Q = A.block(1, K + 1, K, K);
    CView S = A.block(K + 1, K + 1, K, K);

    // 2. X = P^-1 Q.
    for (int j = 1; j <= K; ++j)
        for (int i = 1; i <= K; ++i) {
            double s = Pi(i, 1) * Q(1, j);
            for (int k = 2; k <= K; ++k) s += Pi(i, k) * Q(k, j);
            X(i, j) = s;
        }
    // 3. D = S - Q^T X.
    for (int j = 1; j <= K; ++j)
        for (int i = 1; i <= K; ++i) {
            // D(i, j) = S(i, j) minus the sum over k of Q(k, i) X(k, j). This is S - Q^T P^-1 Q,
            // the Schur complement of P.
            double s = Q(1, i) * X(1, j);
            for (int k = 2; k <= K; ++k) s += Q(k, i) * X(k, j);
            D(i, j) = S(i, j) - s;
        }
    // 4. Inverse of the Schur complement.
    if (!invert_block<K>(CView(D.a, K, K), View(Di.a, K, K), dD)) {
        status = 1;
        return;
    }
    // 5. Z = D^-1 X^T.
    for (int j = 1; j <= K; ++j)
        for (int i = 1; i <= K; ++i) {
            // Z(i, j) is the sum over k of Di(i, k) X(j, k).
            double s = Di(i, 1) * X(j, 1);
            for (int k = 2; k <= K; ++k) s += Di(i, k) * X(j, k);
            Z(i, j) = s;
        }
    // 6. Assembly.
    for (int j = 1; j <= K; ++j)
        for (int i = 1; i <= K; ++i) {
            // This one (i, j) pass fills all four blocks. Top-left is P^-1 + X Z, bottom-left is
            // -Z, top-right is -Z transposed, and bottom-right is D^-1.
            double s = X(i, 1) * Z(1, j);
            for (int k = 2; k <= K; ++k) s += X(i, k) * Z(k, j);
            Y(i, j) = Pi(i, j) + s;
            Y(i, K + j) = -Z(j, i);
            Y(K + i, j) = -Z(i, j);
            Y(K + i, K + j) = Di(i, j);
        }
    // 7. Determinant.
    d = dP * dD;
}

}  // namespace

// ---- Inversion ---------------------------------------------------------------------

void invert4x4(CView A, View Y, double& d, std::int32_t& status) { invert_blocks<2>(A, Y, d, status); }

// K = 3 here: two 3 x 3 blocks, against K = 2 for invert4x4.
void invert6x6(CView A, View Y, double& d, std::int32_t& status) { invert_blocks<3>(A, Y, d, status); }

// Crout LU factorisation, done in place with implicit scaled partial pivoting. Afterwards A holds
// L below the diagonal (its unit diagonal is not stored) and U on and above it. indx holds the
// 1-based pivot row of each column, and d is +1 or -1 for an even or odd number of swaps. Status
// is 1 when n exceeds the size of the scale table or when any row is entirely zero.
void ludcmp(View A, std::int32_t n, std::int32_t* indx, double& d, std::int32_t& status)
{
    status = 0;
    d = 1.0;
    if (n > kMaxLuOrder) {
        // Beyond the capacity of the scale table: refused like a singular matrix.
        status = 1;
        return;
    }
    double vv[kMaxLuOrder];
    for (std::int32_t i = 1; i <= n; ++i) {
        double big = 0.0;
        for (std::int32_t j = 1; j <= n; ++j) {
            const double t = std::fabs(A(i, j));
            if (t > big) big = t;
        }
        if (big == 0.0) {
            status = 1;
            return;
        }
        // Each row is scaled by its largest magnitude, so pivots are compared relative to their
        // own row. For example, a row (2, -8) gets the scale 1/8.
        vv[i - 1] = 1.0 / big;
    }
    for (std::int32_t j = 1; j <= n; ++j) {
        // U entries above the diagonal of column j. Row 1 has no earlier terms and stays as it is.
        for (std::int32_t i = 1; i < j; ++i) {
            if (i > 1) {
                double s = A(i, 1) * A(1, j);
                for (std::int32_t k = 2; k < i; ++k) s += A(i, k) * A(k, j);
                A(i, j) = A(i, j) - s;
            }
        }
        double big = 0.0;
        std::int32_t imax = j;
        for (std::int32_t i = j; i <= n; ++i) {
            double s = A(i, j);
            if (j > 1) {
                double acc = A(i, 1) * A(1, j);
                for (std::int32_t k = 2; k < j; ++k) acc += A(i, k) * A(k, j);
                s = s - acc;
            }
            A(i, j) = s;
            const double t = vv[i - 1] * std::fabs(s);
            // Since the comparison is >=, ties go to the later row. For a column that is zero from
            // row j down, every t is 0 and imax ends at n.
            if (t >= big) {
                big = t;
                imax = i;
            }
        }
        if (j != imax) {
            for (std::int32_t k = 1; k <= n; ++k) {
                const double t = A(imax, k);
                A(imax, k) = A(j, k);
                A(j, k) = t;
            }
            d = -d;
            // Row j's scale moves with its row to position imax. The scale of the pivot row is not
            // needed again.
            vv[imax - 1] = vv[j - 1];
        }
        indx[j - 1] = imax;
        // An exact zero pivot does not raise the status; the factorisation continues with 1e-200.
        // Such matrices therefore come back with status 0 and very large values in the solution.
        if (A(j, j) == 0.0) A(j, j) = 1.0e-200;
        if (j < n) {
            const double r = 1.0 / A(j, j);
            for (std::int32_t i = j + 1; i <= n; ++i) A(i, j) = A(i, j) * r;
        }
    }
}

// Solves A x = b in place, using the factors and indx from ludcmp. Forward substitution runs with
// the unit lower factor while the row swaps are replayed in order. Back substitution then divides
// by U's diagonal.
void lubksb(CView A, std::int32_t n, const std::int32_t* indx, double* b)
{
    // first stays 0 until a nonzero element of the permuted b appears. After that it holds that
    // element's 1-based row.
    std::int32_t first = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t p = indx[i - 1];
        double s = b[p - 1];
        b[p - 1] = b[i - 1];
        if (first != 0) {
            // Leading zeros of the permuted right-hand side are skipped.
            double acc = A(i, first) * b[first - 1];
            for (std::int32_t j = first + 1; j < i; ++j) acc += A(i, j) * b[j - 1];
            s = s - acc;
        } else if (s != 0.0) {
            first = i;
        }
        b[i - 1] = s;
    }
    // Back substitution from row n upwards. Each row uses the solutions already stored in b(i + 1
    // .. n).
    for (std::int32_t i = n; i >= 1; --i) {
        double s = b[i - 1];
        if (i < n) {
            double acc = A(i, i + 1) * b[i];
            for (std::int32_t j = i + 2; j <= n; ++j) acc += A(i, j) * b[j - 1];
            s = s - acc;
        }
        b[i - 1] = s / A(i, i);
    }
}

// A and Y are flat n x n arrays, and column j starts at element (j - 1) n. The orders handled by
// the closed-form and block routines are computed straight from A. Every other order starts Y as
// the identity and solves it column by column against the LU factors of a copy.
void invert_larger(const double* A, std::int32_t n, double* Y, double& d, std::int32_t& status)
{
    d = 0.0;
    status = 0;
    if (n == 2) return invert2x2(CView(A, 2, 2), View(Y, 2, 2), d, status);
    if (n == 3) return invert3x3(CView(A, 3, 3), View(Y, 3, 3), d, status);
    if (n == 4) return invert4x4(CView(A, 4, 4), View(Y, 4, 4), d, status);
    if (n == 6) return invert6x6(CView(A, 6, 6), View(Y, 6, 6), d, status);

    // LU path on a private copy; A itself is never modified.
    if (n < 0) n = 0;
    const std::size_t nn = static_cast<std::size_t>(n);
    // Orders up to 8 keep the matrix copy on the stack, since 8 x 8 = 64. Orders up to 16 do the
    // same for the pivots and the column.
    Work<double, 64> wbuf(nn * nn);
    Work<std::int32_t, 16> ibuf(nn);
    Work<double, 16> col(nn);
    double* W = wbuf.get();
    for (std::size_t k = 0; k < nn * nn; ++k) W[k] = A[k];
    for (std::size_t k = 0; k < nn * nn; ++k) Y[k] = 0.0;
    for (std::size_t i = 0; i < nn; ++i) Y[i + i * nn] = 1.0;

    double parity = 1.0;
    ludcmp(View(W, n, n), n, ibuf.get(), parity, status);
    if (status != 0) return;

    d = parity;
    CView LU(W, n, n);
    double* c = col.get();
    for (std::int32_t j = 1; j <= n; ++j) {
        // yj is column j of Y. It is copied into c, solved there, and copied back.
        double* yj = Y + static_cast<std::size_t>(j - 1) * nn;
        for (std::size_t i = 0; i < nn; ++i) c[i] = yj[i];
        lubksb(LU, n, ibuf.get(), c);
        for (std::size_t i = 0; i < nn; ++i) yj[i] = c[i];
        // Once the loop ends, d is the parity times the product of U's diagonal, which is the
        // determinant of A. A pivot that was replaced counts as 1e-200.
        d = d * LU(j, j);
    }
}

// Factorises a copy of A, so A is left unchanged. The result is the parity times the product of
// the pivots. Orders above kMaxLuOrder, and matrices with an all-zero row, give 0 with status 1.
double determ(CView A, std::int32_t n, std::int32_t& status)
{
    status = 0;
    if (n > kMaxLuOrder) {
        status = 1;
        return 0.0;
    }
    // A negative n is treated as 0, and the empty product then returns 1.
    if (n < 0) n = 0;
    const std::size_t nn = static_cast<std::size_t>(n);
    Work<double, 64> wbuf(nn * nn);
    Work<std::int32_t, 16> ibuf(nn);
    View W(wbuf.get(), n, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) W(i, j) = A(i, j);
    double d = 1.0;
    ludcmp(W, n, ibuf.get(), d, status);
    if (status != 0) return 0.0;
    for (std::int32_t j = 1; j <= n; ++j) d = d * W(j, j);
    return d;
}

// Only A's diagonal is read. Y gets the reciprocals on its diagonal and zeros elsewhere, and d is
// the product of the diagonal elements. Status is 0 in every case.
void invert_diag(const double* A, std::int32_t n, double* Y, double& d, std::int32_t& status)
{
    d = 0.0;
    status = 0;
    if (n < 0) n = 0;
    const std::size_t nn = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < nn * nn; ++k) Y[k] = 0.0;
    d = 1.0;
    for (std::size_t i = 0; i < nn; ++i) {
        Y[i + i * nn] = 1.0 / A[i + i * nn];
        d = d * A[i + i * nn];
    }
}

// ---- Singular value decomposition -------------------------------------------------

namespace {

void svd_line(const std::string& text) { hesk::units::write_line(hesk::units::kStdout, hesk::log_line(text)); }

// Returns |x| with the sign of f. For example, sign_of(3, -0.5) = -3.
double sign_of(double x, double f) { return std::copysign(std::fabs(x), f); }

// Start of a Householder reflection of the lane x(lo..hi) (a column or a row of the
// work matrix): returns the lane's scale, the sum of its magnitudes. Where that is not
// zero the lane is divided by it, s is its squared norm, f its first element, g the
// norm with the sign opposite to f's, h = f g - s, and the first element becomes
// f - g. The caller applies the reflection, then scales the lane back.
inline double householder_start(VecView x, std::int64_t lo, std::int64_t hi, double& s, double& f, double& g, double& h)
{
    // Dividing the lane by its sum of magnitudes keeps s clear of overflow. For the lane (3, 4):
    // scale is 7, s = 25/49, f = 3/7, g = -5/7, h = -40/49, and the first element becomes 8/7.
    double scale = std::fabs(x(lo));
    for (std::int64_t k = lo + 1; k <= hi; ++k) scale += std::fabs(x(k));
    if (scale != 0.0) {
        for (std::int64_t k = lo; k <= hi; ++k) x(k) = x(k) / scale;
        s = x(lo) * x(lo);
        for (std::int64_t k = lo + 1; k <= hi; ++k) s += x(k) * x(k);
        f = x(lo);
        g = -sign_of(std::sqrt(s), f);
        h = f * g - s;
        x(lo) = f - g;
    }
    return scale;
}

// Undoes the division in householder_start once the reflection has been applied.
inline void scale_lane(VecView x, std::int64_t lo, std::int64_t hi, double scale)
{
    for (std::int64_t k = lo; k <= hi; ++k) x(k) = scale * x(k);
}

// Plane rotation of columns a and b of x over rows 1 to rows: a becomes a c + b s and
// b becomes b c - a s.
inline void rotate_columns(View x, std::int64_t rows, std::int64_t a, std::int64_t b, double c, double s)
{
    // p and q are both read before either is written, so both new values come from the old pair.
    for (std::int64_t r = 1; r <= rows; ++r) {
        const double p = x(r, a);
        const double q = x(r, b);
        x(r, a) = p * c + q * s;
        x(r, b) = q * c - p * s;
    }
}

}  // namespace

// Computes A = U diag(w) V^T for an m x n matrix A. U is written into u when matu is nonzero, and
// V into v when matv is nonzero. The returns are 0 on success; -1, -2 or -3 when w, u or v is too
// small; or k when singular value k does not converge within 100 sweeps. A is read only when it is
// copied into u, and w is not sorted.
std::int32_t svdsingle(CView A, VecView w, std::int32_t matu, View u, std::int32_t matv, View v)
{
    const std::int64_t m = A.n1;
    const std::int64_t n = A.n2;

    if (w.n < n) {
        svd_line("SVD: SIZE(w) < n");
        return -1;
    }
    if (matu != 0 && (u.n1 < m || u.n2 < n)) {
        hesk::units::write_line(hesk::units::kStdout,
                                hesk::log_line("SVD: SIZE(u,1),m,SIZE(u,2) : ", u.n1, m, u.n2));
        svd_line("SVD: matu .AND. (SIZE(u,1) < m .OR. SIZE(u,2) < n)");
        return -2;
    }
    if (matv != 0 && (v.n1 < n || v.n2 < n)) {
        hesk::units::write_line(hesk::units::kStdout,
                                hesk::log_line("SVD: SIZE(v,1),n,SIZE(v,2) : ", v.n1, n, v.n2));
        svd_line("SVD: matv .AND. (SIZE(v,1) < n .OR. SIZE(v,2) < n)");
        return -3;
    }

    // Without U the caller's u may be smaller than A: work in private storage then,
    // never past the end of the caller's array.
    std::vector<double> private_u;
    // Steps 1 and 2 use u as work storage even when U is not wanted. The caller's u is used only
    // if it can hold A.
    if (!(matu != 0) && (u.n1 < m || u.n2 < n)) {
        private_u.assign(static_cast<std::size_t>(m * n), 0.0);
        u = View(private_u.data(), m, n);
    }

    // e holds the superdiagonal of the bidiagonal form, with 1-based access through e(i).
    Work<double, 32> ework(static_cast<std::size_t>(n > 0 ? n : 0));
    double* e0 = ework.get();
    auto e = [e0](std::int64_t i) -> double& { return e0[i - 1]; };
    const bool wantu = matu != 0;
    const bool wantv = matv != 0;

    // 1. Work in u.
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= m; ++i) u(i, j) = A(i, j);

    // 2. Householder reduction to bidiagonal form.
    double g = 0.0, scale = 0.0, anorm = 0.0, s = 0.0, f = 0.0, h = 0.0;
    std::int64_t l = 1;
    for (std::int64_t i = 1; i <= n; ++i) {
        l = i + 1;
        // This uses the scale and g left by the previous row's reflection. At i = 1 both are zero,
        // so e(1) = 0.
        e(i) = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        if (i <= m) {
            const VecView column(&u(1, i), m, u.s1);
            scale = householder_start(column, i, m, s, f, g, h);
            if (scale != 0.0) {
                if (i != n) {
                    // Applies the column reflection to columns l through n. Each column j gains f
                    // times the reflection vector, where f is the vector's dot product with column
                    // j divided by h.
                    for (std::int64_t j = l; j <= n; ++j) {
                        double sj = u(i, i) * u(i, j);
                        for (std::int64_t k = i + 1; k <= m; ++k) sj += u(k, i) * u(k, j);
                        f = sj / h;
                        for (std::int64_t k = i; k <= m; ++k) u(k, j) = u(k, j) + f * u(k, i);
                    }
                }
                scale_lane(column, i, m, scale);
            }
        }
        // The new diagonal element, brought back to the lane's original size. Its sign is opposite
        // to that of the lane's first element.
        w(i) = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        // The row reflection of row i over columns l through n. It is skipped for the last column
        // and for rows beyond m.
        if (i <= m && i != n) {
            const VecView row(&u(i, 1), n, u.s2);
            scale = householder_start(row, l, n, s, f, g, h);
            if (scale != 0.0) {
                // e(l .. n) is used here as scratch. Each e(k) with k > i is overwritten with its
                // final value when the outer loop reaches k.
                for (std::int64_t k = l; k <= n; ++k) e(k) = u(i, k) / h;
                if (i != m) {
                    for (std::int64_t j = l; j <= m; ++j) {
                        double sj = u(j, l) * u(i, l);
                        for (std::int64_t k = l + 1; k <= n; ++k) sj += u(j, k) * u(i, k);
                        for (std::int64_t k = l; k <= n; ++k) u(j, k) = u(j, k) + sj * e(k);
                    }
                }
                scale_lane(row, l, n, scale);
            }
        }
        // anorm becomes the largest |w(i)| + |e(i)|. It sets the scale of the negligible test in
        // step 5.
        const double t = std::fabs(w(i)) + std::fabs(e(i));
        if (t > anorm) anorm = t;
    }

    // 3. Right-hand transformations.
    if (wantv) {
        // V is built from the last row reflection back to the first. l and g carry over between
        // passes: at pass i, g is e(i + 1), the scaled g of row i's reflection.
        for (std::int64_t i = n; i >= 1; --i) {
            if (i != n) {
                if (g != 0.0) {
                    // u(i, l) times g equals scale squared times the h of row i's reflection.
                    // Dividing by it normalises the vector held in row i.
                    for (std::int64_t j = l; j <= n; ++j) v(j, i) = u(i, j) / (u(i, l) * g);
                    for (std::int64_t j = l; j <= n; ++j) {
                        double sj = u(i, l) * v(l, j);
                        for (std::int64_t k = l + 1; k <= n; ++k) sj += u(i, k) * v(k, j);
                        for (std::int64_t k = l; k <= n; ++k) v(k, j) = v(k, j) + sj * v(k, i);
                    }
                }
                // Clears row and column i past the diagonal, ready for the unit diagonal element.
                for (std::int64_t j = l; j <= n; ++j) {
                    v(i, j) = 0.0;
                    v(j, i) = 0.0;
                }
            }
            v(i, i) = 1.0;
            g = e(i);
            l = i;
        }
    }

    // 4. Left-hand transformations.
    if (wantu) {
        // Only the first min(m, n) columns of U are accumulated, the last one first.
        const std::int64_t mn = m < n ? m : n;
        for (std::int64_t i = mn; i >= 1; --i) {
            l = i + 1;
            g = w(i);
            if (i != n)
                for (std::int64_t j = l; j <= n; ++j) u(i, j) = 0.0;
            if (g != 0.0) {
                if (i != mn) {
                    for (std::int64_t j = l; j <= n; ++j) {
                        double sj = 0.0;
                        if (l <= m) {
                            sj = u(l, i) * u(l, j);
                            for (std::int64_t k = l + 1; k <= m; ++k) sj += u(k, i) * u(k, j);
                        }
                        f = sj / (u(i, i) * g);
                        for (std::int64_t k = i; k <= m; ++k) u(k, j) = u(k, j) + f * u(k, i);
                    }
                }
                for (std::int64_t j = i; j <= m; ++j) u(j, i) = u(j, i) / g;
            } else {
                // A zero diagonal element gives a zero column. Adding 1 below then turns it into a
                // unit vector at row i.
                for (std::int64_t j = i; j <= m; ++j) u(j, i) = 0.0;
            }
            u(i, i) = u(i, i) + 1.0;
        }
    }

    // 5. Diagonalisation of the bidiagonal form.
    auto negligible = [&anorm](double x) { return std::fabs(x) + anorm <= anorm; };
    // Each w(k) converges in turn, from n down, and the search then continues on the leading k - 1
    // rows and columns.
    for (std::int64_t k = n; k >= 1; --k) {
        int sweeps = 0;
        for (;;) {
            // 5.1 Split test. At l = 1 the superdiagonal element is always zero.
            bool cancel = false;
            // Finds l, the start of the unreduced block that ends at k. It stops at a negligible
            // e(l), or marks a cancellation when w(l - 1) is negligible.
            for (l = k; l >= 1; --l) {
                if (l == 1 || negligible(e(l))) break;
                if (negligible(w(l - 1))) {
                    cancel = true;
                    break;
                }
            }
            // 5.2 Cancellation of e(l).
            if (cancel) {
                // Rotations against the negligible w(l - 1) push e(l) through e(k) to zero. Column
                // l - 1 of U is rotated with each column i.
                double c = 0.0;
                s = 1.0;
                for (std::int64_t i = l; i <= k; ++i) {
                    f = s * e(i);
                    e(i) = c * e(i);
                    if (negligible(f)) break;
                    g = w(i);
                    h = std::sqrt(f * f + g * g);
                    w(i) = h;
                    c = g / h;
                    s = -f / h;
                    if (wantu) rotate_columns(u, m, l - 1, i, c, s);
                }
            }
            // 5.3 Convergence test.
            double z = w(k);
            // A negative value is made positive, and column k of V is negated with it, so the
            // product U diag(w) V^T is unchanged.
            if (l == k) {
                if (z < 0.0) {
                    w(k) = -z;
                    if (wantv)
                        for (std::int64_t j = 1; j <= n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            // 5.4 Sweep limit.
            if (sweeps == 100) {
                svd_line("SVD: Number of iterations exceeded");
                return static_cast<std::int32_t>(k);
            }
            ++sweeps;
            // 5.5 Shift from the trailing 2 x 2 minor.
            double x = w(l);
            double y = w(k - 1);
            g = e(k - 1);
            h = e(k);
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = std::sqrt(f * f + 1.0);
            f = ((x - z) * (x + z) + h * (y / (f + sign_of(g, f)) - h)) / x;
            // 5.6 QR sweep.
            double c = 1.0;
            s = 1.0;
            // Each step applies one rotation from the right and one from the left. These rotate
            // columns j and i of V and of U, moving the bulge down to k. When z is 0, the previous
            // c and s are kept.
            for (std::int64_t j = l; j <= k - 1; ++j) {
                const std::int64_t i = j + 1;
                g = e(i);
                y = w(i);
                h = s * g;
                g = c * g;
                z = std::sqrt(f * f + h * h);
                e(j) = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                if (wantv) rotate_columns(v, n, j, i, c, s);
                z = std::sqrt(f * f + h * h);
                w(j) = z;
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                if (wantu) rotate_columns(u, m, j, i, c, s);
            }
            // 5.7
            e(l) = 0.0;
            e(k) = f;
            w(k) = x;
        }
    }
    return 0;
}

// ---- Products with shape checks -----------------------------------------------------

namespace {

template <typename T>
hesk::Array<T, 2> mat_mat(const hesk::Array<T, 2>& A, const hesk::Array<T, 2>& B, const char* routine)
{
    // hesk_critical gets the condition that A's row count differs from B's column count.
    HeskErrorHandler::hesk_critical(A.size(1) != B.size(2), "Input array sizes wrong", routine, "HeskMatrixOps");
    const std::int64_t m = A.size(1), n = A.size(2), p = B.size(1);
    // C(i, j) is the sum over k of B(i, k) A(k, j), with B on the left. For example, A 3 x 2 and B
    // 4 x 3 give a 4 x 2 result. All three arrays are addressed column-major through data().
    hesk::Array<T, 2> C(p, n);
    const T* a = A.data();
    const T* b = B.data();
    T* c = C.data();
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < p; ++i) {
            T s = T(0);
            // The sum starts from the first product and adds the rest in order. With m = 0 every
            // element is 0.
            if (m > 0) {
                s = b[i] * a[j * m];
                for (std::int64_t k = 1; k < m; ++k) s += b[i + k * p] * a[k + j * m];
            }
            c[i + j * p] = s;
        }
    return C;
}

template <typename T>
hesk::Array<T, 1> vec_mat(const hesk::Array<T, 2>& A, const hesk::Array<T, 1>& b, const char* routine)
{
    // The check compares A's row count with the length of b.
    HeskErrorHandler::hesk_critical(A.size(1) != b.size(1), "Input array sizes wrong", routine, "HeskMatrixOps");
    const std::int64_t m = A.size(1), n = A.size(2);
    hesk::Array<T, 1> c(n);
    const T* a = A.data();
    const T* bv = b.data();
    // c(j) is the sum over k of b(k) A(k, j), which is A transposed times b. A 3 x 2 matrix with a
    // 3-vector b gives 2 values.
    for (std::int64_t j = 0; j < n; ++j) {
        T s = T(0);
        if (m > 0) {
            s = bv[0] * a[j * m];
            for (std::int64_t k = 1; k < m; ++k) s += bv[k] * a[k + j * m];
        }
        c.data()[j] = s;
    }
    return c;
}

}  // namespace

// Passes true to hesk_critical with the three shapes in the message. For example: "Input array
// sizes wrong: 2 x 3 times 4 x 5 into 2 x 5".
void multiply_shape_error(const CView& A, const CView& B, const View& C)
{
    HeskErrorHandler::hesk_critical(true,
                                    "Input array sizes wrong: " + std::to_string(A.n1) + " x " + std::to_string(A.n2) +
                                        " times " + std::to_string(B.n1) + " x " + std::to_string(B.n2) + " into " +
                                        std::to_string(C.n1) + " x " + std::to_string(C.n2),
                                    "MULTIPLY_INTO", "HeskMatrixOps");
}

hesk::Array<float, 2> matrix_mul_2x2_sngl(const hesk::Array<float, 2>& A, const hesk::Array<float, 2>& B)
{
    // Returns B times A, not A times B. The float and double forms differ only in element type and
    // in the routine name passed for the size error.
    return mat_mat(A, B, "MATRIX_MUL_2x2_SNGL");
}

hesk::Array<double, 2> matrix_mul_2x2_dble(const hesk::Array<double, 2>& A, const hesk::Array<double, 2>& B)
{
    return mat_mat(A, B, "MATRIX_MUL_2x2_DBLE");
}

hesk::Array<float, 1> matrix_mul_2x1_sngl(const hesk::Array<float, 2>& A, const hesk::Array<float, 1>& b)
{
    return vec_mat(A, b, "MATRIX_MUL_2x1_SNGL");
}

hesk::Array<double, 1> matrix_mul_2x1_dble(const hesk::Array<double, 2>& A, const hesk::Array<double, 1>& b)
{
    return vec_mat(A, b, "MATRIX_MUL_2x1_DBLE");
}

}  // namespace HeskMatrixOps
