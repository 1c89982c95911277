// Numerical tools of the scattering solution: the double-Gauss quadrature of the
// streams, associated Legendre functions, factorials, ordinary Legendre polynomials,
// and the small dense matrix kernels (inverse, eigen-decomposition).
//
// Nothing here keeps state between calls and nothing allocates: the kernels run for
// every scattering layer of every channel and azimuth order, so they work in the
// caller's storage and in fixed-size work areas of their own. Matrices are handed over
// as views (hesk::MatView, element (i, j) 1-based, first index the row), so a slice of
// a work-record array serves without a copy. Failures of the matrix kernels come back
// as statuses; their one-line messages go to standard output.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "common/HeskMatView.hpp"

namespace SRT_Utility {

// Largest order matinv inverts (its work matrix has fixed size).
inline constexpr std::int32_t MATINV_MAX_ORDER = 10;
// Largest order asymtx decomposes (its work vector holds 2 x this many values).
inline constexpr std::int32_t ASYMTX_MAX_ORDER = 60;

// Statuses of matinv: 0 on success, MATINV_SINGULAR for a pivot of magnitude 1e-40 or
// less (or not a number), MATINV_BAD_INPUT for a matrix that is not square, whose order
// lies outside 1..MATINV_MAX_ORDER, or whose result view has another shape.
inline constexpr std::int32_t MATINV_SINGULAR = 3;
inline constexpr std::int32_t MATINV_BAD_INPUT = 4;

// Statuses of asymtx besides 0 (success) and a positive eigenvalue index (the QR
// iteration did not converge there in 30 steps).
inline constexpr std::int32_t ASYMTX_BAD_INPUT = -1;          // order, views or entries unusable
inline constexpr std::int32_t ASYMTX_COMPLEX_EIGENVALUES = -2;  // order 2 with a negative discriminant

// Double-Gauss quadrature of n streams on (0, 1): the n-point Gauss-Legendre nodes,
// ascending, in x[0..n-1] (streams 1..n) and their weights in w[0..n-1], the weights
// summing to 1. The roots of P_n are polished by at most 10 Newton steps each. Nothing
// is written for n <= 0 or when x or w holds fewer than n values.
void double_gauss_quadrature(std::int32_t n, std::span<double> x, std::span<double> w);

// n! as a double (1 for n = 0 and 1); each factor passes through single precision,
// which is exact for the orders used. A negative n writes " wrong input in gamma
// function " and n to standard output and gives 1.
double gamma2(std::int32_t n);

// Normalised associated Legendre functions of order m at x:
// P[l] = sqrt((l-m)!/(l+m)!) P(l,m,x) for l = m..n, without the (-1)^m phase factor, so
// P[m] >= 0 on [-1, 1]. P[0..m-1] keep what they held. When n < m, P[0..n] are set to 0
// instead. P must hold n + 1 values and m be at least 0 (nothing is written
// otherwise). The square roots of
// the upward recurrence are taken in single precision.
void legendre_m(std::int32_t m, std::int32_t n, double x, std::span<double> P);

// Ordinary Legendre polynomials P[0..n] of x by the three-term recurrence; P[0] and P[1]
// are always written, so P must hold max(n, 1) + 1 values (nothing is written
// otherwise).
void legendre_scalar(std::int32_t n, double x, std::span<double> P);

// legendre_scalar for each of the m arguments x[0..m-1]: column j of P (bounds 0..n by
// 1..m at least, first index the degree) gets the polynomials of x[j-1]. Nothing is
// written when x or P is too small.
void legendre_rank1(std::int32_t n, std::int32_t m, std::span<const double> x, hesk::Array<double, 2>& P);

// The inverse of the square matrix A (order n = rows of A, 1 <= n <= MATINV_MAX_ORDER)
// into A_Inverse (n by n; it may be A's own storage) by Gauss-Jordan elimination with
// partial pivoting. A is only read. A pivot whose magnitude is 1e-40 or less (an
// absolute test, whatever the scale of A) or not a number makes the matrix singular:
// the line "  sigular matrix " goes to standard output, A_Inverse holds A, and the
// status is MATINV_SINGULAR. Shapes or an order it cannot take give MATINV_BAD_INPUT
// with a message and leave A_Inverse unwritten. 0 on success.
std::int32_t matinv(hesk::MatView<const double> A, hesk::MatView<double> A_Inverse);

// Eigenvalues e[0..M-1] and eigenvectors (column j of V for e[j-1]) of the real
// M-by-M matrix A (the leading block of the view) whose eigenvalues are real. A is
// overwritten with intermediate results. Order 1 and 2 have closed forms (the
// eigenvectors of order 2 have a unit diagonal and are not normalised); from order 3
// on the matrix is balanced, reduced to Hessenberg form and iterated by double-shift
// QR, and every column of V has unit length. Eigenvalues come in the order found.
// Returns 0 on success; the index of the eigenvalue at which 30 QR steps did not
// converge (e and V then hold the partial results, V's columns normalised);
// ASYMTX_BAD_INPUT for M outside 1..ASYMTX_MAX_ORDER, views smaller than M by M (e
// shorter than M) or an entry that is not finite; ASYMTX_COMPLEX_EIGENVALUES for an
// order-2 matrix with complex eigenvalues. The last two write their message line and
// leave e and the M-by-M block of V zero (as far as the views reach).
std::int32_t asymtx(hesk::MatView<double> A, std::int32_t M, hesk::MatView<double> V, std::span<double> e);

// ---- Derivatives of the eigen-decomposition A V = V diag(lambda) ----
//
// All three take the forward eigenvectors V (one per column, of unit length) and
// eigenvalues lambda of order nZ (1..MATINV_MAX_ORDER; every matrix view at least nZ by
// nZ, every span at least nZ long) and invert V afresh. Two eigenvalues whose
// difference has magnitude 1e-20 or less count as equal: their coupling term is 0.

// Perturbations of lambda and V from a perturbation A_TL of A, V_TL without components
// along the eigenvectors (the columns stay of unit length to first order). mu and
// n_Streams are not read. A V that cannot be inverted is reported under "ASYMTX_TL" and
// its status returned with V_TL and lambda_TL unwritten; 0 on success.
std::int32_t asymtx_tl(double mu, std::int32_t n_Streams, std::int32_t nZ, hesk::MatView<const double> V,
                       std::span<const double> lambda, hesk::MatView<const double> A_TL, hesk::MatView<double> V_TL,
                       std::span<double> lambda_TL);

// The transpose of asymtx_tl without its last step (the removal of the components along
// the eigenvectors): A_AD (assigned) from V_AD and lambda_AD. Exact for adjoints V_AD
// free of components along the eigenvectors, as those of quantities that do not depend
// on the eigenvectors' lengths. mu and n_Streams are not read. A V that cannot be
// inverted is reported under "ASYMTX_AD" and its status returned with A_AD unwritten.
std::int32_t asymtx_ad(double mu, std::int32_t n_Streams, std::int32_t nZ, hesk::MatView<const double> V,
                       std::span<const double> lambda, hesk::MatView<const double> V_AD,
                       std::span<const double> lambda_AD, hesk::MatView<double> A_AD);

// The full transpose of asymtx_tl, normalisation included; V_AD is used as work space.
// When nZ differs from n_Streams (an angle of cosine mu was appended to the quadrature)
// the eigenvalue nearest (1/mu)^2 whose eigenvector has a second component below 1e-20
// in magnitude (nearer than 1e5; the lowest index on a tie) is left out: its lambda_AD is
// set to 0 and its column takes no coupling. The status of the inversion of V is
// returned and not acted upon.
std::int32_t asymtx2_ad(double mu, std::int32_t n_Streams, std::int32_t nZ, hesk::MatView<const double> V,
                        std::span<const double> lambda, hesk::MatView<double> V_AD, std::span<double> lambda_AD,
                        hesk::MatView<double> A_AD);

}  // namespace SRT_Utility
