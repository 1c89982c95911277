// Surface reflectance spectra for the infrared and visible surface optics: 24 surface
// types (water, two snow spectra, the 20 land covers of the surface record, ice) at 74
// wavelengths from 0.2 to 15 micrometres, the lookup that interpolates a type's
// reflectance at a wavelength, and the emissivity 1 - reflectance.
//
// Table types: 1 water, 2 and 3 snow (a snow type reaches one of them through
// type_map), 4 to 23 the land types 1 to 20 (table type = Land_Type + 3), 24 ice.
// The water, snow and ice spectra are measured values; the twenty land spectra are
// placeholders built from a few anchor reflectances per land cover (see the source).
//
// The module also reads a global surface-type map (one table type per cell of a
// 1/6-degree grid) from "topography.bin.Big_Endian" into a Topography record the
// caller owns, with a lookup of the emissivity by position. The file holds 2160 x 1080
// records of 4 bytes, longitude fastest from -180 degrees eastwards, latitude from +90
// degrees southwards; the first byte of a record is the signed table type, the other
// three are not used. A missing or short file leaves the map unread (the next call
// tries again); positions beyond the grid take its edge cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_surface_ir_emissivity {

inline constexpr std::int32_t N_SURFACE_TYPES = 24;
inline constexpr std::int32_t N_WAVELENGTHS = 74;
inline constexpr std::int32_t WATER_TABLE_TYPE = 1;
inline constexpr std::int32_t ICE_TABLE_TYPE = 24;
inline constexpr std::int32_t LAND_TABLE_OFFSET = 3;  // table type = Land_Type + 3

// The table type of each of the 16 snow types of the surface record.
inline constexpr hesk::List<std::int32_t, 16> type_map{{2, 2, 3, 3, 2, 2, 2, 2, 3, 3, 3, 2, 2, 3, 2, 2}};

// wavelength(k), micrometres, k = 1..74 (single-precision values).
double wavelength(std::int32_t k);

// surref(t, k): reflectance of table type t (1..24) at wavelength(k) (1..74).
double surref(std::int32_t t, std::int32_t k);

// Reflectance of table type Surface_Type at Wavelength (micrometres): the first column
// at or below 0.2, the last at or above 15, linear in wavelength in between. SUCCESS,
// or FAILURE (Reflectance untouched, no message) for a type outside 1..24.
std::int32_t irvis_surface_model(std::int32_t Surface_Type, double Wavelength, double& Reflectance);

// Emissivity = 1 - the reflectance above. SUCCESS, or FAILURE as above.
std::int32_t surface_ir_emissivity_bytype(double Wavelength, double& Emissivity, std::int32_t Surface_Type);

// ---- Forms shared by the land, snow, ice and visible water optics ----

// Wavelength of a channel, micrometres (0 for a wavenumber that is not positive).
double channel_wavelength(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                          std::int32_t ChannelIndex);

// Whether n_Angles of the record lies in 0..the record's angle extent (and the arrays
// exist when it is positive).
bool angles_fit(const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics);

// A specular surface of table type Surface_Type (valid, checked by the caller) for one
// channel, first Stokes component: Emissivity(i,1) = e and Reflectivity(i,1,i,1) = 1 - e
// for i = 1..n_Angles, every other reflectivity entry 0 (the record serves every channel
// of a profile, and the surface-optics driver combines whole angle blocks), and, for a
// channel with the solar flag, Direct_Reflectivity(j,1) = 1 - e for every row j of the
// array (otherwise the direct reflectivity is left as it is). SUCCESS, or FAILURE with
// a message under Routine_Name when n_Angles does not fit the record.
std::int32_t specular_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                std::int32_t ChannelIndex, std::int32_t Surface_Type,
                                SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::string_view Routine_Name,
                                std::optional<std::string_view> Message_Log);

// The linear forms of these optics: nothing they depend on is perturbed, so the
// tangent-linear and adjoint records are set to zero (every element of Emissivity,
// Reflectivity and Direct_Reflectivity).
void clear_sfcoptics_linear(SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_X);

// ---- Surface-type map ----

inline constexpr std::int32_t N_MAP_LONGITUDES = 2160;
inline constexpr std::int32_t N_MAP_LATITUDES = 1080;
inline constexpr std::string_view TOPOGRAPHY_FILE = "topography.bin.Big_Endian";

struct Topography {
    bool init_topo = false;                    // set once the map has been read
    hesk::Array<std::int8_t, 2> surface_type;  // (longitude cell, latitude cell)
};

// The table type of the map cell at (Latitude, Longitude), degrees; longitudes above
// 180 are taken as west of Greenwich. The first successful call reads the map from
// File_Name (writing " READ TOPOGRAPHY DATA " to standard output first). SUCCESS, or
// FAILURE with a message when the file cannot be opened or is shorter than the map
// (Surface_Type then untouched, the map left unread).
std::int32_t read_topography(Topography& Map, double Latitude, double Longitude, std::int32_t& Surface_Type,
                             std::string_view File_Name = TOPOGRAPHY_FILE);

// The emissivity at Wavelength of the map's table type at the position. SUCCESS, or
// FAILURE with a message when the map cannot be read or holds a type outside 1..24.
std::int32_t surface_ir_emissivity_bylo(Topography& Map, double Wavelength, double& Emissivity, double Latitude,
                                        double Longitude, std::string_view File_Name = TOPOGRAPHY_FILE);

}  // namespace SRT_surface_ir_emissivity
