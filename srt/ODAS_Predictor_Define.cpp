/*
 * Manages the lifetime of an ODAS_PredictorSet: testing whether its five arrays exist, allocating
 * them to given dimensions, freeing them, zeroing values and deep-copying one set into another.
 * n_Allocates checks the pairing of calls: allocation raises it to 1 and destruction lowers it to
 * 0, and each routine reports FAILURE if the counter ends anywhere else. assign_predictor relies
 * on allocate_predictor, which calls destroy_predictor on a set that already holds arrays, so the
 * three share one convention for the counter and the secant.
 */
#include "srt/ODAS_Predictor_Define.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace ODAS_Predictor_Define {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

std::string I5(std::int64_t v) { return hesk::fmt::I(v, 5); }

// Frees only the five arrays. The dimensions and n_Allocates are left to the caller, so the
// failure path of allocate_predictor can use it without moving the counter.
void free_arrays(ODAS_PredictorSet& P)
{
    P.Level_Absorber.deallocate();
    P.Layer_Absorber.deallocate();
    P.Mean_Absorber.deallocate();
    P.Index_Power.deallocate();
    P.Predictor_Value.deallocate();
}

}  // namespace

bool associated_predictor(const ODAS_PredictorSet& Predictor, std::optional<std::int32_t> ANY_Test)
{
    const bool a[5] = {Predictor.Level_Absorber.allocated(), Predictor.Layer_Absorber.allocated(),
                       Predictor.Mean_Absorber.allocated(), Predictor.Index_Power.allocated(),
                       Predictor.Predictor_Value.allocated()};
    // ANY_Test switches to any_of only when it is exactly 1; an absent value or any other number
    // asks that all five exist. A set holding some but not all arrays is therefore true for the
    // any test and false for the default one.
    if (ANY_Test.value_or(0) == 1) return std::any_of(a, a + 5, [](bool b) { return b; });
    return std::all_of(a, a + 5, [](bool b) { return b; });
}

// Arrays and dimensions stay as they are; only the secant is reset.
void clear_predictor(ODAS_PredictorSet& Predictor) { Predictor.Secant_Sensor_Zenith = 0.0; }

void zero_predictor(ODAS_PredictorSet& Predictor)
{
    Predictor.Secant_Sensor_Zenith = 0.0;
    Predictor.Level_Absorber.fill(0.0);
    Predictor.Layer_Absorber.fill(0.0);
    Predictor.Mean_Absorber.fill(0.0);
    Predictor.Index_Power.fill(0.0);
    Predictor.Predictor_Value.fill(0.0);
}

