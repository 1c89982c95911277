/*
 * Gaseous absorption of a sensor is routed to the model its coefficients name: the ODAS, ODPS or
 * SSU store, the last using an absorber-space (ODAS) or pressure-space (ODPS) subalgorithm. An
 * optional Zeeman ODPS set can also apply. lookup turns the sensor index into the algorithm, the
 * store position and the SSU subalgorithm, and each entry point branches on that result. The
 * Predictor record has separate ODAS, ODPS and Zeeman parts. So allocation for the sensor must
 * come before compute_predictors, and that before each channel's compute_atmabsorption. Predictors
 * run the sensor's own model then Zeeman, in both forward and tangent-linear; the predictor
 * adjoint runs Zeeman first.
 */
#include "srt/SRT_AtmAbsorption.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/ODPS_Predictor.hpp"
#include "srt/ODSSU_AtmAbsorption.hpp"
#include "srt/ODSSU_Define.hpp"
#include "srt/ODZeeman_AtmAbsorption.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/TauCoeff_Define.hpp"

namespace SRT_AtmAbsorption {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using TauCoeff_Define::ODAS_ALGORITHM;
using TauCoeff_Define::ODPS_ALGORITHM;
using TauCoeff_Define::ODSSU_ALGORITHM;

// The sensor's algorithm and its position in that algorithm's store; algorithm 0 for a
// sensor index outside the loaded list or a position its store does not hold. For an
// SSU sensor, Sub is its record's subAlgorithm (1 absorber-space, 2 pressure-space sets).
struct Lookup {
    // The default Lookup (all zeros) is what every refusal returns.
    std::int32_t Algorithm = 0;
    std::int32_t Index = 0;
    std::int32_t Sub = 0;
};

Lookup lookup(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex)
{
    const auto& TC = Coeffs.TC;
    // Sensor range and Algorithm_ID allocation are checked before Algorithm_ID and Algorithm_Index
    // are indexed.
    if (SensorIndex < 1 || SensorIndex > TC.n_Sensors || !TC.Algorithm_ID.allocated()) return {};
    // Aggregate initialisation fills Algorithm and Index only; Sub stays 0 unless the SSU line
    // below sets it.
    Lookup l{TC.Algorithm_ID(SensorIndex), TC.Algorithm_Index(SensorIndex)};
    // held is the size of the named algorithm's store, and 0 for any other id, so the next check
    // then refuses every index. Example: an ODPS store of 3 sets and Index 4 gives the default
    // Lookup.
    const std::int64_t held = l.Algorithm == ODAS_ALGORITHM    ? Coeffs.odas.TC.size()
                              : l.Algorithm == ODPS_ALGORITHM  ? Coeffs.odps.TC.size()
                              : l.Algorithm == ODSSU_ALGORITHM ? Coeffs.odssu.TC.size()
                                                               : 0;
    if (l.Index < 1 || l.Index > held) return {};
    // subAlgorithm is read only after Index was checked against the SSU store.
    if (l.Algorithm == ODSSU_ALGORITHM) l.Sub = Coeffs.odssu.TC(l.Index).subAlgorithm;
    return l;
}

// The SSU record of the sensor; its first set of either kind gives the predictor
// settings all its sets share.
const ODSSU_Define::ODSSU& ssu(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const Lookup& s)
{
    // No check of its own: callers reach it only in SSU branches of a lookup that passed the
    // store-size check.
    return Coeffs.odssu.TC(s.Index);
}

// Allocates the pressure-space part of Predictor for coefficient set C.
std::int32_t allocate_odps_part(const ODPS_Define::ODPS& C, std::int32_t n_Layers, SRT_Predictor& Predictor,
                                std::optional<std::int32_t> SaveFWV)
{
    auto& P = Predictor.ODPS_Part;
    const std::int32_t g = C.Group_Index;
    // Set before the allocation because the allocation takes it as an argument.
    P.OPTRAN_Active = C.n_OCoeffs > 0 ? 1 : 0;
    // The component and predictor counts come from the set's Group_Index.
    std::int32_t status = ODPS_Predictor_Define::allocate_predictor(
        C.n_Layers, ODPS_Predictor::get_n_components(g), ODPS_Predictor::get_max_n_predicotrs(g), P, P.OPTRAN_Active,
        n_Layers);
    // The PAFV is allocated only when SaveFWV is present and the ODPS predictor save flag is
    // nonzero. Only presence matters: SaveFWV holding 0 still counts.
    if (status == SUCCESS && SaveFWV && ODPS_Predictor::get_savefwvflag() != 0)
        status = ODPS_Predictor_Define::allocate_pafv(C.n_Layers, ODPS_Predictor::get_n_absorbers(g), n_Layers,
                                                      P.OPTRAN_Active, P.PAFV);
    return status;
}

// The sensor's Zeeman set, or none (no set, or a sensor the lookup refused).
const ODPS_Define::ODPS* zeeman_set(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex)
{
    const auto& TC = Coeffs.TC;
    // A sensor out of range, or an unallocated Zeeman_Index, means the sensor has no Zeeman set.
    if (SensorIndex < 1 || SensorIndex > TC.n_Sensors || !TC.Zeeman_Index.allocated()) return nullptr;
    const std::int32_t z = TC.Zeeman_Index(SensorIndex);
    // Zeeman_Index values outside the Zeeman store (0 included) mean no set.
    if (z < 1 || z > Coeffs.zeeman.TC.size()) return nullptr;
    return &Coeffs.zeeman.TC(z);
}

// The Zeeman set when it serves channel position c of the sensor.
const ODPS_Define::ODPS* zeeman_channel_set(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                            std::int32_t c)
{
    const ODPS_Define::ODPS* Z = zeeman_set(Coeffs, SensorIndex);
    // Even when a Zeeman set exists, channel c uses it only if is_zeeman_channel accepts c.
    return Z != nullptr && ODZeeman_AtmAbsorption::is_zeeman_channel(*Z, c) ? Z : nullptr;
}

// The Zeeman set when it computes predictors (group 4 or 5).
const ODPS_Define::ODPS* zeeman_predictor_set(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                              std::int32_t SensorIndex)
{
    const ODPS_Define::ODPS* Z = zeeman_set(Coeffs, SensorIndex);
    // This selects on is_odzeeman, while zeeman_set alone governs allocation and release of the
    // Zeeman part.
    return Z != nullptr && ODZeeman_AtmAbsorption::is_odzeeman(*Z) ? Z : nullptr;
}

}  // namespace

