/*
 * Builds synthetic KLM Level 1B orbit files byte by byte and holds the functions that define every
 * value written. make_orbit joins an optional archive header, the data set header (padded with
 * zero records for version 3 and later) and one record per line from scan_record. Each record is
 * laid out at the kind's own size, then cut or zero-padded to record_size. Line values come from
 * deterministic public functions, so tests can recompute them. Anchor latitude and longitude come
 * from swath_at, a circular orbit over a turning sphere driven by line time. put16 and put32 store
 * everything big-endian.
 */
#include "l1b_writer/L1bWriter.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace l1b_writer {

namespace {

// Line times past this many milliseconds roll into the next day in line_msecs and line_day.
constexpr int kDayMsecs = 86400000;
constexpr int kArchiveBytes = 512;
constexpr int kFrameSync[6] = {644, 367, 860, 413, 527, 149};

// The orbit of the swath.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kEarthRadius = 6371.0;          // km, a sphere
constexpr double kInclination = 98.7 * kDegree;
constexpr double kPeriod = 101.0 * 60.0;         // s
constexpr double kSiderealDay = 86164.1;         // s, one turn of the earth
constexpr double kNodeLongitude = 10.0;          // degrees, ascending node at line 1
constexpr double kStartArgument = -60.0 * kDegree;  // satellite's angle from the node at line 1
// Nadir falls at sample 0.9664123 / 0.0009442231 ≈ 1023.5, between full-resolution pixels 1024 and
// 1025. Sample 0 looks about 55.4 degrees off nadir.
constexpr double kScanStart = -0.9664123;        // radians, full-resolution sample 0
constexpr double kScanStep = 0.0009442231;       // radians per full-resolution sample

struct Offsets {
    int telemetry, clavrStatus, clavrFlags;
};
Offsets offsets(Kind k)
{
    // LAC and FRAC share the full-resolution offsets, so any kind other than GAC takes the second
    // set.
    return k == Kind::GAC ? Offsets{4020, 4048, 4056} : Offsets{14948, 14976, 14984};
}

// Kinds map to data-type codes: GAC 2, LAC 1, and anything else, which is FRAC, 13.
int data_type(Kind k) { return k == Kind::GAC ? 2 : k == Kind::LAC ? 1 : 13; }

void text(std::vector<std::uint8_t>& r, std::size_t off, const std::string& t)
{
    // at() throws rather than writing past the record.
    for (std::size_t i = 0; i < t.size(); ++i) r.at(off + i) = static_cast<std::uint8_t>(t[i]);
}

// A number right-aligned in width characters.
std::string right(long v, int width)
{
    // The number is only padded, never cut. right(3, 4) gives "   3", and a number wider than
    // `width` keeps all its digits.
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), ' ');
    return s;
}

void visible(std::vector<std::uint8_t>& r, std::size_t off, const VisibleCoefs& c)
{
    // Each visible block takes five 4-byte words, 20 bytes.
    put32(r, off, c.slope1);
    put32(r, off + 4, c.intercept1);
    put32(r, off + 8, c.slope2);
    put32(r, off + 12, c.intercept2);
    put32(r, off + 16, c.intersection);
}

void infrared(std::vector<std::uint8_t>& r, std::size_t off, const InfraredCoefs& c)
{
    put32(r, off, c.a0);
    put32(r, off + 4, c.a1);
    put32(r, off + 8, c.a2);
}

long long line_offset(const Orbit& o, int line)
{
    return line_offset_msecs(o.lineStepMsecs, o.kind == Kind::GAC, line);
}
double line_seconds(const Orbit& o, int line) { return static_cast<double>(line_offset(o, line)) / 1000.0; }

// A recordSize of 0 or less means the layout's own size.
int record_size(const Orbit& o) { return o.recordSize > 0 ? o.recordSize : default_record_size(o.kind); }

std::vector<std::uint8_t> archive_header(const Orbit& o)
{
    // The header starts as blanks, and each text field lands at a fixed byte. The record-size
    // field for a default GAC orbit reads "  4608".
    std::vector<std::uint8_t> a(kArchiveBytes, static_cast<std::uint8_t>(' '));
    a[21] = 'A';
    text(a, 117, "10");
    text(a, 161, "VOND Level 1b v");
    text(a, 176, right(o.version, 4));
    text(a, 181, right(o.archiveRecordSize > 0 ? o.archiveRecordSize : record_size(o), 6));
    return a;
}

