// The AVHRR Level 1B reader: one orbit file read into the scan-line record
// AvhrrScanData, then recalibrated and handed to the imagery record.
//
// What is here so far:
// - the module's own messages (out_error, out_warning, check_ios): three lines on
//   standard output; an error ends the run with status 1 through hesk::RunStop;
// - big-endian fields and text taken from a header or record buffer at fixed offsets,
//   every read checked against the buffer's length (a read past its end is an error
//   naming the calling routine);
// - the packed times and codes of the older headers and lines and of HRPT frames, the
//   seconds since the base year of a line's date, the great-circle distance;
// - the scan-line record and its store: allocation for 20000 lines, growth in steps
//   of lines, trim to the lines kept, release; the grow and trim of one array of
//   each kind;
// - the conversions between radiance and brightness temperature, the housekeeping
//   telemetry polynomials and the CLAVR cloud flags of a line;
// - the KLM scan-line records (versions 1 to 5), the older POD layout (data-set header,
//   the satellites' built-in calibration constants, scan-line records), the driver
//   load_imagery that reads one orbit file, and the hand-over copy_to_img of the orbit
//   to the imagery record the pixel chain reads;
// - the infrared recalibration of a whole orbit with its earthshine correction, the
//   copy of the store to a caller and the tie-point grid of a GAC orbit.
//
// State: what the reader keeps between its routines (byte-order flag, base year,
// pixels per line, the module's own store) is one ReaderState owned by the caller of
// the reader and passed by reference; nothing lives at namespace scope.
//
// Memory: the store is sized for 20000 lines at once (about 3 GB of per-pixel arrays
// at 2048 pixels per line). Its per-pixel arrays are allocated without writing their
// elements, so lines that are never read cost no memory; the parsers write every
// field of each line they start before anything reads it. The per-line arrays
// (times, calibration views, housekeeping, flags) are small and get their fill
// values at allocation and growth, so none of their elements is ever undefined.
// Grow and trim copy only the lines that stay.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskBinaryIO.hpp"

namespace VOND_LoadAVHRRLevel1B {

// Source name the module's messages carry.
inline constexpr std::string_view kSource = "VOND_LoadAVHRRLevel1B";

// Fill values of the scan-line store.
inline constexpr float kFillReal = -1e30f;        // a missing 32-bit real (bit pattern F149F2CA)
inline constexpr double kFillTime = -1e300;       // a missing per-line time
inline constexpr std::int32_t kFillInt = -32768;  // a missing date field, millisecond or view sample
inline constexpr float kFillGrownLatLon = -999.0f;  // Lat and Lon of lines a grow added
inline constexpr std::int32_t kTrue = 1;          // logicals of the per-line arrays
inline constexpr std::int32_t kFalse = 0;

// Lines the store is allocated for and grows by.
inline constexpr std::int32_t kStoreLines = 20000;

// Milliseconds of the day to hours: the single-precision value of 1/3600000.
inline constexpr float kMsecToHours = 2.777778e-7f;

// A header or record as read from the file.
using ByteBuffer = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------------
// Records

// The recalibration constants of one infrared channel of one instrument.
struct AvhrrCalibCoefficients {
    float nonlinearity = 0.0f;
    float bb_factor_correction = 0.0f;
    float central_wavenumber = 0.0f;
    float band_corr_a = 0.0f;
    float band_corr_b = 0.0f;
    float radiance_offset = 0.0f;
    float bb_radiance_offset = 0.0f;
    float orbit_temp_offset = 0.0f;
    float orbit_temp_slope = 0.0f;
};

// One orbit as scan lines. P = nelem pixels per line, L = arraySize lines. Per-line
// arrays have the line as their (last) index, per-pixel arrays are (pixel, line),
// the calibration arrays (sample or coefficient, line); all indexed from 1. Logicals
// inside arrays are int32 (1 true, 0 false). A new record holds no array.
struct AvhrrScanData {
    // Head
    std::int32_t isGAC = 0;
    bool filled = false;
    std::int32_t AVHRR_No = 0;
    std::int32_t nelem = 0;
    std::int32_t arraySize = 0;
    std::int32_t start_valid = 0;
    std::int32_t end_valid = 0;
    float orbital_temperature = 0.0f;

    // Base arrays (71)
    hesk::Array<std::int32_t, 1> scanLineNumber;
    hesk::Array<std::int32_t, 1> badTime, badNavigation, badCalibration;  // logicals
    hesk::Array<float, 2> Lon, Lat, satZA, solZA, relAz;                  // P x L, degrees
    hesk::Array<float, 2> Counts1, Counts2, Counts3, Counts4, Counts5;    // P x L
    hesk::Array<float, 2> array1, array2, array3A, array3B, array4, array5;  // P x L
    hesk::Array<std::int32_t, 1> year, month, day, dayNo;
    hesk::Array<float, 1> hours;
    hesk::Array<std::int32_t, 1> UTC_msecs;
    hesk::Array<double, 1> time;
    hesk::Array<float, 1> prt1, prt2, prt3, prt4;
    hesk::Array<float, 1> bb3, bb4, bb5;
    hesk::Array<float, 1> sp3, sp4, sp5;
    hesk::Array<std::int32_t, 2> bbodyFilter3, bbodyFilter4, bbodyFilter5;  // 10 x L
    hesk::Array<std::int32_t, 2> spaceFilter3, spaceFilter4, spaceFilter5;  // 10 x L
    hesk::Array<float, 1> patch, patchExtended, Radiator, Cooler, a_d_conv, motor;
    hesk::Array<float, 1> electronics, baseplate;
    hesk::Array<float, 1> motorCurrent;
    hesk::Array<float, 2> calib1, calib1_2;  // 2 x L
    hesk::Array<float, 1> calib1_intercept;
    hesk::Array<float, 2> calib2, calib2_2;  // 2 x L
    hesk::Array<float, 1> calib2_intercept;
    hesk::Array<float, 2> calib3A, calib3A_2;  // 2 x L
    hesk::Array<float, 1> calib3A_intercept;
    hesk::Array<float, 2> calib3, calib4, calib5;  // 3 x L
    std::int32_t clavr_present = 0;
    hesk::Array<std::int16_t, 2> clavr_mask;  // P x L
    std::int32_t clavrx_present = 0;
    hesk::Array<std::int32_t, 2> clavrx_mask, clavrx_prb;  // P x L
    hesk::Array<std::int32_t, 1> orig_solar_contamination_3B, orig_solar_contamination_4,
        orig_solar_contamination_5;  // logicals

    // Recalibration arrays (25) and results
    bool recalibrated = false;
    hesk::Array<float, 2> new_calib3, new_calib4, new_calib5;  // 3 x L
    hesk::Array<float, 1> smoothPrt1, smoothPrt2, smoothPrt3, smoothPrt4;
    hesk::Array<float, 1> smoothPrt;
    hesk::Array<float, 1> smoothBB3, smoothBB4, smoothBB5;
    hesk::Array<float, 1> smoothSp3, smoothSp4, smoothSp5;
    hesk::Array<std::int32_t, 1> Interpolated;  // logicals
    bool solar_correction = false;
    hesk::Array<std::int32_t, 1> solar_contamination_3B, solar_contamination_4, solar_contamination_5;  // logicals
    hesk::Array<std::int32_t, 1> moon_contamination;                                                 // logicals
    hesk::Array<float, 2> new_array3B, new_array4, new_array5;  // P x L
    AvhrrCalibCoefficients recal_coefs3, recal_coefs4, recal_coefs5;
    float solar_fit_rms3 = 0.0f, solar_fit_rms4 = 0.0f, solar_fit_rms5 = 0.0f;
    hesk::Array<float, 2> new_array3B_error, new_array4_error, new_array5_error;  // P x L
    float earthshine_eta = 0.0f;
    std::array<float, 3> solar_fit_coefs3{}, solar_fit_coefs4{}, solar_fit_coefs5{};
    float solar_fit_maxdev3 = 0.0f, solar_fit_maxdev4 = 0.0f, solar_fit_maxdev5 = 0.0f;

