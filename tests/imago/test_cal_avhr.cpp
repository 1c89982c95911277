// "AVHR" calibration: infrared temperatures with the nonlinearity correction and the
// quadratic radiance correction, radiances, grey values, single and dual slope visible
// tables, band 6 on band 3's block, the tables that come out all zero, the refused lines,
// the table cache, and a line read through the AREA layer in both byte orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/AvhrTiroQtirCal.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "sounder_cal_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1avhr.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::AvhrBlock;
using ImCalContract::unit_word;

using sounder_cal::avhrr_temperature;
using sounder_cal::Channel;

// Constants transcribed here for the expected values: wavenumber, b1, b2.
constexpr Channel kRow8Ch4{921.92, -0.5548, 1.001633};
constexpr Channel kRow9Ch4{929.70, -0.5148, 1.001673};
constexpr Channel kRow9Ch3{2658.25, -1.9571, 1.002947};
constexpr Channel kRow11Ch5{838.12549, -0.675729, 1.001640};

// Stored values of counts: the count above 5 low bits that the table look-up drops.
std::vector<std::uint32_t> stored_counts(const std::vector<std::int32_t>& counts)
{
    std::vector<std::uint32_t> v;
    for (std::int32_t n : counts) v.push_back(static_cast<std::uint32_t>(32 * n + n % 32));
    return v;
}
const std::vector<std::int32_t> kCounts{0, 1, 100, 300, 450, 600, 750, 900, 1022, 1023};

std::vector<std::uint8_t> prefix_with(const std::vector<AvhrBlock>& blocks) { return area_writer::avhr_prefix_cal(blocks); }

class AvhrCal : public area_test::AreaTest {
protected:
    std::int32_t init(std::string_view cout, std::int32_t dst, std::int32_t src = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("AVHR")};
        return kb1avhr::kb1iniavhr(s, unit_word("RAW "), unit_word(cout), iopt);
    }
    // One line of band BAND from spacecraft ID, the calibration part CAL of W50 bytes.
    cal_line::Line run(std::int32_t id, std::int32_t band, const std::vector<std::uint8_t>& cal,
                       const std::vector<std::uint32_t>& values, std::int32_t dst, std::int32_t src = 2)
    {
        ImAreaFormat::AreaDirectory d = cal_line::directory(9, id);
        d(50) = static_cast<std::int32_t>(cal.size());
        return cal_line::run(&kb1avhr::kb1calavhr, s, cal, d, band, values, src, dst);
    }
    kb1avhr::State s;
};

TEST(AvhrTables, NonlinearityLookUpAndTemperature)
{
    const kb1avhr::NonlinearTable* cnl14 = kb1avhr::nonlinear_table(8, 2);
    ASSERT_NE(cnl14, nullptr);
    struct Case {
        double blackbody, scene, want;
    };
    const Case cases[] = {
        {288.16, 215.0, -1.7},          // a node
        {285.66, 210.0, -1.575},        // midway on both axes: (-1.6 - 1.2 - 1.8 - 1.7) / 4
        {270.0, 100.0, -1.6},           // both axes held at their first nodes
        {300.0, 400.0, 2.3},            // and at their last
        {293.16, 312.5, (1.3 + 1.7) / 2},
    };
    for (const Case& c : cases) EXPECT_NEAR(kb1avhr::tdint(*cnl14, c.blackbody, c.scene), c.want, 1e-9) << c.scene;
    EXPECT_EQ(kb1avhr::nonlinear_table(8, 1), nullptr);
    EXPECT_EQ(kb1avhr::nonlinear_table(10, 2), nullptr);
    EXPECT_EQ(kb1avhr::nonlinear_table(4, 2), nullptr);

    // Radiance to temperature: the Planck inversion with the band correction of the row,
    // corrected only for AVHR indexes 8 and 9 (TIRO and QTIR from index 5, up to 9).
    const double r = 80.0;
    const double t9 = avhrr_temperature(kRow9Ch4, r);
    EXPECT_NEAR(kb1avhr::avhtmp(kb1avhr::Family::Avhr, 9, 2, r, 290.0), avhrr_temperature(kRow9Ch4, r, &sounder_cal::kCnl15), 1e-9);
    EXPECT_NEAR(kb1avhr::avhtmp(kb1avhr::Family::Avhr, 9, 2, r, 0.0), t9, 1e-9);
    EXPECT_NEAR(kb1avhr::avhtmp(kb1avhr::Family::Tiro, 12, 2, r, 290.0), t9, 1e-9);  // held at 9, uncorrected
    EXPECT_NEAR(kb1avhr::avhtmp(kb1avhr::Family::Avhr, 11, 3, r, 290.0), avhrr_temperature(kRow11Ch5, r), 1e-9);
    EXPECT_EQ(kb1avhr::avhtmp(kb1avhr::Family::Avhr, 9, 2, 0.0, 290.0), 0.0);
    EXPECT_EQ(kb1avhr::avhtmp(kb1avhr::Family::Avhr, 9, 2, -3.0, 290.0), 0.0);
}

