// The gas absorption of the radiative-transfer model as the drivers see it: one entry
// per step that looks the sensor up in the coefficient record's container TC and hands
// the work to the sensor's model: the absorber-space model (algorithm 1), the
// pressure-space model (algorithm 2) or the SSU model (algorithm 3), whose coefficient
// sets per cell pressure are of either kind and share predictors computed from set 1.
// A sensor with a Zeeman set (Zeeman_Index > 0) also has Zeeman predictors, computed
// after its own (their adjoint before), and its Zeeman channels take their optical
// depths from the Zeeman model alone.
//
// How a run uses it, per profile and sensor: srt_allocate_predictor (the K-matrix run
// allocates its forward container with SaveFWV, which keeps the pressure-space model's
// saved forward values, and its adjoint container without) -> srt_compute_predictors
// -> per channel srt_compute_atmabsorption, and in the K-matrix run right after that
// channel's adjoint chain srt_compute_atmabsorption_ad and srt_compute_predictors_ad
// -> srt_destroy_predictor for each container. The adjoints of a channel read forward
// values the forward call of the same channel left in the container, SRT_APV and
// SRT_AAV, so they run before the next channel's forward call. The tangent-linear
// twins have no caller in the system; for a pressure-space sensor they need the
// forward container allocated with SaveFWV.
//
// The computations validate nothing beyond the sensor lookup: a sensor index outside
// the loaded list, or an algorithm without a model here, computes nothing; the loader
// refuses any other algorithm's coefficient files, so every loaded sensor has a model.
#pragma once

#include <cstdint>
#include <optional>

#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/ODPS_Predictor_Define.hpp"
#include "srt/ODSSU_AtmAbsorption.hpp"
#include "srt/ODSSU_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SSU_Input_Define.hpp"
#include "srt/Zeeman_Input_Define.hpp"

namespace SRT_CoeffStore {
struct SRT_Coefficients;
}

namespace SRT_AtmAbsorption {

// The absorber-space predictor set's fixed dimensions: 11 standard and 18 integrated
// predictors, water vapour, dry gases and ozone.
inline constexpr std::int32_t ODAS_N_PREDICTORS = ODAS_Predictor::MAX_N_PREDICTORS;
inline constexpr std::int32_t ODAS_N_ABSORBERS = ODAS_Predictor::MAX_N_ABSORBERS;

// The predictors of one profile for one sensor; only the part the sensor's model uses
// is allocated. Zeeman_Part (with its PAFV in the K-matrix forward container) only for
// a sensor with a Zeeman set.
struct SRT_Predictor {
    ODAS_Predictor_Define::ODAS_PredictorSet ODAS_Part;
    ODPS_Predictor_Define::ODPS_PredictorSet ODPS_Part;  // with its PAFV in the K-matrix forward container
    ODPS_Predictor_Define::ODPS_PredictorSet Zeeman_Part;
};

// The per-profile inputs of the SSU and Zeeman models, copied by the drivers from the
// profile's options (record defaults without options).
struct SRT_GasModelInput {
    SSU_Input_Define::SSU_Input SSU;
    Zeeman_Input_Define::Zeeman_Input Zeeman;
};

// Forward values of the predictor step kept for its adjoint (fixed size, made once per
// driver call).
struct SRT_APV {
    ODAS_Predictor::ODAS_APV ODAS;
    // The absorber-space orders of an SSU sensor's predictors: 10 for every absorber,
    // whatever its coefficient sets hold.
    hesk::Array<std::int32_t, 1> SSU_Max_Order = ssu_max_order();

