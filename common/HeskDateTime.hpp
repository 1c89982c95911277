// Calendar toolbox: the DateTime record, a wall-clock reading, leap years and days of the year,
// conversions between calendar date-times and Julian days, time differences,
// fixed-layout date and time texts, and an ISO 8601 reader and writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace HeskDateTime {

// One calendar date-time. Copied by value.
struct DateTime {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t utc_offset = 0;  // local time minus UTC, minutes
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t seconds = 0;
    std::int32_t sec1000 = 0;     // milliseconds
    std::int32_t daynum = 0;      // day of the year
    std::int32_t utc_msecs = 0;
};

// One reading of the wall clock (local time); HeskSystemTools::get_time fills it.
struct ClockTime {
    std::string Date;                     // CCYYMMDD
    std::string Time;                     // hhmmss.sss
    std::string Zone;                     // +hhmm, difference from UTC
    std::array<std::int32_t, 8> Values{};  // year, month, day, UTC difference (minutes),
                                           // hour, minute, second, milliseconds
    float Hour = 0;                       // decimal hour of the day
};

// Gregorian rule: divisible by 4 and not by 100, or divisible by 400.
bool is_leap_year(std::int32_t year);

// Day of the year; -1 when the year is not positive or the month is outside 1..12.
// The day itself is not validated.
std::int32_t day_of_year_int(std::int32_t year, std::int32_t month, std::int32_t day);
std::int32_t day_of_year_struct(const DateTime& dt);

// Month and day of a day of the year. A day past the year's end leaves month 13
// and the excess in day.
void day_number_to_date(std::int32_t year, std::int32_t day_of_year, std::int32_t& month,
                        std::int32_t& day);

// Julian day of a count of seconds since 1970-01-01 00:00 UTC.
double unix_to_jd(std::int64_t seconds);

// Julian day of the UTC instant of a date-time (its local time less utc_offset).
double date_to_jd(const DateTime& dt);

// Date-time (UTC, utc_offset 0) of a Julian day; time fields are truncated.
// daynum and utc_msecs are left 0.
DateTime jd_to_date(double jd);

// Local date, offset from UTC (minutes), local time and milliseconds from the
// system clock into the first eight fields.
void get_time(DateTime& dt);

// Seconds from a to b.
double time_difference(const DateTime& a, const DateTime& b);

// Seconds from t to now; the eight clock fields of t then hold the current reading.
double elapsed_time(DateTime& t);

// "YYYY-MM-DD" and "hh:mm:ss"; a field too wide for its place is written as asterisks.
std::string datestr(const DateTime& dt);
std::string timestr(const DateTime& dt);

// Count of the leading decimal digits of the text; next receives the character after
// them (a blank when the whole text is digits).
std::int32_t number_strlen(std::string_view text, char& next);

// Read an ISO 8601 date, optional time, fraction and zone. On failure the status
// (when given) is -1 and the fields read so far are returned; otherwise it is 0.
DateTime parse_isodate(std::string_view text, std::int32_t* status = nullptr);

// "YYYY-MM-DD hh:mm:ss" and a five-character zone ("Z" and four blanks, or
// "+hhmm"/"-hhmm"): 24 characters, cut or blank-padded to the caller's length.
void write_isodate(const DateTime& dt, std::string& text, std::size_t length = 24);

}  // namespace HeskDateTime
