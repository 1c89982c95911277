// Loading and releasing the infrared sea-surface emissivity table EmisC of the
// caller's coefficient record. The emissivity model interpolates over four
// neighbouring points of each axis, so a table is accepted only when every axis
// (angle, frequency, wind speed) has at least 4 points in strictly ascending order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace SRT_EmisCoeff {

inline constexpr std::int32_t MIN_AXIS_POINTS = 4;

// Reads the file (its whole path) into EmisC. A failed read or an unusable table leaves
// EmisC empty and returns FAILURE. Options read: Quiet, Process_ID, Output_Process_ID,
// Message_Log.
std::int32_t srt_load_emiscoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::string_view Filename,
                                const Binary_File_Utility::IO_Options& Options = {});

// Empties EmisC; SUCCESS also when nothing was loaded.
std::int32_t srt_destroy_emiscoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                   std::optional<std::int32_t> Process_ID = std::nullopt,
                                   std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_EmisCoeff
