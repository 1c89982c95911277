/*
 * Turns a satellite image's navigation block into a scan geometry and answers geometry questions
 * from it. M0DIinit decodes a block of type "DMSP" or "POEB" into a ScanGeometry record, registers
 * its orbital elements with ImBrouwer under the same handle, and stores the record in the scans
 * node list. The other calls copy the record back (scan_record) and convert between field-of-view
 * indices (line, detector, element), scan angles, times and look vectors. The attitude comes from
 * the Brouwer orbit prediction and the planet's down vector. M0DIpt_sat counts requests per
 * handle, builds a Chebyshev fit of the attitude on the second request and evaluates that fit on
 * later requests inside the span. release_scan_tables frees every fit and the three node lists.
 */
#include "imago/ImScanGeom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <string_view>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImDateTime.hpp"

namespace ImScanGeom {

namespace {

using ImPointVector::M0NDadd;
using ImPointVector::M0NDget;
using ImPointVector::M0VCcross;
using ImPointVector::M0VCinner;
using ImPointVector::M0VCnorm;
using ImPointVector::M0VCrotate;

constexpr double kDiPi = std::numbers::pi;
constexpr double kDiDegree = 0.017453292519943;  // radians per degree, as the blocks are read
// Marks an absent word of a block, as di_has tests.
constexpr std::int32_t kDiMissing = static_cast<std::int32_t>(0x80808080u);
constexpr double kDiEarthKm = 6378.137;  // equatorial radius of the planet "earth"
// Words a block must have: DMSP reads up to word 53, POEB up to word 56.
constexpr std::size_t kDmspWords = 53;
constexpr std::size_t kPoebWords = 56;
// Trailing Chebyshev rows are dropped while every position coefficient is below this
// (km) and every axis coefficient below the next.
constexpr double kFitPositionKm = 0.5;
constexpr double kFitAxis = 5e-5;
// More nodes than this would take a time span of more than a day, which no image has
// (an orbit's scan needs some 60): the fit, whose cost grows with the square of the
// nodes, is then not built and every answer is exact.
constexpr double kFitMostNodes = 1000.0;

// Word N (1-based) of a block.
std::int32_t di_word(std::span<const std::int32_t> block, int n) { return block[static_cast<std::size_t>(n - 1)]; }

// Four-digit year of a two-digit one.
std::int32_t di_year(std::int32_t yy) { return yy < 72 ? 2000 + yy : 1900 + yy; }

// Midnight of the day yyddd.
DateStamp di_day(std::int32_t yyddd)
{
    // Word 24032 gives year 2024 and day 32, so the result is 1 January plus 31 days, which is 1
    // February at 0 s.
    return DateStamp{ImDateStamp::M0jd_make(di_year(yyddd / 1000), 1, 1) + yyddd % 1000 - 1, 0.0};
}

// A word counts as given unless it is 0 or the missing marker.
bool di_has(std::int32_t word) { return word != 0 && word != kDiMissing; }

// True when the image day yyddd (word 2 modulo 100000) is a day of its year: day 0, a
// negative day or one past the year's last would start the scan on another day.
bool di_image_day(std::span<const std::int32_t> b)
{
    // Word 2 carries the satellite number above the five-digit day: 8924032 is satellite 89 on day
    // 24032.
    const std::int32_t yyddd = di_word(b, 2) % 100000;
    const std::int32_t ddd = yyddd % 1000;
    // The check passes ccyyddd to Imcydok, e.g. 2024032.
    return ddd >= 1 && ImDateTime::Imcydok(di_year(yyddd / 1000) * 1000 + ddd) == 0;
}

// True when the orbit's perigee a (1 - e) lies above the earth's equatorial radius: an
// orbit that dips into the earth cannot carry a satellite.
bool di_above_earth(const ScanGeometry& g) { return g.a * (1.0 - g.e) > kDiEarthKm; }

// The scan type of a DMSP sensor name, -1 for none; MT2 is tested before MT.
std::int32_t di_sensor(std::int32_t word)
{
    char text[4];
    // The word's four bytes are read in memory order, so each name is also searched reversed
    // ("SLO" for "OLS") to match either byte order.
    std::memcpy(text, &word, sizeof text);
    const std::string_view name(text, sizeof text);
    const auto holds = [&](std::string_view a, std::string_view b) {
        return name.find(a) != std::string_view::npos || name.find(b) != std::string_view::npos;
    };
    if (holds("OLS", "SLO")) return kOls;
    if (holds("MI", "IM")) return kMi;
    // "MT" would also match "MT2", so the longer name is tested first.
    if (holds("MT2", "2TM")) return kMt2;
    if (holds("MT", "TM")) return kMt;
    return -1;
}

void di_linear(ScanGeometry& g, double start, double step)
{
    // law 0 selects the linear angle model; M0DIfv_angles and M0DIangles_fv branch on it.
    g.law = 0;
    g.linear_start = start;
    g.linear_step = step;
}

// A block of type "DMSP" into G (epoch and elements included): 0, -3 or -8.
std::int32_t di_dmsp(std::span<const std::int32_t> b, ScanGeometry& g)
{
    // Too short a block is refused before any word is read.
    if (b.size() < kDmspWords) return -8;
    const std::int32_t type = di_sensor(di_word(b, 45));
    if (type < 0) return -3;
    g.family = 0;
    g.scan_type = type;
    const std::int32_t satellite = di_word(b, 2) / 100000;
    const std::int32_t epoch_day = di_word(b, 5);
    if (epoch_day < 0 || epoch_day > 99999) return -8;  // no day yyddd
    // Word 6 is a fraction of the day in billionths: 500000000 is half a day, 43200 s.
    g.epoch = ImDateStamp::M0DTinc(di_day(epoch_day), di_word(b, 6) * 1e-9 * 86400.0);
    // The orbital angles are stored as millionths and the eccentricity as ten-millionths.
    g.i = di_word(b, 12) * 1e-6;
    g.node = di_word(b, 13) * 1e-6;
    g.e = di_word(b, 14) * 1e-7;
    g.perigee = di_word(b, 15) * 1e-6;
    g.anomaly = di_word(b, 16) * 1e-6;
    const double mean_motion = di_word(b, 17) * 1e-7;
    g.first_line = di_word(b, 47);
    g.line_flip = di_word(b, 49);
    g.element_flip = di_word(b, 50);
    g.line_count = di_word(b, 51);
    g.element_count = di_word(b, 52);
    // The line period is word 53 in millionths.
    g.line_period = di_word(b, 53) * 1e-6;
    // A mean motion of 0 would put the satellite infinitely far; an eccentricity of 1 or
    // more has no ellipse.
    if (!(mean_motion > 0.0) || !(g.e >= 0.0 && g.e < 1.0)) return -8;
    // The semi-major axis comes from the mean motion through ImBrouwer, after the checks that keep
    // m0mmtoa away from a zero motion or an open orbit.
    g.a = ImBrouwer::m0mmtoa(mean_motion, g.e, g.i);
    if (!(g.a > 0.0) || !di_above_earth(g) || !di_image_day(b)) return -8;
    // A zero word 46 turns the attitude half a turn about down in di_predict.
    if (di_word(b, 46) == 0) g.yaw_offset = kDiPi;
    g.first_base = kDiPi / 2.0;
    switch (type) {
    case kOls:
        // OLS alone uses law 1, the cosine model for the second angle.
        g.law = 1;
        g.cos_amplitude = -1.00967;
        g.cos_offset = 0.0;
        g.cos_rate = 0.0003644735;
        g.cos_phase = 0.23665;
        g.element_time = 0.0;
        break;
    case kMi:
        // Satellites 89, 90 and 87 get their own first angle; any other satellite gets about π/4.
        g.first_base = satellite == 89   ? 0.7789404451650561
                       : satellite == 90 ? 0.7857472292478339
                       : satellite == 87 ? 0.7897614865274208
                                         : 0.7853981633974351;
        g.element_time = 0.00422;
        di_linear(g, -0.8761552845011387, 0.0139626340159544);
        g.mount_pitch = kDiPi / 2.0;
        break;
    case kMt:
        g.element_time = 3.0;
        di_linear(g, -0.628318530717948, 0.209439510239316);
        g.mount_yaw = kDiPi;
        break;
    default:  // kMt2
        g.element_time = 0.19;
        di_linear(g, -0.7068583470576916, 0.052359877559829);
        g.mount_yaw = kDiPi;
        break;
    }
    // The scan starts at the image day's midnight plus word 48 in milliseconds (3600000 is 3600
    // s). OLS adds 0.03575 s more.
    g.scan_start = ImDateStamp::M0DTinc(di_day(di_word(b, 2) % 100000),
                                        di_word(b, 48) * 0.001 + (type == kOls ? 0.03575 : 0.0));
    return 0;
}

// A block of type "POEB" into G: 0, -2 or -8.
std::int32_t di_poeb(std::span<const std::int32_t> b, ScanGeometry& g)
{
    if (b.size() < kPoebWords) return -8;
    const std::int32_t per_line = di_word(b, 13);
    // The elements per line decide the sensor: 2048 is AVHRR, 56 HIRS, 11 MSU and 62 generic. Any
    // other count gives -2.
    switch (per_line) {
    case 2048: g.scan_type = kAvhrr; break;
    case 56: g.scan_type = kHirs; break;
    case 11: g.scan_type = kMsu; break;
    case 62: g.scan_type = kGeneric; break;
    default: return -2;
    }
    g.family = 1;
    // One flip word serves both lines and elements.
    g.line_flip = g.element_flip = di_word(b, 50);
    const std::int32_t date = di_word(b, 5), time = di_word(b, 6);
    if (date < 0 || date > 999999) return -8;  // no date yymmdd
    // Word 5 is yymmdd and word 6 hhmmss: 240201 is 1 February 2024. Word 15 then adds
    // milliseconds.
    g.epoch = ImDateStamp::M0DTinc(ImDateStamp::M0DTmake(di_year(date / 10000), date / 100 % 100, date % 100,
                                                         time / 10000, time / 100 % 100, time % 100, 0),
                                   di_word(b, 15) * 0.001);
    // a is stored in hundredths, e in millionths, and the angles in thousandths.
    g.a = di_word(b, 7) * 0.01;
    g.e = di_word(b, 8) * 1e-6;
    g.i = di_word(b, 9) * 0.001;
    g.anomaly = di_word(b, 10) * 0.001;
    g.perigee = di_word(b, 11) * 0.001;
    g.node = di_word(b, 12) * 0.001;
    // The step is word 14 in millionths of a degree, made positive and turned into radians: 950000
    // gives about 0.01658 rad.
    const double step = std::fabs(static_cast<double>(di_word(b, 14))) * kDiDegree * 1e-6;
    g.first_line = di_word(b, 47);
    g.line_count = di_word(b, 51);
    g.element_count = per_line;
    g.line_period = di_word(b, 53) * 1e-6;
    // A zero step is refused because M0DIangles_fv divides by the linear step.
    if (!(g.a > 0.0) || !(g.e >= 0.0 && g.e < 1.0) || step == 0.0) return -8;
    if (!di_above_earth(g) || !di_image_day(b)) return -8;
    g.first_base = kDiPi / 2.0;
    switch (g.scan_type) {
    case kAvhrr:
        g.element_time = 2.82679e-05;
        di_linear(g, -0.9669124056048423, step);
        break;
    case kHirs:
        g.element_time = di_word(b, 54) * 1e-8;
        di_linear(g, -0.8639379797371786, step);
        g.mount_yaw = kDiPi;
        break;
    case kMsu:
        g.element_time = di_word(b, 54) * 1e-8;
        di_linear(g, -0.8267624666696999, step);
        g.mount_yaw = kDiPi;
        break;
    default: {  // kGeneric
        g.element_time = 1.0 / 30.0;
        const std::int32_t centre = di_word(b, 56);
        // With word 56 given, the start is chosen so that element centre/1000 sits at angle 0.
        // Without it the middle of the line does: for 62 elements the start is -30.5 steps, which
        // is zero at element 31.5.
        di_linear(g, di_has(centre) ? -step * (centre / 1000.0 - 1.0) : step * (1.0 - per_line) / 2.0, step);
        const std::int32_t yaw = di_word(b, 55);
        // Word 55 is the yaw in thousandths of a degree; 90° is added, the sum is negated and
        // turned into radians.
        if (di_has(yaw)) g.mount_yaw = -(yaw / 1000.0 + 90.0) * kDiDegree;
        break;
    }
    }
    // The start is moved by first_line − 1 line periods, so scan_start is the time of first_line,
    // which M0DIfv_time counts from.
    g.scan_start = ImDateStamp::M0DTinc(di_day(di_word(b, 2) % 100000),
                                        di_word(b, 48) * 0.001 + (g.first_line - 1.0) * g.line_period);
    return 0;
}

bool di_within(double v, double low, double high) { return v >= low && v <= high; }

// The three axes turned by ANGLE about AXIS (nothing for an angle of 0).
void di_turn(Attitude& att, double angle, const Vector& axis)
{
    // A zero angle skips the three rotations.
    if (angle == 0.0) return;
    att.down = M0VCrotate(angle, axis, att.down);
    att.cross = M0VCrotate(angle, axis, att.cross);
    att.along = M0VCrotate(angle, axis, att.along);
}

// The attitude record of G at INSTANT from the orbit model.
void di_predict(ScanTables& t, std::int32_t handle, const ScanGeometry& g, const DateStamp& instant, Attitude& att)
{
    double pos[3], vel[3];
    // Position and velocity come from the Brouwer model at the instant, converted by M0dabtim.
    ImBrouwer::m0blpred(t.sets, t.model, handle, ImDateStamp::M0dabtim(instant.day, instant.seconds), pos, vel);
    att.position = Point{4, pos[0], pos[1], pos[2]};
    const Vector p{4, pos[0], pos[1], pos[2]};
    const Vector v{4, vel[0], vel[1], vel[2]};
    // The orbit normal is p × v. The along axis is down × normal, and the cross axis is that
    // direction × down, so all three are perpendicular.
    const Vector normal = M0VCnorm(M0VCcross(p, v));
    att.down = ImPlanet::M0PLdown(t.planets, handle, att.position);
    const Vector ahead = M0VCcross(att.down, normal);
    att.along = M0VCnorm(ahead);
    att.cross = M0VCnorm(M0VCcross(ahead, att.down));
    // Attitude about the unturned axes, then the mounting about the current ones.
    const Attitude unturned = att;
    // The attitude angles turn about the axes as they were before any turn, while the mounting
    // angles turn about the axes as already turned, so the order of these six calls changes the
    // result.
    di_turn(att, g.roll + g.roll_offset, unturned.along);
    di_turn(att, g.pitch + g.pitch_offset, unturned.cross);
    di_turn(att, g.yaw + g.yaw_offset, unturned.down);
    di_turn(att, g.mount_roll, att.along);
    di_turn(att, g.mount_pitch, att.cross);
    di_turn(att, g.mount_yaw, att.down);
}

// The twelve values of an attitude record, and back.
std::array<double, 12> di_values(const Attitude& a)
{
    // Positions are values 0-2, which is what the fit's trimming tests against kFitPositionKm; the
    // nine axis components follow.
    return {a.position.x, a.position.y, a.position.z, a.down.x,  a.down.y,  a.down.z,
            a.cross.x,    a.cross.y,    a.cross.z,    a.along.x, a.along.y, a.along.z};
}
void di_from_values(const std::array<double, 12>& v, Attitude& a)
{
    a.position = Point{4, v[0], v[1], v[2]};
    a.down = Vector{4, v[3], v[4], v[5]};
    a.cross = Vector{4, v[6], v[7], v[8]};
    a.along = Vector{4, v[9], v[10], v[11]};
}

// Start of the fitted span and its length (s).
DateStamp di_span(const ScanGeometry& g, double& span)
{
    // The span runs from kSpanMargin before scan_start to kSpanMargin after scan_end, the same
    // window M0DItime_range reports.
    const DateStamp start = ImDateStamp::M0DTinc(g.scan_start, -kSpanMargin);
    span = ImDateStamp::M0DTdiff(start, ImDateStamp::M0DTinc(g.scan_end, kSpanMargin));
    return start;
}

// Builds G's fit at Chebyshev nodes over the span: false when memory runs out or the
// span needs more nodes than any image.
bool di_build_fit(ScanTables& t, std::int32_t handle, ScanGeometry& g)
{
    double span = 0.0;
    const DateStamp start = di_span(g, span);
    // One node per 100 s plus two, at least four: a 1000 s span gives 12 nodes and a 250 s span
    // gives 4.
    const double nodes = std::max(4.0, std::floor(span / 100.0) + 2.0);
    // The negated test also refuses a NaN span.
    if (!(nodes <= kFitMostNodes)) return false;
    const int n = static_cast<int>(nodes);
    std::vector<std::array<double, 12>> values;
    try {
        values.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int k = 0; k < n; ++k) {
        // Chebyshev node x_k = cos((k + ½)π/n), mapped to the time start + (x + 1)·span/2.
        const double x = std::cos((k + 0.5) * kDiPi / n);
        Attitude att;
        di_predict(t, handle, g, ImDateStamp::M0DTinc(start, (x + 1.0) * span / 2.0), att);
        values[static_cast<std::size_t>(k)] = di_values(att);
    }
    RowMatrix* m = nullptr;
    if (ImPointVector::M0MTnew(&m, n, 12) != 0) return false;
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < 12; ++c) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += std::cos(j * (k + 0.5) * kDiPi / n) *
                       values[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
            // Coefficient c_j = (2/n) Σ cos(j·θ_k)·f(x_k); di_evaluate halves c_0.
            m->rows[j][c] = 2.0 / n * sum;
        }
    int kept = n;
    const auto small = [&](int j) {
        for (int c = 0; c < 12; ++c)
            if (!(std::fabs(m->rows[j][c]) < (c < 3 ? kFitPositionKm : kFitAxis))) return false;
        return true;
    };
    while (kept > 1 && small(kept - 1)) --kept;
    ImPointVector::M0MTresize(&m, kept, 12);
    // The fit lives in g, the caller's copy, and persists only if the caller stores g.
    g.fit = m;
    g.fitted = 1;
    return true;
}

// Clenshaw's sum of the fit at X in [-1, 1].
void di_evaluate(const RowMatrix& m, double x, Attitude& att)
{
    std::array<double, 12> v{};
    for (int c = 0; c < 12; ++c) {
        double b1 = 0.0, b2 = 0.0;
        for (int j = m.row_count - 1; j >= 1; --j) {
            // Clenshaw's recurrence b_j = 2x·b_{j+1} − b_{j+2} + c_j, run down to j = 1. With one
            // row the loop is skipped and the value is c_0/2.
            const double b0 = 2.0 * x * b1 - b2 + m.rows[j][c];
            b2 = b1;
            b1 = b0;
        }
        v[static_cast<std::size_t>(c)] = x * b1 - b2 + m.rows[0][c] / 2.0;
    }
    di_from_values(v, att);
}

}  // namespace

