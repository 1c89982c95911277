// POD scan-line records: one record of a POD Level 1B file into one line of the
// scan-line store, with its quality gates, navigation (satellite zenith angles computed,
// no azimuth), PRT cycle, calibration views and the earth view calibrated with the
// satellite's built-in constants. Single precision throughout, in the order written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr std::string_view kRoutine = "Parse_RecordV1";

// The telemetry block starts at this byte offset. get_hrpt_frame reads kPodTelemetryBytes from it,
// and the PRT cycle later takes its words 18 to 20. Byte 52 holds the anchor count: any value
// other than 51 marks the navigation bad. The solar zenith anchors start at byte 53. Latitude and
// longitude pairs start at byte 104, four bytes per anchor.
constexpr std::int32_t kTelemetryOffset = 308;
constexpr std::int32_t kPodEarthViewOffset = 448;
constexpr std::int32_t kAnchorCountOffset = 52;
constexpr std::int32_t kAnchorCount = 51;
constexpr std::int32_t kSolzaOffset = 53;
constexpr std::int32_t kAnchorLatOffset = 104;
// The decimals of the solar zenith angles follow the GAC earth view; a full-resolution
// record has no such block (the bytes there are earth-view counts).
constexpr std::int32_t kDecimalOffsetGac = kPodEarthViewOffset + 4 * kWordsGac;
constexpr std::int32_t kDecimalBytes = 20;
// Bytes a record must hold for the parser, by data kind.
constexpr std::int32_t kLineBytesGac = kDecimalOffsetGac + kDecimalBytes;
constexpr std::int32_t kLineBytesFull = kPodEarthViewOffset + 4 * kWordsFull;


// Coefficients are stored as scaled 32-bit integers. A raw slope of 2^30 gives 1.0, and a raw
// intercept of -2^22 * 3 gives -3.0.
constexpr float kSlopeScale = 9.313226e-10f;      // 2^-30
constexpr float kInterceptScale = 2.3841858e-7f;  // 2^-22
// Anchor latitudes and longitudes are 16-bit counts of 1/128 degree. A raw 1280 is 10.0 degrees,
// and -23040 is -180.0.
constexpr float kAnchorScale = 0.0078125f;        // 1/128 degree
constexpr float kAltitude = 833.0f;               // km

// Parses one record in the steps that run calls. Fields carry results between the steps: words_
// from head feeds the gates and the PRT cycle, the solar flags from the calibration check feed
// coefficients and run, slope_ and intercept_ feed earth_view, and tIct_ feeds the thermal table
// correction. The references must outlive run.
class PodLine {
public:
    PodLine(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line, ByteBuffer record,
            AvhrrScanData& d, const AvhrrReadControl& rc, std::int32_t keepRadiances, std::int32_t fiveChannel,
            bool skipInfrared, bool navigationOnly, bool printEveryLine, bool removeSolar, ReaderState& state)
        : h_(header), kind_(dataKind), L_(line), b_(record), d_(d), rc_(rc), keepRadiances_(keepRadiances != 0),
          fiveChannel_(fiveChannel != 0), skipInfrared_(skipInfrared), navOnly_(navigationOnly),
          printEvery_(printEveryLine), removeSolar_(removeSolar), s_(state)
    {
    }

    void run();

private:
    void setup();
    void head();
    bool quality_gates();
    void navigation();
    void coefficients();
    void earth_view();

    // Reads at a byte offset of the record, in the byte order held in the reader state.
    std::int32_t u16(std::int32_t off) const { return header2ushort(off, b_, s_.little_endian, kRoutine); }
    std::int32_t s16(std::int32_t off) const { return header2short(off, b_, s_.little_endian, kRoutine); }
    std::int32_t s32(std::int32_t off) const { return header2int(off, b_, s_.little_endian, kRoutine); }

    void blank_calibration()
    {
        s_.prtnumber = -1;
        set_calib_bad(d_, L_);
    }
    // Assumes the ndata pixels of line L_ are contiguous from column 1.
    void fill_pixels(hesk::Array<float, 2>& a, float v) { std::fill_n(&a(1, L_), s_.ndata, v); }

