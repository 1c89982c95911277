/*
 * Manages the life of an ODPS coefficient record: sizing and releasing its main and OPTRAN arrays,
 * copying, comparing, checking its indices and reference grid, and merging two records by absorber
 * or by channel. The n_* counts are set only after every allocation they describe has succeeded,
 * and associated_odps reads them to decide which arrays must exist, so counts and arrays change
 * together. allocate_odps must come before allocate_odps_optran, which sizes its arrays by
 * n_Channels. Both merges build the result in a separate record and move it into ODPS1 only at the
 * end, so any failure leaves ODPS1 as it was.
 */
#include "srt/ODPS_Define.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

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

// Tests the eleven main arrays: with any set, true when at least one is allocated; otherwise true
// only when all are. C and the OPTRAN arrays are left to associated_odps.
bool main_allocated(const ODPS& O, bool any)
{
    const bool a[11] = {O.Sensor_Channel.allocated(),     O.Component_ID.allocated(), O.Absorber_ID.allocated(),
                        O.Ref_Level_Pressure.allocated(), O.Ref_Pressure.allocated(), O.Ref_Temperature.allocated(),
                        O.Ref_Absorber.allocated(),       O.Min_Absorber.allocated(), O.Max_Absorber.allocated(),
                        O.n_Predictors.allocated(),       O.Pos_Index.allocated()};
    return any ? std::any_of(a, a + 11, [](bool b) { return b; }) : std::all_of(a, a + 11, [](bool b) { return b; });
}

// The same any/all test over the five OPTRAN arrays.
bool optran_allocated(const ODPS& O, bool any)
{
    const bool a[5] = {O.OSignificance.allocated(), O.Order.allocated(), O.OP_Index.allocated(),
                       O.OPos_Index.allocated(), O.OC.allocated()};
    return any ? std::any_of(a, a + 5, [](bool b) { return b; }) : std::all_of(a, a + 5, [](bool b) { return b; });
}

// Releases only the arrays; callers reset n_OCoeffs themselves.
void free_optran(ODPS& O)
{
    O.OSignificance.deallocate();
    O.Order.deallocate();
    O.OP_Index.deallocate();
    O.OPos_Index.deallocate();
    O.OC.deallocate();
}

// Releases the eleven main arrays but neither C nor any count, so allocate_odps can undo a partial
// allocation before the counts are set.
void free_main(ODPS& O)
{
    for (auto* a : {&O.Ref_Level_Pressure, &O.Ref_Pressure, &O.Ref_Temperature}) a->deallocate();
    for (auto* a : {&O.Ref_Absorber, &O.Min_Absorber, &O.Max_Absorber}) a->deallocate();
    for (auto* a : {&O.Sensor_Channel, &O.Component_ID, &O.Absorber_ID}) a->deallocate();
    O.n_Predictors.deallocate();
    O.Pos_Index.deallocate();
}

// Empty when every component block with predictors lies inside C, else which does not.
std::string coefficient_block_fault(const ODPS& O)
{
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) {
        for (std::int32_t j = 1; j <= O.n_Components; ++j) {
            const std::string at = "(" + I0(j) + "," + I0(l) + ")";
            const std::int64_t n = O.n_Predictors(j, l);
            // A negative count is reported before it can enter the range arithmetic below; a zero
            // count means the component has no block and its Pos_Index is not read.
            if (n < 0) return "n_Predictors" + at + " = " + I0(n) + " is negative";
            if (n == 0) continue;
            const std::int64_t ps = O.Pos_Index(j, l);
            // A block holds n_Predictors times n_Layers coefficients starting at Pos_Index, all in
            // 64 bits so the product cannot overflow. Example: Pos_Index 1, 3 predictors, 100
            // layers gives 1..300, which needs n_Coeffs of at least 300.
            const std::int64_t last = ps + n * O.n_Layers - 1;
            if (ps < 1 || last > O.n_Coeffs)
                return "Pos_Index" + at + " = " + I0(ps) + " puts coefficients " + I0(ps) + ".." + I0(last) +
                       " outside 1..n_Coeffs = " + I0(O.n_Coeffs);
        }
    }
    return {};
}

