// Date and time conversions against independently known values: published Julian day
// numbers, the 1970 epoch, the end of the signed 32-bit second count, increments past it
// to the last accepted day (Python's datetime), and a day-by-day walk of the calendar
// counted in the test itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "common/HeskUnits.hpp"
#include "imago/ImDateTime.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImDateTime;

// Each test below runs in this fixture, which adds no members to imago_test::ImagoTest.
class DateTimeTest : public imago_test::ImagoTest {};

// A "now" of 2026-06-15 12:00:00 UTC.
constexpr std::int64_t kNow2026 = 1781524800;

// The expected codes show that a check reports whichever test fails first. For example, day 0
// gives -2 in 1999 but -3 in 1900. The accepted range ends at 2100-001: 2100001 passes while
// 2100002 is -1.
TEST_F(DateTimeTest, ChecksFollowTheirOrderOfTests)
{
    struct Case {
        std::int32_t cyd;
        std::int32_t expect;
    };
    // 1900366 and 2100366 are well formed (divisible by 4), so only the range refuses them.
    for (const Case c : {Case{2024366, 0}, {2023366, -2}, {1969365, -1}, {2100001, 0}, {2100002, -1},
                         {1900000, -3}, {1900366, -1}, {2000366, 0}, {2100366, -1}, {1999000, -2}, {2024367, -2}})
        EXPECT_EQ(Imcydok(c.cyd), c.expect) << c.cyd;
    // Here the cyd field holds an hhmmss value. Minutes of 60 give -3 (256000, -6000) and seconds
    // of 60 give -4 (235960). Hours of 99 and negative times are accepted.
    for (const Case c : {Case{256000, -3}, {235960, -4}, {990000, 0}, {-235959, 0}, {-6000, -3}})
        EXPECT_EQ(Imhmsok(c.cyd), c.expect) << c.cyd;
    // ImIsTimeOfDay is stricter than Imhmsok: it refuses 24:00:00 and any negative value, and
    // accepts up to 23:59:59.
    EXPECT_EQ(ImIsTimeOfDay(240000), -1);
    EXPECT_EQ(ImIsTimeOfDay(-1), -1);
    EXPECT_EQ(ImIsTimeOfDay(235959), 0);
}

// The two-digit year form splits at 70: 70001 becomes 1970001, while 69365 becomes 2069365. A
// seven-digit date passes through unchanged.
TEST_F(DateTimeTest, DateFormsConvert)
{
    std::int32_t out = -7;
    for (const auto [in, expect] : std::array<std::array<std::int32_t, 2>, 3>{{{70001, 1970001}, {69365, 2069365},
                                                                                 {1999001, 1999001}}}) {
        ASSERT_EQ(Imydtocyd(in, out), 0);
        EXPECT_EQ(out, expect) << in;
    }
    // Resetting out to a marker shows that the two refusals below leave it untouched.
    out = -7;
    EXPECT_EQ(Imydtocyd(0, out), -1);
    EXPECT_EQ(Imcydtoyd(-5, out), -1);
    EXPECT_EQ(out, -7);
    EXPECT_EQ(Imcydtoyd(2024060, out), 0);
    EXPECT_EQ(out, 24060);
    // In the iyd form the year counts from 1900, so 124060 is day 60 of 2024.
    EXPECT_EQ(Imiydtocyd(124060, out), 0);
    EXPECT_EQ(out, 2024060);
    // Unlike Imcydtoyd, this refusal still writes the two-digit form 69001.
    EXPECT_EQ(Imcydtoiyd(1969001, out), -1);
    EXPECT_EQ(out, 69001);
    EXPECT_EQ(ImSameiydcyd(124060, 2024060), 1);
    EXPECT_EQ(ImSameiydcyd(2024060, 124060), 1);
    EXPECT_EQ(ImSameiydcyd(2024060, 2024061), 0);
}

