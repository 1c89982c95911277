// "MSU " calibration against a coefficient file and prefixes written here in IBM
// floats: counts corrected by the satellite's quadratic then scaled by the line's slope
// and intercept, the stored-unit table, the band word "ALL " for counts and for stored
// units, and refused lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/HirsMsuCal.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "sounder_cal_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1msu.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

constexpr std::int32_t kSource = 56;  // satellite 6

// z1, z2, z3 of channel b, and its slope and intercept (all exact in IBM floats).
double z1(int b) { return 0.5 * b; }
// z2 of 1 leaves the count's linear term unchanged.
double z2(int) { return 1.0; }
double z3(int b) { return b / 65536.0; }
double slope(int b) { return 0.0625 + 0.0078125 * b; }
double intercept(int b) { return 150.0 + b; }

// The count is first corrected by the quadratic z3 c^2 + z2 c + z1, then scaled. Band 1 at count
// 500: 500 + 3.8147 + 0.5 = 504.3147, times 0.0703125 is 35.4596, plus 151 is 186.46 K, so TEMP
// delivers 1865.
double kelvin(int b, double c) { return ((c * z3(b) + z2(b)) * c + z1(b)) * slope(b) + intercept(b); }

class MsuCal : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        area_writer::ConstantsRecord mine;
        // Source 56 selects this record.
        mine.satellite = 6;
        for (int b = 1; b <= 4; ++b) {
            // Channel b holds its z1, z2 and z3 in three words starting at word 12 + 3 (b - 1):
            // channel 1 uses words 12 to 14 and channel 4 words 21 to 23.
            mine.words[static_cast<std::size_t>(12 + 3 * (b - 1))] = z1(b);
            mine.words[static_cast<std::size_t>(13 + 3 * (b - 1))] = z2(b);
            mine.words[static_cast<std::size_t>(14 + 3 * (b - 1))] = z3(b);
        }
        ASSERT_TRUE(area_writer::write_file((dir() / "MSUSCRPF").string(), area_writer::constants_file({mine})));
    }
    // The input size defaults to 2 bytes; cout is also the unit word in the options.
    std::int32_t init(std::string_view cin, std::string_view cout, std::int32_t dst, std::int32_t src = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("MSU ")};
        return kb1msu::kb1inimsu(s, unit_word(cin), unit_word(cout), iopt);
    }
    cal_line::Line run(std::int32_t band, const std::vector<std::uint32_t>& values, std::int32_t dst, std::int32_t nval = -1)
    {
        std::array<double, 4> sl{};
        std::array<double, 4> in{};
        for (int b = 1; b <= 4; ++b) {
            sl[static_cast<std::size_t>(b - 1)] = slope(b);
            in[static_cast<std::size_t>(b - 1)] = intercept(b);
        }
        // The prefix is six zero bytes followed by the slopes and intercepts in IBM floats.
        std::vector<std::uint8_t> prefix(6, 0);  // documentation
        const auto cal = area_writer::msu_prefix_cal(sl, in);
        prefix.insert(prefix.end(), cal.begin(), cal.end());
        ImAreaFormat::AreaDirectory d = cal_line::directory(50, kSource);
        d(49) = 6;
        d(50) = 32;
        d(4) = 126001;
        cal_line::Line out;
        // The input is 2-byte values; the module converts them in place to dst bytes each.
        out.bytes = cal_line::stored(values, 2, dst);
        // A negative nval means one value per pixel; the "ALL " band instead passes the pixel
        // count, four values per pixel.
        out.status = kb1msu::kb1calmsu(s, prefix, d, nval < 0 ? static_cast<std::int32_t>(values.size()) : nval, band, out.bytes);
        out.values = cal_line::delivered(out.bytes, values.size(), dst);
        return out;
    }
    kb1msu::State s;
};

