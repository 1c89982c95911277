#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/HeskStop.hpp"
#include "HeskMod_DataReaders/HeskCovMatLoaders.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using HeskCovMatLoaders::load_cov_mat;
using HeskCovMatLoaders::load_mo_cov_mat;
using HeskGlobals::CovarianceMatrix;

namespace {

class CovMatFiles : public hesk_test::DirLogTest {
protected:
    // 17 header lines (an empty line among them does not count) followed by the body.
    void write(const std::string& name, const std::string& body)
    {
        std::ofstream f(dir_ / name);
        for (int i = 1; i <= 17; ++i) {
            f << "header line " << i << " of a covariance file\n";
            if (i == 5) f << "\n";
        }
        f << body;
    }
};

}  // namespace

TEST_F(CovMatFiles, IdentityMatrixOfTwoStates)
{
    write("b.asc", "2 1 2\n7 1\n10 1\n1 -90 90\n1 0 0 1\n");
    CovarianceMatrix cov;
    cov.State_Mult(2) = 2;  // not part of the file: kept
    ASSERT_EQ(load_cov_mat(dir_slash() + "   ", "b.asc  ", cov), 0);
    EXPECT_EQ(cov.NDim, 2);
    EXPECT_EQ(cov.NMatrices, 1);
    EXPECT_EQ(cov.NStates, 2);
    EXPECT_EQ(cov.State_ID(1), 7);
    EXPECT_EQ(cov.State_ID(2), 10);
    EXPECT_EQ(cov.State_NVals(1), 1);
    EXPECT_EQ(cov.State_NVals(2), 1);
    EXPECT_EQ(cov.State_Mult(2), 2);
    EXPECT_EQ(cov.Lat_Lo(1), -90.0f);
    EXPECT_EQ(cov.Lat_Hi(1), 90.0f);
    ASSERT_EQ(cov.Values.size(1), 2);
    ASSERT_EQ(cov.Values.size(2), 2);
    ASSERT_EQ(cov.Values.size(3), 1);
    EXPECT_EQ(cov.Values(1, 1, 1), 1.0f);
    EXPECT_EQ(cov.Values(2, 1, 1), 0.0f);
    EXPECT_EQ(cov.Values(1, 2, 1), 0.0f);
    EXPECT_EQ(cov.Values(2, 2, 1), 1.0f);
}

TEST_F(CovMatFiles, ValuesOverSeveralLinesAndALoneMatrixUnderAnyBandNumber)
{
    // Two matrices, each under the band number of its place.
    write("b.asc",
          "2 2 2\n7 1\n10 1\n"
          "1 -90.0 -30.0\n4.0\n0.5\n0.5 9.0 99.0\n"
          "2, -30.0, 90.0\n1 2 3 4\n");
    CovarianceMatrix cov;
    cov.Values.allocate(5, 5, 5);  // an earlier load: replaced
    ASSERT_EQ(load_cov_mat(dir_slash(), "b.asc", cov), 0);
    ASSERT_EQ(cov.Values.size(3), 2);
    EXPECT_EQ(cov.Lat_Lo(1), -90.0f);
    EXPECT_EQ(cov.Lat_Hi(1), -30.0f);
    EXPECT_EQ(cov.Lat_Lo(2), -30.0f);
    EXPECT_EQ(cov.Lat_Hi(2), 90.0f);
    EXPECT_EQ(cov.Values(1, 1, 1), 4.0f);
    EXPECT_EQ(cov.Values(2, 1, 1), 0.5f);
    EXPECT_EQ(cov.Values(1, 2, 1), 0.5f);
    EXPECT_EQ(cov.Values(2, 2, 1), 9.0f);  // 99 after the last value is ignored
    EXPECT_EQ(cov.Values(1, 1, 2), 1.0f);
    EXPECT_EQ(cov.Values(2, 2, 2), 4.0f);

    // A lone matrix serves every latitude, whatever its band number: its bounds go to
    // that entry, and the earlier file's bounds are gone.
    write("b.asc", "2 1 2\n7 1\n10 1\n2 -40 90\n4 0 0 100\n");
    ASSERT_EQ(load_cov_mat(dir_slash(), "b.asc", cov), 0);
    ASSERT_EQ(cov.Values.size(3), 1);
    EXPECT_EQ(cov.Lat_Lo(2), -40.0f);
    EXPECT_EQ(cov.Lat_Hi(2), 90.0f);
    EXPECT_EQ(cov.Lat_Lo(1), 0.0f);
    EXPECT_EQ(cov.Lat_Hi(1), 0.0f);
    EXPECT_EQ(cov.Values(1, 1, 1), 4.0f);
    EXPECT_EQ(cov.Values(2, 2, 1), 100.0f);
}

