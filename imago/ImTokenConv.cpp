/*
 * Reads the first blank-delimited word of a text as a hexadecimal number, a double, a 32-bit
 * integer, a time, an angle or a date. Each parser returns a code whose hundreds name the scheme
 * (100 integer, 200 double, 300 date, 400 and 450 time), with a negative code for a failure. Each
 * public Imstrto function reports a null output as a parameter error, zeroes the output, extracts
 * the word with token_of and hands it to an internal parser. The parsers call each other: integer
 * falls back to dbl, dbl sends '$' words to hex, and dhr and ihr choose between dbl and hms by the
 * presence of a colon. with moves a code into another scheme, and the trailing-underscore forms
 * trim blank-padded fields and, for doubles, turn NaN into an error.
 */
#include "imago/ImTokenConv.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "imago/ImMessages.hpp"

namespace ImTokenConv {

namespace {

constexpr std::string_view kModule = "convert";
constexpr std::int64_t kInt32Max = 2147483647;
constexpr std::int64_t kInt32Min = -2147483648LL;

// Uses the same rule as M0strtoken: "  12 34" gives "12".
std::string token_of(const char* text)
{
    std::string_view s = text != nullptr ? std::string_view(text) : std::string_view();
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    std::size_t e = b;
    while (e < s.size() && s[e] != ' ') ++e;
    return std::string(s.substr(b, e - b));
}

std::int32_t missing(const char* what, const char* text)
{
    return ImMessages::report_parameter(kModule, std::string(what) + (text != nullptr ? text : ""));
}

// The current UTC calendar: year, month (1..12), day of month, day of year, h, m, s.
struct Clock {
    int year, month, mday, yday, hour, minute, second;
};

// When now holds a time, it is used instead of the current clock; the month and day of year are
// made 1-based.
Clock clock_of(Now now)
{
    const std::time_t t = now ? static_cast<std::time_t>(*now) : std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return Clock{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_yday + 1, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Moves a code's magnitude and keeps its sign: with(200, 250) is 450, and with(-201, 250) is -451.
std::int32_t with(std::int32_t code, std::int32_t shift) { return code >= 0 ? code + shift : code - shift; }

int days_in_month(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; every caller passes a month already checked or taken from the clock.
    return month == 2 && Imisleap(year) ? 29 : kDays[month - 1];
}

// Picks the one of three centuries that puts the year within 50 of the current year: in 2024, 80
// gives 1980 and 70 gives 2070.
int century_window(int two_digit, int current)
{
    const int c = current / 100 * 100;
    for (const int year : {c - 100 + two_digit, c + two_digit, c + 100 + two_digit})
        if (year >= current - 50 && year <= current + 50) return year;
    return c + two_digit;
}

// Gives 10 on success, -11 when the text is not entirely hexadecimal, and -13 when the value
// leaves the 32-bit range.
std::int32_t hex(const std::string& token, std::int32_t& value)
{
    std::string t = token;
    if (!t.empty() && t[0] == '$') t.erase(0, 1);
    if (t.empty()) return -11;
    errno = 0;
    char* end = nullptr;
    const unsigned long long r = std::strtoull(t.c_str(), &end, 16);
    // strtoull also accepts leading white space, a sign and a 0x prefix; it must consume the whole
    // rest of the word.
    if (end == t.c_str() || *end != '\0') return -11;
    std::size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    // strtoull negates the value of a '-' word, so the sign is found here and the magnitude is
    // recovered below as 0 - r.
    const bool negative = i < t.size() && t[i] == '-';
    if (errno == ERANGE) return -13;
    if (negative) {
        const unsigned long long magnitude = 0ULL - r;
        // A magnitude of 0x80000000 is allowed only when negative: "-80000000" gives -2147483648,
        // while "80000000" gives -13.
        if (magnitude > 0x80000000ULL) return -13;
        value = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    } else {
        if (r > 0x7FFFFFFFULL) return -13;
        value = static_cast<std::int32_t>(r);
    }
    return 10;
}

std::int32_t dbl(const std::string& token, double& value)
{
    if (token.empty()) return -209;
    // A '$' word is parsed as hexadecimal and its codes move into the double scheme: 10 becomes
    // 210 and -13 becomes -213.
    if (token[0] == '$') {
        std::int32_t v = 0;
        const std::int32_t code = hex(token, v);
        if (code >= 0) value = v;
        return with(code, 200);
    }
    std::string t = token;
    // The first D or d becomes an exponent mark, so "1.5D3" reads as 1500.
    if (const std::size_t d = t.find_first_of("Dd"); d != std::string::npos) t[d] = 'e';
    char* end = nullptr;
    const double r = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return -201;
    // An overflow or an "inf" word gives -203; a NaN is accepted here and is refused only by
    // nan_check.
    if (std::isinf(r)) return -203;
    value = r;
    return 200;
}

std::int32_t integer(const std::string& token, std::int32_t& value)
{
    if (token.empty()) return -109;
    errno = 0;
    char* end = nullptr;
    const long long r = std::strtoll(token.c_str(), &end, 10);
    if (end != token.c_str() && *end == '\0') {
        // A decimal word outside the 32-bit range gives -103.
        if (errno == ERANGE || r < kInt32Min || r > kInt32Max) return -103;
        value = static_cast<std::int32_t>(r);
        return 100;
    }
    double d = 0.0;
    // Other words go through dbl, and its codes shift down by 100: 200 becomes 100, 210 becomes
    // 110, and -201 becomes -101.
    const std::int32_t code = with(dbl(token, d), -100);
    if (code < 0) return code;
    // The negated form of this test also catches NaN.
    if (!(d >= static_cast<double>(kInt32Min) && d <= static_cast<double>(kInt32Max))) return -(code + 3);
    const double rounded = std::round(d);
    value = static_cast<std::int32_t>(rounded);
    // A fractional value is still stored rounded, away from zero at halves: "2.5" stores 3 and
    // returns -102.
    return rounded == d ? code : -(code + 2);
}

// Hours (degrees), minutes and seconds of a token; code of the time scheme.
std::int32_t hms(const std::string& token, std::int64_t parts[3], Now now)
{
    std::size_t p = 0;
    std::int64_t sign = 1;
    // The sign applies to every part: "-1:30:15" gives -1, -30 and -15.
    if (p < token.size() && (token[p] == '+' || token[p] == '-')) sign = token[p++] == '-' ? -1 : 1;
    if (p >= token.size()) return -409;
    const std::string rest = token.substr(p);
    // A lone colon reads the current UTC time and gives 410.
    if (rest == ":") {
        const Clock c = clock_of(now);
        parts[0] = sign * c.hour;
        parts[1] = sign * c.minute;
        parts[2] = sign * c.second;
        return 410;
    }
    // Without a colon every digit goes into the hours field, so "1230" means 1230 hours; empty
    // fields count as 0, so "12::" gives 12, 0 and 0.
    const bool separated = rest.find(':') != std::string::npos;
    // One more unit is allowed for a negative value so that it can reach the 32-bit minimum.
    const std::int64_t limit = sign < 0 ? 2147483648LL : 2147483647LL;
    std::int64_t fields[3] = {0, 0, 0};
    int k = 0;
    for (const char c : rest) {
        if (separated && c == ':') {
            if (++k > 2) return -401;
            continue;
        }
        // A non-digit gives -421, -431 or -441 for the hours, minutes or seconds field, and an
        // overflow gives -423, -433 or -443.
        if (!std::isdigit(static_cast<unsigned char>(c))) return -(401 + 10 * (k + 2));
        fields[k] = fields[k] * 10 + (c - '0');
        if (fields[k] > limit) return -(403 + 10 * (k + 2));
    }
    // The parts are written before the minute and second limits are checked, so the -433 and -443
    // failures still leave values behind.
    for (int i = 0; i < 3; ++i) parts[i] = sign * fields[i];
    if (fields[1] > 59) return -433;
    if (fields[2] > 59) return -443;
    return 400;
}

bool has_colon(const std::string& token) { return token.find(':') != std::string::npos; }

std::int32_t dhr(const std::string& token, double& value, Now now)
{
    if (!has_colon(token)) {
        // Hexadecimal is refused for hours, with -451.
        if (!token.empty() && token[0] == '$') return -451;
        double d = 0.0;
        const std::int32_t code = dbl(token, d);
        if (code >= 0) value = d;
        // The dbl codes shift up by 250: 200 becomes 450, and -209 for an empty word becomes -459.
        return with(code, 250);
    }
    std::int64_t parts[3] = {0, 0, 0};
    const std::int32_t code = hms(token, parts, now);
    if (code >= 0)
        value = static_cast<double>(parts[0]) + (60.0 * static_cast<double>(parts[1]) + static_cast<double>(parts[2])) / 3600.0;
    // The hms codes shift by 50: 400 becomes 450, 410 becomes 460, and -421 becomes -471.
    return with(code, 50);
}

std::int32_t ihr(const std::string& token, std::int32_t& value, Now now)
{
    if (!has_colon(token)) {
        if (!token.empty() && token[0] == '$') return -401;
        double d = 0.0;
        const std::int32_t code = dbl(token, d);
        // A failed dbl code shifts by 200, so -201 becomes -401.
        if (code < 0) return with(code, 200);
        std::int32_t packed = 0;
        // Decimal hours that cannot pack into hhmmss give -403; on success 200 becomes 400.
        if (Imdhrtoihr(packed, d) != 0) return -403;
        value = packed;
        return with(code, 200);
    }
    std::int64_t parts[3] = {0, 0, 0};
    const std::int32_t code = hms(token, parts, now);
    if (code < 0) return code;
    std::int32_t packed = 0;
    // The hours are checked before narrowing because hms allows a magnitude of up to 2147483648;
    // Imhmstoihr then packs "12:34:56" as 123456.
    if (parts[0] < kInt32Min || parts[0] > kInt32Max ||
        Imhmstoihr(static_cast<std::int32_t>(parts[0]), static_cast<std::int32_t>(parts[1]),
                   static_cast<std::int32_t>(parts[2]), packed) != 0)
        return -403;
    value = packed;
    return code;
}

// One field of a date in separator form.
struct DateField {
    // Whether the field holds any characters; the other flags matter only when it does.
    bool present = false;
    bool valid = true;
    // Cleared once the number passes 2147483, which keeps year * 1000 plus a day count within 32
    // bits.
    bool in_limits = true;
    std::int64_t value = 0;
    // The character count, used to tell a two-digit year from a full one.
    std::size_t digits = 0;
};

DateField date_field(std::string_view f)
{
    DateField d;
    d.present = !f.empty();
    d.digits = f.size();
    for (const char c : f) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            d.valid = false;
            return d;
        }
        if (d.in_limits) d.value = d.value * 10 + (c - '0');
        if (d.value > 2147483) d.in_limits = false;
    }
    return d;
}

// A month name matches when it is a prefix of one of these, at least three letters long.
constexpr std::string_view kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                          "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

std::int32_t iyd(const std::string& token, std::int32_t& value, Now now)
{
    std::size_t p = 0;
    std::int64_t sign = 1;
    if (p < token.size() && (token[p] == '+' || token[p] == '-')) sign = token[p++] == '-' ? -1 : 1;
    // An empty word or a sign alone gives -309.
    if (p >= token.size()) return -309;
    const std::string rest = token.substr(p);
    const std::size_t first_sep = rest.find_first_of("/-");
    if (first_sep == std::string::npos) {
        std::int32_t n = 0;
        // Only a plain decimal word of at most seven digits is accepted; "12.0", hexadecimal and
        // longer words give -301.
        if (integer(rest, n) != 100 || rest.size() > 7) return -301;
        std::int64_t result = 0;
        // Seven digits read as yyyyddd.
        if (rest.size() == 7) {
            result = n;
        } else if (rest.size() >= 4 && rest.size() <= 5) {
            result = static_cast<std::int64_t>(century_window(n / 1000, clock_of(now).year)) * 1000 + n % 1000;
        } else if (rest.size() <= 3) {
            result = static_cast<std::int64_t>(clock_of(now).year) * 1000 + n;
        }
        const std::int64_t day = result % 1000;
        const auto year = static_cast<std::int32_t>(result / 1000);
        // Day 366 is accepted only in a leap year; anything else out of range gives -363.
        if (day < 1 || day > (Imisleap(year) ? 366 : 365)) return -363;
        value = static_cast<std::int32_t>(result * sign);
        return 300;
    }
    // Only the first separator found, '/' or '-', splits the fields; the other one then counts as
    // a non-digit.
    const char sep = rest[first_sep];
    const Clock now_c = clock_of(now);
    // A lone separator gives today's UTC date with code 310.
    if (rest.size() == 1) {
        value = static_cast<std::int32_t>(sign * (static_cast<std::int64_t>(now_c.year) * 1000 + now_c.yday));
        return 310;
    }
    std::string_view fields[3];
    int count = 0;
    {
        std::size_t start = 0;
        for (;;) {
            const std::size_t s = rest.find(sep, start);
            // A fourth field gives -301.
            if (count == 3) return -301;
            fields[count++] = std::string_view(rest).substr(start, s == std::string::npos ? std::string::npos : s - start);
            if (s == std::string::npos) break;
            start = s + 1;
        }
    }
    int month_by_name = 0;
    if (count >= 2 && !fields[1].empty() && std::isalpha(static_cast<unsigned char>(fields[1][0]))) {
        std::size_t n = 0;
        while (n < fields[1].size() && fields[1][n] != ' ' && std::isalpha(static_cast<unsigned char>(fields[1][n]))) ++n;
        // The name must be 3 to 9 letters and fill the whole field, or the code is -331.
        if (n < 3 || n > 9 || n != fields[1].size()) return -331;
        // The first month in calendar order whose name starts with the letters wins: "MAR" gives
        // 3, and "JU" is too short.
        for (int m = 0; m < 12 && month_by_name == 0; ++m) {
            if (n > kMonths[m].size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < n; ++i)
                if (std::toupper(static_cast<unsigned char>(fields[1][i])) != kMonths[m][i]) same = false;
            if (same) month_by_name = m + 1;
        }
        if (month_by_name == 0) return -331;
    }
    DateField year_f, month_f, day_f;
    const DateField none;
    // With a month name the order is day, month, year, as in "15-MAR-24"; the year may be omitted.
    if (month_by_name != 0) {
        day_f = date_field(fields[0]);
        year_f = count >= 3 ? date_field(fields[2]) : none;
    } else if (count >= 2 && !fields[1].empty() && count == 3) {
        year_f = date_field(fields[0]);
        month_f = date_field(fields[1]);
        day_f = date_field(fields[2]);
    } else if (count == 2 && !fields[1].empty()) {
        month_f = date_field(fields[0]);
        day_f = date_field(fields[1]);
    } else {
        // An empty middle field leaves only a day: "5/" or "5//" give day 5, and "//5" takes the
        // day from the third field.
        if (!fields[0].empty()) {
            if (count == 3 && !fields[2].empty()) return -301;
            day_f = date_field(fields[0]);
        } else {
            day_f = count == 3 ? date_field(fields[2]) : none;
        }
    }
    // A missing year or month takes the current UTC one.
    std::int64_t year = now_c.year;
    if (year_f.present) {
        if (!year_f.valid) return -321;
        if (!year_f.in_limits) return -323;
        // At most two digits are windowed like yyddd years; longer years are taken as written.
        year = year_f.digits <= 2 ? century_window(static_cast<int>(year_f.value), now_c.year) : year_f.value;
    }
    std::int64_t month = now_c.month;
    if (month_by_name != 0) {
        month = month_by_name;
    } else if (month_f.present) {
        if (!month_f.valid) return -341;
        if (!month_f.in_limits || month_f.value < 1 || month_f.value > 12) return -343;
        month = month_f.value;
    }
    // A missing or non-numeric day gives -351, and a day beyond its month gives -353.
    if (!day_f.present || !day_f.valid) return -351;
    const auto y32 = static_cast<int>(year);
    if (!day_f.in_limits || day_f.value < 1 || day_f.value > days_in_month(y32, static_cast<int>(month))) return -353;
    std::int64_t yday = day_f.value;
    // "2024/03/01" gives 31 + 29 + 1 = 61 and so 2024061.
    for (int m = 1; m < month; ++m) yday += days_in_month(y32, m);
    ImMessages::Imdprintf("tm_year3 %d\n", static_cast<int>(year - 1900));
    // The sign applies to the whole packed date, so "-2024/03/01" gives -2024061.
    const std::int64_t result = (year * 1000 + yday) * sign;
    if (result < kInt32Min || result > kInt32Max) return -323;
    value = static_cast<std::int32_t>(result);
    return 300;
}

std::string field_text(std::string_view f)
{
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    return std::string(f);
}

// A NaN that parsed successfully becomes -(code + 3): 200 becomes -203.
std::int32_t nan_check(std::int32_t code, double value) { return (code >= 0 && std::isnan(value)) ? -(code + 3) : code; }

}  // namespace

std::int32_t Imstrtohex(const char* text, std::int32_t* value)
{
    // With no place to store a value, the parameter error is reported and its code returned.
    if (value == nullptr) return missing("missing int *value - can't get hex value for token = ", text);
    *value = 0;
    const std::string t = token_of(text);
    // A text with no word gives -19 before any parsing.
    if (t.empty()) return -19;
    return hex(t, *value);
}

std::int32_t Imstrtodbl(const char* text, double* value)
{
    if (value == nullptr) return missing("missing double *value - can't get value for token = ", text);
    *value = 0.0;
    return dbl(token_of(text), *value);
}

std::int32_t Imstrtoint(const char* text, std::int32_t* value)
{
    if (value == nullptr) return missing("missing int *value - can't get value for token = ", text);
    *value = 0;
    return integer(token_of(text), *value);
}

std::int32_t Imstrtohms(const char* text, std::int32_t* hours, std::int32_t* minutes, std::int32_t* seconds, Now now)
{
    if (hours == nullptr || minutes == nullptr || seconds == nullptr)
        return missing("missing int* parm - can't get time for token = ", text);
    *hours = *minutes = *seconds = 0;
    std::int64_t parts[3] = {0, 0, 0};
    // All three outputs are copied even on failure, so a -433 or -443 still leaves the parsed
    // parts.
    const std::int32_t code = hms(token_of(text), parts, now);
    *hours = static_cast<std::int32_t>(parts[0]);
    *minutes = static_cast<std::int32_t>(parts[1]);
    *seconds = static_cast<std::int32_t>(parts[2]);
    return code;
}

std::int32_t Imstrtodhr(const char* text, double* hours, Now now)
{
    if (hours == nullptr) return missing("missing double* parm - can't get time for token = ", text);
    *hours = 0.0;
    return dhr(token_of(text), *hours, now);
}

std::int32_t Imstrtoihr(const char* text, std::int32_t* hhmmss, Now now)
{
    if (hhmmss == nullptr) return missing("missing int *ihr - can't get time for token = ", text);
    *hhmmss = 0;
    return ihr(token_of(text), *hhmmss, now);
}

std::int32_t Imstrtodll(const char* text, double* degrees, Now now)
{
    if (degrees == nullptr) return missing("missing double* parm - can't get time for token = ", text);
    *degrees = 0.0;
    const std::int32_t code = dhr(token_of(text), *degrees, now);
    // For an angle, the current-time form ":" gives 0 degrees with code 550; other dhr codes shift
    // by 100, so 450 becomes 550.
    if (code == 460) {
        *degrees = 0.0;
        return 550;
    }
    return with(code, 100);
}

std::int32_t Imstrtoill(const char* text, std::int32_t* dddmmss, Now now)
{
    if (dddmmss == nullptr) return missing("missing int *ihr - can't get time for token = ", text);
    *dddmmss = 0;
    const std::int32_t code = ihr(token_of(text), *dddmmss, now);
    // For an angle, the current-time form ":" gives 0 with code 500; 400 becomes 500.
    if (code == 410) {
        *dddmmss = 0;
        return 500;
    }
    return with(code, 100);
}

std::int32_t Imstrtoiyd(const char* text, std::int32_t* yyyyddd, Now now)
{
    if (yyyyddd == nullptr) return missing("missing int *iyd - can't get date for token = ", text);
    *yyyyddd = 0;
    return iyd(token_of(text), *yyyyddd, now);
}

std::int32_t Imisleap(std::int32_t year)
{
    // 2000 is a leap year, 1900 is not, and 2024 is.
    if (year % 400 == 0) return 1;
    if (year % 100 == 0) return 0;
    return year % 4 == 0 ? 1 : 0;
}

std::int32_t Imdhrtohms(std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds, double decimal_hours)
{
    hours = minutes = seconds = 0;
    // The bounds are the decimal hours that pack to the 32-bit limits, 214748:36:47 and
    // -214748:36:48; NaN fails both comparisons and gives -1.
    if (!(decimal_hours >= -214748.61333333334 && decimal_hours <= 214748.61305555556)) return -1;
    // Adding half a second (1/7200 hour) rounds to the nearest second instead of truncating:
    // 1.9999 hours gives 2:00:00.
    double rest = std::fabs(decimal_hours) + 0.0001388888888888889;
    const double h = std::floor(rest);
    rest = (rest - h) * 60.0;
    const double m = std::floor(rest);
    rest = (rest - m) * 60.0;
    const double s = std::floor(rest);
    const int sign = decimal_hours < 0 ? -1 : 1;
    hours = sign * static_cast<std::int32_t>(h);
    minutes = sign * static_cast<std::int32_t>(m);
    seconds = sign * static_cast<std::int32_t>(s);
    return 0;
}

std::int32_t Imhmstoihr(std::int32_t hours, std::int32_t minutes, std::int32_t seconds, std::int32_t& hhmmss)
{
    hhmmss = 0;
    const bool limits = hours >= -214748 && hours <= 214748 && minutes >= -59 && minutes <= 59 && seconds >= -59 &&
                        seconds <= 59;
    // Parts of mixed sign are refused; zeros go with either sign, so 0, -30, -15 packs as -3015.
    const bool same_sign = (hours >= 0 && minutes >= 0 && seconds >= 0) || (hours <= 0 && minutes <= 0 && seconds <= 0);
    if (!limits || !same_sign) return -1;
    // 12, 34 and 56 pack as 123456.
    const std::int64_t packed = static_cast<std::int64_t>(hours) * 10000 + minutes * 100 + seconds;
    // 214748 hours with more than 36 minutes leaves the 32-bit range: refused.
    if (packed < kInt32Min || packed > kInt32Max) return -1;
    hhmmss = static_cast<std::int32_t>(packed);
    return 0;
}

std::int32_t Imdhrtoihr(std::int32_t& hhmmss, double decimal_hours)
{
    hhmmss = 0;
    std::int32_t h = 0, m = 0, s = 0;
    if (Imdhrtohms(h, m, s, decimal_hours) != 0) return -1;
    return Imhmstoihr(h, m, s, hhmmss);
}

// The trailing-underscore forms take a blank-padded field, trim its trailing blanks and parse the
// result as a text.
std::int32_t imstrtohex_(std::string_view text, std::int32_t& value) { return Imstrtohex(field_text(text).c_str(), &value); }
std::int32_t imstrtodbl_(std::string_view text, double& value)
{
    // The double forms also turn a NaN result into a failure.
    return nan_check(Imstrtodbl(field_text(text).c_str(), &value), value);
}
std::int32_t imstrtoint_(std::string_view text, std::int32_t& value) { return Imstrtoint(field_text(text).c_str(), &value); }
std::int32_t imstrtohms_(std::string_view text, std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds)
{
    return Imstrtohms(field_text(text).c_str(), &hours, &minutes, &seconds);
}
std::int32_t imstrtodhr_(std::string_view text, double& hours)
{
    return nan_check(Imstrtodhr(field_text(text).c_str(), &hours), hours);
}
std::int32_t imstrtoihr_(std::string_view text, std::int32_t& hhmmss) { return Imstrtoihr(field_text(text).c_str(), &hhmmss); }
std::int32_t imstrtodll_(std::string_view text, double& degrees)
{
    return nan_check(Imstrtodll(field_text(text).c_str(), &degrees), degrees);
}
std::int32_t imstrtoill_(std::string_view text, std::int32_t& dddmmss)
{
    return Imstrtoill(field_text(text).c_str(), &dddmmss);
}
std::int32_t imstrtoiyd_(std::string_view text, std::int32_t& yyyyddd)
{
    return Imstrtoiyd(field_text(text).c_str(), &yyyyddd);
}
std::int32_t imisleap_(const std::int32_t& year) { return Imisleap(year); }

}  // namespace ImTokenConv
