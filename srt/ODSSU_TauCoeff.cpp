#include "srt/ODSSU_TauCoeff.hpp"

#include <vector>

#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODSSU_Binary_IO.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Parameters.hpp"

namespace ODSSU_TauCoeff {
namespace {

using Binary_File_Utility::trim_both;
using Binary_File_Utility::process_tag;

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

}  // namespace

std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                           std::optional<std::span<const std::string>> Sensor_ID,
                           std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    constexpr std::string_view routine = "SRT_Load_TauCoeff";
    const auto& log = Options.Message_Log;
    const std::string tag = process_tag(Options.Process_ID);

    std::vector<std::string> names;
    if (Sensor_ID) {
        const auto n = Sensor_ID->size();
        if (n > static_cast<std::size_t>(MAX_N_SENSORS)) {
            Message_Handler::display_message(routine,
                                             "Too many sensors, " + std::to_string(n) + " specified. Maximum of " +
                                                 std::to_string(MAX_N_SENSORS) + " sensors allowed." + tag,
                                             FAILURE, log);
            return FAILURE;
        }
        for (const auto& id : *Sensor_ID) names.push_back(trim_both(id) + ".TauCoeff.bin");
    } else {
        names.emplace_back("TauCoeff.bin");
    }
    // The path is joined as it stands: it ends with its own separator.
    if (File_Path) {
        const std::string path = trim_both(*File_Path);
        for (auto& nm : names) nm = path + nm;
    }

    auto& TC = Coeffs.odssu.TC;
    if (TC.allocated() || !hesk::try_allocate(TC, static_cast<std::int64_t>(names.size()))) {
        Message_Handler::display_message(routine, "TauCoeff structure array allocation failed. STAT=1" + tag,
                                         FAILURE, log);
        return FAILURE;
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i) + 1;
        const std::int32_t st = ODSSU_Binary_IO::read_odssu_binary(names[i], TC(n), Options);
        if (st != SUCCESS) {
            Message_Handler::display_message(
                routine, "Error reading TauCoeff file #" + std::to_string(n) + ", " + names[i] + tag, FAILURE, log);
            return st;
        }
    }
    return SUCCESS;
}

std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                              std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "SRT_Destroy_TauCoeff";
    const std::string tag = process_tag(Process_ID);
    std::int32_t status = SUCCESS;
    auto& TC = Coeffs.odssu.TC;
    if (TC.allocated()) {
        for (std::int64_t n = 1; n <= TC.size(); ++n) {
            if (ODSSU_Define::destroy_odssu(TC(n), std::nullopt, nullptr, Message_Log) != SUCCESS) {
                Message_Handler::display_message(
                    routine, "Error destroying TauCoeff structure array element #" + std::to_string(n) + tag, FAILURE,
                    Message_Log);
                status = FAILURE;
            }
        }
        TC.deallocate();
    }
    SRT_Parameters::srt_reset_max_nchannels(Coeffs);
    return status;
}

}  // namespace ODSSU_TauCoeff
