// Tolerant comparison of reals and complex numbers.
//
// The spacing s(v) of a magnitude v is the gap from v to the next representable
// number of larger magnitude (2^(e-52) for double, 2^(e-23) for float, with
// 2^e <= v < 2^(e+1)); below the smallest normal number, and for 0, it is that
// smallest normal number. With m = max(|x|, |y|):
//   equalto:         |x - y| < s(m)
//   is_greater_than: x - y >= s(m);   is_less_than: y - x >= s(m)
//   compare:         |(x - y)/x|*100 < Percent when Percent is given and x is a
//                    non-zero normal number, else |x - y| < s(m)*|ULP| (ULP default 1)
//   tolerance:       10^(floor(log10|x|) - n) for |x| > 0, else 1
//   cwt:             true when |x| <= Cutoff (default 1e-15), else |x - y| < tolerance(x, n);
//                    the tolerance comes from x alone, so cwt is not symmetric.
// Complex forms apply the rule to the real parts, then to the imaginary parts.
// A NaN compares unequal to everything and is neither greater nor less.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>

namespace Compare_Float_Numbers {

// Spacing of representable numbers at the magnitude v (v >= 0).
float spacing_single(float v);
double spacing_double(double v);

bool equalto_real_single(float x, float y);
bool equalto_real_double(double x, double y);
bool equalto_complex_single(std::complex<float> x, std::complex<float> y);
bool equalto_complex_double(std::complex<double> x, std::complex<double> y);

bool is_greater_than_single(float x, float y);
bool is_greater_than_double(double x, double y);
bool is_less_than_single(float x, float y);
bool is_less_than_double(double x, double y);

bool compare_real_single(float x, float y, std::optional<std::int32_t> ULP = std::nullopt,
                         std::optional<float> Percent = std::nullopt);
bool compare_real_double(double x, double y, std::optional<std::int32_t> ULP = std::nullopt,
                         std::optional<double> Percent = std::nullopt);
bool compare_complex_single(std::complex<float> x, std::complex<float> y, std::optional<std::int32_t> ULP = std::nullopt,
                            std::optional<float> Percent = std::nullopt);
bool compare_complex_double(std::complex<double> x, std::complex<double> y,
                            std::optional<std::int32_t> ULP = std::nullopt,
                            std::optional<double> Percent = std::nullopt);

float tolerance_real_single(float x, std::int32_t n);
double tolerance_real_double(double x, std::int32_t n);
std::complex<float> tolerance_complex_single(std::complex<float> x, std::int32_t n);
std::complex<double> tolerance_complex_double(std::complex<double> x, std::int32_t n);

inline constexpr double kDefaultCutoff = 1.0e-15;
inline constexpr float kDefaultCutoffSingle = 1.0e-15f;

bool cwt_real_single(float x, float y, std::int32_t n, std::optional<float> Cutoff = std::nullopt);
bool cwt_real_double(double x, double y, std::int32_t n, std::optional<double> Cutoff = std::nullopt);
bool cwt_complex_single(std::complex<float> x, std::complex<float> y, std::int32_t n,
                        std::optional<std::complex<float>> Cutoff = std::nullopt);
bool cwt_complex_double(std::complex<double> x, std::complex<double> y, std::int32_t n,
                        std::optional<std::complex<double>> Cutoff = std::nullopt);

}  // namespace Compare_Float_Numbers
