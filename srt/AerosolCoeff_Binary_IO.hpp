// The aerosol optical-property table file ("AerosolCoeff.bin", release 3), framed
// records after the magic number:
//   2  Release, Version
//   3  n_Wavelengths, n_Radii, n_Types, n_RH, n_Legendre_Terms, n_Phase_Elements
//   4  length of the data-source text (80)      5  Data_Source (80 characters)
//   6  Type                                     7  length of each type name (80)
//   8  Type_Name (n_Types x 80 characters)      9  Wavelength, Reff, RH
//  10  ke, w, g, pcoeff
// Every array whole, first index fastest; Frequency is computed from Wavelength after a
// read. The counts must fit the file before anything is allocated and every record must
// have exactly the length they give. A failed read leaves the record in its default
// state; a failed write leaves no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/AerosolCoeff_Define.hpp"

namespace AerosolCoeff_Binary_IO {

inline constexpr std::string_view MODULE_VERSION_ID = "AerosolCoeff_Binary_IO 3.1";

// The information line of a success is sent unless Quiet is true, or always when Debug
// is true.
std::int32_t aerosolcoeff_binary_readfile(std::string_view Filename, AerosolCoeff_Define::AerosolCoeff& A,
                                          std::optional<bool> Quiet = std::nullopt,
                                          std::optional<bool> Debug = std::nullopt);
std::int32_t aerosolcoeff_binary_writefile(std::string_view Filename, const AerosolCoeff_Define::AerosolCoeff& A,
                                           std::optional<bool> Quiet = std::nullopt,
                                           std::optional<bool> Debug = std::nullopt);

// Records 2 and 3, without the release check; set only on success.
struct AerosolCoeff_Inquiry {
    std::int32_t n_Wavelengths = 0;
    std::int32_t n_Radii = 0;
    std::int32_t n_Types = 0;
    std::int32_t n_RH = 0;
    std::int32_t n_Legendre_Terms = 0;
    std::int32_t n_Phase_Elements = 0;
    std::int32_t Release = 0;
    std::int32_t Version = 0;
};
std::int32_t aerosolcoeff_binary_inquirefile(std::string_view Filename, AerosolCoeff_Inquiry& Out);

void aerosolcoeff_binary_ioversion(std::string& Id);

}  // namespace AerosolCoeff_Binary_IO