std::vector<std::uint8_t> dataset_header(const Orbit& o)
{
    std::vector<std::uint8_t> h(static_cast<std::size_t>(default_record_size(o.kind)), 0);
    text(h, 0, o.site.substr(0, 3));
    put16(h, 4, o.version);
    put16(h, 14, o.headerRecords);
    put16(h, 72, o.spacecraftId);
    put16(h, 76, data_type(o.kind));
    put16(h, 84, line_year(o, 1));
    put16(h, 86, line_day(o, 1));
    put32(h, 88, line_msecs(o, 1));
    const int last = o.lines > 0 ? o.lines : 1;
    put16(h, 96, line_year(o, last));
    put16(h, 98, line_day(o, last));
    put32(h, 100, line_msecs(o, last));
    // Any non-negative headerLines is written as given, so the header can announce a count other
    // than the records written.
    put16(h, 128, o.headerLines >= 0 ? o.headerLines : o.lines);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 6; ++k) put16(h, static_cast<std::size_t>(200 + 12 * p + 2 * k), o.prtCoef[p][k]);
    for (int i = 0; i < 3; ++i) {
        put32(h, static_cast<std::size_t>(256 + 8 * i), o.solarIrradiance[i]);
        put32(h, static_cast<std::size_t>(260 + 8 * i), o.equivalentWidth[i]);
        put32(h, static_cast<std::size_t>(280 + 12 * i), o.irWavenumber[i]);
        put32(h, static_cast<std::size_t>(284 + 12 * i), o.irA[i]);
        put32(h, static_cast<std::size_t>(288 + 12 * i), o.irB[i]);
    }
    for (int t = 0; t < 16; ++t) {
        // Version 3 and later store six 32-bit coefficients per item, 24 bytes apart. Older
        // versions store five 16-bit ones, 12 bytes apart. Item 2 coefficient 1 is at byte 476 in
        // version 3 and at byte 450 in version 2.
        if (o.version >= 3) {
            for (int k = 0; k < 6; ++k) put32(h, static_cast<std::size_t>(424 + 24 * t + 4 * k), o.telemetry(t, k));
        } else {
            for (int k = 0; k < 5; ++k) put16(h, static_cast<std::size_t>(424 + 12 * t + 2 * k), o.telemetry(t, k));
        }
    }
    // Fields beyond a smaller recordSize are cut here.
    h.resize(static_cast<std::size_t>(record_size(o)), 0);
    return h;
}

