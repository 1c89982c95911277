// The store of SSU transmittance coefficients: one ODSSU record per sensor of the SSU
// model (algorithm 3), in the order of the sensor list given to the initialisation. It
// lives in the caller's coefficient record (SRT_Coefficients::odssu), is filled by
// load_taucoeff, read-only during the forward and K-matrix computations and emptied by
// destroy_taucoeff.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/ODSSU_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace ODSSU_TauCoeff {

inline constexpr std::int32_t MAX_N_SENSORS = 100;

struct TC_Store {
    // 1..number of files loaded; unallocated while nothing is loaded.
    hesk::Array<ODSSU_Define::ODSSU, 1> TC;
};

// Reads file n (File_Path + Sensor_ID(n) + ".TauCoeff.bin", path and id with leading and
// trailing blanks removed, joined as they stand; "TauCoeff.bin" without ids) into
// odssu.TC(n), at most 100 sensors. The first file that fails stops the load and its
// status is returned; the files read before it stay in the store for destroy_taucoeff.
// A store that is already loaded is refused. Options read: Quiet, Process_ID,
// Output_Process_ID, Message_Log. Messages go out under "SRT_Load_TauCoeff".
std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                           std::optional<std::span<const std::string>> Sensor_ID = std::nullopt,
                           std::optional<std::string_view> File_Path = std::nullopt,
                           const Binary_File_Utility::IO_Options& Options = {});

// Destroys every record of the store (going on after a failure), releases the store and
// resets the maximum channel count. An unloaded store is empty: SUCCESS.
std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                              std::optional<std::int32_t> Process_ID = std::nullopt,
                              std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace ODSSU_TauCoeff
