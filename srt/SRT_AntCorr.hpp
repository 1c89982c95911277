// Antenna correction of a microwave channel's brightness temperature: the radiometer
// sees the scene through the main beam (fraction A_earth), and also cold space
// (A_space, at 2.7253 K) and the satellite platform (A_platform, taken at the scene
// temperature). The fractions come from the sensor's spectral coefficients (AC part),
// per field of view (the profile geometry's iFOV) and channel.
//
// The forward driver applies the correction after the last azimuth component of a
// channel, the K-matrix driver after each forward component, followed at once by the
// adjoint. Only Brightness_Temperature changes; the radiance is not corrected.
//
// The operations trust their indices: the drivers call them only for a sensor whose
// coefficients carry the tables, after checking that the field of view lies in
// 1..n_FOVs and the channel within the tables (antcorr_indices_valid).
#pragma once

#include <cstdint>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_AntCorr {

// Brightness temperature of cold space (K).
inline constexpr double COSMIC_BACKGROUND_TEMPERATURE = 2.7253;

// True when the sensor carries antenna-correction tables and both the field of view and
// the channel index address them.
bool antcorr_indices_valid(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                           std::int32_t ChannelIndex, std::int32_t iFOV);

// Tb := A_earth Tb + A_platform Tb + A_space 2.7253.
void srt_compute_antcorr(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                         std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution);

// dTb := (A_platform + A_earth) dTb in the perturbation record.
void srt_compute_antcorr_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                            const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution_TL);

// Tb* := (A_platform + A_earth) Tb* in the adjoint record (a scaling is its own
// adjoint, so the value is replaced, not accumulated).
void srt_compute_antcorr_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                            const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution_AD);

}  // namespace SRT_AntCorr
