// The store of Zeeman coefficient sets: zeeman.TC of the caller's coefficient record
// (SRT_Coefficients::zeeman), one pressure-space set per Zeeman file in the order of
// the names given to the load. Loaded once at initialisation by the gas-absorption
// loader for the sensors that have a Zeeman file, read-only during the computations,
// released at the end of the run.
//
// A Zeeman file has the layout of a pressure-space coefficient file. Besides what that
// reader checks, the load accepts an SSMIS (group 4) or AMSU-A (group 5) set only when
// the Zeeman optical depth can use it without further tests (zeeman_layout_fault). A
// set of any other group loads, but serves no channel.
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

namespace ODZeeman_TauCoeff {

struct TC_Store {
    // 1..number of files loaded; unallocated while nothing is loaded.
    hesk::Array<ODPS_Define::ODPS, 1> TC;
};

// Reads file i (the trimmed File_Path directly followed by File_Names(i) without
// trailing blanks; no separator is inserted) into zeeman.TC(i). The first file that
// cannot be read or whose Zeeman layout is unsound stops the load: "Error reading
// TauCoeff file #" + i + ", " + path under "Load_TauCoeff", with the reader's status
// (FAILURE for a layout fault, after a line naming it); the sets read before stay for
// destroy_taucoeff. An empty list, or a store already loaded, gives FAILURE with
// "TauCoeff structure array allocation failed. STAT=1". Every message ends with
// ";  MPI Process ID: " + the id when Process_ID is given. Options read: Quiet,
// Process_ID, Output_Process_ID, Message_Log.
std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::span<const std::string> File_Names,
                           std::optional<std::string_view> File_Path = std::nullopt,
                           const Binary_File_Utility::IO_Options& Options = {});

// Destroys every set (a failing one is reported under "SRT_Destroy_TauCoeff" and the
// loop goes on) and releases the store; an unloaded store gives SUCCESS.
std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                              std::optional<std::int32_t> Process_ID = std::nullopt,
                              std::optional<std::string_view> Message_Log = std::nullopt);

// Empty when the Zeeman model can use the set, else what is wrong, naming the value.
// Groups 4 and 5: at least 2 internal layers, a component and an absorber, the Zeeman
// channels the group addresses (4 or 1), and for every channel at most 18 (group 4) or
// 7 (group 5) predictors and, when it has any, its data inside C: for group 4 a
// Doppler grid of at least 2 strictly ascending points followed by one coefficient
// block per grid point, for group 5 two blocks of intercepts and coefficients. Any
// other group: empty.
std::string zeeman_layout_fault(const ODPS_Define::ODPS& O);

}  // namespace ODZeeman_TauCoeff
