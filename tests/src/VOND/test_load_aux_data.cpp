// The auxiliary-data sequence on a GRID forecast model with probability-density tables
// and a covariance file the test writes: the format words, the aerosol decision, the
// log lines of the covariance and the table ids, the order of the table loads, the
// clear-sky fall-back and the verbosity gate. Then the covariance reader on its own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "aerosol_clim_test_support.hpp"
#include "aux_data_test_support.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace aux_test;
using hesk_test::outcome_of;
using VOND_LoadAuxData::aerosols_needed;
using VOND_LoadAuxData::load_aux_data;
using VOND_LoadAuxData::vond_load_cov_mat;

// 17 header lines, then the body of a covariance file.
std::string cov_text(const std::string& body)
{
    std::string s;
    for (int i = 1; i <= 17; ++i) s += "header line " + std::to_string(i) + "\n";
    return s + body;
}

// Two bands of a 2 x 2 matrix, two states of size 1 (ids 4 and 10).
const std::string kTwoBands = "2 2 2\n4 1\n10 1\n1 -90.0 0.0\n1.5 0.25\n0.25 2.5\n2 0.0 90.0\n3.5 0.5 0.5 4.5\n";

class AuxSequence : public AuxDataTest {
protected:
    void SetUp() override
    {
        AuxDataTest::SetUp();
        init_sequence();
    }
    void init_sequence()
    {
        put_standard();
        sat.Platform_ID = 12;  // a family with table files of its own
        sat.ChanMap.allocate(10);
        sat.ChanMap(9) = 8;
        sat.ChanMap(10) = 9;
        // Both kinds of test use channel 9 by day, 10 at twilight, 9 and 10 at night.
        const char* ids[3] = {"00256", "00512", "00768"};
        for (int i = 1; i <= 3; ++i) aux.PDF_ID(i) = aux.PDF_ID(i + 3) = ids[i - 1];
        aux.CovFile = "BKG_COV.ASC";
        write_text(dir() / "BKG_COV.ASC", cov_text(kTwoBands));
        // Cloudy tables over the channels of their tests.
        const char* layouts[3] = {"1\n9\n3\n0.0\n0.5\n", "1\n10\n3\n0.0\n0.5\n", "2\n9\n10\n2 3\n0.0 0.0\n0.5 0.5\n"};
        const int values[3] = {3, 3, 6};
        for (int i = 0; i < 3; ++i) {
            table(std::string("MSG_SPEC_PDF_") + ids[i], layouts[i], values[i]);
            table(std::string("MSG_TEXT_PDF_") + ids[i], layouts[i], values[i]);
        }
        // Clear textural tables of day and twilight; night is missing.
        table("MSG_CLR_TEXT_PDF_00256", "1\n9\n5\n0.0\n0.2\n2\n", 5);
        table("MSG_CLR_TEXT_PDF_00512", "1\n10\n5\n0.0\n0.2\n2\n", 5);
    }
    // A header file and its data file of n densities.
    void table(const std::string& name, const std::string& description, int n)
    {
        write_text(dir() / (name + ".HDR"), name + ".DAT\n" + description);
        std::vector<float> v(static_cast<std::size_t>(n), 0.125f);
        std::ofstream(dir() / (name + ".DAT"), std::ios::binary)
            .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(4 * v.size()));
    }
    int run(int model = 1)
    {
        HeskGlobals::RtmData rtm;
        rtm.NRTM = 1;
        rtm.IDs(1) = model;
        return load_aux_data(sat, image, aux, rtm, state, mask);
    }
    IMAGO_LoadImagery::LandSeaMaskGrid mask;
};