std::int32_t srt_allocate_predictor(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                    std::int32_t n_Layers, SRT_Predictor& Predictor,
                                    std::optional<std::int32_t> SaveFWV)
{
    constexpr std::string_view routine = "SRT_Allocate_Predictor";
    const Lookup s = lookup(Coeffs, SensorIndex);
    // FAILURE is the starting value, so a sensor that matches no branch, such as one the lookup
    // refused, reports an allocation error.
    std::int32_t status = FAILURE;
    if (s.Algorithm == ODPS_ALGORITHM) {
        status = allocate_odps_part(Coeffs.odps.TC(s.Index), n_Layers, Predictor, SaveFWV);
    } else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM) {
        // SSU absorber-space sets take fixed predictor and absorber counts and SSU_ODAS_ORDER, not
        // values read from the coefficients.
        status = ODAS_Predictor_Define::allocate_predictor(n_Layers, ODAS_N_PREDICTORS, ODAS_N_ABSORBERS,
                                                           ODSSU_Define::SSU_ODAS_ORDER, Predictor.ODAS_Part);
    } else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM) {
        // SSU pressure-space sensors size the ODPS part from their first ODPS set.
        status = allocate_odps_part(ssu(Coeffs, s).ODPS_Sets(1), n_Layers, Predictor, SaveFWV);
    } else if (s.Algorithm == ODAS_ALGORITHM) {
        const auto& C = Coeffs.odas.TC(s.Index);
        // The running maximum starts below every order, so a set without absorbers
        // gives an order the allocation refuses.
        std::int32_t n_Orders = -std::numeric_limits<std::int32_t>::max();
        // The allocation order is the largest Max_Order entry; for example entries 3, 5 and 4 give
        // 5.
        for (std::int64_t j = 1; j <= C.Max_Order.size(); ++j) n_Orders = std::max(n_Orders, C.Max_Order(j));
        status = ODAS_Predictor_Define::allocate_predictor(n_Layers, ODAS_N_PREDICTORS, ODAS_N_ABSORBERS, n_Orders,
                                                           Predictor.ODAS_Part);
    }
    if (status != SUCCESS) {
        Message_Handler::display_message(
            routine, "Error allocating Predictor for the sensor index " + std::to_string(SensorIndex), FAILURE);
        return FAILURE;
    }
    // The Zeeman part is allocated only after the sensor's own part succeeded, and for any Zeeman
    // set the sensor has.
    if (const ODPS_Define::ODPS* Z = zeeman_set(Coeffs, SensorIndex)) {
        namespace za = ODZeeman_AtmAbsorption;
        auto& P = Predictor.Zeeman_Part;
        const std::int32_t g = Z->Group_Index;
        // A set of neither Zeeman group asks for no predictors, which the allocation refuses.
        if (ODPS_Predictor_Define::allocate_predictor(Z->n_Layers, za::get_numofzcomponents(g),
                                                      za::get_numofzpredictors(g), P, std::nullopt,
                                                      n_Layers) != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error allocating Zeeman Predictor for the sensor index " + std::to_string(SensorIndex),
                FAILURE);
            return FAILURE;
        }
        // Unlike the ODPS part above, the Zeeman PAFV depends only on SaveFWV being present, not
        // on the ODPS predictor save flag.
        if (SaveFWV && ODPS_Predictor_Define::allocate_pafv(Z->n_Layers, za::get_numofzabsorbers(g), n_Layers,
                                                            P.OPTRAN_Active, P.PAFV) != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error allocating Zeeman PAFV for the sensor index " + std::to_string(SensorIndex), FAILURE);
            return FAILURE;
        }
    }
    return SUCCESS;
}

