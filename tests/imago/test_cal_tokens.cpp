// Text tokens to numbers: plain numbers, hexadecimal words, times of day and dates,
// the 16-column and 32-character limits, unreadable tokens giving 0, and the clock
// forms with "now" injected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imago/ImCalTokens.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalTokens::dftok;
using ImCalTokens::iftok;

// 2026-06-15 13:02:03 UTC: day 166 of 2026.
constexpr std::int64_t kNow = 1781528523;

struct Case {
    std::string token;
    std::int32_t as_int;
    double as_real;
};

TEST(CalTokens, TableOfForms)
{
    const Case cases[] = {
        // Numbers.
        {"  42", 42, 42.0},
        {"-7", -7, -7.0},
        {"+5", 5, 5.0},
        {"12.7", 13, 12.7},
        {"-12.5", -13, -12.5},  // halves away from zero
        {"12.4", 12, 12.4},
        {".5", 1, 0.5},
        {"1.5E3", 1500, 1500.0},
        {"2D-1", 0, 0.2},
        {"25E-1", 3, 2.5},
        {"1E+12", 0, 1e12},
        {"1E-30", 0, 1e-30},
        {"1E31", 0, 0.0},      // scale beyond 30
        {"1.5E-30", 0, 0.0},   // scale -31
        {"2E9", 0, 2e9},       // iftok: above 1e9
        {"1E9", 1000000000, 1e9},
        {"2147483647", 2147483647, 2147483647.0},
        {"2147483648", 0, 0.0},
        {"3000000000", 0, 0.0},
        {".", 0, 0.0},
        {"+", 0, 0.0},
        {"-", 0, 0.0},
        {"1.2.3", 0, 0.0},
        {"5X", 0, 0.0},
        {"1E", 0, 0.0},
        {"1EX", 0, 0.0},
        {"1E5X", 0, 0.0},
        {"1E55X", 0, 0.0},  // scale 55 is out of range, the X is never looked at
        {"", 0, 0.0},
        {"      ", 0, 0.0},
        {"7 8", 7, 7.0},  // ends at the first blank
        // Hexadecimal.
        {"$1F", 31, 31.0},
        {"$FFFFFFFF", -1, -1.0},
        {"$7FFFFFFF", 2147483647, 2147483647.0},
        {"$1f", 0, 0.0},
        {"$123456789", 0, 0.0},
        {"$", 0, 0.0},
        {"-$1F", 0, 0.0},
        {"$1G", 0, 0.0},
        // Times of day.
        {"12:30", 13, 12.5},
        {"-12:30", -13, -12.5},
        {"1:00:36", 1, 1.01},
        {"99:59:59", 100, 99.99972},
        {"9999:00", 9999, 9999.0},
        {"12:60", 0, 0.0},
        {"12:00:60", 0, 0.0},
        {"10000:00", 0, 0.0},
        {"1:2:3:4", 0, 0.0},
        {"1:2A", 0, 0.0},
        {"000000000001:30", 2, 1.5},    // its end (the blank) in column 16
        {"0000000000001:30", 0, 0.0},   // no blank before column 17
        {"0000000000000042", 42, 42.0},
        {"00000000000000042", 4, 4.0},  // a number stops at column 16
        // Dates.
        {"24/02/29", 24060, 24060.0},
        {"23/03/01", 23060, 23060.0},
        {"2024/03/01", 24061, 24061.0},  // the year taken modulo 100
        {"20/24/02/29", 2024060, 2024060.0},
        {"-24/02/29", -24060, -24060.0},
        {"24/13/01", 0, 0.0},
        {"24/02/32", 0, 0.0},
        {"24/00/05", 0, 0.0},
        {"24/02/00", 0, 0.0},
        {"10000/24/02/29", 0, 0.0},
        {"1/2/3/4/5", 0, 0.0},
        {"24/2X/01", 0, 0.0},
        {"000000024/02/29", 24060, 24060.0},
        {"0000000024/02/29", 0, 0.0},  // no blank before column 17
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iftok(c.token, kNow), c.as_int) << '"' << c.token << '"';
        EXPECT_DOUBLE_EQ(dftok(c.token, kNow), c.as_real) << '"' << c.token << '"';
    }
}

