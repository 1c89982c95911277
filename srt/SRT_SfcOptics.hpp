// Surface optics of a profile and channel. Here: the effective surface temperature, from
// which the solution computes the surface Planck radiance, with its linear forms.
//
// The drivers call srt_compute_surfacet once per profile, after allocating the profile's
// SRT_SfcOptics; the K-matrix driver calls srt_compute_surfacet_ad once for every channel
// after the channel's other adjoints, with one SfcOptics_AD for the profile and a
// Surface_AD per channel. The coverages are constants of the linearisation: none is
// perturbed or receives an adjoint, and none is tested or normalised.
#pragma once

#include <cstdint>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_SfcOptics {

// The surface-optics work record of one channel: what the forward surface optics keep
// for their tangent-linear and adjoint forms, one member per surface-type operation.
// It is the last member of the solution's work record (RTV_Define::RTV), which hands it
// whole to the surface optics. No surface-type operation keeps anything yet, so it is
// empty; its members join with the surface-type operations.
struct SRT_SOV {};

// Surface_Temperature := the coverage-weighted sum of the land, water, snow and ice
// temperatures (all four terms, in that order). Always SUCCESS.
std::int32_t srt_compute_surfacet(const SRT_Surface_Define::SRT_Surface& Surface,
                                  SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics);

// Its perturbation from the four temperature perturbations of Surface_TL. Always SUCCESS.
std::int32_t srt_compute_surfacet_tl(const SRT_Surface_Define::SRT_Surface& Surface,
                                     const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                     SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL);

// Adds coverage x the adjoint surface temperature to each of the four temperature
// adjoints of Surface_AD, then sets SfcOptics_AD.Surface_Temperature to 0. Always SUCCESS.
std::int32_t srt_compute_surfacet_ad(const SRT_Surface_Define::SRT_Surface& Surface,
                                     SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                     SRT_Surface_Define::SRT_Surface& Surface_AD);

// The surface optics computed from the surface record at the angles the solution set
// in SfcOptics (emissivity, reflectivity, direct reflectivity, first Stokes component).
// The surface-type models are not part of the library yet: both forms report that
// under "SRT_Compute_SfcOptics" / "SRT_Compute_SfcOptics_AD" and return FAILURE, so a
// channel that asks for computed surface optics ends with its solution's failure
// message instead of running on a zero emissivity.
std::int32_t srt_compute_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                   const SRT_Surface_Define::SRT_Surface& Surface,
                                   const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                   std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                   SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, SRT_SOV& SOV);

// Adjoint: the adjoint emissivities and reflectivities of SfcOptics_AD back into
// Surface_AD (accumulated). FAILURE until the surface-type models exist.
std::int32_t srt_compute_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_Surface_Define::SRT_Surface& Surface_AD, SRT_SOV& SOV);

}  // namespace SRT_SfcOptics
