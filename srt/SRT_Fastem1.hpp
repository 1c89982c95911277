// Sea-surface microwave emissivity from 20 GHz up at one frequency, zenith angle, water
// temperature and wind speed: the Fresnel reflectivities of a double-Debye permittivity
// (each part rounded to single precision), a small-scale attenuation exp(-W c^2 / f^2),
// fitted large-scale corrections quadratic in frequency (terms in 1, 1/c, 1/c^2, W, W^2,
// W/c), and foam, a black body covering C = 1.95e-5 W^2.55 of the surface. Also the
// emissivities' slopes with respect to wind speed; there are none for temperature.
//
// The foam slope takes its limit 0 at W = 0 and multiplies the foam-free complements
// 1 - eV0 and 1 - eH0, so that the slopes are the derivatives of the returned values.
// Frequency in GHz, angle in degrees, temperature in kelvin, wind in m/s. No input is
// checked (an angle of 90 degrees makes 1/c infinite).
#pragma once

namespace SRT_Fastem1 {

// Emissivity[0] vertical, Emissivity[1] horizontal; dEH_dW and dEV_dW per m/s.
void fastem1(double Frequency, double Angle, double Temperature, double Wind_Speed, double* Emissivity,
             double& dEH_dW, double& dEV_dW);

}  // namespace SRT_Fastem1
