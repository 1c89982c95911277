// Layer gas optical depths of one channel from the absorber-space model: for every
// absorber j (wet, dry, ozo) that has terms in the channel, each layer's log absorption
// coefficient is a sum of terms, term 0 a polynomial in the layer's absorber-space
// coordinate and term t a polynomial times predictor Pre_Index(t,j,l):
//   ln k_j = P_0(c) + sum_t P_t(c) x Predictor(m_t),
// clipped into the absorption coefficient (4.8e8 above 20, exp between -20 and 20
// inclusive, 0 below -20), and the optical depth of the layer is
//   sum_j k_j x Layer_Absorber(j) / Secant_Sensor_Zenith
// (the amounts are slant-path amounts; the division gives the vertical optical depth).
//
// How a run uses it: per channel the forward writes Optical_Depth of the channel's layer
// optics (every element, and nothing else of the record) and the channel's ODAS_AAV; the
// adjoint of the same channel reads that ODAS_AAV, adds into the adjoint predictor set
// and leaves the adjoint Optical_Depth zero. Nothing here allocates.
//
// The coefficient reader guarantees that every channel's terms and orders fit what the
// predictor set and ODAS_AAV hold (at most 6 terms per absorber, predictor numbers 1..29,
// orders up to the absorber's Max_Order); the profile has at most 200 layers.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/ODAS_Define.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"

namespace ODAS_AtmAbsorption {

inline constexpr std::int32_t MAX_N_TERMS = 6;
inline constexpr double LOG_ABSORPTION_LIMIT = 20.0;  // log absorptions beyond +-this are clipped
inline constexpr double CLIPPED_ABSORPTION = 4.8e8;    // the coefficient above the upper limit
inline constexpr std::int32_t MAX_N_LAYERS = ODAS_Predictor::MAX_N_LAYERS;
inline constexpr std::int32_t MAX_N_ABSORBERS = ODAS_Predictor::MAX_N_ABSORBERS;

// The forward values of one channel kept for its tangent-linear and adjoint; fixed
// extents (200 layers, terms 0..6, 3 absorbers) allocated once when the record is made.
struct ODAS_AAV {
    hesk::Array<double, 3> Term_Coefficient =
        ODAS_Predictor::detail::bounded<3>({1, 0, 1}, {MAX_N_LAYERS, MAX_N_TERMS, MAX_N_ABSORBERS});
    hesk::Array<double, 2> Log_Absorption =
        ODAS_Predictor::detail::bounded<2>({1, 1}, {MAX_N_LAYERS, MAX_N_ABSORBERS});
    hesk::Array<double, 2> Absorption_Coefficient =
        ODAS_Predictor::detail::bounded<2>({1, 1}, {MAX_N_LAYERS, MAX_N_ABSORBERS});
};

// Optical_Depth of AtmScatter for channel position ChannelIndex of the coefficient set.
void compute_atmabsorption(const ODAS_Define::ODAS& TC, std::int32_t ChannelIndex,
                           const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                           SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter, ODAS_AAV& AAV);

// The perturbed optical depth from the perturbed layer amounts, powers and predictors,
// linearised about the forward values in AAV (clipped layers pass no log perturbation).
void compute_atmabsorption_tl(const ODAS_Define::ODAS& TC, std::int32_t ChannelIndex,
                              const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                              const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_TL,
                              SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL, const ODAS_AAV& AAV);

// Adds the adjoint of Optical_Depth into Layer_Absorber, Index_Power and Predictor_Value
// of Predictor_AD and sets the adjoint Optical_Depth to zero. An absorber without terms
// in the channel leaves its entries of Predictor_AD untouched.
void compute_atmabsorption_ad(const ODAS_Define::ODAS& TC, std::int32_t ChannelIndex,
                              const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                              SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                              ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_AD, const ODAS_AAV& AAV);

}  // namespace ODAS_AtmAbsorption