std::int32_t srt_destroy_predictor(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                   SRT_Predictor& Predictor, std::optional<std::int32_t> No_Clear)
{
    constexpr std::string_view routine = "SRT_Destroy_Predictor";
    const Lookup s = lookup(Coeffs, SensorIndex);
    std::int32_t status = SUCCESS;
    // Release picks parts the way allocation does: the ODPS part for ODPS and SSU pressure-space
    // sensors, the ODAS part for ODAS and SSU absorber-space sensors.
    const bool odps = s.Algorithm == ODPS_ALGORITHM ||
                      (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM);
    const bool odas = s.Algorithm == ODAS_ALGORITHM ||
                      (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM);
    if (odps) {
        status = ODPS_Predictor_Define::destroy_predictor(Predictor.ODPS_Part);
        // The PAFV is released only when releasing the predictor itself succeeded.
        if (status == SUCCESS) status = ODPS_Predictor_Define::destroy_pafv(Predictor.ODPS_Part.PAFV);
    } else if (odas) {
        status = ODAS_Predictor_Define::destroy_predictor(Predictor.ODAS_Part, No_Clear);
    }
    // An error is reported, but the Zeeman part is still released below.
    if (status != SUCCESS) Message_Handler::display_message(routine, "Error deallocating Predictor structure", status);
    if (zeeman_set(Coeffs, SensorIndex) != nullptr) {
        std::int32_t st = ODPS_Predictor_Define::destroy_predictor(Predictor.Zeeman_Part);
        if (st == SUCCESS) st = ODPS_Predictor_Define::destroy_pafv(Predictor.Zeeman_Part.PAFV);
        if (st != SUCCESS) {
            // A Zeeman failure replaces the status, so its code is returned even when the own part
            // also failed.
            status = st;
            Message_Handler::display_message(routine, "Error deallocating Zeeman Predictor structure", st);
        }
    }
    return status;
}

std::int32_t srt_compute_predictors(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                    const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                    const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                    const SRT_GasModelInput& GasModelInput, SRT_Predictor& Predictor, SRT_APV& APV)
{
    const Lookup s = lookup(Coeffs, SensorIndex);
    std::int32_t status = SUCCESS;
    // Only the ODPS branches return a status; the ODAS predictor calls return none, so status
    // stays SUCCESS for them.
    if (s.Algorithm == ODPS_ALGORITHM) {
        status = ODPS_AtmAbsorption::odps_compute_predictors(Coeffs.odps.TC(s.Index), Atmosphere, GeometryInfo,
                                                             Predictor.ODPS_Part);
    } else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM) {
        status = ODPS_AtmAbsorption::odps_compute_predictors(ssu(Coeffs, s).ODPS_Sets(1), Atmosphere, GeometryInfo,
                                                             Predictor.ODPS_Part);
    } else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM) {
        // SSU absorber-space predictors take the order from APV.SSU_Max_Order and Alpha from the
        // first ODAS set, not the set's own Max_Order.
        ODAS_Predictor::compute_predictors(Atmosphere, GeometryInfo, APV.SSU_Max_Order, ssu(Coeffs, s).ODAS_Sets(1).Alpha,
                                           Predictor.ODAS_Part, APV.ODAS);
    } else if (s.Algorithm == ODAS_ALGORITHM) {
        const auto& C = Coeffs.odas.TC(s.Index);
        ODAS_Predictor::compute_predictors(Atmosphere, GeometryInfo, C.Max_Order, C.Alpha, Predictor.ODAS_Part,
                                           APV.ODAS);
    }
    // The Zeeman predictors come after the sensor's own.
    if (status != SUCCESS) return status;
    // Zeeman predictors are computed only for a set that is_odzeeman accepts, and only when the
    // sensor's own predictors succeeded.
    if (const ODPS_Define::ODPS* Z = zeeman_predictor_set(Coeffs, SensorIndex))
        status = ODZeeman_AtmAbsorption::zeeman_compute_predictors(GasModelInput.Zeeman, *Z, Atmosphere, GeometryInfo,
                                                                   Predictor.Zeeman_Part);
    return status;
}

