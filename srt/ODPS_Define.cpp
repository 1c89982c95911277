#include "srt/ODPS_Define.hpp"

#include <algorithm>
#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Coeff_Record_Utility.hpp"

namespace ODPS_Define {
namespace {

namespace rec = SRT_Coeff_Record_Utility;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

std::string I0(std::int64_t v) { return hesk::fmt::I(v, 0); }
std::string es(double v) { return hesk::fmt::ES(v, 13, 6); }

bool main_allocated(const ODPS& O, bool any)
{
    const bool a[11] = {O.Sensor_Channel.allocated(),     O.Component_ID.allocated(), O.Absorber_ID.allocated(),
                        O.Ref_Level_Pressure.allocated(), O.Ref_Pressure.allocated(), O.Ref_Temperature.allocated(),
                        O.Ref_Absorber.allocated(),       O.Min_Absorber.allocated(), O.Max_Absorber.allocated(),
                        O.n_Predictors.allocated(),       O.Pos_Index.allocated()};
    return any ? std::any_of(a, a + 11, [](bool b) { return b; }) : std::all_of(a, a + 11, [](bool b) { return b; });
}

bool optran_allocated(const ODPS& O, bool any)
{
    const bool a[5] = {O.OSignificance.allocated(), O.Order.allocated(), O.OP_Index.allocated(),
                       O.OPos_Index.allocated(), O.OC.allocated()};
    return any ? std::any_of(a, a + 5, [](bool b) { return b; }) : std::all_of(a, a + 5, [](bool b) { return b; });
}

void free_optran(ODPS& O)
{
    O.OSignificance.deallocate();
    O.Order.deallocate();
    O.OP_Index.deallocate();
    O.OPos_Index.deallocate();
    O.OC.deallocate();
}

void free_main(ODPS& O)
{
    for (auto* a : {&O.Ref_Level_Pressure, &O.Ref_Pressure, &O.Ref_Temperature}) a->deallocate();
    for (auto* a : {&O.Ref_Absorber, &O.Min_Absorber, &O.Max_Absorber}) a->deallocate();
    for (auto* a : {&O.Sensor_Channel, &O.Component_ID, &O.Absorber_ID}) a->deallocate();
    O.n_Predictors.deallocate();
    O.Pos_Index.deallocate();
}

}  // namespace

void clear_odps(ODPS& O)
{
    O.Release = ODPS_RELEASE;
    O.Version = ODPS_VERSION;
    O.Algorithm = ODPS_ALGORITHM;
    O.Group_Index = -1;
    O.Sensor_Id.clear();
    O.Sensor_Type = 0;
    O.WMO_Satellite_ID = 1023;
    O.WMO_Sensor_ID = 2047;
}

bool associated_odps(const ODPS& O, std::optional<std::int32_t> ANY_Test)
{
    const bool any = ANY_Test.value_or(0) == 1;
    if (any) {
        return main_allocated(O, true) || (O.n_Coeffs > 0 && O.C.allocated()) ||
               (O.n_OCoeffs > 0 && optran_allocated(O, true));
    }
    return main_allocated(O, false) && (O.n_Coeffs <= 0 || O.C.allocated()) &&
           (O.n_OCoeffs <= 0 || optran_allocated(O, false));
}

std::int32_t destroy_odps(ODPS& O, std::optional<std::int32_t> No_Clear, std::string* RCS_Id,
                          std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    O.n_Layers = O.n_Components = O.n_Absorbers = O.n_Channels = 0;
    if (No_Clear.value_or(0) != 1) clear_odps(O);
    if (!associated_odps(O)) return SUCCESS;
    free_main(O);
    if (O.n_Coeffs > 0) {
        O.n_Coeffs = 0;
        O.C.deallocate();
    }
    if (O.n_OCoeffs > 0) {
        O.n_OCoeffs = 0;
        free_optran(O);
    }
    return rec::count_allocation(O.n_Allocates, -1, "Destroy_ODPS", 0, Message_Log);
}

std::int32_t allocate_odps(std::int32_t n_Layers, std::int32_t n_Components, std::int32_t n_Absorbers,
                           std::int32_t n_Channels, std::int32_t n_Coeffs, ODPS& O, std::string* RCS_Id,
                           std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_ODPS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    if (n_Layers < 1 || n_Components < 1 || n_Absorbers < 1 || n_Channels < 1 || n_Coeffs < 0) {
        Message_Handler::display_message(
            routine, "The input ODPS dimension must be >= 0 and other dimensions must be > 0", FAILURE, Message_Log);
        return FAILURE;
    }
    if (associated_odps(O, 1) && destroy_odps(O, 1, nullptr, Message_Log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error deallocating ODPS prior to reallocation.", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    bool ok = hesk::try_allocate(O.Sensor_Channel, n_Channels) && hesk::try_allocate(O.Component_ID, n_Components) &&
              hesk::try_allocate(O.Absorber_ID, n_Absorbers) && hesk::try_allocate(O.Ref_Pressure, n_Layers) &&
              hesk::try_allocate(O.Ref_Temperature, n_Layers) &&
              hesk::try_allocate(O.Ref_Absorber, n_Layers, n_Absorbers) &&
              hesk::try_allocate(O.Min_Absorber, n_Layers, n_Absorbers) &&
              hesk::try_allocate(O.Max_Absorber, n_Layers, n_Absorbers) &&
              hesk::try_allocate(O.n_Predictors, n_Components, n_Channels) &&
              hesk::try_allocate(O.Pos_Index, n_Components, n_Channels);
    if (ok) {
        try {
            O.Ref_Level_Pressure.allocate_bounds({0}, {n_Layers});
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        free_main(O);
        Message_Handler::display_message(routine, "Error allocating ODPS data arrays. STAT = 1", FAILURE, Message_Log);
        return FAILURE;
    }
    if (n_Coeffs > 0 && !hesk::try_allocate(O.C, n_Coeffs)) {
        free_main(O);
        Message_Handler::display_message(routine, "Error allocating the ODPS C array. STAT = 1", FAILURE, Message_Log);
        return FAILURE;
    }
    O.n_Layers = n_Layers;
    O.n_Components = n_Components;
    O.n_Absorbers = n_Absorbers;
    O.n_Channels = n_Channels;
    O.n_Coeffs = n_Coeffs;
    O.Sensor_Channel.fill(0);
    O.Component_ID.fill(-1);
    O.n_Predictors.fill(0);
    O.Pos_Index.fill(0);
    return rec::count_allocation(O.n_Allocates, 1, routine, 0, Message_Log);
}

std::int32_t allocate_odps_optran(std::int32_t n_OCoeffs, ODPS& O, std::string* RCS_Id,
                                  std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_ODPS_OPTRAN";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    if (n_OCoeffs < 1) {
        Message_Handler::display_message(routine, "The input ODPS n_OCoeffs dimension must be > 0 ", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    if (O.n_Channels < 1) {
        Message_Handler::display_message(routine, "The input ODPS n_Channels dimension must be > 0 ", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    if (O.n_OCoeffs > 0) {
        free_optran(O);
        O.n_OCoeffs = 0;
    }
    bool ok = hesk::try_allocate(O.OSignificance, O.n_Channels) && hesk::try_allocate(O.Order, O.n_Channels) &&
              hesk::try_allocate(O.OPos_Index, O.n_Channels) && hesk::try_allocate(O.OC, n_OCoeffs);
    if (ok) {
        try {
            O.OP_Index.allocate_bounds({0, 1}, {N_OPINDEX, O.n_Channels});
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        free_optran(O);
        Message_Handler::display_message(routine, "Error allocating ODPS OPTRAN data arrays. STAT = 1", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    O.n_OCoeffs = n_OCoeffs;
    return SUCCESS;
}

std::int32_t checkrelease_odps(const ODPS& O, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    return rec::check_release("CheckRelease_ODPS", "ODPS", O.Release, ODPS_RELEASE, 2, Message_Log);
}

std::int32_t checkalgorithm_odps(const ODPS& O, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    return rec::check_algorithm("CheckAlgorithm_ODPS", "ODPS", O.Algorithm, ODPS_ALGORITHM, Message_Log);
}

void info_odps(const ODPS& O, std::string& Info, std::string* RCS_Id)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    Info = "\r\n   ODPS RELEASE.VERSION: " + rec::release_version(O.Release, O.Version) +
           "  N_LAYERS=" + I0(O.n_Layers) + "  N_COMPONENTS=" + I0(O.n_Components) +
           "  N_ABSORBERS=" + I0(O.n_Absorbers) + "  N_CHANNELS=" + I0(O.n_Channels) + "  N_COEFFS=" + I0(O.n_Coeffs);
}

std::string odps_index_fault(const ODPS& O)
{
    const std::int32_t nL = O.n_Layers;
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) {
        for (std::int32_t j = 1; j <= O.n_Components; ++j) {
            const std::string at = "(" + I0(j) + "," + I0(l) + ")";
            const std::int64_t n = O.n_Predictors(j, l);
            if (n < 0) return "n_Predictors" + at + " = " + I0(n) + " is negative";
            if (n == 0) continue;
            const std::int64_t ps = O.Pos_Index(j, l);
            const std::int64_t last = ps + n * nL - 1;
            if (ps < 1 || last > O.n_Coeffs)
                return "Pos_Index" + at + " = " + I0(ps) + " puts coefficients " + I0(ps) + ".." + I0(last) +
                       " outside 1..n_Coeffs = " + I0(O.n_Coeffs);
        }
    }
    for (std::int32_t k = 0; k <= nL; ++k) {
        const double p = O.Ref_Level_Pressure(k);
        if (!(p > 0.0) || !std::isfinite(p)) return "Ref_Level_Pressure(" + I0(k) + ") = " + es(p) + " is not positive";
        if (k > 0 && !(p > O.Ref_Level_Pressure(k - 1)))
            return "Ref_Level_Pressure(" + I0(k) + ") = " + es(p) + " does not increase";
    }
    for (std::int32_t k = 1; k <= nL; ++k) {
        if (!(O.Ref_Pressure(k) > 0.0))
            return "Ref_Pressure(" + I0(k) + ") = " + es(O.Ref_Pressure(k)) + " is not positive";
        if (!(O.Ref_Temperature(k) > 0.0))
            return "Ref_Temperature(" + I0(k) + ") = " + es(O.Ref_Temperature(k)) + " is not positive";
    }
    for (std::int32_t j = 1; j <= O.n_Absorbers; ++j) {
        for (std::int32_t k = 1; k <= nL; ++k) {
            const std::string at = "(" + I0(k) + "," + I0(j) + ")";
            if (!(O.Ref_Absorber(k, j) > 0.0))
                return "Ref_Absorber" + at + " = " + es(O.Ref_Absorber(k, j)) + " is not positive";
            if (!(O.Min_Absorber(k, j) <= O.Max_Absorber(k, j)))
                return "Min_Absorber" + at + " = " + es(O.Min_Absorber(k, j)) + " is not below Max_Absorber" + at +
                       " = " + es(O.Max_Absorber(k, j));
        }
    }
    if (O.n_OCoeffs <= 0) return {};
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) {
        if (O.OSignificance(l) != 1) continue;
        const std::string at = I0(l) + ")";
        const std::int64_t n = O.OP_Index(0, l);
        if (n < 0 || n > N_OPINDEX) return "OP_Index(0," + at + " = " + I0(n) + " is outside 0.." + I0(N_OPINDEX);
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t p = O.OP_Index(i, l);
            if (p < 1 || p > MAX_OPTRAN_PREDICTOR_NUMBER)
                return "OP_Index(" + I0(i) + "," + at + " = " + I0(p) + " is outside 1.." +
                       I0(MAX_OPTRAN_PREDICTOR_NUMBER);
        }
        const std::int64_t m = O.Order(l);
        if (m < 0 || m > MAX_OPTRAN_ORDER)
            return "Order(" + at + " = " + I0(m) + " is outside 0.." + I0(MAX_OPTRAN_ORDER);
        const std::int64_t ps = O.OPos_Index(l);
        const std::int64_t last = ps + (n + 1) * (m + 1) - 1;
        if (ps < 1 || last > O.n_OCoeffs)
            return "OPos_Index(" + at + " = " + I0(ps) + " puts coefficients " + I0(ps) + ".." + I0(last) +
                   " outside 1..n_OCoeffs = " + I0(O.n_OCoeffs);
    }
    if (O.OComponent_Index < 1 || O.OComponent_Index > O.n_Components)
        return "OComponent_Index = " + I0(O.OComponent_Index) + " is outside 1..n_Components = " + I0(O.n_Components);
    const double q = -O.Alpha_C2 / O.Alpha_C1;
    if (!(std::isfinite(O.Alpha) && O.Alpha != 0.0))
        return "Alpha = " + es(O.Alpha) + " gives no absorber-level coordinate";
    if (!(std::isfinite(q) && q > 0.0))
        return "Alpha_C1 = " + es(O.Alpha_C1) + " and Alpha_C2 = " + es(O.Alpha_C2) +
               " give no coordinate for zero water vapour";
    return {};
}

}  // namespace ODPS_Define
