// Loading and release of the gas-absorption coefficients of every sensor.
//
// How a run uses it: the initialisation calls srt_load_taucoeff once with its sensor
// ids; each sensor's file (path + id + ".TauCoeff.bin") says in its third record which
// algorithm it belongs to. Every file is inquired first, then each algorithm's store
// reads its sensors' files in list order, and the container TC of the coefficient
// record maps sensor n to its algorithm and its position in that store. The end of the
// run calls srt_destroy_taucoeff. Between the two, TC and the stores are read-only.
//
// The absorber-space (1), pressure-space (2) and SSU (3) stores load the sensors'
// files. After the stores, a sensor whose WMO sensor id is 570 or 908 gets a Zeeman set
// when its Zeeman file (path + "z" + id + ".TauCoeff.bin") exists; the Zeeman store
// reads those files in list order and Zeeman_Index gives each such sensor its position
// there (0 for the others).
//
// A load that fails part-way leaves TC created with what was filled and any store read
// before the failure loaded; srt_destroy_taucoeff releases all of it, and a store that
// was counted but never read destroys as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_TauCoeff {

inline constexpr std::int32_t MAX_N_SENSORS = 100;
// Sensors of these WMO sensor ids may have a Zeeman coefficient set.
inline constexpr std::int32_t ZEEMAN_WMO_SENSOR_IDS[2] = {570, 908};

// Fills Coeffs.TC and the stores for the listed sensors (at most 100), or for the one
// file "TauCoeff.bin" without a list. The path is a plain prefix, left-adjusted and
// trimmed; no separator is inserted. Options read: Quiet, Process_ID,
// Output_Process_ID, Message_Log. Every message goes out under "SRT_Load_TauCoeff".
std::int32_t srt_load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                               std::optional<std::span<const std::string>> Sensor_ID = std::nullopt,
                               std::optional<std::string_view> File_Path = std::nullopt,
                               const Binary_File_Utility::IO_Options& Options = {});

// Releases every store the counts name, resets the counts and destroys TC. SUCCESS, or
// the status of the last release that failed. A second call finds nothing to do.
std::int32_t srt_destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                  std::optional<std::int32_t> Process_ID = std::nullopt,
                                  std::optional<std::string_view> Message_Log = std::nullopt);

// The algorithm id of a coefficient file: the first integer of its third record. The
// file is checked as a coefficient file and closed again. FAILURE with one message
// under "Inquire_AlgorithmID" when it is missing, unopenable or unreadable.
std::int32_t inquire_algorithmid(std::string_view Filename, std::int32_t& Algorithm_ID,
                                 std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_TauCoeff
