// Specular Fresnel reflectivities of a flat dielectric surface (permittivity eps, with
// the negative imaginary part of a lossy medium) seen from air at an angle of cosine c,
// in vertical and horizontal polarisation, with the tangent-linear and adjoint forms
// with respect to the permittivity (the angle is never perturbed).
//
// z = sqrt(c^2 + eps - 1) (principal root), rv = (eps c - z) / (eps c + z),
// rh = (c - z) / (c + z), Rv = |rv|^2, Rh = |rh|^2. The adjoint adds into the complex
// Permittivity_AD (real and imaginary adjoints as one complex number) and sets Rv_AD
// and Rh_AD to 0.
#pragma once

#include <complex>

namespace Fresnel {

struct Fresnel_Variables {
    std::complex<double> z;
    std::complex<double> eps_cos;  // eps c
    std::complex<double> rv, rh;   // amplitude reflection coefficients
};

void fresnel_reflectivity(std::complex<double> Permittivity, double cos_theta, double& Rv, double& Rh,
                          Fresnel_Variables& Variables);
void fresnel_reflectivity_tl(std::complex<double> Permittivity_TL, double cos_theta, double& Rv_TL, double& Rh_TL,
                             const Fresnel_Variables& Variables);
void fresnel_reflectivity_ad(double& Rv_AD, double& Rh_AD, double cos_theta, std::complex<double>& Permittivity_AD,
                             const Fresnel_Variables& Variables);

}  // namespace Fresnel
