// Microwave optics of an open-water surface for one channel at the angles of the
// surface-optics record, vertical (Stokes component 1) and horizontal (component 2):
// below 20 GHz the low-frequency sea-surface model, from 20 GHz up FASTEM-1. The
// surface is specular: Reflectivity(i,1,i,1) = 1 - Emissivity(i,1) and likewise for
// component 2; every other reflectivity entry is 0.
//
// MWWater_Variables keeps what the forward computed for the tangent-linear and adjoint
// forms of the same channel; it lives in the surface-optics work record. The perturbed
// inputs are Water_Temperature, Salinity and Wind_Speed; from 20 GHz up only the wind
// has a slope. The adjoint consumes the emissivity adjoints of components 1 and 2 and
// leaves the whole reflectivity adjoint at 0. Every operation returns SUCCESS.
#pragma once

#include <array>
#include <cstdint>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_LowFrequency_MWSSEM.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_MW_Water_SfcOptics {

inline constexpr std::int32_t MAX_N_ANGLES = 5;

struct MWWater_Variables {
    std::array<SRT_LowFrequency_MWSSEM::LFMWSSEM_Variables, MAX_N_ANGLES> LF_Variables;
    std::array<double, MAX_N_ANGLES> H_Wind_Derivative{};
    std::array<double, MAX_N_ANGLES> V_Wind_Derivative{};
};

// The frequency (GHz) from which FASTEM-1 is used.
inline constexpr double FASTEM1_FREQUENCY = 20.0;

std::int32_t compute_mw_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                        const SRT_Surface_Define::SRT_Surface& Surface,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                        std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, MWWater_Variables& Variables);

std::int32_t compute_mw_water_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                           const MWWater_Variables& Variables);

std::int32_t compute_mw_water_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           const SRT_Surface_Define::SRT_Surface& Surface,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                           SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                           std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                           SRT_Surface_Define::SRT_Surface& Surface_AD,
                                           const MWWater_Variables& Variables);

}  // namespace SRT_MW_Water_SfcOptics
