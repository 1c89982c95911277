// Predictors of the pressure-space absorption model for one profile mapped onto the
// coefficient set's internal grid (n layers, layer 1 at the top): the predictor groups
// and their tables, the driver that forms the running temperature and absorber sums
// shared by every predictor set, the infrared predictor set of groups 1 and 2, the
// microwave set of group 3 and the OPTRAN water-vapour predictors; each with its
// tangent-linear and adjoint twin.
//
// Column j of every absorber array holds the group's j-th absorber (1 H2O, 2 O3, 3 CO2,
// 4 N2O, 5 CO, 6 CH4; group 2 has the first three); the coefficient store accepts only
// sets whose absorbers come in this order. The order of the predictors within a
// component is part of the coefficient files' contract.
//
// The driver writes the predictors layer by layer, so no call allocates: the adjoint,
// which the K-matrix run calls once per channel, keeps its running sums in fixed-size
// locals and writes only into arrays its caller owns.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "srt/ODPS_Predictor_Define.hpp"

namespace ODPS_Predictor {

// Predictor groups: 1 and 2 infrared, 3 microwave.
inline constexpr std::int32_t N_GROUPS = 3;
inline constexpr std::int32_t MAX_N_ABSORBERS = 6;
inline constexpr std::int32_t MAX_N_COMPONENTS = 8;
inline constexpr std::int32_t MAX_N_PREDICTORS = 18;

inline constexpr std::array<std::int32_t, N_GROUPS> n_components_g = {8, 5, 2};
inline constexpr std::array<std::int32_t, N_GROUPS> max_n_predictors_g = {18, 15, 14};
inline constexpr std::array<std::int32_t, N_GROUPS> n_absorbers_g = {6, 3, 1};
inline constexpr std::array<std::int32_t, 8> component_id_map_g1 = {7, 101, 15, 114, 121, 120, 119, 118};
inline constexpr std::array<std::int32_t, 5> component_id_map_g2 = {20, 101, 15, 114, 121};
inline constexpr std::array<std::int32_t, 2> component_id_map_g3 = {113, 12};
inline constexpr std::array<std::int32_t, 8> n_predictors_g1 = {7, 18, 7, 11, 11, 14, 10, 11};
inline constexpr std::array<std::int32_t, 5> n_predictors_g2 = {7, 15, 7, 11, 10};
inline constexpr std::array<std::int32_t, 2> n_predictors_g3 = {7, 14};
inline constexpr std::array<std::int32_t, 6> absorber_id_map_g1 = {1, 3, 2, 4, 5, 6};
inline constexpr std::array<std::int32_t, 3> absorber_id_map_g2 = {1, 3, 2};
inline constexpr std::array<std::int32_t, 1> absorber_id_map_g3 = {1};

// Group getters. Outside groups 1 to 3, or an index outside the group's list, the
// counts are 0 and the ids -1.
std::int32_t get_max_n_predicotrs(std::int32_t Group_Index);
std::int32_t get_n_components(std::int32_t Group_Index);
std::int32_t get_n_absorbers(std::int32_t Group_Index);
std::int32_t get_component_id(std::int32_t Component_Index, std::int32_t Group_Index);
std::int32_t get_absorber_id(std::int32_t Absorber_Index, std::int32_t Group_Index);
// The predictor count the group computes for a component (0 outside the group).
std::int32_t get_n_component_predictors(std::int32_t Component_Index, std::int32_t Group_Index);
// 114 for group 1, -1 for every other group.
std::int32_t get_ozone_component_id(std::int32_t Group_Index);
// Forward values are always saved for the adjoint when the caller provides a store.
std::int32_t get_savefwvflag();

// One internal layer as the predictor sets see it: temperature, absorber amounts and
// their reference values, the path secant and the driver's ratios of the layer (Tz the
// integrated and TzP the pressure-weighted temperature ratio, G and H the weighted
// absorber and absorber-temperature ratios). The tangent-linear and adjoint forms use
// the same record for perturbations and adjoints of T, A, Tz, TzP, G and H.
struct IR_Layer {
    double T = 0.0;
    double Tref = 0.0;
    double S = 0.0;
    double Tz = 0.0;
    double TzP = 0.0;
    std::array<double, MAX_N_ABSORBERS> A{};
    std::array<double, MAX_N_ABSORBERS> Aref{};
    std::array<double, MAX_N_ABSORBERS> G{};
    std::array<double, MAX_N_ABSORBERS> H{};
};

// The infrared predictors of layer k into Predictor_Value(k, ., .): group 1, or group 2
// for any other value; slots above a component's count are left as they are.
void compute_predictor_ir(std::int32_t Group_Index, std::int32_t k, const IR_Layer& X,
                          ODPS_Predictor_Define::ODPS_PredictorSet& Predictor);
// Perturbations of layer k's predictors from the perturbations in X_TL, at the state X.
void compute_predictor_ir_tl(std::int32_t Group_Index, std::int32_t k, const IR_Layer& X, const IR_Layer& X_TL,
                             ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL);
// Consumes (zeroes) the adjoints of layer k's predictors in Predictor_AD and adds into
// X_AD (T, A, Tz, TzP, G, H).
void compute_predictor_ir_ad(std::int32_t Group_Index, std::int32_t k, const IR_Layer& X,
                             ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD, IR_Layer& X_AD);

// The microwave predictors of layer k into Predictor_Value(k, ., .): component 1 dry
// (7 predictors), component 2 water vapour (14). Reads T, Tref, S, Tz and the first
// absorber (water vapour) of X: A, Aref, G and H; a layer with H = 0 (no water vapour at
// or above it) gets 0 for predictor 14 and no slope through it.
void compute_predictor_mw(std::int32_t k, const IR_Layer& X, ODPS_Predictor_Define::ODPS_PredictorSet& Predictor);
void compute_predictor_mw_tl(std::int32_t k, const IR_Layer& X, const IR_Layer& X_TL,
                             ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL);
// Consumes (zeroes) the adjoints of layer k's predictors in Predictor_AD and adds into
// X_AD (T, the first absorber's A, G and H, and Tz).
void compute_predictor_mw_ad(std::int32_t k, const IR_Layer& X, ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD,
                             IR_Layer& X_AD);

// The driver: running sums and ratios over layers 1..k (saved in an active PAFV), then
// the predictors of the group (1 and 2 infrared, 3 microwave; any other group gets no
// predictors).
// Temperature (n) and Absorber (n, at least the group's absorbers) are the mapped
// profile; Secant is the record's Secant_Zenith or a copy of it.
void compute_predictor(std::int32_t Group_Index, const hesk::Array<double, 1>& Temperature,
                       const hesk::Array<double, 2>& Absorber, const hesk::Array<double, 1>& Ref_Level_Pressure,
                       const hesk::Array<double, 1>& Ref_Temperature, const hesk::Array<double, 2>& Ref_Absorber,
                       const hesk::Array<double, 1>& Secant, ODPS_Predictor_Define::ODPS_PredictorSet& Predictor);

// Tangent-linear driver at the state saved in Predictor's PAFV by the forward call.
void compute_predictor_tl(std::int32_t Group_Index, const hesk::Array<double, 1>& Temperature,
                          const hesk::Array<double, 2>& Absorber, const hesk::Array<double, 1>& Ref_Level_Pressure,
                          const hesk::Array<double, 1>& Ref_Temperature, const hesk::Array<double, 2>& Ref_Absorber,
                          const hesk::Array<double, 1>& Secant,
                          const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                          const hesk::Array<double, 1>& Temperature_TL, const hesk::Array<double, 2>& Absorber_TL,
                          ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL);

// Adjoint driver: consumes Predictor_AD's predictor adjoints and adds into
// Temperature_AD (n) and Absorber_AD (n, the group's absorbers), at the state saved in
// Predictor's PAFV.
void compute_predictor_ad(std::int32_t Group_Index, const hesk::Array<double, 1>& Temperature,
                          const hesk::Array<double, 2>& Absorber, const hesk::Array<double, 1>& Ref_Level_Pressure,
                          const hesk::Array<double, 1>& Ref_Temperature, const hesk::Array<double, 2>& Ref_Absorber,
                          const hesk::Array<double, 1>& Secant,
                          const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                          ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD,
                          hesk::Array<double, 1>& Temperature_AD, hesk::Array<double, 2>& Absorber_AD);

// OPTRAN water-vapour predictors. Arrays hold the internal layers 1..L (levels 0..L)
// as spans over their whole extent: Temperature (K), Water_Vapour (the mapped water
// vapour), Level_Pressure and Layer_Pressure (hPa), Secant. Fills the record's
// OPTRAN_Predictor_Value, Layer_Water_Amount and Absorber_Space_Power, and the OPTRAN
// values of its PAFV while OPTRAN_Saved is set.
void compute_predictor_optran(std::span<const double> Temperature, std::span<const double> Water_Vapour,
                              std::span<const double> Level_Pressure, std::span<const double> Layer_Pressure,
                              std::span<const double> Secant, double Alpha, double Alpha_C1, double Alpha_C2,
                              ODPS_Predictor_Define::ODPS_PredictorSet& Predictor);
void compute_predictor_optran_tl(std::span<const double> Temperature, std::span<const double> Water_Vapour,
                                 std::span<const double> Level_Pressure, std::span<const double> Layer_Pressure,
                                 std::span<const double> Secant, double Alpha, double Alpha_C1, double Alpha_C2,
                                 const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                 std::span<const double> Temperature_TL, std::span<const double> Water_Vapour_TL,
                                 ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_TL);
// Consumes the OPTRAN adjoints of Predictor_AD and adds into Temperature_AD and
// Water_Vapour_AD, at the state of the forward call (Predictor and its PAFV).
void compute_predictor_optran_ad(std::span<const double> Temperature, std::span<const double> Water_Vapour,
                                 std::span<const double> Level_Pressure, std::span<const double> Layer_Pressure,
                                 std::span<const double> Secant, double Alpha, double Alpha_C1, double Alpha_C2,
                                 const ODPS_Predictor_Define::ODPS_PredictorSet& Predictor,
                                 ODPS_Predictor_Define::ODPS_PredictorSet& Predictor_AD,
                                 std::span<double> Temperature_AD, std::span<double> Water_Vapour_AD);

}  // namespace ODPS_Predictor
