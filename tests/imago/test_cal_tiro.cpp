// "TIRO" and "QTIR" calibration: binary-scaled slope and intercept, the spacecraft
// index with its nonlinearity correction, the SCAL word, albedo and grey of the visible
// bands, stored calibrated lines resized, refused lines, more keys than table slots,
// and QTIR's coefficients from the calibration block of each area.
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
#include "imago/kb1qtir.hpp"
#include "imago/kb1tiro.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::CountCoefficients;
using ImCalContract::unit_word;

using sounder_cal::Channel;
using sounder_cal::SceneRow;

// Constants transcribed here for the expected values: wavenumber, b1, b2.
constexpr Channel kRow9Ch4{929.70, -0.5148, 1.001673};
// These channel rows match the keys the cases below give them (index 9 band 5, index 5 band 4).
constexpr Channel kRow9Ch5{833.92, -0.1482, 1.000850};
constexpr Channel kRow5Ch4{930.75, -0.5420, 1.001365};

// The real a band's word stands for.
double slope_of(const CountCoefficients& c) { return std::ldexp(area_writer::count_words(c)[0], -30); }
// The expected values use the coefficients as they come back from their stored words: slope with
// 30 fraction bits, intercept with 22, not the doubles given.
double intercept_of(const CountCoefficients& c) { return std::ldexp(area_writer::count_words(c)[1], -22); }

std::vector<std::uint32_t> stored_counts(const std::vector<std::int32_t>& counts)
{
    std::vector<std::uint32_t> v;
    // A count sits above 5 low bits filled with noise, e.g. 100 gives 3200 + 28 = 3228, so the
    // module must drop the low 5 bits to find 100.
    for (std::int32_t n : counts) v.push_back(static_cast<std::uint32_t>(32 * n + (n * 7) % 32));
    return v;
}
const std::vector<std::int32_t> kCounts{0, 1, 100, 400, 700, 900, 1000, 1023};

// The visible bands give albedo 0.125·n − 3 percent; the infrared bands give radiance =
// slope·count + intercept.
const CountCoefficients kVis{0.125, -3.0};
const CountCoefficients kBand3{-0.0015, 1.6};
const CountCoefficients kBand4{-0.17, 175.0};
const CountCoefficients kBand5{-0.16, 160.0};

class TiroCal : public area_test::AreaTest {
protected:
    std::int32_t init(std::string_view cin, std::string_view cout, std::int32_t dst, std::int32_t src = 2,
                      std::int32_t scal = 1)
    {
        // The option words are source size, destination size, output unit, SCAL, then the type
        // word.
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), scal, unit_word("TIRO")};
        return kb1tiro::kb1initiro(s, unit_word(cin), unit_word(cout), iopt);
    }
    // The prefix of a line: validity code absent, a 32-byte documentation part holding the
    // blackbody temperature (none when BLACKBODY is 0), then the five bands' words.
    cal_line::Line run(std::int32_t id, std::int32_t band, double blackbody, const std::vector<std::uint32_t>& values,
                       std::int32_t dst, std::int32_t src = 2)
    {
        std::vector<std::uint8_t> prefix = blackbody > 0.0 ? area_writer::tiro_doc(blackbody) : std::vector<std::uint8_t>{};
        const auto cal = area_writer::tiro_prefix_cal({kVis, kVis, kBand3, kBand4, kBand5});
        // The id goes into the directory as the spacecraft key that the cases and refusals depend
        // on.
        ImAreaFormat::AreaDirectory d = cal_line::directory(7, id);
        // Word 49 holds the documentation length and word 50 the calibration part length. The
        // prefix is the documentation followed by the calibration words.
        d(49) = static_cast<std::int32_t>(prefix.size());
        d(50) = static_cast<std::int32_t>(cal.size());
        prefix.insert(prefix.end(), cal.begin(), cal.end());
        return cal_line::run(&kb1tiro::kb1caltiro, s, prefix, d, band, values, src, dst);
    }
    kb1tiro::State s;
};

