// KLM scan-line records: one record of a KLM Level 1B file into one line of the
// scan-line store, with its quality gates, navigation, telemetry, PRT cycle,
// calibration views and calibrated earth view. Single precision throughout, in the
// order written.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Turns one KLM-layout record into one line of the scan-line store. parse_recordv3 and
// parse_recordv2 go through parse_klm_record, which clips the buffer to the record size and runs a
// LineParse; its run() calls setup, head, the quality gates (with navigation), coefficients,
// telemetry, the PRT cycle, the calibration views and the earth view, in that order. Any step that
// ends the line returns early and leaves the line marked bad. ReaderState carries what spans
// lines: the print-once message flags, the PRT cycle position and counts, and the pixel counts
// fixed on the first line. The two variants differ only in the navigation check, the telemetry
// conversions and the scale of the channel 4 and 5 quadratic term.
constexpr std::int32_t kMinorFrameOffset = 1056;
// Words 1 to 103 lie at 1056 + 2(w−1), so the last word starts at byte 1260 and ends at 1262, just
// before the earth view.
constexpr std::int32_t kMinorFrameWords = 103;
// Packed earth-view words begin here, four bytes each, read by unpack_samples.
constexpr std::int32_t kKlmEarthViewOffset = 1264;

// Telemetry bytes, CLAVR status and flags, by data kind.
struct KindOffsets {
    // Byte offsets into the record, picked in telemetry() by kind 1 or kind 2; kind 4 reads none
    // of them.
    std::int32_t telemetry;
    std::int32_t clavrStatus;
    std::int32_t clavrFlags;
};
constexpr KindOffsets kOffsetsGac = {4020, 4048, 4056};
constexpr KindOffsets kOffsetsFull = {14948, 14976, 14984};

// Maps reading j of a PRT cycle (0-based) to the PRT number whose coefficients convert it; for GAC
// the first reading of a cycle is PRT 3 and the second is PRT 1.
constexpr std::array<std::int32_t, 4> kPrtRotateGac = {3, 1, 4, 2};
constexpr std::array<std::int32_t, 4> kPrtRotateLac = {1, 2, 3, 4};

// The three PRT words are averaged by multiplying by this single-precision third, and the ten
// calibration samples by kTenth, not by dividing.
constexpr float kThird = 0.33333334f;
constexpr float kTenth = 0.1f;

// The quality messages, by print-once flag (1 to 9).
constexpr std::array<std::string_view, 9> kQualityText = {
    "Quality Problems (top/frame errors) scan line, position ",
    "Quality Problems (navigation) scan line, position ",
    "Quality Problems (time) scan line, position ",
    "Quality Problems (calibration) scan line, position ",
    "Quality Problems (Calib 1) or 3A/B transition, scan line, position ",
    "Quality Problems (Calib 2) scan line, position ",
    "Quality Problems (Calib 3) scan line, position ",
    "PRTs not calibrated on scan line, position ",
    "PRTs marginally calibrated on scan line, position ",
};