// Infrared tables against the formulas: slope (band 3 / 10^7), intercept, the quadratic
// correction of positions 3 to 7, the clamp at 0, the correction of indexes 8 and 9.
TEST_F(AvhrCal, InfraredBands)
{
    const AvhrBlock ch3{-15000, 160000, 0, 0, 0, 0, 28816, 0};
    const AvhrBlock ch4{-17000, 17500000, 0, 0, 0, 0, 28816, 0};
    const AvhrBlock ch5{-16000, 15000000, 0, 0, 0, 0, 29000, 0};
    struct Case {
        std::int32_t id;
        std::int32_t band;
        const char* unit;
        std::int32_t dst;
    };
    const Case cases[] = {
        {64, 4, "TEMP", 2}, {62, 4, "TEMP", 4}, {66, 5, "TEMP", 2}, {64, 3, "TEMP", 2},
        {64, 3, "RAD ", 4}, {66, 5, "RAD ", 4}, {64, 4, "BRIT", 1}, {64, 4, "MODB", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " band " + std::to_string(k.band) + " " + k.unit);
        s = {};
        ASSERT_EQ(init(k.unit, k.dst), 0);
        const auto got = run(k.id, k.band, prefix_with({AvhrBlock{}, AvhrBlock{}, ch3, ch4, ch5}), stored_counts(kCounts), k.dst);
        ASSERT_EQ(got.status, 0);
        const AvhrBlock& b = k.band == 3 ? ch3 : k.band == 4 ? ch4 : ch5;
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const std::int32_t n = kCounts[i];
            double r = b[0] / (k.band == 3 ? 1e7 : 1e5) * n + b[1] / 1e5;
            if (k.id == 66 && k.band == 5) r += 0.00014584 * r * r - 0.03665 * r + 2.25;  // position 4, channel 5
            r = std::max(r, 0.0);
            double t = 0.0;
            const double bb = b[6] / 100.0;
            if (k.id == 64 && k.band == 4) t = avhrr_temperature(kRow9Ch4, r, &sounder_cal::kCnl15);
            if (k.id == 64 && k.band == 3) t = avhrr_temperature(kRow9Ch3, r, &sounder_cal::kCnl35);
            if (k.id == 62) t = avhrr_temperature(kRow8Ch4, r, &sounder_cal::kCnl14Row2);
            if (k.id == 66) t = avhrr_temperature(kRow11Ch5, r);
            ASSERT_EQ(bb, k.band == 5 ? 290.0 : 288.16);
            std::int64_t want = 0;
            const std::string unit = k.unit;
            if (unit == "TEMP") want = hesk::nint(10.0 * t);
            else if (unit == "RAD ") want = hesk::nint((k.band == 3 ? 1000.0 : 100.0) * r);
            else want = sounder_cal::ir_grey(t);
            if (n == 0 || n == 1023) want = 0;
            EXPECT_EQ(got.values[i], want) << "count " << n;
        }
    }
}

