// Reference computations of the sounder and AVHRR count calibration tests, written here
// from the types' formulas: the infrared grey scale, and the AVHRR brightness temperature
// with its band correction and a nonlinearity correction row interpolated over the
// scene temperatures.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace sounder_cal {

// 660 - trunc(2T) from 242 K up (not below 0), else 418 - trunc(T) (not above 255), on
// the temperature as a 32-bit real.
inline std::int32_t ir_grey(double t)
{
    const auto f = static_cast<float>(t);
    return f >= 242.0f ? std::max(0, 660 - static_cast<std::int32_t>(2.0 * f)) : std::min(255, 418 - static_cast<std::int32_t>(f));
}

// An AVHRR infrared channel of one spacecraft row: wavenumber, band correction b1, b2.
struct Channel {
    double hwn, b1, b2;
};

inline constexpr std::array<double, 14> kScene{205, 215, 225, 235, 245, 255, 265, 275, 285, 295, 305, 310, 315, 320};
using SceneRow = std::array<double, 14>;

// Linear interpolation of ROW over the scene nodes, held at both ends.
inline double along_scene(const SceneRow& row, double t)
{
    if (t <= kScene.front()) return row.front();
    if (t >= kScene.back()) return row.back();
    const auto hi = static_cast<std::size_t>(std::lower_bound(kScene.begin(), kScene.end(), t) - kScene.begin());
    return row[hi - 1] + (t - kScene[hi - 1]) / (kScene[hi] - kScene[hi - 1]) * (row[hi] - row[hi - 1]);
}

// Temperature of radiance R (0 for R not above 0), then corrected by ROW at that
// temperature (nullptr: no correction).
inline double avhrr_temperature(const Channel& c, double r, const SceneRow* row = nullptr)
{
    if (!(r > 0.0)) return 0.0;
    const double t = c.b1 + c.b2 * 1.438833 * c.hwn / std::log(1.0 + 1.1910659e-5 * c.hwn * c.hwn * c.hwn / r);
    return row == nullptr ? t : t + along_scene(*row, t);
}

// Correction rows used by the tests (each table's rows alike, or the 288.16 K row).
inline constexpr SceneRow kCnl15{5.58, 4.23, 3.04, 2.03, 1.35, 0.8, 0.39, 0.13, -0.02, -0.14, 0.05, 0.15, 0.27, 0.43};
inline constexpr SceneRow kCnl25{2.22, 1.65, 1.14, 0.77, 0.47, 0.25, 0.09, 0, -0.05, -0.03, 0.03, 0.09, 0.16, 0.25};
inline constexpr SceneRow kCnl35{-11.95, -7.92, -5.62, -2.58, -1.21, -0.66, -0.39, -0.19, -0.09, -0.03, 0.01, 0.02, 0.02, 0.02};
inline constexpr SceneRow kCnl11Row2{-1.5, -1.5, -1.3, -1.4, -1.3, -1.3, -1.1, -0.7, -0.15, 0.4, 1, 1.4, 1.9, 2.3};
inline constexpr SceneRow kCnl14Row2{-1.8, -1.7, -1.7, -1.6, -1.4, -1.2, -1, -0.8, -0.2, 0.5, 1.4, 1.9, 2.4, 2.9};

}  // namespace sounder_cal
