// Spectral table of infrared sea-surface emissivity by view angle (degrees), frequency
// (wavenumber, cm^-1) and surface wind speed: Emissivity(angle, frequency, wind speed),
// angle fastest. The four arrays exist together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace EmisCoeff_Define {

// Newly built tables and clear_emiscoeff take these values; check_emiscoeff_release tests Release
// against EMISCOEFF_RELEASE.
inline constexpr std::int32_t EMISCOEFF_RELEASE = 2;
inline constexpr std::int32_t EMISCOEFF_VERSION = 1;
inline constexpr std::int32_t SPECTRAL_EMISCOEFF_TYPE = 1;
inline constexpr std::string_view MODULE_VERSION_ID = "EmisCoeff_Define 2.1";

// The table's data items: names (10 characters) and type codes (5: array of real64).
inline constexpr std::int32_t N_EMISCOEFF_ITEMS = 4;
// The type code used for each item; every entry of EMISCOEFF_DATA_TYPE equals it.
inline constexpr std::int32_t REAL_ARRAY_TYPE = 5;
// Blank-padded to 10 characters, in the order of the Angle, Frequency, Wind_Speed and Emissivity
// members.
inline constexpr std::array<std::string_view, 4> EMISCOEFF_ITEM_NAME = {"Angle     ", "Frequency ", "Wind speed",
                                                                        "Emissivity"};
inline constexpr std::array<std::int32_t, 4> EMISCOEFF_DATA_TYPE = {5, 5, 5, 5};

// The arrays are set up by allocate_emiscoeff, which records the three counts only after all four
// arrays exist; destroy_emiscoeff zeroes them again.
struct EmisCoeff {
    // Rises by 1 on each successful allocation and falls by 1 on each destruction that frees
    // arrays.
    std::int32_t n_Allocates = 0;
    std::int32_t Release = EMISCOEFF_RELEASE;
    std::int32_t Version = EMISCOEFF_VERSION;
    std::int32_t Data_Type = SPECTRAL_EMISCOEFF_TYPE;
    std::int32_t n_Angles = 0;
    std::int32_t n_Frequencies = 0;
    std::int32_t n_Wind_Speeds = 0;
    hesk::Array<double, 1> Angle;       // (n_Angles), degrees
    hesk::Array<double, 1> Frequency;   // (n_Frequencies), cm^-1
    hesk::Array<double, 1> Wind_Speed;  // (n_Wind_Speeds)
    hesk::Array<double, 3> Emissivity;  // (n_Angles, n_Frequencies, n_Wind_Speeds)
};

// Resets only Release and Version.
void clear_emiscoeff(EmisCoeff& E);
// ANY_Test 1: true if any array is allocated; otherwise true only if all four are.
bool associated_emiscoeff(const EmisCoeff& E, std::optional<std::int32_t> ANY_Test = std::nullopt);
// Every element 0.
std::int32_t allocate_emiscoeff(std::int32_t n_Angles, std::int32_t n_Frequencies, std::int32_t n_Wind_Speeds,
                                EmisCoeff& E, std::string* RCS_Id = nullptr,
                                std::optional<std::string_view> Message_Log = std::nullopt);
// No_Clear 1 keeps Release and Version; the counts are zeroed in every case.
std::int32_t destroy_emiscoeff(EmisCoeff& E, std::optional<std::int32_t> No_Clear = std::nullopt,
                               std::string* RCS_Id = nullptr,
                               std::optional<std::string_view> Message_Log = std::nullopt);
// EmisCoeff_out is reallocated to the input's dimensions before the copy.
std::int32_t assign_emiscoeff(const EmisCoeff& EmisCoeff_in, EmisCoeff& EmisCoeff_out, std::string* RCS_Id = nullptr,
                              std::optional<std::string_view> Message_Log = std::nullopt);
// Fails when either table is not fully allocated or the dimensions differ; ULP_Scale and Check_All
// go to the comparison.
std::int32_t equal_emiscoeff(const EmisCoeff& EmisCoeff_LHS, const EmisCoeff& EmisCoeff_RHS,
                             std::optional<std::int32_t> ULP_Scale = std::nullopt,
                             std::optional<std::int32_t> Check_All = std::nullopt, std::string* RCS_Id = nullptr,
                             std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t check_emiscoeff_release(const EmisCoeff& E, std::string* RCS_Id = nullptr,
                                     std::optional<std::string_view> Message_Log = std::nullopt);
void info_emiscoeff(const EmisCoeff& E, std::string& Info, std::string* RCS_Id = nullptr);

}  // namespace EmisCoeff_Define
