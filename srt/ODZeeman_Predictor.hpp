// Predictors of the Zeeman absorption model on the internal layers of a Zeeman
// coefficient set, and the model's channel tables.
//
// SSMIS sets (group 4) use 18 predictors built from the layer temperature, the Earth's
// magnetic field strength B (gauss) and the cosine c of the angle between the field and
// the line of sight; AMSU-A sets (group 5) use 7, from the path secant, the ratio of the
// layer temperature to the set's reference temperature, B and c. The tangent-linear
// and adjoint twins are taken with respect to the layer temperature only: B, c, the
// secant and the reference temperature are held fixed.
//
// The caller is ODZeeman_AtmAbsorption, after the profile has been mapped onto the
// set's internal grid. Every routine writes component 1 of the predictor record it is
// given (L = its n_Layers) and sets n_Component_Predictors(1).
#pragma once

#include <array>
#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/ODPS_Predictor_Define.hpp"

namespace ODZeeman_Predictor {

inline constexpr std::int32_t N_ZSSMIS_PREDICTORS = 18;
inline constexpr std::int32_t N_ZAMSUA_PREDICTORS = 7;
inline constexpr std::int32_t N_ZSSMIS_CHANNELS = 4;
inline constexpr std::int32_t N_ZAMSUA_CHANNELS = 1;
// theta = THETA_TEMPERATURE / T in the SSMIS predictors, K.
inline constexpr double THETA_TEMPERATURE = 300.0;

// Zeeman channel of each SSMIS channel position 1..24 (0: not a Zeeman channel).
inline constexpr std::array<std::int32_t, 24> zssmis_channelmap = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0};
// Zeeman channel of each AMSU-A channel position 1..15.
inline constexpr std::array<std::int32_t, 15> zamsua_channelmap = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
// The SSMIS channel of each Zeeman channel 1..4.
inline constexpr std::array<std::int32_t, 4> channel_index_ssmis = {19, 20, 21, 22};
// predictor_mask[k-1][j-1] is 1 when SSMIS predictor k belongs to Zeeman channel j's
// regression. Published data only: the optical depth uses the first n_Predictors
// columns of the coefficient set in order.
inline constexpr std::array<std::array<std::int32_t, 4>, 18> predictor_mask = {{{1, 1, 1, 1},
                                                                                 {1, 1, 1, 1},
                                                                                 {1, 1, 0, 0},
                                                                                 {1, 1, 0, 0},
                                                                                 {0, 1, 0, 0},
                                                                                 {1, 1, 0, 0},
                                                                                 {1, 1, 1, 1},
                                                                                 {1, 1, 1, 1},
                                                                                 {1, 1, 0, 0},
                                                                                 {1, 1, 0, 0},
                                                                                 {0, 1, 0, 0},
                                                                                 {1, 1, 0, 0},
                                                                                 {1, 1, 1, 0},
                                                                                 {1, 0, 0, 0},
                                                                                 {0, 0, 1, 1},
                                                                                 {0, 0, 1, 1},
                                                                                 {0, 0, 1, 1},
                                                                                 {0, 0, 1, 1}}};

using ODPS_Predictor_Define::ODPS_PredictorSet;
using Profile = hesk::Array<double, 1>;  // (1..L)

// SSMIS: predictors 1..5 from theta(l) = 300 / T(l) in layers 1..L, predictors 6..18
// (constants of B and c) in every row of the record; also the Doppler shift (kHz) and
// the secant profile into the record. T and B must be positive.
std::int32_t compute_predictors_zssmis(const Profile& Temperature, double Be, double CosBK, double Doppler_Shift,
                                       const Profile& Secant_Zenith, ODPS_PredictorSet& Predictor);

// AMSU-A: s, r, r^2, c^2, B s, B^3, c^2 B^2 s with r = T / Ref_Temperature, layers 1..L;
// also the secant profile into the record.
std::int32_t compute_predictors_zamsua(const Profile& Temperature, const Profile& Ref_Temperature, double Be,
                                       double CosBK, const Profile& Secant_Zenith, ODPS_PredictorSet& Predictor);

// Perturbations of predictors 1..5 (6..18 set to 0 in every row) from T_TL.
std::int32_t compute_predictors_zssmis_tl(const Profile& Temperature, double Be, double CosBK, double Doppler_Shift,
                                          const Profile& Secant_Zenith, const Profile& Temperature_TL,
                                          ODPS_PredictorSet& Predictor_TL);
std::int32_t compute_predictors_zamsua_tl(const Profile& Temperature, const Profile& Ref_Temperature, double Be,
                                          double CosBK, const Profile& Secant_Zenith, const Profile& Temperature_TL,
                                          ODPS_PredictorSet& Predictor_TL);

// Adjoints: Predictor_AD is consumed (set to 0), Temperature_AD added to.
std::int32_t compute_predictors_zssmis_ad(const Profile& Temperature, double Be, double CosBK, double Doppler_Shift,
                                          const Profile& Secant_Zenith, ODPS_PredictorSet& Predictor_AD,
                                          Profile& Temperature_AD);
std::int32_t compute_predictors_zamsua_ad(const Profile& Temperature, const Profile& Ref_Temperature, double Be,
                                          double CosBK, const Profile& Secant_Zenith, ODPS_PredictorSet& Predictor_AD,
                                          Profile& Temperature_AD);

}  // namespace ODZeeman_Predictor
