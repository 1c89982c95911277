// The radiative-transfer model information and channel-map files.
#include <algorithm>
#include <functional>
#include <map>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "VOND/VOND_Initialize.hpp"
#include "test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

// Checks how VOND_Initialize::load_rtm_descriptor reads each job model's information file and its
// satellite channel map, and fills an RtmData from them. SetUp loads satellite info first, which
// the descriptor load needs to turn satellite channel ids into map indices. Each test then calls
// model_files to write a model's two files and record its id, and calls model to register the
// model in the job. model_files must come first, because model reads the recorded id to assign
// channels. load runs the loader and returns its status, and the log is checked for the expected
// messages.
class RtmDescriptors : public DescriptorTest {
protected:
    void SetUp() override
    {
        DescriptorTest::SetUp();
        // Channel ids 4, 9 and 10 sit at map indices 6, 8 and 9.
        write_text("MSG02.INF", satellite_file(satellite_channel_lines()));
        // The job file and data path both point into the test directory, so the loader finds the
        // files that write_text puts there.
        job_.File = dir_slash() + "test.job";
        job_.HeskDataPath = dir_slash();
        job_.SatName = "MSG";
        job_.SatNumber = 2;
        job_.NChan = 3;
        // Job channels 1 to 3 carry the satellite ids 4, 9 and 10, which are the ids the map files
        // list.
        job_.ChanID(1) = 4;
        job_.ChanID(2) = 9;
        job_.ChanID(3) = 10;
        // Every successful load in this file is asserted as status -999.
        ASSERT_EQ(run([&] { VOND_Initialize::load_satellite_info(job_, sat_); }).status, -999);
        // The grid size and absorber settings are only expected to be copied into RtmData, as the
        // first test checks.
        aux_.Model.Grid.NRows = 181;
        aux_.Model.Grid.NCols = 360;
        aux_.Model.NAbs = 2;
        aux_.Model.Abs_ID(1) = 1;
        aux_.Model.Abs_ID(2) = 2;
        aux_.Model.Abs_Units(2) = 3;
    }

public:
    using DescriptorTest::path;
    using DescriptorTest::write_text;

    // A model of the job at position k computing the given job channels.
    void model(int k, const std::string& name, std::vector<int> channels, int option = 0, int solar = 0)
    {
        // Taking the maximum keeps NRTM covering every position set so far, whatever order the
        // models are added in.
        job_.NRTM = std::max(job_.NRTM, k);
        job_.RTM_Name(k) = name;
        job_.RTM_ID(k) = k;
        job_.RTM_Option(k) = option;
        job_.RTM_Solar(k) = solar;
        // operator[] inserts 0 for a name with no model_files call, so the channels then point at
        // no model.
        for (int c : channels) job_.Chan_RTM(c) = model_id_[name];
    }
    void model_files(const std::string& name, int id, const std::string& map, const std::string& info = "0")
    {
        model_id_[name] = id;
        // The information file holds the quoted name, then the model id, then the info value; "0"
        // is used when none is given.
        write_text(name + ".INF", "'" + name + "'\n" + std::to_string(id) + "\n" + info + "\n");
        // The map file holds an entry count and then pairs of model channel and satellite channel
        // id. Its name embeds the satellite name and number from SetUp, MSG and 02.
        write_text(name + "_MSG02_MAP.INF", map);
    }
    Outcome load(RtmData& rtm)
    {
        return run([&] { VOND_Initialize::load_rtm_descriptor(job_, sat_, aux_, rtm); });
    }

    // Fields are public so that the failure cases' setup lambdas can change the job directly.
    JobDescriptor job_;
    SatelliteInfo sat_;
    AuxData aux_;
    std::map<std::string, int> model_id_;
};

