// "AMRR" calibration: the grey scale of each band with its range marks, the rain rate's
// missing value and limits, the product units on their own bands only, "MODB" as zeros,
// the unsigned widening of -9999, and the option answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1amrr.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Fixture that converts one line at a time through the shared State `s`; every test calls init
// before any run, since run uses the state init left behind.
class AmrrCal : public area_test::AreaTest {
protected:
    // Builds the option words as {stored size, delivered size, output unit, 1, "AMRR"} and asks
    // for "RAW " to UNIT; the tests read 0 as accepted and -1 as refused.
    std::int32_t init(const char* unit, std::int32_t src = 2, std::int32_t dst = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(unit), 1, unit_word("AMRR")};
        return kb1amrr::kb1iniamrr(s, unit_word("RAW "), unit_word(unit), iopt);
    }
    cal_line::Line run(std::int32_t band, const std::vector<std::int32_t>& values, std::int32_t dst = 2)
    {
        // Each line is signed counts stored in 2 bytes with an empty prefix and directory(8, 0),
        // delivered in DST bytes.
        return cal_line::run(&kb1amrr::kb1calamrr, s, {}, cal_line::directory(8, 0), band, cal_line::signed_counts(values), 2, dst);
    }
    kb1amrr::State s;
};

TEST_F(AmrrCal, GreyScalesAndRangeMarks)
{
    struct Case {
        std::int32_t band;
        std::vector<std::int32_t> values;
        std::vector<std::int64_t> grey;
    };
    // Band 1 is 2 + 2 * (v + 70), so 0 gives 142, with 254 above 30 and 255 below -70; band 3 is 2
    // + 2v and band 4 is 2 + 10v, so 37 gives 76 and 3 gives 32; band 2 caps at 252 instead of
    // marking, and only -9999 gives 255.
    const Case cases[] = {
        {1, {-70, 30, 31, -71, 0}, {2, 202, 254, 255, 142}},
        // v / 2 rounded half away from zero, + 2, within 2..252.
        {2, {0, 100, 500, 501, 2000, -9999, 1, -3, -7}, {2, 52, 252, 252, 252, 255, 3, 2, 2}},
        {3, {0, 100, 101, -1, 37}, {2, 202, 254, 255, 76}},
        {4, {0, 5, 6, -1, 3}, {2, 52, 254, 255, 32}},
    };
    // One init serves all four bands, because the grey unit does not depend on the band.
    ASSERT_EQ(init("BRIT"), 0);
    for (const Case& k : cases) {
        const auto got = run(k.band, k.values);
        ASSERT_EQ(got.status, 0) << k.band;
        EXPECT_EQ(got.values, k.grey) << k.band;
    }
}

TEST_F(AmrrCal, ProductUnitsOnTheirOwnBands)
{
    struct Case {
        const char* unit;
        std::int32_t band;
        std::vector<std::int32_t> values;
        std::vector<std::int64_t> want;  // 4-byte values
    };
    // Negative values come back as 65536 + v in 4 bytes: -5 gives 65531 and -9999 gives 55537;
    // "MODB" gives zeros on each band it is asked for.
    const Case cases[] = {
        {"STAT", 1, {-5, 0, 77}, {65531, 0, 77}},
        // -9999 stays (and arrives as 65536 - 9999), other negatives and values above 500 are 0.
        {"RATE", 2, {-9999, -1, 0, 250, 500, 501}, {55537, 0, 0, 250, 500, 0}},
        {"CONV", 3, {-3, 150}, {65533, 150}},
        {"SFC ", 4, {2, 9}, {2, 9}},
        {"MODB", 2, {-9999, 100, 0}, {0, 0, 0}},
        {"MODB", 4, {1, 2}, {0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.unit);
        ASSERT_EQ(init(k.unit, 2, 4), 0);
        const auto got = run(k.band, k.values, 4);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.values, k.want);
    }
    // A unit on another band, and grey values of a band outside 1..4: refused, zero-filled.
    const std::array<std::pair<const char*, std::int32_t>, 6> refused{
        {{"RATE", 1}, {"STAT", 2}, {"CONV", 4}, {"SFC ", 3}, {"BRIT", 5}, {"MODB", 0}}};
    // init still accepts these pairs; the refusal comes only when the line is converted, as status
    // -1 with all 4-byte values zero.
    for (const auto& [unit, band] : refused) {
        ASSERT_EQ(init(unit, 2, 4), 0);
        const auto got = run(band, {10, 20}, 4);
        EXPECT_EQ(got.status, -1) << unit << band;
        EXPECT_TRUE(cal_line::zeroed(got, 4)) << unit << band;
    }
}

TEST_F(AmrrCal, UnitPairsSizesAndOptions)
{
    // Only 2-byte stored counts pass; a 1-byte delivery is accepted.
    for (const char* unit : {"TEMP", "RAD ", "RAW "}) EXPECT_EQ(init(unit), -1) << unit;
    EXPECT_EQ(init("RATE", 1, 2), -1);
    EXPECT_EQ(init("RATE", 4, 4), -1);
    EXPECT_EQ(init("RATE", 2, 1), 0);

    std::array<std::int32_t, 10> out{};
    const std::array<std::int32_t, 1> band2{2};
    // For band 2 the "INFO" answer is the unit count 3, then three unit words, three label words
    // and three scales: 1, 10, 1.
    ASSERT_EQ(kb1amrr::kb1optamrr(s, unit_word("INFO"), band2, out), 0);
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.end())),
              (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("RATE"), unit_word("BRIT"), unit_word("    "),
                                         unit_word("MMHR"), unit_word("    "), 1, 10, 1}));
    // The band goes in the fourth key word, and its product unit is answered in out[2].
    const std::array<std::int32_t, 4> keys{0, 0, 0, 4};
    ASSERT_EQ(kb1amrr::kb1optamrr(s, unit_word("KEYS"), keys, out), 0);
    EXPECT_EQ(out[2], unit_word("SFC "));
    const std::array<std::int32_t, 1> band5{5};
    // Band 5 gets a unit count of 0 from "INFO"; "BRKP" answers -3 and "CALB" answers -1.
    ASSERT_EQ(kb1amrr::kb1optamrr(s, unit_word("INFO"), band5, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(kb1amrr::kb1optamrr(s, unit_word("BRKP"), band5, out), -3);
    EXPECT_EQ(kb1amrr::kb1optamrr(s, unit_word("CALB"), band5, out), -1);
}

TEST_F(AmrrCal, RainRateThroughTheAreaLayer)
{
    area_writer::AreaImage im;
    im.dir = area_writer::basic_directory(99, 1, 3, 2, 4);
    im.dir(52) = area_writer::text_word("AMRR");
    im.level_map = {1, 2, 3, 4};
    // Each value is written for all four bands as a 16-bit word, so -9999 is stored as 55537.
    for (const std::int32_t v : {-9999, 120, 800})
        for (std::int32_t b = 1; b <= 4; ++b) im.values.push_back(static_cast<std::uint16_t>(v));
    write(99, im);
    // The area must be open before lines are read; read_area_line reads band 2 as "RATE", so 800
    // (above 500) comes back as 0.
    ASSERT_GE(ImAreaAccess::opnara(99), 1);
    std::int32_t status = 0;
    EXPECT_EQ(cal_line::read_area_line(99, "RATE", 2, 3, status), (std::vector<std::int64_t>{55537, 120, 0}));
    EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
    ImAreaAccess::clsara(99);
}

}  // namespace

}  // namespace HESK_TEST_FILE
