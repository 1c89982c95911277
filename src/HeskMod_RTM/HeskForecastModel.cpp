/*
 * Frees each forecast-model grid that is allocated: the per-grid-point geometry and surface grids,
 * then the surface and atmospheric grids of each field code from 1 to Hesk_Max_Fields. Absent
 * grids are skipped, so a second call finds nothing to free.
 */
#include "HeskMod_RTM/HeskForecastModel.hpp"

namespace HeskForecastModel {

namespace {

template <typename A>
void free_if_present(A& grid)
{
    if (grid.allocated()) grid.deallocate();
}

}  // namespace

std::int32_t free_forecast_model(HeskGlobals::ForecastModelData& fcm)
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
