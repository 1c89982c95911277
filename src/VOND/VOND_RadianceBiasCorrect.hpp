// Radiance bias correction of the simulated clear-sky brightness temperatures.
//
// The simulated clear-sky value of a channel differs systematically from what the
// satellite measures. This module models the difference per channel as a small
// regression on the pixel's state and geometry (or as a plain mean), learns a new
// function from the clear pixels of every image, keeps the functions of past images
// in a history file that lives between runs, and subtracts the time-averaged
// function from each pixel's simulated brightness temperatures.
//
// Course of one run:
// - vond_initialize_radiance_bias_function takes the settings from the job;
// - vond_check_bias_history_directory, at set-up, makes sure the history's directory
//   can take the appends before any product is removed or anything is processed (the
//   history is appended at the very end);
// - vond_setup_bias_function reads the history of the image's hour and averages the
//   entries of the last No_Days_Average days into Current;
// - the pixel loop applies Current to every pixel (vond_apply_radiance_bias), each
//   function with the terms its coefficient count gives; its first pass counts the
//   biases beyond kFitBiasBound (vond_start_bias_fit_count, vond_end_bias_fit_count) and
//   drops a function of the history that does not hold for the image, which is then
//   processed again;
// - vond_calculate_radiance_bias_function estimates New from the image, makes its
//   blocks for the history, merges it into Sum and Current and makes the blocks of
//   Current for the ".averaged" companion; the loop's second pass then applies the
//   new Current;
// - vond_write_bias_means makes the image's statistics line for the ".mean_diff" file;
// - vond_append_bias_history, once the run's products are complete, appends what the
//   two made to the three files.
//
// History files ("<Dir>/<File>.<hh>", or "<Dir>/<File>" when the time step is -1)
// and their ".averaged" companions are host-order byte streams, the ".mean_diff"
// companion text; each grows by one entry an image: in the history and the ".averaged"
// file a day block followed by the night block of the same image (the same time), in the
// ".mean_diff" file the image's time line, a count line and as many channel lines as the
// count says. A run adds its image to the three files or to none, at the end of a run
// whose products are complete: a run that stops before adds nothing. The three appends
// are one unit (hesk::bin::append_as_one):
// - the run takes an exclusive lock of the history file, waiting while another run holds
//   it (runs may share a history); it then opens the companions (for reading too: a
//   companion the run may write but not read counts as one it cannot open) and notes
//   each file's size;
// - it checks that each file ends where an entry ends: the history's blocks are walked
//   from where the set-up's reading ended while the file is still the one read (else from
//   its first byte), the ".averaged" file's from its first byte (headers and counts: the
//   values are skipped), the ".mean_diff" file's last entry read back from its end. A
//   file that does not (the rest of an entry whose writer did not finish: a kill, or an
//   earlier build on a full disk) is refused before anything is written: nothing goes to
//   any of the three, and the critical stop names the file, its size and the byte at
//   which its last whole entry ends, where cutting it drops the incomplete entry;
// - only then, before its first write, it holds its stop signals (before_writes), so a
//   run waiting behind a stopped one can still be stopped;
// - each file's share goes in with one write, and is flushed to the disk before the lock
//   is released;
// - a failure (a full disk, a write past the file size limit, which the appends meet
//   with SIGXFSZ ignored, a write cut short, a companion that cannot be opened) leaves
//   the three files as they were: what the run wrote is cut back while it still holds the
//   lock, and the files it made are removed again, the history last (its lock keeps the
//   next run waiting until then; a file made where a symbolic link to a missing file
//   leads is removed, the link kept). Where the cut would not be safe (the file
//   holds more than the run left in it: a run of an older build, which takes no lock,
//   appended meanwhile) or fails, the file is left as it is, and the stop names it and
//   the byte at which this run's entry begins.
// - once every file holds its share on the disk, the run logs "Appended image <date
//   time> to the radiance-bias history <file> and its companions".
// A kill while the writes are under way (it cannot be held) would leave part of the
// entry, or whole entries in some of the three files and not in the others, which no
// check of their ends can see. So before its first write the run puts a rollback record
// next to the history ("<history>.appending", hesk::bin::make_record): the host, the
// image's time and, for each file, its inode, device, size and the bytes the run appends;
// it removes the record once the three files are written and flushed, before the log
// line. A record found means that its writer died before it finished (the lock was its).
// A run looks for it twice: at set-up, before it reads the history (it then takes the
// history's exclusive lock to settle it, and reads under the shared lock as usual), and
// under the lock of its appends, before the check of the ends. Where every file is the
// one recorded and holds after its recorded size a beginning of the recorded bytes, the
// run cuts them back, removes the record, logs "Undid the unfinished append of image
// <date time> by an earlier run: <file> cut from <a> to <b> bytes, ..." and goes on;
// anything else (a file shorter, another file, more than that entry after its size: a
// program appended to it meanwhile, a run of an earlier build say) stops the run with
// nothing cut and nothing appended, the critical message naming the record, the file,
// what it holds and the two ways out. So does a file of the record's name that is not
// one, and any record on a file system that refuses locks (its writer may be running).
// Where the record cannot be made (a folder the run may not write, holding history files
// it may), a warning names the folder and the run appends without it. The statistics
// alone (no history entry) take no record: one file, one write.
// Reading opens the history as the appends open it (hesk::bin::open_for_read: no wait
// on a FIFO, a regular file, no link or file of another user followed or read in a
// shared folder), since another user may put a name there once the run has begun,
// after the directory's check; a name refused stops the run before any pixel is
// processed, naming the file and its owner. It takes a shared lock of the history for
// the time of the reading, so it never sees an entry that is about to be cut back. Every run that shares a history must take
// these locks, that is run this build or a later one; on a file system that refuses them
// a warning names the file and the run goes on without.
//
// Block layout (offsets in bytes): 0 year, 4 month, 8 day of month, 12 day of year
// (int32 each), 16 decimal hour (float), 20 seconds since 1975-01-01 00:00 (double),
// 28 entry count, 32 function (1 day or single, 2 night) (int32 each), then per
// entry: map index, nVars, nObs (int32 each) and, when nVars > 0, nVars doubles.
// Reading checks every block: an entry count outside 0 to 30, a function other than 1
// or 2, a map index outside 1 to 30, more than nine coefficients, an observation count
// outside 0 to kMaxHistoryObs (more pixels than any image holds) or a coefficient that
// is not finite or beyond 1e30 (bias_coefficient_fault) make the history corrupt
// ("Corrupt historic data in <path>: ...", a critical stop); the message gives the
// file's size and the byte at which its last whole entry before that block ends (bytes that are no block header at the end of a history
// are the rest of an append that did not finish too). A history that ends inside an entry
// (inside a block, or after a day block without its night block: the rest of an append
// that did not finish) is refused as well, naming the file, its size and the byte at
// which its last whole entry ends, where cutting the file drops the incomplete entry, its
// day block with it. Only the end decides: a block that makes no entry inside the file (a
// night block cut away by hand) is read as before. No file is ever repaired by the run,
// but for the undoing of an append whose rollback record is left (above).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_Product.hpp"
#include "common/HeskAppend.hpp"
#include "common/HeskArray.hpp"

