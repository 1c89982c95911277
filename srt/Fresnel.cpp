/*
 * Computes specular Fresnel reflectivities and their tangent-linear and adjoint derivatives with
 * respect to permittivity. The tangent-linear and adjoint calls must get the Fresnel_Variables
 * filled by a forward call at the same cos_theta, because slopes() rebuilds every derivative from
 * those saved values.
 */
#include "srt/Fresnel.hpp"

namespace Fresnel {
namespace {

// A_v = conj(rv) drv/deps and A_h = conj(rh) drh/deps, so that dR = 2 Re(A deps).
struct Slopes {
    std::complex<double> v, h;
};

// Uses the quotient rule on rv = N / D, with dN = c - dz and dD = c + dz. The horizontal
// coefficient rh = (c - z) / (c + z) differentiates to -2c dz / (c + z)^2.
Slopes slopes(double c, const Fresnel_Variables& v)
{
    const std::complex<double> dz = 0.5 / v.z;  // dz / deps
    const std::complex<double> N = v.eps_cos - v.z, D = v.eps_cos + v.z;
    const std::complex<double> dN = c - dz, dD = c + dz;
    const std::complex<double> drv = (dN * D - N * dD) / (D * D);
    const std::complex<double> drh = -2.0 * c * dz / ((c + v.z) * (c + v.z));
    return {std::conj(v.rv) * drv, std::conj(v.rh) * drh};
}

}  // namespace

void fresnel_reflectivity(std::complex<double> Permittivity, double cos_theta, double& Rv, double& Rh,
                          Fresnel_Variables& v)
{
    const double c = cos_theta;
    v.z = std::sqrt(c * c + Permittivity - 1.0);
    v.eps_cos = Permittivity * c;
    v.rv = (v.eps_cos - v.z) / (v.eps_cos + v.z);
    v.rh = (c - v.z) / (c + v.z);
    Rv = std::norm(v.rv);
    Rh = std::norm(v.rh);
}

void fresnel_reflectivity_tl(std::complex<double> Permittivity_TL, double cos_theta, double& Rv_TL, double& Rh_TL,
                             const Fresnel_Variables& Variables)
{
    const Slopes s = slopes(cos_theta, Variables);
    Rv_TL = 2.0 * (s.v * Permittivity_TL).real();
    Rh_TL = 2.0 * (s.h * Permittivity_TL).real();
}

void fresnel_reflectivity_ad(double& Rv_AD, double& Rh_AD, double cos_theta, std::complex<double>& Permittivity_AD,
                             const Fresnel_Variables& Variables)
{
    const Slopes s = slopes(cos_theta, Variables);
    // Transpose of dR = 2 Re(A deps): each reflectivity adjoint feeds 2 conj(A) into the complex
    // permittivity adjoint. The consumed reflectivity adjoints are then zeroed.
    Permittivity_AD += 2.0 * (Rv_AD * std::conj(s.v) + Rh_AD * std::conj(s.h));
    Rv_AD = 0.0;
    Rh_AD = 0.0;
}

}  // namespace Fresnel
