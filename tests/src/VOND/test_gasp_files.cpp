// Calendar routines and the search for the two forecast files around an image time, on
// directories of empty files made by each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using namespace BOM_LoadAuxData;

// julday takes (month, day, year, hour, minute, second) and juldoy takes (day of year, year, hour,
// minute, second). Both count Julian days from noon, so midnight falls on a half: 2010-01-01 00:00
// is 2455197.5.
TEST(GaspCalendar, KnownJulianDays)
{
    EXPECT_EQ(julday(1, 1, 2010, 0, 0, 0.0f), 2455197.5);
    EXPECT_EQ(juldoy(1, 2010, 0, 0, 0.0f), 2455197.5);
    EXPECT_EQ(julday(1, 1, 2000, 12, 0, 0.0f), 2451545.0);  // the J2000 epoch
    const CalDate d = caldat(2455197.5);
    EXPECT_EQ(d.year, 2010);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.minute, 0);
    EXPECT_EQ(d.second, 0.0f);
    // caldat inverts julday without shifting by the half-day offset, so 18:00 on 4 July comes back
    // as day 4, hour 18.
    const CalDate noon = caldat(julday(7, 4, 2010, 18, 0, 0.0f));
    EXPECT_EQ(noon.day, 4);
    EXPECT_EQ(noon.hour, 18);

    // 2000 is a leap year (a century divisible by 400), so 1 March is 31 + 29 + 1 = 61. 1900 is
    // not, giving 60.
    EXPECT_EQ(get_day_number(2000, 3, 1), 61);
    EXPECT_EQ(get_day_number(1900, 3, 1), 60);
    EXPECT_EQ(get_day_number(2001, 12, 31), 365);
}

// The loop stops at the first failing day (ASSERT, not EXPECT). Each message names the year and
// day of year, so the failure points at one date.
TEST(GaspCalendar, EveryDayOf1999To2001BothWays)
{
    // 1999-01-01 00:00 is Julian day 2451179.5; each day adds one.
    double expected = 2451179.5;
    for (int year = 1999; year <= 2001; ++year) {
        // Of 1999 to 2001, only 2000 is a leap year.
        const int days = year == 2000 ? 366 : 365;
        for (int doy = 1; doy <= days; ++doy, expected += 1.0) {
            int month = 0, day = 0;
            get_month_day(year, doy, month, day);
            ASSERT_EQ(get_day_number(year, month, day), doy) << year << " " << doy;
            ASSERT_EQ(julday(month, day, year, 0, 0, 0.0f), expected) << year << " " << doy;
            ASSERT_EQ(juldoy(doy, year, 6, 0, 0.0f), expected + 0.25);
            const CalDate d = caldat(expected + 0.25);
            ASSERT_EQ(d.year, year);
            ASSERT_EQ(d.month, month);
            ASSERT_EQ(d.day, day);
            ASSERT_EQ(d.hour, 6);
        }
    }
    // 365 + 366 + 365 = 1096 days after 2451179.5.
    EXPECT_EQ(expected, 2452275.5);  // 2002-01-01
}

// The fixture points the forecast directory at the test's own directory, where each case creates
// the files the search may find.
class GaspSearch : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        aux.Model.FCMDataDir = dir_.string() + "   ";  // trailing blanks are not part of the name
    }
    void touch(const std::vector<std::string>& names)
    {
        // The files are empty because the search only asks whether a name exists. Each stem gets
        // the ".nc_rect" suffix the search looks for.
        for (const auto& n : names) write_text(n + ".nc_rect", "");
    }
    std::string name(const std::string& stem) const { return path(stem + ".nc_rect"); }
    // Returns the log lines that begin with a blank and then the tag. rfind at position 0 is a
    // prefix test.
    std::vector<std::string> tagged(const std::string& tag) const
    {
        std::vector<std::string> v;
        for (const auto& l : hesk_test::lines_of(log()))
            if (l.rfind(" " + tag, 0) == 0) v.push_back(l);
        return v;
    }

    HeskGlobals::AuxData aux;
};

