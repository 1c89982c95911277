// "PRD2" calibration: product values and grey values of each band's record (linear and
// square-root display scales, the presets of 14-band and other areas), ranges starting
// below count 0, bands without slope or without a parameter code, counts beyond the
// table, and the table kept per area and band.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "area_writer/PrdCalBlock.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1prd2.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::Prd2Band;
using ImCalContract::unit_word;

class Prd2Cal : public cal_area::CalAreaTest {
protected:
    std::int32_t init(const char* cout, std::int32_t dst = 4, const char* cin = "RAW ")
    {
        const std::array<std::int32_t, 5> iopt{2, dst, unit_word(cout), 1, unit_word("PRD2")};
        return kb1prd2::kb1iniprd2(s, unit_word(cin), unit_word(cout), iopt);
    }
    // An area of NBANDS bands with the block of BANDS (none when empty).
    ImAreaFormat::AreaDirectory area(std::int32_t n, const std::vector<Prd2Band>& bands, std::int32_t nbands = 3)
    {
        auto im = cal_area::one_band(n, "PRD2", 1, {});
        im.dir = area_writer::basic_directory(n, 1, 1, 2, nbands);
        im.dir(52) = area_writer::text_word("PRD2");
        im.values.assign(static_cast<std::size_t>(nbands), 0);
        if (!bands.empty()) im.cal = area_writer::prd2_cal_block(bands);
        return put(n, im);
    }
    cal_line::Line run(const ImAreaFormat::AreaDirectory& d, std::int32_t band, const std::vector<std::uint32_t>& v)
    {
        return cal_line::run(&kb1prd2::kb1calprd2, s, {}, d, band, v, 2, 4);
    }
    kb1prd2::State s;
};

// Band 1 "TAU " (square-root grey scale), band 2 "T-11" (temperature: y1d grey 250, y2d
// grey 50), band 3 "LWP " (linear); an area of 3 bands takes the display values of words
// 9 and 10 and presets counts 0 to 3.
TEST_F(Prd2Cal, ProductAndGreyValues)
{
    const Prd2Band tau{"TAU ", 10, 1010, 0, 5000, "    ", 100, -99, 0, 10000};
    const Prd2Band t11{"T-11", 0, 1000, 18000, 33000, " tfK", 100, -99, 19500, 30000};
    const Prd2Band lwp{"LWP ", 2, 202, 100, 300, "2-mg", 10, -1, 100, 300};
    const auto d = area(71, {tau, t11, lwp});
    ASSERT_EQ(init("TAU "), 0);
    // y = 5 x - 50 from count 10; presets -9, -8, -7, -6 times the scale below.
    EXPECT_EQ(run(d, 1, {0, 1, 2, 3, 4, 9, 10, 11, 1010, 32767}).values,
              (std::vector<std::int64_t>{-900, -800, -700, -600, 0, 0, 0, 5, 5000, 5 * 32767 - 50}));
    // The same code asks the band's own record.
    EXPECT_EQ(run(d, 2, {0, 100, 1000}).values, (std::vector<std::int64_t>{18000, 19500, 33000}));
    EXPECT_EQ(run(d, 3, {0, 2, 3, 102}).values, (std::vector<std::int64_t>{-90, 100, 101, 200}));

    ASSERT_EQ(init("BRIT"), 0);
    // Square root: y1d (count 10) grey 50, y2d (count 2010) grey 250; count 2020 is beyond
    // the range (grey 251 gives 27).
    EXPECT_EQ(run(d, 1, {0, 1, 2, 3, 10, 2010, 2020}).values, (std::vector<std::int64_t>{39, 36, 33, 30, 50, 250, 27}));
    const double sq = (10000.0 - 0.0) / (250.0 * 250.0 - 50.0 * 50.0);
    const double bb = 10000.0 - sq * 250.0 * 250.0;
    EXPECT_EQ(run(d, 1, {1000}).values[0], hesk::nint(std::sqrt((5.0 * 1000 - 50 - bb) / sq)));
    // Temperature: y1d (count 100) grey 250, y2d (count 800) grey 50; above y2d 24, below
    // y1d 27; halfway 150.
    EXPECT_EQ(run(d, 2, {100, 800, 900, 0, 450}).values, (std::vector<std::int64_t>{250, 50, 24, 27, 150}));
    // Linear: y = x + 98 on the display range 100 to 300.
    EXPECT_EQ(run(d, 3, {2, 102, 202, 203, 1}).values, (std::vector<std::int64_t>{50, 150, 250, 27, 36}));
}

