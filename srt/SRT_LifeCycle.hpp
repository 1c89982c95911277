// Start and end of the use of the radiative-transfer library.
//
// srt_init loads into the caller's coefficient record, once, every coefficient set the
// forward and K-matrix drivers read: the spectral coefficients of each sensor, their
// transmittance coefficients, the cloud and aerosol optical-property tables (each
// unless switched off) and the infrared sea-surface emissivity table; then it fills
// one SRT_ChannelInfo per sensor, selecting every channel in file order. The position
// of a sensor in Sensor_ID is its Sensor_Index in every store. srt_destroy releases
// all of it, calling every release even when an earlier one fails.
//
// A failed srt_init leaves what it loaded before the failing step for srt_destroy. A
// record that still holds coefficients is refused by srt_init (FAILURE, nothing
// loaded): the caller destroys before initialising again, as the bridge does when the
// satellite changes.
//
// Messages go out under "SRT_Init" and "SRT_Destroy"; with a Process_ID each ends in
// "; Process ID: " and the id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "srt/SRT_ChannelInfo_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_LifeCycle {

// The optional arguments of srt_init. File names replace the defaults after blanks at
// either end are removed; File_Path, trimmed the same way, is put directly in front of
// every file name (so it ends in "/" when it names a directory).
struct Init_Options {
    std::optional<std::string_view> CloudCoeff_File{};    // default "CloudCoeff.bin"
    std::optional<std::string_view> AerosolCoeff_File{};  // default "AerosolCoeff.bin"
    std::optional<std::string_view> EmisCoeff_File{};     // default "EmisCoeff.bin"
    std::optional<std::string_view> File_Path{};
    std::optional<std::int32_t> Load_CloudCoeff{};    // 0 skips the cloud table (default 1)
    std::optional<std::int32_t> Load_AerosolCoeff{};  // 0 skips the aerosol table (default 1)
    std::optional<std::int32_t> Quiet{};              // non-zero: no information lines
    std::optional<std::int32_t> Process_ID{};
    std::optional<std::int32_t> Output_Process_ID{};
};

// SUCCESS, FAILURE for a ChannelInfo size other than Sensor_ID's, a record that still
// holds coefficients or a ChannelInfo that cannot be created, or the failing loader's
// own status.
std::int32_t srt_init(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::span<const std::string> Sensor_ID,
                      std::span<SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo, const Init_Options& Options = {});

// Destroys every ChannelInfo, then the emissivity, aerosol, cloud, transmittance and
// spectral coefficients, in that order. SUCCESS, or the status of the last release that
// failed.
std::int32_t srt_destroy(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         std::span<SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                         std::optional<std::int32_t> Process_ID = std::nullopt);

void srt_lifecycleversion(std::string& Id);

}  // namespace SRT_LifeCycle
