// The steps the SSM/I and SSMIS sea-ice and snow models share: the final angle
// correction from the 53-degree reference with the land model, the limits and the rule
// that the vertical emissivity is not below the horizontal one, the SSM/I core with its
// 19 GHz levelling and 22 GHz smoothing, and the SSMIS methods. Each model passes its
// own constants.
#pragma once

#include <array>
#include <span>

#include "srt/PRAVEL_Sensor_Emissivity_Utility.hpp"

namespace PRAVEL_SSMI_Core {

namespace U = PRAVEL_Sensor_Emissivity_Utility;

inline constexpr double kReferenceAngle = 53.0;

// Depth limited to [0.1, 10]: below 0.1 becomes 0.1, then above 10 becomes 10.
inline double limit_depth(double depth)
{
    if (depth < 0.1) depth = 0.1;
    if (depth > 10.0) depth = 10.0;
    return depth;
}

inline void final_steps(double Frequency, double Angle, double ts, double depth, const double* em, double& esh,
                        double& esv)
{
    const double d = U::angle_correction(kReferenceAngle, Angle, Frequency, ts, depth, ts);
    esh = U::limit(em[0] - d);
    esv = U::limit(em[1] - d);
    if (esv < esh) esv = esh;
}

struct SSMI_Constants {
    std::array<std::array<double, 5>, 4> v;  // rows 19.35, 22.235, 37, 85 V on tv(1..4)
    std::array<std::array<double, 4>, 3> h;  // rows 19.35, 37, 85 H on th(1..3)
    std::array<double, 4> pd;                // a0, a19, a37, a85
    double default_h, default_v;
};

inline constexpr std::array<double, 4> kSSMI_V_Nodes = {19.35, 22.235, 37.0, 85.0};
inline constexpr std::array<double, 3> kSSMI_H_Nodes = {19.35, 37.0, 85.0};
// Weight of the 37 GHz value in the 19/37 GHz line at 22.235 GHz.
inline constexpr double k22Weight = 0.16345609065155797;

inline void ssmi_core(const SSMI_Constants& K, double Frequency, double ts, const double* tv, const double* th,
                      double* em)
{
    em[0] = K.default_h;
    em[1] = K.default_v;
    bool valid = ts > 140.0 && ts < 330.0;
    for (int k = 0; k < 4; ++k) valid = valid && tv[k] > 50.0 && tv[k] < 330.0;
    for (int k = 0; k < 3; ++k) valid = valid && th[k] > 50.0 && th[k] < 330.0;
    if (!valid) return;
    std::array<double, 4> ev{};
    std::array<double, 3> eh{};
    for (std::size_t k = 0; k < 4; ++k) ev[k] = U::regression(K.v[k], std::span<const double>(tv, 4));
    for (std::size_t k = 0; k < 3; ++k) eh[k] = U::regression(K.h[k], std::span<const double>(th, 3));
    const double pd = K.pd[0] + K.pd[1] * (tv[0] - th[0]) + K.pd[2] * (tv[2] - th[1]) + K.pd[3] * (tv[3] - th[2]);
    double e19v = 0.0;
    if (th[0] == tv[0]) {
        // Equal 19 GHz polarisations: the limit of the ratio's sign.
        e19v = pd * (ts - tv[0]) >= 0.0 ? 1.0 : 0.2;
    } else {
        e19v = 1.0 + pd * (ts - tv[0]) / (th[0] - tv[0]);
        e19v = e19v > 1.0 ? 1.0 : std::max(e19v, 0.2);
    }
    const double e19h = e19v - pd;
    const double dv = ev[0] - e19v, dh = eh[0] - e19h;
    for (double& x : ev) x -= dv;
    for (double& x : eh) x -= dh;
    const double r = ev[0] + k22Weight * (ev[2] - ev[0]);
    if ((ev[1] > ev[0] && ev[1] > ev[2]) || (ev[1] < ev[0] && ev[1] < ev[2])) ev[1] = r;
    em[0] = U::interpolate(kSSMI_H_Nodes, eh, Frequency);
    em[1] = U::interpolate(kSSMI_V_Nodes, ev, Frequency);
}

// SSM/I entry: tb = 19V, 19H, 22V, 37V, 37H, 85V, 85H; depth limited in place.
inline void ssmi_entry(const SSMI_Constants& K, double Frequency, double Angle, double ts, const double* tb,
                       double& depth, double& esh, double& esv)
{
    const double tv[4] = {tb[0], tb[2], tb[3], tb[5]};
    const double th[3] = {tb[1], tb[4], tb[6]};
    double em[2];
    ssmi_core(K, Frequency, ts, tv, th, em);
    depth = limit_depth(depth);
    final_steps(Frequency, Angle, ts, depth, em, esh, esv);
}

// Single-precision constants, used widened.
struct SSMIS_Tables {
    std::array<std::array<float, 7>, 5> tbts_low;   // c0, tb1..5, ts
    std::array<std::array<float, 6>, 5> tb_low;     // c0, tb1..5
    std::array<std::array<float, 10>, 3> tbts_high; // c0, tb1..8, ts
    std::array<std::array<float, 9>, 3> tb_high;    // c0, tb1..8
};

inline constexpr std::array<double, 4> kSSMIS_V_Nodes = {19.35, 22.235, 37.0, 91.655};
inline constexpr std::array<double, 4> kSSMIS_H_Nodes = {19.35, 37.0, 91.655, 150.0};

// The SSMIS methods: with ts (Tb-and-Ts) or without it (ts == nullptr).
inline void ssmis_method(const SSMIS_Tables& K, double Frequency, const double* ts, const double* tb, double* em)
{
    std::array<double, 5> low{};
    std::array<double, 3> high{};
    const std::span<const double> tb5(tb, 5), tb8(tb, 8);
    for (std::size_t k = 0; k < 5; ++k)
        low[k] = ts != nullptr ? U::regression(K.tbts_low[k], tb5) + static_cast<double>(K.tbts_low[k][6]) * *ts
                               : U::regression(K.tb_low[k], tb5);
    for (std::size_t k = 0; k < 3; ++k)
        high[k] = ts != nullptr ? U::regression(K.tbts_high[k], tb8) + static_cast<double>(K.tbts_high[k][9]) * *ts
                                : U::regression(K.tb_high[k], tb8);
    const std::array<double, 4> v = {low[0], low[2], low[3], high[0]};
    const std::array<double, 4> h = {low[1], low[4], high[1], high[2]};
    em[0] = U::interpolate(kSSMIS_H_Nodes, h, Frequency);
    em[1] = U::interpolate(kSSMIS_V_Nodes, v, Frequency);
}

// SSMIS entry: tb = 19V, 19H, 22V, 37V, 37H, 91V, 91H, 150H; depth is only read.
inline void ssmis_entry(const SSMIS_Tables& K, double Frequency, double Angle, double ts, const double* tb,
                        double depth, double& esh, double& esv)
{
    esh = 0.88;
    esv = 0.9;
    const bool with_ts = ts > 140.0 && ts < 330.0;
    for (int k = 0; k < 8; ++k)
        if (!(tb[k] > 50.0 && tb[k] < 330.0)) return;
    double em[2];
    ssmis_method(K, Frequency, with_ts ? &ts : nullptr, tb, em);
    final_steps(Frequency, Angle, ts, limit_depth(depth), em, esh, esv);
}

}  // namespace PRAVEL_SSMI_Core
