// Gas optical depths of the channels whose absorption lines the Earth's magnetic field
// splits: SSMIS channels 19 to 22 (a Zeeman set of group 4) and AMSU-A channel 14 (a
// Zeeman set of group 5). For such a channel of a sensor that has a Zeeman set, this
// model replaces the sensor's own gas-absorption model.
//
// How a run uses it, per profile and sensor: the absorption dispatch allocates the
// Zeeman part of its predictor container for the set (1 component, 18 or 7 predictor
// columns, with a PAFV on the K-matrix path), calls zeeman_compute_predictors after
// the sensor's own predictors, and for every channel that is_zeeman_channel accepts
// calls zeeman_compute_atmabsorption instead of the sensor's model. On the K-matrix
// path, right after a channel's forward chain: zeeman_compute_atmabsorption_ad for a
// Zeeman channel, then zeeman_compute_predictors_ad for every channel (a zero predictor
// adjoint adds nothing). The adjoints read the forward values that the same channel's
// forward call left in the PAFV, so they run before the next channel's forward call.
// The tangent-linear twins have no caller in the system; they need the PAFV too.
//
// The SSMIS path interpolates the regression between the two Doppler grid points that
// bracket the profile's Doppler shift; Zeeman channel 2 (SSMIS 20) regresses the
// logarithm of the layer optical depth. The AMSU-A path mixes the transmittances of two
// regressions with the polarisation weight set from the scan angle and the field's
// azimuth. Per-channel steps use the predictor record's Work and the PAFV's scratch, so
// no channel call allocates.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/ODPS_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/Zeeman_Input_Define.hpp"

namespace ODZeeman_AtmAbsorption {

using ODPS_Predictor_Define::ODPS_PredictorSet;

inline constexpr std::int32_t ZSSMIS_GROUP = 4;
inline constexpr std::int32_t ZAMSUA_GROUP = 5;

// Group_Index is 4 or 5.
bool is_odzeeman(const ODPS_Define::ODPS& TC);
// Channel position c (in the sensor's coefficient sets) is a Zeeman channel of the set:
// positions 19..22 of an SSMIS set, 14 of an AMSU-A set; positions outside the channel
// maps (1..24, 1..15) and sets of any other group have none.
bool is_zeeman_channel(const ODPS_Define::ODPS& TC, std::int32_t c);
// 18 (group 4), 7 (group 5), else 0.
std::int32_t get_numofzpredictors(std::int32_t Group_Index);
std::int32_t get_numofzcomponents(std::int32_t Group_Index);  // 1
std::int32_t get_numofzabsorbers(std::int32_t Group_Index);   // 1

// Maps the profile onto the set's internal grid and fills the predictor record: the
// predictors of the set's group, Secant_Zenith_Surface (the unlimited secant of the
// sensor zenith angle), Polarization_Weight (group 5), the user-level interpolation
// index (also into an active PAFV). A set of another group computes nothing. FAILURE,
// with a message under "Zeeman_Compute_Predictors", when the record is not allocated
// for the set and the profile, the profile cannot be mapped, or, for group 4, whose
// predictors divide by both, the field strength or a mapped temperature is not above 0.
std::int32_t zeeman_compute_predictors(const Zeeman_Input_Define::Zeeman_Input& Zin, const ODPS_Define::ODPS& TC,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo,
                                       ODPS_PredictorSet& Predictor);

// Optical_Depth(1..n_User_Layers) of AtmScatter for channel position c: the path
// optical depth on the internal levels, interpolated to the user levels, differenced
// and divided by Secant_Zenith_Surface. An active PAFV receives the path (and, for
// group 4, the layer values and the Doppler interpolation). FAILURE, nothing written,
// when c is not a Zeeman channel of the set.
std::int32_t zeeman_compute_atmabsorption(const ODPS_Define::ODPS& TC, std::int32_t c, ODPS_PredictorSet& Predictor,
                                          SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter);

// Path optical depth D(0..L) of Zeeman channel j (group 4) and of the AMSU-A channel
// (group 5); zero when the channel has no predictors.
std::int32_t compute_odpath_zssmis(std::int32_t j, const ODPS_Define::ODPS& TC, ODPS_PredictorSet& Predictor,
                                   hesk::Array<double, 1>& OD_Path);
std::int32_t compute_odpath_zamsua(const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& Predictor,
                                   hesk::Array<double, 1>& OD_Path);

// Tangent-linear twins, at the forward values saved in the PAFV (FAILURE without one).
std::int32_t zeeman_compute_predictors_tl(const Zeeman_Input_Define::Zeeman_Input& Zin, const ODPS_Define::ODPS& TC,
                                          const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                          const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo,
                                          const ODPS_PredictorSet& Predictor,
                                          const SRT_Atmosphere_Define::SRT_Atmosphere& Atm_TL,
                                          ODPS_PredictorSet& Predictor_TL);
std::int32_t zeeman_compute_atmabsorption_tl(const ODPS_Define::ODPS& TC, std::int32_t c,
                                             const ODPS_PredictorSet& Predictor, ODPS_PredictorSet& Predictor_TL,
                                             SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL);
std::int32_t compute_odpath_zssmis_tl(std::int32_t j, const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& Predictor,
                                      const ODPS_PredictorSet& Predictor_TL, hesk::Array<double, 1>& OD_Path_TL);
std::int32_t compute_odpath_zamsua_tl(const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& Predictor,
                                      const ODPS_PredictorSet& Predictor_TL, hesk::Array<double, 1>& OD_Path_TL);

// Adjoints: AtmScatter_AD's Optical_Depth, the path adjoint and the predictor adjoint
// are consumed (set to 0); Predictor_AD and Atm_AD are added to. FAILURE without an
// active PAFV in Predictor. The AMSU-A path adjoint uses Predictor's Work as scratch.
std::int32_t zeeman_compute_atmabsorption_ad(const ODPS_Define::ODPS& TC, std::int32_t c,
                                             ODPS_PredictorSet& Predictor,
                                             SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                                             ODPS_PredictorSet& Predictor_AD);
std::int32_t compute_odpath_zssmis_ad(std::int32_t j, const ODPS_Define::ODPS& TC, const ODPS_PredictorSet& Predictor,
                                      hesk::Array<double, 1>& OD_Path_AD, ODPS_PredictorSet& Predictor_AD);
std::int32_t compute_odpath_zamsua_ad(const ODPS_Define::ODPS& TC, ODPS_PredictorSet& Predictor,
                                      hesk::Array<double, 1>& OD_Path_AD, ODPS_PredictorSet& Predictor_AD);
std::int32_t zeeman_compute_predictors_ad(const Zeeman_Input_Define::Zeeman_Input& Zin, const ODPS_Define::ODPS& TC,
                                          const SRT_Atmosphere_Define::SRT_Atmosphere& Atm,
                                          const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeoInfo,
                                          ODPS_PredictorSet& Predictor, ODPS_PredictorSet& Predictor_AD,
                                          SRT_Atmosphere_Define::SRT_Atmosphere& Atm_AD);

}  // namespace ODZeeman_AtmAbsorption
