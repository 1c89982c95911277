/*
 * Loads the coefficient stores in a fixed order and builds the channel tables, or releases both
 * again. srt_init checks its inputs before it touches anything. It then calls the spectral,
 * transmittance, cloud, aerosol and emissivity loaders in turn, and stops with that loader's
 * status at the first one that fails. After all loads succeed it fills each ChannelInfo from the
 * spectral coefficients just loaded. srt_destroy releases in the reverse order and does not stop
 * when a release fails. Every message of both routines passes through report, which fits the text
 * to its limit before the process suffix is added.
 */
#include "srt/SRT_LifeCycle.hpp"

#include "common/HeskFormat.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/EmisCoeff_Define.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_AerosolCoeff.hpp"
#include "srt/SRT_CloudCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_EmisCoeff.hpp"
#include "srt/SRT_SpcCoeff.hpp"
#include "srt/SRT_TauCoeff.hpp"
#include "srt/TauCoeff_Define.hpp"

namespace SRT_LifeCycle {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::string_view kVersion = "SRT_LifeCycle 1.0";
constexpr std::string_view kInit = "SRT_Init";
constexpr std::string_view kDestroy = "SRT_Destroy";
// The limit applies to the text alone: report adds the process suffix after the cut, so that
// suffix is never shortened.
constexpr std::size_t kMessageLength = 256;

// Removes spaces only, so tabs and newlines stay. An empty or all-space input gives "". For
// example, "  data/ " becomes "data/".
std::string trimmed(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// An empty string when no Process_ID is given, so messages then end with the text itself.
std::string process_text(std::optional<std::int32_t> Process_ID)
{
    return Process_ID ? "; Process ID: " + hesk::fmt::I(*Process_ID, 0) : std::string();
}

// One message of this module: the text cut to its buffer, then the process text.
void report(std::string_view Routine, std::string Text, std::int32_t Status, const std::string& Process)
{
    // The text is cut first and then trailing blanks are removed, so a cut that ends in blanks
    // does not leave a gap before the suffix.
    if (Text.size() > kMessageLength) Text.resize(kMessageLength);
    while (!Text.empty() && Text.back() == ' ') Text.pop_back();
    Message_Handler::display_message(Routine, Text + Process, Status);
}

// The path is joined to the name with no separator. With File_Path " data/ " and no Given, the
// result is "data/CloudCoeff.bin". A path without a trailing "/" runs straight into the file name.
std::string working_name(std::optional<std::string_view> Given, std::string_view Default,
                         std::optional<std::string_view> File_Path)
{
    std::string name = Given ? trimmed(*Given) : std::string(Default);
    if (File_Path) name = trimmed(*File_Path) + name;
    return name;
}

// Any single store that is already loaded counts, so a partly failed earlier srt_init also makes
// the next srt_init refuse until srt_destroy is called.
bool holds_coefficients(const SRT_CoeffStore::SRT_Coefficients& Coeffs)
{
    return Coeffs.sc.allocated() || TauCoeff_Define::taucoeff_associated(Coeffs.TC) ||
           SRT_CloudCoeff::srt_cloudcoeff_isloaded(Coeffs) || SRT_AerosolCoeff::srt_aerosolcoeff_isloaded(Coeffs) ||
           EmisCoeff_Define::associated_emiscoeff(Coeffs.EmisC, 1);
}

}  // namespace

void srt_lifecycleversion(std::string& Id) { Id = kVersion; }

std::int32_t srt_init(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::span<const std::string> Sensor_ID,
                      std::span<SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo, const Init_Options& Options)
{
    const std::string process = process_text(Options.Process_ID);
    // A missing option means load the cloud and aerosol tables and print information lines. Only
    // an explicit 0 changes the loads, and only a non-zero value makes the run quiet.
    const bool load_cloud = Options.Load_CloudCoeff.value_or(1) != 0;
    const bool load_aerosol = Options.Load_AerosolCoeff.value_or(1) != 0;
    const bool quiet = Options.Quiet.value_or(0) != 0;

    // Both checks come before any load, so a refusal here leaves Coeffs exactly as it was passed
    // in.
    if (Sensor_ID.size() != ChannelInfo.size()) {
        report(kInit, "Inconsistent Sensor_ID and ChannelInfo dimensions", FAILURE, process);
        return FAILURE;
    }
    if (holds_coefficients(Coeffs)) {
        report(kInit, "Coefficients are already loaded; SRT_Destroy must come before a new SRT_Init", FAILURE, process);
        return FAILURE;
    }

    const std::string cloud_file = working_name(Options.CloudCoeff_File, "CloudCoeff.bin", Options.File_Path);
    const std::string aerosol_file = working_name(Options.AerosolCoeff_File, "AerosolCoeff.bin", Options.File_Path);
    const std::string emis_file = working_name(Options.EmisCoeff_File, "EmisCoeff.bin", Options.File_Path);

    // These I/O options go to the spectral, transmittance and emissivity loaders. The cloud and
    // aerosol loaders take quiet and the process ids as separate arguments.
    Binary_File_Utility::IO_Options io;
    if (quiet) io.Quiet = 1;
    io.Process_ID = Options.Process_ID;
    io.Output_Process_ID = Options.Output_Process_ID;

    // The loaders build each sensor's file names from the trimmed path.
    std::optional<std::string> path;
    if (Options.File_Path) path = trimmed(*Options.File_Path);
    // The view refers to the string in path, which lives until the function returns, so the view
    // stays valid through every loader call.
    const std::optional<std::string_view> path_view = path ? std::optional<std::string_view>(*path) : std::nullopt;
    // The spectral coefficients are loaded first. The ChannelInfo loop below reads Coeffs.sc(n)
    // for each sensor, so it needs this store to hold one entry per Sensor_ID.
    std::int32_t status = SRT_SpcCoeff::srt_load_spccoeff(Coeffs, Sensor_ID, path_view, io);
    if (status != SUCCESS) {
        report(kInit, "Error loading SpcCoeff data", status, process);
        return status;
    }
    status = SRT_TauCoeff::srt_load_taucoeff(Coeffs, Sensor_ID, path_view, io);
    if (status != SUCCESS) {
        report(kInit, "Error loading TauCoeff data", status, process);
        return status;
    }
    if (load_cloud) {
        status = SRT_CloudCoeff::srt_cloudcoeff_load(Coeffs, cloud_file, std::nullopt, quiet, Options.Process_ID,
                                                     Options.Output_Process_ID);
        if (status != SUCCESS) {
            report(kInit, "Error loading CloudCoeff data from " + cloud_file, status, process);
            return status;
        }
    }
    if (load_aerosol) {
        status = SRT_AerosolCoeff::srt_aerosolcoeff_load(Coeffs, aerosol_file, std::nullopt, quiet, Options.Process_ID,
                                                         Options.Output_Process_ID);
        if (status != SUCCESS) {
            report(kInit, "Error loading AerosolCoeff data from " + aerosol_file, status, process);
            return status;
        }
    }
    status = SRT_EmisCoeff::srt_load_emiscoeff(Coeffs, emis_file, io);
    if (status != SUCCESS) {
        report(kInit, "Error loading IR Water EmisCoeff data from " + emis_file, status, process);
        return status;
    }

    // i is a zero-based position in the spans, and n is the same sensor as a one-based
    // Sensor_Index into the stores.
    for (std::size_t i = 0; i < Sensor_ID.size(); ++i) {
        const auto n = static_cast<std::int32_t>(i) + 1;
        const auto& sc = Coeffs.sc(n);
        auto& ci = ChannelInfo[i];
        SRT_ChannelInfo_Define::srt_channelinfo_create(ci, sc.n_Channels);
        // If the allocation fails here, the loaded coefficients and any ChannelInfo filled earlier
        // stay in place for srt_destroy.
        if (!SRT_ChannelInfo_Define::srt_channelinfo_associated(ci)) {
            std::string id = Sensor_ID[i];
            while (!id.empty() && id.back() == ' ') id.pop_back();
            report(kInit, "ChannelInfo allocation failed for " + id + " sensor", FAILURE, process);
            return FAILURE;
        }
        ci.Sensor_Index = n;
        // Channel_Index is 1..n_Channels, in file order, so every channel of the sensor is
        // selected.
        for (std::int32_t l = 1; l <= sc.n_Channels; ++l) {
            ci.Channel_Index(l) = l;
            ci.Sensor_Channel(l) = sc.Sensor_Channel(l);
        }
        ci.Sensor_Id = sc.Sensor_Id;
        ci.WMO_Satellite_ID = sc.WMO_Satellite_ID;
        ci.WMO_Sensor_ID = sc.WMO_Sensor_ID;
    }
    return SUCCESS;
}

std::int32_t srt_destroy(SRT_CoeffStore::SRT_Coefficients& Coeffs,
                         std::span<SRT_ChannelInfo_Define::SRT_ChannelInfo> ChannelInfo,
                         std::optional<std::int32_t> Process_ID)
{
    const std::string process = process_text(Process_ID);
    std::int32_t result = SUCCESS;
    // The ChannelInfo records are released first and no status is kept for them, so only the
    // coefficient releases can change the result.
    SRT_ChannelInfo_Define::srt_channelinfo_destroy(ChannelInfo);
    // A failure is reported and stored in result, and the next release still runs. If several
    // releases fail, result keeps the status of the last one.
    auto step = [&](std::int32_t status, std::string_view text) {
        if (status == SUCCESS) return;
        result = status;
        report(kDestroy, std::string(text), status, process);
    };
    step(SRT_EmisCoeff::srt_destroy_emiscoeff(Coeffs, Process_ID), "Error deallocating shared EmisCoeff data structure");
    step(SRT_AerosolCoeff::srt_aerosolcoeff_destroy(Coeffs, Process_ID),
         "Error deallocating shared AerosolCoeff data structure");
    step(SRT_CloudCoeff::srt_cloudcoeff_destroy(Coeffs, Process_ID),
         "Error deallocating shared CloudCoeff data structure");
    step(SRT_TauCoeff::srt_destroy_taucoeff(Coeffs, Process_ID), "Error deallocating shared TauCoeff data structure(s)");
    step(SRT_SpcCoeff::srt_destroy_spccoeff(Coeffs, Process_ID), "Error deallocating shared SpcCoeff data structure(s)");
    return result;
}

}  // namespace SRT_LifeCycle
