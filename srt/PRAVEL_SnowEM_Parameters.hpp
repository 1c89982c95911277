// Typical emissivity spectra of snow types, shared by the land and snow emissivity
// models: four types at the seven frequencies of one radiometer (vertical and
// horizontal; the land model's default for deep snow packs), sixteen types at those
// frequencies for the snow-type recognition (mixed, vertical, horizontal spectra), and
// sixteen types at ten frequencies from 4.9 to 150 GHz.
#pragma once

#include <array>

namespace PRAVEL_SnowEM_Parameters {

using Spectrum7 = std::array<double, 7>;
using Spectrum10 = std::array<double, 10>;

inline constexpr Spectrum7 frequency_amsre = {6.925, 10.65, 18.7, 23.8, 36.5, 89.0, 150.0};

// The land model's snow-type table.
inline constexpr Spectrum7 grass_after_snow_ev_amsre = {0.96, 0.94, 0.95, 0.96, 0.96, 0.92, 0.87};
inline constexpr Spectrum7 grass_after_snow_eh_amsre = {0.91, 0.90, 0.90, 0.90, 0.91, 0.90, 0.85};
inline constexpr Spectrum7 powder_snow_ev_amsre = {0.98, 0.97, 0.99, 0.98, 0.96, 0.84, 0.83};
inline constexpr Spectrum7 powder_snow_eh_amsre = {0.90, 0.90, 0.92, 0.92, 0.90, 0.80, 0.79};
inline constexpr Spectrum7 wet_snow_ev_amsre = {0.96, 0.94, 0.96, 0.95, 0.94, 0.94, 0.91};
inline constexpr Spectrum7 wet_snow_eh_amsre = {0.93, 0.92, 0.93, 0.94, 0.93, 0.93, 0.90};
inline constexpr Spectrum7 deep_snow_ev_amsre = {0.96, 0.94, 0.92, 0.90, 0.85, 0.77, 0.71};
inline constexpr Spectrum7 deep_snow_eh_amsre = {0.87, 0.85, 0.83, 0.80, 0.77, 0.68, 0.62};

// The ten frequencies of the snow-type spectra below (GHz).
inline constexpr Spectrum10 frequency_default = {4.9, 6.93, 10.65, 18.7, 23.8, 31.4, 50.3, 52.5, 89.0, 150.0};

// Sixteen snow types at frequency_default, in type order 1..16.
inline constexpr std::array<Spectrum10, 16> snow_emiss_default = {{
    {0.87, 0.89, 0.91, 0.93, 0.94, 0.94, 0.94, 0.93, 0.92, 0.90},  // 1 wet snow
    {0.91, 0.91, 0.92, 0.91, 0.90, 0.90, 0.91, 0.91, 0.91, 0.86},  // 2 grass after snow
    {0.90, 0.89, 0.88, 0.87, 0.86, 0.86, 0.85, 0.85, 0.82, 0.82},  // 3 RS snow (A)
    {0.91, 0.91, 0.93, 0.93, 0.93, 0.93, 0.89, 0.88, 0.79, 0.79},  // 4 powder snow
    {0.90, 0.89, 0.88, 0.85, 0.84, 0.83, 0.83, 0.82, 0.79, 0.73},  // 5 RS snow (B)
    {0.90, 0.89, 0.86, 0.82, 0.80, 0.79, 0.78, 0.78, 0.77, 0.77},  // 6 RS snow (C)
    {0.88, 0.86, 0.85, 0.80, 0.78, 0.77, 0.77, 0.76, 0.72, 0.72},  // 7 RS snow (D)
    {0.93, 0.94, 0.96, 0.96, 0.95, 0.93, 0.87, 0.86, 0.74, 0.65},  // 8 thin crust snow
    {0.87, 0.86, 0.84, 0.80, 0.76, 0.76, 0.75, 0.75, 0.70, 0.69},  // 9 RS snow (E)
    {0.87, 0.86, 0.83, 0.77, 0.73, 0.68, 0.66, 0.66, 0.68, 0.67},  // 10 bottom crust snow (A)
    {0.89, 0.89, 0.88, 0.87, 0.86, 0.82, 0.77, 0.76, 0.69, 0.64},  // 11 shallow snow
    {0.88, 0.87, 0.86, 0.83, 0.81, 0.77, 0.74, 0.73, 0.69, 0.64},  // 12 deep snow
    {0.86, 0.86, 0.86, 0.85, 0.82, 0.78, 0.69, 0.68, 0.51, 0.47},  // 13 crust snow
    {0.89, 0.88, 0.87, 0.83, 0.80, 0.75, 0.70, 0.70, 0.64, 0.60},  // 14 medium snow
    {0.91, 0.92, 0.93, 0.88, 0.84, 0.76, 0.66, 0.64, 0.48, 0.44},  // 15 bottom crust snow (B)
    {0.94, 0.95, 0.97, 0.91, 0.86, 0.74, 0.63, 0.63, 0.50, 0.45},  // 16 thick crust snow
}};

}  // namespace PRAVEL_SnowEM_Parameters