TEST_F(RtmDescriptors, OneModelComputingEveryChannel)
{
    // The info value 42 is expected back as the slot's Info.
    model_files("AVHRR", 1, "3\n1 4\n2 9\n3 10\n", "42");
    model(1, "AVHRR", {1, 2, 3}, 1, 1);
    RtmData rtm;
    // A bias and allocation flags are set beforehand to show that load resets the structure it
    // fills.
    rtm.RTM_Bias(12) = 5.0f;
    for (int p = 1; p <= 4; ++p) rtm.Slot(3).Profile(p).is_allocated = 1;
    ASSERT_EQ(load(rtm).status, -999) << log();

    EXPECT_EQ(rtm.NRTM, 1);
    EXPECT_EQ(rtm.IDs(1), 1);
    const auto& s = rtm.Slot(1);
    EXPECT_EQ(s.Name, "AVHRR");
    EXPECT_EQ(s.ID, 1);
    EXPECT_EQ(s.Option, 1);
    EXPECT_EQ(s.Solar, 1);
    EXPECT_EQ(s.Info, 42);
    EXPECT_EQ(s.NMap, 3);
    ASSERT_EQ(s.NChan, 3);
    // Each channel n is model channel n here, and the map lists job channel n at the same
    // position.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(s.Chan(1, n), n);
        EXPECT_EQ(s.Chan(2, n), n);
    }
    // ChanMap comes from the satellite map index of each channel's id, for example id 4 gives
    // index 6 and id 10 gives index 9.
    EXPECT_EQ(s.ChanMap(1), 6);
    EXPECT_EQ(s.ChanMap(3), 9);
    EXPECT_EQ(rtm.NChan, 3);
    EXPECT_EQ(rtm.ChanID(2), 9);
    EXPECT_EQ(rtm.ChanMap(2), 8);
    // The model with solar scattering computes map index 6.
    EXPECT_EQ(rtm.Solar_3x, 1);
    EXPECT_EQ(rtm.NRows, 181);
    EXPECT_EQ(rtm.NCols, 360);
    EXPECT_EQ(rtm.NAbs, 2);
    EXPECT_EQ(rtm.Abs_Units(2), 3);
    EXPECT_EQ(rtm.RTM_Bias(12), 0.0f);
    for (int p = 1; p <= 4; ++p) EXPECT_EQ(rtm.Slot(3).Profile(p).is_allocated, 0);

    // The log lists the model count, then for each model its name, channel count and job channels.
    EXPECT_NE(log().find(" Load Radiative Transfer Model Information\n       Number of RTMs = 1\n"
                         "         RTM Number  1\n           RTM Name = AVHRR\n"
                         "           Number of channels to calculate =  3\n           RTM Channels:  1 2 3\n"),
              std::string::npos)
        << log();

    // Verbosity 3 keeps the model lists out of the log.
    clear_log();
    // The verbosity is raised only for the second load, so the first check above still sees the
    // full listing.
    HeskErrorHandler::hesk_verbosity = 3;
    RtmData quiet;
    ASSERT_EQ(load(quiet).status, -999);
    EXPECT_EQ(log().find("RTM Number"), std::string::npos);
}

TEST_F(RtmDescriptors, SlotsFollowTheFileIdsAndTheLastMapEntryWins)
{
    // Satellite channel 4 listed twice: the later entry (model channel 7) is taken.
    model_files("SRT", 1, "4\n2 4\n5 9\n6 10\n7 4\n");
    model_files("VIS", 6, "1\n3 4\n");
    model(1, "SRT", {2, 3});
    model(2, "VIS", {1}, 0, 0);
    RtmData rtm;
    ASSERT_EQ(load(rtm).status, -999) << log();
    // IDs keeps job order, but slots are indexed by the id in the file, so VIS lands in slot 6.
    EXPECT_EQ(rtm.IDs(1), 1);
    EXPECT_EQ(rtm.IDs(2), 6);
    EXPECT_EQ(rtm.Slot(6).Name, "VIS");
    EXPECT_EQ(rtm.Slot(6).NChan, 1);
    EXPECT_EQ(rtm.Slot(6).Chan(1, 1), 3);
    EXPECT_EQ(rtm.Slot(6).Chan(2, 1), 1);
    EXPECT_EQ(rtm.Slot(1).NChan, 2);
    // Job channel 2 has id 9, which the SRT map pairs with model channel 5.
    EXPECT_EQ(rtm.Slot(1).Chan(1, 1), 5);
    EXPECT_EQ(rtm.Slot(1).Chan(2, 2), 3);
    // Slot 2 is empty because no file declares id 2.
    EXPECT_EQ(rtm.Slot(2).NChan, 0);
    EXPECT_EQ(rtm.Solar_3x, 0);

    // The files are written again with the same content, so model_id_ still maps SRT to 1.
    model_files("SRT", 1, "4\n2 4\n5 9\n6 10\n7 4\n");
    job_.Chan_RTM(1) = 1;
    job_.Chan_RTM(2) = 1;
    job_.Chan_RTM(3) = 5;  // no job model has id 5: the channel is left out quietly
    // With NRTM set to 1, the VIS model left in position 2 is not read.
    job_.NRTM = 1;
    RtmData one;
    ASSERT_EQ(load(one).status, -999) << log();
    EXPECT_EQ(one.Slot(1).NChan, 2);
    // Job channel 1 has id 4, which map entries 2 and 7 both list, and model channel 7 is taken.
    EXPECT_EQ(one.Slot(1).Chan(1, 1), 7);
}

