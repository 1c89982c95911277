/*
 * Infrared optics of a snow surface for one channel. The forward checks the snow type, maps it
 * through type_map and lets specular_sfcoptics fill the record from the coefficients of the given
 * sensor and channel. The tangent-linear and adjoint forms take no surface input into account:
 * each only hands its own output record to clear_sfcoptics_linear and reports success, so no snow
 * perturbation reaches or leaves the optics.
 */
#include "srt/SRT_IR_Snow_SfcOptics.hpp"

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_surface_ir_emissivity.hpp"

namespace SRT_IR_Snow_SfcOptics {

namespace {
constexpr std::string_view kRoutine = "Compute_IR_Snow_SfcOptics";
}

std::int32_t compute_ir_snow_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t SensorIndex,
                                      std::int32_t ChannelIndex, SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                      std::int32_t&, std::optional<std::string_view> Message_Log)
{
    // Snow types count from 1. A type of 0, a negative type, or one past N_VALID_SNOW_TYPES is
    // reported and returned as FAILURE before the record is written.
    if (Surface.Snow_Type < 1 || Surface.Snow_Type > SRT_Surface_Define::N_VALID_SNOW_TYPES) {
        Message_Handler::display_message(kRoutine, "Invalid snow surface type " + hesk::fmt::I(Surface.Snow_Type, 0),
                                         Message_Handler::FAILURE, Message_Log);
        return Message_Handler::FAILURE;
    }
    const std::int32_t t = SRT_surface_ir_emissivity::type_map(Surface.Snow_Type);
    return SRT_surface_ir_emissivity::specular_sfcoptics(Coeffs, SensorIndex, ChannelIndex, t, SfcOptics, kRoutine,
                                                         Message_Log);
}

std::int32_t compute_ir_snow_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                         const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t&,
                                         std::optional<std::string_view>)
{
    // Only SfcOptics_TL is used; every other argument, the perturbed surface included, is ignored.
    SRT_surface_ir_emissivity::clear_sfcoptics_linear(SfcOptics_TL);
    return Message_Handler::SUCCESS;
}

std::int32_t compute_ir_snow_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                         SRT_Surface_Define::SRT_Surface&, std::int32_t&,
                                         std::optional<std::string_view>)
{
    // Only SfcOptics_AD is used, so Surface_AD gains nothing from snow optics.
    SRT_surface_ir_emissivity::clear_sfcoptics_linear(SfcOptics_AD);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_IR_Snow_SfcOptics