TEST_F(AuxSequence, LoadsEverythingAndLogsAsItGoes)
{
    aux.Model.NAerosol = 3;
    EXPECT_EQ(run(), 0);
    const std::string out = log();

    EXPECT_EQ(aux.Model.Grid.NLevels, 19);
    EXPECT_EQ(aux.Model.NAerosol, 0);
    EXPECT_EQ(aux.Cov.NMatrices, 2);
    EXPECT_EQ(aux.Cov.Values(2, 2, 2), 4.5f);
    const std::string cov_lines =
        " \n"
        "       Matrix Size     =  2  x  2\n"
        "       Number of Bands =  2\n"
        "        1 -90.00   0.00\n"
        "        2   0.00  90.00\n";
    EXPECT_NE(out.find("    Load Forecast Model Covariance Matrix\n"), std::string::npos) << out;
    EXPECT_NE(out.find(cov_lines.substr(2)), std::string::npos) << out;
    EXPECT_NE(out.find(" Load Cloudy Sky PDF (Old) Look Up Tables\n"
                       "       Spectral PDF Numbers = 00768 00512 00256\n"
                       "       Textural PDF Numbers = 00768 00512 00256\n"),
              std::string::npos)
        << out;

    // The cloudy tables night first, spectral before textural, then the clear ones.
    std::vector<std::string> order;
    for (std::size_t p = out.find("PDF LUT File Name : "); p != std::string::npos;
         p = out.find("PDF LUT File Name : ", p + 1))
        order.push_back(out.substr(p + 20, out.find('\n', p) - p - 20));
    const std::vector<std::string> expected = {
        "MSG_SPEC_PDF_00768.DAT", "MSG_SPEC_PDF_00512.DAT", "MSG_SPEC_PDF_00256.DAT",     "MSG_TEXT_PDF_00768.DAT",
        "MSG_TEXT_PDF_00512.DAT", "MSG_TEXT_PDF_00256.DAT", "MSG_CLR_TEXT_PDF_00512.DAT", "MSG_CLR_TEXT_PDF_00256.DAT"};
    EXPECT_EQ(order, expected);
    for (int t = HeskGlobals::PDF_Spec_Day; t <= HeskGlobals::PDF_Text_Night; ++t)
        EXPECT_TRUE(aux.PDF(t).Densities.allocated()) << t;

    // One warning: the night clear table takes the night textural table's dimensions.
    EXPECT_NE(out.find("WARNING  : Problem loading PDF LUT (Clear Scene Nighttime) - using theoretical dist"),
              std::string::npos);
    EXPECT_EQ(out.find("Clear Scene Twilight"), std::string::npos);
    EXPECT_EQ(out.find("Clear Scene Daytime"), std::string::npos);
    const auto& night = aux.PDF(HeskGlobals::PDF_Clr_Text_Night);
    EXPECT_FALSE(night.Densities.allocated());
    EXPECT_EQ(night.Spectral, 0);
    EXPECT_EQ(night.NDims, 2);
    EXPECT_EQ(night.Chan_Index(1), 8);
    EXPECT_EQ(night.Chan_Index(2), 9);
    EXPECT_TRUE(aux.PDF(HeskGlobals::PDF_Clr_Text_Twi).Densities.allocated());
    EXPECT_TRUE(aux.PDF(HeskGlobals::PDF_Clr_Text_Day).Densities.allocated());
}

TEST_F(AuxSequence, AerosolsNeededLoadTheirClimatology)
{
    aerosol_test::ClimSpec clim;
    clim.time = {aerosol_test::days_after_reference(1995, 1, 15)};
    aerosol_test::write_clim((dir() / "aero_1.9x2.5_L26_1990-1999.nc").string(), clim);
    EXPECT_EQ(run(6), 0);
    EXPECT_EQ(aux.Model.NAerosol, 8);
    EXPECT_TRUE(aux.Model.Atm(18).allocated());
    EXPECT_NE(log().find("     Load Forecast Model Aerosol from climatology\n"), std::string::npos) << log();
}

TEST_F(AuxSequence, VerbosityTwoSilencesTheProgressButNotTheWarnings)
{
    HeskErrorHandler::hesk_verbosity = 2;
    EXPECT_EQ(run(), 0);
    const std::string out = log();
    for (const char* quiet : {"Load Forecast Model Covariance Matrix", "Matrix Size", "Number of Bands",
                              "Load Cloudy Sky PDF", "PDF Numbers", "Load Forecast Model 3-D Fields"})
        EXPECT_EQ(out.find(quiet), std::string::npos) << quiet;
    EXPECT_NE(out.find("Problem loading PDF LUT (Clear Scene Nighttime)"), std::string::npos);
}

TEST_F(AuxSequence, AMissingCloudyTableStopsTheRun)
{
    fs::remove(dir() / "MSG_TEXT_PDF_00512.HDR");
    const auto o = outcome_of([&] { run(); });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(log().find("CRITICAL : Error loading PDF LUT\n  ROUTINE - Load_AUX_Data\n   MODULE - VOND/VOND_LoadAuxData"),
              std::string::npos)
        << log();
}