    // Last in the record
    std::int32_t altitude_present = 0;
    hesk::Array<float, 1> satelliteAltitude;  // km; a base array
};

// =================================================================================
// Format detection, data-set headers, quality checks and scan-line navigation:
// records. (Their operations are declared in the section of the same name below.)
// =================================================================================

// The optional 512-byte archive text header in front of the data set, and the bounds
// a record size taken from it must lie within: the header readers take fields up to
// byte 808 of a record, and no record of the format is longer than 64 KiB.
inline constexpr std::int32_t kArchiveHeaderSize = 512;
inline constexpr std::int32_t kMinRecordSize = 808;
inline constexpr std::int32_t kMaxRecordSize = 65536;

// Record sizes of the layouts without archive header.
inline constexpr std::int32_t kKlmRecordFull = 15872;  // LAC, HRPT, FRAC
inline constexpr std::int32_t kKlmRecordGac = 4608;
inline constexpr std::int32_t kPodRecordFull = 14800;  // LAC, HRPT
inline constexpr std::int32_t kPodRecordGac = 3220;
// Bytes of a KLM record the scan-line parser reads, by data kind.
inline constexpr std::int32_t kKlmLineBytesGac = 4160;
inline constexpr std::int32_t kKlmLineBytesFull = 15496;  // LAC, FRAC

// The time of one end of an orbit. month and day are 0 when dayNo is beyond the year.
struct AvhrrTime {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t dayNo = 0;
    std::int32_t msecs = 0;  // milliseconds of the day, UTC
};

// One orbit's calibration constants. Indices count from 1; where a dimension holds
// coefficients of powers 0, 1, ... the coefficient of power k is at index k + 1.
// The KLM header readers fill irConstants, solarIrradiance, equivalentWidth, prtCoefs
// and telemetryCoefs; the POD reader fills the others (and the visible channels and
// PRT powers 0 to 4). A field the file's layout does not fill stays 0.
struct AvhrrHeaderData {
    hesk::Table2<float, 3, 3> irConstants;       // (channel 3B, 4, 5; 1 wavenumber, 2 A, 3 B)
    hesk::List<float, 3> solarIrradiance;        // channels 1, 2, 3A (W m-2)
    hesk::List<float, 3> equivalentWidth;        // channels 1, 2, 3A (um)
    std::int8_t nTempRanges = 0;
    hesk::List<float, 4> rangeLowT, rangeHighT;  // K
    hesk::List<float, 4> centralWavenumber3, centralWavenumber4, centralWavenumber5;
    hesk::List<float, 3> spaceRadiance;          // channels 3B, 4, 5
    hesk::Table2<float, 3, 3> nonlinearityCoefs;  // (coefficient b0..b2; channel 3B, 4, 5)
    hesk::Table2<float, 4, 6> prtCoefs;           // (PRT 1..4; power 0..5)
    hesk::Table2<float, 6, 10> telemetryCoefs;    // (coefficient 0..5; item 1..10)
    std::int32_t nIctTemps = 0;
    std::int32_t nSceneTemps = 0;
    hesk::List<float, 14> sceneTemps;             // K
    hesk::List<float, 4> ictTemps;                // deg C
    hesk::Table2<float, 14, 4> btCorrection4, btCorrection5;  // (scene row; ICT column), K
};

// The six coefficients of one telemetry item, powers 0 to 5, for the telemetry
// polynomials (converttemperaturev3 and the others).
inline std::span<const float, 6> telemetry_item(const AvhrrHeaderData& h, int item)
{
    return std::span<const float, 6>(&h.telemetryCoefs(1, item), 6);
}

// Scan-line navigation: the scan angle (radians) of every anchor and every pixel.
inline constexpr std::int32_t kAnchors = 51;
inline constexpr std::int32_t kPixelsGac = 409;
inline constexpr std::int32_t kPixelsFull = 2048;
// Packed earth-view words of a line (three 10-bit samples a word) and the samples of a
// full-resolution line (five channels).
inline constexpr std::int32_t kWordsGac = 682;
inline constexpr std::int32_t kWordsFull = 3414;
inline constexpr std::int32_t kSamplesFull = 5 * kPixelsFull;
inline constexpr float kScanStep = 0.0009442231f;    // from one full-resolution sample to the next
inline constexpr float kStartAngle = -0.9664123f;    // of the first full-resolution sample

// The angle tables of the scan-line navigation. Built by setupscanangles for a data
// kind and rebuilt whenever it differs from the last build, so orbits of different
// kinds read through one record are each navigated with their own angles.
struct ScanAngleTables {
    hesk::List<float, kAnchors> scananglein;
    hesk::List<float, kPixelsFull> scanangle;  // GAC uses elements 1 to 409 only
    bool scananglesetup = false;
    std::int32_t dataKind = 0;  // of the last build
    // Per pixel of the built kind, what the interpolation of a line needs that does not
    // depend on the line: the first anchor (from 0) of the pixel's five-anchor window,
    // the anchor (from 0) whose angle the pixel's equals (-1 when none), and the five
    // Lagrange weights, formed exactly as dointerp forms them.
    hesk::List<std::int32_t, kPixelsFull> window;
    hesk::List<std::int32_t, kPixelsFull> node;
    hesk::Table2<float, 5, kPixelsFull> weight;
};

// The date rules of one orbit date.
struct DateRules {
    bool badDay = false;             // a listed bad day of the instrument
    bool validSolzaDecimal = false;  // POD solar-zenith decimals usable (after 1992-10-21)
    bool validSbbc = false;          // POD SBBC quality flags usable (after 1994-11-15)
};

// =================================================================================
// End of the records of format detection, headers, quality checks and navigation
// =================================================================================

// What the reader keeps between its routines during one read.
struct ReaderState {
    // 1 when the host stores integers least significant byte first; set from the host
    // at the start of every read (set_big_little_endian).
    std::int32_t little_endian = 0;
    // Year whose 1 January 00:00 UTC is time zero of the per-line time: 1975 or 2000.
    std::int32_t time_yearstart = 1975;
    // Pixels and packed sample words per line of the orbit being read.
    std::int32_t ndata = 0;
    std::int32_t ndata_counts = 0;
    // 0 until the first scan line of a read has been parsed.
    std::int32_t avhrr_setup = 0;
    // Lines the store is first made for: the scan lines the data-set header announces
    // (at most 20000), so that a short orbit does not reserve 20000 lines.
    std::int32_t store_lines = kStoreLines;
    // The store read into when the caller passes no record of its own or asks for a copy.
    AvhrrScanData outdatastore;

    // Orbit times as the data-set header states them, and the date rules applied to
    // both (set once per file before the first scan line).
    AvhrrTime start_time;
    AvhrrTime end_time;
    std::int32_t badday = 0;
    std::int32_t validsolzadecimal = 0;
    std::int32_t validsbbc = 0;
    // Navigation angle tables; kept between reads and rebuilt when the kind changes.
    ScanAngleTables scanAngles;

