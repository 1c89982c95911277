// Rayleigh (molecular) scattering of one layer profile for one channel: adds the
// scattering optical depth, its share of the extinction and the Rayleigh phase term to
// the layer optics before their combination. Visible channels in sunlight only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"

namespace SRT_MoleculeScatter {

std::int32_t srt_compute_moleculescatter(double Wavenumber, const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                         SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                         std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t srt_compute_moleculescatter_ad(double Wavenumber, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                                            SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                            std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t srt_compute_moleculescatter_tl(double Wavenumber, const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                                            SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                                            std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_MoleculeScatter
