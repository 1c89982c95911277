// Per-pixel steps of this edition that build on the pixel record: the cloudy
// probability densities of the pixel from the look-up tables.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace VOND_PixelLoaders {

using HeskGlobals::AuxData;
using HeskPixel::PixelData;

// ---- Cloudy probability densities ----------------------------------------------------
// Entry 2 (cloudy) of the pixel's PDF_Spec and PDF_Text. The spectral density is floored
// at 1e-10 and the textural one at 3e-5 (table form) or 1e-10 (netCDF form), so every
// stored density is positive.

// From the cloudy spectral and textural tables of the pixel's class; by day the spectral
// density is multiplied by the analytic cloudy density of each visible reflectance.
// Also writes CldPDFSpec_LUT (table value) and CldPDFSpec_Vis (visible factor, -999.9
// when none is formed). Returns 0.
std::int32_t vond_get_cloudy_pdf_from_lut_old(const AuxData& aux, PixelData& pixel);

// The same from the netCDF tables of AuxData (an unloaded table gives the floor); by day
// the visible factor comes from the visible-reflectance table when it is loaded.
// Returns 0.
std::int32_t get_cloudy_pdf_from_lut_new(const AuxData& aux, PixelData& pixel);

}  // namespace VOND_PixelLoaders
