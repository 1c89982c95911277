/*
 * Turns AVH3 calibration reals into ten-character text fields with avh3_field. The header's twelve
 * fields are joined and returned as 32-bit block words. The line's 21 fields get two trailing
 * blanks and are returned as bytes.
 */
#include "area_writer/Avh3CalText.hpp"

#include <cstring>
#include <string>

#include "common/HeskFormat.hpp"

namespace area_writer {

namespace {

// V in ten characters with a decimal point and as many decimals as fit.
std::string avh3_field(double v)
{
    // Tries 9 decimals down to 1. A result holding '*' counts as not fitting, so the first result
    // without one keeps the most decimals.
    for (int d = 9; d > 0; --d) {
        const std::string s = hesk::fmt::F(v, 10, d);
        if (s.find('*') == std::string::npos) return s;
    }
    // When even one decimal does not fit, the width-10, zero-decimal form is returned unchecked.
    return hesk::fmt::F(v, 10, 0);
}

}  // namespace

std::vector<std::int32_t> avh3_cal_header(const std::array<Avh3HeaderBand, 3>& bands)
{
    std::string text;
    for (const Avh3HeaderBand& b : bands)
        for (const double v : {b.r1, b.r2, b.r3, b.r4}) text += avh3_field(v);
    // 12 fields of 10 characters make 120 characters, or 30 words; memcpy keeps the characters in
    // memory order.
    std::vector<std::int32_t> words(text.size() / 4, 0);
    std::memcpy(words.data(), text.data(), 4 * words.size());
    return words;
}

std::vector<std::uint8_t> avh3_line_text(const std::array<Avh3VisibleSet, 3>& visible,
                                         const std::array<Avh3Radiance, 3>& infrared)
{
    std::string text;
    for (const Avh3VisibleSet& s : visible)
        for (const double v : {s.slope1, s.intercept1, s.slope2, s.intercept2}) text += avh3_field(v);
    for (const Avh3Radiance& r : infrared)
        for (const double v : {r.constant, r.linear, r.quadratic}) text += avh3_field(v);
    text += "  ";
    return {text.begin(), text.end()};
}

}  // namespace area_writer
