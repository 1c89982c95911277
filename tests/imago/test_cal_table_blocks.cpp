// Table-block calibration (MTST, FY2, COMS): tables against the formulas evaluated
// here on the block the test wrote, the transcribed Planck constants, the per area and
// band cache, the refused lines, and delivery through araopt and redara.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "imago/ImCalTableBlock.hpp"
#include "imago/kb1coms.hpp"
#include "imago/kb1fy2.hpp"
#include "imago/kb1mtst.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using area_writer::CountTable;
using ImCalTableBlock::Kind;

// Radiation constants as the Planck check below uses them: fk2 / kC2 gives a row's wavenumber, and
// fk1 should equal kC1 times that wavenumber cubed.
constexpr double kC1 = 1.191042e-5;
constexpr double kC2 = 1.4387752;

// Temperatures (K x 1,000) of band b: 170 K + (0.16 + 0.01 b) K per count.
CountTable temps(int band, int shift = 0)
{
    CountTable t{};
    for (std::size_t c = 0; c < t.size(); ++c)
        t[c] = 170000 + (160 + 10 * band) * static_cast<std::int32_t>(c) + shift;
    return t;
}
// Only bands 2 to 5 are built, so index 0 holds band 2; the Planck rows are indexed the same way
// (row band − 2).
std::array<CountTable, 4> ir_tables(int shift = 0) { return {temps(2, shift), temps(3, shift), temps(4, shift), temps(5, shift)}; }
// Detector d's albedos (percent x 10,000): 1,500 k + 37 d for k = 0..63.
std::array<std::array<std::int32_t, 64>, 4> detectors()
{
    std::array<std::array<std::int32_t, 64>, 4> a{};
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 64; ++k) a[static_cast<std::size_t>(d)][static_cast<std::size_t>(k)] = 1500 * k + 37 * (d + 1);
    return a;
}

// The counts sit on table edges: 3 and 4 straddle a four-count detector step, 255 and 256 the end
// of the 64-entry detector tables, 1023 and 1024 the end of the tests' 1024-count range, and 40000
// is far beyond all of them.
const std::vector<std::uint16_t> kCounts = {0, 1, 3, 4, 100, 255, 256, 300, 600, 1023, 1024, 40000};

// Rounds half away from zero: 2.5 becomes 3 and −2.5 becomes −3.
std::int64_t round_half(double x) { return x >= 0 ? static_cast<std::int64_t>(x + 0.5) : static_cast<std::int64_t>(x - 0.5); }
std::int32_t gryscl(double t)
{
    // Two truncated straight lines that meet at 242 K: 250 K gives 660 − 500 = 160, 200 K gives
    // 418 − 200 = 218, and 150 K gives 268, which is capped at 255.
    return t >= 242 ? std::max(0, 660 - static_cast<int>(2 * t)) : std::min(255, 418 - static_cast<int>(t));
}
double planck(const ImCalTableBlock::PlanckRow& p, double t)
{
    return p.fk1 / (std::exp(p.fk2 / (p.tc1 + p.tc2 * t)) - 1);
}

// Per line a detector word (line l names detector l + 1, line 4 none of the four).
area_writer::AreaImage table_area(std::int32_t area, const char* type, std::int32_t source, std::vector<std::int32_t> cal)
{
    area_writer::AreaImage im;
    const auto n = static_cast<std::int32_t>(kCounts.size());
    // The loops below fill 5 lines of n elements, with 5 band values per element, to match this
    // directory.
    im.dir = area_writer::basic_directory(area, 5, n, 2, 5);
    // Word 3 carries the source number that the cases map to a Planck set (84 versus 85 for MTST;
    // 35, 36 or another for FY2). Word 52 carries the type text.
    im.dir(3) = source;
    im.dir(52) = area_writer::text_word(type);
    im.cal = std::move(cal);
    // Each line's documentation part carries the detector word that the visible tables are chosen
    // by.
    im.doc_bytes = 8;
    im.level_map = {1, 2, 3, 4, 5};  // where each band lies
    for (int l = 0; l < 5; ++l) {
        im.line_doc.push_back(area_writer::detector_doc(l < 4 ? l + 1 : 0));
        if (l == 4) im.line_doc.back()[6] = 0x11;
        for (std::int32_t e = 0; e < n; ++e)
            for (int b = 0; b < 5; ++b) im.values.push_back(kCounts[static_cast<std::size_t>(e)]);
    }
    return im;
}

