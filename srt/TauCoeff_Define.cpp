/*
 * Manages the per-sensor table that maps each sensor to its absorption algorithm, its position in
 * that algorithm's store and its Zeeman set. taucoeff_create allocates the eight per-sensor arrays
 * after destroying any record in use. taucoeff_destroy frees them and clears the store references.
 * taucoeff_assign builds its output by destroy and then create, and only then copies entries and
 * references. The store references are plain pointers copied between records, so an assigned
 * record refers to the same stores as its source.
 */
#include "srt/TauCoeff_Define.hpp"

#include <utility>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace TauCoeff_Define {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Two arrays match when both are unallocated, or when both are allocated with the same size and
// equal entries; the loop runs 1..size because these arrays are indexed from 1.
template <typename T>
bool same_entries(const hesk::Array<T, 1>& a, const hesk::Array<T, 1>& b)
{
    if (a.allocated() != b.allocated()) return false;
    if (!a.allocated()) return true;
    if (a.size() != b.size()) return false;
    for (std::int64_t n = 1; n <= a.size(); ++n)
        if (!(a(n) == b(n))) return false;
    return true;
}

// Copies entries 1..min(sizes). In taucoeff_assign both arrays were given n_Sensors entries, so
// every entry is copied there.
template <typename T>
void copy_entries(const hesk::Array<T, 1>& from, hesk::Array<T, 1>& to)
{
    for (std::int64_t n = 1; n <= from.size() && n <= to.size(); ++n) to(n) = from(n);
}

// Frees all eight per-sensor arrays and leaves counts and references as they are; it runs after a
// failed allocation and from taucoeff_destroy.
void free_arrays(TauCoeff& TC)
{
    TC.Algorithm_ID.deallocate();
    TC.Sensor_Index.deallocate();
    TC.Algorithm_Index.deallocate();
    TC.Zeeman_Index.deallocate();
    TC.Sensor_Id.deallocate();
    TC.WMO_Satellite_ID.deallocate();
    TC.WMO_Sensor_ID.deallocate();
    TC.Sensor_Type.deallocate();
}

}  // namespace

bool taucoeff_associated(const TauCoeff& TC)
{
    return TC.Algorithm_ID.allocated() || TC.Sensor_Index.allocated() || TC.Algorithm_Index.allocated() ||
           TC.ODAS_Store != nullptr || TC.ODPS_Store != nullptr || TC.ODSSU_Store != nullptr ||
           TC.ODZeeman_Store != nullptr;
}

std::int32_t taucoeff_create(TauCoeff& TC, std::int32_t n_Sensors)
{
    constexpr std::string_view routine = "TauCoeff_Create";
    // A record in use is emptied first, so the arrays can be allocated afresh with the new count.
    if (taucoeff_associated(TC)) {
        const std::int32_t st = taucoeff_destroy(TC);
        if (st != SUCCESS) {
            Message_Handler::display_message(routine, "Error destroying TauCoeff prior to allocation.", st);
            return st;
        }
    }
    // The count is checked only after the old record is gone, so a bad count still leaves the
    // record empty.
    if (n_Sensors < 1) {
        Message_Handler::display_message(routine, "n_Sensors must be > 0.", FAILURE);
        return FAILURE;
    }
    // The && chain stops at the first allocation that fails; free_arrays then releases the arrays
    // that were allocated before it.
    const bool ok = hesk::try_allocate(TC.Algorithm_ID, n_Sensors) && hesk::try_allocate(TC.Sensor_Index, n_Sensors) &&
                    hesk::try_allocate(TC.Algorithm_Index, n_Sensors) &&
                    hesk::try_allocate(TC.Zeeman_Index, n_Sensors) && hesk::try_allocate(TC.Sensor_Id, n_Sensors) &&
                    hesk::try_allocate(TC.WMO_Satellite_ID, n_Sensors) &&
                    hesk::try_allocate(TC.WMO_Sensor_ID, n_Sensors) && hesk::try_allocate(TC.Sensor_Type, n_Sensors);
    if (!ok) {
        free_arrays(TC);
        Message_Handler::display_message(routine, "Error allocating TauCoeff. STAT = " + hesk::fmt::I(1, 5), FAILURE);
        return FAILURE;
    }
    // References are cleared so a new record names no store until a loader sets one.
    TC.n_Sensors = n_Sensors;
    TC.ODAS_Store = nullptr;
    TC.ODPS_Store = nullptr;
    TC.ODSSU_Store = nullptr;
    TC.ODZeeman_Store = nullptr;
    return SUCCESS;
}

