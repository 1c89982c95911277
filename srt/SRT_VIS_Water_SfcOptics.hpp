// Visible optics of a water surface for one channel: a Lambertian surface whose
// emissivity e is 1 - the water reflectance spectrum at the channel's wavelength.
// Emissivity(i,1) = e and Reflectivity(j,1,i,1) = (1 - e) x Weight(i) for the angles in
// use (light from every quadrature angle i is spread over every angle j), and the
// direct reflectivity 1 - e in every row whatever the channel's solar flag. Nothing
// the optics depend on is perturbed: the tangent-linear and adjoint forms set their
// record's emissivity, reflectivity and direct reflectivity to zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_VIS_Water_SfcOptics {

std::int32_t compute_vis_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                         const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t compute_vis_water_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface& Surface,
                                            const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                            const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                            const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                            std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                            SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                            std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t compute_vis_water_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface& Surface,
                                            const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                            SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                            const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                            std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                            SRT_Surface_Define::SRT_Surface& Surface_AD,
                                            std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_VIS_Water_SfcOptics