std::vector<std::uint8_t> scan_record(const Orbit& o, int line)
{
    const Kind k = o.kind;
    // Laid out at the layout's size, then cut or padded to the record size written.
    std::vector<std::uint8_t> r(static_cast<std::size_t>(default_record_size(k)), 0);
    const bool is3A = o.channel3A(line);
    put16(r, 0, line);
    put16(r, 2, line_year(o, line));
    put16(r, 4, line_day(o, line));
    put32(r, 8, line_msecs(o, line));
    // Transition takes precedence: state 2, otherwise 1 for a 3A line and 0 for a 3B line.
    put16(r, 12, o.transition(line) ? 2 : (is3A ? 1 : 0));
    put32(r, 24, 0);  // quality
    visible(r, 48, o.ch1);
    visible(r, 108, o.ch2);
    // Only the active channel 3's coefficient block is filled; the other stays zero.
    if (is3A) visible(r, 168, o.ch3A);
    if (!is3A) infrared(r, 228, o.ch3B);
    infrared(r, 252, o.ch4);
    infrared(r, 276, o.ch5);
    put32(r, 312, 1 << 17);  // navigation status: earth location usable
    put16(r, 326, o.altitude);
    // Anchor angles take 6 bytes each from byte 328, and latitude/longitude pairs take 8 bytes
    // each from byte 640.
    for (int i = 1; i <= 51; ++i) {
        const Anchor a = anchor(o, line, i);
        const auto off = static_cast<std::size_t>(328 + 6 * (i - 1));
        put16(r, off, a.solZA);
        put16(r, off + 2, a.satZA);
        put16(r, off + 4, a.relAz);
        put32(r, static_cast<std::size_t>(640 + 8 * (i - 1)), a.lat);
        put32(r, static_cast<std::size_t>(644 + 8 * (i - 1)), a.lon);
    }
    // Minor-frame words.
    auto word = [&](int w, int v) { put16(r, static_cast<std::size_t>(1056 + 2 * (w - 1)), v); };
    for (int w = 1; w <= 6; ++w) word(w, kFrameSync[w - 1]);
    word(7, 2 | (is3A ? 1 : 0));
    for (int j = 1; j <= 3; ++j) word(17 + j, prt_reading(line, j));
    for (int i = 1; i <= 10; ++i)
        for (int c = 3; c <= 5; ++c) {
            // Black-body samples fill words 23 to 52 in order. Space samples use words 5i + 47 +
            // c, from 55 to 102, with two-word gaps between groups.
            word(3 * i + 17 + c, blackbody_sample(line, i, c));
            word(5 * i + 47 + c, space_sample(line, i, c));
        }
    // Earth view: three samples per word, channel fastest, then pixel.
    const int n = pixels(k);
    const int words = packed_words(k);
    for (int w = 0; w < words; ++w) {
        std::uint32_t v = 0;
        for (int j = 0; j < 3; ++j) {
            const int s = 3 * w + j;
            // Sample s is pixel s / 5 + 1, channel s % 5 + 1. Slots past 5n are zero: one in GAC
            // (3 × 682 − 5 × 409) and two at full resolution.
            const int sample = s < 5 * n ? earth_count(o, line, s / 5 + 1, s % 5 + 1) : 0;
            // The first sample takes bits 20 to 29, the second 10 to 19 and the third 0 to 9. The
            // top two bits stay clear.
            v |= static_cast<std::uint32_t>(sample & 0x3FF) << (20 - 10 * j);
        }
        put32(r, static_cast<std::size_t>(1264 + 4 * w), v);
    }
    const Offsets off = offsets(k);
    for (int b = 0; b < 16; ++b) r.at(static_cast<std::size_t>(off.telemetry + b)) = telemetry_byte(b);
    put32(r, static_cast<std::size_t>(off.clavrStatus), o.clavr ? 1 : 0);
    if (o.clavr) {
        // Each pixel gets two bits and each 16-bit word holds eight pixels, the first in bits 14
        // and 15. GAC's 409 pixels need 52 words; the last holds one flag and seven zeros.
        const int flagWords = (n + 7) / 8;
        for (int w = 0; w < flagWords; ++w) {
            int v = 0;
            for (int j = 0; j < 8; ++j) {
                const int p = 8 * w + j + 1;
                v |= (p <= n ? clavr_flag(line, p) : 0) << (14 - 2 * j);
            }
            put16(r, static_cast<std::size_t>(off.clavrFlags + 2 * w), v);
        }
    }
    // editRecord sees the record at the layout's size, so layout offsets stay valid even when
    // recordSize is smaller.
    if (o.editRecord) o.editRecord(line, r);
    r.resize(static_cast<std::size_t>(record_size(o)), 0);
    return r;
}

}  // namespace

int pixels(Kind k) { return k == Kind::GAC ? 409 : 2048; }
int packed_words(Kind k) { return k == Kind::GAC ? 682 : 3414; }
int default_record_size(Kind k) { return k == Kind::GAC ? kRecordGac : kRecordFull; }

int earth_count(const Orbit& o, int line, int pixel, int channel)
{
    (void)o;
    if (channel <= 2) return (17 * pixel + 5 * line + 3 * channel) % 1024;  // both visible ranges
    if (channel == 3) return 300 + (7 * pixel + 13 * line) % 500;
    return 300 + (7 * pixel + 13 * line + 29 * channel) % 500;
}

bool prt_reset_line(int line) { return line % 5 == 0; }

int prt_reading(int line, int r)
{
    if (prt_reset_line(line)) return 1 + r;
    return 380 + 10 * (line % 5) + r;
}

int blackbody_sample(int line, int i, int channel) { return 300 + 20 * channel + i + line % 7; }
int space_sample(int line, int i, int channel) { return 950 + 10 * (channel - 3) + i + line % 3; }

std::uint8_t telemetry_byte(int offset) { return static_cast<std::uint8_t>(40 + 9 * offset); }

int clavr_flag(int line, int pixel) { return (pixel + line) % 4; }

Anchor anchor(const Orbit& o, int line, int i)
{
    Anchor a{};
    // across runs from −25 to 25 with 0 at anchor 26. Anchor 1 gets satZA 220 × 25 = 5500, which
    // is 55.00 degrees.
    const int across = i - 26;
    a.solZA = static_cast<std::int16_t>(4000 + 20 * i + line);
    a.satZA = static_cast<std::int16_t>(220 * (across < 0 ? -across : across));
    a.relAz = static_cast<std::int16_t>(9000 + 30 * i);
    // The full-resolution anchor sample also serves GAC, since GAC pixel 5 + 8(k − 1) maps to the
    // same sample. Altitude 8540 × 0.1 gives 854 km.
    const Position p = swath_at(line_seconds(o, line), scan_angle(anchor_sample(i)), o.altitude * 0.1);
    a.lat = static_cast<std::int32_t>(std::lround(p.lat * 1e4));
    a.lon = static_cast<std::int32_t>(std::lround(p.lon * 1e4));
    return a;
}