void srt_compute_atmabsorption(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                               std::int32_t ChannelIndex, const SRT_GasModelInput& GasModelInput,
                               SRT_Predictor& Predictor, SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter,
                               SRT_AAV& AAV)
{
    // A Zeeman channel of the sensor's Zeeman set takes the place of its own model.
    if (const ODPS_Define::ODPS* Z = zeeman_channel_set(Coeffs, SensorIndex, ChannelIndex)) {
        ODZeeman_AtmAbsorption::zeeman_compute_atmabsorption(*Z, ChannelIndex, Predictor.Zeeman_Part, AtmScatter);
        return;
    }
    const Lookup s = lookup(Coeffs, SensorIndex);
    if (s.Algorithm == ODSSU_ALGORITHM) {
        namespace su = ODSSU_AtmAbsorption;
        // The SSU AAV for the channel is computed here from GasModelInput.SSU, before the
        // absorption of either subalgorithm reads it. The adjoint and tangent-linear reuse this
        // AAV.SSU, so this forward call must run first for the same channel.
        su::odssu_compute_aav(Coeffs, GasModelInput.SSU, s.Index, ChannelIndex, AAV.SSU);
        // Sub is either the absorber-space or the pressure-space code; any other value takes the
        // pressure-space path.
        if (s.Sub == ODSSU_Define::ODAS_SUBALGORITHM)
            su::compute_odas_atmabsorption(Coeffs, s.Index, ChannelIndex, Predictor.ODAS_Part, AtmScatter, AAV.SSU);
        else
            su::compute_odps_atmabsorption(Coeffs, s.Index, ChannelIndex, Predictor.ODPS_Part, AtmScatter, AAV.SSU);
    } else if (s.Algorithm == ODPS_ALGORITHM)
        ODPS_AtmAbsorption::odps_compute_atmabsorption(Coeffs.odps.TC(s.Index), ChannelIndex, Predictor.ODPS_Part,
                                                       AtmScatter);
    else if (s.Algorithm == ODAS_ALGORITHM)
        ODAS_AtmAbsorption::compute_atmabsorption(Coeffs.odas.TC(s.Index), ChannelIndex, Predictor.ODAS_Part,
                                                  AtmScatter, AAV.ODAS);
}

