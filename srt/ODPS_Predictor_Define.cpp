/*
 * Sets up, releases, zeroes and checks the arrays of a predictor record (ODPS_PredictorSet) and of
 * its forward-value store (PAFV), reporting each failure through the message handler and returning
 * SUCCESS or FAILURE. associated_predictor picks which arrays count from n_User_Layers and
 * n_OPredictors. allocate_predictor uses it to release a record that already holds arrays, and
 * destroy_predictor uses it to return early. The n_Allocates counter must read 1 after an
 * allocation and 0 after a release, and any other value is reported as a failure. allocate_pafv
 * sizes the store from layer, absorber and user-layer counts, and destroy_pafv resets it to a
 * default store.
 */
#include "srt/ODPS_Predictor_Define.hpp"

#include <string>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace ODPS_Predictor_Define {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Formats an integer five wide for the messages below.
std::string I5(std::int64_t v) { return hesk::fmt::I(v, 5); }

// An allocation with explicit bounds that reports instead of throwing.
template <typename T, int R>
bool try_bounds(hesk::Array<T, R>& a, const std::array<std::int64_t, R>& lo, const std::array<std::int64_t, R>& hi)
{
    // Only bad_alloc and length_error are caught, so any other exception leaves the function.
    // After a caught failure the array is released, so the caller never sees a half-sized array.
    try {
        a.allocate_bounds(lo, hi);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    a.deallocate();
    return false;
}

// One-dimensional array indexed from lo to hi. The 0-based calls below size level arrays that run
// from level 0.
bool alloc1(hesk::Array<double, 1>& a, std::int64_t lo, std::int64_t hi) { return try_bounds<double, 1>(a, {lo}, {hi}); }

}  // namespace

