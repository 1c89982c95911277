/*
 * Loads the emissivity table into the caller's coefficient record with the binary reader, then
 * checks the angle, frequency and wind-speed axes before accepting it. A table that reads but
 * fails a check is destroyed again, so EmisC is never left holding an unusable table. Every
 * failure message ends with the process tag built from the Process_ID option, and destroying EmisC
 * goes through the same release routine used to clean up a rejected table.
 */
#include "srt/SRT_EmisCoeff.hpp"

#include <cmath>
#include <string>

#include "srt/EmisCoeff_Binary_IO.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_EmisCoeff {
namespace {

using Binary_File_Utility::trim_both;

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

std::string process_suffix(std::optional<std::int32_t> pid) { return Binary_File_Utility::process_tag(pid); }

// Empty when the axis can be interpolated, else what is wrong with it.
std::string axis_fault(std::string_view name, const hesk::Array<double, 1>& a)
{
    // The length is checked before the loop, so a 3-point axis is rejected by its size alone. Its
    // values are never looked at.
    if (a.size() < MIN_AXIS_POINTS)
        return std::string(name) + " axis has " + std::to_string(a.size()) + " points, fewer than " +
               std::to_string(MIN_AXIS_POINTS);
    // The axis is 1-based. Finiteness is tested before order, so a NaN is reported as not a
    // number. Writing !(a(i) > a(i-1)) also fails on equal neighbours: 1, 2, 2, 3 stops at #3.
    for (std::int64_t i = 1; i <= a.size(); ++i) {
        if (!std::isfinite(a(i))) return std::string(name) + " value #" + std::to_string(i) + " is not a number";
        if (i > 1 && !(a(i) > a(i - 1)))
            return std::string(name) + " axis is not strictly ascending at #" + std::to_string(i);
    }
    return {};
}

}  // namespace

std::int32_t srt_load_emiscoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::string_view Filename,
                                const Binary_File_Utility::IO_Options& Options)
{
    constexpr std::string_view routine = "SRT_Load_EmisCoeff";
    const std::string suffix = process_suffix(Options.Process_ID);
    const std::string name = trim_both(Filename);
    const std::int32_t st = EmisCoeff_Binary_IO::read_emiscoeff_binary(name, Coeffs.EmisC, Options);
    if (st == FAILURE) {
        Message_Handler::display_message(routine, "Error loading IRSSE coefficients from " + name + suffix, FAILURE,
                                         Options.Message_Log);
        return FAILURE;
    }
    // The axes are checked one after another and checking stops at the first fault, so only one
    // problem is reported per load.
    std::string fault = axis_fault("Angle", Coeffs.EmisC.Angle);
    if (fault.empty()) fault = axis_fault("Frequency", Coeffs.EmisC.Frequency);
    if (fault.empty()) fault = axis_fault("Wind speed", Coeffs.EmisC.Wind_Speed);
    if (!fault.empty()) {
        // Frees the table before the message is shown, so the record is empty whatever the caller
        // does after the FAILURE.
        EmisCoeff_Define::destroy_emiscoeff(Coeffs.EmisC, std::nullopt, nullptr, Options.Message_Log);
        Message_Handler::display_message(routine,
                                         "Error loading IRSSE coefficients from " + name + ": " + fault + suffix,
                                         FAILURE, Options.Message_Log);
        return FAILURE;
    }
    // Returns the reader's own status, so any value it gives other than FAILURE passes through
    // unchanged.
    return st;
}

std::int32_t srt_destroy_emiscoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                                   std::optional<std::string_view> Message_Log)
{
    if (EmisCoeff_Define::destroy_emiscoeff(Coeffs.EmisC, std::nullopt, nullptr, Message_Log) != SUCCESS) {
        Message_Handler::display_message("SRT_Destroy_EmisCoeff",
                                         "Error occurred deallocating the public EmisC structure" +
                                             process_suffix(Process_ID),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    return SUCCESS;
}

}  // namespace SRT_EmisCoeff
