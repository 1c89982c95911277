/*
 * Converts between the runtime's packed dates and times: ccyyddd (year times 1000 plus day of
 * year), two-digit yyddd, iyd (ccyyddd minus 1900000) and signed hhmmss. Imcydok checks dates,
 * accepting only 1970001 to 2100001. Seconds since 1970 are computed by counting days and leap
 * days directly, and gmtime_r turns seconds back into ccyyddd and hhmmss for the day and time
 * increments. std::chrono supplies weekdays and month days, and a supplied NOW replaces every
 * clock reading.
 */
#include "imago/ImDateTime.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "common/HeskUnits.hpp"
#include "imago/ImMessages.hpp"

namespace ImDateTime {

namespace {

namespace chr = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

bool in_i32(std::int64_t v) { return v >= kI32Min && v <= kI32Max; }

// Day one of the year plus (ddd - 1) days, in the proleptic Gregorian calendar (UTC).
chr::sys_days day_of_year(std::int32_t year, std::int32_t ddd)
{
    return chr::sys_days{chr::year{year} / chr::January / 1} + chr::days{ddd - 1};
}

// ccyyddd of a calendar day.
std::int32_t cyd_of(chr::sys_days d)
{
    // For example, 1 March 2024 lies 31 + 29 days after 1 January, giving 2024061.
    const chr::year_month_day ymd{d};
    const chr::sys_days first{ymd.year() / chr::January / 1};
    return static_cast<int>(ymd.year()) * 1000 + static_cast<std::int32_t>((d - first).count()) + 1;
}

// The accepted ccyyddd of a yyddd or ccyyddd, or none.
bool accepted_cyd(std::int32_t date, std::int32_t& cyd)
{
    // A yyddd goes through Imydtocyd first; both out-of-range dates and impossible days are
    // refused.
    if (Imydtocyd(date, cyd) != 0 || cyd <= 0) return false;
    return Imcydok(cyd) == 0;
}

// Seconds of the packed time; parts keep the sign of a negative time.
std::int64_t time_seconds(std::int32_t hms)
{
    // Digits above the sixth count as days, so 1020304 is 1 day, 2 h, 3 min and 4 s. For a
    // negative time, C++ division keeps each part negative, so -13000 gives -3600 - 1800 = -5400.
    const std::int64_t t = hms;
    return (t / 1000000) * kSecondsPerDay + ((t % 1000000) / 10000) * 3600 + ((t % 10000) / 100) * 60 + t % 100;
}

std::int32_t length_of_month(std::int32_t month, bool leap)
{
    // The month's shortfall from 31 is a base-4 digit of the code: one division by 4 for each
    // earlier month, then the remainder.
    const std::int32_t code = leap ? 1115208 : 1115212;
    std::int32_t digits = code;
    for (std::int32_t m = 1; m < month; ++m) digits /= 4;
    return 31 - digits % 4;
}

// The UTC ccyyddd and hhmmss of SECONDS since 1970; false when the system calendar
// cannot break them down.
bool seconds_to_daytime(std::int64_t seconds, std::int32_t& cyd, std::int32_t& hms)
{
    // This keeps seconds beyond the 32-bit range from being cut before they reach gmtime_r.
    static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "the calendar breakdown takes 64-bit seconds");
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::gmtime_r(&t, &tm) == nullptr) return false;
    M0tmtocydhms(tm, cyd, hms);
    return true;
}

// First second after 2100-001, the last accepted day (which begins 4102444800 s after
// 1970-01-01 00:00:00 UTC).
constexpr std::int64_t kAfterLastDay = 4102444800 + kSecondsPerDay;

// Whether the day and time increments give the instant T (seconds since 1970). They
// count in 64 bits and reach the last second of the last accepted day; backwards they
// reach as far as the signed 32-bit count, to 1901-12-13 20:45:52.
bool within_increments(std::int64_t t) { return t >= kI32Min && t < kAfterLastDay; }

}  // namespace

std::int32_t Imcydok(std::int32_t cyd)
{
    // The codes follow the order of the checks. -3 means outside 1900001..9999365. -2 means day 0,
    // a day over 366, or day 366 in a year not divisible by 4. -1 means a real day outside
    // 1970001..2100001, so 2100002 gives -1.
    if (cyd < 1900001 || cyd > 9999365) return -3;
    const std::int32_t ddd = cyd % 1000;
    const std::int32_t year = cyd / 1000;
    if (ddd == 0 || ddd > 366 || (ddd == 366 && year % 4 != 0)) return -2;
    if (cyd < 1970001 || cyd > 2100001) return -1;
    return 0;
}

