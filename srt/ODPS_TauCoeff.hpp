// The store of pressure-space transmittance sets: odps.TC of the caller's coefficient
// record (SRT_Coefficients::odps), element n holding the set of the n-th sensor given to the load. Loaded once
// at initialisation, read-only during the computations, released at the end.
//
// Besides what the file reader checks, the load accepts a set only when the predictor
// code can use it without further tests: an infrared predictor group (1 or 2; the
// microwave group 3 is refused until its predictors exist), at least the group's
// components and absorbers, the absorbers in the group's order (H2O, O3, CO2, N2O, CO,
// CH4) and no component using more predictors than the group computes for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/ODPS_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace ODPS_TauCoeff {

struct TC_Store {
    // 1..number of files loaded; unallocated while nothing is loaded.
    hesk::Array<ODPS_Define::ODPS, 1> TC;
};

// Reads file n (File_Path + trimmed Sensor_ID(n) + ".TauCoeff.bin"; "TauCoeff.bin"
// without ids) into odps.TC(n). The first file that cannot be read or cannot serve the
// predictor groups stops the load with FAILURE and a message naming it; the sets read
// before it stay for destroy_taucoeff. Options read: Quiet, Process_ID,
// Output_Process_ID, Message_Log.
std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                           std::optional<std::span<const std::string>> Sensor_ID = std::nullopt,
                           std::optional<std::string_view> File_Path = std::nullopt,
                           const Binary_File_Utility::IO_Options& Options = {});

// Destroys every set and releases the store; an unloaded store gives SUCCESS.
std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                              std::optional<std::int32_t> Process_ID = std::nullopt,
                              std::optional<std::string_view> Message_Log = std::nullopt);

// Empty when the predictor groups can use the set, else what is wrong, naming the value.
std::string odps_group_fault(const ODPS_Define::ODPS& O);

}  // namespace ODPS_TauCoeff
