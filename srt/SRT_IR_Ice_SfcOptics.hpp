// Infrared and visible optics of an ice surface for one channel: a specular surface whose
// emissivity is 1 - the ice reflectance spectrum at the channel's wavelength, the same
// for every ice type.
//
// The forward writes Emissivity(i,1) and Reflectivity(i,1,i,1) for the angles in use
// (every other reflectivity entry 0) and, for a channel with the solar flag, the direct
// reflectivity 1 - e in every row. Nothing the optics depend on is perturbed: the
// tangent-linear and adjoint forms set their record's emissivity, reflectivity and
// direct reflectivity to zero and touch nothing else. Variables is the operation's
// member of the surface-optics work record; it holds nothing.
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

namespace SRT_IR_Ice_SfcOptics {

std::int32_t compute_ir_ice_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::int32_t& Variables,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t compute_ir_ice_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t& Variables,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t compute_ir_ice_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_Surface_Define::SRT_Surface& Surface_AD, std::int32_t& Variables,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_IR_Ice_SfcOptics
