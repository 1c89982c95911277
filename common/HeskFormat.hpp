// Fixed-width number layouts. Every number written into a fixed column layout goes
// through these edit forms, so fields, rounding and overflow look the same everywhere:
//   I  integer, right-aligned in w characters, at least m digits (leading zeros);
//   F  fixed point with d decimals;
//   E  exponent form with the mantissa below one (0.12345E+03);
//   ES scientific form with one non-zero digit before the point (1.2345E+02);
//   A  text in w characters;
//   L  logical as T or F, right-aligned.
// A value that does not fit its width fills the whole width with asterisks. A width of
// 0 (I, F, E, ES) asks for the minimal width the value needs.
// Rounding is to the nearest representable decimal of the exact binary value; a value
// exactly half-way between two decimals goes to the even digit. A negative value
// that rounds to zero keeps its minus sign ("-0.00"), as does negative zero itself.
// NaN is written "NaN"; infinities "Infinity"/"-Infinity", or "Inf"/"-Inf" where the
// long form does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hesk::fmt {

// Iw.m: m < 0 means at least one digit. With m == 0 a zero value has no digits and
// the field is all blanks (one blank when w == 0).
std::string I(std::int64_t v, int w, int m = -1);

// Fw.d. In a tight field the zero before the point of a value below one is dropped
// ("0.50" in four characters, ".50" in three).
std::string F(double v, int w, int d);

// Ew.dEe: d significant digits after "0.", the letter E, the exponent's sign and e
// digits. e <= 0 selects the plain Ew.d form: "E+dd" for exponents up to 99, "+ddd"
// (without the letter) up to 999. d must be at least 1.
std::string E(double v, int w, int d, int e = 2);

// ESw.dEe: one non-zero digit, the point, d digits, then the exponent as for E.
std::string ES(double v, int w, int d, int e = 2);

// Aw: a longer text keeps its first w characters, a shorter one is right-aligned with
// leading blanks. A negative w writes the text as it is.
std::string A(std::string_view s, int w);

// Lw: w - 1 blanks and then T or F.
std::string L(bool v, int w);

}  // namespace hesk::fmt
