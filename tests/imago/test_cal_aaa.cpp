// "AAA " calibration: radiance from ab0, ab1 and fab, temperature by the Planck set of
// the satellite code, grey scales, the channel search in the prefix, the visible band,
// the refused lines, the two tables keyed by area, channel and unit, and the fallback of
// an unbound slot.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AaaCalBlock.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/kb1aaa.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using area_writer::AaaChannel;
using area_writer::VissrPrefixEntry;

struct Planck {
    double tc1, tc2, fk1, fk2;
};
// Rows used for expected values, transcribed here independently of the module.
constexpr Planck kCode32Ch8{0.3408, 0.9973, 8525, 1287};
constexpr Planck kCode30Ch3{0.002334, 1, 4089, 1007};
constexpr Planck kCode32Ch5{0.00536, 0.9999, 5025, 1079};

double temperature(const Planck& p, double r) { return r > 0.0 ? (p.fk2 / std::log(p.fk1 / r + 1.0) - p.tc1) / p.tc2 : 0.0; }
std::int32_t grey(float t)
{
    return t >= 242.0 ? std::max(0, 660 - static_cast<std::int32_t>(2.0 * t)) : std::min(255, 418 - static_cast<std::int32_t>(t));
}

// Stored 2-byte values: table positions 0 to 4,095 (x 8) and values beyond the range.
std::vector<std::uint32_t> sample_values()
{
    std::vector<std::uint32_t> v;
    for (std::uint32_t j : {0u, 1u, 7u, 100u, 333u, 1000u, 2047u, 3000u, 4095u}) v.push_back(8 * j + (j % 8));
    v.push_back(40000);  // held at the upper bound
    v.push_back(65535);  // negative as a signed 16-bit value: entry 1
    return v;
}
// Table position of a stored 2-byte value delivered into DST bytes.
std::int32_t position(std::uint32_t v, std::int32_t dst)
{
    const auto s = static_cast<std::int32_t>(static_cast<std::int16_t>(v));
    return std::clamp(s, 0, dst == 2 ? 32670 : 32760) / 8;
}
double radiance(const AaaChannel& c, std::int32_t j)
{
    return j == 0 ? 0.0 : (0.25 * c.ab1 * j - c.ab0) / std::pow(2.0, 15 - c.fab);
}

std::vector<std::uint8_t> prefix_of(const std::vector<VissrPrefixEntry>& entries, std::size_t doc = 0)
{
    std::vector<std::uint8_t> p(doc, 0x55);
    const auto cal = area_writer::vissr_prefix_cal(entries);
    p.insert(p.end(), cal.begin(), cal.end());
    return p;
}

class AaaCal : public area_test::AreaTest {
protected:
    std::int32_t init(std::string_view cin, std::string_view cout, std::int32_t dst, std::int32_t src = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("AAA ")};
        return kb1aaa::kb1iniaaa(s, unit_word(cin), unit_word(cout), iopt);
    }
    void supply(std::int32_t code, const std::vector<AaaChannel>& channels)
    {
        std::array<std::int32_t, 1> out{};
        ASSERT_EQ(kb1aaa::kb1optaaa(s, unit_word("CALB"), area_writer::aaa_cal_block(code, channels), out), 0);
    }
    cal_line::Line run(const std::vector<std::uint8_t>& prefix, std::int32_t band, std::int32_t dst,
                       const std::vector<std::uint32_t>& values, std::int32_t area = 5)
    {
        return cal_line::run(&kb1aaa::kb1calaaa, s, prefix, cal_line::directory(area, 70), band, values, 2, dst);
    }
    kb1aaa::State s;
};

