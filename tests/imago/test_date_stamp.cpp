// Instants of the planetary navigation: Julian day numbers of every day from 1900 to
// 2100 against a day count from published numbers, and back; normalising increments;
// time splits of negative times; differences, averages and order; days of the year.
#include <gtest/gtest.h>

#include <cmath>

#include "imago/ImDateStamp.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImDateStamp;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

TEST(JulianDays, EveryDayOf1900To2100BothWays)
{
    // Published day numbers: 1 January 1900 is 2415021, 1 January 1970 2440588,
    // 1 January 2000 2451545, 1 January 1974 2442049; every day after adds one.
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::int32_t jd = 2415021;
    int mismatches = 0;
    for (int y = 1900; y <= 2100; ++y)
        for (int m = 1; m <= 12; ++m) {
            const int days = kLengths[m - 1] + (m == 2 && leap(y) ? 1 : 0);
            for (int d = 1; d <= days; ++d, ++jd) {
                std::int32_t yy = 0, mm = 0, dd = 0;
                M0jd_extract(jd, yy, mm, dd);
                if (M0jd_make(y, m, d) != jd || yy != y || mm != m || dd != d) {
                    if (++mismatches < 5) ADD_FAILURE() << y << "-" << m << "-" << d << " " << jd;
                }
            }
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(M0jd_make(1970, 1, 1), 2440588);
    EXPECT_EQ(M0jd_make(1974, 1, 1), 2442049);
    EXPECT_EQ(M0jd_make(2000, 1, 1), 2451545);
}

TEST(DateStamps, IncrementsNormalise)
{
    struct Case {
        DateStamp from;
        double inc;
        DateStamp want;
    } cases[] = {
        {{2451545, 86399.5}, 1.0, {2451546, 0.5}},
        {{2451545, 86399.5}, -86400.5, {2451544, 86399.0}},
        {{2451545, 10.0}, 3 * 86400.0 + 5.0, {2451548, 15.0}},
        {{2451545, 10.0}, -10.0, {2451545, 0.0}},
        {{2451545, 0.0}, -1e9, {2451545 - 11575, 86400.0 * 11575 - 1e9}},
    };
    for (const Case& c : cases) {
        const DateStamp r = M0DTinc(c.from, c.inc);
        EXPECT_EQ(r.day, c.want.day) << c.inc;
        EXPECT_DOUBLE_EQ(r.seconds, c.want.seconds) << c.inc;
    }
}

TEST(DateStamps, TimeSplitsAndNegativeTimes)
{
    std::int32_t d = 0, h = 0, m = 0, s = 0, us = 0;
    M0TMextract(-3661.25, d, h, m, s, us);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(m, -1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(us, -250000);
    M0TMextract(M0TMmake(2, 3, 4, 5, 999999.6), d, h, m, s, us);  // rounds to the next second
    EXPECT_EQ(d, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(us, 0);

    // Seconds beyond a day carry into the date on extraction.
    std::int32_t yy = 0, mo = 0, dd = 0;
    M0DTextract(DateStamp{2451545, 86400.0 + 3723.5}, yy, mo, dd, h, m, s, us);
    EXPECT_EQ(yy, 2000);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(dd, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(us, 500000);
    const DateStamp made = M0DTmake(2000, 1, 1, 12, 0, 0, 0);
    EXPECT_EQ(made.day, 2451545);
    EXPECT_EQ(made.seconds, 43200.0);
    EXPECT_EQ(M0dabtim(made.day, made.seconds), 2451545.0);  // noon is the whole Julian date
}

TEST(DateStamps, DifferencesOrderAndAverages)
{
    const DateStamp a{2451545, 86000.0}, b{2451546, 400.0};
    EXPECT_EQ(M0DTdiff(a, b), 800.0);
    EXPECT_EQ(M0DTdiff(b, a), -800.0);
    EXPECT_EQ(M0DTearlier(a, b), 1);
    EXPECT_EQ(M0DTearlier(b, a), 0);
    EXPECT_EQ(M0DTearlier(a, a), 0);
    EXPECT_EQ(M0DTidentical(a, DateStamp{2451545, 86000.0}), 1);
    EXPECT_EQ(M0DTidentical(a, DateStamp{2451545, 86000.5}), 0);
    const DateStamp mid = M0DTavg(a, b);  // 400 s after a: midnight, normalised
    EXPECT_EQ(mid.day, 2451546);
    EXPECT_EQ(mid.seconds, 0.0);
}

TEST(DateStamps, DayOfTheYear)
{
    for (int y : {1900, 1996, 2000, 2023, 2024, 2100}) {
        const int last = leap(y) ? 366 : 365;
        EXPECT_EQ(M0DTdaynum(M0DTmake(y, 12, 31, 23, 59, 59, 0)), last) << y;
        EXPECT_EQ(M0DTdaynum(M0DTmake(y, 1, 1, 0, 0, 0, 0)), 1) << y;
        EXPECT_EQ(M0DTdaynum(M0DTmake(y, 3, 1, 6, 0, 0, 0)), leap(y) ? 61 : 60) << y;
    }
}

TEST(DateStamps, CurrentTimeIsWholeSecondsOfToday)
{
    const DateStamp now = M0DTcurrent();
    EXPECT_EQ(now.seconds, std::floor(now.seconds));
    EXPECT_GE(now.seconds, 0.0);
    EXPECT_LT(now.seconds, 86400.0);
    EXPECT_GT(now.day, M0jd_make(2020, 1, 1));
}

}  // namespace

}  // namespace HESK_TEST_FILE
