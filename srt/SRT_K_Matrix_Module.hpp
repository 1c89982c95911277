// The K-matrix (Jacobian) model of the radiative-transfer library: for every profile
// and selected channel the forward results of SRT_Forward_Module::srt_forward and, by
// the adjoint of the same chain, the derivatives of the seeded output of the channel
// with respect to every profile and surface value.
//
// How a run uses it: after SRT_LifeCycle::srt_init, the caller creates the adjoint
// records (Atmosphere_K(row, profile) with the counts of Atmosphere(profile)), zeroes
// Atmosphere_K and Surface_K, puts a seed of 1 into the Brightness_Temperature (or the
// Radiance) of every RTSolution_K record and calls srt_k_matrix. The derivatives are
// added to what Atmosphere_K and Surface_K hold; the brightness-temperature seed is
// consumed (set to 0), the radiance seed is left. RTSolution_K(row, profile) also
// receives the derivative with respect to the caller's surface emissivity
// (Surface_Emissivity) and the adjoint optical depths of the caller's layers.
//
// Rows and columns as in srt_forward. Every failure writes one message under
// "SRT_K_Matrix" and ends the call; the row in progress may hold partial derivatives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/HeskArray.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_ChannelInfo_Define.hpp"
#include "srt/SRT_Geometry_Define.hpp"
#include "srt/SRT_Options_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_K_Matrix_Module {

std::int32_t srt_k_matrix(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                          std::span<const SRT_Atmosphere_Define::SRT_Atmosphere> Atmosphere,
                          std::span<const SRT_Surface_Define::SRT_Surface> Surface,
                          hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2>& RTSolution_K,
                          std::span<const SRT_Geometry_Define::SRT_Geometry> Geometry,
                          std::span<const SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                          hesk::Array<SRT_Atmosphere_Define::SRT_Atmosphere, 2>& Atmosphere_K,
                          hesk::Array<SRT_Surface_Define::SRT_Surface, 2>& Surface_K,
                          hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2>& RTSolution,
                          std::optional<std::span<const SRT_Options_Define::SRT_Options>> Options = std::nullopt);

void srt_k_matrix_version(std::string& Id);

}  // namespace SRT_K_Matrix_Module
