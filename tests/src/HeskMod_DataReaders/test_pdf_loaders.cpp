#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using HeskGlobals::AuxData;
using HeskGlobals::PdfTable;
using HeskGlobals::SatelliteInfo;
using HeskPixel::PixelData;
using namespace HeskPDFLoaders;

namespace {

const std::string kTail = "          SUBROUTINE Load_PDF_LUT\n          MODULE HeskPDFLoaders\n"
                          "          CODE - /HeskMod_DataReaders/HeskPDFLoaders\n";
const std::string kClrTail = "          SUBROUTINE Load_CLR_PDF_LUT\n          MODULE HeskPDFLoaders\n"
                             "          CODE - /HeskMod_DataReaders/HeskPDFLoaders\n";

std::vector<float> sequence(int n, float base)
{
    std::vector<float> v;
    for (int k = 1; k <= n; ++k) v.push_back(base + static_cast<float>(k));
    return v;
}

using PdfLoaderLog = hesk_test::LogTest;

// A satellite with 11 channels and a data directory of the test's own. Channels 1 to 3
// observe reflectances (map indices 3 to 5). The table identifiers name the channels of
// each test: spectral day 1, 2, 9, 10; twilight 1, 4; night 4, 9, 10; textural day 10,
// twilight 9, night 9 and 10.
class PdfFiles : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        sat.Platform_ID = 12;
        sat.NChan = 11;
        sat.ChanMap.allocate(11);
        const int maps[11] = {3, 4, 5, 6, 7, 10, 11, 12, 8, 9, -32768};
        for (int c = 1; c <= 11; ++c) sat.ChanMap(c) = maps[c - 1];
        aux.DataPath = dir_slash();
        const char* ids[6] = {"00771", "00009", "00776", "00512", "00256", "00768"};
        for (int k = 1; k <= 6; ++k) aux.PDF_ID(k) = ids[k - 1];
    }
    SatelliteInfo sat;
    AuxData aux;
};

}  // namespace

// ---- Loading ------------------------------------------------------------------------------

TEST_F(PdfFiles, NineTablesLoadFromHeadersAndDataFiles)
{
    struct TableFile {
        std::string header, data_name, header_text;
        int ndims;
        std::vector<int> map, nbins;
        std::vector<float> min, width;
        int lsd_power;
    };
    // Items may run over lines and end with remarks; a quoted data name may hold blanks.
    const TableFile tables[9] = {
        {"MSG_SPEC_PDF_00771.HDR", "spectral day.dat", "'spectral day.dat'\n2\n9\n10\n2,\n3\n250.0 0.0\n4.0 0.2\n", 2,
         {8, 9}, {2, 3}, {250.0f, 0.0f}, {4.0f, 0.2f}, 0},
        {"MSG_SPEC_PDF_00009.HDR", "spec_twi.dat", "spec_twi.dat\n2\n4   remark\n1\n5 2\n220.5 0.0\n1.5 0.25\n", 2, {6, 3},
         {5, 2}, {220.5f, 0.0f}, {1.5f, 0.25f}, 0},
        {"MSG_SPEC_PDF_00776.HDR", "spec_night.dat", "spec_night.dat\n3\n9\n10\n4\n3 4 2\n200.0 210.0 220.0\n2.5 0.5 1.0\n",
         3, {8, 9, 6}, {3, 4, 2}, {200.0f, 210.0f, 220.0f}, {2.5f, 0.5f, 1.0f}, 0},
        {"MSG_TEXT_PDF_00512.HDR", "text_day.dat", "text_day.dat\n1\n10\n6\n0.0\n0.25\n", 1, {9}, {6}, {0.0f}, {0.25f}, 0},
        {"MSG_TEXT_PDF_00256.HDR", "text_twi.dat", "text_twi.dat\n1\n9\n7\n0.5\n0.125\n", 1, {8}, {7}, {0.5f}, {0.125f}, 0},
        {"MSG_TEXT_PDF_00768.HDR", "text_night.dat", "text_night.dat\n2\n9\n10\n2 2\n0 0\n1 1\n", 2, {8, 9}, {2, 2},
         {0.0f, 0.0f}, {1.0f, 1.0f}, 0},
        {"MSG_CLR_TEXT_PDF_00512.HDR", "clr_day.dat", "clr_day.dat\n1\n10\n8\n-1\n0.25\n2\n", 1, {9}, {8}, {-1.0f}, {0.25f}, 2},
        {"MSG_CLR_TEXT_PDF_00256.HDR", "clr_twi.dat", "clr_twi.dat\n1\n9\n3\n0\n0.5\n1\n", 1, {8}, {3}, {0.0f}, {0.5f}, 1},
        {"MSG_CLR_TEXT_PDF_00768.HDR", "clr_night.dat", "clr_night.dat\n2\n9\n10\n4 5\n0 0\n0.1 0.1\n2\n", 2, {8, 9}, {4, 5},
         {0.0f, 0.0f}, {0.1f, 0.1f}, 2},
    };
    for (int t = 0; t < 9; ++t) {
        int n = 1;
        for (int b : tables[t].nbins) n *= b;
        write_text(tables[t].header, tables[t].header_text);
        hesk_test::write_values(dir_ / tables[t].data_name, sequence(n, 100.0f * (t + 1)));
    }
    // The order the auxiliary-data loader uses.
    EXPECT_EQ(load_pdf_lut(sat, aux, 0, 2, aux.PDF(3)), 0);
    EXPECT_EQ(load_pdf_lut(sat, aux, 0, 1, aux.PDF(2)), 0);
    EXPECT_EQ(load_pdf_lut(sat, aux, 0, 0, aux.PDF(1)), 0);
    EXPECT_EQ(load_pdf_lut(sat, aux, 1, 2, aux.PDF(6)), 0);
    EXPECT_EQ(load_pdf_lut(sat, aux, 1, 1, aux.PDF(5)), 0);
    EXPECT_EQ(load_pdf_lut(sat, aux, 1, 0, aux.PDF(4)), 0);
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 2, aux.PDF(9)), 0);
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 1, aux.PDF(8)), 0);
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 0, aux.PDF(7)), 0);

    for (int t = 0; t < 9; ++t) {
        SCOPED_TRACE(tables[t].header);
        const PdfTable& tab = aux.PDF(t + 1);
        EXPECT_EQ(tab.Spectral, t < 3 ? 1 : 0);
        EXPECT_EQ(tab.NDims, tables[t].ndims);
        EXPECT_EQ(tab.LSD_Power, tables[t].lsd_power);
        int n = 1;
        for (int i = 1; i <= tab.NDims; ++i) {
            EXPECT_EQ(tab.Chan_Index(i), tables[t].map[i - 1]);
            EXPECT_EQ(tab.NBins(i), tables[t].nbins[i - 1]);
            EXPECT_EQ(tab.Min_Val(i), tables[t].min[i - 1]);
            EXPECT_EQ(tab.Bin_Width(i), tables[t].width[i - 1]);
            n *= tab.NBins(i);
        }
        ASSERT_TRUE(tab.Densities.allocated());
        ASSERT_EQ(tab.Densities.size(1), n);
        for (int k = 1; k <= n; ++k) EXPECT_EQ(tab.Densities(k), 100.0f * (t + 1) + k);
    }
    // A binary table names its data file as the header gives it.
    EXPECT_NE(log().find("       PDF LUT File Name : spec_night.dat\n"
                             "               Num. Dims =  3\n"
                             "               Num. Recs =  24\n"),
              std::string::npos);
}