// The first four arrays are always checked. The user array counts only while n_User_Layers > 0,
// and the three OPTRAN arrays only while n_OPredictors > 0. The slots preset to true are never
// read, because both loops stop at n. Work arrays are not checked.
bool associated_predictor(const ODPS_PredictorSet& P, std::optional<std::int32_t> ANY_Test)
{
    bool list[8] = {P.Secant_Zenith.allocated(), P.n_Component_Predictors.allocated(), P.Predictor_Value.allocated(),
                    P.Ref_Level_LnPressure.allocated(), true, true, true, true};
    int n = 4;
    if (P.n_User_Layers > 0) list[n++] = P.User_Level_Pressure.allocated();
    if (P.n_OPredictors > 0) {
        list[n++] = P.OPTRAN_Predictor_Value.allocated();
        list[n++] = P.Absorber_Space_Power.allocated();
        list[n++] = P.Layer_Water_Amount.allocated();
    }
    // ANY_Test == 1 asks whether any listed array is allocated, while no value or any other value
    // asks whether all are. For example, a record with only Secant_Zenith allocated gives true
    // here and false below.
    if (ANY_Test && *ANY_Test == 1) {
        for (int i = 0; i < n; ++i)
            if (list[i]) return true;
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (!list[i]) return false;
    return true;
}

std::int32_t allocate_predictor(std::int32_t n_Layers, std::int32_t n_Components, std::int32_t Max_n_Predictors,
                                ODPS_PredictorSet& P, std::optional<std::int32_t> OPTRAN,
                                std::optional<std::int32_t> n_User_Layers, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_Predictor";
    // Each size is checked before anything is touched, so a size of 0 leaves the record as it was.
    if (n_Layers < 1 || n_Components < 1 || Max_n_Predictors < 1) {
        Message_Handler::display_message(routine, "Input Predictor dimensions must all be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    // destroy_predictor acts only on a record whose listed arrays are all allocated. If its
    // counter check fails, this allocation stops there.
    if (associated_predictor(P, 1) && destroy_predictor(P, Message_Log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error deallocating Predictor prior to allocation.", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    // A partly allocated record (which destroy leaves alone) is emptied here.
    P.Secant_Zenith.deallocate();
    P.n_Component_Predictors.deallocate();
    P.Predictor_Value.deallocate();
    P.Ref_Level_LnPressure.deallocate();
    // The && chain stops at the first failed allocation, and arrays allocated before it stay
    // allocated. Predictor_Value is shaped (n_Layers, Max_n_Predictors, n_Components).
    // Ref_Level_LnPressure and Work.OD_Path start at level 0.
    const bool ok = hesk::try_allocate(P.Secant_Zenith, n_Layers) &&
                    hesk::try_allocate(P.n_Component_Predictors, n_Components) &&
                    hesk::try_allocate(P.Predictor_Value, n_Layers, Max_n_Predictors, n_Components) &&
                    alloc1(P.Ref_Level_LnPressure, 0, n_Layers) && hesk::try_allocate(P.Work.Layer_OD, n_Layers) &&
                    alloc1(P.Work.OD_Path, 0, n_Layers);
    if (!ok) {
        Message_Handler::display_message(routine, "Error allocating Predictor data arrays. STAT = " + I5(1), FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    // The sizes are recorded only after the core arrays exist. A later failure in the user or
    // OPTRAN part returns with these sizes set and n_Allocates unchanged.
    P.n_Layers = n_Layers;
    P.n_Components = n_Components;
    P.Max_n_Predictors = Max_n_Predictors;
    // An n_User_Layers that is given must be positive. Interp_Index has rows 1..2 and columns
    // 0..nU.
    if (n_User_Layers) {
        if (*n_User_Layers <= 0) {
            Message_Handler::display_message(routine, "Input n_User_Layers must be > 0.", FAILURE, Message_Log);
            return FAILURE;
        }
        const std::int32_t nU = *n_User_Layers;
        if (!(alloc1(P.User_Level_Pressure, 0, nU) && alloc1(P.Work.OD_Path_User, 0, nU) &&
              try_bounds<std::int32_t, 2>(P.Work.Interp_Index, {1, 0}, {2, nU}))) {
            Message_Handler::display_message(routine, "Error allocating User_Level_Pressure array. STAT = " + I5(1),
                                             FAILURE, Message_Log);
            return FAILURE;
        }
        P.n_User_Layers = nU;
    }
    // Setting n_OPredictors makes associated_predictor check the three OPTRAN arrays from now on.
    // OPTRAN_Active is the flag that destroy_predictor and zero_predictor use instead.
    if (OPTRAN && *OPTRAN != 0) {
        if (!(hesk::try_allocate(P.OPTRAN_Predictor_Value, n_Layers, MAX_OPTRAN_PREDICTORS) &&
              hesk::try_allocate(P.Absorber_Space_Power, n_Layers, MAX_OPTRAN_ORDER) &&
              hesk::try_allocate(P.Layer_Water_Amount, n_Layers))) {
            Message_Handler::display_message(routine, "Error allocating OPTRAN predictor arrays. STAT = " + I5(1),
                                             FAILURE, Message_Log);
            return FAILURE;
        }
        P.n_OPredictors = MAX_OPTRAN_PREDICTORS;
        P.OPTRAN_Active = 1;
    }
    // A fresh record goes from 0 to 1 here. A record whose counter was already 1 (one that destroy
    // skipped) reaches 2 and is reported as a failure, with its new arrays kept.
    P.n_Allocates += 1;
    if (P.n_Allocates != 1) {
        Message_Handler::display_message(routine, "Allocation counter /= 1, Value = " + I5(P.n_Allocates), FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

std::int32_t destroy_predictor(ODPS_PredictorSet& P, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Destroy_Predictor";
    // A record without every listed array returns SUCCESS untouched and keeps its counter.
    if (!associated_predictor(P)) return SUCCESS;
    P.Secant_Zenith.deallocate();
    P.n_Component_Predictors.deallocate();
    P.Predictor_Value.deallocate();
    P.Ref_Level_LnPressure.deallocate();
    P.Work.Layer_OD.deallocate();
    P.Work.OD_Path.deallocate();
    P.n_Layers = 0;
    P.n_Components = 0;
    P.Max_n_Predictors = 0;
    // The user and OPTRAN arrays are released according to their own flags, not by testing whether
    // they are allocated.
    if (P.n_User_Layers > 0) {
        P.User_Level_Pressure.deallocate();
        P.Work.OD_Path_User.deallocate();
        P.Work.Interp_Index.deallocate();
        P.n_User_Layers = 0;
    }
    if (P.OPTRAN_Active != 0) {
        P.OPTRAN_Predictor_Value.deallocate();
        P.Absorber_Space_Power.deallocate();
        P.Layer_Water_Amount.deallocate();
        P.OPTRAN_Active = 0;
        P.n_OPredictors = 0;
    }
    // Only a record that was allocated once comes back to 0. For example, 1 becomes 0 and returns
    // SUCCESS, while 2 becomes 1 and is reported.
    P.n_Allocates -= 1;
    if (P.n_Allocates != 0) {
        Message_Handler::display_message(routine, "Allocation counter /= 0, Value = " + I5(P.n_Allocates), FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

// Fills without checking allocation or the counter. The user and OPTRAN arrays are zeroed only
// under their flags, and the Work arrays and the size fields keep their values.
void zero_predictor(ODPS_PredictorSet& P)
{
    P.Secant_Zenith.fill(0.0);
    P.n_Component_Predictors.fill(0);
    P.Predictor_Value.fill(0.0);
    P.Ref_Level_LnPressure.fill(0.0);
    if (P.n_User_Layers > 0) P.User_Level_Pressure.fill(0.0);
    if (P.OPTRAN_Active != 0) {
        P.OPTRAN_Predictor_Value.fill(0.0);
        P.Absorber_Space_Power.fill(0.0);
        P.Layer_Water_Amount.fill(0.0);
    }
}

void clear_predictor(ODPS_PredictorSet&) {}

// n layers, J absorbers and nU user layers must each be at least 1. Active is not tested first,
// and n_Allocates is not used for the store.
std::int32_t allocate_pafv(std::int32_t n, std::int32_t J, std::int32_t nU, std::int32_t OPTRAN, PAFV& S,
                           std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_PAFV";
    if (n < 1 || J < 1 || nU < 1) {
        Message_Handler::display_message(routine, "Input Predictor dimensions must all be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    // Layer_Avg_Index is (2, n), Layer_Avg_Weight is (nU, n), and User_Interp_Index has rows 1..2
    // by columns 0..nU.
    bool ok = try_bounds<std::int32_t, 2>(S.User_Interp_Index, {1, 0}, {2, nU}) &&
              hesk::try_allocate(S.Layer_Avg_Index, 2, n) && hesk::try_allocate(S.Layer_Avg_Weight, nU, n) &&
              hesk::try_allocate(S.Mapped_Temperature, n) && hesk::try_allocate(S.Mapped_Absorber, n, J) &&
              hesk::try_allocate(S.User_Absorber_Index, J);
    // The loops group arrays by shape: per layer (n), per layer and absorber (n, J), and per
    // absorber (J). Once ok is false, no further array is allocated.
    for (auto* a : {&S.Pressure_Weight, &S.Ref_Temperature_Sum, &S.Integrated_Temperature_Ratio,
                    &S.Ref_Temperature_Weighted_Sum, &S.Weighted_Temperature_Ratio, &S.Layer_OD, &S.Temperature_AD,
                    &S.Integrated_Temperature_Ratio_AD, &S.Weighted_Temperature_Ratio_AD, &S.Layer_OD_AD})
        ok = ok && hesk::try_allocate(*a, n);
    for (auto* a : {&S.Ref_Absorber_Sum, &S.Absorber_Sum, &S.Integrated_Absorber_Ratio, &S.Ref_Absorber_Weighted_Sum,
                    &S.Absorber_Weighted_Sum, &S.Weighted_Absorber_Ratio, &S.Ref_Absorber_Temperature_Sum,
                    &S.Absorber_Temperature_Sum, &S.Weighted_Absorber_Temperature_Ratio, &S.Absorber_AD,
                    &S.Integrated_Absorber_Ratio_AD, &S.Weighted_Absorber_Ratio_AD,
                    &S.Weighted_Absorber_Temperature_Ratio_AD})
        ok = ok && hesk::try_allocate(*a, n, J);
    for (auto* a : {&S.Absorber_Sum_AD, &S.Absorber_Weighted_Sum_AD, &S.Absorber_Temperature_Sum_AD})
        ok = ok && hesk::try_allocate(*a, J);
    // The optical-depth paths are level arrays starting at 0: 0..n for the internal path and 0..nU
    // for the user path.
    ok = ok && alloc1(S.OD_Path, 0, n) && alloc1(S.OD_Path_AD, 0, n) && alloc1(S.OD_Path_User_AD, 0, nU);
    if (!ok) {
        Message_Handler::display_message(routine, "Error allocating Predictor PAFV data arrays. STAT = " + I5(1),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    if (OPTRAN != 0) {
        // OPTRAN_B has rows 1..n and columns 0..MAX_OPTRAN_USED_PREDICTORS.
        bool ok_o = try_bounds<double, 2>(S.OPTRAN_B, {1, 0}, {n, MAX_OPTRAN_USED_PREDICTORS});
        for (auto* a : {&S.dPonG, &S.dA, &S.A_Level, &S.A_Mean, &S.A_Inverse, &S.Sum_T, &S.Sum_P,
                        &S.Absorber_Space_Coordinate, &S.LN_Chi, &S.Chi})
            ok_o = ok_o && hesk::try_allocate(*a, n);
        if (!ok_o) {
            Message_Handler::display_message(
                routine, "Error allocating OPTRAN Predictor PAFV data arrays. STAT = " + I5(1), FAILURE, Message_Log);
            return FAILURE;
        }
        // The caller's nonzero OPTRAN value itself is stored. The OPTRAN predictor routines save
        // their forward values only while it is set.
        S.OPTRAN_Saved = OPTRAN;
    }
    // Sizes and Active are set only after every allocation has succeeded. On a failure Active
    // keeps its earlier value.
    S.n_Layers = n;
    S.n_Absorbers = J;
    S.n_User_Layers = nU;
    S.Active = 1;
    return SUCCESS;
}

std::int32_t destroy_pafv(PAFV& S, std::optional<std::string_view>)
{
    // Whether the store is released depends only on Active, so arrays left by a failed
    // allocate_pafv on a store that was never active stay in place.
    if (S.Active == 0) return SUCCESS;
    // Releasing an array cannot fail here, so neither can the store's release.
    // Every array goes, the OPTRAN ones with them; H2O_Index, Active and OPTRAN_Saved
    // return to 0.
    S = PAFV{};
    return SUCCESS;
}

}  // namespace ODPS_Predictor_Define
