/*
 * Arithmetic on DateStamp instants. Gregorian dates are turned into Julian day numbers and back by
 * integer formulas, and seconds are split into their parts and joined again. Stamps can be moved,
 * compared and averaged. M0DTinc is the one step that carries whole days between the seconds and
 * the day number; M0DTavg builds on it and M0DTdiff.
 */
#include "imago/ImDateStamp.hpp"

#include <cmath>
#include <ctime>

namespace ImDateStamp {

namespace {

constexpr double kDsDaySeconds = 86400.0;

}  // namespace

std::int32_t M0jd_make(std::int32_t year, std::int32_t month, std::int32_t day)
{
    // January and February count as months 10 and 11 of the year before, so the leap day falls
    // last. For example, 1 January 2000 gives y 1999, c 19, r 99 and m 10, and 1 + 693960 + 36159
    // + 306 + 1721119 = 2451545.
    const std::int32_t y = month < 3 ? year - 1 : year;
    const std::int32_t c = y / 100;
    const std::int32_t r = y % 100;
    const std::int32_t m = month < 3 ? month + 9 : month - 3;
    return day + (146097 * c) / 4 + (1461 * r) / 4 + (153 * m + 2) / 5 + 1721119;
}

void M0jd_extract(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day)
{
    // This inverts M0jd_make in 64 bits; 6884477 is four times its offset 1721119, plus one.
    // Tracing 2451545 gives b 2921703, c 145863, d 1532 and e 10, hence day 1, month 1 and year
    // 1900 + 99 + 1 = 2000.
    const std::int64_t b = 4 * static_cast<std::int64_t>(jd) - 6884477;
    const std::int64_t c = 4 * ((b % 146097) / 4) + 3;
    const std::int64_t d = 5 * ((c % 1461) / 4) + 2;
    const std::int64_t e = d / 153;
    day = static_cast<std::int32_t>((d % 153) / 5 + 1);
    month = static_cast<std::int32_t>(e > 9 ? e - 9 : e + 3);
    year = static_cast<std::int32_t>(100 * (b / 146097) + c / 1461 + (e + 1) / 11);
}

double M0TMmake(double days, double hours, double minutes, double seconds, double microseconds)
{
    return days * kDsDaySeconds + hours * 3600.0 + minutes * 60.0 + seconds + microseconds / 1000000.0;
}

void M0TMextract(double t, std::int32_t& days, std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds,
                 std::int32_t& microseconds)
{
    // The split works on the magnitude, with half a microsecond added for rounding. For example,
    // -3661.5 gives 0 days, 1 h, 1 min, 1 s and 500000 µs, all then negated.
    const double a = std::fabs(t) + 5e-7;
    const double whole = std::floor(a);
    microseconds = static_cast<std::int32_t>((a - whole) * 1000000.0);
    std::int64_t w = static_cast<std::int64_t>(whole);
    days = static_cast<std::int32_t>(w / 86400);
    w %= 86400;
    hours = static_cast<std::int32_t>(w / 3600);
    w %= 3600;
    minutes = static_cast<std::int32_t>(w / 60);
    seconds = static_cast<std::int32_t>(w % 60);
    if (t < 0.0) {
        days = -days;
        hours = -hours;
        minutes = -minutes;
        seconds = -seconds;
        microseconds = -microseconds;
    }
}

DateStamp M0DTmake(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
                   std::int32_t second, std::int32_t microsecond)
{
    return DateStamp{M0jd_make(year, month, day), M0TMmake(0.0, hour, minute, second, microsecond)};
}

void M0DTextract(const DateStamp& t, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                 std::int32_t& hour, std::int32_t& minute, std::int32_t& second, std::int32_t& microsecond)
{
    std::int32_t days = 0;
    M0TMextract(t.seconds, days, hour, minute, second, microsecond);
    M0jd_extract(t.day + days, year, month, day);
}

DateStamp M0DTinc(const DateStamp& t, double increment)
{
    DateStamp out{t.day, t.seconds + increment};
    // Whole days at once (the same as one day at a time: both steps are exact), then
    // the last day either way that rounding may leave.
    if (std::isfinite(out.seconds) && (out.seconds >= kDsDaySeconds || out.seconds < 0.0)) {
        // For example, day d with 87000 s becomes day d + 1 with 600 s, and day d with -100 s
        // becomes day d - 1 with 86300 s.
        const double whole = std::floor(out.seconds / kDsDaySeconds);
        out.seconds -= whole * kDsDaySeconds;
        out.day += static_cast<std::int32_t>(whole);
    }
    while (out.seconds >= kDsDaySeconds) {
        out.seconds -= kDsDaySeconds;
        ++out.day;
    }
    while (out.seconds < 0.0) {
        out.seconds += kDsDaySeconds;
        --out.day;
    }
    return out;
}

double M0DTdiff(const DateStamp& a, const DateStamp& b)
{
    return static_cast<double>(b.day - a.day) * kDsDaySeconds + (b.seconds - a.seconds);
}

std::int32_t M0DTearlier(const DateStamp& a, const DateStamp& b) { return M0DTdiff(a, b) > 0.0 ? 1 : 0; }

DateStamp M0DTavg(const DateStamp& a, const DateStamp& b) { return M0DTinc(a, 0.5 * M0DTdiff(a, b)); }

std::int32_t M0DTidentical(const DateStamp& a, const DateStamp& b)
{
    return a.day == b.day && a.seconds == b.seconds ? 1 : 0;
}

std::int32_t M0DTdaynum(const DateStamp& t)
{
    std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micro = 0;
    M0DTextract(t, year, month, day, hour, minute, second, micro);
    const DateStamp first = M0DTmake(year, 1, 1, 0, 0, 0, 0);
    // The count runs from day 1 of the extracted year, so 1 February gives 32; the stamp's seconds
    // play no part.
    return t.day - first.day + 1;
}

DateStamp M0DTcurrent()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r breaks the time down in UTC; microseconds are always 0.
    gmtime_r(&now, &utc);
    return M0DTmake(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0);
}

// The astronomical date starts at noon: day 2451545 with 43200 s gives 2451545.0.
double M0dabtim(std::int32_t day, double seconds) { return static_cast<double>(day) + seconds / kDsDaySeconds - 0.5; }

}  // namespace ImDateStamp
