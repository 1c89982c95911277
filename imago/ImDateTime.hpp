// Date and time conversions of the packed forms the runtime carries.
//
// Packed forms (signed 32-bit): ccyyddd (year x 1000 + day of year), yyddd (two-digit
// year), yyyddd (year - 1900), hhmmss (digits above the sixth count whole days where
// a routine says so) and seconds since 1970-01-01 00:00:00 UTC.
//
// Leap years: in this module a year divisible by 4 is a leap year (2100 included),
// except in `julday`, which follows the Gregorian rule. Calendar breakdowns (weekday,
// day and month) are computed in UTC, never in the local time zone. The routines that
// hand over seconds themselves (`Imdaytimetosec`, `Imsectodaytime`) hold them in a
// signed 32-bit count and refuse, with their conversion codes, any instant outside it
// instead of wrapping. The day and time increments (`Imincday`, `Iminctime`) count in
// 64 bits: their results reach the last second of 2100-001, the last accepted day, and
// a result after it is refused with their code for the conversion back.
//
// Every routine with value arguments has a by-reference twin (lower case, trailing
// underscore). Routines that read the clock take an optional "now" (seconds since
// 1970); without it they read the system clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>

namespace ImDateTime {

using Now = std::optional<std::int64_t>;

// Checks.
std::int32_t Imcydok(std::int32_t cyd);
std::int32_t Imhmsok(std::int32_t hms);
std::int32_t ImIsTimeOfDay(std::int32_t hms);
std::int32_t imcydok_(const std::int32_t& cyd);
std::int32_t imhmsok_(const std::int32_t& hms);
std::int32_t imistimeofday_(const std::int32_t& hms);

// Date forms.
std::int32_t Imcydtoyd(std::int32_t cyd, std::int32_t& yd);
std::int32_t Imydtocyd(std::int32_t yd, std::int32_t& cyd);
std::int32_t Imiydtocyd(std::int32_t iyd, std::int32_t& cyd);
std::int32_t Imcydtoiyd(std::int32_t cyd, std::int32_t& iyd);
std::int32_t ImSameiydcyd(std::int32_t a, std::int32_t b);
std::int32_t Imcydtodow(std::int32_t date, std::int32_t& dow);
std::int32_t Imcydtodmy(std::int32_t date, std::int32_t& day, std::int32_t& month, std::int32_t& year);
std::int32_t Imdmytocyd(std::int32_t day, std::int32_t month, std::int32_t year, std::int32_t& cyd);
std::int32_t imcydtoyd_(const std::int32_t& cyd, std::int32_t& yd);
std::int32_t imydtocyd_(const std::int32_t& yd, std::int32_t& cyd);
std::int32_t imiydtocyd_(const std::int32_t& iyd, std::int32_t& cyd);
std::int32_t imcydtoiyd_(const std::int32_t& cyd, std::int32_t& iyd);
std::int32_t imsameiydcyd_(const std::int32_t& a, const std::int32_t& b);
std::int32_t imcydtodow_(const std::int32_t& date, std::int32_t& dow);
std::int32_t imcydtodmy_(const std::int32_t& date, std::int32_t& day, std::int32_t& month, std::int32_t& year);
std::int32_t imdmytocyd_(const std::int32_t& day, const std::int32_t& month, const std::int32_t& year,
                         std::int32_t& cyd);

// Two-digit year, month, day of month and the four-character month name ("FEB ") of
// a yyddd. A day of the year beyond the last day stays in December (day counted on).
void calday(const std::int32_t& yyddd, std::int32_t& yy, std::int32_t& month, std::int32_t& day,
            std::span<char, 4> month_name);

// Julian day number of a Gregorian date; month 0 or 1 takes day as the day of the
// year. Bad arguments write " ERROR IN ARGUMENTS TO JULDAY " with the three values
// to standard output and give 0. A year below 100 is widened by `nearcent`.
std::int32_t julday(const std::int32_t& year, const std::int32_t& month, const std::int32_t& day, Now now = {});

// Seconds, increments and times of day.
std::int32_t Imdaytimetosec(std::int32_t date, std::int32_t hms, std::int32_t& seconds);
// The same count of seconds since 1970 in 64 bits, so that no instant of the accepted
// days (1970 to 2100) is refused for the count's width: 0, -3 a date that is not
// accepted, -4 a bad time.
std::int32_t Imdaytimetosec64(std::int32_t date, std::int32_t hms, std::int64_t& seconds);
std::int32_t Imsectodaytime(std::int32_t seconds, std::int32_t& cyd, std::int32_t& hms);
// DATE plus DAYS (may be negative): 0; -1 a date that is not accepted; -3 a result
// after 2100-001 or before 1901-12-13 20:45:52 UTC (the start of the 32-bit count).
std::int32_t Imincday(std::int32_t date, std::int32_t days, std::int32_t& cyd);
// DATE and HMS plus the signed increment [h...]hhmmss: 0; -1 a date that is not
// accepted; -2 a bad time; -5 minutes or seconds of the increment above 59; -4 a result
// outside the reach of `Imincday`.
std::int32_t Iminctime(std::int32_t date, std::int32_t hms, std::int32_t inc, std::int32_t& cyd, std::int32_t& new_hms);
std::int32_t Immstohms(double ms, std::int32_t& hms);
std::int32_t M0tmtocydhms(const std::tm& tm, std::int32_t& cyd, std::int32_t& hms);
std::int32_t imdaytimetosec_(const std::int32_t& date, const std::int32_t& hms, std::int32_t& seconds);
std::int32_t imsectodaytime_(const std::int32_t& seconds, std::int32_t& cyd, std::int32_t& hms);
std::int32_t imincday_(const std::int32_t& date, const std::int32_t& days, std::int32_t& cyd);
std::int32_t iminctime_(const std::int32_t& date, const std::int32_t& hms, const std::int32_t& inc, std::int32_t& cyd,
                        std::int32_t& new_hms);
std::int32_t immstohms_(const double& ms, std::int32_t& hms);

// yyddd to the ccyyddd within 50 years of today (read from the clock, or from NOW
// given in seconds since 1970): 0, or -1 with a status line.
std::int32_t nearcent(const std::int32_t& yyddd, std::int32_t& ccyyddd, Now now = {});

// Current date and time (UTC): -1 when the clock reads 0, -2 when the breakdown fails.
std::int32_t Imgetdaytime(std::int32_t& cyd, std::int32_t& hms, Now now = {});
std::int32_t Imgetday(std::int32_t& cyd, Now now = {});
std::int32_t Imgettime(std::int32_t& hms, Now now = {});
std::int32_t imgetdaytime_(std::int32_t& cyd, std::int32_t& hms, Now now = {});
std::int32_t imgetday_(std::int32_t& cyd, Now now = {});
void gettim(std::int32_t& hms, Now now = {});
void getday(std::int32_t& yyddd, Now now = {});

}  // namespace ImDateTime
