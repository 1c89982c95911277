// Synthetic AVHRR Level 1B orbit files of the KLM layout (format versions 2, 3 and 5;
// GAC, LAC or FRAC) and of the POD layout (GAC, LAC, HRPT; at the end), for tests, fuzz seeds and benchmarks. Every field is written at its
// documented offset, big-endian, from the integer values below; nothing is taken from a
// real orbit. What the reader should make of a file follows from these values alone, so
// a test computes its expectations from the writer's functions, not from the reader.
//
// File: an optional 512-byte archive text header, the data set header (one record, or
// headerRecords records for versions 3 and 5), then one record per scan line.
// Each line: frame-sync words 644, 367, 860, 413, 527, 149; word 7 with bit 1 set, bit 2
// clear and bit 0 choosing channel 3A (1) or 3B (0); quality 0; navigation status bit 17;
// a PRT reset line (three readings below 10) every fifth line; ten black-body samples
// above 0 and ten space samples above 900 per infrared channel; earth-view counts packed
// three 10-bit samples per word; 51 anchors whose latitude and longitude are taken from
// the swath below. Lines follow each other as the instrument scans: 500 ms apart in GAC,
// 1/6 s apart (rounded to the millisecond line by line) in LAC, FRAC and HRPT.
//
// The swath: every line looks down from one circular near-polar orbit (inclination 98.7
// degrees, period 101 minutes) over a spherical earth that turns beneath it. A line's
// samples lie across the track, perpendicular to the orbit plane, at the scan angles of
// the instrument: full-resolution sample s (from 0) at -0.9664123 + 0.0009442231 s
// radians from nadir. Full-resolution pixel j is sample j - 1, GAC pixel j sample 5j - 1,
// so anchor k (sample 24 + 40(k - 1)) lies on full-resolution pixel 25 + 40(k - 1) and on
// GAC pixel 5 + 8(k - 1). Its ground track stays within 81.3 degrees of the equator at any
// length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace l1b_writer {

enum class Kind { GAC, LAC, FRAC };

// Record sizes of the KLM layouts and the pixels of a line.
inline constexpr int kRecordGac = 4608;
inline constexpr int kRecordFull = 15872;
int pixels(Kind k);
int packed_words(Kind k);
int default_record_size(Kind k);

// The per-line calibration coefficients as the record stores them (integers, scaled by
// the reader): visible channels (slope 1e-7, intercept 1e-6, slope 2, intercept 2,
// intersection), infrared a0, a1 (1e-6) and a2 (1e-6 in version 2, 1e-7 in 3 and 5).
struct VisibleCoefs {
    std::int32_t slope1, intercept1, slope2, intercept2, intersection;
};
struct InfraredCoefs {
    std::int32_t a0, a1, a2;  // a2 as written: the writer does not rescale it
};

struct Orbit {
    int version = 3;  // header word 4 (and the archive header's version text)
    Kind kind = Kind::GAC;
    bool archiveHeader = false;
    int archiveRecordSize = 0;  // the archive header's record-size text; 0: the record size
    int recordSize = 0;         // bytes per record written; 0: the layout's size
    int spacecraftId = 7;       // 7: AVHRR-18
    int lines = 10;             // scan-line records written
    int headerLines = -1;       // scan-line count the header announces; -1: lines
    int headerRecords = 1;      // versions 3 and 5: records of the data set header
    int year = 2008;
    int dayNo = 150;
    int startMsecs = 3600000;  // time of day of line 1
    int lineStepMsecs = 0;     // between lines; 0: the kind's own spacing (above)
    std::string site = "CMS";  // creation-site code, data set header bytes 0-2
    bool clavr = true;         // lines carry CLAVR flags (status bit 0)
    // Lines whose channel 3 is 3A (word 7 bit 0), and lines in channel-3 transition
    // (switch state bits 0-1 equal to 2).
    std::function<bool(int line)> channel3A = [](int) { return false; };
    std::function<bool(int line)> transition = [](int) { return false; };
    // Applied to each scan-line record after it is laid out (faults: quality bits...).
    std::function<void(int line, std::vector<std::uint8_t>& record)> editRecord;

    // Data set header constants (as integers of the documented scalings).
    std::int16_t prtCoef[4][6] = {{27660, 5000, 150, 0, 0, 0},
                                  {27650, 5010, 148, 0, 0, 0},
                                  {27670, 4990, 152, 0, 0, 0},
                                  {27655, 5005, 149, 0, 0, 0}};  // x 10^-(2+3k)
    std::int32_t solarIrradiance[3] = {1390, 2332, 148};         // x 0.1 W m-2
    std::int32_t equivalentWidth[3] = {117, 239, 63};            // x 0.001 um
    std::int32_t irWavenumber[3] = {266913, 928260, 833200};     // x 0.01 (3B), x 0.001 (4, 5)
    std::int32_t irA[3] = {170000, 43600, 25000};                 // x 1e-5
    std::int32_t irB[3] = {996000, 998500, 999100};               // x 1e-6
    // Telemetry items t = 0 to 15: coefficient k of item t is telemetry(t, k).
    std::function<std::int32_t(int t, int k)> telemetry = [](int t, int k) {
        return k == 0 ? 1000 * (t + 1) : k == 1 ? 5000 : k == 2 ? 100 : 0;
    };

    // Per-line calibration coefficients.
    VisibleCoefs ch1 = {550000, -2200000, 1650000, -56600000, 500};
    VisibleCoefs ch2 = {600000, -2400000, 1800000, -60000000, 480};
    VisibleCoefs ch3A = {250000, -1000000, 750000, -25000000, 520};
    InfraredCoefs ch3B = {2000000, -2000, 0};
    InfraredCoefs ch4 = {180000000, -175000, 200};
    InfraredCoefs ch5 = {190000000, -180000, 200};
    std::int32_t altitude = 8540;  // x 0.1 km
};

