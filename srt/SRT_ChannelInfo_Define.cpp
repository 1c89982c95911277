/*
 * Implements the channel-info record's life cycle and queries. Create first resets the record to
 * its defaults, then allocates both channel arrays, and marks the record allocated only when both
 * allocations succeed; destroy restores the default record. Equal and inspect read Is_Allocated to
 * decide whether the arrays may be touched, so that flag must stay in step with the arrays.
 */
#include "srt/SRT_ChannelInfo_Define.hpp"

#include <algorithm>

#include "common/HeskFormat.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_ChannelInfo_Define {
namespace {

constexpr std::string_view kVersion = "SRT_ChannelInfo_Define 1.0";
constexpr std::size_t kSensorIdLength = 20;

// Drops trailing blanks only; an empty or all-blank string gives an empty string, e.g. "AMSU  "
// gives "AMSU".
std::string rtrim(const std::string& s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

bool srt_channelinfo_associated(const SRT_ChannelInfo& ChInfo) { return ChInfo.Is_Allocated; }

std::int32_t n_channels(const SRT_ChannelInfo& ChInfo) { return ChInfo.n_Channels; }

// Sums n_Channels over every record; an empty span gives 0, and default or destroyed records add
// 0.
std::int32_t n_channels(std::span<const SRT_ChannelInfo> ChInfo)
{
    std::int32_t n = 0;
    for (const auto& c : ChInfo) n += c.n_Channels;
    return n;
}

// Assigning a default-constructed record replaces the arrays and restores Sensor_Index 0, an empty
// Sensor_Id and the WMO ids 1023 and 2047.
void srt_channelinfo_destroy(SRT_ChannelInfo& ChInfo) { ChInfo = SRT_ChannelInfo{}; }

void srt_channelinfo_destroy(std::span<SRT_ChannelInfo> ChInfo)
{
    for (auto& c : ChInfo) srt_channelinfo_destroy(c);
}

void srt_channelinfo_create(SRT_ChannelInfo& ChInfo, std::int32_t n_Channels)
{
    // Resetting first means a skipped or failed creation leaves the default record, never stale
    // contents.
    srt_channelinfo_destroy(ChInfo);
    if (n_Channels <= 0) return;
    // If either allocation fails, the record is reset again, so a partly allocated record is not
    // kept and n_Channels stays 0.
    if (!hesk::try_allocate(ChInfo.Sensor_Channel, n_Channels) || !hesk::try_allocate(ChInfo.Channel_Index, n_Channels)) {
        srt_channelinfo_destroy(ChInfo);
        return;
    }
    ChInfo.n_Channels = n_Channels;
    ChInfo.Is_Allocated = true;
}

bool srt_channelinfo_equal(const SRT_ChannelInfo& x, const SRT_ChannelInfo& y)
{
    // Two unallocated records never compare equal, even when both hold defaults.
    if (!x.Is_Allocated || !y.Is_Allocated || x.n_Channels != y.n_Channels) return false;
    if (x.Sensor_Channel.size() != y.Sensor_Channel.size() || x.Channel_Index.size() != y.Channel_Index.size())
        return false;
    // Sensor ids are compared after padding both to the 20-character id length; the size checks
    // above keep the three-iterator std::equal within y's arrays.
    return SRT_Print_Utility::padded(x.Sensor_Id, kSensorIdLength) ==
               SRT_Print_Utility::padded(y.Sensor_Id, kSensorIdLength) &&
           x.WMO_Satellite_ID == y.WMO_Satellite_ID && x.WMO_Sensor_ID == y.WMO_Sensor_ID &&
           x.Sensor_Index == y.Sensor_Index &&
           std::equal(x.Sensor_Channel.begin(), x.Sensor_Channel.end(), y.Sensor_Channel.begin()) &&
           std::equal(x.Channel_Index.begin(), x.Channel_Index.end(), y.Channel_Index.begin());
}

void srt_channelinfo_inspect(const SRT_ChannelInfo& ChInfo)
{
    using SRT_Print_Utility::print_line;
    print_line(" ChannelInfo OBJECT");
    print_line("   n_Channels       : " + hesk::fmt::I(ChInfo.n_Channels, 0));
    print_line("   Sensor Id        : " + rtrim(ChInfo.Sensor_Id));
    print_line("   WMO_Satellite_ID : " + hesk::fmt::I(ChInfo.WMO_Satellite_ID, 0));
    print_line("   WMO_Sensor_ID    : " + hesk::fmt::I(ChInfo.WMO_Sensor_ID, 0));
    print_line("   Sensor_Index     : " + hesk::fmt::I(ChInfo.Sensor_Index, 0));
    // The scalar fields print for any record; the two channel arrays print only when allocated.
    if (!ChInfo.Is_Allocated) return;
    print_line("   ChannelInfo Sensor Channel:");
    SRT_Print_Utility::print_integers(ChInfo.Sensor_Channel.data(), ChInfo.Sensor_Channel.size(), 5, 5);
    print_line("   ChannelInfo Channel Index:");
    SRT_Print_Utility::print_integers(ChInfo.Channel_Index.data(), ChInfo.Channel_Index.size(), 5, 5);
}

void srt_channelinfo_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_ChannelInfo_Define
