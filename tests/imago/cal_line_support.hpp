// Helpers of the calibration type tests: a line of stored values in a buffer wide enough
// for its delivered values, the delivered values read back, a directory holding only
// the words a test sets, a line read through the AREA layer, the check of Planck
// constants against the radiation constants, and the grey scales written out again.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImCalContract.hpp"

namespace cal_line {

// A directory of zeros with the sensor source (word 3) and the area number (word 33).
inline ImAreaFormat::AreaDirectory directory(std::int32_t area, std::int32_t source)
{
    ImAreaFormat::AreaDirectory d;
    for (int i = 1; i <= 64; ++i) d(i) = 0;
    d(3) = source;
    d(33) = area;
    return d;
}

struct Line {
    std::int32_t status = 0;
    std::vector<std::int64_t> values;  // delivered: 4-byte values signed, others unsigned
    std::vector<std::uint8_t> bytes;
};

// The line as the AREA layer hands it to a calibrate entry: VALUES stored in SRC bytes
// each, in a buffer of max(SRC, DST) bytes per value (filled with 0xAB beyond them).
inline std::vector<std::uint8_t> stored(const std::vector<std::uint32_t>& values, std::int32_t src, std::int32_t dst)
{
    std::vector<std::uint8_t> buf(values.size() * static_cast<std::size_t>(std::max(src, dst)), 0xAB);
    for (std::size_t i = 0; i < values.size(); ++i)
        ImCalContract::put_value(buf, static_cast<std::int64_t>(i), src, static_cast<std::int32_t>(values[i]));
    return buf;
}

inline std::vector<std::int64_t> delivered(std::span<const std::uint8_t> buf, std::size_t n, std::int32_t dst)
{
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = ImCalContract::get_value(buf, static_cast<std::int64_t>(i), dst);
        out.push_back(dst == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(v)) : static_cast<std::int64_t>(v));
    }
    return out;
}

// Calls the calibrate entry CAL of a type with STATE on one line of VALUES.
template <typename State, typename Cal>
Line run(Cal cal, State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& dir,
         std::int32_t band, const std::vector<std::uint32_t>& values, std::int32_t src, std::int32_t dst)
{
    Line out;
    out.bytes = stored(values, src, dst);
    out.status = cal(state, prefix, dir, static_cast<std::int32_t>(values.size()), band, out.bytes);
    out.values = delivered(out.bytes, values.size(), dst);
    return out;
}

// True when the first N values of DST bytes are all zero (a refused line).
inline bool zeroed(const Line& line, std::int32_t dst)
{
    return std::all_of(line.bytes.begin(), line.bytes.begin() + static_cast<std::ptrdiff_t>(line.values.size() * static_cast<std::size_t>(dst)),
                       [](std::uint8_t b) { return b == 0; });
}

// Line 0 of open area N, band BAND, asked for in UNIT as 4-byte values: NVALUES values
// (the buffer filled with 0x5A beforehand), STATUS what redara answered.
inline std::vector<std::int64_t> read_area_line(std::int32_t n, std::string_view unit, std::int32_t band,
                                                std::size_t nvalues, std::int32_t& status)
{
    const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
    const std::array<std::int32_t, 2> values{4, ImCalContract::unit_word(unit)};
    ImAreaAccess::araopt(n, 2, names, values);
    std::vector<std::uint8_t> buf(4 * nvalues, 0x5A);
    status = ImAreaAccess::redara(n, 0, 0, static_cast<std::int32_t>(nvalues), band, buf);
    return delivered(buf, nvalues, 4);
}

inline constexpr double kC1 = 1.191042e-5;  // first radiation constant, mW/(m2 sr cm-4)
inline constexpr double kC2 = 1.4387752;    // second radiation constant, cm K

// fk1 / (c1 nu^3) with nu = fk2 / c2: 1 for constants that belong to one band.
inline double planck_ratio(double fk1, double fk2)
{
    const double nu = fk2 / kC2;
    return fk1 / (kC1 * nu * nu * nu);
}

// Signed 16-bit counts as the stored values of a 2-byte line.
inline std::vector<std::uint32_t> signed_counts(const std::vector<std::int32_t>& counts)
{
    std::vector<std::uint32_t> v;
    for (const std::int32_t n : counts) v.push_back(static_cast<std::uint16_t>(n));
    return v;
}

// The infrared grey scale: 660 - trunc(2T) at or above 242 K (not below 0), else 418 -
// trunc(T) (not above 255); the microwave one with 250 K, 615 and 365.
inline std::int32_t infrared_grey(float t)
{
    return t >= 242.0f ? std::max(0, 660 - static_cast<std::int32_t>(2.0 * t)) : std::min(255, 418 - static_cast<std::int32_t>(t));
}
inline std::int32_t microwave_grey(float t)
{
    return t >= 250.0f ? std::max(0, 615 - static_cast<std::int32_t>(2.0 * t)) : std::min(255, 365 - static_cast<std::int32_t>(t));
}

}  // namespace cal_line