    const AvhrrHeaderData& h_;
    std::int32_t kind_;
    std::int32_t L_;
    ByteBuffer b_;
    AvhrrScanData& d_;
    const AvhrrReadControl& rc_;
    bool keepRadiances_;
    bool fiveChannel_;
    bool skipInfrared_;
    bool navOnly_;
    bool printEvery_;
    bool removeSolar_;
    ReaderState& s_;

    // Indexed from 1: words_[w] holds frame element w - 1.
    FrameWords words_{};
    PodQualityWord quality_{};
    // Set by checkcalibrationv1 in quality_gates. coefficients stores them, and run uses them to
    // decide badCalibration.
    bool solar3_ = false, solar4_ = false, solar5_ = false;
    bool problem_ = false;
    bool navSkipped_ = false;
    // Stays the fill value until run stores the PRT temperatures, which happens before earth_view.
    float tIct_ = kFillReal;
    std::array<float, 5> slope_{}, intercept_{};
};

void PodLine::setup()
{
    // Must run before the size check, because the required length depends on s_.ndata, which is
    // read right after this call.
    first_line_setup(s_, d_, kind_, kRoutine);
    // Every field lies at a fixed offset: a record shorter than the parser reads is
    // refused once, so the earth-view words need no check each.
    const std::int32_t needed = s_.ndata == kPixelsGac ? kLineBytesGac : kLineBytesFull;
    if (static_cast<std::int64_t>(b_.size()) < needed)
        out_error("Record shorter than a scan line", kRoutine, kSource, 1,
                  std::to_string(b_.size()) + " bytes, " + std::to_string(needed) + " needed");
    if (L_ < 1) out_error("Scan line index below 1", kRoutine, kSource, 1, std::to_string(L_));
    // A line index past the store grows the store by kStoreLines before anything is written.
    if (L_ > d_.arraySize) reallocate_outdata(d_, kStoreLines);
}

void PodLine::head()
{
    // The line starts with every flag bad. badCalibration is cleared only at the end of run, after
    // the calibration views have been stored.
    d_.badTime(L_) = kTrue;
    d_.badNavigation(L_) = kTrue;
    d_.badCalibration(L_) = kTrue;
    // The POD record has no CLAVR fields: the line gets their no-information codes.
    std::fill_n(&d_.clavr_mask(1, L_), s_.ndata, static_cast<std::int16_t>(3));
    std::fill_n(&d_.clavrx_mask(1, L_), s_.ndata, 7);
    std::fill_n(&d_.clavrx_prb(1, L_), s_.ndata, -128);

    d_.scanLineNumber(L_) = u16(0);
    // The quality word is copied byte by byte from offset 8.
    for (std::size_t i = 0; i < quality_.size(); ++i) quality_[i] = b_[8 + i];
    const auto frame = get_hrpt_frame(b_.subspan(kTelemetryOffset, kPodTelemetryBytes));
    for (std::size_t w = 0; w < frame.size(); ++w) words_[w + 1] = frame[w];

    std::int32_t year = 0, dayNo = 0, msecs = 0;
    float hours = 0.0f;
    parse_date_time(b_, 3, year, dayNo, hours, msecs, s_.little_endian, kRoutine);
    d_.year(L_) = year;
    d_.dayNo(L_) = dayNo;
    d_.hours(L_) = hours;
    d_.UTC_msecs(L_) = msecs;
    AvhrrTime t;
    t.year = year;
    parse_dayno(t, dayNo, d_.month(L_), d_.day(L_));
    d_.time(L_) = get_date_time(year, dayNo, hours, s_.time_yearstart);
}

