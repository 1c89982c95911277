// Gas optical depths of SSU channels, whose coefficients come as one set per CO2 cell
// pressure (ODSSU records of the SSU store).
//
// For a channel l the cell pressure p is the caller's (all three Channel_Cell_Pressure
// of the SSU_Input above 0) or follows from the mission time in the record's reference
// table (get_co2_cell_p). p is bracketed in TC_CellPressure(:, l): sets i = Index_Low
// and i + 1, weight w = (p - TC(i)) / (TC(i+1) - TC(i)), so a pressure outside the table
// extrapolates from the two end sets. The channel's optical depth is
//   Optical_Depth(k) = w x OD_{i+1}(k) + (1 - w) x OD_i(k),
// each OD the ordinary optical depth of the sub-algorithm's model (absorber space for
// subAlgorithm 1, pressure space for 2) with that set and the sensor's predictors,
// which the dispatch computes once from set 1.
//
// How a run uses it, per channel: odssu_compute_aav, then the variant of the record's
// subAlgorithm; on the K-matrix path that channel's adjoint follows and reads the
// weights, Index_Low and the per-set forward values the forward left in the
// ODSSU_AAV. The cell pressure does not depend on the profile, so the weights have no
// adjoint. Each coefficient set keeps its own forward values: the absorber-space sets
// in their own ODAS_AAV, and the pressure-space lower set in ODPS_Lower (the
// predictor record's PAFV holds the upper set's), so both adjoints linearise about
// their own set. The pressure-space tangent-linear and adjoint need the forward
// predictor record with an active PAFV (the K-matrix forward container).
//
// Nothing is validated here: the reader guarantees at least two sets, strictly
// monotonic cell pressures per channel, ascending reference times and sets of the
// record's shape. No call allocates, except that the first pressure-space forward
// with an active PAFV sizes ODPS_Lower to the set's internal grid.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SSU_Input_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace ODSSU_AtmAbsorption {

inline constexpr std::int32_t MAX_N_LAYERS = ODAS_AtmAbsorption::MAX_N_LAYERS;

// The per-channel forward values the pressure-space model saves in a PAFV, for one set.
struct ODPS_Channel_Values {
    hesk::Array<double, 1> Layer_OD;  // (n)
    hesk::Array<double, 1> OD_Path;   // (0:n)
    hesk::Array<double, 2> OPTRAN_B;  // (n, 0:6), with OPTRAN values only
    hesk::Array<double, 1> LN_Chi;    // (n)
    hesk::Array<double, 1> Chi;       // (n)
};

// The SSU part of the gas-absorption work record: what one channel's forward keeps for
// its tangent-linear and adjoint.
struct ODSSU_AAV {
    ODSSU_AAV();  // sizes the fixed work arrays once

    ODAS_AtmAbsorption::ODAS_AAV ODAS_Lower;  // absorber-space values with set Index_Low
    ODAS_AtmAbsorption::ODAS_AAV ODAS_Upper;  // ... with set Index_Low + 1
    hesk::List<double, 2> Set_Weight;         // (1) upper set, (2) = 1 - (1) lower set
    double Cell_Pressure = 0.0;
    std::int32_t Index_Low = 1;
    ODPS_Channel_Values ODPS_Lower;  // pressure-space values with set Index_Low
    // One set's layer optical depths (or their perturbations or adjoints) during a call.
    hesk::Array<double, 1> Layer_Copy;  // (MAX_N_LAYERS)
};

// Resets AAV (weights 0, cell pressure 0, Index_Low 1) and sets the channel's cell
// pressure, Index_Low and weights for the sensor at SensorPosition of the SSU store.
// A mission time before the first reference time is taken as that time, with the
// WARNING "Invalid time. Reset to " + time (f8.2) under "ODSSU_Compute_AAV".
void odssu_compute_aav(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SSU_Input_Define::SSU_Input& SSU_Input,
                       std::int32_t SensorPosition, std::int32_t ChannelIndex, ODSSU_AAV& AAV);

// The cell pressure of the channel at Time: the last reference value at or after the
// last reference time, linear in time between two reference times, otherwise (before
// or at the first, or a Time that is not a number) the first reference value.
void get_co2_cell_p(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                    std::int32_t ChannelIndex, double Time, double& Cell_Pressure);

// Absorber-space sets: Optical_Depth(1..Predictor.n_Layers); the two sets' work values
// go into AAV.
void compute_odas_atmabsorption(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                std::int32_t ChannelIndex, const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                                SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption, ODSSU_AAV& AAV);
void compute_odas_atmabsorption_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                   std::int32_t ChannelIndex,
                                   const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                                   const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_TL,
                                   SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_TL, ODSSU_AAV& AAV);
// Consumes the adjoint Optical_Depth into Predictor_AD (added to).
void compute_odas_atmabsorption_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                   std::int32_t ChannelIndex,
                                   const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                                   SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_AD,
                                   ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_AD, ODSSU_AAV& AAV);

// Pressure-space sets: Optical_Depth(1..Predictor.n_User_Layers). The predictor
// record's Work and active PAFV are written (the PAFV ends with the upper set's
// values, AAV.ODPS_Lower with the lower set's).
void compute_odps_atmabsorption(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                std::int32_t ChannelIndex, ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption, ODSSU_AAV& AAV);
void compute_odps_atmabsorption_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                   std::int32_t ChannelIndex, ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                   ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL,
                                   SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_TL, ODSSU_AAV& AAV);
// Consumes the adjoint Optical_Depth into Predictor_AD (added to). The status of the
// pressure-space adjoint: FAILURE, with its message, without saved forward values.
std::int32_t compute_odps_atmabsorption_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           std::int32_t SensorPosition, std::int32_t ChannelIndex,
                                           ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                           SRT_AtmScatter_Define::SRT_AtmScatter& AtmAbsorption_AD,
                                           ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD, ODSSU_AAV& AAV);

}  // namespace ODSSU_AtmAbsorption
