// The SSU transmittance coefficient file (sensor id + ".TauCoeff.bin", algorithm 3):
// framed records after the magic number,
//   2  Release, Version          3  Algorithm          4  subAlgorithm
//   5  n_Channels, n_Absorbers, n_TC_CellPressures, n_Ref_CellPressures
//   6  TC_CellPressure, Ref_Time, Ref_CellPressure (real64, first index fastest)
// then one coefficient body per cell pressure, set 1 first: an ODAS body (records 2 to 9
// of that layout) for subAlgorithm 1, an ODPS block (records 2 to 13) for 2. The header
// has no sensor record: the record's sensor fields come from set 1.
//
// What the reader refuses, each with a message naming the file and the value: a
// subAlgorithm other than 1 or 2, fewer than 2 cell pressures (the absorption
// interpolates between two sets), a record 6 larger than the file, cell pressures of a
// channel that are not strictly monotonic (rising or falling), reference times that
// are not strictly ascending, and a set whose channel or absorber count differs from
// the header's or whose layout differs from set 1's where the absorption shares set 1's
// predictors (ODAS orders above 10; ODPS internal layers, predictor group or the
// presence of OPTRAN data). A failed read closes the file and releases everything the
// read allocated; a read that fails before the allocation keeps only what it read into
// the record (Release, subAlgorithm). The writer writes under a temporary name that
// becomes the file's name only when the whole file is written: a failed write leaves
// no file.
#pragma once

#include <cstdint>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/ODSSU_Define.hpp"

namespace ODSSU_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "ODSSU_Binary_IO 6.4";

// Options read: Quiet, Process_ID, Output_Process_ID, RCS_Id, Message_Log.
std::int32_t read_odssu_binary(File_Utility::Unit_Table& Units, std::string_view Filename, ODSSU_Define::ODSSU& O,
                               const Binary_File_Utility::IO_Options& Options = {});
std::int32_t read_odssu_binary(std::string_view Filename, ODSSU_Define::ODSSU& O,
                               const Binary_File_Utility::IO_Options& Options = {});

// Options read: Quiet, RCS_Id, Message_Log. Refuses a record with a count below 1, a
// subAlgorithm other than 1 or 2, or arrays that are missing or not of its counts.
std::int32_t write_odssu_binary(File_Utility::Unit_Table& Units, std::string_view Filename,
                                const ODSSU_Define::ODSSU& O, const Binary_File_Utility::IO_Options& Options = {});
std::int32_t write_odssu_binary(std::string_view Filename, const ODSSU_Define::ODSSU& O,
                                const Binary_File_Utility::IO_Options& Options = {});

}  // namespace ODSSU_Binary_IO