class CalTableBlocks : public area_test::AreaTest {
protected:
    ImAreaFormat::AreaDirectory dir(std::int32_t area)
    {
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(area, d);
        return d;
    }
    // Calibrates line LINE's counts (prefix read from the area) with the module; status.
    std::int32_t run(ImCalTableBlock::State& s, Kind kind, std::int32_t area, int line, int band,
                     std::vector<std::uint8_t>& buf)
    {
        // The prefix is read through an open and close of the area, then trimmed to the length
        // given in directory word 15, so the module sees only what the area declares.
        ImAreaAccess::opnara(area);
        std::vector<std::uint8_t> prefix(64);
        ImAreaAccess::redpfx(area, line, prefix);
        ImAreaAccess::clsara(area);
        const auto d = dir(area);
        prefix.resize(static_cast<std::size_t>(d(15)));
        // Four bytes per count are prefilled with 0xEE so unwritten output shows. The counts go in
        // as 2-byte host-order values, and cal converts them in place in the same buffer.
        buf.assign(kCounts.size() * 4, 0xEE);
        std::memcpy(buf.data(), kCounts.data(), kCounts.size() * 2);
        return ImCalTableBlock::cal(s, kind, prefix, d, static_cast<std::int32_t>(kCounts.size()), band, buf);
    }
    static std::int32_t init(ImCalTableBlock::State& s, Kind kind, const char* unit, int dst = 4)
    {
        // The option words are source size 2, destination size dst, output unit, scale 1 and the
        // type word.
        const std::array<std::int32_t, 5> iopt{2, dst, word(unit), 1, word("MTST")};
        return ImCalTableBlock::ini(s, kind, word("RAW "), word(unit), iopt);
    }
    static std::int32_t at(const std::vector<std::uint8_t>& buf, std::size_t i, int size = 4)
    {
        const std::uint32_t v = area_test::load(buf.data() + i * static_cast<std::size_t>(size), size);
        return size == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int32_t>(v);
    }
};

// Each transcribed row must match the radiation constants within 0.2 percent, and the row's Planck
// form must invert back to its temperature at four points to 1e-9.
TEST(PlanckTables, EveryTranscribedSetIsConsistentAndInvertible)
{
    using namespace ImCalTableBlock;
    for (const PlanckSet* set : {&kMtst84, &kMtstOther, &kFy2Source35, &kFy2Source36, &kFy2Other, &kComs}) {
        for (const PlanckRow& p : *set) {
            const double nu = p.fk2 / kC2;
            EXPECT_NEAR(p.fk1 / (kC1 * nu * nu * nu), 1.0, 0.002) << "band " << p.band << " fk1 " << p.fk1;
            for (double t : {200.0, 250.0, 300.0, 330.0}) {
                const double r = planck(p, t);
                // Solves r = fk1 / (exp(fk2 / (tc1 + tc2·t)) − 1) for t.
                const double back = (p.fk2 / std::log(p.fk1 / r + 1) - p.tc1) / p.tc2;
                EXPECT_NEAR(back, t, 1e-9);
            }
        }
    }
    // The kb1 modules must give exactly the rows' values. For example, source 85 band 5 uses row 3
    // of kMtstOther, which is band − 2.
    EXPECT_DOUBLE_EQ(kb1mtst::temp_to_radmtstkb1(300.0, 2, 84), planck(kMtst84[0], 300.0));
    EXPECT_DOUBLE_EQ(kb1mtst::temp_to_radmtstkb1(300.0, 5, 85), planck(kMtstOther[3], 300.0));
    EXPECT_DOUBLE_EQ(kb1fy2::temp_to_radfy2kb1(250.0, 3, 36), planck(kFy2Source36[1], 250.0));
    EXPECT_DOUBLE_EQ(kb1fy2::temp_to_radfy2kb1(250.0, 4, 40), planck(kFy2Other[2], 250.0));
    EXPECT_DOUBLE_EQ(kb1coms::temp_to_radcomskb1(280.0, 4), planck(kComs[2], 280.0));
}

