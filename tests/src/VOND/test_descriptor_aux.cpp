// The forecast-model descriptor and the auxiliary selections built from the job.
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "VOND/VOND_Initialize.hpp"
#include "test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

// Builds the job in memory rather than from a job file, and wraps the two loaders so that a stop
// becomes an Outcome. Its status is -999 when the loader returned normally.
class AuxiliaryDescriptors : public DescriptorTest {
protected:
    // A job naming the forecast model NWP and channel ids 4, 9, 10.
    JobDescriptor job() const
    {
        // The model name NWP makes the forecast loader read NWP.INF from HeskDataPath, as the path
        // expected in FCMDescriptorFile shows.
        JobDescriptor j;
        j.File = dir_slash() + "test.job";
        j.HeskDataPath = dir_slash();
        j.ModelName = "NWP";
        j.ModelFormat = "IMAGO26";
        j.FCMDataDir = "fc/";
        j.FCMDataFile = "GRID5001";
        // Channel ids 4, 9 and 10 sit at positions 1 to 3. The table identifiers checked below sum
        // 2^(id-1) over the selected positions: id 4 gives 8, id 9 gives 256 and id 10 gives 512.
        j.NChan = 3;
        j.ChanID(1) = 4;
        j.ChanID(2) = 9;
        j.ChanID(3) = 10;
        return j;
    }
    static Outcome load_aux(const JobDescriptor& j, AuxData& aux)
    {
        // The results of the auxiliary load include the field registry and the slot checks against
        // NSrf and NAtm, so every test of it writes NWP.INF first.
        return run([&] { VOND_Initialize::load_auxiliary_info(j, aux); });
    }
    static Outcome load_fcm(const JobDescriptor& j, AuxData& aux)
    {
        return run([&] { VOND_Initialize::load_fcm_descriptor(j, aux); });
    }
};

TEST_F(AuxiliaryDescriptors, ForecastModelDescriptorFillsGridAndRegistry)
{
    // The default descriptor has a lat-lon grid of 181 x 360 x 18, three 2-D fields with codes 1,
    // 7 and 10, and two 3-D fields with codes 2 and 3.
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
    AuxData aux;
    ASSERT_EQ(load_fcm(job(), aux).status, -999) << log();
    const auto& m = aux.Model;
    EXPECT_EQ(m.Name, "NWP global");
    EXPECT_EQ(m.Format, "IMAGO26");
    EXPECT_EQ(m.FCMDataDir, "fc/");
    EXPECT_EQ(m.FCMDataFile, "GRID5001");
    // The model name comes from the descriptor's first quoted item, not from the job's NWP.
    // Format, data directory and data file come from the job.
    EXPECT_EQ(m.LandMask_File, "NWP_LSM.DAT");
    // The file read, for the messages of the loaders (the model's name is the file's own).
    EXPECT_EQ(m.FCMDescriptorFile, dir_slash() + "NWP.INF");
    EXPECT_TRUE(m.Grid.LatLon_Grid);
    EXPECT_EQ(m.Grid.NRows, 181);
    EXPECT_EQ(m.Grid.NCols, 360);
    EXPECT_EQ(m.Grid.NLevels, 18);
    EXPECT_FLOAT_EQ(m.Grid.Lat0, -90.0f);
    EXPECT_FLOAT_EQ(m.Grid.DLon, 1.0f);
    EXPECT_EQ(m.Grid.Registration, 1);
    // A field line holds levels, code, units, long name and short name. Fields are registered in
    // file order: slot 2 is SST with code 7, and Srf_Index maps code 7 back to slot 2. A code with
    // no field, such as 2, maps to 0.
    ASSERT_EQ(m.NSrf, 3);
    EXPECT_EQ(m.Srf_Code(2), 7);
    EXPECT_EQ(m.Srf_Units(3), 18);
    EXPECT_EQ(m.Srf_Levels(1), 1);
    EXPECT_EQ(m.Srf_Name(2), "SST");
    EXPECT_EQ(m.Srf_Index(7), 2);
    EXPECT_EQ(m.Srf_Index(2), 0);
    ASSERT_EQ(m.NAtm, 2);
    EXPECT_EQ(m.Atm_Code(2), 3);
    EXPECT_EQ(m.Atm_Levels(2), 18);
    EXPECT_EQ(m.Atm_Index(3), 2);
    EXPECT_EQ(m.Atm_Name(1), "P");
    // The descriptor only registers field 7; the load leaves its data array unallocated.
    EXPECT_FALSE(m.Srf(7).allocated());
    EXPECT_NE(log().find(" Load Forecast Model Information\n"), std::string::npos);

    // A grid in image coordinates takes four integers and leaves the degrees at 0.
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields(), false));
    AuxData image_grid;
    ASSERT_EQ(load_fcm(job(), image_grid).status, -999) << log();
    const auto& g = image_grid.Model.Grid;
    EXPECT_FALSE(g.LatLon_Grid);
    EXPECT_EQ(g.Line0, 10);
    EXPECT_EQ(g.Elem0, 20);
    EXPECT_EQ(g.DLine, 30);
    EXPECT_EQ(g.DElem, 40);
    // Exact comparison: the degree items are not read for an image grid and stay at 0.
    EXPECT_EQ(g.Lat0, 0.0f);
    EXPECT_EQ(g.DLon, 0.0f);
    EXPECT_EQ(g.Registration, 1);
}