void out_record_line(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// What the two KLM parsers differ in.
struct KlmLineVariant {
    // Selects the v3 navigation check, the v3 telemetry converters and the 1e-7 scale for the
    // channel 4 and 5 quadratic term.
    bool v3;
    // Name given to the checked field readers and to every error report.
    std::string_view routine;
};

// The big-endian fields of one record, read through the checked field readers.
class Fields {
public:
    // le_ is the reader's byte-order flag, passed to each checked reader; u8 indexes the buffer
    // directly without those readers.
    Fields(ByteBuffer b, std::int32_t le, std::string_view routine) : b_(b), le_(le), routine_(routine) {}
    std::int32_t u16(std::int32_t off) const { return header2ushort(off, b_, le_, routine_); }
    std::int32_t s16(std::int32_t off) const { return header2short(off, b_, le_, routine_); }
    std::int32_t s32(std::int32_t off) const { return header2int(off, b_, le_, routine_); }
    std::uint8_t u8(std::int32_t off) const { return b_[static_cast<std::size_t>(off)]; }
    ByteBuffer bytes() const { return b_; }

private:
    ByteBuffer b_;
    std::int32_t le_;
    std::string_view routine_;
};

// One line's parse: the store line, its flags and what the gates decided.
class LineParse {
public:
    // Holds references to its arguments, so it is built and run as a temporary inside
    // parse_klm_record; the field reader takes its byte order from state.little_endian.
    LineParse(const KlmLineVariant& var, const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
              ByteBuffer record, AvhrrScanData& d, const AvhrrReadControl& rc, std::int32_t keepRadiances,
              bool navigationOnly, bool printEveryLine, bool removeSolar, ReaderState& state)
        : var_(var), h_(header), kind_(dataKind), L_(line), f_(record, state.little_endian, var.routine), d_(d),
          rc_(rc), keepRadiances_(keepRadiances), navOnly_(navigationOnly), printEvery_(printEveryLine),
          removeSolar_(removeSolar), s_(state)
    {
    }

    void run();

private:
    void setup();
    void head();
    bool quality_gates();
    void navigation();
    void coefficients();
    void telemetry();
    bool prt_cycle();
    bool calibration_views();
    void earth_view();

    void message(int flag);
    // Setting prtnumber to -1 makes prt_cycle_step wait for the next cycle start before it
    // converts counts again.
    void blank_calibration()
    {
        s_.prtnumber = -1;
        set_calib_bad(d_, L_);
    }

    const KlmLineVariant& var_;
    const AvhrrHeaderData& h_;
    std::int32_t kind_;
    std::int32_t L_;
    Fields f_;
    AvhrrScanData& d_;
    const AvhrrReadControl& rc_;
    std::int32_t keepRadiances_;
    bool navOnly_;
    bool printEvery_;
    bool removeSolar_;
    ReaderState& s_;

    // The line head.
    FrameWords words_{};  // 1-based, full 16-bit values
    // 32-bit quality indicator at byte 24, shared by every check in quality_gates.
    std::int32_t quality_ = 0;
    std::int32_t frameSyncErrors_ = 0;
    // Calibration quality of channels 3, 4 and 5 (bytes 32, 34, 36); any nonzero value fails that
    // channel's gate.
    std::int32_t calq3_ = 0, calq4_ = 0, calq5_ = 0;
    // Single bytes at 29, 30 and 31; bits 0x20 and 0x10 of the calibration byte end the line on
    // their own.
    std::int32_t timeProblem_ = 0, calProblem_ = 0, locProblem_ = 0;
    std::int32_t navStatus_ = 0;
    // Set when the low two bits of the word at byte 12 are binary 10; it fills channel 3 of every
    // pixel.
    bool transition_ = false;
    // Bit 0 of minor-frame word 7; it selects 3A or 3B in the coefficients, calibration views and
    // earth view.
    bool channel3A_ = false;
    // Checks and gate results.
    bool solar3_ = false, solar4_ = false, solar5_ = false;
    // True when any gate reported a problem on this line; while false, the gates end by clearing
    // the print-once flags.
    bool problem_ = false;
    // Set when bad navigation is kept but not used: navigation is not interpolated and the earth
    // view gets fills.
    bool navSkipped_ = false;
};

void LineParse::message(int flag) { quality_message(s_, d_, flag, L_, printEvery_); }

// first_line_setup acts only once per ReaderState, so ndata and the PRT rotation are fixed by the
// first line's data kind.
void LineParse::setup()
{
    first_line_setup(s_, d_, kind_, var_.routine);
    // Every field is taken at its fixed offset: a record shorter than those offsets
    // reach is refused once, so the earth-view words can be read without a check each.
    const std::int32_t needed = klm_line_bytes(kind_);
    if (static_cast<std::int64_t>(f_.bytes().size()) < needed)
        out_error("Record shorter than a scan line", var_.routine, kSource, 1,
                  std::to_string(f_.bytes().size()) + " bytes, " + std::to_string(needed) + " needed");
    if (L_ < 1) out_error("Scan line index below 1", var_.routine, kSource, 1, std::to_string(L_));
    // The store grows by kStoreLines when the line index passes its current size.
    if (L_ > d_.arraySize) reallocate_outdata(d_, kStoreLines);
}

// The three bad flags are raised first, so every early return later in run() leaves the line
// marked bad until a gate clears it.
void LineParse::head()
{
    d_.badTime(L_) = kTrue;
    d_.badNavigation(L_) = kTrue;
    d_.badCalibration(L_) = kTrue;
    // The KLM record has no clavrx fields: the line gets their no-information codes.
    std::fill_n(&d_.clavrx_mask(1, L_), s_.ndata, 7);
    std::fill_n(&d_.clavrx_prb(1, L_), s_.ndata, -128);

    d_.scanLineNumber(L_) = f_.u16(0);
    quality_ = f_.s32(24);
    // Words are kept 1-based as in the format, so word 7 (channel 3A bit) is at byte 1056 + 12 =
    // 1068.
    for (std::int32_t w = 1; w <= kMinorFrameWords; ++w) words_[static_cast<std::size_t>(w)] = f_.u16(kMinorFrameOffset + 2 * (w - 1));
    frameSyncErrors_ = f_.u16(38);
    calq3_ = f_.s16(32);
    calq4_ = f_.s16(34);
    calq5_ = f_.s16(36);
    timeProblem_ = f_.u8(29);
    calProblem_ = f_.u8(30);
    locProblem_ = f_.u8(31);
    navStatus_ = f_.s32(312);
    transition_ = (f_.u16(12) & 3) == 2;
    channel3A_ = (words_[7] & 1) != 0;

    const std::int32_t year = f_.u16(2);
    const std::int32_t dayNo = f_.u16(4);
    d_.year(L_) = year;
    d_.dayNo(L_) = dayNo;
    AvhrrTime t;
    t.year = year;
    parse_dayno(t, dayNo, d_.month(L_), d_.day(L_));
    const std::int32_t msecs = f_.s32(8);
    d_.UTC_msecs(L_) = msecs;
    // Milliseconds of the day go to hours in single precision, then into the line time with the
    // year-start held in the state.
    const float hours = static_cast<float>(msecs) * kMsecToHours;
    d_.hours(L_) = hours;
    d_.time(L_) = get_date_time(year, dayNo, hours, s_.time_yearstart);
}

// Steps up to the calibration gates; false when the line has ended.
bool LineParse::quality_gates()
{
    std::array<std::int16_t, 7> top{};
    // The first seven minor-frame words are masked to their low 10 bits before the frame check.
    for (std::size_t w = 0; w < top.size(); ++w) top[w] = static_cast<std::int16_t>(words_[w + 1] & 0x3FF);
    const bool frame = checktopv2_v3(quality_, MinorFrameWords(top), frameSyncErrors_);
    const bool nav = var_.v3 ? checknavigationv3(quality_, timeProblem_, locProblem_, navStatus_, d_.AVHRR_No)
                             : checknavigationv2_v3(quality_, timeProblem_, locProblem_, navStatus_, d_.AVHRR_No);
    const bool timeBad = checktimev2_v3(quality_, timeProblem_);
    const bool calBad = checkcalibrationv2_v3(quality_, calProblem_, solar3_, solar4_, solar5_);

    // When the gates end the line, they have already marked it bad and reset the PRT cycle.
    const LineGates g = frame_time_navigation_gates(s_, d_, L_, rc_, frame, timeBad, nav, printEvery_);
    if (g.ended) return false;
    problem_ = g.problem;
    navSkipped_ = g.navSkipped;

    // Navigation runs before the navigation-only return, so a navigation-only line is still
    // geolocated unless navigation was skipped.
    if (!navSkipped_) navigation();

    if (navOnly_) {
        end_quality_problems(s_, d_, L_);
        // The calibration of a navigation-only line is never read: its per-pixel values
        // get their fills so that no element of a started line is left undefined.
        blank_line_earth_view(d_, L_, s_.ndata);
        std::fill_n(&d_.clavr_mask(1, L_), s_.ndata, static_cast<std::int16_t>(3));
        d_.filled = true;
        return false;
    }

    // Calibration gates.
    auto gate = [&](bool failed, int msg) {
        // A failed gate prints its message and marks a problem; with keepBadCalibration set the
        // line goes on, otherwise calibration is blanked and the first such gate ends the line, so
        // later gates print nothing.
        if (!failed) return true;
        message(msg);
        problem_ = true;
        if (rc_.keepBadCalibration != 0) return true;
        blank_calibration();
        return false;
    };
    if (!gate(calBad, 4)) return false;
    // Channel 3 quality and the 3A/B transition only fail a line while 3B is active.
    if (!gate(!channel3A_ && (calq3_ != 0 || transition_), 5)) return false;
    if (!gate(calq4_ != 0, 6)) return false;
    if (!gate(calq5_ != 0, 7)) return false;
    // These two bits end the line whatever keepBadCalibration says; with both set only message 8
    // is printed.
    if ((calProblem_ & 0x20) != 0) {
        message(8);
        blank_calibration();
        return false;
    }
    if ((calProblem_ & 0x10) != 0) {
        message(9);
        blank_calibration();
        return false;
    }
    // A clean line prints the end-of-problems message when any flag was set, and clears all nine
    // flags.
    if (!problem_) end_quality_problems(s_, d_, L_);
    return true;
}

// Each of the kAnchors anchor points holds three 16-bit angles at 328 + 6i, and latitude and
// longitude as 32-bit values at 640 + 8i; raw angle 4512 gives 45.12, raw latitude 451234 gives
// 45.1234.
void LineParse::navigation()
{
    std::array<float, kAnchors> sol{}, sat{}, az{}, lat{}, lon{};
    for (std::int32_t i = 0; i < kAnchors; ++i) {
        const auto k = static_cast<std::size_t>(i);
        sol[k] = static_cast<float>(f_.s16(328 + 6 * i)) * 0.01f;
        sat[k] = static_cast<float>(f_.s16(330 + 6 * i)) * 0.01f;
        az[k] = static_cast<float>(f_.s16(332 + 6 * i)) * 0.01f;
        lat[k] = static_cast<float>(f_.s32(640 + 8 * i)) * 1e-4f;
        lon[k] = static_cast<float>(f_.s32(644 + 8 * i)) * 1e-4f;
    }
    // Kind 4 is navigated as full resolution.
    const std::int32_t kind = kind_ == 1 ? 1 : 2;
    const auto n = static_cast<std::size_t>(s_.ndata);
    // Anchor values are spread over the ndata pixels with the scan angles stored in the state.
    interpolatedata(sol, std::span<float>(&d_.solZA(1, L_), n), kind, s_.scanAngles);
    interpolatedata(sat, std::span<float>(&d_.satZA(1, L_), n), kind, s_.scanAngles);
    interpolatedata(az, std::span<float>(&d_.relAz(1, L_), n), kind, s_.scanAngles);
    interpolatelonlat(lon, lat, std::span<float>(&d_.Lon(1, L_), n), std::span<float>(&d_.Lat(1, L_), n), kind,
                      s_.scanAngles);
}

// Stores the three solar flags as they stand after the calibration check in quality_gates.
void LineParse::coefficients()
{
    d_.orig_solar_contamination_3B(L_) = solar3_ ? kTrue : kFalse;
    d_.orig_solar_contamination_4(L_) = solar4_ ? kTrue : kFalse;
    d_.orig_solar_contamination_5(L_) = solar5_ ? kTrue : kFalse;

    // (intercept, slope) of both ranges and the intersection of a visible channel.
    auto visible = [&](std::int32_t off, hesk::Array<float, 2>& r1, hesk::Array<float, 2>& r2,
                       hesk::Array<float, 1>& cross, bool read) {
        // Per range, the slope at off (scale 1e-7) and the intercept at off + 4 (scale 1e-6);
        // element 1 holds the intercept, element 2 the slope; the crossover count at off + 16 is
        // stored unscaled. Raw slope 550000 gives 0.055.
        r1(1, L_) = read ? static_cast<float>(f_.s32(off + 4)) * 1e-6f : 0.0f;
        r1(2, L_) = read ? static_cast<float>(f_.s32(off)) * 1e-7f : 0.0f;
        r2(1, L_) = read ? static_cast<float>(f_.s32(off + 12)) * 1e-6f : 0.0f;
        r2(2, L_) = read ? static_cast<float>(f_.s32(off + 8)) * 1e-7f : 0.0f;
        cross(L_) = read ? static_cast<float>(f_.s32(off + 16)) : 0.0f;
    };
    visible(48, d_.calib1, d_.calib1_2, d_.calib1_intercept, true);
    visible(108, d_.calib2, d_.calib2_2, d_.calib2_intercept, true);
    // Channel 3A coefficients are read only on 3A lines and are zero otherwise.
    visible(168, d_.calib3A, d_.calib3A_2, d_.calib3A_intercept, channel3A_);

    auto infrared = [&](std::int32_t off, hesk::Array<float, 2>& c, float a2Scale, bool read) {
        // a0 and a1 scale by 1e-6; a2 by a2Scale.
        c(1, L_) = read ? static_cast<float>(f_.s32(off)) * 1e-6f : 0.0f;
        c(2, L_) = read ? static_cast<float>(f_.s32(off + 4)) * 1e-6f : 0.0f;
        c(3, L_) = read ? static_cast<float>(f_.s32(off + 8)) * a2Scale : 0.0f;
    };
    const float a2 = var_.v3 ? 1e-7f : 1e-6f;
    // Channel 3B coefficients are read only when 3A is off; its a2 scale is 1e-6 in both variants.
    infrared(228, d_.calib3, 1e-6f, !channel3A_);
    infrared(252, d_.calib4, a2, true);
    infrared(276, d_.calib5, a2, true);

    // Altitude word in tenths: raw 8330 gives 833.0.
    d_.satelliteAltitude(L_) = static_cast<float>(f_.u16(326)) * 0.1f;
    d_.altitude_present = 1;
}

void LineParse::telemetry()
{
    // Kind 4 (any kind other than 1 and 2) takes this branch.
    if (kind_ != 1 && kind_ != 2) {
        // No telemetry or CLAVR flags are read for this kind; the line still gets the
        // no-cloud-information code in every pixel.
        std::fill_n(&d_.clavr_mask(1, L_), s_.ndata, static_cast<std::int16_t>(3));
        return;
    }
    const KindOffsets& o = kind_ == 1 ? kOffsetsGac : kOffsetsFull;
    const std::int32_t t = o.telemetry;
    // Converts the telemetry byte at t + off with header item `item`; the kelvin argument (0 or 1)
    // is passed through to the converter.
    auto temp = [&](std::int32_t off, int item, std::int32_t kelvin) {
        return var_.v3 ? converttemperaturev3(f_.u8(t + off), telemetry_item(h_, item), kelvin)
                       : converttemperaturev2(f_.u8(t + off), telemetry_item(h_, item), kelvin);
    };
    d_.Radiator(L_) = temp(3, 3, 0);
    d_.electronics(L_) = temp(11, 4, 1);
    d_.Cooler(L_) = temp(12, 5, 1);
    d_.baseplate(L_) = temp(13, 6, 1);
    d_.motor(L_) = temp(14, 7, 1);
    d_.a_d_conv(L_) = temp(15, 8, 1);
    d_.patch(L_) = temp(0, 1, 0);
    d_.patchExtended(L_) = temp(1, 2, 0);
    d_.motorCurrent(L_) = var_.v3 ? convertcurrentv3(f_.u8(t + 9), telemetry_item(h_, 10))
                                  : convertcurrentv2(f_.u8(t + 9), telemetry_item(h_, 10));

    // Bit 0 of the 32-bit CLAVR status word decides whether the flags at clavrFlags are decoded or
    // every pixel gets code 3.
    if ((f_.s32(o.clavrStatus) & 1) != 0) {
        d_.clavr_present = 1;
        getclavrflags(kind_, std::span<std::int16_t>(&d_.clavr_mask(1, L_), static_cast<std::size_t>(s_.ndata)),
                      o.clavrFlags, f_.bytes(), s_.little_endian);
    } else {
        std::fill_n(&d_.clavr_mask(1, L_), s_.ndata, static_cast<std::int16_t>(3));
    }
}

// The PRT cycle; false when the line has ended.
bool LineParse::prt_cycle()
{
    // Minor-frame words 18, 19 and 20 are the three PRT readings of this line.
    if (!prt_cycle_step(s_, h_, static_cast<float>(words_[18]), static_cast<float>(words_[19]),
                        static_cast<float>(words_[20]), var_.routine)) {
        blank_calibration();
        return false;
    }
    // The mean temperature returned here is not used; only the four per-PRT values are stored.
    store_prt_temperatures(s_, d_, L_);
    return true;
}

// Internal-target and space views; false when a channel lacks samples (calibration
// blanked, the PRT cycle kept).
bool LineParse::calibration_views() { return store_calibration_views(d_, L_, words_, channel3A_); }

void LineParse::earth_view()
{
    // Lines without interpolated navigation, and lines just marked bad in run() for solar
    // contamination, get fills instead of values.
    if (navSkipped_ || d_.badCalibration(L_) != kFalse) {
        blank_line_earth_view(d_, L_, s_.ndata);
        return;
    }
    // Three 10-bit samples per word, high bits first; sample s is channel s mod 5 + 1 of
    // pixel s div 5 + 1.
    std::array<std::uint16_t, kSamplesFull + 2> samples;
    // Each word yields three samples and each pixel needs five, so ndata_counts words must give at
    // least 5 × ndata samples.
    const std::int32_t used = 5 * s_.ndata;
    unpack_samples(f_.bytes().data() + kKlmEarthViewOffset, s_.ndata_counts, samples.data());
    if (3 * s_.ndata_counts < used) out_error("Problems parsing earth observations", var_.routine, kSource, 0, " ");

    const std::int32_t L = L_;
    // Counts below the crossover use range 1, others range 2; negatives become 0 and the result is
    // scaled by 0.01. Slope 0.055, intercept −2.1 and count 400 give 19.9, stored as 0.199.
    auto two_range = [](float c, float s1, float i1, float s2, float i2, float cross) {
        float v = c < cross ? s1 * c + i1 : s2 * c + i2;
        if (v < 0.0f) v = 0.0f;
        return v * 0.01f;
    };
    // The grouping fixes the single-precision summing order.
    auto radiance = [](float c, float a0, float a1, float a2) { return (a0 + a1 * c) + (a2 * c) * c; };
    const float c1i1 = d_.calib1(1, L), c1s1 = d_.calib1(2, L), c1i2 = d_.calib1_2(1, L), c1s2 = d_.calib1_2(2, L);
    const float c1x = d_.calib1_intercept(L);
    const float c2i1 = d_.calib2(1, L), c2s1 = d_.calib2(2, L), c2i2 = d_.calib2_2(1, L), c2s2 = d_.calib2_2(2, L);
    const float c2x = d_.calib2_intercept(L);
    const float c3i1 = d_.calib3A(1, L), c3s1 = d_.calib3A(2, L), c3i2 = d_.calib3A_2(1, L),
                c3s2 = d_.calib3A_2(2, L);
    const float c3x = d_.calib3A_intercept(L);
    const float b0 = d_.calib3(1, L), b1 = d_.calib3(2, L), b2 = d_.calib3(3, L);
    const float f0 = d_.calib4(1, L), f1 = d_.calib4(2, L), f2 = d_.calib4(3, L);
    const float g0 = d_.calib5(1, L), g1 = d_.calib5(2, L), g2 = d_.calib5(3, L);
    const bool keepRad = keepRadiances_ != 0;
    // With keepRadiances nonzero the radiance is stored; otherwise it goes to a brightness
    // temperature using irConstants column 1, 2 or 3 for 3B, 4 and 5.
    auto bt = [&](float r, int c) {
        return keepRad ? r : earth_view_bt(r, h_.irConstants(c, 1), h_.irConstants(c, 2), h_.irConstants(c, 3));
    };

    float* counts1 = &d_.Counts1(1, L);
    float* counts2 = &d_.Counts2(1, L);
    float* counts3 = &d_.Counts3(1, L);
    float* counts4 = &d_.Counts4(1, L);
    float* counts5 = &d_.Counts5(1, L);
    float* out1 = &d_.array1(1, L);
    float* out2 = &d_.array2(1, L);
    float* out3A = &d_.array3A(1, L);
    float* out3B = &d_.array3B(1, L);
    float* out4 = &d_.array4(1, L);
    float* out5 = &d_.array5(1, L);
    for (std::int32_t i = 0; i < s_.ndata; ++i) {
        // Pixel i uses samples 5i to 5i + 4 as channels 1 to 5.
        const std::uint16_t* c = &samples[static_cast<std::size_t>(5 * i)];
        const float C1 = c[0], C2 = c[1], C3 = c[2], C4 = c[3], C5 = c[4];
        counts1[i] = C1;
        out1[i] = two_range(C1, c1s1, c1i1, c1s2, c1i2, c1x);
        counts2[i] = C2;
        out2[i] = two_range(C2, c2s1, c2i1, c2s2, c2i2, c2x);
        // On 3A lines, channel 3 counts and 3B are fills and 3A is filled only during the
        // transition; on 3B lines, the transition fills both counts and 3B.
        if (channel3A_) {
            out3A[i] = transition_ ? kFillReal : two_range(C3, c3s1, c3i1, c3s2, c3i2, c3x);
            counts3[i] = kFillReal;
            out3B[i] = kFillReal;
        } else {
            if (transition_) {
                out3B[i] = kFillReal;
                counts3[i] = kFillReal;
            } else {
                counts3[i] = C3;
                out3B[i] = bt(radiance(C3, b0, b1, b2), 1);
            }
            out3A[i] = kFillReal;
        }
        counts4[i] = C4;
        out4[i] = bt(radiance(C4, f0, f1, f2), 2);
        counts5[i] = C5;
        out5[i] = bt(radiance(C5, g0, g1, g2), 3);
    }
}

void LineParse::run()
{
    // setup must run before head: it allocates the store and sets ndata, which the clavrx fills in
    // head use.
    setup();
    head();
    if (!quality_gates()) return;
    coefficients();
    telemetry();
    if (!prt_cycle()) return;
    if (!calibration_views()) return;
    // Reached only after every gate and the calibration views pass; this clears calibration unless
    // solar removal is on and a solar flag is set.
    d_.badCalibration(L_) =
        (removeSolar_ && (solar3_ || solar4_ || solar5_)) ? kTrue : kFalse;
    earth_view();
    d_.filled = true;
}

// The record as long as the caller says it is (never past the buffer).
void parse_klm_record(const KlmLineVariant& var, const AvhrrHeaderData& header, std::int32_t dataKind,
                      std::int32_t line, std::int32_t recordSize, ByteBuffer buffer, AvhrrScanData& outData,
                      const AvhrrReadControl& readControl, std::int32_t keepRadiances, bool navigationOnly,
                      std::optional<std::int32_t> printEveryLine,
                      std::optional<std::int32_t> removeSolarContaminatedLines, ReaderState& state)
{
    // A negative recordSize gives an empty record, and one longer than the buffer gives the whole
    // buffer; setup then refuses anything shorter than a scan line.
    const ByteBuffer record = buffer.first(std::min(buffer.size(), static_cast<std::size_t>(std::max(recordSize, 0))));
    // Absent options count as off.
    LineParse(var, header, dataKind, line, record, outData, readControl, keepRadiances, navigationOnly,
              printEveryLine.value_or(0) != 0, removeSolarContaminatedLines.value_or(0) != 0, state)
        .run();
}

}  // namespace

