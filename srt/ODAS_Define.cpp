/*
 * Manages the ODAS coefficient record: allocation with sentinel fills, destruction, copying,
 * field-by-field comparison, release and algorithm checks, a one-line summary, and validation of
 * the index tables. allocate_odas and destroy_odas move the five counts and n_Allocates together
 * with the eight arrays, and assign_odas relies on allocate_odas to size its output. The routines
 * report through Message_Handler and return SUCCESS or FAILURE. odas_index_fault is what the
 * binary reader runs after loading, and it establishes what the absorption code depends on: each
 * term block lies in C, each predictor number is in range, and each order fits Max_Order.
 */
#include "srt/ODAS_Define.hpp"

#include <algorithm>
#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Coeff_Record_Utility.hpp"

namespace ODAS_Define {
namespace {

namespace rec = SRT_Coeff_Record_Utility;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Integer as text with a field width of zero, used for every count and index in messages.
std::string I0(std::int64_t v) { return hesk::fmt::I(v, 0); }

std::string type_name(std::int32_t t)
{
    // Codes 0 to 4 index sensor_type_name and lose their blank padding; an entry of blanks only
    // would come out empty.
    if (t < 0 || t > 4) return "Unknown";
    std::string_view n = sensor_type_name[static_cast<std::size_t>(t)];
    return std::string(n.substr(0, n.find_last_not_of(' ') + 1));
}

}  // namespace

bool associated_odas(const ODAS& O, std::optional<std::int32_t> ANY_Test)
{
    const bool a[8] = {
        O.Sensor_Channel.allocated(), O.Absorber_ID.allocated(), O.Max_Order.allocated(), O.Alpha.allocated(),
        O.Order.allocated(),          O.Pre_Index.allocated(),   O.Pos_Index.allocated(), O.C.allocated()};
    // ANY_Test = 1 asks whether any of the eight arrays is allocated; any other value, or none,
    // asks whether all are.
    if (ANY_Test.value_or(0) == 1) return std::any_of(a, a + 8, [](bool b) { return b; });
    return std::all_of(a, a + 8, [](bool b) { return b; });
}

// Resets only header fields, to the module's release, version and algorithm and fixed WMO id
// values; counts and arrays are left alone.
void clear_odas(ODAS& O)
{
    O.Release = ODAS_RELEASE;
    O.Version = ODAS_VERSION;
    O.Algorithm = ODAS_ALGORITHM;
    O.Sensor_Id.clear();
    O.Sensor_Type = 0;
    O.WMO_Satellite_ID = 1023;
    O.WMO_Sensor_ID = 2047;
}

std::int32_t destroy_odas(ODAS& O, std::optional<std::int32_t> No_Clear, std::string* RCS_Id,
                          std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // Counts are zeroed before anything else, so even the early return below leaves a record
    // reporting no dimensions.
    O.n_Predictors = O.n_Absorbers = O.n_Channels = O.n_Alphas = O.n_Coeffs = 0;
    // No_Clear = 1 keeps the header, which is how allocate_odas calls this before reallocating.
    if (No_Clear.value_or(0) != 1) clear_odas(O);
    // Only a record with all eight arrays allocated is freed and counted; otherwise SUCCESS is
    // returned with nothing deallocated.
    if (!associated_odas(O)) return SUCCESS;
    O.Sensor_Channel.deallocate();
    O.Absorber_ID.deallocate();
    O.Max_Order.deallocate();
    O.Alpha.deallocate();
    O.Order.deallocate();
    O.Pre_Index.deallocate();
    O.Pos_Index.deallocate();
    O.C.deallocate();
    // n_Allocates is adjusted by -1 through count_allocation, whose status becomes the result.
    return rec::count_allocation(O.n_Allocates, -1, "Destroy_ODAS", 0, Message_Log);
}

std::int32_t allocate_odas(std::int32_t n_Predictors, std::int32_t n_Absorbers, std::int32_t n_Channels,
                           std::int32_t n_Alphas, std::int32_t n_Coeffs, ODAS& O, std::string* RCS_Id,
                           std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_ODAS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // Any count below 1 is refused before O is touched, so an existing allocation stays intact.
    if (n_Predictors < 1 || n_Absorbers < 1 || n_Channels < 1 || n_Alphas < 1 || n_Coeffs < 1) {
        Message_Handler::display_message(routine, "Input ODAS dimensions must all be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    // Even one existing array triggers a destroy, and that destroy keeps the header fields.
    if (associated_odas(O, 1)) {
        if (destroy_odas(O, 1, nullptr, Message_Log) != SUCCESS) {
            Message_Handler::display_message(routine, "Error deallocating ODAS prior to reallocation.", FAILURE,
                                             Message_Log);
            return FAILURE;
        }
    }
    // The chain stops at the first failed allocation. Alpha is n_Alphas x n_Absorbers; Order and
    // Pos_Index are n_Absorbers x n_Channels.
    bool ok = hesk::try_allocate(O.Sensor_Channel, n_Channels) && hesk::try_allocate(O.Absorber_ID, n_Absorbers) &&
              hesk::try_allocate(O.Max_Order, n_Absorbers) && hesk::try_allocate(O.Alpha, n_Alphas, n_Absorbers) &&
              hesk::try_allocate(O.Order, n_Absorbers, n_Channels) &&
              hesk::try_allocate(O.Pos_Index, n_Absorbers, n_Channels) && hesk::try_allocate(O.C, n_Coeffs);
    if (ok) {
        try {
            // The first index of Pre_Index runs from 0, giving n_Predictors + 1 rows. Entry 0
            // holds an absorber's last term number in a channel and entries 1 onward hold its
            // predictor numbers.
            O.Pre_Index.allocate_bounds({0, 1, 1}, {n_Predictors, n_Absorbers, n_Channels});
        } catch (const std::bad_alloc&) {
            ok = false;
        } catch (const std::length_error&) {
            ok = false;
        }
    }
    // On any failure all eight arrays are released so no partial allocation remains. The STAT in
    // the message is always 1.
    if (!ok) {
        for (auto* a : {&O.Sensor_Channel, &O.Absorber_ID, &O.Max_Order}) a->deallocate();
        for (auto* a : {&O.Order, &O.Pos_Index}) a->deallocate();
        O.Alpha.deallocate();
        O.Pre_Index.deallocate();
        O.C.deallocate();
        Message_Handler::display_message(routine, "Error allocating ODAS data arrays. STAT = " + I0(1), FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    // Counts are stored only after every array exists.
    O.n_Predictors = n_Predictors;
    O.n_Absorbers = n_Absorbers;
    O.n_Channels = n_Channels;
    O.n_Alphas = n_Alphas;
    O.n_Coeffs = n_Coeffs;
    O.Sensor_Channel.fill(0);
    // The -1 fills mark entries not yet read; a Pre_Index(0,j,l) still at -1 makes the absorption
    // routines skip that absorber.
    O.Absorber_ID.fill(-1);
    O.Max_Order.fill(-1);
    O.Alpha.fill(-1.0);
    O.Order.fill(-1);
    O.Pre_Index.fill(-1);
    O.Pos_Index.fill(-1);
    O.C.fill(-1.0);
    return rec::count_allocation(O.n_Allocates, 1, routine, 0, Message_Log);
}

std::int32_t checkrelease_odas(const ODAS& O, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    return rec::check_release("CheckRelease_ODAS", "ODAS", O.Release, ODAS_RELEASE, 2, Message_Log);
}

std::int32_t checkalgorithm_odas(const ODAS& O, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    return rec::check_algorithm("CheckAlgorithm_ODAS", "ODAS", O.Algorithm, ODAS_ALGORITHM, Message_Log);
}

void info_odas(const ODAS& O, std::string& Info, std::string* RCS_Id)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // Info is replaced rather than appended to, and starts with a carriage return and line feed.
    // Predictor, absorber and alpha counts use width 2; channel and coefficient counts use none.
    Info = "\r\n   ODAS RELEASE.VERSION: " + rec::release_version(O.Release, O.Version) +
           "  N_PREDICTORS=" + hesk::fmt::I(O.n_Predictors, 2) + "  N_ABSORBERS=" + hesk::fmt::I(O.n_Absorbers, 2) +
           "  N_CHANNELS=" + I0(O.n_Channels) + "  N_Alphas=" + hesk::fmt::I(O.n_Alphas, 2) +
           "  N_Coeffs=" + I0(O.n_Coeffs);
}

std::int32_t assign_odas(const ODAS& ODAS_in, ODAS& ODAS_out, std::string* RCS_Id,
                         std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Assign_ODAS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // begin_assign returns a status when assignment stops early: the input is not fully allocated,
    // input and output are the same object, or output allocation fails.
    if (const auto done = rec::begin_assign(
            routine, associated_odas(ODAS_in), &ODAS_in == &ODAS_out,
            [&] {
                // allocate_odas frees any earlier output arrays and gives the output the input's
                // counts, so the whole-array copies below fit exactly.
                return allocate_odas(ODAS_in.n_Predictors, ODAS_in.n_Absorbers, ODAS_in.n_Channels, ODAS_in.n_Alphas,
                                     ODAS_in.n_Coeffs, ODAS_out, nullptr, Message_Log) == SUCCESS;
            },
            "Some or all INPUT ODAS pointer members are NOT associated.", "Error allocating output ODAS arrays.",
            Message_Log))
        return *done;
    ODAS_out.Release = ODAS_in.Release;
    ODAS_out.Version = ODAS_in.Version;
    ODAS_out.Sensor_Id = ODAS_in.Sensor_Id;
    ODAS_out.Sensor_Type = ODAS_in.Sensor_Type;
    ODAS_out.WMO_Satellite_ID = ODAS_in.WMO_Satellite_ID;
    ODAS_out.WMO_Sensor_ID = ODAS_in.WMO_Sensor_ID;
    // Copies run in storage order over whole arrays, Pre_Index included with its 0-based first
    // index.
    std::copy(ODAS_in.Sensor_Channel.begin(), ODAS_in.Sensor_Channel.end(), ODAS_out.Sensor_Channel.begin());
    std::copy(ODAS_in.Absorber_ID.begin(), ODAS_in.Absorber_ID.end(), ODAS_out.Absorber_ID.begin());
    std::copy(ODAS_in.Max_Order.begin(), ODAS_in.Max_Order.end(), ODAS_out.Max_Order.begin());
    std::copy(ODAS_in.Alpha.begin(), ODAS_in.Alpha.end(), ODAS_out.Alpha.begin());
    std::copy(ODAS_in.Order.begin(), ODAS_in.Order.end(), ODAS_out.Order.begin());
    std::copy(ODAS_in.Pre_Index.begin(), ODAS_in.Pre_Index.end(), ODAS_out.Pre_Index.begin());
    std::copy(ODAS_in.Pos_Index.begin(), ODAS_in.Pos_Index.end(), ODAS_out.Pos_Index.begin());
    std::copy(ODAS_in.C.begin(), ODAS_in.C.end(), ODAS_out.C.begin());
    return SUCCESS;
}

std::int32_t equal_odas(const ODAS& L, const ODAS& R, std::optional<std::int32_t> ULP_Scale,
                        std::optional<std::int32_t> Check_All, std::string* RCS_Id,
                        std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Equal_ODAS";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // cmp holds the running status and decides whether Check_All lets the comparison continue
    // after a difference. ulp is used only for Alpha.
    rec::Comparison cmp(routine, ULP_Scale, Check_All, Message_Log);
    if (!cmp.associated("ODAS", associated_odas(L), associated_odas(R))) return FAILURE;
    const std::int32_t ulp = cmp.ulp();
    // Reports one difference; true when the comparison is to stop there.
    auto differ = [&](const std::string& m) { return cmp.differ(m); };
    if ((L.Release != R.Release || L.Version != R.Version) &&
        differ("Release/Version numbers are different : " + rec::release_version(L.Release, L.Version) + " vs. " +
               rec::release_version(R.Release, R.Version)))
        return cmp.status();
    // Differing dimensions end the comparison with FAILURE whatever Check_All says, because every
    // loop below indexes R with L's counts.
    if (L.n_Predictors != R.n_Predictors || L.n_Absorbers != R.n_Absorbers || L.n_Channels != R.n_Channels ||
        L.n_Alphas != R.n_Alphas || L.n_Coeffs != R.n_Coeffs) {
        rec::report(routine, "Structure dimensions are different", Message_Log);
        return FAILURE;
    }
    if (L.Sensor_Id != R.Sensor_Id && differ("Sensor_ID values are different, " + L.Sensor_Id + " vs. " + R.Sensor_Id))
        return cmp.status();
    if (L.Sensor_Type != R.Sensor_Type &&
        differ("Sensor types are different, " + I0(L.Sensor_Type) + "(" + type_name(L.Sensor_Type) + ") vs. " +
               I0(R.Sensor_Type) + "(" + type_name(R.Sensor_Type) + ")"))
        return cmp.status();
    if (L.WMO_Satellite_ID != R.WMO_Satellite_ID &&
        differ("WMO_Satellite_ID values are different, " + I0(L.WMO_Satellite_ID) + " vs. " + I0(R.WMO_Satellite_ID)))
        return cmp.status();
    if (L.WMO_Sensor_ID != R.WMO_Sensor_ID &&
        differ("WMO_Sensor_ID values are different, " + I0(L.WMO_Sensor_ID) + " vs. " + I0(R.WMO_Sensor_ID)))
        return cmp.status();
    // Each table is compared entry by entry in index order, stopping at a difference only when
    // differ says so.
    for (std::int32_t l = 1; l <= L.n_Channels; ++l)
        if (L.Sensor_Channel(l) != R.Sensor_Channel(l) &&
            differ("Sensor_Channel values are different, " + I0(L.Sensor_Channel(l)) + " vs. " +
                   I0(R.Sensor_Channel(l)) + ", for channel index # " + I0(l)))
            return cmp.status();
    for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
        if (L.Absorber_ID(j) != R.Absorber_ID(j) &&
            differ("Absorber_ID values are different, " + I0(L.Absorber_ID(j)) + " vs. " + I0(R.Absorber_ID(j)) +
                   ", for absorber index # " + I0(j)))
            return cmp.status();
    for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
        if (L.Max_Order(j) != R.Max_Order(j) && differ("Order values are different, " + I0(L.Max_Order(j)) + " vs. " +
                                                       I0(R.Max_Order(j)) + ", for index (" + I0(j) + ")"))
            return cmp.status();
    // Alpha is the one table compared with a tolerance, the ULP scale given to
    // compare_real_double.
    for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
        for (std::int32_t i = 1; i <= L.n_Alphas; ++i)
            if (!Compare_Float_Numbers::compare_real_double(L.Alpha(i, j), R.Alpha(i, j), ulp) &&
                differ("Alpha values are different, " + hesk::fmt::ES(L.Alpha(i, j), 13, 6) + " vs. " +
                       hesk::fmt::ES(R.Alpha(i, j), 13, 6) + ", for alpha index # " + I0(i) + " and absorber index #" +
                       I0(j)))
                return cmp.status();
    for (std::int32_t l = 1; l <= L.n_Channels; ++l)
        for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
            if (L.Order(j, l) != R.Order(j, l) &&
                differ("Order values are different, " + I0(L.Order(j, l)) + " vs. " + I0(R.Order(j, l)) +
                       ", for index (" + I0(j) + " " + I0(l) + ")"))
                return cmp.status();
    // s starts at 0, so the term count in Pre_Index(0,j,l) is compared as well.
    for (std::int32_t l = 1; l <= L.n_Channels; ++l)
        for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
            for (std::int32_t s = 0; s <= L.n_Predictors; ++s)
                if (L.Pre_Index(s, j, l) != R.Pre_Index(s, j, l) &&
                    differ("Predictor_Index values are different, " + I0(L.Pre_Index(s, j, l)) + " vs. " +
                           I0(R.Pre_Index(s, j, l)) + ", for index (" + I0(s) + " " + I0(j) + " " + I0(l) + ")"))
                    return cmp.status();
    for (std::int32_t l = 1; l <= L.n_Channels; ++l)
        for (std::int32_t j = 1; j <= L.n_Absorbers; ++j)
            if (L.Pos_Index(j, l) != R.Pos_Index(j, l) &&
                differ("Predictor_Index values are different, " + I0(L.Pos_Index(j, l)) + " vs. " +
                       I0(R.Pos_Index(j, l)) + ", for index (" + I0(j) + " " + I0(l) + ")"))
                return cmp.status();
    // Coefficients must match exactly; no ULP tolerance applies.
    for (std::int32_t k = 1; k <= L.n_Coeffs; ++k)
        if (L.C(k) != R.C(k) && differ("C values are different, " + hesk::fmt::ES(L.C(k), 13, 6) + " vs. " +
                                       hesk::fmt::ES(R.C(k), 13, 6) + ", for index (" + I0(k) + ")"))
            return cmp.status();
    return cmp.status();
}

std::string odas_index_fault(const ODAS& O)
{
    // Returns the first problem as text, or an empty string when the tables agree; read_odas_data
    // treats any non-empty result as a failed read.
    if (O.n_Absorbers < MIN_ABSORBERS) return "n_Absorbers = " + I0(O.n_Absorbers) + " is below " + I0(MIN_ABSORBERS);
    if (O.n_Alphas < MIN_ALPHAS) return "n_Alphas = " + I0(O.n_Alphas) + " is below " + I0(MIN_ALPHAS);
    // The term count is capped by MAX_USED_PREDICTORS and by n_Predictors. The latter keeps
    // Pre_Index(t,j,l) for t up to np inside the array.
    const std::int32_t max_np = std::min(MAX_USED_PREDICTORS, O.n_Predictors);
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) {
        for (std::int32_t j = 1; j <= O.n_Absorbers; ++j) {
            // at closes the parenthesis, so a message reads like Pre_Index(0,2,5) = 7 for absorber
            // 2 in channel 5.
            const std::string at = I0(j) + "," + I0(l) + ")";
            const std::int32_t np = O.Pre_Index(0, j, l);
            // A negative term count marks an absorber absent from the channel and exempts its
            // other entries from every check.
            if (np < 0) continue;
            if (np > max_np)
                return "Pre_Index(0," + at + " = " + I0(np) + " is above min(6, n_Predictors) = " + I0(max_np);
            for (std::int32_t t = 1; t <= np; ++t) {
                const std::int32_t p = O.Pre_Index(t, j, l);
                // Predictor numbers must fall in 1..MAX_PREDICTOR_NUMBER, the range the absorption
                // code reads from Predictor_Value.
                if (p < 1 || p > MAX_PREDICTOR_NUMBER)
                    return "Pre_Index(" + I0(t) + "," + at + " = " + I0(p) + " is outside 1.." +
                           I0(MAX_PREDICTOR_NUMBER);
            }
            // A negative Max_Order is treated as 0, so the order must then be exactly 0.
            const std::int32_t top = std::max(O.Max_Order(j), 0);
            const std::int32_t no = O.Order(j, l);
            if (no < 0 || no > top) return "Order(" + at + " = " + I0(no) + " is outside 0.." + I0(top);
            const std::int64_t ps = O.Pos_Index(j, l);
            // The sum is formed in 64 bits so it cannot overflow. For example, Pos_Index 10 with
            // np = 1 and no = 2 covers (1 + 1) x (2 + 1) = 6 coefficients, 10..15, all within
            // n_Coeffs.
            const std::int64_t last = ps + static_cast<std::int64_t>(np + 1) * (no + 1) - 1;
            if (ps < 1 || last > O.n_Coeffs)
                return "Pos_Index(" + at + " = " + I0(ps) + " puts coefficients " + I0(ps) + ".." + I0(last) +
                       " outside 1..n_Coeffs = " + I0(O.n_Coeffs);
        }
    }
    // Alpha checks apply only to absorbers whose Max_Order is at least 0.
    for (std::int32_t j = 1; j <= O.n_Absorbers; ++j) {
        if (O.Max_Order(j) < 0) continue;
        const double a1 = O.Alpha(1, j), a2 = O.Alpha(2, j), a3 = O.Alpha(3, j);
        // A zero Alpha(2,j) makes q infinite or NaN, which the finiteness test below rejects.
        const double q = -a3 / a2;
        // Alpha(1,j) must be finite and non-zero; a NaN fails too.
        if (!(std::isfinite(a1) && a1 != 0.0))
            return "Alpha(1," + I0(j) + ") = " + hesk::fmt::ES(a1, 13, 6) + " gives no absorber-space level";
        // q must be finite and strictly positive.
        if (!(std::isfinite(q) && q > 0.0))
            return "Alpha(2," + I0(j) + ") = " + hesk::fmt::ES(a2, 13, 6) + " and Alpha(3," + I0(j) +
                   ") = " + hesk::fmt::ES(a3, 13, 6) + " give no level for a zero amount";
    }
    return {};
}

}  // namespace ODAS_Define
