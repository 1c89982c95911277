// The quality gates of the KLM scan-line parser: each problem under each switch drops
// the line, blanks a group of its values or only flags it; the print-once messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_avhrr_orbit.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;

namespace {

using Record = std::vector<std::uint8_t>;
using Edit = std::function<void(Record&)>;

// What became of the problem line (line 2 of 4).
enum class Fate {
    Dropped,        // time, navigation and calibration blanked, all three flags true
    Full,           // every value, no flag
    TimeBlanked,    // time blanked and flagged; navigation blanked and flagged (a time problem is one of navigation too)
    NavBlanked,     // navigation blanked and flagged, earth view missing, calibration kept
    NavCalBlanked,  // navigation and calibration blanked, both flagged; time kept
    CalBlanked,     // calibration blanked and flagged; time and navigation kept
    Solar,          // calibration kept, earth view missing, calibration flagged
};

struct Row {
    const char* name;
    Edit edit;
    L1b::AvhrrReadControl rc;
    bool removeSolar;
    Fate fate;
    const char* message;
};

void quality_bit(Record& r, int bit)
{
    const std::uint32_t q = (static_cast<std::uint32_t>(r[24]) << 24) | (static_cast<std::uint32_t>(r[25]) << 16) |
                            (static_cast<std::uint32_t>(r[26]) << 8) | r[27];
    W::put32(r, 24, static_cast<std::int64_t>(q | (1u << bit)));
}

constexpr L1b::AvhrrReadControl kDefault{0, 1, 0, 1, 0};

const std::vector<Row>& rows()
{
    static const std::vector<Row> r = {
        {"frame", [](Record& b) { quality_bit(b, 31); }, kDefault, false, Fate::Dropped,
         "Quality Problems (top/frame errors) scan line, position "},
        {"frame_kept", [](Record& b) { quality_bit(b, 31); }, {1, 1, 0, 1, 0}, false, Fate::Full,
         "Quality Problems (top/frame errors) scan line, position "},
        {"frame_sync_count", [](Record& b) { W::put16(b, 38, 3); }, kDefault, false, Fate::Dropped,
         "Quality Problems (top/frame errors) scan line, position "},
        {"time_kept", [](Record& b) { quality_bit(b, 26); }, kDefault, false, Fate::TimeBlanked,
         "Quality Problems (time) scan line, position "},
        {"time_dropped", [](Record& b) { quality_bit(b, 26); }, {0, 1, 0, 0, 0}, false, Fate::Dropped,
         "Quality Problems (time) scan line, position "},
        {"nav_kept", [](Record& b) { b[31] = 1; }, kDefault, false, Fate::NavBlanked,
         "Quality Problems (navigation) scan line, position "},
        {"nav_status_bit17", [](Record& b) { W::put32(b, 312, 0); }, kDefault, false, Fate::NavBlanked,
         "Quality Problems (navigation) scan line, position "},
        {"nav_dropped", [](Record& b) { b[31] = 1; }, {0, 0, 0, 1, 0}, false, Fate::NavCalBlanked,
         "Quality Problems (navigation) scan line, position "},
        {"nav_used", [](Record& b) { b[31] = 1; }, {0, 0, 1, 1, 0}, false, Fate::Full,
         "  Using potentially bad navigation "},
        {"calibration", [](Record& b) { quality_bit(b, 28); }, kDefault, false, Fate::CalBlanked,
         "Quality Problems (calibration) scan line, position "},
        {"calibration_kept", [](Record& b) { quality_bit(b, 28); }, {0, 1, 0, 1, 1}, false, Fate::Full,
         "Quality Problems (calibration) scan line, position "},
        {"ch3b_quality", [](Record& b) { W::put16(b, 32, 1); }, kDefault, false, Fate::CalBlanked,
         "Quality Problems (Calib 1) or 3A/B transition, scan line, position "},
        {"ch4_quality", [](Record& b) { W::put16(b, 34, 1); }, kDefault, false, Fate::CalBlanked,
         "Quality Problems (Calib 2) scan line, position "},
        {"ch5_quality_kept", [](Record& b) { W::put16(b, 36, 1); }, {0, 1, 0, 1, 1}, false, Fate::Full,
         "Quality Problems (Calib 3) scan line, position "},
        {"prt_not_calibrated", [](Record& b) { b[30] = 0x20; }, {0, 1, 0, 1, 1}, false, Fate::CalBlanked,
         "PRTs not calibrated on scan line, position "},
        {"prt_marginal", [](Record& b) { b[30] = 0x10; }, {0, 1, 0, 1, 1}, false, Fate::CalBlanked,
         "PRTs marginally calibrated on scan line, position "},
        {"solar_removed", [](Record& b) { quality_bit(b, 6); }, kDefault, true, Fate::Solar, nullptr},
        {"solar_kept", [](Record& b) { quality_bit(b, 4); }, kDefault, false, Fate::Full, nullptr},
    };
    return r;
}

// "     L     L": the scan-line number and position of line L as the messages write them.
std::string position(int L)
{
    std::string n = std::to_string(L);
    n.insert(0, 7 - n.size(), ' ');
    return n + n;
}

bool same_control(const Row& a, const Row& b)
{
    return a.removeSolar == b.removeSolar && a.rc.keepFrameErrors == b.rc.keepFrameErrors &&
           a.rc.keepBadNavigation == b.rc.keepBadNavigation &&
           a.rc.usePotentiallyBadNavigation == b.rc.usePotentiallyBadNavigation &&
           a.rc.keepTimeErrors == b.rc.keepTimeErrors && a.rc.keepBadCalibration == b.rc.keepBadCalibration;
}

// The rows that share their switches are read as one orbit: row i's problem on line 2i,
// a clean line after each.
void check_rows(const std::string& dir, const std::vector<const Row*>& group)
{
    const int n = static_cast<int>(group.size());
    W::Orbit o;
    o.lines = 2 * n + 1;
    o.editRecord = [&](int line, Record& rec) {
        if (line % 2 == 0) group[static_cast<std::size_t>(line / 2 - 1)]->edit(rec);
    };
    L1b::LoadOptions opt;
    opt.readControl = group[0]->rc;
    if (group[0]->removeSolar) opt.removeSolarContaminatedLines = 1;
    OrbitRead r;
    read_orbit(r, dir, o, opt);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    const L1b::AvhrrScanData& d = r.store;
    for (int i = 1; i <= n; ++i) {
        const Row& row = *group[static_cast<std::size_t>(i - 1)];
        SCOPED_TRACE(row.name);
        const int L = 2 * i;
        const bool timeGood = d.year(L) == 2008;
        const bool navGood = d.Lat(100, L) != L1b::kFillReal;
        const bool calGood = d.calib4(1, L) != L1b::kFillReal && d.bb4(L) != L1b::kFillReal;
        const bool earthGood = d.Counts4(100, L) != L1b::kFillReal && d.array4(100, L) != L1b::kFillReal;
        const auto flags = std::array<bool, 3>{d.badTime(L) != 0, d.badNavigation(L) != 0, d.badCalibration(L) != 0};
        using F = std::array<bool, 3>;
        switch (row.fate) {
            case Fate::Dropped:
                EXPECT_FALSE(timeGood || navGood || calGood || earthGood);
                EXPECT_EQ(flags, (F{true, true, true}));
                EXPECT_EQ(d.time(L), L1b::kFillTime);
                break;
            case Fate::Full:
                EXPECT_TRUE(timeGood && navGood && calGood && earthGood);
                EXPECT_EQ(flags, (F{false, false, false}));
                break;
            case Fate::TimeBlanked:
                EXPECT_FALSE(timeGood || navGood || earthGood);
                EXPECT_TRUE(calGood);
                EXPECT_EQ(flags, (F{true, true, false}));
                break;
            case Fate::NavBlanked:
                EXPECT_FALSE(navGood || earthGood);
                EXPECT_TRUE(timeGood && calGood);
                EXPECT_EQ(flags, (F{false, true, false}));
                break;
            case Fate::NavCalBlanked:
                EXPECT_FALSE(navGood || calGood || earthGood);
                EXPECT_TRUE(timeGood);
                EXPECT_EQ(flags, (F{false, true, true}));
                break;
            case Fate::CalBlanked:
                EXPECT_FALSE(calGood || earthGood);
                EXPECT_TRUE(timeGood && navGood);
                EXPECT_EQ(flags, (F{false, false, true}));
                EXPECT_EQ(d.clavr_mask(1, L), 3);
                break;
            case Fate::Solar:
                EXPECT_FALSE(earthGood);
                EXPECT_TRUE(timeGood && navGood && calGood);
                EXPECT_EQ(flags, (F{false, false, true}));
                EXPECT_EQ(d.orig_solar_contamination_3B(L), L1b::kTrue);
                break;
        }
        // The clean line after it is untouched and ends the run of problem messages.
        EXPECT_NE(d.array4(100, L + 1), L1b::kFillReal);
        EXPECT_EQ(d.badCalibration(L + 1), L1b::kFalse);
        const std::string end = "End of quality problems on scan line, position" + position(L + 1);
        if (row.message != nullptr) {
            const std::string text = row.message[0] == ' ' ? std::string(row.message) : row.message + position(L);
            EXPECT_NE(r.log.find(text), std::string::npos) << r.log;
            EXPECT_NE(r.log.find(end), std::string::npos) << r.log;
        } else {
            EXPECT_EQ(r.log.find(position(L)), std::string::npos) << r.log;
        }
    }
}

using QualitySwitches = hesk_test::DirTest;

TEST_F(QualitySwitches, ProblemLineFates)
{
    std::vector<bool> done(rows().size(), false);
    for (std::size_t i = 0; i < rows().size(); ++i) {
        if (done[i]) continue;
        std::vector<const Row*> group;
        for (std::size_t j = i; j < rows().size(); ++j)
            if (!done[j] && same_control(rows()[i], rows()[j])) {
                group.push_back(&rows()[j]);
                done[j] = true;
            }
        check_rows(dir_slash(), group);
    }
}

using QualityMessages = hesk_test::DirTest;

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Three frame-error lines kept: one message, then the end message on the next clean
// line; with printEveryLine one message per line.
TEST_F(QualityMessages, PrintOnceAndEveryLine)
{
    W::Orbit o;
    o.lines = 5;
    o.editRecord = [](int line, Record& rec) {
        if (line >= 2 && line <= 4) quality_bit(rec, 31);
    };
    L1b::LoadOptions opt;
    opt.readControl = L1b::AvhrrReadControl{1, 1, 0, 1, 0};
    OrbitRead once;
    read_orbit(once, dir_slash(), o, opt);
    EXPECT_EQ(count_of(once.log, "Quality Problems (top/frame errors)"), 1u) << once.log;
    EXPECT_EQ(count_of(once.log, "End of quality problems on scan line, position      5      5"), 1u) << once.log;

    opt.printEveryLine = 1;
    OrbitRead every;
    read_orbit(every, dir_slash(), o, opt);
    EXPECT_EQ(count_of(every.log, "Quality Problems (top/frame errors)"), 3u) << every.log;
    EXPECT_EQ(count_of(every.log, "End of quality problems"), 1u) << every.log;
}

// Navigation only: no hand-over; the store holds times and navigation; a line with a
// navigation problem is dropped and the next line prints the end message.
TEST_F(QualityMessages, NavigationOnly)
{
    W::Orbit o;
    o.lines = 4;
    o.editRecord = [](int line, Record& rec) {
        if (line == 2) rec[31] = 1;
    };
    L1b::LoadOptions opt;
    opt.navigationOnly = true;
    opt.readControl = L1b::AvhrrReadControl{1, 1, 1, 1, 0};  // replaced by 0, 0, 0, 0, 1
    OrbitRead r;
    read_orbit(r, dir_slash(), o, opt);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    const L1b::AvhrrScanData& d = r.store;
    EXPECT_TRUE(d.filled);
    EXPECT_FALSE(r.img.Lat.allocated());
    EXPECT_EQ(d.arraySize, 4);
    EXPECT_NE(d.Lat(10, 1), L1b::kFillReal);
    EXPECT_EQ(d.Counts4(10, 1), L1b::kFillReal);
    EXPECT_EQ(d.array1(10, 1), L1b::kFillReal);
    EXPECT_EQ(d.clavr_mask(10, 1), 3);
    EXPECT_EQ(d.calib4(1, 1), L1b::kFillReal);
    EXPECT_EQ(d.prt1(4), L1b::kFillReal);
    EXPECT_EQ(d.Lat(10, 2), L1b::kFillReal);
    EXPECT_EQ(d.badNavigation(2), L1b::kTrue);
    EXPECT_EQ(d.year(2), 2008);
    EXPECT_NE(r.log.find("End of quality problems on scan line, position      3      3"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("Using potentially bad navigation"), std::string::npos) << r.log;
}

// A black-body sample of 0 or a space sample of 900 drops the line's calibration with
// its message; the PRT cycle goes on.
TEST_F(QualityMessages, MissingViewSamples)
{
    W::Orbit o;
    o.lines = 11;
    o.editRecord = [](int line, Record& rec) {
        if (line == 7) W::put16(rec, 1056 + 2 * (3 * 4 + 21 - 1), 0);  // black-body sample 4 of channel 4
        if (line == 8) W::put16(rec, 1056 + 2 * (5 * 2 + 52 - 1), 900);  // space sample 2 of channel 5
    };
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    const L1b::AvhrrScanData& d = r.store;
    EXPECT_NE(r.log.find(" Dropped Black-body (11) counts"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" Dropped Space (12) counts"), std::string::npos) << r.log;
    EXPECT_EQ(d.calib4(1, 7), L1b::kFillReal);
    EXPECT_EQ(d.bb4(7), L1b::kFillReal);
    EXPECT_EQ(d.badCalibration(7), L1b::kTrue);
    EXPECT_EQ(d.badCalibration(8), L1b::kTrue);
    EXPECT_EQ(d.badTime(7), L1b::kFalse);
    // Readings of lines 6 to 9 still complete the cycle: line 9 has all four PRTs.
    EXPECT_NEAR(d.prt3(9), prt_temperature(o, 3, prt_mean(6)), 2e-3);
}

}  // namespace

}  // namespace HESK_TEST_FILE
