/*
 * Checks the HeskDateTime calendar routines: leap years, day-of-year in both directions, Julian
 * days against known dates and back, time differences across UTC offsets, clock readings,
 * fixed-width text, and the ISO 8601 parser. The datetime helper's arguments run year, month, day,
 * hour, minute, seconds, milliseconds, then the UTC offset in minutes east. The Julian-day tests
 * go both ways, so a date converted there and back must come out unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/HeskDateTime.hpp"
#include "test_datetime_fixtures.hpp"

namespace HESK_TEST_FILE {

using namespace HeskDateTime;

namespace {

using misc_test::datetime;

}  // namespace

// A year is leap if divisible by 4, except centuries not divisible by 400: 1900 and 2100 are
// common years, while 1600 and 2000 are leap.
TEST(DateTime, LeapYearsAndDaysOfYear)
{
    struct Leap { int year; bool leap; };
    for (const Leap& c : {Leap{1600, true}, Leap{1900, false}, Leap{2000, true}, Leap{2004, true},
                          Leap{2023, false}, Leap{2024, true}, Leap{2100, false}})
        EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;

    struct Doy { int y, m, d, n; };
    // 2009-06-15 is day 31+28+31+30+31+15 = 166. A month outside 1 to 12, or year 0, gives -1.
    const Doy cases[] = {
        {2004, 3, 1, 61}, {2005, 3, 1, 60},  {2000, 12, 31, 366}, {1900, 12, 31, 365},
        {2024, 12, 31, 366}, {2009, 6, 15, 166}, {2005, 13, 1, -1}, {2005, 0, 1, -1}, {0, 1, 1, -1},
    };
    for (const Doy& c : cases) EXPECT_EQ(day_of_year_int(c.y, c.m, c.d), c.n) << c.y << "-" << c.m;
    EXPECT_EQ(day_of_year_struct(datetime(2024, 3, 1)), 61);
}

TEST(DateTime, DayNumberToDate)
{
    struct Case { int year, doy, month, day; };
    // A day past the year's end does not roll into the next year. 2005 has 365 days, so day 366
    // becomes month 13, day 1.
    const Case cases[] = {
        {2004, 60, 2, 29}, {2005, 60, 3, 1},  {1900, 60, 3, 1}, {2000, 60, 2, 29},
        {2005, 1, 1, 1},   {2005, 365, 12, 31}, {2004, 366, 12, 31},
        {2005, 366, 13, 1},  // past the year's end: month 13 holds the excess
    };
    for (const Case& c : cases) {
        int m = -1, d = -1;
        day_number_to_date(c.year, c.doy, m, d);
        EXPECT_EQ(m, c.month) << c.year << " " << c.doy;
        EXPECT_EQ(d, c.day) << c.year << " " << c.doy;
    }
}

TEST(DateTime, JulianDaysOfPublishedDates)
{
    struct Case { DateTime t; double jd; };
    // Julian days begin at noon, so midnight dates end in .5. An offset of 60 minutes east puts
    // local midnight at 23:00 UTC the day before, one hour less. An offset of -120 at 06:00 is
    // 08:00 UTC. 4 and 15 October 1582 are consecutive days, so the Gregorian switch is handled.
    const Case cases[] = {
        {datetime(2000, 1, 1), 2451544.5},
        {datetime(2000, 1, 1, 12), 2451545.0},
        {datetime(1970, 1, 1), 2440587.5},
        {datetime(1858, 11, 17), 2400000.5},
        {datetime(1900, 1, 1), 2415020.5},
        {datetime(1900, 3, 1), 2415079.5},
        {datetime(2024, 1, 1), 2460310.5},
        {datetime(2024, 2, 29), 2460369.5},
        {datetime(1582, 10, 15), 2299160.5},  // first Gregorian day
        {datetime(1582, 10, 4), 2299159.5},   // last Julian day
        {datetime(2000, 1, 1, 0, 0, 0, 0, 60), 2451544.5 - 1.0 / 24.0},
        {datetime(2000, 1, 1, 6, 0, 0, 0, -120), 2451544.5 + 8.0 / 24.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(date_to_jd(c.t), c.jd, 1e-9) << c.t.year << "-" << c.t.month << "-" << c.t.day;

    // Unix time 0 is 1970-01-01 00:00 UTC. 43200 s is noon that day, and 946728000 is 2000-01-01
    // 12:00 UTC.
    EXPECT_DOUBLE_EQ(unix_to_jd(0), 2440587.5);
    EXPECT_DOUBLE_EQ(unix_to_jd(43200), 2440588.0);
    EXPECT_DOUBLE_EQ(unix_to_jd(946728000), 2451545.0);
}

TEST(DateTime, JulianDayBackToDate)
{
    struct Case { double jd; int y, m, d, h; };
    // Dates come back in UTC with offset 0. The .75 fraction in 2440587.75 is 06:00, three
    // quarters of a day past the preceding noon.
    const Case cases[] = {
        {2451545.0, 2000, 1, 1, 12}, {2299160.5, 1582, 10, 15, 0}, {2299159.5, 1582, 10, 4, 0},
        {2460369.5, 2024, 2, 29, 0}, {2415079.5, 1900, 3, 1, 0},   {2440587.75, 1970, 1, 1, 6},
    };
    for (const Case& c : cases) {
        const DateTime t = jd_to_date(c.jd);
        EXPECT_EQ(t.year, c.y) << c.jd;
        EXPECT_EQ(t.month, c.m) << c.jd;
        EXPECT_EQ(t.day, c.d) << c.jd;
        EXPECT_EQ(t.hour, c.h) << c.jd;
        EXPECT_EQ(t.minute, 0) << c.jd;
        EXPECT_EQ(t.seconds, 0) << c.jd;
        EXPECT_EQ(t.sec1000, 0) << c.jd;
        EXPECT_EQ(t.utc_offset, 0) << c.jd;
    }

    // Fractions are truncated, not rounded.
    const DateTime t = jd_to_date(date_to_jd(datetime(2012, 2, 29, 6, 30, 15, 500)));
    EXPECT_EQ(t.year, 2012);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 6);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.seconds, 15);
    EXPECT_EQ(t.sec1000, 499);

    // A Julian day that is not a number gives no date rather than undefined fields.
    const DateTime none = jd_to_date(std::nan(""));
    EXPECT_EQ(none.year, 0);
    EXPECT_EQ(none.month, 0);
    EXPECT_EQ(none.day, 0);

    // Every 29 February converts back to itself.
    for (int y = 1600; y <= 2400; y += 4) {
        if (!is_leap_year(y)) continue;
        const DateTime back = jd_to_date(date_to_jd(datetime(y, 2, 29)));
        EXPECT_EQ(back.year, y);
        EXPECT_EQ(back.month, 2) << y;
        EXPECT_EQ(back.day, 29) << y;
    }
}

TEST(DateTime, TimeDifferences)
{
    // The same wall-clock time 90 minutes east of UTC is 5400 s earlier.
    EXPECT_NEAR(time_difference(datetime(2009, 6, 15, 12, 0, 0, 0, 90), datetime(2009, 6, 15, 12)), 5400.0, 1e-4);
    // The leap day makes 2024-02-28 to 03-01 two days. In 2023 the same span is one day, and the
    // reversed order makes it negative.
    EXPECT_NEAR(time_difference(datetime(2024, 2, 28), datetime(2024, 3, 1)), 2 * 86400.0, 1e-4);
    EXPECT_NEAR(time_difference(datetime(2023, 3, 1), datetime(2023, 2, 28)), -86400.0, 1e-4);
}

TEST(DateTime, ClockReadings)
{
    // These fields are preset to values get_time would never set, to show it leaves them alone.
    DateTime now;
    now.daynum = 77;
    now.utc_msecs = 88;
    get_time(now);
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    EXPECT_TRUE(now.seconds >= 0 && now.seconds <= 60);
    EXPECT_TRUE(now.sec1000 >= 0 && now.sec1000 <= 999);
    EXPECT_EQ(now.daynum, 77);  // only the eight clock fields are set
    EXPECT_EQ(now.utc_msecs, 88);

    // The first of the same month a year back is at least 365 days ago, well over the 300 checked.
    // elapsed_time also resets start to the current reading, so the second call measures almost
    // nothing.
    DateTime start = datetime(now.year - 1, now.month, 1);
    const double secs = elapsed_time(start);
    EXPECT_GT(secs, 300 * 86400.0);
    EXPECT_GE(start.year, now.year);  // start now holds the current reading
    EXPECT_GE(elapsed_time(start), 0.0);
}

TEST(DateTime, FixedLayoutTexts)
{
    const DateTime t = datetime(2009, 6, 5, 7, 8, 9);
    EXPECT_EQ(datestr(t), "2009-06-05");
    EXPECT_EQ(timestr(t), "07:08:09");
    // Years are zero-padded to four digits. A field too wide for its slot, such as a five-digit
    // year or hour 100, prints as asterisks.
    EXPECT_EQ(datestr(datetime(812, 1, 2)), "0812-01-02");
    EXPECT_EQ(datestr(datetime(12345, 1, 2)), "****-01-02");
    EXPECT_EQ(timestr(datetime(2009, 1, 1, 100, -1, 5)), "**:**:05");

    // write_isodate overwrites the string and pads it with spaces to 24 characters by default, or
    // to the given length. A shorter length cuts the text, and 10 keeps only the date. Offset 0 is
    // written Z and others as ±hhmm, and milliseconds are not written.
    std::string text = "old";
    write_isodate(datetime(2009, 6, 15, 12, 30, 45, 999, 0), text);
    EXPECT_EQ(text, "2009-06-15 12:30:45Z    ");
    write_isodate(datetime(2009, 6, 15, 12, 30, 45, 0, -90), text);
    EXPECT_EQ(text, "2009-06-15 12:30:45-0130");
    write_isodate(datetime(2009, 6, 15, 12, 30, 45, 0, 90), text, 30);
    EXPECT_EQ(text, "2009-06-15 12:30:45+0130      ");
    write_isodate(datetime(2009, 6, 15, 12, 30, 45, 0, 90), text, 10);
    EXPECT_EQ(text, "2009-06-15");
}

TEST(DateTime, LeadingDigitCount)
{
    struct Case { const char* text; int n; char next; };
    // Counting stops at the first non-digit, which is stored in next. The end of the text is
    // reported as a space, and a leading minus sign counts as no digits.
    const Case cases[] = {{"2009-06", 4, '-'}, {"123", 3, ' '}, {"-5", 0, '-'}, {"", 0, ' '}, {"12T", 2, 'T'}};
    for (const Case& c : cases) {
        char next = '?';
        EXPECT_EQ(number_strlen(c.text, next), c.n) << c.text;
        EXPECT_EQ(next, c.next) << c.text;
    }
}

TEST(DateTime, ParseIsoDates)
{
    struct Case {
        const char* text;
        int status;
        int y, mo, d, h, mi, s, ms, offset;
    };
    // The parser accepts extended and basic forms, ordinal days (day 166 of 2009 is 15 June), '/'
    // and space separators, and text before the first digit. Fractions spread into the lower
    // fields: 12,5 hours is 12:30 and 30.5 minutes adds 30 s. Extra fraction digits are truncated
    // to milliseconds. Fields missing from the text default to 1900-01-01 00:00:00.
    const Case cases[] = {
        {"2009-06-15T12:30:45.5+01:00", 0, 2009, 6, 15, 12, 30, 45, 500, 60},
        {"20090615T1230Z", 0, 2009, 6, 15, 12, 30, 0, 0, 0},
        {"2009-166", 0, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2009166", 0, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2004-060", 0, 2004, 2, 29, 0, 0, 0, 0, 0},
        {"2009/06/15 06", 0, 2009, 6, 15, 6, 0, 0, 0, 0},
        {"2009-06-15T12:30:45-0530", 0, 2009, 6, 15, 12, 30, 45, 0, -330},
        {"2009-06-15 12:30:45+05", 0, 2009, 6, 15, 12, 30, 45, 0, 300},
        {"2009-06", 0, 2009, 6, 1, 0, 0, 0, 0, 0},
        {"2009", 0, 2009, 1, 1, 0, 0, 0, 0, 0},
        {"2009T123015", 0, 2009, 1, 1, 12, 30, 15, 0, 0},
        {"start: 2009-06-15   ", 0, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2009-06-15X12", 0, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2009-06-15T12,5", 0, 2009, 6, 15, 12, 30, 0, 0, 0},
        {"2009-06-15T12:30.5", 0, 2009, 6, 15, 12, 30, 30, 0, 0},
        {"2009-06-15T12:30:45,25Z", 0, 2009, 6, 15, 12, 30, 45, 250, 0},
        {"2009-06-15T12:30:45.1234567891", 0, 2009, 6, 15, 12, 30, 45, 123, 0},
        // Failures keep what was read so far.
        {"2009-6-15", -1, 1900, 1, 1, 0, 0, 0, 0, 0},
        {"T12", -1, 1900, 1, 1, 0, 0, 0, 0, 0},
        {"no digits", -1, 1900, 1, 1, 0, 0, 0, 0, 0},
        {"2009-06-1", -1, 1900, 1, 1, 0, 0, 0, 0, 0},
        {"200906", -1, 1900, 1, 1, 0, 0, 0, 0, 0},
        {"2009-06-15T1", -1, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2009-06-15T12:3", -1, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2009-06-15T12:30:4", -1, 2009, 6, 15, 0, 0, 0, 0, 0},
        {"2009-06-15T12:30:45+01:0", -1, 2009, 6, 15, 12, 30, 45, 0, 0},
        {"2009-06-15T12:30:45+1", -1, 2009, 6, 15, 12, 30, 45, 0, 0},
    };
    for (const Case& c : cases) {
        int status = 99;
        const DateTime t = parse_isodate(c.text, &status);
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_EQ(t.year, c.y) << c.text;
        EXPECT_EQ(t.month, c.mo) << c.text;
        EXPECT_EQ(t.day, c.d) << c.text;
        EXPECT_EQ(t.hour, c.h) << c.text;
        EXPECT_EQ(t.minute, c.mi) << c.text;
        EXPECT_EQ(t.seconds, c.s) << c.text;
        EXPECT_EQ(t.sec1000, c.ms) << c.text;
        EXPECT_EQ(t.utc_offset, c.offset) << c.text;
        // daynum is 1 in every case, failures included.
        EXPECT_EQ(t.daynum, 1) << c.text;
    }
    // The status is optional.
    EXPECT_EQ(parse_isodate("bad").year, 1900);
}

}  // namespace HESK_TEST_FILE