// Visible bands: single slope for positions 1 and 2, dual slope above the break for 3 to
// 7, clamped to 0..100 %, count 0 at 0; band 6 reads band 3's block.
TEST_F(AvhrCal, VisibleBands)
{
    const AvhrBlock vis{12500, -300000, 25000, -1550000, 0, 0, 0, 0};  // break (-3 + 15.5) / (0.25 - 0.125) = 100
    struct Case {
        std::int32_t id;
        std::int32_t band;
        const char* unit;
    };
    const Case cases[] = {{62, 1, "REFL"}, {64, 2, "BRIT"}, {65, 1, "REFL"}, {69, 2, "BRIT"}, {67, 6, "REFL"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " band " + std::to_string(k.band) + " " + k.unit);
        s = {};
        ASSERT_EQ(init(k.unit, 2), 0);
        std::vector<AvhrBlock> blocks(5, AvhrBlock{-1, -1, 0, 0, 0, 0, 0, 0});
        blocks[static_cast<std::size_t>(k.band == 6 ? 2 : k.band - 1)] = vis;
        const std::vector<std::int32_t> counts{0, 1, 30, 99, 100, 101, 400, 600, 1023};
        const auto got = run(k.id, k.band, prefix_with(blocks), stored_counts(counts), 2);
        ASSERT_EQ(got.status, 0);
        const bool dual = k.id >= 65;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const std::int32_t n = counts[i];
            double a = dual && n + 1 > 100 ? 0.25 * n - 15.5 : 0.125 * n - 3.0;
            a = std::clamp(a, 0.0, 100.0);
            if (n == 0) a = 0.0;
            const std::int64_t want = std::string(k.unit) == "REFL" ? static_cast<std::int64_t>(100.0 * a + 0.5)
                                                                    : static_cast<std::int64_t>(25.5 * std::sqrt(a) + 0.5);
            EXPECT_EQ(got.values[i], want) << "count " << n;
        }
    }
    // A dual-slope block with a slope that is not positive gives zeros.
    s = {};
    ASSERT_EQ(init("REFL", 2), 0);
    const auto zero = run(66, 1, prefix_with({{12500, -300000, 0, -1550000, 0, 0, 0, 0}}), stored_counts(kCounts), 2);
    EXPECT_EQ(zero.status, 0);
    EXPECT_TRUE(cal_line::zeroed(zero, 2));
}

// Infrared tables that hold only zeros: a slope that is not negative, the missing word
// in word 1 or word 7, a blackbody temperature of 0.
TEST_F(AvhrCal, InfraredTablesOfZeros)
{
    const std::array<AvhrBlock, 3> blocks{{{17000, 17500000, 0, 0, 0, 0, 28816, 0},
                                           {-17000, 17500000, 0, 0, 0, 0, static_cast<std::int32_t>(0x80808080u), 0},
                                           {-17000, 17500000, 0, 0, 0, 0, 0, 0}}};
    for (const AvhrBlock& b : blocks) {
        s = {};
        ASSERT_EQ(init("TEMP", 2), 0);
        const auto got = run(64, 4, prefix_with({b}), stored_counts(kCounts), 2);
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(cal_line::zeroed(got, 2)) << b[0] << " " << b[6];
    }
}

TEST_F(AvhrCal, InitPairsAndSizes)
{
    EXPECT_EQ(init("TEMP", 2), 0);
    EXPECT_EQ(init("TEMP", 1), -1);
    EXPECT_EQ(init("BRIT", 1), 0);
    EXPECT_EQ(init("REFL", 4, 4), 0);
    EXPECT_EQ(init("RAW ", 2), 0);
    EXPECT_EQ(init("ALB ", 2), -1);  // not a unit of this type
    EXPECT_EQ(init("BRIT", 3), -1);
    EXPECT_EQ(init("BRIT", 2, 8), -1);
    const std::array<std::int32_t, 5> iopt{2, 2, unit_word("TEMP"), 1, 0};
    EXPECT_EQ(kb1avhr::kb1iniavhr(s, unit_word("RAD "), unit_word("TEMP"), iopt), -1);
    // "RAW " keeps the count bits, each value x 32.
    ASSERT_EQ(init("RAW ", 4), 0);
    const auto got = run(64, 4, {}, stored_counts({0, 5, 1023}), 4);
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{0, 160, 32736}));
}

