// An infrared sea-surface emissivity table written from a function that is quadratic
// along each axis, on uneven axes (so that spacing errors show): the emissivity model's
// 4-point interpolation reproduces the function exactly anywhere inside the table, so a
// test knows the model's emissivity at any view angle, wavenumber and wind speed. The
// values lie between 0.9 and 0.995, as a sea surface's do.
#pragma once

#include <cstdint>
#include <vector>

#include "srt/EmisCoeff_Define.hpp"

namespace emis_table {

inline const std::vector<double> kAngles = {0, 15, 30, 45, 55, 65};       // degrees
inline const std::vector<double> kFreqs = {600, 900, 1300, 2000, 2600};   // cm^-1
inline const std::vector<double> kWinds = {0, 3, 7, 12, 20};              // m/s

inline double fa(double a) { return 0.995 + 2.0e-4 * a - 1.5e-5 * a * a; }
inline double ff(double v) { return 0.98 + 1.0e-5 * v - 1.0e-9 * v * v; }
inline double fw(double w) { return 1.0 - 2.0e-3 * w + 3.0e-5 * w * w; }
inline double dfw(double w) { return -2.0e-3 + 6.0e-5 * w; }
inline double table_value(double a, double v, double w) { return fa(a) * ff(v) * fw(w); }

// e made for the axes above and filled from table_value.
inline void fill(EmisCoeff_Define::EmisCoeff& e)
{
    const auto na = static_cast<std::int32_t>(kAngles.size());
    const auto nf = static_cast<std::int32_t>(kFreqs.size());
    const auto nw = static_cast<std::int32_t>(kWinds.size());
    EmisCoeff_Define::allocate_emiscoeff(na, nf, nw, e);
    for (int i = 1; i <= na; ++i) e.Angle(i) = kAngles[static_cast<std::size_t>(i - 1)];
    for (int j = 1; j <= nf; ++j) e.Frequency(j) = kFreqs[static_cast<std::size_t>(j - 1)];
    for (int k = 1; k <= nw; ++k) e.Wind_Speed(k) = kWinds[static_cast<std::size_t>(k - 1)];
    for (int k = 1; k <= nw; ++k)
        for (int j = 1; j <= nf; ++j)
            for (int i = 1; i <= na; ++i)
                e.Emissivity(i, j, k) = table_value(e.Angle(i), e.Frequency(j), e.Wind_Speed(k));
}

}  // namespace emis_table