    // The scan-line parsers' state, reset by the driver at the start of every file.
    // usel1bclock is 1 for every file the driver reads (the version-2 parser's
    // alternative navigation path is never taken).
    std::int32_t usel1bclock = 1;
    // Once-per-run-of-problem-lines flags of the quality messages (1 to 10).
    std::array<std::int32_t, 10> printonce{};
    // PRT cycle: -1 waiting for a reset line, 1 to 4 the position of the next reading,
    // 5 or more a cycle that ran past four readings.
    std::int32_t prtnumber = -1;
    // PRT (1 to 4) whose reading arrives on the j-th reading line after a reset line.
    std::array<std::int32_t, 4> prtrotate{1, 2, 3, 4};
    // Mean PRT reading (counts) of the current and the previous cycle by position, and
    // the latest temperature (K) of PRT 1 to 4.
    std::array<float, 4> prtcountsstore{};
    std::array<float, 4> prtcountsprevstore{};
    std::array<float, 4> storedprttemp{};
};

// The five switches that decide which quality problems leave a line in the orbit.
struct AvhrrReadControl {
    std::int32_t keepFrameErrors = 0;
    std::int32_t keepBadNavigation = 1;
    std::int32_t usePotentiallyBadNavigation = 0;
    std::int32_t keepTimeErrors = 1;
    std::int32_t keepBadCalibration = 0;
};

// =================================================================================
// Format detection, data-set headers, quality checks and scan-line navigation
// =================================================================================

// ---- Format detection -----------------------------------------------------------
// Tells the layout and record size of the orbit file open on `unit` (positioned at its
// first byte) from its first 512 bytes: an archive header (byte 21 'A', 'S' or 'N';
// 10 bits per sample, format name "VOND Level 1b v", version 2 to 5, record size
// within kMinRecordSize..kMaxRecordSize) leaves the file at byte 512; otherwise the
// KLM site codes "CMS", "DSS", "WLP", "UKM" or else the POD layout decide, and the
// file goes back to byte 0. formatVersion: 0 (POD of spacecraft 1 before 1991), 1 POD,
// 2 KLM versions 1 and 2, 3 KLM versions 3 and 4, 5 KLM version 5. Every refusal stops
// the run (Check_Header) naming the file.
void check_header(hesk::bin::HostStreamReader& unit, std::int32_t& formatVersion, std::int32_t& recordSize,
                  std::int32_t little_endian);
// For the driver, once the header reader has given the data kind: a KLM record size
// (formatVersion 2, 3, 5; an archive header may set any) below what the scan-line
// parser of that kind reads stops the run (Load_Imagery) naming the file. POD sizes
// never come from an archive header and are not examined.
void check_record_size(std::int32_t formatVersion, std::int32_t dataKind, std::int32_t recordSize,
                       const std::string& path);

// ---- Data-set headers -------------------------------------------------------------
// Month and day of the month of day dayNo of time.year; both 0 when dayNo lies outside
// the year.
void parse_dayno(const AvhrrTime& time, std::int32_t dayNo, std::int32_t& month, std::int32_t& day);

// "Start Time 2001-01-23:  1.50000": the label, the date and the hour of the day in 8
// characters with 5 decimals, as the header readers print an orbit time.
std::string time_line(std::string_view label, const AvhrrTime& t);

// KLM data-set header of format versions 3 to 5 (v3) or 1 and 2 (v2), read from `unit`
// (positioned at the header) as one record of recordSize bytes: fills `header`,
// dataKind (1 GAC, 2 LAC or FRAC), avhrrNumber (15 to 19, -1 MetOp-A), headerLineCount
// and state.start_time, state.end_time; prints the data type, the two times and the
// instrument. v3 skips the further header records the header announces. Leaves the
// file at the first scan line. Refusals stop the run naming the file.
void read_data_headerv3(hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header, std::int32_t& dataKind,
                        std::int32_t recordSize, std::int32_t& avhrrNumber, std::int32_t& headerLineCount,
                        ReaderState& state);
void read_data_headerv2(hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header, std::int32_t& dataKind,
                        std::int32_t recordSize, std::int32_t& avhrrNumber, std::int32_t& headerLineCount,
                        ReaderState& state);

// ---- Quality checks and bad days --------------------------------------------------
// Date rules of one orbit date for the instrument avhrrNumber.
DateRules checkdate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t avhrrNumber);
// The rules applied to state.start_time and state.end_time: badday when either date is
// a bad day; validsolzadecimal and validsbbc only when both dates give them.
void apply_date_rules(ReaderState& state, std::int32_t avhrrNumber);

// POD line checks. The quality word is the record's 4 bytes in file order (bits 31-24
// first); the minor-frame words are the first seven 10-bit telemetry words.
using PodQualityWord = std::array<std::uint8_t, 4>;
using MinorFrameWords = std::span<const std::int16_t, 7>;
bool checktopv1(const PodQualityWord& quality, MinorFrameWords words);
bool checknavigationv1(const PodQualityWord& quality);
bool checktimev1(const PodQualityWord& quality);
// Sets the three channel flags false; without a calibration problem and with validsbbc
// non-zero they take the SBBC bits 18, 17, 16.
bool checkcalibrationv1(const PodQualityWord& quality, std::int32_t validsbbc, bool& channel3, bool& channel4,
                        bool& channel5);

// KLM line checks (quality word at offset 24, problem codes at 29, 30, 31, frame-sync
// error count at 38, navigation status at 312, minor-frame words from 1056).
bool checktopv2_v3(std::int32_t quality, MinorFrameWords words, std::int32_t frameSyncErrors);
bool checknavigationv2_v3(std::int32_t quality, std::int32_t timeProblem, std::int32_t earthLocationProblem,
                          std::int32_t navigationStatus, std::int32_t avhrrNumber);
bool checknavigationv3(std::int32_t quality, std::int32_t timeProblem, std::int32_t earthLocationProblem,
                       std::int32_t navigationStatus, std::int32_t avhrrNumber);
bool checktimev2_v3(std::int32_t quality, std::int32_t timeProblem);
// Sets the three channel flags false; without a calibration problem they tell the
// solar contamination of channels 3B, 4, 5 from quality bits 7-6, 5-4, 3-2.
bool checkcalibrationv2_v3(std::int32_t quality, std::int32_t calibrationProblem, bool& channel3B, bool& channel4,
                           bool& channel5);

// Fill values into one group of line `line` of the store: time; navigation; the
// calibration, counts, calibrated values and CLAVR flags; all three. scanLineNumber,
// the three line flags, motorCurrent and satelliteAltitude are left alone. A line
// outside the store stops the run.
void set_time_bad(AvhrrScanData& outData, std::int32_t line);
void set_nav_bad(AvhrrScanData& outData, std::int32_t line);
void set_calib_bad(AvhrrScanData& outData, std::int32_t line);
void set_outdata_bad(AvhrrScanData& outData, std::int32_t line);

// ---- Scan-line navigation ---------------------------------------------------------
// Builds the tables for dataKind (1 GAC, other full resolution), unless they were last
// built for it. Every instrument (avhrrNumber) scans alike: the tables do not depend on it.
void setupscanangles(std::int32_t dataKind, std::int32_t avhrrNumber, ScanAngleTables& tables);
// Value of one field at every pixel of a line from its 51 anchors (wrapped once into
// -180..180 in place): 409 pixels for dataKind 1, 2048 for 2, nothing for any other
// kind. Refused: tables not built, or built for the other kind; `out` too short.
void interpolatedata(std::span<float, kAnchors> anchors, std::span<float> out, std::int32_t dataKind,
                     const ScanAngleTables& tables);
// The value at one pixel from the five-anchor window of its data kind, and from the
// window of anchors s + 1 to s + 5 (s 0 to 46).
float dointerp_gac(std::int32_t pixel, std::span<const float, kAnchors> anchors, const ScanAngleTables& tables);
float dointerp_lac(std::int32_t pixel, std::span<const float, kAnchors> anchors, const ScanAngleTables& tables);
float dointerp(std::int32_t pixel, std::span<const float, kAnchors> anchors, std::int32_t s,
               const ScanAngleTables& tables);
// Longitude (0 to 360) and latitude (-90 to 90) of every pixel from the anchors'
// through points on the unit sphere.
void interpolatelonlat(std::span<const float, kAnchors> lon, std::span<const float, kAnchors> lat,
                       std::span<float> outLon, std::span<float> outLat, std::int32_t dataKind,
                       const ScanAngleTables& tables);

// =================================================================================
// End of format detection, data-set headers, quality checks and navigation
// =================================================================================

// ---------------------------------------------------------------------------------
// Messages. Trailing blanks of every text argument are dropped. The three lines:
//   "  ERROR: <message>[ <detail>]"   (detail only when withDetail is non-zero)
//   "          SUBROUTINE <routine>"
//   "          CODE - <source>"
// out_error then ends the run with status 1; out_warning writes " WARNING: " in place
// of " ERROR: " and returns. check_ios calls out_error when status is non-zero.
[[noreturn]] void out_error(std::string_view message, std::string_view routine, std::string_view source,
                            std::int32_t withDetail, std::string_view detail);
void out_warning(std::string_view message, std::string_view routine, std::string_view source,
                 std::int32_t withDetail, std::string_view detail);
void check_ios(std::int32_t status, std::string_view message, std::string_view routine, std::string_view source,
               std::int32_t withDetail, std::string_view detail);

// ---------------------------------------------------------------------------------
// Byte order and big-endian fields. Offsets count from 0. With little_endian 1 the
// bytes are reversed into the host integer, with 0 copied in file order: the value is
// the big-endian reading when the flag matches the host. A field that does not lie
// wholly inside the buffer stops the run naming `routine`.

// True when the host stores the 16-bit integer 1 with a zero first byte.
constexpr bool big_endian() { return std::endian::native == std::endian::big; }
// little_endian := 1 when the host is not big-endian, else 0.
void set_big_little_endian(ReaderState& state);

std::int16_t header2short(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian, std::string_view routine);
// The same word read unsigned, 0 to 65535.
std::int32_t header2ushort(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian,
                           std::string_view routine);
std::int32_t header2int(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian, std::string_view routine);
// Characters 1 to count of text become the bytes offset to offset + count - 1 (the text
// is lengthened with blanks when shorter than count); the rest of text is kept. A count
// of 0 or less changes nothing.
void convert_int1_string(std::int32_t offset, std::int32_t count, ByteBuffer bytes, std::string& text,
                         std::string_view routine);

// ---------------------------------------------------------------------------------
// Packed times and codes

// Data type of a data-set header's second byte: bits 6 to 4, 0 to 7.
std::int32_t parse_data_type(std::uint8_t code);

