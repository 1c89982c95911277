// Synthetic coefficient files for tests and examples. From a short recipe (sensor id,
// WMO ids, sensor type, channel numbers, central wavenumbers) it builds a spectral
// coefficient record, optionally with an antenna-correction part, and an infrared
// sea-surface emissivity table, and writes them through the library's own writers.
// The values come from the formulas below; they are illustrative, not instrument data.
//
// Per channel, with nu the central wavenumber in cm^-1:
//   Frequency                  = 29.9792458 nu (GHz)
//   Planck_C1                  = 1.191042e-5 nu^3   (mW/(m^2 sr cm^-1))
//   Planck_C2                  = 1.4387769 nu       (K)
//   Band_C1                    = 5.0e-5 nu          (K, band-correction offset)
//   Band_C2                    = 1 - 1.0e-6 nu      (band-correction slope)
//   Cosmic_Background_Radiance = the channel's Planck radiance at 2.7253 K, band
//                                correction applied: C1 / (exp(C2 / (Band_C1 + Band_C2 T)) - 1)
//   Solar_Irradiance           = pi B(nu, 5800 K) (R_sun / 1 AU)^2, R_sun = 6.957e8 m,
//                                1 AU = 1.495978707e11 m, B without band correction
//   Channel_Flag               = solar bit (bit 0) set for nu > 2000 cm^-1, else 0
//   Polarization               = 1 (unpolarized)
// Antenna part (n_FOVs > 0), field of view i of n, channel l:
//   A_space = 0.01 + 0.001 |2(i-1)/(n-1) - 1| (0.01 for one field of view),
//   A_platform = 0.005, A_earth = 1 - A_space - A_platform; Sensor_Channel and ids as
//   the spectral record's.
// Emissivity at view angle theta (degrees) and wind speed w (m/s), the same at every
// wavenumber of the table:
//   s   = ((1 - cos theta) / (1 - cos 80))^2        (0 at nadir, 1 at 80 degrees)
//   eps = 0.99 - 0.09 s - 0.0005 w s                (0.99 at nadir, 0.9 at 80 degrees in calm)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "srt/EmisCoeff_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SrtCoeffGen {

inline constexpr double kPlanckC1 = 1.191042e-5;
inline constexpr double kPlanckC2 = 1.4387769;
inline constexpr double kCosmicBackgroundTemperature = 2.7253;
inline constexpr double kSunTemperature = 5800.0;
inline constexpr double kSunRadius = 6.957e8;             // m
inline constexpr double kAstronomicalUnit = 1.495978707e11;  // m
inline constexpr double kSolarBitWavenumber = 2000.0;     // cm^-1

struct Recipe {
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
    std::vector<std::int32_t> Channels;
    std::vector<double> Wavenumbers;  // cm^-1, one per channel
    std::int32_t n_FOVs = 0;          // > 0 adds an antenna-correction part
};

struct EmisRecipe {
    std::vector<double> Angles{0, 10, 20, 30, 40, 50, 60, 70, 80};                                  // degrees
    std::vector<double> Frequencies{600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600, 2800, 3000};  // cm^-1
    std::vector<double> Wind_Speeds{0, 5, 10, 15, 20};                                              // m/s
};

// The channel constants of the formulas above.
double band_c1(double nu);
double band_c2(double nu);
double planck_radiance(double nu, double T);  // without band correction
double cosmic_background_radiance(double nu);
double solar_irradiance(double nu);
double emissivity(double angle_deg, double wind_speed);

// Fill Sc from the recipe; FAILURE (with a message) for an empty channel list, lists
// of different lengths, a sensor id longer than 20 characters or a wavenumber not
// above 0.
std::int32_t build_spccoeff(const Recipe& R, SpcCoeff_Define::SpcCoeff& Sc);
std::int32_t build_emiscoeff(const EmisRecipe& R, EmisCoeff_Define::EmisCoeff& E);

// Build and write; Path is the whole file name.
std::int32_t write_spccoeff(const Recipe& R, const std::string& Path);
std::int32_t write_emiscoeff(const EmisRecipe& R, const std::string& Path);

}  // namespace SrtCoeffGen