namespace VOND_RadianceBiasCorrect {

using HeskGlobals::ImageData;
using HeskGlobals::JobDescriptor;
using HeskPixel::PixelData;
using VOND_Product::ProductData;

inline constexpr const char* kModule = "VOND/VOND_RadianceBiasCorrect";
inline constexpr int kMaxChans = 30;
inline constexpr int kMaxCoefs = 9;
inline constexpr std::int32_t kMaxHistoryObs = 100000000;  // largest observation count of a history entry
inline constexpr std::int32_t kNoFunction = -999;   // nVars of a channel without a function
inline constexpr std::int32_t kReferenceYear = 1975; // history times count seconds from its start
inline constexpr std::size_t kHistoryHeaderBytes = 36;  // a block's header in the history files

using CoefficientList = hesk::List<double, kMaxCoefs>;

// One channel's function: nVars coefficients (kNoFunction or below 1: none).
struct BiasCoefficients {
    std::int32_t nVars = kNoFunction;
    std::int32_t nObs = 0;        // observations behind the function
    double Weight = 0.0;
    CoefficientList Value{};
};

// The functions of every channel for one time of day.
struct BiasFunction {
    double Time = 0.0;            // seconds since 1975-01-01 00:00 of the image
    std::int32_t NChan = 0;
    hesk::List<std::int32_t, kMaxChans> Chan_ID{};        // map indices, image order
    hesk::List<BiasCoefficients, kMaxChans> Coef{};       // by map index
};

// Func(1) is the day function (or the single one of a channel without a night
// function), Func(2) the night function.
struct BiasFunctionSet {
    std::int32_t Count = 0;
    hesk::List<BiasFunction, 2> Func{};
};

struct RadianceBias {
    std::int32_t Time_Step = 0;        // -1: one history for every hour
    std::int32_t No_Days_Average = 0;  // history window in days
    std::string Dir;                   // history directory
    std::string File;                  // history base name
    float PClr_Threshold = 0.0f;       // clear-sky probability a pixel needs for the statistics
    hesk::List<bool, kMaxChans> Day_Night{};             // by map index: separate night function
    hesk::Table2<std::int32_t, 2, kMaxChans> Algo_Type{}; // (1, m) day or single, (2, m) night
    hesk::Table2<bool, kMaxChans, 2> Mean_Only{};         // (m, u): algorithm type 0
    BiasFunctionSet New;      // estimated from this image
    BiasFunctionSet Sum;      // weighted sums of the history window (and the new function)
    BiasFunctionSet Current;  // applied to pixels
};

// What the module keeps for one run, from the settings of the job to the means of the
// last pass: the settings and functions, whether correction is on, the map index of the
// image's visible channel and the sums and counts of model-minus-observation differences
// of the pixels the current bias was applied to. Owned by the run's main routine.
// Bytes a run adds to the end of one history-type file.
struct BiasAppend {
    enum class Kind { History, Averaged, MeanDiff };
    Kind kind = Kind::History;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

struct RadianceBiasState {
    RadianceBias radbias;
    bool use_radiance_bias_correct = false;
    std::int32_t stored_findx_vis = -1;   // map index 3 or 4 of the image's visible channel; -1 none
    hesk::List<float, kMaxChans> mean_model_data_diff_day{};
    hesk::List<float, kMaxChans> mean_model_data_diff_night{};
    hesk::List<float, kMaxChans> mean_model_data_diff_bias_day{};
    hesk::List<float, kMaxChans> mean_model_data_diff_bias_night{};
    hesk::List<std::int32_t, kMaxChans> nmean_model_data_diff_day{};
    hesk::List<std::int32_t, kMaxChans> nmean_model_data_diff_night{};
    hesk::List<std::int32_t, kMaxChans> nmean_model_data_diff_bias_day{};
    hesk::List<std::int32_t, kMaxChans> nmean_model_data_diff_bias_night{};
    std::vector<BiasAppend> pending;  // made by the estimation and the statistics, in the order they are appended
    // Where the set-up's reading of the history ended: the end of its last whole entry.
    // The check before the appends walks the history from there when the file is still
    // the one that was read (same device and inode, at least that long, the same header
    // of its last block), else from its first byte.
    struct HistoryReadEnd {
        std::string path;  // empty: no history was read in this run
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t end = 0;            // bytes read, all of them whole entries
        std::uint64_t last_block_at = 0;  // the night block of the last entry (when end > 0)
        std::array<std::uint8_t, kHistoryHeaderBytes> last_header{};
    };
    HistoryReadEnd history_read;
    // Called by vond_append_bias_history once the three files are open, locked and sized,
    // just before the first write: the run holds its stop signals there.
    std::function<void()> before_writes;
    // Called after each file's share of vond_append_bias_history went in, with the file's
    // name, the lock still held; tests signal a run there.
    std::function<void(std::string_view path)> appended;
    // Called with the history's name just before the set-up opens it to read it, before
    // history_lock; tests plant a name there.
    std::function<void(std::string_view path)> before_read;
    // Takes the place of the history's lock request (hesk::bin::AppendHooks::lock) at the
    // reading and the appends; tests make a file system refuse locks with it.
    hesk::bin::LockCall history_lock;
    bool history_lock_warned = false;  // the refused lock has been reported in this run
    // The warnings about files next to the history that are not trusted as the record of
    // an append (a foreign record, temporaries left), each given once in a run.
    std::vector<std::string> record_warnings;
    // The calls vond_append_bias_history passes on to the appends at the steps of the
    // rollback record and the flushes (record_written, recorded, flushed, unrecorded);
    // tests kill a run there.
    hesk::bin::AppendHooks append_steps;
    // The image's time, "YYYY-MM-DD hh:mm:ss", for the messages of the appends; set by
    // the set-up and the estimation.
    std::string image_time;
    // The count of the biases the history's functions give in the first pass over the
    // image (vond_start_bias_fit_count to vond_end_bias_fit_count), by function (1 day
    // or single, 2 night) and map index: the pixels each was applied to, those whose
    // bias lies beyond kFitBiasBound, and the range of the biases.
    struct FitCount {
        bool counting = false;
        bool redo = false;  // a function was dropped: the image is to be processed again
        hesk::Table2<std::int32_t, 2, kMaxChans> applied{};
        hesk::Table2<std::int32_t, 2, kMaxChans> beyond{};
        hesk::Table2<float, 2, kMaxChans> low{};
        hesk::Table2<float, 2, kMaxChans> high{};
    };
    FitCount fit_count;
};

// ---- Settings and application --------------------------------------------------

// Take the bias settings from the job for the image's channels. Returns 0.
std::int32_t vond_initialize_radiance_bias_function(const JobDescriptor& job, const ImageData& img,
                                                    RadianceBiasState& state);

// When the correction is on, the directory of the history files ("<Dir>/", as their
// names form it) must be able to take the run's appends, else a critical stop naming it,
// so that a run that could not append its image stops at set-up, before it removes or
// writes any product: a blank Dir (the history would go to the root directory; '.' is
// the current directory), a name that is missing or not a directory, a directory on a
// read-only file system, and one the run may not create files in while none of the
// history's files there ("<File>.<hh>" of any hour, or "<File>" with a time step of -1,
// and their companions) is writable by the run. In a sticky folder that every user may
// write, a file of the history that another user made there is refused, naming it and
// its owner, and a link of another user there as the appends refuse it ("Permission
// denied: the link <name> is not followed: <why>").
void vond_check_bias_history_directory(const RadianceBiasState& state);

// True when the job asks for no bias correction.
bool vond_no_radiance_bias_function(const RadianceBiasState& state);

// Zero the per-channel sums and counts of model-minus-observation differences.
void vond_zero_radiance_bias_means(RadianceBiasState& state);

// Lower the pixel's simulated brightness temperatures by the current bias and gather
// the statistics of clear pixels. Nothing happens when correction is off or apply is
// given and false, but for the count of the first pass (vond_start_bias_fit_count),
// which takes the biases either way.
void vond_apply_radiance_bias(PixelData& pixel, RadianceBiasState& state, std::optional<bool> apply = std::nullopt);

// A function of the history holds where it was fitted: a scene of other viewing angles
// (a history fitted at nadir, applied off nadir), a function read with other terms, or a
// damaged coefficient give biases of tens to millions of kelvin, where sound functions
// give a few. The first pass over the image counts, for each channel's day and night
// function, the pixels whose bias lies beyond plus or minus kFitBiasBound (K); where more
// than kFitBiasShare of the pixels it was applied to do, the function is dropped (from
// the sums of the history window and the current functions) with a warning, and the
// image is processed again without it, so that its products and its own fit come from
// that pass; the history's other functions with a secant term (4, 6 or 9 terms), fitted
// on the same scenes, are dropped with it. Sound biases of the sample lie within -0.7 to
// +1.4 K, real 3.7 um biases by day may reach a few K: the bound lies well above both,
// and the share lets a tail of them past. A history fitted at nadir gives the sample
// (off nadir) 3.9 um biases of 5 to 38 K (type 4) or -46 to -4 K (type 1), every pixel
// beyond the bound; one fitted off nadir gives a nadir scene 3.9 um biases of -8.9 to
// -3.3 K, 60 % of them beyond it; a function read with another type's terms or a
// damaged coefficient gives hundreds of kelvin and more.
inline constexpr float kFitBiasBound = 5.0f;
inline constexpr double kFitBiasShare = 0.05;

// Start the count (zeroed) for the first pass over the image.
void vond_start_bias_fit_count(RadianceBiasState& state);

// End the count after the first pass: drop each function beyond its share, with a
// warning that names the channel, the type, the count, the range of its biases and the
// bound, and the history's other functions with a secant term, each with a warning. True (and fit_count.redo set) when one was dropped: the image is to be
// processed again.
bool vond_end_bias_fit_count(RadianceBiasState& state);

// The pixel's channels as vond_apply_radiance_bias visits them, with what the current
// functions hold for each, found once for a pass over the image in which neither the
// functions and settings nor the pixel's channel list change.
struct BiasChannel {
    std::int32_t m = 0;     // map index
    float floor = 0.0f;     // an observation not above it is left alone
    // By the function the pixel takes (0 day or single, 1 night of a channel with
    // separate functions): its type, whether it is the day function of such a pair, and
    // its coefficients; null where the function gives no bias (no coefficients, type -1).
    std::int32_t type[2] = {0, 0};
    bool day_of_pair[2] = {false, false};
    const BiasCoefficients* coef[2] = {nullptr, nullptr};
};
struct BiasChannels {
    std::int32_t n = 0;
    BiasChannel channel[kMaxChans];
};
BiasChannels bias_channels(const PixelData& pixel, const RadianceBiasState& state);

// vond_apply_radiance_bias (apply not given) through the channels found for the pass.
void vond_apply_radiance_bias(PixelData& pixel, RadianceBiasState& state, const BiasChannels& channels);

// Bias of channel m for the pixel from the current function.
float get_bias_value(const PixelData& pixel, std::int32_t m, std::int32_t vis, const RadianceBiasState& state);

// The bias formula with nvars terms (1: the first coefficient, 2, 4, 6 or 9; any other
// count, and 9 without a visible channel, vis -1, give 0).
float calc_bias_function(const PixelData& pixel, std::int32_t m, std::int32_t vis, std::int32_t nvars,
                         const CoefficientList& c);

// ---- History and averaging -----------------------------------------------------

// Read the history of the image's hour, under a shared lock of it, and average it into
// Current. No history (or one removed while the run waited for the lock): no function.
// First, when the rollback record of an append left unfinished is next to the history,
// undo that append under the history's exclusive lock (see the top of this file): logged,
// or a critical stop when it cannot be undone safely.
void vond_setup_bias_function(const ImageData& img, RadianceBiasState& state);

// Merge New into Sum, re-average, and make the blocks of Current for the ".averaged"
// file.
void add_to_radiance_bias(const ImageData& img, RadianceBiasState& state);

// Current = Sum divided by its weight, for the image's channels.
void average_radiance_bias(RadianceBiasState& state);

// Make the image's per-channel statistics for the ".mean_diff" file: its time, the count
// of the channel lines that follow (a channel without a valid map index has none), and
// the lines.
void vond_write_bias_means(const ImageData& img, RadianceBiasState& state);

// Append what the estimation and the statistics made to the history and its companions,
// as one unit (see the top of this file), and forget it. Called once the run's products
// are complete. With no history entry to append (the statistics alone) the history is
// still locked (and checked) when it exists. A failure leaves the files as they were
// (unless another writer appended meanwhile: then the message names the file and byte)
// and stops the run: a file that does not end where an entry ends, a critical stop
// ("Incorrect EOF found in historic data file <path> (<size> bytes): ...", or "Corrupt
// historic data in <path> ..." for a block the layout does not allow) with the byte at
// which to cut it and what each file holds; otherwise the failure logged first (the file,
// the reason and what each file holds): a history that cannot be opened or locked,
// critical "Cannot open Radiance bias file"; a companion that cannot be opened (or read),
// whatever the reason, critical with that text, which names its owner where the reason
// is the system's error alone; a failed write, "IOS = " with
// the error number (-1 for a write cut short) and critical "Error writing to historic
// file (4)", or "Error writing to <path>" for the ".mean_diff" file. A lock the file
// system refuses is a warning, once in a run, and the appends go on without it. A
// rollback record left by an earlier run is undone first (logged) or stops the run
// (critical); one that cannot be made is a warning; one that cannot be removed after
// the appends stops the run (critical: the next run undoes the image). Appended, the run
// logs "Appended image <date time> to the radiance-bias history <file> and its
// companions" (the statistics alone: "Appended the statistics of image <date time> to
// <file>").
void vond_append_bias_history(RadianceBiasState& state);

// Seconds from the start of the reference year to the given day of year and hour.
double get_seconds_from_reference_time(std::int32_t year, std::int32_t doy, float hour, std::int32_t ref_year);

// exp(-0.5 (dt / (width days))^2); dt in seconds.
double gaussian_func(double dt, float width);

// Name of the history file of the image's hour.
std::string bias_history_file_name(const ImageData& img, const RadianceBiasState& state);

// Decimal hour of the image, in single precision as the block header stores it.
float image_decimal_hour(const ImageData& img);

// Seconds since 1975-01-01 00:00 of the image.
double image_reference_seconds(const ImageData& img);

// ---- Estimation ----------------------------------------------------------------

// After the first pass: estimate a new function for every image channel from the
// product's clear pixels, make its blocks for the history and merge it. True whenever
// bias correction is on.
bool vond_calculate_radiance_bias_function(const ImageData& img, const ProductData& prd, RadianceBiasState& state);

// True when the pixel may be used for the channel with map index code (sun glint).
bool check_for_sunglint(std::int32_t code, std::int32_t e, std::int32_t l, const ProductData& prd,
                        const ImageData& img);

// Mean model-minus-observation difference of channel m over the selected pixels.
// nmean, when given, receives the number of pixels taken; with none taken the
// result is 0 and a warning is logged.
//
// classes, when given, holds every pixel's class for this threshold as the counting
// pass of the estimation made it, so that the pixels are not classified again.
using BiasPixelClasses = hesk::Array<std::uint8_t, 2>;
double get_bias_mean(bool day, bool all, const ImageData& img, const ProductData& prd, std::int32_t m,
                     float threshold, std::int32_t* nmean = nullptr, const BiasPixelClasses* classes = nullptr);

// ---- Regression ------------------------------------------------------------------

// Largest magnitude of a stored coefficient; see bias_coefficient_fault, whose text
// names it.
inline constexpr double kMaxBiasCoefficient = 1.0e30;

// The one rule for a coefficient of a bias function, kept by the estimation before a
// function goes to the history and checked by the reading of every history: null when
// the value may be stored, else what is wrong with it (" is not finite: ", " is beyond
// -1e+30 to 1e+30: ", to be followed by the value).
const char* bias_coefficient_fault(double value);

// Why a regression was not made: the image does not determine it.
struct RegressionFault {
    enum class Kind {
        None,
        TooFewPixels,   // fewer pixels than coefficients
        NotFinite,      // a predictor or the difference is not a number
        NoSpread,       // predictor row does not vary over the pixels
        SmallSpread,    // predictor row varies less than its minimum spread
        Condition,      // the scaled normal equations are too ill-conditioned
        Coefficient,    // coefficient row breaks bias_coefficient_fault
    };
    Kind kind = Kind::None;
    std::int32_t row = 0;  // the predictor's row (2..nVars) or the coefficient's index
    double value = 0.0;    // its spread, the condition number or the coefficient
    double bound = 0.0;    // the limit it broke
};

// The smallest spread (standard deviation over the fitted pixels) of the secant term
// S = 1/cos(satellite zenith) - 1 that lets a regression with an S term (types 1, 2 and
// 4) be made. The function is applied at every secant up to that of 65 degrees (1.37),
// later images too; fitted over a secant that hardly varies, the S terms take up what
// else varies over the image and their coefficients run into the thousands, which the
// bias of the next image off nadir multiplies by a secant hundreds of spreads away. The
// sample scene (view zenith 45 to 59 degrees) spreads S by 0.068 to 0.114 over the pixels
// of its functions, day or night; the same scene at nadir by 0.00066. 0.02 is the spread
// of a segment about 4 degrees of view zenith wide at 40 degrees, or reaching 21 degrees
// around nadir.
inline constexpr double kMinSecantSpread = 0.02;
// The largest 1-norm condition number of the scaled normal equations of a regression
// (the correlation matrix of its predictors). The product terms are nearly their factors
// times the mean temperature (T x D is close to 290 D), so ordinary fits come high: on
// the sample scene and its copy at 15:00, 1.4e5 to 1.3e6 for type 4 and 8.1e5 to 7.6e6
// for type 1 (the most for the 10 033 night pixels at 15:00, whose T varies by 0.91 K);
// the scene at nadir no more (3.4e5 to 1.5e6: the secant's spread, not the condition,
// tells it apart). The bound is where the arithmetic fails: the solve in double precision
// keeps about 16 - 9 = 7 digits of each coefficient, and a bias of a few tenths of a
// kelvin made of terms of several hundred (an intercept of -743 K against c x T) needs
// that many to be good to 0.001 K.
inline constexpr double kMaxScaledCondition = 1.0e9;

// Build the predictor matrix of channel m over the selected pixels and fit it; classes
// as for get_bias_mean. The secant term must vary by kMinSecantSpread at least. False,
// with a warning that names the channel, its type and function and why, when the image
// does not determine the fit (radbias_regression).
bool radbias_get_coefs(bool day, bool all, const ImageData& img, const ProductData& prd, std::int32_t m,
                       std::int32_t vis, std::int32_t nObs, std::int32_t nVars, float threshold,
                       CoefficientList& coefs, const BiasPixelClasses* classes = nullptr);

// Least-squares fit with intercept: data is (nVars, nObs), row 1 the dependent
// variable, rows 2..nVars the predictors; c(1..nVars) receives the coefficients.
// The fit is made on the predictors centred on their means and scaled by their standard
// deviations (the normal equations are then the predictors' correlation matrix, well
// scaled whatever the predictors' units and offsets), and the coefficients are brought
// back to the raw predictors. False, with the reason in fault when given, when the
// pixels do not determine the fit: fewer pixels than coefficients, a value that is not
// finite, a predictor that does not vary or varies less than its minimum (min_spread, when
// given: element k - 1 for row k), a condition number of the scaled normal equations above
// kMaxScaledCondition (the predictors too nearly dependent to be told apart), or a
// coefficient that bias_coefficient_fault refuses.
bool radbias_regression(const hesk::Array<double, 2>& data, std::int32_t nObs, std::int32_t nVars,
                        std::span<double> c, RegressionFault* fault = nullptr,
                        std::span<const double> min_spread = {});

// Gauss-Jordan elimination with full pivoting of the leading n x n block of a for one
// right-hand side b (replaced by the solution). On success a holds the inverse.
// False for a singular matrix, with a warning unless warn is false.
bool gaussj(std::int32_t n, hesk::Table2<double, kMaxCoefs, kMaxCoefs>& a, std::span<double> b, bool warn = true);

}  // namespace VOND_RadianceBiasCorrect
