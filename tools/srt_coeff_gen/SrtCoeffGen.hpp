// Synthetic coefficient files for tests and examples. From a short recipe (sensor id,
// WMO ids, sensor type, channel numbers, central wavenumbers) it builds a spectral
// coefficient record, optionally with an antenna-correction part, an infrared
// sea-surface emissivity table, ODAS and ODPS transmittance sets and cloud and aerosol
// tables, and writes them through the library's own writers.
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
// Emissivity at view angle theta (degrees), wavenumber nu (cm^-1) and wind speed w (m/s),
// by the recipe's kind:
//   Smooth (the default of EmisRecipe), the same at every wavenumber:
//     s   = ((1 - cos theta) / (1 - cos 80))^2      (0 at nadir, 1 at 80 degrees)
//     eps = 0.99 - 0.09 s - 0.0005 w s              (0.99 at nadir, 0.9 at 80 degrees in calm)
//   Fresnel (fresnel_emis_recipe(), the program's default): one minus the unpolarised
//     reflectance of a flat water surface with the model's refractive index of water,
//     eps = 1 - fresnel_reflectance(nu, theta), the same at every wind speed. A flat
//     surface ignores the roughening by the wind, so this is an approximation.
//
// ODAS transmittance set (absorber space, algorithm 1): absorbers water vapour (id 1),
// the dry absorber (id 2) and ozone (id 3), each with Max_Order 1 and the constants
// Alpha = (0.5, 1.0, -1.0e-3); one predictor slot; every pair with no predictor terms
// (Pre_Index(0,j,l) = 0), Order 0 and the single coefficient C = ln kappa(j,l), at
// Pos_Index 3(l-1) + j. The absorption is thus constant in absorber space and a layer's
// optical depth is
//   kappa_wet w dp / 980.665 + kappa_dry dp + kappa_o3 o dp / 980.665
// (w, o the layer's water-vapour and ozone amounts, dp its pressure thickness in hPa),
// with the three kappa per channel taken from the recipe (all above 0).
//
// ODPS transmittance set (pressure space, algorithm 2) of predictor group 2 on an
// internal grid of N = 20 layers:
//   levels  P(k) = 0.1 x 11000^(k/N) hPa, k = 0..N (0.1 hPa at the top, 1100 at the bottom)
//   layers  Ref_Pressure(k) = (P(k) - P(k-1)) / ln(P(k) / P(k-1))
//           Ref_Temperature(k) = 200 + 88 sqrt(p / 1100) K, p = Ref_Pressure(k)
//           water vapour  q(p) = 0.003 + 10 (p / 1100)^3 g/kg
//           ozone         o(p) = 0.05 + 8 (p / 10) exp(1 - p / 10) ppmv
//           carbon dioxide      380 ppmv
//   limits  Min_Absorber = 0, Max_Absorber = 1000 x Ref_Absorber, so no profile is clamped
// Components (ids 20, 101, 15, 114, 121) and absorbers (ids 1, 3, 2) are the group's, in
// its order. Only two terms carry coefficients: component 1's first predictor (the path
// secant S) with a_k = a(l) dP(k) / 1100 and component 2's first (the slant water-vapour
// ratio S A / Aref) with b_k = b(l) dP(k) / 1100, dP(k) = P(k) - P(k-1); the other
// components have no predictors. An internal layer's optical depth is therefore
//   a_k S_k + b_k S_k A_k / Aref_k.
// C (real32) holds per channel l the block of a_k then the block of b_k, from
// Pos_Index(1,l) = 1 + 2N(l-1) and Pos_Index(2,l) = Pos_Index(1,l) + N. No OPTRAN part.
//
// Cloud table (release 3), on the grids of CloudRecipe; with r the effective radius in
// micrometres, f the frequency in GHz, nu the wavenumber in cm^-1, T the temperature in
// K and d the density index (0 liquid, 1.. solid classes):
//   g        = 0.85 r / (r + 5)                           (every table)
//   ke_L_MW  = 1.0e-3 f (1 + (273.15 - T) / 100),  w_L_MW = 0.1 r / (r + 50)
//   ke_S_MW  = 1.0e-4 f d,                          w_S_MW = 0.3 d r / (r + 50)
//   ke_IR    = 0.1 (1 + 0.5 d) sqrt(10 / r),        w_IR   = 0.5 + 0.1 d + 0.1 r / (r + 10)
//   pcoeff(k) = (2k + 1) g^k for k = 0..n_Legendre_Terms in phase element 1, 0 in others
// Aerosol table (release 3), on the grids of AerosolRecipe, types 1 to 8 in code order
// (Type(t) = t, named as the aerosol records name them), radius column t = 0.1 t x
// Radius_Factors; with lambda the wavelength and x = 2 pi r / lambda:
//   ke = 2 x^2 / (1 + x^2),  w = 0.9 - 0.05 t,  g = 0.7 x / (1 + x),  pcoeff(k) = (2k + 1) g^k
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "srt/AerosolCoeff_Define.hpp"
#include "srt/CloudCoeff_Define.hpp"
#include "srt/EmisCoeff_Define.hpp"
#include "srt/ODAS_Define.hpp"
#include "srt/ODPS_Define.hpp"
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

