/*
 * Fills the snow optics record for one channel, choosing the emissivity model by the sensor data's
 * WMO sensor id and writing the pair at each angle as a specular surface through the shared
 * utility. The brightness-temperature check runs first with the snow flag set, so the
 * single-channel id must hold at least channel 1. Ids without a model fall back to the land model
 * run as bare snow, or to a fixed value from 80 GHz. The tangent-linear and adjoint forms only
 * zero their records.
 */
#include "srt/SRT_MW_Snow_SfcOptics.hpp"

#include "srt/PRAVEL_AMSRE_SNOWEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SnowEM_Module.hpp"
#include "srt/PRAVEL_LandEM_Module.hpp"
#include "srt/PRAVEL_MHS_SnowEM_Module.hpp"
#include "srt/PRAVEL_SSMIS_SnowEM_Module.hpp"
#include "srt/PRAVEL_SSMI_SnowEM_Module.hpp"
#include "srt/SRT_MW_SfcOptics_Utility.hpp"

namespace SRT_MW_Snow_SfcOptics {
namespace {
namespace U = SRT_MW_SfcOptics_Utility;
constexpr std::string_view kRoutine = "Compute_MW_Snow_SfcOptics";
constexpr double kHighFrequency = 80.0;  // GHz: fixed emissivity from here without a model
// Only the fallback for ids without a case uses this; the sensor models run at any frequency.
constexpr double kHighEmissivity = 0.9;

// Snow emissivity from the first channel's brightness temperature: the ratio of what
// the surface emits to what a black body of the snow temperature would, held within
// [0.6, 1]; 0.855 when either temperature is implausible.
double single_channel(double Ts, double Tb1)
{
    // The negated form also sends NaN inputs to 0.855, since every comparison with NaN is false.
    if (!(Ts > 100.0 && Tb1 > 50.0)) return 0.855;
    // The denominator is 0.65 Ts. For example, with Ts 260 K and Tb1 230 K, (230 - 91) / 169 gives
    // about 0.82. With Tb1 100 K the result is about 0.05, which the next lines raise to 0.6.
    double e = (Tb1 - 0.35 * Ts) / (Ts - 0.35 * Ts);
    if (e > 1.0) e = 1.0;
    if (e < 0.6) e = 0.6;
    return e;
}
}  // namespace

std::int32_t compute_mw_snow_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::int32_t&,
                                      std::optional<std::string_view> Message_Log)
{
    // The snow flag is true: the single-channel id 623 needs channel 1 here, which the ice path
    // does not ask for.
    if (const std::int32_t s = U::check_tb(Surface, true, kRoutine, Message_Log); s != Message_Handler::SUCCESS)
        return s;
    const double f = U::channel_frequency(Coeffs, SensorIndex, ChannelIndex);
    const double zenith = U::sensor_zenith_angle(GeometryInfo);
    const double Ts = Surface.Snow_Temperature, depth = Surface.Snow_Depth;
    const std::int32_t id = Surface.SensorData.WMO_Sensor_Id;
    // Every case that passes tb needs at least channel 2, so check_tb has already failed the
    // record wherever tb would be null there.
    const double* tb = Surface.SensorData.Tb.allocated() ? Surface.SensorData.Tb.data() : nullptr;
    U::write_specular(SfcOptics, [&](std::int32_t i, double& ev, double& eh) {
        const double a = SfcOptics.Angle(i);
        switch (id) {
        case U::WMO_MHS: PRAVEL_MHS_SnowEM_Module::pravel_snowem_mhs(zenith, a, f, Ts, tb, eh, ev); break;
        case U::WMO_AMSRE: {
            const auto tv = U::pick(Surface, U::amsre_v_index), th = U::pick(Surface, U::amsre_h_index);
            double t_snow = Ts;  // the model may replace it: a copy
            PRAVEL_AMSRE_SNOWEM_Module::pravel_amsre_snow(f, a, tv.data(), th.data(), Ts, t_snow, eh, ev);
            break;
        }
        case U::WMO_AMSUA: {
            const auto tba = U::pick(Surface, U::amsua_index);
            // AMSU-A fills the first brightness-temperature slot with its four picked channels and
            // the second with missing values; the AMSU-B case swaps them.
            PRAVEL_AMSU_SnowEM_Module::pravel_amsu_snowem(zenith, a, f, depth, Ts, tba.data(), U::not_used.data(), eh,
                                                         ev);
            break;
        }
        case U::WMO_AMSUB:
            PRAVEL_AMSU_SnowEM_Module::pravel_amsu_snowem(zenith, a, f, depth, Ts, U::not_used.data(), tb, eh, ev);
            break;
        case U::WMO_SSMI: {
            double d = depth;  // limited by the model: a copy
            PRAVEL_SSMI_SnowEM_Module::pravel_ssmi_snowem(f, a, Ts, tb, d, eh, ev);
            break;
        }
        case U::WMO_SSMIS: {
            const auto t8 = U::pick(Surface, U::ssmis_index);
            PRAVEL_SSMIS_SnowEM_Module::pravel_ssmis_snowem(f, a, Ts, t8.data(), depth, eh, ev);
            break;
        }
        // Tb(1) is read directly; the check above guarantees it exists. Both polarisations at
        // every angle get the same value.
        case U::WMO_SINGLE_CHANNEL: ev = eh = single_channel(Ts, Surface.SensorData.Tb(1)); break;
        default:
            if (f >= kHighFrequency)
                ev = eh = kHighEmissivity;
            else
                PRAVEL_LandEM_Module::pravel_landem(a, f, -99.9, -99.9, Ts, Ts, depth, eh, ev);
            break;
        }
    });
    return Message_Handler::SUCCESS;
}

std::int32_t compute_mw_snow_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                         const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t&,
                                         std::optional<std::string_view>)
{
    U::clear_linear(SfcOptics_TL);
    return Message_Handler::SUCCESS;
}

std::int32_t compute_mw_snow_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                         SRT_Surface_Define::SRT_Surface&, std::int32_t&,
                                         std::optional<std::string_view>)
{
    U::clear_linear(SfcOptics_AD);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_MW_Snow_SfcOptics
