/*
 * Fills one channel's surface-optics record for a visible water surface that reflects evenly in
 * all directions. The forward routine looks up the water emissivity at the channel wavelength in
 * the shared reflectance table and spreads 1 - e over every pair of angles in use. The
 * tangent-linear and adjoint routines only zero their own records and do not read the forward
 * record.
 */
#include "srt/SRT_VIS_Water_SfcOptics.hpp"

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_surface_ir_emissivity.hpp"

namespace SRT_VIS_Water_SfcOptics {

namespace emis = SRT_surface_ir_emissivity;

std::int32_t compute_vis_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                         const SRT_Surface_Define::SRT_Surface&,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t SensorIndex,
                                         std::int32_t ChannelIndex, SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         std::optional<std::string_view> Message_Log)
{
    // An angle count that is negative or larger than the arrays is refused before any element is
    // written, so on failure the record is unchanged.
    if (!emis::angles_fit(SfcOptics)) {
        Message_Handler::display_message("Compute_VIS_Water_SfcOptics",
                                         "Angle count " + hesk::fmt::I(SfcOptics.n_Angles, 0) +
                                             " does not fit the surface optics record",
                                         Message_Handler::FAILURE, Message_Log);
        return Message_Handler::FAILURE;
    }
    double e = 0.0;
    // Water is table type 1, which is always inside 1..24, so this lookup cannot fail and its
    // status is not checked.
    emis::surface_ir_emissivity_bytype(emis::channel_wavelength(Coeffs, SensorIndex, ChannelIndex), e,
                                       emis::WATER_TABLE_TYPE);
    const double r = 1.0 - e;
    // Every row of Direct_Reflectivity is set, whether or not the channel has the solar flag.
    for (std::int32_t j = 1; j <= SfcOptics.Direct_Reflectivity.size(1); ++j) SfcOptics.Direct_Reflectivity(j, 1) = r;
    const std::int32_t n = SfcOptics.n_Angles;
    for (std::int32_t i = 1; i <= n; ++i) {
        SfcOptics.Emissivity(i, 1) = e;
        // With e = 0.95 and Weight(i) = 0.2, every entry of column i is 0.05 x 0.2 = 0.01.
        for (std::int32_t j = 1; j <= n; ++j) SfcOptics.Reflectivity(j, 1, i, 1) = r * SfcOptics.Weight(i);
    }
    return Message_Handler::SUCCESS;
}

std::int32_t compute_vis_water_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface&,
                                            const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                            const SRT_Surface_Define::SRT_Surface&,
                                            const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t,
                                            std::int32_t, SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                            std::optional<std::string_view>)
{
    // The result depends only on the channel wavelength, which is not perturbed, so Surface_TL
    // plays no part.
    emis::clear_sfcoptics_linear(SfcOptics_TL);
    return Message_Handler::SUCCESS;
}

std::int32_t compute_vis_water_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface&,
                                            const SRT_SfcOptics_Define::SRT_SfcOptics&,
                                            SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                            const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t,
                                            std::int32_t, SRT_Surface_Define::SRT_Surface&,
                                            std::optional<std::string_view>)
{
    // Surface_AD is left untouched.
    emis::clear_sfcoptics_linear(SfcOptics_AD);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_VIS_Water_SfcOptics