TEST_F(CovMatFiles, MissingFileWritesItsBlockAndEndsTheRun)
{
    CovarianceMatrix cov;
    try {
        load_cov_mat(dir_slash(), "none.asc", cov);
        FAIL() << "the run goes on";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), hesk::kExitAbandoned);
    }
    const std::string expected = " ERROR : File does not exist\n         " + dir_slash() +
                                 "none.asc\n         SUBROUTINE Load_Cov_Matrix\n"
                                 "         CODE - /HeskPrg_DataReaders/HeskCovMatLoaders\n";
    EXPECT_EQ(log(), expected);
}

TEST_F(CovMatFiles, ShortOrOutOfRangeFilesAreCritical)
{
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 0 0\n", "cannot read the values of matrix 1"},
        {"2 1 2\n7 1\n", "cannot read state variable 2"},
        {"2 11 2\n7 1\n10 1\n", "matrix count 11 is outside 1 to 10"},
        {"2 1 32\n", "state count 32 is outside 1 to 31"},
        {"2 1 2\n7 1\n10 1\n11 -90 90\n1 0 0 1\n", "band index 11 is outside 1 to 10"},
        {"2 1 2\n7 x\n10 1\n", "cannot read state variable 1"},
        {"0 1 2\n", "matrix dimension 0 is not positive"},
        // Sizes beyond the stated limit are refused before anything is allocated.
        {"2001 1 1\n7 1\n", "matrix dimension 2001 is above 2000"},
        {"2 1 2\n7 1000\n10 1001\n", "value counts of state variables 1 to 2 sum to 2001, above 2000"},
        // Values: finite, variances not negative, latitude bounds ordered within -90 to 90.
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 nan 0 1\n", "value (2, 1) of matrix 1 is not finite: nan"},
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 0 -inf 1\n", "value (1, 2) of matrix 1 is not finite: -inf"},
        {"2 2 2\n7 1\n10 1\n1 -90 90\n1 -0.5 -0.5 1\n2 -90 90\n1 0 0 -0.25\n",
         "variance (2, 2) of matrix 2 is negative: -0.25"},
        {"2 1 2\n7 1\n10 1\n1 30 -30\n1 0 0 1\n", "latitude bounds 30 to -30 of matrix 1 are reversed or outside -90 to 90"},
        {"2 1 2\n7 1\n10 1\n1 -90.5 90\n1 0 0 1\n", "latitude bounds -90.5 to 90 of matrix 1"},
        {"2 1 2\n7 1\n10 1\n1 0 nan\n1 0 0 1\n", "latitude bounds 0 to nan of matrix 1"},
        // With more than one matrix, bands numbered otherwise than by their place (lines
        // 1 to 18 are the header).
        {"2 2 2\n7 1\n10 1\n2 -40 90\n4 0 0 100\n1 -90 -40\n0.25 0 0 9\n",
         "band line 22 gives the number 2 to matrix 1: with more than one matrix, each band is numbered by its "
         "place in the file (1, 2, ...)"},
        {"2 2 2\n7 1\n10 1\n1 -90 -40\n0.25 0 0 9\n1 -40 90\n4 0 0 100\n",
         "band line 24 gives the number 1 to matrix 2"},
    };
    for (const Case& c : cases) {
        clear_log();
        write("bad.asc", c.body);
        CovarianceMatrix cov;
        try {
            load_cov_mat(dir_slash(), "bad.asc", cov);
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const hesk::RunStop& stop) {
            EXPECT_EQ(stop.status(), hesk::kExitCritical);
        }
        EXPECT_NE(log().find("CRITICAL : Covariance file " + dir_slash() + "bad.asc"), std::string::npos) << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
}

// Covariances off the diagonal may be negative; bounds at the poles and a band of one
// latitude are usable.
TEST_F(CovMatFiles, NegativeCovariancesAndPolarBoundsAreKept)
{
    write("ok.asc", "2 2 2\n7 1\n10 1\n1 -90 90\n1 -0.5 -0.5 1\n2 45 45\n0 0 0 0\n");
    CovarianceMatrix cov;
    ASSERT_EQ(load_cov_mat(dir_slash(), "ok.asc", cov), 0) << log();
    EXPECT_EQ(cov.Values(2, 1, 1), -0.5f);
    EXPECT_EQ(cov.Lat_Lo(2), 45.0f);
    EXPECT_EQ(cov.Lat_Hi(2), 45.0f);
}

TEST_F(CovMatFiles, FixedFileReaderRefusesALoadedRecord)
{
    const fs::path here = fs::current_path();
    fs::current_path(dir_);
    write(std::string(HeskCovMatLoaders::kMoCovFile), "1 1 1\n7 1\n1 -90 90\n2.25\n");
    CovarianceMatrix cov;
    EXPECT_EQ(load_mo_cov_mat(cov), 0);
    EXPECT_EQ(cov.Values(1, 1, 1), 2.25f);
    // A second load into the same record is refused and changes nothing.
    cov.NDim = 99;
    EXPECT_NE(load_mo_cov_mat(cov), 0);
    EXPECT_EQ(cov.NDim, 99);
    EXPECT_EQ(cov.Values(1, 1, 1), 2.25f);
    fs::current_path(here);
}

