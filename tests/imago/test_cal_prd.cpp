// "PRD " calibration: product values from the segments of the block (overlaps, reversed
// ends, segments reaching beyond the counts, segments without slope), the grey values
// delivered as "RAW ", the units no entry carries and the table kept per area and unit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/PrdCalBlock.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1prd.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::PrdSegment;
using ImCalContract::unit_word;

using cal_area::all_grey;

// The value of count J on the segment (inlo, outlo) to (inhi, outhi).
std::int64_t on_segment(const PrdSegment& s, std::int64_t j)
{
    return hesk::nint(static_cast<double>(j - s.inlo) * (s.outhi - s.outlo) / (s.inhi - s.inlo)) + s.outlo;
}

class PrdCal : public cal_area::CalAreaTest {
protected:
    std::int32_t init(const char* cout, std::int32_t src = 1, std::int32_t dst = 4, const char* cin = "BRIT")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("PRD ")};
        return kb1prd::kb1iniprd(s, unit_word(cin), unit_word(cout), iopt);
    }
    ImAreaFormat::AreaDirectory area(std::int32_t n, const std::vector<PrdSegment>& segments)
    {
        auto im = cal_area::one_band(n, "PRD ", 1, {1, 2}, 1);
        if (!segments.empty()) im.cal = area_writer::prd_cal_block(segments);
        return put(n, im);
    }
    cal_line::Line run(const ImAreaFormat::AreaDirectory& d, const std::vector<std::uint32_t>& v, std::int32_t src = 1,
                       std::int32_t dst = 4)
    {
        return cal_line::run(&kb1prd::kb1calprd, s, {}, d, 1, v, src, dst);
    }
    kb1prd::State s;
};

// Two "HGT " segments overlapping on counts 100 to 110 (the later wins), a third written
// with its ends reversed, another unit between them; counts in no segment take the first
// entry's miss.
TEST_F(PrdCal, SegmentsOfOneUnit)
{
    const PrdSegment first{"HGT ", 0, 1000, 10, 110, "M   ", 10, -99};
    const PrdSegment prob{"PROB", 0, 100, 0, 200, "%   ", 1, -1};
    const PrdSegment later{"HGT ", 5000, 7000, 100, 150, "M   ", 10, -77};
    const PrdSegment reversed{"HGT ", 900, 100, 250, 200, "M   ", 10, -55};
    const auto d = area(61, {first, prob, later, reversed});
    ASSERT_EQ(init("HGT "), 0);
    const auto got = run(d, all_grey());
    ASSERT_EQ(got.status, 0);
    const PrdSegment upward{"HGT ", 100, 900, 200, 250, "M   ", 10, -55};
    for (std::int64_t j = 0; j < 256; ++j) {
        std::int64_t want = -99;
        if (j >= 200 && j <= 250) want = on_segment(upward, j);
        else if (j >= 100 && j <= 150) want = on_segment(later, j);
        else if (j >= 10 && j <= 110) want = on_segment(first, j);
        EXPECT_EQ(got.values[static_cast<std::size_t>(j)], want) << "count " << j;
    }
    // The other unit of the same area: its own table, halves rounded away from zero.
    ASSERT_EQ(init("PROB"), 0);
    const auto p = run(d, {0, 1, 3, 200, 201, 255});
    EXPECT_EQ(p.values, (std::vector<std::int64_t>{0, 1, 2, 100, -1, -1}));
}

// A segment written downward gives the same table as written upward.
TEST_F(PrdCal, ReversedEndsReadUpward)
{
    const auto down = area(62, {{"RAIN", 300, -20, 90, 30, "MM  ", 1, 7}});
    const auto up = area(63, {{"RAIN", -20, 300, 30, 90, "MM  ", 1, 7}});
    ASSERT_EQ(init("RAIN"), 0);
    const auto a = run(down, all_grey());
    const auto b = run(up, all_grey());
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.values[30], -20);
    EXPECT_EQ(a.values[90], 300);
    EXPECT_EQ(a.values[29], 7);
}