    static hesk::Array<std::int32_t, 1> ssu_max_order()
    {
        hesk::Array<std::int32_t, 1> a(ODAS_N_ABSORBERS);
        a.fill(ODSSU_Define::SSU_ODAS_ORDER);
        return a;
    }
};

// Forward values of one channel's optical-depth step kept for its adjoint.
struct SRT_AAV {
    ODAS_AtmAbsorption::ODAS_AAV ODAS;
    ODSSU_AtmAbsorption::ODSSU_AAV SSU;
};

// Allocates the sensor's part of Predictor for a profile of n_Layers layers (after its
// extension): algorithm 1 for 29 predictors, 3 absorbers and the largest Max_Order of
// the sensor's set; algorithm 2 for the set's internal layers and its group's
// components and predictor slots, with OPTRAN_Active set first when the set carries
// OPTRAN data, and with SaveFWV present also the PAFV for the group's absorbers;
// algorithm 3 as algorithm 1 with order 10 (absorber-space sets) or as algorithm 2 with
// the record's first set (pressure-space sets).
// FAILURE, "Error allocating Predictor for the sensor index " + index under
// "SRT_Allocate_Predictor", when an allocation fails, the sensor index is not a loaded
// sensor or its algorithm has no model here. A sensor with a Zeeman set also gets the
// Zeeman part (the set's internal layers, 1 component, 18 or 7 predictors) and, with
// SaveFWV, its PAFV for 1 absorber; FAILURE with "Error allocating Zeeman Predictor
// for the sensor index " + index (also for a set of neither Zeeman group) or "Error
// allocating Zeeman PAFV for the sensor index " + index.
std::int32_t srt_allocate_predictor(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                    std::int32_t n_Layers, SRT_Predictor& Predictor,
                                    std::optional<std::int32_t> SaveFWV = std::nullopt);

// Releases the sensor's part (the PAFV after the pressure-space set). SUCCESS, or the
// status of the last failing release after "Error deallocating Predictor structure"
// under "SRT_Destroy_Predictor". No_Clear is passed to the absorber-space release.
std::int32_t srt_destroy_predictor(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                   SRT_Predictor& Predictor, std::optional<std::int32_t> No_Clear = std::nullopt);

// The predictors of the profile, once per profile and sensor. The status is the
// pressure-space mapping's (FAILURE, with its message, when the profile cannot be
// mapped onto the set's grid), then the Zeeman predictors' (FAILURE also for an SSMIS
// Zeeman set with a field strength or mapped temperature not above 0); the driver
// stops the profile on it. SUCCESS otherwise.
std::int32_t srt_compute_predictors(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                    const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                    const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                    const SRT_GasModelInput& GasModelInput, SRT_Predictor& Predictor, SRT_APV& APV);

// Optical_Depth of AtmScatter for the channel (its position in the sensor's sets); no
// other field is touched. Predictor is read; the pressure-space model's scratch and
// PAFV inside it are written.
void srt_compute_atmabsorption(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                               std::int32_t ChannelIndex, const SRT_GasModelInput& GasModelInput,
                               SRT_Predictor& Predictor, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                               SRT_AAV& AAV);

// Consumes the adjoint Optical_Depth into Predictor_AD. Predictor is the forward
// container of the same channel (its PAFV is the pressure-space adjoint's scratch).
// The status of the pressure-space or Zeeman adjoint (FAILURE without saved forward
// values).
std::int32_t srt_compute_atmabsorption_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                          std::int32_t ChannelIndex, SRT_Predictor& Predictor,
                                          SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                                          SRT_Predictor& Predictor_AD, SRT_AAV& AAV);

// Consumes Predictor_AD into Atmosphere_AD (added to): temperatures and absorber
// amounts, and for the absorber-space model also the pressures. The status of the
// Zeeman and then the pressure-space adjoint.
std::int32_t srt_compute_predictors_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       SRT_Predictor& Predictor, SRT_Predictor& Predictor_AD,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       const SRT_GasModelInput& GasModelInput,
                                       SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD, SRT_APV& APV);

// Perturbed predictors from the perturbed profile; Predictor_TL allocated like the
// forward container. The status of the pressure-space twin.
std::int32_t srt_compute_predictors_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       const SRT_Predictor& Predictor,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       const SRT_GasModelInput& GasModelInput, SRT_Predictor& Predictor_TL,
                                       SRT_APV& APV);

// Perturbed Optical_Depth of the channel from the perturbed predictors. For an SSU
// sensor on pressure-space sets the forward container's saved values are exchanged for
// the lower set's during the call (and put back), hence a non-const Predictor.
void srt_compute_atmabsorption_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                  std::int32_t ChannelIndex, const SRT_GasModelInput& GasModelInput,
                                  SRT_Predictor& Predictor, SRT_Predictor& Predictor_TL,
                                  SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL, SRT_AAV& AAV);

}  // namespace SRT_AtmAbsorption
