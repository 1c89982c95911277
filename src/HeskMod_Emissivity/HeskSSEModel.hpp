// Infrared emissivity of a sea or lake grid point per channel, from a per-satellite
// look-up table over satellite zenith angle, 10 m wind speed, surface temperature and a
// fourth coordinate.
//
// How a run uses it: the run owns one SseCoef table. initialize_sse_model reads the
// satellite's table into it; get_profile_sse then gives a profile its emissivities by
// linear interpolation (and extrapolation) in the table. The run's own flow never loads
// a table, so every sea emissivity is the default 0.98.
//
// The table file: text, read line by line. A section starts at a line whose first
// character is '*'; its name is the line up to the first '!' without trailing blanks.
//   *IDENTIFICATION  comment lines (first non-blank character '!'), then 3 text lines
//   *LUTS            channel count; zenith node count; the zenith nodes; wind node
//                    count; the wind nodes; temperature node count; the temperature
//                    nodes (each item starting a new line). The fourth axis has the
//                    single node 350.0
//   *LAKE            as *LUTS, then the fourth node count and the fourth nodes
//   *CHANNELS        per channel a line: a real, an integer, the channel's map index
//   *EMISSIVITY      per fourth node, temperature node, wind node and zenith node
//                    (zenith fastest) a line with the emissivities of all channels
// *LUTS or *LAKE must come before *CHANNELS and *EMISSIVITY; other sections are passed
// over. A table is loaded only when all four parts were read and its counts fit the
// record: at most 10 channels, 40 zenith nodes and 10 nodes on each other axis, at least
// 2 strictly ascending nodes on the zenith, wind and temperature axes (the fourth may
// have 1), and map indices 1 to 30. A refused or incomplete file leaves the table
// unloaded, with an error in the log; the run goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskArray.hpp"

namespace HeskSSEModel {

inline constexpr int kMaxChannels = 10;
inline constexpr int kMaxZenith = 40;
inline constexpr int kMaxNodes = 10;

// Emissivity of every channel when no table gives one.
inline constexpr float kDefaultEmissivity = 0.98f;

// The loaded table. Loaded exactly when Emissivity is allocated.
struct SseCoef {
    std::int32_t NChan = 0;
    std::int32_t NZen = 0;
    std::int32_t NWind = 0;
    std::int32_t NTemp = 0;
    std::int32_t NFourth = 0;
    hesk::List<float, kMaxZenith> Zenith{};   // degrees, ascending
    hesk::List<float, kMaxNodes> Wind{};      // m/s
    hesk::List<float, kMaxNodes> Temp{};      // K
    hesk::List<float, kMaxNodes> Fourth{};
    hesk::List<float, kMaxChannels> Chan_Value{};         // kept, not used
    hesk::List<std::int32_t, kMaxChannels> Chan_Number{};  // kept, not used
    hesk::List<std::int32_t, kMaxChannels> Chan_Map{};     // map index of each table channel
    hesk::List<std::int32_t, HeskGlobals::Hesk_Max_Chans> Chan_Of_Map{};  // table channel of a map index, 0 none
    hesk::Array<float, 5> Emissivity;  // (channel, zenith, wind, temperature, fourth)
};

inline bool loaded(const SseCoef& table) { return table.Emissivity.allocated(); }

// Call one(table channel) for each table channel 1 .. count or, with a list of map
// indices, for each listed index (1 to 30) that has a table channel in channel_of_map.
// Shared by the sea and land tables.
template <typename ChannelOfMap, typename F>
void for_each_channel(std::int32_t count, const ChannelOfMap& channel_of_map,
                      std::optional<std::span<const std::int32_t>> map_indices, F&& one)
{
    if (!map_indices) {
        for (std::int32_t c = 1; c <= count; ++c) one(c);
        return;
    }
    for (const std::int32_t m : *map_indices)
        if (m >= 1 && m <= HeskGlobals::Hesk_Max_Chans && channel_of_map(m) != 0) one(channel_of_map(m));
}

// Read the satellite's table from directory + its file name into table. Result 0, or -1
// (with an error in the log) when the satellite has no table or the file is missing,
// incomplete or refused.
std::int32_t initialize_sse_model(SseCoef& table, const HeskGlobals::SatelliteInfo& sat,
                                  std::string_view directory = "../dat/");

// Reset table and read the file at path into it. Result 0, or -1 after the error
// "Cannot find SSE coef file:<path>" (missing or incomplete) or an error naming the
// refused count or value.
std::int32_t read_sse_coef(const std::string& path, SseCoef& table);

// File name of the satellite's table: by family code, satellite number and sensor code;
// empty when the satellite has none.
std::string get_sse_coeff_file_name(const HeskGlobals::SatelliteInfo& sat);

// Emissivity of each requested table channel (channels: table channel numbers; every
// table channel 1 .. NChan when empty) at the point, into out (one value per requested
// channel). Linear in each axis, interpolated along the fourth axis first, then
// temperature, wind and zenith. The table must be loaded.
void lookup_sse(const SseCoef& table, float zenith, float wind, float temperature, float fourth,
                std::span<const std::int32_t> channels, std::span<float> out);

// The profile's 30 emissivities: all 0.98, then each table channel's emissivity (at the
// profile's satellite zenith, wind speed, surface temperature and fourth coordinate)
// under its map index; with map_indices, only the listed map indices that have a table
// channel. Result 0, or -1 when no table is loaded.
std::int32_t get_profile_sse(const SseCoef& table, HeskGlobals::NwpProfile& profile,
                             std::optional<std::span<const std::int32_t>> map_indices = std::nullopt);

// Set the counts, nodes and channel lists to 0 and free the table. Result 0, or 1 when
// no table was loaded.
std::int32_t release_sse_model(SseCoef& table);

}  // namespace HeskSSEModel