// Steps up to the calibration gate; false when the line has ended.
bool PodLine::quality_gates()
{
    std::array<std::int16_t, 7> top{};
    for (std::size_t w = 0; w < top.size(); ++w) top[w] = static_cast<std::int16_t>(words_[w + 1]);
    const bool frame = checktopv1(quality_, MinorFrameWords(top));
    // Navigation also counts as bad when the record does not report exactly 51 anchors, since the
    // parser always reads 51.
    const bool nav = checknavigationv1(quality_) || b_[kAnchorCountOffset] != kAnchorCount;
    const bool timeBad = checktimev1(quality_);
    // Besides the verdict, this call sets the three solar contamination flags.
    const bool calBad = checkcalibrationv1(quality_, s_.validsbbc, solar3_, solar4_, solar5_);

    const LineGates g = frame_time_navigation_gates(s_, d_, L_, rc_, frame, timeBad, nav, printEvery_);
    // An ended line stops the record here, before navigation or calibration.
    if (g.ended) return false;
    problem_ = g.problem;
    navSkipped_ = g.navSkipped;

    // Navigation is computed even on lines that will then stop at the navigation-only or
    // calibration gate.
    if (!navSkipped_) navigation();

    if (navOnly_) {
        end_quality_problems(s_, d_, L_);
        // The calibration of a navigation-only line is never read: its per-pixel values
        // get their fills so that no element of a started line is left undefined.
        blank_line_earth_view(d_, L_, s_.ndata);
        d_.filled = true;
        return false;
    }

    if (calBad) {
        quality_message(s_, d_, 4, L_, printEvery_);
        problem_ = true;
        // With keepBadCalibration nonzero, a bad-calibration line goes on with problem_ set.
        // end_quality_problems is then not called for it.
        if (rc_.keepBadCalibration == 0) {
            blank_calibration();
            return false;
        }
    }
    if (!problem_) end_quality_problems(s_, d_, L_);
    return true;
}

void PodLine::navigation()
{
    std::array<float, kAnchors> sol{}, lat{}, lon{};
    // Only GAC records carry the decimals of the solar zenith angles.
    const std::optional<std::int32_t> decimals =
        s_.ndata == kPixelsGac ? std::optional<std::int32_t>(kDecimalOffsetGac) : std::nullopt;
    for (std::int32_t i = 0; i < kAnchors; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // The anchor index is passed from 1. For a full-resolution record the decimals argument is
        // empty.
        sol[k] = get_solar_angle(b_, kSolzaOffset, decimals, i + 1, s_.validsolzadecimal);
        lat[k] = static_cast<float>(s16(kAnchorLatOffset + 4 * i)) * kAnchorScale;
        lon[k] = static_cast<float>(s16(kAnchorLatOffset + 2 + 4 * i)) * kAnchorScale;
    }
    // Any data kind other than 1 is navigated as full resolution.
    const std::int32_t kind = kind_ == 1 ? 1 : 2;
    const auto n = static_cast<std::size_t>(s_.ndata);
    interpolatedata(sol, std::span<float>(&d_.solZA(1, L_), n), kind, s_.scanAngles);
    float* outLon = &d_.Lon(1, L_);
    float* outLat = &d_.Lat(1, L_);
    interpolatelonlat(lon, lat, std::span<float>(outLon, n), std::span<float>(outLat, n), kind, s_.scanAngles);
    // The sub-satellite point: pixel ndata / 2 (1-based).
    const std::size_t c = n / 2 - 1;
    const float subLon = outLon[c], subLat = outLat[c];
    float* satZA = &d_.satZA(1, L_);
    // Zenith angles come from each pixel and the sub-satellite point. POD has no azimuth, so relAz
    // gets the fill.
    for (std::size_t p = 0; p < n; ++p) satZA[p] = get_satellite_za(outLon[p], outLat[p], subLon, subLat);
    fill_pixels(d_.relAz, kFillReal);
}

void PodLine::coefficients()
{
    d_.orig_solar_contamination_3B(L_) = solar3_ ? kTrue : kFalse;
    d_.orig_solar_contamination_4(L_) = solar4_ ? kTrue : kFalse;
    d_.orig_solar_contamination_5(L_) = solar5_ ? kTrue : kFalse;
    for (std::int32_t k = 0; k < 5; ++k) {
        // The five channels' slope and intercept pairs take 8 bytes each, in bytes 12 to 51. The
        // slope comes first.
        slope_[static_cast<std::size_t>(k)] = static_cast<float>(s32(12 + 8 * k)) * kSlopeScale;
        intercept_[static_cast<std::size_t>(k)] = static_cast<float>(s32(16 + 8 * k)) * kInterceptScale;
    }
    d_.calib1(1, L_) = intercept_[0];
    d_.calib1(2, L_) = slope_[0];
    d_.calib2(1, L_) = intercept_[1];
    d_.calib2(2, L_) = slope_[1];
    // The record has no third coefficient: 0, so that the linear calibration stands.
    std::size_t k = 2;
    // k continues at 2, so channels 3, 4 and 5 take coefficients 3 to 5.
    for (auto* c : {&d_.calib3, &d_.calib4, &d_.calib5}) {
        (*c)(1, L_) = intercept_[k];
        (*c)(2, L_) = slope_[k];
        (*c)(3, L_) = 0.0f;
        ++k;
    }
    d_.satelliteAltitude(L_) = kAltitude;
}

