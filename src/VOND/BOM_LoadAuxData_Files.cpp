// Calendar routines and the search for the two forecast files around the image time.
#include <cmath>
#include <string>
#include <string_view>

#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace BOM_LoadAuxData {

namespace {

constexpr std::int32_t kGregorianStart = 2299171;  // Julian day number of 15 October 1582 (+10)
// Hours are turned into days in single precision, as hours() uses.
constexpr float kHour = 1.0f / 24.0f;              // one hour in days
constexpr float kSixth = 1.0f / 6.0f;
// The allowance is added in minutes before truncation.
constexpr float kMinuteAllowance = 1.0e-3f;        // minutes (0.06 s)

// Only blanks are removed; tabs and other whitespace stay.
std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Truncation toward zero of a value known to lie well within 32 bits.
std::int32_t trunc32(double v) { return static_cast<std::int32_t>(std::trunc(v)); }

// From kGregorianStart on, the day is shifted by 2 - c + trunc(c / 4), with c = trunc(y / 100).
// For y = 2023: c = 20, so the shift is 2 - 20 + 5 = -13.
double gregorian(std::int32_t j, std::int32_t y)
{
    if (j >= kGregorianStart) {
        const std::int32_t c = trunc32(0.01 * y);
        j = j + 2 - c + trunc32(0.25 * c);
    }
    return j;
}

// Julian days begin at noon, hence the -0.5. Hour 18 gives 0.75 - 0.5 = 0.25.
double time_of_day(std::int32_t hour, std::int32_t minute, float second)
{
    return hour / 24.0 - 0.5 + minute / 1440.0 + static_cast<double>(second) / 86400.0;
}

// An offset of whole hours in days, formed in single precision.
double hours(std::int32_t n) { return static_cast<double>(static_cast<float>(n) * kHour); }

// The cycle (00, 06, 12 or 18) at or before a time and its Julian day.
struct Cycle {
    double base = 0.0;
    CalDate date;  // of the base
};

// Minutes and seconds are dropped, and the date is recomputed from the base, so date.hour is the
// cycle hour.
Cycle cycle_of(double jd)
{
    const CalDate d = caldat(jd);
    // Hour 14 gives floor(14 / 6) * 6 = 12.
    const auto hour = static_cast<std::int32_t>(std::floor(static_cast<float>(d.hour) * kSixth) * 6.0f);
    Cycle c;
    c.base = julday(d.month, d.day, d.year, hour, 0, 0.0f);
    c.date = caldat(c.base);
    return c;
}

void out_line(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// A search that finds nothing ends the run like every abandoned run.
[[noreturn]] void give_up() { hesk::stop_run(hesk::kExitAbandoned); }

}  // namespace

// Counts from the year before plus the day of the year, then applies the same Gregorian shift and
// time of day as julday.
double juldoy(std::int32_t day_of_year, std::int32_t year, std::int32_t hour, std::int32_t minute, float second)
{
    const std::int32_t y = year - 1;
    const std::int32_t j = trunc32(365.25 * y) + 1721424 + day_of_year - 1;
    return gregorian(j, y) + time_of_day(hour, minute, second);
}

// January and February count as months 14 and 15 of the previous year, so the leap day falls at
// the end of the counted year.
double julday(std::int32_t month, std::int32_t day, std::int32_t year, std::int32_t hour, std::int32_t minute,
              float second)
{
    const std::int32_t y = month <= 2 ? year - 1 : year;
    const std::int32_t m = month <= 2 ? month + 13 : month + 1;
    const std::int32_t j = trunc32(365.25 * y) + trunc32(30.6001 * m) + day + 1720995;
    return gregorian(j, y) + time_of_day(hour, minute, second);
}

// The date comes from the whole day a; the time of day comes from the fraction jd + 0.5 - a. A
// fraction of 0.75 gives hour 18.
CalDate caldat(double jd)
{
    const std::int32_t a = trunc32(jd + 0.5);
    std::int32_t b = a;
    if (a >= 2299161) {
        const std::int32_t alpha = trunc32((a - 1867216 - 0.25) / 36524.25);
        b = a + 1 + alpha - trunc32(0.25 * alpha);
    }
    const std::int32_t c = trunc32((b - 2438346 - 122.1) / 365.25 + 6680);
    const std::int32_t d = trunc32(365.0 * c + 0.25 * c);
    const std::int32_t e = trunc32((b - d + 1524) / 30.6001);
    CalDate r;
    r.day = b + 1524 - d - trunc32(30.6001 * e);
    r.month = e - 1 > 12 ? e - 13 : e - 1;
    r.year = r.month > 2 ? c - 4716 : c - 4715;
    // Single precision: second can come out a little off a whole value, which cycle_of discards.
    float f = static_cast<float>(jd + 0.5 - a);
    r.hour = static_cast<std::int32_t>(std::trunc(24.0f * f));
    f = f - static_cast<float>(r.hour) / 24.0f;
    r.minute = static_cast<std::int32_t>(std::trunc(1440.0f * f));
    r.second = (f - static_cast<float>(r.minute) / 1440.0f) * 86400.0f;
    return r;
}

std::int32_t get_day_number(std::int32_t year, std::int32_t month, std::int32_t day)
{
    return HeskDateTime::day_of_year_int(year, month, day);
}

void get_month_day(std::int32_t year, std::int32_t day_of_year, std::int32_t& month, std::int32_t& day)
{
    HeskDateTime::day_number_to_date(year, day_of_year, month, day);
    // A month past 12 means the day lies beyond the year's end.
    if (month > 12) {
        month = 0;
        day = 0;
        printerror("get_month_day", "Could not find month/day", 0);
    }
}

// Example: dir "/data  ", 2024, 3, 5, 6 gives "/data/ia.2024030506.nc_rect".
std::string analysis_name(std::string_view dir, std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour)
{
    using hesk::fmt::I;
    return std::string(trim_right(dir)) + "/ia." + I(year, 4, 4) + I(month, 2, 2) + I(day, 2, 2) + I(hour, 2, 2) +
           ".nc_rect";
}

std::string forecast_name(std::string_view dir, std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour, std::int32_t step)
{
    using hesk::fmt::I;
    // The step is written with three digits: step 6 gives ".006".
    return std::string(trim_right(dir)) + "/fc." + I(year, 4, 4) + I(month, 2, 2) + I(day, 2, 2) + I(hour, 2, 2) +
           "." + I(step, 3, 3) + ".nc_rect";
}

ModelFiles get_model_filenames(const AuxData& aux, std::int32_t year, std::int32_t day_of_year, float t, bool quiet)
{
    const std::string_view dir = aux.Model.FCMDataDir;
    // Seconds are dropped, so t0 is at minute resolution.
    const auto hour = static_cast<std::int32_t>(std::floor(t));
    // Whole minutes; the allowance keeps a time such as 14:20, which single precision holds
    // a little below 14 1/3 hours, at minute 20.
    const auto minute =
        static_cast<std::int32_t>(std::trunc((t - static_cast<float>(hour)) * 60.0f + kMinuteAllowance));
    const double t0 = juldoy(day_of_year, year, hour, minute, 0.0f);
    const CalDate now = caldat(t0);
    // Written even when quiet.
    out_line(hesk::log_line("TIME:", now.year, now.month, now.day, now.hour, now.minute, now.second));

    auto report = [&](const char* tag, const std::string& name, bool found, const CalDate& d) {
        if (!quiet) out_line(hesk::log_line(tag, " ", name, found, "(", d.month, d.day, d.year, d.hour, ")"));
    };

    // Earlier analysis: the cycle at or before the image, then the one before.
    std::string analysis;
    // Stays 0 when no analysis is found, so the comparison below then picks the forecast.
    double analysis_base = 0.0;
    for (const std::int32_t back : {0, 6}) {
        const Cycle c = cycle_of(t0 - hours(back));
        const std::string name = analysis_name(dir, c.date.year, c.date.month, c.date.day, c.date.hour);
        const bool found = HeskSystemTools::file_exists(name);
        report("trying1a:", name, found, c.date);
        if (found) {
            analysis = name;
            analysis_base = c.base;
            break;
        }
    }

    // Earlier forecast: valid at the cycle at or before the image, from the three cycles before.
    std::string forecast;
    double forecast_base = 0.0;
    // Cycle of t0 - step plus step is the cycle at or before the image. At 14:20, step 6 gives
    // cycle 06 and a forecast valid at 12.
    for (const std::int32_t step : {6, 12, 18}) {
        const Cycle c = cycle_of(t0 - hours(step));
        const std::string name = forecast_name(dir, c.date.year, c.date.month, c.date.day, c.date.hour, step);
        const bool found = HeskSystemTools::file_exists(name);
        report("trying1b:", name, found, c.date);
        if (found) {
            forecast = name;
            forecast_base = c.base;
            break;
        }
    }
    // An analysis alone is not enough; a forecast is required.
    if (forecast.empty()) {
        out_line(hesk::log_line("could not find appropriate model files"));
        give_up();
    }

    ModelFiles files;
    // Picks the file from the later cycle. At 14:20, an analysis of 12 beats a forecast run from
    // 06. A missing analysis has base 0 and never wins.
    if (analysis_base == forecast_base) files.earlier = forecast;
    else files.earlier = t0 - forecast_base >= t0 - analysis_base ? analysis : forecast;

    // Later analysis: the first cycle after the image.
    for (const std::int32_t ahead : {0, 6}) {
        const Cycle c = cycle_of(t0 + hours(ahead));
        if (!(c.base > t0)) continue;
        const std::string name = analysis_name(dir, c.date.year, c.date.month, c.date.day, c.date.hour);
        const bool found = HeskSystemTools::file_exists(name);
        report("trying2a:", name, found, c.date);
        if (found) {
            files.later = name;
            break;
        }
    }

    // Later forecast: valid at the first cycle after the image.
    Cycle last;
    // Offset -6 gives step 0 from the next cycle; offsets 0 to 18 give steps 6 to 24 valid at that
    // cycle. From offset 24 on, files are valid at least 18 hours before the image and the check
    // skips them. last keeps the final cycle tried for the failure line.
    for (std::int32_t offset = -6; files.later.empty() && offset <= 60; offset += 6) {
        const Cycle c = cycle_of(t0 - hours(offset));
        last = c;
        const std::int32_t step = offset % 24 + 6;
        if (!(c.base + hours(step) > t0)) continue;
        const std::string name = forecast_name(dir, c.date.year, c.date.month, c.date.day, c.date.hour, step);
        const bool found = HeskSystemTools::file_exists(name);
        if (!quiet)
            out_line(hesk::log_line("trying2b:", " ", name, found, "(", c.date.month, c.date.day, c.date.year,
                                    c.date.hour, step, ")"));
        if (found) files.later = name;
    }
    if (files.later.empty()) {
        out_line(hesk::log_line("could not find model file near:", last.date.month, last.date.day, last.date.year,
                                last.date.hour, last.date.minute, last.date.second));
        give_up();
    }
    if (!quiet) out_line(hesk::log_line(files.earlier, " ", files.later));
    return files;
}

// Time 22.5 with a shift of 5 gives h = 27, that is hour 3 of the next day. With step 0: base 00,
// sub 3 rounds down to 0, giving the 00 analysis.
std::string add_hours_main(std::int32_t year, std::int32_t day_of_year, float time, std::int32_t hours_shift,
                           std::int32_t step, std::string_view dir)
{
    std::int32_t h = static_cast<std::int32_t>(std::trunc(time)) + hours_shift;
    std::int32_t month = 0;
    std::int32_t day = 0;
    // Whole days move the date; hour 24 is the next day's 00.
    while (h < 0) {
        h += 24;
        --day_of_year;
        // Day 0 becomes the last day of the previous year.
        if (day_of_year == 0) {
            --year;
            day_of_year = HeskDateTime::is_leap_year(year) ? 366 : 365;
        }
    }
    while (h >= 24) {
        h -= 24;
        ++day_of_year;
        if (day_of_year > (HeskDateTime::is_leap_year(year) ? 366 : 365)) {
            ++year;
            day_of_year = 1;
        }
    }
    get_month_day(year, day_of_year, month, day);

    // The cycle is 00 or 12; sub is rounded down to a multiple of 6.
    const std::int32_t base = h / 12 * 12;
    std::int32_t sub = step + h - base;
    if (sub < 0) printerror("add_hours_main", "sub_hour < 0", 0);
    sub = sub / 6 * 6;
    return sub == 0 ? analysis_name(dir, year, month, day, base) : forecast_name(dir, year, month, day, base, sub);
}

}  // namespace BOM_LoadAuxData
