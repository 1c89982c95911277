// Temperature to radiance and back for one channel of one loaded sensor, with the
// channel's band correction, and the tangent-linear and adjoint forms of both.
//
// With C1, C2 the channel's Planck constants and b1, b2 its band-correction offset and
// slope (SpcCoeff Planck_C1, Planck_C2, Band_C1, Band_C2), the radiance of a
// temperature T is C1 / (exp(C2 / (b1 + b2 T)) - 1): the correction acts on the
// temperature only, so the pair are exact inverses of each other. Radiances are in the
// unit C1 gives the channel; temperatures in kelvin.
//
// The sensor index selects element SensorIndex of the coefficient record's spectral
// store, the channel index a channel of that sensor (both from 1). Nothing is
// validated: the indices must address a loaded sensor and channel, and out-of-range
// arithmetic follows IEEE rules (a radiance of 0 gives the temperature -b1/b2). The
// adjoint forms add to their output and leave their adjoint input as it is.
#pragma once

#include <cstdint>
#include <span>

#include "srt/SRT_CoeffStore.hpp"

namespace SRT_Planck_Functions {

void srt_planck_radiance(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                         std::int32_t ChannelIndex, double Temperature, double& Radiance);

void srt_planck_temperature(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, double Radiance, double& Temperature);

// Radiance_TL := dR/dT x Temperature_TL at Temperature.
void srt_planck_radiance_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, double Temperature, double Temperature_TL,
                            double& Radiance_TL);

// Temperature_TL := dT/dR x Radiance_TL at Radiance.
void srt_planck_temperature_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                               std::int32_t ChannelIndex, double Radiance, double Radiance_TL,
                               double& Temperature_TL);

// Temperature_AD += dR/dT x Radiance_AD at Temperature.
void srt_planck_radiance_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                            std::int32_t ChannelIndex, double Temperature, double Radiance_AD,
                            double& Temperature_AD);

// Radiance_AD += dT/dR x Temperature_AD at Radiance.
void srt_planck_temperature_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                               std::int32_t ChannelIndex, double Radiance, double Temperature_AD,
                               double& Radiance_AD);

// The two conversions a channel's solution makes for every layer, with the channel's
// constants read once: Radiance[i] := the radiance of Temperature[i], and
// Temperature_AD[i] += dR/dT x Radiance_AD[i] at Temperature[i], for i below the size of
// Temperature (the other spans at least as long). Each element equals what the
// single-value form gives.
void srt_planck_radiance_layers(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                std::int32_t ChannelIndex, std::span<const double> Temperature,
                                std::span<double> Radiance);
void srt_planck_radiance_ad_layers(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                   std::int32_t ChannelIndex, std::span<const double> Temperature,
                                   std::span<const double> Radiance_AD, std::span<double> Temperature_AD);

}  // namespace SRT_Planck_Functions