Anchor anchor(int line, int i) { return anchor(Orbit{}, line, i); }

long long line_offset_msecs(int stepMsecs, bool gac, int line)
{
    const long long k = line - 1;
    if (stepMsecs > 0) return k * stepMsecs;
    return gac ? 500 * k : std::llround(static_cast<double>(k) * 1000.0 / 6.0);
}

double scan_angle(double sample) { return kScanStart + sample * kScanStep; }
// GAC pixel 1 is sample 4, and full-resolution pixel 1 is sample 0.
double pixel_sample(bool gac, int pixel) { return gac ? 5.0 * pixel - 1.0 : pixel - 1.0; }
double anchor_sample(int k) { return pixel_sample(false, 25 + 40 * (k - 1)); }

Position swath_at(double seconds, double theta, double altitudeKm)
{
    // The sub-satellite point and the orbit's normal, with the ascending node on the x axis.
    const double u = kStartArgument + 2.0 * kPi * seconds / kPeriod;
    // s is the sub-satellite unit vector, with the orbit tilted about the x axis. n is the orbit
    // plane's normal, so moving from s toward n goes across the track.
    const double ci = std::cos(kInclination), si = std::sin(kInclination);
    const double s[3] = {std::cos(u), std::sin(u) * ci, std::sin(u) * si};
    const double n[3] = {0.0, -si, ci};
    // The earth's angle between the sub-satellite point and the point seen at theta.
    const double g = std::asin((kEarthRadius + altitudeKm) / kEarthRadius * std::sin(theta)) - theta;
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = std::cos(g) * s[k] + std::sin(g) * n[k];
    Position pos{};
    pos.lat = std::asin(p[2]) / kDegree;
    // The earth turns 360 × seconds / 86164.1 degrees beneath the orbit, and remainder wraps the
    // result into −180 to 180.
    const double lon = std::atan2(p[1], p[0]) / kDegree + kNodeLongitude - 360.0 * seconds / kSiderealDay;
    pos.lon = std::remainder(lon, 360.0);
    return pos;
}

Position swath(const Orbit& o, int line, int pixel)
{
    return swath_at(line_seconds(o, line), scan_angle(pixel_sample(o.kind == Kind::GAC, pixel)), o.altitude * 0.1);
}

std::int32_t line_msecs(const Orbit& o, int line)
{
    const long long t = o.startMsecs + line_offset(o, line);
    return static_cast<std::int32_t>(t % kDayMsecs);
}

int line_day(const Orbit& o, int line)
{
    const long long t = o.startMsecs + line_offset(o, line);
    return o.dayNo + static_cast<int>(t / kDayMsecs);
}

int line_year(const Orbit& o, int /*line*/) { return o.year; }

void put16(std::vector<std::uint8_t>& r, std::size_t off, std::int32_t v)
{
    // Only the low 16 bits are kept, so −1 is stored as FF FF.
    r.at(off) = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    r.at(off + 1) = static_cast<std::uint8_t>(v & 0xFF);
}

void put32(std::vector<std::uint8_t>& r, std::size_t off, std::int64_t v)
{
    // Only the low 32 bits are kept, most significant byte first.
    for (int i = 0; i < 4; ++i) r.at(off + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>((v >> (24 - 8 * i)) & 0xFF);
}

std::vector<std::uint8_t> make_orbit(const Orbit& o)
{
    std::vector<std::uint8_t> f;
    if (o.archiveHeader) f = archive_header(o);
    const auto h = dataset_header(o);
    f.insert(f.end(), h.begin(), h.end());
    // Version 2 gets no extra header records even though its header field carries headerRecords.
    if (o.version >= 3)
        for (int i = 2; i <= o.headerRecords; ++i) f.insert(f.end(), h.size(), 0);
    // With zero or fewer lines, no scan records are written.
    for (int l = 1; l <= o.lines; ++l) {
        const auto r = scan_record(o, l);
        f.insert(f.end(), r.begin(), r.end());
    }
    return f;
}

bool write_orbit(const std::string& path, const Orbit& o) { return write_file(path, make_orbit(o)); }

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // fclose runs even after a short write. The result is true only when the write and the close
    // both succeed.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace l1b_writer