std::int32_t srt_compute_atmabsorption_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                          std::int32_t ChannelIndex, SRT_Predictor& Predictor,
                                          SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_AD,
                                          SRT_Predictor& Predictor_AD, SRT_AAV& AAV)
{
    // A Zeeman channel returns its own adjoint status and skips the sensor's model, mirroring the
    // forward.
    if (const ODPS_Define::ODPS* Z = zeeman_channel_set(Coeffs, SensorIndex, ChannelIndex))
        return ODZeeman_AtmAbsorption::zeeman_compute_atmabsorption_ad(*Z, ChannelIndex, Predictor.Zeeman_Part,
                                                                       AtmScatter_AD, Predictor_AD.Zeeman_Part);
    const Lookup s = lookup(Coeffs, SensorIndex);
    // The SSU absorber-space adjoint returns no status. After it no other branch matches, so the
    // function ends with SUCCESS.
    if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM)
        ODSSU_AtmAbsorption::compute_odas_atmabsorption_ad(Coeffs, s.Index, ChannelIndex, Predictor.ODAS_Part,
                                                           AtmScatter_AD, Predictor_AD.ODAS_Part, AAV.SSU);
    // SSU pressure-space uses the AAV.SSU stored by the forward call and returns its own status.
    if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM)
        return ODSSU_AtmAbsorption::compute_odps_atmabsorption_ad(Coeffs, s.Index, ChannelIndex, Predictor.ODPS_Part,
                                                                  AtmScatter_AD, Predictor_AD.ODPS_Part, AAV.SSU);
    if (s.Algorithm == ODPS_ALGORITHM)
        return ODPS_AtmAbsorption::odps_compute_atmabsorption_ad(Coeffs.odps.TC(s.Index), ChannelIndex,
                                                                 Predictor.ODPS_Part, AtmScatter_AD,
                                                                 Predictor_AD.ODPS_Part);
    // The ODAS adjoint reads AAV.ODAS as left by the forward call and returns no status.
    if (s.Algorithm == ODAS_ALGORITHM)
        ODAS_AtmAbsorption::compute_atmabsorption_ad(Coeffs.odas.TC(s.Index), ChannelIndex, Predictor.ODAS_Part,
                                                     AtmScatter_AD, Predictor_AD.ODAS_Part, AAV.ODAS);
    // Reached by the ODAS paths and by sensors that match no branch.
    return SUCCESS;
}

std::int32_t srt_compute_predictors_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       SRT_Predictor& Predictor, SRT_Predictor& Predictor_AD,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       const SRT_GasModelInput& GasModelInput,
                                       SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD, SRT_APV& APV)
{
    // The Zeeman adjoint first, the reverse of the forward order.
    if (const ODPS_Define::ODPS* Z = zeeman_predictor_set(Coeffs, SensorIndex)) {
        // A failing Zeeman adjoint returns at once, so the sensor's own predictor adjoint does not
        // run.
        const std::int32_t st = ODZeeman_AtmAbsorption::zeeman_compute_predictors_ad(
            GasModelInput.Zeeman, *Z, Atmosphere, GeometryInfo, Predictor.Zeeman_Part, Predictor_AD.Zeeman_Part,
            Atmosphere_AD);
        if (st != SUCCESS) return st;
    }
    const Lookup s = lookup(Coeffs, SensorIndex);
    // Both ODPS variants return their own status; the SSU pressure-space variant uses the first
    // ODPS set, as the forward does.
    if (s.Algorithm == ODPS_ALGORITHM)
        return ODPS_AtmAbsorption::odps_compute_predictors_ad(Coeffs.odps.TC(s.Index), Atmosphere, GeometryInfo,
                                                              Predictor.ODPS_Part, Predictor_AD.ODPS_Part,
                                                              Atmosphere_AD);
    if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM)
        return ODPS_AtmAbsorption::odps_compute_predictors_ad(ssu(Coeffs, s).ODPS_Sets(1), Atmosphere, GeometryInfo,
                                                              Predictor.ODPS_Part, Predictor_AD.ODPS_Part,
                                                              Atmosphere_AD);
    // Like the forward, this uses APV.SSU_Max_Order and the first ODAS set's Alpha; APV must hold
    // what the forward predictors left there.
    if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM)
        ODAS_Predictor::compute_predictors_ad(Atmosphere, Predictor.ODAS_Part, Predictor_AD.ODAS_Part, GeometryInfo,
                                              APV.SSU_Max_Order, ssu(Coeffs, s).ODAS_Sets(1).Alpha, Atmosphere_AD,
                                              APV.ODAS);
    // The ODAS predictor adjoint returns nothing, so this path ends with SUCCESS.
    if (s.Algorithm == ODAS_ALGORITHM) {
        const auto& C = Coeffs.odas.TC(s.Index);
        ODAS_Predictor::compute_predictors_ad(Atmosphere, Predictor.ODAS_Part, Predictor_AD.ODAS_Part, GeometryInfo,
                                              C.Max_Order, C.Alpha, Atmosphere_AD, APV.ODAS);
    }
    return SUCCESS;
}

