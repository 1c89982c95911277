// "OLS " calibration: the band 1 temperature scale and its grey scale, band 2's counts,
// stored values beyond the table, and the refused lines (no calibration block, units a
// band does not offer, "MODB" without breakpoint table) whatever was built before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1ols.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Expected band 1 "TEMP" value, ten times 190 + 0.4706 n and rounded: count 0 gives 1900, and
// count 255 gives 10 × 310.003 = 3100.03, so 3100.
std::int32_t temperature(std::int32_t n)
{
    const double x = 10.0 * (190.0 + 0.4706 * n);
    // Adding 0.5 before truncating rounds halves upward, which is ordinary rounding here because x
    // is never below 1900.
    return static_cast<std::int32_t>(std::trunc(x + 0.5));
}
// Every count from 0 to 255 in order, so values[n] is the result for count n.
std::vector<std::uint32_t> all_counts()
{
    std::vector<std::uint32_t> v;
    for (std::uint32_t c = 0; c < 256; ++c) v.push_back(c);
    return v;
}

// The same State s is kept across init and run calls within one test, so each run calibrates with
// whatever the latest init set up.
class OlsCal : public area_test::AreaTest {
protected:
    // Input unit is always "RAW "; iopt carries the source and destination byte widths, the output
    // unit word and the calibration type "OLS ". Returns 0 when the pair is accepted and -1
    // otherwise.
    std::int32_t init(const char* unit, std::int32_t src = 1, std::int32_t dst = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(unit), 1, unit_word("OLS ")};
        return kb1ols::kb1iniols(s, unit_word("RAW "), unit_word(unit), iopt);
    }
    // Builds a four-word-band directory whose word 63 holds BLOCK; 0 there makes every line
    // refused, as the block-0 cases of RefusedLines show.
    cal_line::Line run(std::int32_t band, const std::vector<std::uint32_t>& values, std::int32_t src = 1,
                       std::int32_t dst = 2, std::int32_t block = 256)
    {
        auto dir = cal_line::directory(4, 0);
        dir(63) = block;
        return cal_line::run(&kb1ols::kb1calols, s, {}, dir, band, values, src, dst);
    }
    kb1ols::State s;
};

TEST_F(OlsCal, TemperatureAndGreyScales)
{
    ASSERT_EQ(init("TEMP"), 0);
    auto got = run(1, all_counts());
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.values[0], 1900);
    EXPECT_EQ(got.values[255], 3100);
    for (std::int32_t n = 0; n < 256; ++n) EXPECT_EQ(got.values[static_cast<std::size_t>(n)], temperature(n)) << n;

    // The grey scale is checked against infrared_grey of the same temperature in whole units, so
    // both scales come from one table.
    ASSERT_EQ(init("BRIT"), 0);
    got = run(1, all_counts());
    for (std::int32_t n = 0; n < 256; ++n)
        EXPECT_EQ(got.values[static_cast<std::size_t>(n)], cal_line::infrared_grey(static_cast<float>(temperature(n) / 10.0))) << n;
    // Band 2 in "BRIT": the count itself, from 1-, 2- and 4-byte areas.
    for (const std::int32_t src : {1, 2, 4}) {
        // A 4-byte destination lets band 2's counts come back unchanged whatever the source width.
        ASSERT_EQ(init("BRIT", src, 4), 0);
        got = run(2, all_counts(), src, 4);
        for (std::int32_t n = 0; n < 256; ++n) EXPECT_EQ(got.values[static_cast<std::size_t>(n)], n) << src;
    }
    // Values beyond the table's 256 entries deliver 0.
    ASSERT_EQ(init("TEMP", 2, 2), 0);
    // With 2-byte storage, 255 is still the last table entry (3100), while 256 and 4000 fall past
    // it and read 0.
    EXPECT_EQ(run(1, {255, 256, 4000}, 2, 2).values, (std::vector<std::int64_t>{3100, 0, 0}));
    ASSERT_EQ(init("TEMP", 4, 4), 0);
    EXPECT_EQ(run(1, {7, 70000}, 4, 4).values, (std::vector<std::int64_t>{temperature(7), 0}));
}

