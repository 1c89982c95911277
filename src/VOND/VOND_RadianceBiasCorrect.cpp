#include "VOND/VOND_RadianceBiasCorrect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskAppend.hpp"
#include "common/HeskAppendOpen.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskStringUtil.hpp"
#include "common/HeskUnits.hpp"
#include "common/HeskConstants.hpp"

namespace VOND_RadianceBiasCorrect {

using HeskErrorHandler::hesk_critical;
using HeskErrorHandler::hesk_warning;

namespace {

constexpr const char* kSetupRoutine = "VOND_Setup_Bias_Function";
constexpr const char* kCalcRoutine = "VOND_Calculate_Radiance_Bias_Function";
constexpr const char* kCoefsRoutine = "RadBias_Get_Coefs";
constexpr const char* kMeanRoutine = "Get_Bias_Mean";
constexpr const char* kAppendRoutine = "VOND_Append_Bias_History";
constexpr const char* kApplyRoutine = "VOND_Apply_Radiance_Bias";
// The module text that the day and single-function checks have always carried.
constexpr const char* kModuleOld = "VOND_RadainceBiasCorrect";
// The module text of the night function's algorithm-type check.
constexpr const char* kModuleNight = "VOND_RadianceBiasCorrect";

constexpr std::int32_t kMinRegressionPixels = 10000;  // a regression needs more pixels than this
constexpr float kMinSSTb = 271.35f;
constexpr float kMaxSatZA = 65.0f;
constexpr float kNightSolZA = 90.0f;
constexpr float kMaxObsMinusSim = 5.0f;
constexpr float kGlintLimit = 0.1f;
constexpr std::int32_t kFlagNoSolarCorrection = 8;
using HeskGlobals::kMapIr03x;
constexpr float kWindowWidthDays = 3.5f;
constexpr float kNoMean = -1.0e30f;
constexpr std::size_t kHeaderBytes = kHistoryHeaderBytes;

template <typename... Items>
void say(const Items&... items)
{
    hesk::write_log_line(hesk::units::kStdout, items...);
}

template <typename... Items>
void log(const Items&... items)
{
    hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit, items...);
}

// The values as one free-format line.
std::string values_line(const CoefficientList& v, std::int32_t n)
{
    std::string s;
    for (std::int32_t k = 1; k <= n && k <= kMaxCoefs; ++k) s += hesk::log_line(v(k));
    return s.empty() ? std::string(" ") : s;
}

std::string trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

bool valid_map_index(std::int32_t m) { return m >= 1 && m <= kMaxChans; }

// The coefficient counts of a stored function: a mean (1) or a regression (2, 4, 6, 9);
// 0 or less is no function.
bool stored_function_size(std::int32_t n) { return n <= 0 || n == 1 || n == 2 || n == 4 || n == 6 || n == 9; }

void clear_coefficients(BiasCoefficients& c)
{
    c.nVars = kNoFunction;
    c.nObs = 0;
    c.Weight = 0.0;
    c.Value.fill(0.0);
}

void clear_function_set(BiasFunctionSet& set)
{
    for (int u = 1; u <= 2; ++u)
        for (int m = 1; m <= kMaxChans; ++m) clear_coefficients(set.Func(u).Coef(m));
}

// Day of the year of the image: the loader's day number, or the one of its date
// when the loader left it unset.
std::int32_t image_doy(const ImageData& img)
{
    const auto& t = img.Start_Time;
    if (t.daynum >= 1) return t.daynum;
    return HeskDateTime::day_of_year_int(t.year, t.month, t.day);
}

// The image's time as the messages of the appends give it: "YYYY-MM-DD hh:mm:ss".
std::string image_time_text(const ImageData& img)
{
    return HeskDateTime::datestr(img.Start_Time) + " " + HeskDateTime::timestr(img.Start_Time);
}

// Path of a history or one of its companions ("" for the history itself).
std::string companion_name(const ImageData& img, const RadianceBiasState& state, std::string_view suffix)
{
    std::string base = trim_right(state.radbias.Dir) + "/" + trim_right(state.radbias.File);
    if (state.radbias.Time_Step == -1) return base + std::string(suffix);
    return base + "." + hesk::fmt::I(img.Start_Time.hour, 2, 2) + std::string(suffix);
}

// One value in host byte order at the end of a block.
template <typename T>
void put(std::vector<std::uint8_t>& block, T value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    block.insert(block.end(), p, p + sizeof(T));
}

// One block: header from the image time, then the entries of function u of fn for
// the channels listed in ids.
void put_block(std::vector<std::uint8_t>& b, const ImageData& img, std::int32_t u, std::int32_t nchan,
               const hesk::List<std::int32_t, kMaxChans>& ids, const BiasFunction& fn)
{
    const auto& t = img.Start_Time;
    put<std::int32_t>(b, t.year);
    put<std::int32_t>(b, t.month);
    put<std::int32_t>(b, t.day);
    put<std::int32_t>(b, image_doy(img));
    put<float>(b, image_decimal_hour(img));
    put<double>(b, image_reference_seconds(img));
    put<std::int32_t>(b, nchan);
    put<std::int32_t>(b, u);
    for (std::int32_t i = 1; i <= nchan; ++i) {
        const std::int32_t m = ids(i);
        const BiasCoefficients& c = fn.Coef(m);
        put<std::int32_t>(b, m);
        put<std::int32_t>(b, c.nVars);
        put<std::int32_t>(b, c.nObs);
        for (std::int32_t k = 1; k <= c.nVars && k <= kMaxCoefs; ++k) put<double>(b, c.Value(k));
    }
}

// The day and night blocks of one image for a history-type file, kept for the append
// at the end of the run.
void queue_image_blocks(RadianceBiasState& state, BiasAppend::Kind kind, const std::string& path,
                        const ImageData& img, const BiasFunctionSet& coefs, const BiasFunctionSet& lists)
{
    state.image_time = image_time_text(img);
    BiasAppend a{kind, path, {}};
    for (std::int32_t u = 1; u <= 2; ++u) {
        const BiasFunction& ids = lists.Func(u);
        put_block(a.bytes, img, u, ids.NChan, ids.Chan_ID, coefs.Func(u));
    }
    state.pending.push_back(std::move(a));
}

// Print the functions of a set for the channels of New's day list; label opens
// each channel's line.
void print_functions(const RadianceBiasState& state, const BiasFunctionSet& set, bool with_counts,
                     const char* label = " Channel ID = ")
{
    const BiasFunction& list = state.radbias.New.Func(1);
    for (std::int32_t u = 1; u <= 2; ++u) {
        say(u == 1 ? " Day Time or Total : " : " Night Time : ");
        for (std::int32_t p = 1; p <= list.NChan; ++p) {
            const std::int32_t m = list.Chan_ID(p);
            if (!valid_map_index(m)) continue;
            const BiasCoefficients& c = set.Func(u).Coef(m);
            if (c.nVars <= 0) continue;
            if (with_counts)
                say(label, m, " Num Entries = ", c.nObs);
            else
                say(label, m);
            hesk::units::write_line(hesk::units::kStdout, values_line(c.Value, c.nVars));
        }
    }
}

// ---- Pixels of the estimation ---------------------------------------------------

enum PixelClass : int { kUnusable = 0, kDay = 1, kNight = 2 };

bool solar_correction_present(const ImageData& img)
{
    return img.Solar_Corrected && img.dBT_Glint.allocated() && img.dBT_Atm.allocated() && img.BT_MOD.allocated();
}

// The rows of one line that the usable-pixel test reads; elements counted from 0.
struct UsableRows {
    std::int32_t nchan = 0;
    const float* obs[kMaxChans] = {};  // channel values, by position in the channel list
    const float* sim[kMaxChans] = {};  // simulated brightness temperatures, by position
    bool bt[kMaxChans] = {};           // brightness-temperature channel (map index above 5)
    const float* pclr = nullptr;
    const float* sstb = nullptr;
    const float* satza = nullptr;
    const float* solza = nullptr;

    UsableRows(const ImageData& img, const ProductData& prd, std::int32_t l)
        : nchan(std::min(img.NChan, kMaxChans)), pclr(&prd.PClr(1, l)), sstb(&prd.SSTb(1, l)),
          satza(&img.SatZA(1, l)), solza(&img.SolZA(1, l))
    {
        for (std::int32_t i = 1; i <= nchan; ++i) {
            const std::int32_t m = img.ChanMap(i);
            obs[i - 1] = &img.Chan_Data(m)(1, l);
            sim[i - 1] = &prd.BTb(1, l, i);
            bt[i - 1] = m > HeskGlobals::kMapNir01;
        }
    }

    // Every condition is evaluated and combined without branching: which one fails
    // changes from pixel to pixel, and the values read are all in the rows.
    PixelClass classify(std::int32_t e, float threshold) const
    {
        bool ok = pclr[e] >= threshold;
        ok &= sstb[e] > kMinSSTb;
        ok &= satza[e] <= kMaxSatZA;
        for (std::int32_t i = 0; i < nchan; ++i) {
            const float o = obs[i][e];
            ok &= o >= 0.0f;
            if (bt[i]) ok &= std::fabs(o - sim[i][e]) <= kMaxObsMinusSim;
        }
        if (!ok) return kUnusable;
        return solza[e] >= kNightSolZA ? kNight : kDay;
    }
};

// The rows of one line that the sun-glint test of the channels up to 3.x um reads;
// elements counted from 0.
struct GlintRows {
    const std::int16_t* flags = nullptr;
    const float* solza = nullptr;
    const float* glint = nullptr;  // only with the solar correction

    GlintRows(const ImageData& img, const ProductData& prd, std::int32_t l)
        : flags(&prd.Flags(1, l)), solza(&img.SolZA(1, l)),
          glint(solar_correction_present(img) ? &img.dBT_Glint(1, l) : nullptr)
    {
    }

