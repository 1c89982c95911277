/*
 * Loads and frees the ODAS transmittance coefficient store kept in the coefficient container. Both
 * go through the shared store utility. The reader given to it also refuses any coefficient set in
 * which no absorber has a positive Max_Order. Destroying the store then resets the container's
 * maximum channel count.
 */
#include "srt/ODAS_TauCoeff.hpp"

#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Parameters.hpp"
#include "srt/SRT_TauCoeff_Store_Utility.hpp"

namespace ODAS_TauCoeff {
namespace {

bool has_positive_order(const ODAS_Define::ODAS& O)
{
    // Max_Order is indexed from 1 through its size; an empty array gives false.
    for (std::int64_t j = 1; j <= O.Max_Order.size(); ++j)
        if (O.Max_Order(j) > 0) return true;
    return false;
}

}  // namespace

std::int32_t load_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                           std::optional<std::span<const std::string>> Sensor_ID,
                           std::optional<std::string_view> File_Path, const Binary_File_Utility::IO_Options& Options)
{
    // The utility handles sensor selection and file paths; the lambda is the per-file reader it
    // calls.
    return SRT_TauCoeff_Store_Utility::load_store(
        Coeffs.odas.TC, MAX_N_SENSORS, Sensor_ID, File_Path, Options,
        [](const std::string& File, auto& Record, const Binary_File_Utility::IO_Options& IO) {
            const std::int32_t st = ODAS_Binary_IO::read_odas_binary(File, Record, IO);
            // A failed read returns its own status unchanged; a successful read with a positive
            // order returns SUCCESS and keeps the record.
            if (st != Message_Handler::SUCCESS || has_positive_order(Record)) return st;
            // The predictors are sized by the largest order: a set without a positive
            // one could never run, so it is refused now rather than at every profile.
            ODAS_Define::destroy_odas(Record);
            Message_Handler::display_message("SRT_Load_TauCoeff",
                                             "ODAS file " + File + " cannot be used: no absorber has a positive "
                                             "Max_Order" + Binary_File_Utility::process_tag(IO.Process_ID),
                                             Message_Handler::FAILURE, IO.Message_Log);
            return Message_Handler::FAILURE;
        });
}

std::int32_t destroy_taucoeff(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t> Process_ID,
                              std::optional<std::string_view> Message_Log)
{
    const std::int32_t status = SRT_TauCoeff_Store_Utility::destroy_store(
        Coeffs.odas.TC, Process_ID, Message_Log, [](auto& Record, std::optional<std::string_view> Log) {
            return ODAS_Define::destroy_odas(Record, std::nullopt, nullptr, Log);
        });
    // The reset runs whatever status the destroy gave, and that status is what the caller sees.
    SRT_Parameters::srt_reset_max_nchannels(Coeffs);
    return status;
}

}  // namespace ODAS_TauCoeff
