// Loading and releasing the cloud optical-property table cloudc of the caller's
// coefficient record. The cloud optics clamp into and search every grid they read
// (microwave and infrared frequencies and radii, temperatures) over four neighbouring
// points, read the solid tables at density classes 1 to 3 and take up to 6 Legendre
// terms from position 5 on; a table is therefore accepted only when those grids have at
// least 4 points in strictly ascending order, n_Densities is at least 3 and
// n_Legendre_Terms at least 4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/SRT_CoeffStore.hpp"

namespace SRT_CloudCoeff {

inline constexpr std::int32_t MIN_GRID_POINTS = 4;
inline constexpr std::int32_t MIN_DENSITIES = 3;
inline constexpr std::int32_t MIN_LEGENDRE_TERMS = 4;

// Reads File_Path (blanks trimmed) followed by CloudCoeff_File into cloudc, replacing
// what it held. The information line is sent unless Quiet is true or both process ids
// are given and differ. A failed read or an unusable table leaves cloudc unloaded and
// returns FAILURE; the failure line ends with "; Process ID: " and Process_ID when given.
std::int32_t srt_cloudcoeff_load(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::string_view CloudCoeff_File,
                                 std::optional<std::string_view> File_Path = std::nullopt,
                                 std::optional<bool> Quiet = std::nullopt,
                                 std::optional<std::int32_t> Process_ID = std::nullopt,
                                 std::optional<std::int32_t> Output_Process_ID = std::nullopt);

bool srt_cloudcoeff_isloaded(const SRT_CoeffStore::SRT_Coefficients& Coeffs);

// Unloads cloudc; SUCCESS always.
std::int32_t srt_cloudcoeff_destroy(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                    std::optional<std::int32_t> Process_ID = std::nullopt);

// Empty when the optics can read the table, else what is wrong, naming the value.
std::string cloudcoeff_optics_fault(const CloudCoeff_Define::CloudCoeff& C);

}  // namespace SRT_CloudCoeff
