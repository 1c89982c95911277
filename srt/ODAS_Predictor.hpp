// Predictors of the absorber-space transmittance model, computed once per profile and
// sensor for every channel of the sensor to share:
//   - slant-path integrated amounts of three absorbers at every level (water vapour in
//     g/cm^2 from g/kg, the dry amount = the level pressure in hPa, ozone as ppmv times
//     the same pressure-thickness factor), all times the secant of the sensor zenith
//     angle limited to 63.6122 degrees, with the layer amounts and layer means;
//   - 11 standard predictors of the layer temperature, pressure and water vapour;
//   - 6 integrated predictors per absorber (numbers 12-17 "wet", 18-23 "dry", 24-29
//     "ozo"): absorber-weighted mean temperature and pressure, weighted by the amount,
//     its square and its cube, averaged over the layer's two levels;
//   - per absorber the absorber-space coordinate of each layer's mean amount and its
//     powers up to the absorber's largest polynomial order.
// Every step has a tangent-linear (_tl) and an adjoint (_ad) twin. The adjoints add into
// the adjoints of their inputs and reset the adjoints they consume; the forward values
// they need come from the forward predictor set and the ODAS_APV the forward filled for
// the same profile, which nothing may change in between.
//
// The computations check nothing: the profile lists water vapour (id 1) and ozone (id 3)
// once each and has at most 200 layers, and the predictor set is allocated for its layer
// count, 29 predictors, 3 absorbers and an order not below any Max_Order used. A profile
// without water vapour or without ozone is taken to hold none of it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/HeskArray.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"

