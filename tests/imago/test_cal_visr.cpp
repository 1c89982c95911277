// "VISR" calibration: the standard, early and corrected temperature tables by image
// day, infrared and visible bands, and the refused visible temperature.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cal_line_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1visr.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

std::int32_t standard(std::int32_t c) { return c <= 176 ? 3300 - 5 * c : 2420 - 10 * (c - 176); }

// The early table at count C, as the nine points and their segments give it.
std::int32_t early(std::int32_t c)
{
    struct P {
        std::int32_t c, t;
    };
    const P p[] = {{41, 3297}, {60, 3216}, {90, 3079}, {120, 2926}, {150, 2751}, {180, 2539}, {210, 2223}, {230, 1944}, {235, 1819}};
    int i = 0;
    if (c > 60) i = 1;
    if (c > 90) i = 2;
    if (c > 120) i = 3;
    if (c > 150) i = 4;
    if (c > 180) i = 5;
    if (c > 210) i = 6;
    if (c > 230) i = 7;
    const std::int32_t num = (p[i + 1].t - p[i].t) * (c - p[i].c);
    const std::int32_t den = p[i + 1].c - p[i].c;
    return p[i].t + num / den;  // the quotient truncated
}

std::int32_t corrected(std::int32_t c, std::int32_t day)
{
    const double t = standard(c) / 10.0;
    const double d = day - 1974000;
    const double a = 1.443e-6 * d * d * d - 0.001195 * d * d + 0.3385 * d - 31.97;
    const double dt = (-2e-5 * t * t - 0.031 * t + 3.8) * a;
    return static_cast<std::int32_t>(std::trunc(10.0 * (t + dt)));
}

std::vector<std::uint32_t> all_counts()
{
    std::vector<std::uint32_t> v;
    for (std::uint32_t c = 0; c < 256; ++c) v.push_back(c);
    return v;
}

ImAreaFormat::AreaDirectory visr_dir(std::int32_t source, std::int32_t date)
{
    auto d = cal_line::directory(2, source);
    d(4) = date;
    d(57) = unit_word("VISR");
    return d;
}

class VisrCal : public ::testing::Test {
protected:
    cal_line::Line run(const char* unit, const ImAreaFormat::AreaDirectory& d, std::int32_t band, std::int32_t dst = 2)
    {
        const std::array<std::int32_t, 5> iopt{1, dst, unit_word(unit), 1, unit_word("VISR")};
        EXPECT_EQ(kb1visr::kb1inivisr(s, unit_word("BRIT"), unit_word(unit), iopt), 0);
        return cal_line::run(&kb1visr::kb1calvisr, s, {}, d, band, all_counts(), 1, dst);
    }
    kb1visr::State s;
};

// The table of each day range, through an infrared band (sensor source 33, band 8).
TEST_F(VisrCal, TemperatureTablesByDay)
{
    struct Case {
        std::int32_t date;  // directory word 4
        std::int32_t day;   // yyyyddd
        char kind;          // 's' standard, 'e' early, 'c' corrected
    };
    const Case cases[] = {{74199, 1974199, 'e'}, {1974199, 1974199, 'e'}, {74200, 1974200, 'c'}, {74250, 1974250, 'c'},
                          {1974303, 1974303, 'c'}, {74304, 1974304, 's'}, {1985001, 1985001, 's'}, {70001, 1970001, 'e'}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.date);
        const auto got = run("TEMP", visr_dir(33, k.date), 8);
        ASSERT_EQ(got.status, 0);
        for (std::int32_t c = 0; c < 256; ++c) {
            const std::int32_t want = k.kind == 's' ? standard(c) : k.kind == 'e' ? early(c) : corrected(c, k.day);
            EXPECT_EQ(got.values[static_cast<std::size_t>(c)], want) << c;
        }
    }
    // The Part's example: day 1974250, count 0.
    kb1visr::Table table{};
    kb1visr::temptbvisrkb1(1974250, table);
    const double a = ((1.443e-6 * 250 - 0.001195) * 250 + 0.3385) * 250 - 31.97;
    EXPECT_EQ(table[0], static_cast<std::int32_t>(10.0 * (330.0 + ((-2e-5 * 330.0 - 0.031) * 330.0 + 3.8) * a)));
    // The end points of the standard table and the early table's points.
    kb1visr::temptbvisrkb1(1980001, table);
    EXPECT_EQ(table[0], 3300);
    EXPECT_EQ(table[176], 2420);
    EXPECT_EQ(table[255], 1630);
    kb1visr::temptbvisrkb1(1974001, table);
    EXPECT_EQ(table[41], 3297);
    EXPECT_EQ(table[180], 2539);
    EXPECT_EQ(table[235], 1819);
}

// Infrared "RAW " and "MODB" deliver the grey counts; visible bands are resized; a
// visible "TEMP" is refused.
TEST_F(VisrCal, UnitsOfInfraredAndVisibleBands)
{
    const auto counts = cal_line::delivered(cal_line::stored(all_counts(), 4, 4), 256, 4);
    for (const char* unit : {"RAW ", "MODB"}) {
        EXPECT_EQ(run(unit, visr_dir(33, 80001), 8, 4).values, counts) << unit;
        EXPECT_EQ(run(unit, visr_dir(32, 80001), 8, 4).values, counts) << unit;  // visible source
        EXPECT_EQ(run(unit, visr_dir(33, 80001), 14, 4).values, counts) << unit;  // band 14 visible
    }
    // A table built for one day is rebuilt for another, and for a unit change.
    EXPECT_EQ(run("TEMP", visr_dir(33, 80001), 8).values[200], standard(200));
    EXPECT_EQ(run("TEMP", visr_dir(33, 74001), 8).values[200], early(200));
    EXPECT_EQ(run("MODB", visr_dir(33, 74001), 8).values[200], 200);
    for (const std::int32_t source : {32, 33}) {
        const auto got = run("TEMP", visr_dir(source, 80001), source == 32 ? 8 : 14);
        EXPECT_EQ(got.status, -1) << source;
        EXPECT_TRUE(cal_line::zeroed(got, 2)) << source;
    }
    const std::array<std::int32_t, 5> iopt{1, 2, 0, 1, 0};
    EXPECT_EQ(kb1visr::kb1inivisr(s, unit_word("RAW "), unit_word("TEMP"), iopt), -1);
    EXPECT_EQ(kb1visr::kb1inivisr(s, unit_word("BRIT"), unit_word("RAD "), iopt), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