std::string type_name(std::int32_t t)
{
    // Types outside 0..4 give "Unknown"; otherwise the table entry with its trailing blanks
    // removed, and an all-blank entry becomes an empty string because npos + 1 wraps to 0.
    if (t < 0 || t > 4) return "Unknown";
    const std::string_view n = sensor_type_name[static_cast<std::size_t>(t)];
    return std::string(n.substr(0, n.find_last_not_of(' ') + 1));
}

// Copies element by element into an array that is already sized; every caller allocates the target
// with the source's dimensions first.
template <typename T, int R>
void copy_values(const hesk::Array<T, R>& from, hesk::Array<T, R>& to)
{
    std::copy(from.begin(), from.end(), to.begin());
}

// The four-iterator std::equal also requires equal lengths, so arrays of different size are
// unequal.
bool same_values(const auto& a, const auto& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// The sensor is the same only when all three identifiers match.
bool same_sensor(const ODPS& a, const ODPS& b)
{
    return a.Sensor_Id == b.Sensor_Id && a.WMO_Satellite_ID == b.WMO_Satellite_ID &&
           a.WMO_Sensor_ID == b.WMO_Sensor_ID;
}

// The checks both concatenations open with: both records allocated, the same release
// (a different version is only a warning), then the record's own dimension check.
bool concatenation_inputs_fit(std::string_view routine, const ODPS& O1, const ODPS& O2,
                              std::optional<std::string_view> log)
{
    // The all-arrays form of the test is used, so a record with only some arrays allocated is
    // refused.
    if (!associated_odps(O1)) {
        rec::report(routine, "Some or all INPUT ODPS1 pointer members are NOT associated.", log);
        return false;
    }
    if (!associated_odps(O2)) {
        rec::report(routine, "Some or all INPUT ODPS2 pointer members are NOT associated.", log);
        return false;
    }
    if (O1.Release != O2.Release) {
        rec::report(routine, "Input ODPS Release values are different.", log);
        return false;
    }
    if (O1.Version != O2.Version)
        Message_Handler::display_message(routine, "Input ODPS Version values are different.",
                                         Message_Handler::WARNING, log);
    return true;
}

// Every coefficient block of both inputs inside its C, and the merged coefficient count
// within range; reported under routine otherwise.
bool blocks_fit(std::string_view routine, const ODPS& O1, const ODPS& O2, std::optional<std::string_view> log)
{
    // Each input's blocks are checked against its own C, since both Cs are read directly during
    // the merge.
    for (const auto& [o, name] : {std::pair{&O1, "ODPS1"}, std::pair{&O2, "ODPS2"}}) {
        if (const std::string f = coefficient_block_fault(*o); !f.empty()) {
            rec::report(routine, std::string("Input ") + name + " coefficients cannot be addressed: " + f, log);
            return false;
        }
    }
    // The sums are formed in 64 bits because allocate_odps and allocate_odps_optran take 32-bit
    // counts; a sum above the int32 maximum is refused here instead of wrapping.
    if (static_cast<std::int64_t>(O1.n_Coeffs) + O2.n_Coeffs > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::int64_t>(O1.n_OCoeffs) + O2.n_OCoeffs > std::numeric_limits<std::int32_t>::max()) {
        rec::report(routine, "The merged ODPS coefficient count is too large.", log);
        return false;
    }
    return true;
}

}  // namespace

// Resets only the identity scalars to their defaults; arrays, counts and the OPTRAN scalars are
// left untouched.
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

// ANY_Test equal to 1 selects the any-array test, any other value or none the all-array test. In
// the all test, C is required only when n_Coeffs > 0 and the OPTRAN arrays only when n_OCoeffs >
// 0; in the any test, those arrays count only under the same conditions.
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

// The layer, component, absorber and channel counts are zeroed first, but n_Coeffs and n_OCoeffs
// are kept so they can still decide below whether C and the OPTRAN arrays are released. When the
// record is not fully associated, the routine returns SUCCESS here without releasing anything or
// touching n_Allocates; otherwise n_Allocates is adjusted by -1 and that call's status is
// returned.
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