// The set-up check of each matrix against the states a job retrieves: symmetric over the
// whole matrix to the precision of six printed digits, positive definite over the rows
// of the retrieved states (chosen by id, whatever their place) with each pivot at least
// 1e-6 of its variance, a state not retrieved free to keep a variance of 0; and, for
// every job (no state retrieved: a regression job), positive semi-definite over every
// state to 1e-5 on the correlation scale. A refusal names the file, the matrix with the
// bounds written above it, and the pair with both values, the leading minor, or the row
// and state where the whole matrix fails.
TEST_F(CovMatFiles, MatricesSymmetricAndPositiveDefiniteOverTheStatesRetrieved)
{
    const std::string file = "covariance file " + dir_slash() + "c.asc";
    const std::string three = "3 1 3\n7 1\n10 1\n5 1\n1 -90 90\n";
    // State 5 fully correlated with the surface temperature, not with water vapour.
    const std::string with_five = three + "1 0 2\n0 25 0\n2 0 4\n";
    struct Case {
        std::string body;
        std::vector<std::int32_t> states;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 0.333333 0.3333333 25\n", {7, 10}, ""},
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 0.3333 0.3334 25\n", {7, 10},
         "Matrix 1 (latitudes -90 to 90) of " + file + " is not symmetric: (1, 2) holds 0.3334 and (2, 1) holds 0.3333"},
        // The whole matrix, a state not retrieved with variance 0 included.
        {three + "1 0 0.5\n0 25 0\n0 0 0\n", {7, 10},
         "Matrix 1 (latitudes -90 to 90) of " + file + " is not symmetric: (1, 3) holds 0 and (3, 1) holds 0.5"},
        {three + "1 0 0\n0 25 0\n0 0 0\n", {7, 10}, ""},
        {with_five, {7, 10}, ""},
        {with_five, {7, 5},
         "Matrix 1 (latitudes -90 to 90) of " + file +
             " is not positive definite over the states 7 5 of job.job: its leading minor of order 2 is not positive"},
        {with_five, {5, 10, 7}, "over the states 5 10 7 of job.job: its leading minor of order 3 is not positive"},
        // The second band: a covariance of 5 between variances of 1 and 25 is singular.
        {"2 2 2\n7 1\n10 1\n1 -90 0\n1 -4.9 -4.9 25\n2 0 90\n1 5 5 25\n", {7, 10},
         "Matrix 2 (latitudes 0 to 90) of " + file +
             " is not positive definite over the states 7 10 of job.job: its leading minor of order 2 is not positive"},
        // A correlation within about 6e-8 of 1 (1 - r^2 = 9.9e-9): its pivot keeps no
        // margin against the pixel's 32-bit B. A correlation of 0.999999 (1 - r^2 = 2e-6) does.
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 4.999160289764404 4.999160289764404 24.99160385131836\n", {7, 10},
         "over the states 7 10 of job.job: its leading minor of order 2 is not positive with the margin each pivot "
         "keeps"},
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 4.999995 4.999995 25\n", {7, 10}, ""},
        // The whole matrix, states not retrieved included: a regression job retrieves none,
        // and a correlation of 1.2 is refused. A pivot of -8e-6 of its variance
        // (correlation 1.000004) is within the tolerance of 1e-5, one of -4e-5 is not.
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 6 6 25\n", {},
         "Matrix 1 (latitudes -90 to 90) of " + file +
             " is not positive semi-definite over its states 7 10: its factorisation fails at row 2 (state 10)"},
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 1.000004 1.000004 1\n", {}, ""},
        {"2 1 2\n7 1\n10 1\n1 -90 90\n1 1.00002 1.00002 1\n", {}, "fails at row 2 (state 10)"},
        // A lone matrix is named with the bounds written above it, whatever its band number.
        {"2 1 2\n7 1\n10 1\n2 -40 90\n1 6 6 25\n", {}, "Matrix 1 (latitudes -40 to 90) of " + file},
        // A third state not retrieved that makes the whole matrix indefinite: variance 1 and
        // covariance -2 with the surface temperature (pivot 1 - 4), or variance 0 and -0.9
        // (pivot -0.81).
        {three + "1 0 -2\n0 25 0\n-2 0 1\n", {7, 10},
         "Matrix 1 (latitudes -90 to 90) of " + file +
             " is not positive semi-definite over its states 7 10 5: its factorisation fails at row 3 (state 5)"},
        {three + "1 0 -0.9\n0 25 0\n-0.9 0 0\n", {7, 10}, "its factorisation fails at row 3 (state 5)"},
        {with_five, {}, ""},
        // Water vapour wholly correlated with the surface temperature (its pivot 0), yet
        // correlated with state 5 where the surface temperature is not (reduced covariance
        // 1): indefinite.
        {three + "1 1 0\n1 1 1\n0 1 1\n", {},
         "its factorisation fails at row 3 (state 5), against row 2 (state 10), which the rows before it determine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        clear_log();
        write("c.asc", c.body);
        CovarianceMatrix cov;
        ASSERT_EQ(load_cov_mat(dir_slash(), "c.asc", cov), 0);
        const auto check = [&] {
            HeskCovMatLoaders::check_covariance_matrices("job.job", static_cast<std::int32_t>(c.states.size()),
                                                         c.states.data(), dir_slash(), "c.asc", cov);
        };
        if (c.message.empty()) {
            EXPECT_NO_THROW(check()) << log();
            continue;
        }
        EXPECT_THROW(check(), hesk::RunStop);
        EXPECT_NE(log().find("CRITICAL : "), std::string::npos) << log();
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
}