// The image time is given as year, day of year and hours of the day. earlier and later are the
// stems the search must return.
struct SearchCase {
    const char* what;
    int year, doy;
    float t;
    std::vector<std::string> files;
    const char* earlier;
    const char* later;
};

// A stem carries a base date and hour, and for "fc." also a step in hours. The valid time is base
// plus step: fc.2010011406.006 is valid at 12:00 on the 14th.
TEST_F(GaspSearch, ChoosesTheBracketingFiles)
{
    // 14:20 lies between the 12:00 and 18:00 cycles, so the earlier file is sought at 12:00 and
    // the later one at 18:00.
    const float t1420 = 14.0f + 20.0f / 60.0f;
    const std::vector<SearchCase> cases = {
        {"analysis later than the forecast", 2010, 14, t1420,
         {"ia.2010011412", "fc.2010011406.006", "ia.2010011418"}, "ia.2010011412", "ia.2010011418"},
        {"forecast only", 2010, 14, t1420, {"fc.2010011406.006", "fc.2010011418.000"}, "fc.2010011406.006",
         "fc.2010011418.000"},
        {"equal bases take the forecast", 2010, 14, t1420,
         {"ia.2010011406", "fc.2010011406.006", "fc.2010011400.018"}, "fc.2010011406.006", "fc.2010011400.018"},
        {"older forecast and the previous day's", 2010, 14, t1420,
         {"fc.2010011318.018", "fc.2010011318.024"}, "fc.2010011318.018", "fc.2010011318.024"},
        {"23:10 on 31 December", 2010, 365, 23.0f + 10.0f / 60.0f,
         {"ia.2010123118", "fc.2010123112.006", "ia.2011010100"}, "ia.2010123118", "ia.2011010100"},
        {"exactly 12:00", 2010, 14, 12.0f, {"ia.2010011412", "fc.2010011406.006", "fc.2010011412.006"},
         "ia.2010011412", "fc.2010011412.006"},
    };
    for (const auto& c : cases) {
        // The directory is emptied before each case so that one case's files cannot satisfy the
        // next.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
        touch(c.files);
        clear_log();
        // false keeps the "trying" lines in the log; the quiet run in the next test passes true
        // and they vanish.
        const ModelFiles f = get_model_filenames(aux, c.year, c.doy, c.t, false);
        EXPECT_EQ(f.earlier, name(c.earlier)) << c.what;
        EXPECT_EQ(f.later, name(c.later)) << c.what;
        // The chosen earlier file's path appears in exactly one tagged line.
        EXPECT_EQ(tagged(name(c.earlier)).size(), 1u) << c.what << "\n" << log();  // the closing line
    }
}

