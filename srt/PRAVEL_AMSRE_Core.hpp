// The steps the AMSR-E sea-ice and snow models share: regressions on the six vertical
// and six horizontal brightness temperatures (with a channel temperature running from
// the ice or snow temperature at 6.925 GHz to the surface temperature at 89 GHz),
// recognition of the closest surface type by its mixed spectrum and extension to a
// seventh node with that type's spectral step, linear frequency interpolation, and
// the entry with its validity windows, angle correction from 55 degrees and limits.
// Each model passes its own constants.
#pragma once

#include <algorithm>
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

// The sea-ice Tb-and-Ts tables; the snow model uses them too when the horizontal
// spectrum is not flat.
inline constexpr Tbts_Rows amsre_ice_tbts_v_coefficients = {{
    {0.926487, 0.003820813, 9.820721e-5, -9.743999e-5, 0.0001016058, -6.13127e-5, -8.310337e-6, -0.003571667},
    {0.8990802, -0.000129363, 0.004092177, -0.0001505218, 0.0001334235, -5.429488e-5, -1.258312e-5, -0.003492572},
    {0.8927765, -0.0001042487, 0.0001094639, 0.004123363, -0.0001447079, 0.0001092342, -4.561015e-5, -0.003633246},
    {0.8806635, -0.0001486736, 7.260369e-5, 0.0006746505, 0.003348524, 0.000453599, -0.0001007199, -0.003836484},
    {0.8367187, -0.000125731, -4.742131e-5, 0.000233725, -0.0002282308, 0.004786773, -5.723923e-5, -0.003917339},
    {0.9211523, -0.0004696109, -0.000185498, 0.001344456, -0.00132303, 0.0006506959, 0.005058027, -0.004754969},
}};
inline constexpr Tbts_Rows amsre_ice_tbts_h_coefficients = {{
    {0.7481983, 0.003918302, -2.335011e-5, -1.839539e-5, 0.0001063956, -0.000120534, -2.554603e-6, -0.002909382},
    {0.7415185, -1.209328e-5, 0.003929017, -4.079404e-5, 0.0001217362, -0.0001115905, -5.050784e-6, -0.002904661},
    {0.7552724, -3.773039e-5, 7.988982e-6, 0.004212262, -0.0002033198, 0.0001005402, -6.444606e-5, -0.00308871},
    {0.7822561, -1.710712e-5, -3.380748e-5, 0.0005470651, 0.003367905, 0.0005956915, -0.0001795434, -0.003453751},
    {0.7090313, -8.039561e-5, 1.937248e-5, 2.186867e-5, -0.0002204418, 0.004859239, -7.098615e-5, -0.00340614},
    {0.8531166, -0.0003767062, 0.0002620507, 0.0003595719, -0.001249933, 0.00111036, 0.004976426, -0.004513022},
}};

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

// extrapolate on seven-value arrays of a caller.
inline int extrapolate(double* ev, double* eh, double Angle, const Types& K)
{
    Spectrum v{}, h{};
    std::copy(ev, ev + 7, v.begin());
    std::copy(eh, eh + 7, h.begin());
    const int type = extrapolate(v, h, Angle, K);
    std::copy(v.begin(), v.end(), ev);
    std::copy(h.begin(), h.end(), eh);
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