// Radiance, temperature and grey of infrared channels against the formulas.
TEST_F(AaaCal, InfraredChannelsFollowTheBlock)
{
    const AaaChannel ch8{8, 300, 11, 10};
    const AaaChannel ch20{20, -50, 7, 8};   // band 8 too, second channel set
    const AaaChannel ch3{3, 120, 9, 9};
    const AaaChannel ch5{5, 0, 5, 9};
    const AaaChannel ch29{29, 20, 3, 7};    // band 8 of the third channel set
    struct Case {
        std::int32_t code;  // satellite code in the block
        AaaChannel channel;
        std::int32_t band;
        const char* unit;
        std::int32_t dst;
        Planck planck;
    };
    const Case cases[] = {
        {32, ch8, 8, "TEMP", 2, kCode32Ch8},
        {33, ch8, 8, "TEMP", 4, kCode32Ch8},   // 33 made even
        {31, ch3, 3, "TEMP", 2, kCode30Ch3},   // 31 made even selects the code-30 set
        {32, ch8, 13, "TEMP", 2, kCode32Ch8},  // band 13 finds the channel of band 8
        {32, ch5, 5, "BRIT", 1, kCode32Ch5},
        {32, ch5, 5, "MODB", 2, kCode32Ch5},   // no breakpoint table: the grey scale
        {32, ch20, 8, "RAD ", 4, {}},
        {32, ch29, 8, "RAD ", 4, {}},
        {34, ch8, 8, "RAD ", 4, {}},           // radiances need no Planck set
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.channel.channel) + " " + k.unit + " code " + std::to_string(k.code));
        s = {};
        ASSERT_EQ(init("RAW ", k.unit, k.dst), 0);
        supply(k.code, {ch8, ch20, ch3, ch5, ch29});
        // The channel stands after an entry of another band.
        const auto prefix = prefix_of({{1, 0, 0, 0}, {static_cast<std::int16_t>(k.channel.channel), 0, 0, 0}});
        const auto values = sample_values();
        const auto got = run(prefix, k.band, k.dst, values);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::int32_t j = position(values[i], k.dst);
            const double r = radiance(k.channel, j);
            std::int64_t want = 0;
            if (std::string_view(k.unit) == "RAD ") want = r > 0.0 ? hesk::nint(1000.0 * r) : 0;
            else if (std::string_view(k.unit) == "TEMP") want = hesk::nint(10.0 * temperature(k.planck, r));
            else want = grey(static_cast<float>(temperature(k.planck, r)));
            if (j == 0) want = 0;
            EXPECT_EQ(got.values[i], want) << "value " << values[i];
        }
    }
}

// The channel search: entries 8 bytes apart after the documentation (and validity code),
// a number outside 1..38 ends it, at most 13 entries, none: the line is zeroed.
TEST_F(AaaCal, ChannelSearchInThePrefix)
{
    struct Case {
        std::vector<VissrPrefixEntry> entries;
        std::int32_t band;
        std::int32_t channel;  // 0: none
    };
    const std::vector<VissrPrefixEntry> thirteen_misses(13, {2, 0, 0, 0});
    std::vector<VissrPrefixEntry> fourteenth = thirteen_misses;
    fourteenth.push_back({8, 0, 0, 0});
    const Case cases[] = {
        {{{2, 0, 0, 0}, {20, 0, 0, 0}, {8, 0, 0, 0}}, 8, 20},   // the first match
        {{{2, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 0, 0}}, 8, 0},     // 0 ends the search
        {{{39, 0, 0, 0}, {8, 0, 0, 0}}, 8, 0},                  // 39 too
        {{{2, 0, 0, 0}, {36, 0, 0, 0}}, 8, 36},                 // channel 36 is band 8
        {{{2, 0, 0, 0}, {36, 0, 0, 0}}, 13, 36},                // band 13 looks for band 8
        {{{2, 0, 0, 0}, {35, 0, 0, 0}}, 8, 0},                  // channel 35 is band 7
        {{{25, 0, 0, 0}}, 3, 25},
        {{{31, 0, 0, 0}}, 10, 31},
        {fourteenth, 8, 0},                                     // beyond 13 entries
        {{}, 8, 0},                                             // a prefix too short
    };
    for (const Case& k : cases) {
        for (const bool validity : {false, true}) {
            auto d = cal_line::directory(5, 70);
            d(49) = 20;
            d(36) = validity ? 1 : 0;
            const auto p = prefix_of(k.entries, validity ? 24 : 20);
            EXPECT_EQ(kb1aaa::gtchanaaakb1(p, d, k.band), k.channel) << k.band << " " << validity;
        }
    }
    ASSERT_EQ(init("RAW ", "RAD ", 4), 0);
    supply(32, {{8, 1, 1, 1}});
    const auto got = run(prefix_of({{2, 0, 0, 0}, {0, 0, 0, 0}, {8, 0, 0, 0}}), 8, 4, sample_values());
    EXPECT_EQ(got.status, -1);
    EXPECT_TRUE(cal_line::zeroed(got, 4));
}

