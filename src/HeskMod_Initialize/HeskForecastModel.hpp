// The registry of forecast-model fields inside ForecastModelData, its look-ups and
// the release of the record's grids.
//
// Every forecast field is known by a field code (1 to 31) and carries a unit code
// (the position of its unit in the shared unit table). The descriptor reader and the
// field loaders register each field they read; the code then names the field
// everywhere else. The rules every loader and reader of the registry follows:
//
// - Two registries, one per kind: two-dimensional (surface) fields and
//   three-dimensional (model-level) fields. Each keeps, per registry slot 1 to 31 in
//   registration order: the source number, the field code, the unit code and the
//   name (64 characters). The source number is the fourth argument of the
//   registration calls: the first number of the field's line in the forecast-model
//   descriptor (its level count); it is kept in Srf_Levels / Atm_Levels.
// - The field grids are keyed by field code, not by slot: Srf(code) and Atm(code).
//   Srf_Index(code) / Atm_Index(code) give the slot of the last registration of a
//   code, 0 when the code was never registered; a code registered twice keeps both
//   slots listed and maps to the later one.
// - A field is present exactly when its grid is allocated. Registering creates no
//   grid, and creating a grid registers nothing: the loader that fills a code
//   allocates Srf(code) or Atm(code) itself.
// - A two-dimensional grid is indexed (column, row); a three-dimensional grid is
//   indexed (column, row, level), level 1 to the model's level count Grid.NLevels.
//   Every loader that creates an Atm grid creates it in this order.
//
// A forecast grid point becomes an NwpProfile through extract_profile: the radiative-
// transfer driver creates one working profile for the run (create_profile, with the
// model's level and absorber counts) and refills it per grid point.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskForecastModel {

using HeskGlobals::ForecastModelData;
using HeskGlobals::NwpProfile;

// Default pressure levels of a profile (hPa), held for the run by its owner. Set by
// set_default_profile_pressure; nothing in the processor reads them yet.
struct ProfileDefaults {
    hesk::Array<float, 1> default_pressure;
};

// Register a two-dimensional field: the next slot gets the code, the unit code and,
// when given, the source number and the name (cut to 64 characters). Returns the
// slot (1 to 31). A full registry (31 fields) or a code outside 1 to 31 logs an error
// and returns -1 without registering; the run goes on.
std::int32_t register_2d_field(ForecastModelData& fcm, std::int32_t code, std::int32_t unit,
                               std::optional<std::int32_t> source = std::nullopt,
                               std::optional<std::string_view> name = std::nullopt);

// The same for the three-dimensional (model-level) fields.
std::int32_t register_3d_field(ForecastModelData& fcm, std::int32_t code, std::int32_t unit,
                               std::optional<std::int32_t> source = std::nullopt,
                               std::optional<std::string_view> name = std::nullopt);

// True when a two-dimensional field of that code has been registered.
bool field2d_registered(const ForecastModelData& fcm, std::int32_t code);

// The value of the two-dimensional field of that code at (column, row). A code
// outside 1 to 31 gives false and leaves value untouched; otherwise value is 0
// unless the field is present, and the result says whether it is.
bool extract_srf(const ForecastModelData& fcm, std::int32_t code, std::int32_t column, std::int32_t row,
                 float& value);

// The column of the three-dimensional field of that code at (column, row): levels 1
// to Grid.NLevels go to levels[0 .. NLevels-1], which must hold at least NLevels
// values. A code outside 1 to 31 gives false and leaves levels untouched; otherwise
// the levels are 0 unless the field is present, and the result says whether it is.
bool extract_atm(const ForecastModelData& fcm, std::int32_t code, std::int32_t column, std::int32_t row,
                 std::span<float> levels);

// The code of the two-dimensional field to use as surface temperature for a surface
// type: over sea (type 1) code 7, over any other type code 8, when present; then code
// 5, then code 4; -1 when none of them is present. Only presence is looked at.
std::int32_t get_surftemp_index(const ForecastModelData& fcm, std::int32_t surface_type);

// Fill a created profile with the forecast model's column at grid point (column, row),
// in this order:
//  1. grid_x, grid_y = column, row.
//  2. Surface pressure, surface height, wind components and total column water vapour
//     from surface fields 2, 1, 11, 12 and 10 (0 where a field is absent).
//  3. Level pressure, temperature and height from atmosphere fields 2, 3 and 1.
//  4. The surface level s: the level above the last level (scanning all of them) whose
//     pressure is at or below the surface pressure; level 1 when that is level 1
//     itself; the last level when no level qualifies.
//  5. Absorbers: count and the ten ids from the model's list. Id 1 reads atmosphere
//     field 4 and surface field 9, id 2 field 5, id 3 field 6, any other id no field
//     (its level amounts stay as they were). A present level field sets the absorber's
//     unit to the unit registered for it; a present surface field gives the surface
//     amount and its registered unit; otherwise the surface amount is the level-s amount
//     in the absorber's unit. A present field that was never registered has no unit of
//     its own: the level amounts take the model's absorber unit, the surface amount the
//     absorber's unit.
//  6. Aerosols (none when the model's count is below 1): count, the ten type ids and,
//     per aerosol of type t (1 to 8, anything else is critical), level amounts from
//     atmosphere field 10 + t, surface value from surface field 19 + t and the unit from
//     the model's aerosol list. The first extraction sizes the aerosol arrays to the
//     profile's level count; later ones reuse them.
//  7. 2 m temperature from surface field 6, else the level-s temperature.
//  8. Satellite and solar zenith, relative azimuth, latitude and longitude from their
//     grids where present; otherwise the profile keeps its values.
//  9. Surface type from its grid, else 1 (sea) where the surface height is exactly 0
//     and 0 (land) elsewhere.
// 10. Surface class from the land-cover grid, else 0.
// 11. Surface temperature from the field get_surftemp_index chooses for that type
//     (kept when there is none).
// 12. 10 m wind speed from surface field 13, else 8.63 m/s over sea and 0 elsewhere.
// Critical (exit status 1), before anything is written: a grid point outside the
// forecast grid; more model levels than the profile's level arrays hold, more
// absorbers than it has absorber arrays for, or more aerosols than its eight aerosol
// slots (each message gives both counts). Allocates nothing once the aerosol arrays
// exist.
void extract_profile(const ForecastModelData& fcm, std::int32_t column, std::int32_t row, NwpProfile& profile);

// Keep a copy of the given pressures as the default profile pressures, replacing any
// kept before.
void set_default_profile_pressure(ProfileDefaults& defaults, std::span<const float> pressures);

// Release every per-grid-point grid of the forecast model that is present (latitude,
// longitude, satellite and solar zenith, relative azimuth, surface type, land-cover
// class) and every two- and three-dimensional field grid that is present. The
// registry counts, slots and code maps are left as they are. Writes nothing; result 0.
std::int32_t free_forecast_model(ForecastModelData& fcm);

}  // namespace HeskForecastModel