// n_Coeffs may be 0, every other dimension must be at least 1. On success the counts equal the
// requested sizes and n_Allocates is adjusted by +1; reference and absorber arrays are left unset.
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
    // An already allocated record is destroyed first with No_Clear = 1, so its identity fields
    // survive the reallocation.
    if (associated_odps(O, 1) && destroy_odps(O, 1, nullptr, Message_Log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error deallocating ODPS prior to reallocation.", FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    // The && chain stops at the first failed allocation; free_main below releases whatever was
    // obtained up to there.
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
            // The level pressures run 0..n_Layers, one more than the layers; a bad_alloc from this
            // allocation is turned into the same failure path.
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
    // A record with no coefficients keeps C unallocated, which associated_odps accepts while
    // n_Coeffs is 0.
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
    // Component_ID starts at -1 and the predictor counts at 0, so an unfilled component has no
    // coefficient block.
    O.Sensor_Channel.fill(0);
    O.Component_ID.fill(-1);
    O.n_Predictors.fill(0);
    O.Pos_Index.fill(0);
    return rec::count_allocation(O.n_Allocates, 1, routine, 0, Message_Log);
}

// Needs n_Channels from a prior allocate_odps. Unlike allocate_odps it neither destroys the main
// arrays nor changes n_Allocates.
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
    // Existing OPTRAN arrays are released first so they can be resized.
    if (O.n_OCoeffs > 0) {
        free_optran(O);
        O.n_OCoeffs = 0;
    }
    bool ok = hesk::try_allocate(O.OSignificance, O.n_Channels) && hesk::try_allocate(O.Order, O.n_Channels) &&
              hesk::try_allocate(O.OPos_Index, O.n_Channels) && hesk::try_allocate(O.OC, n_OCoeffs);
    if (ok) {
        try {
            // Row 0 of OP_Index holds each channel's predictor count and rows 1..N_OPINDEX its
            // predictor numbers, as odps_index_fault reads them.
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
    // n_OCoeffs is set only after every OPTRAN array exists, keeping associated_odps consistent.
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

// The text starts with a carriage return and line feed.
void info_odps(const ODPS& O, std::string& Info, std::string* RCS_Id)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    Info = "\r\n   ODPS RELEASE.VERSION: " + rec::release_version(O.Release, O.Version) +
           "  N_LAYERS=" + I0(O.n_Layers) + "  N_COMPONENTS=" + I0(O.n_Components) +
           "  N_ABSORBERS=" + I0(O.n_Absorbers) + "  N_CHANNELS=" + I0(O.n_Channels) + "  N_COEFFS=" + I0(O.n_Coeffs);
}

// Returns an empty string when the record is consistent, otherwise a message for the first problem
// found: coefficient blocks, then the level grid, the reference layers and absorbers, then, when
// OPTRAN data exist, every significant channel's OPTRAN indices and the scalars the OPTRAN
// coordinate needs.
std::string odps_index_fault(const ODPS& O)
{
    const std::int32_t nL = O.n_Layers;
    if (std::string f = coefficient_block_fault(O); !f.empty()) return f;
    // The !(p > 0.0) form also rejects NaN, and levels must increase strictly, so equal
    // neighbouring pressures are reported.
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
        // Only channels whose OSignificance is 1 are checked; the OPTRAN entries of the others are
        // not read.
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
        // An OPTRAN block holds (predictors + 1) times (Order + 1) coefficients. Example: 2
        // predictors and Order 3 give 12, so OPos_Index 5 covers 5..16 and needs n_OCoeffs of at
        // least 16.
        const std::int64_t last = ps + (n + 1) * (m + 1) - 1;
        if (ps < 1 || last > O.n_OCoeffs)
            return "OPos_Index(" + at + " = " + I0(ps) + " puts coefficients " + I0(ps) + ".." + I0(last) +
                   " outside 1..n_OCoeffs = " + I0(O.n_OCoeffs);
    }
    if (O.OComponent_Index < 1 || O.OComponent_Index > O.n_Components)
        return "OComponent_Index = " + I0(O.OComponent_Index) + " is outside 1..n_Components = " + I0(O.n_Components);
    // Computed before the checks; a zero Alpha_C1 yields an infinite or NaN quotient, which the
    // isfinite test rejects.
    const double q = -O.Alpha_C2 / O.Alpha_C1;
    if (!(std::isfinite(O.Alpha) && O.Alpha != 0.0))
        return "Alpha = " + es(O.Alpha) + " gives no absorber-level coordinate";
    if (!(std::isfinite(q) && q > 0.0))
        return "Alpha_C1 = " + es(O.Alpha_C1) + " and Alpha_C2 = " + es(O.Alpha_C2) +
               " give no coordinate for zero water vapour";
    return {};
}

// When begin_assign yields a status, assignment stops with it; otherwise out has been allocated to
// in's dimensions and the fields are copied into it.
std::int32_t assign_odps(const ODPS& in, ODPS& out, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Assign_ODPS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    if (const auto done = rec::begin_assign(
            routine, associated_odps(in), &in == &out,
            [&] {
                return allocate_odps(in.n_Layers, in.n_Components, in.n_Absorbers, in.n_Channels, in.n_Coeffs, out,
                                     nullptr, Message_Log) == SUCCESS;
            },
            "Some or all INPUT ODPS pointer members are NOT associated.", "Error allocating output ODPS arrays.",
            Message_Log))
        return *done;
    out.Release = in.Release;
    out.Version = in.Version;
    out.Group_Index = in.Group_Index;
    out.Sensor_Id = in.Sensor_Id;
    out.Sensor_Type = in.Sensor_Type;
    out.WMO_Satellite_ID = in.WMO_Satellite_ID;
    out.WMO_Sensor_ID = in.WMO_Sensor_ID;
    copy_values(in.Sensor_Channel, out.Sensor_Channel);
    copy_values(in.Component_ID, out.Component_ID);
    copy_values(in.Absorber_ID, out.Absorber_ID);
    copy_values(in.Ref_Level_Pressure, out.Ref_Level_Pressure);
    copy_values(in.Ref_Pressure, out.Ref_Pressure);
    copy_values(in.Ref_Temperature, out.Ref_Temperature);
    copy_values(in.Ref_Absorber, out.Ref_Absorber);
    copy_values(in.Min_Absorber, out.Min_Absorber);
    copy_values(in.Max_Absorber, out.Max_Absorber);
    copy_values(in.n_Predictors, out.n_Predictors);
    copy_values(in.Pos_Index, out.Pos_Index);
    if (in.n_Coeffs > 0) copy_values(in.C, out.C);
    // The OPTRAN part is allocated and copied only when the input has OPTRAN coefficients.
    if (in.n_OCoeffs <= 0) return SUCCESS;
    if (allocate_odps_optran(in.n_OCoeffs, out, nullptr, Message_Log) != SUCCESS) {
        rec::report(routine, "Error allocating output ODPS OPTRAN data arrays.", Message_Log);
        return FAILURE;
    }
    copy_values(in.OC, out.OC);
    copy_values(in.OSignificance, out.OSignificance);
    copy_values(in.Order, out.Order);
    copy_values(in.OP_Index, out.OP_Index);
    copy_values(in.OPos_Index, out.OPos_Index);
    out.OComponent_Index = in.OComponent_Index;
    out.Alpha = in.Alpha;
    out.Alpha_C1 = in.Alpha_C1;
    out.Alpha_C2 = in.Alpha_C2;
    return SUCCESS;
}

// Every mismatch goes through cmp.differ; when it signals a stop the routine returns cmp.status()
// at once, otherwise it goes on and reports later differences too. Reals are compared exactly.
std::int32_t equal_odps(const ODPS& L, const ODPS& R, std::optional<std::int32_t> Check_All, std::string* RCS_Id,
                        std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Equal_ODPS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    rec::Comparison cmp(routine, std::nullopt, Check_All, Message_Log);
    if (!cmp.associated("ODPS", associated_odps(L), associated_odps(R))) return FAILURE;
    // Reports one difference; true when the comparison is to stop there.
    auto differ = [&](const std::string& m) { return cmp.differ(m); };
    auto pair = [](const std::string& a, const std::string& b) { return a + " vs. " + b; };
    if ((L.Release != R.Release || L.Version != R.Version) &&
        differ("Release/Version numbers are different : " + rec::release_version(L.Release, L.Version) + " vs. " +
               rec::release_version(R.Release, R.Version)))
        return cmp.status();
    // Past a difference in size no array can be compared element by element.
    if (L.n_Layers != R.n_Layers || L.n_Components != R.n_Components || L.n_Absorbers != R.n_Absorbers ||
        L.n_Channels != R.n_Channels || L.n_Coeffs != R.n_Coeffs || L.n_OCoeffs != R.n_OCoeffs) {
        cmp.differ("Structure dimensions are different");
        return FAILURE;
    }
    if (L.Group_Index != R.Group_Index &&
        differ("Group_Index values are different, " + pair(I0(L.Group_Index), I0(R.Group_Index))))
        return cmp.status();
    if (L.Sensor_Id != R.Sensor_Id && differ("Sensor_ID values are different, " + pair(L.Sensor_Id, R.Sensor_Id)))
        return cmp.status();
    if (L.Sensor_Type != R.Sensor_Type &&
        differ("Sensor types are different, " + I0(L.Sensor_Type) + "(" + type_name(L.Sensor_Type) + ") vs. " +
               I0(R.Sensor_Type) + "(" + type_name(R.Sensor_Type) + ")"))
        return cmp.status();
    if (L.WMO_Satellite_ID != R.WMO_Satellite_ID &&
        differ("WMO_Satellite_ID values are different, " + pair(I0(L.WMO_Satellite_ID), I0(R.WMO_Satellite_ID))))
        return cmp.status();
    if (L.WMO_Sensor_ID != R.WMO_Sensor_ID &&
        differ("WMO_Sensor_ID values are different, " + pair(I0(L.WMO_Sensor_ID), I0(R.WMO_Sensor_ID))))
        return cmp.status();
    for (std::int32_t l = 1; l <= L.n_Channels; ++l)
        if (L.Sensor_Channel(l) != R.Sensor_Channel(l) &&
            differ("Sensor_Channel values are different, " + pair(I0(L.Sensor_Channel(l)), I0(R.Sensor_Channel(l))) +
                   ", for channel index # " + I0(l)))
            return cmp.status();
    for (std::int32_t j = 1; j <= L.n_Components; ++j)
        if (L.Component_ID(j) != R.Component_ID(j) &&
            differ("Component_ID values are different, " + pair(I0(L.Component_ID(j)), I0(R.Component_ID(j))) +
                   ", for absorber index # " + I0(j)))
            return cmp.status();
    for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
        if (L.Absorber_ID(j) != R.Absorber_ID(j) &&
            differ("Absorber_ID values are different, " + pair(I0(L.Absorber_ID(j)), I0(R.Absorber_ID(j))) +
                   ", for absorber index # " + I0(j)))
            return cmp.status();
    for (const auto& [a, b, name] : {std::tuple{&L.n_Predictors, &R.n_Predictors, "n_Predictors"},
                                     std::tuple{&L.Pos_Index, &R.Pos_Index, "Pos_Index"}})
        for (std::int32_t l = 1; l <= L.n_Channels; ++l)
            for (std::int32_t j = 1; j <= L.n_Components; ++j)
                if ((*a)(j, l) != (*b)(j, l) &&
                    differ(std::string(name) + " values are different, " + pair(I0((*a)(j, l)), I0((*b)(j, l))) +
                           ", for index (" + I0(j) + " " + I0(l) + ")"))
                    return cmp.status();
    for (std::int32_t i = 1; i <= L.n_Coeffs; ++i)
        if (L.C(i) != R.C(i) &&
            differ("C values are different, " + pair(es(L.C(i)), es(R.C(i))) + ", for index (" + I0(i) + ")"))
            return cmp.status();
    // The internal grid and its reference profiles belong to the coefficients as much as C.
    for (std::int32_t k = 0; k <= L.n_Layers; ++k)
        if (L.Ref_Level_Pressure(k) != R.Ref_Level_Pressure(k) &&
            differ("Ref_Level_Pressure values are different, " +
                   pair(es(L.Ref_Level_Pressure(k)), es(R.Ref_Level_Pressure(k))) + ", for index (" + I0(k) + ")"))
            return cmp.status();
    for (const auto& [a, b, name] : {std::tuple{&L.Ref_Pressure, &R.Ref_Pressure, "Ref_Pressure"},
                                     std::tuple{&L.Ref_Temperature, &R.Ref_Temperature, "Ref_Temperature"}})
        for (std::int32_t k = 1; k <= L.n_Layers; ++k)
            if ((*a)(k) != (*b)(k) && differ(std::string(name) + " values are different, " +
                                             pair(es((*a)(k)), es((*b)(k))) + ", for index (" + I0(k) + ")"))
                return cmp.status();
    for (const auto& [a, b, name] : {std::tuple{&L.Ref_Absorber, &R.Ref_Absorber, "Ref_Absorber"},
                                     std::tuple{&L.Min_Absorber, &R.Min_Absorber, "Min_Absorber"},
                                     std::tuple{&L.Max_Absorber, &R.Max_Absorber, "Max_Absorber"}})
        for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
            for (std::int32_t k = 1; k <= L.n_Layers; ++k)
                if ((*a)(k, j) != (*b)(k, j) &&
                    differ(std::string(name) + " values are different, " + pair(es((*a)(k, j)), es((*b)(k, j))) +
                           ", for index (" + I0(k) + " " + I0(j) + ")"))
                    return cmp.status();
    // Equal n_OCoeffs were checked above, so testing R alone covers both records; the OPTRAN data
    // are compared as one group with one message and no index.
    if (R.n_OCoeffs > 0) {
        const bool same = same_values(L.OC, R.OC) && same_values(L.OSignificance, R.OSignificance) &&
                          same_values(L.Order, R.Order) && same_values(L.OP_Index, R.OP_Index) &&
                          same_values(L.OPos_Index, R.OPos_Index) && L.OComponent_Index == R.OComponent_Index &&
                          L.Alpha == R.Alpha && L.Alpha_C1 == R.Alpha_C1 && L.Alpha_C2 == R.Alpha_C2;
        if (!same) differ("ODPS OPTRAN data are different");
    }
    return cmp.status();
}

// Merges ODPS2's components and absorbers into ODPS1 for the same layers, channels, group and
// sensor. Absorbers form a union, ODPS1's first; components are appended without removing
// duplicates. The reference grid, layer pressures and temperatures come from ODPS1 only.
std::int32_t concatenate_absorber_odps(ODPS& O1, const ODPS& O2, std::string* RCS_Id,
                                       std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Concatenate_Absorber_ODPS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    const auto fail = [&](std::string_view text) {
        rec::report(routine, std::string(text), Message_Log);
        return FAILURE;
    };
    if (!concatenation_inputs_fit(routine, O1, O2, Message_Log)) return FAILURE;
    if (O1.n_Layers != O2.n_Layers || O1.n_Channels != O2.n_Channels)
        return fail("Non-absorber ODPS dimensions are different.");
    if (O1.Group_Index != O2.Group_Index) return fail("ODPS group ID values are different.");
    if (!same_sensor(O1, O2)) return fail("ODPS sensor ID values are different.");
    if (!same_values(O1.Sensor_Channel, O2.Sensor_Channel)) return fail("ODPS channel values are different.");
    if (!blocks_fit(routine, O1, O2, Message_Log)) return FAILURE;

    // The absorbers of ODPS2 that ODPS1 lacks, in ODPS2's order.
    std::array<std::int32_t, MAX_NEW_ABSORBERS> added{};
    std::int32_t n_added = 0;
    // An absorber already in ODPS1 keeps ODPS1's reference values; at most MAX_NEW_ABSORBERS new
    // ones are taken.
    for (std::int32_t j = 1; j <= O2.n_Absorbers; ++j) {
        const auto& ids = O1.Absorber_ID;
        if (std::find(ids.begin(), ids.end(), O2.Absorber_ID(j)) != ids.end()) continue;
        if (n_added == MAX_NEW_ABSORBERS)
            return fail("ODPS2 has more than " + I0(MAX_NEW_ABSORBERS) + " absorbers that ODPS1 lacks.");
        added[static_cast<std::size_t>(n_added++)] = j;
    }
    const std::int32_t nL = O1.n_Layers, nc1 = O1.n_Components, nch = O1.n_Channels;
    // The repacked coefficients total n_Layers times every predictor count of both records. They
    // must fit in the merged C of n_Coeffs1 + n_Coeffs2, which fails when an input's blocks share
    // coefficients.
    std::int64_t packed = 0;
    for (const ODPS* o : {static_cast<const ODPS*>(&O1), &O2})
        for (std::int32_t l = 1; l <= nch; ++l)
            for (std::int32_t j = 1; j <= o->n_Components; ++j) packed += std::int64_t{nL} * o->n_Predictors(j, l);
    if (packed > std::int64_t{O1.n_Coeffs} + O2.n_Coeffs)
        return fail("The coefficient blocks of the two ODPS structures overlap; the merged coefficients do not fit.");

    // The result is built aside and replaces ODPS1 only when complete.
    ODPS M;
    if (allocate_odps(nL, nc1 + O2.n_Components, O1.n_Absorbers + n_added, nch, O1.n_Coeffs + O2.n_Coeffs, M, nullptr,
                      Message_Log) != SUCCESS)
        return fail("Error reallocating ODPS1 structure.");
    copy_values(O1.Ref_Level_Pressure, M.Ref_Level_Pressure);
    copy_values(O1.Ref_Pressure, M.Ref_Pressure);
    copy_values(O1.Ref_Temperature, M.Ref_Temperature);
    auto put_absorber = [&](std::int32_t to, const ODPS& from, std::int32_t j) {
        M.Absorber_ID(to) = from.Absorber_ID(j);
        for (std::int32_t k = 1; k <= nL; ++k) {
            M.Ref_Absorber(k, to) = from.Ref_Absorber(k, j);
            M.Min_Absorber(k, to) = from.Min_Absorber(k, j);
            M.Max_Absorber(k, to) = from.Max_Absorber(k, j);
        }
    };
    for (std::int32_t j = 1; j <= O1.n_Absorbers; ++j) put_absorber(j, O1, j);
    for (std::int32_t i = 0; i < n_added; ++i) put_absorber(O1.n_Absorbers + 1 + i, O2, added[static_cast<std::size_t>(i)]);
    M.Version = std::max(O1.Version, O2.Version);
    M.Group_Index = O1.Group_Index;
    M.Sensor_Id = O1.Sensor_Id;
    M.Sensor_Type = O1.Sensor_Type;
    M.WMO_Satellite_ID = O1.WMO_Satellite_ID;
    M.WMO_Sensor_ID = O1.WMO_Sensor_ID;
    copy_values(O1.Sensor_Channel, M.Sensor_Channel);
    M.OComponent_Index = O1.OComponent_Index;
    M.Alpha = O1.Alpha;
    M.Alpha_C1 = O1.Alpha_C1;
    M.Alpha_C2 = O1.Alpha_C2;
    for (std::int32_t j = 1; j <= nc1; ++j) M.Component_ID(j) = O1.Component_ID(j);
    for (std::int32_t j = 1; j <= O2.n_Components; ++j) M.Component_ID(nc1 + j) = O2.Component_ID(j);
    // Coefficients are repacked contiguously from 1, channel by channel, ODPS1's components before
    // ODPS2's. Example: 100 layers, channel 1 with ODPS1 components of 2 and 0 predictors and one
    // ODPS2 component of 3 gives 1..200, no block (Pos_Index stays 0), then 201..500; channel 2
    // starts at 501.
    std::int32_t pos = 1;
    for (std::int32_t l = 1; l <= nch; ++l) {
        for (const ODPS* o : {static_cast<const ODPS*>(&O1), &O2}) {
            const std::int32_t base = o == &O1 ? 0 : nc1;
            for (std::int32_t j = 1; j <= o->n_Components; ++j) {
                const std::int32_t np = o->n_Predictors(j, l);
                M.n_Predictors(base + j, l) = np;
                const std::int32_t N = nL * np;
                if (N < 1) continue;
                M.Pos_Index(base + j, l) = pos;
                // Reads N contiguous coefficients from the input's block, whose range blocks_fit
                // has checked against that input's n_Coeffs.
                const float* from = &o->C(o->Pos_Index(j, l));
                std::copy(from, from + N, &M.C(pos));
                pos += N;
            }
        }
    }
    // Only here is ODPS1 changed; every failure above leaves it as it was.
    O1 = std::move(M);
    return SUCCESS;
}

// Appends ODPS2's channels after ODPS1's. Layers, components and absorbers must match, and both
// records must have OPTRAN data or neither; the reference grid and profiles are taken from ODPS1
// without comparing them to ODPS2's.
std::int32_t concatenate_channel_odps(ODPS& O1, const ODPS& O2, std::string* RCS_Id,
                                      std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Concatenate_Channel_ODPS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    const auto fail = [&](std::string_view text) {
        rec::report(routine, std::string(text), Message_Log);
        return FAILURE;
    };
    if (!concatenation_inputs_fit(routine, O1, O2, Message_Log)) return FAILURE;
    if (O1.n_Layers != O2.n_Layers || O1.n_Components != O2.n_Components || O1.n_Absorbers != O2.n_Absorbers)
        return fail("Non-channel ODPS dimensions are different.");
    if (O1.Group_Index != O2.Group_Index) return fail("ODPS Group ID values are different.");
    if (!same_sensor(O1, O2)) return fail("ODPS sensor ID values are different.");
    if (!same_values(O1.Component_ID, O2.Component_ID) || !same_values(O1.Absorber_ID, O2.Absorber_ID))
        return fail("ODPS component ID or absorber ID values are different.");
    const bool optran1 = O1.n_OCoeffs > 0, optran2 = O2.n_OCoeffs > 0;
    if (optran1 != optran2) return fail("ODPS OPTRAN data in the two ODPS structures are not consistent.");
    if (!blocks_fit(routine, O1, O2, Message_Log)) return FAILURE;
    if (static_cast<std::int64_t>(O1.n_Channels) + O2.n_Channels > std::numeric_limits<std::int32_t>::max())
        return fail("The merged ODPS channel count is too large.");

    // The result is built aside and replaces ODPS1 only when complete.
    const std::int32_t n1 = O1.n_Channels, nc = O1.n_Components;
    ODPS M;
    if (allocate_odps(O1.n_Layers, nc, O1.n_Absorbers, n1 + O2.n_Channels, O1.n_Coeffs + O2.n_Coeffs, M, nullptr,
                      Message_Log) != SUCCESS)
        return fail("Error reallocating ODPS1 structure.");
    if (optran1 && allocate_odps_optran(O1.n_OCoeffs + O2.n_OCoeffs, M, nullptr, Message_Log) != SUCCESS)
        return fail("Error reallocating ODPS1 OPTRAN data arrays.");
    M.Version = std::max(O1.Version, O2.Version);
    M.Group_Index = O1.Group_Index;
    M.Sensor_Id = O1.Sensor_Id;
    M.Sensor_Type = O1.Sensor_Type;
    M.WMO_Satellite_ID = O1.WMO_Satellite_ID;
    M.WMO_Sensor_ID = O1.WMO_Sensor_ID;
    copy_values(O1.Component_ID, M.Component_ID);
    copy_values(O1.Absorber_ID, M.Absorber_ID);
    copy_values(O1.Ref_Level_Pressure, M.Ref_Level_Pressure);
    copy_values(O1.Ref_Pressure, M.Ref_Pressure);
    copy_values(O1.Ref_Temperature, M.Ref_Temperature);
    copy_values(O1.Ref_Absorber, M.Ref_Absorber);
    copy_values(O1.Min_Absorber, M.Min_Absorber);
    copy_values(O1.Max_Absorber, M.Max_Absorber);
    M.OComponent_Index = O1.OComponent_Index;
    M.Alpha = O1.Alpha;
    M.Alpha_C1 = O1.Alpha_C1;
    M.Alpha_C2 = O1.Alpha_C2;
    for (const ODPS* o : {static_cast<const ODPS*>(&O1), &O2}) {
        const bool second = o == &O2;
        const std::int32_t first = second ? n1 : 0;
        // ODPS2's C and OC go after ODPS1's whole arrays, so its positions are shifted by ODPS1's
        // counts. Example: ODPS1 n_Coeffs 500 moves an ODPS2 Pos_Index of 1 to 501; zero-predictor
        // entries are shifted too but are never read.
        const std::int32_t shift = second ? O1.n_Coeffs : 0, oshift = second ? O1.n_OCoeffs : 0;
        for (std::int32_t l = 1; l <= o->n_Channels; ++l) {
            const std::int32_t m = first + l;
            M.Sensor_Channel(m) = o->Sensor_Channel(l);
            for (std::int32_t j = 1; j <= nc; ++j) {
                M.n_Predictors(j, m) = o->n_Predictors(j, l);
                M.Pos_Index(j, m) = o->Pos_Index(j, l) + shift;
            }
            if (!optran1) continue;
            M.OSignificance(m) = o->OSignificance(l);
            M.Order(m) = o->Order(l);
            for (std::int32_t i = 0; i <= N_OPINDEX; ++i) M.OP_Index(i, m) = o->OP_Index(i, l);
            M.OPos_Index(m) = o->OPos_Index(l) + oshift;
        }
        // Each input's whole C lands at its shift, so the two fill the merged C of n_Coeffs1 +
        // n_Coeffs2 exactly.
        if (o->n_Coeffs > 0) std::copy(o->C.begin(), o->C.end(), &M.C(shift + 1));
        if (optran1) std::copy(o->OC.begin(), o->OC.end(), &M.OC(oshift + 1));
    }
    O1 = std::move(M);
    return SUCCESS;
}

}  // namespace ODPS_Define
