/*
 * Manages the SSU coefficient record's storage: whether its arrays and coefficient sets exist,
 * allocation, destruction, identity reset, release and algorithm checks, and a one-line summary.
 * The record keeps five shared arrays plus one set array chosen by subAlgorithm. subAlgorithm must
 * therefore be set before allocate_odssu and kept until destroy_odssu, which destroys only the
 * sets of the current sub-algorithm. n_Allocates goes up by one on each allocation and down by one
 * on each destroy.
 */
#include "srt/ODSSU_Define.hpp"

#include <algorithm>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Coeff_Record_Utility.hpp"

namespace ODSSU_Define {
namespace {

namespace rec = SRT_Coeff_Record_Utility;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// With any = true, asks whether at least one of the five arrays exists; with any = false, whether
// all of them do.
bool five_arrays(const ODSSU& O, bool any)
{
    const bool a[5] = {O.Sensor_Channel.allocated(), O.Absorber_ID.allocated(), O.TC_CellPressure.allocated(),
                       O.Ref_Time.allocated(), O.Ref_CellPressure.allocated()};
    return any ? std::any_of(a, a + 5, [](bool b) { return b; }) : std::all_of(a, a + 5, [](bool b) { return b; });
}

// Whether the sets of the record's sub-algorithm exist: all of them (any = false) or any.
template <typename Set, typename Associated>
bool sets_allocated(const hesk::Array<Set, 1>& Sets, std::int32_t n, bool any, Associated associated)
{
    // In all-mode an allocated array with n = 0 counts as complete, and a set array shorter than n
    // fails rather than being indexed past its end.
    if (!Sets.allocated()) return false;
    if (any) return true;
    for (std::int64_t i = 1; i <= n; ++i)
        if (i > Sets.size() || !associated(Sets(i))) return false;
    return true;
}

void free_five(ODSSU& O)
{
    O.Sensor_Channel.deallocate();
    O.Absorber_ID.deallocate();
    O.TC_CellPressure.deallocate();
    O.Ref_Time.deallocate();
    O.Ref_CellPressure.deallocate();
}

}  // namespace

bool associated_odssu(const ODSSU& O, std::optional<std::int32_t> ANY_Test)
{
    // Only ANY_Test == 1 selects any-mode; an absent or any other value asks for all.
    const bool any = ANY_Test.value_or(0) == 1;
    const bool five = five_arrays(O, any);
    const auto odas = [](const ODAS_Define::ODAS& s) { return ODAS_Define::associated_odas(s); };
    const auto odps = [](const ODPS_Define::ODPS& s) { return ODPS_Define::associated_odps(s); };
    bool sets = true;
    // With a subAlgorithm other than 1 or 2 the sets are ignored and only the five arrays decide.
    if (O.subAlgorithm == ODAS_SUBALGORITHM)
        sets = sets_allocated(O.ODAS_Sets, O.n_TC_CellPressures, any, odas);
    else if (O.subAlgorithm == ODPS_SUBALGORITHM)
        sets = sets_allocated(O.ODPS_Sets, O.n_TC_CellPressures, any, odps);
    else
        return five;
    // any-mode: any of the five arrays or the set array; all-mode: all five arrays and every set.
    return any ? five || sets : five && sets;
}

void clear_odssu(ODSSU& O)
{
    // Restores only the identity fields; counts and arrays are left as they are.
    O.Release = ODSSU_RELEASE;
    O.Version = ODSSU_VERSION;
    O.Algorithm = ODSSU_ALGORITHM;
    O.subAlgorithm = 0;
    O.Sensor_Id.clear();
    O.Sensor_Type = 0;
    O.WMO_Satellite_ID = 1023;
    O.WMO_Sensor_ID = 2047;
}

std::int32_t allocate_odssu(std::int32_t n_Absorbers, std::int32_t n_Channels, std::int32_t n_TC_CellPressures,
                            std::int32_t n_Ref_CellPressures, ODSSU& O, std::string* RCS_Id,
                            std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_ODSSU";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    if (n_Absorbers < 1 || n_Channels < 1 || n_TC_CellPressures < 1 || n_Ref_CellPressures < 1) {
        rec::report(routine, "Input ODSSU dimensions must all be > 0.", Message_Log);
        return FAILURE;
    }
    // A record with anything allocated is destroyed first, keeping its identity (No_Clear = 1).
    if (associated_odssu(O, 1) && destroy_odssu(O, 1, nullptr, Message_Log) != SUCCESS) {
        rec::report(routine, "Error deallocating ODSSU prior to reallocation.", Message_Log);
        return FAILURE;
    }
    // A record that was never complete (a set missing, or sets of another sub-algorithm
    // than the one now set) is not freed by destroy: free what remains, so the new
    // arrays start from nothing and the counter from 0.
    if (five_arrays(O, true) || O.ODAS_Sets.allocated() || O.ODPS_Sets.allocated()) {
        free_five(O);
        O.ODAS_Sets.deallocate();
        O.ODPS_Sets.deallocate();
        O.n_Allocates = 0;
    }
    // Arrays are sized in this order, stopping at the first failure; the set array of the current
    // subAlgorithm follows, and none is made for any other value.
    bool ok = hesk::try_allocate(O.Sensor_Channel, n_Channels) && hesk::try_allocate(O.Absorber_ID, n_Absorbers) &&
              hesk::try_allocate(O.TC_CellPressure, n_TC_CellPressures, n_Channels) &&
              hesk::try_allocate(O.Ref_Time, n_Ref_CellPressures) &&
              hesk::try_allocate(O.Ref_CellPressure, n_Ref_CellPressures, n_Channels);
    if (ok && O.subAlgorithm == ODAS_SUBALGORITHM) ok = hesk::try_allocate(O.ODAS_Sets, n_TC_CellPressures);
    if (ok && O.subAlgorithm == ODPS_SUBALGORITHM) ok = hesk::try_allocate(O.ODPS_Sets, n_TC_CellPressures);
    // Everything is freed again on any failure, so a failed allocation leaves no partial arrays
    // and sets none of the counts.
    if (!ok) {
        free_five(O);
        O.ODAS_Sets.deallocate();
        O.ODPS_Sets.deallocate();
        // The STAT in this text is always 1, whatever allocation failed.
        rec::report(routine, "Error allocating ODSSU data arrays. STAT = " + hesk::fmt::I(1, 0), Message_Log);
        return FAILURE;
    }
    // Counts are set only after every allocation has succeeded. The fills mark entries as not yet
    // read: 0 in the channel list, -1 absorber ids and -1.0 in the tables.
    O.n_Absorbers = n_Absorbers;
    O.n_Channels = n_Channels;
    O.n_TC_CellPressures = n_TC_CellPressures;
    O.n_Ref_CellPressures = n_Ref_CellPressures;
    O.Sensor_Channel.fill(0);
    O.Absorber_ID.fill(-1);
    O.TC_CellPressure.fill(-1.0);
    O.Ref_Time.fill(-1.0);
    O.Ref_CellPressure.fill(-1.0);
    // Adds 1 to n_Allocates and returns the status count_allocation gives.
    return rec::count_allocation(O.n_Allocates, 1, routine, 0, Message_Log);
}