TEST_F(AuxiliaryDescriptors, AFullRegistryRefusesFurtherFieldsAndReadingGoesOn)
{
    std::vector<std::string> fields;
    // Codes 1 to 31 fill all 31 slots, and a 32nd line repeats code 5. Srf_Index(5) stays 5, so
    // the refused repeat does not overwrite the slot already held.
    for (int k = 1; k <= 32; ++k)
        fields.push_back("1 " + std::to_string(k <= 31 ? k : 5) + " 4 'field' 'F" + std::to_string(k) + "'");
    // A 70-character short name is stored cut to its first 64 characters.
    fields[0] = "1 1 10 'Surface height' '" + std::string(70, 'N') + "'";
    write_text("NWP.INF", fcm_file(fields, default_3d_fields()));
    AuxData aux;
    ASSERT_EQ(load_fcm(job(), aux).status, -999) << log();
    EXPECT_EQ(aux.Model.NSrf, 31);
    EXPECT_EQ(aux.Model.Srf_Index(5), 5);
    EXPECT_EQ(aux.Model.Srf_Name(1), std::string(64, 'N'));
    // The 3-D fields after the refused line are still registered, so one refusal does not end the
    // read.
    EXPECT_EQ(aux.Model.NAtm, 2);
    const std::string out = log();
    const std::string error =
        "ERROR    : Too many forecast fields\n  ROUTINE - Register_2D_Field\n   MODULE - HeskMod_RTM/HeskForecastModel\n";
    ASSERT_NE(out.find(error), std::string::npos) << out;
    // Searching again from just past the first match finds nothing, so the error is logged exactly
    // once.
    EXPECT_EQ(out.find(error, out.find(error) + 1), std::string::npos);
}

