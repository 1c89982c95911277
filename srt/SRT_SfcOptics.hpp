// Surface optics of a profile and channel: the effective surface temperature, from which
// the solution computes the surface Planck radiance, and the surface emissivity,
// reflectivity and direct reflectivity that combine the land, water, snow and ice
// optics by coverage, each with its linear forms.
//
// The drivers call srt_compute_surfacet once per profile, after allocating the profile's
// SRT_SfcOptics; the K-matrix driver calls srt_compute_surfacet_ad once for every channel
// after the channel's other adjoints, with one SfcOptics_AD for the profile and a
// Surface_AD per channel. The coverages are constants of the linearisation: none is
// perturbed or receives an adjoint, and none is normalised.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_IR_Water_SfcOptics.hpp"
#include "srt/SRT_MW_Water_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_SfcOptics {

// The surface-optics work record of one channel: what the forward surface optics keep
// for their tangent-linear and adjoint forms, one member per surface-type operation.
// It is the last member of the solution's work record (RTV_Define::RTV), which hands it
// whole to the surface optics; the linear forms of a channel read what its forward
// left here. Only the water optics keep anything; the other members are placeholders
// that stay 0.
struct SRT_SOV {
    std::int32_t MW_Land = 0;
    SRT_MW_Water_SfcOptics::MWWater_Variables MW_Water;
    std::int32_t MW_Snow = 0;
    std::int32_t MW_Ice = 0;
    std::int32_t IR_Land = 0;
    SRT_IR_Water_SfcOptics::IRWater_Variables IR_Water;
    std::int32_t IR_Snow = 0;
    std::int32_t IR_Ice = 0;
};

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

// ---- Surface optics of one channel ----
//
// The solution calls srt_compute_sfcoptics for a channel (and for a visible channel
// once per azimuth component) when Compute_Switch is 1, after it has set n_Angles,
// n_Stokes, Angle and Weight; the K-matrix solution calls srt_compute_sfcoptics_ad
// right after, with the same record and work record. A surface type takes part when
// its coverage is strictly above 0 (a zero, negative or NaN coverage is absent), with
// its coverage as weight; coverages are never normalised or perturbed.
//
// Infrared: land, water, snow and ice optics in this order; the emissivity
// Emissivity(1:nZ,1), the reflectivity block Reflectivity(1:nZ,1,1:nZ,1) and the direct
// reflectivity Direct_Reflectivity(1:nZ,1) become the coverage-weighted sums of what
// the types give (nZ = n_Angles). Visible: the same with the visible water optics for
// water, for azimuth component 0 (Azimuth_Index); for other components those entries
// and the whole direct reflectivity are 0 and no type is computed. The work arrays are
// fixed-size (5 angles, 4 Stokes components): a call allocates nothing unless it fails.
//
// Microwave: land, water, snow and ice optics in this order give vertical (Stokes
// component 1) and horizontal (component 2) optics, combined by coverage over the
// whole block (i, 1:2, j, 1:2). With one Stokes component in use (n_Stokes = 1) the
// combination is mapped onto the channel's polarisation code:
//   1 (V + H)/2;  2 (V - H)/2;  3, 4 components 3 and 4 (always 0);  5, 7, 8, 11, 12 V;
//   6 H;  9 (1 - s) V + s H and 10 s V + (1 - s) H, with s = (Distance_Ratio x
//   sin Angle(i))^2, diagonal reflectivities only (the off-diagonal entries keep what
//   the last type wrote);
// the same for reflectivities with R(i,1,j,1) and R(i,2,j,2). With more components in
// use they are copied unchanged and the code is not consulted. The direct
// reflectivity of a microwave channel is left as the types left it.
//
// Status: SUCCESS; FAILURE for an unrecognised sensor type, an angle or Stokes count
// beyond the record, or (microwave, one component) a polarisation code outside 1..12;
// otherwise the failing type's status. A failure is
// reported under "SRT_Compute_SfcOptics" (or _TL, _AD), the text followed by the
// channel index in four columns, and ends the call: nothing is combined or written
// back, and the record holds what the types computed so far.
std::int32_t srt_compute_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                   const SRT_Surface_Define::SRT_Surface& Surface,
                                   const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                   std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                   SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, SRT_SOV& SOV,
                                   std::optional<std::string_view> Message_Log = std::nullopt);

// Tangent-linear: perturbations of the surface optics (first Stokes component, angles
// 1..nZ of the forward record; for microwave the mapped or copied components as in the
// forward) from the perturbations in Surface_TL, with the forward coverages as weights
// and the forward angles in the polarisation mapping; a visible channel gets zero
// perturbations for every component.
// Follows the forward of the same channel (same Surface, SfcOptics and SOV).
std::int32_t srt_compute_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                      const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, SRT_SOV& SOV,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

// Adjoint: the emissivity, reflectivity and direct-reflectivity adjoints of SfcOptics_AD
// (first Stokes component, angles 1..nZ) are taken out, the whole of those three arrays
// is cleared, and each type present (ice, snow, water, land) is handed its coverage
// share of all three and runs its adjoint, which adds into Surface_AD and clears what
// it was handed. A visible channel only clears the first-component emissivity and
// reflectivity adjoints and the whole direct-reflectivity adjoint. A microwave channel
// takes the transpose of the polarisation mapping (a code outside 1..12 fails before
// anything changes), clears the whole emissivity and reflectivity adjoints, and hands
// each type its coverage share of components 1 and 2; its direct-reflectivity adjoint
// is not touched.
std::int32_t srt_compute_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                      const SRT_Surface_Define::SRT_Surface& Surface,
                                      const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                      SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD,
                                      const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                      std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                      SRT_Surface_Define::SRT_Surface& Surface_AD, SRT_SOV& SOV,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace SRT_SfcOptics
