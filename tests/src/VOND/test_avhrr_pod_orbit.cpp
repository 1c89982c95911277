// POD orbit files: the data-set header on bytes the tests lay out, and whole orbits of
// the synthetic writer read through the driver, against the tests' own calculations.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "test_avhrr_orbit.hpp"
#include "test_avhrr_pod_tables.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;
using namespace avhrr_pod_tables;
using avhrr_test::Capture;
using avhrr_test::stop_of;

namespace {

// Set into the reader state's little_endian flag before each header read, so the reader's
// byte-order flag matches the host the test runs on.
constexpr std::int32_t kHostFlag = std::endian::native == std::endian::little ? 1 : 0;

// ---- Data-set header ---------------------------------------------------------------------

struct PodHeaderFields {
    int id = 3;
    int dataType = 2;
    // Two-digit year: the pivot checked in TimesAndCount reads 96 as 1996 (below 70 goes to 20yy,
    // from 70 to 19yy).
    int yy = 96;  // year of the century
    int day = 67;
    // 45000000 ms is 12.5 hours, which is printed as "12.50000".
    std::int64_t msecs = 45000000;  // 12:30
    int endDay = 67;
    std::int64_t endMsecs = 48600000;  // 13:30
    // Written as 16 bits at byte 8; TimesAndCount sets 65535 to show the reader takes it unsigned.
    int lines = 1234;
};

// Lays out the first header record, zero elsewhere: byte 0 the id, byte 1 the data type in its
// high nibble, bytes 2-7 the start time, bytes 8-9 the line count, bytes 10-15 the end time. Each
// time is yy shifted left one with the day's ninth bit below it, the low eight bits of the day,
// then the milliseconds. Example: yy 96, day 67 gives 192 and 67; day 300 would give 193 and 44.
std::vector<std::uint8_t> pod_header_bytes(const PodHeaderFields& f, std::size_t size)
{
    std::vector<std::uint8_t> h(size, 0);
    h[0] = static_cast<std::uint8_t>(f.id);
    // Type 2 becomes 0x20; types above 15 would lose bits, and the tests use only 0 to 4.
    h[1] = static_cast<std::uint8_t>(f.dataType << 4);
    auto code = [&](std::size_t off, int day, std::int64_t ms) {
        h[off] = static_cast<std::uint8_t>((f.yy << 1) | ((day >> 8) & 1));
        h[off + 1] = static_cast<std::uint8_t>(day & 0xFF);
        W::put32(h, off + 2, ms);
    };
    code(2, f.day, f.msecs);
    W::put16(h, 8, f.lines);
    code(10, f.endDay, f.endMsecs);
    return h;
}

// The reader's outputs start at -7 so that an output the reader never writes stays visibly -7.
struct PodHeaderRead {
    avhrr_test::Stop stop;
    std::vector<std::string> lines;
    L1b::AvhrrHeaderData header;
    std::int32_t dataKind = -7, avhrrNumber = -7, five = -7, lineCount = -7;
    L1b::ReaderState state;
    std::uint64_t position = 0;
};

class AvhrrPodHeader : public hesk_test::DirTest {
protected:
    // Writes records of size bytes, the first from pod_header_bytes and the rest 0x55, then runs
    // read_data_headerv1 on them. It captures the stop status, the printed lines and the stream
    // position after the call. A stop status of -999 means the call returned without stopping.
    PodHeaderRead run(const PodHeaderFields& f, int records = 2, std::size_t size = 3220)
    {
        auto bytes = pod_header_bytes(f, size);
        // The 0x55 padding only gives the reader a second record to read; with records = 1 that
        // read fails.
        bytes.resize(size * static_cast<std::size_t>(records), 0x55);
        const std::string path = dir_slash() + "pod.l1b";
        EXPECT_TRUE(W::write_file(path, bytes));
        hesk::bin::HostStreamReader unit;
        EXPECT_TRUE(unit.open(path));
        PodHeaderRead r;
        // Matches the reader's byte order to the host before anything is read.
        r.state.little_endian = kHostFlag;
        Capture cap;
        r.stop = stop_of([&] {
            L1b::read_data_headerv1(unit, r.header, r.dataKind, static_cast<std::int32_t>(size), r.avhrrNumber, r.five,
                                    r.lineCount, r.state);
        });
        r.lines = cap.lines();
        r.position = unit.position();
        return r;
    }
};

// The spacecraft id and, for ids 1 and 2, the start year name the satellite.
TEST_F(AvhrrPodHeader, SpacecraftAndYear)
{
    struct Case {
        int id, yy, avhrr, five;
        std::string name;
    };
    // Ids 1 and 2 name a different satellite for yy 90 and yy 91; the other ids name one satellite
    // whatever the year. The fifth column is the flag the reader returns in r.five.
    const Case cases[] = {{1, 90, 1, 0, "TIROS-N"}, {1, 91, 11, 1, "VOND-11"}, {2, 90, 6, 0, "VOND-6"},
                          {2, 91, 13, 1, "VOND-13"}, {3, 85, 14, 1, "VOND-14"}, {4, 85, 7, 1, "VOND-7"},
                          {5, 95, 12, 1, "VOND-12"}, {6, 85, 8, 0, "VOND-8"},   {7, 85, 9, 1, "VOND-9"},
                          {8, 85, 10, 0, "VOND-10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PodHeaderFields f;
        f.id = c.id;
        f.yy = c.yy;
        const auto r = run(f);
        ASSERT_EQ(r.stop.status, -999);
        EXPECT_EQ(r.avhrrNumber, c.avhrr);
        EXPECT_EQ(r.five, c.five);
        // The start time, the end time and the satellite's name, in that order.
        ASSERT_EQ(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[2], " Dataset is from " + c.name);
        // The satellite's constants are in the header record.
        EXPECT_EQ(r.header.solarIrradiance(1), expected_set(c.avhrr).F1);
        // The reader consumes both header records, leaving the stream at the first scan line.
        EXPECT_EQ(r.position, 2u * 3220u);
    }
}

// Times, the line count read unsigned, the year pivot, and the printed lines.
TEST_F(AvhrrPodHeader, TimesAndCount)
{
    PodHeaderFields f;
    f.lines = 65535;
    const auto r = run(f);
    ASSERT_EQ(r.stop.status, -999);
    // 65535 would read as -1 if the 16-bit field were taken signed.
    EXPECT_EQ(r.lineCount, 65535);
    // The default data type 2 maps to kind 1; DataTypes gives the full mapping.
    EXPECT_EQ(r.dataKind, 1);
    const auto& s = r.state.start_time;
    // 1996 is a leap year, so day 67 is 31 + 29 + 7, which is March 7.
    EXPECT_EQ((std::array{s.year, s.month, s.day, s.dayNo, s.msecs}), (std::array{1996, 3, 7, 67, 45000000}));
    ASSERT_GE(r.lines.size(), 2u);
    // Times are printed as decimal hours: 45000000 / 3600000 = 12.5.
    EXPECT_EQ(r.lines[0], "Start Time 1996-03-07:12.50000");
    EXPECT_EQ(r.lines[1], "  End Time 1996-03-07:13.50000");

    // Pairs on each side of the pivot, including 0.
    for (const auto& [yy, year] : std::vector<std::pair<int, int>>{{69, 2069}, {70, 1970}, {99, 1999}, {0, 2000}}) {
        PodHeaderFields g;
        g.yy = yy;
        EXPECT_EQ(run(g).state.start_time.year, year) << yy;
    }
}

// Data types 1 and 3 are full resolution, 2 GAC; others stop before anything is printed.
TEST_F(AvhrrPodHeader, DataTypes)
{
    // Types 1 and 3 give kind 2 and type 2 gives kind 1.
    for (const auto& [type, kind] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {3, 2}}) {
        PodHeaderFields f;
        f.dataType = type;
        const auto r = run(f);
        ASSERT_EQ(r.stop.status, -999) << type;
        EXPECT_EQ(r.dataKind, kind) << type;
    }
    // The error is the first printed line, so these types stop before the times are printed.
    for (const int type : {0, 4}) {
        PodHeaderFields f;
        f.dataType = type;
        const auto r = run(f);
        EXPECT_EQ(r.stop.status, 1) << type;
        ASSERT_FALSE(r.lines.empty());
        EXPECT_NE(r.lines[0].find(" ERROR: Data not GAC/LAC/HRPT"), std::string::npos) << r.lines[0];
    }
}

// An unknown spacecraft id stops after the two time lines; a file of one record stops at
// the second read.
TEST_F(AvhrrPodHeader, Refusals)
{
    // Unknown ids are refused only after both time lines are printed.
    for (const int id : {0, 9, 200}) {
        PodHeaderFields f;
        f.id = id;
        const auto r = run(f);
        EXPECT_EQ(r.stop.status, 1) << id;
        ASSERT_GE(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[0].rfind("Start Time", 0), 0u);
        EXPECT_EQ(r.lines[1].rfind("  End Time", 0), 0u);
        EXPECT_NE(r.lines[2].find(" ERROR: Invalid Satellite ID"), std::string::npos) << r.lines[2];
    }
    // With one record, the name line is printed before the second read fails, which puts the error
    // on the fourth line.
    const auto r = run(PodHeaderFields{}, 1);
    EXPECT_EQ(r.stop.status, 1);
    ASSERT_GE(r.lines.size(), 4u);
    EXPECT_NE(r.lines[3].find(" ERROR: Reading Header"), std::string::npos) << r.lines[3];
}

// ---- Whole orbits through the driver --------------------------------------------------------

constexpr double kC1 = 1.1910427e-5, kC2 = 1.4387752;
// Inverse of Planck's law: the temperature of radiance R at wavenumber nu.
double planck_t(double nu, double R) { return kC2 * nu / std::log(1.0 + kC1 * nu * nu * nu / R); }

// Brightness temperature of radiance R: the inversion at the wavenumber of the range
// nearest to the first guess (range 3's wavenumber) among those that have one, the
// lower on a tie; channels 4 and 5 without nonlinearity coefficients then get the table
// correction, interpolated in ICT temperature (first column when unknown) and in scene
// temperature (end rows beyond the table).
double own_bt(const Expected& e, int ch, double R, double tIct)
{
    const auto& nu = ch == 3 ? e.nu3 : ch == 4 ? e.nu4 : e.nu5;
    const std::array<double, 4> low = e.ranges == 3 ? std::array<double, 4>{180, 225, 275, 0}
                                                    : std::array<double, 4>{180, 230, 270, 290};
    const std::array<double, 4> high = e.ranges == 3 ? std::array<double, 4>{225, 275, 320, 0}
                                                     : std::array<double, 4>{225, 270, 310, 330};
    // The first guess always uses range 3's wavenumber, whichever range ends up chosen.
    const double guess = planck_t(nu[2], R);
    int pick = -1;
    double best = 1e9;
    for (int r = 0; r < e.ranges; ++r) {
        // A zero wavenumber marks a range the satellite lacks (VOND-7 channel 3 range 1), and such
        // a range is never chosen.
        if (nu[static_cast<std::size_t>(r)] == 0.0f) continue;
        const auto k = static_cast<std::size_t>(r);
        // The distance is 0 inside a range; the strict < below keeps the lower range when two
        // distances are equal.
        const double dist = guess < low[k] ? low[k] - guess : guess > high[k] ? guess - high[k] : 0.0;
        if (dist < best) {
            best = dist;
            pick = r;
        }
    }
    double t = planck_t(nu[static_cast<std::size_t>(pick)], R);
    // The first nonlinearity coefficient of the channel sits at 3*(ch-3): 0, 3 or 6. A nonzero
    // value means the radiance was already corrected, so no table is applied.
    if (ch == 3 || e.nonlin[static_cast<std::size_t>(3 * (ch - 3))] != 0.0f) return t;

    const auto& table = ch == 4 ? e.ch4 : e.ch5;
    auto corr = [&](std::size_t row) {
        // A table of one ICT column applies its value at every ICT temperature.
        if (e.nIct == 1) return static_cast<double>(table[row][0]);
        const double tau = tIct - 273.15;
        const auto m = static_cast<std::size_t>(e.nIct);
        if (tau <= e.ict[0]) return static_cast<double>(table[row][0]);
        if (tau >= e.ict[m - 1]) return static_cast<double>(table[row][m - 1]);
        // Linear interpolation between the bracketing columns; 17.5 deg C between the 15 and 20
        // columns gives w = 0.5.
        for (std::size_t j = 0; j + 1 < m; ++j)
            if (tau <= e.ict[j + 1]) {
                const double w = (tau - e.ict[j]) / (e.ict[j + 1] - e.ict[j]);
                return (1.0 - w) * table[row][j] + w * table[row][j + 1];
            }
        return 0.0;
    };
    // Scene rows run from hot to cold, so row 0 serves every temperature at or above the first row
    // and the last row every temperature at or below the last.
    const auto n = e.scene.size();
    if (t >= e.scene[0]) return t + corr(0);
    if (t <= e.scene[n - 1]) return t + corr(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (t >= e.scene[k + 1]) {
            // w weights row k: 300 K between rows of 305 and 295 K gives w = 0.5.
            const double w = (t - e.scene[k + 1]) / (e.scene[k] - e.scene[k + 1]);
            return t + w * corr(k) + (1.0 - w) * corr(k + 1);
        }
    return t;
}

// Radiance from the record's slope (x 2^-30) and intercept (x 2^-22). If the channel's first
// nonlinearity coefficient is nonzero it is remapped as n0 + n1 R + n2 R^2, with channel 3
// dropping the square term.
double own_radiance(const W::PodOrbit& o, const Expected& e, int ch, double C)
{
    const auto k = static_cast<std::size_t>(ch - 1);
    double R = o.slope[k] * std::pow(2.0, -30) * C + o.intercept[k] * std::pow(2.0, -22);
    const auto c = static_cast<std::size_t>(3 * (ch - 3));
    if (e.nonlin[c] != 0.0f) R = e.nonlin[c] + e.nonlin[c + 1] * R + (ch == 3 ? 0.0 : e.nonlin[c + 2] * R * R);
    return R;
}

// Quadratic in the mean reading, three coefficients per PRT starting at 3*(p-1).
double own_prt(const Expected& e, int p, double c)
{
    const auto k = static_cast<std::size_t>(3 * (p - 1));
    return e.prt[k] + e.prt[k + 1] * c + e.prt[k + 2] * c * c;
}

// A layout, the spacecraft id written to the header, and the satellite number the reader should
// report for that id.
struct PodCase {
    W::PodKind kind;
    int spacecraftId;
    int avhrr;
};

class PodRoundTrip : public hesk_test::WithTestDir<::testing::TestWithParam<PodCase>> {};

// Every calibrated value of sampled pixels of a line before the PRTs are known (2) and
// after (10), the PRT order of the layout, the navigation and the fills.
TEST_P(PodRoundTrip, CountsValuesAndGeometry)
{
    const PodCase pc = GetParam();
    const Expected e = expected_set(pc.avhrr);
    const bool gac = pc.kind == W::PodKind::GAC;
    const int P = W::pod_pixels(pc.kind);
    W::PodOrbit o;
    o.kind = pc.kind;
    o.spacecraftId = pc.spacecraftId;
    // Channels 3 to 5 hold temperatures rather than radiances.
    o.year = 1996;  // after the solar-zenith decimals become valid
    o.lines = 10;
    OrbitRead r;
    read_pod(r, dir_slash(), o, [] {
        L1b::LoadOptions opt;
        opt.keepRadiances = 0;
        return opt;
    }());
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    const auto& d = r.store;
    ASSERT_EQ(d.arraySize, 10);
    EXPECT_EQ(d.nelem, P);
    EXPECT_EQ(d.AVHRR_No, pc.avhrr);
    EXPECT_NE(r.log.find(" Reading in data in POD format"), std::string::npos);

    // A satellite whose first channel-5 wavenumber is zero has no channel 5, so its counts and
    // values are filled.
    const bool five = e.nu5[0] != 0.0f;
    const std::array<int, 4> rotate = gac ? std::array<int, 4>{3, 1, 4, 2} : std::array<int, 4>{1, 2, 3, 4};
    for (const int L : {2, 10}) {
        SCOPED_TRACE("line " + std::to_string(L));
        EXPECT_EQ(d.badCalibration(L), L1b::kFalse);
        EXPECT_EQ(d.badNavigation(L), L1b::kFalse);
        EXPECT_EQ(d.year(L), 1996);
        EXPECT_EQ(d.satelliteAltitude(L), 833.0f);
        // An unknown ICT temperature makes own_bt use the first table column.
        double tIct = -1e30;
        if (L == 10) {
            double sum = 0.0;
            for (int j = 1; j <= 4; ++j) {
                const int p = rotate[static_cast<std::size_t>(j - 1)];
                const double t = own_prt(e, p, prt_mean(5 + j));
                const float got = p == 1 ? d.prt1(L) : p == 2 ? d.prt2(L) : p == 3 ? d.prt3(L) : d.prt4(L);
                EXPECT_NEAR(got, t, 2e-3) << "PRT " << p;
                sum += t;
            }
            // The ICT temperature is the mean of the four PRT temperatures.
            tIct = sum / 4.0;
        } else {
            EXPECT_EQ(d.prt1(L), L1b::kFillReal);
        }
        // The centre pixel also serves as the sub-satellite point for the zenith check below.
        const int c = P / 2;
        for (const int p : {1, 2, c, c + 1, P}) {
            SCOPED_TRACE("pixel " + std::to_string(p));
            const auto k1 = static_cast<std::size_t>(0), k2 = static_cast<std::size_t>(1);
            for (int ch = 1; ch <= 2; ++ch) {
                const int C = W::pod_earth_count(L, p, ch);
                const auto k = ch == 1 ? k1 : k2;
                // Negative reflectances are clamped to 0 before scaling the percentage to a
                // fraction.
                double refl = o.slope[k] * std::pow(2.0, -30) * C + o.intercept[k] * std::pow(2.0, -22);
                if (refl < 0.0) refl = 0.0;
                EXPECT_EQ((ch == 1 ? d.Counts1 : d.Counts2)(p, L), static_cast<float>(C));
                EXPECT_NEAR((ch == 1 ? d.array1 : d.array2)(p, L), refl * 0.01, 1e-6);
            }
            for (int ch = 3; ch <= 5; ++ch) {
                const int C = W::pod_earth_count(L, p, ch);
                const auto& counts = ch == 3 ? d.Counts3 : ch == 4 ? d.Counts4 : d.Counts5;
                const auto& values = ch == 3 ? d.array3B : ch == 4 ? d.array4 : d.array5;
                if (ch == 5 && !five) {
                    EXPECT_EQ(counts(p, L), L1b::kFillReal);
                    EXPECT_EQ(values(p, L), L1b::kFillReal);
                    continue;
                }
                EXPECT_EQ(counts(p, L), static_cast<float>(C));
                EXPECT_NEAR(values(p, L), own_bt(e, ch, own_radiance(o, e, ch, C), tIct), 2e-3) << "channel " << ch;
            }
            // Fields the POD layout does not carry hold the fill or the fixed mask values.
            EXPECT_EQ(d.array3A(p, L), L1b::kFillReal);
            EXPECT_EQ(d.relAz(p, L), L1b::kFillReal);
            EXPECT_EQ(d.clavr_mask(p, L), 3);
            EXPECT_EQ(d.clavrx_mask(p, L), 7);
            EXPECT_EQ(d.clavrx_prb(p, L), -128);
            EXPECT_NEAR(d.satZA(p, L), own_zenith(d.Lon(p, L), d.Lat(p, L), d.Lon(c, L), d.Lat(c, L)), 2e-3);
        }
        // A full-resolution pixel at anchor 26 takes its position and its solar zenith
        // angle without decimals (the record has none).
        if (!gac) {
            const W::PodAnchor a = W::pod_anchor(o, L, 26);
            // Anchor positions are in 1/128 degree; longitude is compared modulo 360.
            EXPECT_NEAR(d.Lat(1025, L), a.lat / 128.0, 1e-3);
            EXPECT_NEAR(std::remainder(d.Lon(1025, L) - a.lon / 128.0, 360.0), 0.0, 1e-3);
            EXPECT_NEAR(d.solZA(1025, L), a.solZA * 0.5, 1e-3);
        }
        // KLM-only per-line fields hold their fills.
        EXPECT_EQ(d.patch(L), L1b::kFillReal);
        EXPECT_EQ(d.calib1_2(1, L), L1b::kFillReal);
    }
}

// Cases cover the three layouts and several spacecraft ids, including both year-dependent ids.
INSTANTIATE_TEST_SUITE_P(Satellites, PodRoundTrip,
                         ::testing::Values(PodCase{W::PodKind::GAC, 3, 14}, PodCase{W::PodKind::LAC, 3, 14},
                                           PodCase{W::PodKind::GAC, 2, 13}, PodCase{W::PodKind::GAC, 1, 11},
                                           PodCase{W::PodKind::HRPT, 5, 12}, PodCase{W::PodKind::GAC, 8, 10},
                                           PodCase{W::PodKind::GAC, 4, 7}));

using PodDriver = hesk_test::DirTest;

// The writer's GAC decimals, packed from the block's most significant bit, read back
// anchor by anchor.
TEST(AvhrrPodWriter, GacDecimalsReadBack)
{
    W::PodOrbit o;
    o.lines = 2;
    const auto file = W::make_pod_orbit(o);
    const std::size_t size = W::kPodRecordGac;
    const L1b::ByteBuffer rec(file.data() + 3 * size, size);  // line 2
    for (int i = 1; i <= 51; ++i) {
        const W::PodAnchor a = W::pod_anchor(o, 2, i);
        EXPECT_NEAR(L1b::get_solar_angle(rec, 53, 3176, i, 1), a.solZA * 0.5 + a.decimal * 0.1, 1e-4) << i;
    }
}

// With keepRadiances channels 3 to 5 hold the radiances, nonlinearity included.
TEST_F(PodDriver, RadiancesKept)
{
    W::PodOrbit o;
    o.lines = 3;
    const Expected e = expected_set(14);
    OrbitRead r;
    L1b::LoadOptions opt;
    // Channels 3 to 5 then hold own_radiance's value, nonlinearity included, instead of a
    // temperature.
    opt.keepRadiances = 1;
    read_pod(r, dir_slash(), o, opt);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    for (const int p : {1, 300}) {
        for (int ch = 3; ch <= 5; ++ch) {
            const auto& values = ch == 3 ? r.store.array3B : ch == 4 ? r.store.array4 : r.store.array5;
            EXPECT_NEAR(values(p, 2), own_radiance(o, e, ch, W::pod_earth_count(2, p, ch)), 2e-4) << ch;
        }
    }
}

// What a problem in line 2 of 4 does to it under the switches, as for KLM lines.
enum class Fate { Dropped, Full, TimeBlanked, NavBlanked, NavCalBlanked, CalBlanked, Solar };

// Sets bit 'bit' (31 the most significant) of the big-endian word at bytes 8-11. Example: bit 17
// lands in byte 9 as mask 0x02, and bit 31 in byte 8 as 0x80.
void quality_bit(std::vector<std::uint8_t>& r, int bit)
{
    r[static_cast<std::size_t>(8 + (31 - bit) / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

TEST_F(PodDriver, QualitySwitches)
{
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    struct Row {
        const char* name;
        Edit edit;
        L1b::AvhrrReadControl rc;
        bool removeSolar;
        Fate fate;
        const char* message;
    };
    // The default switches; each row that departs from them names its own.
    constexpr L1b::AvhrrReadControl kDefault{0, 1, 0, 1, 0};
    const char* frameMsg = "Quality Problems (top/frame errors) scan line, position ";
    const char* navMsg = "Quality Problems (navigation) scan line, position ";
    const char* timeMsg = "Quality Problems (time) scan line, position ";
    const char* calMsg = "Quality Problems (calibration) scan line, position ";
    const std::vector<Row> rows = {
        {"frame", [](auto& b) { quality_bit(b, 31); }, kDefault, false, Fate::Dropped, frameMsg},
        {"frame_kept", [](auto& b) { quality_bit(b, 31); }, {1, 1, 0, 1, 0}, false, Fate::Full, frameMsg},
        {"frame_sync", [](auto& b) { b[308] = 0; }, kDefault, false, Fate::Dropped, frameMsg},
        {"time_kept", [](auto& b) { quality_bit(b, 30); }, kDefault, false, Fate::TimeBlanked, timeMsg},
        {"time_dropped", [](auto& b) { quality_bit(b, 30); }, {0, 1, 0, 0, 0}, false, Fate::Dropped, timeMsg},
        {"nav_kept", [](auto& b) { quality_bit(b, 26); }, kDefault, false, Fate::NavBlanked, navMsg},
        {"nav_dropped", [](auto& b) { quality_bit(b, 26); }, {0, 0, 0, 1, 0}, false, Fate::NavCalBlanked, navMsg},
        {"nav_potential", [](auto& b) { quality_bit(b, 26); }, {0, 0, 1, 1, 0}, false, Fate::Full, navMsg},
        {"anchors_50", [](auto& b) { b[52] = 50; }, kDefault, false, Fate::NavBlanked, navMsg},
        {"calibration", [](auto& b) { quality_bit(b, 27); }, kDefault, false, Fate::CalBlanked, calMsg},
        {"calibration_kept", [](auto& b) { quality_bit(b, 27); }, {0, 1, 0, 1, 1}, false, Fate::Full, calMsg},
        {"solar", [](auto& b) { quality_bit(b, 17); }, kDefault, true, Fate::Solar, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        W::PodOrbit o;
        o.lines = 4;
        o.editRecord = [&](int line, std::vector<std::uint8_t>& rec) {
            if (line == 2) row.edit(rec);
        };
        L1b::LoadOptions opt;
        opt.readControl = row.rc;
        if (row.removeSolar) opt.removeSolarContaminatedLines = 1;
        OrbitRead r;
        read_pod(r, dir_slash(), o, opt);
        ASSERT_EQ(r.outcome.status, -999) << r.log;
        const auto& d = r.store;
        const bool timeKept = row.fate != Fate::Dropped && row.fate != Fate::TimeBlanked;
        const bool navKept = row.fate == Fate::Full || row.fate == Fate::CalBlanked || row.fate == Fate::Solar;
        const bool calKept = row.fate == Fate::Full || row.fate == Fate::NavBlanked || row.fate == Fate::TimeBlanked ||
                             row.fate == Fate::Solar;
        const bool earthView = row.fate == Fate::Full;
        EXPECT_EQ(d.year(2) != L1b::kFillInt, timeKept);
        EXPECT_EQ(d.badTime(2) == L1b::kFalse, timeKept);
        EXPECT_EQ(d.Lat(1, 2) != L1b::kFillReal, navKept);
        EXPECT_EQ(d.badNavigation(2) == L1b::kFalse, navKept);
        EXPECT_EQ(d.bb4(2) != L1b::kFillReal, calKept);
        EXPECT_EQ(d.array4(1, 2) != L1b::kFillReal, earthView);
        EXPECT_EQ(d.badCalibration(2) == L1b::kFalse, row.fate != Fate::Dropped && row.fate != Fate::NavCalBlanked &&
                                                          row.fate != Fate::CalBlanked && row.fate != Fate::Solar);
        if (row.message != nullptr) {
            EXPECT_NE(r.log.find(std::string(row.message) + "      2      2"), std::string::npos) << r.log;
            EXPECT_NE(r.log.find("End of quality problems on scan line, position      3      3"), std::string::npos);
        }
        // The neighbouring lines are untouched.
        EXPECT_NE(d.array4(1, 3), L1b::kFillReal);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
