// The atmospheric profile of a radiative-transfer run: layers between pressure levels
// (level 0 and layer 1 at the top) with temperature and the amounts of a list of
// absorbers, the climatology model that stands above the profile's top, and lists of
// clouds and aerosols. The record owns its arrays and lists; a copy is deep.
//
// How a run uses it: the caller creates the record for its layer, absorber, cloud and
// aerosol counts, fills ids, units and values, and checks it with
// srt_atmosphere_isvalid; the layering of the model works on srt_atmosphere_addlayercopy
// of it, and its adjoint folds back with srt_atmosphere_add and clears with
// srt_atmosphere_zero. Nothing here allocates unless a record is created.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/SRT_Aerosol_Define.hpp"
#include "srt/SRT_Cloud_Define.hpp"

namespace SRT_Atmosphere_Define {

// Most layers the validity check accepts: the layer extent of the drivers' work records.
inline constexpr std::int32_t MAX_N_LAYERS = 200;

// Absorber ids.
inline constexpr std::int32_t N_VALID_ABSORBER_IDS = 32;
inline constexpr std::int32_t INVALID_ABSORBER_ID = 0;
inline constexpr std::int32_t H2O_ID = 1;
inline constexpr std::int32_t CO2_ID = 2;
inline constexpr std::int32_t O3_ID = 3;
inline constexpr std::int32_t N2O_ID = 4;
inline constexpr std::int32_t CO_ID = 5;
inline constexpr std::int32_t CH4_ID = 6;

// Absorber names by id, 7 characters each, blank-padded.
inline constexpr std::array<std::string_view, 33> absorber_id_name = {
    "Invalid", "H2O    ", "CO2    ", "O3     ", "N2O    ", "CO     ",
    "CH4    ", "O2     ", "NO     ", "SO2    ", "NO2    ", "NH3    ",
    "HNO3   ", "OH     ", "HF     ", "HCl    ", "HBr    ", "HI     ",
    "ClO    ", "OCS    ", "H2CO   ", "HOCl   ", "N2     ", "HCN    ",
    "CH3Cl  ", "H2O2   ", "C2H2   ", "C2H6   ", "PH3    ", "COF2   ",
    "SF6    ", "H2S    ", "HCOOH  "};

// Absorber unit codes.
inline constexpr std::int32_t N_VALID_ABSORBER_UNITS = 10;
inline constexpr std::int32_t INVALID_ABSORBER_UNITS = 0;
inline constexpr std::int32_t VOLUME_MIXING_RATIO_UNITS = 1;
inline constexpr std::int32_t NUMBER_DENSITY_UNITS = 2;
inline constexpr std::int32_t MASS_MIXING_RATIO_UNITS = 3;
inline constexpr std::int32_t MASS_DENSITY_UNITS = 4;
inline constexpr std::int32_t PARTIAL_PRESSURE_UNITS = 5;
inline constexpr std::int32_t DEWPOINT_TEMPERATURE_K_UNITS = 6;
inline constexpr std::int32_t DEWPOINT_TEMPERATURE_C_UNITS = 7;
inline constexpr std::int32_t RELATIVE_HUMIDITY_UNITS = 8;
inline constexpr std::int32_t SPECIFIC_AMOUNT_UNITS = 9;
inline constexpr std::int32_t INTEGRATED_PATH_UNITS = 10;

// Unit names by code, 35 characters each, blank-padded.
inline constexpr std::array<std::string_view, 11> absorber_units_name = {
    "Invalid units                      ",
    "Volume mixing ratio, ppmv          ",
    "Number density, cm^-3              ",
    "Mass mixing ratio, g/kg            ",
    "Mass density, g.m^-3               ",
    "Partial pressure, hPa              ",
    "Dewpoint temperature, K  (H2O ONLY)",
    "Dewpoint temperature, C  (H2O ONLY)",
    "Relative humidity, %     (H2O ONLY)",
    "Specific amount, g/g               ",
    "Integrated path, mm                "};

// 1 where a unit applies to water vapour only.
inline constexpr std::array<std::int32_t, 11> h2o_only_units_flag = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0};

// Climatology models.
inline constexpr std::int32_t N_VALID_CLIMATOLOGY_MODELS = 6;
inline constexpr std::int32_t INVALID_MODEL = 0;
inline constexpr std::int32_t TROPICAL = 1;
inline constexpr std::int32_t MIDLATITUDE_SUMMER = 2;
inline constexpr std::int32_t MIDLATITUDE_WINTER = 3;
inline constexpr std::int32_t SUBARCTIC_SUMMER = 4;
inline constexpr std::int32_t SUBARCTIC_WINTER = 5;
inline constexpr std::int32_t US_STANDARD_ATMOSPHERE = 6;

