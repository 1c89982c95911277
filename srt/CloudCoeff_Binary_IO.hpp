// The cloud optical-property table file ("CloudCoeff.bin", release 3), framed records
// after the magic number:
//   2  Release, Version
//   3  n_MW_Frequencies, n_MW_Radii, n_IR_Frequencies, n_IR_Radii, n_Temperatures,
//      n_Densities, n_Legendre_Terms, n_Phase_Elements
//   4  Frequency_MW, Frequency_IR, Reff_MW, Reff_IR, Temperature, Density
//   5  ke_L_MW, w_L_MW, g_L_MW, pcoeff_L_MW     6  ke_S_MW, w_S_MW, g_S_MW, pcoeff_S_MW
//   7  ke_IR, w_IR, g_IR, pcoeff_IR
// Every array whole, first index fastest. The counts must fit the file before anything
// is allocated and every record must have exactly the length they give. A failed read
// leaves the record in its default state; a failed write leaves no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/CloudCoeff_Define.hpp"

namespace CloudCoeff_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "CloudCoeff_Binary_IO 3.1";

// The information line of a success is sent unless Quiet is true, or always when Debug
// is true.
std::int32_t cloudcoeff_binary_readfile(std::string_view Filename, CloudCoeff_Define::CloudCoeff& C,
                                        std::optional<bool> Quiet = std::nullopt,
                                        std::optional<bool> Debug = std::nullopt);
std::int32_t cloudcoeff_binary_writefile(std::string_view Filename, const CloudCoeff_Define::CloudCoeff& C,
                                         std::optional<bool> Quiet = std::nullopt,
                                         std::optional<bool> Debug = std::nullopt);

// Records 2 and 3, without the release check; set only on success.
struct CloudCoeff_Inquiry {
    std::int32_t n_MW_Frequencies = 0;
    std::int32_t n_MW_Radii = 0;
    std::int32_t n_IR_Frequencies = 0;
    std::int32_t n_IR_Radii = 0;
    std::int32_t n_Temperatures = 0;
    std::int32_t n_Densities = 0;
    std::int32_t n_Legendre_Terms = 0;
    std::int32_t n_Phase_Elements = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
};
std::int32_t cloudcoeff_binary_inquirefile(std::string_view Filename, CloudCoeff_Inquiry& Out);

void cloudcoeff_binary_ioversion(std::string& Id);

}  // namespace CloudCoeff_Binary_IO