TEST_F(TiroCal, InfraredBands)
{
    struct Case {
        std::int32_t id;
        std::int32_t band;
        const char* unit;
        std::int32_t scal;
        double blackbody;
        Channel channel;
        const SceneRow* correction;  // nullptr: none
    };
    const Case cases[] = {
        {49, 4, "TEMP", 1, 288.16, kRow9Ch4, &sounder_cal::kCnl15},      // index 9
        {45, 4, "TEMP", 1, 288.16, kRow5Ch4, &sounder_cal::kCnl11Row2},  // index 5, a blackbody node
        {63, 5, "TEMP", 1, 291.0, kRow9Ch5, &sounder_cal::kCnl25},       // 63 and 64 both index 9
        {64, 5, "BRIT", 1, 291.0, kRow9Ch5, &sounder_cal::kCnl25},
        {70, 4, "TEMP", 1, 288.16, kRow9Ch4, nullptr},  // index 15: row 9, uncorrected
        {49, 4, "TEMP", 1, 0.0, kRow9Ch4, nullptr},     // no documentation: no blackbody
        {49, 4, "TEMP", 2, 288.16, kRow9Ch4, &sounder_cal::kCnl15},  // SCAL multiplies
        {49, 4, "MODB", 1, 288.16, kRow9Ch4, &sounder_cal::kCnl15},
        {49, 3, "RAD ", 2, 288.16, {}, nullptr},
        {49, 5, "RAD ", 1, 288.16, {}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.id) + " band " + std::to_string(k.band) + " " + k.unit + " x" + std::to_string(k.scal));
        // The state is reset so no case reuses another case's tables.
        s = {};
        ASSERT_EQ(init("RAW ", k.unit, 4, 2, k.scal), 0);
        const auto got = run(k.id, k.band, k.blackbody, stored_counts(kCounts), 4);
        ASSERT_EQ(got.status, 0);
        const CountCoefficients& c = k.band == 3 ? kBand3 : k.band == 4 ? kBand4 : kBand5;
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const double r = slope_of(c) * kCounts[i] + intercept_of(c);
            double v = 0.0;
            const std::string unit = k.unit;
            // Radiance is scaled by 10000 for band 3 and by 100 for bands 4 and 5, temperature by
            // 10, and every unit is then multiplied by SCAL before rounding.
            if (unit == "RAD ") v = (k.band == 3 ? 10000.0 : 100.0) * r;
            else if (unit == "TEMP") v = 10.0 * sounder_cal::avhrr_temperature(k.channel, r, k.correction);
            else v = sounder_cal::ir_grey(sounder_cal::avhrr_temperature(k.channel, r, k.correction));
            EXPECT_EQ(got.values[i], hesk::nint(v * k.scal)) << "count " << kCounts[i];
        }
    }
}

TEST_F(TiroCal, VisibleBands)
{
    for (const char* unit : {"ALB ", "BRIT", "TEMP"}) {
        SCOPED_TRACE(unit);
        s = {};
        ASSERT_EQ(init("RAW ", unit, 2, 2, 3), 0);
        const auto got = run(41, 2, 288.16, stored_counts(kCounts), 2);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const std::int32_t n = kCounts[i];
            // For example, count 100 gives a = 9.5, so ALB is 95 and BRIT is 25.5·√9.5·3 ≈ 235.8,
            // truncated to 235. Count 1023 clamps to 100 percent, giving ALB 1000 and BRIT 765,
            // with no cap at 255 after SCAL.
            const double a = std::clamp(0.125 * n - 3.0, 0.0, 100.0);
            std::int64_t want = n * 3;  // "TEMP": the count times SCAL
            if (std::string(unit) == "ALB ") want = static_cast<std::int64_t>(10.0 * a);
            if (std::string(unit) == "BRIT") want = static_cast<std::int64_t>(25.5 * std::sqrt(a) * 3);
            EXPECT_EQ(got.values[i], want) << "count " << n;
        }
    }
}