std::int32_t Imhmsok(std::int32_t hms)
{
    // Only the minute and second digits of the magnitude are checked; hours, and any days above
    // them, are unbounded. For example, 1234567 gives -4 for its 67 seconds.
    const std::int64_t a = std::llabs(static_cast<std::int64_t>(hms));
    if ((a / 100) % 100 > 59) return -3;
    if (a % 100 > 59) return -4;
    return 0;
}

std::int32_t ImIsTimeOfDay(std::int32_t hms)
{
    if (hms < 0 || hms > 235959) return -1;
    return Imhmsok(hms);
}

std::int32_t Imcydtoyd(std::int32_t cyd, std::int32_t& yd)
{
    if (cyd <= 0) return -1;
    yd = cyd % 100000;
    return 0;
}

std::int32_t Imydtocyd(std::int32_t yd, std::int32_t& cyd)
{
    if (yd <= 0) return -1;
    // Five or more digits are taken as a ccyyddd already.
    if (yd >= 100000) {
        cyd = yd;
        return 0;
    }
    // A two-digit year above 69 becomes 19yy and the others 20yy, so 70001 gives 1970001 and 69365
    // gives 2069365.
    cyd = (yd / 1000 > 69 ? 1900000 : 2000000) + yd;
    return 0;
}

std::int32_t Imiydtocyd(std::int32_t iyd, std::int32_t& cyd)
{
    // The sum is formed in 64 bits, so 124001 gives 2024001. A sum outside 32 bits reports -3, the
    // same code as an out-of-range date.
    const std::int64_t out = static_cast<std::int64_t>(iyd) + 1900000;
    cyd = static_cast<std::int32_t>(out);  // modular beyond the range; refused below
    return in_i32(out) ? Imcydok(cyd) : -3;
}

std::int32_t Imcydtoiyd(std::int32_t cyd, std::int32_t& iyd)
{
    // The status comes from checking the input date; iyd is written either way.
    iyd = static_cast<std::int32_t>(static_cast<std::int64_t>(cyd) - 1900000);
    return Imcydok(cyd);
}

std::int32_t ImSameiydcyd(std::int32_t a, std::int32_t b)
{
    // Each side may be a ccyyddd or an iyd. An a that fails the check is retried plus 1900000, and
    // a failing b is compared plus 1900000 with the accepted a. So (124001, 2024001) and (2024001,
    // 124001) both give 1, and two iyd values match only when they are equal.
    if (a == b) return 1;
    std::int64_t aa = a;
    bool a_ok = Imcydok(a) == 0;
    if (!a_ok) {
        const std::int64_t a2 = static_cast<std::int64_t>(a) + 1900000;
        if (in_i32(a2) && Imcydok(static_cast<std::int32_t>(a2)) == 0) {
            if (b == a2) return 1;
            aa = a2;
            a_ok = true;
        }
    }
    if (Imcydok(b) < 0) {
        const std::int64_t b2 = static_cast<std::int64_t>(b) + 1900000;
        if (a_ok && aa == b2) return 1;
    }
    return 0;
}

std::int32_t Imcydtodow(std::int32_t date, std::int32_t& dow)
{
    std::int32_t cyd = 0;
    if (!accepted_cyd(date, cyd)) return -1;
    const chr::weekday wd{day_of_year(cyd / 1000, cyd % 1000)};
    dow = static_cast<std::int32_t>(wd.c_encoding());
    return 0;
}

std::int32_t Imcydtodmy(std::int32_t date, std::int32_t& day, std::int32_t& month, std::int32_t& year)
{
    std::int32_t cyd = 0;
    if (!accepted_cyd(date, cyd)) return -1;
    const chr::year_month_day ymd{day_of_year(cyd / 1000, cyd % 1000)};
    day = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
    month = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
    year = static_cast<int>(ymd.year());
    return 0;
}

