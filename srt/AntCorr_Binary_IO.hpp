// The antenna-correction block in its file form: four framed records (Release and
// Version; n_FOVs and n_Channels; the 20-character sensor id and the two WMO ids;
// Sensor_Channel followed by A_earth, A_space and A_platform, field of view fastest).
// A stand-alone file puts the magic-number record before them. When a unit of the
// table already holds the named file (a spectral coefficient file being read or
// written), the block is read or written there, at the file's current position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/AntCorr_Define.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"

namespace AntCorr_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "AntCorr_Binary_IO 1.0";

// Options read: No_Close, No_Allocate, Quiet, RCS_Id, Message_Log. With No_Allocate = 1
// the record must already be allocated with the block's dimensions; a block of other
// dimensions is refused. A failed read leaves the record destroyed and the file closed.
std::int32_t read_antcorr_binary(File_Utility::Unit_Table& Units, std::string_view Filename,
                                 AntCorr_Define::AntCorr& AC, const Binary_File_Utility::IO_Options& Options = {});
std::int32_t read_antcorr_binary(std::string_view Filename, AntCorr_Define::AntCorr& AC,
                                 const Binary_File_Utility::IO_Options& Options = {});

// Options read: No_Close, Quiet, RCS_Id, Message_Log. A failed write leaves no file.
std::int32_t write_antcorr_binary(File_Utility::Unit_Table& Units, std::string_view Filename,
                                  const AntCorr_Define::AntCorr& AC, const Binary_File_Utility::IO_Options& Options = {});
std::int32_t write_antcorr_binary(std::string_view Filename, const AntCorr_Define::AntCorr& AC,
                                  const Binary_File_Utility::IO_Options& Options = {});

// Dimensions, release and ids of a stand-alone file; outputs set only on success.
struct AntCorr_Inquiry {
    std::int32_t n_FOVs = 0;
    std::int32_t n_Channels = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_Id = 0;
    std::int32_t WMO_Sensor_Id = 0;
};
std::int32_t inquire_antcorr_binary(std::string_view Filename, AntCorr_Inquiry& Out, std::string* RCS_Id = nullptr,
                                    std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace AntCorr_Binary_IO
