// Infrared emissivity of a land point per channel, from a table over surface class and
// satellite zenith angle.
//
// How a run uses it: the run owns one LseLut. initialize_lse_model reads
// "MSG_LSE_LUT.TXT" of a directory into it; get_profile_lse then gives a profile (a
// forecast grid point, or the pixel itself in the pixel loop) its emissivities at its
// surface class and satellite zenith. The run's own flow never loads a table, so every
// land emissivity is the default 0.98.
//
// The file, text read item by item, each item starting a new line: a text line; the
// channel count; a text line; the channel numbers; a text line; the channel map
// indices; a text line; the class count; a text line; the zenith node count; a text
// line; the zenith nodes; then per channel two text lines and, per class, a line of an
// integer (not kept) and the emissivities at the zenith nodes. A table is refused (error
// in the log, not loaded) when a count is outside its limits (1 to 30 channels, at least
// 1 class, 1 to 1000 zenith nodes), a map index is outside 1 to 30 or the zenith nodes
// are not strictly ascending.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskArray.hpp"

namespace HeskLSEModel {

inline constexpr char kTableFile[] = "MSG_LSE_LUT.TXT";
inline constexpr std::int32_t kMaxClasses = 1000;
inline constexpr std::int32_t kMaxZenith = 1000;

struct LseLut {
    std::int32_t NChan = 0;
    std::int32_t NClass = 0;
    std::int32_t NZen = 0;
    hesk::List<std::int32_t, HeskGlobals::Hesk_Max_Chans> Chan_Number{};  // kept, not used
    hesk::List<std::int32_t, HeskGlobals::Hesk_Max_Chans> Chan_Map{};     // map index of each table channel
    hesk::List<std::int32_t, HeskGlobals::Hesk_Max_Chans> Chan_Of_Map{};  // table channel of a map index, 0 none
    hesk::Array<float, 1> Zenith;          // degrees, ascending
    hesk::Array<float, 3> Emissivity;      // (channel, class, zenith node)
    std::int32_t Loaded = 0;
};

// Read directory + "MSG_LSE_LUT.TXT" into lut. Result 0, or -1 after the error "Unable
// to load Land Surface Emissivity LUT" (missing file) or an error naming what was
// wrong with it. The satellite is not used.
std::int32_t initialize_lse_model(LseLut& lut, const HeskGlobals::SatelliteInfo& sat,
                                  std::string_view directory = "../dat/");

// The profile's 30 emissivities: all 0.98; then, with a table loaded and a surface
// class from 1 to the class count, each table channel's emissivity at the profile's
// satellite zenith (held at the first and last node, linear between them) under its map
// index; with map_indices, only the listed map indices that have a table channel.
// Result 0, or -1 when no table is loaded.
std::int32_t get_profile_lse(const LseLut& lut, HeskGlobals::NwpProfile& profile,
                             std::optional<std::span<const std::int32_t>> map_indices = std::nullopt);

// Free the table and clear the loaded flag. Result 0.
std::int32_t release_lse_model(LseLut& lut);

}  // namespace HeskLSEModel
