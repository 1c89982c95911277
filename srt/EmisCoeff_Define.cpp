/*
 * Manages the life, copying, comparison and description of an EmisCoeff emissivity table.
 * allocate_emiscoeff checks the dimensions, releases any arrays already held, then allocates all
 * four arrays before recording the counts. destroy_emiscoeff zeroes the counts, resets Release and
 * Version unless No_Clear is 1, and frees the arrays. assign_emiscoeff reshapes the output through
 * allocate_emiscoeff before copying. equal_emiscoeff compares the three axes and then the
 * emissivity cube through a rec::Comparison, which decides when to stop. n_Allocates moves by +1
 * on each allocation and by -1 on each destruction that frees arrays.
 */
#include "srt/EmisCoeff_Define.hpp"

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Coeff_Record_Utility.hpp"

namespace EmisCoeff_Define {
namespace {

namespace rec = SRT_Coeff_Record_Utility;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using rec::release_version;
using rec::report;

void set_id(std::string* RCS_Id) { rec::set_id(RCS_Id, MODULE_VERSION_ID); }

// Two values in ES13.6 form, each after a blank, for the difference messages of equal_emiscoeff.
std::string pair_text(double a, double b) { return " " + hesk::fmt::ES(a, 13, 6) + " " + hesk::fmt::ES(b, 13, 6); }

// Deallocates all four arrays whatever their state; the counts and n_Allocates are left to the
// caller.
void free_arrays(EmisCoeff& E)
{
    E.Angle.deallocate();
    E.Frequency.deallocate();
    E.Wind_Speed.deallocate();
    E.Emissivity.deallocate();
}

}  // namespace

// Only Release and Version are reset; the counts, Data_Type, n_Allocates and the arrays are
// untouched.
void clear_emiscoeff(EmisCoeff& E)
{
    E.Release = EMISCOEFF_RELEASE;
    E.Version = EMISCOEFF_VERSION;
}

// ANY_Test of exactly 1 asks whether any array is allocated; absent or any other value asks
// whether all four are. With only Angle allocated, the first gives true and the default gives
// false.
bool associated_emiscoeff(const EmisCoeff& E, std::optional<std::int32_t> ANY_Test)
{
    const bool a = E.Angle.allocated(), f = E.Frequency.allocated(), w = E.Wind_Speed.allocated(),
               e = E.Emissivity.allocated();
    return ANY_Test.value_or(0) == 1 ? (a || f || w || e) : (a && f && w && e);
}

std::int32_t allocate_emiscoeff(std::int32_t n_Angles, std::int32_t n_Frequencies, std::int32_t n_Wind_Speeds,
                                EmisCoeff& E, std::string* RCS_Id, std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Allocate_EmisCoeff";
    set_id(RCS_Id);
    // A zero or negative dimension is rejected before E is touched, so E keeps whatever arrays it
    // had.
    if (n_Angles < 1 || n_Frequencies < 1 || n_Wind_Speeds < 1) {
        report(routine, "Input EmisCoeff dimensions must all be > 0.", Message_Log);
        return FAILURE;
    }
    // The any-test catches a partly allocated table as well as a full one.
    if (associated_emiscoeff(E, 1)) {
        // No_Clear 1 keeps the Release and Version that E already carries.
        if (destroy_emiscoeff(E, 1, nullptr, Message_Log) != SUCCESS) {
            report(routine, "Error deallocating EmisCoeff pointer members.", Message_Log);
            return FAILURE;
        }
        // destroy_emiscoeff frees only a fully allocated table; this call frees the rest when only
        // some arrays existed.
        free_arrays(E);
    }
    // Allocation stops at the first failure, and free_arrays then drops the arrays allocated
    // before it, so a failure leaves E with no arrays.
    if (!hesk::try_allocate(E.Angle, n_Angles) || !hesk::try_allocate(E.Frequency, n_Frequencies) ||
        !hesk::try_allocate(E.Wind_Speed, n_Wind_Speeds) ||
        !hesk::try_allocate(E.Emissivity, n_Angles, n_Frequencies, n_Wind_Speeds)) {
        free_arrays(E);
        report(routine, "Error allocating EmisCoeff data arrays. STAT = " + hesk::fmt::I(1, 5), Message_Log);
        return FAILURE;
    }
    // The counts are set only once all four allocations have succeeded.
    E.n_Angles = n_Angles;
    E.n_Frequencies = n_Frequencies;
    E.n_Wind_Speeds = n_Wind_Speeds;
    return rec::count_allocation(E.n_Allocates, 1, routine, 5, Message_Log);
}

std::int32_t destroy_emiscoeff(EmisCoeff& E, std::optional<std::int32_t> No_Clear, std::string* RCS_Id,
                               std::optional<std::string_view> Message_Log)
{
    set_id(RCS_Id);
    // The counts are zeroed even when no arrays are held.
    E.n_Angles = 0;
    E.n_Frequencies = 0;
    E.n_Wind_Speeds = 0;
    // Only a No_Clear of exactly 1 keeps Release and Version.
    if (No_Clear.value_or(0) != 1) clear_emiscoeff(E);
    // Uses the all-four test: a table with no arrays, or only some of them, returns SUCCESS
    // without freeing and without touching n_Allocates.
    if (!associated_emiscoeff(E)) return SUCCESS;
    free_arrays(E);
    return rec::count_allocation(E.n_Allocates, -1, "Destroy_EmisCoeff", 5, Message_Log);
}

std::int32_t assign_emiscoeff(const EmisCoeff& In, EmisCoeff& Out, std::string* RCS_Id,
                              std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Assign_EmisCoeff";
    set_id(RCS_Id);
    // begin_assign receives whether In is fully allocated, whether In and Out are one object, and
    // an allocator for Out. A returned value ends the assignment with that status. An empty result
    // means Out now has In's dimensions, so the array copies below match in shape.
    if (const auto done = rec::begin_assign(
            routine, associated_emiscoeff(In), &In == &Out,
            [&] {
                return allocate_emiscoeff(In.n_Angles, In.n_Frequencies, In.n_Wind_Speeds, Out, nullptr, Message_Log) ==
                       SUCCESS;
            },
            "Some or all INPUT EmisCoeff pointer members are NOT associated.",
            "Error allocating output  EmisCoeff arrays.", Message_Log))
        return *done;
    Out.Release = In.Release;
    Out.Version = In.Version;
    Out.Angle = In.Angle;
    Out.Frequency = In.Frequency;
    Out.Wind_Speed = In.Wind_Speed;
    Out.Emissivity = In.Emissivity;
    return SUCCESS;
}

std::int32_t equal_emiscoeff(const EmisCoeff& L, const EmisCoeff& R, std::optional<std::int32_t> ULP_Scale,
                             std::optional<std::int32_t> Check_All, std::string* RCS_Id,
                             std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Equal_EmisCoeff";
    set_id(RCS_Id);
    // The Comparison carries the ULP scale and Check_All. Its differ reports a difference and
    // returns true when the comparison must stop; status gives the result.
    rec::Comparison cmp(routine, ULP_Scale, Check_All, Message_Log);
    if (!cmp.associated("EmisCoeff", associated_emiscoeff(L), associated_emiscoeff(R))) return FAILURE;
    // A release or version difference is reported, and the comparison goes on.
    if (L.Release != R.Release || L.Version != R.Version)
        cmp.differ("Release/Version numbers are different : " + release_version(L.Release, L.Version) + " vs. " +
                   release_version(R.Release, R.Version));
    // A dimension mismatch fails at once, before any value is compared.
    if (L.n_Angles != R.n_Angles || L.n_Frequencies != R.n_Frequencies || L.n_Wind_Speeds != R.n_Wind_Speeds) {
        report(routine, "Structure dimensions are different", Message_Log);
        return FAILURE;
    }
    const std::int32_t ulp = cmp.ulp();
    auto differ = [&](const std::string& text) { return cmp.differ(text); };
    const struct {
        std::string_view label;
        const hesk::Array<double, 1>* a;
        const hesk::Array<double, 1>* b;
    } axes[] = {{"Angle values are different at #", &L.Angle, &R.Angle},
                {"Frequency values are different at #", &L.Frequency, &R.Frequency},
                {"Wind speed values are different at #", &L.Wind_Speed, &R.Wind_Speed}};
    // Axes are checked in the order Angle, Frequency, Wind speed, with 1-based indexes; the first
    // difference that stops the comparison ends it.
    for (const auto& ax : axes)
        for (std::int64_t i = 1; i <= ax.a->size(); ++i)
            if (!Compare_Float_Numbers::compare_real_double((*ax.a)(i), (*ax.b)(i), ulp) &&
                differ(std::string(ax.label) + std::to_string(i) + ":" + pair_text((*ax.a)(i), (*ax.b)(i))))
                return cmp.status();
    // The wind-speed index is outermost and the angle index innermost, matching the angle-fastest
    // layout, so a difference at (2,1,1) is met before one at (1,2,1).
    for (std::int32_t k = 1; k <= L.n_Wind_Speeds; ++k)
        for (std::int32_t j = 1; j <= L.n_Frequencies; ++j)
            for (std::int32_t i = 1; i <= L.n_Angles; ++i)
                if (!Compare_Float_Numbers::compare_real_double(L.Emissivity(i, j, k), R.Emissivity(i, j, k), ulp) &&
                    differ("Emissivity values are different at (" + std::to_string(i) + "," + std::to_string(j) + "," +
                           std::to_string(k) + "):" + pair_text(L.Emissivity(i, j, k), R.Emissivity(i, j, k))))
                    return cmp.status();
    return cmp.status();
}

std::int32_t check_emiscoeff_release(const EmisCoeff& E, std::string* RCS_Id,
                                     std::optional<std::string_view> Message_Log)
{
    set_id(RCS_Id);
    return rec::check_release("Check_EmisCoeff_Release", "EmisCoeff", E.Release, EMISCOEFF_RELEASE, 2, Message_Log);
}

void info_emiscoeff(const EmisCoeff& E, std::string& Info, std::string* RCS_Id)
{
    set_id(RCS_Id);
    // Info begins with CR LF. The counts use widths 3, 5 and 3, so n_Angles 7 prints as "N_ANGLES=
    // 7".
    Info = "\r\n EmisCoeff RELEASE.VERSION: " + release_version(E.Release, E.Version) +
           "  N_ANGLES=" + hesk::fmt::I(E.n_Angles, 3) + "  N_FREQUENCIES=" + hesk::fmt::I(E.n_Frequencies, 5) +
           "  N_WIND_SPEEDS=" + hesk::fmt::I(E.n_Wind_Speeds, 3);
    // Trailing blanks are cut; an all-blank string would become empty.
    const auto e = Info.find_last_not_of(' ');
    Info.resize(e == std::string::npos ? 0 : e + 1);
}

}  // namespace EmisCoeff_Define
