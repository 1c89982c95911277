/*
 * Tests the logging and error-check routines: the spacing that log_line gives to texts and
 * numbers, and the condition-gated checks hesk_error, hesk_warning, hesk_info, hesk_debug and
 * hesk_critical, whose output the LogCapture fixture collects through log(). A check writes only
 * when its condition is true, begins with a padded level tag, and adds ROUTINE and MODULE lines
 * when those arguments are given. A critical check, like a netCDF failure passed to
 * ncdf_handle_error, ends by throwing hesk::RunStop with status 1, which the tests catch to read
 * the status.
 */
#include <gtest/gtest.h>
#include <netcdf.h>

#include <filesystem>
#include <fstream>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_ErrorHandler/HeskNetCDFErrorHandler.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskErrorHandler;

namespace {

using LogCapture = hesk_test::LogTest;

}  // namespace

// The expected strings fix the spacing: each non-empty line starts with one space, "N = " then -12
// gives "N =  -12" with two spaces, but "a " then "b" gives "a b" with one, and no arguments give
// an empty string.
TEST(LogLine, LayoutOfTextsIntegersAndReals)
{
    struct Case {
        std::string got, want;
    } cases[] = {
        {hesk::log_line("  Process Imagery"), "   Process Imagery"},
        {hesk::log_line("    Release ST Coeff Status = ", 0), "     Release ST Coeff Status =  0"},
        {hesk::log_line("N = ", -12, "abc"), " N =  -12 abc"},
        {hesk::log_line(3, 4), " 3 4"},
        {hesk::log_line("x", 0.5f), " x 0.5"},
        {hesk::log_line("a ", "b"), " a b"},
        {hesk::log_line(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(LogCapture, ChecksWriteOnlyWhenTheConditionHolds)
{
    // The condition comes first; false returns without writing, so even the critical check does
    // not throw here.
    hesk_error(false, "nothing");
    hesk_warning(false, "nothing");
    hesk_critical(false, "nothing");
    EXPECT_EQ(log(), "");
}

TEST_F(LogCapture, PrefixesAndRoutineModuleLines)
{
    // An error message keeps its trailing spaces, unlike the critical message below.
    hesk_error(true, "bad value  ");
    hesk_warning(true, "odd", "Load_X");
    // The optional third and fourth arguments add an indented ROUTINE line and then a MODULE line
    // after the message.
    hesk_info(true, "note", "Load_X", "VOND/VOND_X");
    hesk_debug(true, "dbg");
    EXPECT_EQ(log(),
              " ERROR    : bad value  \n"
              " WARNING  : odd\n"
              "  ROUTINE - Load_X\n"
              " INFO     : note\n"
              "  ROUTINE - Load_X\n"
              "   MODULE - VOND/VOND_X\n"
              " DEBUG    : dbg\n");
}

TEST_F(LogCapture, CriticalTrimsItsMessageAndStopsWithStatusOne)
{
    try {
        // Reaching FAIL would mean the critical check returned instead of throwing RunStop.
        hesk_critical(true, "Unable allocate space for RTM arrays   ");
        FAIL() << "critical check returned";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), 1);
    }
    EXPECT_EQ(log(), " CRITICAL : Unable allocate space for RTM arrays\n");
}

TEST_F(LogCapture, CriticalStopsEvenWhenTheLevelHidesIt)
{
    // Level 6 also hides error lines, yet the critical check still throws.
    hesk_setloglevel(6);
    EXPECT_THROW(hesk_critical(true, "hidden"), hesk::RunStop);
    hesk_error(true, "hidden too");
    EXPECT_EQ(log(), "");
}

TEST_F(LogCapture, LevelFiltersLowerMessages)
{
    // At level 4 errors are written and warnings dropped.
    hesk_setloglevel(4);
    hesk_warning(true, "dropped");
    hesk_error(true, "kept");
    EXPECT_EQ(log(), " ERROR    : kept\n");
}

TEST_F(LogCapture, LogFileMovesToChannel91AndIsReplacedOnASecondCall)
{
    auto dir = hesk_test::make_test_dir();
    auto base = (dir / "run").string();
    // The trailing spaces of the base name are trimmed and ".log" is appended, so the lines go to
    // run.log through unit 91.
    hesk_setlogfile(base + "   ");
    EXPECT_EQ(hesk_log_file_unit, 91);
    hesk_log(2, "first");
    hesk_setlogfile(base + "2");
    EXPECT_EQ(hesk_log_file_unit, 91);  // the first file was closed, so 91 is free again
    hesk_log(2, "second");
    // Resetting the log settings closes the second file so its line can be read back; file lines
    // keep the leading space, and none reach the captured log.
    hesk::units::reset_log_settings(hesk::units::log_settings);
    std::ifstream f1(base + ".log"), f2(base + "2.log");
    std::string l1, l2;
    std::getline(f1, l1);
    std::getline(f2, l2);
    EXPECT_EQ(l1, " first");
    EXPECT_EQ(l2, " second");
    EXPECT_EQ(log(), "");
    std::filesystem::remove_all(dir);
}

TEST_F(LogCapture, NetcdfFailureAbandonsTheRunWithANonZeroStatus)
{
    // NC_NOERR writes nothing and does not stop.
    HeskNetCDFErrorHandler::ncdf_handle_error(NC_NOERR, "Write_Product");
    EXPECT_EQ(log(), "");
    try {
        HeskNetCDFErrorHandler::ncdf_handle_error(NC_EBADID, "Write_Product  ");
        FAIL() << "netCDF failure returned";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), 1);
        EXPECT_EQ(stop.stop_text(), "STOPPED");
    }
    // The log holds the netCDF library's own message from nc_strerror, then the routine name with
    // its trailing spaces trimmed.
    std::string expected = std::string(" ") + nc_strerror(NC_EBADID) + "\n Stopped in Write_Product\n";
    EXPECT_EQ(log(), expected);
}

TEST_F(LogCapture, NetcdfFailureNamesTheFile)
{
    HeskNetCDFErrorHandler::ncdf_handle_error(NC_NOERR, "NF90_CREATE", "out/a.nc");
    EXPECT_EQ(log(), "");
    int status = 0;
    try {
        // With a file name given, ": " and the name follow the library message.
        HeskNetCDFErrorHandler::ncdf_handle_error(NC_ENOTNC, "NF90_CREATE", "out/a.nc");
    } catch (const hesk::RunStop& stop) {
        status = stop.status();
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(log(), std::string(" ") + nc_strerror(NC_ENOTNC) + ": out/a.nc\n Stopped in NF90_CREATE\n");
}

}  // namespace HESK_TEST_FILE
