// Retrieval set-up from the method string and the coefficient file, the queries of the
// pixel loop and the dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "test_retrieval_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace rst = VOND_RetrieveST;
using vond_test::stop_status;

namespace {

class RetrievalSetup : public vond_test::ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The shared table is written into the test directory before every test, and
        // init_regression reads SST_REG_COEFF.ASC from the directory it is given, so a test that
        // writes another text replaces it for all of its later set-ups.
        write_text("SST_REG_COEFF.ASC", vond_test::kCoeffFile);
    }
};

// One row for a regression method string: the smoothing flag it should set, the identifier left
// once the smoothing suffix is removed, and the regression function number, 0 when no function
// matched.
struct MethodCase {
    const char* method;
    bool smooth;
    const char* id;
    int func;
};

TEST_F(RetrievalSetup, RegressionMethodsSelectIdentifierAndFunction)
{
    const MethodCase cases[] = {
        {"GOES-12", false, "GOES-12", 1},          // a "-" belongs to a regression identifier
        {"MSG_NLS", false, "MSG_NLS", 2},
        {"MSG3-SMOOTH", true, "MSG3", 1},
        {"MSG_AEROSOL-SMOOTHED", true, "MSG_AEROSOL", 3},  // everything from "-SMOOTH" on is dropped
        {"ATSR2_NADIR_3C", false, "ATSR2_NADIR_3C", 6},
        {"NLSST_A", false, "NLSST_A", 10},        // prefix test
        {"ATSRX", false, "ATSRX", 0},              // whole-identifier tests only
        {"physical", false, "physical", 0},        // lower case is not a physical method
    };
    // Every case is set up on the same retrieval_ object in turn, so each case's expectations must
    // hold right after its own set-up, whatever the case before it left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        vond_test::init_regression(retrieval_, dir_.string(), c.method);
        EXPECT_EQ(retrieval_.rtv.smooth_st, c.smooth);
        EXPECT_EQ(retrieval_.rtv.ID, c.id);
        EXPECT_EQ(retrieval_.rtv.Func_ID, c.func);
        EXPECT_TRUE(retrieval_.rtv.Loaded);
        // Regression and physical selection exclude each other, and a regression method reports
        // zero states.
        EXPECT_TRUE(rst::st_use_regression(retrieval_.rtv));
        EXPECT_FALSE(rst::st_use_physical(retrieval_.rtv));
        // The ATSRX and physical cases show that a table is loaded even when no function matches;
        // the mismatch only stops the run at the first regression pixel, as
        // DispatchSkipsFlaggedPixelsAndStopsOnUnknownFunction shows.
        EXPECT_EQ(rst::st_get_number_of_states(retrieval_.rtv), 0);
    }
}

TEST_F(RetrievalSetup, TableIsReadColumnByColumnOverSeveralLines)
{
    // Passing the directory with a trailing slash checks that the file path is still joined with a
    // single separator.
    vond_test::init_regression(retrieval_, dir_slash(), "GOES-12");  // a trailing "/" gives one "/" before the name
    ASSERT_TRUE(retrieval_.rtv.Coeff.allocated());
    EXPECT_EQ(retrieval_.rtv.NRows, 8);
    EXPECT_EQ(retrieval_.rtv.NCols, 2);
    const float day[8] = {1.0f, 2.0f, 0.5f, 0.25f, 0.3f, 0.1f, 0.2f, 0.05f};
    const float night[8] = {10.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.2f, 0.1f};
    // Coeff is indexed (row, column) from 1, column 1 holding the day set and column 2 the night
    // set.
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(retrieval_.rtv.Coeff(k, 1), day[k - 1]) << k;
        EXPECT_EQ(retrieval_.rtv.Coeff(k, 2), night[k - 1]) << k;
    }
    // At verbosity 4 the table is listed: 8 blanks, the row number in 2, values in F10.5.
    EXPECT_NE(log().find("\n         1   1.00000  10.00000\n"), std::string::npos) << log();
    EXPECT_NE(log().find("      Retrieval Function : GOES-12"), std::string::npos);

    // Releasing sets Loaded false and frees Coeff, and a second release with nothing held still
    // returns 0.
    EXPECT_EQ(rst::release_st_coeff(retrieval_.rtv), 0);
    EXPECT_FALSE(retrieval_.rtv.Loaded);
    EXPECT_FALSE(retrieval_.rtv.Coeff.allocated());
    EXPECT_EQ(rst::release_st_coeff(retrieval_.rtv), 0);  // nothing held: still 0
}

