/*
 * Keeps the two field registries of a forecast-model record, reads single field values by code,
 * turns one grid point into an NwpProfile and releases the record's grids. Both registration entry
 * points build a Registry of references to one kind's count and lists and pass it to
 * register_field, so the slot written and the code map updated belong to the record itself. Every
 * look-up by code first passes valid_code, and a field counts as present only when its grid is
 * allocated. extract_profile runs check_extraction before any write, then fills the profile step
 * by step, with later steps falling back on values that earlier steps produced.
 */
#include "HeskMod_Initialize/HeskForecastModel.hpp"

#include <algorithm>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "common/HeskStop.hpp"

namespace HeskForecastModel {

namespace {

using HeskGlobals::Hesk_Max_Fields;

// Names longer than this are cut before trailing spaces are trimmed, so a 70-character name keeps
// its first 64 characters.
constexpr std::size_t kNameLength = 64;
constexpr char module_name[] = "HeskMod_RTM/HeskForecastModel";

// Field codes index the code-keyed lists Srf, Atm, Srf_Index and Atm_Index directly, so every
// code-keyed access passes this range check first; 0, negative codes and codes above
// Hesk_Max_Fields fail.
bool valid_code(std::int32_t code) { return code >= 1 && code <= Hesk_Max_Fields; }

// One registry: the count and the per-slot lists of one kind of field.
struct Registry {
    // References, not copies: register_field writes straight into the record's lists for the kind
    // the caller picked.
    std::int32_t& count;
    hesk::List<std::int32_t, Hesk_Max_Fields>& levels;
    hesk::List<std::int32_t, Hesk_Max_Fields>& codes;
    hesk::List<std::int32_t, Hesk_Max_Fields>& units;
    hesk::List<std::string, Hesk_Max_Fields>& names;
    hesk::List<std::int32_t, Hesk_Max_Fields>& index;
};

std::int32_t register_field(Registry reg, std::int32_t code, std::int32_t unit, std::optional<std::int32_t> source,
                            std::optional<std::string_view> name, std::string_view routine)
{
    // The next slot is computed without touching count, so a refused registration leaves the
    // registry exactly as it was.
    const std::int32_t n = reg.count + 1;
    if (n > Hesk_Max_Fields) {
        HeskErrorHandler::hesk_error(true, "Too many forecast fields", routine, module_name);
        return -1;
    }
    // The code map has one entry per code: a code outside it cannot be registered.
    if (!valid_code(code)) {
        HeskErrorHandler::hesk_error(true, "Forecast field code outside 1 to 31: " + std::to_string(code), routine,
                                     module_name);
        return -1;
    }
    // Count moves only after both checks pass. Slot n then receives the code and unit, and the
    // code map points at n, overwriting any earlier slot for the same code.
    reg.count = n;
    reg.codes(n) = code;
    reg.units(n) = unit;
    reg.index(code) = n;
    // Without a source or name, the slot's level and name entries are not written and keep
    // whatever they held.
    if (source) reg.levels(n) = *source;
    if (name) {
        std::string s(name->substr(0, kNameLength));
        // Trailing spaces are dropped. An all-space name gives npos, and npos + 1 wraps to 0,
        // leaving an empty string.
        s.erase(s.find_last_not_of(' ') + 1);
        reg.names(n) = std::move(s);
    }
    return n;
}

}  // namespace

std::int32_t register_2d_field(ForecastModelData& fcm, std::int32_t code, std::int32_t unit,
                               std::optional<std::int32_t> source, std::optional<std::string_view> name)
{
    return register_field({fcm.NSrf, fcm.Srf_Levels, fcm.Srf_Code, fcm.Srf_Units, fcm.Srf_Name, fcm.Srf_Index}, code,
                          unit, source, name, "Register_2D_Field");
}

std::int32_t register_3d_field(ForecastModelData& fcm, std::int32_t code, std::int32_t unit,
                               std::optional<std::int32_t> source, std::optional<std::string_view> name)
{
    return register_field({fcm.NAtm, fcm.Atm_Levels, fcm.Atm_Code, fcm.Atm_Units, fcm.Atm_Name, fcm.Atm_Index}, code,
                          unit, source, name, "Register_3D_Field");
}

bool field2d_registered(const ForecastModelData& fcm, std::int32_t code)
{
    // Only registration is checked; a registered code may still have no grid.
    return valid_code(code) && fcm.Srf_Index(code) > 0;
}

bool extract_srf(const ForecastModelData& fcm, std::int32_t code, std::int32_t column, std::int32_t row, float& value)
{
    // An out-of-range code returns before value is zeroed, which is how callers passing code 0 or
    // -1 keep their previous value.
    if (!valid_code(code)) return false;
    value = 0.0f;
    const auto& grid = fcm.Srf(code);
    if (!grid.allocated()) return false;
    value = grid(column, row);
    return true;
}

bool extract_atm(const ForecastModelData& fcm, std::int32_t code, std::int32_t column, std::int32_t row,
                 std::span<float> levels)
{
    if (!valid_code(code)) return false;
    const std::int32_t nlev = fcm.Grid.NLevels;
    // The span length is checked before any write, so a short buffer ends the run instead of being
    // written past; with zero levels nothing is checked or written.
    HeskErrorHandler::hesk_critical(nlev > 0 && levels.size() < static_cast<std::size_t>(nlev),
                                    "Level array shorter than the forecast model's level count", "Extract_Atm",
                                    module_name);
    // Levels are zeroed before the presence test, so an absent field yields an all-zero column.
    for (std::int32_t k = 0; k < nlev; ++k) levels[static_cast<std::size_t>(k)] = 0.0f;
    const auto& grid = fcm.Atm(code);
    if (!grid.allocated()) return false;
    for (std::int32_t k = 1; k <= nlev; ++k) levels[static_cast<std::size_t>(k - 1)] = grid(column, row, k);
    return true;
}

std::int32_t get_surftemp_index(const ForecastModelData& fcm, std::int32_t surface_type)
{
    // Example: over sea with code 7 absent and code 5 present, the result is 5; over land the list
    // starts at 8 instead.
    const std::int32_t first = surface_type == 1 ? 7 : 8;
    for (std::int32_t code : {first, 5, 4})
        if (fcm.Srf(code).allocated()) return code;
    return -1;
}

namespace {

constexpr char kExtractRoutine[] = "Extract_Profile";
constexpr char kExtractModule[] = "HeskForecastModel";
// Used in the last step of extract_profile when surface field 13 is absent and the surface type is
// 1.
constexpr float kSeaWindSpeed = 8.63f;  // m/s, 10 m wind over sea when the model has none

using Level = hesk::Array<float, 1>;

// Views the whole array, not only its first NLevels values; check_extraction is what guarantees
// the array is long enough.
std::span<float> levels_of(Level& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }

// Elements of a level array, 0 when it does not exist.
std::int64_t held(const Level& a) { return a.allocated() ? a.size() : 0; }

// A value at level s; a model without levels has no value there.
float at_level(const Level& a, std::int32_t s) { return s >= 1 ? a(s) : 0.0f; }

// The unit registered for a present field: the unit of the field's last registry slot,
// or the fallback when the field was never registered.
std::int32_t registered_unit(const hesk::List<std::int32_t, Hesk_Max_Fields>& index,
                             const hesk::List<std::int32_t, Hesk_Max_Fields>& units, std::int32_t code,
                             std::int32_t fallback)
{
    const std::int32_t slot = index(code);
    // Slot 0 means the code was never registered, so the caller's fallback unit is used.
    return slot >= 1 ? units(slot) : fallback;
}

[[noreturn]] void refuse(const std::string& message)
{
    HeskErrorHandler::hesk_critical(true, message, kExtractRoutine, kExtractModule);
    throw hesk::RunStop(hesk::kExitCritical, {});  // not reached: a critical check ends the run
}

// The checks that keep extraction inside the grid and inside the profile's arrays.
// The messages are built only on failure, so a passing check costs no allocation.
void check_extraction(const ForecastModelData& fcm, std::int32_t column, std::int32_t row, const NwpProfile& profile)
{
    const auto& g = fcm.Grid;
    if (column < 1 || column > g.NCols || row < 1 || row > g.NRows)
        refuse("Grid point (" + std::to_string(column) + ", " + std::to_string(row) +
               ") outside the forecast grid of " + std::to_string(g.NCols) + " columns and " +
               std::to_string(g.NRows) + " rows");

    // A missing array counts as 0 elements, so one absent level array fails the check whenever the
    // model has levels. Example: 60 model levels with P and z holding 60 and T holding 50 gives 50
    // and a refusal.
    const std::int64_t levels = std::min({held(profile.z), held(profile.P), held(profile.T)});
    if (g.NLevels > levels)
        refuse("Forecast model has " + std::to_string(g.NLevels) + " levels but the profile holds " +
               std::to_string(levels));

    // Absorber arrays are counted from 1, and the count stops at the first missing or short one.
    // So if array 2 is short, only 1 absorber is available even when array 3 would fit.
    std::int32_t absorbers = 0;
    while (absorbers < HeskGlobals::Hesk_Max_Absorbers && profile.A(absorbers + 1).allocated() &&
           held(profile.A(absorbers + 1)) >= g.NLevels)
        ++absorbers;
    if (fcm.NAbs > absorbers)
        refuse("Forecast model has " + std::to_string(fcm.NAbs) + " absorbers but the profile holds " +
               std::to_string(absorbers));

    if (fcm.NAerosol > HeskGlobals::Hesk_Max_Aerosol_Types)
        refuse("Forecast model has " + std::to_string(fcm.NAerosol) + " aerosols but a profile holds " +
               std::to_string(HeskGlobals::Hesk_Max_Aerosol_Types));
    // Each type must lie in 1 to Hesk_Max_Aerosol_Types, which keeps the later field codes 10 + t
    // and 19 + t inside the code range.
    for (std::int32_t k = 1; k <= fcm.NAerosol; ++k) {
        const std::int32_t t = fcm.Aerosol_ID(k);
        HeskErrorHandler::hesk_critical(t < 1 || t > HeskGlobals::Hesk_Max_Aerosol_Types,
                                        "Cannot match Aerosol_ID to type", kExtractRoutine, kExtractModule);
    }
}

}  // namespace

void extract_profile(const ForecastModelData& fcm, std::int32_t column, std::int32_t row, NwpProfile& profile)
{
    // All checks run before the first write, so a refusal leaves the profile unchanged.
    check_extraction(fcm, column, row, profile);
    const std::int32_t nlev = fcm.Grid.NLevels;

    profile.grid_x = column;
    profile.grid_y = row;

    // Results are ignored: an absent field leaves 0 in the profile member.
    extract_srf(fcm, 2, column, row, profile.surface_pressure);
    extract_srf(fcm, 1, column, row, profile.surface_height);
    extract_srf(fcm, 11, column, row, profile.wind_u);
    extract_srf(fcm, 12, column, row, profile.wind_v);
    extract_srf(fcm, 10, column, row, profile.tcwv);

    // Pressure must be filled before the surface-level scan below, which reads it.
    extract_atm(fcm, 2, column, row, levels_of(profile.P));
    extract_atm(fcm, 3, column, row, levels_of(profile.T));
    extract_atm(fcm, 1, column, row, levels_of(profile.z));

    // The surface level: the level just above the last one whose pressure does not
    // exceed the surface pressure. When that last level is level 1 there is no level
    // above it inside the column, and level 1 is the nearest.
    std::int32_t last = 0;
    // Every level is scanned rather than stopping at the first deeper one. Example: pressures 100,
    // 300, 500, 700, 900, 1000 hPa and surface pressure 950 give last = 5 and s = 4; surface
    // pressure 50 gives last = 0 and s = 6. With no levels, s is 0.
    for (std::int32_t k = 1; k <= nlev; ++k)
        if (profile.surface_pressure >= profile.P(k)) last = k;
    const std::int32_t s = last >= 2 ? last - 1 : (last == 1 ? 1 : nlev);

    // A negative absorber count is treated as none.
    const std::int32_t nabs = std::max(fcm.NAbs, 0);
    profile.n_absorbers = nabs;
    // Every id slot is copied whatever the count, so unused slots mirror the model's list too.
    for (std::int32_t k = 1; k <= HeskGlobals::Hesk_Max_Absorbers; ++k) profile.absorber_id(k) = fcm.Abs_ID(k);
    for (std::int32_t k = 1; k <= nabs; ++k) {
        std::int32_t atm_code = 0;
        std::int32_t srf_code = 0;
        // Code 0, left for other ids, fails valid_code, so extract_atm returns at once without
        // zeroing. The absorber's level amounts and unit then stay from the previous grid point.
        switch (fcm.Abs_ID(k)) {
            case 1:  // water vapour
                atm_code = 4;
                srf_code = 9;
                break;
            case 2:  // ozone
                atm_code = 5;
                break;
            case 3:
                atm_code = 6;
                break;
            default:
                break;
        }
        if (extract_atm(fcm, atm_code, column, row, levels_of(profile.A(k))))
            profile.absorber_units(k) = registered_unit(fcm.Atm_Index, fcm.Atm_Units, atm_code, fcm.Abs_Units(k));
        // Only water vapour has a surface field. For the others srf_code 0 fails, so the surface
        // amount falls back to the level-s amount just extracted.
        if (extract_srf(fcm, srf_code, column, row, profile.absorber_sfc(k))) {
            profile.absorber_sfc_units(k) =
                registered_unit(fcm.Srf_Index, fcm.Srf_Units, srf_code, profile.absorber_units(k));
        } else {
            // With s = 0, at_level gives 0 instead of indexing the array.
            profile.absorber_sfc(k) = at_level(profile.A(k), s);
            profile.absorber_sfc_units(k) = profile.absorber_units(k);
        }
    }

    if (fcm.NAerosol < 1) {
        profile.n_aerosols = 0;
    } else {
        profile.n_aerosols = fcm.NAerosol;
        for (std::int32_t k = 1; k <= HeskGlobals::Hesk_Max_Aerosols; ++k) profile.aerosol_id(k) = fcm.Aerosol_ID(k);
        // Sized to the pressure array, which check_extraction already proved holds at least
        // NLevels values, so extract_atm's length check passes.
        const std::int64_t levels = held(profile.P);
        for (std::int32_t k = 1; k <= fcm.NAerosol; ++k) {
            const std::int32_t t = fcm.Aerosol_ID(k);
            Level& amounts = profile.aerosol(k);
            // Reallocates only when the size differs, so after the first grid point the existing
            // arrays are reused.
            if (held(amounts) != levels) amounts.allocate(levels);
            extract_atm(fcm, 10 + t, column, row, levels_of(amounts));
            extract_srf(fcm, 19 + t, column, row, profile.aerosol_sfc(k));
            profile.aerosol_units(k) = fcm.Aerosol_Units(k);
        }
    }

    // Comes after the surface-level scan because the fallback reads level s of the temperature
    // just extracted.
    if (!extract_srf(fcm, 6, column, row, profile.temp_2m)) profile.temp_2m = at_level(profile.T, s);

    // Absent geometry grids leave the previous grid point's values in the profile.
    if (fcm.SatZA.allocated()) profile.sat_zenith = fcm.SatZA(column, row);
    if (fcm.SolZA.allocated()) profile.sol_zenith = fcm.SolZA(column, row);
    if (fcm.RelAz.allocated()) profile.rel_azimuth = fcm.RelAz(column, row);
    if (fcm.Lat.allocated()) profile.latitude = fcm.Lat(column, row);
    if (fcm.Lon.allocated()) profile.longitude = fcm.Lon(column, row);

    // Surface type must be set before the surface temperature and wind speed steps, since both
    // choose by it.
    if (fcm.Surface_Type.allocated())
        profile.surface_type = fcm.Surface_Type(column, row);
    else
        profile.surface_type = profile.surface_height == 0.0f ? 1 : 0;
    profile.land_class = fcm.Land_Class.allocated() ? fcm.Land_Class(column, row) : 0;

    // When no candidate field is present the code is -1, extract_srf rejects it without writing,
    // and surface_temp keeps its previous value.
    extract_srf(fcm, get_surftemp_index(fcm, profile.surface_type), column, row, profile.surface_temp);

    if (!extract_srf(fcm, 13, column, row, profile.wind_speed))
        profile.wind_speed = profile.surface_type == 1 ? kSeaWindSpeed : 0.0f;
}

void set_default_profile_pressure(ProfileDefaults& defaults, std::span<const float> pressures)
{
    defaults.default_pressure.allocate(static_cast<std::int64_t>(pressures.size()));
    // The freshly allocated array has exactly pressures.size() elements, so the copy fills it
    // completely.
    std::copy(pressures.begin(), pressures.end(), defaults.default_pressure.begin());
}

namespace {

template <typename A>
void free_if_present(A& grid)
{
    // Deallocation is attempted only on allocated grids.
    if (grid.allocated()) grid.deallocate();
}

}  // namespace

std::int32_t free_forecast_model(ForecastModelData& fcm)
{
    free_if_present(fcm.Lat);
    free_if_present(fcm.Lon);
    free_if_present(fcm.SatZA);
    free_if_present(fcm.SolZA);
    free_if_present(fcm.RelAz);
    free_if_present(fcm.Surface_Type);
    free_if_present(fcm.Land_Class);
    // Both kinds are released for every code, registered or not; the registry itself is left for
    // the caller to reuse.
    for (int code = 1; code <= HeskGlobals::Hesk_Max_Fields; ++code) {
        free_if_present(fcm.Srf(code));
        free_if_present(fcm.Atm(code));
    }
    return 0;
}

}  // namespace HeskForecastModel