// ---------------------------------------------------------------------------------
// Steps shared by the scan-line parsers of both layouts

void quality_message(ReaderState& st, const AvhrrScanData& d, std::int32_t flag, std::int32_t line, bool printEveryLine)
{
    // flag runs 1 to 9; the message prints when that flag is clear or every line is printed, and
    // the flag is set either way. The scan line number and the store position follow, seven
    // columns each.
    auto& once = st.printonce[static_cast<std::size_t>(flag - 1)];
    if (once == 0 || printEveryLine)
        out_record_line(std::string(kQualityText[static_cast<std::size_t>(flag - 1)]) + hesk::fmt::I(d.scanLineNumber(line), 7) +
                 hesk::fmt::I(line, 7));
    once = 1;
}

void end_quality_problems(ReaderState& st, const AvhrrScanData& d, std::int32_t line)
{
    bool any = false;
    // Clears all nine flags; the end message is printed only when at least one was set.
    for (auto& f : st.printonce) {
        any = any || f != 0;
        f = 0;
    }
    if (any)
        out_record_line("End of quality problems on scan line, position" + hesk::fmt::I(d.scanLineNumber(line), 7) +
                 hesk::fmt::I(line, 7));
}

void blank_line_earth_view(AvhrrScanData& d, std::int32_t line, std::int32_t nPixels)
{
    // The eleven per-pixel count and value arrays of the line all get kFillReal.
    for (auto* a : {&d.Counts1, &d.Counts2, &d.Counts3, &d.Counts4, &d.Counts5, &d.array1, &d.array2, &d.array3A,
                    &d.array3B, &d.array4, &d.array5})
        std::fill_n(&(*a)(1, line), nPixels, kFillReal);
}