    bool clear(std::int32_t e) const
    {
        bool ok = (flags[e] & kFlagNoSolarCorrection) == 0;
        if (solza[e] > kNightSolZA || glint == nullptr) return ok;
        if (glint[e] > kGlintLimit) ok = false;
        return ok;
    }
};

// Whether the selection (day, all) of a channel takes a usable pixel of class c: the day
// function only day pixels, the night function only night pixels, a single function
// both; by day a channel up to the 3.x um one (glint_test) only where clear() finds no
// sun glint.
template <typename Clear>
bool takes(bool day, bool all, PixelClass c, bool glint_test, Clear&& clear)
{
    if (day && !all) return c == kDay && (!glint_test || clear());
    if (!all) return c == kNight;
    return c == kNight || !glint_test || clear();
}

// Visits the pixels that the selection (day, all) of channel m takes, lines outer and
// elements inner: line(l) once per line before its pixels, then take(e) for each
// pixel of it taken, elements counted from 0. classes, when given, holds every pixel's
// class for this threshold; otherwise each pixel is classified.
template <typename Line, typename Take>
void for_selected(bool day, bool all, const ImageData& img, const ProductData& prd, std::int32_t m, float threshold,
                  const BiasPixelClasses* classes, Line&& line, Take&& take)
{
    const std::int32_t ne = img.Npts.elem;
    if (ne <= 0) return;
    // Channels beyond the 3.x um channel are never left out for sun glint.
    const bool glint_test = m <= kMapIr03x;
    for (std::int32_t l = 1; l <= img.Npts.line; ++l) {
        std::optional<UsableRows> usable;
        if (classes == nullptr) usable.emplace(img, prd, l);
        const std::uint8_t* cls = classes != nullptr ? &(*classes)(1, l) : nullptr;
        std::optional<GlintRows> glint;
        if (glint_test) glint.emplace(img, prd, l);
        line(l);
        for (std::int32_t e = 0; e < ne; ++e) {
            const PixelClass c = cls != nullptr ? static_cast<PixelClass>(cls[e]) : usable->classify(e, threshold);
            if (c == kUnusable) continue;
            if (takes(day, all, c, glint_test, [&] { return glint->clear(e); })) take(e);
        }
    }
}

// The mean of n differences that add up to sum; nmean, when given, receives n.
double mean_of(double sum, std::int32_t n, std::int32_t* nmean)
{
    if (nmean) *nmean = n;
    if (n == 0) {
        // Every pixel of this time of day was left out (sun glint): no mean to give.
        hesk_warning(true, "nmean == 0", kMeanRoutine, kModule);
        return 0.0;
    }
    return sum / static_cast<double>(n);
}

// Last position of map index m in the image channel list; 0 when absent.
std::int32_t channel_position(const ImageData& img, std::int32_t m)
{
    std::int32_t p = 0;
    for (std::int32_t i = 1; i <= img.NChan; ++i)
        if (img.ChanMap(i) == m) p = i;
    return p;
}

// The arrays the estimation reads must cover the segment.
void check_inputs(const ImageData& img, const ProductData& prd)
{
    const std::int64_t ne = img.Npts.elem, nl = img.Npts.line;
    if (ne <= 0 || nl <= 0) return;
    auto covers2 = [&](const auto& a) { return a.allocated() && a.size(1) >= ne && a.size(2) >= nl; };
    bool ok = img.NChan <= kMaxChans && covers2(prd.PClr) && covers2(prd.SSTb) && covers2(prd.Flags) &&
              covers2(img.SatZA) && covers2(img.SolZA) && prd.BTb.allocated() && prd.BTb.size(1) >= ne &&
              prd.BTb.size(2) >= nl && prd.BTb.size(3) >= img.NChan;
    for (std::int32_t i = 1; ok && i <= img.NChan; ++i) {
        const std::int32_t m = img.ChanMap(i);
        ok = valid_map_index(m) && covers2(img.Chan_Data(m));
    }
    hesk_critical(!ok, "Image or product arrays do not cover the processed segment", kCalcRoutine, kModule);
}

// The secant term of the bias formula, 1/cos(satellite zenith limited to 65 degrees) - 1,
// worked out at the first use for a pixel and then kept.
struct SecantTerm {
    bool known = false;
    double value = 0.0;
    double of(const PixelData& pixel)
    {
        if (!known) {
            const float za = std::min(pixel.SatZA, 65.0f);
            value = 1.0 / std::cos(static_cast<double>(za) * static_cast<double>(hesk::kDegToRad)) - 1.0;
            known = true;
        }
        return value;
    }
};

// The bias of a function of nvars terms: 1 (a mean: the first coefficient), 2, 4, 6 or
// 9; any other count, and nine terms without the image's visible channel (the set-up
// drops such a function with a warning), give none.
float bias_formula(const PixelData& pixel, std::int32_t m, std::int32_t vis, std::int32_t nvars,
                   const CoefficientList& c, SecantTerm& secant)
{
    if (nvars == 1) return static_cast<float>(c(1));
    if (nvars == 9 && vis == -1) return 0.0f;

    const double T = pixel.BTb(m);
    const double D = static_cast<double>(pixel.SSTb) - T;
    const double S = (nvars == 4 || nvars == 6 || nvars == 9) ? secant.of(pixel) : 0.0;

    double bias = 0.0;
    switch (nvars) {
        case 6:
            bias = c(1) + c(2) * D + c(3) * T + c(4) * S + c(5) * D * T + c(6) * D * S;
            break;
        case 9: {
            const double V = pixel.Obs(vis);
            const double A = pixel.dBT_Atm;
            const double G = pixel.dBT_Glint;
            bias = c(1) + c(2) * D + c(3) * T + c(4) * S + c(5) * D * T + c(6) * D * S + c(7) * V + c(8) * A +
                   c(9) * G;
            break;
        }
        case 2: bias = c(1) + c(2) * T; break;
        case 4: bias = c(1) + c(2) * T + c(3) * S + c(4) * T * S; break;
        default: bias = 0.0; break;
    }
    return static_cast<float>(bias);
}

// A day function of a channel with separate functions gives no bias whatever its
// type; any other function must have a known type.
[[gnu::cold]] void check_unknown_type(bool day_of_pair)
{
    hesk_critical(!day_of_pair, "Radiance Algo Type out of range", "Get_Bias_Values", kModuleOld);
}

// The bias of a channel whose function has coefficients and a type t other than -1;
// day_of_pair says that it is the day function of a channel with separate ones. The
// function is evaluated with its own terms, which its coefficient count gives, whatever
// the job's type now (a history keeps the functions of earlier types until they leave
// its window); the type only decides whether there is a bias at all. Out of line: the
// pixels of a run without a function never come here.
[[gnu::noinline]] float function_bias(const PixelData& pixel, std::int32_t m, std::int32_t vis, std::int32_t t,
                                      bool day_of_pair, const BiasCoefficients& c, SecantTerm& secant)
{
    if (t < 0 || t > 4) [[unlikely]] {
        check_unknown_type(day_of_pair);
        return 0.0f;
    }
    return bias_formula(pixel, m, vis, c.nVars, c.Value, secant);
}

// The current function of channel m (a valid map index) for a pixel; night says that
// the pixel takes the night function of a channel that has separate ones. Its type,
// whether it is the day function of such a pair, and its coefficients: null where the
// function gives no bias (no coefficients, type -1).
struct ChosenFunction {
    std::int32_t type;
    bool day_of_pair;
    const BiasCoefficients* coef;
    std::int32_t u;  // the function's place: 1 day or single, 2 night
};

inline ChosenFunction chosen_function(const RadianceBias& rb, std::int32_t m, bool night)
{
    const bool pair = rb.Day_Night(m);
    const std::int32_t u = pair && night ? 2 : 1;
    const std::int32_t t = rb.Algo_Type(u, m);
    const BiasCoefficients& c = rb.Current.Func(u).Coef(m);
    return {t, pair && !night, c.nVars < 1 || t == -1 ? nullptr : &c, u};
}

// Bias of channel m (a valid map index) from the current function, night as above.
inline float channel_bias(const PixelData& pixel, std::int32_t m, std::int32_t vis, const RadianceBias& rb,
                          bool night, SecantTerm& secant)
{
    const ChosenFunction f = chosen_function(rb, m, night);
    if (f.coef == nullptr) [[likely]] return 0.0f;
    return function_bias(pixel, m, vis, f.type, f.day_of_pair, *f.coef, secant);
}

// The first pass's count of the bias b of function u of channel m (see FitCount); a
// bias that is not a number counts as beyond the bound, and not in the range.
inline void tally_bias(RadianceBiasState::FitCount& count, std::int32_t u, std::int32_t m, float b)
{
    float& low = count.low(u, m);
    float& high = count.high(u, m);
    if (b < low) low = b;
    if (b > high) high = b;
    count.applied(u, m) += 1;
    if (!(std::fabs(b) <= kFitBiasBound)) count.beyond(u, m) += 1;
}

// " day" or " night" for a function of a channel with separate ones, else nothing.
std::string function_name(const RadianceBias& rb, std::int32_t u, std::int32_t m)
{
    return !rb.Day_Night(m) ? "" : u == 1 ? " day" : " night";
}

// Forget function u of channel m: no current function, and nothing of it in the sums
// of the history window, which the image's own function joins.
void drop_function(RadianceBias& rb, std::int32_t u, std::int32_t m)
{
    rb.Sum.Func(u).Coef(m) = BiasCoefficients{};
    rb.Current.Func(u).Coef(m) = BiasCoefficients{};
}

// The observation of channel m at or below which the bias leaves the channel alone.
inline float observation_floor(std::int32_t m) { return m <= HeskGlobals::kMapNir01 ? 0.0f : 200.0f; }

float bias_value(const PixelData& pixel, std::int32_t m, std::int32_t vis, const RadianceBiasState& state,
                 SecantTerm& secant)
{
    if (!state.use_radiance_bias_correct || !valid_map_index(m)) return 0.0f;
    return channel_bias(pixel, m, vis, state.radbias, pixel.SolZA >= kNightSolZA, secant);
}

// What one pixel adds to the image's sums of background minus observation (a pixel at
// least as clear as the threshold) and what it applies to its background: the day or
// night sums, as its solar zenith chooses them (a zenith of exactly 90 degrees is day).
struct PixelBiasSums {
    bool gather;
    hesk::List<std::int32_t, kMaxChans>& n_diff;
    hesk::List<float, kMaxChans>& diff;
    hesk::List<std::int32_t, kMaxChans>& n_diff_bias;
    hesk::List<float, kMaxChans>& diff_bias;

    PixelBiasSums(const PixelData& pixel, RadianceBiasState& state, bool night)
        : gather(static_cast<double>(state.radbias.PClr_Threshold) <= clear_probability(pixel)),
          n_diff(night ? state.nmean_model_data_diff_night : state.nmean_model_data_diff_day),
          diff(night ? state.mean_model_data_diff_night : state.mean_model_data_diff_day),
          n_diff_bias(night ? state.nmean_model_data_diff_bias_night : state.nmean_model_data_diff_bias_day),
          diff_bias(night ? state.mean_model_data_diff_bias_night : state.mean_model_data_diff_bias_day)
    {
    }

    // The first pass still holds the reset value -1 here; the second pass the product's
    // clear-sky probability.
    static double clear_probability(const PixelData& pixel)
    {
        return (pixel.Prob.allocated() && pixel.Prob.size() >= 1) ? pixel.Prob(1) : -1.0;
    }

    // Channel m of the pixel, whose observation obs lies above its floor, with bias b.
    HESK_ARRAY_INLINE void apply(PixelData& pixel, std::int32_t m, float obs, float b)
    {
        const float btb = pixel.BTb(m);
        if (gather) {
            n_diff(m) += 1;
            diff(m) = (diff(m) + btb) - obs;
            n_diff_bias(m) += 1;
            diff_bias(m) = ((diff_bias(m) + btb) - obs) - b;
        }
        pixel.BTb(m) = btb - b;
        pixel.Bias_Correction(m) = b;
    }
};

}  // namespace

// ---- Settings and application ----------------------------------------------------

std::int32_t vond_initialize_radiance_bias_function(const JobDescriptor& job, const ImageData& img,
                                                    RadianceBiasState& state)
{
    if (!job.Bias_Correct) {
        state.use_radiance_bias_correct = false;
        return 0;
    }
    state.use_radiance_bias_correct = true;
    state.radbias.Dir = trim_right(job.BIAS_CORRECT_DIR);
    state.radbias.File = trim_right(job.BIAS_CORRECT_FILE);
    state.radbias.Time_Step = static_cast<std::int32_t>(std::trunc(job.BIAS_TIME_STEP));
    state.radbias.No_Days_Average = job.BIAS_NO_DAYS_AVERAGE;
    state.radbias.PClr_Threshold = job.Bias_Clear_Threshold;

    state.radbias.Mean_Only.fill(false);
    state.radbias.Sum.Count = 0;
    state.radbias.Current.Count = 0;
    clear_function_set(state.radbias.Current);

    for (std::int32_t k = 1; k <= img.NChan && k <= kMaxChans; ++k) {
        const std::int32_t m = img.ChanMap(k);
        if (!valid_map_index(m)) continue;
        if (job.Bias_Single(k) != 0) {
            state.radbias.Day_Night(m) = false;
            state.radbias.Algo_Type(1, m) = job.Bias_Algo1(k);
            state.radbias.Mean_Only(m, 1) = job.Bias_Algo1(k) == 0;
        } else {
            state.radbias.Day_Night(m) = true;
            state.radbias.Algo_Type(1, m) = job.Bias_Algo1(k);
            state.radbias.Algo_Type(2, m) = job.Bias_Algo2(k);
            state.radbias.Mean_Only(m, 1) = job.Bias_Algo1(k) == 0;
            state.radbias.Mean_Only(m, 2) = job.Bias_Algo2(k) == 0;
        }
    }

    say("  Setting up radiance bias corrections");
    if (job.Bias_For_Cloud)
        say("    Radiance bias will be applied to cloud detection");
    else
        say("    Radiance bias will NOT be applied to cloud detection");
    return 0;
}

namespace {

// True when this process, as the user it runs as, may write path (a file), or create
// and remove files in it (a directory); errno says why not.
// Whether the run may write name in the folder open on folder ("." for the folder itself).
bool may_write(int folder, const std::string& name, int mode = W_OK)
{
    return ::faccessat(folder, name.c_str(), mode, AT_EACCESS) == 0;
}

// The history's files as the appends name them, for every hour the image may have:
// "<File>.<hh>" for hh 00 to 23 (only "<File>" when the time step is -1), each with its
// ".averaged" and ".mean_diff" companions; paths within dir ("<Dir>/").
std::vector<std::string> history_files(const RadianceBias& radbias, const std::string& dir)
{
    const std::string base = dir + trim_right(radbias.File);
    std::vector<std::string> names;
    std::vector<std::string> histories;
    if (radbias.Time_Step == -1)
        histories.push_back(base);
    else
        for (std::int32_t hour = 0; hour <= 23; ++hour) histories.push_back(base + "." + hesk::fmt::I(hour, 2, 2));
    for (const std::string& h : histories)
        for (const char* suffix : {"", ".averaged", ".mean_diff"}) names.push_back(h + suffix);
    return names;
}

}  // namespace

