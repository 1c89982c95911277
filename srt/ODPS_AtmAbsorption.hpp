// Gas optical depths of the pressure-space model (coefficient sets of algorithm 2).
//
// Once per profile and sensor, odps_compute_predictors maps the profile onto the
// coefficient set's internal grid and fills the sensor's predictor record. Once per
// channel, odps_compute_atmabsorption sums coefficient times predictor over the
// absorption components into a layer optical depth on the internal grid (the OPTRAN
// water-vapour line term, add_optran_wlood, replaces the regular sum of one component
// in the channels that use it), clips each layer to [0, 20], accumulates the path
// optical depth from the top, interpolates it onto the user's levels in ln p,
// differences it into user layers and divides by the transmittance secant.
//
// The K-matrix run calls, per channel after that channel's forward call,
// odps_compute_atmabsorption_ad and then odps_compute_predictors_ad: the predictor
// record's PAFV must be active and hold the same profile's and channel's forward
// values. The adjoints use the PAFV's scratch arrays, the forward uses the record's
// Work, so no channel call allocates. The tangent-linear entries have no caller in the
// system; they run at the state saved in the PAFV.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"

namespace ODPS_AtmAbsorption {

// A layer adds at most this much optical depth to the path, and nothing when negative.
inline constexpr double MAX_LAYER_OD = 20.0;
// Limits of the OPTRAN absorption coefficient's logarithm and the value above them.
inline constexpr double LN_CHI_LIMIT = 20.0;
inline constexpr double CHI_ABOVE_LIMIT = 480000000.0;

// Fills the predictor record for the profile. The record must be allocated for this
// set (its layer count, the group's components and predictor slots) and for the
// profile's layer count; an active PAFV for the same counts and the group's absorbers.
// FAILURE, with a message naming the sensor, when the shapes do not match or two user
// layers of equal pressure meet inside an internal layer's kernel.
std::int32_t odps_compute_predictors(const ODPS_Define::ODPS& TC, const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                     const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo,
                                     ODPS_Predictor_Define::ODPS_PredictorSet& Predictor);

// Optical_Depth(1..n_User_Layers) of AtmAbsorption for channel ChannelIndex of the set.
// The predictor record is read; its Work and an active PAFV are written.
void odps_compute_atmabsorption(const ODPS_Define::ODPS& TC, std::int32_t ChannelIndex,
                                ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption);

// Consumes AtmAbsorption_AD's Optical_Depth and adds into Predictor_AD. FAILURE (with a
// message) when Predictor carries no active PAFV.
std::int32_t odps_compute_atmabsorption_ad(const ODPS_Define::ODPS& TC, std::int32_t ChannelIndex,
                                           ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                           SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_AD,
                                           ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD);

// Consumes Predictor_AD and adds into Atm_AD's temperatures and absorber amounts.
// FAILURE (with a message) when Predictor carries no active PAFV, or none with the
// OPTRAN values the set's OPTRAN part needs.
std::int32_t odps_compute_predictors_ad(const ODPS_Define::ODPS& TC, const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo,
                                        ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                        ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD,
                                        SRT_Atmosphere_Define::SRT_Atmosphere& Atm_AD);

// Predictor perturbations from the atmosphere's (Predictor_TL allocated like the
// forward record). FAILURE without an active PAFV.
std::int32_t odps_compute_predictors_tl(const ODPS_Define::ODPS& TC, const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo,
                                        const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                        const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_TL,
                                        ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL);

// Optical-depth perturbations from the predictor perturbations; Predictor_TL's Work is
// its scratch.
void odps_compute_atmabsorption_tl(const ODPS_Define::ODPS& TC, std::int32_t ChannelIndex,
                                   const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                   ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL,
                                   SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_TL);

// The OPTRAN water-vapour line optical depth of the channel, added into Layer_OD(1..n);
// the channel's polynomials and absorption coefficients go into an active PAFV that
// saves OPTRAN values.
void add_optran_wlood(const ODPS_Define::ODPS& TC, std::int32_t ChannelIndex,
                      ODPS_Predictor_Define::ODPS_PredictorSet& Predictor, hesk::Array<double, 1>& Layer_OD);
void add_optran_wlood_tl(const ODPS_Define::ODPS& TC, std::int32_t ChannelIndex,
                         const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                         const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL,
                         hesk::Array<double, 1>& Layer_OD_TL);
// Reads Layer_OD_AD (unchanged) and adds into the OPTRAN adjoints of Predictor_AD.
void add_optran_wlood_ad(const ODPS_Define::ODPS& TC, std::int32_t ChannelIndex,
                         const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                         const hesk::Array<double, 1>& Layer_OD_AD,
                         ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD);

}  // namespace ODPS_AtmAbsorption
