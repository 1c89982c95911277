// Bad days, the quality checks of one scan line and the fill values of a rejected
// group of a line's values.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// A calendar date compared field by field, with no day-count arithmetic.
struct Date {
    std::int32_t year, month, day;
};

// Calendar order on year, then month, then day.
constexpr bool later(const Date& a, const Date& b)
{
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    // Equal dates are not later, so each "from" date is itself excluded.
    return a.day > b.day;
}

struct BadDay {
    std::int32_t avhrrNumber;
    Date date;
};
// Bad days are matched exactly on the instrument number and the date.
constexpr std::array<BadDay, 11> kBadDays = {{{12, {1996, 3, 28}},
                                              {12, {2000, 8, 29}},
                                              {12, {2001, 1, 1}},
                                              {12, {2001, 1, 2}},
                                              {12, {2001, 1, 24}},
                                              {14, {2000, 8, 29}},
                                              {14, {2001, 1, 1}},
                                              {14, {2001, 1, 2}},
                                              {14, {2001, 1, 24}},
                                              {15, {2000, 12, 14}},
                                              {16, {2000, 12, 14}}}};

// For example, 1992-10-21 gives false and 1992-10-22 gives true.
constexpr Date kSolzaDecimalsFrom = {1992, 10, 21};  // valid strictly after
constexpr Date kSbbcFrom = {1994, 11, 15};           // valid strictly after

// Frame-sync pattern of minor-frame words 1 to 6.
constexpr std::array<std::int16_t, 6> kFrameSync = {644, 367, 860, 413, 527, 149};

