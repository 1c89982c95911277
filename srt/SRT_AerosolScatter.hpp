// Aerosol scattering of one profile for one channel: adds each aerosol layer's extinction,
// scattering optical depth and scattering-weighted phase coefficients, read from the
// aerosol optical-property tables, to the layer optics before their combination.
// SRT_ASV keeps what the forward call computed per aerosol and layer for the adjoint and
// tangent-linear calls of the same channel.
#pragma once

#include <cstdint>

#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace SRT_AerosolScatter {

// Fixed-capacity work record of one channel's aerosol scattering.
struct SRT_ASV {
};

std::int32_t srt_compute_aerosolscatter(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                         const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                         std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                         SRT_ASV& ASV);

std::int32_t srt_compute_aerosolscatter_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                            const SRT_ASV& ASV);

std::int32_t srt_compute_aerosolscatter_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                                            const SRT_ASV& ASV);

}  // namespace SRT_AerosolScatter
