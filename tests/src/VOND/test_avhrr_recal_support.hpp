// Orbits the recalibration tests fill themselves, and the tests' own double-precision
// calculation of what the recalibration makes of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace recal_test {

namespace L1b = VOND_LoadAVHRRLevel1B;

constexpr float kFill = L1b::kFillReal;
constexpr double kC1 = 1.1910427e-5;
constexpr double kC2 = 1.4387752;

// Radiance of brightness temperature T, and the inverse, with the constants as the
// instrument table gives them (T* = A + B T is the Planck temperature).
inline double planck_radiance(double T, const L1b::AvhrrCalibCoefficients& k)
{
    const double ts = k.band_corr_a + k.band_corr_b * T;
    return kC1 * std::pow(k.central_wavenumber, 3) / (std::exp(kC2 * k.central_wavenumber / ts) - 1.0);
}
inline double planck_temperature(double R, const L1b::AvhrrCalibCoefficients& k)
{
    const double ts = kC2 * k.central_wavenumber / std::log(1.0 + kC1 * std::pow(k.central_wavenumber, 3) / R);
    return (ts - k.band_corr_a) / k.band_corr_b;
}

// The instrument's constants as the table holds them (before the recalibration turns the
// band correction round).
inline std::array<L1b::AvhrrCalibCoefficients, 3> constants(int avhrr)
{
    std::array<L1b::AvhrrCalibCoefficients, 3> c;
    L1b::get_calib_coefficients(avhrr, c[0], c[1], c[2]);
    return c;
}

// The default shapes of a test orbit: slowly varying PRTs and views, earth counts by
// pixel and line, every line at night with good flags.
struct OrbitShape {
    int lines = 260;
    int pixels = 5;
    int avhrr = 18;
    std::function<float(int line, int prt)> prt = [](int i, int k) {
        return static_cast<float>(288.0 + 0.01 * i + 0.2 * k + 0.05 * std::sin(0.37 * i + k));
    };
    std::function<float(int line, int ch)> bb = [](int i, int c) {
        return static_cast<float>(380.0 + 10.0 * c + 3.0 * std::sin(0.31 * i + c));
    };
    std::function<float(int line, int ch)> sp = [](int i, int c) {
        return static_cast<float>(985.0 - 5.0 * c + 2.0 * std::cos(0.71 * i + c));
    };
    std::function<float(int pixel, int line, int ch)> counts = [](int p, int i, int c) {
        return static_cast<float>(500 + 37 * p + (i % 11) * 3 + 20 * c);
    };
    std::function<float(int line)> solza = [](int) { return 120.0f; };
};

// A filled record of the shape, as the parsers would leave it.
inline void make_orbit(L1b::AvhrrScanData& d, const OrbitShape& s = {})
{
    L1b::allocate_outdata(s.pixels, d);
    L1b::reallocate_final_outdata(d, s.lines);
    d.filled = true;
    d.AVHRR_No = s.avhrr;
    L1b::visit_base_arrays(d, [](auto& a, const char*, L1b::LineShape shape, L1b::IntKind, const auto&,
                                 const auto&) {
        using T = typename std::remove_reference_t<decltype(a)>::value_type;
        if (shape == L1b::LineShape::Pixel) a.fill(T{});
    });
    for (int i = 1; i <= s.lines; ++i) {
        d.badTime(i) = d.badNavigation(i) = d.badCalibration(i) = L1b::kFalse;
        d.prt1(i) = s.prt(i, 1);
        d.prt2(i) = s.prt(i, 2);
        d.prt3(i) = s.prt(i, 3);
        d.prt4(i) = s.prt(i, 4);
        d.bb3(i) = s.bb(i, 3);
        d.bb4(i) = s.bb(i, 4);
        d.bb5(i) = s.bb(i, 5);
        d.sp3(i) = s.sp(i, 3);
        d.sp4(i) = s.sp(i, 4);
        d.sp5(i) = s.sp(i, 5);
        for (int p = 1; p <= s.pixels; ++p) {
            d.Counts3(p, i) = s.counts(p, i, 3);
            d.Counts4(p, i) = s.counts(p, i, 4);
            d.Counts5(p, i) = s.counts(p, i, 5);
            d.solZA(p, i) = s.solza(i);
        }
    }
}

// Mean of v over the 201-line window of line i over the lines `use` accepts; NaN when none.
inline double window_mean(int i, int n, const std::function<bool(int)>& use, const std::function<double(int)>& v)
{
    double sum = 0.0;
    int m = 0;
    for (int j = std::max(1, i - 100); j <= std::min(n, i + 100); ++j)
        if (use(j)) {
            sum += v(j);
            ++m;
        }
    return m == 0 ? std::nan("") : sum / m;
}

// What the recalibration should give for one channel (0 3B, 1 ch 4, 2 ch 5) of one line
// of the span, from the record's raw fields.
struct LineCalib {
    double prt = 0.0;     // smoothed PRT temperature of the line
    double bb = 0.0, sp = 0.0;
    double rbb = 0.0;     // black-body radiance
    double gain = 0.0;
    std::array<double, 3> coef{};  // a0, a1, a2 of R(C)
};

inline LineCalib expected_line(const L1b::AvhrrScanData& d, int i, int ch, double orbitTemp)
{
    const int n = d.arraySize;
    const auto good = [&](int j) { return d.badCalibration(j) == L1b::kFalse; };
    const auto prts = [&](int j) {
        return good(j) && d.prt1(j) != kFill && d.prt2(j) != kFill && d.prt3(j) != kFill && d.prt4(j) != kFill;
    };
    LineCalib r;
    double s = 0.0;
    for (const auto* a : {&d.prt1, &d.prt2, &d.prt3, &d.prt4}) s += window_mean(i, n, prts, [&](int j) { return (*a)(j); });
    r.prt = 0.25 * s;
    const std::array<const hesk::Array<float, 1>*, 3> bb = {&d.bb3, &d.bb4, &d.bb5};
    const std::array<const hesk::Array<float, 1>*, 3> sp = {&d.sp3, &d.sp4, &d.sp5};
    const auto views = [&](const std::array<const hesk::Array<float, 1>*, 3>& v, int j) {
        if (!good(j)) return false;
        if (ch == 0) return (*v[0])(j) != kFill;
        return (*v[1])(j) != kFill && (*v[2])(j) != kFill;
    };
    r.bb = window_mean(i, n, [&](int j) { return views(bb, j); }, [&](int j) { return (*bb[ch])(j); });
    r.sp = window_mean(i, n, [&](int j) { return views(sp, j); }, [&](int j) { return (*sp[ch])(j); });
    const auto k = constants(d.AVHRR_No)[static_cast<std::size_t>(ch)];
    r.rbb = planck_radiance(r.prt, k);
    const double D = r.sp - r.bb;
    r.gain = ((0.98514 + k.bb_factor_correction) * r.rbb + k.bb_radiance_offset - k.nonlinearity * D * D) / D;
    const double dR = k.orbit_temp_offset + k.orbit_temp_slope * (orbitTemp - 288.0);
    r.coef = {r.gain * r.sp + k.radiance_offset + k.nonlinearity * r.sp * r.sp + dR,
              -2.0 * k.nonlinearity * r.sp - r.gain, k.nonlinearity};
    return r;
}

inline double radiance_of(const std::array<double, 3>& c, double C) { return c[0] + c[1] * C + c[2] * C * C; }

}  // namespace recal_test
