/*
 * Tests the system tools against fixed tables and independent readings. Covered are file unit
 * numbers against the units already open, file existence with trailing blanks, the clock reading
 * and its text fields, and elapsed time across midnight. Also covered are fixed-width text for
 * durations, dates and integers, little-endian unpacking of byte vectors, and memory figures
 * checked against sysconf. File tests use the DirTest fixture's directory dir_, and every case
 * table is checked row by row with its input printed on failure.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskUnits.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskSystemTools;
namespace fs = std::filesystem;

using SystemToolsFiles = hesk_test::DirTest;

TEST_F(SystemToolsFiles, NewFileUnitSkipsChannelsInUse)
{
    // With no unit open the first number offered is 100; open numbers are skipped, so with 100 and
    // 110 in use the answer is 120.
    EXPECT_EQ(get_new_file_unit(), 100);
    ASSERT_TRUE(hesk::units::open(100, (dir_ / "a.txt").string()));
    ASSERT_TRUE(hesk::units::open(110, (dir_ / "b.txt").string()));
    EXPECT_EQ(get_new_file_unit(), 120);
    hesk::units::close(100);
    EXPECT_EQ(get_new_file_unit(), 100);  // a number is free again once its file is closed
    // Closing 110 too leaves the test with neither unit open.
    hesk::units::close(110);
}

TEST_F(SystemToolsFiles, FileExists)
{
    const fs::path f = dir_ / "present.dat";
    std::ofstream(f) << "x";
    EXPECT_TRUE(file_exists(f.string()));
    EXPECT_TRUE(file_exists(f.string() + "   "));  // trailing blanks are not part of the name
    EXPECT_FALSE(file_exists((dir_ / "absent.dat").string()));
    EXPECT_FALSE(file_exists(""));
    EXPECT_FALSE(file_exists("   "));
}

TEST(SystemTools, ClockReadingIsConsistent)
{
    ClockTime c;
    get_time(c);
    const auto& v = c.Values;
    // Date is YYYYMMDD, Time is hhmmss.sss and Zone is a sign then hhmm; Values holds year, month,
    // day, zone minutes, hour, minute, second and millisecond at the indices checked below.
    ASSERT_EQ(c.Date.size(), 8u);
    ASSERT_EQ(c.Time.size(), 10u);
    ASSERT_EQ(c.Zone.size(), 5u);
    EXPECT_EQ(std::stoi(c.Date.substr(0, 4)), v[0]);
    EXPECT_EQ(std::stoi(c.Date.substr(4, 2)), v[1]);
    EXPECT_EQ(std::stoi(c.Date.substr(6, 2)), v[2]);
    EXPECT_EQ(std::stoi(c.Time.substr(0, 2)), v[4]);
    EXPECT_EQ(std::stoi(c.Time.substr(2, 2)), v[5]);
    EXPECT_EQ(std::stoi(c.Time.substr(4, 2)), v[6]);
    EXPECT_EQ(c.Time[6], '.');
    EXPECT_EQ(std::stoi(c.Time.substr(7, 3)), v[7]);
    // The zone in signed minutes, so "+0130" gives 90 and "-0500" gives -300.
    const int zone = (c.Zone[0] == '-' ? -1 : 1) * (60 * std::stoi(c.Zone.substr(1, 2)) + std::stoi(c.Zone.substr(3, 2)));
    EXPECT_TRUE(c.Zone[0] == '+' || c.Zone[0] == '-');
    EXPECT_EQ(zone, v[3]);
    // Hour is the decimal hour of the reading, so 13:30:36.000 gives 13.51.
    const double hour = v[4] + v[5] / 60.0 + (v[6] + v[7] / 1000.0) / 3600.0;
    EXPECT_NEAR(c.Hour, hour, 1e-4);
    EXPECT_TRUE(c.Hour >= 0.0f && c.Hour < 24.0f);
}

TEST(SystemTools, ElapsedTimeAllowsOneMidnight)
{
    struct Case { float start, end, elapsed, end_after; };
    // An end earlier than the start gets 24 added once: 23.5 to 0.5 gives an end of 24.5 and an
    // elapsed time of 1.0, while equal times give 0, not 24.
    const Case cases[] = {
        {23.5f, 0.5f, 1.0f, 24.5f},
        {1.0f, 1.0f, 0.0f, 1.0f},
        {1.0f, 3.5f, 2.5f, 3.5f},
        {12.0f, 11.75f, 23.75f, 35.75f},
    };
    for (const Case& c : cases) {
        float end = c.end;
        EXPECT_FLOAT_EQ(get_elapsed_time(c.start, end), c.elapsed) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(end, c.end_after) << c.start << " " << c.end;
    }
    // A comparison that fails counts as an earlier end.
    float end = 2.0f;
    // With a NaN start the comparison is false, so 24 is added and the end of 2.0 becomes 26.0.
    get_elapsed_time(std::numeric_limits<float>::quiet_NaN(), end);
    EXPECT_FLOAT_EQ(end, 26.0f);
}

TEST(SystemTools, DurationText)
{
    struct Case { float hours; std::size_t length; const char* text; };
    // Seconds are truncated, not rounded; a shorter length cuts the text and a longer one pads it
    // with blanks, while negative, NaN or 100 and more hours give asterisks.
    const Case cases[] = {
        {1.5f, 12, "01:30:00.000"},
        {0.0f, 12, "00:00:00.000"},
        {99.75f, 12, "99:45:00.000"},
        {1.015625f, 12, "01:00:56.250"},  // 0.9375 min = 56.25 s
        {10.0f + 1.0f / 64.0f + 1.0f / 4096.0f, 12, "10:00:57.128"},  // 57.12890625 s, truncated
        {1.5f, 8, "01:30:00"},
        {1.5f, 15, "01:30:00.000   "},
        {-1.0f, 12, "**:**:**.***"},
        {100.0f, 12, "**:**:**.***"},
        {std::numeric_limits<float>::quiet_NaN(), 12, "**:**:**.***"},
    };
    for (const Case& c : cases) {
        // The text starts out filled so that the test shows the whole string is replaced.
        std::string text = "previous contents";
        convert_hms_to_str(c.hours, text, c.length);
        EXPECT_EQ(text, c.text) << c.hours;
    }
}

TEST(SystemTools, DateText)
{
    struct Case { int y, m, d; std::size_t length; const char* text; };
    // The year is right-justified in four columns and starred when wider, while a three-digit
    // month widens its field instead.
    const Case cases[] = {
        {2012, 4, 9, 10, "2012 04 09"},
        {2012, 12, 31, 12, "2012 12 31  "},
        {999, 1, 1, 10, " 999 01 01"},
        {12345, 4, 9, 10, "**** 04 09"},
        {2012, 123, 9, 12, "2012 123 09 "},
    };
    for (const Case& c : cases) {
        std::string text;
        convert_ymd_to_str(c.y, c.m, c.d, text, c.length);
        EXPECT_EQ(text, c.text);
    }
}

TEST(SystemTools, IntegerText)
{
    struct Case { std::int32_t v; std::size_t length; const char* text; };
    // Text is left-justified and padded with blanks; a value too long keeps its leading
    // characters, sign included, so -123456 in five columns gives "-1234".
    const Case cases[] = {
        {0, 3, "0  "},
        {-45, 5, "-45  "},
        {123456, 5, "12345"},
        {-123456, 5, "-1234"},
        {99999, 8, "99999   "},
        {100000, 6, "100000"},
        {INT_MAX, 10, "2147483647"},
        {INT_MIN, 11, "-2147483648"},
    };
    for (const Case& c : cases) {
        std::string text = "xxxxxxxxxxxxxxxx";
        int2str(c.v, text, c.length);
        EXPECT_EQ(text, c.text) << c.v;
    }
}

TEST(SystemTools, UnpackBytes)
{
    struct Case { std::vector<std::int8_t> bytes; std::int32_t plain, with_sign; };
    auto b = [](int x) { return static_cast<std::int8_t>(x); };
    // The first byte is the least significant; the signed form sign-extends one and two bytes from
    // their top bit, four bytes fill all 32 bits, and bytes past the fourth are ignored.
    const Case cases[] = {
        {{}, 0, 0},
        {{b(255)}, 255, -1},
        {{b(0x80)}, 128, -128},
        {{b(127)}, 127, 127},
        {{b(255), b(255)}, 65535, -1},
        {{b(0), b(0x80)}, 32768, -32768},
        {{b(255), b(255), b(255)}, 16777215, 16777215},  // three bytes are not sign-extended
        {{b(1), b(2), b(3), b(4)}, 0x04030201, 0x04030201},
        {{b(0), b(0), b(0), b(0x80)}, INT_MIN, INT_MIN},
        {{b(255), b(255), b(255), b(255)}, -1, -1},
        {{b(1), b(2), b(3), b(4), b(5)}, 0x04030201, 0x04030201},  // the fifth byte adds nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpack_bytes(c.bytes), c.plain) << c.bytes.size();
        EXPECT_EQ(signed_unpack_bytes(c.bytes), c.with_sign) << c.bytes.size();
    }
}

TEST(SystemTools, SystemMemoryAgreesWithTheSystemsOwnFigures)
{
    // Independent reading: sysconf gives the physical memory the kernel manages.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    ASSERT_GT(pages, 0);
    // Pages times page size in whole MB; the 2 MB tolerance allows for rounding between the two
    // readings.
    const std::int64_t total = static_cast<std::int64_t>(pages) * page / (1024 * 1024);
    const SystemMemory mem = system_memory_mb();
    EXPECT_NEAR(static_cast<double>(mem.total_mb), static_cast<double>(total), 2.0);
    EXPECT_GT(mem.available_mb, 0);
    EXPECT_LE(mem.available_mb, mem.total_mb);
}

}  // namespace HESK_TEST_FILE