void vond_check_bias_history_directory(const RadianceBiasState& state)
{
    if (!state.use_radiance_bias_correct) return;
    constexpr const char* kRoutine = "VOND_Check_Bias_History_Directory";
    const std::string name = trim_right(state.radbias.Dir);
    // The history's name joins the directory and the file with "/": a blank directory
    // would put the history in the root directory.
    hesk_critical(name.empty(),
                  "Radiance bias history directory is blank: write '.' for the current directory", kRoutine, kModule);
    const std::string dir = name + "/";  // as companion_name forms it
    const std::string refused = "Radiance bias history directory " + dir + " cannot hold the history: ";
    // Its name is walked a component at a time: a link on the way that another user put in
    // a folder others may write, where the link rule does not follow it, stops the run.
    hesk::bin::OwnedFd walked;
    std::string walk_why;
    const int walk_err = hesk::bin::open_folder_walked(name, walked, walk_why);
    hesk_critical(walk_err == EACCES && walk_why.rfind("the link ", 0) == 0, refused + walk_why, kRoutine, kModule);
    // The folder the walk reached is the one looked at from here on; a walk that failed
    // says why as the name does (missing, not a directory), else with its own error.
    if (walk_err != 0) {
        struct stat st {};
        const bool found = ::stat(dir.c_str(), &st) == 0;
        const std::string why = !found                ? std::string(std::strerror(errno))
                                : !S_ISDIR(st.st_mode) ? std::string("not a directory")
                                                       : std::string(std::strerror(walk_err));
        hesk_critical(true, refused + why, kRoutine, kModule);
    }

    // In a sticky folder that every user may write, a file of the history that another
    // user made there first is theirs to rewrite at will: not used (the appends refuse it
    // again where they open it, for a file made after this check). A link at a history's
    // name is judged by the link rule, in any folder other users may write, and refused in
    // the words the appends and the reads use for it. Both are looked at through the
    // folder the walk reached.
    const std::vector<std::string> files = history_files(state.radbias, dir);
    for (const std::string& f : files) {
        struct stat entry {};
        const std::string last = f.substr(dir.size());
        struct stat folder {};
        if (::fstat(walked.get(), &folder) != 0 ||
            ::fstatat(walked.get(), last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISLNK(entry.st_mode)) {
            const std::string untrusted = hesk::bin::untrusted_in_folder(entry, folder, name);
            hesk_critical(!untrusted.empty(),
                          "Radiance bias history file " + f + " is not used: " + untrusted +
                              "; a history shared by several users belongs in a folder of their group",
                          kRoutine, kModule);
            continue;
        }
        // The link judged as the appends judge it: its chain walked, each link's owner
        // judged on what the walk reaches where the chain ends.
        const std::string link_refused = hesk::bin::refused_link(walked.get(), name, last);
        const bool sticky = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
        hesk_critical(!link_refused.empty(),
                      "Radiance bias history file " + f + " is not used: " + std::strerror(EACCES) + ": " +
                          link_refused +
                          (sticky ? "; a history shared by several users belongs in a folder of their group"
                                  : "; name the file it leads to in the job instead, or have this run's user or root "
                                    "make the link"),
                      kRoutine, kModule);
    }

    // The appends create the three files when they are missing, so the run must be able to
    // create files in the directory, or else write the history files that are there (a
    // history its owner prepared for other users' runs to append to). The image's hour,
    // which names the file, is not known yet: any of the history's files will do. On a
    // read-only file system nothing can be written.
    if (may_write(walked.get(), ".", W_OK | X_OK)) return;
    const int err = errno;
    hesk_critical(err == EROFS, refused + std::strerror(err), kRoutine, kModule);
    for (const std::string& f : files)
        if (may_write(walked.get(), f.substr(dir.size()))) return;
    const std::string base = trim_right(state.radbias.File) + (state.radbias.Time_Step == -1 ? "" : ".<hh>");
    hesk_critical(true,
                  refused + std::strerror(err) + ", and none of its history files " + base + ", " + base +
                      ".averaged or " + base + ".mean_diff is writable",
                  kRoutine, kModule);
}

bool vond_no_radiance_bias_function(const RadianceBiasState& state) { return !state.use_radiance_bias_correct; }

void vond_zero_radiance_bias_means(RadianceBiasState& state)
{
    state.mean_model_data_diff_day.fill(0.0f);
    state.mean_model_data_diff_night.fill(0.0f);
    state.mean_model_data_diff_bias_day.fill(0.0f);
    state.mean_model_data_diff_bias_night.fill(0.0f);
    state.nmean_model_data_diff_day.fill(0);
    state.nmean_model_data_diff_night.fill(0);
    state.nmean_model_data_diff_bias_day.fill(0);
    state.nmean_model_data_diff_bias_night.fill(0);
}

void vond_apply_radiance_bias(PixelData& pixel, RadianceBiasState& state, std::optional<bool> apply)
{
    if (!state.use_radiance_bias_correct) return;
    const bool applied = !apply.has_value() || *apply;
    RadianceBiasState::FitCount& count = state.fit_count;
    if (!applied && !count.counting) return;

    // The secant term depends on the pixel alone: worked out for the first channel
    // whose function needs it and kept for the others.
    SecantTerm secant;
    const RadianceBias& rb = state.radbias;
    const std::int32_t vis = state.stored_findx_vis;
    const bool night_function = pixel.SolZA >= kNightSolZA;
    PixelBiasSums sums(pixel, state, pixel.SolZA > kNightSolZA);

    for (std::int32_t k = 1; k <= pixel.NChan && k <= kMaxChans; ++k) {
        const std::int32_t m = pixel.Chan(k);
        if (!valid_map_index(m)) continue;
        const float obs = pixel.Obs(m);
        const float floor = observation_floor(m);
        // A channel left uncorrected has no correction: not an earlier pixel's.
        if (!(obs > floor)) {
            if (applied) pixel.Bias_Correction(m) = 0.0f;
            continue;
        }
        const ChosenFunction f = chosen_function(rb, m, night_function);
        const float b =
            f.coef == nullptr ? 0.0f : function_bias(pixel, m, vis, f.type, f.day_of_pair, *f.coef, secant);
        if (f.coef != nullptr && count.counting) tally_bias(count, f.u, m, b);
        if (applied) sums.apply(pixel, m, obs, b);
    }
}

void vond_start_bias_fit_count(RadianceBiasState& state)
{
    RadianceBiasState::FitCount& count = state.fit_count;
    count = RadianceBiasState::FitCount{};
    count.low.fill(std::numeric_limits<float>::infinity());
    count.high.fill(-std::numeric_limits<float>::infinity());
    count.counting = state.use_radiance_bias_correct;
}

bool vond_end_bias_fit_count(RadianceBiasState& state)
{
    RadianceBiasState::FitCount& count = state.fit_count;
    count.counting = false;
    count.redo = false;
    RadianceBias& rb = state.radbias;
    const BiasFunction& list = rb.New.Func(1);
    for (std::int32_t p = 1; p <= list.NChan; ++p) {
        const std::int32_t m = list.Chan_ID(p);
        if (!valid_map_index(m)) continue;
        for (std::int32_t u = 1; u <= 2; ++u) {
            const std::int32_t n = count.applied(u, m), beyond = count.beyond(u, m);
            if (!(static_cast<double>(beyond) > kFitBiasShare * static_cast<double>(n))) continue;
            hesk_warning(true,
                         "The history's" + function_name(rb, u, m) + " bias function of channel ID " +
                             std::to_string(m) + " (type " + std::to_string(rb.Algo_Type(u, m)) + ", " +
                             std::to_string(rb.Current.Func(u).Coef(m).nVars) + " terms) gives " +
                             std::to_string(beyond) + " of " + std::to_string(n) + " pixels a bias beyond +/-" +
                             hesk::number_text(kFitBiasBound) + " K (biases " + hesk::number_text(count.low(u, m)) +
                             " to " + hesk::number_text(count.high(u, m)) +
                             " K): it does not hold for this image (a history fitted on other viewing angles?); "
                             "the image is processed again without it",
                         kApplyRoutine, kModule);
            count.redo = true;
            count.beyond(u, m) = -1;  // dropped for its own biases
        }
    }
    if (!count.redo) return false;
    // The functions with a secant term of one history were fitted on the same scenes: where
    // one of them does not hold for this image, neither do the others, though their
    // biases may look ordinary (a history fitted off nadir and applied at nadir: 3.9 um
    // biases of -3.3 to -8.9 K, 10.8 and 12.0 um ones of -4.0 to +0.06 K, which still
    // leave 5 % of the pixels clear instead of 71 %). Means and functions of T alone stay.
    for (std::int32_t p = 1; p <= list.NChan; ++p) {
        const std::int32_t m = list.Chan_ID(p);
        if (!valid_map_index(m)) continue;
        for (std::int32_t u = 1; u <= 2; ++u) {
            const std::int32_t nvars = rb.Current.Func(u).Coef(m).nVars;
            if (count.beyond(u, m) != -1) {
                if (nvars != 4 && nvars != 6 && nvars != 9) continue;
                hesk_warning(true,
                             "The history's" + function_name(rb, u, m) + " bias function of channel ID " +
                                 std::to_string(m) + " (" + std::to_string(nvars) +
                                 " terms, with the secant term) was fitted with those that do not hold: "
                                 "the image is processed again without it too",
                             kApplyRoutine, kModule);
            }
            drop_function(rb, u, m);
        }
    }
    return true;
}

BiasChannels bias_channels(const PixelData& pixel, const RadianceBiasState& state)
{
    BiasChannels channels;
    const RadianceBias& rb = state.radbias;
    for (std::int32_t k = 1; k <= pixel.NChan && k <= kMaxChans; ++k) {
        const std::int32_t m = pixel.Chan(k);
        if (!valid_map_index(m)) continue;
        BiasChannel& ch = channels.channel[channels.n++];
        ch.m = m;
        ch.floor = observation_floor(m);
        // The functions a day and a night pixel take.
        for (const bool night : {false, true}) {
            const ChosenFunction f = chosen_function(rb, m, night);
            ch.type[night] = f.type;
            ch.day_of_pair[night] = f.day_of_pair;
            ch.coef[night] = f.coef;
        }
    }
    return channels;
}

void vond_apply_radiance_bias(PixelData& pixel, RadianceBiasState& state, const BiasChannels& channels)
{
    if (!state.use_radiance_bias_correct) return;

    // The same steps as the general form, with each channel's map index, floor and
    // function taken from the list.
    SecantTerm secant;
    const std::int32_t vis = state.stored_findx_vis;
    const int f = pixel.SolZA >= kNightSolZA ? 1 : 0;
    PixelBiasSums sums(pixel, state, pixel.SolZA > kNightSolZA);

    for (std::int32_t k = 0; k < channels.n; ++k) {
        const BiasChannel& ch = channels.channel[k];
        const std::int32_t m = ch.m;
        const float obs = pixel.Obs(m);
        if (!(obs > ch.floor)) {
            pixel.Bias_Correction(m) = 0.0f;
            continue;
        }
        const BiasCoefficients* const c = ch.coef[f];
        const float b =
            c == nullptr ? 0.0f : function_bias(pixel, m, vis, ch.type[f], ch.day_of_pair[f], *c, secant);
        sums.apply(pixel, m, obs, b);
    }
}

float get_bias_value(const PixelData& pixel, std::int32_t m, std::int32_t vis, const RadianceBiasState& state)
{
    SecantTerm secant;
    return bias_value(pixel, m, vis, state, secant);
}

float calc_bias_function(const PixelData& pixel, std::int32_t m, std::int32_t vis, std::int32_t nvars,
                         const CoefficientList& c)
{
    SecantTerm secant;
    return bias_formula(pixel, m, vis, nvars, c, secant);
}

// ---- History and averaging -------------------------------------------------------

double get_seconds_from_reference_time(std::int32_t year, std::int32_t doy, float hour, std::int32_t ref_year)
{
    std::int64_t days = 0;
    for (std::int32_t y = ref_year; y < year; ++y) days += HeskDateTime::is_leap_year(y) ? 366 : 365;
    return (static_cast<double>(days + doy - 1) + static_cast<double>(hour) * 0.041666666666666664) * 86400.0;
}

double gaussian_func(double dt, float width)
{
    const double x = dt / (static_cast<double>(width) * 86400.0);
    return std::exp(-0.5 * x * x);
}

std::string bias_history_file_name(const ImageData& img, const RadianceBiasState& state)
{
    return companion_name(img, state, "");
}

float image_decimal_hour(const ImageData& img)
{
    const auto& t = img.Start_Time;
    float h = static_cast<float>(t.hour) + static_cast<float>(t.minute) * 0.016666668f;
    h = h + static_cast<float>(t.seconds) * 0.00027777778f;
    h = h + static_cast<float>(t.sec1000) * 2.777778e-7f;
    return h;
}

double image_reference_seconds(const ImageData& img)
{
    return get_seconds_from_reference_time(img.Start_Time.year, image_doy(img), image_decimal_hour(img),
                                           kReferenceYear);
}

namespace {

// ---- Whole entries ------------------------------------------------------------------
//
// An image's entry is what one run adds to each file of the history: in the history and
// in its ".averaged" companion a day block followed by the night block of the same image
// (the same time), in the ".mean_diff" companion the image's time line, its channel count
// line and one line per channel. A file that does not end where an entry ends holds the
// rest of an append that did not finish (a writer killed part way, a full disk under an
// earlier build); appending behind it would leave it inside the file for good, so the
// run refuses the file and names the byte at which to cut it.

// The last whole entry of a file of the given size, and what cutting the file there drops.
std::string cut_advice(std::uint64_t last_end, const char* drops)
{
    const std::string at = std::to_string(last_end);
    return (last_end == 0 ? std::string("it holds no whole entry") : "its last whole entry ends at byte " + at) +
           ": cutting the file to " + at + " bytes drops " + drops;
}

// A file that ends inside an entry; how says where.
std::string incomplete_entry(const std::string& path, std::uint64_t size, const std::string& how,
                             std::uint64_t last_end)
{
    return "Incorrect EOF found in historic data file " + path + " (" + std::to_string(size) + " bytes): it ends " +
           how + "; " + cut_advice(last_end, "the incomplete entry");
}

// A block the layout does not allow, met while looking for the end of the last entry.
std::string corrupt_block(const std::string& path, std::uint64_t size, const std::string& what, std::uint64_t at,
                          std::uint64_t last_end)
{
    return "Corrupt historic data in " + path + " (" + std::to_string(size) + " bytes): " + what +
           " in the block at byte " + std::to_string(at) + "; " + cut_advice(last_end, "it and all that follows");
}

// Follows the blocks of a history or ".averaged" file in file order and knows where its
// last whole entry ends. A block that makes no entry (a day block without its night
// block, a night block of another time) is passed over: a file cut in its middle by hand
// is read as before, and only its end decides whether it may grow.
class EntryTracker {
public:
    explicit EntryTracker(std::uint64_t from = 0) : last_end_(from) {}

    // The block at byte at, ending at byte end, of function u (1 day, 2 night); hdr its header.
    void block(std::uint64_t at, std::uint64_t end, std::int32_t u, const std::uint8_t* hdr)
    {
        const std::uint8_t* time = hdr + 20;
        if (u == 1) {
            day_ = true;
            day_at_ = at;
            std::memcpy(day_time_, time, sizeof day_time_);
        } else {
            if (day_ && std::memcmp(day_time_, time, sizeof day_time_) == 0) {
                last_end_ = end;
                last_block_at_ = at;
                std::memcpy(last_header_.data(), hdr, kHeaderBytes);
            }
            day_ = false;
        }
        at_ = at;
    }
    std::uint64_t last_end() const { return last_end_; }
    // The night block that closes the last whole entry, when there is one from the start.
    std::uint64_t last_block_at() const { return last_block_at_; }
    const std::array<std::uint8_t, kHeaderBytes>& last_header() const { return last_header_; }

    // How the file ends when its last block closes no entry.
    std::string after_blocks() const
    {
        if (day_)
            return "after the day block that begins at byte " + std::to_string(day_at_) + ", before its night block";
        return "after the night block that begins at byte " + std::to_string(at_) +
               ", which follows no day block of its time";
    }
    // The file ends inside part where of the block of function u (0: not known yet) at byte at.
    static std::string inside(const char* where, std::int32_t u, std::uint64_t at)
    {
        const char* block = u == 1 ? "day block" : u == 2 ? "night block" : "block";
        return std::string("inside ") + where + " of the " + block + " that begins at byte " + std::to_string(at);
    }

private:
    std::uint64_t last_end_;
    std::uint64_t last_block_at_ = 0;
    std::array<std::uint8_t, kHeaderBytes> last_header_{};
    bool day_ = false;  // the last block is a day block
    std::uint64_t day_at_ = 0;
    std::uint8_t day_time_[8] = {};
    std::uint64_t at_ = 0;  // the last block
};

// n bytes of fd at byte at, read whole (pread); false with errno set when a read fails,
// false with errno 0 when the file ends first.
bool read_at(int fd, std::uint64_t at, void* out, std::size_t n)
{
    auto* p = static_cast<std::uint8_t*>(out);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = 0;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

std::string unreadable(const std::string& path)
{
    return "Cannot read " + path + " to find where its last entry ends: " +
           (errno != 0 ? std::string(std::strerror(errno)) : std::string("it holds fewer bytes than its size"));
}

// A file read through its descriptor up to the size noted under the lock, 64 KiB at a
// time: a walk of the blocks reads headers and counts and skips the values, so a history
// of tens of thousands of images costs a few hundred reads.
class FileWindow {
public:
    FileWindow(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    // n bytes at byte at (at + n within the size, n at most a window); false as read_at.
    bool get(std::uint64_t at, void* out, std::size_t n)
    {
        if (at < buf_at_ || at + n > buf_at_ + len_) {
            len_ = 0;
            buf_at_ = at;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - at));
            buf_.resize(want);
            if (!read_at(fd_, at, buf_.data(), want)) return false;
            len_ = want;
        }
        std::memcpy(out, buf_.data() + (at - buf_at_), n);
        return true;
    }

private:
    static constexpr std::size_t kWindow = 65536;
    int fd_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t buf_at_ = 0;
    std::size_t len_ = 0;
};

// Whether the history or ".averaged" file open on fd ends where a whole entry ends, its
// blocks walked from byte from (where an entry ends) to its noted size: empty, or why not.
std::string check_block_file_end(int fd, std::uint64_t size, std::uint64_t from, const std::string& path)
{
    FileWindow in(fd, size);
    EntryTracker track(from);
    std::uint64_t pos = from;
    while (pos < size) {
        const std::uint64_t at = pos;
        if (size - pos < kHeaderBytes)
            return incomplete_entry(path, size, EntryTracker::inside("the header", 0, at), track.last_end());
        std::uint8_t hdr[kHeaderBytes];
        if (!in.get(pos, hdr, kHeaderBytes)) return unreadable(path);
        std::int32_t count = 0, u = 0;
        std::memcpy(&count, hdr + 28, sizeof count);
        std::memcpy(&u, hdr + 32, sizeof u);
        if (count < 0 || count > kMaxChans)
            return corrupt_block(path, size, "entry count " + std::to_string(count), at, track.last_end());
        if (u != 1 && u != 2) return corrupt_block(path, size, "function " + std::to_string(u), at, track.last_end());
        pos += kHeaderBytes;
        for (std::int32_t i = 1; i <= count; ++i) {
            std::int32_t ent[3];
            if (size - pos < sizeof ent)
                return incomplete_entry(path, size, EntryTracker::inside("an entry", u, at), track.last_end());
            if (!in.get(pos, ent, sizeof ent)) return unreadable(path);
            if (ent[1] > kMaxCoefs)
                return corrupt_block(path, size,
                                     "channel " + std::to_string(ent[0]) + " with " + std::to_string(ent[1]) +
                                         " coefficients",
                                     at, track.last_end());
            pos += sizeof ent;
            const std::uint64_t values = ent[1] > 0 ? sizeof(double) * static_cast<std::uint64_t>(ent[1]) : 0;
            if (size - pos < values)
                return incomplete_entry(path, size, EntryTracker::inside("the values of an entry", u, at),
                                        track.last_end());
            pos += values;
        }
        track.block(at, pos, u, hdr);
    }
    if (track.last_end() == size) return {};
    return incomplete_entry(path, size, track.after_blocks(), track.last_end());
}

// One line of a ".mean_diff" file: where it begins, its text without the newline, and
// whether the newline is there.
struct TextLine {
    std::uint64_t at = 0;
    std::string_view text;
    bool whole = false;
};

// The first word of a line and how many it has, separated by blanks as the writer
// separates them.
struct LineWords {
    std::string first;
    std::int32_t count = 0;
};

LineWords words_of(std::string_view line)
{
    LineWords w;
    HeskStringUtil::split(line, std::span<std::string>(&w.first, 1), &w.count);
    return w;
}

// The time line of an entry: one real in exponent form.
bool time_line(const TextLine& l)
{
    const LineWords w = words_of(l.text);
    if (!l.whole || w.count != 1 || w.first.find_first_of(".Ee") == std::string::npos) return false;
    char* end = nullptr;
    std::strtod(w.first.c_str(), &end);
    return end == w.first.c_str() + w.first.size();
}

// The channel count line of an entry: one count from 0 to 30; -1 for any other line.
std::int32_t count_line(const TextLine& l)
{
    const LineWords w = words_of(l.text);
    if (!l.whole || w.count != 1 || w.first.size() > 2) return -1;
    std::int32_t n = 0;
    for (const char c : w.first) {
        if (c < '0' || c > '9') return -1;
        n = 10 * n + (c - '0');
    }
    return n <= kMaxChans ? n : -1;
}

// A channel line: the map index and four means.
bool channel_line(const TextLine& l) { return l.whole && words_of(l.text).count == 5; }

// Whether the ".mean_diff" file open on fd ends after the last channel line of an entry:
// empty, or why not. Only its end is read, backwards until the time and count lines of
// its last entry are found (the whole file when none is).
std::string check_mean_diff_end(int fd, std::uint64_t size, const std::string& path)
{
    if (size == 0) return {};
    for (std::uint64_t window = 16384;; window *= 2) {
        const std::uint64_t start = size > window ? size - window : 0;
        std::string text(static_cast<std::size_t>(size - start), '\0');
        if (!read_at(fd, start, text.data(), text.size())) return unreadable(path);
        std::vector<TextLine> lines;
        std::size_t b = 0;
        if (start > 0) {
            // The first line read may have begun before the window.
            b = text.find('\n');
            b = b == std::string::npos ? text.size() : b + 1;
        }
        while (b < text.size()) {
            const std::size_t e = text.find('\n', b);
            const bool whole = e != std::string::npos;
            const std::size_t stop = whole ? e : text.size();
            lines.push_back({start + b, std::string_view(text).substr(b, stop - b), whole});
            b = whole ? e + 1 : text.size();
        }
        const auto end_of = [&](std::size_t i) { return i + 1 < lines.size() ? lines[i + 1].at : size; };
        for (std::size_t i = lines.size(); i-- > 1;) {
            const std::int32_t n = count_line(lines[i]);
            if (n < 0 || !time_line(lines[i - 1])) continue;
            // The last entry begins at line i - 1.
            const std::uint64_t entry_at = lines[i - 1].at;
            const std::string entry = "the entry that begins at byte " + std::to_string(entry_at);
            std::size_t k = 0;
            while (k < static_cast<std::size_t>(n) && i + 1 + k < lines.size() && channel_line(lines[i + 1 + k])) ++k;
            if (k == static_cast<std::size_t>(n)) {
                const std::size_t last = i + k;
                const std::uint64_t entry_end = end_of(last);
                if (entry_end == size) return {};
                const std::size_t more = lines.size() - 1 - last;
                const std::string how = lines.back().whole
                                            ? std::to_string(more) + (more == 1 ? " line" : " lines") +
                                                  " after the end of " + entry
                                            : "inside a line after the end of " + entry;
                return incomplete_entry(path, size, how, entry_end);
            }
            const std::string of_n = " of the " + std::to_string(n) + " of " + entry;
            std::string how;
            if (i + 1 + k == lines.size())
                how = "after channel line " + std::to_string(k) + of_n;
            else if (i + 2 + k == lines.size() && !lines.back().whole)
                how = "inside channel line " + std::to_string(k + 1) + of_n;
            else
                how = "inside " + entry + ", whose channel line " + std::to_string(k + 1) + " of " +
                      std::to_string(n) + " is not a line of five values";
            return incomplete_entry(path, size, how, entry_at);
        }
        if (start == 0)
            return incomplete_entry(path, size, "before the time and channel count lines of its first entry", 0);
    }
}

// The seconds since the reference time of what the record of an append gives ("image
// YYYY-MM-DD hh:mm:ss", image_label), as a block header gives them; false for another text.
bool record_image_seconds(const std::string& what, double& t)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, n = 0;
    if (std::sscanf(what.c_str(), "image %4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 ||
        static_cast<std::size_t>(n) != what.size() || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    float hour = static_cast<float>(h) + static_cast<float>(mi) * 0.016666668f;
    hour = hour + static_cast<float>(sec) * 0.00027777778f;
    t = get_seconds_from_reference_time(y, HeskDateTime::day_of_year_int(y, mo, d), hour, kReferenceYear);
    return true;
}

// The end of the entry of a history or ".averaged" file that begins at byte at of bytes
// (a day block and a night block of one time, within a second), its time in t; 0 when
// no whole entry begins there.
std::size_t block_entry_end(std::span<const std::uint8_t> bytes, std::size_t at, double& t)
{
    std::size_t pos = at;
    for (std::int32_t want = 1; want <= 2; ++want) {
        if (bytes.size() - pos < kHeaderBytes) return 0;
        std::int32_t count = 0, u = 0;
        double seconds = 0;
        std::memcpy(&seconds, bytes.data() + pos + 20, sizeof seconds);
        std::memcpy(&count, bytes.data() + pos + 28, sizeof count);
        std::memcpy(&u, bytes.data() + pos + 32, sizeof u);
        if (u != want || count < 0 || count > kMaxChans) return 0;
        if (want == 1) t = seconds;
        if (want == 2 && !(std::fabs(seconds - t) <= 1.0)) return 0;
        pos += kHeaderBytes;
        for (std::int32_t i = 1; i <= count; ++i) {
            std::int32_t ent[3];
            if (bytes.size() - pos < sizeof ent) return 0;
            std::memcpy(ent, bytes.data() + pos, sizeof ent);
            pos += sizeof ent;
            const std::size_t values = ent[1] > 0 ? sizeof(double) * static_cast<std::size_t>(ent[1]) : 0;
            if (ent[1] > kMaxCoefs || bytes.size() - pos < values) return 0;
            pos += values;
        }
    }
    return pos;
}

// Whether bytes are one whole entry of a history or ".averaged" file for the image at
// t: a day block and a night block whose headers' reference seconds lie within a second
// of t, nothing else. Empty, or why not.
std::string one_block_entry(std::span<const std::uint8_t> bytes, double t)
{
    double entry_t = 0;
    const std::size_t end = block_entry_end(bytes, 0, entry_t);
    if (end == 0) return "they do not begin with a day block and its night block";
    if (!(std::fabs(entry_t - t) <= 1.0)) return "their entry is of another time";
    if (end != bytes.size()) return "more than one entry";
    return {};
}

// The whole lines of text (each ending with its newline), from its first byte.
std::vector<TextLine> whole_lines(std::string_view text)
{
    std::vector<TextLine> lines;
    for (std::size_t b = 0; b < text.size();) {
        const std::size_t e = text.find('\n', b);
        if (e == std::string_view::npos) break;
        lines.push_back({b, text.substr(b, e - b), true});
        b = e + 1;
    }
    return lines;
}

// The number of lines of the ".mean_diff" entry that begins at line i (its time line,
// its count line and that many channel lines), its time in t; 0 when none begins there.
std::size_t mean_diff_entry_lines(const std::vector<TextLine>& lines, std::size_t i, double& t)
{
    if (i + 1 >= lines.size() || !time_line(lines[i])) return 0;
    const std::int32_t n = count_line(lines[i + 1]);
    if (n < 0 || lines.size() - i - 2 < static_cast<std::size_t>(n)) return 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
        if (!channel_line(lines[i + 2 + k])) return 0;
    t = std::strtod(std::string(lines[i].text).c_str(), nullptr);
    return 2 + static_cast<std::size_t>(n);
}

// Whether bytes are one whole entry of a ".mean_diff" file for the image at t: its time
// line (within a second of t), its count line and that many channel lines, nothing else.
std::string one_mean_diff_entry(std::span<const std::uint8_t> bytes, double t)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.empty() && text.back() != '\n') return "they end inside a line";
    const std::vector<TextLine> lines = whole_lines(text);
    double entry_t = 0;
    const std::size_t n = mean_diff_entry_lines(lines, 0, entry_t);
    if (n == 0) return "they do not begin with the time, count and channel lines of an entry";
    if (!(std::fabs(entry_t - t) <= 1.0)) return "their entry is of another time";
    if (n != lines.size()) return "more than one entry";
    return {};
}

// A time in seconds since the reference time as the messages give an image's:
// "YYYY-MM-DD hh:mm:ss" (to the nearest second).
std::string reference_seconds_text(double t)
{
    if (!(t >= 0.0 && t < 1.0e11)) return "of an unknown time";
    auto s = static_cast<std::int64_t>(std::llround(t));
    std::int32_t year = kReferenceYear;
    for (;;) {
        const std::int64_t in_year = (HeskDateTime::is_leap_year(year) ? 366 : 365) * std::int64_t{86400};
        if (s < in_year) break;
        s -= in_year;
        ++year;
    }
    std::int32_t month = 0, day = 0;
    HeskDateTime::day_number_to_date(year, static_cast<std::int32_t>(s / 86400) + 1, month, day);
    const auto r = static_cast<int>(s % 86400);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, r / 3600, r / 60 % 60,
                  r % 60);
    return text;
}