TEST_F(TiroCal, InitPairsAndStoredUnits)
{
    // Refused set-ups: a 1-byte destination, the unit "REFL", RAW to RAW, and ALB to BRIT.
    EXPECT_EQ(init("RAW ", "TEMP", 1), -1);
    EXPECT_EQ(init("RAW ", "REFL", 2), -1);
    EXPECT_EQ(init("RAW ", "RAW ", 2), -1);
    EXPECT_EQ(init("ALB ", "BRIT", 2), -1);
    for (const char* cin : {"RAD ", "TEMP", "BRIT"}) {
        SCOPED_TRACE(cin);
        s = {};
        ASSERT_EQ(init(cin, "BRIT", 4), 0);
        // Only resized from 2 to 4 bytes, whatever the prefix holds (here nothing).
        const auto got = cal_line::run(&kb1tiro::kb1caltiro, s, {}, cal_line::directory(7, 30), 4,
                                       {0, 1, 300, 65535}, 2, 4);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.values, (std::vector<std::int64_t>{0, 1, 300, 65535}));
    }
}

TEST_F(TiroCal, RefusedLines)
{
    struct Case {
        const char* what;
        std::int32_t id;
        std::int32_t band;
        std::int32_t src;
    };
    const Case cases[] = {{"spacecraft 40", 40, 4, 2}, {"1-byte source", 49, 4, 1}, {"band 6", 49, 6, 2}, {"band 0", 49, 0, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s = {};
        ASSERT_EQ(init("RAW ", "TEMP", 2, k.src), 0);
        const auto got = run(k.id, k.band, 288.16, stored_counts({100, 200}), 2, k.src);
        EXPECT_EQ(got.status, -1);
        // Refused lines are zero-filled at the wider of the source size and 2 bytes.
        EXPECT_TRUE(cal_line::zeroed(got, std::max(k.src, 2)));
    }
    // Prefixes too short: for the band's words, and for the blackbody word.
    s = {};
    ASSERT_EQ(init("RAW ", "TEMP", 2), 0);
    ImAreaFormat::AreaDirectory d = cal_line::directory(7, 49);
    // The calibration part claims 40 bytes but only 28 are given.
    d(50) = 40;
    const auto cal = area_writer::tiro_prefix_cal({kVis, kVis, kBand3, kBand4, kBand5});
    const std::vector<std::uint8_t> cut(cal.begin(), cal.begin() + 28);
    auto line = cal_line::run(&kb1tiro::kb1caltiro, s, cut, d, 4, stored_counts({100}), 2, 2);
    EXPECT_EQ(line.status, -1);
    d(49) = 4;
    std::vector<std::uint8_t> short_doc(4, 0);
    short_doc.insert(short_doc.end(), cal.begin(), cal.begin() + 20);  // band 1 and 2 only, no word 8
    d(50) = 8;
    line = cal_line::run(&kb1tiro::kb1caltiro, s, short_doc, d, 1, stored_counts({100}), 2, 2);
    EXPECT_EQ(line.status, -1);
    // The band word "ALL ": nothing converted, every value zero-filled.
    d(14) = 5;
    line = cal_line::run(&kb1tiro::kb1caltiro, s, cal, d, unit_word("ALL "), std::vector<std::uint32_t>(10, 3200), 2, 2);
    EXPECT_EQ(line.status, -1);
    EXPECT_TRUE(cal_line::zeroed(line, 2));
}

// More keys than the five tables: every line still converted with its own coefficients.
TEST_F(TiroCal, MoreKeysThanTables)
{
    ASSERT_EQ(init("RAW ", "RAD ", 4), 0);
    // Nine keys, some repeated, pass through the tables; every line must still give count 500's
    // radiance (× 100) from band 4's words.
    for (const std::int32_t id : {41, 42, 43, 44, 45, 46, 47, 41, 46}) {
        const auto got = run(id, 4, 288.16, stored_counts({100, 500}), 4);
        ASSERT_EQ(got.status, 0) << id;
        EXPECT_EQ(got.values[1], hesk::nint(100.0 * (slope_of(kBand4) * 500 + intercept_of(kBand4)))) << id;
    }
}

// QTIR: the block of each opened file, read once per area; one band with word 50 = 8
// takes words 1 and 2; no block: refused.
class QtirArea : public area_test::AreaTest {
protected:
    static constexpr std::int32_t kElements = 4;
    static area_writer::AreaImage area(std::int32_t number, std::int32_t bands, const std::vector<std::int32_t>& block,
                                       std::size_t cal_bytes = 0)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(number, 1, kElements, 2, bands);
        // The spacecraft 49 is the key the expected values pair with row 9 of channel 4 and its
        // correction table.
        im.dir(3) = 49;
        im.dir(52) = area_writer::text_word("QTIR");
        im.cal = block;
        im.cal_bytes = cal_bytes;
        // A single band is stored as band 4; otherwise the bands are 1 to 5.
        for (std::int32_t b = 1; b <= bands; ++b) im.level_map.push_back(static_cast<std::uint8_t>(bands == 1 ? 4 : b));
        for (std::int32_t e = 0; e < kElements; ++e)
            for (std::int32_t b = 0; b < bands; ++b) im.values.push_back(static_cast<std::uint32_t>(32 * (300 + 200 * e)));
        return im;
    }
    std::vector<std::int64_t> expected(const CountCoefficients& c, double blackbody)
    {
        std::vector<std::int64_t> v;
        for (std::int32_t e = 0; e < kElements; ++e) {
            const double r = slope_of(c) * (300 + 200 * e) + intercept_of(c);
            // The correction applies only when the block carries a blackbody temperature above 0.
            v.push_back(hesk::nint(10.0 * sounder_cal::avhrr_temperature(kRow9Ch4, r, blackbody > 0.0 ? &sounder_cal::kCnl15 : nullptr)));
        }
        return v;
    }
};