// Each refusal zero-fills the line, whatever table the slot built before.
TEST_F(OlsCal, RefusedLines)
{
    struct Case {
        const char* unit;
        std::int32_t band;
        std::int32_t block;
    };
    // Band 2 offers no "TEMP", band 3 offers no unit, "MODB" has no breakpoint table, and block 0
    // marks a directory without a calibration block.
    const Case cases[] = {{"TEMP", 2, 256}, {"TEMP", 3, 256}, {"BRIT", 3, 256}, {"MODB", 1, 256},
                          {"MODB", 2, 256}, {"TEMP", 1, 0},   {"BRIT", 2, 0}};
    for (const Case& k : cases) {
        for (const char* before : {"TEMP", "BRIT"}) {
            SCOPED_TRACE(std::string(k.unit) + " band " + std::to_string(k.band) + " after " + before);
            ASSERT_EQ(init(before), 0);
            // A first line with a working unit builds a table in s, so the refusal below must not
            // reuse it.
            ASSERT_EQ(run(1, {5, 6}).status, 0);
            ASSERT_EQ(init(k.unit), 0);
            const auto got = run(k.band, {5, 6}, 1, 2, k.block);
            EXPECT_EQ(got.status, -1);
            EXPECT_TRUE(cal_line::zeroed(got, 2));
        }
    }
}

TEST_F(OlsCal, UnitPairsAndOptions)
{
    // Units the sensor lacks, and a 3-byte source, are rejected at init with -1.
    EXPECT_EQ(init("RAD "), -1);
    EXPECT_EQ(init("ALB "), -1);
    EXPECT_EQ(init("TEMP", 3, 2), -1);
    std::array<std::int32_t, 10> out{};
    const std::array<std::int32_t, 4> keys{0, 0, 0, 2};
    // With 2 in the fourth key word the answer counts 2 units, the third word being "BRIT".
    ASSERT_EQ(kb1ols::kb1optols(s, unit_word("KEYS"), keys, out), 0);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], unit_word("BRIT"));
    const std::array<std::int32_t, 1> band1{1};
    ASSERT_EQ(kb1ols::kb1optols(s, unit_word("INFO"), band1, out), 0);
    // Layout: unit count, the three unit words, their labels (only "TEMP" has "degK"), then their
    // scale factors; the 10 for "TEMP" matches the tenths in temperature().
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.end())),
              (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("TEMP"), unit_word("BRIT"), unit_word("    "),
                                         unit_word("degK"), unit_word("    "), 1, 10, 1}));
    const std::array<std::int32_t, 1> band3{3};
    // Band 3 answers -2 to "INFO", -3 to "BRKP" and -1 to "CALB".
    EXPECT_EQ(kb1ols::kb1optols(s, unit_word("INFO"), band3, out), -2);
    EXPECT_EQ(kb1ols::kb1optols(s, unit_word("BRKP"), band3, out), -3);
    EXPECT_EQ(kb1ols::kb1optols(s, unit_word("CALB"), band3, out), -1);
}

// Through the AREA layer: an area with a calibration block is calibrated, one without is not.
TEST_F(OlsCal, BlockDecidesThroughTheAreaLayer)
{
    for (const std::int32_t n : {81, 82}) {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 3, 1, 2);
        im.dir(52) = area_writer::text_word("OLS ");
        im.level_map = {1, 2};
        if (n == 81) im.cal = std::vector<std::int32_t>(8, 1);
        // Values interleave two bands, so band 1 reads counts 0, 128 and 255, as the expected line
        // shows.
        im.values = {0, 10, 128, 20, 255, 30};
        write(n, im);
        // Area 82 opens like 81; only the missing calibration block separates them.
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(n, "TEMP", 1, 3, status);
        if (n == 81) {
            ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
            EXPECT_EQ(got, (std::vector<std::int64_t>{1900, temperature(128), 3100}));
        } else {
            EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
        }
        // Closing each area is needed before the loop opens the next number.
        ImAreaAccess::clsara(n);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
