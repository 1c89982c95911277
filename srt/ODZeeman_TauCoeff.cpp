/*
 * Loads one Zeeman coefficient set per named file into the caller's store and releases them again.
 * The load allocates the store, reads each file with the pressure-space reader, and checks each
 * SSMIS or AMSU-A set with zeeman_layout_fault. The first file that fails stops the load. The
 * layout check works channel by channel: it compares predictor counts with the group's limit and
 * checks that each channel's block of C fits inside C. The destroy routine frees every element,
 * reporting each failure, and then drops the store.
 */
#include "srt/ODZeeman_TauCoeff.hpp"

#include <cmath>

#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODZeeman_Predictor.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace ODZeeman_TauCoeff {
namespace {

using Binary_File_Utility::process_tag;
using Binary_File_Utility::trim_both;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::int32_t ZSSMIS_GROUP = 4;
constexpr std::int32_t ZAMSUA_GROUP = 5;

std::string I0(std::int64_t v) { return std::to_string(v); }

// The process-id suffix of every message, trimmed: empty without a process id.
std::string suffix(std::optional<std::int32_t> Process_ID)
{
    // process_tag supplies the suffix; without an id every message gets nothing appended.
    return Process_ID ? process_tag(Process_ID) : std::string();
}

// Only trailing blanks are removed; an all-blank name becomes empty.
std::string trim_trailing(std::string_view s)
{
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// What is wrong with Zeeman channel j's data, or empty.
std::string channel_fault(const ODPS_Define::ODPS& O, std::int32_t j)
{
    const std::int32_t g = O.Group_Index;
    const std::int64_t L = O.n_Layers;
    // Only component 1 is checked, the one the Zeeman model reads.
    const std::int64_t nP = O.n_Predictors(1, j);
    const std::int32_t most =
        g == ZSSMIS_GROUP ? ODZeeman_Predictor::N_ZSSMIS_PREDICTORS : ODZeeman_Predictor::N_ZAMSUA_PREDICTORS;
    const std::string at = "(1," + I0(j) + ")";
    if (nP > most) return "n_Predictors" + at + " = " + I0(nP) + " is above the " + I0(most) + " of group " + I0(g);
    // A channel with no predictors, or a negative count, needs no data in C and passes.
    if (nP < 1) return {};
    const std::int64_t p = O.Pos_Index(1, j);
    const std::int64_t n = O.n_Coeffs;
    if (p < 1 || p > n) return "Pos_Index" + at + " = " + I0(p) + " is outside C (1.." + I0(n) + ")";
    // For example, n_Coeffs = 100 and Pos_Index = 10 leave room = 91.
    const std::int64_t room = n - p + 1;  // values from p to the end of C
    if (g == ZAMSUA_GROUP) {
        // Two blocks of nP + 1 values per layer; for example, nP = 7 and L = 100 need 1600 values.
        const std::int64_t need = 2 * (nP + 1) * L;
        if (need > room)
            return "Zeeman channel " + I0(j) + " needs " + I0(need) + " values from Pos_Index " + I0(p) +
                   " but C holds " + I0(room);
        return {};
    }
    // The grid-point count is stored as a real and truncated; judge it before
    // converting so that a huge or non-numeric value cannot overflow the conversion.
    const double stored = O.C(p);
    // The negated comparisons also reject NaN, since every comparison with NaN is false.
    if (!(stored >= 2.0) || !(stored < static_cast<double>(room)))
        return "Zeeman channel " + I0(j) + " has a Doppler grid count of " + std::to_string(stored) +
               " (at least 2 and inside C needed)";
    // A stored 3.7 becomes 3 grid points.
    const auto nD = static_cast<std::int64_t>(stored);
    // 1 + nD + nD nP L values, compared by division so that no product can overflow.
    if ((room - 1 - nD) / (nP * L) < nD)
        return "Zeeman channel " + I0(j) + " needs " + I0(nD) + " Doppler blocks of " + I0(nP * L) +
               " values after its grid from Pos_Index " + I0(p) + " but C holds " + I0(room);
    // The grid points sit at C(p + 1) to C(p + nD), right after the count.
    for (std::int64_t i = 1; i <= nD; ++i) {
        const float G = O.C(p + i);
        if (!std::isfinite(G) || (i > 1 && !(G > O.C(p + i - 1))))
            return "Zeeman channel " + I0(j) + " Doppler grid point " + I0(i) + " = " + std::to_string(G) +
                   " is not finite or not above the one before";
    }
    return {};
}

}  // namespace

std::string zeeman_layout_fault(const ODPS_Define::ODPS& O)
{
    const std::int32_t g = O.Group_Index;
    // Sets of other groups are accepted here but serve no channel.
    if (g != ZSSMIS_GROUP && g != ZAMSUA_GROUP) return {};
    if (O.n_Layers < 2) return "n_Layers = " + I0(O.n_Layers) + " is below 2";
    if (O.n_Components < 1) return "n_Components = " + I0(O.n_Components) + " is below 1";
    if (O.n_Absorbers < 1) return "n_Absorbers = " + I0(O.n_Absorbers) + " is below 1";
    const std::int32_t channels =
        g == ZSSMIS_GROUP ? ODZeeman_Predictor::N_ZSSMIS_CHANNELS : ODZeeman_Predictor::N_ZAMSUA_CHANNELS;
    if (O.n_Channels < channels)
        return "n_Channels = " + I0(O.n_Channels) + " is below the " + I0(channels) + " Zeeman channels of group " +
               I0(g);
    // Every stored channel is checked, not just the 4 or 1 the group uses; the first fault found
    // is returned.
    for (std::int32_t j = 1; j <= O.n_Channels; ++j) {
        std::string fault = channel_fault(O, j);
        if (!fault.empty()) return fault;
    }
    return {};
}

std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::span<const std::string> File_Names,
                           std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    constexpr std::string_view routine = "Load_TauCoeff";
    const auto& log = Options.Message_Log;
    const std::string tag = suffix(Options.Process_ID);
    auto& store = Coeffs.zeeman.TC;
    // A loaded store and an empty list are refused before anything is allocated, and both give the
    // same message.
    if (store.allocated() || File_Names.empty() ||
        !hesk::try_allocate(store, static_cast<std::int64_t>(File_Names.size()))) {
        Message_Handler::display_message(routine, "TauCoeff structure array allocation failed. STAT=1" + tag, FAILURE,
                                         log);
        return FAILURE;
    }
    // The path and the name are joined directly, so the path must end with its own separator.
    const std::string path = File_Path ? trim_both(*File_Path) : std::string();
    File_Utility::Unit_Table units;
    for (std::size_t i = 0; i < File_Names.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i) + 1;
        const std::string name = path + trim_trailing(File_Names[i]);
        auto& rec = store(n);
        std::int32_t st = ODPS_Binary_IO::read_odps_binary(units, name, rec, Options);
        if (st == SUCCESS) {
            const std::string fault = zeeman_layout_fault(rec);
            if (!fault.empty()) {
                // The rejected set is freed at once; the sets read before it stay in place for
                // destroy_taucoeff.
                ODPS_Define::destroy_odps(rec);
                Message_Handler::display_message(
                    routine, "Zeeman file " + name + " cannot serve the Zeeman model: " + fault + tag, FAILURE, log);
                st = FAILURE;
            }
        }
        if (st != SUCCESS) {
            Message_Handler::display_message(routine, "Error reading TauCoeff file #" + I0(n) + ", " + name + tag, st,
                                             log);
            // A layout fault reaches here with FAILURE, so it logs two lines: the fault and the
            // file number.
            return st;
        }
    }
    return SUCCESS;
}

std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                              std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Destroy_TauCoeff";
    auto& store = Coeffs.zeeman.TC;
    if (!store.allocated()) return SUCCESS;
    const std::string tag = suffix(Process_ID);
    std::int32_t status = SUCCESS;
    // The loop continues past a failed element so that every set is still released.
    for (std::int64_t n = 1; n <= store.size(); ++n) {
        if (ODPS_Define::destroy_odps(store(n), std::nullopt, nullptr, Message_Log) != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error destroying TauCoeff structure array element #" + I0(n) + tag, FAILURE, Message_Log);
            status = FAILURE;
        }
    }
    // The store is dropped even when some element failed, so a later load can allocate it again.
    store.deallocate();
    return status;
}

}  // namespace ODZeeman_TauCoeff