TEST_F(RetrievalSetup, IdentifierMissingStopsTheRun)
{
    // With the sentinel: the unknown satellite stop, which abandons the run.
    int status = 0;
    // -999 marks a set-up that returned normally; it is no exit status, so the check on status
    // below fails in that case.
    try {
        vond_test::init_regression(retrieval_, dir_.string(), "MSG9");
        status = -999;
    } catch (const hesk::RunStop& s) {
        status = s.status();
        EXPECT_EQ(s.stop_text(), "     Unknown satellite - abort process");
    }
    EXPECT_EQ(status, hesk::kExitAbandoned);
    EXPECT_NE(log().find("##### Unknown satellite #####MSG9"), std::string::npos) << log();

    // Without the sentinel the table would be used unloaded: stopped at set-up.
    write_text("SST_REG_COEFF.ASC", "MSG2\n8\n1\n1 2 3 4 5 6 7 8\n");
    clear_log();
    // With the sentinel line missing from the file, the unknown identifier is only found missing
    // at set-up, which stops critically rather than abandoning the run.
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), "MSG9"); }), hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Regression coefficients for 'MSG9' not found in " + path("SST_REG_COEFF.ASC")),
              std::string::npos)
        << log();
    // The log names the routine that stopped, as well as the message.
    EXPECT_NE(log().find(" ROUTINE - Init_ST_Retrieval"), std::string::npos);

    // An empty method names no table either.
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), ""); }), hesk::kExitCritical);
}

// The exit status tells the two kinds of failure apart: text that cannot be parsed as a value
// gives kExitUnreadable, and a value that parses but is refused gives kExitCritical.
TEST_F(RetrievalSetup, BadFilesAndTablesStopTheRun)
{
    // A table smaller than its function reads.
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), "GOES_SHORT"); }),
              hesk::kExitCritical);
    // GOES_SHORT is a table in kCoeffFile that declares only 4 rows, fewer than the 8 that
    // function 1 reads.
    EXPECT_NE(log().find("has 4 rows; regression function 1 needs 8"), std::string::npos) << log();

    // A malformed row count is an unreadable value.
    write_text("SST_REG_COEFF.ASC", "MSG2\neight\n2\n");
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), "MSG2"); }),
              hesk::kExitUnreadable);

    // A column count outside 1 and 2.
    write_text("SST_REG_COEFF.ASC", "MSG2\n8\n3\n");
    // The count 3 parses, so it is refused as critical, not reported as unreadable.
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), "MSG2"); }), hesk::kExitCritical);

    // Too few values.
    write_text("SST_REG_COEFF.ASC", "MSG2\n8\n2\n1 2 3\n");
    // The header declares 8 x 2 values but only three follow, so reading runs out of input and
    // gives kExitUnreadable.
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), "MSG2"); }),
              hesk::kExitUnreadable);

    // Tables refused before or after their values are read, each named with its file.
    struct Bad {
        const char* text;
        const char* message;
    };
    // The first case shows that a quoted identifier is matched without its quotes and that the row
    // count is refused before any value is read. In the non-finite cases each file line is one
    // column, so the nan, third on the second line, is reported as (3, 2).
    const Bad bad[] = {
        // 487500000 x 2 reals would be 3.9 GB allocated and zeroed before the first value.
        {"'MSG2'\n487500000\n2\n1.0\n", "Coefficient table MSG2 in %F states 487500000 rows; at most 1000 are read"},
        {"MSG2\n1001\n1\n", "states 1001 rows; at most 1000 are read"},
        {"MSG2\n8\n2\n1 2 3 4 5 6 7 8\n1 2 nan 4 5 6 7 8\n", "Coefficient table MSG2 in %F: coefficient (3, 2) is not finite: nan"},
        {"MSG2\n8\n1\n1 2 3 4 5 6 7 -inf\n", "coefficient (8, 1) is not finite: -inf"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        write_text("SST_REG_COEFF.ASC", b.text);
        clear_log();
        EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, dir_.string(), "MSG2"); }),
                  hesk::kExitCritical);
        // %F stands for the full file path, dir_ followed by /SST_REG_COEFF.ASC, because every
        // refusal message names its file.
        std::string expected = b.message;
        if (const auto at = expected.find("%F"); at != std::string::npos)
            expected.replace(at, 2, dir_.string() + "/SST_REG_COEFF.ASC");
        EXPECT_NE(log().find("CRITICAL : "), std::string::npos) << log();
        EXPECT_NE(log().find(expected), std::string::npos) << log();
    }

    // No file at all.
    EXPECT_EQ(stop_status([&] { vond_test::init_regression(retrieval_, path("nowhere"), "MSG2"); }),
              hesk::kExitCritical);
    // A missing file is reported with the full path that was tried.
    EXPECT_NE(log().find("Cannot open regression coefficient file " + path("nowhere") + "/SST_REG_COEFF.ASC"),
              std::string::npos);
}

