// The loader: forecast state at the image time into the forecast-field registry.
#include "VOND/BOM_LoadAuxData.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "VOND/VOND_GetAncilliaryData.hpp"

namespace BOM_LoadAuxData {

namespace {

using HeskErrorHandler::hesk_critical;

// These two names identify the module and routine in every hesk_critical report made here.
constexpr char kModule[] = "VOND_LoadAuxData";
constexpr char kRoutine[] = "BOM_NetCDF_Load_Aux_Data";

// Unit codes of the shared unit table.
constexpr std::int32_t kUnitK = 4;
constexpr std::int32_t kUnitHPa = 7;
constexpr std::int32_t kUnitM = 10;
constexpr std::int32_t kUnitMs = 17;
constexpr std::int32_t kUnitKgM2 = 18;
constexpr std::int32_t kUnitPercent = 19;

// The registry code under which the derived 10 m wind speed is stored.
constexpr std::int32_t kWindSpeedCode = 13;
constexpr float kStrongWind = 25.0f;   // m/s
constexpr float kCappedSpeed = 8.0f;   // m/s, when both components exceed kStrongWind

// A field's registry code, its unit code from the table above, and the label used in its
// allocation message.
struct FieldSlot {
    std::int32_t code;
    std::int32_t unit;
    const char* name;
};

// Move a field of the state into the registry's grid of its code and register it.
template <int Rank>
void store(hesk::List<hesk::Array<float, Rank>, HeskGlobals::Hesk_Max_Fields>& grids, hesk::Array<float, Rank>& values,
           const FieldSlot& f)
{
    // The registry's grids are indexed by field code; any grid already held under the code is
    // released before the state's grid replaces it.
    auto& grid = grids(f.code);
    if (grid.allocated()) grid.deallocate();
    // A state field that was never allocated is reported as an allocation failure under the
    // field's name.
    hesk_critical(!values.allocated(), std::string("Allocating ") + f.name, kRoutine, kModule);
    grid = std::move(values);
}

}  // namespace

void bom_netcdf_load_aux_data(const SatelliteInfo& /*sat*/, const ImageData& image, AuxData& aux,
                              VOND_OzoneClimatology::OzoneTop& top)
{
    auto& fcm = aux.Model;
    const auto& st = image.Start_Time;
    // The image start time as a decimal hour, so 6:30:00.000 gives 6.5.
    const float t = static_cast<float>(st.hour) + static_cast<float>(st.minute) * (1.0f / 60.0f) +
                    static_cast<float>(st.seconds) * (1.0f / 3600.0f) +
                    static_cast<float>(st.sec1000) * (1.0f / 3600000.0f);

    GaspState s;
    bom_netcdf_model_read(aux, st.year, st.daynum, t, false, s);

    // The ancillary step receives the land mask and the longitude and latitude axes, viewed as
    // spans of nlon and nlat values.
    VOND_GetAncilliaryData::imago_get_ancilliary_data(
        aux, image, &s.land_mask, std::span<const float>(s.lon.data(), static_cast<std::size_t>(s.nlon)),
        std::span<const float>(s.lat.data(), static_cast<std::size_t>(s.nlat)));

    // The read state must match the grid descriptor in columns, rows and levels before its grids
    // are adopted as the registry's.
    hesk_critical(s.nlon != fcm.Grid.NCols || s.nlat != fcm.Grid.NRows || s.nlev != fcm.Grid.NLevels,
                  "3D dimensions mismatch with .INF file", kRoutine, kModule);

    // The state's grids have the descriptor's sizes now: they become the registry's.
    const std::array<std::pair<FieldSlot, hesk::Array<float, 3>*>, 4> atm = {{
        {{2, kUnitHPa, "P 3D"}, &s.pressure},
        {{3, kUnitK, "T 3D"}, &s.temperature},
        {{4, kUnitPercent, "WV 3D"}, &s.humidity},
        {{1, kUnitM, "Height 3D"}, &s.height},
    }};
    for (const auto& [f, values] : atm) {
        store(fcm.Atm, *values, f);
        HeskForecastModel::register_3d_field(fcm, f.code, f.unit);
    }

    // Fills top with the ozone climatology of the image's month.
    VOND_OzoneClimatology::get_ozone_climatology(st.month, aux, top);

    hesk::Array<float, 2> orography;  // zero: the files' surface geopotential is not used
    hesk_critical(!hesk::try_allocate(orography, s.nlon, s.nlat), "Allocating Orography 2D", kRoutine, kModule);
    const std::array<std::pair<FieldSlot, hesk::Array<float, 2>*>, 6> srf = {{
        {{18, kUnitM, "z1000 2D"}, &s.z1000},
        {{1, kUnitM, "Orography 2D"}, &orography},
        {{5, kUnitK, "Tskin 2D"}, &s.sfc_temp},
        {{10, kUnitKgM2, "TCWV 2D"}, &s.tcwv},
        {{11, kUnitMs, "Wind-U 2D"}, &s.wind_u},
        {{12, kUnitMs, "Wind-V 2D"}, &s.wind_v},
    }};
    for (const auto& [f, values] : srf) {
        store(fcm.Srf, *values, f);
        HeskForecastModel::register_2d_field(fcm, f.code, f.unit);
    }

    // The wind speed grid is kept across loads; one of another size is made anew.
    auto& speed = fcm.Srf(kWindSpeedCode);
    // A grid of the right size is reused, because every cell is overwritten below.
    if (!speed.allocated() || speed.size(1) != s.nlon || speed.size(2) != s.nlat)
        hesk_critical(!hesk::try_allocate(speed, s.nlon, s.nlat), "Allocating 10m Wind", kRoutine, kModule);
    const auto& u = fcm.Srf(11);
    const auto& v = fcm.Srf(12);
    for (std::int32_t y = 1; y <= s.nlat; ++y) {
        for (std::int32_t x = 1; x <= s.nlon; ++x) {
            const float uu = u(x, y);
            const float vv = v(x, y);
            // Only components above +25 m/s take these branches: u 30, v 3 gives 3; u 30, v 30
            // gives 8; u 3, v 4 gives 5. A large negative component goes through the square root,
            // so u -30, v 0 gives 30.
            if (uu > kStrongWind && vv > kStrongWind) speed(x, y) = kCappedSpeed;
            else if (uu > kStrongWind) speed(x, y) = std::fabs(vv);
            else if (vv > kStrongWind) speed(x, y) = std::fabs(uu);
            else speed(x, y) = std::sqrt(uu * uu + vv * vv);
        }
    }
    // The speed is registered only after every cell has been written.
    HeskForecastModel::register_2d_field(fcm, kWindSpeedCode, kUnitMs);

    // Surface pressure goes to code 2 of the surface list, which is separate from code 2 of the
    // atmospheric list.
    store(fcm.Srf, s.sfc_pres, {2, kUnitHPa, "Psurf 2D"});
    HeskForecastModel::register_2d_field(fcm, 2, kUnitHPa);
}

}  // namespace BOM_LoadAuxData
