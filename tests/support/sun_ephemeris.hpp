// The apparent sun at instants from 1970 to 2069 (equinoxes, solstices, early May and
// early November, leap days, year ends), for the tests of the two solar positions.
//
// Declination and sub-solar longitude (degrees, east positive) were computed once,
// independently of the code under test, by tools/sun_reference/sun_reference.py: the
// VSOP87-based ephemeris of Debian's python3-ephem 4.1.4, apparent geocentric right
// ascension and declination (nutation, aberration, TT - UT included), the longitude being
// the right ascension less Greenwich apparent sidereal time. A second computation with
// the full solar-position series of the standard algorithm (mean elements in Julian
// centuries, equation of centre to the third harmonic, nutation of the node) agrees to
// 0.002 degree in declination and 0.005 in longitude. The tests hold the system's suns to
// 0.01 degree in declination and 0.02 in sub-solar longitude of these values.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace sun_ephemeris {

struct Instant {
    int year, month, day, hour, minute, second;  // UT
    double declination, sub_lon;
};

inline constexpr Instant kInstants[] = {
    {1970, 1, 1, 0, 0, 0, -23.05671, -179.18206},  // the first day the two-digit years name
    {1974, 3, 21, 12, 0, 0, 0.19590, 1.82767},  // March equinox day
    {1975, 3, 21, 6, 0, 0, 0.00079, 91.86387},  // March equinox
    {1975, 5, 6, 9, 30, 0, 16.40900, 36.65710},  // early May
    {1975, 6, 22, 0, 0, 0, 23.44111, -179.57608},  // June solstice
    {1975, 11, 5, 16, 45, 0, -15.63424, -75.34356},  // early November
    {1975, 12, 31, 23, 59, 59, -23.08634, -179.23797},  // year end
    {2000, 2, 29, 18, 30, 0, -7.63827, -94.39697},  // leap day
    {2000, 3, 20, 12, 0, 0, 0.07269, 1.84448},  // March equinox
    {2000, 6, 21, 1, 48, 0, 23.43784, 153.43097},  // June solstice
    {2000, 12, 21, 13, 37, 0, -23.43815, -24.67778},  // December solstice
    {2024, 5, 6, 12, 0, 0, 16.75459, -0.85538},  // early May
    {2024, 6, 20, 12, 0, 0, 23.43777, 0.42631},  // June solstice day
    {2024, 9, 22, 12, 0, 0, 0.01193, -1.86855},  // September equinox day
    {2024, 11, 5, 3, 15, 30, -15.80052, 127.02114},  // early November
    {2024, 12, 31, 23, 30, 0, -22.99990, -171.64180},  // end of a leap year
    {2040, 2, 29, 12, 0, 0, -7.62592, 3.09009},  // leap day past 2038
    {2050, 3, 20, 9, 0, 0, -0.02156, 46.85035},  // March equinox
    {2050, 5, 6, 21, 0, 0, 16.77394, -135.84955},  // early May
    {2050, 11, 5, 12, 0, 0, -15.81487, -4.10799},  // early November
    {2050, 12, 31, 23, 59, 59, -23.01564, -179.18819},  // year end
    {2069, 12, 31, 23, 59, 59, -22.98160, -179.15538},  // the last day the two-digit years name
};

inline constexpr double kDeclinationTolerance = 0.01;
inline constexpr double kSubLonTolerance = 0.02;

// Day of the year of an instant, from the calendar of the standard library.
inline int day_of_year(const Instant& t)
{
    using namespace std::chrono;
    const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    const year_month_day first{year{t.year}, January, day{1}};
    return static_cast<int>((sys_days{date} - sys_days{first}).count()) + 1;
}

// An angle difference folded into (-180, 180].
inline double wrap180(double a)
{
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

}  // namespace sun_ephemeris
