// The steps the AMSR-E sea-ice and snow models share: regressions on the six vertical
// and six horizontal brightness temperatures (with a channel temperature running from
// the ice or snow temperature at 6.925 GHz to the surface temperature at 89 GHz),
// recognition of the closest surface type by its mixed spectrum and extension to a
// seventh node with that type's spectral step, linear frequency interpolation, and
// the entry with its validity windows, angle correction from 55 degrees and limits.
// Each model passes its own constants.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "srt/PRAVEL_Sensor_Emissivity_Utility.hpp"

namespace PRAVEL_AMSRE_Core {

namespace U = PRAVEL_Sensor_Emissivity_Utility;
using Spectrum = std::array<double, 7>;
// Regression rows: c0, c1..c6 on the six brightness temperatures of one polarisation,
// c7 on the channel temperature (Tb-and-Ts tables only). Single-precision constants.
using Tbts_Rows = std::array<std::array<float, 8>, 6>;
using Tb_Rows = std::array<std::array<float, 7>, 6>;

inline constexpr double kReferenceAngle = 55.0;
inline constexpr double kDepth = 10.0;

struct Types {
    std::size_t n = 0;
    std::array<Spectrum, 16> mixed{}, ev{}, eh{};
    double tolerance_89 = 0.05;  // recognition tolerance at 89 GHz
    double eh_upper = 1.0;       // upper limit of the horizontal spectrum
    double pi = 3.14159;         // pi in the degree conversion
    bool ice = true;             // which default-type rule
};

// Recognises the type and fills node 7 of ev and eh, then limits all seven values.
inline int extrapolate(Spectrum& ev, Spectrum& eh, double Angle, const Types& K)
{
    const double a = Angle * K.pi / 180.0;
    const double wv = std::cos(a) * std::cos(a), wh = std::sin(a) * std::sin(a);
    std::array<double, 6> m{};
    for (std::size_t k = 0; k < 6; ++k) m[k] = wv * ev[k] + wh * eh[k];
    int type = 0;
    if (K.ice) {
        type = 2;
        if (m[4] + 0.01 <= m[5]) type = 11;
        if (m[5] < m[4] - 0.01) type = 7;
    } else {
        type = m[5] > 0.82 ? 3 : m[5] > 0.75 ? 6 : m[5] > 0.6 ? 11 : 15;
    }
    double best = 10.0;
    for (std::size_t t = 0; t < K.n; ++t) {
        const Spectrum& M = K.mixed[t];
        if (!(std::fabs(m[0] - M[0]) <= 0.05 && std::fabs(m[5] - M[5]) <= K.tolerance_89)) continue;
        double D = 0.0;
        for (std::size_t k = 0; k < 6; ++k) D += std::fabs(m[k] - M[k]);
        if (D <= best) {
            best = D;
            type = static_cast<int>(t) + 1;
        }
    }
    const auto T = static_cast<std::size_t>(type - 1);
    ev[6] = ev[5] + (K.ev[T][6] - K.ev[T][5]);
    eh[6] = eh[5] + (K.eh[T][6] - K.eh[T][5]);
    for (std::size_t k = 0; k < 7; ++k) {
        ev[k] = std::max(std::min(ev[k], 1.0), 0.3);
        eh[k] = std::max(std::min(eh[k], K.eh_upper), 0.3);
    }
    return type;
}

// em[0] horizontal, em[1] vertical at the frequency.
inline void interpolate(const Spectrum& nodes, const Spectrum& ev, const Spectrum& eh, double Frequency, double* em)
{
    em[0] = U::interpolate(nodes, eh, Frequency);
    em[1] = U::interpolate(nodes, ev, Frequency);
}

// The regressed spectra at the six observed nodes; with a channel temperature when
// t2 is given (the temperature runs from t2 at nodes[0] to ts at 89 GHz).
template <typename Rows>
void regress(const Rows& v, const Rows& h, const double* tv, const double* th, const Spectrum& nodes, double ts,
             const double* t2, Spectrum& ev, Spectrum& eh)
{
    const std::span<const double> x_v(tv, 6), x_h(th, 6);
    for (std::size_t i = 0; i < 6; ++i) {
        ev[i] = U::regression(v[i], x_v);
        eh[i] = U::regression(h[i], x_h);
        if (t2 != nullptr) {
            const double T = *t2 + (ts - *t2) * (nodes[i] - 6.925) / (89.0 - 6.925);
            ev[i] += static_cast<double>(v[i][7]) * T;
            eh[i] += static_cast<double>(h[i][7]) * T;
        }
    }
}

// Whether the horizontal spectrum is flat: every th(k) within 10 K of th(1).
inline bool flat(const double* th)
{
    for (int k = 1; k < 6; ++k)
        if (std::fabs(th[k] - th[0]) > 10.0) return false;
    return true;
}

struct Entry_Limits {
    double t2_upper;  // the ice or snow temperature is kept below this
    double ts_upper;  // the Tb-and-Ts method runs below this
};

// The entry: method(angle) fills em for 55 degrees.
template <typename Method_Tbts, typename Method_Tb>
void entry(double Frequency, double Angle, const double* tv, const double* th, double ts, double& t2,
           const Entry_Limits& L, double& esh, double& esv, Method_Tbts tbts, Method_Tb tb)
{
    esh = 0.82;
    esv = 0.85;
    for (int k = 0; k < 6; ++k)
        if (!(tv[k] > 100.0 && tv[k] < 330.0 && th[k] > 50.0 && th[k] < 330.0)) return;
    if (!(t2 > 100.0 && t2 < L.t2_upper)) t2 = ts;
    double em[2] = {0.0, 0.0};
    if (ts > 100.0 && ts < L.ts_upper)
        tbts(Frequency, kReferenceAngle, tv, th, ts, t2, em);
    else
        tb(Frequency, kReferenceAngle, tv, th, em);
    const double d = U::angle_correction(kReferenceAngle, Angle, Frequency, ts, kDepth, t2);
    esh = U::limit(em[0] - d);
    esv = U::limit(em[1] - d);
}

}  // namespace PRAVEL_AMSRE_Core