// The 6-byte packed time code starting at the 1-based position: year (7 bits of the
// first byte, 70 to 127 giving 1970 to 2027, 0 to 69 giving 2000 to 2069), day of the
// year (low 9 bits of the first 16-bit word), milliseconds of the day (the next 32-bit
// word, unmasked) and hours = msecs x kMsecToHours.
void parse_date_time(ByteBuffer bytes, std::int32_t position, std::int32_t& year, std::int32_t& dayNo, float& hours,
                     std::int32_t& msecs, std::int32_t little_endian, std::string_view routine);

// An HRPT time code: four 10-bit frame words as stored in the host.
void parse_hrpt_day_time(const std::array<std::int16_t, 4>& words, std::int32_t& dayNo, std::int32_t& msecs);

// Seconds from 1 January 00:00 UTC of baseYear to the given day of year and hour of
// `year`; years before the base add no days.
double get_date_time(std::int32_t year, std::int32_t dayNo, float hours, std::int32_t baseYear);

// Great-circle distance in km on a sphere of radius 6400 km, angles in degrees.
void greatcircledistance(float lon1, float lat1, float lon2, float lat2, float& distance);

// ---------------------------------------------------------------------------------
// Grow and trim of one per-line array (the line is the last index). A grow adds
// `increment` lines after the old ones, filled with fillValue when one is given (left
// unwritten otherwise) and sets newSize to the new line extent; a trim keeps lines
// 1 to nLines, or first to last renumbered from 1. Both leave every bound at 1 and
// copy only the lines that stay. Refused through out_error, naming the member: an
// array not allocated, a negative increment, nLines above the line extent, a range
// with lines outside the array. A new extent of 0 or less leaves an array with no lines.

struct LineRange {
    std::int32_t first = 1;
    std::int32_t last = 0;
};

void reallocate_arrays_real2d(hesk::Array<float, 2>& inArray, std::int32_t increment, std::int32_t& newSize,
                              std::optional<float> fillValue = std::nullopt);
void reallocate_final_arrays_real2d(hesk::Array<float, 2>& inArray, std::int32_t nLines,
                                    std::optional<LineRange> lineRange = std::nullopt);
void reallocate_arrays_int_2d(hesk::Array<std::int32_t, 2>& inArray, std::int32_t increment, std::int32_t& newSize,
                              std::optional<std::int32_t> fillValue = std::nullopt);
void reallocate_final_arrays_int_2d(hesk::Array<std::int32_t, 2>& inArray, std::int32_t nLines,
                                    std::optional<LineRange> lineRange = std::nullopt);
void reallocate_arrays_int2_2d(hesk::Array<std::int16_t, 2>& inArray, std::int32_t increment, std::int32_t& newSize,
                               std::optional<std::int16_t> fillValue = std::nullopt);
void reallocate_final_arrays_int2_2d(hesk::Array<std::int16_t, 2>& inArray, std::int32_t nLines,
                                     std::optional<LineRange> lineRange = std::nullopt);
void reallocate_arrays_real1d(hesk::Array<float, 1>& inArray, std::int32_t increment, std::int32_t& newSize,
                              std::optional<float> fillValue = std::nullopt);
void reallocate_final_arrays_real1d(hesk::Array<float, 1>& inArray, std::int32_t nLines,
                                    std::optional<LineRange> lineRange = std::nullopt);
void reallocate_arrays_int1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t increment, std::int32_t& newSize,
                             std::optional<std::int32_t> fillValue = std::nullopt);
void reallocate_final_arrays_int1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t nLines,
                                   std::optional<LineRange> lineRange = std::nullopt);
void reallocate_arrays_logical1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t increment,
                                 std::int32_t& newSize, std::optional<bool> fillValue = std::nullopt);
void reallocate_final_arrays_logical1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t nLines,
                                       std::optional<LineRange> lineRange = std::nullopt);
void reallocate_arrays_double1d(hesk::Array<double, 1>& inArray, std::int32_t increment, std::int32_t& newSize,
                                std::optional<double> fillValue = std::nullopt);
void reallocate_final_arrays_double1d(hesk::Array<double, 1>& inArray, std::int32_t nLines,
                                      std::optional<LineRange> lineRange = std::nullopt);

// ---------------------------------------------------------------------------------
// The scan-line store

// What a base array holds per line, which decides its first extent.
enum class LineShape { Line, Pixel, Two, Three, Ten };
// Kind of a one-dimensional int32 array: a number or a logical.
enum class IntKind { Number, Logical };

// Values per line of a base array of the shape, with nelem pixels per line.
inline std::int64_t values_of_shape(LineShape shape, std::int32_t nelem)
{
    switch (shape) {
        case LineShape::Pixel:
            return nelem;
        case LineShape::Two:
            return 2;
        case LineShape::Three:
            return 3;
        case LineShape::Ten:
            return 10;
        case LineShape::Line:
            break;
    }
    return 1;
}

// Allocates a per-line array (perLine values on each of `lines` lines for a
// two-dimensional one) without writing its elements; false when memory runs out.
template <typename T, int Rank>
bool allocate_lines(hesk::Array<T, Rank>& a, std::int64_t perLine, std::int64_t lines)
{
    if constexpr (Rank == 2)
        return hesk::try_allocate_uninitialized(a, perLine, lines);
    else
        return hesk::try_allocate_uninitialized(a, lines);
}

// Calls f(array, name, shape, intKind, fillAtAllocation, fillAtGrow) for each of the
// 71 base arrays in handling order (the record's order, with motorCurrent right after
// motor and satelliteAltitude last). The fills are std::optional of the element type:
// per-line arrays get their missing value at allocation and at growth; the per-pixel
// arrays get none, except Lon and Lat, which a grow fills with -999.0.
template <typename Rec, typename F>
void visit_base_arrays(Rec& r, F&& f)
{
    using OF = std::optional<float>;
    using OI = std::optional<std::int32_t>;
    using OD = std::optional<double>;
    using OS = std::optional<std::int16_t>;
    const OF none_f;
    const OS none_s;
    const OI none_i;
    const OF miss_f{kFillReal};
    const OI miss_i{kFillInt};
    const OI true_l{kTrue};
    const OI false_l{kFalse};
    const OF grown_ll{kFillGrownLatLon};
    constexpr auto L = LineShape::Line, P = LineShape::Pixel, S2 = LineShape::Two, S3 = LineShape::Three,
                   S10 = LineShape::Ten;
    constexpr auto N = IntKind::Number, G = IntKind::Logical;

    f(r.scanLineNumber, "scanLineNumber", L, N, miss_i, miss_i);
    f(r.badTime, "badTime", L, G, true_l, true_l);
    f(r.badNavigation, "badNavigation", L, G, true_l, true_l);
    f(r.badCalibration, "badCalibration", L, G, true_l, true_l);
    f(r.Lon, "Lon", P, N, none_f, grown_ll);
    f(r.Lat, "Lat", P, N, none_f, grown_ll);
    f(r.satZA, "satZA", P, N, none_f, none_f);
    f(r.solZA, "solZA", P, N, none_f, none_f);
    f(r.relAz, "relAz", P, N, none_f, none_f);
    f(r.Counts1, "Counts1", P, N, none_f, none_f);
    f(r.Counts2, "Counts2", P, N, none_f, none_f);
    f(r.Counts3, "Counts3", P, N, none_f, none_f);
    f(r.Counts4, "Counts4", P, N, none_f, none_f);
    f(r.Counts5, "Counts5", P, N, none_f, none_f);
    f(r.array1, "array1", P, N, none_f, none_f);
    f(r.array2, "array2", P, N, none_f, none_f);
    f(r.array3A, "array3A", P, N, none_f, none_f);
    f(r.array3B, "array3B", P, N, none_f, none_f);
    f(r.array4, "array4", P, N, none_f, none_f);
    f(r.array5, "array5", P, N, none_f, none_f);
    f(r.year, "year", L, N, miss_i, miss_i);
    f(r.month, "month", L, N, miss_i, miss_i);
    f(r.day, "day", L, N, miss_i, miss_i);
    f(r.dayNo, "dayNo", L, N, miss_i, miss_i);
    f(r.hours, "hours", L, N, miss_f, miss_f);
    f(r.UTC_msecs, "UTC_msecs", L, N, miss_i, miss_i);
    f(r.time, "time", L, N, OD{kFillTime}, OD{kFillTime});
    f(r.prt1, "prt1", L, N, miss_f, miss_f);
    f(r.prt2, "prt2", L, N, miss_f, miss_f);
    f(r.prt3, "prt3", L, N, miss_f, miss_f);
    f(r.prt4, "prt4", L, N, miss_f, miss_f);
    f(r.bb3, "bb3", L, N, miss_f, miss_f);
    f(r.bb4, "bb4", L, N, miss_f, miss_f);
    f(r.bb5, "bb5", L, N, miss_f, miss_f);
    f(r.sp3, "sp3", L, N, miss_f, miss_f);
    f(r.sp4, "sp4", L, N, miss_f, miss_f);
    f(r.sp5, "sp5", L, N, miss_f, miss_f);
    f(r.bbodyFilter3, "bbodyFilter3", S10, N, miss_i, miss_i);
    f(r.bbodyFilter4, "bbodyFilter4", S10, N, miss_i, miss_i);
    f(r.bbodyFilter5, "bbodyFilter5", S10, N, miss_i, miss_i);
    f(r.spaceFilter3, "spaceFilter3", S10, N, miss_i, miss_i);
    f(r.spaceFilter4, "spaceFilter4", S10, N, miss_i, miss_i);
    f(r.spaceFilter5, "spaceFilter5", S10, N, miss_i, miss_i);
    f(r.patch, "patch", L, N, miss_f, miss_f);
    f(r.patchExtended, "patchExtended", L, N, miss_f, miss_f);
    f(r.Radiator, "Radiator", L, N, miss_f, miss_f);
    f(r.Cooler, "Cooler", L, N, miss_f, miss_f);
    f(r.a_d_conv, "a_d_conv", L, N, miss_f, miss_f);
    f(r.motor, "motor", L, N, miss_f, miss_f);
    f(r.motorCurrent, "motorCurrent", L, N, miss_f, miss_f);
    f(r.electronics, "electronics", L, N, miss_f, miss_f);
    f(r.baseplate, "baseplate", L, N, miss_f, miss_f);
    f(r.calib1, "calib1", S2, N, miss_f, miss_f);
    f(r.calib1_2, "calib1_2", S2, N, miss_f, miss_f);
    f(r.calib1_intercept, "calib1_intercept", L, N, miss_f, miss_f);
    f(r.calib2, "calib2", S2, N, miss_f, miss_f);
    f(r.calib2_2, "calib2_2", S2, N, miss_f, miss_f);
    f(r.calib2_intercept, "calib2_intercept", L, N, miss_f, miss_f);
    f(r.calib3A, "calib3A", S2, N, miss_f, miss_f);
    f(r.calib3A_2, "calib3A_2", S2, N, miss_f, miss_f);
    f(r.calib3A_intercept, "calib3A_intercept", L, N, miss_f, miss_f);
    f(r.calib3, "calib3", S3, N, miss_f, miss_f);
    f(r.calib4, "calib4", S3, N, miss_f, miss_f);
    f(r.calib5, "calib5", S3, N, miss_f, miss_f);
    f(r.clavr_mask, "clavr_mask", P, N, none_s, none_s);
    f(r.clavrx_mask, "clavrx_mask", P, N, none_i, none_i);
    f(r.clavrx_prb, "clavrx_prb", P, N, none_i, none_i);
    f(r.orig_solar_contamination_3B, "orig_solar_contamination_3B", L, G, false_l, false_l);
    f(r.orig_solar_contamination_4, "orig_solar_contamination_4", L, G, false_l, false_l);
    f(r.orig_solar_contamination_5, "orig_solar_contamination_5", L, G, false_l, false_l);
    f(r.satelliteAltitude, "satelliteAltitude", L, N, miss_f, miss_f);
}

