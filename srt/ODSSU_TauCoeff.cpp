/*
 * Loads and releases the store of SSU transmittance coefficient records held in the caller's
 * coefficient record (Coeffs.odssu.TC). Both entry points hand the shared store utility the store
 * array and a per-record action: the binary reader when loading, destroy_odssu when releasing.
 */
#include "srt/ODSSU_TauCoeff.hpp"

#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODSSU_Binary_IO.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Parameters.hpp"
#include "srt/SRT_TauCoeff_Store_Utility.hpp"

namespace ODSSU_TauCoeff {

std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                           std::optional<std::span<const std::string>> Sensor_ID,
                           std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    return SRT_TauCoeff_Store_Utility::load_store(
        Coeffs.odssu.TC, MAX_N_SENSORS, Sensor_ID, File_Path, Options,
        [](const std::string& File, auto& Record, const Binary_File_Utility::IO_Options& IO) {
            return ODSSU_Binary_IO::read_odssu_binary(File, Record, IO);
        });
}

std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                              std::optional<std::string_view> Message_Log)
{
    const std::int32_t status = SRT_TauCoeff_Store_Utility::destroy_store(
        Coeffs.odssu.TC, Process_ID, Message_Log, [](auto& Record, std::optional<std::string_view> Log) {
            // No_Clear is left unset, so each record's identity is cleared as well as its arrays
            // freed.
            return ODSSU_Define::destroy_odssu(Record, std::nullopt, nullptr, Log);
        });
    // Runs whatever destroy_store returned, so the maximum channel count is reset even when one
    // record failed to be destroyed.
    SRT_Parameters::srt_reset_max_nchannels(Coeffs);
    return status;
}

}  // namespace ODSSU_TauCoeff
