// The ODAS transmittance coefficient file (sensor id + ".TauCoeff.bin", algorithm 1),
// framed records after the magic number; records 2 to 9 are the ODAS body, which a
// cell-pressure file carries once per cell:
//   2  Release, Version          3  Algorithm
//   4  n_Predictors, n_Absorbers, n_Channels, n_Alphas, n_Coeffs
//   5  Sensor_Id (20 characters), WMO_Satellite_ID, WMO_Sensor_ID, Sensor_Type
//   6  Sensor_Channel            7  Absorber_ID, Max_Order, Alpha
//   8  Order, Pre_Index, Pos_Index                9  C
// Every record must have exactly the length its counts give, the counts must fit the
// file before anything is allocated, and the index tables must address only what the
// record holds (ODAS_Define::odas_index_fault). A failed body read closes the file and
// leaves the record destroyed; a failed write leaves no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/ODAS_Define.hpp"

namespace ODAS_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "ODAS_Binary_IO 7.1";

// Options read: Quiet, Process_ID, Output_Process_ID, RCS_Id, Message_Log.
std::int32_t read_odas_binary(File_Utility::Unit_Table& Units, std::string_view Filename, ODAS_Define::ODAS& O,
                              const Binary_File_Utility::IO_Options& Options = {});
std::int32_t read_odas_binary(std::string_view Filename, ODAS_Define::ODAS& O,
                              const Binary_File_Utility::IO_Options& Options = {});

// One body from the file open on FileID, positioned at its Release/Version record; the
// file stays open after the body on success. Message_Suffix ends every failure text.
std::int32_t read_odas_data(File_Utility::Unit_Table& Units, std::string_view Filename, std::int32_t FileID,
                            ODAS_Define::ODAS& O, std::string_view Message_Suffix,
                            std::optional<std::string_view> Message_Log = std::nullopt);

// Options read: Quiet, RCS_Id, Message_Log.
std::int32_t write_odas_binary(File_Utility::Unit_Table& Units, std::string_view Filename, const ODAS_Define::ODAS& O,
                               const Binary_File_Utility::IO_Options& Options = {});
std::int32_t write_odas_binary(std::string_view Filename, const ODAS_Define::ODAS& O,
                               const Binary_File_Utility::IO_Options& Options = {});

// One body to the file open on FileID, which stays open on success.
std::int32_t write_odas_data(File_Utility::Unit_Table& Units, std::string_view Filename, std::int32_t FileID,
                             const ODAS_Define::ODAS& O, std::optional<std::string_view> Message_Log = std::nullopt);

// Records 2 to 5 of a file, without release or algorithm check; set only on success.
struct ODAS_Inquiry {
    std::int32_t n_Predictors = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_Channels = 0;
    std::int32_t n_Alphas = 0;
    std::int32_t n_Coeffs = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 0;
    std::int32_t WMO_Sensor_ID = 0;
};
std::int32_t inquire_odas_binary(std::string_view Filename, ODAS_Inquiry& Out, std::string* RCS_Id = nullptr,
                                 std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace ODAS_Binary_IO
