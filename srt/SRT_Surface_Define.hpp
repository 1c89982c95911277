// The surface under one profile: the fractions of the field of view covered by land,
// water, snow and ice, a type code and physical properties for each kind, and the
// observed brightness temperatures of an optional SRT_SensorData. The record is usable
// from creation; only its sensor data own arrays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "srt/SRT_SensorData_Define.hpp"

namespace SRT_Surface_Define {

// Coverage-type bits and the number of valid type codes of each kind.
inline constexpr std::int32_t INVALID_SURFACE = 0;
// Each kind is its own bit, so the coverage type of a mixed surface is the sum of its bits. Land
// with snow gives 1 + 4 = 5, the index of "Land + snow" in surface_type_name, and all four kinds
// give 15.
inline constexpr std::int32_t LAND_SURFACE = 1;
inline constexpr std::int32_t WATER_SURFACE = 2;
inline constexpr std::int32_t SNOW_SURFACE = 4;
inline constexpr std::int32_t ICE_SURFACE = 8;
// Each count is one less than the size of the matching name table, whose entry 0 is the invalid
// name, so valid codes run from 1 up to the count; land codes are 1 to 20.
inline constexpr std::int32_t N_VALID_LAND_TYPES = 20;
inline constexpr std::int32_t N_VALID_WATER_TYPES = 2;
inline constexpr std::int32_t N_VALID_SNOW_TYPES = 16;
inline constexpr std::int32_t N_VALID_ICE_TYPES = 5;

// Indexed directly by Land_Type. The names are padded with spaces to one width, so they line up
// when printed in a column.
inline constexpr std::array<std::string_view, 21> land_type_name = {
    "Invalid land surface type",
    "Compacted soil           ",
    "Tilled soil              ",
    "Sand                     ",
    "Rock                     ",
    "Irrigated low vegetation ",
    "Meadow grass             ",
    "Scrub                    ",
    "Broadleaf forest         ",
    "Pine forest              ",
    "Tundra                   ",
    "Grass-soil               ",
    "Broadleaf-pine forest    ",
    "Grass-scrub              ",
    "Soil-grass-scrub         ",
    "Urban concrete           ",
    "Pine brush               ",
    "Broadleaf brush          ",
    "Wet soil                 ",
    "Scrub-soil               ",
    "Broadleaf(70)-Pine(30)   "};

// Indexed by Water_Type; 1 and 2 are the only valid codes.
inline constexpr std::array<std::string_view, 3> water_type_name = {
    "Invalid water surface type",
    "Sea water                 ",
    "Fresh water               "};

// Indexed by Snow_Type, with valid codes 1 to 16.
inline constexpr std::array<std::string_view, 17> snow_type_name = {
    "Invalid snow surface type",
    "Wet snow                 ",
    "Grass after snow         ",
    "RS snow(A)               ",
    "Powder snow              ",
    "RS snow(B)               ",
    "RS snow(C)               ",
    "RS snow(D)               ",
    "Thin Crust snow          ",
    "RS snow(E)               ",
    "Bottom crust snow(A)     ",
    "Shallow snow             ",
    "Deep snow                ",
    "Crust snow               ",
    "Medium snow              ",
    "Bottom crust snow(B)     ",
    "Thick crust snow         "};

// Indexed by Ice_Type, with valid codes 1 to 5.
inline constexpr std::array<std::string_view, 6> ice_type_name = {
    "Invalid ice surface type ",
    "Fresh ice                ",
    "First year sea ice       ",
    "Multiple year sea ice    ",
    "Ice floe                 ",
    "Ice ridge                "};

// Indexed by a coverage type from 0 to 15, where each entry names the bits of its index; 10 is 2 +
// 8, "Water + ice".
inline constexpr std::array<std::string_view, 16> surface_type_name = {
    "Invalid surface type     ",
    "Land                     ",
    "Water                    ",
    "Land + water             ",
    "Snow                     ",
    "Land + snow              ",
    "Water + snow             ",
    "Land + water + snow      ",
    "Ice                      ",
    "Land + ice               ",
    "Water + ice              ",
    "Land + water + ice       ",
    "Snow + ice               ",
    "Land + snow + ice        ",
    "Water + snow + ice       ",
    "Land + water + snow + ice"};

// Every member has a default, so a fresh record already holds a valid type code and a full
// property set for each kind. Its four coverages are 0, though, so its coverage type is
// INVALID_SURFACE until a caller sets one.
struct SRT_Surface {
    // Fractions of the field of view. A kind counts as present exactly when its coverage is above
    // 0, and that test is what srt_surface_coveragetype sums.
    double Land_Coverage = 0.0;
    double Water_Coverage = 0.0;
    double Snow_Coverage = 0.0;
    // The struct does not tie the four coverages together; each one is set on its own.
    double Ice_Coverage = 0.0;
    // Land
    std::int32_t Land_Type = 11;  // Grass-soil
    double Land_Temperature = 283.0;
    double Soil_Moisture_Content = 0.05;
    double Canopy_Water_Content = 0.05;
    double Vegetation_Fraction = 0.3;
    double Soil_Temperature = 283.0;
    // Water
    std::int32_t Water_Type = 1;  // Sea water
    double Water_Temperature = 283.0;
    double Wind_Speed = 5.0;
    double Wind_Direction = 0.0;
    double Salinity = 33.0;
    // Snow
    std::int32_t Snow_Type = 4;  // Powder snow
    double Snow_Temperature = 263.0;
    double Snow_Depth = 50.0;
    double Snow_Density = 0.2;
    double Snow_Grain_Size = 2.0;
    // Ice
    std::int32_t Ice_Type = 1;  // Fresh ice
    double Ice_Temperature = 263.0;
    double Ice_Thickness = 10.0;
    double Ice_Density = 0.9;
    double Ice_Roughness = 0.0;
    SRT_SensorData_Define::SRT_SensorData SensorData;
};

// 1 for land, + 2 for water, + 4 for snow, + 8 for ice, each when its coverage is above 0.
std::int32_t srt_surface_coveragetype(const SRT_Surface& Sfc);
bool srt_surface_associated(const SRT_Surface& Sfc);
void srt_surface_create(SRT_Surface& Sfc, std::int32_t n_Channels);
void srt_surface_destroy(SRT_Surface& Sfc);

void srt_landsurface_zero(SRT_Surface& Sfc);
void srt_watersurface_zero(SRT_Surface& Sfc);
void srt_snowsurface_zero(SRT_Surface& Sfc);
void srt_icesurface_zero(SRT_Surface& Sfc);
// Coverages and every real property to 0 (type codes stay), and the sensor data's Tb.
void srt_surface_zero(SRT_Surface& Sfc);

bool srt_surface_iscoveragevalid(const SRT_Surface& Sfc);
bool srt_landsurface_isvalid(const SRT_Surface& Sfc);
bool srt_watersurface_isvalid(const SRT_Surface& Sfc);
bool srt_snowsurface_isvalid(const SRT_Surface& Sfc);
bool srt_icesurface_isvalid(const SRT_Surface& Sfc);
bool srt_surface_isvalid(const SRT_Surface& Sfc);

bool srt_landsurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig = std::nullopt);
bool srt_watersurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig = std::nullopt);
bool srt_snowsurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig = std::nullopt);
bool srt_icesurface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig = std::nullopt);
bool srt_surface_compare(const SRT_Surface& x, const SRT_Surface& y, std::optional<std::int32_t> n_SigFig = std::nullopt);

bool srt_landsurface_equal(const SRT_Surface& x, const SRT_Surface& y);
bool srt_watersurface_equal(const SRT_Surface& x, const SRT_Surface& y);
bool srt_snowsurface_equal(const SRT_Surface& x, const SRT_Surface& y);
bool srt_icesurface_equal(const SRT_Surface& x, const SRT_Surface& y);
bool srt_surface_equal(const SRT_Surface& x, const SRT_Surface& y);

// A copy of x whose real properties are the sums of x's and y's.
SRT_Surface srt_surface_add(const SRT_Surface& x, const SRT_Surface& y);

void srt_landsurface_inspect(const SRT_Surface& Sfc);
void srt_watersurface_inspect(const SRT_Surface& Sfc);
void srt_snowsurface_inspect(const SRT_Surface& Sfc);
void srt_icesurface_inspect(const SRT_Surface& Sfc);
void srt_surface_inspect(const SRT_Surface& Sfc);
void srt_surface_defineversion(std::string& Id);

}  // namespace SRT_Surface_Define