enum class EmisKind { Smooth, Fresnel };

struct EmisRecipe {
    EmisKind Kind = EmisKind::Smooth;
    std::vector<double> Angles{0, 10, 20, 30, 40, 50, 60, 70, 80};                                  // degrees
    std::vector<double> Frequencies{600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600, 2800, 3000};  // cm^-1
    std::vector<double> Wind_Speeds{0, 5, 10, 15, 20};                                              // m/s
};

struct OdasRecipe {
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
    std::vector<std::int32_t> Channels;
    std::vector<double> Kappa_Wet;    // one per channel, > 0
    std::vector<double> Kappa_Dry;    // one per channel, > 0
    std::vector<double> Kappa_Ozone;  // one per channel, > 0
};
inline constexpr double kOdasAlpha[3] = {0.5, 1.0, -1.0e-3};

struct OdpsRecipe {
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
    std::vector<std::int32_t> Channels;
    std::vector<double> A;  // path-secant coefficient scale a(l), one per channel
    std::vector<double> B;  // water-vapour coefficient scale b(l), one per channel
};
inline constexpr std::int32_t kOdpsLayers = 20;
inline constexpr std::int32_t kOdpsGroup = 2;

struct CloudRecipe {
    std::vector<double> Frequency_MW{10, 19, 37, 89, 150};          // GHz
    std::vector<double> Frequency_IR{500, 800, 1100, 1400, 2000, 2500};  // cm^-1
    std::vector<double> Reff_MW{5, 10, 20, 50, 100};                // micrometres
    std::vector<double> Reff_IR{2, 5, 10, 20, 50, 100};             // micrometres
    std::vector<double> Temperature{243, 253, 263, 273, 283};       // K
    std::vector<double> Density{0.1, 0.4, 0.9};                     // g/cm^3 of the solid classes
    std::int32_t n_Legendre_Terms = 11;
    std::int32_t n_Phase_Elements = 1;
};

struct AerosolRecipe {
    std::vector<double> Wavelength{20, 10, 5, 2, 1, 0.5};  // micrometres, descending
    std::vector<double> Radius_Factors{0.5, 1, 2, 4};
    std::vector<double> RH{0, 50, 80, 95};
    std::int32_t n_Types = 8;
    std::int32_t n_Legendre_Terms = 11;
    std::int32_t n_Phase_Elements = 1;
};

// The ODPS internal grid and reference profiles of the formulas above.
double odps_level_pressure(std::int32_t k);
double odps_layer_pressure(std::int32_t k);
double odps_ref_temperature(double p);
double odps_ref_water_vapour(double p);
double odps_ref_ozone(double p);
inline constexpr double kOdpsRefCO2 = 380.0;

// The channel constants of the formulas above.
double band_c1(double nu);
double band_c2(double nu);
double planck_radiance(double nu, double T);  // without band correction
double cosmic_background_radiance(double nu);
double solar_irradiance(double nu);
double emissivity(double angle_deg, double wind_speed);
// 1 - the flat-water Fresnel reflectance at the angle (degrees) and wavenumber.
double fresnel_emissivity(double angle_deg, double nu);
// The Fresnel kind on the refractive-index table's wavenumbers (500 to 3500 cm^-1 by
// 20), angles 0 to 85 degrees by 5, wind speeds 0 to 20 m/s by 5.
EmisRecipe fresnel_emis_recipe();

// Fill Sc from the recipe; FAILURE (with a message) for an empty channel list, lists
// of different lengths, a sensor id longer than 20 characters or a wavenumber not
// above 0.
std::int32_t build_spccoeff(const Recipe& R, SpcCoeff_Define::SpcCoeff& Sc);
std::int32_t build_emiscoeff(const EmisRecipe& R, EmisCoeff_Define::EmisCoeff& E);
// FAILURE (with a message) for an empty channel list, lists of different lengths, a
// sensor id longer than 20 characters or a kappa not above 0.
std::int32_t build_odas(const OdasRecipe& R, ODAS_Define::ODAS& O);
// FAILURE (with a message) for an empty channel list, lists of different lengths or a
// sensor id longer than 20 characters.
std::int32_t build_odps(const OdpsRecipe& R, ODPS_Define::ODPS& O);
std::int32_t build_cloudcoeff(const CloudRecipe& R, CloudCoeff_Define::CloudCoeff& C);
std::int32_t build_aerosolcoeff(const AerosolRecipe& R, AerosolCoeff_Define::AerosolCoeff& A);

// Build and write; Path is the whole file name.
std::int32_t write_spccoeff(const Recipe& R, const std::string& Path);
std::int32_t write_emiscoeff(const EmisRecipe& R, const std::string& Path);
std::int32_t write_odas(const OdasRecipe& R, const std::string& Path);
std::int32_t write_odps(const OdpsRecipe& R, const std::string& Path);
std::int32_t write_cloudcoeff(const CloudRecipe& R, const std::string& Path);
std::int32_t write_aerosolcoeff(const AerosolRecipe& R, const std::string& Path);

}  // namespace SrtCoeffGen