TEST_F(AuxiliaryDescriptors, BadForecastModelDescriptorsStopTheRun)
{
    AuxData aux;
    // No NWP.INF has been written yet, so the missing descriptor is critical. The expected routine
    // name is padded with 31 blanks.
    EXPECT_EQ(load_fcm(job(), aux).status, hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Forecast model information file does not exist: " + path("NWP.INF") +
                         "\n  ROUTINE - Load_FCM_Descriptor" + std::string(31, ' ') + "\n   MODULE - HeskInitialize.mod"),
              std::string::npos)
        << log();

    struct Case {
        const char* label;
        std::string text;
        int status;
        std::string expected;
    };
    // Range checks end with kExitCritical and a log message. Reads that fail end with
    // kExitUnreadable and a stop text naming the item. The short texts hold only the name, lat-lon
    // flag, mask, a switch, rows, columns and levels.
    const std::vector<Case> cases = {
        {"field code 32", fcm_file({"1 32 4 'x' 'X'"}, {}), hesk::kExitCritical,
         "2-D field line 1: field code outside 1 to 31"},
        {"field code 0", fcm_file({}, {"18 0 4 'x' 'X'"}), hesk::kExitCritical,
         "3-D field line 1: field code outside 1 to 31"},
        {"word for a code", fcm_file({"1 SST 4 'x' 'X'"}, {}), hesk::kExitUnreadable, "2-D field line 1"},
        // The read of a short field line goes on to the next line for the name.
        {"field line without its name", fcm_file({"1 7 4 'x'"}, {}), hesk::kExitUnreadable,
         "number of 3-D fields"},
        {"negative row count", "'N'\nT\n'm'\nF\n-5\n360\n18\n", hesk::kExitCritical, "NRows outside 0 to"},
        // The grid's bounds: 4194304 points a level (2048 x 2048 = 2^22), 200 levels.
        {"two thousand million rows", "'N'\nT\n'm'\nF\n2000000000\n360\n18\n", hesk::kExitCritical,
         "NRows outside 0 to 4194304 in " + path("NWP.INF") + ": 2000000000"},
        {"one row of points too many", "'N'\nT\n'm'\nF\n2049\n2048\n18\n", hesk::kExitCritical,
         "NRows x NCols outside 0 to 4194304 in " + path("NWP.INF") + ": 4196352"},
        {"columns past the points", "'N'\nT\n'm'\nF\n1\n4194305\n18\n", hesk::kExitCritical,
         "NCols outside 0 to 4194304 in " + path("NWP.INF") + ": 4194305"},
        {"one level too many", "'N'\nT\n'm'\nF\n181\n360\n201\n", hesk::kExitCritical,
         "NLevels outside 0 to 200 in " + path("NWP.INF") + ": 201"},
        {"truncated grid", "'N'\nT\n'm'\nF\n181\n360\n18\nF\n-90.0\n0.0\n", hesk::kExitUnreadable, "DLat"},
    };
    // Bad field codes, read failures and grid bounds each stop the load. The bounds are 4194304
    // points a level and 200 levels, and each is checked alone and as a product.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_text("NWP.INF", c.text);
        AuxData a;
        // The log is cleared so that a message from an earlier case cannot satisfy this case's
        // search.
        clear_log();
        const Outcome o = load_fcm(job(), a);
        EXPECT_EQ(o.status, c.status);
        // The message sits in the Outcome text for unreadable stops and in the log for critical
        // ones. Either way it must name the descriptor file.
        const std::string& where = c.status == hesk::kExitUnreadable ? o.text : log();
        EXPECT_NE(where.find(c.expected), std::string::npos) << where;
        EXPECT_NE(where.find(path("NWP.INF")), std::string::npos) << where;
    }
}

TEST_F(AuxiliaryDescriptors, ForecastGridAtItsBoundsLoads)
{
    // 2048 x 2048 points a level (4194304, the bound) and 200 levels.
    std::string text = fcm_file(default_2d_fields(), default_3d_fields());
    // This swaps the 11-character rows, columns and levels block for the limits: 2048 x 2048 =
    // 4194304 is exactly the point bound. Together with the refusals above, this shows the bounds
    // are inclusive.
    text.replace(text.find("181\n360\n18\n"), 11, "2048\n2048\n200\n");
    write_text("NWP.INF", text);
    AuxData aux;
    ASSERT_EQ(load_fcm(job(), aux).status, -999) << log();
    EXPECT_EQ(aux.Model.Grid.NRows, 2048);
    EXPECT_EQ(aux.Model.Grid.NCols, 2048);
    EXPECT_EQ(aux.Model.Grid.NLevels, 200);
}

