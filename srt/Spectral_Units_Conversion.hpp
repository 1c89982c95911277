// Frequency (GHz), wavenumber (cm^-1) and wavelength (micrometres). Every conversion
// gives 0 for an argument below the relative precision of double (2^-52), which covers
// 0 and negative arguments.
#pragma once

namespace Spectral_Units_Conversion {

inline constexpr double SPEED_OF_LIGHT_GHZ_CM = 29.9792458;  // GHz per cm^-1
inline constexpr double INVERSE_SPEED_OF_LIGHT = 0.0333564095198152;
inline constexpr double MICRONS_PER_CM = 10000.0;

double ghz_to_inverse_cm(double f);
double inverse_cm_to_ghz(double v);
// (1 / w) x 10000, the reciprocal first.
double micron_to_inverse_cm(double w);
double inverse_cm_to_micron(double v);

}  // namespace Spectral_Units_Conversion
