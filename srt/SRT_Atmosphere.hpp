// Extension of a profile to the top of the model atmosphere, 0.005 hPa.
//
// The gas absorption and the solution need a profile that reaches 0.005 hPa; a caller's
// profile often stops lower. Before anything else is computed for a profile, the
// drivers pass it through srt_atmosphere_addlayers, which returns a working copy:
// unchanged when the profile already reaches 0.005 hPa, otherwise with layers added on
// top from the climatological model profile of its Climatology (SRT_Model_Profiles),
// joined to the caller's top level and shifted so that the lowest added layer continues
// the caller's top two layers (extrapolated in ln p) without a jump. Clouds and aerosols
// are absent from the added layers.
//
// The added layers are treated as constants of the linearisation: the tangent-linear
// puts zeros there, and the adjoint hands back only what reaches the caller's own
// layers and levels (adding it in place into the caller's adjoint) and then zeroes the
// working adjoint for the next channel.
//
// Absorbers are matched to the model by id: water vapour (id 1) takes the model's water
// vapour (g/kg), ozone (id 3) the model's ozone (ppmv); no units are converted. Any other
// absorber keeps the caller's top-layer amount in the added layers. A profile that needs
// the extension must have at least two layers.
#pragma once

#include <cstdint>
#include <span>

#include "srt/SRT_Atmosphere_Define.hpp"

namespace SRT_Atmosphere {

// Top of the model atmosphere (hPa).
inline constexpr double TOA_PRESSURE = 0.005;
// An added absorber amount that comes out negative after the shift takes this value.
inline constexpr double ZERO_ABSORBER_AMOUNT = 1.0e-76;

// The working copy of Atm_In in Atm_Out (replaced). SUCCESS or FAILURE (message under
// "SRT_Atmosphere_AddLayers"). Atm_Out may be Atm_In.
std::int32_t srt_atmosphere_addlayers(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_In,
                                      SRT_Atmosphere_Define::SRT_Atmosphere& Atm_Out);

// Tangent-linear: Atm_Out_TL (replaced) is Atm_In_TL with as many zero layers on top as
// the forward adds to Atm_In (a plain copy when it adds none).
std::int32_t srt_atmosphere_addlayers_tl(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_In,
                                         const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_In_TL,
                                         SRT_Atmosphere_Define::SRT_Atmosphere& Atm_Out_TL);

// Adjoint: adds the working adjoint of the caller's layers 1..K and levels 0..K (those
// below the n added ones) into Atm_In_AD in place, then zeroes Atm_Out_AD. Atm_In is the
// caller's forward profile; both adjoint records must hold its layers, absorbers, clouds
// and aerosols (the working one K + n layers), else FAILURE and nothing changes.
std::int32_t srt_atmosphere_addlayers_ad(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_In,
                                         SRT_Atmosphere_Define::SRT_Atmosphere& Atm_Out_AD,
                                         SRT_Atmosphere_Define::SRT_Atmosphere& Atm_In_AD);

// Layers to add: the smallest model level 1..100 whose pressure is at least the
// caller's top level pressure; 0 when there is none (a top pressure above 1100 hPa) or
// the profile has no level 0.
std::int32_t extra_layers(const SRT_Atmosphere_Define::SRT_Atmosphere& Atm);

// Interpolation weight of p between p1 and p2, linear in ln p.
double interp_lpoly(double p, double p1, double p2);
// y1 + w (y2 - y1).
double interp_linear(double w, double y1, double y2);
// Layer pressure between the levels p1 (upper) and p2 (lower): (p2 - p1) / ln(p2 / p1).
double layer_p(double p1, double p2);
// Layer value between two level values: their mean.
double layer_x(double x1, double x2);
// Add v - y(n) to every y(1..n), v = interp_linear(w, y1, y2) being the caller's layers 1
// and 2 extrapolated to the lowest added layer.
void shift_profile(double w, double y1, double y2, std::span<double> y);

}  // namespace SRT_Atmosphere
