/*
 * Builds fixed-width text fields for integers, reals in fixed, exponent and scientific layouts,
 * text and logicals. Each numeric form first builds the unpadded body and then hands it to place,
 * which right-aligns it or turns it into asterisks when it is too long; a width of zero or less
 * returns the body unpadded. The real forms send NaN and infinities to special before any digit
 * work and take their digits from std::to_chars. E and ES share sci_digits and exponent_text, and
 * an exponent that does not fit stars the whole field.
 */
#include "common/HeskFormat.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace hesk::fmt {

namespace {

// At least one asterisk even for w <= 0, so a value that cannot be written at minimal width still
// shows as "*".
std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

// Place a finished field: right-aligned in w, asterisks when it does not fit, as it
// is when w == 0.
std::string place(std::string body, int w)
{
    if (w <= 0) return body;
    const auto uw = static_cast<std::size_t>(w);
    if (body.size() > uw) return stars(w);
    // Left padding gives right alignment: "1.5" in w = 6 becomes "   1.5".
    body.insert(0, uw - body.size(), ' ');
    return body;
}

// NaN and the infinities in the real forms.
std::string special(double v, int w)
{
    if (std::isnan(v)) {
        if (w > 0 && w < 3) return stars(w);
        return place("NaN", w);
    }
    const bool neg = v < 0;
    const std::string longf = neg ? "-Infinity" : "Infinity";
    const std::string shortf = neg ? "-Inf" : "Inf";
    // Example: -Infinity (9 characters) in w = 8 falls back to "-Inf" padded to "    -Inf"; a
    // short form still too long is starred by place.
    if (w <= 0 || static_cast<std::size_t>(w) >= longf.size()) return place(longf, w);
    return place(shortf, w);
}

// Decimal digits of |v| in fixed notation with d decimals ("123.45"; "4" when d == 0).
std::string fixed_digits(double a, int d)
{
    // The largest double has 309 integer digits in fixed notation, so 330 leaves room for those,
    // the point and d decimals (d is never negative here).
    std::string buf(static_cast<std::size_t>(330 + d), '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, d);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    return buf;
}

// Significant digits of |v| (a > 0) rounded to n digits, and the decimal exponent x
// such that a ~ d1.d2d3... x 10^x.
void sci_digits(double a, int n, std::string& digits, int& x)
{
    std::string buf(static_cast<std::size_t>(n) + 32, '\0');
    // Precision n - 1 after the point gives n significant digits: a = 123.456, n = 4 yields
    // "1.235e+02", so digits "1235" and x = 2.
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, n - 1);
    std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const auto epos = s.find('e');
    digits.clear();
    for (char c : s.substr(0, epos))
        if (c != '.') digits += c;
    // The text after 'e' carries its own sign, which atoi reads.
    x = std::atoi(std::string(s.substr(epos + 1)).c_str());
}

// The exponent part; false when the exponent does not fit.
bool exponent_text(int x, int e, std::string& out)
{
    const int ax = std::abs(x);
    const char sign = x < 0 ? '-' : '+';
    std::string digits = std::to_string(ax);
    if (e > 0) {
        if (static_cast<int>(digits.size()) > e) return false;
        // Padded to exactly e digits: x = 3, e = 2 gives "E+03"; x = 123, e = 2 was refused just
        // above.
        out = std::string("E") + sign + std::string(static_cast<std::size_t>(e) - digits.size(), '0') + digits;
        return true;
    }
    if (ax <= 99) {
        out = std::string("E") + sign + (ax < 10 ? "0" : "") + digits;
        return true;
    }
    if (ax <= 999) {
        // From 100 to 999 the letter is dropped to keep four characters: x = 123 gives "+123".
        out = std::string(1, sign) + digits;
        return true;
    }
    return false;
}

}  // namespace

