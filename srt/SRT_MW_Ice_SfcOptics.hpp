// Microwave optics of a sea-ice surface for one channel at the angles of the record,
// vertical (Stokes component 1) and horizontal (component 2), chosen by the WMO sensor
// id of the surface's sensor data: the sensor models that estimate the emissivity from
// the sensor's own brightness temperatures (MHS 203, AMSR-E 345, AMSU-A 570, AMSU-B
// 574, SSM/I 905, SSMIS 908), otherwise 0.92 at every frequency. The surface is
// specular: diagonal reflectivities 1 - e, every other entry 0.
//
// The models work on copies of the surface's values: the caller's record is never
// changed. A sensor-data Tb array shorter than the highest channel the chosen model
// reads gives FAILURE with a message naming that channel.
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

namespace SRT_MW_Ice_SfcOptics {

std::int32_t compute_mw_ice_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::int32_t& Variables,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

// Nothing the optics depend on is perturbed: the emissivity and reflectivity
// perturbations are 0.
std::int32_t compute_mw_ice_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t& Variables,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

// Clears the emissivity and reflectivity adjoints; adds nothing to Surface_AD.
std::int32_t compute_mw_ice_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_Surface_Define::SRT_Surface& Surface_AD, std::int32_t& Variables,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_MW_Ice_SfcOptics