TEST_F(PdfFiles, AatsrDayTablesReadTheirOwnRecords)
{
    sat.Platform_ID = 11;
    for (int k = 1; k <= 6; ++k) aux.PDF_ID(k) = "00256";  // every test on channel 9
    // Three records of four values: record r holds 10 r + k.
    std::vector<float> v;
    for (int r = 1; r <= 3; ++r)
        for (int k = 1; k <= 4; ++k) v.push_back(10.0f * r + k);
    hesk_test::write_values(dir_ / "aatsr.dat", v);
    const std::string body = "aatsr.dat\n1\n9\n4\n0\n1\n";
    write_text("AATSR_SPEC_PDF_NADIR_00256.HDR", body);
    write_text("ATSR2_CLD_TEXT_PDF_00256.HDR", body);
    write_text("ATSR2_CLR_TEXT_PDF_00256.HDR", body + "1\n");

    struct Case {
        bool clear;
        int kind, cls, record;
    } cases[] = {{false, 0, 0, 2}, {false, 0, 1, 1}, {false, 1, 0, 3}, {false, 1, 2, 1}, {true, 1, 0, 3}, {true, 1, 1, 1}};
    for (const auto& c : cases) {
        PdfTable tab;
        const int st = c.clear ? load_clr_pdf_lut(sat, aux, c.kind, c.cls, tab) : load_pdf_lut(sat, aux, c.kind, c.cls, tab);
        ASSERT_EQ(st, 0);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(tab.Densities(k), 10.0f * c.record + k) << c.kind << c.cls << c.clear;
    }
}

TEST_F(PdfFiles, OtherFamiliesUseTheDefaultTextTables)
{
    sat.Platform_ID = 7;
    // Day and twilight share a spectral file: the day test (channels 1, 9, 10) leaves its
    // visible channel to the analytic density, so both tables are over channels 9 and 10.
    const char* ids[6] = {"00769", "00768", "00512", "00256", "00256", "00008"};
    for (int k = 1; k <= 6; ++k) aux.PDF_ID(k) = ids[k - 1];
    write_text("DEFAULT_PDF_LUT_SD.ASC", "2\n9\n10\n2 3\n200 0\n5 0.1\n1 2 3\n4\n5 6\n");
    write_text("DEFAULT_PDF_LUT_SN.ASC", "1\n10\n3\n190\n4\n7,8,9\n");
    write_text("DEFAULT_PDF_LUT_TD.ASC", "1\n9\n2\n0\n0.5\n0.25 0.75\n");
    write_text("DEFAULT_PDF_LUT_TN.ASC", "1\n4\n2\n0\n0.5\n2*0.5\n");
    struct Case {
        int kind, cls;
        std::vector<float> values;
        int spectral;
    } cases[] = {{0, 0, {1, 2, 3, 4, 5, 6}, 1}, {0, 1, {1, 2, 3, 4, 5, 6}, 1}, {0, 2, {7, 8, 9}, 1},
                 {1, 0, {0.25f, 0.75f}, 0},     {1, 1, {0.25f, 0.75f}, 0},     {1, 2, {0.5f, 0.5f}, 0}};
    for (const auto& c : cases) {
        PdfTable tab;
        tab.Spectral = 9;
        ASSERT_EQ(load_pdf_lut(sat, aux, c.kind, c.cls, tab), 0);
        EXPECT_EQ(tab.Spectral, c.spectral);
        ASSERT_EQ(tab.Densities.size(1), static_cast<std::int64_t>(c.values.size()));
        for (std::size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(tab.Densities(static_cast<int>(k + 1)), c.values[k]);
    }
    // A text table is named by its full path in the verbose lines.
    EXPECT_NE(log().find("       PDF LUT File Name : " + aux.DataPath + "DEFAULT_PDF_LUT_SN.ASC\n"), std::string::npos);
    // Those lines are details: a verbosity of 3 leaves them out.
    HeskErrorHandler::hesk_verbosity = 3;
    clear_log();
    PdfTable quiet;
    ASSERT_EQ(load_pdf_lut(sat, aux, 0, 2, quiet), 0);
    EXPECT_EQ(log(), "");
    // There is no clear table for such a family.
    PdfTable clr;
    clear_log();
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 2, clr), 1);
    EXPECT_EQ(log(), "  ERROR : Invalid satellite ID:  7\n" + kClrTail);
    clear_log();
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 0, clr), 1);
    EXPECT_EQ(log(), "  ERROR : Invalid satellite ID :  7\n" + kClrTail);
}

TEST_F(PdfFiles, MissingFilesGiveStatusThreeAndTheirMessages)
{
    const std::string spec_hdr = aux.DataPath + "MSG_SPEC_PDF_00776.HDR";
    const std::string clr_hdr = aux.DataPath + "MSG_CLR_TEXT_PDF_00768.HDR";

    PdfTable tab;
    EXPECT_EQ(load_pdf_lut(sat, aux, 0, 2, tab), 3);
    EXPECT_EQ(log(), "  WARNING : File does not exist\n          " + spec_hdr + "\n" + kTail);
    EXPECT_FALSE(tab.Densities.allocated());

    clear_log();
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 2, tab), 3);
    EXPECT_EQ(log(), "  ERROR : File does not exist\n          " + clr_hdr + "\n" + kClrTail);

    // The header exists, its data file does not: the header fields stay, no values.
    hesk_test::write_text(spec_hdr, "night.dat\n3\n4\n10\n9\n3 4 2\n200 210 220\n2.5 0.5 1\n");
    clear_log();
    EXPECT_EQ(load_pdf_lut(sat, aux, 0, 2, tab), 3);
    EXPECT_EQ(log(), "  ERROR : File does not exist\n          " + aux.DataPath + "night.dat\n" + kTail);
    EXPECT_EQ(tab.NDims, 3);
    EXPECT_EQ(tab.Chan_Index(2), 9);
    EXPECT_FALSE(tab.Densities.allocated());

    // The same for a clear table, reported by its own loader; LSD_Power was read.
    hesk_test::write_text(clr_hdr, "clr_night.dat\n2\n10\n9\n4 4\n0 0\n0.1 0.1\n2\n");
    PdfTable clr;
    clear_log();
    EXPECT_EQ(load_clr_pdf_lut(sat, aux, 1, 2, clr), 3);
    EXPECT_EQ(log(), "  ERROR : File does not exist\n          " + aux.DataPath + "clr_night.dat\n" + kClrTail);
    EXPECT_EQ(clr.Chan_Index(1), 9);
    EXPECT_EQ(clr.LSD_Power, 2);
    EXPECT_FALSE(clr.Densities.allocated());

    sat.Platform_ID = 1;
    clear_log();
    EXPECT_EQ(load_pdf_lut(sat, aux, 1, 1, tab), 3);
    EXPECT_EQ(log(), "  WARNING : File does not exist\n          " + aux.DataPath + "DEFAULT_PDF_LUT_TD.ASC\n" + kTail);
}