std::int32_t destroy_predictor(ODAS_PredictorSet& Predictor, std::optional<std::int32_t> No_Clear,
                               std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    // No_Clear must be exactly 1 to keep the secant; allocate_predictor passes 1 so a reallocated
    // set keeps it.
    if (No_Clear.value_or(0) != 1) clear_predictor(Predictor);
    // With only some arrays present the default all-test fails, so nothing is freed, the counter
    // is untouched and SUCCESS is returned.
    if (!associated_predictor(Predictor)) return SUCCESS;
    free_arrays(Predictor);
    Predictor.n_Layers = Predictor.n_Predictors = Predictor.n_Absorbers = Predictor.n_Orders = 0;
    // A set allocated once goes from 1 to 0; any other result is reported as FAILURE after the
    // arrays are already freed and the dimensions zeroed.
    Predictor.n_Allocates -= 1;
    if (Predictor.n_Allocates != 0) {
        Message_Handler::display_message("Destroy_Predictor", "Allocation counter /= 0, Value = " +
                                                                  I5(Predictor.n_Allocates),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

std::int32_t allocate_predictor(std::int32_t n_Layers, std::int32_t n_Predictors, std::int32_t n_Absorbers,
                                std::int32_t n_Orders, ODAS_PredictorSet& Predictor, std::string* RCS_Id,
                                std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_Predictor";
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    // All four dimensions are checked before anything is freed, so a rejected call leaves the set
    // unchanged.
    if (n_Layers < 1 || n_Predictors < 1 || n_Absorbers < 1 || n_Orders < 1) {
        Message_Handler::display_message(routine, "Input Predictor dimensions must all be > 0.", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    if (associated_predictor(Predictor, 1)) {
        if (destroy_predictor(Predictor, 1, nullptr, Message_Log) != SUCCESS) {
            Message_Handler::display_message(routine, "Error deallocating Predictor prior to allocation.", FAILURE,
                                             Message_Log);
            return FAILURE;
        }
    }
    bool ok = true;
    try {
        // Level_Absorber gets n_Layers + 1 rows, 0..n_Layers, with level 0 the top; for example
        // n_Layers 100 and 3 absorbers gives 101 by 3.
        Predictor.Level_Absorber.allocate_bounds({0, 1}, {n_Layers, n_Absorbers});
        Predictor.Layer_Absorber.allocate(n_Layers, n_Absorbers);
        Predictor.Mean_Absorber.allocate(n_Layers, n_Absorbers);
        Predictor.Index_Power.allocate(n_Layers, n_Orders, n_Absorbers);
        Predictor.Predictor_Value.allocate(n_Layers, n_Predictors);
    } catch (const std::bad_alloc&) {
        ok = false;
    } catch (const std::length_error&) {
        ok = false;
    }
    if (!ok) {
        free_arrays(Predictor);
        Message_Handler::display_message(routine, "Error allocating Predictor data arrays. STAT = " + I5(1),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    Predictor.n_Layers = n_Layers;
    Predictor.n_Predictors = n_Predictors;
    Predictor.n_Absorbers = n_Absorbers;
    Predictor.n_Orders = n_Orders;
    // A fresh allocation after destroy_predictor takes the counter from 0 to 1. If it ends
    // elsewhere, the arrays and dimensions remain set but FAILURE is returned.
    Predictor.n_Allocates += 1;
    if (Predictor.n_Allocates != 1) {
        Message_Handler::display_message(routine, "Allocation counter /= 1, Value = " + I5(Predictor.n_Allocates),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

std::int32_t assign_predictor(const ODAS_PredictorSet& Predictor_in, ODAS_PredictorSet& Predictor_out,
                              std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Assign_Predictor";
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    if (!associated_predictor(Predictor_in)) {
        Message_Handler::display_message(routine, "Some or all INPUT Predictor pointer members are NOT associated.",
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    // The output is resized to the input's shape, so each std::copy below writes exactly as many
    // elements as the output holds, in the same order.
    if (allocate_predictor(Predictor_in.n_Layers, Predictor_in.n_Predictors, Predictor_in.n_Absorbers,
                           Predictor_in.n_Orders, Predictor_out, nullptr, Message_Log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error allocating output structure", FAILURE, Message_Log);
        return FAILURE;
    }
    Predictor_out.Secant_Sensor_Zenith = Predictor_in.Secant_Sensor_Zenith;
    std::copy(Predictor_in.Level_Absorber.begin(), Predictor_in.Level_Absorber.end(),
              Predictor_out.Level_Absorber.begin());
    std::copy(Predictor_in.Layer_Absorber.begin(), Predictor_in.Layer_Absorber.end(),
              Predictor_out.Layer_Absorber.begin());
    std::copy(Predictor_in.Mean_Absorber.begin(), Predictor_in.Mean_Absorber.end(),
              Predictor_out.Mean_Absorber.begin());
    std::copy(Predictor_in.Index_Power.begin(), Predictor_in.Index_Power.end(), Predictor_out.Index_Power.begin());
    std::copy(Predictor_in.Predictor_Value.begin(), Predictor_in.Predictor_Value.end(),
              Predictor_out.Predictor_Value.begin());
    return SUCCESS;
}

}  // namespace ODAS_Predictor_Define
