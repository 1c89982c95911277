// The forecast-field registry of the forecast model and the release of its grids.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskForecastModel {

// Release every per-grid-point grid of the forecast model that is present (latitude,
// longitude, satellite and solar zenith, relative azimuth, surface type, land-cover
// class) and every two- and three-dimensional field grid that is present. The
// registry counts, slots and code maps are left as they are. Writes nothing; result 0.
std::int32_t free_forecast_model(HeskGlobals::ForecastModelData& fcm);

}  // namespace HeskForecastModel
