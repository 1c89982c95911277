// Infrared optics of a water surface for one channel: the sea-surface emissivity at the
// angles of the record, the specular reflectivity 1 - emissivity, and, for channels
// with a solar term, the rough-sea sun-glint reflectance of the direct beam.
// IRWater_Variables keeps what the forward computed for the tangent-linear and adjoint
// forms of the same channel; it lives in the surface-optics work record.
#pragma once

#include <cstdint>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_IR_Water_SfcOptics {

struct IRWater_Variables {
};

std::int32_t compute_ir_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                        const SRT_Surface_Define::SRT_Surface& Surface,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                        std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, IRWater_Variables& Variables);

std::int32_t compute_ir_water_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                           const IRWater_Variables& Variables);

std::int32_t compute_ir_water_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_Surface_Define::SRT_Surface& Surface_AD, const IRWater_Variables& Variables);

}  // namespace SRT_IR_Water_SfcOptics
