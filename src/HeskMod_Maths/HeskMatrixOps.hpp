// Small dense linear algebra: inversion of square matrices with their determinant
// (closed forms for orders 2, 3, 4 and 6, LU decomposition otherwise), the singular
// value decomposition, and matrix products that check the shapes of their operands
// (returning a new matrix, or written into the caller's matrix without allocating).
//
// All matrices are column-major with 1-based indices: element (i, j) is row i,
// column j. The closed forms, the LU routines and the decomposition work on views
// (base, extents, strides) so that a form of order 4 or 6 can hand sub-blocks of its
// argument to the form of half the order without copying. No routine keeps state
// between calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/HeskArray.hpp"
#include "common/HeskMatView.hpp"

namespace HeskMatrixOps {

using hesk::MatView;
using View = MatView<double>;
using CView = MatView<const double>;

// One-dimensional view of doubles, 1-based.
struct VecView {
    double* base = nullptr;
    std::int64_t n = 0;
    std::int64_t stride = 1;

    VecView() = default;
    VecView(double* b, std::int64_t len, std::int64_t s = 1) : base(b), n(len), stride(s) {}
    VecView(hesk::Array<double, 1>& a) : base(a.data()), n(a.size(1)), stride(1) {}
    double& operator()(std::int64_t i) const { return base[(i - 1) * stride]; }
};

// Capacity of the row scale table of the LU factorisation: orders above it are refused.
inline constexpr std::int32_t kMaxLuOrder = 500;

// ---- Inversion and determinant -------------------------------------------------

// Closed forms. A zero (or not-a-number) determinant gives status 1 and leaves Y as
// it was. The forms of order 4 and 6 serve symmetric matrices: the lower-left block
// is never read and the upper-right block stands in for it. The forms of order 2 and
// 3, the orders of the pixel chain, are defined here so that a caller's contiguous
// matrices are read and written in place, without a call.
HESK_ARRAY_INLINE void invert2x2(CView A, View Y, double& d, std::int32_t& status);
HESK_ARRAY_INLINE void invert3x3(CView A, View Y, double& d, std::int32_t& status);
void invert4x4(CView A, View Y, double& d, std::int32_t& status);
void invert6x6(CView A, View Y, double& d, std::int32_t& status);

// Inverse Y and determinant d of the contiguous n x n matrix A (never modified).
// Orders 2, 3, 4 and 6 take the closed forms, every other order the LU path.
// status 0 on success, 1 for a singular matrix (Y then is not usable).
inline void invert(const double* A, std::int32_t n, double* Y, double& d, std::int32_t& status);
inline void invert(const hesk::Array<double, 2>& A, std::int32_t n, hesk::Array<double, 2>& Y, double& d,
                   std::int32_t& status);

// invert for the orders it does not take in place: the forms of order 4 and 6 and the
// LU path (orders 2 and 3, should they come here, take their closed forms as well).
void invert_larger(const double* A, std::int32_t n, double* Y, double& d, std::int32_t& status);

// Crout LU factorisation with implicit partial pivoting, in place. indx receives the
// pivot rows (n entries), d the parity (+1 or -1) of the row exchanges. A zero row
// gives status 1 with A unchanged; an order above kMaxLuOrder is refused the same way.
// An exactly zero pivot is replaced by 1.0e-200 and not reported.
void ludcmp(View A, std::int32_t n, std::int32_t* indx, double& d, std::int32_t& status);

// Solve (LU) x = b in place with the factors and pivots of ludcmp.
void lubksb(CView A, std::int32_t n, const std::int32_t* indx, double* b);

// Determinant of the leading n x n part of A (never modified); 0 with status 1 for a
// matrix with a zero row (or an order above kMaxLuOrder).
double determ(CView A, std::int32_t n, std::int32_t& status);

// Inverse of the diagonal only: off-diagonal elements are ignored, nothing is tested.
void invert_diag(const double* A, std::int32_t n, double* Y, double& d, std::int32_t& status);

// ---- Singular value decomposition -------------------------------------------------

// A = U diag(w) V^T for the m x n matrix A (extents of the view; A is not modified).
// The work is done in u (m x n); without matu a smaller u is left alone and private
// storage is used instead. v is touched only when matv is set.
// Singular values are not sorted. Result: 0 success; -1, -2, -3 for too small w, u
// or v (a message goes to standard output, nothing is written); k when the k-th
// value did not converge within 100 sweeps.
std::int32_t svdsingle(CView A, VecView w, std::int32_t matu, View u, std::int32_t matv, View v);

// ---- Products with shape checks -----------------------------------------------------
// The second argument goes on the left: matrix_mul_2x2_*(A, B) = B * A and
// matrix_mul_2x1_*(A, b) = A^T b. A shape mismatch is critical and ends the run.

hesk::Array<float, 2> matrix_mul_2x2_sngl(const hesk::Array<float, 2>& A, const hesk::Array<float, 2>& B);
hesk::Array<double, 2> matrix_mul_2x2_dble(const hesk::Array<double, 2>& A, const hesk::Array<double, 2>& B);
hesk::Array<float, 1> matrix_mul_2x1_sngl(const hesk::Array<float, 2>& A, const hesk::Array<float, 1>& b);
hesk::Array<double, 1> matrix_mul_2x1_dble(const hesk::Array<double, 2>& A, const hesk::Array<double, 1>& b);

// ---- Products into the caller's matrix ---------------------------------------------------

// Report a product whose operands and result do not fit together (critical: ends the run).
void multiply_shape_error(const CView& A, const CView& B, const View& C);

// C = A B for A (m x k) and B (k x n), written into the caller's C (m x n); nothing is
// allocated. Each element is summed from zero over the inner index in increasing
// order, so the result equals that of the plain triple loop bit for bit. Operands may
// be sub-blocks or transposes (see transposed); C must not overlap A or B. A shape
// mismatch is critical and ends the run. A vector takes part as an n x 1 view.
inline void multiply_into(CView A, CView B, View C)
{
    if (A.n2 != B.n1 || C.n1 != A.n1 || C.n2 != B.n2) [[unlikely]]
        multiply_shape_error(A, B, C);
    const std::int64_t inner = A.n2;
    for (std::int64_t j = 0; j < C.n2; ++j) {
        const double* bj = B.base + j * B.s2;
        double* cj = C.base + j * C.s2;
        for (std::int64_t i = 0; i < C.n1; ++i) {
            const double* a = A.base + i * A.s1;
            const double* b = bj;
            double sum = 0.0;
            for (std::int64_t k = 0; k < inner; ++k, a += A.s2, b += B.s1) sum += *a * *b;
            cj[i * C.s1] = sum;
        }
    }
}

// The transpose of a view, without copying.
inline CView transposed(CView A) { return CView(A.base, A.n2, A.n1, A.s2, A.s1); }

// ---- Inversion of orders 2 and 3 -------------------------------------------------------

// A determinant of zero or not-a-number marks a singular closed form.
inline bool singular_determinant(double d) { return !(d != 0.0) || std::isnan(d); }

HESK_ARRAY_INLINE void invert2x2(CView A, View Y, double& d, std::int32_t& status)
{
    status = 0;
    d = A(1, 1) * A(2, 2) - A(2, 1) * A(1, 2);
    if (singular_determinant(d)) {
        status = 1;
        return;
    }
    const double r = 1.0 / d;
    Y(1, 1) = r * A(2, 2);
    Y(1, 2) = -(r * A(1, 2));
    Y(2, 1) = -(r * A(2, 1));
    Y(2, 2) = r * A(1, 1);
}

HESK_ARRAY_INLINE void invert3x3(CView A, View Y, double& d, std::int32_t& status)
{
    status = 0;
    const double a11 = A(1, 1), a12 = A(1, 2), a13 = A(1, 3);
    const double a21 = A(2, 1), a22 = A(2, 2), a23 = A(2, 3);
    const double a31 = A(3, 1), a32 = A(3, 2), a33 = A(3, 3);
    d = a11 * (a22 * a33 - a23 * a32) - a21 * (a12 * a33 - a13 * a32) + a31 * (a12 * a23 - a13 * a22);
    if (singular_determinant(d)) {
        status = 1;
        return;
    }
    const double r = 1.0 / d;
    Y(1, 1) = (a22 * a33 - a23 * a32) * r;
    Y(1, 2) = -(a12 * a33 - a13 * a32) * r;
    Y(1, 3) = (a12 * a23 - a13 * a22) * r;
    Y(2, 1) = -(a21 * a33 - a23 * a31) * r;
    Y(2, 2) = (a11 * a33 - a13 * a31) * r;
    Y(2, 3) = -(a11 * a23 - a13 * a21) * r;
    Y(3, 1) = (a21 * a32 - a22 * a31) * r;
    Y(3, 2) = -(a11 * a32 - a12 * a31) * r;
    Y(3, 3) = (a11 * a22 - a12 * a21) * r;
}

inline void invert(const double* A, std::int32_t n, double* Y, double& d, std::int32_t& status)
{
    d = 0.0;
    status = 0;
    if (n == 2) return invert2x2(CView(A, 2, 2), View(Y, 2, 2), d, status);
    if (n == 3) return invert3x3(CView(A, 3, 3), View(Y, 3, 3), d, status);
    invert_larger(A, n, Y, d, status);
}

inline void invert(const hesk::Array<double, 2>& A, std::int32_t n, hesk::Array<double, 2>& Y, double& d,
                   std::int32_t& status)
{
    invert(A.data(), n, Y.data(), d, status);
}

}  // namespace HeskMatrixOps
