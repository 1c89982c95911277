/*
 * Sets, reads, checks, prints and compares the per-profile SSU input, which is a mission time and
 * one cell pressure per channel. Channel numbers from callers are clamped into 1..MAX_N_CHANNELS
 * before they index the 1-based pressure list, so any integer selects some channel. The validity
 * check and the "set" test look at all pressures at once. Validity also needs a nonnegative
 * mission time, and each problem is reported through Message_Handler as INFORMATION, not as a
 * failure.
 */
#include "srt/SSU_Input_Define.hpp"

#include <algorithm>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SSU_Input_Define {
namespace {

constexpr std::string_view kVersion = "SSU_Input_Define 1.0";
constexpr std::string_view kValidRoutine = "SSU_Input_IsValid";

// Clamps a caller's channel into 1..3 so indexing stays in range: 0 or -5 give 1, and 7 gives 3.
std::int32_t clamped(std::int32_t channel) { return std::max(std::min(channel, MAX_N_CHANNELS), 1); }

// The 22-column scientific form with 15 decimals.
std::string es22(double v) { return hesk::fmt::ES(v, 22, 15); }

}  // namespace

void ssu_input_setvalue(SSU_Input& ssu, std::optional<double> Mission_Time, std::optional<double> Cell_Pressure,
                        std::optional<std::int32_t> Channel)
{
    if (Mission_Time) ssu.Mission_Time = *Mission_Time;
    // A pressure given without a channel is dropped, as is a channel without a pressure; the
    // mission time is handled on its own.
    if (Cell_Pressure && Channel) ssu.Channel_Cell_Pressure(clamped(*Channel)) = *Cell_Pressure;
}

void ssu_input_getvalue(const SSU_Input& ssu, std::optional<std::int32_t> Channel, double* Mission_Time,
                        double* Cell_Pressure, std::int32_t* n_Channels)
{
    if (Mission_Time) *Mission_Time = ssu.Mission_Time;
    if (Channel && Cell_Pressure) *Cell_Pressure = ssu.Channel_Cell_Pressure(clamped(*Channel));
    // The count is always the fixed maximum, not the number of pressures that were set.
    if (n_Channels) *n_Channels = MAX_N_CHANNELS;
}

bool ssu_input_cellpressureisset(const SSU_Input& ssu)
{
    // A pressure of exactly zero counts as unset, so a default-zero channel makes this false.
    return std::all_of(ssu.Channel_Cell_Pressure.v.begin(), ssu.Channel_Cell_Pressure.v.end(),
                       [](double p) { return p > 0.0; });
}

bool ssu_input_isvalid(const SSU_Input& ssu)
{
    // Both checks run before returning, so every problem is reported.
    bool valid = true;
    // Written as !(x >= 0) so a NaN mission time fails as well as a negative one.
    if (!(ssu.Mission_Time >= 0.0)) {
        Message_Handler::display_message(kValidRoutine, "Invalid mission time", Message_Handler::INFORMATION);
        valid = false;
    }
    // Same NaN-catching form; zero pressures pass here even though ssu_input_cellpressureisset
    // rejects them.
    if (std::any_of(ssu.Channel_Cell_Pressure.v.begin(), ssu.Channel_Cell_Pressure.v.end(),
                    [](double p) { return !(p >= 0.0); })) {
        Message_Handler::display_message(kValidRoutine, "Invalid cell pressures", Message_Handler::INFORMATION);
        valid = false;
    }
    return valid;
}

void ssu_input_inspect(const SSU_Input& ssu)
{
    SRT_Print_Utility::print_line("   SSU_Input OBJECT");
    SRT_Print_Utility::print_line("     Mission time: " + es22(ssu.Mission_Time));
    std::string line = "     Channel cell pressures:";
    for (double p : ssu.Channel_Cell_Pressure.v) line += " " + es22(p);
    SRT_Print_Utility::print_line(line);
}

bool ssu_input_equal(const SSU_Input& x, const SSU_Input& y)
{
    using Compare_Float_Numbers::equalto_real_double;
    // Reals are compared with the tolerant double comparison, field by field, and the first
    // difference ends it.
    if (!equalto_real_double(x.Mission_Time, y.Mission_Time)) return false;
    for (std::int32_t i = 1; i <= MAX_N_CHANNELS; ++i)
        if (!equalto_real_double(x.Channel_Cell_Pressure(i), y.Channel_Cell_Pressure(i))) return false;
    return true;
}

void ssu_input_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SSU_Input_Define