// Infrared tables of every type and set: temperature, radiance and grey per count; a
// count beyond the table is missing (0).
TEST_F(CalTableBlocks, InfraredTablesFollowTheBlockAndThePlanckConstants)
{
    struct Case {
        Kind kind;
        const char* type;
        std::int32_t source;
        const ImCalTableBlock::PlanckSet* set;
    };
    // The COMS block takes five tables (bands 1 to 5), while the MTST block used for MTST and FY2
    // takes detector albedos and the four infrared tables.
    const std::array<CountTable, 5> coms{temps(1), temps(2), temps(3), temps(4), temps(5)};
    for (const Case& c : {Case{Kind::Mtst, "MTST", 84, &ImCalTableBlock::kMtst84},
                          Case{Kind::Mtst, "MTST", 85, &ImCalTableBlock::kMtstOther},
                          Case{Kind::Fy2, "FY2 ", 35, &ImCalTableBlock::kFy2Source35},
                          Case{Kind::Fy2, "FY2 ", 36, &ImCalTableBlock::kFy2Source36},
                          Case{Kind::Fy2, "FY2 ", 37, &ImCalTableBlock::kFy2Other},
                          Case{Kind::Coms, "COMS", 250, &ImCalTableBlock::kComs}}) {
        const auto cal = c.kind == Kind::Coms ? area_writer::coms_cal_block(coms)
                                              : area_writer::mtst_cal_block("    ", detectors(), ir_tables());
        // Area 1 is rewritten for each case, so each case reads its own type, source and block.
        write(1, table_area(1, c.type, c.source, cal));
        for (const char* unit : {"TEMP", "RAD ", "BRIT"}) {
            for (int band = 2; band <= 5; ++band) {
                ImCalTableBlock::State s;
                ASSERT_EQ(init(s, c.kind, unit), 0);
                std::vector<std::uint8_t> buf;
                ASSERT_EQ(run(s, c.kind, 1, 0, band, buf), 0);
                for (std::size_t i = 0; i < kCounts.size(); ++i) {
                    const std::size_t n = kCounts[i];
                    std::int64_t want = 0;
                    // Counts from 1024 on expect 0. Band 2 at count 100 expects TEMP 18800 (188 K
                    // × 100), radiance × 1000 from the set's band row, or grey from gryscl.
                    if (n < 1024) {
                        const double t = temps(band)[n] / 1000.0;
                        const std::string u = unit;
                        want = u == "TEMP" ? round_half(100 * t)
                               : u == "RAD " ? round_half(1000 * planck((*c.set)[static_cast<std::size_t>(band - 2)], t))
                                             : gryscl(t);
                    }
                    EXPECT_EQ(at(buf, i), want) << c.type << c.source << unit << band << " count " << n;
                }
            }
        }
    }
    // An empty error record means none of the served lines reported anything.
    EXPECT_EQ(errors(), "");
}

TEST_F(CalTableBlocks, MtstLinearVisibleHoldsGreyWithin0To255)
{
    // With the "MVSH" word, MTST visible data uses one linear formula in float, a = 0.09784946·n −
    // 0.1 percent, rather than the detector tables.
    write(1, table_area(1, "MTST", 84, area_writer::mtst_cal_block("MVSH", detectors(), ir_tables())));
    for (const char* unit : {"ALB ", "BRIT"}) {
        ImCalTableBlock::State s;
        ASSERT_EQ(init(s, Kind::Mtst, unit), 0);
        std::vector<std::uint8_t> buf;
        ASSERT_EQ(run(s, Kind::Mtst, 1, 1, 1, buf), 0);  // any detector: one table
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const std::size_t n = kCounts[i];
            const float a = 0.09784946f * static_cast<float>(n) - 0.1f;
            // Missing counts differ by unit: −1 for ALB and 0 for BRIT.
            std::int64_t want = std::string(unit) == "ALB " ? -1 : 0;
            if (n < 1024)
                want = std::string(unit) == "ALB " ? round_half(100.0f * a)
                                                   : (a < 0 ? 0 : std::min<std::int64_t>(255, round_half(25.5f * std::sqrt(a) + 0.5f)));
            EXPECT_EQ(at(buf, i), want) << unit << " count " << n;
        }
        if (std::string(unit) == "ALB ") {
            // Count 0 gives −0.1 percent, which is −10; count 1023 gives 100 percent, which is
            // 10000.
            EXPECT_EQ(at(buf, 0), -10);
            EXPECT_EQ(at(buf, 9), 10000);
        } else {
            EXPECT_EQ(at(buf, 9), 255);  // 256 before the mend
        }
    }
}

