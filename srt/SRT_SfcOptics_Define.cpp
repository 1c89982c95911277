/*
 * Manages the arrays of a surface optics record: allocation for given angle and Stokes counts,
 * release, clearing of the scalars, an allocation test and a deep copy. Allocation first releases
 * any earlier arrays through the destroy routine with clearing turned off, so the scalars the
 * caller set survive. Destroy clears first unless told not to, and frees only when all five arrays
 * exist. n_Allocates counts live allocations, and each routine reports through the message handler
 * when it is not 1 after allocation or 0 after release. Assign is built on allocate and copies
 * only the part in use.
 */
#include "srt/SRT_SfcOptics_Define.hpp"

#include <new>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_SfcOptics_Define {
namespace {

using Message_Handler::display_message;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;

constexpr std::string_view kVersion = "SRT_SfcOptics_Define 1.0";

// A null pointer skips the version text; any other pointer receives it.
void set_version(std::string* RCS_Id)
{
    if (RCS_Id != nullptr) *RCS_Id = kVersion;
}

// Gives 0 to 5, the number of allocated arrays; the association test compares it with 1 or 5.
int allocated_count(const SRT_SfcOptics& s)
{
    return int(s.Angle.allocated()) + int(s.Weight.allocated()) + int(s.Emissivity.allocated()) +
           int(s.Reflectivity.allocated()) + int(s.Direct_Reflectivity.allocated());
}

// Releases all five arrays, whichever of them are allocated, and leaves both the counters and the
// scalars alone.
void free_arrays(SRT_SfcOptics& s)
{
    s.Angle.deallocate();
    s.Weight.deallocate();
    s.Emissivity.deallocate();
    s.Reflectivity.deallocate();
    s.Direct_Reflectivity.deallocate();
}

}  // namespace

// The arrays are untouched, so clearing never changes what the association test returns; destroy
// relies on this when it clears before testing.
void srt_clear_sfcoptics(SRT_SfcOptics& SfcOptics)
{
    SfcOptics.n_Angles = 0;
    SfcOptics.n_Stokes = 0;
    SfcOptics.Compute_Switch = 1;
    SfcOptics.Index_Sat_Ang = 1;
    SfcOptics.Surface_Temperature = 0.0;
}

bool srt_associated_sfcoptics(const SRT_SfcOptics& SfcOptics, std::optional<std::int32_t> ANY_Test)
{
    const int n = allocated_count(SfcOptics);
    // With ANY_Test 1, a record holding three of its five arrays gives true. Any other ANY_Test
    // value, or none, needs all five, so the same record gives false.
    if (ANY_Test && *ANY_Test == 1) return n > 0;
    return n == 5;
}

