// The ODPS transmittance coefficient file (sensor id + ".TauCoeff.bin", algorithm 2; the
// Zeeman files share the layout), framed records after the magic number; records 2 to
// 13 are the ODPS block, which a cell-pressure file carries once per cell:
//   2  Release, Version     3  Algorithm
//   4  n_Layers, n_Components, n_Absorbers, n_Channels, n_Coeffs, n_OPIndex, n_OCoeffs
//   5  Group_Index          6  Sensor_Id (20 characters), WMO_Satellite_ID, WMO_Sensor_ID, Sensor_Type
//   7  Sensor_Channel       8  Component_ID      9  Absorber_ID
//  10  Ref_Level_Pressure, Ref_Pressure, Ref_Temperature, Ref_Absorber, Min_Absorber, Max_Absorber
//  11  n_Predictors, Pos_Index
//  12  C (real32), only when n_Coeffs > 0
//  13  OSignificance, Order, OP_Index (7 rows), OPos_Index, OC, Alpha, Alpha_C1,
//      Alpha_C2, OComponent_Index, only when n_OCoeffs > 0
// Every record must have exactly the length its counts give, the counts must fit the
// file before anything is allocated, and what the absorption code indexes with must be
// sound (ODPS_Define::odps_index_fault). A failed block read closes the file and leaves
// the record destroyed; a failed write leaves no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/ODPS_Define.hpp"

namespace ODPS_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "ODPS_Binary_IO 2.1";

// Options read: Quiet, Process_ID, Output_Process_ID, RCS_Id, Message_Log.
std::int32_t read_odps_binary(File_Utility::Unit_Table& Units, std::string_view Filename, ODPS_Define::ODPS& O,
                              const Binary_File_Utility::IO_Options& Options = {});
std::int32_t read_odps_binary(std::string_view Filename, ODPS_Define::ODPS& O,
                              const Binary_File_Utility::IO_Options& Options = {});

// One block from the file open on FileID, positioned at its Release/Version record; the
// file stays open after the block on success. Message_Suffix ends the failure text.
std::int32_t read_odps_data(File_Utility::Unit_Table& Units, std::string_view Filename, std::int32_t FileID,
                            ODPS_Define::ODPS& O, std::string_view Message_Suffix,
                            std::optional<std::string_view> Message_Log = std::nullopt);

// Options read: Quiet, RCS_Id, Message_Log.
std::int32_t write_odps_binary(File_Utility::Unit_Table& Units, std::string_view Filename, const ODPS_Define::ODPS& O,
                               const Binary_File_Utility::IO_Options& Options = {});
std::int32_t write_odps_binary(std::string_view Filename, const ODPS_Define::ODPS& O,
                               const Binary_File_Utility::IO_Options& Options = {});

// One block to the file open on FileID, which stays open on success.
std::int32_t write_odps_data(File_Utility::Unit_Table& Units, std::string_view Filename, std::int32_t FileID,
                             const ODPS_Define::ODPS& O, std::optional<std::string_view> Message_Log = std::nullopt);

// Records 2 to 4 and the ids of record 6, without checks; set only on success.
struct ODPS_Inquiry {
    std::int32_t n_Layers = 0;
    std::int32_t n_Components = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_Channels = 0;
    std::int32_t n_Coeffs = 0;
    std::int32_t n_OCoeffs = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 0;
    std::int32_t WMO_Sensor_ID = 0;
};
std::int32_t inquire_odps_binary(std::string_view Filename, ODPS_Inquiry& Out, std::string* RCS_Id = nullptr,
                                 std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace ODPS_Binary_IO