// Calls f(array, name, intKind, solarGroup) for each of the 25 recalibration arrays in
// record order; solarGroup is true for the four arrays that exist only in step with
// solar_correction (solar_contamination_3B, _4, _5 and moon_contamination).
template <typename Rec, typename F>
void visit_recal_arrays(Rec& r, F&& f)
{
    constexpr auto N = IntKind::Number, G = IntKind::Logical;
    f(r.new_calib3, "new_calib3", N, false);
    f(r.new_calib4, "new_calib4", N, false);
    f(r.new_calib5, "new_calib5", N, false);
    f(r.smoothPrt1, "smoothPrt1", N, false);
    f(r.smoothPrt2, "smoothPrt2", N, false);
    f(r.smoothPrt3, "smoothPrt3", N, false);
    f(r.smoothPrt4, "smoothPrt4", N, false);
    f(r.smoothPrt, "smoothPrt", N, false);
    f(r.smoothBB3, "smoothBB3", N, false);
    f(r.smoothBB4, "smoothBB4", N, false);
    f(r.smoothBB5, "smoothBB5", N, false);
    f(r.smoothSp3, "smoothSp3", N, false);
    f(r.smoothSp4, "smoothSp4", N, false);
    f(r.smoothSp5, "smoothSp5", N, false);
    f(r.Interpolated, "Interpolated", G, false);
    f(r.solar_contamination_3B, "solar_contamination_3B", G, true);
    f(r.solar_contamination_4, "solar_contamination_4", G, true);
    f(r.solar_contamination_5, "solar_contamination_5", G, true);
    f(r.moon_contamination, "moon_contamination", G, true);
    f(r.new_array3B, "new_array3B", N, false);
    f(r.new_array4, "new_array4", N, false);
    f(r.new_array5, "new_array5", N, false);
    f(r.new_array3B_error, "new_array3B_error", N, false);
    f(r.new_array4_error, "new_array4_error", N, false);
    f(r.new_array5_error, "new_array5_error", N, false);
}

// Values per line of the recalibration array `name`: 3 coefficients for new_calib3..5,
// nelem pixels for the other two-dimensional ones, 1 for the per-line ones.
inline std::int64_t recal_values_per_line(std::string_view name, std::int32_t nelem)
{
    return name.starts_with("new_calib") ? 3 : nelem;
}

// Sets arraySize to `lines` (20000 unless the caller knows better) and nelem to the
// argument and allocates the 71 base arrays for that many lines. An array already
// allocated: its name on a line of its own, then "Array should not be allocated"
// (Allocate_OutData).
void allocate_outdata(std::int32_t nelem, AvhrrScanData& outData, std::int32_t lines = kStoreLines);
// Grows the 71 base arrays by `increment` lines; the added lines have the three bad
// flags true and Lon, Lat -999.0 on every pixel, the other per-line arrays their
// missing values. The recalibration arrays are not grown.
void reallocate_outdata(AvhrrScanData& outData, std::int32_t increment);
// Trims the base arrays (satelliteAltitude only when altitude_present is 1) and, when
// recalibrated, the recalibration arrays (the solar four only with solar_correction) to
// nLines lines or to the range; sets arraySize to nLines.
void reallocate_final_outdata(AvhrrScanData& outData, std::int32_t nLines,
                              std::optional<LineRange> lineRange = std::nullopt);
// Releases every array; clears filled, arraySize and recalibrated. Other head values
// and the recalibration results keep their values.
void deallocate_outdata_pntr(AvhrrScanData& outData);
void deallocate_outdata(AvhrrScanData& outData);

// ---------------------------------------------------------------------------------
// Calibration conversions (single precision throughout)

// Brightness temperature of radiance R with central wavenumber nu and band correction
// T = A + B x (Planck temperature).
float convertbt(float R, float nu, float A, float B);
// The inverse: radiance of brightness temperature T.
float convertradiance(float T, float nu, float A, float B);
// The brightness temperature of an earth-view pixel: convertbt of its radiance, or the
// fill value when the radiance is not positive, for which no temperature exists (0
// would give A, a small negative radiance no number, a larger one a value below A).
float earth_view_bt(float R, float nu, float A, float B);

// Housekeeping telemetry: x = 0.02 x byte, v = k0 + k1 x + ... + k5 x^5; a temperature
// adds 273.15 when kelvin equals 1.
float converttemperaturev3(std::uint8_t value, std::span<const float, 6> k, std::int32_t kelvin);
float convertcurrentv3(std::uint8_t value, std::span<const float, 6> k);
float converttemperaturev2(std::uint8_t value, std::span<const float, 6> k, std::int32_t kelvin);
float convertcurrentv2(std::uint8_t value, std::span<const float, 6> k);

// The two-bit CLAVR flags of one line, eight pixels to a big-endian 16-bit word, the
// first pixel in the top bits: 409 flags for dataKind 1 (GAC), 2048 for 2; any other
// dataKind stops the run with "dataType incorrect" (getClavrFlags). `flags` must hold
// at least that many values.
void getclavrflags(std::int32_t dataKind, std::span<std::int16_t> flags, std::int32_t offset, ByteBuffer record,
                   std::int32_t little_endian);