TEST_F(RtmDescriptors, SolarSwitchOfTheModelComputingMapIndexSix)
{
    struct Case {
        int solar;
        std::vector<int> channels;
        int expected;
    };
    // With solar on and all channels, the result is 1. With solar off, it is 0. With solar on but
    // without channel 1 (map index 6), the result is still 0.
    const std::vector<Case> cases = {{1, {1, 2, 3}, 1}, {0, {1, 2, 3}, 0}, {1, {2, 3}, 0}};
    for (const auto& c : cases) {
        model_files("SRT", 1, "3\n1 4\n2 9\n3 10\n");
        // The channel assignment is cleared so that the third case leaves channel 1 with no model.
        job_.Chan_RTM.fill(0);
        model(1, "SRT", c.channels, 0, c.solar);
        RtmData rtm;
        ASSERT_EQ(load(rtm).status, -999) << log();
        EXPECT_EQ(rtm.Solar_3x, c.expected);
    }
}

TEST_F(RtmDescriptors, ErrorsAndBiasesByMapIndex)
{
    model_files("SRT", 1, "3\n1 4\n2 9\n3 10\n");
    model(1, "SRT", {1, 2, 3});
    // An error of -1 is expected to become 0.15 with its bias dropped, as a zero error does in
    // channel 3.
    job_.RTM_BT_Error(1) = -1.0f;
    job_.RTM_BT_Bias(1) = 0.7f;
    job_.RTM_BT_Error(2) = 0.3f;
    job_.RTM_BT_Bias(2) = 0.1f;
    job_.RTM_BT_Error(3) = 0.0f;
    job_.RTM_BT_Bias(3) = 0.2f;
    RtmData rtm;
    ASSERT_EQ(load(rtm).status, -999) << log();
    EXPECT_FLOAT_EQ(rtm.RTM_Error(6), 0.15f);
    EXPECT_EQ(rtm.RTM_Bias(6), 0.0f);
    // A positive error and its bias are stored under the channel's map index, here 8 for id 9.
    EXPECT_FLOAT_EQ(rtm.RTM_Error(8), 0.3f);
    EXPECT_FLOAT_EQ(rtm.RTM_Bias(8), 0.1f);
    EXPECT_FLOAT_EQ(rtm.RTM_Error(9), 0.15f);
    EXPECT_EQ(rtm.RTM_Bias(9), 0.0f);
    // Index 10 belongs to no job channel and stays zero.
    EXPECT_EQ(rtm.RTM_Error(10), 0.0f);
    EXPECT_EQ(rtm.RTM_Bias(10), 0.0f);
}