// A table over other channels than its test's: a cloudy one stops the run after the
// loader's block, a clear one is replaced by the theoretical density with the dimensions
// of the cloudy textural table of its class.
TEST_F(AuxSequence, TablesOverOtherChannelsStopTheRunOrFallBack)
{
    const std::string block = "  ERROR : PDF LUT channels are not those of its test\n          " + aux.DataPath;
    table("MSG_SPEC_PDF_00768", "1\n9\n3\n0.0\n0.5\n", 3);
    const auto o = outcome_of([&] { run(); });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(log().find(block + "MSG_SPEC_PDF_00768.HDR\n          table channels: 9\n          test channels: 9 10\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("CRITICAL : Error loading PDF LUT\n  ROUTINE - Load_AUX_Data"), std::string::npos) << log();

    fresh();
    init_sequence();
    table("MSG_CLR_TEXT_PDF_00512", "1\n9\n5\n0.0\n0.2\n2\n", 5);
    EXPECT_EQ(run(), 0);
    EXPECT_NE(log().find(block + "MSG_CLR_TEXT_PDF_00512.HDR\n          table channels: 9\n          test channels: 10\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("WARNING  : Problem loading PDF LUT (Clear Scene Twilight) - using theoretical dist"),
              std::string::npos);
    const auto& twilight = aux.PDF(HeskGlobals::PDF_Clr_Text_Twi);
    EXPECT_FALSE(twilight.Densities.allocated());
    EXPECT_EQ(twilight.Spectral, 0);
    EXPECT_EQ(twilight.NDims, 1);
    EXPECT_EQ(twilight.Chan_Index(1), 9);
}

TEST_F(AuxSequence, FormatWords)
{
    // The level set each word chooses shows in the level check of a 5-level descriptor.
    struct Case {
        const char* format;
        const char* shows;
    };
    const std::vector<Case> cases = {
        {"IMAGO", " 5 18\n CRITICAL : Model (AUX) Nlevels mismatch"},
        {"IMAGO26", " 5 26\n CRITICAL : Model (AUX) Nlevels mismatch"},
        {"BOM-NETCDF-GASP", "could not find"},
        {"imago26", "CRITICAL :  ERROR: Cannot find imago26 as a valid format\n  ROUTINE - Load_AUX_Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        fresh();
        init_sequence();
        aux.Model.Format = c.format;
        aux.Model.Grid.NLevels = 5;
        const auto o = outcome_of([&] { run(); });
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(log().find(c.shows), std::string::npos) << log();
    }
}

TEST(AuxAerosols, NeededForModelSixOrSolarScattering)
{
    struct Case {
        std::vector<int> ids;
        int solar_of;  // model id whose slot has solar scattering 1; 0 none
        bool needed;
    };
    const std::vector<Case> cases = {
        {{}, 0, false},       {{1}, 0, false},   {{1, 6}, 0, true}, {{1}, 1, true},
        {{7}, 7, true},       {{1, 7}, 7, true}, {{1}, 7, false},   {{6}, 0, true},
    };
    for (const auto& c : cases) {
        HeskGlobals::RtmData rtm;
        rtm.NRTM = static_cast<std::int32_t>(c.ids.size());
        for (std::size_t i = 0; i < c.ids.size(); ++i) rtm.IDs(static_cast<int>(i) + 1) = c.ids[i];
        if (c.solar_of != 0) rtm.Slot(c.solar_of).Solar = 1;
        EXPECT_EQ(aerosols_needed(rtm), c.needed) << c.ids.size() << " " << c.solar_of;
    }
}

TEST_F(AuxSequence, CoastalResetThenTheClimatologyRenormalised)
{
    ::unsetenv("SST_VASTRELL_DAILY_DIR");
    ::unsetenv("SST_ANAL");
    // Without the high-resolution switch only the reset runs: the model's land point lies
    // beside sea and becomes sea.
    EXPECT_EQ(run(), 0);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) EXPECT_EQ(aux.Model.Surface_Type(c, r), 1) << c << "," << r;
    EXPECT_FALSE(aux.SST_Clim.SST.allocated());
    EXPECT_EQ(log().find("USING High Resolution SST"), std::string::npos);

    // With it, the climatology of the start day, three valid cells side by side, is
    // loaded and renormalised against the model.
    fresh();
    init_sequence();
    aux.HighRes_SST = true;
    image.Start_Time.daynum = 1;
    std::vector<std::uint8_t> bytes(std::size_t{4096} * 2048, 0);
    const std::size_t at = std::size_t{999} * 4096;  // file row 1000, columns 1 to 3
    bytes[at] = 100;
    bytes[at + 1] = 110;
    bytes[at + 2] = 120;
    std::ofstream(dir() / "clim01e.sst", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(run(), 0);
    const auto& clim = aux.SST_Clim;
    ASSERT_TRUE(clim.SST.allocated());
    EXPECT_EQ(clim.Description, std::string(VOND_LoadAuxData::kSstClimKey));
    float last = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float raw = 0.15f * static_cast<float>(100 + 10 * k) + 270.15f;
        const float v = clim.SST(2049 + k, 1000, 1);
        EXPECT_NE(v, raw) << k;
        EXPECT_GT(v, last) << k;  // the cells keep their order
        last = v;
    }
    EXPECT_EQ(clim.SST(2052, 1000, 1), 0.0f);
}

// ---------------------------------------------------------------------------------
// The covariance file.

class AuxCovariance : public hesk_test::DirLogTest {
protected:
    hesk_test::Outcome read(const std::string& body)
    {
        std::ofstream(dir_ / "cov.asc") << cov_text(body);
        return outcome_of([&] { vond_load_cov_mat(dir_slash(), "cov.asc", cov); }, 0);
    }
    HeskGlobals::CovarianceMatrix cov;
};

TEST_F(AuxCovariance, TwoBandsWithKindsAndValuesOverAnyLines)
{
    for (const std::string& body :
         {kTwoBands, std::string("2 2 2\n4 1\n10 1 2\n1 -90.0 0.0\n1.5 0.25 0.25 2.5\n2 0.0 90.0\n3.5\n0.5\n0.5\n4.5\n")}) {
        cov = HeskGlobals::CovarianceMatrix();
        ASSERT_EQ(read(body).status, 0) << log();
        EXPECT_EQ(cov.NDim, 2);
        EXPECT_EQ(cov.NMatrices, 2);
        EXPECT_EQ(cov.NStates, 2);
        EXPECT_EQ(cov.State_ID(1), 4);
        EXPECT_EQ(cov.State_ID(2), 10);
        EXPECT_EQ(cov.State_NVals(2), 1);
        EXPECT_EQ(cov.State_Mult(1), 1);
        EXPECT_EQ(cov.Lat_Lo(2), 0.0f);
        EXPECT_EQ(cov.Lat_Hi(2), 90.0f);
        const float v[2][4] = {{1.5f, 0.25f, 0.25f, 2.5f}, {3.5f, 0.5f, 0.5f, 4.5f}};
        for (int b = 1; b <= 2; ++b)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(cov.Values(k % 2 + 1, k / 2 + 1, b), v[b - 1][k]);
    }
    EXPECT_EQ(cov.State_Mult(2), 2);  // the second file's third number
}

// A lone matrix serves every latitude: any band number is accepted, its bounds going to
// that entry. (With more than one matrix the numbers must follow the places: Refusals.)
TEST_F(AuxCovariance, LoneMatrixUnderAnyBandNumber)
{
    ASSERT_EQ(read("1 1 1\n10 1\n2 -40.0 90.0\n7.0\n").status, 0) << log();
    EXPECT_EQ(cov.NMatrices, 1);
    EXPECT_EQ(cov.Lat_Lo(2), -40.0f);
    EXPECT_EQ(cov.Lat_Hi(2), 90.0f);
    EXPECT_EQ(cov.Values(1, 1, 1), 7.0f);
}

TEST_F(AuxCovariance, Refusals)
{
    struct Case {
        const char* body;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"1 11 1\n10 1\n", "matrix count 11 is outside 1 to 10"},
        {"1 1 32\n", "state count 32 is outside 1 to 31"},
        {"0 1 1\n10 1\n", "matrix dimension 0 is not positive"},
        {"1 1 1\n10 0\n", "value count 0 of state variable 1 is not positive"},
        {"1 1 1\n10 1\n11 0.0 10.0\n1.0\n", "band index 11 is outside 1 to 10"},
        {"1 1 1\n10 1\n0 0.0 10.0\n1.0\n", "band index 0 is outside 1 to 10"},
        {"1 1 1\n10\n1 0.0 10.0\n1.0\n", "Error reading line (COV MATRIX)"},
        {"1 1 1\n\n10 1\n1 0.0 10.0\n1.0\n", "Error reading line (COV MATRIX)"},
        // Bands written 2 then 1: each matrix would serve the other's latitudes.
        {"1 2 1\n10 1\n2 10.0 20.0\n7.0\n1 -20.0 -10.0\n8.0\n",
         "band line 20 gives the number 2 to matrix 1: with more than one matrix, each band is numbered by its "
         "place in the file (1, 2, ...)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        log_.str("");
        const auto o = read(c.body);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        EXPECT_NE(log().find("ROUTINE - VOND_Load_Cov_Mat\n   MODULE - VOND/VOND_LoadAuxData"), std::string::npos);
    }
}

TEST_F(AuxCovariance, MissingFileWritesItsBlockAndEndsWithOne)
{
    const auto o = outcome_of([&] { vond_load_cov_mat(dir_slash(), "none.asc", cov); }, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(log(), " ERROR : File does not exist\n         " + dir_slash() +
                         "none.asc\n         SUBROUTINE Load_Cov_Matrix\n"
                         "         CODE - /HeskPrg_DataReaders/HeskCovMatLoaders\n");
}

}  // namespace

}  // namespace HESK_TEST_FILE
