// "EAS " calibration: the grey values of each band through that band's table of the
// block, the breakpoint unit, the refused lines of an area without a block and the
// tables read again per area and band.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/EasCalBlock.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1eas.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Band b's table: entry i = (b x 100 + 3 i - 400) x 1,000.
area_writer::EasBandTable band_table(std::int32_t b)
{
    area_writer::EasBandTable t{};
    for (std::int32_t i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = (b * 100 + 3 * i - 400) * 1000;
    return t;
}
std::int64_t entry(std::int32_t b, std::uint32_t grey) { return (b * 100 + 3 * static_cast<std::int32_t>(grey) - 400) * 1000; }

class EasCal : public cal_area::CalAreaTest {
protected:
    std::int32_t init(const char* cout, std::int32_t src, std::int32_t dst, const char* cin = "BRIT")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("EAS ")};
        return kb1eas::kb1inieas(s, unit_word(cin), unit_word(cout), iopt);
    }
    ImAreaFormat::AreaDirectory area(std::int32_t n, std::vector<std::int32_t> block)
    {
        auto im = cal_area::one_band(n, "EAS ", 1, {1, 2}, 1);
        im.cal = std::move(block);
        return put(n, im);
    }
    kb1eas::State s;
};

TEST_F(EasCal, EachBandThroughItsOwnTable)
{
    const auto d = area(41, area_writer::eas_cal_block({band_table(1), band_table(2), band_table(3)}));
    const std::vector<std::uint32_t> grey{0, 1, 100, 254, 255};
    ASSERT_EQ(init("RAW ", 1, 4), 0);
    // Bands read alternately: each line gets its band's table.
    for (const std::int32_t b : {1, 3, 1, 2, 3}) {
        const auto got = cal_line::run(&kb1eas::kb1caleas, s, {}, d, b, grey, 1, 4);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < grey.size(); ++i) EXPECT_EQ(got.values[i], entry(b, grey[i])) << "band " << b;
    }
    // Two-byte stored values beyond 255 have no entry.
    ASSERT_EQ(init("RAW ", 2, 4), 0);
    EXPECT_EQ(cal_line::run(&kb1eas::kb1caleas, s, {}, d, 2, {255, 256, 65535}, 2, 4).values,
              (std::vector<std::int64_t>{entry(2, 255), 0, 0}));
    // "MODB" without a breakpoint table: 0.
    ASSERT_EQ(init("MODB", 1, 1), 0);
    const auto modb = cal_line::run(&kb1eas::kb1caleas, s, {}, d, 2, grey, 1, 1);
    EXPECT_EQ(modb.status, 0);
    EXPECT_TRUE(cal_line::zeroed(modb, 1));
}

// An area without a block refuses every line, not only the first; a band whose table
// lies beyond the block's end too. Another area with a block is served again.
TEST_F(EasCal, RefusedLines)
{
    const auto none = area(42, {});
    const auto one_band = area(43, area_writer::eas_cal_block({band_table(1)}));
    for (const char* unit : {"RAW ", "MODB"}) {
        ASSERT_EQ(init(unit, 1, 4), 0);
        for (int line = 0; line < 3; ++line) {
            const auto got = cal_line::run(&kb1eas::kb1caleas, s, {}, none, 1, {5, 6, 7}, 1, 4);
            EXPECT_EQ(got.status, -1) << unit << " line " << line;
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    ASSERT_EQ(init("RAW ", 1, 4), 0);
    EXPECT_EQ(cal_line::run(&kb1eas::kb1caleas, s, {}, one_band, 2, {5}, 1, 4).status, -1);
    EXPECT_EQ(cal_line::run(&kb1eas::kb1caleas, s, {}, one_band, 0, {5}, 1, 4).status, -1);
    EXPECT_EQ(cal_line::run(&kb1eas::kb1caleas, s, {}, one_band, 1, {5}, 1, 4).values[0], entry(1, 5));
    EXPECT_NE(errors().find("EAS calibration refused"), std::string::npos);
}

TEST_F(EasCal, UnitsAndOptions)
{
    EXPECT_EQ(init("TEMP", 1, 4), -1);
    EXPECT_EQ(init("RAW ", 1, 4, "RAW "), -1);
    EXPECT_EQ(init("BRIT", 1, 4, "RAW "), -1);
    std::array<std::int32_t, 8> out{};
    ASSERT_EQ(kb1eas::kb1opteas(s, unit_word("INFO"), {}, out), 0);
    EXPECT_EQ(out, (std::array<std::int32_t, 8>{2, unit_word("RAW "), unit_word("BRIT"), unit_word("    "),
                                                unit_word("    "), 1000, 1, 0}));
    EXPECT_EQ(kb1eas::kb1opteas(s, unit_word("BRKP"), {}, out), -3);
    EXPECT_EQ(kb1eas::kb1opteas(s, unit_word("ZZZZ"), {}, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
