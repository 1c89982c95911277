// A visible-model coefficient file written by the tests, for the sample satellite
// "MSG" number 2 (file "VRTM_MSG02.DAT"): two channels whose coefficients are simple
// functions of the channel and the node, so expected values follow from them.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

namespace visrtm_test {

// Gas coefficient k (1 to 3) of channel c at air-mass node j.
inline double gas(int c, int k, int j)
{
    switch (k) {
    case 1: return 0.9 + 0.005 * j - 0.01 * c;
    case 2: return -0.001 * c;
    default: return 2.0e-6 * j;
    }
}
// Facet reflectance of channel c at incidence i - 1 degrees.
inline double fresnel(int c, int i) { return 0.02 * c + 0.001 * (i - 1); }
inline double tau_rayleigh(int c) { return c == 1 ? 0.05 : 0.02; }
inline double whitecap_albedo(int c) { return c == 1 ? 0.4 : 0.3; }
// Aerosol: optical depth, single-scattering albedo, unused, forward fraction.
inline double aerosol(int c, int k)
{
    const double v[4] = {0.1 * c, 0.95, 7.0, 0.3};
    return v[k - 1];
}
// Phase angles 0 to 179 degrees; phase values rising with the index.
inline double phase_angle(int k) { return (k - 1) * 179.0 / 111.0; }
inline double phase(int c, int k) { return 1.0 + 0.01 * k + 0.1 * c; }

inline std::string coefficient_text()
{
    std::ostringstream s;
    s.precision(17);
    s << "IDENTIFICATION\nTest imager\n2026-12-12\n";
    s << "RAYLEIGH_COEF\n9.9\n9.9\n";  // before CHANNELS: stores nothing
    s << "CHANNELS\n2\nch  values\n0.6 1 2\n0.8 3 4\n";
    s << "GAS_TRANS_COEF\n";
    for (int c = 1; c <= 2; ++c) {
        s << "channel " << c << "\n";
        for (int j = 1; j <= 12; ++j) s << gas(c, 1, j) << ' ' << gas(c, 2, j) << ' ' << gas(c, 3, j) << "\n";
    }
    s << "a comment line\nCOX_MUNK_COEF\n";
    for (int c = 1; c <= 2; ++c) {
        s << "channel " << c << "\n";
        for (int i = 1; i <= 90; ++i) s << fresnel(c, i) << (i % 10 == 0 ? "\n" : " ");
    }
    s << "RAYLEIGH_COEF\n" << tau_rayleigh(1) << "\n" << tau_rayleigh(2) << "\n";
    s << "WATER_OPTICAL_COEF\nwater\n";
    for (int c = 1; c <= 2; ++c) s << "1 2 3 " << whitecap_albedo(c) << "\n";
    s << "AEROSOL_COEF\n";
    for (int c = 1; c <= 2; ++c) s << aerosol(c, 1) << ' ' << aerosol(c, 2) << ' ' << aerosol(c, 3) << ' ' << aerosol(c, 4) << "\n";
    s << "angles\n";
    for (int k = 1; k <= 112; ++k) s << phase_angle(k) << ' ';
    s << "\n";
    for (int c = 1; c <= 2; ++c) {
        s << "phase " << c << "\n";
        for (int k = 1; k <= 112; ++k) s << phase(c, k) << ' ';
        s << "\n";
    }
    return s.str();
}

}  // namespace visrtm_test
