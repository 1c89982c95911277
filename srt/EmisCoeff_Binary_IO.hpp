// The infrared sea-surface emissivity table file, framed records after the magic number:
//   2  data type (1, spectral)          3  Release, Version
//   4  n_Angles, n_Frequencies, n_Wind_Speeds
//   5  number of data items (4)         6  their type codes (5, 5, 5, 5)
//   7  Angle   8  Frequency   9  Wind_Speed   10  Emissivity (angle fastest)
// Every record must have exactly the length its counts give. A failed read leaves the
// record empty and cleared; a failed write leaves no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/Binary_File_Utility.hpp"
#include "srt/EmisCoeff_Define.hpp"
#include "srt/File_Utility.hpp"

namespace EmisCoeff_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "EmisCoeff_Binary_IO 2.1";

// Options read: Quiet, Process_ID, Output_Process_ID, RCS_Id, Message_Log.
std::int32_t read_emiscoeff_binary(std::string_view Filename, EmisCoeff_Define::EmisCoeff& E,
                                   const Binary_File_Utility::IO_Options& Options = {});
// Options read: Quiet, RCS_Id, Message_Log.
std::int32_t write_emiscoeff_binary(std::string_view Filename, const EmisCoeff_Define::EmisCoeff& E,
                                    const Binary_File_Utility::IO_Options& Options = {});

// Records 2 to 4 of a file; set only on success.
struct EmisCoeff_Inquiry {
    std::int32_t n_Angles = 0;
    std::int32_t n_Frequencies = 0;
    std::int32_t n_Wind_Speeds = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
};
std::int32_t inquire_emiscoeff_binary(std::string_view Filename, EmisCoeff_Inquiry& Out, std::string* RCS_Id = nullptr,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace EmisCoeff_Binary_IO
