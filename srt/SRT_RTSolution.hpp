// The radiative-transfer solution of one channel. Here: the stream count that decides
// whether a channel has to treat scattering and the normalisation of a scattering
// layer's phase matrices on the quadrature.
#pragma once

#include <cstdint>
#include <string>

#include "common/HeskArray.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_RTSolution_Define.hpp"

namespace SRT_RTSolution {

// The stream count of a channel: 0 for a profile without clouds and aerosols (clear:
// Scattering_Flag false, n_Total_Streams 0); otherwise 2, 4 or 6 from the size
// parameter q = Wavenumber x (largest effective radius of every cloud and aerosol, in
// micrometres) x 2 pi 1e-4 (2 below 0.01 or not a number, 4 below 1, else 6), with
// Scattering_Flag true and n_Total_Streams the count plus 2.
std::int32_t srt_compute_nstreams(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                  const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                  std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution);

// Normalises the phase matrices of layer KL in place (Phase_Forward, Phase_Backward,
// columns 1..n_Angles; the solar column stays) so that every quadrature row k
// satisfies sum_j (F(k,j) + B(k,j)) w(j) = 1 with both blocks symmetric; rows are fixed
// in order, each scaled to what the rows before it left by mirroring. An appended
// sensor angle (n_Streams < n_Angles, weight 0) is normalised over the quadrature
// angles last. Phase_Norm and Phase_Partial_Sum of the layer keep the row sums.
void normalize_phase(std::int32_t KL, RTV_Define::RTV& RTV);

// The module's version text.
void srt_rtsolution_version(std::string& Id);

}  // namespace SRT_RTSolution