// Detector tables (MTST without "MVSH", FY2 always): each line its detector's table,
// four counts per block value, counts above 255 missing.
TEST_F(CalTableBlocks, VisibleDetectorTablesFollowEachLinesDetector)
{
    // MTST is given a word other than "MVSH" and FY2 the "MVSH" word, so both kinds must take the
    // per-detector tables.
    for (Kind kind : {Kind::Mtst, Kind::Fy2}) {
        write(1, table_area(1, kind == Kind::Mtst ? "MTST" : "FY2 ", 84,
                            area_writer::mtst_cal_block(kind == Kind::Mtst ? "XXXX" : "MVSH", detectors(), ir_tables())));
        for (const char* unit : {"ALB ", "BRIT"}) {
            ImCalTableBlock::State s;
            ASSERT_EQ(init(s, kind, unit), 0);
            for (int line = 0; line < 5; ++line) {
                const int det = line < 4 ? line + 1 : 1;  // line 4's word matches no detector
                std::vector<std::uint8_t> buf;
                ASSERT_EQ(run(s, kind, 1, line, 1, buf), 0);
                for (std::size_t i = 0; i < kCounts.size(); ++i) {
                    const std::size_t n = kCounts[i];
                    std::int64_t want = std::string(unit) == "ALB " ? -1 : 0;
                    if (n < 256) {
                        const double a = detectors()[static_cast<std::size_t>(det - 1)][n / 4] / 10000.0;
                        want = std::string(unit) == "ALB " ? round_half(100 * a)
                                                           : std::min<std::int64_t>(255, round_half(25.5 * std::sqrt(a) + 0.5));
                    }
                    EXPECT_EQ(at(buf, i), want) << unit << " line " << line << " count " << n;
                }
            }
        }
    }
}

TEST_F(CalTableBlocks, ComsVisibleAlbedoInTenthsOfAPercent)
{
    std::array<CountTable, 5> bands{temps(1), temps(2), temps(3), temps(4), temps(5)};
    // Band 1's table holds 97 per count, and entry 600 is overwritten. An entry divided by 100
    // gives ALB in tenths of a percent, and divided by 1000 gives percent for the grey.
    for (std::size_t c = 0; c < 1024; ++c) bands[0][c] = 97 * static_cast<std::int32_t>(c);
    bands[0][600] = 50000;
    write(1, table_area(1, "COMS", 250, area_writer::coms_cal_block(bands)));
    ImCalTableBlock::State s;
    ASSERT_EQ(init(s, Kind::Coms, "ALB "), 0);
    std::vector<std::uint8_t> buf;
    ASSERT_EQ(run(s, Kind::Coms, 1, 0, 1, buf), 0);
    EXPECT_EQ(at(buf, 8), 500);
    EXPECT_EQ(at(buf, 4), round_half(9700 / 100.0));
    // The same state is set up again for a new unit and the first area's band-1 line is converted
    // again.
    ASSERT_EQ(init(s, Kind::Coms, "BRIT"), 0);
    ASSERT_EQ(run(s, Kind::Coms, 1, 0, 1, buf), 0);
    // Count 600 gives 50 percent, and 25.5·√50 ≈ 180.3 rounds to 180. Unlike the MTST linear grey,
    // no extra 0.5 is added.
    EXPECT_EQ(at(buf, 8), 180);
    EXPECT_EQ(at(buf, 9), std::min<std::int64_t>(255, round_half(25.5 * std::sqrt(97 * 1023 / 1000.0))));
}