// The images of the whole entries at the front of bytes, a part of the history file
// named name (or of a companion), and what holds no whole entry after them; for the
// ways out of a record that cannot be undone.
std::string entries_text(const std::string& name, std::span<const std::uint8_t> bytes, std::size_t& whole)
{
    std::vector<std::string> times;
    std::size_t used = 0;
    if (name.ends_with(".mean_diff")) {
        const std::vector<TextLine> lines =
            whole_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        double t = 0;
        for (std::size_t i = 0, n; (n = mean_diff_entry_lines(lines, i, t)) != 0; i += n) {
            times.push_back(reference_seconds_text(t));
            const TextLine& last = lines[i + n - 1];
            used = static_cast<std::size_t>(last.at) + last.text.size() + 1;
        }
    } else {
        // Day and night blocks of one time, in pairs.
        double t = 0;
        for (std::size_t end; (end = block_entry_end(bytes, used, t)) != 0; used = end)
            times.push_back(reference_seconds_text(t));
    }
    whole = used;
    std::string text;
    for (std::size_t i = 0; i < times.size(); ++i)
        text += (i == 0 ? "the entries of image " : i + 1 == times.size() ? " and image " : ", image ") + times[i];
    if (used < bytes.size())
        text += (text.empty() ? "" : " and ") + hesk::bin::bytes_text(bytes.size() - used) + " of no whole entry";
    return text;
}