// On an area of 14 bands, counts 0 and 1 are preset (scale x missing code, grey 0 and
// 30) and the grey scale's display range is y1 to y2.
TEST_F(Prd2Cal, FourteenBandArea)
{
    std::vector<Prd2Band> bands(14);
    bands[4] = {"LWP ", 10, 1010, 0, 5000, "    ", 100, -99, 777, 888};
    const auto d = area(72, bands, 14);
    ASSERT_EQ(init("LWP "), 0);
    EXPECT_EQ(run(d, 5, {0, 1, 2, 9, 10, 20}).values, (std::vector<std::int64_t>{-9900, -9900, 0, 0, 0, 50}));
    ASSERT_EQ(init("BRIT"), 0);
    EXPECT_EQ(run(d, 5, {0, 1, 10, 510, 1010}).values, (std::vector<std::int64_t>{0, 30, 50, 150, 250}));
}

// A range starting below count 0 starts at count 0; a band with x2 = x1 reads 0 from x1
// on; counts beyond 32,767 read 0.
TEST_F(Prd2Cal, RangesWithoutEntriesOrSlope)
{
    const auto d = area(73, {{"TCLD", -100, 100, -1000, 1000, "K   ", 5, -1, 0, 0},
                             {"TCLD", 50, 50, 10, 20, "K   ", 5, -1, 0, 0}});
    ASSERT_EQ(init("TCLD"), 0);
    EXPECT_EQ(run(d, 1, {0, 3, 5, 100, 32767, 32768, 65535}).values,
              (std::vector<std::int64_t>{0, 30, 50, 1000, 327670, 0, 0}));
    EXPECT_EQ(run(d, 2, {0, 3, 4, 49, 50, 60}).values, (std::vector<std::int64_t>{-45, -30, 0, 0, 0, 0}));
}

// A band whose word 1 is no parameter code, a band beyond 35 and an area without a
// block are refused on every line; the units offered.
TEST_F(Prd2Cal, RefusedLinesAndUnits)
{
    const auto d = area(74, {{"TAU ", 0, 10, 0, 10}, {"XXXX", 0, 10, 0, 10}});
    const auto none = area(75, {});
    ASSERT_EQ(init("TAU "), 0);
    for (const auto& [dir, band] : std::vector<std::pair<const ImAreaFormat::AreaDirectory*, std::int32_t>>{
             {&d, 2}, {&d, 3}, {&d, 36}, {&d, 0}, {&none, 1}}) {
        for (int line = 0; line < 2; ++line) {
            const auto got = run(*dir, band, {1, 2});
            EXPECT_EQ(got.status, -1) << band;
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    EXPECT_EQ(run(d, 1, {5}).values[0], 5);
    EXPECT_NE(errors().find("PRD2 calibration refused"), std::string::npos);
    for (const char* unit : {"REFF", "SFLX", "T4-6"})
        EXPECT_EQ(init(unit), 0) << unit;
    EXPECT_EQ(init("TEMP"), -1);
    EXPECT_EQ(init("TAU ", 4, "BRIT"), -1);
    EXPECT_EQ(kb1prd2::kParameters.size(), 45u);
}

// Two areas whose band 1 differs, read alternately with one code: each its own table.
TEST_F(Prd2Cal, TablesPerAreaAndBand)
{
    const auto a = area(76, {{"TAU ", 0, 100, 0, 100}, {"TAU ", 0, 100, 0, 300}});
    const auto b = area(77, {{"TAU ", 0, 100, 0, 200}});
    ASSERT_EQ(init("TAU "), 0);
    EXPECT_EQ(run(a, 1, {50}).values[0], 50);
    EXPECT_EQ(run(b, 1, {50}).values[0], 100);
    EXPECT_EQ(run(a, 1, {50}).values[0], 50);
    EXPECT_EQ(run(a, 2, {50}).values[0], 150);
}

TEST_F(Prd2Cal, OptionAnswers)
{
    area(78, {{"TAU ", 0, 10, 0, 10, "    ", 1, 0, 0, 0}, {"T-11", 0, 10, 0, 10, " tfK", 100, 0, 0, 0},
              {"BBLW", 0, 10, 0, 10, "2-mW", 10, 0, 0, 0}});
    std::array<std::int32_t, 17> in{};
    std::array<std::int32_t, 10> out{};
    in[16] = 78;
    in[3] = 2;
    ASSERT_EQ(kb1prd2::kb1optprd2(s, unit_word("INFO"), in, out), 0);
    const std::int32_t blank = unit_word("    ");
    EXPECT_EQ(out, (std::array<std::int32_t, 10>{3, unit_word("RAW "), unit_word("T-11"), unit_word("BRIT"), blank,
                                                 unit_word("Kft "), blank, 1, 100, 1}));
    in[3] = 3;
    ASSERT_EQ(kb1prd2::kb1optprd2(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out[5], unit_word("Wm-2"));
    ASSERT_EQ(kb1prd2::kb1optprd2(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[2], unit_word("BBLW"));
    EXPECT_EQ(kb1prd2::kb1optprd2(s, unit_word("BRKP"), in, out), 1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