void PodLine::earth_view()
{
    // An earth view is only calibrated when navigation ran and badCalibration was cleared in run.
    if (navSkipped_ || d_.badCalibration(L_) != kFalse) {
        blank_line_earth_view(d_, L_, s_.ndata);
        return;
    }
    // Two spare elements leave room for the last packed word.
    std::array<std::uint16_t, kSamplesFull + 2> samples;
    unpack_samples(b_.data() + kPodEarthViewOffset, s_.ndata_counts, samples.data());

    const float s1 = slope_[0], i1 = intercept_[0], s2 = slope_[1], i2 = intercept_[1];
    const float s3 = slope_[2], i3 = intercept_[2], s4 = slope_[3], i4 = intercept_[3];
    const float s5 = slope_[4], i5 = intercept_[4];
    const auto& nl = h_.nonlinearityCoefs;
    // Row 1 of each column is the constant term of the nonlinearity correction. A zero constant
    // means the channel has no correction.
    const float a0 = nl(1, 1), a1 = nl(2, 1);
    const float b0 = nl(1, 2), b1 = nl(2, 2), b2 = nl(3, 2);
    const float g0 = nl(1, 3), g1 = nl(2, 3), g2 = nl(3, 3);
    const std::int32_t nr = h_.nTempRanges;
    // Example: with slope 0.1, intercept -3 and a count of 50, v is 2.0 and the result is 0.02.
    // Negative values become 0 before scaling.
    auto reflectance = [](float c, float s, float i) {
        float v = s * c + i;
        if (v < 0.0f) v = 0.0f;
        return v * 0.01f;
    };
    // A radiance that is not positive has no brightness temperature: the fill value.
    auto temperature = [&](float r, const hesk::List<float, 4>& nu) {
        return r > 0.0f ? convertbtold(r, nr, h_.rangeLowT, h_.rangeHighT, nu) : kFillReal;
    };
    // Channels 4 and 5: the radiance, its nonlinearity correction where the satellite
    // has one, else the table correction of the temperature.
    auto thermal = [&](float c, float s, float i, float k0, float k1, float k2, std::int32_t ch,
                       const hesk::List<float, 4>& nu) {
        float r = s * c + i;
        // With k0 = 5.01, k1 = 0.91159 and r = 100, this gives 5.01 + 91.159 + 0.000382 * 10000,
        // which is about 99.99.
        if (k0 != 0.0f) r = k0 + k1 * r + k2 * r * r;
        if (keepRadiances_) return r;
        const float t = temperature(r, nu);
        // The table correction applies only when there is no nonlinearity constant and the
        // temperature is not the fill value.
        return k0 == 0.0f && t != kFillReal ? correctbt_table(ch, t, tIct_, h_) : t;
    };

    const std::int32_t L = L_;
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
    if (skipInfrared_) {
        // Channels 3 to 5 are left out: their values get the fill.
        for (auto* a : {&d_.Counts3, &d_.Counts4, &d_.Counts5, &d_.array3A, &d_.array3B, &d_.array4, &d_.array5})
            fill_pixels(*a, kFillReal);
    }
    for (std::int32_t p = 0; p < s_.ndata; ++p) {
        // Samples are interleaved five per pixel: channels 1 to 5 in order.
        const std::uint16_t* c = &samples[static_cast<std::size_t>(5 * p)];
        const float C1 = c[0], C2 = c[1], C3 = c[2], C4 = c[3], C5 = c[4];
        counts1[p] = C1;
        out1[p] = reflectance(C1, s1, i1);
        counts2[p] = C2;
        out2[p] = reflectance(C2, s2, i2);
        if (skipInfrared_) continue;

        counts3[p] = C3;
        float r3 = s3 * C3 + i3;
        // Channel 3's correction is linear only. Its quadratic term is never read.
        if (a0 != 0.0f) r3 = a0 + a1 * r3;
        out3B[p] = keepRadiances_ ? r3 : temperature(r3, h_.centralWavenumber3);
        // POD has no channel 3A, so every pixel gets the fill value there.
        out3A[p] = kFillReal;

        counts4[p] = C4;
        out4[p] = thermal(C4, s4, i4, b0, b1, b2, 4, h_.centralWavenumber4);
        if (fiveChannel_) {
            counts5[p] = C5;
            out5[p] = thermal(C5, s5, i5, g0, g1, g2, 5, h_.centralWavenumber5);
        } else {
            counts5[p] = kFillReal;
            out5[p] = kFillReal;
        }
    }
}