TEST_F(AuxiliaryDescriptors, SelectionsListsAndTestPoint)
{
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
    JobDescriptor j = job();
    // The 2-D slots 2 and 1 give codes 7 and 1, and 3-D slot 2 gives code 3. Unused selection
    // entries hold -32768.
    j.N2D = 2;
    j.Fields_2D(1) = 2;
    j.Fields_2D(2) = 1;
    j.N3D = 1;
    j.Fields_3D(1) = 2;
    j.NAbs = 2;
    j.Abs_ID(1) = 1;
    j.Abs_Units(1) = 20;
    j.Abs_ID(2) = 2;
    j.Abs_Units(2) = 3;
    j.CovFile = "COV.ASC";
    // Spectral: day positions 2, 3; twilight 1, 2, 3; night none. Textural: day 2.
    for (int c = 1; c <= 2; ++c) {
        // Spec_Select(position, column) has column 1 for day and column 2 for twilight. NSel and
        // Spec_List count and list the selected positions per column.
        j.Spec_Select(2, c) = 1;
        j.Spec_Select(3, c) = 1;
    }
    j.Spec_Select(1, 2) = 1;
    j.Text_Select(2, 1) = 1;
    j.Chan_RTM(2) = 1;
    // Chan_RTM is copied through up to index 30.
    j.Chan_RTM(30) = 6;
    j.Test_Point = true;
    j.Test_Loc = {100, 200};
    j.TestDir = "tp/";
    j.TestFile = "dump";
    j.HighRes_SST = true;
    AuxData aux;
    ASSERT_EQ(load_aux(j, aux).status, -999) << log();

    const auto& m = aux.Model;
    EXPECT_EQ(aux.DataPath, dir_slash());
    EXPECT_EQ(m.NSel_2D, 2);
    EXPECT_EQ(m.Sel_2D_Slot(1), 2);
    EXPECT_EQ(m.Sel_2D_Code(1), 7);
    EXPECT_EQ(m.Sel_2D_Code(2), 1);
    EXPECT_EQ(m.Sel_2D_Slot(3), -32768);
    EXPECT_EQ(m.Sel_2D_Code(31), -32768);
    EXPECT_EQ(m.NSel_3D, 1);
    EXPECT_EQ(m.Sel_3D_Code(1), 3);
    EXPECT_EQ(m.Sel_3D_Code(2), -32768);
    EXPECT_EQ(m.NAbs, 2);
    EXPECT_EQ(m.Abs_Units(2), 3);
    EXPECT_EQ(m.Abs_ID(3), 0);
    EXPECT_EQ(aux.CovFile, "COV.ASC");
    EXPECT_EQ(aux.NSel(1, 1), 2);
    EXPECT_EQ(aux.NSel(1, 2), 3);
    EXPECT_EQ(aux.NSel(1, 3), 0);
    EXPECT_EQ(aux.NSel(2, 1), 1);
    EXPECT_EQ(aux.NSel(2, 2), 0);
    EXPECT_EQ(aux.Spec_List(1, 1), 2);
    EXPECT_EQ(aux.Spec_List(2, 1), 3);
    EXPECT_EQ(aux.Spec_List(1, 2), 1);
    EXPECT_EQ(aux.Text_List(1, 1), 2);
    EXPECT_EQ(aux.Chan_RTM(30), 6);
    // Day: ids 9 and 10 (256 + 512); twilight: 4, 9, 10 (8 + 256 + 512); textural day: 9.
    EXPECT_EQ(aux.PDF_ID(1), "00768");
    EXPECT_EQ(aux.PDF_ID(2), "00776");
    EXPECT_EQ(aux.PDF_ID(3), "00000");
    EXPECT_EQ(aux.PDF_ID(4), "00256");
    EXPECT_EQ(aux.PDF_ID(5), "00000");
    EXPECT_TRUE(aux.Test_Point);
    EXPECT_EQ(aux.Test_Lines(1), 99);
    EXPECT_EQ(aux.Test_Lines(2), 101);
    EXPECT_EQ(aux.Test_Elems(1), 199);
    EXPECT_EQ(aux.Test_Elems(2), 201);
    EXPECT_EQ(aux.TestDir, "tp/");
    // The test output unit is a number of at least 100, left unopened by this load.
    EXPECT_GE(aux.Test_Unit, 100);
    EXPECT_FALSE(hesk::units::is_open(aux.Test_Unit));
    EXPECT_TRUE(aux.HighRes_SST);
    const std::string out = log();
    EXPECT_NE(out.find("\n       PDF ID Numbers: 00768  00776  00000  00256  00000  00000\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n     Initialise PDF LUT Information\n"), std::string::npos);
    EXPECT_NE(out.find("\n     Define Test Point\n"), std::string::npos);
    EXPECT_NE(out.find("\n   VIS PDF STRING ID: vis_0608  \n"), std::string::npos) << out;

    // Without a test point the box and the output channel are cleared.
    j.Test_Point = false;
    // Unit 7 is set first so that the reset to 0 can be seen when the same aux is reloaded.
    aux.Test_Unit = 7;
    ASSERT_EQ(load_aux(j, aux).status, -999);
    EXPECT_EQ(aux.Test_Lines(2), 0);
    EXPECT_EQ(aux.Test_Loc.line, 0);
    EXPECT_EQ(aux.Test_Unit, 0);
    EXPECT_EQ(aux.TestDir, "");

    // Identifiers are printed only above verbosity 3.
    clear_log();
    // Verbosity 3 is not above 3, so the identifier line must be absent.
    HeskErrorHandler::hesk_verbosity = 3;
    ASSERT_EQ(load_aux(j, aux).status, -999);
    EXPECT_EQ(log().find("PDF ID Numbers"), std::string::npos);
}

