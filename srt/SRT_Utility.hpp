// Numerical tools of the scattering solution: the double-Gauss quadrature of the
// streams, associated Legendre functions, factorials, and the small dense matrix
// kernels (inverse, eigen-decomposition).
#pragma once

#include <cstdint>
#include <span>

namespace SRT_Utility {

// Double-Gauss quadrature of n streams on (0, 1): nodes x[0..n-1] (streams 1..n) and
// weights w[0..n-1], the weights summing to 1.
void double_gauss_quadrature(std::int32_t n, std::span<double> x, std::span<double> w);

}  // namespace SRT_Utility