// Band 14: 4 sqrt(v) rounded, at most 255, by the stored value itself; no radiance or
// temperature.
TEST_F(AaaCal, VisibleBand)
{
    ASSERT_EQ(init("RAW ", "BRIT", 1), 0);
    const std::vector<std::uint32_t> values{0, 1, 2, 100, 1000, 4064, 4065, 4095, 4096};
    const auto got = run({}, 14, 1, values);
    ASSERT_EQ(got.status, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int64_t want = values[i] >= 4096 ? 0 : std::min<std::int64_t>(255, std::llround(4.0 * std::sqrt(values[i])));
        EXPECT_EQ(got.values[i], want) << values[i];
    }
    for (const char* unit : {"RAD ", "TEMP"}) {
        ASSERT_EQ(init("RAW ", unit, 4), 0);
        const auto refused = run({}, 14, 4, values);
        EXPECT_EQ(refused.status, -1) << unit;
        EXPECT_TRUE(cal_line::zeroed(refused, 4)) << unit;
    }
}

// The unit pairs init offers and the byte sizes it refuses.
TEST_F(AaaCal, InitPairsAndSizes)
{
    struct Case {
        const char* cin;
        const char* cout;
        std::int32_t dst;
        std::int32_t result;
    };
    const Case cases[] = {
        {"RAW ", "RAD ", 4, 0}, {"RAW ", "RAD ", 2, -1}, {"RAW ", "TEMP", 2, 0}, {"RAW ", "TEMP", 1, -1},
        {"RAW ", "BRIT", 1, 0}, {"RAW ", "MODB", 1, 0},  {"RAW ", "RAW ", 2, -1}, {"RAW ", "ALB ", 4, -1},
        {"TEMP", "BRIT", 1, 0}, {"XXXX", "BRIT", 1, -1},
    };
    for (const Case& k : cases) EXPECT_EQ(init(k.cin, k.cout, k.dst), k.result) << k.cin << k.cout << k.dst;
}

// Lines the type cannot calibrate: zeroed in the delivered size and -1.
TEST_F(AaaCal, RefusedLines)
{
    struct Case {
        const char* name;
        const char* cin;
        const char* cout;
        std::int32_t code;
        std::int16_t channel;
        std::int32_t band;
    };
    const Case cases[] = {
        {"stored unit not RAW", "TEMP", "BRIT", 32, 8, 8},
        {"TEMP of channel 20", "RAW ", "TEMP", 32, 20, 8},
        {"BRIT of channel 36", "RAW ", "BRIT", 32, 36, 8},
        {"TEMP of code 34", "RAW ", "TEMP", 34, 8, 8},
        {"BRIT of code 0", "RAW ", "BRIT", 0, 8, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        s = {};
        ASSERT_EQ(init(k.cin, k.cout, 4), 0);
        supply(k.code, {{8, 100, 50, 9}, {20, 100, 50, 9}, {36, 100, 50, 9}});
        const auto got = run(prefix_of({{k.channel, 0, 0, 0}}), k.band, 4, sample_values());
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, 4));
    }
    // The radiance of channel 20 is delivered.
    s = {};
    ASSERT_EQ(init("RAW ", "RAD ", 4), 0);
    supply(32, {{20, 100, 50, 9}});
    EXPECT_EQ(run(prefix_of({{20, 0, 0, 0}}), 8, 4, sample_values()).status, 0);
}

// Every Planck set: fk1 = c1 nu^3 with nu = fk2 / c2, within 0.2 %.
TEST_F(AaaCal, PlanckSetsAreConsistent)
{
    for (const auto* set : {&kb1aaa::kPlanck30, &kb1aaa::kPlanck32})
        for (const kb1aaa::PlanckRow& row : *set) {
            EXPECT_NEAR(cal_line::planck_ratio(row.fk1, row.fk2), 1.0, 0.002) << row.fk1;
        }
}