std::string I(std::int64_t v, int w, int m)
{
    if (m < 0) m = 1;
    const bool neg = v < 0;
    // Magnitude by two's complement in unsigned arithmetic, so INT64_MIN needs no signed negation
    // that would overflow.
    const std::uint64_t mag = neg ? (~static_cast<std::uint64_t>(v) + 1u) : static_cast<std::uint64_t>(v);
    std::string digits;
    if (!(mag == 0 && m == 0)) digits = std::to_string(mag);
    // Zero-padding to m digits precedes the sign: v = -7, m = 3 gives "007", then "-007".
    if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    if (digits.empty()) return std::string(static_cast<std::size_t>(w > 0 ? w : 1), ' ');
    if (neg) digits.insert(0, 1, '-');
    return place(std::move(digits), w);
}

std::string F(double v, int w, int d)
{
    if (d < 0) d = 0;
    if (!std::isfinite(v)) return special(v, w);
    // signbit rather than v < 0, so -0.0 and a negative value that rounds to zero (-0.001 with d =
    // 2) keep the minus sign.
    const bool neg = std::signbit(v);
    std::string body = fixed_digits(std::fabs(v), d);
    // With no decimals the point still ends the field: 4.0 with d = 0 gives "4.".
    if (d == 0) body += '.';
    if (neg) body.insert(0, 1, '-');
    if (w <= 0 || body.size() <= static_cast<std::size_t>(w)) return place(std::move(body), w);
    // Drop the optional zero before the point when that makes the value fit.
    const std::size_t zpos = neg ? 1 : 0;
    // Example: 0.5 with d = 2 in w = 3 gives "0.50" (4 characters), and without the zero ".50"
    // fits; -0.5 in w = 4 becomes "-.50".
    if (d > 0 && body.compare(zpos, 2, "0.") == 0 && body.size() - 1 <= static_cast<std::size_t>(w)) {
        body.erase(zpos, 1);
        return place(std::move(body), w);
    }
    return stars(w);
}

std::string E(double v, int w, int d, int e)
{
    if (d < 1) return stars(w);
    if (!std::isfinite(v)) return special(v, w);
    const bool neg = std::signbit(v);
    const double a = std::fabs(v);
    std::string digits;
    int x = 0;
    if (a == 0.0) {
        // Zero has no exponent to find, so it gets d zeros and x = 0: "0.000E+00" for d = 3.
        digits.assign(static_cast<std::size_t>(d), '0');
    } else {
        sci_digits(a, d, digits, x);
        // Example: 123.45 with d = 5 gives digits "12345" and x = 2, raised to 3 for
        // "0.12345E+03".
        x += 1;  // mantissa 0.d1d2... instead of d1.d2...
    }
    std::string ex;
    if (!exponent_text(x, e, ex)) return stars(w);
    std::string body = std::string(neg ? "-" : "") + "0." + digits + ex;
    // Only when the body overruns w by exactly one: "0.12345E+03" (11 characters) in w = 10
    // becomes ".12345E+03".
    if (w > 0 && body.size() > static_cast<std::size_t>(w) && body.size() - 1 <= static_cast<std::size_t>(w))
        body.erase(neg ? 1 : 0, 1);
    return place(std::move(body), w);
}

std::string ES(double v, int w, int d, int e)
{
    if (d < 0) d = 0;
    if (!std::isfinite(v)) return special(v, w);
    const bool neg = std::signbit(v);
    const double a = std::fabs(v);
    std::string digits;
    int x = 0;
    if (a == 0.0)
        digits.assign(static_cast<std::size_t>(d) + 1, '0');
    else
        sci_digits(a, d + 1, digits, x);
    std::string ex;
    if (!exponent_text(x, e, ex)) return stars(w);
    std::string body = std::string(neg ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + ex;
    return place(std::move(body), w);
}

std::string A(std::string_view s, int w)
{
    if (w < 0) return std::string(s);
    const auto uw = static_cast<std::size_t>(w);
    // A width of zero gives an empty string.
    if (s.size() >= uw) return std::string(s.substr(0, uw));
    return std::string(uw - s.size(), ' ') + std::string(s);
}

std::string L(bool v, int w)
{
    if (w < 1) w = 1;
    return std::string(static_cast<std::size_t>(w) - 1, ' ') + (v ? 'T' : 'F');
}

}  // namespace hesk::fmt
