// The spectral coefficient file of one sensor (sensor id + ".SpcCoeff.bin"), framed
// records after the magic number:
//   2  Release, Version
//   3  n_Channels, n_FOVs (0 without an antenna correction)
//   4  Sensor_Id (20 characters), Sensor_Type, WMO_Satellite_ID, WMO_Sensor_ID
//   5  Sensor_Channel, Polarization, Channel_Flag (int32), Frequency, Wavenumber,
//      Planck_C1, Planck_C2, Band_C1, Band_C2, Cosmic_Background_Radiance,
//      Solar_Irradiance (real64), each n_Channels long: 76 x n_Channels bytes
//   6.. only when n_FOVs > 0: the antenna-correction block without a magic number.
// Every record must have exactly the length its counts give. A failed read leaves
// the record unallocated and the file closed; a failed write leaves no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SpcCoeff_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "SpcCoeff_Binary_IO 7.1";

// Options read: Quiet, Process_ID, Output_Process_ID, RCS_Id, Message_Log.
std::int32_t read_spccoeff_binary(File_Utility::Unit_Table& Units, std::string_view Filename,
                                  SpcCoeff_Define::SpcCoeff& Sc, const Binary_File_Utility::IO_Options& Options = {});
std::int32_t read_spccoeff_binary(std::string_view Filename, SpcCoeff_Define::SpcCoeff& Sc,
                                  const Binary_File_Utility::IO_Options& Options = {});

// Options read: Quiet, RCS_Id, Message_Log.
std::int32_t write_spccoeff_binary(File_Utility::Unit_Table& Units, std::string_view Filename,
                                   const SpcCoeff_Define::SpcCoeff& Sc,
                                   const Binary_File_Utility::IO_Options& Options = {});
std::int32_t write_spccoeff_binary(std::string_view Filename, const SpcCoeff_Define::SpcCoeff& Sc,
                                   const Binary_File_Utility::IO_Options& Options = {});

// Records 2 to 4 of a file, without the release check; set only on success.
struct SpcCoeff_Inquiry {
    std::int32_t n_Channels = 0;
    std::int32_t n_FOVs = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
    std::string Sensor_Id;
    std::int32_t WMO_Satellite_ID = 0;
    std::int32_t WMO_Sensor_ID = 0;
};
std::int32_t inquire_spccoeff_binary(std::string_view Filename, SpcCoeff_Inquiry& Out, std::string* RCS_Id = nullptr,
                                     std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SpcCoeff_Binary_IO