// =================================================================================
// Recalibration building blocks: per-instrument constants, the polynomial fit, moon
// events in the space view and solar contamination of the calibration views. All
// arithmetic is single precision in the order written. Work arrays belong to one call
// and are allocated once on entry; nothing is kept between calls.

// The three infrared channels' constants of one instrument (3.7, 11 and 12 um), by
// AVHRR number: 14 to 19, or -1 for MetOp-A. A selector present and non-zero picks the
// alternative set (15 to 19 and MetOp-A). A number without constants in the chosen set
// ends the run (Get_Calib_Coefficients).
void get_calib_coefficients(std::int32_t AVHRR_No, AvhrrCalibCoefficients& coefs3, AvhrrCalibCoefficients& coefs4,
                            AvhrrCalibCoefficients& coefs5, std::optional<std::int32_t> selector = std::nullopt);

// Most equations gaussj solves; a larger system ends the run.
inline constexpr std::int32_t kGaussjMaxEquations = 50;

// p(1..np) := 1, x, x^2, ..., x^(np-1).
void funcs(float x, hesk::Array<float, 1>& p, std::int32_t np);
// Gauss-Jordan elimination with full pivoting of the n x n matrix a and one right-hand
// side b, in place: on success a holds the inverse and b the solution. Equal pivot
// candidates go to the one scanned later (rows outer, columns inner). True, with the
// warning "Singular matrix", when a pivot is 0 or not a number; a and b are then of no
// use. No other singularity test is made.
bool gaussj(hesk::Array<float, 2>& a, std::int32_t n, hesk::Array<float, 1>& b);
// Least-squares polynomial a(1) + a(2) x + ... + a(ma) x^(ma-1) through the points
// (x(i), y(i)), i = 1..npts, with unit weights, from the normal equations. True when
// the solution failed; a is then left as it was.
bool poly_fit(std::int32_t npts, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y, std::int32_t ma,
              hesk::Array<float, 1>& a);
// Quadratic fit (a of 3) with one pass of outlier rejection. sd is the standard
// deviation of the residuals. n <= 10: false at once, a untouched, sd 0. Without nsigma:
// true with the fit of all points. With nsigma: the points whose residual is below
// nsigma x sd in magnitude are refitted when more than 10 remain (true, a and sd of
// the refit); otherwise false with the first fit.
bool poly_fit_outliers(std::int32_t n, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y,
                       hesk::Array<float, 1>& a, float& sd, std::optional<float> nsigma = std::nullopt);

// Moon events. One pass of mean-plus-k-sigma clipping of one channel's space counts
// over lines first..last: the statistics use the lines whose mask is set and whose
// count lies strictly between 900 and 1000; every line of the span whose count is not
// within mean + k sigma loses its mask. Returns 1 when the search is to stop (fewer
// than 100 usable counts, with a warning; or, on a first pass, no usable count 2 above
// the mean), 0 after a clipping pass, which clears firstPass.
std::int32_t filter_moon_events(std::int32_t first, std::int32_t last, hesk::Array<bool, 1>& mask,
                                const hesk::Array<float, 1>& counts, float k, std::int32_t& firstPass);
// Finds the lines of the span first..last whose space view of any infrared channel the
// Moon lifts (two clipping passes per channel, events of 12 lines or more widened by a
// tenth of their length at each end), sets moon_contamination (false elsewhere in the
// record) and blanks smoothPrt and the smoothed views of those lines with the fill
// value. A channel with a quiet first pass or too few usable counts stops the search
// with nothing marked. The span must lie within the record's arraySize lines, and the
// arrays read and written must hold them.
void find_moon_events(std::int32_t first, std::int32_t last, AvhrrScanData& outData);

// Solar contamination of the 3.7 um calibration views. Per-line arrays run over lines
// 1..n of the recalibration span and must hold at least n entries; the good-line mask
// is int32 logicals. The curve is the squared gain as a quadratic in the black-body
// radiance p (the PRT value): g^2 = c(1) + c(2) p + c(3) p^2, the fitted gain its
// square root with the sign of the mean gain of the fit's lines. A line whose PRT value
// is missing or whose quadratic is negative has no fitted gain: it reaches no threshold
// and adds nothing to the residual sums.
//
// Finds runs of lines inside the solar-zenith windows whose gain leaves the curve
// fitted outside them (10 rms), clears them, widened, from the mask and sets nightOnly
// to 1 when the night lines left span at least half the day lines' PRT range, else 0.
// Returns false, touching nothing, when no line deviates. When a fit fails it clears
// the window lines, sets nightOnly to 0 and returns true. Fewer than two fit lines
// outside the windows end the run.
bool remove_solar_entries(std::int32_t n, const hesk::Array<float, 1>& solza, const hesk::Array<float, 1>& gain,
                          const hesk::Array<float, 1>& prt, hesk::Array<std::int32_t, 1>& mask,
                          std::int32_t& nightOnly);
// Fits the curve to the lines whose mask is set: coefficients (constant first), rms
// (divisor: lines taken - 1) and the largest residual magnitude. True when no fit was
// made (fewer than 2 lines, with the warning "No good data", or a singular system);
// the coefficients are then left as they were.
bool get_poly_coefs(std::int32_t n, const hesk::Array<float, 1>& prt, const hesk::Array<float, 1>& gain,
                    const hesk::Array<std::int32_t, 1>& mask, float& rms, float& maxdev, std::array<float, 3>& coefs);

// ---------------------------------------------------------------------------------
// Earthshine in the 3.7 um calibration. The span is lines first..last (ndata lines);
// per-span arrays are indexed by the line's position i - first + 1. A line is selected
// when its good flag is set, its smoothed PRT, black-body and space views are present
// (views above 0) and it has at least one present 3.7 um count.

// Gains of the selected lines at eta, compacted into positions 1..n in line order:
// (eta R + b0 + (b1 + 0.98514) R_BB - a2 D^2) / D with D = space - black-body view and R
// the line's mean radiance at the same position. With refresh present and non-zero the
// mean earth-view radiances are recomputed with the new gains. More than ndata selected
// lines stop the run ("J3 > ndata").
void get_gain_with_eta(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata, std::int32_t& n,
                       std::int32_t first, std::int32_t last, hesk::Array<float, 1>& gain,
                       const hesk::Array<std::int32_t, 1>& good, hesk::Array<float, 1>& radiance, float eta,
                       std::optional<std::int32_t> refresh = std::nullopt);
// Pearson correlation of x(1..n) and y(1..n); 0 with fewer than two points or a series
// without spread.
float get_correlation(std::int32_t n, const hesk::Array<float, 1>& x, const hesk::Array<float, 1>& y);
// f = correlation of radiance and gain at eta, slope = its forward difference over
// 0.0001 (the radiances refreshed at the shifted eta); n the number of selected lines.
void get_function_deriv(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata,
                        std::int32_t first, std::int32_t last, hesk::Array<float, 1>& gain,
                        const hesk::Array<std::int32_t, 1>& good, hesk::Array<float, 1>& radiance, float eta,
                        float& f, float& slope, std::int32_t& n);
// Newton iteration from eta 0.005, at most 20 passes, settled from the second pass on
// when |step / eta| is below 1e-5 or |step| below 1e-6. Not settled, or no step
// possible (fewer than two lines, a zero or undefined slope): the warning "Exceeded
// number of iterations in Newton-Rapson" and eta 0.
void newton_rapson(const AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata, std::int32_t first,
                   std::int32_t last, hesk::Array<float, 1>& gain, const hesk::Array<std::int32_t, 1>& good,
                   hesk::Array<float, 1>& radiance, float& eta);
// Finds eta for the span and writes the gains at that eta into gain (ndata entries) at
// the span positions of the selected lines; other entries keep their values. With
// nightOnly the lines are those whose centre-pixel solar zenith is at least 90 degrees,
// and every span line must carry its smoothed views ("ndata_new != ndata" otherwise);
// without it the lines of mask. An eta whose earthshine term exceeds, on any selected
// line, the black-body term of the gain (|eta x radiance| above |b0 + (b1 + 0.98514)
// R_BB|) is no earthshine: the warning "Earthshine eta <eta> out of range; eta set to 0"
// and eta 0. Stores eta in earthshine_eta.
void earthshine_correct(AvhrrScanData& d, const AvhrrCalibCoefficients& c, std::int32_t ndata,
                        const hesk::Array<std::int32_t, 1>& mask, std::int32_t first, std::int32_t last,
                        bool nightOnly, hesk::Array<float, 1>& gain);

// ---------------------------------------------------------------------------------
// Orbit infrared recalibration