TEST_F(QtirArea, CoefficientsFromTheBlockOfEachArea)
{
    const CountCoefficients other{-0.15, 165.0};
    write(31, area(31, 5, area_writer::qtir_cal_block({kVis, kVis, kBand3, kBand4, kBand5}, 288.16)));
    ASSERT_GE(ImAreaAccess::opnara(31), 1);
    std::int32_t status = 0;
    EXPECT_EQ(cal_line::read_area_line(31, "TEMP", 4, kElements, status), expected(kBand4, 288.16));
    EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
    ImAreaAccess::clsara(31);

    // Another file under the same number: its own block.
    write(31, area(31, 5, area_writer::qtir_cal_block({kVis, kVis, kBand3, other, kBand5}, 0.0)));
    ASSERT_GE(ImAreaAccess::opnara(31), 1);
    EXPECT_EQ(cal_line::read_area_line(31, "TEMP", 4, kElements, status), expected(other, 0.0));
    ImAreaAccess::clsara(31);

    // One band (band 4) and a calibration part of 8 bytes: words 1 and 2 serve it.
    area_writer::AreaImage one = area(32, 1, area_writer::qtir_cal_block({kBand4}, 288.16), 8);
    write(32, one);
    ASSERT_GE(ImAreaAccess::opnara(32), 1);
    EXPECT_EQ(cal_line::read_area_line(32, "TEMP", 4, kElements, status), expected(kBand4, 288.16));
    ImAreaAccess::clsara(32);

    // With no block, the line is refused, zero-filled and reported.
    write(33, area(33, 5, {}));
    ASSERT_GE(ImAreaAccess::opnara(33), 1);
    EXPECT_EQ(cal_line::read_area_line(33, "TEMP", 4, kElements, status), std::vector<std::int64_t>(kElements, 0));
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    EXPECT_NE(errors().find("QTIR calibration refused for"), std::string::npos);
    ImAreaAccess::clsara(33);
}

}  // namespace

}  // namespace HESK_TEST_FILE