// The 32-bit count ends at 2147483647, which is 2038-019 03:14:07. One second later, or any later
// day, Imdaytimetosec returns -3, while Imdaytimetosec64 keeps counting. For example, 2100-001
// gives 4102444800.
TEST_F(DateTimeTest, SecondsAtTheEpochAndTheEndOfTheCount)
{
    std::int32_t s = -1;
    // The 64-bit count (Python's datetime) goes on where the 32-bit one is refused.
    struct Case {
        std::int32_t date, time;
        std::int64_t seconds;  // -1: refused by the 32-bit count
        std::int64_t seconds64;
    };
    for (const Case c : {Case{1970001, 0, 0, 0}, {1973001, 0, 94694400, 94694400}, {1970001, 1000000, 86400, 86400},
                         {70001, 250000, 90000, 90000}, {2038019, 31407, 2147483647, 2147483647},
                         {2038019, 31408, -1, 2147483648}, {2038020, 0, -1, 2147558400},
                         {2040060, 123456, -1, 2214131696}, {2100001, 0, -1, 4102444800}}) {
        const std::int32_t rc = Imdaytimetosec(c.date, c.time, s);
        if (c.seconds < 0) {
            EXPECT_EQ(rc, -3) << c.date << " " << c.time;
        } else {
            ASSERT_EQ(rc, 0) << c.date;
            EXPECT_EQ(s, c.seconds) << c.date << " " << c.time;
        }
        std::int64_t s64 = -1;
        ASSERT_EQ(Imdaytimetosec64(c.date, c.time, s64), 0) << c.date;
        EXPECT_EQ(s64, c.seconds64) << c.date << " " << c.time;
    }
    std::int64_t s64 = 0;
    // A bad day number (2023366) and a day past the range (2100002) share code -3 with the 32-bit
    // overflow. A time with 60 minutes gives -4. Both widths agree on each code.
    for (const auto& [date, time, rc] : {std::tuple{2023366, 0, -3}, {2100002, 0, -3}, {2023001, 6000, -4}}) {
        EXPECT_EQ(Imdaytimetosec(date, time, s), rc) << date;
        EXPECT_EQ(Imdaytimetosec64(date, time, s64), rc) << date;
    }
    std::int32_t cyd = 0, hms = 0;
    // Converting the last 32-bit second back must land on the same day and time that produced it
    // above.
    ASSERT_EQ(Imsectodaytime(2147483647, cyd, hms), 0);
    EXPECT_EQ(cyd, 2038019);
    EXPECT_EQ(hms, 31407);
}

// Every day of 1970 to 2037: seconds, the way back, weekday and day-month-year, all
// against a calendar counted here (Gregorian; 1970-01-01 was a Thursday).
TEST_F(DateTimeTest, EveryDayRoundTrips)
{
    // The variable days counts whole days since 1970-01-01, so it also gives each day's expected
    // second count and weekday.
    std::int64_t days = 0;
    for (std::int32_t year = 1970; year <= 2037; ++year) {
        // Division by four alone is enough in 1970 to 2037, because 2000, the only century year in
        // the span, is a leap year.
        const bool leap = year % 4 == 0;
        const std::array<std::int32_t, 12> lengths = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        std::int32_t ddd = 0;
        for (std::int32_t month = 1; month <= 12; ++month) {
            for (std::int32_t dom = 1; dom <= lengths[static_cast<std::size_t>(month - 1)]; ++dom, ++days) {
                ++ddd;
                // The date is built as year times 1000 plus the day of the year. For example, 1
                // March 1972 is day 61 and gives 1972061.
                const std::int32_t cyd = year * 1000 + ddd;
                std::int32_t s = 0, back = 0, hms = 0, dow = -1, d = 0, m = 0, y = 0, made = 0;
                ASSERT_EQ(Imdaytimetosec(cyd, 123456, s), 0) << cyd;
                // The time 12:34:56 adds 45296 seconds to each day's start at days times 86400.
                ASSERT_EQ(s, days * 86400 + 12 * 3600 + 34 * 60 + 56) << cyd;
                ASSERT_EQ(Imsectodaytime(s, back, hms), 0);
                ASSERT_EQ(back, cyd);
                ASSERT_EQ(hms, 123456);
                ASSERT_EQ(Imcydtodow(cyd, dow), 0);
                // With 1970-01-01 as 4, the formula makes Sunday 0. For example, days = 3 is
                // Sunday 4 January 1970, and (4 + 3) % 7 = 0.
                ASSERT_EQ(dow, (4 + days) % 7) << cyd;
                // Only the two-digit-year form is passed in: 1970001 becomes 70001 and 2037001
                // becomes 37001. The full year must still come back.
                ASSERT_EQ(Imcydtodmy(cyd % 100000, d, m, y), 0);
                // Day and month are packed into one number, so a single assertion checks both.
                ASSERT_EQ(d * 10000 + m * 100, dom * 10000 + month * 100) << cyd;
                ASSERT_EQ(y, year);
                ASSERT_EQ(Imdmytocyd(dom, month, year, made), 0);
                ASSERT_EQ(made, cyd);
            }
        }
    }
}