// The optional switches of the recalibration; an absent one counts as 0.
struct RecalibrationSwitches {
    std::optional<std::int32_t> interpolateDaytime;
    std::optional<std::int32_t> solarCorrection;
    std::optional<std::int32_t> earthshine;
    std::optional<std::int32_t> moon;
    std::optional<std::int32_t> removeContaminatedLines;
    std::optional<std::int32_t> allChannels;
};

// Recalibrates channels 3B, 4 and 5 of the orbit in d (trimmed to arraySize lines):
// 201-line running means of the PRTs and views over the span between the 101st good
// line from each end, a gain per line with the instrument's constants, the coefficients
// new_calib3..5 and the new values new_array3B..5 (brightness temperatures, or radiances
// with radianceSwitch non-zero) with their errors. The 25 recalibration arrays of an
// earlier call are released first; new ones start at the fill value (flags false).
// Lines outside the span are marked bad (badCalibration and set_calib_bad), the span's
// ends get badTime. nineReals, when given, receives nu, A and B of 3B, 4, 5 in the form
// convertbt takes.
void recalibrate_avhrr(AvhrrScanData& d, std::int32_t radianceSwitch, const RecalibrationSwitches& switches = {},
                       std::array<float, 9>* nineReals = nullptr);

// ---------------------------------------------------------------------------------
// The record handed to the caller, and tie points

// outputData := lines startLine..endLine of outData (per-pixel arrays ndata pixels wide),
// the recalibration arrays too when outData is recalibrated; whatever outputData held
// is released first. A source without data, or startLine below 1, leaves outputData
// empty with the warning "outData not filled with data"; a range beyond the source's
// lines stops the run.
void copy_outdata(const AvhrrScanData& outData, AvhrrScanData& outputData, std::int32_t startLine,
                  std::int32_t endLine, std::int32_t ndata);
// The tie-point grid of a GAC orbit (every third pixel of lines 2, 22, 42, ...) into
// tiepointdata, which must hold no array; bad-navigation tie lines carry 0.0 and bad-time
// ones the time of the orbit's first good-time line (0 when none). The orbit's lines that
// cannot be interpolated between two good tie lines get badNavigation. Data that is not
// GAC stops the run.
void get_tie_points(AvhrrScanData& outdata, AvhrrScanData& tiepointdata);

// =================================================================================
// Scan-line records, the driver and the hand-over to the imagery record
// =================================================================================

// ---- KLM scan-line records ----------------------------------------------------------
// Bytes of a KLM record the line parser reads, by data kind (1 GAC; 2 and 4 full
// resolution).
std::int32_t klm_line_bytes(std::int32_t dataKind);

// One KLM scan-line record (format versions 3 to 5; parse_recordv2 for 1 and 2) into
// line `line` of outData: time, quality flags, navigation, telemetry, CLAVR flags, PRT
// temperatures, calibration views and coefficients, counts and calibrated values. The
// first call of a file (state.avhrr_setup 0) sizes and allocates the store; a line
// beyond its capacity grows it by 20000 lines. readControl decides whether a quality
// problem drops the line, blanks a group of its values or is only flagged. With
// navigationOnly the line ends after its navigation. Every per-pixel field of a line the
// parser starts is written, with fill values where the line has none. The quality
// messages are printed once per run of problem lines unless printEveryLine is present
// and non-zero. Stops the run for a data kind other than 1, 2, 4 and for a record
// shorter than what the parser reads.
void parse_recordv3(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
                    std::int32_t recordSize, ByteBuffer record, AvhrrScanData& outData,
                    const AvhrrReadControl& readControl, std::int32_t keepRadiances, bool navigationOnly,
                    std::optional<std::int32_t> printEveryLine, std::optional<std::int32_t> removeSolarContaminatedLines,
                    ReaderState& state);
// As parse_recordv3 except: the navigation check without the status bit 17 test, the
// third radiance coefficient of channels 4 and 5 scaled 1e-6 (not 1e-7), and the
// routine name "Parse_RecordV2" in its messages.
void parse_recordv2(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
                    std::int32_t recordSize, ByteBuffer record, AvhrrScanData& outData,
                    const AvhrrReadControl& readControl, std::int32_t keepRadiances, bool navigationOnly,
                    std::optional<std::int32_t> printEveryLine, std::optional<std::int32_t> removeSolarContaminatedLines,
                    ReaderState& state);

// ---- Steps shared by the scan-line parsers -----------------------------------------
// Minor-frame words 1 to 103 of a line (index 0 unused), as 16-bit values.
using FrameWords = std::array<std::int32_t, 104>;
// The line's quality message of print-once flag 1 to 9 (1 frame, 2 navigation, 3 time,
// 4 calibration, 5 to 9 the KLM calibration problems) with the scan-line number and the
// line, printed when the flag is clear or printEveryLine; the flag is set.
void quality_message(ReaderState& state, const AvhrrScanData& outData, std::int32_t flag, std::int32_t line,
                     bool printEveryLine);
// Clears the ten print-once flags; when any was set, prints the end-of-problems line.
void end_quality_problems(ReaderState& state, const AvhrrScanData& outData, std::int32_t line);
// Counts and calibrated values of every pixel of the line set to -1e30.
void blank_line_earth_view(AvhrrScanData& outData, std::int32_t line, std::int32_t nPixels);
// The first line of a file: pixels per line, packed words and PRT order of the data kind
// (1 GAC; 2 and 4 full resolution; another stops the run naming routine), the store
// allocated with the three line flags true. Nothing on later lines.
void first_line_setup(ReaderState& state, AvhrrScanData& outData, std::int32_t dataKind, std::string_view routine);
// The frame, time and navigation gates of a line under the switches: a dropped line
// (ended) has its values blanked and the PRT cycle reset; otherwise the time and
// navigation flags are decided, a kept time problem blanks the time, a kept navigation
// problem blanks the navigation (navSkipped) unless potentially bad navigation is used.
struct LineGates {
    bool ended = false;
    bool problem = false;
    bool navSkipped = false;
};
LineGates frame_time_navigation_gates(ReaderState& state, AvhrrScanData& outData, std::int32_t line,
                                      const AvhrrReadControl& readControl, bool frame, bool timeBad, bool nav,
                                      bool printEveryLine);
// One line of the PRT cycle from the line's three PRT readings (minor-frame words 18 to
// 20): a reset line (all three below 10) starts a cycle, a reading line stores its mean
// at the cycle's position and updates the temperature of the PRT that position names
// through header.prtCoefs. False when a cycle that ran past four readings cannot be
// matched with the previous cycle: the caller drops the line's calibration.
bool prt_cycle_step(ReaderState& state, const AvhrrHeaderData& header, float r1, float r2, float r3,
                    std::string_view routine);
// prt1 to prt4 of the line: the latest temperatures when all four are above 200 K, else
// -1e30. Returns their mean (the line's internal-target temperature) or -1e30.
float store_prt_temperatures(const ReaderState& state, AvhrrScanData& outData, std::int32_t line);
// The ten internal-target samples (words 3i + 20..22) and space samples (words 5i +
// 50..52) of channels 3, 4, 5 and their means; a channel with a sample not above 0
// (internal target) or 900 (space) drops the line's calibration: message, set_calib_bad,
// false. With channel3A the channel-3 samples are not read and its means are -1e30.
bool store_calibration_views(AvhrrScanData& outData, std::int32_t line, const FrameWords& words, bool channel3A);
// nWords big-endian packed words from p into 3 x nWords ten-bit samples, high bits first.
void unpack_samples(const std::uint8_t* p, std::int32_t nWords, std::uint16_t* samples);

// ---- POD layout (TIROS-N, VOND-6 to VOND-14) ------------------------------------------

// The built-in calibration constants of one POD satellite. Table rows are scene
// temperatures (descending), columns ICT temperatures (ascending, deg C).
struct PodCalibrationSet {
    std::int32_t avhrrNumber;
    std::array<float, 2> solarIrradiance;  // channels 1, 2 (3A: 0 for every satellite)
    std::array<float, 2> equivalentWidth;  // channels 1, 2 (3A: 1.0 for every satellite)
    std::int8_t nTempRanges;
    std::array<float, 4> rangeLowT, rangeHighT;
    std::array<float, 4> centralWavenumber3, centralWavenumber4, centralWavenumber5;  // 0: none
    std::array<float, 3> spaceRadiance;
    std::array<std::array<float, 3>, 3> nonlinearityCoefs;  // [channel 3, 4, 5][c0, c1, c2]
    std::array<std::array<float, 3>, 4> prtCoefs;           // [PRT 1..4][d0, d1, d2]
    std::int32_t nIctTemps;
    std::int32_t nSceneTemps;
    std::array<float, 14> sceneTemps;
    std::array<float, 4> ictTemps;
    std::array<std::array<float, 4>, 14> btCorrection4, btCorrection5;  // [row][column]
    bool hasTable5;
};
// The set of AVHRR number 1 or 6 to 14; nullptr for any other.
const PodCalibrationSet* pod_calibration_set(std::int32_t avhrrNumber);
// Copies that set into header: the visible constants, ranges, wavenumbers, space
// radiances, nonlinearity coefficients, PRT powers 0 to 4, the table counts, and the
// table rows, columns and ICT temperatures within the counts (ICT temperatures only with
// more than one column; the channel-5 table only where the set has one). Nothing else of
// header is written. False, writing nothing, for a number without a set.
bool copy_pod_calibration_set(std::int32_t avhrrNumber, AvhrrHeaderData& header);