TEST_F(MsuCal, CountsAgainstTheFormula)
{
    // -400 is stored as its 16-bit two's complement and read back as int16 at the formula.
    const std::vector<std::uint32_t> counts{0, 500, 1200, 3000, static_cast<std::uint16_t>(-400)};
    for (const char* unit : {"TEMP", "TE64", "BRIT"})
        for (int band = 1; band <= 4; ++band) {
            SCOPED_TRACE(std::string(unit) + " band " + std::to_string(band));
            // A fresh state for each unit and band.
            s = {};
            ASSERT_EQ(init("RAW ", unit, 4), 0);
            const auto got = run(band, counts, 4);
            ASSERT_EQ(got.status, 0);
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const double t = kelvin(band, static_cast<std::int16_t>(counts[i]));
                const std::string u = unit;
                // TE64 is 64 times the temperature, TEMP 10 times, and BRIT is the shared infrared
                // grey ramp.
                const std::int64_t want = u == "BRIT" ? sounder_cal::ir_grey(t) : hesk::nint((u == "TE64" ? 64.0 : 10.0) * t);
                EXPECT_EQ(got.values[i], want) << counts[i];
            }
        }
    // "ALL ": the four channels of every pixel in order.
    s = {};
    ASSERT_EQ(init("RAW ", "TEMP", 2), 0);
    const std::vector<std::uint32_t> all{100, 200, 300, 400, 1100, 1200, 1300, 1400};
    // Two pixels of four channels: value i belongs to channel i % 4 + 1.
    const auto got = run(unit_word("ALL "), all, 2, 2);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(got.values[i], hesk::nint(10.0 * kelvin(static_cast<int>(i % 4) + 1, all[i]))) << i;
}

// The stored-unit table; "TE64" from stored "TEMP" and "RAD " is 64 times the
// temperature v / 10.
TEST_F(MsuCal, StoredUnits)
{
    struct Case {
        const char* in;
        const char* out;
        std::uint32_t v;
        std::int64_t want;
    };
    const Case cases[] = {
        {"TE64", "TEMP", 640, 100},    {"TE64", "BRIT", 16000, 160}, {"TEMP", "BRIT", 2500, 160},
        {"TEMP", "TE64", 2500, 16000}, {"TEMP", "TE64", 2501, 16006}, {"RAD ", "TE64", 2000, 12800},
        {"RAD ", "TEMP", 2000, 2000},  {"RAD ", "BRIT", 2000, 2000}, {"BRIT", "TEMP", 77, 77},
        {"TEMP", "RAW ", 2500, 2500},  {"TE64", "TEMP", 16001, 2500},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.in) + " to " + k.out);
        s = {};
        ASSERT_EQ(init(k.in, k.out, 4), 0);
        // No prefix: stored units need no coefficients. All four values of two pixels.
        cal_line::Line got;
        got.bytes = cal_line::stored(std::vector<std::uint32_t>(8, k.v), 2, 4);
        // An empty prefix and source 3; two pixels with the "ALL " band cover all eight values.
        got.status = kb1msu::kb1calmsu(s, {}, cal_line::directory(50, 3), 2, unit_word("ALL "), got.bytes);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(cal_line::delivered(got.bytes, 8, 4), std::vector<std::int64_t>(8, k.want));
    }
    // One-byte output, radiance output and albedo input are all refused.
    EXPECT_EQ(init("RAW ", "TEMP", 1), -1);
    EXPECT_EQ(init("RAW ", "RAD ", 2), -1);
    EXPECT_EQ(init("ALB ", "TEMP", 2), -1);
}

TEST_F(MsuCal, RefusedLines)
{
    ASSERT_EQ(init("RAW ", "TEMP", 2), 0);
    // Band 5 is beyond the four channels.
    auto got = run(5, {100, 200}, 2);
    EXPECT_EQ(got.status, -1);
    EXPECT_TRUE(cal_line::zeroed(got, 2));
    // A 20-byte prefix of 0x41 bytes, far shorter than the one run() builds.
    const std::vector<std::uint8_t> cut(20, 0x41);
    got.bytes = cal_line::stored({100, 200}, 2, 2);
    got.status = kb1msu::kb1calmsu(s, cut, cal_line::directory(50, kSource), 2, 1, got.bytes);
    got.values = cal_line::delivered(got.bytes, 2, 2);
    EXPECT_EQ(got.status, -1);
    EXPECT_TRUE(cal_line::zeroed(got, 2));
    // The refusal leaves an error line naming the MSU calibration.
    EXPECT_NE(errors().find("MSU calibration refused for"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