TEST_F(DateTimeTest, DayMonthChecksUseTheDivisibleByFourRule)
{
    std::int32_t cyd = 0;
    EXPECT_EQ(Imdmytocyd(29, 2, 2000, cyd), 0);
    EXPECT_EQ(cyd, 2000060);
    // 2100 passes the check; the calendar then makes 29 February the first of March.
    EXPECT_EQ(Imdmytocyd(29, 2, 2100, cyd), 0);
    EXPECT_EQ(cyd, 2100060);
    EXPECT_EQ(Imdmytocyd(29, 2, 2023, cyd), -3);
    // Refusal codes are -1 for a year out of range, -2 for a bad month and -3 for a bad day.
    EXPECT_EQ(Imdmytocyd(1, 3, 1900, cyd), -1);
    EXPECT_EQ(Imdmytocyd(1, 13, 2000, cyd), -2);
    EXPECT_EQ(Imdmytocyd(0, 1, 2000, cyd), -3);
    std::int32_t dow = 0;
    EXPECT_EQ(Imcydtodow(2023366, dow), -1);
}

// Increments use the hhmmss form, so 10000 is one hour and -13000 is minus 1:30:00. For example,
// 2023-365 23:30 plus one hour becomes 2024-001 00:30. Ill-formed input gives -1 for the date, -2
// for the time and -5 for the increment.
TEST_F(DateTimeTest, IncrementsCrossTheYearEnd)
{
    std::int32_t cyd = 0, hms = 0;
    ASSERT_EQ(Iminctime(2023365, 233000, 10000, cyd, hms), 0);
    EXPECT_EQ(cyd, 2024001);
    EXPECT_EQ(hms, 3000);
    ASSERT_EQ(Iminctime(2024001, 3000, -13000, cyd, hms), 0);
    EXPECT_EQ(cyd, 2023365);
    EXPECT_EQ(hms, 230000);
    ASSERT_EQ(Iminctime(2024001, 0, 1000000, cyd, hms), 0);  // 100 hours
    EXPECT_EQ(cyd, 2024005);
    EXPECT_EQ(hms, 40000);
    EXPECT_EQ(Iminctime(2024001, 0, 6000, cyd, hms), -5);
    EXPECT_EQ(Iminctime(2023366, 0, 100, cyd, hms), -1);
    EXPECT_EQ(Iminctime(2024001, 6000, 100, cyd, hms), -2);
    // Five days reach the end of 2023, and the other five land on 2024-005. A two-digit date
    // (24001) is accepted, and the result comes back with four digits.
    ASSERT_EQ(Imincday(2023360, 10, cyd), 0);
    EXPECT_EQ(cyd, 2024005);
    ASSERT_EQ(Imincday(24001, -1, cyd), 0);
    EXPECT_EQ(cyd, 2023365);
}

