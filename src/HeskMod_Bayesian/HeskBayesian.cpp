#include "HeskMod_Bayesian/HeskBayesian.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "common/HeskLogLine.hpp"

namespace HeskBayesian {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxSpec = 30;  // spectral channels of a pixel: the slots of its channel lists

// Below this share of the product of its diagonal, the determinant of S is small enough
// for the inverse to be checked. A positive definite S never exceeds that product.
constexpr double kCheckInverseBelow = 1.0e-6;
// Largest departure of S^-1 S from the identity, in any element, of a real inverse.
// A channel listed twice leaves at least 0.5; a valid S stays far below 1e-4.
constexpr double kInverseTolerance = 0.01;

// Whether invert really inverted S (n x n, column-major, as is sinv). invert does not
// report every singular S: the LU path carries on past a zero pivot and the block forms
// miss a dependence between their blocks; their determinant is then tiny, negative or
// not finite, and their inverse is no inverse. NN fixes the order at compile time for
// the usual channel counts; NN 0 takes it from n_rt.
template <int NN>
[[gnu::always_inline]] inline bool really_inverted(const double* s, const double* sinv, std::int32_t n_rt, double det)
{
    const std::int32_t n = NN > 0 ? NN : n_rt;
    if (!(det > 0.0) || !std::isfinite(det)) return false;
    double diagonal = 1.0;
    for (std::int32_t i = 0; i < n; ++i) diagonal *= s[i + i * n];
    if (det >= kCheckInverseBelow * diagonal) return true;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            double x = 0.0;
            for (std::int32_t k = 0; k < n; ++k) x += sinv[i + k * n] * s[k + j * n];
            if (!(std::fabs(x - (i == j ? 1.0 : 0.0)) <= kInverseTolerance)) return false;
        }
    return true;
}

// Normalise one posterior set of count values in place. A set that cannot be normalised
// (a negative or non-finite product, or a sum that is not a positive finite number)
// becomes clear 0, cloudy 1; the result then tells the caller to flag the pixel. N fixes
// the count at compile time for the usual two classes (the loops then unroll); N 0
// takes it from count. The sum runs in index order either way.
template <int N>
[[gnu::always_inline]] inline bool normalise(double* p, std::int64_t count_rt)
{
    // A value at least 0 is finite exactly when it is at most the largest finite
    // value: one comparison each, which NaN fails as well. A positive finite sum has a
    // positive reciprocal, finite exactly when it is at most that value too.
    constexpr double kLargest = std::numeric_limits<double>::max();
    const std::int64_t count = N > 0 ? N : count_rt;
    double sum = 0.0;
    bool usable = true;
    for (std::int64_t k = 0; k < count; ++k) {
        const double v = p[k];
        // At the fixed count the test of each value stops at 0: of values at least 0, one
        // above the largest finite value is infinite and so is the sum, which its own test
        // refuses. The counts from the record keep both tests, the form the fixed one is
        // held against.
        if constexpr (N > 0) {
            if (!(v >= 0.0)) usable = false;
        } else {
            if (!(v >= 0.0 && v <= kLargest)) usable = false;
        }
        sum += v;
    }
    const double r = 1.0 / sum;
    if (usable && sum > 0.0 && sum <= kLargest && r <= kLargest) {
        for (std::int64_t k = 0; k < count; ++k) p[k] = p[k] * r;
        return true;
    }
    for (std::int64_t k = 0; k < count; ++k) p[k] = 0.0;
    if (count >= 2) p[1] = 1.0;  // cloudy
    return false;
}

bool normalise(hesk::Array<double, 1>& a)
{
    const std::int64_t count = a.size(1);
    return count == 2 ? normalise<2>(a.data(), count) : normalise<0>(a.data(), count);
}

// Rows 1..rows of column j of a matrix of the pixel, which follow one another in storage:
// a pointer to row 1. Checked builds check the last row as well.
template <typename M>
[[gnu::always_inline]] inline auto column(M& m, std::int32_t j, [[maybe_unused]] std::int32_t rows)
{
#ifdef HESK_BOUNDS_CHECK
    if (rows >= 1) static_cast<void>(m.linear(rows, j));
#endif
    return m.data() + m.linear(1, j);
}

