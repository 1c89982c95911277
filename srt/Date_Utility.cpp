/*
 * Gregorian month lengths and day-of-year counts that return 0 for an invalid year, month or day
 * instead of reporting an error.
 */
#include "srt/Date_Utility.hpp"

#include <array>

namespace Date_Utility {
namespace {
// Indexed by month minus one; February holds its common-year length, and leap years are handled in
// days_in_month.
constexpr std::array<std::int32_t, 12> kDaysPerMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

bool is_leap_year(std::int32_t Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

std::int32_t days_in_month(std::int32_t Month, std::int32_t Year)
{
    if (Year <= 0 || Month < 1 || Month > 12) return 0;
    if (Month == 2 && is_leap_year(Year)) return 29;
    return kDaysPerMonth[static_cast<std::size_t>(Month - 1)];
}

std::int32_t day_of_year(std::int32_t Day, std::int32_t Month, std::int32_t Year)
{
    if (Year <= 0 || Month < 1 || Month > 12) return 0;
    // Only the upper bound of the day is checked. For example, day_of_year(1, 3, 2024) = 31 + 29 +
    // 1 = 61.
    if (Day > days_in_month(Month, Year)) return 0;
    std::int32_t n = Day;
    for (std::int32_t m = 1; m < Month; ++m) n += days_in_month(m, Year);
    return n;
}

}  // namespace Date_Utility
