/*
 * Writes integers, reals and four-byte words into 12-character text, column by column for cfi, cff
 * and cfz and through left_justified for the others, and cleans character fields in place.
 * Fixed-column numbers are built by put_integer, which fills digits leftward from a given column.
 */
#include "imago/ImNumberText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/HeskConvert.hpp"
#include "imago/ImBitTextDay.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImSharedUtil.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImNumberText {

namespace {

constexpr std::size_t kWidth = 12;
constexpr double kFixedLimit = 1e9;
constexpr double kGeneralHigh = 999999.0;
constexpr double kGeneralLow = 0.01;

std::string stars() { return std::string(kWidth, '*'); }

std::string left_justified(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    std::string out(first == std::string_view::npos ? std::string_view{} : text.substr(first));
    out.resize(kWidth, ' ');
    return out;
}

// Digits of |v| ending in column `last` (1-based), '-' before them when negative.
void put_integer(std::string& text, std::int64_t v, int last)
{
    std::int64_t a = v < 0 ? -v : v;
    int column = last;
    do {
        text[static_cast<std::size_t>(column - 1)] = static_cast<char>('0' + a % 10);
        a /= 10;
        --column;
    } while (a > 0 && column >= 1);
    if (v < 0 && column >= 1) text[static_cast<std::size_t>(column - 1)] = '-';
}

}  // namespace

std::string cfi(const std::int32_t& n)
{
    std::string text(kWidth, ' ');
    put_integer(text, n, 12);
    return text;
}

std::string cfr(const std::int32_t& n) { return left_justified(cfi(n)); }

std::string cfe(const float& value, const std::int32_t& ndigits) { return ImBitTextDay::cfd(value, ndigits); }

std::string cff(const double& value, const std::int32_t& ndec)
{
    const std::int32_t d = std::clamp(ndec, 0, 9);
    const double power = std::pow(10.0, d);
    // Adding 0.5 to the scaled magnitude rounds halves away from zero; j below 1e9 leaves at most
    // 9-d integer digits, which with a sign fit the 11-d columns left of the point.
    const double scaled = power * std::fabs(value) + 0.5;
    if (!(scaled < kFixedLimit)) return stars();  // also NaN
    const auto j = static_cast<std::int64_t>(scaled);
    const auto p = static_cast<std::int64_t>(power);
    std::int64_t q = j / p;
    std::int64_t f = j % p;
    std::string text(kWidth, ' ');
    const int point = 12 - d;
    text[static_cast<std::size_t>(point - 1)] = '.';
    for (int column = 12; column > point; --column) {
        text[static_cast<std::size_t>(column - 1)] = static_cast<char>('0' + f % 10);
        f /= 10;
    }
    if (value < 0) q = -q;
    put_integer(text, q, point - 1);
    // put_integer writes no sign for 0, so it goes here left of that zero: -0.25 with 2 decimals
    // gives "       -0.25", and -0.001 gives "      -0.00".
    if (q == 0 && value < 0) text[static_cast<std::size_t>(point - 3)] = '-';
    return text;
}

std::string cfg(const float& value)
{
    const double x = std::fabs(static_cast<double>(value));
    std::string body;
    // Magnitudes above 999999 or below 0.01, zero excepted, take the E-form with its first
    // character dropped.
    if (x > kGeneralHigh || (x > 0.0 && x < kGeneralLow)) {
        body = ImBitTextDay::cfd(x, 6).substr(1);
        if (body[0] == '*') return stars();
    } else {
        std::int32_t p = 0;
        std::int32_t i = 0;
        std::int32_t status = 0;
        ImSharedUtil::dpsino(6, x, p, i, status);
        if (status != 0) return stars();  // NaN
        if (i == 0) return left_justified("0");
        const std::string digits = std::to_string(i);
        // The point goes after the first 6-p digits of i: p-6 zeros precede the digits when p is
        // above 5, and -p zeros follow them when p is 0 or less. Example: i 123450 with p 3 gives
        // "123.450", trimmed to "123.45".
        if (p > 5) {
            body = "." + std::string(static_cast<std::size_t>(p - 6), '0') + digits;
        } else if (p > 0) {
            body = digits.substr(0, static_cast<std::size_t>(6 - p)) + "." + digits.substr(static_cast<std::size_t>(6 - p));
        } else {
            body = digits + std::string(static_cast<std::size_t>(-p), '0') + ".";
        }
        const auto lead = body.find_first_not_of('0');
        body.erase(0, lead == std::string::npos ? body.size() : lead);
        if (body.find('.') != std::string::npos) {
            while (!body.empty() && body.back() == '0') body.pop_back();
        }
        if (!body.empty() && body.back() == '.') body.pop_back();
    }
    if (value < 0) body.insert(0, 1, '-');
    return left_justified(body.substr(0, std::min(body.size(), kWidth)));
}

std::string cfu(const std::int32_t& word)
{
    if (ImByteOrder::ischar(word) == 1) {
        std::string text(4, ' ');
        std::memcpy(text.data(), &word, 4);
        return left_justified(text);
    }
    return cfr(word);
}

std::string cfz(const std::int32_t& word)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(kWidth, ' ');
    auto v = static_cast<std::uint32_t>(word);
    // The lowest nibble lands in column 12, so -1 gives "    FFFFFFFF" and 255 gives "
    // 000000FF".
    for (int column = 12; column >= 5; --column) {
        text[static_cast<std::size_t>(column - 1)] = kHex[v & 0xfu];
        v >>= 4;
    }
    return text;
}

void bsquez(std::span<char> field)
{
    std::size_t out = 0;
    bool blank_pending = false;
    for (char c : field) {
        if (c == ' ') {
            // A blank is only remembered and is written before the next non-blank, so leading and
            // trailing blanks vanish: "  a  b " becomes "a b" and blanks. The write position never
            // passes the read position, so writing into the same span overwrites no unread
            // character.
            blank_pending = out > 0;
            continue;
        }
        if (blank_pending) field[out++] = ' ';
        blank_pending = false;
        field[out++] = c;
    }
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(out), field.end(), ' ');
}

void cleanc(std::span<char> field)
{
    for (char& c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 127) c = ' ';
    }
}

float alit(std::string_view text)
{
    char c[4] = {' ', ' ', ' ', ' '};
    if (!text.empty()) std::memcpy(c, text.data(), std::min<std::size_t>(4, text.size()));
    float f;
    std::memcpy(&f, c, 4);
    return f;
}

std::int32_t iround(const float& x)
{
    // 0.5 is moved away from zero before truncation: 2.5 gives 3, -2.5 gives -3.
    const float shifted = x > 0.0f ? x + 0.5f : x - 0.5f;
    return hesk::trunc_int(shifted);
}

float cotan(const float& x) { return std::tan(1.5707964f - x); }

}  // namespace ImNumberText