// Elements lo..hi of a class vector, which follow one another in storage: a pointer to
// element lo. Checked builds check hi as well.
template <typename V>
[[gnu::always_inline]] inline auto elements(V& v, std::int64_t lo, [[maybe_unused]] std::int64_t hi)
{
#ifdef HESK_BOUNDS_CHECK
    static_cast<void>(v.linear(hi));
#endif
    return v.data() + v.linear(lo);
}

// (2 pi)^n for the density's normalisation. The usual channel counts take the power of
// a constant exponent, which the compiler forms once; the power is correctly rounded
// either way, so both forms give the same value.
double two_pi_power(std::int32_t n)
{
    if (n == 2) return std::pow(kTwoPi, 2);
    if (n == 3) return std::pow(kTwoPi, 3);
    return std::pow(kTwoPi, n);
}

// spectral_covariance at a fixed state size NS and channel count NN: the listed
// channels, their columns of H and B are read once into locals, which nothing else
// writes, so the sums stay in registers; every sum is the general form's, from 0 in
// index order. With s_cols (NN column pointers) each value is stored there as well, as
// it is formed: a copy made afterwards would read back values just stored one by one.
template <int NS, int NN, bool with_r>
[[gnu::always_inline]] inline void spectral_covariance_fixed(const PixelData& pixel, double* out,
                                                             double* const* s_cols = nullptr)
{
    std::int32_t c[NN];
    double h[NN][NS];
    double b[NS][NS];
#pragma GCC unroll 8
    for (int i = 0; i < NN; ++i) {
        c[i] = pixel.Spec_Chan(i + 1);
        const double* hc = column(pixel.H, c[i], NS);
#pragma GCC unroll 8
        for (int l = 0; l < NS; ++l) h[i][l] = hc[l];
    }
#pragma GCC unroll 8
    for (int k = 0; k < NS; ++k) {
        const double* bc = column(pixel.B, k + 1, NS);
#pragma GCC unroll 8
        for (int l = 0; l < NS; ++l) b[k][l] = bc[l];
    }
    // Column c_j of R, whose element c_i - 1 is R(c_i, c_j): one offset per channel,
    // not one per element.
    const double* rc[NN] = {};
    if constexpr (with_r)
#pragma GCC unroll 8
        for (int j = 0; j < NN; ++j) rc[j] = column(pixel.R, c[j], 1);
#pragma GCC unroll 8
    for (int i = 0; i < NN; ++i) {
        double t[NS];
#pragma GCC unroll 8
        for (int k = 0; k < NS; ++k) {
            double sum = 0.0;
#pragma GCC unroll 8
            for (int l = 0; l < NS; ++l) sum += h[i][l] * b[k][l];
            t[k] = sum;
        }
#pragma GCC unroll 8
        for (int j = i; j < NN; ++j) {
            double x = 0.0;
#pragma GCC unroll 8
            for (int k = 0; k < NS; ++k) x += t[k] * h[j][k];
            double sij = x;
            double sji = x;
            if constexpr (with_r) {
#ifdef HESK_BOUNDS_CHECK
                static_cast<void>(pixel.R.linear(c[i], c[j]));
                static_cast<void>(pixel.R.linear(c[j], c[i]));
#endif
                sij = x + rc[j][c[i] - 1];
                sji = x + rc[i][c[j] - 1];
            }
            out[i + j * NN] = sij;
            out[j + i * NN] = sji;
            if (s_cols) {
                s_cols[j][i] = sij;
                s_cols[i][j] = sji;
            }
        }
    }
}

