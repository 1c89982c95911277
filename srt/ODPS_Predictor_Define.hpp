// What the pressure-space absorption model computes once per profile and sensor on the
// coefficient set's internal grid (n internal layers, layer 1 at the top), and what its
// adjoint needs of the forward run.
//
// How a run uses it: the absorption dispatch allocates one ODPS_PredictorSet per profile
// and sensor (allocate_predictor, with the profile's layer count and, when the
// coefficient set carries OPTRAN data, OPTRAN_Active set to 1 first); the K-matrix run
// also activates its PAFV (allocate_pafv). odps_compute_predictors fills the record
// once per profile; odps_compute_atmabsorption reads it once per channel and, while the
// PAFV is active, saves that channel's path optical depths there, so the adjoint of a
// channel must run before the next channel's forward call. Both records are released
// through destroy_predictor and destroy_pafv when the profile is done.
//
// Per-channel work lives in storage sized here, once per profile: Work (forward and
// tangent-linear scratch) with the record, the adjoint scratch with the PAFV. No
// channel call allocates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/HeskArray.hpp"

namespace ODPS_Predictor_Define {

// The OPTRAN predictors of a layer, the powers of the absorber-space coordinate and the
// predictor slots a channel may use.
inline constexpr std::int32_t MAX_OPTRAN_PREDICTORS = 14;
inline constexpr std::int32_t MAX_OPTRAN_ORDER = 10;
inline constexpr std::int32_t MAX_OPTRAN_USED_PREDICTORS = 6;

// Saved forward values of one profile and sensor (and, for Layer_OD, OD_Path, OPTRAN_B,
// LN_Chi and Chi, of the channel last computed); n internal layers, J absorbers, nU user
// layers. The *_AD arrays at the end are the adjoint's scratch, sized with the store.
struct PAFV {
    std::int32_t Active = 0;
    std::int32_t n_Layers = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_User_Layers = 0;
    hesk::Array<std::int32_t, 2> User_Interp_Index;   // (2, 0:nU)
    hesk::Array<std::int32_t, 2> Layer_Avg_Index;     // (2, n)
    hesk::Array<double, 2> Layer_Avg_Weight;          // (nU, n)
    hesk::Array<double, 1> Mapped_Temperature;        // (n)
    hesk::Array<double, 2> Mapped_Absorber;           // (n, J), after the limits
    hesk::Array<std::int32_t, 1> User_Absorber_Index; // (J), -1 when the profile lacks it
    std::int32_t H2O_Index = 0;
    hesk::Array<double, 1> Pressure_Weight;               // (n)
    hesk::Array<double, 1> Ref_Temperature_Sum;
    hesk::Array<double, 1> Integrated_Temperature_Ratio;
    hesk::Array<double, 1> Ref_Temperature_Weighted_Sum;
    hesk::Array<double, 1> Weighted_Temperature_Ratio;
    hesk::Array<double, 2> Ref_Absorber_Sum;              // (n, J)
    hesk::Array<double, 2> Absorber_Sum;
    hesk::Array<double, 2> Integrated_Absorber_Ratio;
    hesk::Array<double, 2> Ref_Absorber_Weighted_Sum;
    hesk::Array<double, 2> Absorber_Weighted_Sum;
    hesk::Array<double, 2> Weighted_Absorber_Ratio;
    hesk::Array<double, 2> Ref_Absorber_Temperature_Sum;
    hesk::Array<double, 2> Absorber_Temperature_Sum;
    hesk::Array<double, 2> Weighted_Absorber_Temperature_Ratio;
    hesk::Array<double, 1> Layer_OD;  // (n), before clipping
    hesk::Array<double, 1> OD_Path;   // (0:n)
    double Doppler_Weight_1 = 0.0;
    double Doppler_Weight_2 = 0.0;
    std::int32_t Doppler_Index = 0;
    std::int32_t OPTRAN_Saved = 0;
    hesk::Array<double, 1> dPonG;  // (n), OPTRAN part
    hesk::Array<double, 1> dA;
    hesk::Array<double, 1> A_Level;
    hesk::Array<double, 1> A_Mean;
    hesk::Array<double, 1> A_Inverse;
    hesk::Array<double, 1> Sum_T;
    hesk::Array<double, 1> Sum_P;
    hesk::Array<double, 1> Absorber_Space_Coordinate;
    hesk::Array<double, 2> OPTRAN_B;  // (n, 0:6)
    hesk::Array<double, 1> LN_Chi;    // (n)
    hesk::Array<double, 1> Chi;       // (n)
    // Adjoint scratch: internal-grid temperature and absorber adjoints, the driver's
    // ratio adjoints and the optical-depth path adjoints.
    hesk::Array<double, 1> Temperature_AD;                 // (n)
    hesk::Array<double, 2> Absorber_AD;                    // (n, J)
    hesk::Array<double, 1> Integrated_Temperature_Ratio_AD;  // (n)
    hesk::Array<double, 1> Weighted_Temperature_Ratio_AD;    // (n)
    hesk::Array<double, 2> Integrated_Absorber_Ratio_AD;     // (n, J)
    hesk::Array<double, 2> Weighted_Absorber_Ratio_AD;
    hesk::Array<double, 2> Weighted_Absorber_Temperature_Ratio_AD;
    hesk::Array<double, 1> Absorber_Sum_AD;                  // (J), running
    hesk::Array<double, 1> Absorber_Weighted_Sum_AD;
    hesk::Array<double, 1> Absorber_Temperature_Sum_AD;
    hesk::Array<double, 1> Layer_OD_AD;      // (n)
    hesk::Array<double, 1> OD_Path_AD;       // (0:n)
    hesk::Array<double, 1> OD_Path_User_AD;  // (0:nU)
};

// Forward and tangent-linear scratch of the optical depth, sized with the record.
struct ODPS_Work {
    hesk::Array<double, 1> Layer_OD;             // (n)
    hesk::Array<double, 1> OD_Path;              // (0:n)
    hesk::Array<double, 1> OD_Path_User;         // (0:nU)
    hesk::Array<std::int32_t, 2> Interp_Index;   // (2, 0:nU), found once per profile
};

struct ODPS_PredictorSet {
    std::int32_t n_Allocates = 0;
    std::int32_t n_Components = 0;
    std::int32_t Max_n_Predictors = 0;
    std::int32_t n_Layers = 0;
    hesk::Array<double, 1> Secant_Zenith;                 // (n)
    hesk::Array<std::int32_t, 1> n_Component_Predictors;  // (C)
    hesk::Array<double, 3> Predictor_Value;               // (n, P, C)
    std::int32_t n_User_Layers = 0;
    hesk::Array<double, 1> Ref_Level_LnPressure;  // (0:n)
    hesk::Array<double, 1> User_Level_Pressure;   // (0:nU), natural logarithms
    double Secant_Zenith_Surface = 0.0;
    double Doppler_Shift = 0.0;
    double Polarization_Weight = 0.0;
    std::int32_t OPTRAN_Active = 0;
    std::int32_t n_OPredictors = 0;
    hesk::Array<double, 2> Absorber_Space_Power;    // (n, 10)
    hesk::Array<double, 1> Layer_Water_Amount;      // (n)
    hesk::Array<double, 2> OPTRAN_Predictor_Value;  // (n, 14)
    ODPS_Predictor_Define::PAFV PAFV;
    ODPS_Work Work;
};

// Without ANY_Test = 1: Secant_Zenith, n_Component_Predictors, Predictor_Value and
// Ref_Level_LnPressure, User_Level_Pressure when n_User_Layers > 0 and the OPTRAN
// arrays when n_OPredictors > 0 are all allocated; with it: any of them is.
bool associated_predictor(const ODPS_PredictorSet& Predictor, std::optional<std::int32_t> ANY_Test = std::nullopt);

// Allocate (and zero) the record for n_Layers internal layers, n_Components components
// of Max_n_Predictors slots, the user levels when n_User_Layers is given and the OPTRAN
// part when OPTRAN is given and non-zero; an allocated record is destroyed first.
std::int32_t allocate_predictor(std::int32_t n_Layers, std::int32_t n_Components, std::int32_t Max_n_Predictors,
                                ODPS_PredictorSet& Predictor, std::optional<std::int32_t> OPTRAN = std::nullopt,
                                std::optional<std::int32_t> n_User_Layers = std::nullopt,
                                std::optional<std::string_view> Message_Log = std::nullopt);

// Frees the arrays (not the PAFV); a record that is not fully allocated is left alone.
std::int32_t destroy_predictor(ODPS_PredictorSet& Predictor, std::optional<std::string_view> Message_Log = std::nullopt);

void zero_predictor(ODPS_PredictorSet& Predictor);
void clear_predictor(ODPS_PredictorSet& Predictor);

// Activates the store for n_Layers internal layers, n_Absorbers absorbers and
// n_User_Layers user layers, with its OPTRAN values when OPTRAN is non-zero.
std::int32_t allocate_pafv(std::int32_t n_Layers, std::int32_t n_Absorbers, std::int32_t n_User_Layers,
                           std::int32_t OPTRAN, PAFV& Store, std::optional<std::string_view> Message_Log = std::nullopt);

// Frees an active store; an inactive one is left alone.
std::int32_t destroy_pafv(PAFV& Store, std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace ODPS_Predictor_Define
