// "HIRS" calibration against coefficient files and prefixes written here in IBM floats:
// temperatures x 10 and x 64 and grey values of infrared channels by the satellite's
// Planck constants, the visible channel by its coefficient, the missing value 32767,
// the band word "ALL ", stored sizes and stored units, refused lines, and a line read
// through the AREA layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "imago/kb1hirs.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Written into directory word 3 by line_directory and by the AREA test. SetUp writes constants and
// Planck constants only for satellite 6.
constexpr std::int32_t kSource = 56;  // satellite 6
// SetUp stores this visible coefficient in word 44 of satellite 6's record and 0.5 in satellite
// 7's. A channel-20 result taken from the wrong record would therefore differ from expected().
constexpr double kVisible = 0.0625;   // h of the constants record

// Band k's Planck constants, rounded so that IBM and 32-bit reals hold them exactly.
struct Band {
    // temperature() uses these as t* = c2nu / log(c1nu3 / r + 1), then (t* - a) / b. a is 1/64 and
    // b is 1 - 1/1024, both exact in binary.
    float c1nu3, c2nu, a, b;
};
// The wavenumber is nu = 650 + 50 k, so band 8 has nu = 1050. Rounding to sixteenths and 1/256ths
// keeps the values exact. For example, c2nu = round(256 * 1.4387752 * 1050) / 256 = 386743 / 256 =
// 1510.71484375.
Band band_constants(int k)
{
    const double nu = 650.0 + 50.0 * k;
    return {static_cast<float>(std::round(16.0 * 1.191042e-5 * nu * nu * nu) / 16.0),
            static_cast<float>(std::round(256.0 * 1.4387752 * nu) / 256.0), 0.015625f, 0.9990234375f};
}
// Channel 8 gets intercept 18 and slope 8 / 512 = 0.015625. The same values go into the prefix
// through prefix_cal, so the expected values follow the stored coefficients.
float intercept(int c) { return 10.0f + static_cast<float>(c); }
float slope(int c) { return 0.001953125f * static_cast<float>(c); }

// Inverts the Planck relation for radiance r with band c's constants, in float arithmetic as the
// constants are stored.
float temperature(int c, float r)
{
    const Band p = band_constants(c);
    const float t_star = p.c2nu / std::log(p.c1nu3 / r + 1.0f);
    return (t_star - p.a) / p.b;
}

// The expected value of v in channel c.
std::int64_t expected(int c, std::int16_t v, const std::string& unit)
{
    // The missing value 32767 maps to 0 for TEMP and 255 for BRIT. TE64 has no such rule, so 32767
    // is calibrated like any count there, while a TE64 count of 0 gives 0.
    if (v == 32767 && unit == "TEMP") return 0;
    if (v == 32767 && unit == "BRIT") return 255;
    if (v == 0 && unit == "TE64") return 0;
    // Channel 20 is visible and uses kVisible instead of Planck constants. For v = 2500, x = 6100
    // * 0.0625 + 0.5 = 381.75, giving TEMP nint(381.75) = 382. BRIT greys 330 - 3.8175 K.
    if (c == 20) {
        const double x = (v + 3600) * kVisible + 0.5;
        return unit == "BRIT" ? sounder_cal::ir_grey(static_cast<float>(330.0 - x / 100.0)) : hesk::nint(x) & 0xFFFF;  // 16 bits
    }
    // For channel 8 and v = -10000, r = -156.25 + 18 = -138.25. That is not positive, so the
    // result is 255 for BRIT and 0 otherwise. Writing !(r > 0) also routes a NaN there.
    const float r = static_cast<float>(v) * slope(c) + intercept(c);
    if (!(r > 0.0f)) return unit == "BRIT" ? 255 : 0;
    const float t = temperature(c, r);
    if (unit == "BRIT") return sounder_cal::ir_grey(t);
    // Masking to 16 bits matches a 2-byte delivery. The caller masks again to 8 bits for 1-byte
    // destinations.
    return hesk::nint((unit == "TE64" ? 64.0 : 10.0) * static_cast<double>(t)) & 0xFFFF;
}

// Channel c's intercept and slope sit at index c - 1, so the coefficient block covers channels 1
// to 20 in order.
std::vector<std::uint8_t> prefix_cal()
{
    std::array<double, 20> i{};
    std::array<double, 20> s{};
    for (int c = 1; c <= 20; ++c) {
        i[static_cast<std::size_t>(c - 1)] = intercept(c);
        s[static_cast<std::size_t>(c - 1)] = slope(c);
    }
    return area_writer::hirs_prefix_cal(i, s);
}

