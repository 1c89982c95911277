// Spectral constants of one sensor: its ids and type and, per channel, the channel
// number, polarization, flag bits, frequency, central wavenumber, Planck and band
// correction constants, cosmic background radiance and solar irradiance; a sensor
// with an antenna correction also carries an AntCorr part (AC, AC_Present).
// A channel's Planck radiance at temperature T is
//   Planck_C1 / (exp(Planck_C2 / (Band_C1 + Band_C2 * T)) - 1).
// The eleven channel arrays run 1..n_Channels and are allocated and freed together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/AntCorr_Define.hpp"

namespace SpcCoeff_Define {

inline constexpr std::int32_t SPCCOEFF_RELEASE = 7;
inline constexpr std::int32_t SPCCOEFF_VERSION = 1;
inline constexpr std::int32_t SENSOR_ID_LENGTH = 20;
inline constexpr std::string_view MODULE_VERSION_ID = "SpcCoeff_Define 7.1";

// Sensor types.
inline constexpr std::int32_t INVALID_SENSOR = 0;
inline constexpr std::int32_t MICROWAVE_SENSOR = 1;
inline constexpr std::int32_t INFRARED_SENSOR = 2;
inline constexpr std::int32_t VISIBLE_SENSOR = 3;
inline constexpr std::int32_t ULTRAVIOLET_SENSOR = 4;
inline constexpr std::array<std::string_view, 5> SENSOR_TYPE_NAME = {"Invalid", "Microwave", "Infrared", "Visible",
                                                                     "Ultraviolet"};

// Polarization codes.
inline constexpr std::int32_t INVALID_POLARIZATION = 0;
inline constexpr std::int32_t UNPOLARIZED = 1;
inline constexpr std::int32_t INTENSITY = 1;
inline constexpr std::int32_t FIRST_STOKES_COMPONENT = 1;
inline constexpr std::int32_t SECOND_STOKES_COMPONENT = 2;
inline constexpr std::int32_t THIRD_STOKES_COMPONENT = 3;
inline constexpr std::int32_t FOURTH_STOKES_COMPONENT = 4;
inline constexpr std::int32_t VL_POLARIZATION = 5;
inline constexpr std::int32_t HL_POLARIZATION = 6;
inline constexpr std::int32_t PLUS45L_POLARIZATION = 7;
inline constexpr std::int32_t MINUS45L_POLARIZATION = 8;
inline constexpr std::int32_t VL_MIXED_POLARIZATION = 9;
inline constexpr std::int32_t HL_MIXED_POLARIZATION = 10;
inline constexpr std::int32_t RC_POLARIZATION = 11;
inline constexpr std::int32_t LC_POLARIZATION = 12;

// Channel_Flag bit 0: the channel sees reflected sunlight.
inline constexpr std::int32_t SOLAR_FLAG = 0;

struct SpcCoeff {
    std::int32_t n_Allocates = 0;
    std::int32_t Release = SPCCOEFF_RELEASE;
    std::int32_t Version = SPCCOEFF_VERSION;
    std::int32_t n_Channels = 0;
    bool AC_Present = false;
    std::string Sensor_Id;  // up to 20 characters, trailing blanks dropped
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = INVALID_SENSOR;
    hesk::Array<std::int32_t, 1> Sensor_Channel;
    hesk::Array<std::int32_t, 1> Polarization;
    hesk::Array<std::int32_t, 1> Channel_Flag;
    hesk::Array<double, 1> Frequency;   // GHz
    hesk::Array<double, 1> Wavenumber;  // cm^-1
    hesk::Array<double, 1> Planck_C1;
    hesk::Array<double, 1> Planck_C2;
    hesk::Array<double, 1> Band_C1;
    hesk::Array<double, 1> Band_C2;
    hesk::Array<double, 1> Cosmic_Background_Radiance;
    hesk::Array<double, 1> Solar_Irradiance;
    AntCorr_Define::AntCorr AC;
};

// All eleven channel arrays allocated; with ANY_Test = 1, any of them, or an AC part
// with all its arrays while AC_Present is set.
bool associated_spccoeff(const SpcCoeff& Sc, std::optional<std::int32_t> ANY_Test = std::nullopt);
// Integer arrays 0, real arrays -1; an AC part for (n_FOVs, n_Channels) when n_FOVs > 0.
// Scalar fields survive a re-allocation; AC_Present is set exactly when the AC part
// was allocated now.
std::int32_t allocate_spccoeff(std::int32_t n_Channels, SpcCoeff& Sc, std::optional<std::int32_t> n_FOVs = std::nullopt,
                               std::string* RCS_Id = nullptr,
                               std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t destroy_spccoeff(SpcCoeff& Sc, std::optional<std::int32_t> No_Clear = std::nullopt,
                              std::string* RCS_Id = nullptr,
                              std::optional<std::string_view> Message_Log = std::nullopt);
void clear_spccoeff(SpcCoeff& Sc);
std::int32_t assign_spccoeff(const SpcCoeff& SpcCoeff_in, SpcCoeff& SpcCoeff_out, std::string* RCS_Id = nullptr,
                             std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t equal_spccoeff(const SpcCoeff& SpcCoeff_LHS, const SpcCoeff& SpcCoeff_RHS,
                            std::optional<std::int32_t> ULP_Scale = std::nullopt,
                            std::optional<std::int32_t> Check_All = std::nullopt, std::string* RCS_Id = nullptr,
                            std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t checkrelease_spccoeff(const SpcCoeff& Sc, std::string* RCS_Id = nullptr,
                                   std::optional<std::string_view> Message_Log = std::nullopt);
void info_spccoeff(const SpcCoeff& Sc, std::string& Info, std::string* RCS_Id = nullptr);

bool isflagset_spccoeff(std::int32_t Flags, std::int32_t Flag_Type);
void setflag_scalar(std::int32_t& Flags, std::int32_t Flag_Type);
void clearflag_scalar(std::int32_t& Flags, std::int32_t Flag_Type);
void setflag_rank1(std::span<std::int32_t> Flags, std::int32_t Flag_Type);
void clearflag_rank1(std::span<std::int32_t> Flags, std::int32_t Flag_Type);

// The difference line of equal_spccoeff for element l of the array Name.
std::string construct_message(std::string_view Name, double x, double y, std::int32_t l);

}  // namespace SpcCoeff_Define
