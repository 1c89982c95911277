/*
 * Fills the land optics record for one channel. Each angle in use gets a vertical and a horizontal
 * emissivity, either the fixed high-frequency value or the canopy-over-soil model's, and the
 * shared utility writes them as a specular surface. No brightness temperatures are read, so there
 * is no sensor-data check and the forward never fails. The tangent-linear and adjoint forms only
 * zero their records.
 */
#include "srt/SRT_MW_Land_SfcOptics.hpp"

#include "srt/Message_Handler.hpp"
#include "srt/PRAVEL_LandEM_Module.hpp"
#include "srt/SRT_MW_SfcOptics_Utility.hpp"

namespace SRT_MW_Land_SfcOptics {
namespace {
constexpr double kHighFrequency = 80.0;  // GHz: fixed emissivity from here
constexpr double kHighEmissivity = 0.95;
}  // namespace

std::int32_t compute_mw_land_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t SensorIndex,
                                      std::int32_t ChannelIndex, SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                      std::int32_t&, std::optional<std::string_view>)
{
    const double f = SRT_MW_SfcOptics_Utility::channel_frequency(Coeffs, SensorIndex, ChannelIndex);
    SRT_MW_SfcOptics_Utility::write_specular(SfcOptics, [&](std::int32_t i, double& ev, double& eh) {
        // The test uses >=, so a channel at exactly 80 GHz already takes 0.95, and its diagonal
        // reflectivities become 0.05.
        if (f >= kHighFrequency) {
            ev = eh = kHighEmissivity;
            return;
        }
        // The angle comes from the record at index i; the geometry argument is never read. The 0.0
        // fills the slot where the snow path passes its snow depth. The model writes horizontal
        // before vertical.
        PRAVEL_LandEM_Module::pravel_landem(SfcOptics.Angle(i), f, Surface.Soil_Moisture_Content,
                                            Surface.Vegetation_Fraction, Surface.Soil_Temperature,
                                            Surface.Land_Temperature, 0.0, eh, ev);
    });
    return Message_Handler::SUCCESS;
}

// Every argument except SfcOptics_TL is ignored, Surface_TL included.
std::int32_t compute_mw_land_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                         const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t&,
                                         std::optional<std::string_view>)
{
    SRT_MW_SfcOptics_Utility::clear_linear(SfcOptics_TL);
    return Message_Handler::SUCCESS;
}

std::int32_t compute_mw_land_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                         SRT_Surface_Define::SRT_Surface&, std::int32_t&,
                                         std::optional<std::string_view>)
{
    SRT_MW_SfcOptics_Utility::clear_linear(SfcOptics_AD);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_MW_Land_SfcOptics
