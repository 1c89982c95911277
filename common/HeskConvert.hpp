// Real-to-integer conversions. Every conversion of a real to an integer goes through
// these: they round as stated and saturate instead of overflowing, because missing-value
// markers such as -1.0E30 and occasional infinities reach them. NaN has no integer
// value; it converts to the most negative integer of the type, so it reads as missing
// wherever markers are tested for being very negative.
// A float argument converts to double exactly, so one double form serves both.
#pragma once

#include <cstdint>
#include <limits>

namespace hesk {

namespace convert_detail {

// Nearest integer, halves away from zero, clamped to [lo, hi]; NaN gives lo.
constexpr std::int64_t nearest(double x, std::int64_t lo, std::int64_t hi) noexcept
{
    if (x != x) return lo;
    if (x >= static_cast<double>(hi) + 0.5) return hi;
    if (x <= static_cast<double>(lo) - 0.5) return lo;
    std::int64_t t = static_cast<std::int64_t>(x);  // towards zero, in range here
    const double frac = x - static_cast<double>(t);  // exact for these magnitudes
    if (frac >= 0.5) ++t;
    else if (frac <= -0.5) --t;
    return t;
}

// Towards zero, clamped to [lo, hi]; NaN gives lo.
constexpr std::int64_t towards_zero(double x, std::int64_t lo, std::int64_t hi) noexcept
{
    if (x != x) return lo;
    if (x >= static_cast<double>(hi) + 1.0) return hi;
    if (x <= static_cast<double>(lo) - 1.0) return lo;
    return static_cast<std::int64_t>(x);
}

// Largest integer not above x (or smallest not below, when up), clamped; NaN gives lo.
constexpr std::int64_t to_floor(double x, std::int64_t lo, std::int64_t hi, bool up) noexcept
{
    if (x != x) return lo;
    if (x >= static_cast<double>(hi)) return hi;
    if (x <= static_cast<double>(lo)) return lo;
    std::int64_t t = static_cast<std::int64_t>(x);
    if (!up && static_cast<double>(t) > x) --t;
    if (up && static_cast<double>(t) < x) ++t;
    return t;
}

inline constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kI16Min = std::numeric_limits<std::int16_t>::min();
inline constexpr std::int64_t kI16Max = std::numeric_limits<std::int16_t>::max();

}  // namespace convert_detail

// Nearest 32-bit integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
constexpr std::int32_t nint(double x) noexcept
{
    return static_cast<std::int32_t>(convert_detail::nearest(x, convert_detail::kI32Min, convert_detail::kI32Max));
}

// 32-bit integer part, towards zero (-2.7 -> -2).
constexpr std::int32_t trunc_int(double x) noexcept
{
    return static_cast<std::int32_t>(convert_detail::towards_zero(x, convert_detail::kI32Min, convert_detail::kI32Max));
}

// Largest 32-bit integer not above x (-2.5 -> -3): bin and cell indices.
constexpr std::int32_t floor_int(double x) noexcept
{
    return static_cast<std::int32_t>(convert_detail::to_floor(x, convert_detail::kI32Min, convert_detail::kI32Max, false));
}

// Smallest 32-bit integer not below x (2.1 -> 3).
constexpr std::int32_t ceil_int(double x) noexcept
{
    return static_cast<std::int32_t>(convert_detail::to_floor(x, convert_detail::kI32Min, convert_detail::kI32Max, true));
}

// The same for 16-bit integers.
constexpr std::int16_t nint16(double x) noexcept
{
    return static_cast<std::int16_t>(convert_detail::nearest(x, convert_detail::kI16Min, convert_detail::kI16Max));
}

constexpr std::int16_t trunc_int16(double x) noexcept
{
    return static_cast<std::int16_t>(convert_detail::towards_zero(x, convert_detail::kI16Min, convert_detail::kI16Max));
}

}  // namespace hesk
