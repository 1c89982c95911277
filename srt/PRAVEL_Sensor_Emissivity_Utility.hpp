// Steps shared by the sensor-specific sea-ice and snow emissivity models: the angle
// correction by the two-stream land model and the final limits, linear interpolation
// over a node list, and regression rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "srt/PRAVEL_LandEM_Module.hpp"

namespace PRAVEL_Sensor_Emissivity_Utility {

// d = ((H_ref - H_req) + (V_ref - V_req)) / 2 from the land model at the reference and
// the requested angle (no soil moisture or vegetation, ts as soil and land temperature
// unless Land_Temperature is given).
inline double angle_correction(double Reference_Angle, double Angle, double Frequency, double ts, double Depth,
                               double Land_Temperature)
{
    double h_ref = 0.0, v_ref = 0.0, h_req = 0.0, v_req = 0.0;
    PRAVEL_LandEM_Module::pravel_landem(Reference_Angle, Frequency, 0.0, 0.0, ts, Land_Temperature, Depth, h_ref,
                                        v_ref);
    PRAVEL_LandEM_Module::pravel_landem(Angle, Frequency, 0.0, 0.0, ts, Land_Temperature, Depth, h_req, v_req);
    return ((h_ref - h_req) + (v_ref - v_req)) / 2.0;
}

// At most 1, then at least 0.3.
inline double limit(double e) { return std::max(std::min(e, 1.0), 0.3); }

// Linear interpolation of e over ascending nodes n: the first value at or below n[0],
// the last at or above the last node, otherwise between the first node at or above f
// and the one before it.
inline double interpolate(std::span<const double> n, std::span<const double> e, double f)
{
    if (f <= n.front()) return e.front();
    if (f >= n.back()) return e.back();
    std::size_t j = 1;
    while (n[j] < f) ++j;
    return e[j - 1] + (e[j] - e[j - 1]) * (f - n[j - 1]) / (n[j] - n[j - 1]);
}

// c[0] + sum c[k] x[k-1], k = 1..x.size(); single-precision coefficients are widened.
template <typename Row>
double regression(const Row& c, std::span<const double> x)
{
    double v = static_cast<double>(c[0]);
    for (std::size_t k = 0; k < x.size(); ++k) v += static_cast<double>(c[k + 1]) * x[k];
    return v;
}

}  // namespace PRAVEL_Sensor_Emissivity_Utility
