/*
 * Reads, writes, checks, prints and compares the four fields of a Zeeman_Input record. Setting and
 * getting work field by field: an absent value or a null pointer skips that field, so a caller can
 * touch any subset. The validity check runs every test and reports each failure as an information
 * message under Zeeman_Input_IsValid.
 */
#include "srt/Zeeman_Input_Define.hpp"

#include <cmath>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace Zeeman_Input_Define {
namespace {

constexpr std::string_view kVersion = "Zeeman_Input_Define 1.0";
constexpr std::string_view kValidRoutine = "Zeeman_Input_IsValid";
// Bound of the cosines and of the Doppler shift's magnitude.
constexpr double kLimit = 1.0e9;

std::string es22(double v) { return hesk::fmt::ES(v, 22, 15); }

}  // namespace

// Only the fields that are given are changed; setvalue(z) alone leaves z as it was.
void zeeman_input_setvalue(Zeeman_Input& z, std::optional<double> Field_Strength, std::optional<double> Cos_ThetaB,
                           std::optional<double> Cos_PhiB, std::optional<double> Doppler_Shift)
{
    if (Field_Strength) z.Field_Strength = *Field_Strength;
    if (Cos_ThetaB) z.Cos_ThetaB = *Cos_ThetaB;
    if (Cos_PhiB) z.Cos_PhiB = *Cos_PhiB;
    if (Doppler_Shift) z.Doppler_Shift = *Doppler_Shift;
}

// Each non-null pointer receives its field; a null one is skipped.
void zeeman_input_getvalue(const Zeeman_Input& z, double* Field_Strength, double* Cos_ThetaB, double* Cos_PhiB,
                           double* Doppler_Shift)
{
    if (Field_Strength) *Field_Strength = z.Field_Strength;
    if (Cos_ThetaB) *Cos_ThetaB = z.Cos_ThetaB;
    if (Cos_PhiB) *Cos_PhiB = z.Cos_PhiB;
    if (Doppler_Shift) *Doppler_Shift = z.Doppler_Shift;
}

bool zeeman_input_isvalid(const Zeeman_Input& z)
{
    bool valid = true;
    // Failing does not return early, so a record with several bad fields gets one message for
    // each.
    auto fail = [&valid](std::string_view message) {
        Message_Handler::display_message(kValidRoutine, message, Message_Handler::INFORMATION);
        valid = false;
    };
    // Written as a negated >= so that a NaN strength fails as well as a negative one.
    if (!(z.Field_Strength >= 0.0)) fail("Invalid field strength");
    if (z.Cos_ThetaB > kLimit) fail("Invalid COS(ThetaB)");
    if (z.Cos_PhiB > kLimit) fail("Invalid COS(PhiB)");
    // Bounds the magnitude, so a shift of -2e9 fails just as +2e9 does.
    if (std::fabs(z.Doppler_Shift) > kLimit) fail("Invalid Doppler shift");
    return valid;
}

void zeeman_input_inspect(const Zeeman_Input& z)
{
    SRT_Print_Utility::print_line("   Zeeman_Input OBJECT");
    SRT_Print_Utility::print_line("     Field strength (gauss): " + es22(z.Field_Strength));
    SRT_Print_Utility::print_line("     COS(ThetaB)           : " + es22(z.Cos_ThetaB));
    SRT_Print_Utility::print_line("     COS(PhiB)             : " + es22(z.Cos_PhiB));
    SRT_Print_Utility::print_line("     Doppler shift (KHz)   : " + es22(z.Doppler_Shift));
}

bool zeeman_input_equal(const Zeeman_Input& x, const Zeeman_Input& y)
{
    using Compare_Float_Numbers::equalto_real_double;
    // All four fields must compare equal under equalto_real_double; the && stops at the first
    // field that differs.
    return equalto_real_double(x.Field_Strength, y.Field_Strength) && equalto_real_double(x.Cos_ThetaB, y.Cos_ThetaB) &&
           equalto_real_double(x.Cos_PhiB, y.Cos_PhiB) && equalto_real_double(x.Doppler_Shift, y.Doppler_Shift);
}

void zeeman_input_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace Zeeman_Input_Define