TEST_F(RetrievalSetup, PhysicalMethodsAreParsed)
{
    struct Case {
        const char* method;
        bool smooth, ml, nro, mtls, prior;
        const char* id;
        const char* selected;
    };
    // Text after the first "-" of a physical method names the regression prior, keeping any "-"
    // inside it, as GOES-12 shows. The NRM and MTLS forms set their own flags, and any other
    // suffix, as in PHYSICALX, falls back to the OE retrieval.
    const Case cases[] = {
        {"PHYSICAL_NRM-MSG3-SMOOTH", true, false, true, false, true, "MSG3", "    Physical(NRO) Retrieval selected"},
        {"PHYSICAL", false, false, false, false, false, "PHYSICAL", "    Physical(OE) Retrieval selected"},
        {"PHYSICALX", false, false, false, false, false, "PHYSICALX", "    Physical(OE) Retrieval selected"},
        {"PHYSICAL-SMOOTH", true, false, false, false, false, "PHYSICAL", "    Physical(OE) Retrieval selected"},
        {"PHYSICAL_ML", false, true, false, false, false, "PHYSICAL_ML", "    Physical(ML) Retrieval selected"},
        {"PHYSICAL_MTLS-GOES-12", false, false, false, true, true, "GOES-12", "    Physical(MTLS) Retrieval selected"},
    };
    // Two day channels (3, 1), one night channel (2) and two states (7, 10), matching the counts
    // 2, 1 and 2 passed to init_st_retrieval below.
    rst::ChannelList day{}, night{}, states{};
    day(1) = 3;
    day(2) = 1;
    night(1) = 2;
    states(1) = 7;
    states(2) = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        clear_log();
        rst::init_st_retrieval(retrieval_, dir_.string(), c.method, 2, day, 1, night, 2, states);
        EXPECT_NE(log().find(c.selected), std::string::npos) << log();
        // Only a regression prior opens the coefficient file.
        EXPECT_EQ(log().find("Load ST Retrieval Coefficients") != std::string::npos, c.prior);
        EXPECT_TRUE(rst::st_use_physical(retrieval_.rtv));
        EXPECT_FALSE(rst::st_use_regression(retrieval_.rtv));
        EXPECT_EQ(retrieval_.rtv.smooth_st, c.smooth);
        EXPECT_EQ(retrieval_.rtv.physical_ml, c.ml);
        EXPECT_EQ(retrieval_.rtv.physical_nro, c.nro);
        EXPECT_EQ(rst::st_use_mtls(retrieval_.rtv), c.mtls);
        EXPECT_EQ(rst::st_physical_use_regression_sst(retrieval_.rtv), c.prior);
        EXPECT_EQ(retrieval_.rtv.ID, c.id);
        EXPECT_EQ(retrieval_.rtv.nday, 2);
        EXPECT_EQ(retrieval_.rtv.day_list(2), 1);
        EXPECT_EQ(retrieval_.rtv.nnight, 1);
        EXPECT_EQ(rst::st_get_number_of_states(retrieval_.rtv), 2);
        EXPECT_EQ(rst::st_get_states(retrieval_.rtv, 2), 10);
        // The table is loaded only when a regression prior was named.
        EXPECT_EQ(retrieval_.rtv.Loaded, c.prior);
    }
}