void first_line_setup(ReaderState& st, AvhrrScanData& d, std::int32_t dataKind, std::string_view routine)
{
    // Runs once per ReaderState; later lines keep the first line's sizes even if their kind
    // differs.
    if (st.avhrr_setup != 0) return;
    if (dataKind == 1) {
        st.ndata = kPixelsGac;
        st.ndata_counts = kWordsGac;
        st.prtrotate = kPrtRotateGac;
    } else if (dataKind == 2 || dataKind == 4) {
        st.ndata = kPixelsFull;
        st.ndata_counts = kWordsFull;
        st.prtrotate = kPrtRotateLac;
    } else {
        out_error("Data not GAC/LAC", routine, kSource, 0, " ");
    }
    st.avhrr_setup = 1;
    // Every line starts bad, so lines never reached stay marked bad.
    allocate_outdata(st.ndata, d, st.store_lines);
    d.badTime.fill(kTrue);
    d.badNavigation.fill(kTrue);
    d.badCalibration.fill(kTrue);
}

LineGates frame_time_navigation_gates(ReaderState& st, AvhrrScanData& d, std::int32_t L, const AvhrrReadControl& rc,
                                      bool frame, bool timeBad, bool nav, bool printEveryLine)
{
    LineGates g;
    // Drops the whole line: PRT cycle reset, every output marked bad.
    auto drop_line = [&] {
        st.prtnumber = -1;
        set_outdata_bad(d, L);
        g.ended = true;
        return g;
    };
    // Order is frame, time, navigation; a kept frame error only marks a problem.
    if (frame) {
        quality_message(st, d, 1, L, printEveryLine);
        g.problem = true;
        if (rc.keepFrameErrors == 0) return drop_line();
    }
    // A kept time error leaves the line going with its time marked bad.
    if (timeBad) {
        quality_message(st, d, 3, L, printEveryLine);
        if (rc.keepTimeErrors == 0) return drop_line();
        g.problem = true;
        set_time_bad(d, L);
    } else {
        d.badTime(L) = kFalse;
    }
    // Three outcomes: neither keep nor use ends the line with navigation and calibration bad; keep
    // without use marks navigation bad and skips interpolation; use marks navigation good.
    if (nav) {
        // Read before quality_message sets flag 2 (index 1), so the extra line follows only a
        // printed message.
        const bool printed = st.printonce[1] == 0 || printEveryLine;
        quality_message(st, d, 2, L, printEveryLine);
        if (printed && rc.usePotentiallyBadNavigation != 0) out_record_line("  Using potentially bad navigation ");
        if (rc.keepBadNavigation == 0 && rc.usePotentiallyBadNavigation == 0) {
            st.prtnumber = -1;
            set_nav_bad(d, L);
            set_calib_bad(d, L);
            g.ended = true;
            return g;
        }
        g.problem = true;
        if (rc.usePotentiallyBadNavigation == 0) {
            set_nav_bad(d, L);
            g.navSkipped = true;
        } else {
            d.badNavigation(L) = kFalse;
        }
    } else {
        d.badNavigation(L) = kFalse;
    }
    return g;
}

