// Cloud scattering of one profile for one channel: adds each cloud layer's extinction,
// scattering optical depth and scattering-weighted phase coefficients, read from the
// cloud optical-property tables, to the layer optics before their combination.
// SRT_CSV keeps what the forward call computed per cloud and layer for the adjoint and
// tangent-linear calls of the same channel.
#pragma once

#include <cstdint>

#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace SRT_CloudScatter {

// Fixed-capacity work record of one channel's cloud scattering.
struct SRT_CSV {
};

std::int32_t srt_compute_cloudscatter(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                         const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                         std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                         SRT_CSV& CSV);

std::int32_t srt_compute_cloudscatter_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                            const SRT_CSV& CSV);

std::int32_t srt_compute_cloudscatter_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL, std::int32_t SensorIndex,
                                            std::int32_t ChannelIndex, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL,
                                            const SRT_CSV& CSV);

}  // namespace SRT_CloudScatter
