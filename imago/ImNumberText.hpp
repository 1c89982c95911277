// Numbers and four-character words written into fixed 12-character text fields, two
// text-field cleaners and small numeric routines. The formatters never fail: a value
// that does not fit is written as twelve '*'.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ImNumberText {

std::string cfi(const std::int32_t& n);               // right-justified decimal
std::string cfr(const std::int32_t& n);               // the same, left-justified
std::string cfe(const float& value, const std::int32_t& ndigits);  // E-form, 1..6 digits
std::string cff(const double& value, const std::int32_t& ndec);    // fixed point, 0..9 decimals
std::string cfg(const float& value);                   // compact, at most 6 significant digits
std::string cfu(const std::int32_t& word);             // four characters, or the decimal value
std::string cfz(const std::int32_t& word);             // four blanks and 8 hexadecimal digits

// In place: leading blanks removed, runs of blanks reduced to one, the rest blanked.
void bsquez(std::span<char> field);
// In place: bytes outside 32..127 become blanks.
void cleanc(std::span<char> field);

// The 32-bit real whose four bytes are the first four characters (blank-padded).
float alit(std::string_view text);
// Nearest integer, halves away from zero, in 32-bit arithmetic.
std::int32_t iround(const float& x);
// tan(1.5707964 - x) in 32-bit arithmetic.
float cotan(const float& x);

}  // namespace ImNumberText