// The rule of a record of the appends to the history at path: it names the history and
// its two companions, or the two companions alone, each with one whole entry of its own
// for the image the record gives.
hesk::bin::RecordBelongs history_record_rule(const std::string& path)
{
    const std::string h = path.substr(hesk::bin::folder_prefix(path).size());
    return [h](const hesk::bin::AppendRecord& r) -> std::string {
        double t = 0;
        if (!record_image_seconds(r.what, t)) return "it records the append of \"" + r.what + "\", not of an image";
        bool history = false;
        std::size_t companions = 0;
        for (const hesk::bin::RecordFile& f : r.files) {
            std::string why;
            if (f.name == h) {
                history = true;
                why = one_block_entry(f.bytes, t);
            } else if (f.name == h + ".averaged") {
                ++companions;
                why = one_block_entry(f.bytes, t);
            } else if (f.name == h + ".mean_diff") {
                ++companions;
                why = one_mean_diff_entry(f.bytes, t);
            } else {
                return "it names " + f.name + ", which is not a file of this history";
            }
            if (!why.empty()) return "the bytes it gives " + f.name + " are not one whole entry of " + r.what + ": " + why;
        }
        if (companions != 2) return std::string("it names ") + (history ? "the history without both" : "not both") +
                                   " of its companions";
        return {};
    };
}

// Where the check may begin its walk of the history open on fd (noted size): the end of
// the set-up's reading when the file is still the one read, else its first byte.
std::uint64_t history_walk_start(const RadianceBiasState::HistoryReadEnd& mark, const std::string& path, int fd,
                                 std::uint64_t size)
{
    if (mark.path != path || mark.end == 0 || size < mark.end) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != mark.device ||
        static_cast<std::uint64_t>(st.st_ino) != mark.inode)
        return 0;
    std::array<std::uint8_t, kHeaderBytes> hdr{};
    if (!read_at(fd, mark.last_block_at, hdr.data(), hdr.size()) || hdr != mark.last_header) return 0;
    return mark.end;
}

// A lock the file system refuses, reported once in a run.
void warn_refused_lock(RadianceBiasState& state, const std::string& warning, const char* routine)
{
    if (warning.empty() || state.history_lock_warned) return;
    hesk_warning(true, warning, routine, kModule);
    state.history_lock_warned = true;
}

// A warning about a file next to the history not trusted as the record of an append,
// given once in a run (the set-up and the append both look).
void warn_record_once(RadianceBiasState& state, const std::string& warning, const char* routine)
{
    if (warning.empty()) return;
    for (const std::string& w : state.record_warnings)
        if (w == warning) return;
    hesk_warning(true, warning, routine, kModule);
    state.record_warnings.push_back(warning);
}

// Where the lines about a wait for the history's lock go.
void log_lock_wait(const std::string& line) { log(line); }

// Undoes the append of an earlier run whose rollback record is next to the history at
// path, under the history's exclusive lock (hesk::bin::undo_unfinished_append): logged
// when done, a critical stop when it cannot be done safely; a file there that is not
// this history's record is a warning, and no lock is taken for it.
void settle_unfinished_append(const std::string& path, RadianceBiasState& state, const char* routine)
{
    hesk::bin::AppendHooks hooks;
    hooks.lock = state.history_lock;
    hooks.lock_note = log_lock_wait;
    hooks.record_belongs = history_record_rule(path);
    hooks.record_entries = entries_text;
    const hesk::bin::UndoResult u = hesk::bin::undo_unfinished_append(path, hooks);
    warn_refused_lock(state, u.warning, routine);
    warn_record_once(state, u.temporaries, routine);
    hesk_critical(u.outcome == hesk::bin::RecordOutcome::Refused, u.text, routine, kModule);
    if (u.outcome == hesk::bin::RecordOutcome::Foreign) warn_record_once(state, u.text, routine);
    if (u.outcome == hesk::bin::RecordOutcome::Undone) log(u.text);
}

// What the appends of the run's image are called in their messages.
std::string image_label(const RadianceBiasState& state)
{
    return state.image_time.empty() ? std::string("image") : "image " + state.image_time;
}

}  // namespace

void vond_setup_bias_function(const ImageData& img, RadianceBiasState& state)
{
    if (!state.use_radiance_bias_correct) return;

    state.stored_findx_vis = -1;
    for (std::int32_t k = 1; k <= img.NChan; ++k) {
        const std::int32_t m = img.ChanMap(k);
        if (m == HeskGlobals::kMapVis006 || m == HeskGlobals::kMapVis008) {
            state.stored_findx_vis = m;
            break;
        }
    }

    const std::string path = bias_history_file_name(img, state);
    state.history_read = {};
    state.image_time = image_time_text(img);

    state.radbias.Current.Count = 0;
    clear_function_set(state.radbias.New);
    clear_function_set(state.radbias.Sum);
    const std::int32_t nchan = std::min<std::int32_t>(std::max(img.NChan, 0), kMaxChans);
    const double t_img = image_reference_seconds(img);
    for (std::int32_t u = 1; u <= 2; ++u) {
        BiasFunction& f = state.radbias.New.Func(u);
        f.NChan = nchan;
        for (std::int32_t k = 1; k <= kMaxChans; ++k) f.Chan_ID(k) = k <= nchan ? img.ChanMap(k) : 0;
        // The image time is known whether or not a history exists yet.
        f.Time = t_img;
    }

    const double t_start = t_img - static_cast<double>(state.radbias.No_Days_Average) * 86400.0 - 1.0;

    // An append that an earlier run left unfinished (its rollback record is there) is
    // undone first, under the history's exclusive lock: a part entry it left would stop
    // this run, and a whole one would be averaged into the functions.
    settle_unfinished_append(path, state, kSetupRoutine);

    // The history is read under a shared lock, which waits while a run appends to it
    // (vond_append_bias_history): the reading never sees an entry that is about to be cut
    // back. It is released when the reading ends, never made exclusive.
    // The file is one another user may have put in the history's place, even after the
    // directory's check at set-up: the reader opens it under the rule of the appends (no
    // wait on a FIFO, a regular file, no link or file of another user in a shared folder),
    // and a name refused stops the run before any pixel is processed.
    if (state.before_read) state.before_read(path);
    hesk::bin::HostStreamReader in;
    if (!in.open(path, hesk::bin::HostStreamReader::ReadLock::Shared, state.history_lock, log_lock_wait)) {
        // None yet, or removed while this run waited by a run that made it and then failed.
        if (in.missing()) return;
        log(in.last_error());
        hesk_critical(true, "Cannot open historic data file " + path, kSetupRoutine, kModule);
    }
    warn_refused_lock(state, in.lock_warning(), kSetupRoutine);

    // The file ends inside the block that begins at byte at (inside its part where, u 0
    // while its header is not read). A history grows by whole entries, so these are the
    // bytes of an append that did not finish; the run refuses the file rather than guess,
    // and names the end of its last whole entry, where to cut it.
    EntryTracker track;
    const auto cut_short = [&](std::uint64_t at, const char* where, std::int32_t u, std::size_t wanted) {
        if (in.remaining() >= wanted)
            hesk_critical(true, "Cannot read historic data file " + path + ": " + in.last_error(), kSetupRoutine,
                          kModule);
        hesk_critical(true, incomplete_entry(path, in.size(), EntryTracker::inside(where, u, at), track.last_end()),
                      kSetupRoutine, kModule);
    };

    // A block the layout does not allow: the file's size and the end of its last whole
    // entry before the block, where cutting it drops the block and all that follows.
    const auto corrupt = [&](const std::string& what, std::uint64_t at) {
        hesk_critical(true, corrupt_block(path, in.size(), what, at, track.last_end()), kSetupRoutine, kModule);
    };

    // One pass over the blocks; visit(u, block time, entry index, m, nVars, nObs, values).
    auto read_blocks = [&](auto&& on_block, auto&& on_entry) {
        std::uint8_t hdr[kHeaderBytes] = {};
        CoefficientList values{};
        track = EntryTracker{};
        while (!in.at_end()) {
            const std::uint64_t at = in.position();
            if (!in.read_bytes(hdr, kHeaderBytes)) cut_short(at, "the header", 0, kHeaderBytes);
            double tb = 0.0;
            std::int32_t count = 0, u = 0;
            std::memcpy(&tb, hdr + 20, sizeof tb);
            std::memcpy(&count, hdr + 28, sizeof count);
            std::memcpy(&u, hdr + 32, sizeof u);
            // Bytes that make no block header: stray bytes at the end of the history (the
            // rest of an append that did not finish) as well as damage inside it.
            if (!std::isfinite(tb))
                corrupt("time " + hesk::number_text(tb) + " (not finite)", at);
            if (count < 0 || count > kMaxChans) corrupt("entry count " + std::to_string(count), at);
            if (u != 1 && u != 2) corrupt("function " + std::to_string(u), at);
            on_block(u, count);
            const bool inside = t_start <= tb && tb <= t_img;
            for (std::int32_t i = 1; i <= count; ++i) {
                std::int32_t ent[3];
                if (!in.read_bytes(ent, sizeof ent)) cut_short(at, "an entry", u, sizeof ent);
                const std::int32_t m = ent[0], nvars = ent[1], nobs = ent[2];
                if (!valid_map_index(m) || nvars > kMaxCoefs || !stored_function_size(nvars))
                    corrupt("channel " + std::to_string(m) + " with " + std::to_string(nvars) + " coefficients", at);
                if (nobs < 0 || nobs > kMaxHistoryObs)
                    corrupt("observation count " + std::to_string(nobs) + " of channel " + std::to_string(m) +
                                " (outside 0 to " + std::to_string(kMaxHistoryObs) + ")",
                            at);
                values.fill(0.0);
                const std::size_t value_bytes = sizeof(double) * static_cast<std::size_t>(std::max(nvars, 0));
                if (nvars > 0 && !in.read_bytes(values.data(), value_bytes))
                    cut_short(at, "the values of an entry", u, value_bytes);
                for (std::int32_t k = 1; k <= nvars; ++k)
                    if (const char* fault = bias_coefficient_fault(values(k)))
                        corrupt("coefficient " + std::to_string(k) + " of channel " + std::to_string(m) + fault +
                                    hesk::number_text(values(k)),
                                at);
                on_entry(u, i, m, nvars, nobs, inside, tb, values);
            }
            track.block(at, in.position(), u, hdr);
        }
    };

    // First pass: the richest function of each channel inside the window.
    hesk::Table2<std::int32_t, 2, kMaxChans> maxn{};
    maxn.fill(-1);
    read_blocks([](std::int32_t, std::int32_t) {},
                [&](std::int32_t u, std::int32_t, std::int32_t m, std::int32_t nvars, std::int32_t, bool inside, double,
                    const CoefficientList&) {
                    if (inside && nvars > 0) maxn(u, m) = std::max(maxn(u, m), nvars);
                });
    // Whole blocks to the end, and the last of them closes an entry (a history that ends
    // after a day block holds half of an image).
    if (track.last_end() != in.size())
        hesk_critical(true, incomplete_entry(path, in.size(), track.after_blocks(), track.last_end()), kSetupRoutine,
                      kModule);
    // Where the check before the appends may begin its walk; the file is still locked, so
    // its name gives the file read.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        auto& mark = state.history_read;
        mark.path = path;
        mark.device = static_cast<std::uint64_t>(st.st_dev);
        mark.inode = static_cast<std::uint64_t>(st.st_ino);
        mark.end = track.last_end();
        mark.last_block_at = track.last_block_at();
        mark.last_header = track.last_header();
    }

    // Second pass: weighted sums of the richest entries.
    hesk_critical(!in.seek(0), "Cannot rewind historic data file " + path, kSetupRoutine, kModule);
    state.radbias.Sum.Count = 0;
    bool block_used = false;
    read_blocks(
        [&](std::int32_t u, std::int32_t count) {
            state.radbias.Sum.Func(u).NChan = count;
            block_used = false;
        },
        [&](std::int32_t u, std::int32_t i, std::int32_t m, std::int32_t nvars, std::int32_t nobs, bool inside,
            double tb, const CoefficientList& values) {
            BiasFunction& f = state.radbias.Sum.Func(u);
            f.Chan_ID(i) = m;
            state.radbias.Sum.Count += 1;
            if (!inside || nvars <= 0 || nvars != maxn(u, m)) return;
            const double w = static_cast<double>(nobs) * gaussian_func(t_img - tb, kWindowWidthDays);
            // An entry without weight adds nothing and must not make a function.
            if (!(w > 0.0)) return;
            if (!block_used) {
                state.radbias.Sum.Count += 1;
                block_used = true;
            }
            BiasCoefficients& s = f.Coef(m);
            s.nVars = nvars;
            // Each count is at most kMaxHistoryObs; their sum over many images stops at the
            // largest count the record holds.
            s.nObs = static_cast<std::int32_t>(std::min<std::int64_t>(
                std::int64_t{s.nObs} + nobs, std::numeric_limits<std::int32_t>::max()));
            s.Weight += w;
            for (std::int32_t k = 1; k <= nvars; ++k) s.Value(k) += w * values(k);
        });
    in.close();

    // A function of nine terms takes the visible channel, which this image lacks: the
    // channel takes no bias from it.
    for (std::int32_t u = 1; u <= 2 && state.stored_findx_vis == -1; ++u)
        for (std::int32_t p = 1; p <= nchan; ++p) {
            const std::int32_t m = img.ChanMap(p);
            if (!valid_map_index(m) || state.radbias.Sum.Func(u).Coef(m).nVars != 9) continue;
            hesk_warning(true,
                         "The history's " + std::string(u == 1 ? "day or single" : "night") +
                             " bias function of channel ID " + std::to_string(m) +
                             " has nine terms, which need a visible channel; the image has none: the channel takes "
                             "no bias from it",
                         kSetupRoutine, kModule);
            drop_function(state.radbias, u, m);
        }

    average_radiance_bias(state);
    print_functions(state, state.radbias.Current, false);
}