void PodLine::run()
{
    setup();
    head();
    if (!quality_gates()) return;
    coefficients();
    // Words 18 to 20 are frame elements 17 to 19. A failed PRT step blanks the line's calibration.
    if (!prt_cycle_step(s_, h_, static_cast<float>(words_[18]), static_cast<float>(words_[19]),
                        static_cast<float>(words_[20]), kRoutine)) {
        blank_calibration();
        return;
    }
    tIct_ = store_prt_temperatures(s_, d_, L_);
    // If storing the calibration views fails, the line ends with no earth view, and filled is not
    // set here.
    if (!store_calibration_views(d_, L_, words_, false)) return;
    // With removeSolar_, any solar contamination keeps the calibration bad, so earth_view blanks
    // the line.
    d_.badCalibration(L_) = (removeSolar_ && (solar3_ || solar4_ || solar5_)) ? kTrue : kFalse;
    earth_view();
    d_.filled = true;
}

}  // namespace

// Unpacks the 140-byte block into 3 * 35 samples, which is three for each four-byte word. Only the
// first kPodFrameWords are kept, narrowed to 16 bits.
std::array<std::int16_t, kPodFrameWords> get_hrpt_frame(ByteBuffer telemetry)
{
    if (telemetry.size() < static_cast<std::size_t>(kPodTelemetryBytes))
        out_error("Telemetry block shorter than 140 bytes", "Get_HRPT_Frame", kSource, 1,
                  std::to_string(telemetry.size()));
    std::array<std::uint16_t, 3 * 35> unpacked{};
    unpack_samples(telemetry.data(), kPodTelemetryBytes / 4, unpacked.data());
    std::array<std::int16_t, kPodFrameWords> words{};
    for (std::size_t w = 0; w < words.size(); ++w) words[w] = static_cast<std::int16_t>(unpacked[w]);
    return words;
}

void parse_recordv1(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
                    std::int32_t recordSize, ByteBuffer record, AvhrrScanData& outData,
                    const AvhrrReadControl& readControl, std::int32_t keepRadiances, std::int32_t fiveChannel,
                    std::optional<std::int32_t> skipInfrared, bool navigationOnly,
                    std::optional<std::int32_t> printEveryLine, std::optional<std::int32_t> removeSolarContaminatedLines,
                    ReaderState& state)
{
    // The record is cut to recordSize, clamped at 0. For example, a recordSize of 4000 on a
    // 3220-byte buffer keeps 3220 bytes. A negative size leaves an empty record, which setup
    // refuses.
    const ByteBuffer bytes = record.first(std::min(record.size(), static_cast<std::size_t>(std::max(recordSize, 0))));
    // A temporary parser handles this one record. Absent optional flags count as 0.
    PodLine(header, dataKind, line, bytes, outData, readControl, keepRadiances, fiveChannel,
            skipInfrared.value_or(0) != 0, navigationOnly, printEveryLine.value_or(0) != 0,
            removeSolarContaminatedLines.value_or(0) != 0, state)
        .run();
}

}  // namespace VOND_LoadAVHRRLevel1B
