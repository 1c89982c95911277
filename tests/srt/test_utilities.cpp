/*
 * Checks the numeric, calendar and file helpers of the model against values worked out by hand or
 * taken from the standard library. The float-comparison cases pin down one-spacing differences,
 * subnormal inputs, per-cent and significant-figure tolerances and NaN. The date cases compare
 * leap years, month lengths and day numbers with std::chrono's calendar. The file cases drive a
 * Unit_Table through opening, lookup and closing, and check line counting. They also fork a child
 * per reader to prove that a FIFO, device or directory is refused rather than waited on.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>

#include "common/HeskInputOpen.hpp"
#include "common/HeskUnits.hpp"
#include "hesk_test_process.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Date_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/SRT_surface_ir_emissivity.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace cfn = Compare_Float_Numbers;
namespace fu = File_Utility;

namespace {
// 1 + 2^-52 is the next double above 1.0, so comparisons against 1.0 differ by exactly one
// spacing; 2^-23 plays the same role for float.
constexpr double kOnePlusUlp = 1.0 + 0x1p-52;
constexpr float kOnePlusUlpF = 1.0f + 0x1p-23f;
// A quiet NaN compares unequal to everything, itself included, so every comparison case that uses
// it expects false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using cd = std::complex<double>;
using cf = std::complex<float>;
}  // namespace

// Every logical comparison on the cases that decide it: one spacing apart, below the
// smallest normal number, the per-cent path, the cut-off, the tolerance taken from x.
TEST(CompareFloatNumbers, LogicalComparisons)
{
    // Each case wraps its call in a std::function so the call runs inside the loop below, with its
    // label attached to any failure.
    struct Case {
        const char* what;
        std::function<bool()> f;
        bool expected;
    };
    // Worked examples for the tolerance cases: 1 per cent of 100 is 1, which covers the 0.5
    // difference, while 0.1 per cent gives 0.1 and fails. For 4 figures, x = 1000 gives a
    // tolerance of 10^(3-4) = 0.1, which covers 0.05. x = 999.95 gives 10^(2-4) = 0.01 and fails.
    // With 6 figures at 1.0, the tolerance is 1e-6, so 1e-7 passes and 2e-6 fails.
    const Case cases[] = {
        {"equal one spacing apart", [] { return cfn::equalto_real_double(1.0, kOnePlusUlp); }, false},
        {"equal half a spacing (rounds to 1)", [] { return cfn::equalto_real_double(1.0, 1.0 + 0x1p-53); }, true},
        {"equal 0 and 1e-320", [] { return cfn::equalto_real_double(0.0, 1e-320); }, true},
        {"equal 1e-320 and 0", [] { return cfn::equalto_real_double(1e-320, 0.0); }, true},
        {"equal large neighbours", [] { return cfn::equalto_real_double(1e300, std::nextafter(1e300, 2e300)); }, false},
        {"equal NaN", [] { return cfn::equalto_real_double(kNaN, kNaN); }, false},
        {"equal single one spacing apart", [] { return cfn::equalto_real_single(1.0f, kOnePlusUlpF); }, false},
        {"equal single same", [] { return cfn::equalto_real_single(3.5f, 3.5f); }, true},
        {"greater by one spacing", [] { return cfn::is_greater_than_double(kOnePlusUlp, 1.0); }, true},
        {"greater reversed", [] { return cfn::is_greater_than_double(1.0, kOnePlusUlp); }, false},
        {"less equal values", [] { return cfn::is_less_than_double(1.0, 1.0); }, false},
        {"less by one spacing", [] { return cfn::is_less_than_double(1.0, kOnePlusUlp); }, true},
        {"greater NaN", [] { return cfn::is_greater_than_double(kNaN, 1.0); }, false},
        {"greater single", [] { return cfn::is_greater_than_single(kOnePlusUlpF, 1.0f); }, true},
        {"less single", [] { return cfn::is_less_than_single(1.0f, 1.0f); }, false},
        {"percent 1 of 100 vs 100.5", [] { return cfn::compare_real_double(100.0, 100.5, std::nullopt, 1.0); }, true},
        {"percent 0.1 of 100 vs 100.5", [] { return cfn::compare_real_double(100.0, 100.5, std::nullopt, 0.1); }, false},
        {"percent ignored for x = 0", [] { return cfn::compare_real_double(0.0, 0.0, std::nullopt, 1.0); }, true},
        {"ULP 3, two spacings apart", [] { return cfn::compare_real_double(1.0, 1.0 + 0x1p-51, 3); }, true},
        {"ULP 2, two spacings apart", [] { return cfn::compare_real_double(1.0, 1.0 + 0x1p-51, 2); }, false},
        {"ULP -3 as 3", [] { return cfn::compare_real_double(1.0, 1.0 + 0x1p-51, -3); }, true},
        {"ULP default 1", [] { return cfn::compare_real_double(1.0, kOnePlusUlp); }, false},
        {"single percent", [] { return cfn::compare_real_single(100.0f, 100.5f, std::nullopt, 1.0f); }, true},
        {"cwt below cut-off", [] { return cfn::cwt_real_double(1e-16, 5.0, 6); }, true},
        {"cwt at cut-off", [] { return cfn::cwt_real_double(1e-15, 5.0, 6); }, true},
        {"cwt 1 vs 1+1e-7, 6 figures", [] { return cfn::cwt_real_double(1.0, 1.0 + 1e-7, 6); }, true},
        {"cwt 1 vs 1+2e-6, 6 figures", [] { return cfn::cwt_real_double(1.0, 1.0 + 2e-6, 6); }, false},
        {"cwt tolerance from x = 1000", [] { return cfn::cwt_real_double(1000.0, 999.95, 4); }, true},
        {"cwt tolerance from x = 999.95", [] { return cfn::cwt_real_double(999.95, 1000.0, 4); }, false},
        {"cwt given cut-off", [] { return cfn::cwt_real_double(2e-15, 5.0, 6, 1e-14); }, true},
        {"cwt single below cut-off", [] { return cfn::cwt_real_single(1e-16f, 5.0f, 6); }, true},
        {"cwt single 6 figures", [] { return cfn::cwt_real_single(1.0f, 1.00001f, 6); }, false},
        {"complex equal", [] { return cfn::equalto_complex_double(cd(1, 2), cd(1, 2)); }, true},
        {"complex equal, imaginary apart", [] { return cfn::equalto_complex_double(cd(1, 1), cd(1, kOnePlusUlp)); }, false},
        {"complex equal, real apart", [] { return cfn::equalto_complex_double(cd(1, 1), cd(kOnePlusUlp, 1)); }, false},
        {"complex single equal", [] { return cfn::equalto_complex_single(cf(1, 2), cf(1, 2)); }, true},
        {"complex compare percent", [] { return cfn::compare_complex_double(cd(100, 100), cd(100.5, 99.5), std::nullopt, 1.0); }, true},
        {"complex compare percent, imaginary off", [] { return cfn::compare_complex_double(cd(100, 100), cd(100.5, 98), std::nullopt, 1.0); }, false},
        {"complex single compare", [] { return cfn::compare_complex_single(cf(1, 1), cf(1, 1)); }, true},
        {"complex cwt imaginary below cut-off", [] { return cfn::cwt_complex_double(cd(1, 1e-16), cd(1, 7), 6); }, true},
        {"complex cwt own imaginary cut-off", [] { return cfn::cwt_complex_double(cd(1, 1e-16), cd(1, 7), 6, cd(1e-15, 1e-20)); }, false},
        {"complex single cwt", [] { return cfn::cwt_complex_single(cf(1, 1), cf(1, 1.5f), 6); }, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.f(), c.expected) << c.what;
}

TEST(CompareFloatNumbers, Tolerance)
{
    // The expected values follow 10^(floor(log10|x|) - n): 500 gives 10^(2-6) = 1e-4, and -0.05
    // gives 10^(-2-2) = 1e-4, since the sign is ignored.
    EXPECT_DOUBLE_EQ(cfn::tolerance_real_double(500.0, 6), 1e-4);
    EXPECT_DOUBLE_EQ(cfn::tolerance_real_double(-0.05, 2), 1e-4);
    // Zero has no logarithm; the tolerance returned for it is 1.
    EXPECT_EQ(cfn::tolerance_real_double(0.0, 6), 1.0);
    EXPECT_FLOAT_EQ(cfn::tolerance_real_single(500.0f, 6), 1e-4f);
    // Real and imaginary parts get separate tolerances: 0.05 has exponent -2, so 10^(-2-6) = 1e-8.
    const cd t = cfn::tolerance_complex_double(cd(500.0, 0.05), 6);
    EXPECT_DOUBLE_EQ(t.real(), 1e-4);
    EXPECT_DOUBLE_EQ(t.imag(), 1e-8);
    // With one figure, 5 gives 10^(0-1) = 0.1, while the zero real part falls back to 1.
    const cf ts = cfn::tolerance_complex_single(cf(0.0f, 5.0f), 1);
    EXPECT_EQ(ts.real(), 1.0f);
    EXPECT_FLOAT_EQ(ts.imag(), 0.1f);
    // The spacing below the smallest normal number is that number.
    EXPECT_EQ(cfn::spacing_double(1e-320), std::numeric_limits<double>::min());
    // 3.0 lies in [2, 4), whose exponent is 1, so its spacing is 2^(1-52) = 2^-51.
    EXPECT_EQ(cfn::spacing_double(3.0), 0x1p-51);
}

// Dates against the calendar of the standard library.
TEST(DateUtility, AgreesWithGregorianCalendar)
{
    using namespace std::chrono;
    // The years cover each Gregorian rule: divisible by 4 (4, 2004, 2024), centuries that are not
    // leap (1700, 1900, 2100), and centuries divisible by 400 (1600, 2000, 2400).
    for (int y : {1, 4, 100, 1600, 1700, 1900, 1999, 2000, 2001, 2004, 2023, 2024, 2100, 2400}) {
        const year yr{y};
        EXPECT_EQ(Date_Utility::is_leap_year(y), yr.is_leap()) << y;
        for (unsigned m = 1; m <= 12; ++m) {
            // year_month_day_last yields the month's final day, which is its length n.
            const year_month_day_last month_end = yr / month{m} / std::chrono::last;
            const int n = static_cast<int>(static_cast<unsigned>(month_end.day()));
            EXPECT_EQ(Date_Utility::days_in_month(static_cast<int>(m), y), n) << y << "-" << m;
            for (int d : {1, n}) {
                // Subtracting sys_days of 1 January gives a zero-based offset; adding 1 makes it
                // the one-based day of year, e.g. 1 March 2004 is 31 + 29 = 60 days in, so day 61.
                const auto since_jan1 = sys_days{yr / month{m} / day{static_cast<unsigned>(d)}} - sys_days{yr / January / 1};
                EXPECT_EQ(Date_Utility::day_of_year(d, static_cast<int>(m), y), since_jan1.count() + 1)
                    << y << "-" << m << "-" << d;
            }
        }
    }
}

TEST(DateUtility, EdgeCases)
{
    EXPECT_EQ(Date_Utility::days_in_month(2, 1900), 28);
    EXPECT_EQ(Date_Utility::days_in_month(2, 2000), 29);
    // Month 13 and year 0 are both out of range and give 0 days rather than an error.
    EXPECT_EQ(Date_Utility::days_in_month(13, 2000), 0);
    EXPECT_EQ(Date_Utility::days_in_month(1, 0), 0);
    EXPECT_EQ(Date_Utility::day_of_year(1, 3, 2004), 61);
    // Day 32 exceeds January's 31 days, so the day of year is 0.
    EXPECT_EQ(Date_Utility::day_of_year(32, 1, 2004), 0);
    EXPECT_EQ(Date_Utility::day_of_year(0, 3, 2004), 60);  // days before the month
    EXPECT_EQ(Date_Utility::day_of_year(1, 0, 2004), 0);
    // A negative year is refused the same way as a bad month.
    EXPECT_EQ(Date_Utility::day_of_year(1, 1, -5), 0);
    // 2004 is a leap year, so 31 December is day 366.
    EXPECT_EQ(Date_Utility::day_of_year(31, 12, 2004), 366);
}

TEST(FileUtility, GetLunSkipsOpenUnitsAndCommonChannels)
{
    srt_test::TempDir dir;
    fu::Unit_Table table;
    // An empty table hands out 10 as its lowest number.
    EXPECT_EQ(fu::get_lun(table), 10);
    ASSERT_TRUE(fu::open_unit(table, 10, dir.write("a", "x"), fu::Open_Mode::Read));
    ASSERT_TRUE(fu::open_unit(table, 11, dir.write("b", "y"), fu::Open_Mode::Read));
    // With 10 and 11 held, the next free number is 12.
    EXPECT_EQ(fu::get_lun(table), 12);

    // A number a common output channel holds is never handed out nor opened on.
    ASSERT_TRUE(hesk::units::open(12, dir.file("common.txt")));
    // 12 is now held by a common channel, so get_lun passes over it to 13.
    EXPECT_EQ(fu::get_lun(table), 13);
    EXPECT_FALSE(fu::open_unit(table, 12, dir.file("a"), fu::Open_Mode::Read));
    // Unit 6 counts as open for this table even though the table never opened it.
    EXPECT_TRUE(fu::file_open_by_unit(table, 6));
    hesk::units::close(12);

    EXPECT_FALSE(fu::open_unit(table, 11, dir.file("a"), fu::Open_Mode::Read));  // busy
    EXPECT_FALSE(fu::open_unit(table, -1, dir.file("a"), fu::Open_Mode::Read));  // invalid
    EXPECT_FALSE(fu::open_unit(table, 14, dir.file("missing"), fu::Open_Mode::Read));
    EXPECT_FALSE(fu::file_unit_exists(-1));
    // Negative unit numbers do not exist; 0 does.
    EXPECT_TRUE(fu::file_unit_exists(0));

    // Trailing blanks are dropped before the name is matched.
    EXPECT_TRUE(fu::file_open_by_name(table, dir.file("a") + "   "));
    // The path "./b" resolves to the file opened on unit 11, so the lookup matches by file, not by
    // spelling.
    EXPECT_EQ(fu::file_unit_of_name(table, dir.file(".") + "/b"), 11);  // another spelling, same file
    EXPECT_TRUE(fu::close_unit(table, 10));
    EXPECT_FALSE(fu::file_open_by_name(table, dir.file("a")));
    EXPECT_EQ(fu::file_unit_of_name(table, dir.file("a")), -1);
    // Closing a unit that is no longer open fails.
    EXPECT_FALSE(fu::close_unit(table, 10));
    // Once 10 is released it is again the lowest free number.
    EXPECT_EQ(fu::get_lun(table), 10);

    EXPECT_TRUE(fu::file_name_exists(dir.file("a")));
    EXPECT_TRUE(fu::file_name_exists(dir.file("a") + "  "));
    EXPECT_FALSE(fu::file_name_exists(dir.file("missing")));
    EXPECT_FALSE(fu::file_name_exists(dir.file(".")));  // a directory is not a file
}

// The model's files are inputs: a FIFO nobody writes, a device (read for ever) or a folder
// at a coefficient file's or the topography map's name is refused at once, saying what
// it is. Each read runs in a child with a deadline, so that a wait fails the test.
TEST(FileUtility, ReadsRefuseWhatIsNoRegularFileWithoutWaiting)
{
    srt_test::TempDir dir;
    std::vector<hesk_test::NotAFile> entries;
    // Populates the directory with entries that are not regular files and records each entry's
    // name and kind for the loops below.
    ASSERT_TRUE(hesk_test::plant_not_files(dir.file(""), entries));
    const struct {
        const char* what;
        std::function<bool(const std::string&, const std::string&)> refuses;
    } readers[] = {
        {"open_unit",
         [](const std::string& at, const std::string& kind) {
             // Refused, and named in the message by what it is.
             fu::Unit_Table table;
             // An empty table after the refusal shows that no unit was left registered.
             return !fu::open_unit(table, 10, at, fu::Open_Mode::Read) && table.Units.empty() &&
                    hesk::bin::refusal_text(at) == ": it is " + kind;
         }},
        {"open_binary_file",
         [](const std::string& at, const std::string&) {
             fu::Unit_Table table;
             std::int32_t id = -1;
             return Binary_File_Utility::open_binary_file(table, at, id) == Message_Handler::FAILURE &&
                    table.Units.empty();
         }},
        {"count_lines_in_file", [](const std::string& at, const std::string&) { return fu::count_lines_in_file(at) == 0; }},
        {"read_topography",
         [](const std::string& at, const std::string&) {
             SRT_surface_ir_emissivity::Topography map;
             std::int32_t type = 0;
             // init_topo staying false shows that no part of the map was marked loaded.
             return SRT_surface_ir_emissivity::read_topography(map, 0.0, 0.0, type, at) == Message_Handler::FAILURE &&
                    !map.init_topo;
         }},
    };
    for (const auto& reader : readers) {
        for (const auto& entry : entries) {
            SCOPED_TRACE(std::string(reader.what) + ", " + entry.kind);
            const std::string at = dir.file(entry.name);
            // Flushing all stdio buffers before fork keeps buffered output from being written by
            // both parent and child.
            std::fflush(nullptr);
            // The child runs one reader and exits with 0 only if it refused. _exit leaves without
            // running the parent's exit handlers or test teardown.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) ::_exit(reader.refuses(at, entry.kind) ? 0 : 1);
            // end_within expects a 0 exit within the deadline, so a reader that blocks on the FIFO
            // or device fails the test instead of hanging it.
            EXPECT_EQ(hesk_test::end_within(pid, 10000), 0);
        }
    }
}

TEST(FileUtility, CountLinesInFile)
{
    srt_test::TempDir dir;
    // The file has four lines: two of text, one starting with '#', and one empty.
    const std::string four = dir.write("four.txt", "text line\n# a comment\n\nanother line\n");
    // The first line holds only spaces and counts as blank; the second has no final newline but
    // still counts.
    const std::string blanks = dir.write("blanks.txt", "   \nlast line without end");
    // A 12000-character line still counts once, giving 2 lines in all.
    const std::string longline = dir.write("long.txt", std::string(12000, 'x') + "\nshort\n");
    struct Case {
        std::string file;
        std::optional<std::string_view> comment;
        std::optional<bool> no_blank;
        int expected;
    };
    // A missing file, a directory and an empty file all count as 0 lines.
    const Case cases[] = {
        {four, std::nullopt, std::nullopt, 4},
        {four, "#", std::nullopt, 3},
        {four, "#", true, 2},
        {four, "#!", false, 3},  // only the first character of the comment counts
        {four, "", true, 3},     // an empty comment is no comment
        {blanks, std::nullopt, std::nullopt, 2},
        {blanks, std::nullopt, true, 1},
        {longline, std::nullopt, std::nullopt, 2},
        {dir.file("missing.txt"), std::nullopt, std::nullopt, 0},
        {dir.file("."), std::nullopt, std::nullopt, 0},
        {dir.write("empty.txt", ""), std::nullopt, std::nullopt, 0},
    };
    // The failure message names the file and shows "(none)" when no comment character is given.
    for (const auto& c : cases)
        EXPECT_EQ(fu::count_lines_in_file(c.file, c.comment, c.no_blank), c.expected)
            << c.file << " comment=" << c.comment.value_or("(none)");
}

}  // namespace HESK_TEST_FILE
