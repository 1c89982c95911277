/*
 * Fills the sea-ice optics record for one channel by running the emissivity model that the sensor
 * data's WMO sensor id selects, at each angle of the record, then writing the specular
 * emissivities and reflectivities through the shared utility. The brightness-temperature check
 * runs first, so a record whose sensor data are too short is left untouched. The tangent-linear
 * and adjoint forms only zero their records, so no perturbation reaches or leaves the surface.
 */
#include "srt/SRT_MW_Ice_SfcOptics.hpp"

#include "srt/PRAVEL_AMSRE_SICEEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SICEEM_Module.hpp"
#include "srt/PRAVEL_MHS_SICEEM_Module.hpp"
#include "srt/PRAVEL_SSMIS_SeaIceEM_Module.hpp"
#include "srt/PRAVEL_SSMI_SIceEM_Module.hpp"
#include "srt/SRT_MW_SfcOptics_Utility.hpp"

namespace SRT_MW_Ice_SfcOptics {
namespace {
namespace U = SRT_MW_SfcOptics_Utility;
constexpr std::string_view kRoutine = "Compute_MW_Ice_SfcOptics";
// Both polarisations get this value at every angle and frequency for any id without a case below.
// That includes the single-channel id 623, because the ice path's check asks for no channel for
// it.
constexpr double kDefaultEmissivity = 0.92;
}  // namespace

std::int32_t compute_mw_ice_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                     const SRT_Surface_Define::SRT_Surface& Surface,
                                     const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                     std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                     SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::int32_t&,
                                     std::optional<std::string_view> Message_Log)
{
    // The snow flag is false here. For example, AMSU-A needs channel 15, so sensor data holding 12
    // brightness temperatures give FAILURE here before anything is written.
    if (const std::int32_t s = U::check_tb(Surface, false, kRoutine, Message_Log); s != Message_Handler::SUCCESS)
        return s;
    const double f = U::channel_frequency(Coeffs, SensorIndex, ChannelIndex);
    const double zenith = U::sensor_zenith_angle(GeometryInfo);
    const double Ti = Surface.Ice_Temperature, thickness = Surface.Ice_Thickness;
    const std::int32_t id = Surface.SensorData.WMO_Sensor_Id;
    // This is null only when Tb is unallocated. Every case below that reads tb asks check_tb for
    // at least channel 2, so tb is non-null wherever it is used.
    const double* tb = Surface.SensorData.Tb.allocated() ? Surface.SensorData.Tb.data() : nullptr;
    // The lambda runs once per angle in use. The models take the horizontal output before the
    // vertical, so each call passes eh before ev.
    U::write_specular(SfcOptics, [&](std::int32_t i, double& ev, double& eh) {
        const double a = SfcOptics.Angle(i);
        // Inputs a model replaces are replaced on copies.
        double t_ice = Ti, d = thickness;
        switch (id) {
        case U::WMO_MHS: PRAVEL_MHS_SICEEM_Module::pravel_iceem_mhs(zenith, a, f, Ti, tb, eh, ev); break;
        case U::WMO_AMSRE: {
            const auto tv = U::pick(Surface, U::amsre_v_index), th = U::pick(Surface, U::amsre_h_index);
            PRAVEL_AMSRE_SICEEM_Module::pravel_amsre_ssiceem(f, a, tv.data(), th.data(), Ti, t_ice, eh, ev);
            break;
        }
        case U::WMO_AMSUA: {
            const auto tba = U::pick(Surface, U::amsua_index);
            // AMSU-A fills the first brightness-temperature slot with its four picked channels and
            // the second with missing values; the AMSU-B case below swaps the two.
            PRAVEL_AMSU_SICEEM_Module::pravel_iceem_amsu(zenith, a, f, t_ice, tba.data(), U::not_used.data(), eh, ev);
            break;
        }
        case U::WMO_AMSUB:
            PRAVEL_AMSU_SICEEM_Module::pravel_iceem_amsu(zenith, a, f, t_ice, U::not_used.data(), tb, eh, ev);
            break;
        case U::WMO_SSMI: PRAVEL_SSMI_SIceEM_Module::pravel_ssmi_siceem(f, a, Ti, tb, d, eh, ev); break;
        case U::WMO_SSMIS: {
            const auto t8 = U::pick(Surface, U::ssmis_index);
            PRAVEL_SSMIS_SeaIceEM_Module::pravel_ssmis_iceem(f, a, Ti, t8.data(), d, eh, ev);
            break;
        }
        default: ev = eh = kDefaultEmissivity; break;
        }
    });
    return Message_Handler::SUCCESS;
}

std::int32_t compute_mw_ice_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface&,
                                        const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                        const SRT_Surface_Define::SRT_Surface&,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t&,
                                        std::optional<std::string_view>)
{
    // Every emissivity and reflectivity entry becomes 0, whatever the record held before.
    U::clear_linear(SfcOptics_TL);
    return Message_Handler::SUCCESS;
}

std::int32_t compute_mw_ice_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface&,
                                        const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                        SRT_Surface_Define::SRT_Surface&, std::int32_t&,
                                        std::optional<std::string_view>)
{
    U::clear_linear(SfcOptics_AD);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_MW_Ice_SfcOptics
