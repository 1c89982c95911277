#include "HeskMod_Initialize/HeskForecastModel.hpp"

#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

namespace HeskForecastModel {

namespace {

using HeskGlobals::Hesk_Max_Fields;

constexpr std::size_t kNameLength = 64;
constexpr char module_name[] = "HeskMod_RTM/HeskForecastModel";

bool valid_code(std::int32_t code) { return code >= 1 && code <= Hesk_Max_Fields; }

// One registry: the count and the per-slot lists of one kind of field.
struct Registry {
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
    reg.count = n;
    reg.codes(n) = code;
    reg.units(n) = unit;
    reg.index(code) = n;
    if (source) reg.levels(n) = *source;
    if (name) {
        std::string s(name->substr(0, kNameLength));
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
    return valid_code(code) && fcm.Srf_Index(code) > 0;
}

bool extract_srf(const ForecastModelData& fcm, std::int32_t code, std::int32_t column, std::int32_t row, float& value)
{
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
    HeskErrorHandler::hesk_critical(nlev > 0 && levels.size() < static_cast<std::size_t>(nlev),
                                    "Level array shorter than the forecast model's level count", "Extract_Atm",
                                    module_name);
    for (std::int32_t k = 0; k < nlev; ++k) levels[static_cast<std::size_t>(k)] = 0.0f;
    const auto& grid = fcm.Atm(code);
    if (!grid.allocated()) return false;
    for (std::int32_t k = 1; k <= nlev; ++k) levels[static_cast<std::size_t>(k - 1)] = grid(column, row, k);
    return true;
}

std::int32_t get_surftemp_index(const ForecastModelData& fcm, std::int32_t surface_type)
{
    const std::int32_t first = surface_type == 1 ? 7 : 8;
    for (std::int32_t code : {first, 5, 4})
        if (fcm.Srf(code).allocated()) return code;
    return -1;
}

namespace {

template <typename A>
void free_if_present(A& grid)
{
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
    for (int code = 1; code <= HeskGlobals::Hesk_Max_Fields; ++code) {
        free_if_present(fcm.Srf(code));
        free_if_present(fcm.Atm(code));
    }
    return 0;
}

}  // namespace HeskForecastModel
