/*
 * Loads one pressure-space transmittance set per sensor into the coefficient record's odps.TC
 * array, refuses any set that does not match the predictor group it declares, and releases the
 * sets again. load_taucoeff builds all the file names first, allocates TC once with one element
 * per name, then reads each file with read_odps_binary and passes the result to odps_group_fault.
 * A rejected set is destroyed at once and the load stops there. destroy_taucoeff visits every
 * element, so sets read before a failing file are freed there, and it must run between two loads
 * because a load into an allocated store is refused.
 */
#include "srt/ODPS_TauCoeff.hpp"

#include <vector>

#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODPS_Predictor.hpp"
#include "srt/SRT_CoeffStore.hpp"

namespace ODPS_TauCoeff {
namespace {

using Binary_File_Utility::trim_both;
using Binary_File_Utility::process_tag;

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

std::string I0(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::string odps_group_fault(const ODPS_Define::ODPS& O)
{
    const std::int32_t g = O.Group_Index;
    // The group is checked first because the get_* lookups below take it as an argument. The
    // checks run in order and return at the first problem, so only one fault is ever reported.
    if (g < 1 || g > ODPS_Predictor::N_GROUPS)
        return "Group_Index = " + I0(g) + " is not a predictor group (1 or 2 infrared, 3 microwave)";
    if (O.n_Layers < 2) return "n_Layers = " + I0(O.n_Layers) + " is below 2";
    const std::int32_t nc = ODPS_Predictor::get_n_components(g);
    const std::int32_t na = ODPS_Predictor::get_n_absorbers(g);
    if (O.n_Components < nc)
        return "n_Components = " + I0(O.n_Components) + " is below the " + I0(nc) + " of group " + I0(g);
    if (O.n_Absorbers < na)
        return "n_Absorbers = " + I0(O.n_Absorbers) + " is below the " + I0(na) + " of group " + I0(g);
    // Only the first na absorbers are compared position by position; any absorbers after them are
    // not checked.
    for (std::int32_t j = 1; j <= na; ++j) {
        const std::int32_t want = ODPS_Predictor::get_absorber_id(j, g);
        if (O.Absorber_ID(j) != want)
            return "Absorber_ID(" + I0(j) + ") = " + I0(O.Absorber_ID(j)) + " is not the " + I0(want) +
                   " that group " + I0(g) + " expects there";
    }
    // Fewer predictors than the group computes are accepted; only more is refused. Components past
    // nc are not checked.
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) {
        for (std::int32_t j = 1; j <= nc; ++j) {
            const std::int32_t most = ODPS_Predictor::get_n_component_predictors(j, g);
            if (O.n_Predictors(j, l) > most)
                return "n_Predictors(" + I0(j) + "," + I0(l) + ") = " + I0(O.n_Predictors(j, l)) +
                       " is above the " + I0(most) + " predictors of component " + I0(j) + " in group " + I0(g);
        }
    }
    return {};
}

std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                           std::optional<std::span<const std::string>> Sensor_ID,
                           std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    constexpr std::string_view routine = "Load_TauCoeff";
    const auto& log = Options.Message_Log;
    const std::string tag = process_tag(Options.Process_ID);

    // File names are kept whole, however long.
    std::vector<std::string> names;
    if (Sensor_ID) {
        for (const auto& id : *Sensor_ID) names.push_back(trim_both(id) + ".TauCoeff.bin");
    } else {
        names.emplace_back("TauCoeff.bin");
    }
    if (File_Path) {
        // The path is prepended as given, with no separator added, so it must end in one (for
        // example "coeffs/" gives "coeffs/x.TauCoeff.bin").
        const std::string path = trim_both(*File_Path);
        for (auto& nm : names) nm = path + nm;
    }
    // An already loaded store, an empty Sensor_ID list and a failed allocation all give the same
    // message and FAILURE.
    if (Coeffs.odps.TC.allocated() || names.empty() ||
        !hesk::try_allocate(Coeffs.odps.TC, static_cast<std::int64_t>(names.size()))) {
        Message_Handler::display_message(routine, "TauCoeff structure array allocation failed. STAT=1" + tag, FAILURE,
                                         log);
        return FAILURE;
    }

    File_Utility::Unit_Table units;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i) + 1;
        auto& rec = Coeffs.odps.TC(n);
        std::int32_t st = ODPS_Binary_IO::read_odps_binary(units, names[i], rec, Options);
        if (st == SUCCESS) {
            const std::string fault = odps_group_fault(rec);
            if (!fault.empty()) {
                // The set read this far is freed before stopping; earlier elements stay filled and
                // later ones untouched.
                ODPS_Define::destroy_odps(rec);
                Message_Handler::display_message(
                    routine, "ODPS file " + names[i] + " cannot serve the predictor groups: " + fault + tag, FAILURE,
                    log);
                st = FAILURE;
            }
        }
        if (st != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error reading TauCoeff file #" + std::to_string(n) + ", " + names[i] + tag, st, log);
            return st;
        }
    }
    return SUCCESS;
}

std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                              std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Destroy_TauCoeff";
    if (!Coeffs.odps.TC.allocated()) return SUCCESS;
    const std::string tag = process_tag(Process_ID);
    std::int32_t status = SUCCESS;
    // A failure on one element is recorded but the loop goes on, so every element gets its destroy
    // call.
    for (std::int64_t n = 1; n <= Coeffs.odps.TC.size(); ++n) {
        if (ODPS_Define::destroy_odps(Coeffs.odps.TC(n), std::nullopt, nullptr, Message_Log) != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error destroying TauCoeff structure array element #" + std::to_string(n) + tag, FAILURE,
                Message_Log);
            status = FAILURE;
        }
    }
    // The store is released even when some element failed to destroy.
    Coeffs.odps.TC.deallocate();
    return status;
}

}  // namespace ODPS_TauCoeff