// out(i, j) = h_i^T B h_j (plus R(c_i, c_j) when with_r) for i, j = 1..n, column-major
// n x n. NS and NN fix the state size and the channel count at compile time for the
// usual small sizes (the loops then unroll; both fixed take spectral_covariance_fixed);
// 0 takes them from nstate_rt and n_rt. t holds nstate values. Every sum starts from 0
// and adds its terms in index order whatever the sizes are.
template <int NS, int NN, bool with_r>
[[gnu::always_inline]] inline void spectral_covariance(const PixelData& pixel, double* out, std::int32_t n_rt,
                                                       std::int32_t nstate_rt, double* t)
{
    if constexpr (NS > 0 && NN > 0) return spectral_covariance_fixed<NS, NN, with_r>(pixel, out);
    const std::int32_t nstate = NS > 0 ? NS : nstate_rt;
    const std::int32_t n = NN > 0 ? NN : n_rt;
    // At fixed sizes the columns of B and the listed channels' columns of H are found
    // once, not once per use.
    std::array<const double*, (NS > 0 ? NS : 1)> bcols{};
    if constexpr (NS > 0)
        for (std::int32_t k = 0; k < NS; ++k) bcols[static_cast<std::size_t>(k)] = column(pixel.B, k + 1, nstate);
    std::array<const double*, (NN > 0 ? NN : 1)> hcols{};
    if constexpr (NN > 0)
        for (std::int32_t i = 0; i < NN; ++i)
            hcols[static_cast<std::size_t>(i)] = column(pixel.H, pixel.Spec_Chan(i + 1), nstate);
    const auto b_column = [&](std::int32_t k) {
        if constexpr (NS > 0) return bcols[static_cast<std::size_t>(k)];
        else return column(pixel.B, k + 1, nstate);
    };
    const auto h_column = [&](std::int32_t i, [[maybe_unused]] std::int32_t ci) {
        if constexpr (NN > 0) return hcols[static_cast<std::size_t>(i - 1)];
        else return column(pixel.H, ci, nstate);
    };
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t ci = pixel.Spec_Chan(i);
        const double* hi = h_column(i, ci);
        for (std::int32_t k = 0; k < nstate; ++k) {
            const double* bk = b_column(k);
            double s = 0.0;
            for (std::int32_t l = 0; l < nstate; ++l) s += hi[l] * bk[l];
            t[k] = s;
        }
        for (std::int32_t j = i; j <= n; ++j) {
            const std::int32_t cj = pixel.Spec_Chan(j);
            const double* hj = h_column(j, cj);
            double x = 0.0;
            for (std::int32_t k = 0; k < nstate; ++k) x += t[k] * hj[k];
            const auto ij = static_cast<std::size_t>((i - 1) + (j - 1) * n);
            const auto ji = static_cast<std::size_t>((j - 1) + (i - 1) * n);
            if constexpr (with_r) {
                out[ij] = x + pixel.R(ci, cj);
                out[ji] = x + pixel.R(cj, ci);
            } else {
                out[ij] = x;
                out[ji] = x;
            }
        }
    }
}

template <bool with_r>
void spectral_covariance(const PixelData& pixel, double* out, std::int32_t n, std::int32_t nstate)
{
    if (n <= 0) return;
    if (nstate <= 0) {
        // No background state: only R (or nothing) is left.
        for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t i = 1; i <= n; ++i)
                out[static_cast<std::size_t>((i - 1) + (j - 1) * n)] =
                    with_r ? 0.0 + pixel.R(pixel.Spec_Chan(i), pixel.Spec_Chan(j)) : 0.0;
        return;
    }
    // t = h_i^T B, one row of nstate values; kept on the stack for the usual state sizes.
    std::array<double, 64> small;
    if (nstate == 2) {
        if (n == 2) return spectral_covariance<2, 2, with_r>(pixel, out, n, nstate, small.data());
        if (n == 3) return spectral_covariance<2, 3, with_r>(pixel, out, n, nstate, small.data());
        return spectral_covariance<2, 0, with_r>(pixel, out, n, nstate, small.data());
    }
    if (nstate == 3) return spectral_covariance<3, 0, with_r>(pixel, out, n, nstate, small.data());
    std::vector<double> large;
    double* t = small.data();
    if (nstate > static_cast<std::int32_t>(small.size())) {
        large.resize(static_cast<std::size_t>(nstate));
        t = large.data();
    }
    spectral_covariance<0, 0, with_r>(pixel, out, n, nstate, t);
}

}  // namespace