void release_scan_tables(ScanTables& t)
{
    // Each record's fit is freed before the list that holds the records.
    if (t.scans != nullptr)
        for (std::int32_t k = 0; k < t.scans->slot_count; ++k)
            if (t.scans->slots[k] != nullptr)
                ImPointVector::M0MTdel(&static_cast<ScanGeometry*>(t.scans->slots[k])->fit);
    ImPointVector::M0NDdel(&t.scans);
    ImPointVector::M0NDdel(&t.sets);
    ImPointVector::M0NDdel(&t.planets);
    // The model is reset to its default state.
    t.model = ImBrouwer::BrouwerModel{};
}

ScanGeometry scan_record(const ScanTables& t, std::int32_t handle)
{
    ScanGeometry g;
    // An unknown handle yields a default record.
    if (M0NDget(t.scans, handle, sizeof g, &g) != 0) g = ScanGeometry{};
    return g;
}

std::int32_t M0DIinit(ScanTables& t, std::int32_t handle, std::span<const std::int32_t> block)
{
    // The scans list is created on first use, sized for one ScanGeometry per handle.
    if (t.scans == nullptr && ImPointVector::M0NDnew(static_cast<std::int64_t>(sizeof(ScanGeometry)), &t.scans) != 0)
        return -1;
    // The earlier geometry goes first, the record holding no fit before the fit is
    // released, so that no failure below leaves a record pointing at freed memory.
    ScanGeometry old;
    if (M0NDget(t.scans, handle, sizeof old, &old) == 0) {
        const ScanGeometry empty;
        if (M0NDadd(t.scans, handle, &empty, sizeof empty) != 0) return -7;
        ImPointVector::M0MTdel(&old.fit);
    }
    ScanGeometry g;
    // Word 1 must equal the four-character tag "DMSP" or "POEB"; an empty block or any other tag
    // returns -2.
    const std::int32_t type = block.empty() ? 0 : block[0];
    std::int32_t rc = -2;
    if (type == ImByteOrder::lit("DMSP")) rc = di_dmsp(block, g);
    if (type == ImByteOrder::lit("POEB")) rc = di_poeb(block, g);
    if (rc != 0) return rc;
    // The period and counts are checked here because later divisions and index ranges depend on
    // them.
    if (!(g.line_period > 0.0) || g.line_count < 1 || g.element_count < 1) return -8;
    g.detector_count = 1;
    // The scan lasts line_count periods: 1000 lines of 0.5 s end 500 s after the start.
    g.scan_end = ImDateStamp::M0DTinc(g.scan_start, g.line_count * g.line_period);
    if (ImBrouwer::M0BLsetels(t.sets, handle, ImDateStamp::M0dabtim(g.epoch.day, g.epoch.seconds), g.a, g.e, g.i,
                              g.node, g.perigee, g.anomaly) != 0)
        return -5;
    // ready is set, and the record stored, only after the elements were accepted, so a failure
    // leaves the empty record written above.
    g.ready = 1;
    return M0NDadd(t.scans, handle, &g, sizeof g) == 0 ? 0 : -7;
}

