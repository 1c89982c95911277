// The predictors of the absorber-space transmittance model for one profile and one
// sensor: slant-path integrated amounts of the three absorbers (water vapour, the dry
// amount taken from the level pressure, ozone), 29 predictors per layer and the powers
// of each layer's absorber-space coordinate. ODAS_Predictor fills it once per profile;
// ODAS_AtmAbsorption reads it for every channel.
//
// How a run uses it: the driver allocates one set per profile and sensor for the
// profile's layer count (extra top layers included), 29 predictors, 3 absorbers and the
// largest polynomial order of the sensor's coefficients; the K-matrix driver keeps a
// second set of the same shape for the adjoint, which starts zeroed and is emptied again
// by every channel's adjoint. The five arrays exist together (n_Allocates 1) or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace ODAS_Predictor_Define {

inline constexpr std::string_view MODULE_VERSION_ID = "ODAS_Predictor_Define 1.0";

struct ODAS_PredictorSet {
    std::int32_t n_Allocates = 0;  // 1 while the arrays are allocated
    std::int32_t n_Layers = 0;     // K
    std::int32_t n_Predictors = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_Orders = 0;     // largest absorber-space polynomial order
    double Secant_Sensor_Zenith = 0.0;  // secant of the limited sensor zenith angle
    hesk::Array<double, 2> Level_Absorber;   // (0:K, n_Absorbers), level 0 the top
    hesk::Array<double, 2> Layer_Absorber;   // (K, n_Absorbers)
    hesk::Array<double, 2> Mean_Absorber;    // (K, n_Absorbers)
    hesk::Array<double, 3> Index_Power;      // (K, n_Orders, n_Absorbers)
    hesk::Array<double, 2> Predictor_Value;  // (K, n_Predictors)
};

// Without ANY_Test = 1: all five arrays exist; with it: at least one does.
bool associated_predictor(const ODAS_PredictorSet& Predictor, std::optional<std::int32_t> ANY_Test = std::nullopt);

// Every dimension at least 1. Frees earlier arrays first (keeping the secant), allocates
// and zeroes the five arrays and stores the dimensions.
std::int32_t allocate_predictor(std::int32_t n_Layers, std::int32_t n_Predictors, std::int32_t n_Absorbers,
                                std::int32_t n_Orders, ODAS_PredictorSet& Predictor, std::string* RCS_Id = nullptr,
                                std::optional<std::string_view> Message_Log = std::nullopt);

// Clears the secant unless No_Clear is 1; frees the arrays and zeroes the dimensions when
// all five exist, otherwise changes nothing more and gives SUCCESS.
std::int32_t destroy_predictor(ODAS_PredictorSet& Predictor, std::optional<std::int32_t> No_Clear = std::nullopt,
                               std::string* RCS_Id = nullptr,
                               std::optional<std::string_view> Message_Log = std::nullopt);

// Secant and every array element to 0; dimensions unchanged.
void zero_predictor(ODAS_PredictorSet& Predictor);

// Secant to 0; nothing else.
void clear_predictor(ODAS_PredictorSet& Predictor);

// A deep copy of an allocated set into Predictor_out (reallocated to the input's shape).
std::int32_t assign_predictor(const ODAS_PredictorSet& Predictor_in, ODAS_PredictorSet& Predictor_out,
                              std::string* RCS_Id = nullptr,
                              std::optional<std::string_view> Message_Log = std::nullopt);

}  // namespace ODAS_Predictor_Define
