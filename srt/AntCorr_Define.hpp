// Antenna-correction coefficients of one microwave sensor: per field of view (scan
// position) and channel, the fractions of the antenna temperature that come from the
// Earth, from cold space and from the platform. The record lives inside a spectral
// coefficient record (its AC part) or stands alone in a file of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace AntCorr_Define {

inline constexpr std::int32_t ANTCORR_RELEASE = 1;
inline constexpr std::int32_t ANTCORR_VERSION = 1;
inline constexpr std::int32_t SENSOR_ID_LENGTH = 20;
inline constexpr std::string_view MODULE_VERSION_ID = "AntCorr_Define 1.0";

struct AntCorr {
    std::int32_t n_Allocates = 0;
    std::int32_t Release = ANTCORR_RELEASE;
    std::int32_t Version = ANTCORR_VERSION;
    std::int32_t n_FOVs = 0;
    std::int32_t n_Channels = 0;
    std::string Sensor_Id;  // up to 20 characters, trailing blanks dropped
    std::int32_t WMO_Satellite_Id = 1023;
    std::int32_t WMO_Sensor_Id = 2047;
    hesk::Array<std::int32_t, 1> Sensor_Channel;  // (n_Channels)
    hesk::Array<double, 2> A_earth;               // (n_FOVs, n_Channels)
    hesk::Array<double, 2> A_space;
    hesk::Array<double, 2> A_platform;
};

// All four arrays allocated; with ANY_Test = 1, at least one.
bool associated_antcorr(const AntCorr& AC, std::optional<std::int32_t> ANY_Test = std::nullopt);
void clear_antcorr(AntCorr& AC);
std::int32_t destroy_antcorr(AntCorr& AC, std::optional<std::int32_t> No_Clear = std::nullopt,
                             std::string* RCS_Id = nullptr,
                             std::optional<std::string_view> Message_Log = std::nullopt);
// A_earth 1, A_space and A_platform 0 (a correction that changes nothing).
std::int32_t allocate_antcorr(std::int32_t n_FOVs, std::int32_t n_Channels, AntCorr& AC,
                              std::string* RCS_Id = nullptr,
                              std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t assign_antcorr(const AntCorr& AntCorr_in, AntCorr& AntCorr_out, std::string* RCS_Id = nullptr,
                            std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t equal_antcorr(const AntCorr& AntCorr_LHS, const AntCorr& AntCorr_RHS,
                           std::optional<std::int32_t> ULP_Scale = std::nullopt,
                           std::optional<std::int32_t> Check_All = std::nullopt, std::string* RCS_Id = nullptr,
                           std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t checkrelease_antcorr(const AntCorr& AC, std::string* RCS_Id = nullptr,
                                  std::optional<std::string_view> Message_Log = std::nullopt);
// CR LF, blank, sensor id, " AntCorr RELEASE.VERSION: r.vv  N_FOVS=n  N_CHANNELS=n".
void info_antcorr(const AntCorr& AC, std::string& Info, std::string* RCS_Id = nullptr);

}  // namespace AntCorr_Define