// Lines that cannot be calibrated: zero-filled in the delivered size, -1.
TEST_F(AvhrCal, RefusedLines)
{
    const AvhrBlock ir{-17000, 17500000, 0, 0, 0, 0, 28816, 0};
    const std::vector<std::uint8_t> five = prefix_with({ir, ir, ir, ir, ir});
    struct Case {
        const char* what;
        std::int32_t id;
        std::int32_t band;
        std::vector<std::uint8_t> cal;
        const char* unit;
        std::int32_t src;
        std::int32_t dst;
    };
    const Case cases[] = {
        {"1-byte source", 64, 4, five, "TEMP", 1, 2},
        {"band 7", 64, 7, five, "TEMP", 2, 2},
        {"part of 64 bytes", 64, 4, prefix_with({ir, ir}), "TEMP", 2, 2},
        {"unknown spacecraft 63", 63, 4, five, "TEMP", 2, 4},
        {"zero slope", 64, 4, prefix_with({{0, 17500000, 0, 0, 0, 0, 28816, 0}}), "TEMP", 2, 2},
        {"zero intercept", 64, 4, prefix_with({{-17000, 0, 0, 0, 0, 0, 28816, 0}}), "RAD ", 2, 4},
        {"TEMP of a visible band", 64, 1, five, "TEMP", 2, 2},
        {"TEMP of band 6", 64, 6, five, "TEMP", 4, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s = {};
        ASSERT_EQ(init(k.unit, k.dst, k.src), 0);
        const auto got = run(k.id, k.band, k.cal, stored_counts({100, 200, 300}), k.dst, k.src);
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, std::max(k.src, k.dst)));
    }
    // A prefix that ends inside the band's block, though word 50 promises 160 bytes.
    s = {};
    ASSERT_EQ(init("TEMP", 2), 0);
    ImAreaFormat::AreaDirectory d = cal_line::directory(9, 64);
    d(50) = 160;
    const std::vector<std::uint8_t> cut(five.begin(), five.begin() + 100);
    auto line = cal_line::run(&kb1avhr::kb1calavhr, s, cut, d, 4, stored_counts({100, 200}), 2, 2);
    EXPECT_EQ(line.status, -1);
    EXPECT_TRUE(cal_line::zeroed(line, 2));
    // The band word "ALL ": every value of the line zero-filled.
    d(14) = 5;
    std::vector<std::uint32_t> all(10, 3200);
    line = cal_line::run(&kb1avhr::kb1calavhr, s, five, d, unit_word("ALL "), all, 2, 2);
    EXPECT_EQ(line.status, -1);
    EXPECT_TRUE(cal_line::zeroed(line, 2));
    EXPECT_NE(errors().find("AVHR calibration refused for"), std::string::npos);
}

// The table follows the coefficient words of each line, and more keys than six slots
// are served after the flush.
TEST_F(AvhrCal, TablesFollowTheCoefficients)
{
    ASSERT_EQ(init("RAD ", 4), 0);
    for (std::int32_t k = 0; k < 9; ++k) {
        const std::int32_t id = 64 + k % 6;
        const AvhrBlock b{-17000 - 100 * k, 17500000, 0, 0, 0, 0, 28816, 0};
        const auto got = run(id, 4, prefix_with({b}), stored_counts({100}), 4);
        ASSERT_EQ(got.status, 0);
        double r = b[0] / 1e5 * 100 + 175.0;
        const std::int32_t position = id - 62;
        if (position >= 3) {
            static constexpr double kA[] = {0.0004524, 0.00024532, 0.00075579, 0.00052337, 0.00054668};
            static constexpr double kB[] = {-0.0932, -0.05411, -0.15795, -0.11069, -0.11187};
            static constexpr double kC[] = {4.76, 2.96, 8.22, 5.82, 5.70};
            const auto p = static_cast<std::size_t>(position - 3);
            r += kA[p] * r * r + kB[p] * r + kC[p];
        }
        EXPECT_EQ(got.values[0], hesk::nint(100.0 * r)) << k;
    }
}

// Through the AREA layer: the calibration part of a file of the other byte order is put
// into host order before the module reads it.
TEST_F(AvhrCal, AreaLinesInBothByteOrders)
{
    const AvhrBlock ir{-17000, 17500000, 0, 0, 0, 0, 28816, 0};
    const AvhrBlock vis{12000, -300000, 0, 0, 0, 0, 0, 0};
    const auto cal = prefix_with({vis, vis, ir, ir, ir});
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        restart();
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(21, 2, 4, 2, 5);
        im.dir(3) = 64;
        im.dir(52) = area_writer::text_word("AVHR");
        im.cal_bytes = cal.size();
        im.line_cal = {cal, cal};
        im.level_map = {1, 2, 3, 4, 5};
        im.order = order;
        for (std::int32_t l = 0; l < 2; ++l)
            for (std::int32_t e = 0; e < 4; ++e)
                for (std::int32_t b = 0; b < 5; ++b) im.values.push_back(static_cast<std::uint32_t>(32 * (300 + 100 * e)));
        write(21, im);
        ASSERT_GE(ImAreaAccess::opnara(21), 1);
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(21, "RAD ", 4, 4, status);
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
        for (std::int32_t e = 0; e < 4; ++e)
            EXPECT_EQ(got[static_cast<std::size_t>(e)], hesk::nint(100.0 * (-0.17 * (300 + 100 * e) + 175.0))) << e;
        const auto refl = cal_line::read_area_line(21, "REFL", 1, 4, status);
        EXPECT_EQ(refl[0], static_cast<std::int64_t>(100.0 * (0.12 * 300 - 3.0) + 0.5));
        ImAreaAccess::clsara(21);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