// prtnumber is -1 before a cycle start is seen, 1 to 4 for the next slot to fill, and 5 after four
// readings without a new start.
bool prt_cycle_step(ReaderState& st, const AvhrrHeaderData& header, float r1, float r2, float r3,
                    std::string_view routine)
{
    // All three readings under 10 mark the start of a PRT cycle.
    const bool reset = r1 < 10.0f && r2 < 10.0f && r3 < 10.0f;

    // Unsynchronised: wait for a cycle start, and zero the temperatures so store_prt_temperatures
    // stores fills.
    if (st.prtnumber == -1) {
        if (reset) st.prtnumber = 1;
        st.storedprttemp.fill(0.0f);
        return true;
    }
    // At a cycle start, the finished cycle's counts become the previous cycle; nonpositive counts
    // are stored as 0.
    if (reset) {
        st.prtnumber = 1;
        for (std::size_t j = 0; j < 4; ++j)
            st.prtcountsprevstore[j] = st.prtcountsstore[j] > 0.0f ? st.prtcountsstore[j] : 0.0f;
        return true;
    }
    const float m = (r1 + r2 + r3) * kThird;
    // Slots 1 to 4 take one mean each, moving prtnumber toward 5.
    if (st.prtnumber >= 1 && st.prtnumber <= 4) {
        st.prtcountsstore[static_cast<std::size_t>(st.prtnumber - 1)] = m;
        ++st.prtnumber;
    } else {
        // A fifth reading without a cycle start: with any previous count at or below zero, the
        // cycle restarts at slot 1 and this reading is not stored.
        bool noPrevious = false;
        for (const float v : st.prtcountsprevstore) noPrevious = noPrevious || v <= 0.0f;
        if (noPrevious) {
            hesk::write_log_line(hesk::units::kStdout, "No previous prt record - just taking first 4");
            st.prtnumber = 1;
        } else {
            // For each reading of the cycle, the position of the nearest reading of the
            // previous cycle (first of equal distances; 0 when none is near).
            std::array<std::int32_t, 4> nearest{};
            for (std::size_t j = 0; j < 4; ++j) {
                float best = 1e32f;
                for (std::size_t k = 0; k < 4; ++k) {
                    const float dist = std::abs(st.prtcountsstore[j] - st.prtcountsprevstore[k]);
                    if (dist < best) {
                        best = dist;
                        nearest[j] = static_cast<std::int32_t>(k + 1);
                    }
                }
            }
            // The line ends unless some adjacent pair of readings share their nearest previous
            // reading; nearest {1,2,3,4} fails, {1,2,2,4} passes.
            const bool consistent = nearest[2] == nearest[3] || nearest[1] == nearest[2] || nearest[0] == nearest[1];
            if (!consistent) return false;
            hesk::write_log_line(hesk::units::kStdout, "Resetting prtCounts array");
        }
    }
    // Every stored positive count is converted with the fourth-degree polynomial of PRT
    // prtrotate[j]; for GAC, j = 0 uses prtCoefs(3, 1..5) and fills storedprttemp[2]. Slots
    // without a count keep their earlier temperature.
    for (std::size_t j = 0; j < 4; ++j) {
        const float c = st.prtcountsstore[j];
        if (!(c > 0.0f)) continue;
        const std::int32_t p = st.prtrotate[j];
        if (p < 1 || p > 4) out_error("prtPosition out of range", routine, kSource, 0, " ");
        const float c2 = c * c;
        const float c3 = c * c2;
        const float c4 = c2 * c2;
        st.storedprttemp[static_cast<std::size_t>(p - 1)] = header.prtCoefs(p, 1) + header.prtCoefs(p, 2) * c +
                                                             header.prtCoefs(p, 3) * c2 + header.prtCoefs(p, 4) * c3 +
                                                             header.prtCoefs(p, 5) * c4;
    }
    return true;
}