// Increments across the end of the 32-bit count of seconds (2038-01-19 03:14:07) and up
// to the last accepted day, 2100-001, whose every second is a result; a result on a
// later day is refused, and so is one before 1901-12-13 20:45:52. Expected values from
// Python's datetime: datetime(year, 1, 1) + timedelta(days=ddd - 1, hours=..., ...)
// plus timedelta(days=DAYS) or timedelta(seconds=the increment's seconds).
TEST_F(DateTimeTest, IncrementsPast2038)
{
    struct Day {
        std::int32_t date, days, rc, cyd;
    };
    // 47482 days take 1970-001 exactly to 2100-001, the last accepted day, and back. 24855 days
    // earlier is 1901-348, and one day more gives -3. A start date outside the range gives -1.
    for (const Day c : {Day{2038019, 1, 0, 2038020}, {2038019, 365, 0, 2039019}, {2024060, 6000, 0, 2040216},
                        {1970001, 47482, 0, 2100001}, {2100001, -47482, 0, 1970001}, {2099365, 1, 0, 2100001},
                        {2040060, -1, 0, 2040059}, {1970001, -24855, 0, 1901348}, {2099365, 2, -3, 0},
                        {2100001, 1, -3, 0}, {1970001, -24856, -3, 0}, {2100002, -1, -1, 0}, {1969365, 1, -1, 0}}) {
        std::int32_t cyd = 0, by_ref = 0;
        EXPECT_EQ(Imincday(c.date, c.days, cyd), c.rc) << c.date << " " << c.days;
        // The underscore variant must give the same codes and the same results as Imincday.
        EXPECT_EQ(imincday_(c.date, c.days, by_ref), c.rc) << c.date << " " << c.days;
        EXPECT_EQ(cyd, c.cyd) << c.date << " " << c.days;  // untouched when refused
        EXPECT_EQ(by_ref, c.cyd) << c.date << " " << c.days;
    }
    struct Time {
        std::int32_t date, hms, inc, rc, cyd, new_hms;
    };
    // For example, 999:00:00 added to 2038-019 03:14:07 is 41 days and 15 hours later, which gives
    // 2038-060 18:14:07. Results after 2100-001 23:59:59 give -4, including 48 hours from
    // 2099-365.
    for (const Time c : {Time{2038019, 31407, 1, 0, 2038019, 31408}, {2038019, 31407, 9990000, 0, 2038060, 181407},
                         {2038020, 0, -240000, 0, 2038019, 0}, {2099365, 230000, 20000, 0, 2100001, 10000},
                         {2000001, 0, 2147483647, 0, 2024182, 203647},
                         {2100001, 235959, -2147483647, 0, 2075185, 32312},
                         {2070001, 0, -2147483647, 0, 2045184, 32313}, {2100001, 235959, 1, -4, 0, 0},
                         {2099365, 0, 480000, -4, 0, 0}, {2100002, 0, 1, -1, 0, 0}}) {
        // Both result pairs start at zero, so a refusal must leave them at 0, 0.
        std::int32_t cyd = 0, hms = 0, ref_cyd = 0, ref_hms = 0;
        EXPECT_EQ(Iminctime(c.date, c.hms, c.inc, cyd, hms), c.rc) << c.date << " " << c.hms << " " << c.inc;
        EXPECT_EQ(iminctime_(c.date, c.hms, c.inc, ref_cyd, ref_hms), c.rc) << c.date << " " << c.inc;
        const std::pair<std::int32_t, std::int32_t> want{c.cyd, c.new_hms};
        EXPECT_EQ(std::make_pair(cyd, hms), want) << c.date << " " << c.hms << " " << c.inc;
        EXPECT_EQ(std::make_pair(ref_cyd, ref_hms), want) << c.date << " " << c.inc;
    }
}

// 86400000 ms is accepted as 24:00:00. The fraction of 45296999.9 is dropped rather than rounded
// up. Negative values, values past the day and NaN give -1.
TEST_F(DateTimeTest, MillisecondsOfTheDay)
{
    std::int32_t hms = -7;
    ASSERT_EQ(Immstohms(86400000.0, hms), 0);
    EXPECT_EQ(hms, 240000);
    ASSERT_EQ(Immstohms(45296999.9, hms), 0);  // 12:34:56.9999
    EXPECT_EQ(hms, 123456);
    EXPECT_EQ(Immstohms(-1.0, hms), -1);
    EXPECT_EQ(Immstohms(86400000.5, hms), -1);
    EXPECT_EQ(Immstohms(std::nan(""), hms), -1);
}

