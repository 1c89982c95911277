// Construction of the climatological model-profile tables of the radiative-transfer
// library (srt/SRT_Model_Profiles_Tables.cpp): temperature, water vapour and ozone of
// six model atmospheres on the library's 101 model levels.
//
// Every profile is a smooth shape in x = ln p plus a smooth correction in x that makes
// it pass through the profile's fixed rows:
//  - Temperature of code 6 (U.S. Standard Atmosphere): the closed form of the 1976
//    standard atmosphere, T = T_b (p / P_b)^(-R* L_b / (g0 M0)) in each layer b of
//    constant lapse rate L_b (T = T_b where L_b = 0), the base pressures P_b following
//    from 1013.25 hPa at 0 m; below sea level the lowest layer continues.
//  - Temperature of codes 1 to 5: a piecewise-linear function of x through a few shape
//    nodes (rounded temperatures of the model atmosphere at some pressures) whose corners
//    are rounded with softplus over a width of 0.25 in x.
//  - Water vapour (g/kg): q = q_s (p / 1100)^lambda + q_top + (q_strat - q_top) / (1 + exp(-(x - ln 0.05) / 0.6)),
//    a tropospheric power law over a stratospheric plateau that falls off above 0.05 hPa.
//  - Ozone (ppmv): o = 2 o_pk / (exp(a (x - x_pk)) + exp(-b (x - x_pk))) + o_trop, a
//    skewed layer around the peak pressure over a tropospheric background.
//  - Correction: the residuals at the fixed rows (temperature: T_fixed - T_shape;
//    absorbers: ln q_fixed - ln q_shape) joined by a natural cubic spline in x (a straight
//    line through two rows), added to the shape (to ln q for the absorbers). At the fixed
//    rows the tables hold the fixed values themselves.
#pragma once

#include <array>
#include <string>

#include "srt/SRT_Model_Profiles.hpp"

namespace SrtModelProfiles {

using Column = std::array<double, SRT_Model_Profiles::N_MODEL_LEVELS>;

struct Tables {
    std::array<Column, SRT_Model_Profiles::N_MODEL_CLIMATOLOGIES> temperature{};
    std::array<std::array<Column, SRT_Model_Profiles::N_MODEL_ABSORBERS>, SRT_Model_Profiles::N_MODEL_CLIMATOLOGIES>
        absorber{};
};

// The 1976 U.S. standard atmosphere's temperature (K) at a pressure (hPa) below 86 km.
double us_standard_temperature(double p_hPa);

// Natural cubic spline through (t[i], y[i]) (t ascending, at least two knots) at x;
// outside the knots the end cubics continue.
double natural_spline(const double* t, const double* y, int n, double x);

Tables build_tables();

// The text of srt/SRT_Model_Profiles_Tables.cpp.
std::string tables_source(const Tables& t);

}  // namespace SrtModelProfiles
