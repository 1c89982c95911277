// The method and entry steps the MHS sea-ice and snow models share; each model passes
// its own coefficient tables.
#pragma once

#include <array>

#include "srt/PRAVEL_Sensor_Emissivity_Utility.hpp"

namespace PRAVEL_MHS_Core {

// Rows e89 and e157: c0 + c1 tb1 + c2 tb2 + c3 zenith (+ c4 ts).
using Tbts_Table = std::array<std::array<double, 5>, 2>;
using Tb_Table = std::array<std::array<double, 4>, 2>;

inline void method(double Zenith_Angle, double Frequency, const double* tb, const double* ts,
                   const std::array<double, 5>& r89, const std::array<double, 5>& r157, double* em)
{
    auto row = [&](const std::array<double, 5>& c) {
        double v = c[0] + c[1] * tb[0] + c[2] * tb[1] + c[3] * Zenith_Angle;
        if (ts != nullptr) v += c[4] * *ts;
        return v;
    };
    const double e89 = row(r89), e157 = row(r157);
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

inline std::array<double, 5> widen(const std::array<double, 4>& c) { return {c[0], c[1], c[2], c[3], 0.0}; }

inline void entry(double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb,
                  const Tbts_Table& tbts, const Tb_Table& tbo, double& esh, double& esv)
{
    double em[2] = {0.82, 0.85};
    if (tb[0] > 100.0 && tb[0] < 320.0 && tb[1] > 100.0 && tb[1] < 320.0) {
        if (ts > 150.0 && ts < 330.0)
            method(Zenith_Angle, Frequency, tb, &ts, tbts[0], tbts[1], em);
        else
            method(Zenith_Angle, Frequency, tb, nullptr, widen(tbo[0]), widen(tbo[1]), em);
    }
    const double d = PRAVEL_Sensor_Emissivity_Utility::angle_correction(Zenith_Angle, Angle, Frequency, ts, 2.0, ts);
    esh = PRAVEL_Sensor_Emissivity_Utility::limit(em[0] - d);
    esv = PRAVEL_Sensor_Emissivity_Utility::limit(em[1] - d);
}

}  // namespace PRAVEL_MHS_Core