std::int32_t destroy_odssu(ODSSU& O, std::optional<std::int32_t> No_Clear, std::string* RCS_Id,
                           std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Destroy_ODSSU";
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // Only a complete record is destroyed; an incomplete one returns SUCCESS untouched, which is
    // why allocate_odssu frees leftovers itself.
    if (!associated_odssu(O)) return SUCCESS;
    if (O.subAlgorithm == ODAS_SUBALGORITHM) {
        // Stops at the first set that fails to destroy and returns FAILURE with the arrays still
        // allocated.
        for (std::int64_t i = 1; i <= O.n_TC_CellPressures; ++i)
            if (ODAS_Define::destroy_odas(O.ODAS_Sets(i), std::nullopt, nullptr, Message_Log) != SUCCESS) {
                rec::report(routine, "Error deallocating ODAS for ODSSU", Message_Log);
                return FAILURE;
            }
    } else if (O.subAlgorithm == ODPS_SUBALGORITHM) {
        for (std::int64_t i = 1; i <= O.n_TC_CellPressures; ++i)
            if (ODPS_Define::destroy_odps(O.ODPS_Sets(i), std::nullopt, nullptr, Message_Log) != SUCCESS) {
                rec::report(routine, "Error deallocating ODPS for ODSSU", Message_Log);
                return FAILURE;
            }
    }
    free_five(O);
    O.ODAS_Sets.deallocate();
    O.ODPS_Sets.deallocate();
    // Identity is kept when No_Clear is 1, as allocate_odssu asks; n_Absorbers is left at its
    // value.
    if (No_Clear.value_or(0) != 1) clear_odssu(O);
    O.n_Channels = 0;
    O.n_TC_CellPressures = 0;
    O.n_Ref_CellPressures = 0;
    // Subtracts 1 from n_Allocates and returns the status count_allocation gives.
    return rec::count_allocation(O.n_Allocates, -1, routine, 0, Message_Log);
}

std::int32_t checkrelease_odssu(const ODSSU& O, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    return rec::check_release("CheckRelease_ODSSU", "ODSSU", O.Release, ODSSU_RELEASE, 2, Message_Log);
}

std::int32_t checkalgorithm_odssu(const ODSSU& O, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    return rec::check_algorithm("CheckAlgorithm_ODSSU", "ODSSU", O.Algorithm, ODSSU_ALGORITHM, Message_Log);
}

void info_odssu(const ODSSU& O, std::string& Info, std::string* RCS_Id)
{
    rec::set_id(RCS_Id, MODULE_VERSION_ID);
    // Info is replaced, not appended to, and starts with a carriage return and line feed.
    Info = "\r\n   ODSSU RELEASE.VERSION: " + rec::release_version(O.Release, O.Version) +
           "  SUBALGORITHM=" + hesk::fmt::I(O.subAlgorithm, 2) + "  N_ABSORBERS=" + hesk::fmt::I(O.n_Absorbers, 2) +
           "  N_CHANNELS=" + hesk::fmt::I(O.n_Channels, 0) +
           "  N_TC_CELLPRESSURES=" + hesk::fmt::I(O.n_TC_CellPressures, 2) +
           "  N_REF_CELLPRESSURES=" + hesk::fmt::I(O.n_Ref_CellPressures, 0);
}

}  // namespace ODSSU_Define