class HirsCal : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        // A second record for satellite 7 with a different visible coefficient makes the test fail
        // if the record is not chosen by satellite.
        area_writer::ConstantsRecord other;
        other.satellite = 7;
        other.words[44] = 0.5;
        area_writer::ConstantsRecord mine;
        mine.satellite = 6;
        mine.words[44] = kVisible;
        ASSERT_TRUE(area_writer::write_file((dir() / "HIRSCRPF").string(), area_writer::constants_file({mine, other})));
        // Band k's constants go to indices 19 + k, 39 + k, 58 + 2k and 59 + 2k. Band 1 uses 20,
        // 40, 60 and 61, and band 19 uses 38, 58, 96 and 97. Indices below 20 stay zero, and
        // channel 20 gets no Planck constants.
        std::array<double, 100> planck{};
        for (int k = 1; k <= 19; ++k) {
            const Band p = band_constants(k);
            planck[static_cast<std::size_t>(19 + k)] = p.c1nu3;
            planck[static_cast<std::size_t>(39 + k)] = p.c2nu;
            planck[static_cast<std::size_t>(58 + 2 * k)] = p.a;
            planck[static_cast<std::size_t>(59 + 2 * k)] = p.b;
        }
        ASSERT_TRUE(area_writer::write_file((dir() / "HIRSTAUL").string(), area_writer::hirs_taul_file(6, planck)));
    }
    // The option words are source size, destination size, output unit, 1 and the type "HIRS". The
    // tests reset s before each new init and expect 0 for accepted and -1 for refused unit pairs.
    std::int32_t init(std::string_view cin, std::string_view cout, std::int32_t dst, std::int32_t src = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("HIRS")};
        return kb1hirs::kb1inihirs(s, unit_word(cin), unit_word(cout), iopt);
    }
    // A prefix of a 4-byte validity code, 8 bytes of documentation and the coefficients,
    // and the directory that describes it.
    static std::vector<std::uint8_t> line_prefix()
    {
        // The 12 leading bytes hold the filler 0x77, so the coefficients start at byte 12.
        std::vector<std::uint8_t> prefix(12, 0x77);
        const auto cal = prefix_cal();
        prefix.insert(prefix.end(), cal.begin(), cal.end());
        return prefix;
    }
    static ImAreaFormat::AreaDirectory line_directory()
    {
        ImAreaFormat::AreaDirectory d = cal_line::directory(40, kSource);
        d(4) = 126001;
        d(36) = 1;
        d(49) = 8;
        d(50) = 160;
        return d;
    }
    // Builds a fresh prefix and directory on every call, so each line is calibrated from the same
    // coefficients.
    cal_line::Line run(std::int32_t band, const std::vector<std::uint32_t>& values, std::int32_t dst, std::int32_t src = 2)
    {
        return cal_line::run(&kb1hirs::kb1calhirs, s, line_prefix(), line_directory(), band, values, src, dst);
    }
    kb1hirs::State s;
};

// The values cover a zero count (special for TE64), rising counts, -10000 (nonpositive radiance in
// the infrared channels), the missing value and -3600 (which makes channel 20's x exactly 0.5).
const std::vector<std::int16_t> kValues{0, 1000, 2500, 4000, -10000, 32767, -3600};

// Keeps the 16-bit two's-complement pattern, so -3600 is stored as 61936 and 32767 stays 32767.
std::vector<std::uint32_t> as_stored(const std::vector<std::int16_t>& v)
{
    std::vector<std::uint32_t> out;
    for (std::int16_t x : v) out.push_back(static_cast<std::uint16_t>(x));
    return out;
}

TEST_F(HirsCal, ChannelsAgainstTheFormulas)
{
    struct Case {
        std::int32_t band;
        const char* unit;
        std::int32_t dst;
    };
    const Case cases[] = {{8, "TEMP", 2}, {8, "TE64", 4}, {8, "BRIT", 1}, {1, "TEMP", 4}, {19, "BRIT", 2},
                          {20, "TEMP", 2}, {20, "TE64", 4}, {20, "BRIT", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.band) + " " + k.unit);
        // Clearing the state keeps one case's init from carrying over into the next.
        s = {};
        ASSERT_EQ(init("RAW ", k.unit, k.dst), 0);
        const auto got = run(k.band, as_stored(kValues), k.dst);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < kValues.size(); ++i) {
            std::int64_t want = expected(k.band, kValues[i], k.unit);
            // A 1-byte destination keeps only the low 8 bits of the 16-bit expectation.
            if (k.dst == 1) want &= 0xFF;
            EXPECT_EQ(got.values[i], want) << "value " << kValues[i];
        }
    }
}

// "ALL ": 20 values per pixel, channel c with the c-th intercept and slope.
TEST_F(HirsCal, AllChannelsOfEveryPixel)
{
    // With "ALL " the values of each pixel hold 20 channels in order, and each channel is
    // calibrated with its own intercept and slope.
    ASSERT_EQ(init("RAW ", "TEMP", 2), 0);
    std::vector<std::int16_t> v;
    for (int pixel = 0; pixel < 3; ++pixel)
        for (int c = 1; c <= 20; ++c) v.push_back(static_cast<std::int16_t>(500 * pixel + 100 * c));
    std::vector<std::uint8_t> buf = cal_line::stored(as_stored(v), 2, 2);
    ASSERT_EQ(kb1hirs::kb1calhirs(s, line_prefix(), line_directory(), 3, unit_word("ALL "), buf), 0);
    const auto got = cal_line::delivered(buf, v.size(), 2);
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(got[i], expected(static_cast<int>(i % 20) + 1, v[i], "TEMP")) << i;
}

