// "LUT " calibration: reflectance, temperature and grey brightness of 2-byte counts from
// the block's one table, the counts without an entry, the stored sizes refused, the area
// without a block and the table kept per area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/LutCalBlock.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1lut.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Entry n = base + 20 n: with base 14,000, entry 50 is 15,000 (150 K), 200 is 18,000,
// 800 is 30,000 and 950 is 33,000.
area_writer::LutTable table(std::int32_t base = 14000)
{
    area_writer::LutTable t{};
    for (std::int32_t n = 1; n <= 1024; ++n) t[static_cast<std::size_t>(n - 1)] = base + 20 * n;
    return t;
}

// Counts as stored (unsigned 16-bit patterns) and as the signed counts they are.
const std::vector<std::uint32_t> kStored{0, 1, 50, 200, 799, 800, 950, 1024, 1025, 32767, 32768, 65535};
std::int32_t signed_count(std::uint32_t u) { return static_cast<std::int16_t>(u); }

class LutCal : public cal_area::CalAreaTest {
protected:
    std::int32_t init(const char* cout, std::int32_t src = 2, std::int32_t dst = 4, const char* cin = "RAW ")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("LUT ")};
        return kb1lut::kb1inilut(s, unit_word(cin), unit_word(cout), iopt);
    }
    ImAreaFormat::AreaDirectory area(std::int32_t n, std::vector<std::int32_t> block)
    {
        auto im = cal_area::one_band(n, "LUT ", 1, {1, 2});
        im.cal = std::move(block);
        return put(n, im);
    }
    cal_line::Line run(const ImAreaFormat::AreaDirectory& d, std::int32_t band, const std::vector<std::uint32_t>& v,
                       std::int32_t dst = 4)
    {
        return cal_line::run(&kb1lut::kb1callut, s, {}, d, band, v, 2, dst);
    }
    kb1lut::State s;
};

TEST_F(LutCal, ReflectanceTemperatureAndGrey)
{
    const auto d = area(51, area_writer::lut_cal_block(table()));
    const auto t = table();
    for (const std::int32_t band : {1, 2}) {
        for (const char* unit : {"REFL", "TEMP", "BRIT"}) {
            SCOPED_TRACE(std::to_string(band) + " " + unit);
            ASSERT_EQ(init(unit), 0);
            const auto got = run(d, band, kStored);
            ASSERT_EQ(got.status, 0);
            const std::string u = unit;
            for (std::size_t i = 0; i < kStored.size(); ++i) {
                const std::int32_t c = signed_count(kStored[i]);
                const bool has = c >= 1 && c <= 1024;
                const double e = has ? t[static_cast<std::size_t>(c - 1)] : 0.0;
                std::int64_t want = 0;
                if (band == 1 && u == "REFL") want = has ? static_cast<std::int64_t>(e) : -1;
                else if (band == 1 && u == "BRIT") want = has ? hesk::nint(e * 255.0 / 10000.0) : 0;
                else if (band != 1 && u == "TEMP") want = has ? static_cast<std::int64_t>(e) : 0;
                else if (band != 1 && u == "BRIT")
                    want = c == 0 ? 255 : has ? std::clamp(hesk::nint(255.0 - (e / 100.0 - 180.0) * 255.0 / 120.0), 0, 255) : 0;
                EXPECT_EQ(got.values[i], want) << "count " << c;
            }
        }
    }
}

// The grey scale's ends on an infrared band, and values of 2 and 1 bytes.
TEST_F(LutCal, GreyScaleEndsAndSizes)
{
    const auto d = area(52, area_writer::lut_cal_block(table()));
    ASSERT_EQ(init("BRIT", 2, 1), 0);
    // Count 0, 150 K, 180 K, 300 K, 330 K; 240 K (count 500) is halfway.
    EXPECT_EQ(run(d, 4, {0, 50, 200, 800, 950, 500}, 1).values, (std::vector<std::int64_t>{255, 255, 255, 0, 0, 128}));
    ASSERT_EQ(init("REFL", 2, 2), 0);
    EXPECT_EQ(run(d, 1, {1, 0, 2000}, 2).values, (std::vector<std::int64_t>{14020, 65535, 65535}));
    ASSERT_EQ(init("TEMP", 2, 2), 0);
    EXPECT_EQ(run(d, 7, {1024, 0}, 2).values, (std::vector<std::int64_t>{34480, 0}));
}

// An area without a block is refused on every line; a table supplied through "CALB"
// serves it until the next init; a second area has its own table.
TEST_F(LutCal, BlocksPerArea)
{
    const auto none = area(53, {});
    const auto other = area(54, area_writer::lut_cal_block(table(20000)));
    const auto d = area(55, area_writer::lut_cal_block(table()));
    ASSERT_EQ(init("TEMP"), 0);
    for (int line = 0; line < 2; ++line) {
        const auto got = run(none, 2, {1, 2});
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, 4));
    }
    EXPECT_NE(errors().find("LUT calibration refused"), std::string::npos);
    EXPECT_EQ(run(d, 2, {1}).values[0], 14020);
    EXPECT_EQ(run(other, 2, {1}).values[0], 20020);
    EXPECT_EQ(run(d, 2, {1}).values[0], 14020);

    const auto supplied = area_writer::lut_cal_block(table(5000));
    std::array<std::int32_t, 1> out{};
    ASSERT_EQ(kb1lut::kb1optlut(s, unit_word("CALB"), supplied, out), 0);
    EXPECT_EQ(run(none, 2, {1}).values[0], 5020);
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(run(other, 2, {1}).values[0], 20020);
    EXPECT_EQ(run(none, 2, {1}).status, -1);
}

TEST_F(LutCal, UnitsSizesAndOptions)
{
    EXPECT_EQ(init("TEMP", 1), -1);
    EXPECT_EQ(init("TEMP", 4), -1);
    EXPECT_EQ(init("RAD "), -1);
    EXPECT_EQ(init("MODB"), -1);
    EXPECT_EQ(init("TEMP", 2, 4, "BRIT"), -1);
    EXPECT_EQ(init("TEMP", 2, 3), -1);
    std::array<std::int32_t, 10> out{};
    const std::array<std::int32_t, 4> band1{1, 0, 0, 0};
    ASSERT_EQ(kb1lut::kb1optlut(s, unit_word("INFO"), band1, out), 0);
    EXPECT_EQ(out, (std::array<std::int32_t, 10>{3, unit_word("RAW "), unit_word("REFL"), unit_word("BRIT"),
                                                 unit_word("    "), unit_word("%   "), unit_word("    "), 1, 100, 1}));
    const std::array<std::int32_t, 4> keys_band1{0, 0, 0, 1};
    ASSERT_EQ(kb1lut::kb1optlut(s, unit_word("KEYS"), keys_band1, out), 0);
    EXPECT_EQ(out[2], unit_word("REFL"));
    ASSERT_EQ(kb1lut::kb1optlut(s, unit_word("KEYS"), band1, out), 0);
    EXPECT_EQ(out[2], unit_word("TEMP"));
    EXPECT_EQ(kb1lut::kb1optlut(s, unit_word("BRKP"), band1, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
