// Byte reversal of single values, for files written in the other byte order. Each
// function returns its argument with the order of its bytes reversed; a complex value
// is reversed part by part, the parts staying in place.
#pragma once

#include <complex>
#include <cstdint>

#include "common/HeskBinaryIO.hpp"

namespace Endian_Utility {

inline std::int16_t swap_short_integer(std::int16_t v) { return hesk::bin::byteswap(v); }
inline std::int32_t swap_long_integer(std::int32_t v) { return hesk::bin::byteswap(v); }
inline std::int64_t swap_llong_integer(std::int64_t v) { return hesk::bin::byteswap(v); }
inline float swap_single_float(float v) { return hesk::bin::byteswap(v); }
inline double swap_double_float(double v) { return hesk::bin::byteswap(v); }

inline std::complex<float> swap_single_complex(std::complex<float> v)
{
    return {swap_single_float(v.real()), swap_single_float(v.imag())};
}
inline std::complex<double> swap_double_complex(std::complex<double> v)
{
    return {swap_double_float(v.real()), swap_double_float(v.imag())};
}

}  // namespace Endian_Utility
