// Text tokens to numbers for the calibration and navigation tables.
//
// `iftok` and `dftok` read one token typed by a user or stored as text in a table:
// a plain number (digits, one decimal point, an exponent after 'E' or 'D'), a
// hexadecimal word ("$" and up to eight capital hex digits), a time of day
// ("hh:mm:ss", a lone ':' for the current time) giving decimal hours rounded to
// 1e-5 h, or a date ("yy/mm/dd", "mm/dd", "cc/yy/mm/dd", a lone '/' for today)
// giving yyddd (with the prefix in front for four parts). A token that cannot be read
// gives 0; there is no error code.
//
// Only the first 32 characters are looked at; after the leading blanks, the number
// must lie within 16 columns and ends at the first blank. `iftok` rounds a scaled
// value to the nearest integer (halves away from zero) and gives 0 above 1e9.
// The forms that read the clock take an optional "now" (seconds since 1970, UTC);
// without it they read the system clock.
//
// `fixed_real` and `fixed_int` read one field of a fixed-column text record (numbers
// written in columns of a set width, as calibration text is stored): blanks anywhere in
// the field are ignored and a blank field reads 0. A real is an optional sign, digits
// with at most one decimal point (without a point the last DECIMALS digits are the
// fraction) and an optional exponent: E or D and a signed or unsigned number, or a sign
// and a number, of at most three digits. An integer is an optional sign and digits.
// Anything else, and a value that is not finite or does not fit, makes the field
// unreadable: false, VALUE unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ImCalTokens {

using Now = std::optional<std::int64_t>;

std::int32_t iftok(std::string_view token, Now now = {});
double dftok(std::string_view token, Now now = {});

bool fixed_real(std::string_view field, std::int32_t decimals, double& value);
bool fixed_int(std::string_view field, std::int32_t& value);

}  // namespace ImCalTokens
