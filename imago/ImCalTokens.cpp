/*
 * Reads numbers from free-form tokens and from fixed-column fields. read_token looks at the
 * token's first character and at its ':' or '/' separators, and reads a hex word, a time of day, a
 * date or a decimal number as a mantissa with a decimal scale. iftok rounds that value to a 32-bit
 * integer and dftok turns it into a double; both give 0 for unreadable text. Times and dates with
 * parts left out take the current time or day from ImDateTime for the given Now. fixed_real and
 * fixed_int strip every blank from a field and return false on bad text, leaving value unchanged.
 */
#include "imago/ImCalTokens.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImBitTextDay.hpp"
#include "imago/ImDateTime.hpp"

namespace ImCalTokens {

namespace {

// The value read: mantissa times ten to the scale. Unreadable tokens give 0, 0.
struct Scaled {
    // A hex word is stored as its signed 32-bit reading, so $FFFFFFFF gives -1.
    std::int64_t mantissa = 0;
    std::int32_t scale = 0;
};

// Leading blanks count against these 32, so a token whose text starts past column 32 reads as
// blank and gives 0.
constexpr std::size_t kLookedAt = 32;   // characters of the token looked at
// ':' and '/' are only searched for in these columns. Time and date text must reach a blank by
// this column or it is refused, while decimal text past it is simply not read.
constexpr std::size_t kColumns = 16;    // columns the number must lie in
constexpr std::int64_t kMantissaMax = 2147483647;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The working text: from the first non-blank character of the first 32, columns
// numbered from 1. Columns past its end read as blanks.
class Columns {
public:
    explicit Columns(std::string_view text) : text_(text) {}
    char operator()(std::size_t column) const
    {
        return column >= 1 && column <= text_.size() ? text_[column - 1] : ' ';
    }
    // True when c stands in columns 1..16.
    bool holds(char c) const
    {
        for (std::size_t k = 1; k <= kColumns; ++k)
            if ((*this)(k) == c) return true;
        return false;
    }

private:
    std::string_view text_;
};

std::optional<Scaled> read_hex(const Columns& w)
{
    // Digits start in column 2 and column 10 must be blank, which allows 1 to 8 digits. Only
    // uppercase A-F are accepted, and the result has scale 0.
    if (w(2) == ' ' || w(10) != ' ') return std::nullopt;
    std::uint32_t word = 0;
    for (std::size_t k = 2; w(k) != ' '; ++k) {
        const char c = w(k);
        std::uint32_t digit = 0;
        if (is_digit(c)) digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        word = (word << 4) | digit;
    }
    return Scaled{static_cast<std::int32_t>(word), 0};
}

// Decimal hours of a time of day, in units of 1e-5 h.
std::int64_t hours_mantissa(std::int64_t hours, std::int64_t minutes, std::int64_t seconds)
{
    // Adding 18 before dividing by 36 rounds seconds to 1e-5 h. For example, 1:30 gives 100000 +
    // (5400*1000+18)/36 = 250000, which is 2.5 h at scale -5.
    return hours * 100000 + ((minutes * 60 + seconds) * 1000 + 18) / 36;
}

std::optional<Scaled> read_time(const Columns& w, std::size_t start, Now now)
{
    // A lone ':' means the current time; gettim gives hhmmss.
    if (w(start) == ':' && w(start + 1) == ' ') {
        std::int32_t hms = 0;
        ImDateTime::gettim(hms, now);
        return Scaled{hours_mantissa(hms / 10000, hms / 100 % 100, hms % 100), -5};
    }
    // Hours go up to 9999, and minutes and seconds up to 59. Any part above its limit refuses the
    // token.
    constexpr std::int64_t kMax[3] = {9999, 59, 59};
    std::int64_t part[3] = {0, 0, 0};
    std::size_t index = 0;
    for (std::size_t k = start;; ++k) {
        if (k > kColumns) return std::nullopt;
        const char c = w(k);
        if (c == ' ') break;
        if (c == ':') {
            // Parts fill hours, then minutes, then seconds, so "2:15" is 2 h 15 min. A third ':'
            // refuses the token.
            if (++index > 2) return std::nullopt;
        } else if (is_digit(c)) {
            part[index] = part[index] * 10 + (c - '0');
            if (part[index] > kMax[index]) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return Scaled{hours_mantissa(part[0], part[1], part[2]), -5};
}

std::optional<Scaled> read_date(const Columns& w, std::size_t start, Now now)
{
    std::int64_t part[4] = {0, 0, 0, 0};
    // count is the number of '/'-separated parts found, from 1 to 4.
    std::size_t count = 1;
    for (std::size_t k = start;; ++k) {
        if (k > kColumns) return std::nullopt;
        const char c = w(k);
        if (c == ' ') break;
        if (c == '/') {
            if (++count > 4) return std::nullopt;
        } else if (is_digit(c)) {
            part[count - 1] = part[count - 1] * 10 + (c - '0');  // at most 16 digits: no overflow
        } else {
            return std::nullopt;
        }
    }
    std::int64_t prefix = 0, year = 0, month = 0, day = 0;
    // Two parts are month/day, three are year/month/day, and four are prefix/year/month/day.
    if (count == 2) {
        month = part[0];
        day = part[1];
    } else if (count == 3) {
        year = part[0];
        month = part[1];
        day = part[2];
    } else {
        prefix = part[0];
        year = part[1];
        month = part[2];
        day = part[3];
    }
    if (prefix > 9999) return std::nullopt;
    std::int32_t today = 0;  // yyddd
    ImDateTime::getday(today, now);
    // A year of 0 takes the current year, and only the last two digits of any year are kept.
    if (year == 0) year = today / 1000;
    year %= 100;
    std::int64_t code = 0;
    // A day of 0 needs a month of 0 and gives today's day of the year within the chosen year.
    if (day == 0) {
        if (month != 0) return std::nullopt;
        code = year * 1000 + today % 1000;
    } else {
        if (day > 31 || month < 1 || month > 12) return std::nullopt;
        code = ImBitTextDay::idmyyd(static_cast<std::int32_t>(day), static_cast<std::int32_t>(month),
                                    static_cast<std::int32_t>(year));
    }
    // The prefix sits above the five digits of code. Prefix 3 with code 24100 gives 324100.
    return Scaled{prefix * 100000 + code, 0};
}

std::optional<Scaled> read_number(const Columns& w, std::size_t start)
{
    // A lone '.', '+' or '-' is refused. A sign already read moves start to column 2.
    if ((w(start) == '.' || w(start) == '+' || w(start) == '-') && w(start + 1) == ' ') return std::nullopt;
    if (w(start) == ' ') return std::nullopt;  // a sign alone
    std::int64_t mantissa = 0;
    std::int32_t decimals = 0;
    bool point = false;
    std::int32_t exponent = 0;
    for (std::size_t k = start; k <= kColumns; ++k) {
        const char c = w(k);
        if (c == ' ') break;
        if (is_digit(c)) {
            mantissa = mantissa * 10 + (c - '0');
            // Keeping the mantissa within the int32 range keeps iftok's integer path in range.
            if (mantissa > kMantissaMax) return std::nullopt;
            if (point) ++decimals;
        } else if (c == '.') {
            if (point) return std::nullopt;
            point = true;
        } else if (c == 'E' || c == 'D') {
            // The exponent takes an optional sign and one or two digits, and reading stops after
            // it.
            std::size_t e = k + 1;
            std::int32_t sign = 1;
            if (w(e) == '+' || w(e) == '-') {
                sign = w(e) == '-' ? -1 : 1;
                ++e;
            }
            if (!is_digit(w(e))) return std::nullopt;
            exponent = w(e) - '0';
            if (w(e + 1) != ' ') {
                if (!is_digit(w(e + 1))) return std::nullopt;
                exponent = exponent * 10 + (w(e + 1) - '0');
            }
            exponent *= sign;
            break;
        } else {
            return std::nullopt;
        }
    }
    // "12.5E2" has mantissa 125, 1 decimal and exponent 2, so scale 1 gives 1250. A scale outside
    // -30..30 refuses the token.
    const std::int32_t scale = exponent - decimals;
    if (scale < -30 || scale > 30) return std::nullopt;
    return Scaled{mantissa, scale};
}

Scaled read_token(std::string_view token, Now now)
{
    token = token.substr(0, kLookedAt);
    const auto first = token.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const Columns w(token.substr(first));
    // A hex token takes no sign.
    if (w(1) == '$') return read_hex(w).value_or(Scaled{});
    std::int64_t sign = 1;
    std::size_t start = 1;
    if (w(1) == '+' || w(1) == '-') {
        sign = w(1) == '-' ? -1 : 1;
        start = 2;
    }
    std::optional<Scaled> read;
    // ':' is checked before '/', and '/' before a decimal. The sign read above applies to
    // whichever form is chosen.
    if (w.holds(':')) read = read_time(w, start, now);
    else if (w.holds('/')) read = read_date(w, start, now);
    else read = read_number(w, start);
    if (!read) return {};
    read->mantissa *= sign;
    return *read;
}

double scaled_value(const Scaled& v)
{
    const double m = static_cast<double>(v.mantissa);
    // Dividing by a power of ten keeps decimal fractions closer than multiplying by 10^-k.
    if (v.scale < 0) return m / std::pow(10.0, -v.scale);
    return m * std::pow(10.0, v.scale);
}

}  // namespace

std::int32_t iftok(std::string_view token, Now now)
{
    const Scaled v = read_token(token, now);
    // Scale 0 already gives an integer, so the mantissa is returned as it stands, and a zero
    // mantissa gives 0.
    if (v.mantissa == 0 || v.scale == 0) return static_cast<std::int32_t>(v.mantissa);
    const double d = std::fabs(scaled_value(v));
    // Magnitudes above 1e9 give 0.
    if (d > 1e9) return 0;
    // Rounds the magnitude by adding 0.5, then applies the sign, so -2.5 gives -3.
    const std::int32_t r = hesk::trunc_int(d + 0.5);
    return v.mantissa < 0 ? -r : r;
}

// Unreadable text gives 0.0.
double dftok(std::string_view token, Now now) { return scaled_value(read_token(token, now)); }

namespace {

constexpr std::size_t kFixedExponentDigits = 3;  // more is no value of a fixed-column field

// The field without its blanks.
std::string fixed_field_unblanked(std::string_view field)
{
    std::string s;
    for (const char c : field)
        if (c != ' ') s += c;
    return s;
}

}  // namespace

bool fixed_real(std::string_view field, std::int32_t decimals, double& value)
{
    const std::string s = fixed_field_unblanked(field);
    if (s.empty()) {
        value = 0.0;
        return true;
    }
    const std::size_t n = s.size();
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    // The leading "0" lets ".5" become "0.5" for strtod.
    std::string num = "0";
    bool point = false;
    std::int32_t digits = 0;
    for (; i < n; ++i) {
        if (is_digit(s[i])) {
            num += s[i];
            ++digits;
        } else if (s[i] == '.' && !point) {
            num += '.';
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    std::int32_t exponent = 0;
    // An exponent starts with E, e, D or d, or directly with a sign, as in "1.5-3", which is
    // 1.5e-3.
    if (i < n) {
        if (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd') ++i;
        else if (s[i] != '+' && s[i] != '-') return false;
        bool exponent_negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
        // The exponent must have 1 to 3 digits after its letter and sign.
        if (i == n || n - i > kFixedExponentDigits) return false;
        for (; i < n; ++i) {
            if (!is_digit(s[i])) return false;
            exponent = exponent * 10 + (s[i] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    // With no point, the field carries implied decimals. "125" with decimals 2 becomes "0125e-2",
    // which is 1.25.
    if (!point) exponent -= decimals;
    num += 'e';
    num += std::to_string(exponent);
    const double v = std::strtod(num.c_str(), nullptr);
    // An exponent too large for a double, such as E999, refuses the field.
    if (!std::isfinite(v)) return false;
    value = negative ? -v : v;
    return true;
}

bool fixed_int(std::string_view field, std::int32_t& value)
{
    const std::string s = fixed_field_unblanked(field);
    if (s.empty()) {
        value = 0;
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    if (i == s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
        // Stopping at 2147483648 avoids overflow and still admits -2147483648.
        if (v > kMantissaMax + 1) return false;
    }
    if (negative) v = -v;
    // +2147483648 is refused here after passing the loop.
    if (v > kMantissaMax) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace ImCalTokens