void average_radiance_bias(RadianceBiasState& state)
{
    const BiasFunction& list = state.radbias.New.Func(1);
    for (std::int32_t p = 1; p <= list.NChan; ++p) {
        const std::int32_t m = list.Chan_ID(p);
        if (!valid_map_index(m)) continue;
        for (std::int32_t u = 1; u <= 2; ++u) {
            const BiasCoefficients& s = state.radbias.Sum.Func(u).Coef(m);
            BiasCoefficients& c = state.radbias.Current.Func(u).Coef(m);
            if (s.nVars < 1 || !(s.Weight > 0.0)) {
                c.nVars = kNoFunction;
                continue;
            }
            const double inv = 1.0 / s.Weight;
            for (std::int32_t k = 1; k <= kMaxCoefs; ++k) c.Value(k) = inv * s.Value(k);
            c.nVars = s.nVars;
            c.nObs = 1;
            c.Weight = 1.0;
        }
    }
}

void add_to_radiance_bias(const ImageData& img, RadianceBiasState& state)
{
    say("  Adding new radiance bias to historic data");

    bool merged = false;
    const BiasFunction& list = state.radbias.New.Func(1);
    for (std::int32_t p = 1; p <= list.NChan; ++p) {
        const std::int32_t m = list.Chan_ID(p);
        if (!valid_map_index(m)) continue;
        for (std::int32_t u = 1; u <= 2; ++u) {
            const BiasCoefficients& nw = state.radbias.New.Func(u).Coef(m);
            BiasCoefficients& s = state.radbias.Sum.Func(u).Coef(m);
            const std::int32_t n = nw.nVars;
            if (n <= 0) continue;
            const double w = static_cast<double>(nw.nObs);
            if (n == s.nVars) {
                s.nObs += nw.nObs;
                s.Weight += w;
                for (std::int32_t k = 1; k <= kMaxCoefs; ++k) s.Value(k) += w * nw.Value(k);
                merged = true;
            } else if (s.nVars < n) {
                s.nVars = n;
                s.nObs = nw.nObs;
                s.Weight = w;
                for (std::int32_t k = 1; k <= kMaxCoefs; ++k) s.Value(k) = w * nw.Value(k);
                merged = true;
            }
        }
    }
    if (merged) state.radbias.Sum.Count += 1;

    average_radiance_bias(state);

    say("New Radiance Bias :");
    print_functions(state, state.radbias.Current, false, "Channel ID = ");

    queue_image_blocks(state, BiasAppend::Kind::Averaged, companion_name(img, state, ".averaged"), img,
                       state.radbias.Current, state.radbias.New);
}

void vond_write_bias_means(const ImageData& img, RadianceBiasState& state)
{
    if (!state.use_radiance_bias_correct) return;

    const BiasFunction& f = state.radbias.New.Func(1);
    // The count line gives the channel lines that follow: the check before the appends
    // takes an entry as whole when it holds that many.
    std::string lines;
    std::int32_t written = 0;
    for (std::int32_t k = 1; k <= f.NChan; ++k) {
        const std::int32_t m = f.Chan_ID(k);
        if (!valid_map_index(m)) continue;
        float day = kNoMean, day_bias = kNoMean, night = kNoMean, night_bias = kNoMean;
        if (state.nmean_model_data_diff_day(m) >= 1) {
            day = state.mean_model_data_diff_day(m) * (1.0f / static_cast<float>(state.nmean_model_data_diff_day(m)));
            const std::int32_t nb = std::max(state.nmean_model_data_diff_bias_day(m), 1);
            day_bias = state.mean_model_data_diff_bias_day(m) * (1.0f / static_cast<float>(nb));
        }
        if (state.nmean_model_data_diff_night(m) >= 1) {
            night = state.mean_model_data_diff_night(m) *
                    (1.0f / static_cast<float>(state.nmean_model_data_diff_night(m)));
            const std::int32_t nb = std::max(state.nmean_model_data_diff_bias_night(m), 1);
            night_bias = state.mean_model_data_diff_bias_night(m) * (1.0f / static_cast<float>(nb));
        }
        lines += hesk::log_line(m, day, day_bias, night, night_bias) + "\n";
        ++written;
    }
    const std::string text = hesk::fmt::E(f.Time, 20, 14) + "\n" + hesk::log_line(written) + "\n" + lines;
    state.image_time = image_time_text(img);

    state.pending.push_back(
        {BiasAppend::Kind::MeanDiff, companion_name(img, state, ".mean_diff"), {text.begin(), text.end()}});
}

namespace {

// The history of the image's hour, from the name of one of its files.
std::string history_path_of(const BiasAppend& a)
{
    std::string_view suffix;
    if (a.kind == BiasAppend::Kind::Averaged) suffix = ".averaged";
    if (a.kind == BiasAppend::Kind::MeanDiff) suffix = ".mean_diff";
    if (!a.path.ends_with(suffix)) return a.path;
    return a.path.substr(0, a.path.size() - suffix.size());
}

}  // namespace

