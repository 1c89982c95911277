#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST_F(CovMatFiles, ValuesOverSeveralLinesAndBandIndexOtherThanPosition)
{
    // Two matrices; the first gives its bounds to entry 3, the second to entry 1.
    write("b.asc",
          "2 2 2\n7 1\n10 1\n"
          "3 -90.0 -30.0\n4.0\n0.5\n0.5 9.0 99.0\n"
          "1, -30.0, 90.0\n1 2 3 4\n");
    CovarianceMatrix cov;
    cov.Values.allocate(5, 5, 5);  // an earlier load: replaced
    ASSERT_EQ(load_cov_mat(dir_slash(), "b.asc", cov), 0);
    ASSERT_EQ(cov.Values.size(3), 2);
    EXPECT_EQ(cov.Lat_Lo(3), -90.0f);
    EXPECT_EQ(cov.Lat_Hi(3), -30.0f);
    EXPECT_EQ(cov.Lat_Lo(1), -30.0f);
    EXPECT_EQ(cov.Lat_Hi(1), 90.0f);
    EXPECT_EQ(cov.Values(1, 1, 1), 4.0f);
    EXPECT_EQ(cov.Values(2, 1, 1), 0.5f);
    EXPECT_EQ(cov.Values(1, 2, 1), 0.5f);
    EXPECT_EQ(cov.Values(2, 2, 1), 9.0f);  // 99 after the last value is ignored
    EXPECT_EQ(cov.Values(1, 1, 2), 1.0f);
    EXPECT_EQ(cov.Values(2, 2, 2), 4.0f);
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

}  // namespace HESK_TEST_FILE
