// Synthetic Level 1B orbit files of the POD layout (see L1bWriter.hpp).
#include <cmath>
#include <string>

#include "l1b_writer/L1bWriter.hpp"

namespace l1b_writer {

namespace {

// Milliseconds per day. time_code uses it to split a line's time into a day count and the
// milliseconds within that day.
constexpr int kPodDayMsecs = 86400000;
// The first six 10-bit telemetry values of every record, written unchanged by pod_record.
constexpr int kPodFrameSync[6] = {644, 367, 860, 413, 527, 149};
// Byte offsets within a record. The 35 telemetry words end at 308 + 140 = 448, where the
// earth-view words start. The 682 GAC words end at 448 + 2728 = 3176, where the GAC decimal bits
// start.
constexpr std::size_t kTelemetry = 308;
constexpr std::size_t kEarthView = 448;
constexpr std::size_t kDecimals = 3176;
// The same height goes to swath_at for anchor points and for single pixels, so both place a sample
// identically.
constexpr double kPodAltitude = 833.0;  // km

// Type code for the high nibble of header byte 1: GAC gives 2, LAC gives 1 and any other kind
// gives 3.
int pod_data_type(PodKind k) { return k == PodKind::GAC ? 2 : k == PodKind::LAC ? 1 : 3; }

long long line_offset(const PodOrbit& o, int line)
{
    return line_offset_msecs(o.lineStepMsecs, o.kind == PodKind::GAC, line);
}

// May pass a day boundary. time_code carries the excess into the day number.
long long line_time(const PodOrbit& o, int line) { return o.startMsecs + line_offset(o, line); }
double line_seconds(const PodOrbit& o, int line) { return static_cast<double>(line_offset(o, line)) / 1000.0; }

// The 6-byte time code of line `line`.
void time_code(std::vector<std::uint8_t>& r, std::size_t off, const PodOrbit& o, int line)
{
    const long long t = line_time(o, line);
    const int day = o.dayNo + static_cast<int>(t / kPodDayMsecs);
    const int yy = o.year % 100;
    // Byte 0 holds the two-digit year shifted left, with bit 8 of the day in bit 0, and byte 1 the
    // day's low eight bits. Example: dayNo 300 and a time of 90,000,000 ms give day 301 (256 +
    // 45), so bit 0 is 1, byte 1 is 45 and the millisecond field is 3,600,000.
    r.at(off) = static_cast<std::uint8_t>((yy << 1) | ((day >> 8) & 1));
    r.at(off + 1) = static_cast<std::uint8_t>(day & 0xFF);
    put32(r, off + 2, t % kPodDayMsecs);
}

// Ten-bit values packed three to a big-endian word, high bits first.
void pack(std::vector<std::uint8_t>& r, std::size_t off, const std::vector<int>& values, int words)
{
    for (int w = 0; w < words; ++w) {
        std::uint32_t v = 0;
        for (int j = 0; j < 3; ++j) {
            const auto s = static_cast<std::size_t>(3 * w + j);
            // Slots past the end of values are 0. For example, 103 telemetry values in 35 words
            // leave the last two slots empty.
            const int x = s < values.size() ? values[s] : 0;
            // Masking keeps each value to 10 bits. The values 1, 2 and 3 make the word (1 << 20) |
            // (2 << 10) | 3 = 1050627.
            v |= static_cast<std::uint32_t>(x & 0x3FF) << (20 - 10 * j);
        }
        put32(r, off + 4 * static_cast<std::size_t>(w), v);
    }
}

std::vector<std::uint8_t> pod_header(const PodOrbit& o)
{
    std::vector<std::uint8_t> h(static_cast<std::size_t>(pod_record_size(o.kind)), 0);
    h[0] = static_cast<std::uint8_t>(o.spacecraftId);
    h[1] = static_cast<std::uint8_t>(pod_data_type(o.kind) << 4);
    time_code(h, 2, o, 1);
    put16(h, 8, o.headerLines >= 0 ? o.headerLines : o.lines);
    time_code(h, 10, o, o.lines > 0 ? o.lines : 1);
    return h;
}

std::vector<std::uint8_t> pod_record(const PodOrbit& o, int line)
{
    std::vector<std::uint8_t> r(static_cast<std::size_t>(pod_record_size(o.kind)), 0);
    put16(r, 0, line);
    time_code(r, 2, o, line);
    put32(r, 8, 0);  // quality
    // Five slope/intercept pairs, interleaved at bytes 12 to 51.
    for (int k = 0; k < 5; ++k) {
        put32(r, static_cast<std::size_t>(12 + 8 * k), o.slope[k]);
        put32(r, static_cast<std::size_t>(16 + 8 * k), o.intercept[k]);
    }
    // The stored count comes from anchorCount, but 51 anchors are always written. Solar zenith
    // bytes take 53 to 103, and latitude/longitude pairs run from 104 up to 308.
    r[52] = static_cast<std::uint8_t>(o.anchorCount);
    std::vector<std::uint8_t> decimals(20, 0);
    for (int i = 1; i <= 51; ++i) {
        const PodAnchor a = pod_anchor(o, line, i);
        r[static_cast<std::size_t>(52 + i)] = a.solZA;
        put16(r, static_cast<std::size_t>(104 + 4 * (i - 1)), a.lat);
        put16(r, static_cast<std::size_t>(106 + 4 * (i - 1)), a.lon);
        for (int b = 0; b < 3; ++b) {
            // Three bits per anchor, most significant first, starting at the top bit of byte 0.
            // Anchor 1 with decimal 5 (binary 101) sets bits 0 and 2, so byte 0 becomes 0xA0. The
            // 51 anchors use 153 of the 160 bits.
            const int bit = 3 * (i - 1) + b;
            if ((a.decimal >> (2 - b)) & 1) decimals[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    }
    std::vector<int> telemetry(103, 0);
    for (int w = 1; w <= 6; ++w) telemetry[static_cast<std::size_t>(w - 1)] = kPodFrameSync[w - 1];
    for (int j = 1; j <= 3; ++j) telemetry[static_cast<std::size_t>(16 + j)] = prt_reading(line, j);
    for (int i = 1; i <= 10; ++i)
        for (int c = 3; c <= 5; ++c) {
            // Black-body samples fill slots 22 to 51, with channels 3 to 5 of each of the 10
            // samples side by side. Space samples use slots 5i + 49 to 5i + 51, up to slot 101,
            // and the two slots before each group stay 0.
            telemetry[static_cast<std::size_t>(3 * i + 16 + c)] = blackbody_sample(line, i, c);
            telemetry[static_cast<std::size_t>(5 * i + 46 + c)] = space_sample(line, i, c);
        }
    pack(r, kTelemetry, telemetry, 35);
    const int n = pod_pixels(o.kind);
    std::vector<int> samples(static_cast<std::size_t>(5 * n));
    // Channel varies fastest, so s = 7 is pixel 2, channel 3.
    for (int s = 0; s < 5 * n; ++s) samples[static_cast<std::size_t>(s)] = pod_earth_count(line, s / 5 + 1, s % 5 + 1);
    pack(r, kEarthView, samples, pod_packed_words(o.kind));
    // The decimal bits go into the record only for GAC.
    if (o.kind == PodKind::GAC)
        for (std::size_t b = 0; b < decimals.size(); ++b) r[kDecimals + b] = decimals[b];
    // The hook runs last, so it sees and may change the finished bytes of the line.
    if (o.editRecord) o.editRecord(line, r);
    return r;
}

}  // namespace

int pod_pixels(PodKind k) { return k == PodKind::GAC ? 409 : 2048; }
int pod_packed_words(PodKind k) { return k == PodKind::GAC ? 682 : 3414; }
int pod_record_size(PodKind k) { return k == PodKind::GAC ? kPodRecordGac : kPodRecordFull; }

PodAnchor pod_anchor(const PodOrbit& o, int line, int i)
{
    PodAnchor a{};
    a.solZA = static_cast<std::uint8_t>(100 + i + line % 5);
    a.decimal = (i + line) % 8;
    const Position p = swath_at(line_seconds(o, line), scan_angle(anchor_sample(i)), kPodAltitude);
    // Degrees are scaled by 128 and rounded, so 45.5 becomes 5824.
    a.lat = static_cast<std::int16_t>(std::lround(p.lat * 128.0));
    a.lon = static_cast<std::int16_t>(std::lround(p.lon * 128.0));
    return a;
}

// Uses a default PodOrbit, so the start time and line step are the defaults rather than a
// caller's.
PodAnchor pod_anchor(int line, int i) { return pod_anchor(PodOrbit{}, line, i); }

Position pod_swath(const PodOrbit& o, int line, int pixel)
{
    return swath_at(line_seconds(o, line), scan_angle(pixel_sample(o.kind == PodKind::GAC, pixel)), kPodAltitude);
}

// The counts come from a default Orbit and do not depend on any POD setting.
int pod_earth_count(int line, int pixel, int channel) { return earth_count(Orbit{}, line, pixel, channel); }

std::vector<std::uint8_t> make_pod_orbit(const PodOrbit& o)
{
    std::vector<std::uint8_t> f = pod_header(o);
    // Doubling the header, which is itself one record long, appends one zeroed record. Data record
    // l therefore starts at (l + 1) record sizes, and with no lines the file holds only these two
    // records.
    f.resize(2 * f.size(), 0);
    for (int l = 1; l <= o.lines; ++l) {
        const auto r = pod_record(o, l);
        f.insert(f.end(), r.begin(), r.end());
    }
    return f;
}

bool write_pod_orbit(const std::string& path, const PodOrbit& o) { return write_file(path, make_pod_orbit(o)); }

}  // namespace l1b_writer
