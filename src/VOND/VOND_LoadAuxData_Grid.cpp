// Forecast fields from the forecast and the surface GRID file.
#include "VOND/VOND_LoadAuxData.hpp"

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"

namespace VOND_LoadAuxData {

std::int32_t imago_load_aux_data(const SatelliteInfo& /*sat*/, const ImageData& /*image*/, AuxData& /*aux*/,
                                 AuxLoadState& /*state*/, std::optional<std::int32_t> /*levels26*/)
{
    HeskErrorHandler::hesk_critical(true, "GRID forecast fields not yet available", "IMAGO_Load_Aux_Data",
                                    "VOND/VOND_LoadAuxData");
    return 0;
}

}  // namespace VOND_LoadAuxData
