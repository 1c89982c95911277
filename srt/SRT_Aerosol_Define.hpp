// One aerosol species over the layers of a profile: its type and, per layer (1 at the
// top), effective radius and concentration.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace SRT_Aerosol_Define {

inline constexpr std::int32_t N_VALID_AEROSOL_CATEGORIES = 8;
inline constexpr std::int32_t INVALID_AEROSOL = 0;
inline constexpr std::int32_t DUST_AEROSOL = 1;
inline constexpr std::int32_t SEASALT_SSAM_AEROSOL = 2;
inline constexpr std::int32_t SEASALT_SSCM1_AEROSOL = 3;
inline constexpr std::int32_t SEASALT_SSCM2_AEROSOL = 4;
inline constexpr std::int32_t SEASALT_SSCM3_AEROSOL = 5;
inline constexpr std::int32_t ORGANIC_CARBON_AEROSOL = 6;
inline constexpr std::int32_t BLACK_CARBON_AEROSOL = 7;
inline constexpr std::int32_t SULFATE_AEROSOL = 8;

// Aerosol type names by code, 16 characters each, blank-padded; code 0 is invalid.
inline constexpr std::array<std::string_view, 9> aerosol_type_name = {
    "Invalid         ",
    "Dust            ",
    "Sea salt (SSAM) ",
    "Sea salt (SSCM1)",
    "Sea salt (SSCM2)",
    "Sea salt (SSCM3)",
    "Organic carbon  ",
    "Black carbon    ",
    "Sulfate         "};

struct SRT_Aerosol {
    bool Is_Allocated = false;
    std::int32_t Max_Layers = 0;      // allocated layer extent
    std::int32_t n_Layers = 0;        // layers in use, at most Max_Layers
    std::int32_t n_Added_Layers = 0;  // layers added above the user's layers
    std::int32_t Type = 0;
    hesk::Array<double, 1> Effective_Radius;  // per layer, 1..Max_Layers
    hesk::Array<double, 1> Concentration;     // per layer
};

bool srt_aerosol_associated(const SRT_Aerosol& Aerosol);
void srt_aerosol_destroy(SRT_Aerosol& Aerosol);
// A record with n_Layers layers (1..n_Layers), all values 0 and Type 0; a count below 1
// or a failed allocation leaves the default record.
void srt_aerosol_create(SRT_Aerosol& Aerosol, std::int32_t n_Layers);
// Per-layer values to 0 over the whole allocated extent; counts and Type stay.
void srt_aerosol_zero(SRT_Aerosol& Aerosol);
// A copy with max(n_Added, 0) zero layers on top: the in-use layers move down by that count.
SRT_Aerosol srt_aerosol_addlayercopy(const SRT_Aerosol& Aerosol, std::int32_t n_Added);
// x + y layer by layer; the default record unless both are associated with the same
// Type, n_Layers and n_Added_Layers.
SRT_Aerosol srt_aerosol_add(const SRT_Aerosol& x, const SRT_Aerosol& y);
bool srt_aerosol_isvalid(const SRT_Aerosol& Aerosol);
// Values within |n_SigFig| significant figures (default 6) over the whole allocated extent.
bool srt_aerosol_compare(const SRT_Aerosol& x, const SRT_Aerosol& y, std::optional<std::int32_t> n_SigFig = std::nullopt);
// Values equal within one spacing over layers 1..n_Layers.
bool srt_aerosol_equal(const SRT_Aerosol& x, const SRT_Aerosol& y);
void srt_aerosol_inspect(const SRT_Aerosol& Aerosol);
void srt_aerosol_defineversion(std::string& Id);

// Layer-count reset: a smaller count keeps the record and zeroes it, any other count
// re-creates it (Type and n_Added_Layers back to 0).
void setlayers_scalar(std::int32_t n_Layers, SRT_Aerosol& Aerosol);
std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Aerosol> Aerosols);

}  // namespace SRT_Aerosol_Define
