// Microwave emissivity of a land surface, vertical and horizontal, at one frequency and
// viewing angle: a scattering layer (a canopy of dielectric leaves without snow, a
// snow pack of ice spheres with shallow snow) over a rough dielectric soil half-space,
// solved with a two-stream model. Snow deeper than 10 mm takes a typical snow-type
// spectrum instead.
//
// Units: angle in degrees, frequency in GHz, soil moisture as a volumetric fraction,
// temperatures in kelvin, snow depth, particle radii and leaf thickness in millimetres.
// Complex permittivities carry a negative imaginary part; each dielectric operation
// replaces an imaginary part of 0 or above by -1e-4. Nothing is reported or kept.
#pragma once

#include <complex>

namespace PRAVEL_LandEM_Module {

using Complex = std::complex<double>;

// The whole model: horizontal and vertical emissivity.
void pravel_landem(double Angle, double Frequency, double Soil_Moisture, double Vegetation_Fraction,
                   double Soil_Temperature, double Land_Temperature, double Snow_Depth, double& Emissivity_H,
                   double& Emissivity_V);

// The snow-type spectrum of a deep pack (deep, powder, wet or grass-after-snow by
// temperature and depth) interpolated linearly in frequency.
void snowem_default(double Frequency, double Temperature, double Snow_Depth, double& Emissivity_V,
                    double& Emissivity_H);

Complex soil_diel(double Frequency, double Soil_Temperature, double mv, double rho_b, double rho_s, double Sand,
                  double Clay);
Complex canopy_diel(double Frequency, double mg);
Complex snow_diel(double Frequency, double ep_real, double ep_imag, double Radius, double Fraction);

// Fresnel reflectivities and transmissivities between medium 1 (angle theta1) and
// medium 2 (theta2), angles in radians.
void reflectance(Complex e1, Complex e2, double theta1, double theta2, double& r_v, double& r_h);
void transmittance(Complex e1, Complex e2, double theta1, double theta2, double& t_v, double& t_h);
void roughness_reflectance(double Frequency, double sigma, double& r_v, double& r_h);

struct Layer_Optics {
    double g_v = 0.5, g_h = 0.5;      // asymmetry factors
    double ssa_v = 0.0, ssa_h = 0.0;  // single-scatter albedos
    double tau_v = 0.0, tau_h = 0.0;  // optical depths
};
Layer_Optics canopy_optic(double LAI, double Frequency, double theta, Complex e_leaf, double Thickness);
Layer_Optics snow_optic(double Frequency, double Radius, double Depth, double Fraction, double ep_real,
                        double ep_imag);

// Emissivities of the layer between interfaces of reflectivities r12 (upper) and r23
// (lower) and upper transmissivity t12, mu the cosine of the angle in the layer.
void two_stream_solution(double mu, const Layer_Optics& L, double r12_h, double r12_v, double r23_h, double r23_v,
                         double t12_v, double t12_h, double& e_v, double& e_h);

}  // namespace PRAVEL_LandEM_Module
