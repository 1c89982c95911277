// The method and entry steps the MHS sea-ice and snow models share; each model passes
// its own coefficient tables.
#pragma once

#include <array>

#include "srt/PRAVEL_Sensor_Emissivity_Utility.hpp"

namespace PRAVEL_MHS_Core {

// A model's rows e89 and e157: c0 + c1 tb1 + c2 tb2 + c3 zenith (+ c4 ts), with the
// surface temperature (tbts) and without it (tb). Single-precision constants, widened.
struct Tables {
    std::array<std::array<float, 5>, 2> tbts;
    std::array<std::array<float, 5>, 2> tb;  // c4 unused (0)
};

// One method: with ts (Tb-and-Ts table) or without it (ts == nullptr).
inline void method(const Tables& K, double Zenith_Angle, double Frequency, const double* tb, const double* ts,
                   double* em)
{
    const auto& rows = ts != nullptr ? K.tbts : K.tb;
    auto row = [&](const std::array<float, 5>& c) {
        double v = static_cast<double>(c[0]) + static_cast<double>(c[1]) * tb[0] + static_cast<double>(c[2]) * tb[1] +
                   static_cast<double>(c[3]) * Zenith_Angle;
        if (ts != nullptr) v += static_cast<double>(c[4]) * *ts;
        return v;
    };
    const double e89 = row(rows[0]), e157 = row(rows[1]);
    double e = 0.0;
    if (Frequency < 89.0)
        e = e89;
    else if (Frequency >= 157.0)
        e = e157;
    else
        e = e89 + (e157 - e89) * (Frequency - 89.0) / 68.0;
    em[0] = e;
    em[1] = e;
}

inline void entry(const Tables& K, double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb,
                  double& esh, double& esv)
{
    double em[2] = {0.82, 0.85};
    if (tb[0] > 100.0 && tb[0] < 320.0 && tb[1] > 100.0 && tb[1] < 320.0)
        method(K, Zenith_Angle, Frequency, tb, ts > 150.0 && ts < 330.0 ? &ts : nullptr, em);
    const double d = PRAVEL_Sensor_Emissivity_Utility::angle_correction(Zenith_Angle, Angle, Frequency, ts, 2.0, ts);
    esh = PRAVEL_Sensor_Emissivity_Utility::limit(em[0] - d);
    esv = PRAVEL_Sensor_Emissivity_Utility::limit(em[1] - d);
}

}  // namespace PRAVEL_MHS_Core