void M0DIlimits(const ScanTables& t, std::int32_t handle, std::int32_t& first_line, std::int32_t& last_line,
                std::int32_t& first_detector, std::int32_t& last_detector, std::int32_t& first_element,
                std::int32_t& last_element)
{
    const ScanGeometry g = scan_record(t, handle);
    // Kept within 32 bits whatever the block says.
    const auto last = [](std::int32_t first, std::int32_t count) {
        // The sum is computed in 64 bits and clamped: first 2147483000 with count 1000 stays at
        // the 32-bit maximum.
        const std::int64_t l = static_cast<std::int64_t>(first) + count - 1;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(l, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    };
    first_line = g.first_line;
    last_line = last(g.first_line, g.line_count);
    first_detector = g.first_detector;
    last_detector = last(g.first_detector, g.detector_count);
    first_element = g.first_element;
    last_element = last(g.first_element, g.element_count);
}

std::int32_t M0DIfv_make(const ScanTables& t, std::int32_t handle, FieldOfView& fv, double line, double detector,
                         double element)
{
    std::int32_t l0, l1, d0, d1, e0, e1;
    M0DIlimits(t, handle, l0, l1, d0, d1, e0, e1);
    // Outside the limits the call returns 0 and fv is not touched.
    if (!di_within(line, l0, l1) || !di_within(detector, d0, d1) || !di_within(element, e0, e1)) return 0;
    const ScanGeometry g = scan_record(t, handle);
    fv.line = g.line_flip != 0 ? static_cast<double>(l0) + l1 - line : line;
    fv.detector = detector;
    fv.element = g.element_flip != 0 ? static_cast<double>(e0) + e1 - element : element;
    return 1;
}

void M0DIfv_extract(const ScanTables& t, std::int32_t handle, const FieldOfView& fv, float& line, float& detector,
                    float& element)
{
    std::int32_t l0, l1, d0, d1, e0, e1;
    M0DIlimits(t, handle, l0, l1, d0, d1, e0, e1);
    const ScanGeometry g = scan_record(t, handle);
    // The mirror is its own inverse, so the same formula undoes M0DIfv_make.
    line = static_cast<float>(g.line_flip != 0 ? static_cast<double>(l0) + l1 - fv.line : fv.line);
    detector = static_cast<float>(fv.detector);
    element = static_cast<float>(g.element_flip != 0 ? static_cast<double>(e0) + e1 - fv.element : fv.element);
}

DateStamp M0DIfv_time(const ScanTables& t, std::int32_t handle, const FieldOfView& fv)
{
    const ScanGeometry g = scan_record(t, handle);
    // The time is the line's start plus the element's offset within the line.
    return ImDateStamp::M0DTinc(g.scan_start,
                                (fv.line - g.first_line) * g.line_period + (fv.element - 1.0) * g.element_time);
}

void M0DIfv_angles(const ScanTables& t, std::int32_t handle, const FieldOfView& fv, double& first, double& second)
{
    const ScanGeometry g = scan_record(t, handle);
    first = g.first_base + (fv.detector - 1.0) * g.first_step;
    // law 0 is linear in the element; law 1 is the cosine model.
    if (g.law == 0)
        second = g.linear_start + (fv.element - 1.0) * g.linear_step;
    else
        second = g.cos_amplitude * std::cos((fv.element - 1.0) * g.cos_rate + g.cos_phase) + g.cos_offset;
}

std::int32_t M0DIangles_fv(const ScanTables& t, std::int32_t handle, const DateStamp& instant, FieldOfView& fv,
                           double first, double second)
{
    const ScanGeometry g = scan_record(t, handle);
    // With no detector step, every angle maps to detector 1.
    const double detector = g.first_step != 0.0 ? 1.0 + (first - g.first_base) / g.first_step : 1.0;
    double element = 0.0;
    if (g.law == 0) {
        element = (second - g.linear_start) / g.linear_step + 1.0;
    } else {
        // Beyond the cosine's reach, or no number at all: outside the scan.
        const double c = (second - g.cos_offset) / g.cos_amplitude;
        if (!(std::fabs(c) <= 1.0)) return 0;
        // acos returns values in [0, π], so only that branch of the cosine is inverted.
        element = (std::acos(c) - g.cos_phase) / g.cos_rate + 1.0;
    }
    // The element's time within the line is removed before dividing by the line period.
    const double line =
        (ImDateStamp::M0DTdiff(g.scan_start, instant) - (element - 1.0) * g.element_time) / g.line_period +
        g.first_line;
    // Half an index is allowed beyond either end: 100 lines from 1 accept 0.5 to 100.5.
    const auto near = [](double v, double first_v, double count) {
        return di_within(v, first_v - 0.5, first_v + count - 0.5);
    };
    if (!near(line, g.first_line, g.line_count) || !near(detector, g.first_detector, g.detector_count) ||
        !near(element, g.first_element, g.element_count))
        return 0;
    fv = FieldOfView{line, detector, element};
    return 1;
}

Vector M0DIvc_ptg(double first, double second, const Attitude& att)
{
    // The along axis is turned by the first angle about cross, then by the second about along.
    const Vector v = M0VCrotate(first, att.cross, att.along);
    return M0VCrotate(second, att.along, v);
}

void M0DIangles_ptg(double& first, double& second, const Attitude& att, const Vector& look)
{
    // The first angle is measured from along. The second is the arcsine of (down × q)·along, with
    // q the normalised projection.
    first = ImPointVector::M0VCangle(att.along, look);
    const Vector q = M0VCnorm(ImPointVector::M0VCproject(att.along, look));
    // The product of unit vectors, kept within the sine's range against rounding.
    second = std::asin(std::clamp(M0VCinner(M0VCcross(att.down, q), att.along), -1.0, 1.0));
}

Point M0DIorbpred(ScanTables& t, std::int32_t handle, const DateStamp& instant, Attitude& att)
{
    // Always an exact prediction: no fit is used and no request is counted.
    di_predict(t, handle, scan_record(t, handle), instant, att);
    return att.position;
}

std::int32_t M0DIpt_sat(ScanTables& t, std::int32_t handle, const DateStamp& instant, Point& position, Attitude& att)
{
    ScanGeometry g = scan_record(t, handle);
    // The count is capped so it cannot overflow.
    if (g.requests < std::numeric_limits<std::int32_t>::max()) ++g.requests;
    std::int32_t rc = 0;
    bool store = true;
    bool exact = true;
    // The fit is built on the second request. If that fails, the record is not stored, its stored
    // count stays at 1, and the next call tries the build again.
    if (g.requests == 2 && g.fitted == 0) {
        if (!di_build_fit(t, handle, g)) {
            rc = -2;
            store = false;
        }
    } else if (g.requests > 2 && g.fitted != 0) {
        double span = 0.0;
        const DateStamp start = di_span(g, span);
        const double x = 2.0 * ImDateStamp::M0DTdiff(start, instant) / span - 1.0;
        if (di_within(x, -1.0, 1.0)) {
            di_evaluate(*g.fit, x, att);
            exact = false;
        } else {
            rc = -1;
        }
    }
    // The first call, the call that builds the fit, and calls outside the span all predict
    // exactly.
    if (exact) di_predict(t, handle, g, instant, att);
    position = att.position;
    // Storing the record keeps the count and any new fit.
    if (store && M0NDadd(t.scans, handle, &g, sizeof g) != 0) {
        // A fit built for a record that could not be kept is nobody's.
        if (g.requests == 2) ImPointVector::M0MTdel(&g.fit);
        rc = -3;
    }
    return rc;
}

std::int32_t M0DIpt_visible(ScanTables& t, std::int32_t handle, const DateStamp& instant, const Point& ground)
{
    Point s;
    Attitude att;
    // The return code is ignored, but the call still counts as a request and may build the fit.
    M0DIpt_sat(t, handle, instant, s, att);
    const Point g = ImPlanet::M0PLpt_convert(t.planets, handle, instant, 4, ground);
    const Vector down = ImPlanet::M0PLdown(t.planets, handle, g);
    // Returns 1 when the difference of the satellite and ground points has a non-negative inner
    // product with the ground's down vector.
    return M0VCinner(ImPointVector::M0PTdiff(s, g), down) >= 0.0 ? 1 : 0;
}

void M0DItime_range(const ScanTables& t, std::int32_t handle, DateStamp& start, DateStamp& end)
{
    const ScanGeometry g = scan_record(t, handle);
    start = ImDateStamp::M0DTinc(g.scan_start, -kSpanMargin);
    end = ImDateStamp::M0DTinc(g.scan_end, kSpanMargin);
}

double M0DIperiod(const ScanTables& t, std::int32_t handle)
{
    const ScanGeometry g = scan_record(t, handle);
    // The period is 86400 divided by the mean motion that m0atomm derives from a, e and i.
    return 86400.0 / ImBrouwer::m0atomm(g.a, g.e, g.i);
}

std::int32_t M0DIstatus(const ScanTables& t, std::int32_t handle, std::int32_t& fitted, std::int32_t& requests,
                        std::int32_t& rows)
{
    const ScanGeometry g = scan_record(t, handle);
    fitted = g.fitted;
    requests = g.requests;
    rows = g.fitted != 0 && g.fit != nullptr ? g.fit->row_count : 0;
    // Returns -1 when two or more requests came but no fit was built.
    return g.requests >= 2 && g.fitted == 0 ? -1 : 0;
}

}  // namespace ImScanGeom