void calc_s_matrix(const PixelData& pixel, std::span<double> out, std::int32_t n, std::int32_t nstate)
{
    spectral_covariance<false>(pixel, out.data(), n, nstate);
}

namespace {

// The density of joint_pdf2 after S is formed (s, n x n), its copy in the pixel, the
// inverse and the quadratic form. NN fixes n at compile time for the usual channel
// counts (the copies and sums then unroll, and the closed-form inverses of two and
// three channels, which invert chooses for those sizes, are called directly); NN 0
// takes it from n_rt. This form is inlined where S of a fixed size has just been
// summed, so S and the departures stay in registers; density_from_s is its call. With
// copied, the caller has already stored S in the pixel. Without record, neither S nor
// its determinant is written to the pixel.
template <int NN, bool copied = false, bool record = true>
[[gnu::always_inline]] inline double density_from_s_inline(std::span<const double> dy, PixelData& pixel,
                                                           std::int32_t n_rt, const double* s,
                                                           std::int32_t& status)
{
    const std::int32_t n = NN > 0 ? NN : n_rt;
    std::array<double, (NN > 0 ? NN * NN : kMaxSpec * kMaxSpec)> sinv;  // leading n * n values written by the inverse

    // The copy of S in the pixel.
    for (std::int32_t j = 1; j <= n && !copied && record; ++j) {
        double* pj = column(pixel.S, j, n);
        const double* sj = s + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n);
        for (std::int32_t i = 0; i < n; ++i) pj[i] = sj[i];
    }

    double det = 0.0;
    status = 0;
    using HeskMatrixOps::CView;
    using HeskMatrixOps::View;
    if constexpr (NN == 2)
        HeskMatrixOps::invert2x2(CView(s, 2, 2), View(sinv.data(), 2, 2), det, status);
    else if constexpr (NN == 3)
        HeskMatrixOps::invert3x3(CView(s, 3, 3), View(sinv.data(), 3, 3), det, status);
    else
        HeskMatrixOps::invert(s, n, sinv.data(), det, status);
    if (status == 0 && !really_inverted<NN>(s, sinv.data(), n, det)) status = 1;
    if constexpr (record) pixel.DetS = det;
    if (status != 0) return -1.0;

    // q = (dy^T S^-1) dy. At a fixed n the sums unroll, so the inverse and dy stay in
    // registers; each sum still runs in index order.
    double q = 0.0;
#pragma GCC unroll 4
    for (std::int32_t m = 0; m < n; ++m) {
        const double* col = sinv.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
        double t = 0.0;
#pragma GCC unroll 4
        for (std::int32_t i = 0; i < n; ++i) t += dy[static_cast<std::size_t>(i)] * col[i];
        q += t * dy[static_cast<std::size_t>(m)];
    }
    return std::exp(-q / 2.0) / std::sqrt(two_pi_power(n) * det);
}

template <int NN, bool record>
double density_from_s(std::span<const double> dy, PixelData& pixel, std::int32_t n_rt, const double* s,
                      std::int32_t& status)
{
    return density_from_s_inline<NN, false, record>(dy, pixel, n_rt, s, status);
}

}  // namespace

namespace {

// joint_pdf2 at the usual sizes, two background states and two or three spectral
// channels: S is held in an array of its own size. With record, S and its determinant
// are written to the pixel as well.
template <int NS, int NN, bool record = true>
[[gnu::always_inline]] inline double joint_pdf2_fixed(std::span<const double> dy, PixelData& pixel,
                                                      std::int32_t& status)
{
    std::array<double, NN * NN> s;
    double* s_cols[NN] = {};
    if constexpr (record)
        for (int j = 0; j < NN; ++j) s_cols[j] = column(pixel.S, j + 1, NN);
    spectral_covariance_fixed<NS, NN, true>(pixel, s.data(), record ? s_cols : nullptr);
    return density_from_s_inline<NN, true, record>(dy, pixel, NN, s.data(), status);
}

template <bool record = true>
[[gnu::always_inline]] inline double joint_pdf2_body(std::span<const double> dy, PixelData& pixel, std::int32_t n,
                                                     std::int32_t nstate, std::int32_t& status)
{
    if (nstate == 2) {
        if (n == 2) return joint_pdf2_fixed<2, 2, record>(dy, pixel, status);
        if (n == 3) return joint_pdf2_fixed<2, 3, record>(dy, pixel, status);
    }
    // S = H^T B H + R over the spectral channels; only its leading n * n values are used,
    // all written here.
    std::array<double, kMaxSpec * kMaxSpec> s;
    spectral_covariance<true>(pixel, s.data(), n, nstate);
    if (n == 2) return density_from_s<2, record>(dy, pixel, n, s.data(), status);
    if (n == 3) return density_from_s<3, record>(dy, pixel, n, s.data(), status);
    return density_from_s<0, record>(dy, pixel, n, s.data(), status);
}

}  // namespace

