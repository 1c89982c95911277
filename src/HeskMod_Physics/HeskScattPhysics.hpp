// Physics of the 3.x um channel by day: the sun-glint reflectance of a wind-roughened
// sea (isotropic Gaussian facet slopes with the Fresnel reflectivity of water), a
// parametrised atmospheric scattered radiance, and the conversions between brightness
// temperature and radiance (Planck's law with a band correction).
//
// Angles are in radians, zenith angles from the vertical. The relative azimuth is the
// difference of the azimuths of the directions towards the sun and towards the
// satellite, as the pixel's RelAz holds it: pi (cos phi = -1) is the mirror geometry of
// sun glint. Radiances are in mW m-2 sr-1 (cm-1)-1, wave numbers in cm-1.
//
// The reflectivity and the scattering coefficients come from tables interpolated with
// the caller's table work record, which they only grow.
#pragma once

#include "HeskMod_Maths/HeskInterpolators.hpp"

namespace HeskScattPhysics {

using HeskInterpolators::LinearInterpWork;

// Reflection angle on the facet for directions 1 and 2; X receives
// 1 + cos t1 cos t2 + sin t1 sin t2 cos phi (= 2 cos^2 omega).
float angle_omega(float theta1, float theta2, float phi, float& X);

// Fresnel reflectivity of water at an incidence angle (table of whole degrees).
float water_reflectivity(float omega, LinearInterpWork& work);

// Tilt of the facet normal from the vertical.
float facet_normal(float theta1, float theta2, float omega);

// Probability density of the facet slope that reflects direction 2 into direction 1,
// for a wind speed in m/s.
float prob_facet_slope(float theta1, float theta2, float phi, float wind);

// Glint reflectance factor of the sea for satellite zenith, solar zenith, relative
// azimuth and wind speed.
float cox_munk_correction(float theta_v, float theta_s, float phi, float wind, LinearInterpWork& work);

// Atmospheric scattered radiance for satellite and solar zenith and visibility range;
// never negative.
float atm_scatt_rad(float theta_v, float theta_s, float vis, LinearInterpWork& work);

// Radiance of a brightness temperature T (K) at wave number nu with band-correction
// offset A and slope B (effective temperature A + B T).
float t_to_rad(float T, float nu, float A, float B);

// Brightness temperature (K) of a radiance; the inverse of t_to_rad. The radiance must
// be positive.
float rad_to_t(float L, float nu, float A, float B);

}  // namespace HeskScattPhysics
