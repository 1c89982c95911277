/*
 * Implements the tolerant comparisons specified in the header with templates shared by float and
 * double. The public functions are thin wrappers: they fix the type, fill in default ULP, percent
 * and cutoff values, and split complex numbers into real and imaginary parts that must both pass.
 * spacing is the scale used by equalto, is_greater_than, is_less_than and compare. tolerance and
 * cwt use a decimal scale taken from log10 of x instead.
 */
#include "srt/Compare_Float_Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Compare_Float_Numbers {
namespace {

// Gap between representable numbers at magnitude v. For double v = 3.0, frexp gives e = 2, and the
// gap is 2^(2-53) = 2^-51.
template <typename T>
T spacing(T v)
{
    constexpr T tiny = std::numeric_limits<T>::min();
    v = std::fabs(v);
    // Infinity and NaN get an infinite spacing.
    if (!std::isfinite(v)) return std::numeric_limits<T>::infinity();
    // Zero, like a subnormal magnitude below, gets the smallest normal number as its spacing.
    if (v == T(0)) return tiny;
    int e = 0;
    std::frexp(v, &e);  // v = f * 2^e with 0.5 <= f < 1, so 2^(e-1) <= v < 2^e
    // digits is 53 for double and 24 for float, so this is one unit in the last place of v's
    // binade.
    const T gap = std::ldexp(T(1), e - std::numeric_limits<T>::digits);
    return gap < tiny ? tiny : gap;
}

template <typename T>
T magnitude(T x, T y)
{
    // Taking the larger magnitude makes the spacing, and so equalto, symmetric in x and y.
    return std::max(std::fabs(x), std::fabs(y));
}

template <typename T>
bool equalto(T x, T y)
{
    // The test is strict. For x = 1 - 2^-53 and y = 1, m = 1 and s = 2^-52, so the difference of
    // 2^-53 counts as equal. For two distinct doubles in [1, 2) the difference is at least 2^-52,
    // so they count as unequal.
    return std::fabs(x - y) < spacing(magnitude(x, y));
}

template <typename T>
bool compare(T x, T y, std::optional<std::int32_t> ulp, std::optional<T> percent)
{
    // The percent branch needs |x| to be at least its own spacing. That fails for 0 and for
    // subnormals, which then fall through to the ULP test. The relative error is taken against x
    // alone, so this branch is not symmetric.
    if (percent && std::fabs(x) >= spacing(std::fabs(x))) return std::fabs((x - y) / x) * T(100) < *percent;
    // The sign of ULP is ignored. Widening to 64 bits keeps std::abs defined for the most negative
    // int32. The default ULP of 1 makes compare agree with equalto.
    const T u = static_cast<T>(std::abs(static_cast<std::int64_t>(ulp.value_or(1))));
    return std::fabs(x - y) < spacing(magnitude(x, y)) * u;
}

template <typename T>
T tolerance(T x, std::int32_t n)
{
    const T ax = std::fabs(x);
    // Zero and NaN both fail ax > 0 and get a tolerance of 1.
    if (!(ax > T(0))) return T(1);
    // For x = 345 and n = 2, floor(log10 345) = 2, giving 10^(2-2) = 1.
    const T e = std::floor(std::log10(ax));
    return std::pow(T(10), e - static_cast<T>(n));
}

template <typename T>
bool cwt(T x, T y, std::int32_t n, T cutoff)
{
    // Only x is tested against the cutoff; y can be anything.
    if (std::fabs(x) <= cutoff) return true;
    // For x = 345, y = 345.6 and n = 2, the tolerance is 1 and the difference is 0.6, so the
    // values match.
    return std::fabs(x - y) < tolerance(x, n);
}

}  // namespace

float spacing_single(float v) { return spacing(v); }
double spacing_double(double v) { return spacing(v); }

bool equalto_real_single(float x, float y) { return equalto(x, y); }
bool equalto_real_double(double x, double y) { return equalto(x, y); }
bool equalto_complex_single(std::complex<float> x, std::complex<float> y)
{
    return equalto(x.real(), y.real()) && equalto(x.imag(), y.imag());
}
bool equalto_complex_double(std::complex<double> x, std::complex<double> y)
{
    return equalto(x.real(), y.real()) && equalto(x.imag(), y.imag());
}

// A difference smaller than one spacing is neither greater nor less, and a NaN fails both tests.
bool is_greater_than_single(float x, float y) { return x - y >= spacing(magnitude(x, y)); }
bool is_greater_than_double(double x, double y) { return x - y >= spacing(magnitude(x, y)); }
bool is_less_than_single(float x, float y) { return y - x >= spacing(magnitude(x, y)); }
bool is_less_than_double(double x, double y) { return y - x >= spacing(magnitude(x, y)); }

bool compare_real_single(float x, float y, std::optional<std::int32_t> ULP, std::optional<float> Percent)
{
    return compare(x, y, ULP, Percent);
}
bool compare_real_double(double x, double y, std::optional<std::int32_t> ULP, std::optional<double> Percent)
{
    return compare(x, y, ULP, Percent);
}
bool compare_complex_single(std::complex<float> x, std::complex<float> y, std::optional<std::int32_t> ULP,
                            std::optional<float> Percent)
{
    return compare(x.real(), y.real(), ULP, Percent) && compare(x.imag(), y.imag(), ULP, Percent);
}
bool compare_complex_double(std::complex<double> x, std::complex<double> y, std::optional<std::int32_t> ULP,
                            std::optional<double> Percent)
{
    return compare(x.real(), y.real(), ULP, Percent) && compare(x.imag(), y.imag(), ULP, Percent);
}

float tolerance_real_single(float x, std::int32_t n) { return tolerance(x, n); }
double tolerance_real_double(double x, std::int32_t n) { return tolerance(x, n); }
std::complex<float> tolerance_complex_single(std::complex<float> x, std::int32_t n)
{
    return {tolerance(x.real(), n), tolerance(x.imag(), n)};
}
std::complex<double> tolerance_complex_double(std::complex<double> x, std::int32_t n)
{
    return {tolerance(x.real(), n), tolerance(x.imag(), n)};
}

bool cwt_real_single(float x, float y, std::int32_t n, std::optional<float> Cutoff)
{
    return cwt(x, y, n, Cutoff.value_or(kDefaultCutoffSingle));
}
bool cwt_real_double(double x, double y, std::int32_t n, std::optional<double> Cutoff)
{
    return cwt(x, y, n, Cutoff.value_or(kDefaultCutoff));
}
bool cwt_complex_single(std::complex<float> x, std::complex<float> y, std::int32_t n,
                        std::optional<std::complex<float>> Cutoff)
{
    // The cutoff is applied part by part: the real part of c for the real parts and the imaginary
    // part for the imaginary parts.
    const auto c = Cutoff.value_or(std::complex<float>(kDefaultCutoffSingle, kDefaultCutoffSingle));
    return cwt(x.real(), y.real(), n, c.real()) && cwt(x.imag(), y.imag(), n, c.imag());
}
bool cwt_complex_double(std::complex<double> x, std::complex<double> y, std::int32_t n,
                        std::optional<std::complex<double>> Cutoff)
{
    const auto c = Cutoff.value_or(std::complex<double>(kDefaultCutoff, kDefaultCutoff));
    return cwt(x.real(), y.real(), n, c.real()) && cwt(x.imag(), y.imag(), n, c.imag());
}

}  // namespace Compare_Float_Numbers
