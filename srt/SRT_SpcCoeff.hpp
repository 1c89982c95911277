// Loading and releasing the spectral coefficients of every sensor the library is
// initialised for: the store sc of the caller's coefficient record, element n holding
// the n-th sensor of the list, and the maximum channel count that goes with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace SRT_SpcCoeff {

// Reads file n (File_Path + trimmed Sensor_ID(n) + ".SpcCoeff.bin"; "SpcCoeff.bin"
// without ids) into sc(n), at most 100 sensors, then sets the maximum channel count to
// the total (WARNING when it was set to another value). A failed read returns FAILURE
// at once, leaving the sensors read so far in sc for srt_destroy_spccoeff. Options
// read: Quiet, Process_ID, Output_Process_ID, Message_Log.
std::int32_t srt_load_spccoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                               std::optional<std::span<const std::string>> Sensor_ID = std::nullopt,
                               std::optional<std::string_view> File_Path = std::nullopt,
                               const Binary_File_Utility::IO_Options& Options = {});

// Destroys every element of sc, releases sc and resets the maximum channel count;
// with nothing loaded only the count is reset and the result is SUCCESS.
std::int32_t srt_destroy_spccoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                  std::optional<std::int32_t> Process_ID = std::nullopt,
                                  std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_SpcCoeff