// Only files valid at 12:00 exist, so the search for an 18:00 file runs out of candidates and
// stops the run with status 1.
TEST_F(GaspSearch, ProgressLinesAndTheCandidatesInOrder)
{
    touch({"ia.2010011412", "fc.2010011406.006"});
    const float t = 14.0f + 20.0f / 60.0f;
    EXPECT_EQ(hesk_test::stop_status([&] { get_model_filenames(aux, 2010, 14, t, false); }), 1);
    // The seconds come from a single-precision time of day: a few milliseconds at most.
    const auto time_line = tagged("TIME:");
    ASSERT_EQ(time_line.size(), 1u);
    // The prefix " TIME: 2010 1 14 14 20 " is 23 characters, so substr(23) starts at the seconds.
    EXPECT_EQ(time_line[0].rfind(" TIME: 2010 1 14 14 20 ", 0), 0u) << time_line[0];
    EXPECT_NEAR(std::stod(time_line[0].substr(23)), 0.0, 0.01) << time_line[0];
    EXPECT_EQ(tagged("trying1a:"),
              std::vector<std::string>{" trying1a: " + name("ia.2010011412") + " T ( 1 14 2010 12 )"});
    EXPECT_EQ(tagged("trying1b:"),
              std::vector<std::string>{" trying1b: " + name("fc.2010011406.006") + " T ( 1 14 2010 6 )"});
    EXPECT_EQ(tagged("trying2a:"),
              std::vector<std::string>{" trying2a: " + name("ia.2010011418") + " F ( 1 14 2010 18 )"});
    // Each candidate keeps the valid time at 18:00 on the 14th. The base steps back 6 hours while
    // the step grows by 6, crossing into the 13th at step 24.
    EXPECT_EQ(tagged("trying2b:"), (std::vector<std::string>{
                                       " trying2b: " + name("fc.2010011418.000") + " F ( 1 14 2010 18 0 )",
                                       " trying2b: " + name("fc.2010011412.006") + " F ( 1 14 2010 12 6 )",
                                       " trying2b: " + name("fc.2010011406.012") + " F ( 1 14 2010 6 12 )",
                                       " trying2b: " + name("fc.2010011400.018") + " F ( 1 14 2010 0 18 )",
                                       " trying2b: " + name("fc.2010011318.024") + " F ( 1 13 2010 18 24 )",
                                   }));
    // The last trial lies 60 hours before the image: 12 January, cycle 00.
    EXPECT_EQ(tagged("could not find model file near:"),
              std::vector<std::string>{" could not find model file near: 1 12 2010 0 0 0"});

    // Without an earlier forecast the search ends before looking for a later file.
    fs::remove(name("fc.2010011406.006"));
    touch({"ia.2010011418"});
    clear_log();
    EXPECT_EQ(hesk_test::stop_status([&] { get_model_filenames(aux, 2010, 14, t, true); }), 1);
    // After the earlier search fails, only one summary line is logged.
    EXPECT_EQ(tagged("could not find appropriate model files").size(), 1u);
    EXPECT_TRUE(tagged("trying").empty()) << "quiet";
    EXPECT_EQ(tagged("TIME:").size(), 1u) << "written whatever the quiet switch says";
}

// add_hours_main builds a file path for the image time moved by shift hours. The cases cover
// crossing midnight, the year end in both directions, and a leap year's day 366.
TEST_F(GaspSearch, ShiftedTimeNames)
{
    struct Case {
        int year, doy;
        float time;
        int shift, step;
        const char* stem;
    };
    const Case cases[] = {
        {2010, 14, 22.5f, 3, 0, "ia.2010011500"},        // across midnight
        {2010, 14, 22.5f, 3, 6, "fc.2010011500.006"},    // step 6 + 1 hour, down to 6
        {2010, 14, 10.0f, 0, 0, "fc.2010011400.006"},    // 10 hours after the 00 cycle
        {2010, 365, 23.0f, 2, 0, "ia.2011010100"},       // year end
        {2008, 365, 23.0f, 2, 0, "ia.2008123100"},       // day 366 of a leap year
        {2010, 1, 1.0f, -3, 0, "fc.2009123112.006"},     // back across the year end
        {2010, 14, 20.0f, 4, 0, "ia.2010011500"},        // hour 24 is the next day's 00
    };
    for (const auto& c : cases)
        EXPECT_EQ(add_hours_main(c.year, c.doy, c.time, c.shift, c.step, dir_.string()), name(c.stem)) << c.stem;

    // A step of -12 at 01:00 makes the hour below zero, which stops the run.
    EXPECT_EQ(hesk_test::stop_status([&] { add_hours_main(2010, 14, 1.0f, 0, -12, dir_.string()); }), 1);
    EXPECT_NE(log().find("CRITICAL : sub_hour < 0"), std::string::npos);
    int m = 0, d = 0;
    // Day 366 exists only in a leap year: it is 31 December in 2000 and stops the run in 2001.
    get_month_day(2000, 366, m, d);
    EXPECT_EQ(m * 100 + d, 1231);
    EXPECT_EQ(hesk_test::stop_status([&] { get_month_day(2001, 366, m, d); }), 1);
    EXPECT_NE(log().find("CRITICAL : Could not find month/day"), std::string::npos);
    // None of these failures reads a file, so no netCDF status line is logged.
    EXPECT_EQ(log().find("NCDF status"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