// Stored sizes other than 2 are resized to 2 bytes first; stored units only resized.
TEST_F(HirsCal, StoredSizesAndUnits)
{
    ASSERT_EQ(init("RAW ", "TEMP", 4, 4), 0);
    // From a 4-byte source only the low 16 bits remain after resizing, so 0x00010000 + 2500
    // calibrates as 2500.
    auto got = run(8, {0x00010000u + 2500u, 1000u}, 4, 4);
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{expected(8, 2500, "TEMP"), expected(8, 1000, "TEMP")}));
    s = {};
    ASSERT_EQ(init("RAW ", "TEMP", 2, 1), 0);
    got = run(8, {200u, 100u}, 2, 1);
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{expected(8, 200, "TEMP"), expected(8, 100, "TEMP")}));
    // With a stored unit as input, the values are only resized. 7 and 65535 therefore come out
    // unchanged, even with an empty prefix and an unknown source.
    for (const char* cin : {"RAD ", "TEMP", "BRIT"}) {
        s = {};
        ASSERT_EQ(init(cin, "BRIT", 4), 0);
        got = cal_line::run(&kb1hirs::kb1calhirs, s, {}, cal_line::directory(40, 99), 3, {7u, 65535u}, 2, 4);
        EXPECT_EQ(got.values, (std::vector<std::int64_t>{7, 65535})) << cin;
    }
    // A 1-byte destination is refused for TEMP, RAD is refused as output and TE64 as input. An
    // input starting with "RAW" is accepted.
    EXPECT_EQ(init("RAW ", "TEMP", 1), -1);
    EXPECT_EQ(init("RAW ", "RAD ", 2), -1);
    EXPECT_EQ(init("TE64", "TEMP", 2), -1);
    EXPECT_EQ(init("RAWX", "TE64", 2), 0);  // "RAW" on its first three characters
}

TEST_F(HirsCal, RefusedLines)
{
    ASSERT_EQ(init("RAW ", "TEMP", 2), 0);
    // Channel 21 lies beyond the 20 channels, so the line is refused and its values are zeroed.
    auto got = run(21, {100, 200}, 2);
    EXPECT_EQ(got.status, -1);
    EXPECT_TRUE(cal_line::zeroed(got, 2));
    // A prefix that ends inside the slopes.
    const auto cal = prefix_cal();
    // These 150 of the coefficient bytes lack the 12-byte leader, and the plain directory gets
    // none of line_directory's words.
    const std::vector<std::uint8_t> cut(cal.begin(), cal.begin() + 150);
    got = cal_line::run(&kb1hirs::kb1calhirs, s, cut, cal_line::directory(40, kSource), 3, {100, 200}, 2, 2);
    EXPECT_EQ(got.status, -1);
    EXPECT_TRUE(cal_line::zeroed(got, 2));
    EXPECT_NE(errors().find("HIRS calibration refused for"), std::string::npos);
}

TEST_F(HirsCal, AreaLine)
{
    area_writer::AreaImage im;
    // One line of three elements, 20 bands of 2 bytes each, as basic_directory is also used in the
    // KALP test.
    im.dir = area_writer::basic_directory(41, 1, 3, 2, 20);
    im.dir(3) = kSource;
    im.dir(52) = area_writer::text_word("HIRS");
    const auto cal = prefix_cal();
    im.cal_bytes = cal.size();
    im.prefix_cal_value_bytes = 0;
    im.line_cal = {cal};
    for (std::uint8_t b = 1; b <= 20; ++b) im.level_map.push_back(b);
    // The values are element-major: element e, band b holds 1000 + 700 e + b. Band 8 of element e
    // is therefore 1008 + 700 e, the value checked below.
    for (int e = 0; e < 3; ++e)
        for (int b = 1; b <= 20; ++b) im.values.push_back(static_cast<std::uint32_t>(1000 + 700 * e + b));
    write(41, im);
    ASSERT_GE(ImAreaAccess::opnara(41), 1);
    std::int32_t status = 0;
    const auto got = cal_line::read_area_line(41, "TEMP", 8, 3, status);
    EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(got[static_cast<std::size_t>(e)], expected(8, static_cast<std::int16_t>(1008 + 700 * e), "TEMP")) << e;
    // Closed at the end so area 41 does not stay open for later tests.
    ImAreaAccess::clsara(41);
}

}  // namespace

}  // namespace HESK_TEST_FILE