TEST_F(AuxiliaryDescriptors, TableIdentifiersAndTheirLimit)
{
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
    struct Case {
        std::vector<int> ids;  // channel ids selected in the day spectral column
        const char* identifier;
    };
    // Worked sums: {4, 5} gives 8 + 16 = 24, {1, 2, 3} gives 7, no channel gives 0, {17} gives
    // 65536, and {17, 16} gives 65536 + 32768 = 98304.
    const std::vector<Case> cases = {
        {{4, 5}, "00024"}, {{1, 2, 3}, "00007"}, {{}, "00000"}, {{17}, "65536"}, {{17, 16}, "98304"},
    };
    for (const auto& c : cases) {
        JobDescriptor j = job();
        j.NChan = static_cast<int>(c.ids.size());
        for (int k = 1; k <= j.NChan; ++k) {
            j.ChanID(k) = c.ids[static_cast<std::size_t>(k - 1)];
            // Each channel is selected in the day column, so PDF_ID(1) carries its identifier.
            j.Spec_Select(k, 1) = 1;
        }
        AuxData aux;
        ASSERT_EQ(load_aux(j, aux).status, -999) << log();
        EXPECT_EQ(aux.PDF_ID(1), c.identifier);
    }
    // Ids 17, 16 and 15 give 114688, which has no room in five digits.
    JobDescriptor j = job();
    for (int k = 1; k <= 3; ++k) {
        // Ids 17, 16 and 15 are selected in the night column: 65536 + 32768 + 16384 = 114688,
        // which is past 99999. The message names the job file.
        j.ChanID(k) = 18 - k;
        j.Spec_Select(k, 3) = 1;
    }
    AuxData aux;
    clear_log();
    EXPECT_EQ(load_aux(j, aux).status, hesk::kExitCritical);
    EXPECT_NE(log().find("table identifier of the channel selection outside 0 to 99999 in " + j.File + ": 114688"),
              std::string::npos)
        << log();
}

// From the cases: positions 1, 2 and 3 alone give vis_006, vis_008 and vis_016 in any column. A
// pair gives a four-digit name. All three positions give the same name as positions 1 and 2.
TEST_F(AuxiliaryDescriptors, VisibleTableFromTheFirstThreePositions)
{
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
    struct Case {
        std::vector<std::pair<int, int>> selected;  // (position, class column)
        const char* vis;
    };
    const std::vector<Case> cases = {
        {{{1, 1}, {2, 3}}, "vis_0608"}, {{{1, 2}, {3, 2}}, "vis_1606"}, {{{2, 1}, {3, 3}}, "vis_1608"},
        {{{1, 3}}, "vis_006"},          {{{2, 2}}, "vis_008"},          {{{3, 1}}, "vis_016"},
        {{{1, 1}, {2, 1}, {3, 1}}, "vis_0608"}, {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vis);
        JobDescriptor j = job();
        for (const auto& [k, col] : c.selected) j.Spec_Select(k, col) = 1;
        AuxData aux;
        // The stale value shows that the loader overwrites VisPdf on every load, even with an
        // empty name.
        aux.VisPdf = "stale";
        clear_log();
        ASSERT_EQ(load_aux(j, aux).status, -999) << log();
        EXPECT_EQ(aux.VisPdf, c.vis);
        const bool none = std::string(c.vis).empty();
        // The "No Visible PDF Identified" line appears exactly when no position among the first
        // three is selected.
        EXPECT_EQ(log().find("\n   No Visible PDF Identified\n") != std::string::npos, none) << log();
        if (!none) {
            EXPECT_NE(log().find("   VIS PDF STRING ID: " + std::string(c.vis)), std::string::npos);
        }
    }
}

TEST_F(AuxiliaryDescriptors, JobFieldSlotsMustHoldRegisteredFields)
{
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
    struct Case {
        int n2d, slot2d, n3d, slot3d;
        const char* expected;
    };
    // Slots are checked against the registry sizes: NSrf 3 for 2-D slots and NAtm 2 for 3-D slots.
    // Slots 4 and 0 are refused, and so is 3-D slot 3, even with a valid 2-D slot 3.
    const std::vector<Case> cases = {
        {1, 4, 0, 0, "Fields_2D(1) outside 1 to 3 in "},
        {1, 0, 0, 0, "Fields_2D(1) outside 1 to 3 in "},
        {1, 3, 1, 3, "Fields_3D(1) outside 1 to 2 in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        JobDescriptor j = job();
        j.N2D = c.n2d;
        j.Fields_2D(1) = c.slot2d;
        j.N3D = c.n3d;
        j.Fields_3D(1) = c.slot3d;
        AuxData aux;
        clear_log();
        EXPECT_EQ(load_aux(j, aux).status, hesk::kExitCritical);
        EXPECT_NE(log().find(c.expected + j.File), std::string::npos) << log();
    }
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