std::int32_t srt_allocate_sfcoptics(std::int32_t n_Angles, std::int32_t n_Stokes, SRT_SfcOptics& SfcOptics,
                                    std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Allocate_SfcOptics";
    set_version(RCS_Id);
    // Both counts must be positive before any array is touched.
    if (n_Angles < 1) {
        display_message(routine, "Input n_Angles must be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    if (n_Stokes < 1) {
        display_message(routine, "Input n_Stokes must be > 0.", FAILURE, Message_Log);
        return FAILURE;
    }
    // Passing No_Clear 1 keeps Compute_Switch, Index_Sat_Ang and Surface_Temperature across
    // reallocation. A status other than SUCCESS from destroy is returned unchanged.
    if (srt_associated_sfcoptics(SfcOptics, 1)) {
        const std::int32_t status = srt_destroy_sfcoptics(SfcOptics, 1, nullptr, Message_Log);
        if (status != SUCCESS) {
            display_message(routine, "Error deallocating SRT_SfcOptics pointer members.", status, Message_Log);
            return status;
        }
    }
    // The arrays come zeroed from the allocation.
    try {
        // Any of these allocations can throw bad_alloc. The catch then releases every array,
        // including those already allocated here, and returns before the counts or n_Allocates
        // change.
        SfcOptics.Angle.allocate(n_Angles);
        SfcOptics.Weight.allocate(n_Angles);
        SfcOptics.Emissivity.allocate(n_Angles, n_Stokes);
        SfcOptics.Reflectivity.allocate(n_Angles, n_Stokes, n_Angles, n_Stokes);
        SfcOptics.Direct_Reflectivity.allocate(n_Angles, n_Stokes);
    } catch (const std::bad_alloc&) {
        free_arrays(SfcOptics);
        // The STAT shown is always 1, in a field of width 5.
        display_message(routine, "Error allocating SfcOptics data arrays. STAT = " + hesk::fmt::I(1, 5), FAILURE,
                        Message_Log);
        return FAILURE;
    }
    // The counts are recorded only after every allocation has succeeded.
    SfcOptics.n_Angles = n_Angles;
    SfcOptics.n_Stokes = n_Stokes;
    SfcOptics.n_Allocates += 1;
    // A record starting from n_Allocates 0 reaches 1. Any other start returns WARNING, although
    // the arrays and counts are already set and usable.
    if (SfcOptics.n_Allocates != 1) {
        display_message(routine, "Allocation counter /= 1, Value = " + hesk::fmt::I(SfcOptics.n_Allocates, 5), WARNING,
                        Message_Log);
        return WARNING;
    }
    return SUCCESS;
}

std::int32_t srt_destroy_sfcoptics(SRT_SfcOptics& SfcOptics, std::optional<std::int32_t> No_Clear,
                                   std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    set_version(RCS_Id);
    // Clearing comes before the association test, so a record without arrays still has its scalars
    // reset unless No_Clear is 1.
    if (!(No_Clear && *No_Clear == 1)) srt_clear_sfcoptics(SfcOptics);
    // A record with only some of its arrays allocated is left as it is, and the result is SUCCESS.
    if (!srt_associated_sfcoptics(SfcOptics)) return SUCCESS;
    free_arrays(SfcOptics);
    SfcOptics.n_Allocates -= 1;
    if (SfcOptics.n_Allocates != 0) {
        display_message("SRT_Destroy_SfcOptics",
                        "Allocation counter /= 0, Value = " + hesk::fmt::I(SfcOptics.n_Allocates, 5), FAILURE,
                        Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

std::int32_t srt_assign_sfcoptics(const SRT_SfcOptics& SfcOptics_in, SRT_SfcOptics& SfcOptics_out,
                                  std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Assign_SfcOptics";
    set_version(RCS_Id);
    // An input lacking any of its five arrays empties the output instead: destroy with clearing,
    // returning its status.
    if (!srt_associated_sfcoptics(SfcOptics_in)) {
        const std::int32_t status = srt_destroy_sfcoptics(SfcOptics_out, std::nullopt, nullptr, Message_Log);
        if (status != SUCCESS)
            display_message(routine, "Error deallocating output SRT_SfcOptics pointer members.", status, Message_Log);
        return status;
    }
    // Reallocating the output would free the input too.
    if (&SfcOptics_in == &SfcOptics_out) return SUCCESS;
    const std::int32_t na = SfcOptics_in.n_Angles;
    const std::int32_t ns = SfcOptics_in.n_Stokes;
    // The counts in use never exceed the input's extents; a record that says otherwise
    // is not copied past its arrays.
    if (na > SfcOptics_in.Angle.size() || ns > SfcOptics_in.Emissivity.size(2) || na > SfcOptics_in.Emissivity.size(1)) {
        // Only Angle's length and Emissivity's two extents are checked. For example, n_Angles 5
        // with Angle of length 4 fails here, before the output is touched.
        display_message(routine, "Error allocating output SfcOptics arrays.", FAILURE, Message_Log);
        return FAILURE;
    }
    // Only SUCCESS lets the copy continue, so a WARNING from the output's allocation counter also
    // stops it.
    const std::int32_t status = srt_allocate_sfcoptics(na, ns, SfcOptics_out, nullptr, Message_Log);
    if (status != SUCCESS) {
        display_message(routine, "Error allocating output SfcOptics arrays.", status, Message_Log);
        return status;
    }
    // The scalars are copied after allocation because allocation keeps the output's old values.
    SfcOptics_out.Compute_Switch = SfcOptics_in.Compute_Switch;
    SfcOptics_out.Index_Sat_Ang = SfcOptics_in.Index_Sat_Ang;
    SfcOptics_out.Surface_Temperature = SfcOptics_in.Surface_Temperature;
    // The part in use: angles 1..n_Angles, components 1..n_Stokes.
    for (std::int32_t i = 1; i <= na; ++i) {
        SfcOptics_out.Angle(i) = SfcOptics_in.Angle(i);
        SfcOptics_out.Weight(i) = SfcOptics_in.Weight(i);
    }
    for (std::int32_t s = 1; s <= ns; ++s)
        for (std::int32_t i = 1; i <= na; ++i) {
            SfcOptics_out.Emissivity(i, s) = SfcOptics_in.Emissivity(i, s);
            SfcOptics_out.Direct_Reflectivity(i, s) = SfcOptics_in.Direct_Reflectivity(i, s);
        }
    // Reflectivity holds na*ns*na*ns values, for example 400 with 5 angles and 4 components. The
    // leftmost index runs fastest.
    for (std::int32_t s2 = 1; s2 <= ns; ++s2)
        for (std::int32_t i2 = 1; i2 <= na; ++i2)
            for (std::int32_t s = 1; s <= ns; ++s)
                for (std::int32_t i = 1; i <= na; ++i)
                    SfcOptics_out.Reflectivity(i, s, i2, s2) = SfcOptics_in.Reflectivity(i, s, i2, s2);
    return SUCCESS;
}

}  // namespace SRT_SfcOptics_Define