TEST_F(DateTimeTest, CaldayNamesTheMonth)
{
    struct Case {
        std::int32_t yyddd, yy, month, day;
        const char* name;
    };
    // The returned year keeps only two digits, so 2100060 yields 0. Day 60 of a year divisible by
    // four is 29 February, even in 2100. Day 0 comes back as 0 January.
    for (const Case c : {Case{24060, 24, 2, 29, "FEB "}, {23060, 23, 3, 1, "MAR "}, {60, 0, 2, 29, "FEB "},
                         {2100060, 0, 2, 29, "FEB "}, {23365, 23, 12, 31, "DEC "}, {23000, 23, 1, 0, "JAN "}}) {
        std::int32_t yy = 0, m = 0, d = 0;
        // The month name is four characters with a trailing space and no terminator, so it is
        // compared as exactly four characters.
        std::array<char, 4> name{};
        calday(c.yyddd, yy, m, d, name);
        EXPECT_EQ(yy, c.yy) << c.yyddd;
        EXPECT_EQ(m, c.month) << c.yyddd;
        EXPECT_EQ(d, c.day) << c.yyddd;
        EXPECT_EQ(std::string(name.data(), 4), c.name) << c.yyddd;
    }
}

TEST_F(DateTimeTest, JuliandayMatchesPublishedNumbers)
{
    struct Case {
        std::int32_t y, m, d, jdn;
    };
    // Unlike Imdmytocyd, julday follows the full Gregorian rule: 1900-03-01 is 2415021 + 59. Month
    // 0 takes day as the day of the year, so day 366 of 2000 is 2451545 + 365.
    for (const Case c : {Case{2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1858, 11, 17, 2400001},
                         {2100, 3, 1, 2488129}, {2000, 3, 1, 2451605}, {1900, 3, 1, 2415080}, {1900, 1, 1, 2415021},
                         {2000, 0, 366, 2451910}, {2024, 2, 29, 2460370}})
        EXPECT_EQ(julday(c.y, c.m, c.d, kNow2026), c.jdn) << c.y << "-" << c.m << "-" << c.d;
    // A two-digit year goes to the nearest century of "now".
    EXPECT_EQ(julday(24, 2, 29, kNow2026), 2460370);

    // A bad month makes julday return 0 and print a fixed-width error line. It is captured here
    // and then compared exactly.
    std::ostringstream out;
    hesk::units::redirect_stdout(&out);
    EXPECT_EQ(julday(1, 13, 1, kNow2026), 0);
    hesk::units::redirect_stdout(nullptr);
    EXPECT_EQ(out.str(), " ERROR IN ARGUMENTS TO JULDAY            1          13           1\n");
}

TEST_F(DateTimeTest, ClockReadersTakeNow)
{
    std::int32_t cyd = 0, hms = 0;
    // A "now" of zero is refused.
    EXPECT_EQ(Imgetdaytime(cyd, hms, 0), -1);
    // Adding 3723 seconds to noon gives 13:02:03. 15 June 2026 is day 151 + 15 = 166.
    ASSERT_EQ(Imgetdaytime(cyd, hms, kNow2026 + 3723), 0);
    EXPECT_EQ(cyd, 2026166);
    EXPECT_EQ(hms, 130203);
    std::int32_t yyddd = 0;
    getday(yyddd, kNow2026);
    EXPECT_EQ(yyddd, 26166);
    gettim(hms, kNow2026);
    EXPECT_EQ(hms, 120000);
    // 2099-12-31 03:00:00 UTC (Python: datetime(2099, 12, 31, 3) - datetime(1970, 1, 1)).
    gettim(hms, 4102369200);
    EXPECT_EQ(hms, 30000);
    // The system clock's result is not fixed, so only a lower bound is checked.
    ASSERT_EQ(Imgetday(cyd), 0);  // the system clock
    EXPECT_GE(cyd, 2024001);
}

}  // namespace

}  // namespace HESK_TEST_FILE