double joint_pdf2(std::span<const double> dy, PixelData& pixel, std::int32_t n, std::int32_t nstate,
                  std::int32_t& status)
{
    return joint_pdf2_body(dy, pixel, n, nstate, status);
}

namespace {

// The warning of a pixel whose S could not be inverted.
[[gnu::noinline, gnu::cold]] void warn_not_inverted(const PixelData& pixel)
{
    const int unit = HeskErrorHandler::hesk_log_file_unit;
    hesk::write_log_line(unit, " Warning : Non-invertible matrix");
    hesk::write_log_line(unit, "           SUBROUTINE - ClrSkyPDF_Spec");
    hesk::write_log_line(unit, "           MODULE     - HeskBayesian");
    hesk::write_log_line(unit, "           CODE FILE  - /HeskMod_Bayesian/HeskBayesian");
    hesk::write_log_line(unit, "           Image Pixel Coordinates:", pixel.Pos.line, pixel.Pos.elem);
}

// The end of clrskypdf_spec once the density and the inversion status st are known.
[[gnu::always_inline]] inline double clear_density_result(const PixelData& pixel, double value, std::int32_t st,
                                                          std::int32_t* status)
{
    if (status) *status = st;
    if (st != 0) {
        warn_not_inverted(pixel);
        return value;
    }
    if (!(value >= kMinClearSpecPdf)) return kMinClearSpecPdf;
    return value;
}

// clrskypdf_spec at any sizes: out of line, so that the chain's fixed sizes need neither
// its stack of the largest S nor the registers it saves. Without record, neither S nor
// its determinant is written to the pixel.
template <bool record = true>
[[gnu::noinline]] double clrskypdf_spec_general(PixelData& pixel, std::int32_t* status)
{
    const std::int32_t n = pixel.NSpec;
    if (n <= 0) {
        if (status) *status = 0;
        return 0.0;
    }
    std::array<double, kMaxSpec> dy;  // first n values written below
    for (std::int32_t i = 1; i <= n; ++i) dy[static_cast<std::size_t>(i - 1)] = pixel.ObsMinusBkg(pixel.Spec_Chan(i));

    std::int32_t st = 0;
    const double value = joint_pdf2_body<record>(std::span<const double>(dy.data(), static_cast<std::size_t>(n)),
                                                 pixel, n, pixel.NState, st);
    return clear_density_result(pixel, value, st, status);
}

// clrskypdf_spec at two background states and NN spectral channels.
template <int NN, bool record = true>
[[gnu::always_inline]] inline double clrskypdf_spec_fixed(PixelData& pixel, std::int32_t* status)
{
    std::array<double, NN> dy;
#pragma GCC unroll 8
    for (std::int32_t i = 0; i < NN; ++i) dy[static_cast<std::size_t>(i)] = pixel.ObsMinusBkg(pixel.Spec_Chan(i + 1));
    std::int32_t st = 0;
    const double value = joint_pdf2_fixed<2, NN, record>(std::span<const double>(dy.data(), NN), pixel, st);
    return clear_density_result(pixel, value, st, status);
}

}  // namespace

double clrskypdf_spec(PixelData& pixel, std::int32_t* status)
{
    if (pixel.NState == 2) {
        if (pixel.NSpec == 2) return clrskypdf_spec_fixed<2>(pixel, status);
        if (pixel.NSpec == 3) return clrskypdf_spec_fixed<3>(pixel, status);
    }
    return clrskypdf_spec_general(pixel, status);
}

