#include "VOND/VOND_Main_Top.hpp"

#include <cxxabi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "HeskMod_CleanUp/HeskCleanUp.hpp"
#include "HeskMod_DataReaders/HeskCovMatLoaders.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_RTM/HeskRTM.hpp"
#include "HeskMod_RTM/HeskRunRTM.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskPartialFiles.hpp"
#include "common/HeskProcFd.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"
#include "VOND/VOND_Initialize.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "VOND/VOND_LoadCldPrior.hpp"
#include "VOND/VOND_LoadImagery.hpp"
#include "VOND/VOND_PixelLoaders.hpp"
#include "VOND/VOND_ProcessImagery.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "VOND/VOND_RetrieveST.hpp"

namespace VOND_Main_Top {

namespace {

using namespace HeskGlobals;
using HeskErrorHandler::hesk_log_file_unit;
using HeskErrorHandler::hesk_verbosity;
using HeskSystemTools::ClockTime;

constexpr const char* kReleaseDate = "Dec 12 2026 10:00 am";
constexpr const char* kSystemName = "VOND HESK BAYESIAN CLOUD DETECTION AND SST";

std::string trim(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// "CCYY-MM-DD:hh:mm:ss" of this build, from the compiler's date and time.
std::string build_stamp()
{
    constexpr const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = __DATE__;  // "Mmm dd yyyy"
    const std::string time = __TIME__;  // "hh:mm:ss"
    int month = 1;
    for (int m = 0; m < 12; ++m)
        if (date.compare(0, 3, months + 3 * m, 3) == 0) month = m + 1;
    int day = std::stoi(date.substr(4, 2));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s-%02d-%02d:%s", date.substr(7, 4).c_str(), month, day, time.c_str());
    return buf;
}

std::string stars(std::size_t n) { return std::string(n, '*'); }

std::string name_line()
{
    std::string line = "       " + std::string(kSystemName);
    line.resize(56, ' ');
    return line;
}

void log(const std::string& text) { hesk::write_log_line(hesk_log_file_unit, text); }
void log_blank() { hesk::units::write_line(hesk_log_file_unit, ""); }

// The date text (CCYY MM DD) and the 12-character hh:mm:ss.fff time text of a clock reading.
std::string date_text(const ClockTime& c)
{
    std::string text;
    HeskSystemTools::convert_ymd_to_str(c.Values[0], c.Values[1], c.Values[2], text, 15);
    return trim(text);
}

std::string hms_text(float hours)
{
    std::string text;
    HeskSystemTools::convert_hms_to_str(hours, text, 12);
    return text;
}

float elapsed(const ClockTime& from, const ClockTime& to)
{
    float end = to.Hour;
    return HeskSystemTools::get_elapsed_time(from.Hour, end);
}

ClockTime now()
{
    ClockTime c;
    HeskSystemTools::get_time(c);
    return c;
}

// "<type>: <what>" of an exception, the type demangled ("std::out_of_range: ...").
std::string exception_text(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string text = status == 0 && name ? name.get() : mangled;
    const std::string what = e.what();
    if (what != text) text += ": " + what;
    return text;
}

// The last exit of a run that failed outside every check: the critical line, no product
// left behind, status 1. Nothing here may throw again.
int end_unexpected(VOND_Product::ProductOutput& out, const std::exception* e) noexcept
{
    constexpr std::string_view kRoutine = "run_main";
    constexpr std::string_view kModule = "VOND/VOND_Main_Top";
    constexpr std::string_view kText = "Run ended by an unexpected error";
    try {
        const std::string what = e ? exception_text(*e) : std::string("an exception of unknown type");
        HeskErrorHandler::hesk_critical_report(std::string(kText) + ": " + what, kRoutine, kModule);
    } catch (...) {
        HeskErrorHandler::hesk_critical_report(kText, kRoutine, kModule);  // no memory for more
    }
    VOND_Product::abandon_output_file(out);
    std::cout.flush();
    std::cerr << "STOP " << hesk::kExitCritical << '\n';
    return hesk::kExitCritical;
}

void write_name_block()
{
    log(stars(56));
    log(name_line());
    log(stars(56));
}

}  // namespace

std::optional<std::string> job_name_of_line(std::string_view line)
{
    std::size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string_view::npos) return std::nullopt;
    std::string word;
    const char c = line[i];
    if (c == '\'' || c == '"') {
        for (++i; i < line.size(); ++i) {
            if (line[i] != c) {
                word += line[i];
            } else if (i + 1 < line.size() && line[i + 1] == c) {
                word += c;  // a doubled quote
                ++i;
            } else {
                break;
            }
        }
        // An unclosed quote runs to the end of the line (without the line's end).
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ')) word.pop_back();
    } else {
        const std::size_t end = line.find_first_of(" \t\r,", i);
        word = std::string(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    }
    if (word.empty()) return std::nullopt;
    return word;
}

std::optional<std::string> read_job_name(std::istream& in)
{
    std::string line;
    while (std::getline(in, line))
        if (auto name = job_name_of_line(line)) return name;
    return std::nullopt;
}

std::string job_file_path(std::string_view name)
{
    if (!name.empty() && name.front() == '/') return std::string(name);
    return "./" + std::string(name);
}

// The pixel processing of the image. Where the first pass finds a function of the
// bias history that does not hold for the image, the function is dropped and the image
// processed again from the start, with the loop's state and the background errors that
// the pixels carry from one to the next as they were: the products and the image's own
// bias function come from that processing. Each time drops at least one of the image's
// functions, so it ends.
void process_image(const SatelliteInfo& sat, ImageData& img, AuxData& aux, RtmData& rtm,
                   VOND_Product::ProductData& prd, VOND_RetrieveST::Retrieval& retrieval,
                   VOND_RadianceBiasCorrect::RadianceBiasState& bias, VOND_ProcessImagery::ProcessImageryState& imagery,
                   HeskRunRTM::RunRTMState& bridge)
{
    const float sst_error = aux.Model.SST_Bkg_Error, tcwv_error = aux.Model.TCWV_Bkg_Error;
    VOND_ProcessImagery::process_imagery(sat, img, aux, rtm, prd, retrieval, bias, imagery, bridge);
    while (bias.fit_count.redo) {
        VOND_PixelLoaders::clean_up_st_all(imagery.b_matrix, retrieval.work);
        imagery = VOND_ProcessImagery::ProcessImageryState{};
        aux.Model.SST_Bkg_Error = sst_error;
        aux.Model.TCWV_Bkg_Error = tcwv_error;
        VOND_ProcessImagery::process_imagery(sat, img, aux, rtm, prd, retrieval, bias, imagery, bridge);
    }
}

void main0(VOND_Product::ProductOutput& out, const RunHooks& hooks)
{
    // 1. Banner on standard output, no leading blank.
    hesk::units::write_line(hesk::units::kStdout, stars(60));
    hesk::units::write_line(hesk::units::kStdout, trim(std::string("VOND HESK Version ") + kReleaseDate));
    hesk::units::write_line(hesk::units::kStdout, trim("VOND HESK Compiled: " + build_stamp()));
    hesk::units::write_line(hesk::units::kStdout, stars(60));

    // 2-4. Prompt, read the first word of standard input, echo it after the prompt (the
    // log says which job ran), form the job file path.
    hesk::units::stream(hesk::units::kStdout) << "Job Input File  : " << std::flush;
    const std::optional<std::string> job_file = read_job_name(std::cin);
    if (!job_file) {
        hesk::units::write_line(hesk::units::kStdout, "");
        hesk::stop_run(hesk::kExitUnreadable,
                       "Unable to read the job file name from standard input: end of file before a name");
    }
    hesk::units::write_line(hesk::units::kStdout, *job_file);
    const std::string path = job_file_path(*job_file);

    // 5. The log goes to standard output.
    hesk_log_file_unit = hesk::units::kStdout;
    hesk_verbosity = 4;

    // 6, 25. A missing job file abandons the run.
    if (!HeskSystemTools::file_exists(path)) {
        log(stars(56));
        log_blank();
        log("  ERROR - Unable to locate input file " + path);
        log("          Job Stopped");
        log_blank();
        log(stars(56));
        if (hesk_log_file_unit > hesk::units::kStdout) hesk::units::close(hesk_log_file_unit);
        // Nothing was processed: report it as a failure to whatever scheduled the run.
        hesk::stop_run(hesk::kExitAbandoned);
    }

    JobDescriptor job;
    SatelliteInfo sat;
    ImageData img;
    AuxData aux;
    RtmData rtm;
    HeskRunRTM::RunRTMState bridge;  // the radiative-transfer bridge's state of the run
    VOND_Product::ProductData prd;
    VOND_RetrieveST::Retrieval retrieval;
    VOND_RadianceBiasCorrect::RadianceBiasState bias;
    VOND_ProcessImagery::ProcessImageryState imagery;
    IMAGO_LoadImagery::ImageryState image_load;  // the land/sea mask grid until the auxiliary data are in
    VOND_LoadAuxData::AuxLoadState aux_load;     // what the auxiliary-data loading keeps for the run

    // 7. Opening banner.
    if (hesk_verbosity > 0) {
        log_blank();
        write_name_block();
        log_blank();
    }

    // 8. Processing start.
    HeskSystemTools::get_time(job.Proc_Start);
    log("  Processing Started: " + date_text(job.Proc_Start) + "  " + hms_text(job.Proc_Start.Hour));
    log_blank();
    // The netCDF library takes names alone: the run hands it the names of the descriptors
    // it opened and checked (/proc/self/fd/N), and by-name opens are all that is left
    // where the process file system is missing.
    HeskErrorHandler::hesk_warning(!hesk::procfd::fd_names_work(),
                                   "The process file system (/proc) is missing: the netCDF product and the netCDF "
                                   "inputs are opened by their names, and a product or input name another user "
                                   "exchanges between its check and that open is not detected",
                                   "main0", "VOND/VOND_Main_Top");
    job.File = path;
    {
        // The file name without its directory, up to its last ".".
        const std::string name = std::filesystem::path(*job_file).filename().string();
        const auto dot = name.rfind('.');
        job.Name = dot == std::string::npos ? std::string() : name.substr(0, dot);
    }

    // 9-11. Descriptors, product and retrieval set-up.
    VOND_Initialize::initialize_process(job, sat, img, aux, rtm, bias);
    // The history is appended last: a directory it cannot go to stops the run at set-up,
    // once the output directory (where the history often lives) has been made and before
    // an earlier run's products under this run's names are removed.
    VOND_Product::initialize_product(job, img, prd, out,
                                     [&] { VOND_RadianceBiasCorrect::vond_check_bias_history_directory(bias); });
    VOND_RetrieveST::init_st_retrieval(retrieval, job.HeskDataPath, job.Method, job.NDay_Chan, job.Day_Chan,
                                       job.NNight_Chan, job.Night_Chan, job.NStates, job.States);

    // Stage times: Initialization, Process Loop, Process Image, Load Data, Save Output, Clean Up.
    std::array<float, 6> stage{};
    enum { kInit, kLoop, kImage, kLoad, kSave, kClean };

    // 12. End of initialisation.
    const ClockTime loop_start = now();
    stage[kInit] = elapsed(job.Proc_Start, loop_start);

    // 13. The image.
    {
        const ClockTime a = now();
        VOND_LoadImagery::load_imagery(img, sat, image_load);
        const ClockTime b = now();
        stage[kLoad] += elapsed(a, b);
    }

    // 14. Auxiliary data.
    {
        const ClockTime c = now();
        VOND_LoadAuxData::load_aux_data(sat, img, aux, rtm, aux_load, image_load.Grid);
        // The states the job retrieves, their order and the covariance's matrices, now
        // that the covariance is known.
        HeskCovMatLoaders::check_retrieved_states(job.File, job.NStates, job.States.data(), aux.DataPath, aux.CovFile,
                                                  aux.Cov);
        HeskCovMatLoaders::check_state_order(job.File, job.States_Line, retrieval.rtv.physical_sst, job.NStates,
                                             job.States.data(), aux.DataPath, aux.CovFile, aux.Cov);
        HeskCovMatLoaders::check_covariance_matrices(job.File, job.NStates, job.States.data(), aux.DataPath,
                                                     aux.CovFile, aux.Cov);
        IMAGO_LoadImagery::deallocate_landmask(image_load.Grid);
        VOND_LoadCldPrior::load_cld_prior(aux);
        bias.before_read = hooks.history_read;
        VOND_RadianceBiasCorrect::vond_setup_bias_function(img, bias);
        rtm.NCols = aux.Model.Grid.NCols;
        rtm.NRows = aux.Model.Grid.NRows;
        HeskErrorHandler::hesk_critical(HeskRTM::allocate_rtm(rtm, aux.Cov.NStates) != 0,
                                        "Unable allocate space for RTM arrays");
        const ClockTime d = now();
        stage[kLoad] += elapsed(c, d);
    }

    // 15. Pixel processing.
    {
        const ClockTime e = now();
        if (hooks.pixel_stage)
            hooks.pixel_stage();
        else
            process_image(sat, img, aux, rtm, prd, retrieval, bias, imagery, bridge);
        if (hooks.after_bias_pass) hooks.after_bias_pass();
        const ClockTime f = now();
        stage[kImage] += elapsed(e, f);
    }

    // 16. Products.
    {
        const ClockTime g = now();
        VOND_Product::output_product(sat, img, prd, out);
        const ClockTime h = now();
        stage[kSave] += elapsed(g, h);
    }

    // 17. Segment time.
    {
        const ClockTime i = now();
        if (hesk_verbosity > 2) log("      Segment Process Time = " + trim(hms_text(elapsed(loop_start, i))));
    }

    // 18. The netCDF product is complete, and with it every product: they take their
    // names together, and only now does the run add its image to the radiance-bias
    // history.
    VOND_Product::close_output_file(out);
    // A run that begins its appends finishes them and reports it: from the first write
    // on, a stop signal is held until the process ends (and then dropped), so the image
    // is never in the history of a run reported as stopped, nor in one file of the three
    // without the others. Not before: a run waiting for the history's lock (behind a run
    // that was stopped, say) can still be stopped.
    bias.before_writes = [] { hesk::partial::hold_stop_signals(); };
    bias.appended = hooks.bias_appended;
    VOND_RadianceBiasCorrect::vond_append_bias_history(bias);

    // 19. Process Loop ends after the output file is closed.
    const ClockTime j = now();
    stage[kLoop] = elapsed(loop_start, j);

    // 20. Regression coefficients.
    if (retrieval.rtv.Loaded) {
        if (hesk_verbosity > 1) {
            log_blank();
            log("  Release ST Coeff");
        }
        const std::int32_t status = VOND_RetrieveST::release_st_coeff(retrieval.rtv);
        if (hesk_verbosity > 3) hesk::write_log_line(hesk_log_file_unit, "    Release ST Coeff Status = ", status);
    }

    // 21. Release.
    VOND_PixelLoaders::clean_up_st_all(imagery.b_matrix, retrieval.work);
    HeskCleanUp::clean_up(sat, img, aux, rtm, bridge.srt);
    HeskErrorHandler::hesk_critical(VOND_Product::release_product(prd) != 0, "In Rlease_product", "main0",
                                    "VOND/VOND_Main");

    // 22. Clean Up.
    const ClockTime k = now();
    stage[kClean] = elapsed(j, k);

    // 23. Processing finish.
    HeskSystemTools::get_time(job.Proc_Finish);
    log_blank();
    log("  Processing Finished: " + date_text(job.Proc_Finish) + "  " + hms_text(job.Proc_Finish.Hour));
    job.Elapsed = elapsed(job.Proc_Start, job.Proc_Finish);

    // 24. Timing report.
    if (hesk_verbosity > 0) {
        static constexpr char labels[6][29] = {
            "      Initialization      = ", "      Process Loop        = ", "      Process Image       = ",
            "      Load Data           = ", "      Save Output         = ", "      Clean Up            = "};
        log_blank();
        log("  Total Elapsed Time = " + trim(hms_text(job.Elapsed)));
        log_blank();
        log("  Time Break Down :");
        for (int s = 0; s < 6; ++s) log(labels[s] + trim(hms_text(stage[s])));
        log_blank();
        log_blank();
        write_name_block();
        log_blank();
    }

    // 26. Close a named log.
    if (hesk_log_file_unit > hesk::units::kStdout) hesk::units::close(hesk_log_file_unit);
}

void ignore_netcdf_settings_files()
{
    constexpr const char* kIgnore = "NCRCENV_IGNORE";
    const char* now = std::getenv(kIgnore);
    if (now == nullptr || std::strcmp(now, "1") != 0) ::setenv(kIgnore, "1", 1);
}

int run_main() { return run_main(RunHooks{}); }

int run_main(const RunHooks& hooks)
{
    ignore_netcdf_settings_files();
    const hesk::partial::StopSignals stop_signals;
    VOND_Product::ProductOutput out;
    out.writing = hooks.product_write;
    out.renamed = hooks.product_renamed;
    out.area_made = hooks.area_made;
    try {
        main0(out, hooks);
    } catch (const hesk::RunStop& stop) {
        // A product still being written is not left behind half-done.
        VOND_Product::abandon_output_file(out);
        std::cout.flush();
        if (!stop.stop_text().empty())
            std::cerr << "STOP " << stop.stop_text() << '\n';
        else if (stop.status() != 0)
            std::cerr << "STOP " << stop.status() << '\n';
        return stop.status();
    } catch (const std::exception& e) {
        // A failure that came through no check (an index past the end of a short file, no
        // memory left, a write to a closed channel) ends the run like a critical check.
        return end_unexpected(out, &e);
    } catch (...) {
        return end_unexpected(out, nullptr);
    }
    return hesk::kExitFinished;
}

}  // namespace VOND_Main_Top
