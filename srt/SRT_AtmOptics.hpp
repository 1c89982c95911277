// Combination of the layer optics of one channel.
//
// The gas absorption and the molecular, cloud and aerosol scattering operations leave
// in the layer record (SRT_AtmScatter) per layer the total extinction optical depth
// (Optical_Depth), the accumulated scattering optical depth (in Single_Scatter_Albedo)
// and, for Legendre orders l >= 1, the scattering-weighted phase coefficients. The
// combination turns these sums into what the radiative-transfer solution uses: the
// single-scatter albedo w, phase coefficients normalised so that order 0 is 0.5, the
// delta-truncation fraction f (the normalised coefficient of the highest order, first
// phase element) and the delta-scaled optical depth (1 - f w) tau and albedo
// (1 - f) w / (1 - f w). A layer scatters when its accumulated scattering optical
// depth is strictly greater than SCATTERING_THRESHOLD; other layers are left as they
// are (a clear layer keeps its albedo field, the tiny scattering optical depth).
//
// Per channel the drivers call srt_combine_atmoptics after the scattering operations
// and before the solution; the K-matrix run calls srt_combine_atmoptics_ad after the
// adjoint of the solution, with the same layer record and the same SRT_AOV, both
// unchanged since the forward. srt_combine_atmoptics_tl is the tangent-linear twin.
// SRT_AOV is a fixed-size record (the drivers keep it as a local): the combination
// allocates nothing. The twins take the decision to scatter from the saved
// Scattering_Optical_Depth, so a forward that changed nothing (no Legendre terms)
// leaves them nothing to do.
//
// A layer record whose counts do not fit its arrays, or that has more layers than the
// work record holds, is reported through display_message and left unchanged (the
// forward still clears the work record), rather than written out of bounds.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"

namespace SRT_AtmOptics {

// Layers the work record holds: the most a profile has after the drivers extend it.
inline constexpr std::int32_t MAX_N_LAYERS = SRT_Atmosphere_Define::MAX_N_LAYERS;

// A layer scatters when its accumulated scattering optical depth exceeds this.
inline constexpr double SCATTERING_THRESHOLD = 1.0e-10;

// Zeroth Legendre coefficient of a normalised phase function.
inline constexpr double PHASE_COEFFICIENT_0 = 0.5;

// What the linear forms need of the forward, per layer 1..MAX_N_LAYERS (only the
// first n_Layers used); all zero by default and after every forward reset.
struct SRT_AOV {
    hesk::List<double, MAX_N_LAYERS> Optical_Depth;             // tau on entry
    hesk::List<double, MAX_N_LAYERS> Scattering_Optical_Depth;  // bs on entry
    hesk::List<double, MAX_N_LAYERS> Albedo;                    // w = bs / tau; 0 for a clear layer
};

// Combine the accumulated optics of every layer in place and save the inputs in AOV.
void srt_combine_atmoptics(SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics, SRT_AOV& AOV);

// Perturbations of the combination: AtmOptics_TL holds on entry those of the forward's
// inputs (optical depth, scattering optical depth, accumulated coefficients) and on exit
// those of its outputs (Delta_Truncation included). AtmOptics and AOV as the forward
// left them.
void srt_combine_atmoptics_tl(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                              SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL, const SRT_AOV& AOV);

// Adjoint of the combination: AtmOptics_AD holds on entry the adjoints of the forward's
// outputs and on exit those of its inputs (the scattering optical depth's in
// Single_Scatter_Albedo); for every scattering layer the adjoints of Delta_Truncation
// and of the order-0 coefficients end at zero. AtmOptics and AOV as the forward left
// them.
void srt_combine_atmoptics_ad(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                              SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD, const SRT_AOV& AOV);

}  // namespace SRT_AtmOptics