TEST_F(PdfLoaderLog, InvalidKindOrClassLeavesTheTableUntouched)
{
    SatelliteInfo sat;
    sat.Platform_ID = 12;
    AuxData aux;
    struct Case {
        bool clear;
        int kind, cls;
    } cases[] = {{false, 2, 0}, {false, 1, 3}, {false, 0, -1}, {true, 0, 0}, {true, 1, 3}};
    for (const auto& c : cases) {
        PdfTable tab;
        tab.NDims = 3;
        tab.Spectral = 5;
        clear_log();
        EXPECT_EQ(c.clear ? load_clr_pdf_lut(sat, aux, c.kind, c.cls, tab) : load_pdf_lut(sat, aux, c.kind, c.cls, tab), 2);
        EXPECT_EQ(log(), "  ERROR : Invalid flag combination\n" + (c.clear ? kClrTail : kTail));
        EXPECT_EQ(tab.NDims, 3);
        EXPECT_EQ(tab.Spectral, 5);
    }
}

TEST_F(PdfFiles, UnusableTablesStopTheRunNamingTheFile)
{
    struct Case {
        int family;
        std::string header;  // empty: the default text table below
        std::string text;
        int data_values;
    } cases[] = {
        {12, "5\n9\n9\n9\n9\n9\n", "", 0},                        // more than four dimensions
        {12, "0\n", "", 0},                                       // no dimension
        {12, "abc\n", "", 0},                                     // not a number
        {12, "1\n12\n", "", 0},                                   // channel the satellite does not have
        {12, "1\n11\n", "", 0},                                   // channel without a map index
        {12, "2\n9\n10\n3 0\n0 0\n1 1\n", "", 0},                 // a bin count of 0
        {12, "1\n9\n3\n0\n0.0\n", "", 3},                         // bin width 0
        {12, "2\n9\n10\n3 4\n0 0\n", "", 12},                     // the widths are missing
        {12, "2\n9\n10\n3 4\n0 0\n1 1\n", "", 11},                // data file one value short
        {7, "", "2\n9\n10\n2 2\n0 0\n1 1\n1 2 3\n", 0},          // text table one value short
    };
    for (const auto& c : cases) {
        sat.Platform_ID = c.family;
        std::string file;
        if (c.family == 12) {
            file = aux.DataPath + "MSG_SPEC_PDF_00771.HDR";
            hesk_test::write_text(file, "d.dat\n" + c.header);
            hesk_test::write_values(dir_ / "d.dat", sequence(c.data_values, 0.0f));
        } else {
            file = aux.DataPath + "DEFAULT_PDF_LUT_SD.ASC";
            hesk_test::write_text(file, c.text);
        }
        if (c.data_values == 11) file = aux.DataPath + "d.dat";
        PdfTable tab;
        clear_log();
        try {
            load_pdf_lut(sat, aux, 0, 0, tab);
            ADD_FAILURE() << "no stop for " << c.header << c.text;
        } catch (const hesk::RunStop& e) {
            EXPECT_EQ(e.status(), 1);
            EXPECT_NE(log().find("CRITICAL : Bad PDF LUT"), std::string::npos) << log();
            EXPECT_NE(log().find(file), std::string::npos) << log();
        }
        EXPECT_FALSE(tab.Densities.allocated());
    }
}

// Sizes a file cannot hold or that pass the limits of a text table are refused before
// the table is allocated; values that are not finite or negative after it is read. The
// message names the file, the item and the value.
TEST_F(PdfFiles, RefusedSizesAndValuesNameTheFileTheItemAndTheValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* label;
        int family;
        std::string body;  // header after the data file name, or the text table
        std::vector<float> data;
        const char* file;  // the file the message names
        std::string message;
    } cases[] = {
        // 5 x 10^8 values (2 GB) stated by a header whose data file holds four.
        {"record beyond the data file", 12, "2\n9\n10\n20000 25000\n0 0\n1 1\n", {1, 2, 3, 4}, "d.dat",
         "holds 16 bytes, record 1 of 2000000000 bytes needs 2000000000"},
        {"data value not finite", 12, "2\n9\n10\n2 2\n0 0\n1 1\n", {1, 2, 3, inf}, "d.dat", "density 4 is not finite: inf"},
        {"negative data value", 12, "2\n9\n10\n2 2\n0 0\n1 1\n", {1, -0.5f, 3, 4}, "d.dat",
         "density 2 is negative: -0.5"},
        // 2 x 10^8 values (0.8 GB) stated in 27 bytes of text.
        {"text bin count above the limit", 7, "2\n9\n10\n20000 10000\n0 0\n1 1\n", {}, "DEFAULT_PDF_LUT_SD.ASC",
         "bin count 20000 of dimension 1 is above 1000"},
        {"text table above the value limit", 7, "3\n9\n10\n3\n300 300 300\n0 0 0\n1 1 1\n", {},
         "DEFAULT_PDF_LUT_SD.ASC", "the table states 27000000 values, above 16777216"},
        {"text value not finite", 7, "2\n9\n10\n3 1\n0 0\n1 1\n1 nan 3\n", {}, "DEFAULT_PDF_LUT_SD.ASC",
         "density 2 is not finite: nan"},
        {"negative text value", 7, "2\n9\n10\n3 1\n0 0\n1 1\n1 2 -1\n", {}, "DEFAULT_PDF_LUT_SD.ASC",
         "density 3 is negative: -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sat.Platform_ID = c.family;
        if (c.family == 12) {
            hesk_test::write_text(dir_ / "MSG_SPEC_PDF_00771.HDR", "d.dat\n" + c.body);
            hesk_test::write_values(dir_ / "d.dat", c.data);
        } else {
            hesk_test::write_text(dir_ / "DEFAULT_PDF_LUT_SD.ASC", c.body);
        }
        PdfTable tab;
        clear_log();
        const auto o = hesk_test::outcome_of([&] { load_pdf_lut(sat, aux, 0, 0, tab); });
        EXPECT_EQ(o.status, hesk::kExitCritical);
        const std::string prefix = c.family == 12 ? "CRITICAL : Bad PDF LUT data file " : "CRITICAL : Bad PDF LUT file ";
        EXPECT_NE(log().find(prefix + aux.DataPath + c.file + ": " + c.message), std::string::npos) << log();
        EXPECT_FALSE(tab.Densities.allocated());
    }
}

