// "WSI " calibration: the fixed rules of each unit pair (VIP levels, four-bit codes,
// grey values and raw 5-dBZ steps), the pairs refused and the delivered sizes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1wsi.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

class WsiCal : public ::testing::Test {
protected:
    std::vector<std::int64_t> run(const char* cin, const char* cout, const std::vector<std::uint32_t>& v,
                                  std::int32_t src = 1, std::int32_t dst = 4)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("WSI ")};
        EXPECT_EQ(kb1wsi::kb1iniwsi(s, unit_word(cin), unit_word(cout), iopt), 0) << cin << " " << cout;
        const auto got = cal_line::run(&kb1wsi::kb1calwsi, s, {}, cal_line::directory(1, 0), 1, v, src, dst);
        EXPECT_EQ(got.status, 0);
        return got.values;
    }
    kb1wsi::State s;
};

std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) { return cal_area::values_from(from, to); }

TEST_F(WsiCal, LevelsAndCodes)
{
    std::vector<std::int64_t> sixteen;
    for (std::int64_t c = 0; c < 16; ++c) sixteen.push_back(16 * c);
    for (const char* cin : {"VIP ", "FBIT"}) {
        for (const char* cout : {"BRIT", "MODB"}) EXPECT_EQ(run(cin, cout, range(0, 15)), sixteen) << cin << cout;
        EXPECT_EQ(run(cin, "BRIT", {16, 255}), (std::vector<std::int64_t>{0, 0}));
        EXPECT_EQ(run(cin, "RAW ", {0, 9, 15, 16}), (std::vector<std::int64_t>{0, 9, 15, 0}));
        EXPECT_EQ(run(cin, "DBZ ", range(9, 16)), (std::vector<std::int64_t>{0, 15, 36, 43, 48, 54, 60, 0}));
    }
    EXPECT_EQ(run("FBIT", "VIP ", range(9, 16)), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 0}));
}

// Grey values: "VIP " 0 below 20, then 1 from 20 up to 6 from 134; "RAW " unchanged;
// "MODB" through a breakpoint table, never installed: 0.
TEST_F(WsiCal, GreyValues)
{
    EXPECT_EQ(run("BRIT", "VIP ", {0, 19, 20, 79, 80, 101, 102, 111, 112, 119, 120, 133, 134, 255}),
              (std::vector<std::int64_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
    EXPECT_EQ(run("BRIT", "RAW ", {0, 77, 255}), (std::vector<std::int64_t>{0, 77, 255}));
    EXPECT_EQ(run("BRIT", "MODB", {0, 77, 255}), (std::vector<std::int64_t>{0, 0, 0}));
}

// Raw 5-dBZ steps: raw c is 5 c - 77 dBZ from 16 to 31 (3 to 78); VIP by the thresholds
// 0, 29, 40, 46, 50, 57; grey 16 c, 16 c - 32, 8 c by range.
TEST_F(WsiCal, RawSteps)
{
    EXPECT_EQ(run("RAW ", "DBZ ", {0, 15, 16, 22, 27, 31, 32}), (std::vector<std::int64_t>{0, 0, 3, 33, 58, 78, 0}));
    const auto vip = run("RAW ", "VIP ", range(0, 32));
    for (std::int64_t c = 0; c <= 32; ++c) {
        std::int64_t want = 0;
        if (c >= 16 && c <= 31)
            for (const std::int64_t t : {0, 29, 40, 46, 50, 57}) want += t < 5 * c - 77 ? 1 : 0;
        EXPECT_EQ(vip[static_cast<std::size_t>(c)], want) << c;
    }
    EXPECT_EQ(vip[16], 1);
    EXPECT_EQ(vip[22], 2);
    EXPECT_EQ(vip[27], 6);
    for (const char* cout : {"BRIT", "MODB"})
        EXPECT_EQ(run("RAW ", cout, {0, 5, 6, 7, 8, 9, 10, 15, 16, 31, 32}),
                  (std::vector<std::int64_t>{0, 80, 0, 0, 96, 112, 0, 0, 128, 248, 0}));
    // Two-byte values delivered in one byte; stored values beyond 255 have no entry.
    EXPECT_EQ(run("RAW ", "DBZ ", {31, 256}, 2, 1), (std::vector<std::int64_t>{78, 0}));
}

TEST_F(WsiCal, PairsRefusedAndOptions)
{
    const std::array<std::int32_t, 5> iopt{1, 4, 0, 1, 0};
    for (const auto& [cin, cout] : std::vector<std::pair<const char*, const char*>>{
             {"VIP ", "VIP "}, {"VIP ", "TEMP"}, {"BRIT", "DBZ "}, {"RAW ", "RAW "}, {"TEMP", "BRIT"}, {"FBIT", "ECHO"}})
        EXPECT_EQ(kb1wsi::kb1iniwsi(s, unit_word(cin), unit_word(cout), iopt), -1) << cin << " " << cout;
    std::array<std::int32_t, 13> out{};
    ASSERT_EQ(kb1wsi::kb1optwsi(s, unit_word("INFO"), {}, out), 0);
    const std::int32_t blank = unit_word("    ");
    EXPECT_EQ(out, (std::array<std::int32_t, 13>{4, unit_word("RAW "), unit_word("VIP "), unit_word("DBZ "),
                                                 unit_word("BRIT"), blank, blank, blank, blank, 1, 1, 1, 1}));
    EXPECT_EQ(kb1wsi::kb1optwsi(s, unit_word("BRKP"), {}, out), -3);
    EXPECT_EQ(kb1wsi::kb1optwsi(s, unit_word("ZZZZ"), {}, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
