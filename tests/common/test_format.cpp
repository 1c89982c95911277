/*
 * Checks the fixed-width field writers of hesk::fmt (integer, fixed point, exponent, scientific,
 * text and logical) against tables of exact expected text. A value that does not fit fills the
 * whole width with asterisks. A width of 0 takes as many characters as the value needs. Narrower
 * fields pad on the left with blanks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/HeskFormat.hpp"

namespace HESK_TEST_FILE {

namespace fmt = hesk::fmt;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Format, IntegerFields)
{
    // w is the field width and m the minimum digit count, with -1 meaning none, so {7, 0, 2} pads
    // 7 to "07".
    struct Case { std::int64_t v; int w; int m; const char* out; };
    // The sign counts within the width: -1 with four minimum digits needs "-0001", five
    // characters, so a width of 4 gives asterisks.
    const Case cases[] = {
        {42, 5, -1, "   42"},
        {-42, 5, -1, "  -42"},
        {7, 0, 2, "07"},            // I0.2: month with a leading zero
        {12, 0, 2, "12"},
        {2024, 4, -1, "2024"},
        {12345, 4, -1, "****"},     // a year beyond four digits
        {5, 4, 4, "0005"},
        {1245, 4, 4, "1245"},
        {10000, 4, 4, "****"},      // above 9999 in a four-digit field
        {-1, 4, 4, "****"},         // "-0001" needs five characters
        {-5, 4, 3, "-005"},
        {-5, 0, -1, "-5"},
        {0, 0, -1, "0"},
        {0, 3, 0, "   "},           // Iw.0 of zero: blanks only
        {123456, 5, -1, "*****"},
        {std::numeric_limits<std::int64_t>::min(), 0, -1, "-9223372036854775808"},
    };
    // The streamed text names the failing row, such as "7 I0.2".
    for (const auto& c : cases)
        EXPECT_EQ(fmt::I(c.v, c.w, c.m), c.out) << c.v << " I" << c.w << "." << c.m;
}

TEST(Format, FixedPointFields)
{
    struct Case { double v; int w; int d; const char* out; };
    // Rounding comes before the width check: 9.999 to two places is 10.00, five characters, so
    // width 4 overflows. Exact halves go to the even digit: 0.125 gives 0.12 but 0.375 gives 0.38.
    // Infinity spells itself out in eight places, while -Infinity would need nine and shortens to
    // -Inf.
    const Case cases[] = {
        {3.14159, 8, 3, "   3.142"},
        {-3.14159, 8, 3, "  -3.142"},
        {0.5, 4, 2, "0.50"},
        {0.5, 3, 2, ".50"},         // the optional zero goes when the field is tight
        {-0.5, 4, 2, "-.50"},
        {-0.5, 5, 2, "-0.50"},
        {123.456, 5, 2, "*****"},
        {9.999, 4, 2, "****"},      // rounds up to 10.00
        {0.125, 5, 2, " 0.12"},     // exact half: to the even digit
        {0.375, 5, 2, " 0.38"},
        {2.5, 3, 0, " 2."},
        {3.7, 5, 0, "   4."},
        {0.3, 2, 0, "0."},
        {0.3, 1, 0, "*"},
        {-0.001, 6, 2, " -0.00"},   // negative value rounding to zero keeps its sign
        {-0.0, 5, 1, " -0.0"},
        {1.0e10, 0, 1, "10000000000.0"},
        {0.25, 0, 2, "0.25"},
        {-7.0, 0, 0, "-7."},
        {kNaN, 8, 3, "     NaN"},
        {kInf, 8, 1, "Infinity"},
        {-kInf, 8, 1, "    -Inf"},
        {kInf, 2, 0, "**"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::F(c.v, c.w, c.d), c.out) << c.v << " F" << c.w << "." << c.d;
}

TEST(Format, ExponentFields)
{
    struct Case { double v; int w; int d; int e; const char* out; };
    // The mantissa lies in [0.1, 1), and a rounding carry raises the exponent. With e of 0, a
    // two-digit exponent keeps its letter, while a three-digit one replaces it with its sign,
    // giving 0.100+101.
    const Case cases[] = {
        {123.45, 11, 5, 2, "0.12345E+03"},
        {-123.45, 12, 5, 2, "-0.12345E+03"},
        {-123.45, 11, 5, 2, "-.12345E+03"},
        {0.0, 11, 5, 2, "0.00000E+00"},
        {1.0e-5, 10, 3, 2, " 0.100E-04"},
        {9.9996, 10, 4, 2, "0.1000E+02"},      // rounding carries into the exponent
        {1234567890.5, 20, 14, 2, "0.12345678905000E+10"},
        {1.0e100, 12, 3, 2, "************"},   // exponent needs three digits
        {1.0e100, 12, 3, 3, "  0.100E+101"},
        {1.0e100, 12, 3, 0, "   0.100+101"},   // plain form drops the letter
        {1.0e-100, 12, 3, 0, "   0.100E-99"},  // -99 still takes the letter
        {1.0e-101, 12, 3, 0, "   0.100-100"},
        {1.0, 5, 0, 2, "*****"},
        {1.0, 4, 2, 2, "****"},
        {kNaN, 10, 3, 2, "       NaN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::E(c.v, c.w, c.d, c.e), c.out) << c.v << " E" << c.w << "." << c.d << "E" << c.e;
}

TEST(Format, ScientificFields)
{
    struct Case { double v; int w; int d; int e; const char* out; };
    // Rounding 9.99999e99 gives 1.000E+100, whose exponent needs three digits, so e of 2 overflows
    // to asterisks.
    const Case cases[] = {
        {123.45, 10, 4, 2, "1.2345E+02"},
        {-0.000123456, 13, 6, 2, "-1.234560E-04"},
        {static_cast<double>(-1.0e30f), 13, 6, 2, "-1.000000E+30"},
        {0.0, 10, 3, 2, " 0.000E+00"},
        {1.0, 0, 0, 2, "1.E+00"},
        {9.99999e99, 12, 3, 2, "************"},  // rounds to 1.000E+100
        {9.99999e99, 12, 3, 3, "  1.000E+100"},
        {0.99996, 10, 3, 2, " 1.000E+00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt::ES(c.v, c.w, c.d, c.e), c.out) << c.v << " ES" << c.w << "." << c.d << "E" << c.e;
}

TEST(Format, TextAndLogicalFields)
{
    // A keeps the leftmost characters of a longer text and pads a shorter one on the left, and -1
    // keeps the text as it is.
    EXPECT_EQ(fmt::A("abcdef", 3), "abc");
    EXPECT_EQ(fmt::A("ab", 5), "   ab");
    EXPECT_EQ(fmt::A("", 2), "  ");
    EXPECT_EQ(fmt::A("ab ", -1), "ab ");
    EXPECT_EQ(fmt::L(true, 3), "  T");
    EXPECT_EQ(fmt::L(false, 1), "F");
}

}  // namespace HESK_TEST_FILE