TEST_F(PdfFiles, ReloadingReplacesTheValues)
{
    write_text("MSG_TEXT_PDF_00512.HDR", "a.dat\n1\n10\n12\n0\n1\n");
    hesk_test::write_values(dir_ / "a.dat", sequence(12, 0.0f));
    PdfTable tab;
    ASSERT_EQ(load_pdf_lut(sat, aux, 1, 0, tab), 0);
    write_text("MSG_TEXT_PDF_00512.HDR", "b.dat\n1\n10\n5\n0\n1\n");
    hesk_test::write_values(dir_ / "b.dat", sequence(5, 50.0f));
    ASSERT_EQ(load_pdf_lut(sat, aux, 1, 0, tab), 0);
    EXPECT_EQ(tab.NDims, 1);
    ASSERT_EQ(tab.Densities.size(1), 5);
    EXPECT_EQ(tab.Densities(5), 55.0f);
}

// A table is a density over the channels its dimensions name; the test it serves uses
// the channels its identifier encodes. Only the same set, in any order, loads; a day
// spectral table leaves out the visible channels (1 and 2 of the day test here), which
// any other table keeps (channel 1 of the twilight test). A test without channels looks
// nothing up and its table is not checked.
TEST_F(PdfFiles, TablesMustBeOverTheChannelsOfTheirTest)
{
    struct Case {
        const char* label;
        int family;
        bool clear;
        int kind, cls;
        std::string channels;  // NDims, then one channel a line
        std::string table_list, test_list;  // channel lines of the message; empty: loads
    } cases[] = {
        {"night spectral, in another order", 12, false, 0, 2, "3\n10\n4\n9\n", "", ""},
        {"night spectral over one of three", 12, false, 0, 2, "1\n9\n", "9", "4 9 10"},
        {"night spectral with a channel too many", 12, false, 0, 2, "4\n4\n9\n10\n1\n", "4 9 10 1", "4 9 10"},
        {"day spectral without the visible channels", 12, false, 0, 0, "2\n9\n10\n", "", ""},
        {"day spectral with a visible channel", 12, false, 0, 0, "3\n1\n9\n10\n", "1 9 10", "9 10"},
        {"day spectral over one of two", 12, false, 0, 0, "1\n10\n", "10", "9 10"},
        {"twilight spectral keeps its visible channel", 12, false, 0, 1, "2\n4\n1\n", "", ""},
        {"twilight spectral without it", 12, false, 0, 1, "1\n4\n", "4", "1 4"},
        {"day textural", 12, false, 1, 0, "1\n10\n", "", ""},
        {"day textural with its channel twice", 12, false, 1, 0, "2\n10\n10\n", "10 10", "10"},
        {"night textural over the other channel", 12, false, 1, 2, "1\n4\n", "4", "9 10"},
        {"clear night textural", 12, true, 1, 2, "2\n9\n10\n", "", ""},
        {"clear day textural over another channel", 12, true, 1, 0, "1\n9\n", "9", "10"},
        {"default night spectral table", 7, false, 0, 2, "2\n9\n10\n", "9 10", "4 9 10"},
    };
    const char* prefix[2][2] = {{"MSG_SPEC_PDF_", "MSG_TEXT_PDF_"}, {"", "MSG_CLR_TEXT_PDF_"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sat.Platform_ID = c.family;
        const int ndims = c.channels[0] - '0';
        std::string layout;  // two bins from 0 by 1 in every dimension
        for (const char* item : {"2", "0", "1"}) {
            for (int i = 0; i < ndims; ++i) layout += std::string(i ? " " : "") + item;
            layout += "\n";
        }
        std::string file;
        if (c.family == 7) {
            file = aux.DataPath + "DEFAULT_PDF_LUT_SN.ASC";
            hesk_test::write_text(file, c.channels + layout + std::string(std::size_t{1} << ndims, '1') + "\n");
        } else {
            const std::string& id = aux.PDF_ID(c.kind == 0 ? 1 + c.cls : 4 + c.cls);
            file = aux.DataPath + prefix[c.clear][c.kind] + id + ".HDR";
            hesk_test::write_text(file, "d.dat\n" + c.channels + layout + (c.clear ? "1\n" : ""));
            hesk_test::write_values(dir_ / "d.dat", std::vector<float>(std::size_t{1} << ndims, 0.5f));
        }
        PdfTable tab;
        clear_log();
        const int st = c.clear ? load_clr_pdf_lut(sat, aux, c.kind, c.cls, tab) : load_pdf_lut(sat, aux, c.kind, c.cls, tab);
        if (c.table_list.empty()) {
            EXPECT_EQ(st, 0);
            EXPECT_TRUE(tab.Densities.allocated());
            continue;
        }
        EXPECT_EQ(st, 5);
        const bool day_spectral = c.kind == 0 && c.cls == 0;
        EXPECT_EQ(log(), "  ERROR : PDF LUT channels are not those of its test\n          " + file +
                             "\n          table channels: " + c.table_list + "\n          test channels" +
                             (day_spectral ? " (visible ones left out)" : "") + ": " + c.test_list + "\n" +
                             (c.clear ? kClrTail : kTail));
        EXPECT_FALSE(tab.Densities.allocated());
    }

    // The spectral night test has no channel: its table is never looked up.
    aux.PDF_ID(3) = "00000";
    sat.Platform_ID = 12;
    hesk_test::write_text(dir_ / "MSG_SPEC_PDF_00000.HDR", "d.dat\n1\n9\n2\n0\n1\n");
    hesk_test::write_values(dir_ / "d.dat", std::vector<float>{0.5f, 0.5f});
    PdfTable tab;
    EXPECT_EQ(load_pdf_lut(sat, aux, 0, 2, tab), 0);
}

// ---- Look-up -------------------------------------------------------------------------------

namespace {

PdfTable table_1d(float min, float width, int nbins, int map)
{
    PdfTable t;
    t.NDims = 1;
    t.NBins(1) = nbins;
    t.Min_Val(1) = min;
    t.Bin_Width(1) = width;
    t.Chan_Index(1) = map;
    t.Densities.allocate(nbins);
    for (int k = 1; k <= nbins; ++k) t.Densities(k) = static_cast<float>(k);
    return t;
}

}  // namespace

TEST(PdfLookUp, BinsFollowTheSinglePrecisionRule)
{
    struct Case {
        float min, width;
        int nbins;
        float x;
        int bin;
    } cases[] = {
        {0.0f, 0.1f, 10, 0.3f, 3},        // an inner edge belongs to the lower bin
        {0.0f, 0.1f, 10, 0.25f, 3},
        {0.0f, 0.7f, 20, 6.3f, 10},       // 6.3 * (1 / 0.7) is 9.000001 in single precision
        {0.0f, 0.1f, 10, 0.0f, 1},
        {0.0f, 0.1f, 10, -1.0e30f, 1},    // missing value
        {0.0f, 0.1f, 10, 7.0f, 10},       // beyond the last bin
        {0.0f, 0.1f, 10, NAN, 1},
        {200.0f, 2.0f, 50, 203.9f, 2},
        {200.0f, 2.0f, 50, 1.0e30f, 50},
    };
    ClearTextPdfWork work;
    for (const auto& c : cases) {
        PdfTable t = table_1d(c.min, c.width, c.nbins, 8);
        PixelData p;
        p.Obs(8) = c.x;
        p.LSD(8) = c.x;
        t.Spectral = 1;
        EXPECT_EQ(look_up_pdf(t, p), static_cast<float>(c.bin)) << c.x;
        t.Spectral = 0;
        EXPECT_EQ(look_up_pdf(t, p), static_cast<float>(c.bin)) << c.x;
        t.LSD_Power = 1;
        EXPECT_EQ(look_up_clear_txt_pdf(t, p, work), static_cast<float>(c.bin)) << c.x;
    }
}

TEST(PdfLookUp, PositionIsColumnMajorAndTheTableKindPicksTheQuantity)
{
    // Two dimensions of 10 and 20 bins, bins 3 and 5: position 43.
    PdfTable t;
    t.Spectral = 1;
    t.NDims = 2;
    t.NBins(1) = 10;
    t.NBins(2) = 20;
    t.Chan_Index(1) = 8;
    t.Chan_Index(2) = 9;
    t.Min_Val(1) = t.Min_Val(2) = 0.0f;
    t.Bin_Width(1) = t.Bin_Width(2) = 1.0f;
    t.Densities.allocate(200);
    for (int k = 1; k <= 200; ++k) t.Densities(k) = static_cast<float>(k);
    PixelData p;
    p.Obs(8) = 2.5f;
    p.Obs(9) = 4.5f;
    p.LSD(8) = 0.5f;  // bin 1
    p.LSD(9) = 1.5f;  // bin 2
    EXPECT_EQ(look_up_pdf(t, p), 43.0f);
    t.Spectral = 0;
    EXPECT_EQ(look_up_pdf(t, p), 11.0f);

    // Four dimensions: bins (2, 3, 4, 2) of (3, 4, 5, 2) sit at 2 + 3 (2 + 4 (3 + 5 * 1)) = 104.
    PdfTable u;
    u.Spectral = 1;
    u.NDims = 4;
    const int nb[4] = {3, 4, 5, 2};
    for (int i = 1; i <= 4; ++i) {
        u.NBins(i) = nb[i - 1];
        u.Chan_Index(i) = 2 + i;
        u.Min_Val(i) = 0.0f;
        u.Bin_Width(i) = 1.0f;
    }
    u.Densities.allocate(120);
    for (int k = 1; k <= 120; ++k) u.Densities(k) = static_cast<float>(k);
    const float x[4] = {1.5f, 2.5f, 3.5f, 1.5f};
    for (int i = 1; i <= 4; ++i) p.Obs(2 + i) = x[i - 1];
    EXPECT_EQ(look_up_pdf(u, p), 104.0f);
}

// Coordinates at which a table look-up must agree with another: edges, bin boundaries,
// missing values, infinities and NaN.
const float kEdgeCoordinates[] = {
    -1.0e30f,    -HUGE_VALF, -0.5f, 0.0f, 1.0e-30f, 0.05f,     0.3f,
    0.30000001f, 0.9999999f, 1.0f,  1.5f, 1.0e30f,  HUGE_VALF, NAN};

TEST(PdfLookUp, OneDimensionGivesTheValueOfTheGeneralPosition)
{
    // A table of one dimension takes a path of its own. The same table with a second
    // dimension of one bin takes the general path and must give the same value for every
    // coordinate: edges, bin boundaries, missing values, infinities and NaN.
    const auto& xs = kEdgeCoordinates;
    struct Layout {
        float min, width;
        int nbins;
    } layouts[] = {{0.0f, 0.1f, 10}, {0.2f, 0.7f, 3}, {-1.0f, 0.25f, 1}};
    ClearTextPdfWork work;
    for (const auto& lay : layouts) {
        PdfTable one = table_1d(lay.min, lay.width, lay.nbins, 8);
        PdfTable two = table_1d(lay.min, lay.width, lay.nbins, 8);
        two.NDims = 2;
        two.NBins(2) = 1;
        two.Chan_Index(2) = 9;
        two.Min_Val(2) = 0.0f;
        two.Bin_Width(2) = 1.0f;
        for (float x : xs) {
            PixelData p;
            p.Obs(8) = p.LSD(8) = x;
            p.Obs(9) = p.LSD(9) = 0.5f;
            for (int spectral : {1, 0}) {
                one.Spectral = two.Spectral = spectral;
                EXPECT_EQ(look_up_pdf(one, p), look_up_pdf(two, p)) << x << " " << spectral;
            }
            for (int power : {1, 2}) {
                one.LSD_Power = two.LSD_Power = power;
                EXPECT_EQ(look_up_clear_txt_pdf(one, p, work), look_up_clear_txt_pdf(two, p, work))
                    << x << " " << power;
            }
        }
    }
}

TEST(PdfLookUp, RunTablesGiveTheBitsOfTheTableLookUps)
{
    // A run's form of a table of one dimension must give the value of the table's own
    // look-up for every coordinate, class and kind: edges, bin boundaries, missing
    // values, infinities and NaN, spectral and textural, texture values and their squares.
    const auto& xs = kEdgeCoordinates;
    struct Layout {
        float min, width;
        int nbins;
    } layouts[] = {{0.0f, 0.1f, 10}, {0.2f, 0.7f, 3}, {-1.0f, 0.25f, 1}, {0.0f, 0.3f, 7}};
    ClearTextPdfWork work;
    for (const auto& lay : layouts)
        for (int spectral : {1, 0})
            for (int power : {1, 2}) {
                AuxData aux;
                for (int t = HeskGlobals::PDF_Spec_Day; t <= HeskGlobals::PDF_Clr_Text_Night; ++t) {
                    aux.PDF(t) = table_1d(lay.min, lay.width, lay.nbins, 7 + t % 3);
                    aux.PDF(t).Spectral = spectral;
                    aux.PDF(t).LSD_Power = power;
                }
                const RunTables run = prepare_run_tables(aux);
                for (std::size_t c = 0; c < 3; ++c) {
                    const int k = static_cast<int>(c);
                    ASSERT_NE(run.classes[c].cloudy_spectral.values1, nullptr);
                    ASSERT_NE(run.classes[c].cloudy_textural.values1, nullptr);
                    ASSERT_NE(run.classes[c].clear_textural.values1, nullptr);
                    for (float x : xs) {
                        PixelData p;
                        for (int m = 7; m <= 9; ++m) {
                            p.Obs(m) = x;
                            p.LSD(m) = -x;  // the wrong quantity would give another bin
                        }
                        const std::string what = std::to_string(x) + " " + std::to_string(spectral) + " " +
                                                 std::to_string(power) + " " + std::to_string(k);
                        const auto& spectral_table = aux.PDF(HeskGlobals::PDF_Spec_Day + k);
                        const auto& text = aux.PDF(HeskGlobals::PDF_Text_Day + k);
                        const auto& clear = aux.PDF(HeskGlobals::PDF_Clr_Text_Day + k);
                        EXPECT_EQ(look_up_pdf(run.classes[c].cloudy_spectral, spectral_table, p),
                                  look_up_pdf(spectral_table, p)) << what;
                        EXPECT_EQ(look_up_pdf(run.classes[c].cloudy_textural, text, p), look_up_pdf(text, p)) << what;
                        EXPECT_EQ(look_up_clear_txt_pdf(run.classes[c].clear_textural, clear, p, work),
                                  look_up_clear_txt_pdf(clear, p, work))
                            << what;
                    }
                }
            }
}

TEST(PdfLookUp, RunTablesOfSeveralDimensionsGiveTheBitsOfTheTableLookUps)
{
    // Each dimension on a channel of its own, its coordinate running through the edges,
    // missing values, infinities and NaN while the others take other values, so that a
    // mix-up of dimensions, bin counts or the order of the position shows.
    const float xs[] = {-1.0e30f, -HUGE_VALF, -0.5f, 0.0f, 0.05f, 0.3f, 0.30000001f, 0.75f, 1.0f,
                        1.5f,     1.0e30f,    HUGE_VALF, NAN};
    constexpr int nx = sizeof(xs) / sizeof(xs[0]);
    struct Layout {
        int ndims;
        int nbins[4];
        float width[4];
    } layouts[] = {
        {2, {4, 3}, {0.25f, 0.4f}},
        {3, {3, 2, 5}, {0.3f, 0.7f, 0.2f}},
        {4, {2, 3, 2, 3}, {0.5f, 0.3f, 0.6f, 0.4f}},
    };
    ClearTextPdfWork work;
    for (const auto& lay : layouts) {
        PdfTable t;
        t.NDims = lay.ndims;
        int positions = 1;
        for (int i = 1; i <= lay.ndims; ++i) {
            t.NBins(i) = lay.nbins[i - 1];
            t.Min_Val(i) = 0.1f * static_cast<float>(i - 2);
            t.Bin_Width(i) = lay.width[i - 1];
            t.Chan_Index(i) = 5 + i;
            positions *= lay.nbins[i - 1];
        }
        t.Densities.allocate(positions);
        for (int k = 1; k <= positions; ++k) t.Densities(k) = static_cast<float>(k);
        for (int spectral : {1, 0})
            for (int power : {1, 2}) {
                t.Spectral = spectral;
                t.LSD_Power = power;
                AuxData aux;
                aux.PDF(HeskGlobals::PDF_Spec_Night) = t;
                aux.PDF(HeskGlobals::PDF_Clr_Text_Night) = t;
                const RunTables run = prepare_run_tables(aux);
                ASSERT_NE(run.classes[2].cloudy_spectral.values, nullptr);
                ASSERT_NE(run.classes[2].clear_textural.values, nullptr);
                for (int dim = 1; dim <= lay.ndims; ++dim)
                    for (int j = 0; j < nx; ++j) {
                        PixelData p;
                        for (int i = 1; i <= lay.ndims; ++i) {
                            const float x = i == dim ? xs[j] : xs[(j + 3 * i) % nx];
                            p.Obs(5 + i) = x;
                            p.LSD(5 + i) = -x;
                        }
                        const std::string what = std::to_string(lay.ndims) + " " + std::to_string(dim) + " " +
                                                 std::to_string(j) + " " + std::to_string(spectral) + " " +
                                                 std::to_string(power);
                        EXPECT_EQ(look_up_pdf(run.classes[2].cloudy_spectral, t, p), look_up_pdf(t, p)) << what;
                        EXPECT_EQ(look_up_clear_txt_pdf(run.classes[2].clear_textural, t, p, work),
                                  look_up_clear_txt_pdf(t, p, work))
                            << what;
                    }
            }
    }
}

TEST(PdfLookUp, ClampedBinIsTheBinOfTheSaturatingCeiling)
{
    // The run's look-ups find a bin without the saturating conversion; it must be the bin
    // of the general rule at every edge: NaN, infinities, signed zeros, the smallest
    // values, each side of the last bin's edge, whole numbers of single precision beyond
    // 2^24 and positions beyond the 32-bit range. With min 0 and r 1 the position is x.
    const float big = 2147483520.0f;  // the largest single below 2^31
    const float xs[] = {NAN,   -HUGE_VALF, HUGE_VALF, -0.0f,       0.0f,        1.0e-45f,    -1.0e-45f,
                        0.5f,  1.0f,       1.0000001f, 1.9999999f, 2.0f,        2.0000002f,  6.9999995f,
                        7.0f,  7.0000005f, 16777216.0f, 16777218.0f, 16777220.0f, big,        2147483648.0f,
                        3.0e38f, -1.0e30f, 1.0e30f};
    const std::int32_t nbins[] = {1, 2, 7, 16777216, 16777217, 16777219, 2147483647};
    for (std::int32_t n : nbins)
        for (float x : xs) {
            const std::int32_t general = look_up_detail::bin_at(x, 0.0f, 1.0f, n);
            EXPECT_EQ(look_up_detail::bin_at_limited(x, 0.0f, 1.0f, n, look_up_detail::single_at_least(n)), general)
                << x << " " << n;
        }
    // The single-precision bound of a count that single precision does not hold is the next
    // value above it, never the nearest below.
    EXPECT_EQ(look_up_detail::single_at_least(16777217), 16777218.0f);
    EXPECT_EQ(look_up_detail::single_at_least(2147483647), 2147483648.0f);
    EXPECT_EQ(look_up_detail::single_at_least(7), 7.0f);
    // The position itself is formed as in the general rule: (x - min) * r in single precision.
    // 6.3 / 0.7 is 9, but its single-precision position lies just above, in bin 10; that
    // of 0.3 / 0.1 is 3 exactly, the top of bin 3.
    const auto limited = [](float x, float width, std::int32_t n) {
        return look_up_detail::bin_at_limited(x, 0.0f, 1.0f / width, n, look_up_detail::single_at_least(n));
    };
    EXPECT_EQ(limited(6.3f, 0.7f, 20), 10);
    EXPECT_EQ(limited(0.3f, 0.1f, 10), 3);
}

TEST(PdfLookUp, RunTablesLeaveOtherTablesToTheGeneralLookUp)
{
    // Tables whose bins are not all values from bin 1 take the table's own look-up.
    struct Shape {
        const char* what;
        int ndims;
        std::int64_t lo, hi;  // bounds of the values
        int nbins2;
    } shapes[] = {
        {"more dimensions than a table has", 5, 1, 10, 1},
        {"values from bin 0", 1, 0, 9, 1},
        {"fewer values than bins", 1, 1, 9, 1},
        {"fewer values than positions", 2, 1, 19, 2},
    };
    for (const auto& sh : shapes) {
        PdfTable t = table_1d(0.0f, 0.1f, 10, 8);
        t.NDims = sh.ndims;
        for (int i = 2; i <= 4; ++i) {
            t.NBins(i) = i == 2 ? sh.nbins2 : 1;
            t.Chan_Index(i) = 9;
            t.Bin_Width(i) = 1.0f;
        }
        t.Densities.allocate_bounds({sh.lo}, {sh.hi});
        for (auto k = sh.lo; k <= sh.hi; ++k) t.Densities(k) = static_cast<float>(k);
        AuxData aux;
        aux.PDF(HeskGlobals::PDF_Spec_Twi) = t;
        aux.PDF(HeskGlobals::PDF_Clr_Text_Twi) = t;
        const RunTables run = prepare_run_tables(aux);
        for (const DirectTable* d : {&run.classes[1].cloudy_spectral, &run.classes[1].clear_textural}) {
            EXPECT_EQ(d->values1, nullptr) << sh.what;
            EXPECT_EQ(d->values, nullptr) << sh.what;
        }
        PixelData p;
        p.Obs(8) = p.LSD(8) = 0.45f;
        ClearTextPdfWork work;
        EXPECT_EQ(look_up_pdf(run.classes[1].cloudy_spectral, t, p), look_up_pdf(t, p)) << sh.what;
        EXPECT_EQ(look_up_clear_txt_pdf(run.classes[1].clear_textural, t, p, work), look_up_clear_txt_pdf(t, p, work))
            << sh.what;
    }
    // A class without a table: nothing to look up directly.
    const RunTables none = prepare_run_tables(AuxData{});
    EXPECT_EQ(none.classes[2].cloudy_textural.values1, nullptr);
    EXPECT_EQ(none.classes[0].clear_textural.values, nullptr);
}

TEST(PdfLookUp, ClearTablesUseTextureOrItsSquare)
{
    PdfTable t = table_1d(0.0f, 0.1f, 10, 8);
    PixelData p;
    ClearTextPdfWork work;
    p.LSD(8) = 0.5f;
    t.LSD_Power = 2;
    EXPECT_EQ(look_up_clear_txt_pdf(t, p, work), 3.0f);
    t.LSD_Power = 1;
    EXPECT_EQ(look_up_clear_txt_pdf(t, p, work), 5.0f);
}

TEST_F(PdfLoaderLog, CloudyTableWithoutValuesEndsTheRun)
{
    PdfTable t;
    t.NDims = 1;
    PixelData p;
    try {
        look_up_pdf(t, p);
        ADD_FAILURE() << "no stop";
    } catch (const hesk::RunStop& e) {
        EXPECT_EQ(e.status(), hesk::kExitAbandoned);
    }
    EXPECT_EQ(log(),
              "   ERROR : Cloudy PDF LUT not allocated\n"
              "           SUBROUTINE - Look_Up_PDF\n"
              "           CODE - /HeskPrg_ProcessImagery/HeskGetPixelFields\n");
}

// ---- Theoretical clear-sky textural density ------------------------------------------------

namespace {

// Density of t when t = |y|, y Gaussian with mean m and variance v (one dimension).
double folded(double t, double m, double v)
{
    const double c = 1.0 / std::sqrt(6.283185307179586 * v);
    return c * (std::exp(-(t - m) * (t - m) / (2 * v)) + std::exp(-(t + m) * (t + m) / (2 * v)));
}

class ClearTexture : public PdfLoaderLog {
protected:
    void SetUp() override
    {
        PdfLoaderLog::SetUp();
        // Image channels at positions 1..3 have map indices 9, 8, 6.
        p.NChan = 3;
        p.Chan(1) = 9;
        p.Chan(2) = 8;
        p.Chan(3) = 6;
        p.NState = 2;
        p.H.allocate(2, 3);
        p.H(1, 1) = 5.0;
        p.H(1, 2) = 0.8;
        p.H(1, 3) = -0.6;
        p.H(2, 2) = 9.0;
        p.DayNight = 0;
        p.Noise(8) = 0.2f;
        p.LSD_Error(8) = 0.5f;
        p.LSD(8) = 0.3f;
        p.Noise(6) = 0.3f;
        p.LSD_Error(6) = 0.4f;
        p.LSD(6) = 0.1f;
        one.NDims = 1;
        one.Chan_Index(1) = 8;
    }
    PixelData p;
    PdfTable one;
    ClearTextPdfWork work;
};

}  // namespace

TEST_F(ClearTexture, OneDimensionWithAndWithoutFront)
{
    // No front: mean 0.2, variance (0.5 * 0.2)^2. Front 0.5 * 0.8 = 0.4: mean sqrt(0.4^2 + 0.2^2),
    // variance 0.01 + (0.4 * 0.5)^2.
    const double g0 = folded(0.3, 0.2, 0.01);
    const double g1 = folded(0.3, std::sqrt(0.2), 0.05);
    EXPECT_NEAR(calculate_clear_text_pdf_gauss(one, p, work), g0, 1e-5 * g0);
    EXPECT_NEAR(calculate_clear_text_pdf_gauss(one, p, work, 1), g1, 1e-5 * g1);
    EXPECT_NEAR(calculate_clear_text_pdf(one, p, work), 0.1 * g1 + 0.9 * g0, 1e-5 * g0);
    EXPECT_NEAR(g0, 2.42, 0.01);
    EXPECT_NEAR(g1, 1.44, 0.01);
    EXPECT_NEAR(calculate_clear_text_pdf(one, p, work), 2.32, 0.01);
    // A clear table without values takes the theoretical density.
    EXPECT_EQ(look_up_clear_txt_pdf(one, p, work), calculate_clear_text_pdf(one, p, work));
    EXPECT_EQ(log(), "");
}

TEST_F(ClearTexture, TwoDimensionsShareTheFrontError)
{
    PdfTable two;
    two.NDims = 2;
    two.Chan_Index(1) = 8;
    two.Chan_Index(2) = 6;
    // Front terms F = 0.5 H(1, j): 0.4 and -0.3. a = F u, b = u s.
    const double F[2] = {0.4, -0.3}, s[2] = {0.2, 0.3}, u[2] = {0.5, 0.4}, t[2] = {0.3, 0.1};
    double a[2], b[2], m[2];
    for (int i = 0; i < 2; ++i) {
        a[i] = F[i] * u[i];
        b[i] = u[i] * s[i];
        m[i] = std::sqrt(F[i] * F[i] + s[i] * s[i]);
    }
    const double c11 = b[0] * b[0] + a[0] * a[0], c22 = b[1] * b[1] + a[1] * a[1], c12 = a[0] * a[1];
    const double det = c11 * c22 - c12 * c12;
    const auto q = [&](double d1, double d2) { return (c22 * d1 * d1 - 2 * c12 * d1 * d2 + c11 * d2 * d2) / det; };
    // The density of |y| at t holds one term per y = (+-t1, +-t2).
    const double want = (std::exp(-0.5 * q(t[0] - m[0], t[1] - m[1])) + std::exp(-0.5 * q(-t[0] - m[0], -t[1] - m[1])) +
                         std::exp(-0.5 * q(t[0] - m[0], -t[1] - m[1])) + std::exp(-0.5 * q(-t[0] - m[0], t[1] - m[1]))) /
                        (6.283185307179586 * std::sqrt(det));
    EXPECT_NEAR(calculate_clear_text_pdf_gauss(two, p, work, 1), want, 1e-4 * want);
}

namespace {

// Density of t when t = |y| componentwise, y Gaussian with mean m and covariance
// diag(b^2) + a a^T: the Gaussian density at diag(s) t summed over every sign pattern s.
// Inverse and determinant by the Sherman-Morrison formula.
double folded_sum(const std::vector<double>& t, const std::vector<double>& m, const std::vector<double>& a,
                  const std::vector<double>& b)
{
    const std::size_t n = t.size();
    double k = 1.0, det = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        k += a[i] * a[i] / (b[i] * b[i]);
        det *= b[i] * b[i];
    }
    det *= k;
    double sum = 0.0;
    for (unsigned pattern = 0; pattern < (1u << n); ++pattern) {
        double q = 0.0, w = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = ((pattern >> i) & 1u ? -t[i] : t[i]) - m[i];
            q += d * d / (b[i] * b[i]);
            w += a[i] * d / (b[i] * b[i]);
        }
        q -= w * w / k;
        sum += std::exp(-0.5 * q);
    }
    return sum / (std::pow(6.283185307179586, 0.5 * static_cast<double>(n)) * std::sqrt(det));
}

}  // namespace

