// Which channels of one sensor a run computes, and where the sensor's coefficients sit
// in the shared coefficient stores.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/HeskArray.hpp"

namespace SRT_ChannelInfo_Define {

struct SRT_ChannelInfo {
    bool Is_Allocated = false;
    std::int32_t n_Channels = 0;
    std::string Sensor_Id;  // up to 20 characters, trailing blanks dropped
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Index = 0;               // position in the coefficient stores, from 1
    hesk::Array<std::int32_t, 1> Sensor_Channel;  // the sensor's own channel numbers, 1..n_Channels
    hesk::Array<std::int32_t, 1> Channel_Index;   // positions in the sensor's coefficient arrays
};

bool srt_channelinfo_associated(const SRT_ChannelInfo& ChInfo);
// n_Channels of one record; the sum over an array of records.
std::int32_t n_channels(const SRT_ChannelInfo& ChInfo);
std::int32_t n_channels(std::span<const SRT_ChannelInfo> ChInfo);
// Defaults, then both arrays for n_Channels channels filled with 0; nothing for a count
// below 1, the default record when an allocation fails.
void srt_channelinfo_create(SRT_ChannelInfo& ChInfo, std::int32_t n_Channels);
void srt_channelinfo_destroy(SRT_ChannelInfo& ChInfo);
void srt_channelinfo_destroy(std::span<SRT_ChannelInfo> ChInfo);
void srt_channelinfo_inspect(const SRT_ChannelInfo& ChInfo);
bool srt_channelinfo_equal(const SRT_ChannelInfo& x, const SRT_ChannelInfo& y);
void srt_channelinfo_defineversion(std::string& Id);

}  // namespace SRT_ChannelInfo_Define
