// The load and release steps shared by the transmittance stores whose files are read
// one per sensor with no further check (the absorber-space and SSU stores): the file
// names from the sensor ids and the path, the store array, one read per file, and the
// release of every set. Internal to srt/; each store keeps its own public operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/HeskArray.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_TauCoeff_Store_Utility {

// Reads "<path><id>.TauCoeff.bin" for every sensor id (or "<path>TauCoeff.bin" without
// ids) into a fresh store array TC with Read(file name, record, Options), routine
// "SRT_Load_TauCoeff". More than Max_Sensors ids, a store already made, or a read that
// fails ends the load with its message; the caller releases what was read.
template <class Record, class Reader>
std::int32_t load_store(hesk::Array<Record, 1>& TC, std::int32_t Max_Sensors,
                        std::optional<std::span<const std::string>> Sensor_ID,
                        std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options,
                        Reader Read)
{
    using Message_Handler::FAILURE;
    constexpr std::string_view routine = "SRT_Load_TauCoeff";
    const auto& log = Options.Message_Log;
    const std::string tag = Binary_File_Utility::process_tag(Options.Process_ID);

    std::vector<std::string> names;
    if (Sensor_ID) {
        const auto n = Sensor_ID->size();
        if (n > static_cast<std::size_t>(Max_Sensors)) {
            Message_Handler::display_message(routine,
                                             "Too many sensors, " + std::to_string(n) + " specified. Maximum of " +
                                                 std::to_string(Max_Sensors) + " sensors allowed." + tag,
                                             FAILURE, log);
            return FAILURE;
        }
        for (const auto& id : *Sensor_ID) names.push_back(Binary_File_Utility::trim_both(id) + ".TauCoeff.bin");
    } else {
        names.emplace_back("TauCoeff.bin");
    }
    // The path is joined as it stands: it ends with its own separator.
    if (File_Path) {
        const std::string path = Binary_File_Utility::trim_both(*File_Path);
        for (auto& nm : names) nm = path + nm;
    }

    if (TC.allocated() || !hesk::try_allocate(TC, static_cast<std::int64_t>(names.size()))) {
        Message_Handler::display_message(routine, "TauCoeff structure array allocation failed. STAT=1" + tag,
                                         FAILURE, log);
        return FAILURE;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto n = static_cast<std::int64_t>(i) + 1;
        const std::int32_t st = Read(names[i], TC(n), Options);
        if (st != Message_Handler::SUCCESS) {
            Message_Handler::display_message(
                routine, "Error reading TauCoeff file #" + std::to_string(n) + ", " + names[i] + tag, FAILURE, log);
            return st;
        }
    }
    return Message_Handler::SUCCESS;
}

// Releases every set of the store with Destroy(record, Message_Log) and then the array,
// routine "SRT_Destroy_TauCoeff"; FAILURE when any set fails to release.
template <class Record, class Destroyer>
std::int32_t destroy_store(hesk::Array<Record, 1>& TC, std::optional<std::int32_t> Process_ID,
                           std::optional<std::string_view> Message_Log, Destroyer Destroy)
{
    using Message_Handler::FAILURE;
    std::int32_t status = Message_Handler::SUCCESS;
    if (!TC.allocated()) return status;
    const std::string tag = Binary_File_Utility::process_tag(Process_ID);
    for (std::int64_t n = 1; n <= TC.size(); ++n) {
        if (Destroy(TC(n), Message_Log) != Message_Handler::SUCCESS) {
            Message_Handler::display_message("SRT_Destroy_TauCoeff",
                                             "Error destroying TauCoeff structure array element #" +
                                                 std::to_string(n) + tag,
                                             FAILURE, Message_Log);
            status = FAILURE;
        }
    }
    TC.deallocate();
    return status;
}

}  // namespace SRT_TauCoeff_Store_Utility