TEST_F(ClearTexture, DensitySumsEverySignPattern)
{
    // Channels 8, 6, 9 at positions 2, 3, 1; front terms F = 0.5 H(1, j).
    p.H(1, 1) = 0.5;
    p.Noise(9) = 0.25f;
    p.LSD_Error(9) = 0.3f;
    const int maps[3] = {8, 6, 9};
    const double h[3] = {0.8, -0.6, 0.5};
    struct Case {
        int n;
        float t[3];  // texture values of channels 8, 6, 9
    } cases[] = {
        {1, {0.3f, 0.0f, 0.0f}},
        {2, {0.3f, 0.1f, 0.0f}},
        {3, {0.3f, 0.1f, 0.4f}},
        {2, {0.02f, 0.03f, 0.0f}},   // smooth
        {3, {0.02f, 0.03f, 0.01f}},  // smooth
    };
    for (const auto& c : cases) {
        PdfTable table;
        table.NDims = c.n;
        std::vector<double> t, s, u, f;
        for (int i = 0; i < c.n; ++i) {
            table.Chan_Index(i + 1) = maps[i];
            p.LSD(maps[i]) = c.t[i];
            t.push_back(c.t[i]);
            s.push_back(p.Noise(maps[i]));
            u.push_back(p.LSD_Error(maps[i]));
            f.push_back(static_cast<double>(static_cast<float>(0.5 * h[i])));
        }
        for (bool front : {false, true}) {
            SCOPED_TRACE(std::to_string(c.n) + (front ? " front " : " ") + std::to_string(c.t[0]));
            std::vector<double> m, a, b;
            for (int i = 0; i < c.n; ++i) {
                const double fi = front ? f[static_cast<std::size_t>(i)] : 0.0;
                m.push_back(std::sqrt(fi * fi + s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(i)]));
                a.push_back(fi * u[static_cast<std::size_t>(i)]);
                b.push_back(u[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(i)]);
            }
            const double want = folded_sum(t, m, a, b);
            release_clear_text_pdf_work(work);
            const float got = front ? calculate_clear_text_pdf_gauss(table, p, work, 1)
                                    : calculate_clear_text_pdf_gauss(table, p, work);
            EXPECT_NEAR(got, want, 1e-4 * want);
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(ClearTexture, SingularCovarianceGivesTheSmallDensityForThatEvaluation)
{
    p.Noise(8) = 0.0f;  // no noise and no front: zero variance
    const double g1 = folded(0.3, 0.4, 0.04);
    EXPECT_NEAR(calculate_clear_text_pdf(one, p, work), 0.1 * g1 + 0.9 * 1.0e-30, 1e-5 * g1);
    EXPECT_EQ(log(),
              " WARNING  : Cannot calculate matrix inverse\n"
              "  ROUTINE - Calculate_Clear_Text_PDF\n"
              "   MODULE - HeskMod_DataReaders/HeskPDFLoaders\n");
}

TEST_F(ClearTexture, ChannelPositionsAreFixedByTheFirstCallOfAClass)
{
    const float first = calculate_clear_text_pdf_gauss(one, p, work);
    PdfTable other = one;
    other.Chan_Index(1) = 6;
    EXPECT_EQ(calculate_clear_text_pdf_gauss(other, p, work), first);
    // Another class finds its own positions.
    p.DayNight = 2;
    const double g_other = folded(0.1, 0.3, 0.4 * 0.4 * 0.3 * 0.3);
    EXPECT_NEAR(calculate_clear_text_pdf_gauss(other, p, work), g_other, 1e-5 * g_other);
}

}  // namespace HESK_TEST_FILE
