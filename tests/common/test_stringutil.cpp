/*
 * Tests HeskStringUtil's text helpers: case changes that touch only ASCII letters, blank
 * compression that keeps the length, word counting and extraction that stop at a double blank,
 * splitting into a fixed array, and integer-to-text conversion with and without a fixed width.
 * Each test walks a table of cases and names the failing input.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "common/HeskStringUtil.hpp"

namespace HESK_TEST_FILE {

using namespace HeskStringUtil;

TEST(StringUtil, CaseConversionTouchesOnlyAsciiLetters)
{
    EXPECT_EQ(upper_case("Sea-Surface 3.7um"), "SEA-SURFACE 3.7UM");
    EXPECT_EQ(lower_case("Sea-Surface 3.7UM"), "sea-surface 3.7um");
    // Bytes outside A..Z / a..z (including non-ASCII) are left alone; length is kept.
    const std::string odd = "\xE9z@[`{ ";
    EXPECT_EQ(upper_case(odd), "\xE9Z@[`{ ");
    EXPECT_EQ(lower_case("\xC9Z@[`{ "), "\xC9z@[`{ ");
}

TEST(StringUtil, CompressBlanksKeepsLength)
{
    struct Case { std::string in, out; };
    // Leading blanks go, each run of blanks becomes one, and the freed places become blanks at the
    // end: "   ab   cd  " (12 bytes) gives "ab cd" plus 7 blanks.
    const Case cases[] = {
        {"   ab   cd  ", "ab cd       "},
        {" ab", "ab "},
        {"ab", "ab"},
        {"    ", "    "},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        compress_blanks(t);
        EXPECT_EQ(t, c.out) << "input <" << c.in << ">";
    }
}

TEST(StringUtil, CountAndExtractWalkWordsUpToDoubleBlank)
{
    struct Case { std::string text; int count; };
    // A word counts only when exactly one blank follows it. The walk stops at the first double
    // blank, at a leading blank, or at the end of the text.
    const Case cases[] = {
        {"ab cd ef ", 3},
        {"ab  cd ", 1},
        {"ab cd", 1},     // the last word has no blank after it
        {" ab cd ", 0},   // a leading blank stops the walk at once
        {"", 0},
        {"abc", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(count_tokens(c.text), c.count) << "<" << c.text << ">";

    // The n-th word comes back padded with blanks to the input's length, 9 here. An n of 0, a
    // negative n, or one past the count gives all blanks.
    EXPECT_EQ(extract_token("ab cd ef ", 1), "ab       ");
    EXPECT_EQ(extract_token("ab cd ef ", 2), "cd       ");
    EXPECT_EQ(extract_token("ab cd ef ", 3), "ef       ");
    EXPECT_EQ(extract_token("ab cd ef ", 4), std::string(9, ' '));
    EXPECT_EQ(extract_token("ab cd ef ", 0), std::string(9, ' '));
    EXPECT_EQ(extract_token("ab cd ef ", -1), std::string(9, ' '));
    EXPECT_EQ(extract_token("ab  cd ", 2), std::string(7, ' '));
}

TEST(StringUtil, SplitCountsEveryWordAndStoresWhatFits)
{
    std::array<std::string, 2> two{"old", "old"};
    int count = -1;
    // The count covers every word, 3 here, even though only 2 slots receive one.
    split("  ab   cd ef", two, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(two[0], "ab");
    EXPECT_EQ(two[1], "cd");

    std::array<std::string, 4> four{"x", "x", "x", "x"};
    split("  ab   cd ef", four, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(four[0], "ab");
    EXPECT_EQ(four[1], "cd");
    EXPECT_EQ(four[2], "ef");  // a word running to the end of the text is kept
    EXPECT_EQ(four[3], "");

    // Fixed-length elements: cut or blank-padded; unused ones all blanks.
    std::array<std::string, 3> fixed;
    // A length of 3 cuts "alpha" to "alp" and pads "be" to "be ".
    split("alpha be", fixed, &count, 3);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fixed[0], "alp");
    EXPECT_EQ(fixed[1], "be ");
    EXPECT_EQ(fixed[2], "   ");

    split("   ", four, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(four[0], "");
}

TEST(StringUtil, IntegerTexts)
{
    struct Case { int n; int len; const char* text; };
    const Case cases[] = {
        {0, 1, "0"},      {9, 1, "9"},        {10, 2, "10"},       {-10, 3, "-10"},
        {-7, 2, "-7"},    {2009, 4, "2009"},  {99999, 5, "99999"}, {100000, 6, "100000"},
        {INT_MAX, 10, "2147483647"}, {INT_MIN, 11, "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeskStringUtil::strlen(c.n), c.len) << c.n;
        EXPECT_EQ(varstr(c.n), c.text) << c.n;
    }
}

TEST(StringUtil, FixedWidthKeepsLastDigits)
{
    struct Case { int n, width; const char* text; };
    const Case cases[] = {
        {42, 5, "00042"}, {-42, 5, "-0042"}, {123456, 3, "456"}, {-7, 1, "-"},
        {0, 2, "00"},     {7, 0, ""},        {INT_MIN, 12, "-02147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedstr(c.n, c.width), c.text) << c.n << " " << c.width;
}

}  // namespace HESK_TEST_FILE