namespace {

// bayesianclassifier for any class vectors: out of line, so that the two-class form of
// the chain needs no registers saved around it.
[[gnu::noinline]] std::int32_t bayesianclassifier_general(PixelData& pixel)
{
    const auto lo = pixel.Prior.lbound(1);
    const auto hi = pixel.Prior.ubound(1);
    if (hi >= lo) {
        const double* prior = elements(pixel.Prior, lo, hi);
        const double* spectral = elements(pixel.PDF_Spec, lo, hi);
        const double* text = elements(pixel.PDF_Text, lo, hi);
        double* prob_spec = elements(pixel.Prob_Spec, lo, hi);
        double* prob_text = elements(pixel.Prob_Text, lo, hi);
        double* prob = elements(pixel.Prob, lo, hi);
        for (std::int64_t k = 0; k <= hi - lo; ++k) {
            prob_spec[k] = prior[k] * spectral[k];
            prob_text[k] = prior[k] * text[k];
            prob[k] = prior[k] * spectral[k] * text[k];
        }
    }
    bool usable = normalise(pixel.Prob_Spec);
    usable = normalise(pixel.Prob_Text) && usable;
    usable = normalise(pixel.Prob) && usable;
    if (!usable) pixel.Flags |= kFlagUnusable;

    // Texture may lower the clear probability of a pixel the spectral test finds more
    // likely cloudy, but never raise it above the spectral value.
    if (pixel.Prob_Spec(lo) < pixel.Prob_Text(lo) && pixel.Prob_Spec(lo) < 0.5) {
        for (auto k = lo; k <= hi; ++k) pixel.Prob(k) = pixel.Prob_Spec(k);
    }
    return 0;
}

// The two-class form of bayesianclassifier on the first values of the class vectors,
// with the clear spectral density given. The three sets are formed and normalised in
// registers and stored once, with the operations of the general form.
[[gnu::always_inline]] inline void classify_two(PixelData& pixel, const ClassVectors& v, double clear_spectral)
{
    const double prior[2] = {v.prior[0], v.prior[1]};
    const double spectral[2] = {clear_spectral, v.pdf_spec[1]};
    const double text[2] = {v.pdf_text[0], v.pdf_text[1]};
    double prob_spec[2], prob_text[2], prob[2];
    for (std::size_t k = 0; k < 2; ++k) {
        prob_spec[k] = prior[k] * spectral[k];
        prob_text[k] = prior[k] * text[k];
        prob[k] = prob_spec[k] * text[k];
    }
    bool usable = normalise<2>(prob_spec, 2);
    usable = normalise<2>(prob_text, 2) && usable;
    usable = normalise<2>(prob, 2) && usable;
    if (!usable) pixel.Flags |= kFlagUnusable;
    // Texture may lower the clear probability of a pixel the spectral test finds more
    // likely cloudy, but never raise it above the spectral value.
    if (prob_spec[0] < prob_text[0] && prob_spec[0] < 0.5) {
        prob[0] = prob_spec[0];
        prob[1] = prob_spec[1];
    }
    for (std::size_t k = 0; k < 2; ++k) {
        v.prob_spec[k] = prob_spec[k];
        v.prob_text[k] = prob_text[k];
        v.prob[k] = prob[k];
    }
}

}  // namespace

ClassVectors class_vectors(PixelData& pixel)
{
    const auto lo = pixel.Prior.lbound(1);
    const auto two_classes_from_lo = [lo](const hesk::Array<double, 1>& a) {
        return a.allocated() && a.size(1) == 2 && a.lbound(1) == lo;
    };
    if (!(two_classes_from_lo(pixel.Prior) && two_classes_from_lo(pixel.PDF_Spec) &&
          two_classes_from_lo(pixel.PDF_Text) && two_classes_from_lo(pixel.Prob_Spec) &&
          two_classes_from_lo(pixel.Prob_Text) && two_classes_from_lo(pixel.Prob)))
        return {};
    return {pixel.Prior.data(),     pixel.PDF_Spec.data(),  pixel.PDF_Text.data(),
            pixel.Prob.data(),      pixel.Prob_Spec.data(), pixel.Prob_Text.data(), lo == 1};
}