// Two tables, each keyed by area, channel and unit: a unit change does not let the other
// table serve lines of the new unit with values of its own, and a second area with the
// same channel and unit gets its own block's values.
class AaaArea : public area_test::AreaTest {
protected:
    static constexpr std::int32_t kElements = 6;
    static area_writer::AreaImage area(std::int32_t number, const std::vector<std::int32_t>& block)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(number, 2, kElements, 2, 2);
        im.dir(3) = 70;
        im.dir(52) = area_writer::text_word("AAA ");
        im.cal = block;
        im.level_map = {8, 3};
        const auto cal = area_writer::vissr_prefix_cal({{8, 0, 0, 0}, {3, 0, 0, 0}});
        im.cal_bytes = cal.size();
        im.prefix_cal_value_bytes = 2;
        im.line_cal = {cal, cal};
        for (std::int32_t l = 0; l < 2; ++l)
            for (std::int32_t e = 0; e < kElements; ++e)
                for (std::int32_t b = 0; b < 2; ++b) im.values.push_back(static_cast<std::uint32_t>(8 * (400 + 150 * e + 10 * l)));
        return im;
    }
    // Band 8 of line 0 in UNIT, through the AREA layer.
    std::vector<std::uint32_t> read(std::int32_t number, const char* unit, std::int32_t band = 8)
    {
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(number, unit, band, kElements, status);
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
        return std::vector<std::uint32_t>(got.begin(), got.end());
    }
    static std::vector<std::uint32_t> expected(const AaaChannel& c, bool temp)
    {
        std::vector<std::uint32_t> v;
        for (std::int32_t e = 0; e < kElements; ++e) {
            const double r = radiance(c, 400 + 150 * e);
            v.push_back(static_cast<std::uint32_t>(temp ? hesk::nint(10.0 * temperature(kCode32Ch8, r)) : hesk::nint(1000.0 * r)));
        }
        return v;
    }
};

TEST_F(AaaArea, TablesKeyedByAreaChannelAndUnit)
{
    const AaaChannel a{8, 300, 11, 10};
    const AaaChannel b{8, 100, 12, 10};
    write(11, area(11, area_writer::aaa_cal_block(32, {a, {3, 50, 9, 9}})));
    write(12, area(12, area_writer::aaa_cal_block(32, {b, {3, 50, 9, 9}})));
    ASSERT_GE(ImAreaAccess::opnara(11), 1);
    ASSERT_GE(ImAreaAccess::opnara(12), 1);
    EXPECT_EQ(read(11, "TEMP"), expected(a, true));
    EXPECT_EQ(read(11, "RAD "), expected(a, false));
    EXPECT_EQ(read(11, "TEMP"), expected(a, true));  // the first table, still a temperature table
    EXPECT_EQ(read(12, "TEMP"), expected(b, true));  // same channel and unit, its own block
    EXPECT_EQ(read(11, "RAD "), expected(a, false));
    ImAreaAccess::clsara(11);
    ImAreaAccess::clsara(12);
}

// An area without a block: infrared lines refused, the visible band still served.
TEST_F(AaaArea, WithoutBlock)
{
    write(13, area(13, {}));
    ASSERT_GE(ImAreaAccess::opnara(13), 1);
    std::int32_t status = 0;
    EXPECT_EQ(cal_line::read_area_line(13, "RAD ", 8, kElements, status), std::vector<std::int64_t>(kElements, 0));
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    EXPECT_NE(errors().find("AAA calibration refused for"), std::string::npos);
    ImAreaAccess::clsara(13);
}

// A slot never bound is served by "AAA ".
TEST_F(AaaCal, UnboundSlotFallsBackToAaa)
{
    const std::array<std::int32_t, 5> iopt{2, 1, unit_word("BRIT"), 1, 0};
    ASSERT_EQ(ImSlotDispatch::kb2ini(unit_word("RAW "), unit_word("BRIT"), iopt), 0);
    EXPECT_EQ(ImSlotDispatch::calibration_binding(2), 1);
    std::vector<std::uint8_t> buf = cal_line::stored({0, 16, 400}, 2, 1);
    ASSERT_EQ(ImSlotDispatch::kb2cal({}, cal_line::directory(5, 70), 3, 14, buf), 0);
    EXPECT_EQ(cal_line::delivered(buf, 3, 1), (std::vector<std::int64_t>{0, 16, 80}));
    std::array<std::int32_t, 13> out{};
    const std::array<std::int32_t, 1> band{14};
    EXPECT_EQ(ImSlotDispatch::kb2opt(unit_word("INFO"), band, out), 0);
    EXPECT_EQ(out[0], 2);
    const std::array<std::int32_t, 1> bad{15};
    EXPECT_EQ(ImSlotDispatch::kb2opt(unit_word("INFO"), bad, out), -2);
}

}  // namespace

}  // namespace HESK_TEST_FILE
