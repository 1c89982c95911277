// One cloud over the layers of a profile: its type and, per layer (1 at the top),
// effective radius, effective variance and water content.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace SRT_Cloud_Define {

inline constexpr std::int32_t N_VALID_CLOUD_CATEGORIES = 6;
inline constexpr std::int32_t INVALID_CLOUD = 0;
inline constexpr std::int32_t WATER_CLOUD = 1;
inline constexpr std::int32_t ICE_CLOUD = 2;
inline constexpr std::int32_t RAIN_CLOUD = 3;
inline constexpr std::int32_t SNOW_CLOUD = 4;
inline constexpr std::int32_t GRAUPEL_CLOUD = 5;
inline constexpr std::int32_t HAIL_CLOUD = 6;

// Cloud type names by code, 7 characters each, blank-padded; code 0 is invalid.
inline constexpr std::array<std::string_view, 7> cloud_type_name = {
    "Invalid",
    "Water  ",
    "Ice    ",
    "Rain   ",
    "Snow   ",
    "Graupel",
    "Hail   "};

struct SRT_Cloud {
    bool Is_Allocated = false;
    std::int32_t Max_Layers = 0;      // allocated layer extent
    std::int32_t n_Layers = 0;        // layers in use, at most Max_Layers
    std::int32_t n_Added_Layers = 0;  // layers added above the user's layers
    std::int32_t Type = 0;
    hesk::Array<double, 1> Effective_Radius;    // per layer, 1..Max_Layers
    hesk::Array<double, 1> Effective_Variance;  // per layer
    hesk::Array<double, 1> Water_Content;       // per layer
};

bool srt_cloud_associated(const SRT_Cloud& Cloud);
void srt_cloud_destroy(SRT_Cloud& Cloud);
// A record with n_Layers layers (1..n_Layers), all values 0 and Type 0; a count below 1
// or a failed allocation leaves the default record.
void srt_cloud_create(SRT_Cloud& Cloud, std::int32_t n_Layers);
// Per-layer values to 0 over the whole allocated extent; counts and Type stay.
void srt_cloud_zero(SRT_Cloud& Cloud);
// A copy with max(n_Added, 0) zero layers on top: the in-use layers move down by that count.
SRT_Cloud srt_cloud_addlayercopy(const SRT_Cloud& Cloud, std::int32_t n_Added);
// x + y layer by layer; the default record unless both are associated with the same
// Type, n_Layers and n_Added_Layers.
SRT_Cloud srt_cloud_add(const SRT_Cloud& x, const SRT_Cloud& y);
bool srt_cloud_isvalid(const SRT_Cloud& Cloud);
// Values within |n_SigFig| significant figures (default 6) over the whole allocated extent.
bool srt_cloud_compare(const SRT_Cloud& x, const SRT_Cloud& y, std::optional<std::int32_t> n_SigFig = std::nullopt);
// Values equal within one spacing over layers 1..n_Layers.
bool srt_cloud_equal(const SRT_Cloud& x, const SRT_Cloud& y);
void srt_cloud_inspect(const SRT_Cloud& Cloud);
void srt_cloud_defineversion(std::string& Id);

// Layer-count reset: a smaller count keeps the record and zeroes it, any other count
// re-creates it (Type and n_Added_Layers back to 0).
void setlayers_scalar(std::int32_t n_Layers, SRT_Cloud& Cloud);
std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Cloud> Clouds);

}  // namespace SRT_Cloud_Define
