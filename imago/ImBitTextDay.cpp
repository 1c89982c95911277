/*
 * Three independent helpers: btest keeps bit n modulo 32 of a word; cfd lays a mantissa and scale
 * from ImSharedUtil::dpsino into fixed columns of a twelve-character field; idmyyd turns a date
 * into yy*1000 plus the day of the year.
 */
#include "imago/ImBitTextDay.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "imago/ImSharedUtil.hpp"

namespace ImBitTextDay {

namespace {

constexpr std::array<std::int32_t, 12> kDaysBeforeMonth = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

std::int32_t btest(const std::int32_t& word, const std::int32_t& n) { return (word >> (n & 31)) & 1; }

std::string cfd(const double& value, const std::int32_t& ndec)
{
    const std::int32_t n = std::clamp(ndec, 1, 6);
    std::int32_t scale = 0;
    std::int32_t m = 0;
    std::int32_t status = 0;
    ImSharedUtil::dpsino(n, value, scale, m, status);
    if (status != 0) return std::string(12, '*');
    // Columns counted from 1 as in the layout: 7 - n sign, 8 - n point, 9 - n to 8 the
    // digits, 9 and 10 "E+" or "E-", 11 and 12 the exponent.
    std::string text(12, ' ');
    const auto at = [&text](int column) -> char& { return text[static_cast<std::size_t>(column - 1)]; };
    at(7 - n) = m < 0 ? '-' : '+';
    at(8 - n) = '.';
    std::int32_t digits = std::abs(m);
    // Only the n lowest decimal digits of |m| are written, from column 8 leftward; with n = 3 the
    // sign sits in column 4, the point in 5 and the digits in 6 to 8.
    for (int column = 8; column >= 9 - n; --column) {
        at(column) = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    const std::int32_t e = m == 0 ? 0 : n - scale;
    const std::int32_t shown = std::min(std::abs(e), 99);
    at(9) = 'E';
    at(10) = e < 0 ? '-' : '+';
    at(11) = static_cast<char>('0' + shown / 10);
    at(12) = static_cast<char>('0' + shown % 10);
    return text;
}

std::int32_t idmyyd(const std::int32_t& day, const std::int32_t& month, const std::int32_t& year)
{
    if (day < 1 || day > 31 || month < 1 || month > 12) return 0;
    const std::int32_t yy = year % 100;
    std::int32_t doy = day + kDaysBeforeMonth[static_cast<std::size_t>(month - 1)];
    // Any year whose last two digits divide by 4, 00 included, gets the leap day after February: 1
    // March 2024 gives 1 + 59 + 1 = 61, so 24061.
    if (yy % 4 == 0 && month > 2) ++doy;
    return yy * 1000 + doy;
}

}  // namespace ImBitTextDay
