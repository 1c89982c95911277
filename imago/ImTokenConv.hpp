// Conversions of one token of argument text to numbers, times, latitudes and
// longitudes and dates, with result codes the argument messages read digit by digit.
//
// Result code: success T*100 + F*10, failure -(T*100 + F*10 + K). T the type (0 text,
// 1 integer, 2 decimal, 3 date, 4 time, 5 lat/lon), F the sub-field (for times 0 time,
// 1 current time, 2 hours, 3 minutes, 4 seconds, +5 for decimal-hour results; for
// dates 0 date, 1 current date, 2 year, 3 month name, 4 month, 5 day of month, 6 day
// of year), K the kind (1 invalid form, 2 fraction, 3 beyond the system limits, 9 no
// token; 4 and 5 are set by the fetchers' range test).
//
// The token is the first blank-delimited word of the text. Every conversion sets its
// output to 0 first; a missing output gives kBadParameter with a debug line.
//
// Leap years here follow the Gregorian rule (Imisleap). Conversions that may read the
// clock (':' alone for the current time, '/' alone for today, short dates and
// two-digit years) take an optional "now" in seconds since 1970; without it they read
// the system clock. Dates of two-digit years take the century that puts them within
// 50 years of the current year (earlier century first).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ImTokenConv {

using Now = std::optional<std::int64_t>;

std::int32_t Imstrtohex(const char* text, std::int32_t* value);
std::int32_t Imstrtodbl(const char* text, double* value);
std::int32_t Imstrtoint(const char* text, std::int32_t* value);
std::int32_t Imstrtohms(const char* text, std::int32_t* hours, std::int32_t* minutes, std::int32_t* seconds,
                        Now now = {});
std::int32_t Imstrtodhr(const char* text, double* hours, Now now = {});
std::int32_t Imstrtoihr(const char* text, std::int32_t* hhmmss, Now now = {});
std::int32_t Imstrtodll(const char* text, double* degrees, Now now = {});
std::int32_t Imstrtoill(const char* text, std::int32_t* dddmmss, Now now = {});
std::int32_t Imstrtoiyd(const char* text, std::int32_t* yyyyddd, Now now = {});
std::int32_t Imisleap(std::int32_t year);
std::int32_t Imdhrtohms(std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds, double decimal_hours);
std::int32_t Imhmstoihr(std::int32_t hours, std::int32_t minutes, std::int32_t seconds, std::int32_t& hhmmss);
std::int32_t Imdhrtoihr(std::int32_t& hhmmss, double decimal_hours);

// By-reference twins: the text as a blank-padded field; the real-valued ones turn a
// NaN result with a non-negative code into -(code + 3).
std::int32_t imstrtohex_(std::string_view text, std::int32_t& value);
std::int32_t imstrtodbl_(std::string_view text, double& value);
std::int32_t imstrtoint_(std::string_view text, std::int32_t& value);
std::int32_t imstrtohms_(std::string_view text, std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds);
std::int32_t imstrtodhr_(std::string_view text, double& hours);
std::int32_t imstrtoihr_(std::string_view text, std::int32_t& hhmmss);
std::int32_t imstrtodll_(std::string_view text, double& degrees);
std::int32_t imstrtoill_(std::string_view text, std::int32_t& dddmmss);
std::int32_t imstrtoiyd_(std::string_view text, std::int32_t& yyyyddd);
std::int32_t imisleap_(const std::int32_t& year);

}  // namespace ImTokenConv