// Segments reaching beyond counts 0 to 255 keep their in-range entries; a segment with
// equal ends has no slope, so its count reads as the entry's miss.
TEST_F(PrdCal, SegmentsOutsideTheCountsAndWithoutSlope)
{
    const PrdSegment wide{"DBZ ", -100, 3000, -10, 300, "DBZ ", 1, -9};
    const auto d = area(64, {wide, {"ZERO", 5, 50, 40, 40, "    ", 1, -5}, {"ZERO", 0, 10, 60, 70, "    ", 1, -6}});
    ASSERT_EQ(init("DBZ "), 0);
    const auto got = run(d, all_grey());
    for (std::int64_t j = 0; j < 256; ++j) EXPECT_EQ(got.values[static_cast<std::size_t>(j)], 10 * j) << j;
    ASSERT_EQ(init("ZERO"), 0);
    EXPECT_EQ(run(d, {39, 40, 41, 60, 65, 70}).values, (std::vector<std::int64_t>{-5, -5, -5, 0, 5, 10}));
}

// "RAW " delivers the grey values; "MODB" delivers 0; a stored value beyond 255 has no
// entry.
TEST_F(PrdCal, RawAndBreakpointUnit)
{
    const auto none = area(65, {});
    ASSERT_EQ(init("RAW "), 0);
    EXPECT_EQ(run(none, {0, 17, 255}).values, (std::vector<std::int64_t>{0, 17, 255}));
    ASSERT_EQ(init("RAW ", 2, 2), 0);
    EXPECT_EQ(run(none, {255, 256}, 2, 2).values, (std::vector<std::int64_t>{255, 0}));
    ASSERT_EQ(init("MODB", 1, 1), 0);
    const auto m = run(none, {0, 17, 255}, 1, 1);
    EXPECT_EQ(m.status, 0);
    EXPECT_TRUE(cal_line::zeroed(m, 1));
}

// A unit no entry carries, and a product unit of an area without a block: refused on
// every line.
TEST_F(PrdCal, RefusedLinesAndUnits)
{
    const auto none = area(66, {});
    const auto d = area(67, {{"HGT ", 0, 100, 0, 100, "M   ", 1, -1}});
    for (const auto* dir : {&none, &d}) {
        ASSERT_EQ(init("TOPS"), 0);
        for (int line = 0; line < 2; ++line) {
            const auto got = run(*dir, {1, 2, 3});
            EXPECT_EQ(got.status, -1);
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    ASSERT_EQ(init("HGT "), 0);
    EXPECT_EQ(run(d, {50}).values[0], 50);
    EXPECT_NE(errors().find("PRD calibration refused"), std::string::npos);
    EXPECT_EQ(init("HGT ", 1, 4, "RAW "), -1);
    EXPECT_EQ(init("BRIT"), -1);
    EXPECT_EQ(init("HGT ", 3, 4), -1);
}

TEST_F(PrdCal, OptionAnswersOfAnArea)
{
    area(68, {{"HGT ", 0, 100, 0, 100, "M   ", 10, -1}, {"PROB", 0, 1, 0, 1, "    ", 0, 0},
              {"HGT ", 0, 1, 0, 1, "M   ", 10, 0}});
    area(69, {});
    std::array<std::int32_t, 17> in{};
    std::array<std::int32_t, 13> out{};
    in[16] = 68;
    ASSERT_EQ(kb1prd::kb1optprd(s, unit_word("INFO"), in, out), 0);
    const std::int32_t blank = unit_word("    ");
    EXPECT_EQ(out, (std::array<std::int32_t, 13>{4, unit_word("RAW "), unit_word("BRIT"), unit_word("HGT "),
                                                 unit_word("PROB"), blank, blank, unit_word("M   "), blank, 1, 1, 10, 1}));
    in[16] = 69;
    ASSERT_EQ(kb1prd::kb1optprd(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(kb1prd::kb1optprd(s, unit_word("BRKP"), in, out), -3);
    EXPECT_EQ(kb1prd::kb1optprd(s, unit_word("ZZZZ"), in, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