// Values the writer puts into line `line` (from 1).
int earth_count(const Orbit& o, int line, int pixel, int channel);  // 10-bit sample, channel 1 to 5
bool prt_reset_line(int line);                                       // every fifth line
int prt_reading(int line, int r);                                    // minor-frame word 17 + r, r = 1 to 3
int blackbody_sample(int line, int i, int channel);                  // i = 1 to 10; channel 3 (3B), 4, 5
int space_sample(int line, int i, int channel);
std::uint8_t telemetry_byte(int offset);  // byte at telemetry offset 0 to 15
int clavr_flag(int line, int pixel);      // 0 to 3
struct Anchor {
    std::int16_t solZA, satZA, relAz;  // x 0.01 degree
    std::int32_t lat, lon;             // x 1e-4 degree
};
Anchor anchor(const Orbit& o, int line, int i);  // i = 1 to 51
Anchor anchor(int line, int i);                  // of a default Orbit
std::int32_t line_msecs(const Orbit& o, int line);
int line_day(const Orbit& o, int line);
int line_year(const Orbit& o, int line);

// ---- The swath ------------------------------------------------------------------------
struct Position {
    double lat, lon;  // degrees; longitude -180 to 180
};
// Milliseconds from line 1 to line `line`: (line - 1) x stepMsecs when stepMsecs is
// positive, else the kind's own spacing (500 ms for GAC, round((line - 1) x 1000 / 6)
// otherwise).
long long line_offset_msecs(int stepMsecs, bool gac, int line);
// Scan angle (radians from nadir) of full-resolution sample s (from 0); the sample of
// pixel `pixel` (from 1) of a GAC or full-resolution line, and of anchor k (1 to 51).
double scan_angle(double sample);
double pixel_sample(bool gac, int pixel);
double anchor_sample(int k);
// The point seen at scan angle theta, `seconds` after line 1, from altitude km.
Position swath_at(double seconds, double theta, double altitudeKm);
// The point seen by pixel `pixel` (from 1) of line `line` of the orbit.
Position swath(const Orbit& o, int line, int pixel);

// ---- POD layout (GAC, LAC, HRPT) ---------------------------------------------------------
// File: the data-set header record (spacecraft id, data type in bits 4-6 of byte 1,
// start time, line count, end time), a second record of zeros, then one record per scan
// line. Times are 6-byte codes: 7-bit year of the century and 9-bit day of year in the
// first two bytes, then the milliseconds of the day. Each line: quality word 0 (or what
// editRecord writes), slopes (x 2^-30) and intercepts (x 2^-22) of channels 1 to 5, the
// anchor-count byte, 51 solar-zenith bytes (half degrees), 51 latitude and longitude
// pairs (1/128 degree), 103 ten-bit telemetry words packed three to a word (frame-sync
// words, word 7 with bit 2 clear, PRT readings, black-body and space samples as for KLM),
// the earth-view counts packed the same way, and for GAC the 3-bit decimals (tenths of a
// degree) of the solar zenith angles, 51 values packed from the most significant bit of
// the 20-byte block at 3176 in anchor order. LAC and HRPT records carry no decimals.
enum class PodKind { GAC, LAC, HRPT };
inline constexpr int kPodRecordGac = 3220;
inline constexpr int kPodRecordFull = 14800;
int pod_pixels(PodKind k);
int pod_packed_words(PodKind k);
int pod_record_size(PodKind k);

struct PodOrbit {
    PodKind kind = PodKind::GAC;
    int spacecraftId = 3;  // 3: VOND-14
    int lines = 10;
    int headerLines = -1;  // -1: lines
    int year = 1996;       // written as the year of the century
    int dayNo = 150;
    int startMsecs = 3600000;
    int lineStepMsecs = 0;  // between lines; 0: the kind's own spacing
    int anchorCount = 51;
    // Per-line coefficients of channels 1 to 5, as stored.
    std::int32_t slope[5] = {107374182, 118111600, -2147484, -171798692, -182536110};   // x 2^-30
    std::int32_t intercept[5] = {-16777216, -20971520, 8388608, 671088640, 713031680};  // x 2^-22
    std::function<void(int line, std::vector<std::uint8_t>& record)> editRecord;
};

struct PodAnchor {
    std::uint8_t solZA;    // half degrees
    int decimal;           // 0 to 7 tenths of a degree
    std::int16_t lat, lon;  // 1/128 degree
};
PodAnchor pod_anchor(const PodOrbit& o, int line, int i);  // i = 1 to 51
PodAnchor pod_anchor(int line, int i);                     // of a default PodOrbit
// The point seen by pixel `pixel` of line `line` of a POD orbit (altitude 833 km).
Position pod_swath(const PodOrbit& o, int line, int pixel);
// The earth-view count of a POD line (the same values as the KLM lines).
int pod_earth_count(int line, int pixel, int channel);
std::vector<std::uint8_t> make_pod_orbit(const PodOrbit& o);
bool write_pod_orbit(const std::string& path, const PodOrbit& o);

// Big-endian stores into a record, for faults written by editRecord.
void put16(std::vector<std::uint8_t>& r, std::size_t off, std::int32_t v);
void put32(std::vector<std::uint8_t>& r, std::size_t off, std::int64_t v);

// The whole file, and the file written to path (false when it cannot be written).
std::vector<std::uint8_t> make_orbit(const Orbit& o);
bool write_orbit(const std::string& path, const Orbit& o);
// The bytes written to path (false when they cannot be).
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace l1b_writer