// Climatology names by code, 24 characters each, blank-padded.
inline constexpr std::array<std::string_view, 7> climatology_model_name = {
    "Invalid                 ",
    "Tropical                ",
    "Midlatitude summer      ",
    "Midlatitude winter      ",
    "Subarctic summer        ",
    "Subarctic winter        ",
    "U.S. Standard Atmosphere"};

struct SRT_Atmosphere {
    bool Is_Allocated = false;
    std::int32_t Max_Layers = 0;      // allocated layer extent K
    std::int32_t n_Layers = 0;        // layers in use, at most Max_Layers
    std::int32_t n_Absorbers = 0;     // absorbers J (also the allocated absorber extent)
    std::int32_t Max_Clouds = 0;
    std::int32_t n_Clouds = 0;
    std::int32_t Max_Aerosols = 0;
    std::int32_t n_Aerosols = 0;
    std::int32_t n_Added_Layers = 0;  // layers added above the user's profile
    std::int32_t Climatology = US_STANDARD_ATMOSPHERE;
    hesk::Array<std::int32_t, 1> Absorber_ID;     // 1..J
    hesk::Array<std::int32_t, 1> Absorber_Units;  // 1..J
    hesk::Array<double, 1> Level_Pressure;        // 0..K, hPa
    hesk::Array<double, 1> Pressure;              // 1..K, hPa
    hesk::Array<double, 1> Temperature;           // 1..K, kelvin
    hesk::Array<double, 2> Absorber;              // (1..K, 1..J)
    hesk::Array<SRT_Cloud_Define::SRT_Cloud, 1> Cloud;        // 1..Max_Clouds
    hesk::Array<SRT_Aerosol_Define::SRT_Aerosol, 1> Aerosol;  // 1..Max_Aerosols
};

bool srt_atmosphere_associated(const SRT_Atmosphere& Atm);
void srt_atmosphere_destroy(SRT_Atmosphere& Atm);
// A record of n_Layers layers and n_Absorbers absorbers with n_Clouds clouds and
// n_Aerosols aerosols of n_Layers layers each, all values, ids and units 0. A count
// out of range or a failed allocation leaves the default record.
void srt_atmosphere_create(SRT_Atmosphere& Atm, std::int32_t n_Layers, std::int32_t n_Absorbers,
                           std::int32_t n_Clouds, std::int32_t n_Aerosols);
// Values to 0 (clouds and aerosols included) and n_Added_Layers to 0; counts,
// climatology, ids and units stay. Allocates nothing.
void srt_atmosphere_zero(SRT_Atmosphere& Atm);
// A copy with max(n_Added, 0) zero layers on top of the in-use part.
SRT_Atmosphere srt_atmosphere_addlayercopy(const SRT_Atmosphere& Atm, std::int32_t n_Added);
// x + y; the default record when the two do not match.
SRT_Atmosphere srt_atmosphere_add(const SRT_Atmosphere& x, const SRT_Atmosphere& y);
bool srt_atmosphere_isvalid(const SRT_Atmosphere& Atm);
void srt_atmosphere_inspect(const SRT_Atmosphere& Atm);
void srt_atmosphere_defineversion(std::string& Id);
bool srt_atmosphere_compare(const SRT_Atmosphere& x, const SRT_Atmosphere& y,
                            std::optional<std::int32_t> n_SigFig = std::nullopt);
bool srt_atmosphere_equal(const SRT_Atmosphere& x, const SRT_Atmosphere& y);
// Position (1..J) of the absorber id when it occurs exactly once, else -1.
std::int32_t srt_get_absorberidx(const SRT_Atmosphere& Atm, std::int32_t Absorber_Id);

// Layer-count reset: a count below Max_Layers keeps the record and zeroes it; any
// other count re-creates it (ids, units and climatology back to their defaults).
std::int32_t setlayers_scalar(std::int32_t n_Layers, SRT_Atmosphere& Atm);
std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Atmosphere> Atm);
std::int32_t setlayers_rank2(std::int32_t n_Layers, hesk::Array<SRT_Atmosphere, 2>& Atm);

}  // namespace SRT_Atmosphere_Define