std::int32_t taucoeff_destroy(TauCoeff& TC)
{
    if (!taucoeff_associated(TC)) return SUCCESS;
    TC.n_Sensors = 0;
    free_arrays(TC);
    TC.ODAS_Store = nullptr;
    TC.ODPS_Store = nullptr;
    TC.ODSSU_Store = nullptr;
    TC.ODZeeman_Store = nullptr;
    return SUCCESS;
}

std::string taucoeff_info(const TauCoeff& TC)
{
    // e.g. n_Sensors = 3 appends two blanks, N_SENSORS= and " 3", and each of the other four
    // counts follows in the same way.
    std::string s = "\r\n";
    const std::pair<std::string_view, std::int32_t> counts[] = {{"N_SENSORS=", TC.n_Sensors},
                                                                {"N_ODAS=", TC.n_ODAS},
                                                                {"N_ODPS=", TC.n_ODPS},
                                                                {"N_ODSSU=", TC.n_ODSSU},
                                                                {"N_ODZeeman=", TC.n_ODZeeman}};
    for (const auto& [label, n] : counts) s += "  " + std::string(label) + hesk::fmt::I(n, 2);
    return s;
}

std::int32_t taucoeff_assign(TauCoeff& TC_out, const TauCoeff& TC_in)
{
    constexpr std::string_view routine = "TauCoeff_Assign";
    // The output is emptied first so that an input not in use still leaves the output empty, since
    // create is then never reached.
    if (taucoeff_destroy(TC_out) != SUCCESS) {
        Message_Handler::display_message(routine, "Output TauCoeff re-init failed", FAILURE);
        return FAILURE;
    }
    if (!taucoeff_associated(TC_in)) return SUCCESS;
    // Creating with the input's count gives every output array exactly n_Sensors entries for the
    // copies below.
    if (taucoeff_create(TC_out, TC_in.n_Sensors) != SUCCESS) {
        Message_Handler::display_message(routine, "Output TauCoeff allocation failed", FAILURE);
        return FAILURE;
    }
    copy_entries(TC_in.Algorithm_ID, TC_out.Algorithm_ID);
    copy_entries(TC_in.Sensor_Index, TC_out.Sensor_Index);
    copy_entries(TC_in.Algorithm_Index, TC_out.Algorithm_Index);
    copy_entries(TC_in.Zeeman_Index, TC_out.Zeeman_Index);
    copy_entries(TC_in.Sensor_Id, TC_out.Sensor_Id);
    copy_entries(TC_in.WMO_Satellite_ID, TC_out.WMO_Satellite_ID);
    copy_entries(TC_in.WMO_Sensor_ID, TC_out.WMO_Sensor_ID);
    copy_entries(TC_in.Sensor_Type, TC_out.Sensor_Type);
    // Pointers are copied, not stores: both records then refer to the same stores, and neither
    // owns them.
    TC_out.ODAS_Store = TC_in.ODAS_Store;
    TC_out.ODPS_Store = TC_in.ODPS_Store;
    TC_out.ODSSU_Store = TC_in.ODSSU_Store;
    TC_out.ODZeeman_Store = TC_in.ODZeeman_Store;
    return SUCCESS;
}

bool taucoeff_equal(const TauCoeff& A, const TauCoeff& B)
{
    // The integer counts are compared before the arrays, so a mismatch there skips every element
    // loop.
    return A.n_Sensors == B.n_Sensors && A.n_ODAS == B.n_ODAS && A.n_ODPS == B.n_ODPS && A.n_ODSSU == B.n_ODSSU &&
           A.n_ODZeeman == B.n_ODZeeman && same_entries(A.Algorithm_ID, B.Algorithm_ID) &&
           same_entries(A.Sensor_Index, B.Sensor_Index) && same_entries(A.Algorithm_Index, B.Algorithm_Index) &&
           same_entries(A.Zeeman_Index, B.Zeeman_Index) && same_entries(A.Sensor_Id, B.Sensor_Id) &&
           same_entries(A.WMO_Satellite_ID, B.WMO_Satellite_ID) && same_entries(A.WMO_Sensor_ID, B.WMO_Sensor_ID) &&
           same_entries(A.Sensor_Type, B.Sensor_Type);
}

}  // namespace TauCoeff_Define