// Bits are counted from the least significant bit as bit 0.
constexpr bool bit(std::uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

std::uint32_t pod_word(const PodQualityWord& q)
{
    // The four bytes are packed with q[0] as the high byte, so bit 31 is the top bit of the first
    // byte.
    return (static_cast<std::uint32_t>(q[0]) << 24) | (static_cast<std::uint32_t>(q[1]) << 16) |
           (static_cast<std::uint32_t>(q[2]) << 8) | static_cast<std::uint32_t>(q[3]);
}

bool any_bit(std::uint32_t word, std::initializer_list<int> bits)
{
    // The list is checked left to right until the first set bit; an empty list gives false.
    for (const int n : bits)
        if (bit(word, n)) return true;
    return false;
}

// Words 1 to 6 off the pattern, or bit 2 of word 7 set.
bool frame_broken(MinorFrameWords words)
{
    for (std::size_t i = 0; i < kFrameSync.size(); ++i)
        if (words[i] != kFrameSync[i]) return true;
    // Index 6 is word 7, and the mask 4 tests its bit 2.
    return (words[6] & 4) != 0;
}

// Stops the run unless line lies within the store's lines.
void require_line(const AvhrrScanData& d, std::int32_t line, std::string_view routine)
{
    // Lines are 1-based and must lie within both arraySize and the allocated bound of the year
    // array, which is checked first.
    if (!d.year.allocated() || line < 1 || line > d.arraySize || line > d.year.ubound(1))
        out_error("Line outside the scan-line store", routine, kSource, 1,
                  "line " + std::to_string(line) + " of " + std::to_string(d.arraySize));
}

template <typename T, typename V>
void fill_line(hesk::Array<T, 2>& a, std::int32_t line, V value)
{
    // Every element along the first dimension of column line takes the value, converted to T.
    for (auto i = a.lbound(1); i <= a.ubound(1); ++i) a(i, line) = static_cast<T>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Date rules

DateRules checkdate(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t avhrrNumber)
{
    const Date d{year, month, day};
    DateRules r;
    r.validSolzaDecimal = later(d, kSolzaDecimalsFrom);
    r.validSbbc = later(d, kSbbcFrom);
    // All entries are scanned, so a repeated entry only sets the flag again.
    for (const auto& b : kBadDays)
        if (b.avhrrNumber == avhrrNumber && b.date.year == year && b.date.month == month && b.date.day == day)
            r.badDay = true;
    return r;
}

void apply_date_rules(ReaderState& state, std::int32_t avhrrNumber)
{
    const auto& s = state.start_time;
    const auto& e = state.end_time;
    const DateRules a = checkdate(s.year, s.month, s.day, avhrrNumber);
    const DateRules b = checkdate(e.year, e.month, e.day, avhrrNumber);
    // A bad day at either end of the orbit marks it bad, while the decimals and SBBC count as
    // valid only when both ends pass. An orbit from 1994-11-15 to 1994-11-16 gets validsbbc 0.
    state.badday = (a.badDay || b.badDay) ? 1 : 0;
    state.validsolzadecimal = (a.validSolzaDecimal && b.validSolzaDecimal) ? 1 : 0;
    state.validsbbc = (a.validSbbc && b.validSbbc) ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// POD checks

bool checktopv1(const PodQualityWord& quality, MinorFrameWords words)
{
    const std::uint32_t q = pod_word(quality);
    // Any listed bit of the POD quality word or a broken minor frame rejects the line.
    return any_bit(q, {31, 28, 24, 23, 22, 21, 20, 19, 15, 14, 13, 12, 11, 7, 6, 5, 4, 3, 2}) || frame_broken(words);
}

// The navigation check uses the two time bits, 30 and 29, plus bit 26.
bool checknavigationv1(const PodQualityWord& quality) { return any_bit(pod_word(quality), {30, 29, 26}); }

bool checktimev1(const PodQualityWord& quality) { return any_bit(pod_word(quality), {30, 29}); }

bool checkcalibrationv1(const PodQualityWord& quality, std::int32_t validsbbc, bool& channel3, bool& channel4,
                        bool& channel5)
{
    // All flags are cleared first, so a true return, for bit 27, leaves every channel unflagged.
    channel3 = false;
    channel4 = false;
    channel5 = false;
    const std::uint32_t q = pod_word(quality);
    if (bit(q, 27)) return true;
    // The per-channel bits 18 to 16 are read only on dates where SBBC is valid.
    if (validsbbc != 0) {
        channel3 = bit(q, 18);
        channel4 = bit(q, 17);
        channel5 = bit(q, 16);
    }
    return false;
}

// ---------------------------------------------------------------------------------
// KLM checks

bool checktopv2_v3(std::int32_t quality, MinorFrameWords words, std::int32_t frameSyncErrors)
{
    const auto q = static_cast<std::uint32_t>(quality);
    // Unlike the POD check, KLM also rejects counted frame-sync errors and word 7 without bit 1
    // set.
    return any_bit(q, {31, 25, 24, 23, 22, 21, 20, 8, 1, 0}) || frameSyncErrors > 0 || frame_broken(words) ||
           (words[6] & 2) == 0;
}

bool checknavigationv2_v3(std::int32_t quality, std::int32_t timeProblem, std::int32_t earthLocationProblem,
                          std::int32_t navigationStatus, std::int32_t avhrrNumber)
{
    const auto q = static_cast<std::uint32_t>(quality);
    const auto nav = static_cast<std::uint32_t>(navigationStatus);
    // The status field in bits 12-15 must be 0 and the field in bits 8-11 at most 1: 0x100 passes
    // and 0x200 fails. Bit 18 counts only when avhrrNumber is 0 or less.
    return any_bit(q, {30, 29, 27, 26}) || timeProblem != 0 || earthLocationProblem != 0 ||
           ((nav >> 12) & 0xFu) != 0 || ((nav >> 8) & 0xFu) > 1 || (avhrrNumber <= 0 && bit(nav, 18));
}

bool checknavigationv3(std::int32_t quality, std::int32_t timeProblem, std::int32_t earthLocationProblem,
                       std::int32_t navigationStatus, std::int32_t avhrrNumber)
{
    // Version 3 also requires bit 17 of the status to be set.
    return checknavigationv2_v3(quality, timeProblem, earthLocationProblem, navigationStatus, avhrrNumber) ||
           !bit(static_cast<std::uint32_t>(navigationStatus), 17);
}

bool checktimev2_v3(std::int32_t quality, std::int32_t timeProblem)
{
    return any_bit(static_cast<std::uint32_t>(quality), {30, 29, 26}) || timeProblem != 0;
}

bool checkcalibrationv2_v3(std::int32_t quality, std::int32_t calibrationProblem, bool& channel3B, bool& channel4,
                           bool& channel5)
{
    channel3B = false;
    channel4 = false;
    channel5 = false;
    const auto q = static_cast<std::uint32_t>(quality);
    const auto c = static_cast<std::uint32_t>(calibrationProblem);
    // Bit 28 of the quality word, or bit 7 or bit 0 of the calibration word, rejects the whole
    // line's calibration.
    if (bit(q, 28) || bit(c, 7) || bit(c, 0)) return true;
    // Two-bit fields, with bits 7-6 for 3B, 5-4 for channel 4 and 3-2 for channel 5. Any nonzero
    // field flags its channel, so quality 0x40 flags only 3B.
    channel3B = ((q >> 6) & 3u) != 0;
    channel4 = ((q >> 4) & 3u) != 0;
    channel5 = ((q >> 2) & 3u) != 0;
    return false;
}

// ---------------------------------------------------------------------------------
// Blanking

void set_time_bad(AvhrrScanData& d, std::int32_t line)
{
    require_line(d, line, "Set_Time_Bad");
    d.year(line) = kFillInt;
    d.month(line) = kFillInt;
    d.day(line) = kFillInt;
    d.dayNo(line) = kFillInt;
    d.hours(line) = kFillReal;
    d.UTC_msecs(line) = kFillInt;
    d.time(line) = kFillTime;
}

void set_nav_bad(AvhrrScanData& d, std::int32_t line)
{
    require_line(d, line, "Set_Nav_Bad");
    // Every pixel of the line's navigation columns takes the fill value.
    for (auto* a : {&d.Lon, &d.Lat, &d.satZA, &d.solZA, &d.relAz}) fill_line(*a, line, kFillReal);
}

void set_calib_bad(AvhrrScanData& d, std::int32_t line)
{
    require_line(d, line, "Set_Calib_Bad");
    // Per-pixel arrays have the whole column filled, while per-line arrays have their single
    // element set.
    for (auto* a : {&d.Counts1, &d.Counts2, &d.Counts3, &d.Counts4, &d.Counts5, &d.array1, &d.array2, &d.array3A,
                    &d.array3B, &d.array4, &d.array5})
        fill_line(*a, line, kFillReal);
    for (auto* a : {&d.prt1, &d.prt2, &d.prt3, &d.prt4, &d.bb3, &d.bb4, &d.bb5, &d.sp3, &d.sp4, &d.sp5})
        (*a)(line) = kFillReal;
    for (auto* a : {&d.bbodyFilter3, &d.bbodyFilter4, &d.bbodyFilter5, &d.spaceFilter3, &d.spaceFilter4,
                    &d.spaceFilter5})
        fill_line(*a, line, kFillInt);
    for (auto* a : {&d.patch, &d.patchExtended, &d.Radiator, &d.Cooler, &d.a_d_conv, &d.motor, &d.electronics,
                    &d.baseplate})
        (*a)(line) = kFillReal;
    for (auto* a : {&d.calib1, &d.calib1_2, &d.calib2, &d.calib2_2, &d.calib3A, &d.calib3A_2})
        fill_line(*a, line, kFillReal);
    for (auto* a : {&d.calib1_intercept, &d.calib2_intercept, &d.calib3A_intercept}) (*a)(line) = kFillReal;
    for (auto* a : {&d.calib3, &d.calib4, &d.calib5}) fill_line(*a, line, kFillReal);
    // Solar flags are cleared rather than filled. The cloud masks and probability take the values
    // 3, 7 and -128 instead of a fill value.
    for (auto* a : {&d.orig_solar_contamination_3B, &d.orig_solar_contamination_4, &d.orig_solar_contamination_5})
        (*a)(line) = kFalse;
    fill_line(d.clavr_mask, line, 3);
    fill_line(d.clavrx_mask, line, 7);
    fill_line(d.clavrx_prb, line, -128);
}

void set_outdata_bad(AvhrrScanData& d, std::int32_t line)
{
    // Each of the three helpers checks the line itself before writing.
    set_time_bad(d, line);
    set_nav_bad(d, line);
    set_calib_bad(d, line);
}

}  // namespace VOND_LoadAVHRRLevel1B
