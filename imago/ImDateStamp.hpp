// Instants of the planetary navigation: a Julian day number and the seconds since
// midnight of that civil day, so that orbit times many years apart keep sub-millisecond
// resolution. (The runtime's packed day and time words have their own conversions,
// ImDateTime.)
//
// DateStamp (d, s) is the astronomical Julian date d + s/86400 - 0.5; day 2451545 is
// 1 January 2000. Seconds are normally in [0, 86400): M0DTinc normalises them, M0DTmake
// does not. Dates are Gregorian.
#pragma once

#include <cstdint>

namespace ImDateStamp {

struct DateStamp {
    std::int32_t day = 0;
    double seconds = 0.0;
};

// Julian day number of a Gregorian date, and back.
std::int32_t M0jd_make(std::int32_t year, std::int32_t month, std::int32_t day);
void M0jd_extract(std::int32_t jd, std::int32_t& year, std::int32_t& month, std::int32_t& day);

// days x 86400 + hours x 3600 + minutes x 60 + seconds + microseconds / 1e6.
double M0TMmake(double days, double hours, double minutes, double seconds, double microseconds);
// Seconds to whole days, hours, minutes, seconds and microseconds (rounded to the
// microsecond); a negative time gives all five negated.
void M0TMextract(double t, std::int32_t& days, std::int32_t& hours, std::int32_t& minutes, std::int32_t& seconds,
                 std::int32_t& microseconds);

DateStamp M0DTmake(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute,
                   std::int32_t second, std::int32_t microsecond);
void M0DTextract(const DateStamp& t, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                 std::int32_t& hour, std::int32_t& minute, std::int32_t& second, std::int32_t& microsecond);
// The stamp moved by INCREMENT seconds, its seconds brought into [0, 86400).
DateStamp M0DTinc(const DateStamp& t, double increment);
// Seconds from a to b.
double M0DTdiff(const DateStamp& a, const DateStamp& b);
std::int32_t M0DTearlier(const DateStamp& a, const DateStamp& b);  // 1 when a is strictly before b
DateStamp M0DTavg(const DateStamp& a, const DateStamp& b);
std::int32_t M0DTidentical(const DateStamp& a, const DateStamp& b);
std::int32_t M0DTdaynum(const DateStamp& t);  // day of the year, 1 for 1 January
// The current UTC time in whole seconds.
DateStamp M0DTcurrent();
// Astronomical Julian date of a day number and seconds.
double M0dabtim(std::int32_t day, double seconds);

}  // namespace ImDateStamp