// The state order every reader of B takes: the covariance's first state a surface
// temperature, water vapour (10) second if anywhere, each of one value; with a physical
// method, the job's list exactly those two ids in that order.
TEST_F(CovMatFiles, StateOrderOfTheCovarianceAndOfAPhysicalJob)
{
    const std::string file = "covariance file " + dir_slash() + "c.asc";
    const std::string wrong_covariance = "The states of " + file + " are ";
    const std::string wrong_job = "States of job.job at line 60 are ";
    struct Case {
        std::vector<std::pair<std::int32_t, std::int32_t>> covariance;  // id, value count
        bool physical;
        std::vector<std::int32_t> job;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {{{7, 1}, {10, 1}}, true, {7, 10}, ""},
        {{{5, 1}, {10, 1}}, true, {5, 10}, ""},
        {{{4, 1}, {10, 1}}, true, {4, 10}, ""},
        {{{7, 1}, {10, 1}, {5, 1}}, true, {7, 10}, ""},
        {{{7, 1}}, false, {}, ""},
        {{{7, 1}, {10, 1}}, false, {10, 7}, ""},  // no physical method: the list is not used
        {{{10, 1}, {7, 1}}, true, {7, 10},
         wrong_covariance + "10 7: the first must be a surface temperature (7, 5 or 4), water vapour (10) only "
                            "the second, each of one value"},
        {{{8, 1}, {10, 1}}, false, {}, wrong_covariance + "8 10:"},
        {{{7, 1}, {5, 1}, {10, 1}}, false, {}, wrong_covariance + "7 5 10:"},
        {{{7, 2}, {10, 1}}, false, {}, wrong_covariance + "7 10:"},
        {{{7, 1}, {10, 3}}, false, {}, wrong_covariance + "7 10:"},
        {{{7, 1}, {10, 1}}, true, {10, 7},
         wrong_job + "10 7: the physical retrieval takes 7 10, the surface temperature and the water vapour in the "
                     "order of " + file + " (7 10)"},
        {{{5, 1}, {10, 1}}, true, {5}, wrong_job + "5: the physical retrieval takes 5 10"},
        {{{7, 1}, {10, 1}, {5, 1}}, true, {7, 10, 5}, wrong_job + "7 10 5: the physical retrieval takes 7 10"},
        {{{7, 1}, {5, 1}}, true, {7, 5}, wrong_job + "7 5: the physical retrieval takes 7 10"},
    };
    for (const Case& c : cases) {
        CovarianceMatrix cov;
        cov.NStates = static_cast<std::int32_t>(c.covariance.size());
        std::string ids;
        for (std::int32_t i = 1; i <= cov.NStates; ++i) {
            cov.State_ID(i) = c.covariance[static_cast<std::size_t>(i - 1)].first;
            cov.State_NVals(i) = c.covariance[static_cast<std::size_t>(i - 1)].second;
            ids += " " + std::to_string(cov.State_ID(i));
        }
        SCOPED_TRACE("covariance" + ids);
        clear_log();
        const auto check = [&] {
            HeskCovMatLoaders::check_state_order("job.job", 60, c.physical, static_cast<std::int32_t>(c.job.size()),
                                                 c.job.data(), dir_slash(), "c.asc", cov);
        };
        if (c.message.empty()) {
            EXPECT_NO_THROW(check()) << log();
            continue;
        }
        EXPECT_THROW(check(), hesk::RunStop);
        EXPECT_NE(log().find("CRITICAL : " + c.message), std::string::npos) << log();
    }
}

}  // namespace HESK_TEST_FILE
