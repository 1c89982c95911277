/*
 * Creates, destroys, checks, compares and prints the options record of one run. Create starts from
 * a default record and allocates both per-channel arrays, setting Is_Allocated only when both
 * succeed. The other operations read Is_Allocated to decide whether the arrays may be read.
 * Validity, equality and printing hand the SSU and Zeeman inputs on to their own modules.
 */
#include "srt/SRT_Options_Define.hpp"

#include <algorithm>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Options_Define {
namespace {

constexpr std::string_view kVersion = "SRT_Options_Define 1.0";
constexpr std::string_view kValidRoutine = "SRT_Options_IsValid";

// An element below 0 (a NaN counts as below) or above 1.
bool any_outside_unit(const hesk::Array<double, 1>& a)
{
    // The negated test catches negatives and NaN alike: -0.1, 1.2 and NaN count as outside, while
    // 0 and 1 do not.
    return std::any_of(a.begin(), a.end(), [](double v) { return !(v >= 0.0) || v > 1.0; });
}

bool equal_values(const hesk::Array<double, 1>& x, const hesk::Array<double, 1>& y)
{
    // Different lengths are unequal; otherwise element pairs are compared in storage order with
    // the tolerant equality of Compare_Float_Numbers.
    if (x.size() != y.size()) return false;
    for (std::int64_t i = 0; i < x.size(); ++i)
        if (!Compare_Float_Numbers::equalto_real_double(x.data()[i], y.data()[i])) return false;
    return true;
}

}  // namespace

bool srt_options_associated(const SRT_Options& Opt) { return Opt.Is_Allocated; }

// Assigning a fresh record releases both arrays and restores every default, Check_Input true
// included.
void srt_options_destroy(SRT_Options& Opt) { Opt = SRT_Options{}; }

void srt_options_create(SRT_Options& Opt, std::int32_t n_Channels)
{
    // Earlier contents are dropped first, so a skipped or failed create leaves exactly the default
    // record.
    srt_options_destroy(Opt);
    if (n_Channels <= 0) return;
    if (!hesk::try_allocate(Opt.Emissivity, n_Channels) || !hesk::try_allocate(Opt.Direct_Reflectivity, n_Channels)) {
        srt_options_destroy(Opt);
        return;
    }
    Opt.n_Channels = n_Channels;
    // Set last, so Is_Allocated true means both arrays hold n_Channels elements.
    Opt.Is_Allocated = true;
}

bool srt_options_isvalid(const SRT_Options& Opt)
{
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    // The only early return: an array in use but not allocated cannot be range-checked.
    if ((Opt.Use_Emissivity || Opt.Use_Direct_Reflectivity) && !Opt.Is_Allocated) {
        display_message(kValidRoutine, "Options structure not allocated", INFORMATION);
        return false;
    }
    bool valid = true;
    // Each failing check displays its own message and checking goes on, so the caller sees every
    // problem in one call.
    if (Opt.Use_Emissivity && any_outside_unit(Opt.Emissivity)) {
        display_message(kValidRoutine, "Invalid emissivity", INFORMATION);
        valid = false;
    }
    if (Opt.Use_Direct_Reflectivity && any_outside_unit(Opt.Direct_Reflectivity)) {
        display_message(kValidRoutine, "Invalid direct reflectivity", INFORMATION);
        valid = false;
    }
    // Both model inputs are always checked, each reporting its own failures.
    const bool ssu_ok = SSU_Input_Define::ssu_input_isvalid(Opt.SSU);
    const bool zeeman_ok = Zeeman_Input_Define::zeeman_input_isvalid(Opt.Zeeman);
    return valid && ssu_ok && zeeman_ok;
}

bool srt_options_equal(const SRT_Options& x, const SRT_Options& y)
{
    if (x.n_Channels != y.n_Channels || x.Channel != y.Channel || x.Use_Emissivity != y.Use_Emissivity ||
        x.Use_Direct_Reflectivity != y.Use_Direct_Reflectivity)
        return false;
    // Arrays of different lengths (a record changed by hand) are not equal rather than read past.
    if (x.Is_Allocated && y.Is_Allocated &&
        (!equal_values(x.Emissivity, y.Emissivity) || !equal_values(x.Direct_Reflectivity, y.Direct_Reflectivity)))
        return false;
    // The arrays take part only when both records are allocated; otherwise equality rests on the
    // scalars and the two model inputs.
    return x.Use_Antenna_Correction == y.Use_Antenna_Correction && SSU_Input_Define::ssu_input_equal(x.SSU, y.SSU) &&
           Zeeman_Input_Define::zeeman_input_equal(x.Zeeman, y.Zeeman);
}

void srt_options_inspect(const SRT_Options& Opt)
{
    using SRT_Print_Utility::print_line;
    const std::string five(5, ' ');
    print_line(" Options OBJECT");
    print_line("   Emissivity component");
    print_line(five + "n_Channels    : " + hesk::fmt::I(Opt.n_Channels, 0));
    print_line(five + "Channel index : " + hesk::fmt::I(Opt.Channel, 0));
    if (Opt.Use_Emissivity) {
        print_line(five + "Use emissivity : YES");
        // Arrays are printed only when allocated, even if their use flag is set.
        if (Opt.Is_Allocated) {
            print_line(five + "Emissivity :");
            SRT_Print_Utility::print_reals(Opt.Emissivity.data(), Opt.Emissivity.size());
        }
    } else {
        print_line(five + "Use emissivity : NO");
    }
    if (Opt.Use_Direct_Reflectivity) {
        print_line(five + "Use direct reflectivity : YES");
        if (Opt.Is_Allocated) {
            print_line(five + "Direct reflectivity :");
            SRT_Print_Utility::print_reals(Opt.Direct_Reflectivity.data(), Opt.Direct_Reflectivity.size());
        }
    } else {
        print_line(five + "Use direct reflectivity : NO");
    }
    print_line("   Antenna correction component");
    print_line(five + (Opt.Use_Antenna_Correction ? "Use antenna correction : YES" : "Use antenna correction : NO"));
    SSU_Input_Define::ssu_input_inspect(Opt.SSU);
    Zeeman_Input_Define::zeeman_input_inspect(Opt.Zeeman);
}

// Id receives the fixed version string.
void srt_options_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_Options_Define