// Tables are keyed by area and band: a second area with the same band gets its own.
TEST_F(CalTableBlocks, TablesAreRebuiltForANewAreaWithTheSameBand)
{
    write(1, table_area(1, "MTST", 84, area_writer::mtst_cal_block("MVSH", detectors(), ir_tables())));
    // Area 2's infrared tables are 5000 higher (5 K), so reusing area 1's cached table would show.
    write(2, table_area(2, "MTST", 84, area_writer::mtst_cal_block("MVSH", detectors(), ir_tables(5000))));
    ImCalTableBlock::State s;
    ASSERT_EQ(init(s, Kind::Mtst, "TEMP"), 0);
    std::vector<std::uint8_t> buf;
    ASSERT_EQ(run(s, Kind::Mtst, 1, 0, 3, buf), 0);
    EXPECT_EQ(at(buf, 4), round_half(100 * (temps(3)[100] / 1000.0)));
    ASSERT_EQ(run(s, Kind::Mtst, 2, 0, 3, buf), 0);
    // Band 3 at count 100 gives 189000 in area 1, which is 18900, and 194000 in area 2, which is
    // 19400.
    EXPECT_EQ(at(buf, 4), round_half(100 * ((temps(3)[100] + 5000) / 1000.0)));
}

TEST_F(CalTableBlocks, RefusedLinesAreZeroFilledWithOneErrorLinePerArea)
{
    // One block is used for the first four cases. Only band 4's table is broken, which the last
    // part shows by serving band 5 from it.
    auto past = area_writer::mtst_cal_block("MVSH", detectors(), ir_tables());
    past[3 + 2 * 4] = 25000;  // band 4's table would end beyond byte 26,112
    struct Case {
        const char* name;
        std::vector<std::int32_t> cal;
        const char* unit;
        int band;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"table past the block", past, "TEMP", 4, "reaches past the block"},
        {"albedo of an infrared band", past, "ALB ", 3, "unit ALB  not served for band 3"},
        {"temperature of the visible band", past, "TEMP", 1, "not served for band 1"},
        {"band 6", past, "TEMP", 6, "outside 1 to 5"},
        {"no block", {}, "TEMP", 2, "no calibration block"},
    };
    for (const Case& c : cases) {
        write(1, table_area(1, "MTST", 84, c.cal));
        ImCalTableBlock::State s;
        // Destination size 2, so the zero-fill is checked at 2-byte width.
        ASSERT_EQ(init(s, Kind::Mtst, c.unit, 2), 0);
        std::vector<std::uint8_t> buf;
        for (int line = 0; line < 2; ++line) {
            EXPECT_EQ(run(s, Kind::Mtst, 1, line, c.band, buf), -1) << c.name;
            for (std::size_t i = 0; i < kCounts.size(); ++i) EXPECT_EQ(at(buf, i, 2), 0) << c.name;
        }
        const std::string e = errors();
        EXPECT_NE(e.find("AREA0001"), std::string::npos) << c.name << e;
        EXPECT_NE(e.find(c.reason), std::string::npos) << c.name << e;
        EXPECT_EQ(e.find('\n'), e.rfind('\n')) << c.name << e;
    }
    // The other bands of the block with one bad table are served.
    write(1, table_area(1, "MTST", 84, past));
    ImCalTableBlock::State s;
    ASSERT_EQ(init(s, Kind::Mtst, "TEMP"), 0);
    std::vector<std::uint8_t> buf;
    EXPECT_EQ(run(s, Kind::Mtst, 1, 0, 5, buf), 0);
    // A block the file holds only in part counts as missing.
    auto bytes = area_writer::build_area(table_area(2, "MTST", 84, past));
    const auto d = area_writer::layout(table_area(2, "MTST", 84, past));
    bytes.resize(static_cast<std::size_t>(d(63)) + 1000);
    write_bytes(2, bytes);
    buf.assign(kCounts.size() * 4, 0xEE);
    // cal is called directly with an empty prefix, since the block alone decides the refusal.
    EXPECT_EQ(ImCalTableBlock::cal(s, Kind::Mtst, {}, dir(2), static_cast<std::int32_t>(kCounts.size()), 5, buf), -1);
    EXPECT_NE(errors().find("cannot be read in full"), std::string::npos);
}