float store_prt_temperatures(const ReaderState& st, AvhrrScanData& d, std::int32_t line)
{
    // All four PRTs must exceed 200 or all four are stored as fills and the fill is returned;
    // otherwise returns their mean.
    const bool warm = std::all_of(st.storedprttemp.begin(), st.storedprttemp.end(), [](float v) { return v > 200.0f; });
    d.prt1(line) = warm ? st.storedprttemp[0] : kFillReal;
    d.prt2(line) = warm ? st.storedprttemp[1] : kFillReal;
    d.prt3(line) = warm ? st.storedprttemp[2] : kFillReal;
    d.prt4(line) = warm ? st.storedprttemp[3] : kFillReal;
    if (!warm) return kFillReal;
    return (st.storedprttemp[0] + st.storedprttemp[1] + st.storedprttemp[2] + st.storedprttemp[3]) * 0.25f;
}

bool store_calibration_views(AvhrrScanData& d, std::int32_t L, const FrameWords& words, bool channel3A)
{
    struct View {
        hesk::Array<std::int32_t, 2>* filter[3];
        hesk::Array<float, 1>* mean[3];
        // Black body reads words 20 + 3i + c, giving 23–25 for i = 1 and 50–52 for i = 10; space
        // reads 50 + 5i + c, up to 100–102.
        std::int32_t first, step;  // word of sample i, channel 3: step * i + first
        float above;
        std::string_view dropped[3];
    };
    const std::array<View, 2> views = {{
        {{&d.bbodyFilter3, &d.bbodyFilter4, &d.bbodyFilter5},
         {&d.bb3, &d.bb4, &d.bb5},
         20,
         3,
         0.0f,
         {"Dropped Black-body (3.7) counts", "Dropped Black-body (11) counts", "Dropped Black-body (12) counts"}},
        {{&d.spaceFilter3, &d.spaceFilter4, &d.spaceFilter5},
         {&d.sp3, &d.sp4, &d.sp5},
         50,
         5,
         900.0f,
         {"Dropped Space (3.7) counts", "Dropped Space (11) counts", "Dropped Space (12) counts"}},
    }};
    for (const View& v : views) {
        std::array<std::int32_t, 3> counted{};
        for (std::size_t c = 0; c < 3; ++c) {
            // Filters and means are zeroed first, so the channel 3 filters of a 3A line stay 0.
            for (std::int32_t i = 1; i <= 10; ++i) (*v.filter[c])(i, L) = 0;
            (*v.mean[c])(L) = 0.0f;
        }
        for (std::int32_t i = 1; i <= 10; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                if (c == 0 && channel3A) continue;
                const std::int32_t w = words[static_cast<std::size_t>(v.step * i + v.first + static_cast<std::int32_t>(c))];
                (*v.filter[c])(i, L) = w;
                // Every sample goes into the filter, but only samples above `above` (0 for black
                // body, 900 for space) add to the mean.
                if (static_cast<float>(w) > v.above) {
                    (*v.mean[c])(L) += static_cast<float>(w);
                    ++counted[c];
                }
            }
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // On 3A lines channel 3 gets a fill mean and no sample count is required.
            if (c == 0 && channel3A) {
                (*v.mean[c])(L) = kFillReal;
                continue;
            }
            // All ten samples must count; the first channel short of ten logs, marks calibration
            // bad and ends both views.
            if (counted[c] == 10) {
                (*v.mean[c])(L) *= kTenth;
            } else {
                hesk::write_log_line(hesk::units::kStdout, v.dropped[c]);
                set_calib_bad(d, L);
                return false;
            }
        }
    }
    return true;
}

