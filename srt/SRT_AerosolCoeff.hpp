// Loading and releasing the aerosol optical-property table aeroc of the caller's
// coefficient record. The aerosol optics clamp into and search the frequency grid and
// each type's radius column over four neighbouring points, read the type column by the
// aerosol's type code (1 to 8) and take up to 6 Legendre terms from position 5 on; a
// table is therefore accepted only when the frequencies (from the wavelengths) and every
// radius column have at least 4 points in strictly ascending order, n_Types is at least
// 8 and n_Legendre_Terms at least 4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/SRT_CoeffStore.hpp"

namespace SRT_AerosolCoeff {

inline constexpr std::int32_t MIN_GRID_POINTS = 4;
inline constexpr std::int32_t MIN_TYPES = 8;
inline constexpr std::int32_t MIN_LEGENDRE_TERMS = 4;

// As SRT_CloudCoeff::srt_cloudcoeff_load, for aeroc.
std::int32_t srt_aerosolcoeff_load(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::string_view AerosolCoeff_File,
                                   std::optional<std::string_view> File_Path = std::nullopt,
                                   std::optional<bool> Quiet = std::nullopt,
                                   std::optional<std::int32_t> Process_ID = std::nullopt,
                                   std::optional<std::int32_t> Output_Process_ID = std::nullopt);

bool srt_aerosolcoeff_isloaded(const SRT_CoeffStore::SRT_Coefficients& Coeffs);

// Unloads aeroc; SUCCESS always.
std::int32_t srt_aerosolcoeff_destroy(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      std::optional<std::int32_t> Process_ID = std::nullopt);

// Empty when the optics can read the table, else what is wrong, naming the value.
std::string aerosolcoeff_optics_fault(const AerosolCoeff_Define::AerosolCoeff& A);

}  // namespace SRT_AerosolCoeff