std::int32_t Imdmytocyd(std::int32_t day, std::int32_t month, std::int32_t year, std::int32_t& cyd)
{
    if (year < 1970 || year > 2100) return -1;
    if (month < 1 || month > 12) return -2;
    if (day < 1 || day > length_of_month(month, year % 4 == 0)) return -3;
    // Normalised by the calendar: 29 February of a year that the Gregorian rule makes
    // common (2100) becomes 1 March.
    const chr::sys_days d = chr::sys_days{chr::year{year} / chr::month{static_cast<unsigned>(month)} / 1} +
                            chr::days{day - 1};
    cyd = cyd_of(d);
    return 0;
}

void calday(const std::int32_t& yyddd, std::int32_t& yy, std::int32_t& month, std::int32_t& day,
            std::span<char, 4> month_name)
{
    // These are cumulative day counts at the end of each month. The leap table is chosen whenever
    // the two-digit year is divisible by 4.
    static constexpr std::int32_t kCommon[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    static constexpr std::int32_t kLeap[12] = {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
    static constexpr const char* kNames[12] = {"JAN ", "FEB ", "MAR ", "APR ", "MAY ", "JUN ",
                                               "JUL ", "AUG ", "SEP ", "OCT ", "NOV ", "DEC "};
    yy = (yyddd / 1000) % 100;
    const std::int32_t ddd = yyddd % 1000;
    const std::int32_t* cum = (yy % 4 == 0) ? kLeap : kCommon;
    // m stops at the first month whose end reaches ddd, so 24060 gives FEB 29 and 23060 gives MAR
    // 1. A ddd past the table stays in December.
    std::int32_t m = 0;
    while (m < 11 && cum[m] < ddd) ++m;
    month = m + 1;
    day = ddd - (m == 0 ? 0 : cum[m - 1]);
    for (std::size_t i = 0; i < 4; ++i) month_name[i] = kNames[m][i];
}

std::int32_t julday(const std::int32_t& year, const std::int32_t& month, const std::int32_t& day, Now now)
{
    const auto bad = [&]() {
        char line[80];
        std::snprintf(line, sizeof line, " ERROR IN ARGUMENTS TO JULDAY %12d%12d%12d\n", year, month, day);
        std::ostream& os = hesk::units::stream(hesk::units::kStdout);
        os << line;
        os.flush();
        return 0;
    };
    // Month 0 means the day is a day of the year (up to 366); with a month, the day must be at
    // most 31. A refused argument prints the line and returns 0.
    if (year < 0 || month < 0 || month > 12 || day < 1 || day > 366 || (month != 0 && day > 31)) return bad();
    std::int32_t y = year;
    // Years below 100 are placed by nearcent within 50 years of the current year.
    if (y < 100) {
        std::int32_t cyd = 0;
        if (nearcent(y * 1000 + 1, cyd, now) < 0) return bad();
        y = cyd / 1000;
    }
    // q counts 400-year cycles and n counts four-year groups in the rest, with n/25 removing a
    // leap day for each century. For the year 2000, j = 730485 + 1721060 = 2451545, which is also
    // the result for 1 January 2000.
    const std::int32_t q = y / 400;
    const std::int32_t n = (y % 400) / 4;
    std::int32_t j = q * 146097 + n * 1461 + 1721060 - n / 25;
    std::int32_t extra = 1;
    // A group that starts on a century year has no leap day in that year, so one day is added back
    // and the years after it gain no extra day. For example, 2100 gives 2488069 + 1 = 2488070.
    if (n != 0 && n % 25 == 0) {
        extra = 0;
        j += 1;
    }
    const std::int32_t r = y - (400 * q + 4 * n);
    bool leap = true;
    // Past the group's first year, or in a non-leap century year, j moves past whole years and the
    // months count as common. For example, 2001 gives 2451545 + 1 + 365 = 2451911.
    if (r > 0 || (y % 100 == 0 && y % 400 != 0)) {
        j += extra + 365 * r;
        leap = false;
    }
    // For month 0 or 1 nothing is added, so DAY alone gives the offset into the year.
    for (std::int32_t m = 2; m <= month; ++m) j += length_of_month(m - 1, leap);
    return j + day - 1;
}

std::int32_t Imdaytimetosec64(std::int32_t date, std::int32_t hms, std::int64_t& seconds)
{
    std::int32_t cyd = 0;
    if (!accepted_cyd(date, cyd)) return -3;
    if (Imhmsok(hms) != 0) return -4;
    const std::int64_t year = cyd / 1000;
    const std::int64_t ddd = cyd % 1000;
    // These are the leap days of earlier years, one every fourth year from 1972, which is exact up
    // to 2100001. For example, 2000 gives 7, and 2000001 at 000000 gives 10957 days, or 946684800
    // s.
    const std::int64_t leap_days = year <= 1972 ? 0 : (year - 1973) / 4 + 1;
    seconds = ((year - 1970) * 365 + leap_days + ddd - 1) * kSecondsPerDay + time_seconds(hms);
    return 0;
}

std::int32_t Imdaytimetosec(std::int32_t date, std::int32_t hms, std::int32_t& seconds)
{
    std::int64_t s = 0;
    if (const std::int32_t status = Imdaytimetosec64(date, hms, s); status != 0) return status;
    // An instant the 32-bit count cannot hold is refused, not wrapped.
    if (!in_i32(s)) return -3;
    seconds = static_cast<std::int32_t>(s);
    return 0;
}

std::int32_t M0tmtocydhms(const std::tm& tm, std::int32_t& cyd, std::int32_t& hms)
{
    cyd = (tm.tm_year + 1900) * 1000 + tm.tm_yday + 1;
    hms = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
    return 0;
}

std::int32_t Imsectodaytime(std::int32_t seconds, std::int32_t& cyd, std::int32_t& hms)
{
    return seconds_to_daytime(seconds, cyd, hms) ? 0 : -1;
}

std::int32_t Imincday(std::int32_t date, std::int32_t days, std::int32_t& cyd)
{
    std::int32_t start = 0;
    if (!accepted_cyd(date, start)) return -1;
    std::int64_t s = 0;
    if (Imdaytimetosec64(start, 0, s) != 0) return -2;
    // The count runs from midnight of the start day in 64 bits. For example, 1970001 and -1 day
    // give 1969365, which within_increments allows although Imcydok refuses it.
    const std::int64_t t = s + static_cast<std::int64_t>(days) * kSecondsPerDay;
    std::int32_t hms = 0;
    if (!within_increments(t) || !seconds_to_daytime(t, cyd, hms)) return -3;
    return 0;
}

std::int32_t Iminctime(std::int32_t date, std::int32_t hms, std::int32_t inc, std::int32_t& cyd, std::int32_t& new_hms)
{
    std::int32_t start = 0;
    if (!accepted_cyd(date, start)) return -1;
    if (Imhmsok(hms) != 0) return -2;
    const std::int64_t a = std::llabs(static_cast<std::int64_t>(inc));
    // INC is a signed hhmmss step with unbounded hours; the minute and second digits of its
    // magnitude must each be at most 59.
    if ((a / 100) % 100 > 59 || a % 100 > 59) return -5;
    std::int64_t s = 0;
    if (Imdaytimetosec64(start, hms, s) != 0) return -3;
    // For example, -13000 is a step of -5400 s, so 2024001 at 000000 gives 2023365 at 223000.
    std::int64_t step = (a / 10000) * 3600 + ((a / 100) % 100) * 60 + a % 100;
    if (inc < 0) step = -step;
    const std::int64_t t = s + step;
    if (!within_increments(t) || !seconds_to_daytime(t, cyd, new_hms)) return -4;
    return 0;
}

std::int32_t Immstohms(double ms, std::int32_t& hms)
{
    if (!(ms >= 0.0 && ms <= 86400000.0)) return -1;
    // Milliseconds are truncated to whole seconds, so 3723500 gives 10203 and 86400000 gives
    // 240000; NaN fails the range test.
    const std::int64_t s = static_cast<std::int64_t>(ms) / 1000;
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s - 3600 * h) / 60;
    hms = static_cast<std::int32_t>(h * 10000 + m * 100 + (s - 3600 * h - 60 * m));
    return 0;
}

std::int32_t Imgetdaytime(std::int32_t& cyd, std::int32_t& hms, Now now)
{
    // A time of 0, whether supplied or read from the clock, gives -1.
    const std::time_t t = now ? static_cast<std::time_t>(*now) : std::time(nullptr);
    if (t == 0) return -1;
    return seconds_to_daytime(t, cyd, hms) ? 0 : -2;
}

std::int32_t Imgetday(std::int32_t& cyd, Now now)
{
    std::int32_t hms = 0;
    return Imgetdaytime(cyd, hms, now);
}

std::int32_t Imgettime(std::int32_t& hms, Now now)
{
    std::int32_t cyd = 0;
    return Imgetdaytime(cyd, hms, now);
}

// The status is dropped; on failure hms keeps the caller's value.
void gettim(std::int32_t& hms, Now now) { Imgettime(hms, now); }

void getday(std::int32_t& yyddd, Now now)
{
    std::int32_t cyd = 0;
    Imgetday(cyd, now);
    // cyd starts at 0, so a failed clock reading gives yyddd 0.
    yyddd = cyd % 100000;
}

// By-reference twins.
std::int32_t imcydok_(const std::int32_t& cyd) { return Imcydok(cyd); }
std::int32_t imhmsok_(const std::int32_t& hms) { return Imhmsok(hms); }
std::int32_t imistimeofday_(const std::int32_t& hms) { return ImIsTimeOfDay(hms); }
std::int32_t imcydtoyd_(const std::int32_t& cyd, std::int32_t& yd) { return Imcydtoyd(cyd, yd); }
std::int32_t imydtocyd_(const std::int32_t& yd, std::int32_t& cyd) { return Imydtocyd(yd, cyd); }
std::int32_t imiydtocyd_(const std::int32_t& iyd, std::int32_t& cyd) { return Imiydtocyd(iyd, cyd); }
std::int32_t imcydtoiyd_(const std::int32_t& cyd, std::int32_t& iyd) { return Imcydtoiyd(cyd, iyd); }
std::int32_t imsameiydcyd_(const std::int32_t& a, const std::int32_t& b) { return ImSameiydcyd(a, b); }
std::int32_t imcydtodow_(const std::int32_t& date, std::int32_t& dow) { return Imcydtodow(date, dow); }
std::int32_t imcydtodmy_(const std::int32_t& date, std::int32_t& day, std::int32_t& month, std::int32_t& year)
{
    return Imcydtodmy(date, day, month, year);
}
std::int32_t imdmytocyd_(const std::int32_t& day, const std::int32_t& month, const std::int32_t& year,
                         std::int32_t& cyd)
{
    return Imdmytocyd(day, month, year, cyd);
}
std::int32_t imdaytimetosec_(const std::int32_t& date, const std::int32_t& hms, std::int32_t& seconds)
{
    return Imdaytimetosec(date, hms, seconds);
}
std::int32_t imsectodaytime_(const std::int32_t& seconds, std::int32_t& cyd, std::int32_t& hms)
{
    return Imsectodaytime(seconds, cyd, hms);
}
std::int32_t imincday_(const std::int32_t& date, const std::int32_t& days, std::int32_t& cyd)
{
    return Imincday(date, days, cyd);
}
std::int32_t iminctime_(const std::int32_t& date, const std::int32_t& hms, const std::int32_t& inc, std::int32_t& cyd,
                        std::int32_t& new_hms)
{
    return Iminctime(date, hms, inc, cyd, new_hms);
}
std::int32_t immstohms_(const double& ms, std::int32_t& hms) { return Immstohms(ms, hms); }
std::int32_t imgetdaytime_(std::int32_t& cyd, std::int32_t& hms, Now now) { return Imgetdaytime(cyd, hms, now); }
std::int32_t imgetday_(std::int32_t& cyd, Now now) { return Imgetday(cyd, now); }

std::int32_t nearcent(const std::int32_t& yyddd, std::int32_t& ccyyddd, Now now)
{
    const std::int32_t yy = yyddd / 1000;
    const std::int32_t ddd = yyddd % 1000;
    std::int32_t today = 0;
    imgetday_(today, now);
    const std::int32_t this_year = today / 1000;
    const std::int32_t century = today / 100000;
    // The candidates are (century - 1) × 100 + yy, then one and two centuries later, and the first
    // within 50 years of this year wins. With 2024 as this year, 99 gives 1999, 74 gives 1974 (a
    // gap of exactly 50 is accepted), and 70 gives 2070.
    for (std::int32_t k = 0; k < 3; ++k) {
        const std::int64_t candidate = static_cast<std::int64_t>(century - 1) * 100 + yy + 100 * k;
        if (std::llabs(candidate - this_year) <= 50) {
            ccyyddd = static_cast<std::int32_t>(candidate * 1000 + ddd);
            return 0;
        }
    }
    // For a yy from 0 to 99, one of the three candidates always lies within 50 years, so this line
    // is reached only for a yy outside that range.
    ImMessages::Imprintf("No ccyyddd found for yyddd %12d\n", yyddd);
    return -1;
}

}  // namespace ImDateTime
