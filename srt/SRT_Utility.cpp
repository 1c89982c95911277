#include "srt/SRT_Utility.hpp"

namespace SRT_Utility {

// The quadrature is not available yet: nodes and weights are left as they are.
void double_gauss_quadrature(std::int32_t, std::span<double>, std::span<double>) {}

}  // namespace SRT_Utility