void vond_append_bias_history(RadianceBiasState& state)
{
    using Kind = BiasAppend::Kind;
    std::vector<BiasAppend> made;
    made.swap(state.pending);
    if (made.empty()) return;

    // The history goes first: its lock guards the three files. Without an entry for it
    // (the statistics alone), the history is still locked when it exists, so that no run
    // reads or appends to it while the companions grow.
    std::vector<BiasAppend> pending;
    for (const bool history : {true, false})
        for (BiasAppend& a : made)
            if ((a.kind == Kind::History) == history) pending.push_back(std::move(a));
    std::vector<hesk::bin::AppendPart> parts;
    auto lock = hesk::bin::AppendLock::FirstFile;
    if (pending.front().kind != Kind::History) {
        const std::string history = history_path_of(pending.front());
        struct stat st {};
        if (::stat(history.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            parts.push_back({history, {}});
        else
            lock = hesk::bin::AppendLock::None;
    }
    const std::size_t first = parts.size();  // parts[first + k] is pending[k]
    for (const BiasAppend& a : pending) parts.push_back({a.path, a.bytes});

    hesk::bin::AppendHooks hooks;
    // Under the lock, before anything is written: each file must end where an entry ends.
    // The history is walked from where the set-up's reading ended when it is still that
    // file, the ".averaged" file whole, the ".mean_diff" file from its end.
    hooks.check = [&](std::size_t i, int fd, std::uint64_t size) -> std::string {
        const Kind kind = i < first ? Kind::History : pending[i - first].kind;
        const std::string& path = parts[i].path;
        if (kind == Kind::MeanDiff) return check_mean_diff_end(fd, size, path);
        const std::uint64_t from = kind == Kind::History ? history_walk_start(state.history_read, path, fd, size) : 0;
        return check_block_file_end(fd, size, from, path);
    };
    hooks.writing = state.before_writes;
    hooks.written = [&](std::size_t i) {
        if (i >= first && state.appended) state.appended(parts[i].path);
    };
    hooks.lock = state.history_lock;
    hooks.lock_note = log_lock_wait;
    hooks.record_belongs = history_record_rule(parts.front().path);
    hooks.record_entries = entries_text;
    hooks.record_written = state.append_steps.record_written;
    hooks.recorded = state.append_steps.recorded;
    hooks.flushed = state.append_steps.flushed;
    hooks.unrecorded = state.append_steps.unrecorded;
    // A rollback record next to the history while the files are written: a run killed
    // meanwhile is undone by the next one.
    const std::string image = image_label(state);
    const hesk::bin::AppendResult r = hesk::bin::append_as_one(parts, lock, hooks, {true, image});
    warn_refused_lock(state, r.warning, kAppendRoutine);
    warn_record_once(state, r.temporaries, kAppendRoutine);
    warn_record_once(state, r.foreign, kAppendRoutine);
    if (!r.record_warning.empty()) hesk_warning(true, r.record_warning, kAppendRoutine, kModule);
    if (!r.undone.empty()) log(r.undone);
    if (r.status == hesk::bin::AppendStatus::Appended) {
        if (pending.front().kind == Kind::History)
            log("Appended " + image + " to the radiance-bias history " + pending.front().path + " and its companions");
        else
            log("Appended the statistics of " + image + " to " + pending.front().path);
        return;
    }

    // A file that does not end where an entry ends, or the record of an earlier run's
    // append that cannot be undone: nothing appended to any of the three. The record of
    // this run's append left behind: every file holds the image.
    hesk_critical(r.status == hesk::bin::AppendStatus::Refused, r.error, kAppendRoutine, kModule);
    hesk_critical(r.status == hesk::bin::AppendStatus::RecordLeft,
                  r.error + "; the image is in " +
                      (pending.front().kind == Kind::History ? "all three files" : "both companions") +
                      ": do not run it again",
                  kAppendRoutine, kModule);
    const Kind kind = r.part < first ? Kind::History : pending[r.part - first].kind;
    if (r.status == hesk::bin::AppendStatus::NotOpened) {
        // A file another user made first in a sticky folder that every user may write,
        // made after the set-up's check, is refused as that check refuses it; a companion
        // refused in any other way (a folder, a FIFO, a file the run may not read and
        // write, a link not followed) is a failed append too, its reason naming the file
        // and, where there is one, its owner.
        if (kind == Kind::History && r.error_number != EPERM) {
            log(r.error);
            hesk_critical(true, "Cannot open Radiance bias file", kCalcRoutine, kModule);
        }
        hesk_critical(true, r.error, kAppendRoutine, kModule);
    }
    // The error number of the failed write; -1 for a write cut short, which gives none.
    if (kind != Kind::MeanDiff) say("IOS = ", r.error_number != 0 ? r.error_number : -1);
    log(r.error);
    if (kind == Kind::MeanDiff)
        hesk_critical(true, "Error writing to " + parts[r.part].path, "VOND_Write_Bias_Means", kModule);
    hesk_critical(true, "Error writing to historic file (4)", kSetupRoutine, kModule);
}

// ---- Estimation ----------------------------------------------------------------------

bool check_for_sunglint(std::int32_t code, std::int32_t e, std::int32_t l, const ProductData& prd,
                        const ImageData& img)
{
    return code > kMapIr03x || GlintRows(img, prd, l).clear(e - 1);
}

double get_bias_mean(bool day, bool all, const ImageData& img, const ProductData& prd, std::int32_t m,
                     float threshold, std::int32_t* nmean, const BiasPixelClasses* classes)
{
    const std::int32_t p = channel_position(img, m);
    hesk_critical(p == 0, "Cannot find IR Index in Hesk_Map", kMeanRoutine, kModule);

    const auto& obs = img.Chan_Data(m);
    const float* obs_row = nullptr;
    const float* sim_row = nullptr;
    double sum = 0.0;
    std::int32_t n = 0;
    for_selected(
        day, all, img, prd, m, threshold, classes,
        [&](std::int32_t l) {
            obs_row = &obs(1, l);
            sim_row = &prd.BTb(1, l, p);
        },
        [&](std::int32_t e) {
            sum += static_cast<double>(sim_row[e]) - static_cast<double>(obs_row[e]);
            ++n;
        });
    return mean_of(sum, n, nmean);
}

namespace {

// The predictor of row k (2..nVars) of a regression of nVars coefficients, as
// radbias_get_coefs fills the rows; row 1 is the difference.
const char* predictor_name(std::int32_t nVars, std::int32_t k)
{
    static constexpr const char* kFour[] = {"T", "the secant term S", "T x S"};
    static constexpr const char* kNine[] = {"D", "T", "the secant term S", "T x D", "D x S", "V", "A", "G"};
    if (k == 1) return "the model-minus-observation difference";
    if (nVars == 2 && k == 2) return "T";
    if (nVars == 4 && k >= 2 && k <= 4) return kFour[k - 2];
    if (k >= 2 && k <= 9) return kNine[k - 2];
    return "a predictor";
}

// The algorithm type whose regression has nVars coefficients.
std::int32_t regression_type(std::int32_t nVars)
{
    switch (nVars) {
        case 2: return 3;
        case 4: return 4;
        case 6: return 1;
        default: return 2;
    }
}

// The warning of a regression that the image does not determine: the channel, its type
// and function, and why.
std::string unmade_regression_text(std::int32_t m, std::int32_t nVars, bool day, bool all, std::int32_t nObs,
                                   const RegressionFault& f)
{
    using Kind = RegressionFault::Kind;
    std::string s = "No bias function for channel ID " + std::to_string(m) + " (type " +
                    std::to_string(regression_type(nVars)) + ", " + (all ? "day and night" : day ? "day" : "night") +
                    ") from this image: ";
    const std::string name = predictor_name(nVars, f.row);
    const std::string pixels = " over the " + std::to_string(nObs) + " fitted pixels";
    switch (f.kind) {
        case Kind::TooFewPixels:
            s += "fewer fitted pixels (" + std::to_string(nObs) + ") than coefficients (" + std::to_string(nVars) + ")";
            break;
        case Kind::NotFinite: s += name + " is not finite" + pixels; break;
        case Kind::NoSpread: s += name + " does not vary" + pixels; break;
        case Kind::SmallSpread:
            s += name + " varies too little" + pixels + " to be told apart from the intercept (standard deviation " +
                 hesk::number_text(f.value) + ", at least " + hesk::number_text(f.bound) + " needed)";
            break;
        case Kind::Condition:
            s += "its predictors are too nearly dependent" + pixels +
                 " to be told apart (condition number of the scaled normal equations " + hesk::number_text(f.value) +
                 ", at most " + hesk::number_text(f.bound) + ")";
            break;
        case Kind::Coefficient: {
            const char* why = bias_coefficient_fault(f.value);
            s += "coefficient " + std::to_string(f.row) + (why ? why : ": ") + hesk::number_text(f.value);
            break;
        }
        case Kind::None: break;
    }
    return s;
}

}  // namespace

bool radbias_get_coefs(bool day, bool all, const ImageData& img, const ProductData& prd, std::int32_t m,
                       std::int32_t vis, std::int32_t nObs, std::int32_t nVars, float threshold,
                       CoefficientList& coefs, const BiasPixelClasses* classes)
{
    hesk_critical(nVars == 9 && vis == -1, "Visible channel needed but not present", kCoefsRoutine, kModule);
    hesk_critical(nVars != 2 && nVars != 4 && nVars != 6 && nVars != 9, "nVars not 9 or 6", kCoefsRoutine, kModule);

    // Every column up to nObs is written below before the fit reads it; a selection of
    // another size stops the run first.
    hesk::Array<double, 2> data;
    hesk_critical(!HeskImageMemory::try_allocate_image(data, nVars, std::max(nObs, 0)), "Cannot allocate data",
                  kCoefsRoutine, kModule);

    const std::int32_t p = channel_position(img, m);
    hesk_critical(p == 0, "Cannot find IR Index in Hesk_Map", kCoefsRoutine, kModule);

    const bool solar = solar_correction_present(img);
    // By day the 3.x um channel is observed through its solar correction.
    const bool corrected_03x = m == kMapIr03x && solar;
    const bool nine = nVars == 9;
    const auto& chan = img.Chan_Data(m);
    const float* sim_row = nullptr;
    const float* sst_row = nullptr;
    const float* satza_row = nullptr;
    const float* solza_row = nullptr;
    const float* chan_row = nullptr;
    const float* mod_row = nullptr;
    const float* vis_row = nullptr;
    const float* atm_row = nullptr;
    const float* glint_row = nullptr;
    std::int32_t K = 0;
    for_selected(
        day, all, img, prd, m, threshold, classes,
        [&](std::int32_t l) {
            sim_row = &prd.BTb(1, l, p);
            sst_row = &prd.SSTb(1, l);
            satza_row = &img.SatZA(1, l);
            solza_row = &img.SolZA(1, l);
            chan_row = &chan(1, l);
            if (corrected_03x) mod_row = &img.BT_MOD(1, l);
            if (nine) {
                vis_row = &img.Chan_Data(vis)(1, l);
                if (solar) {
                    atm_row = &img.dBT_Atm(1, l);
                    glint_row = &img.dBT_Glint(1, l);
                }
            }
        },
        [&](std::int32_t e) {
            ++K;
            if (K > nObs) {
                log(K, nObs);
                hesk_critical(true, "Input nObs size and selected data size not equivalent", kCoefsRoutine,
                              kModule);
            }
            const double T = sim_row[e];
            const double D = static_cast<double>(sst_row[e]) - T;
            const float s32 = 1.0f / std::cos(satza_row[e] * hesk::kDegToRad) - 1.0f;
            const double S = s32;
            double O;
            if (corrected_03x && solza_row[e] <= kNightSolZA)
                O = mod_row[e];
            else
                O = chan_row[e];

            double* col = &data(1, K);
            col[0] = T - O;
            switch (nVars) {
                case 2: col[1] = T; break;
                case 4:
                    col[1] = T;
                    col[2] = S;
                    col[3] = T * S;
                    break;
                default:  // 6 or 9
                    col[1] = D;
                    col[2] = T;
                    col[3] = S;
                    col[4] = T * D;
                    col[5] = D * S;
                    if (nine) {
                        col[6] = vis_row[e];
                        // Without the solar correction the scattering and glint terms are 0.
                        col[7] = solar ? static_cast<double>(atm_row[e]) : 0.0;
                        col[8] = solar ? static_cast<double>(glint_row[e]) : 0.0;
                    }
                    break;
            }
        });
    if (K != nObs) {
        log(K, nObs);
        hesk_critical(true, "Mismatch between K and nObs", kCoefsRoutine, kModule);
    }

    // The secant term (row 3 of four coefficients, row 4 of six and nine) must vary over
    // the image for its coefficient to be told apart from the intercept.
    double min_spread[kMaxCoefs] = {};
    if (nVars >= 4) min_spread[nVars == 4 ? 2 : 3] = kMinSecantSpread;
    double c[kMaxCoefs] = {};
    RegressionFault fault;
    const bool ok = radbias_regression(data, nObs, nVars, std::span<double>(c, static_cast<std::size_t>(nVars)),
                                       &fault, std::span<const double>(min_spread, static_cast<std::size_t>(nVars)));
    for (std::int32_t k = 1; k <= kMaxCoefs; ++k) coefs(k) = k <= nVars ? c[k - 1] : 0.0;
    if (!ok) hesk_warning(true, unmade_regression_text(m, nVars, day, all, nObs, fault), kCoefsRoutine, kModule);
    return ok;
}

bool vond_calculate_radiance_bias_function(const ImageData& img, const ProductData& prd, RadianceBiasState& state)
{
    if (!state.use_radiance_bias_correct) return false;

    log("  Re-calculating radiance bias functions ");

    // The summed history must describe channels of this image.
    if (state.radbias.Sum.Count > 0) {
        for (std::int32_t u = 1; u <= 2; ++u) {
            const BiasFunction& f = state.radbias.Sum.Func(u);
            for (std::int32_t i = 1; i <= f.NChan; ++i) {
                bool found = false;
                for (std::int32_t k = 1; k <= img.NChan; ++k)
                    if (img.ChanMap(k) == f.Chan_ID(i)) found = true;
                hesk_critical(!found, "Mismatch between historic file and input image", kCalcRoutine, kModule);
            }
        }
    }

    check_inputs(img, prd);

    // The mean of every function of the image's channels is gathered in the counting
    // pass: one lane per map index, its day or single sum in slot 0 and its night sum in
    // slot 1, each over the pixels that get_bias_mean would select, in the same order.
    struct MeanLane {
        std::int32_t m = 0;
        std::int32_t p = 0;       // last position of m in the channel list
        bool glint = false;       // up to the 3.x um channel: day pixels need the glint test
        int night_slot = 0;       // 1 with separate day and night functions
        double sum[2] = {0.0, 0.0};
        std::int32_t n[2] = {0, 0};
        const float* obs = nullptr;  // rows of the current line
        const float* sim = nullptr;
    };
    MeanLane lanes[kMaxChans];
    std::int32_t lane_of[kMaxChans + 1];
    std::fill(std::begin(lane_of), std::end(lane_of), -1);
    std::int32_t nlanes = 0;
    // Only a regression selects pixels again after the counting pass.
    bool may_regress = false;
    for (std::int32_t i = 1; i <= img.NChan; ++i) {
        const std::int32_t m = img.ChanMap(i);
        if (!valid_map_index(m)) continue;
        const bool day_night = state.radbias.Day_Night(m);
        if (!state.radbias.Mean_Only(m, 1) || (day_night && !state.radbias.Mean_Only(m, 2))) may_regress = true;
        if (lane_of[m] >= 0) continue;
        MeanLane& lane = lanes[nlanes];
        lane.m = m;
        lane.p = channel_position(img, m);
        lane.glint = m <= kMapIr03x;
        lane.night_slot = day_night ? 1 : 0;
        lane_of[m] = nlanes++;
    }

    // Counting pass. With a regression possible each pixel's class is kept for its
    // passes, which select from the same pixels.
    const std::int32_t ne = std::max(img.Npts.elem, 0), nl = std::max(img.Npts.line, 0);
    const float threshold = state.radbias.PClr_Threshold;
    BiasPixelClasses classes;
    if (may_regress)
        hesk_critical(!HeskImageMemory::try_allocate_image(classes, ne, nl), "Cannot allocate the pixel classes",
                      kCalcRoutine, kModule);
    std::int32_t n_total = 0, n_day = 0, n_night = 0, n_glintfree = 0;
    for (std::int32_t l = 1; ne > 0 && l <= nl; ++l) {
        const UsableRows usable(img, prd, l);
        const GlintRows glint(img, prd, l);
        std::uint8_t* cls = classes.allocated() ? &classes(1, l) : nullptr;
        for (std::int32_t k = 0; k < nlanes; ++k) {
            lanes[k].obs = &img.Chan_Data(lanes[k].m)(1, l);
            lanes[k].sim = &prd.BTb(1, l, lanes[k].p);
        }
        for (std::int32_t e = 0; e < ne; ++e) {
            const PixelClass c = usable.classify(e, threshold);
            if (cls) cls[e] = static_cast<std::uint8_t>(c);
            if (c == kUnusable) continue;
            ++n_total;
            bool clean = true;
            if (c == kNight) {
                ++n_night;
            } else {
                ++n_day;
                clean = glint.clear(e);
                if (clean) ++n_glintfree;
            }
            for (std::int32_t k = 0; k < nlanes; ++k) {
                MeanLane& lane = lanes[k];
                // The lane's function for this pixel: the single one, or the day or the
                // night one of a channel that has both.
                const bool all = lane.night_slot == 0;
                const int slot = c == kNight ? lane.night_slot : 0;
                if (!takes(!all && c != kNight, all, c, lane.glint, [clean] { return clean; })) continue;
                lane.sum[slot] += static_cast<double>(lane.sim[e]) - static_cast<double>(lane.obs[e]);
                ++lane.n[slot];
            }
        }
    }

    // One function from its pixel count.
    auto make_function = [&](std::int32_t u, std::int32_t m, std::int32_t N, bool mean_flag, std::int32_t type,
                             bool day, bool all, std::int32_t reg_count) {
        BiasCoefficients& c = state.radbias.New.Func(u).Coef(m);
        c.Value.fill(0.0);
        if (N == 0) {
            c.nVars = kNoFunction;
            c.nObs = 0;
            return;
        }
        if (N <= kMinRegressionPixels || mean_flag) {
            std::int32_t taken = 0;
            const MeanLane& lane = lanes[lane_of[m]];
            const double mean = mean_of(lane.sum[u - 1], lane.n[u - 1], &taken);
            if (taken == 0) {
                c.nVars = kNoFunction;
                c.nObs = 0;
                return;
            }
            // The rule of the history's coefficients holds for a mean too (a reflectance
            // channel's differences are not limited).
            if (const char* fault = bias_coefficient_fault(mean)) {
                hesk_warning(true,
                             "No bias function for channel ID " + std::to_string(m) + " from this image: its mean" +
                                 fault + hesk::number_text(mean),
                             kCalcRoutine, kModule);
                c.nVars = kNoFunction;
                c.nObs = 0;
                return;
            }
            c.nVars = 1;
            c.nObs = N;
            c.Value(1) = mean;
            return;
        }
        std::int32_t nvars = 0;
        switch (type) {
            case 1: nvars = 6; break;
            case 2: nvars = 9; break;
            case 3: nvars = 2; break;
            case 4: nvars = 4; break;
            case -1:
                // The channel asks for no correction.
                c.nVars = kNoFunction;
                c.nObs = 0;
                return;
            default:
                hesk_critical(true, "Cannot match Algo Type", kCalcRoutine, u == 1 ? kModuleOld : kModuleNight);
        }
        CoefficientList coefs{};
        if (radbias_get_coefs(day, all, img, prd, m, state.stored_findx_vis, reg_count, nvars,
                              threshold, coefs, classes.allocated() ? &classes : nullptr)) {
            for (std::int32_t k = 1; k <= nvars; ++k) c.Value(k) = coefs(k);
            c.nVars = nvars;
            c.nObs = reg_count;
        } else {
            c.nVars = kNoFunction;
            c.nObs = 0;
        }
    };

    for (std::int32_t i = 1; i <= img.NChan; ++i) {
        const std::int32_t m = img.ChanMap(i);
        if (!valid_map_index(m)) continue;
        if (state.radbias.Day_Night(m)) {
            make_function(1, m, n_day, state.radbias.Mean_Only(m, 1), state.radbias.Algo_Type(1, m), true, false,
                          m > kMapIr03x ? n_day : n_glintfree);
            make_function(2, m, n_night, state.radbias.Mean_Only(m, 2), state.radbias.Algo_Type(2, m), false, false,
                          n_night);
        } else {
            make_function(1, m, n_total, state.radbias.Mean_Only(m, 1), state.radbias.Algo_Type(1, m), false, true,
                          m > kMapIr03x ? n_total : n_night + n_glintfree);
        }
    }

    // The image's functions for the history of its hour.
    queue_image_blocks(state, BiasAppend::Kind::History, bias_history_file_name(img, state), img, state.radbias.New,
                       state.radbias.New);

    log(" Single Image radiance bias Function:");
    print_functions(state, state.radbias.New, true);

    add_to_radiance_bias(img, state);
    return true;
}

// ---- Regression ----------------------------------------------------------------------

// A coefficient is kelvin, or kelvin per unit of its predictor (kelvin, kelvin squared, a
// secant, a reflectance). The fit of an ordinary image puts intercepts in the hundreds
// (the terms in T, near 290 K, are brought back to raw predictors) and an earlier build
// may have stored larger ones, so the rule asks for no physical size. A bound is needed
// only by the arithmetic: the bias is evaluated in double precision and used in single
// precision (largest 3.4e38), and its terms multiply a coefficient by brightness
// temperatures and their products (at most some 1e5): below 1e30 every bias stays a
// number of single precision; the weighted sums of a history (a weight of at most
// kMaxHistoryObs an entry) stay far inside double precision.
const char* bias_coefficient_fault(double value)
{
    if (!std::isfinite(value)) return " is not finite: ";
    if (!(std::fabs(value) <= kMaxBiasCoefficient)) return " is beyond -1e+30 to 1e+30: ";
    return nullptr;
}

bool radbias_regression(const hesk::Array<double, 2>& data, std::int32_t nObs, std::int32_t nVars,
                        std::span<double> c, RegressionFault* fault, std::span<const double> min_spread)
{
    RegressionFault unused;
    RegressionFault& f = fault ? *fault : unused;
    f = RegressionFault{};
    const auto refuse = [&](RegressionFault::Kind kind, std::int32_t row, double value, double bound) {
        f.kind = kind;
        f.row = row;
        f.value = value;
        f.bound = bound;
        return false;
    };
    for (std::int32_t k = 1; k <= nVars; ++k) c[k - 1] = 0.0;
    if (nObs < nVars) return refuse(RegressionFault::Kind::TooFewPixels, 0, nObs, nVars);

    // Means of the difference (row 1) and of the predictors.
    double mean[kMaxCoefs] = {};
    for (std::int32_t j = 1; j <= nObs; ++j) {
        const double* col = &data(1, j);
        for (std::int32_t k = 0; k < nVars; ++k) mean[k] += col[k];
    }
    const double n = static_cast<double>(nObs);
    for (std::int32_t k = 0; k < nVars; ++k) mean[k] /= n;
    // The predictors are checked before the difference, so that a fault names the
    // predictor that is not a number.
    for (std::int32_t k = 2; k <= nVars + 1; ++k) {
        const std::int32_t row = k <= nVars ? k : 1;
        if (!std::isfinite(mean[row - 1])) return refuse(RegressionFault::Kind::NotFinite, row, mean[row - 1], 0.0);
    }

    // Sums of the centred products: A(k, l) of predictors k and l (rows 2..nVars, the
    // lower triangle with the diagonal), rhs(k) of predictor k with the difference; each
    // less the product of the centred sums over n, which takes out the rounding of the
    // means (a constant predictor then has no spread).
    hesk::Table2<double, kMaxCoefs, kMaxCoefs> A{};
    A.fill(0.0);
    double rhs[kMaxCoefs] = {};
    double centred[kMaxCoefs] = {};
    for (std::int32_t j = 1; j <= nObs; ++j) {
        const double* col = &data(1, j);
        double d[kMaxCoefs];
        for (std::int32_t k = 0; k < nVars; ++k) {
            d[k] = col[k] - mean[k];
            centred[k] += d[k];
        }
        for (std::int32_t k = 1; k < nVars; ++k) {
            rhs[k] += d[k] * d[0];
            for (std::int32_t l = k; l < nVars; ++l) A(l + 1, k + 1) += d[k] * d[l];
        }
    }
    for (std::int32_t k = 2; k <= nVars; ++k) {
        rhs[k - 1] -= centred[k - 1] * centred[0] / n;
        for (std::int32_t l = k; l <= nVars; ++l) A(l, k) -= centred[k - 1] * centred[l - 1] / n;
    }

    // Each predictor's spread: it must vary (by at least its minimum) over the pixels.
    // The predictors are made of single-precision values: a spread within their rounding
    // (single precision's epsilon times the mean) is none.
    double sd[kMaxCoefs] = {};
    for (std::int32_t k = 2; k <= nVars; ++k) {
        sd[k - 1] = std::sqrt(std::max(A(k, k), 0.0) / n);
        if (!std::isfinite(sd[k - 1])) return refuse(RegressionFault::Kind::NotFinite, k, sd[k - 1], 0.0);
        if (!(sd[k - 1] > std::numeric_limits<float>::epsilon() * std::fabs(mean[k - 1])) || !(sd[k - 1] > 0.0))
            return refuse(RegressionFault::Kind::NoSpread, k, sd[k - 1], 0.0);
        const double least = static_cast<std::size_t>(k) <= min_spread.size() ? min_spread[k - 1] : 0.0;
        if (sd[k - 1] < least) return refuse(RegressionFault::Kind::SmallSpread, k, sd[k - 1], least);
    }

    // The normal equations of the scaled predictors (x - mean) / sd: the correlation
    // matrix R (p x p, p = nVars - 1), unit diagonal, and b = (z . y) / n.
    const std::int32_t p = nVars - 1;
    hesk::Table2<double, kMaxCoefs, kMaxCoefs> R{};
    R.fill(0.0);
    double b[kMaxCoefs] = {};
    for (std::int32_t k = 2; k <= nVars; ++k) {
        for (std::int32_t l = 2; l <= k; ++l) {
            const double r = k == l ? 1.0 : A(k, l) / (n * sd[k - 1] * sd[l - 1]);
            R(k - 1, l - 1) = r;
            R(l - 1, k - 1) = r;
        }
        b[k - 2] = rhs[k - 1] / (n * sd[k - 1]);
    }
    // Its 1-norm, for the condition number once the solver has left the inverse in R.
    const auto one_norm = [&] {
        double largest = 0.0;
        for (std::int32_t l = 1; l <= p; ++l) {
            double col = 0.0;
            for (std::int32_t k = 1; k <= p; ++k) col += std::fabs(R(k, l));
            largest = std::max(largest, col);
        }
        return largest;
    };
    const double norm = one_norm();
    const auto ill = [&](double condition) {
        return refuse(RegressionFault::Kind::Condition, 0, condition, kMaxScaledCondition);
    };
    if (!gaussj(p, R, std::span<double>(b, static_cast<std::size_t>(p)), false))
        return ill(std::numeric_limits<double>::infinity());
    const double condition = norm * one_norm();
    // A condition that is not a number (an inverse that overflowed) is refused too.
    if (!(condition <= kMaxScaledCondition)) return ill(condition);

    // Back to the raw predictors: c(k) = b(k) / sd(k), the intercept from the means.
    double intercept = mean[0];
    for (std::int32_t k = 2; k <= nVars; ++k) {
        c[k - 1] = b[k - 2] / sd[k - 1];
        intercept -= c[k - 1] * mean[k - 1];
    }
    c[0] = intercept;
    for (std::int32_t k = 1; k <= nVars; ++k)
        if (bias_coefficient_fault(c[k - 1])) return refuse(RegressionFault::Kind::Coefficient, k, c[k - 1], 0.0);
    return true;
}

bool gaussj(std::int32_t n, hesk::Table2<double, kMaxCoefs, kMaxCoefs>& a, std::span<double> b, bool warn)
{
    auto singular = [warn] {
        hesk_warning(warn, "Singular matrix in guassj", "GAUSSJ", kModule);
        return false;
    };
    auto B = [&](std::int32_t i) -> double& { return b[static_cast<std::size_t>(i - 1)]; };

    std::int32_t ipiv[kMaxCoefs + 1] = {};
    std::int32_t indxr[kMaxCoefs + 1] = {};
    std::int32_t indxc[kMaxCoefs + 1] = {};

    for (std::int32_t i = 1; i <= n; ++i) {
        double big = 0.0;
        std::int32_t irow = 0, icol = 0;
        for (std::int32_t j = 1; j <= n; ++j) {
            if (ipiv[j] == 1) continue;
            for (std::int32_t k = 1; k <= n; ++k) {
                if (ipiv[k] == 0) {
                    if (std::fabs(a(j, k)) >= big) {
                        big = std::fabs(a(j, k));
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return singular();
                }
            }
        }
        // No candidate compared (values that are not numbers): nothing to pivot on.
        if (icol == 0) return singular();
        ++ipiv[icol];
        if (irow != icol) {
            for (std::int32_t l = 1; l <= n; ++l) std::swap(a(irow, l), a(icol, l));
            std::swap(B(irow), B(icol));
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a(icol, icol) == 0.0) return singular();
        const double pivinv = 1.0 / a(icol, icol);
        a(icol, icol) = 1.0;
        for (std::int32_t l = 1; l <= n; ++l) a(icol, l) *= pivinv;
        B(icol) *= pivinv;
        for (std::int32_t ll = 1; ll <= n; ++ll) {
            if (ll == icol) continue;
            const double dum = a(ll, icol);
            a(ll, icol) = 0.0;
            for (std::int32_t l = 1; l <= n; ++l) a(ll, l) -= a(icol, l) * dum;
            B(ll) -= B(icol) * dum;
        }
    }
    for (std::int32_t l = n; l >= 1; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (std::int32_t k = 1; k <= n; ++k) std::swap(a(k, indxr[l]), a(k, indxc[l]));
    }
    return true;
}

}  // namespace VOND_RadianceBiasCorrect