void unpack_samples(const std::uint8_t* p, std::int32_t nWords, std::uint16_t* samples)
{
    // Reads big-endian 32-bit words; bits 29–20, 19–10 and 9–0 become three samples and the top
    // two bits are dropped. Word 0x12345678 gives 291, 277 and 632; nWords words write 3 × nWords
    // samples.
    for (std::int32_t w = 0; w < nWords; ++w, p += 4) {
        const std::uint32_t word = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                   (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
        *samples++ = static_cast<std::uint16_t>((word >> 20) & 0x3FF);
        *samples++ = static_cast<std::uint16_t>((word >> 10) & 0x3FF);
        *samples++ = static_cast<std::uint16_t>(word & 0x3FF);
    }
}

// Kind 1 uses the GAC line length; kinds 2 and 4 use the full-resolution length.
std::int32_t klm_line_bytes(std::int32_t dataKind) { return dataKind == 1 ? kKlmLineBytesGac : kKlmLineBytesFull; }

void parse_recordv3(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
                    std::int32_t recordSize, ByteBuffer record, AvhrrScanData& outData,
                    const AvhrrReadControl& readControl, std::int32_t keepRadiances, bool navigationOnly,
                    std::optional<std::int32_t> printEveryLine, std::optional<std::int32_t> removeSolarContaminatedLines,
                    ReaderState& state)
{
    // Same steps as parse_recordv2, with the v3 navigation check, v3 telemetry conversions and the
    // 1e-7 scale for the channel 4 and 5 quadratic term.
    parse_klm_record({true, "Parse_RecordV3"}, header, dataKind, line, recordSize, record, outData, readControl,
                     keepRadiances, navigationOnly, printEveryLine, removeSolarContaminatedLines, state);
}

void parse_recordv2(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
                    std::int32_t recordSize, ByteBuffer record, AvhrrScanData& outData,
                    const AvhrrReadControl& readControl, std::int32_t keepRadiances, bool navigationOnly,
                    std::optional<std::int32_t> printEveryLine, std::optional<std::int32_t> removeSolarContaminatedLines,
                    ReaderState& state)
{
    parse_klm_record({false, "Parse_RecordV2"}, header, dataKind, line, recordSize, record, outData, readControl,
                     keepRadiances, navigationOnly, printEveryLine, removeSolarContaminatedLines, state);
}

}  // namespace VOND_LoadAVHRRLevel1B
