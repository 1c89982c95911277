// Complex permittivity of sea water at microwave frequencies, with its tangent-linear
// and adjoint forms with respect to temperature and salinity.
//
// Two models: a single-Debye relaxation with salinity-dependent static permittivity,
// relaxation time and ionic conductivity, as polynomials in the Celsius temperature
// (guillou_ocean_permittivity, used below 20 GHz), and a double-Debye relaxation with a
// conductivity term that has no salinity dependence (ellison_ocean_permittivity).
// The permittivity is eps' - i eps'' (negative imaginary part for loss). Frequencies in
// GHz, temperatures in kelvin, salinity in parts per thousand.
//
// Each forward fills its Variables record with what the linear forms read; the
// tangent-linear and adjoint are the exact linearisations at that point (the adjoint
// adds into Temperature_AD and Salinity_AD and sets Permittivity_AD to 0). Nothing here
// keeps state, reports or allocates.
#pragma once

#include <complex>

namespace Ocean_Permittivity {

// Forward values of the double-Debye model.
struct Ellison_Variables {
    double t = 0.0;       // Celsius temperature
    double w = 0.0;       // 2 pi f / 1000 (angular frequency x 1e-12 s)
    double w2 = 0.0;
    double g = 0.0;       // 2 pi f 1e9 eps0
    double tau1 = 0.0, tau2 = 0.0;      // relaxation times, ps
    double delta1 = 0.0, delta2 = 0.0;  // relaxation strengths
    double d1 = 0.0, d2 = 0.0;          // 1 + (tau1 w)^2, 1 + (tau2 w)^2
};

// Forward values of the single-Debye model.
struct Guillou_Variables {
    double t = 0.0;   // Celsius temperature
    double S = 0.0;   // salinity
    double x = 0.0;   // w tau
    double x2 = 0.0;
    double g = 0.0;
    double d = 0.0;   // 1 + x^2
    double a1 = 0.0, a2 = 0.0;
    double es = 0.0;    // static permittivity
    double einf = 0.0;  // high-frequency permittivity
    double c1 = 0.0, c2 = 0.0;
    double d1 = 0.0, d2 = 0.0;
    double w = 0.0;
};

void guillou_ocean_permittivity(double Temperature, double Salinity, double Frequency,
                                std::complex<double>& Permittivity, Guillou_Variables& Variables);
void guillou_ocean_permittivity_tl(double Temperature_TL, double Salinity_TL, double Frequency,
                                   std::complex<double>& Permittivity_TL, const Guillou_Variables& Variables);
void guillou_ocean_permittivity_ad(std::complex<double>& Permittivity_AD, double Frequency, double& Temperature_AD,
                                   double& Salinity_AD, const Guillou_Variables& Variables);

// Salinity is accepted and takes part in nothing.
void ellison_ocean_permittivity(double Temperature, double Salinity, double Frequency,
                                std::complex<double>& Permittivity, Ellison_Variables& Variables);
void ellison_ocean_permittivity_tl(double Temperature_TL, double Salinity_TL, double Frequency,
                                   std::complex<double>& Permittivity_TL, const Ellison_Variables& Variables);
void ellison_ocean_permittivity_ad(std::complex<double>& Permittivity_AD, double Frequency, double& Temperature_AD,
                                   double& Salinity_AD, const Ellison_Variables& Variables);

}  // namespace Ocean_Permittivity
