// Polynomial least-squares fits of the recalibration: the normal equations of a
// polynomial in x, solved by Gauss-Jordan elimination with full pivoting, all in single
// precision. The gain curve of a thermal channel is such a fit (a quadratic).
#include <cmath>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Residuals r(i) = a(1) + a(2) x(i) + a(3) x(i)^2 - y(i) of the first k points, and the
// standard deviation sqrt((sum r^2 - k mean^2) / (k - 1)).
float residual_sd(std::int32_t k, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y,
                  const hesk::Array<float, 1>& a, hesk::Array<float, 1>& r)
{
    float sum = 0.0f;
    float sumSq = 0.0f;
    for (std::int32_t i = 1; i <= k; ++i) {
        r(i) = a(1) + a(2) * x(i) + a(3) * x(i) * x(i) - y(i);
        sum += r(i);
        sumSq += r(i) * r(i);
    }
    const float kf = static_cast<float>(k);
    const float mean = sum / kf;
    return std::sqrt((sumSq - kf * mean * mean) / (kf - 1.0f));
}

}  // namespace

void funcs(float x, hesk::Array<float, 1>& p, std::int32_t np)
{
    if (np < 1) return;
    p(1) = 1.0f;
    for (std::int32_t j = 2; j <= np; ++j) p(j) = p(j - 1) * x;
}

bool gaussj(hesk::Array<float, 2>& a, std::int32_t n, hesk::Array<float, 1>& b)
{
    // The pivot bookkeeping has room for kGaussjMaxEquations steps.
    if (n > kGaussjMaxEquations)
        out_error("Too many equations for gaussj", "gaussj", kSource, 1, std::to_string(n));

    hesk::List<std::int32_t, kGaussjMaxEquations> ipiv, indxr, indxc;
    for (std::int32_t j = 1; j <= n; ++j) ipiv(j) = 0;

    for (std::int32_t s = 1; s <= n; ++s) {
        // Largest remaining element; equal magnitudes go to the one found later. A
        // not-a-number element is never taken.
        float big = 0.0f;
        std::int32_t irow = 0;
        std::int32_t icol = 0;
        for (std::int32_t j = 1; j <= n; ++j) {
            if (ipiv(j) == 1) continue;
            for (std::int32_t k = 1; k <= n; ++k) {
                if (ipiv(k) != 0) continue;
                if (std::fabs(a(j, k)) >= big) {
                    big = std::fabs(a(j, k));
                    irow = j;
                    icol = k;
                }
            }
        }
        // Every remaining element not a number: no pivot at all.
        if (icol == 0) {
            out_warning("Singular matrix", "gaussj", kSource, 0, " ");
            return true;
        }

        ipiv(icol) += 1;
        if (irow != icol) {
            for (std::int32_t l = 1; l <= n; ++l) std::swap(a(irow, l), a(icol, l));
            std::swap(b(irow), b(icol));
        }
        indxr(s) = irow;
        indxc(s) = icol;

        const float pivot = a(icol, icol);
        if (pivot == 0.0f || std::isnan(pivot)) {
            out_warning("Singular matrix", "gaussj", kSource, 0, " ");
            return true;
        }
        const float pivinv = 1.0f / pivot;
        a(icol, icol) = 1.0f;
        for (std::int32_t l = 1; l <= n; ++l) a(icol, l) *= pivinv;
        b(icol) *= pivinv;

        for (std::int32_t r = 1; r <= n; ++r) {
            if (r == icol) continue;
            const float d = a(r, icol);
            a(r, icol) = 0.0f;
            for (std::int32_t l = 1; l <= n; ++l) a(r, l) -= a(icol, l) * d;
            b(r) -= b(icol) * d;
        }
    }

    // The inverse comes out with its columns in pivot order: put them back.
    for (std::int32_t s = n; s >= 1; --s) {
        if (indxr(s) == indxc(s)) continue;
        for (std::int32_t k = 1; k <= n; ++k) std::swap(a(k, indxr(s)), a(k, indxc(s)));
    }
    return false;
}

bool poly_fit(std::int32_t npts, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y, std::int32_t ma,
              hesk::Array<float, 1>& a)
{
    const std::int32_t m = ma > 0 ? ma : 0;
    hesk::Array<float, 2> covar;
    hesk::Array<float, 1> beta;
    hesk::Array<float, 1> afunc;
    if (!hesk::try_allocate(covar, m, m) || !hesk::try_allocate(beta, m) || !hesk::try_allocate(afunc, m))
        out_error("Cannot allocate covar,beta,afunc", "Poly_Fit", kSource, 0, " ");
    // The arrays start zeroed.

    for (std::int32_t i = 1; i <= npts; ++i) {
        funcs(x(i), afunc, m);
        for (std::int32_t j = 1; j <= m; ++j) {
            const float w = afunc(j);
            for (std::int32_t k = 1; k <= j; ++k) covar(j, k) += w * afunc(k);
            beta(j) += y(i) * w;
        }
    }
    for (std::int32_t j = 2; j <= m; ++j)
        for (std::int32_t k = 1; k <= j - 1; ++k) covar(k, j) = covar(j, k);

    if (gaussj(covar, m, beta)) return true;
    for (std::int32_t j = 1; j <= m; ++j) a(j) = beta(j);
    return false;
}

bool poly_fit_outliers(std::int32_t n, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y,
                       hesk::Array<float, 1>& a, float& sd, std::optional<float> nsigma)
{
    constexpr std::int32_t kLeastPoints = 10;  // a fit needs more points than this
    sd = 0.0f;
    if (n <= kLeastPoints) return false;

    poly_fit(n, x, y, 3, a);

    hesk::Array<float, 1> resultVal;
    if (!hesk::try_allocate(resultVal, n))
        out_error("Cannot allocate result_val", "Poly_Fit_Outliers", kSource, 0, " ");
    sd = residual_sd(n, x, y, a, resultVal);
    if (!nsigma.has_value()) return true;

    const float threshold = sd * *nsigma;
    hesk::Array<float, 1> newX;
    hesk::Array<float, 1> newY;
    if (!hesk::try_allocate(newX, n) || !hesk::try_allocate(newY, n))
        out_error("Cannot allocate newX,newY", "Poly_Fit_Outliers", kSource, 0, " ");
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (std::fabs(resultVal(i)) < threshold) {
            ++k;
            newX(k) = x(i);
            newY(k) = y(i);
        }
    }
    if (k <= kLeastPoints) return false;

    poly_fit(k, newX, newY, 3, a);
    sd = residual_sd(k, newX, newY, a, resultVal);
    return true;
}

}  // namespace VOND_LoadAVHRRLevel1B
