// Microwave optics of a land surface for one channel at the angles of the record,
// vertical (Stokes component 1) and horizontal (component 2): below 80 GHz the
// two-stream canopy-over-soil model (soil moisture, vegetation fraction, soil and land
// temperatures, no snow), from 80 GHz up 0.95. The surface is specular: the diagonal
// reflectivities are 1 - e and every other reflectivity entry is 0. Always SUCCESS.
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

namespace SRT_MW_Land_SfcOptics {

std::int32_t compute_mw_land_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::int32_t& Variables,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

// Nothing the optics depend on is perturbed: the emissivity and reflectivity
// perturbations are 0.
std::int32_t compute_mw_land_sfcoptics_tl(const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, std::int32_t& Variables,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

// Clears the emissivity and reflectivity adjoints; adds nothing to Surface_AD.
std::int32_t compute_mw_land_sfcoptics_ad(const SRT_Surface_Define::SRT_Surface& Surface,
                                         const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                         SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                         std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                         SRT_Surface_Define::SRT_Surface& Surface_AD, std::int32_t& Variables,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_MW_Land_SfcOptics