namespace ODAS_Predictor {

// The absorbers by position, in the order of the coefficient sets.
inline constexpr std::array<std::int32_t, 3> absorber_index = {1, 2, 3};
inline constexpr std::array<std::string_view, 3> absorber_name = {"wet", "dry", "ozo"};
inline constexpr std::int32_t WET_ABSORBER_INDEX = 1;
inline constexpr std::int32_t DRY_ABSORBER_INDEX = 2;
inline constexpr std::int32_t OZO_ABSORBER_INDEX = 3;

inline constexpr std::int32_t MAX_N_ABSORBERS = 3;
inline constexpr std::int32_t MAX_N_LAYERS = 200;
inline constexpr std::int32_t MAX_N_STANDARD_PREDICTORS = 11;
inline constexpr std::int32_t MAX_N_INTEGRATED_PREDICTORS = 6;
inline constexpr std::int32_t MAX_N_PREDICTORS = 29;
inline constexpr std::int32_t MAX_N_ORDERS = 10;  // the order the SSU model's sets use

// Pressure (hPa) of the top of the model atmosphere: the top "dry" amount is the smaller
// of it and the profile's top level pressure.
inline constexpr double TOA_PRESSURE = 0.005;
// 1 / 980.665: from g/kg times hPa to g/cm^2.
inline constexpr double RECIPROCAL_GRAVITY = 0.0010197162129779282;
// Integrated amounts at or below this give a zero inverse amount.
inline constexpr double MINIMUM_ABSORBER_AMOUNT = 1.0000000000000082e-76;

namespace detail {
template <int Rank>
hesk::Array<double, Rank> bounded(const std::array<std::int64_t, Rank>& lo, const std::array<std::int64_t, Rank>& hi)
{
    hesk::Array<double, Rank> a;
    a.allocate_bounds(lo, hi);
    return a;
}
}  // namespace detail

// Forward values of one profile's predictors saved for the tangent-linear and adjoint.
// The extents are fixed maxima (200 layers, 3 absorbers), allocated once when the record
// is made, so the computations never allocate; all values start at 0 and the forward
// resets them for every profile.
struct ODAS_APV {
    hesk::Array<double, 2> Level_Absorber_Squared =
        detail::bounded<2>({0, 1}, {MAX_N_LAYERS, MAX_N_ABSORBERS});  // (0:200, 3): A(k)^2
    hesk::Array<double, 2> Linear_Weight =
        detail::bounded<2>({1, 1}, {MAX_N_LAYERS, MAX_N_ABSORBERS});  // (200, 3): (A(k-1) + A(k)) dA(k)
    hesk::Array<double, 2> Quadratic_Weight =
        detail::bounded<2>({1, 1}, {MAX_N_LAYERS, MAX_N_ABSORBERS});  // (200, 3): (A(k-1)^2 + A(k)^2) dA(k)
    hesk::Array<double, 3> Running_Sum =
        detail::bounded<3>({1, 0, 1}, {6, MAX_N_LAYERS, MAX_N_ABSORBERS});  // (6, 0:200, 3): S1..S6
    hesk::Array<double, 2> Absorber_Space_Index =
        detail::bounded<2>({1, 1}, {MAX_N_LAYERS, MAX_N_ABSORBERS});  // (200, 3)
};

// Every value of the record to 0.
void zero_apv(ODAS_APV& APV);

// All predictors of a profile: resets APV, stores the limited secant, then the integrated
// amounts, the standard and integrated predictors, and for every absorber whose
// Max_Order(j) is not negative the absorber-space coordinate
//   c = ln((Mean_Absorber - Alpha(3,j)) / Alpha(2,j)) / Alpha(1,j)
// and its powers 1..Max_Order(j) (at least the first) by repeated multiplication.
void compute_predictors(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                        const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                        const hesk::Array<std::int32_t, 1>& Max_Order, const hesk::Array<double, 2>& Alpha,
                        ODAS_Predictor_Define::ODAS_PredictorSet& Predictor, ODAS_APV& APV);

// Perturbation of every array of the set from the perturbed profile; the perturbed
// set's secant is the forward secant. The top-level amounts have zero perturbation.
void compute_predictors_tl(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                           const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                           const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                           const hesk::Array<std::int32_t, 1>& Max_Order, const hesk::Array<double, 2>& Alpha,
                           ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_TL, const ODAS_APV& APV);

// Consumes every array of Predictor_AD (used powers, predictors, layer, mean and level
// amounts) into the level pressures, layer pressures, temperatures, water vapour and
// ozone of Atmosphere_AD, and leaves Predictor_AD zero, secant included.
void compute_predictors_ad(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                           const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                           ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_AD,
                           const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                           const hesk::Array<std::int32_t, 1>& Max_Order, const hesk::Array<double, 2>& Alpha,
                           SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD, const ODAS_APV& APV);

// Level, layer and mean amounts from the profile and the set's secant.
void compute_intabsorber(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                         ODAS_Predictor_Define::ODAS_PredictorSet& Predictor);
void compute_intabsorber_tl(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                            const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                            ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_TL);
// Consumes the level, layer and mean amount adjoints (the top level's included, which
// reach nothing) into level pressures, water vapour and ozone.
void compute_intabsorber_ad(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                            const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                            ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_AD,
                            SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD);

// Predictors 1..11 of every layer.
void standard_predictors(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                         ODAS_Predictor_Define::ODAS_PredictorSet& Predictor);
void standard_predictors_tl(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                            const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                            ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_TL);
// Consumes the adjoints of predictors 1..11 into temperature, layer pressure and water vapour.
void standard_predictors_ad(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                            ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_AD,
                            SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD);

// Predictors 12..29 of every layer from the level and layer amounts; saves the squared
// amounts, weights and running sums in APV.
void integrated_predictors(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                           ODAS_Predictor_Define::ODAS_PredictorSet& Predictor, ODAS_APV& APV);
// The perturbation of predictors 12..29 from the perturbed temperatures, layer
// pressures and level amounts (a layer amount perturbs as the difference of its levels').
void integrated_predictors_tl(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                              const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                              const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                              ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_TL, const ODAS_APV& APV);
// Consumes the adjoints of predictors 12..29 into temperature, layer pressure and the
// level-amount adjoints of Predictor_AD (levels 0..K).
void integrated_predictors_ad(const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                              const ODAS_Predictor_Define::ODAS_PredictorSet& Predictor,
                              ODAS_Predictor_Define::ODAS_PredictorSet& Predictor_AD,
                              SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD, const ODAS_APV& APV);

}  // namespace ODAS_Predictor