TEST_F(RetrievalSetup, ThreeMicronChannelByDay)
{
    auto pixel = vond_test::make_pixel();
    // Function 1 with both 3.x um day coefficients nonzero uses the channel by day.
    vond_test::init_regression(retrieval_, dir_.string(), "GOES-12");
    // The solar zenith limit is inclusive: 90 still counts as day, and 90.01 does not.
    pixel.SolZA = 90.0f;
    EXPECT_TRUE(rst::use_37_daytime(retrieval_, pixel));
    pixel.SolZA = 90.01f;
    EXPECT_FALSE(rst::use_37_daytime(retrieval_, pixel));
    // One of them zero: not used.
    vond_test::init_regression(retrieval_, dir_.string(), "MSG3");
    pixel.SolZA = 10.0f;
    EXPECT_FALSE(rst::use_37_daytime(retrieval_, pixel));
    // Another function never uses it.
    vond_test::init_regression(retrieval_, dir_.string(), "MSG_AEROSOL");
    EXPECT_FALSE(rst::use_37_daytime(retrieval_, pixel));
}

TEST_F(RetrievalSetup, DispatchSkipsFlaggedPixelsAndStopsOnUnknownFunction)
{
    vond_test::init_regression(retrieval_, dir_.string(), "ATSR");
    auto pixel = vond_test::make_pixel();
    pixel.Obs(6) = 300.0f;
    pixel.Obs(8) = 290.0f;
    pixel.Obs(9) = 280.0f;
    // Flag bit 8 makes the dispatch skip the pixel: both ST and Flags stay as they were.
    pixel.Flags = 8;
    pixel.ST = 123.0f;
    rst::st_retrieval_func(retrieval_, pixel, 0, true);
    EXPECT_EQ(pixel.ST, 123.0f);
    EXPECT_EQ(pixel.Flags, 8);
    pixel.Flags = 0;
    rst::st_retrieval_func(retrieval_, pixel, 0, true);
    EXPECT_NEAR(pixel.ST, 251.0f, 1e-3f);  // 0.5 x 280 + 1 + 0.25 x 290 + 0.125 x 300

    // No function matched: the first regression pixel stops the run.
    vond_test::init_regression(retrieval_, dir_.string(), "ATSRX");
    // The unmatched function stops the run only when a pixel is dispatched, not at set-up.
    EXPECT_EQ(stop_status([&] { rst::st_retrieval_func(retrieval_, pixel, 0, true); }), hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Cannot match RTV%ID to any known function"), std::string::npos);
    EXPECT_NE(log().find(" ROUTINE - ST_Retrieval_Func_Coef"), std::string::npos);
}

TEST_F(RetrievalSetup, SelectorAndSort)
{
    // Selector values up to 4 are accepted and 5 stops the run; 4 selects MTLS, and 3 selects NRO
    // without MTLS.
    EXPECT_EQ(stop_status([&] { rst::set_physical_retrieve_oe(retrieval_.rtv, 5); }), hesk::kExitCritical);
    // The expected text keeps the spelling of the logged message, so the check matches the log
    // exactly.
    EXPECT_NE(log().find("Error Use_OE variabiable out of range"), std::string::npos);
    rst::set_physical_retrieve_oe(retrieval_.rtv, 4);
    EXPECT_TRUE(rst::st_use_mtls(retrieval_.rtv));
    rst::set_physical_retrieve_oe(retrieval_.rtv, 3);
    EXPECT_FALSE(rst::st_use_mtls(retrieval_.rtv));
    EXPECT_TRUE(retrieval_.rtv.physical_nro);

    const double big = std::numeric_limits<double>::max();
    // The cases are empty and single-element lists, all-equal values, neighbouring representable
    // doubles, the extremes of double, and a longer list with repeats.
    const std::vector<std::vector<double>> cases = {
        {},
        {1.0},
        {3.0, 1.0, 2.0},
        {5.0, 5.0, 5.0, 5.0},
        {1.0, std::nextafter(1.0, 2.0), 1.0, std::nextafter(1.0, 2.0)},
        {big, -big, 0.0, big, -1.0},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, 2, 2, 7},
    };
    for (auto v : cases) {
        auto want = v;
        std::sort(want.begin(), want.end());
        // rst::qsort sorts the vector in place, and its result must equal std::sort's element for
        // element.
        rst::qsort(v);
        EXPECT_EQ(v, want);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