// POD data-set header: reads the header record and the record after it (recordSize
// bytes each) from unit, positioned at the file's start; fills dataKind (1 GAC; 2 LAC
// and HRPT), avhrrNumber, fiveChannel (1 when the instrument has a channel 5),
// headerLineCount, state.start_time and state.end_time, prints the two times and the
// satellite, and copies the satellite's constant set into header. Refusals stop the run.
void read_data_headerv1(hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header, std::int32_t& dataKind,
                        std::int32_t recordSize, std::int32_t& avhrrNumber, std::int32_t& fiveChannel,
                        std::int32_t& headerLineCount, ReaderState& state);

// Brightness temperature (K) of radiance R at the central wavenumber of the
// scene-temperature range of its first guess (the inversion at range 3's wavenumber).
// A first guess in no range with a wavenumber takes the first range's (the second's when
// the first has none) below the ranges, the last range's above them, and otherwise the
// wavenumber of the nearest range that has one (the lower range on a tie). -1e30 when
// the channel has no wavenumber at all.
float convertbtold(float R, std::int32_t nRanges, const hesk::List<float, 4>& rangeLowT,
                   const hesk::List<float, 4>& rangeHighT, const hesk::List<float, 4>& wavenumber);
// Brightness temperature T of channel 4 or 5 corrected by the header's table, at the
// line's ICT temperature tIct (K; -1e30 when unknown: first column). Another channel,
// or scene rows not descending, stops the run (correctBT_Table).
float correctbt_table(std::int32_t channel, float T, float tIct, const AvhrrHeaderData& header);

// Solar zenith angle (degrees) of anchor 1..51: the unsigned byte at angleOffset +
// anchor - 1 in half degrees, plus, when validsolzadecimal is non-zero and a decimal
// block is given, the anchor's 3-bit value in tenths of a degree. The 3-bit values are
// packed without gaps from the block's first byte in anchor order, most significant bit
// first.
float get_solar_angle(ByteBuffer record, std::int32_t angleOffset, std::optional<std::int32_t> decimalOffset,
                      std::int32_t anchor, std::int32_t validsolzadecimal);
// Satellite zenith angle (degrees) at the pixel for a satellite 7220 km from the earth's
// centre above the sub-satellite point; the pixel on the ellipsoid. Angles in degrees.
float get_satellite_za(float lon, float lat, float subLon, float subLat);
// (east, north, up) at (lon, lat) in radians of an earth-centred vector; both vectors
// must hold three values, else the run stops (Rotate_Matrix).
void rotate_matrix(double lon, double lat, std::span<const double> in, std::span<double> out);

// The 103 ten-bit telemetry words of a POD record from its 140 telemetry bytes, three to
// a big-endian packed word, high bits first (the last packed word gives one word).
inline constexpr std::int32_t kPodFrameWords = 103;
inline constexpr std::int32_t kPodTelemetryBytes = 140;
std::array<std::int16_t, kPodFrameWords> get_hrpt_frame(ByteBuffer telemetry);

// One POD scan-line record into line `line` of outData, as parse_recordv3 does for KLM:
// quality gates, navigation from the 51 anchors (satellite zenith angles computed, no
// azimuth), PRT cycle, calibration views, coefficients and the calibrated earth view
// with the satellite's constants from header. fiveChannel 0 leaves channel 5 at -1e30;
// skipInfrared present and non-zero leaves channels 3 to 5 out. The fields only the KLM
// layout carries get their fill values on every line started.
void parse_recordv1(const AvhrrHeaderData& header, std::int32_t dataKind, std::int32_t line,
                    std::int32_t recordSize, ByteBuffer record, AvhrrScanData& outData,
                    const AvhrrReadControl& readControl, std::int32_t keepRadiances, std::int32_t fiveChannel,
                    std::optional<std::int32_t> skipInfrared, bool navigationOnly,
                    std::optional<std::int32_t> printEveryLine, std::optional<std::int32_t> removeSolarContaminatedLines,
                    ReaderState& state);

// ---- The driver -----------------------------------------------------------------------
// The optional inputs of load_imagery; an absent one takes the default the driver
// states. navigationOnly stands for any of the three navigation-only requests.
struct LoadOptions {
    AvhrrScanData* scanData = nullptr;  // the caller's record, filled directly
    std::optional<AvhrrReadControl> readControl;
    std::optional<std::int32_t> recalibrate;
    std::optional<std::int32_t> forceRecalibration;
    std::optional<std::int32_t> timeBase2000;
    std::optional<std::int32_t> copyToCaller;
    std::optional<std::int32_t> keepRadiances;
    std::optional<std::int32_t> keepL1bChannel3;
    bool navigationOnly = false;
    std::optional<std::int32_t> interpolateDaytime;
    std::optional<std::int32_t> solarContamination;
    std::optional<std::int32_t> solarContaminationAllChannels;
    std::optional<std::int32_t> earthshine37;
    std::optional<std::int32_t> noLsd;
    std::optional<std::int32_t> removeMoonEvents;
    std::optional<std::int32_t> removeSolarContaminatedLines;
    std::array<float, 9>* irConstantsOut = nullptr;  // the header's irConstants, channel fastest
    std::optional<std::int32_t> printEveryLine;
    std::optional<std::int32_t> trimToValidLines;
};

// Reads the orbit file IMG.Dir + IMG.File (plain concatenation) into the record in use
// (options.scanData, else state.outdatastore), applies the bad-day rule and hands the
// orbit to IMG (copy_to_img), building the image's land/sea mask from `grid` and the
// cache file IMG.LandSeaMaskFile of the data directory IMG.DataPath. POD files and KLM
// versions 1 to 5 are read. A bad day, or a file shorter than its header
// announces, leaves IMG untouched and the record empty (first and last valid line -1).
// A header announcing no scan lines is refused. Unless only navigation is read, the
// orbit is recalibrated (recalibrate_avhrr) when recalibrate is asked for an instrument
// it is kept for (AVHRR 15 to 18, MetOp-A) or forceRecalibration is set; only the kept
// request makes the hand-over take the recalibrated values. With copyToCaller the orbit
// is read into the reader's own store and the handed-over lines are copied into
// options.scanData (copy_outdata).
void load_imagery(HeskGlobals::ImageData& IMG, ReaderState& state, IMAGO_LoadImagery::LandSeaMaskGrid& grid,
                  const LoadOptions& options = {});

// ---- Hand-over to the imagery record -----------------------------------------------------
// Fills IMG from lines s to e of outData, s and e the first and last line whose time is
// good: image size and segment (P elements, n = e - s + 1 lines, from 1), platform name,
// start, end and middle time, per-line ICT temperature, numbers, flags, times and time
// offsets, positions and angles, the land/sea mask (from the positions, through the
// image loader's mask step), every channel of IMG's channel list (map index 3, 4, 5, 6,
// 8 or 9; any other stops the run) with its local standard deviation when makeLSD, the
// cloud mask and the bad-data mask. startLine and endLine receive s and e (-1 without a
// good line, 0 when the record holds no data); with trimRecord the record is cut to
// lines s to e. The recalibrated infrared values are taken only with recalibrate on a
// recalibrated record, the 3.7 um channel only without noRecal3B.
void copy_to_img(const AvhrrHeaderData& header, AvhrrScanData& outData, HeskGlobals::ImageData& IMG,
                 bool recalibrate, bool noRecal3B, std::int32_t& startLine, std::int32_t& endLine, bool makeLSD,
                 bool trimRecord, IMAGO_LoadImagery::LandSeaMaskGrid& grid);
// Chan_LSD(channel) := the local standard deviation of Chan_Data(channel) at every pixel
// of the image (both arrays must cover it).
void avhrr_image_calculate_lsd(HeskGlobals::ImageData& IMG, std::int32_t channel);

}  // namespace VOND_LoadAVHRRLevel1B
