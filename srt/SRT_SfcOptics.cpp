#include "srt/SRT_SfcOptics.hpp"

#include "srt/Message_Handler.hpp"

namespace SRT_SfcOptics {

using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;

std::int32_t srt_compute_surfacet(const SRT_Surface& Surface, SRT_SfcOptics& SfcOptics)
{
    SfcOptics.Surface_Temperature =
        Surface.Land_Coverage * Surface.Land_Temperature + Surface.Water_Coverage * Surface.Water_Temperature +
        Surface.Snow_Coverage * Surface.Snow_Temperature + Surface.Ice_Coverage * Surface.Ice_Temperature;
    return Message_Handler::SUCCESS;
}

std::int32_t srt_compute_surfacet_tl(const SRT_Surface& Surface, const SRT_Surface& Surface_TL,
                                     SRT_SfcOptics& SfcOptics_TL)
{
    SfcOptics_TL.Surface_Temperature =
        Surface.Land_Coverage * Surface_TL.Land_Temperature + Surface.Water_Coverage * Surface_TL.Water_Temperature +
        Surface.Snow_Coverage * Surface_TL.Snow_Temperature + Surface.Ice_Coverage * Surface_TL.Ice_Temperature;
    return Message_Handler::SUCCESS;
}

std::int32_t srt_compute_surfacet_ad(const SRT_Surface& Surface, SRT_SfcOptics& SfcOptics_AD,
                                     SRT_Surface& Surface_AD)
{
    const double a = SfcOptics_AD.Surface_Temperature;
    Surface_AD.Land_Temperature += Surface.Land_Coverage * a;
    Surface_AD.Water_Temperature += Surface.Water_Coverage * a;
    Surface_AD.Snow_Temperature += Surface.Snow_Coverage * a;
    Surface_AD.Ice_Temperature += Surface.Ice_Coverage * a;
    SfcOptics_AD.Surface_Temperature = 0.0;
    return Message_Handler::SUCCESS;
}

std::int32_t srt_compute_sfcoptics(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Surface&,
                                   const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                   SRT_SfcOptics&, SRT_SOV&)
{
    Message_Handler::display_message("SRT_Compute_SfcOptics", "Surface optics models are not available",
                                     Message_Handler::FAILURE);
    return Message_Handler::FAILURE;
}

std::int32_t srt_compute_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Surface&,
                                      const SRT_SfcOptics&, SRT_SfcOptics&,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                      SRT_Surface&, SRT_SOV&)
{
    Message_Handler::display_message("SRT_Compute_SfcOptics_AD", "Surface optics models are not available",
                                     Message_Handler::FAILURE);
    return Message_Handler::FAILURE;
}

}  // namespace SRT_SfcOptics