std::int32_t srt_compute_predictors_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       const SRT_Predictor& Predictor,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       const SRT_GasModelInput& GasModelInput, SRT_Predictor& Predictor_TL,
                                       SRT_APV& APV)
{
    const Lookup s = lookup(Coeffs, SensorIndex);
    std::int32_t status = SUCCESS;
    // The branches match those of srt_compute_predictors, with the perturbation read from
    // Atmosphere_TL.
    if (s.Algorithm == ODPS_ALGORITHM) {
        status = ODPS_AtmAbsorption::odps_compute_predictors_tl(Coeffs.odps.TC(s.Index), Atmosphere, GeometryInfo,
                                                                Predictor.ODPS_Part, Atmosphere_TL,
                                                                Predictor_TL.ODPS_Part);
    } else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM) {
        status = ODPS_AtmAbsorption::odps_compute_predictors_tl(ssu(Coeffs, s).ODPS_Sets(1), Atmosphere, GeometryInfo,
                                                                Predictor.ODPS_Part, Atmosphere_TL,
                                                                Predictor_TL.ODPS_Part);
    } else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM) {
        ODAS_Predictor::compute_predictors_tl(Atmosphere, Predictor.ODAS_Part, Atmosphere_TL, GeometryInfo,
                                              APV.SSU_Max_Order, ssu(Coeffs, s).ODAS_Sets(1).Alpha,
                                              Predictor_TL.ODAS_Part, APV.ODAS);
    } else if (s.Algorithm == ODAS_ALGORITHM) {
        const auto& C = Coeffs.odas.TC(s.Index);
        ODAS_Predictor::compute_predictors_tl(Atmosphere, Predictor.ODAS_Part, Atmosphere_TL, GeometryInfo,
                                              C.Max_Order, C.Alpha, Predictor_TL.ODAS_Part, APV.ODAS);
    }
    // The Zeeman tangent-linear follows the sensor's own, as in the forward, and is skipped when
    // the own one failed.
    if (status != SUCCESS) return status;
    if (const ODPS_Define::ODPS* Z = zeeman_predictor_set(Coeffs, SensorIndex))
        status = ODZeeman_AtmAbsorption::zeeman_compute_predictors_tl(GasModelInput.Zeeman, *Z, Atmosphere,
                                                                      GeometryInfo, Predictor.Zeeman_Part,
                                                                      Atmosphere_TL, Predictor_TL.Zeeman_Part);
    return status;
}

void srt_compute_atmabsorption_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                  std::int32_t ChannelIndex, const SRT_GasModelInput& /*GasModelInput*/,
                                  SRT_Predictor& Predictor, SRT_Predictor& Predictor_TL,
                                  SRT_AtmScatter_Define::SRT_AtmScatter& AtmScatter_TL, SRT_AAV& AAV)
{
    // GasModelInput is unused here: the SSU paths read AAV.SSU from the forward call instead of
    // recomputing it.
    if (const ODPS_Define::ODPS* Z = zeeman_channel_set(Coeffs, SensorIndex, ChannelIndex)) {
        ODZeeman_AtmAbsorption::zeeman_compute_atmabsorption_tl(*Z, ChannelIndex, Predictor.Zeeman_Part,
                                                                Predictor_TL.Zeeman_Part, AtmScatter_TL);
        return;
    }
    const Lookup s = lookup(Coeffs, SensorIndex);
    // The branch order matches the adjoint; the Zeeman channels are already handled above.
    if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODAS_SUBALGORITHM)
        ODSSU_AtmAbsorption::compute_odas_atmabsorption_tl(Coeffs, s.Index, ChannelIndex, Predictor.ODAS_Part,
                                                           Predictor_TL.ODAS_Part, AtmScatter_TL, AAV.SSU);
    else if (s.Algorithm == ODSSU_ALGORITHM && s.Sub == ODSSU_Define::ODPS_SUBALGORITHM)
        ODSSU_AtmAbsorption::compute_odps_atmabsorption_tl(Coeffs, s.Index, ChannelIndex, Predictor.ODPS_Part,
                                                           Predictor_TL.ODPS_Part, AtmScatter_TL, AAV.SSU);
    else if (s.Algorithm == ODPS_ALGORITHM)
        ODPS_AtmAbsorption::odps_compute_atmabsorption_tl(Coeffs.odps.TC(s.Index), ChannelIndex, Predictor.ODPS_Part,
                                                          Predictor_TL.ODPS_Part, AtmScatter_TL);
    else if (s.Algorithm == ODAS_ALGORITHM)
        ODAS_AtmAbsorption::compute_atmabsorption_tl(Coeffs.odas.TC(s.Index), ChannelIndex, Predictor.ODAS_Part,
                                                     Predictor_TL.ODAS_Part, AtmScatter_TL, AAV.ODAS);
}

}  // namespace SRT_AtmAbsorption
