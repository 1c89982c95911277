/*
 * Converts between calendar date-times and Julian days, reads the wall clock, and reads and writes
 * ISO 8601 texts. date_to_jd gives the Julian day of a DateTime's UTC instant, and jd_to_date
 * reverses it. time_difference subtracts two such days, and elapsed_time chains it with get_time
 * to time intervals. parse_isodate scans runs of digits with number_strlen and digits_at, and
 * hands ordinal dates to day_number_to_date. write_isodate joins datestr and timestr with a zone.
 */
#include "common/HeskDateTime.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "common/HeskFormat.hpp"

namespace HeskDateTime {

namespace {

// Month lengths and days before each month for a common year; February's 29th day is added by the
// callers in leap years.
constexpr std::int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Julian day at which the Gregorian calendar takes over.
constexpr double kGregorianJd = 2299161.0;

// Whole number to a 32-bit field: saturates at the limits, 0 for not-a-number,
// so a wild Julian day gives wild fields rather than undefined behaviour.
std::int32_t to_field(double v)
{
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

}  // namespace

bool is_leap_year(std::int32_t year)
{
    // For example, 1900 is not a leap year and 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t day_of_year_int(std::int32_t year, std::int32_t month, std::int32_t day)
{
    // The day is added as given, so 2023-02-31 yields 62.
    if (year <= 0 || month < 1 || month > 12) return -1;
    // For 2024-03-05: 59 + 5 = 64, then one more for the leap day gives 65.
    std::int32_t n = kDaysBeforeMonth[month - 1] + day;
    if (month > 2 && is_leap_year(year)) n += 1;
    return n;
}

std::int32_t day_of_year_struct(const DateTime& dt)
{
    return day_of_year_int(dt.year, dt.month, dt.day);
}

void day_number_to_date(std::int32_t year, std::int32_t day_of_year, std::int32_t& month,
                        std::int32_t& day)
{
    month = 1;
    day = day_of_year;
    // Subtracts month lengths until the day fits. For day 60 of 2024, January leaves 29, which
    // fits February's 29, giving February 29.
    while (month <= 12) {
        std::int32_t len = kDaysInMonth[month - 1];
        if (month == 2 && is_leap_year(year)) len = 29;
        if (day <= len) break;
        day -= len;
        ++month;
    }
}

double unix_to_jd(std::int64_t seconds)
{
    // 2440587.5 is the Julian day of the Unix epoch, 1970-01-01 00:00 UTC.
    return static_cast<double>(seconds) / 86400.0 + 2440587.5;
}

double date_to_jd(const DateTime& dt)
{
    std::int64_t y = dt.year;
    std::int64_t m = dt.month;
    // January and February count as months 13 and 14 of the previous year, so the leap day ends
    // the counted year. The extra 1 suits the 30.6001 month term.
    if (m > 2) {
        m = m + 1;
    } else {
        y = y - 1;
        m = m + 13;
    }
    // Negative years are moved up by one before the year term is computed.
    if (y < 0) y = y + 1;
    // Near 2.4 million a float's step is a quarter day, so the whole days and the half of the
    // 1720994.5 offset stay exact.
    const float fy = static_cast<float>(y);

    // Calendar part in single precision, in the order of the algorithm.
    float jd = std::floor(365.25f * fy) + std::floor(30.6001f * static_cast<float>(m));
    jd = jd + static_cast<float>(dt.day);
    jd = jd + 1720994.5f;
    // Dates after the changeover get the Gregorian century correction. For 2000-01-01, fy is 1999
    // and m is 14. The calendar part is 730134 + 428 + 1 + 1720994.5 = 2451557.5. With a = 19 the
    // correction is 2 - 19 + 4, which gives 2451544.5.
    if (jd > static_cast<float>(kGregorianJd)) {
        const float a = std::floor(0.01f * fy);
        jd = jd + 2.0f - a + std::floor(0.25f * a);
    }

    // Seconds of the day (UTC) summed in single precision.
    float s = 3600.0f * static_cast<float>(dt.hour);
    s = s + 60.0f * static_cast<float>(dt.minute);
    s = s + static_cast<float>(dt.seconds);
    s = s + 0.001f * static_cast<float>(dt.sec1000);
    // Subtracting the offset turns local time into UTC. At 12:00 with utc_offset 60 this leaves
    // 39600 s, that is 11:00 UTC. The sum may fall below zero or pass a day, and then it moves the
    // day number.
    s = s - 60.0f * static_cast<float>(dt.utc_offset);

    // The time of day is added as a fraction of 86400 seconds.
    return static_cast<double>(jd) + static_cast<double>(s) / 86400.0;
}

DateTime jd_to_date(double jd)
{
    DateTime dt;
    // Julian days begin at noon, so adding 0.5 gives a day number z that starts at midnight and a
    // fraction f of the day.
    const double z = std::floor(jd + 0.5);
    const double f = jd + 0.5 - z;
    double a = z;
    // The calendar is chosen by the day number Z, so the first Gregorian day
    // (1582-10-15) is Gregorian from its midnight on, not only from its noon.
    if (z >= kGregorianJd) {
        // alpha counts the century days the Gregorian calendar drops. Only three in four of them
        // are dropped, because years divisible by 400 keep theirs.
        const double alpha = std::floor((z - 1867216.25) / 36524.25);
        a = z + 1.0 + alpha - std::floor(alpha / 4.0);
    }
    const double b = a + 1524.0;
    const double c = std::floor((b - 122.1) / 365.25);
    const double d = std::floor(365.25 * c);
    const double e = std::floor((b - d) / 30.6001);

    // Traced for jd 2451544.5: z = 2451545, alpha = 15, a = 2451558, b = 2453082, c = 6715, d =
    // 2452653 and e = 14. This gives day 1, month 1 and year 2000.
    dt.day = to_field(b - d - std::floor(30.6001 * e));
    dt.month = to_field(e < 14.0 ? e - 1.0 : e - 13.0);
    dt.year = to_field(dt.month > 2 ? c - 4716.0 : c - 4715.0);

    // Time of day, each field truncated.
    const double hours = 24.0 * f;
    const double h = std::floor(hours);
    const double minutes = 60.0 * (hours - h);
    const double mi = std::floor(minutes);
    const double secs = 60.0 * (minutes - mi);
    const double se = std::floor(secs);
    dt.hour = to_field(h);
    dt.minute = to_field(mi);
    dt.seconds = to_field(se);
    dt.sec1000 = to_field(std::floor(1000.0 * (secs - se)));
    dt.utc_offset = 0;
    return dt;
}

void get_time(DateTime& dt)
{
    // gettimeofday supplies the milliseconds. localtime_r splits the seconds into local fields,
    // and tm_gmtoff, in seconds east of UTC, becomes minutes.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const std::time_t now = tv.tv_sec;
    std::tm local{};
    localtime_r(&now, &local);
    dt.year = local.tm_year + 1900;
    dt.month = local.tm_mon + 1;
    dt.day = local.tm_mday;
    dt.utc_offset = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    dt.hour = local.tm_hour;
    dt.minute = local.tm_min;
    dt.seconds = local.tm_sec;
    dt.sec1000 = static_cast<std::int32_t>(tv.tv_usec / 1000);
}

double time_difference(const DateTime& a, const DateTime& b)
{
    // Positive when b is later than a. Each offset is removed first, so date-times in different
    // zones compare correctly.
    return (date_to_jd(b) - date_to_jd(a)) * 86400.0;
}

double elapsed_time(DateTime& t)
{
    // The copy keeps the fields that get_time does not set, such as daynum. Storing now in t makes
    // each call time the interval since the previous one.
    DateTime now = t;
    get_time(now);
    const double secs = time_difference(t, now);
    t = now;
    return secs;
}

std::string datestr(const DateTime& dt)
{
    using hesk::fmt::I;
    return I(dt.year, 4, 4) + "-" + I(dt.month, 2, 2) + "-" + I(dt.day, 2, 2);
}

std::string timestr(const DateTime& dt)
{
    using hesk::fmt::I;
    return I(dt.hour, 2, 2) + ":" + I(dt.minute, 2, 2) + ":" + I(dt.seconds, 2, 2);
}

std::int32_t number_strlen(std::string_view text, char& next)
{
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    // A blank in place of the end of the text lets callers test the separator without reading past
    // the end.
    next = n < text.size() ? text[n] : ' ';
    return static_cast<std::int32_t>(n);
}

namespace {

// Decimal value of a run of digits (callers pass at most nine).
std::int32_t digits_value(std::string_view s)
{
    std::int32_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Number of leading digits of the text from pos (0 past its end), and the character after them.
std::int32_t digits_at(std::string_view s, std::size_t pos, char& next)
{
    // A position past the end counts as no digits, so the format checks fail instead of reading
    // out of range.
    if (pos >= s.size()) {
        next = ' ';
        return 0;
    }
    return number_strlen(s.substr(pos), next);
}

}  // namespace

DateTime parse_isodate(std::string_view text, std::int32_t* status)
{
    DateTime dt;
    dt.year = 1900;
    dt.month = 1;
    dt.day = 1;
    dt.daynum = 1;
    std::int32_t stat_dummy = 0;
    // A missing status is redirected to a local, so every failure path can write stat
    // unconditionally.
    std::int32_t& stat = status ? *status : stat_dummy;
    stat = 0;

    // Leading non-digits are skipped and trailing blanks trimmed. The trimmed text starts with a
    // digit, so last is never npos.
    const std::size_t first = text.find_first_of("0123456789");
    if (first == std::string_view::npos) {
        stat = -1;
        return dt;
    }
    std::string_view s = text.substr(first);
    const std::size_t last = s.find_last_not_of(' ');
    s = s.substr(0, last + 1);

    // substr clamps the length at the end of the text, so a short tail reads fewer digits.
    auto num = [&](std::size_t pos, std::size_t len) { return digits_value(s.substr(pos, len)); };

    // Date.
    char c = ' ';
    const std::int32_t n = number_strlen(s, c);
    std::size_t pos = 0;  // first character after the date
    // Extended forms: YYYY-MM-DD or YYYY/MM/DD, where the second separator must match the first,
    // then YYYY-MM and the ordinal YYYY-DDD.
    if (n == 4 && (c == '-' || c == '/')) {
        char c2 = ' ';
        const std::int32_t p = digits_at(s, 5, c2);
        if (p == 2 && c2 == c) {
            char c3 = ' ';
            if (digits_at(s, 8, c3) != 2) {
                stat = -1;
                return dt;
            }
            dt.year = num(0, 4);
            dt.month = num(5, 2);
            dt.day = num(8, 2);
            pos = 10;
        } else if (p == 2) {
            dt.year = num(0, 4);
            dt.month = num(5, 2);
            pos = 7;
        } else if (p == 3) {
            dt.year = num(0, 4);
            day_number_to_date(dt.year, num(5, 3), dt.month, dt.day);
            pos = 8;
        } else {
            stat = -1;
            return dt;
        }
    } else if (n == 8) {
        dt.year = num(0, 4);
        dt.month = num(4, 2);
        dt.day = num(6, 2);
        pos = 8;
    } else if (n == 7) {
        dt.year = num(0, 4);
        day_number_to_date(dt.year, num(4, 3), dt.month, dt.day);
        pos = 7;
    } else if (n == 4) {
        dt.year = num(0, 4);
        pos = 4;
    } else {
        stat = -1;
        return dt;
    }

    // Time.
    if (pos >= s.size()) return dt;
    // A date followed by anything other than a blank or T ends the reading with status 0.
    if (s[pos] != ' ' && s[pos] != 'T') return dt;
    pos += 1;
    const std::int32_t tn = digits_at(s, pos, c);
    int components = 0;
    // Extended hh:mm or hh:mm:ss, or basic hh, hhmm or hhmmss. components records how many fields
    // were given, so that a fraction applies to the last of them.
    if (tn == 2 && c == ':') {
        char c2 = ' ';
        if (digits_at(s, pos + 3, c2) != 2) {
            stat = -1;
            return dt;
        }
        if (c2 == ':') {
            char c3 = ' ';
            if (digits_at(s, pos + 6, c3) != 2) {
                stat = -1;
                return dt;
            }
            dt.hour = num(pos, 2);
            dt.minute = num(pos + 3, 2);
            dt.seconds = num(pos + 6, 2);
            components = 3;
            pos += 8;
        } else {
            dt.hour = num(pos, 2);
            dt.minute = num(pos + 3, 2);
            components = 2;
            pos += 5;
        }
    } else if (tn == 2 || tn == 4 || tn == 6) {
        dt.hour = num(pos, 2);
        if (tn >= 4) dt.minute = num(pos + 2, 2);
        if (tn == 6) dt.seconds = num(pos + 4, 2);
        components = tn / 2;
        pos += static_cast<std::size_t>(tn);
    } else {
        stat = -1;
        return dt;
    }

    // Decimal fraction of the last component given.
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        pos += 1;
        const std::int32_t d = digits_at(s, pos, c);
        // Only the first nine digits carry weight; further digits are passed over.
        const std::int32_t used = d < 9 ? d : 9;
        float scale = 1.0f;
        for (std::int32_t k = 0; k < used; ++k) scale *= 10.0f;
        const float f = static_cast<float>(num(pos, static_cast<std::size_t>(used))) / scale;
        pos += static_cast<std::size_t>(d);
        if (components == 1) {
            const float m = 60.0f * f;
            dt.minute = static_cast<std::int32_t>(m);
            const float sec = 60.0f * (m - static_cast<float>(dt.minute));
            dt.seconds = static_cast<std::int32_t>(sec);
            dt.sec1000 = static_cast<std::int32_t>(1000.0f * (sec - static_cast<float>(dt.seconds)));
        } else if (components == 2) {
            const float sec = 60.0f * f;
            dt.seconds = static_cast<std::int32_t>(sec);
            dt.sec1000 = static_cast<std::int32_t>(1000.0f * (sec - static_cast<float>(dt.seconds)));
        } else {
            dt.sec1000 = static_cast<std::int32_t>(1000.0f * f);
        }
    }

    // Zone.
    if (pos >= s.size()) return dt;
    // Only Z, ±hh, ±hh:mm and ±hhmm are read. Any other character ends the text with the offset
    // unchanged and status 0.
    if (s[pos] == 'Z') {
        dt.utc_offset = 0;
    } else if (s[pos] == '+' || s[pos] == '-') {
        const std::int32_t sign = s[pos] == '+' ? 1 : -1;
        pos += 1;
        const std::int32_t zn = digits_at(s, pos, c);
        std::int32_t hh = 0, mm = 0;
        if (zn == 2 && c == ':') {
            char c2 = ' ';
            if (digits_at(s, pos + 3, c2) != 2) {
                stat = -1;
                return dt;
            }
            hh = num(pos, 2);
            mm = num(pos + 3, 2);
        } else if (zn == 2) {
            hh = num(pos, 2);
        } else if (zn == 4) {
            hh = num(pos, 2);
            mm = num(pos + 2, 2);
        } else {
            stat = -1;
            return dt;
        }
        // "-05:30" gives -(60·5 + 30) = -330 minutes.
        dt.utc_offset = sign * (60 * hh + mm);
    }
    return dt;
}

void write_isodate(const DateTime& dt, std::string& text, std::size_t length)
{
    using hesk::fmt::I;
    // 19 characters for the date and time plus a five-character zone make the 24 of the default
    // length. resize cuts the text or pads it with blanks to the caller's length.
    std::string out = datestr(dt) + " " + timestr(dt);
    if (dt.utc_offset == 0) {
        out += "Z    ";
    } else {
        // The absolute value is taken in 64 bits, so even the most negative offset does not
        // overflow. An offset of -330 is written "-0530".
        const std::int64_t a = std::abs(static_cast<std::int64_t>(dt.utc_offset));
        out += dt.utc_offset < 0 ? "-" : "+";
        out += I(a / 60, 2, 2) + I(a % 60, 2, 2);
    }
    out.resize(length, ' ');
    text = std::move(out);
}

}  // namespace HeskDateTime