TEST(CalTokens, OnlyTheFirst32CharactersAreLookedAt)
{
    EXPECT_EQ(iftok(std::string(30, ' ') + "42"), 42);
    EXPECT_EQ(iftok(std::string(31, ' ') + "42"), 4);
    EXPECT_EQ(iftok(std::string(32, ' ') + "42"), 0);
}

TEST(CalTokens, ClockFormsUseNow)
{
    // 13:02:03 is 13 h + (123 * 1000 + 18) / 36 = 3417 units of 1e-5 h.
    const Case cases[] = {
        {":", 13, 13.03417},
        {"/", 26166, 26166.0},
        {"02/29", 26060, 26060.0},   // 2026 is not a leap year
        {"0/02/29", 26060, 26060.0},  // a zero year is this year
        {"24/00/00", 24166, 24166.0},  // day 0: today's day of the year, in year 24
        {"0/0", 26166, 26166.0},
        {"20//0/0", 2026166, 2026166.0},
        {"//", 26166, 26166.0},  // three empty parts: this year, today
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iftok(c.token, kNow), c.as_int) << '"' << c.token << '"';
        EXPECT_DOUBLE_EQ(dftok(c.token, kNow), c.as_real) << '"' << c.token << '"';
    }
    // Another instant: 2024-02-29 00:00:59 UTC, day 60 of a leap year.
    constexpr std::int64_t kLeap = 1709164859;
    EXPECT_EQ(iftok("/", kLeap), 24060);
    EXPECT_DOUBLE_EQ(dftok(":", kLeap), 0.01639);  // (59 * 1000 + 18) / 36 = 1639
    EXPECT_EQ(iftok("03/01", kLeap), 24061);
}

// Fixed-column fields: implied decimals only without a point, blanks ignored, a blank
// field 0, exponents with or without their letter; anything else unreadable.
TEST(CalTokens, FixedColumnFields)
{
    struct Real {
        const char* field;
        std::int32_t decimals;
        bool ok;
        double value;
    };
    const Real reals[] = {
        {"  1.250000", 6, true, 1.25},   {"   1250000", 6, true, 1.25},  {"  -0.00002", 5, true, -0.00002},
        {"    -12345", 2, true, -123.45}, {"1.5E+02   ", 0, true, 150.0},  {" 1.5D-2   ", 0, true, 0.015},
        {"  25-1    ", 0, true, 2.5},    {" 1 2 . 5  ", 0, true, 12.5},   {"          ", 6, true, 0.0},
        {"  12x45.0 ", 0, false, 0.0},   {"   .      ", 0, false, 0.0},   {"  1.2.3   ", 0, false, 0.0},
        {"  1.0E    ", 0, false, 0.0},   {"  1.0E1234", 0, false, 0.0},   {"  +       ", 0, false, 0.0},
    };
    for (const Real& r : reals) {
        double v = -7.0;
        EXPECT_EQ(ImCalTokens::fixed_real(r.field, r.decimals, v), r.ok) << '"' << r.field << '"';
        EXPECT_DOUBLE_EQ(v, r.ok ? r.value : -7.0) << '"' << r.field << '"';
    }
    struct Int {
        const char* field;
        bool ok;
        std::int32_t value;
    };
    const Int ints[] = {{"  200", true, 200}, {" -17 ", true, -17}, {"     ", true, 0}, {"+ 4 2", true, 42},
                        {" 2.0 ", false, 0}, {"  -  ", false, 0},  {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}};
    for (const Int& k : ints) {
        std::int32_t v = -7;
        EXPECT_EQ(ImCalTokens::fixed_int(k.field, v), k.ok) << '"' << k.field << '"';
        EXPECT_EQ(v, k.ok ? k.value : -7) << '"' << k.field << '"';
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
