/*
 * Reads one spectral coefficient file per requested sensor into the caller's coefficient store,
 * derives the maximum channel count from them, and releases them again. Load first builds the list
 * of file names, then allocates the store sc with one element per name, reads element n from name
 * n, and finally sums n_Channels over all elements. The maximum channel count is shared state:
 * load sets it, or keeps it when it already equals the sum, and destroy resets it. Load refuses an
 * sc that is already allocated, so destroy must come between two loads.
 */
#include "srt/SRT_SpcCoeff.hpp"

#include <vector>

#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Parameters.hpp"
#include "srt/SpcCoeff_Binary_IO.hpp"

namespace SRT_SpcCoeff {
namespace {

using Binary_File_Utility::trim_both;

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;

// Gives the suffix for every message, which is empty when no process id is given.
std::string process_tag(std::optional<std::int32_t> pid)
{
    return pid ? ";  MPI Process ID: " + std::to_string(*pid) : std::string();
}

}  // namespace

std::int32_t srt_load_spccoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                               std::optional<std::span<const std::string>> Sensor_ID,
                               std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    constexpr std::string_view routine = "SRT_Load_SpcCoeff";
    const auto& log = Options.Message_Log;
    const std::string tag = process_tag(Options.Process_ID);

    std::vector<std::string> names;
    if (Sensor_ID) {
        const auto n = Sensor_ID->size();
        // The sensor count is checked before any name is built or any memory is taken.
        if (n > static_cast<std::size_t>(SRT_CoeffStore::MAX_N_SENSORS)) {
            Message_Handler::display_message(routine,
                                             "Too many sensors, " + std::to_string(n) + " specified. Maximum of " +
                                                 std::to_string(SRT_CoeffStore::MAX_N_SENSORS) + " sensors allowed." +
                                                 tag,
                                             FAILURE, log);
            return FAILURE;
        }
        // Each id is trimmed and then suffixed; for example, " sensor1 " becomes
        // "sensor1.SpcCoeff.bin".
        for (const auto& id : *Sensor_ID) names.push_back(trim_both(id) + ".SpcCoeff.bin");
    } else {
        names.emplace_back("SpcCoeff.bin");
    }
    if (File_Path) {
        // The trimmed path is prepended directly to each name, with no separator inserted between
        // them.
        const std::string path = trim_both(*File_Path);
        for (auto& nm : names) nm = path + nm;
    }

    // An sc that is already allocated fails with the same message as a failed allocation, so a
    // second load without a destroy in between returns FAILURE before any file is read.
    if (Coeffs.sc.allocated() || !hesk::try_allocate(Coeffs.sc, static_cast<std::int64_t>(names.size()))) {
        Message_Handler::display_message(routine, "SpcCoeff structure array allocation failed. STAT=1" + tag, FAILURE,
                                         log);
        return FAILURE;
    }

    File_Utility::Unit_Table units;
    // The store is 1-based, so name i goes to sc(i+1). One unit table serves every read.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i) + 1;
        const std::int32_t st = SpcCoeff_Binary_IO::read_spccoeff_binary(units, names[i], Coeffs.sc(n), Options);
        if (st != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error reading SpcCoeff file #" + std::to_string(n) + ", " + names[i] + tag, st, log);
            return st;
        }
    }

    // The total is summed in 64 bits and then narrowed to 32 bits for the parameter.
    std::int64_t total = 0;
    for (const auto& s : Coeffs.sc) total += s.n_Channels;
    const auto total32 = static_cast<std::int32_t>(total);
    std::int32_t status = SUCCESS;
    if (SRT_Parameters::srt_isset_max_nchannels(Coeffs)) {
        const std::int32_t old = SRT_Parameters::srt_get_max_nchannels(Coeffs);
        // An unchanged total returns SUCCESS without rewriting; for example, a count already set
        // to 22 with files summing to 22.
        if (old == total32) return SUCCESS;
        Message_Handler::display_message(routine,
                                         "MAX_N_CHANNELS already set to different value, " + std::to_string(old) +
                                             ", than defined by SpcCoeff file(s), " + std::to_string(total32) +
                                             ". Overwriting" + tag,
                                         WARNING, log);
        status = WARNING;
    }
    SRT_Parameters::srt_set_max_nchannels(Coeffs, total32);
    return status;
}

// Every element is attempted even after one fails, and the result is FAILURE if any of them did.
// The store is released and the count reset in every case.
std::int32_t srt_destroy_spccoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                                  std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Destroy_SpcCoeff";
    const std::string tag = process_tag(Process_ID);
    std::int32_t status = SUCCESS;
    if (Coeffs.sc.allocated()) {
        for (std::int64_t n = 1; n <= Coeffs.sc.size(); ++n) {
            if (SpcCoeff_Define::destroy_spccoeff(Coeffs.sc(n), std::nullopt, nullptr, Message_Log) != SUCCESS) {
                Message_Handler::display_message(
                    routine, "Error destroying SpcCoeff structure array element #" + std::to_string(n) + tag, FAILURE,
                    Message_Log);
                status = FAILURE;
            }
        }
        Coeffs.sc.deallocate();
    }
    SRT_Parameters::srt_reset_max_nchannels(Coeffs);
    return status;
}

}  // namespace SRT_SpcCoeff