TEST_F(RtmDescriptors, BadModelFilesStopTheRun)
{
    // The expected routine trailer pads each line with spaces, 31 and 32 of them.
    const std::string routine = "\n  ROUTINE - Load_RTM_Descriptor" + std::string(31, ' ') +
                                "\n   MODULE - HeskInitialize.mod" + std::string(32, ' ') + "\n";
    struct Case {
        const char* label;
        std::function<void(RtmDescriptors&)> setup;
        int status;
        std::function<std::string(const RtmDescriptors&)> expected;
    };
    const std::vector<Case> cases = {
        {"missing model information file", [](RtmDescriptors& t) { t.model(1, "SRT", {1, 2, 3}); },
         hesk::kExitCritical,
         [&](const RtmDescriptors& t) {
             // This case never calls model_files, so SRT.INF does not exist.
             return "CRITICAL : Radiative transfer model information file does not exist: " + t.path("SRT.INF") +
                    routine;
         }},
        {"missing channel map",
         [](RtmDescriptors& t) {
             t.model_files("SRT", 1, "");
             std::filesystem::remove(t.path("SRT_MSG02_MAP.INF"));
             // Satellite number 10 shows the map name built as MSG10; the number is reset to 2
             // before each case.
             t.job_.SatNumber = 10;
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitCritical,
         [&](const RtmDescriptors& t) {
             return "CRITICAL : HESK - RTM channel mapping information file does not exist: " +
                    t.path("SRT_MSG10_MAP.INF") + routine;
         }},
        {"model id 8",
         [](RtmDescriptors& t) {
             t.model_files("SRT", 8, "");
             // The map is also removed, and the id check is still the one reported.
             std::filesystem::remove(t.path("SRT_MSG02_MAP.INF"));
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitCritical,
         [](const RtmDescriptors&) {
             return std::string("CRITICAL : RTM_ID > Hesk_Max_RTMs\n  ROUTINE - Load_RTM_Descriptor\n"
                                "   MODULE - VOND/VOND_Initialize\n");
         }},
        {"model id 0",
         [](RtmDescriptors& t) {
             t.model_files("SRT", 0, "3\n1 4\n2 9\n3 10\n");
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitCritical,
         [](const RtmDescriptors& t) { return "model id outside 1 to 7 in " + t.path("SRT.INF") + ": 0"; }},
        {"31 map entries",
         [](RtmDescriptors& t) {
             // A count of 31 is rejected before any entries are read.
             t.model_files("SRT", 1, "31\n");
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitCritical,
         [](const RtmDescriptors& t) { return "NMap outside 0 to 30 in " + t.path("SRT_MSG02_MAP.INF") + ": 31"; }},
        {"word in the map",
         [](RtmDescriptors& t) {
             // An unreadable entry stops with kExitUnreadable, and its message is read from the
             // outcome text rather than the log.
             t.model_files("SRT", 1, "2\n1 4\n2 x\n");
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitUnreadable, [](const RtmDescriptors&) { return std::string("channel map entry(2)"); }},
        {"model info truncated",
         [](RtmDescriptors& t) {
             t.model_files("SRT", 1, "");
             t.write_text("SRT.INF", "'SRT'\n1\n");
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitUnreadable, [](const RtmDescriptors& t) { return "line 3 from " + t.path("SRT.INF"); }},
        {"channel the map does not list",
         [](RtmDescriptors& t) {
             // The map lacks id 9, so job channel 2 cannot be computed and the job is abandoned.
             t.model_files("SRT", 1, "2\n1 4\n3 10\n");
             t.model(1, "SRT", {1, 2, 3});
         },
         hesk::kExitAbandoned,
         [](const RtmDescriptors&) {
             return std::string(
                 "   ERROR : Selected RTM cannot calculate this channel\n           RTM = SRT\n"
                 "           Input Channel Number =  2\n           SUBROUTINE - Load_RTM_Descriptor\n"
                 "           CODE - /HeskPrg_Initialization/HeskInitialize\n           Job stopped\n");
         }},
        {"model without channels",
         [](RtmDescriptors& t) {
             t.model_files("SRT", 1, "3\n1 4\n2 9\n3 10\n");
             t.model_files("VIS", 6, "1\n3 4\n");
             t.model(1, "SRT", {1, 2, 3});
             // A model with no assigned channels is critical, and the message right-aligns its job
             // position 2.
             t.model(2, "VIS", {});
         },
         hesk::kExitCritical,
         [](const RtmDescriptors&) {
             return std::string("CRITICAL : No channels selected for RTM =    2\n  ROUTINE - Load_RTM_Descriptor\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Job and file state is cleared before each case so that nothing from an earlier case
        // reaches the next.
        job_.NRTM = 0;
        job_.SatNumber = 2;
        job_.Chan_RTM.fill(0);
        model_id_.clear();
        for (const char* f : {"SRT.INF", "SRT_MSG02_MAP.INF", "VIS.INF", "VIS_MSG02_MAP.INF"})
            std::filesystem::remove(path(f));
        c.setup(*this);
        clear_log();
        RtmData rtm;
        const Outcome o = load(rtm);
        EXPECT_EQ(o.status, c.status);
        const std::string& where = c.status == hesk::kExitUnreadable ? o.text : log();
        EXPECT_NE(where.find(c.expected(*this)), std::string::npos) << where;
    }
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