// Through the AREA layer: "ALB " of band 1 and "TEMP" of band 2 as the loader asks,
// in 2 and 4 bytes; 330 K is 33000 in both.
TEST_F(CalTableBlocks, AreaLayerDeliversMtsatAlbedoAndTemperature)
{
    auto ir = ir_tables();
    // Band 2 at count 600 is set to 330 K, which is element 8 of kCounts.
    ir[0][600] = 330000;
    write(1, table_area(1, "MTST", 84, area_writer::mtst_cal_block("MVSH", detectors(), ir)));
    const auto n = static_cast<std::int32_t>(kCounts.size());
    for (int spac : {2, 4}) {
        ASSERT_EQ(ImAreaAccess::opnara(1), 1);
        const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
        // SPAC sets the delivered byte size and UNIT the output unit, both before each redara.
        ImAreaAccess::araopt(1, 2, names, std::array<std::int32_t, 2>{spac, word("TEMP")});
        std::vector<std::uint8_t> buf(kCounts.size() * 4);
        ASSERT_EQ(ImAreaAccess::redara(1, 2, 0, n, 2, buf), ImAreaAccess::kLineDelivered);
        EXPECT_EQ(area_test::load(buf.data() + 8 * static_cast<std::size_t>(spac), spac), 33000u);
        EXPECT_EQ(area_test::load(buf.data() + 4 * static_cast<std::size_t>(spac), spac),
                  static_cast<std::uint32_t>(round_half(100 * (ir[0][100] / 1000.0))));
        ImAreaAccess::araopt(1, 2, names, std::array<std::int32_t, 2>{spac, word("ALB ")});
        ASSERT_EQ(ImAreaAccess::redara(1, 2, 0, n, 1, buf), ImAreaAccess::kLineDelivered);
        // Element 9 is count 1023, whose linear albedo is 100 percent, or 10000.
        EXPECT_EQ(area_test::load(buf.data() + 9 * static_cast<std::size_t>(spac), spac), 10000u);
        // "ALB " of an infrared band is refused.
        EXPECT_EQ(ImAreaAccess::redara(1, 2, 0, n, 3, buf), ImAreaAccess::kLineCalibrationRefused);
        ImAreaAccess::clsara(1);
    }
    // The refused band-3 read leaves a message, which errors() takes here without a check.
    errors();
}

TEST_F(CalTableBlocks, SetUpAndOptions)
{
    ImCalTableBlock::State s;
    // "REFL" is not a unit the module sets up.
    EXPECT_EQ(init(s, Kind::Mtst, "REFL"), -1);
    EXPECT_EQ(init(s, Kind::Fy2, "RAW "), 0);
    const std::array<std::int32_t, 5> iopt{2, 2, word("TEMP"), 1, word("MTST")};
    // A "TEMP" input unit is refused for MTST.
    EXPECT_EQ(ImCalTableBlock::ini(s, Kind::Mtst, word("TEMP"), word("TEMP"), iopt), -1);
    std::vector<std::int32_t> in(ImCalTableBlock::kBlockWords, 0), out(16, 0);
    // "CALB" is answered for COMS but not for FY2.
    EXPECT_EQ(ImCalTableBlock::opt(s, Kind::Fy2, word("CALB"), in, out), -1);
    EXPECT_EQ(ImCalTableBlock::opt(s, Kind::Coms, word("CALB"), in, out), 0);
    in[3] = 1;
    // With in[3] set, "INFO" fills out; the test pins out[0] and out[8].
    EXPECT_EQ(ImCalTableBlock::opt(s, Kind::Coms, word("INFO"), in, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[8], 10);  // albedo scale of COMS
    // An unknown option word is refused.
    EXPECT_EQ(ImCalTableBlock::opt(s, Kind::Mtst, word("XXXX"), in, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
