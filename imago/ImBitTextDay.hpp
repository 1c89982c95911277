// Bit test, real-number text in exponent form, and day of year.
#pragma once

#include <cstdint>
#include <string>

namespace ImBitTextDay {

// Bit n (taken modulo 32) of the word as 0 or 1.
std::int32_t btest(const std::int32_t& word, const std::int32_t& n);

// Twelve characters, right-aligned: sign, ".", ndec digits (ndec limited to 1..6),
// "E", exponent sign and two exponent digits; twelve '*' when the value cannot be
// scaled.
std::string cfd(const double& value, const std::int32_t& ndec);

// yyddd of a day, month and year; 0 when the day is not in 1..31 or the month not
// in 1..12 (the day is not tested against the month's length).
std::int32_t idmyyd(const std::int32_t& day, const std::int32_t& month, const std::int32_t& year);

}  // namespace ImBitTextDay