std::int32_t bayesianclassifier(PixelData& pixel)
{
    // Two classes, the usual case, with every class vector from the same lower bound:
    // element lo of each is its first value and element hi its second. The inputs are
    // read element by element: the caller has just stored the clear spectral density on
    // its own, and one read of both elements would wait for that store to complete.
    const ClassVectors v = class_vectors(pixel);
    if (!v.prior) return bayesianclassifier_general(pixel);
    classify_two(pixel, v, v.pdf_spec[0]);
    return 0;
}

void clear_density_and_classes(PixelData& pixel, const ClassVectors& vectors)
{
    if (!vectors.prior) {
        pixel.PDF_Spec(1) = clrskypdf_spec_general<false>(pixel, nullptr);
        bayesianclassifier(pixel);
        return;
    }
    double clear = 0.0;
    if (pixel.NState == 2 && pixel.NSpec == 2)
        clear = clrskypdf_spec_fixed<2, false>(pixel, nullptr);
    else if (pixel.NState == 2 && pixel.NSpec == 3)
        clear = clrskypdf_spec_fixed<3, false>(pixel, nullptr);
    else
        clear = clrskypdf_spec_general<false>(pixel, nullptr);
    vectors.pdf_spec[0] = clear;
    classify_two(pixel, vectors, clear);
}

double joint_pdf(std::span<const double> dy, const hesk::Array<double, 2>& B, const hesk::Array<double, 2>& H,
                 const hesk::Array<double, 2>& R, hesk::Array<double, 2>* s_out, double* det_out,
                 std::int32_t* status)
{
    const auto n = static_cast<std::int32_t>(dy.size());
    const auto ns = static_cast<std::int32_t>(B.size(1));
    HeskErrorHandler::hesk_critical(B.size(2) != ns || H.size(1) != ns || H.size(2) != n || R.size(1) != n ||
                                        R.size(2) != n,
                                    "Matrix shapes do not agree", "Joint_PDF", "HeskMod_Bayesian/HeskBayesian");

    // S = (H^T B) H, then made exactly symmetric, then S + R.
    hesk::Array<double, 2> htb(n, ns);
    for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t k = 1; k <= ns; ++k) {
            double s = 0.0;
            for (std::int32_t l = 1; l <= ns; ++l) s += H(l, i) * B(l, k);
            htb(i, k) = s;
        }
    hesk::Array<double, 2> S(n, n);
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (std::int32_t k = 1; k <= ns; ++k) s += htb(i, k) * H(k, j);
            S(i, j) = s;
        }
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = j + 1; i <= n; ++i) {
            const double mean = (S(i, j) + S(j, i)) / 2.0;
            S(i, j) = mean;
            S(j, i) = mean;
        }
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) S(i, j) += R(i, j);

    hesk::Array<double, 2> Sinv(n, n);
    double det = 0.0;
    std::int32_t st = 0;
    HeskMatrixOps::invert(S.data(), n, Sinv.data(), det, st);
    if (st == 0 && !really_inverted<0>(S.data(), Sinv.data(), n, det)) st = 1;
    double result = -1.0;
    if (st == 0) {
        double q = 0.0;
        for (std::int32_t m = 1; m <= n; ++m) {
            double t = 0.0;
            for (std::int32_t i = 1; i <= n; ++i) t += dy[static_cast<std::size_t>(i - 1)] * Sinv(i, m);
            q += t * dy[static_cast<std::size_t>(m - 1)];
        }
        result = std::exp(-q / 2.0) / std::sqrt(std::pow(kTwoPi, n) * det);
    }
    if (s_out) *s_out = S;
    if (det_out) *det_out = det;
    if (status) *status = st;
    return result;
}

double bayesprob(double prior_clear, double pdf_clear, double pdf_cloudy)
{
    return prior_clear * pdf_clear / ((1.0 - prior_clear) * pdf_cloudy + prior_clear * pdf_clear);
}

}  // namespace HeskBayesian
