// Gregorian calendar helpers of the radiative-transfer library.
#pragma once

#include <cstdint>

namespace Date_Utility {

// Divisible by 4 and not by 100, or divisible by 400.
bool is_leap_year(std::int32_t Year);

// Days of the month; 0 for a year at or below 0 or a month outside 1..12.
std::int32_t days_in_month(std::int32_t Month, std::int32_t Year);

// Day plus the days of the earlier months of the year; 0 for a year at or below 0,
// a month outside 1..12 or a day beyond the month's length. The day is not tested
// from below: day 0 gives the days before the month. day_of_year(31, 12, Year) is
// the length of the year.
std::int32_t day_of_year(std::int32_t Day, std::int32_t Month, std::int32_t Year);

}  // namespace Date_Utility
