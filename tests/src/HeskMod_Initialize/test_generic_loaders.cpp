// The generic loaders: the plain job layout taken literally, and the steps in which
// they differ from the processor's own loaders.
#include <functional>

#include "HeskMod_Initialize/HeskInitialize.hpp"
#include "src/VOND/test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

using GenericLoaders = DescriptorTest;

Outcome load_job(JobDescriptor& job)
{
    // run turns the loader's stop into an Outcome; these tests expect a status of -999 whenever
    // loading completes.
    return run([&] { HeskInitialize::load_job_descriptor(job); });
}

// A job in the generic layout: model lines of three values, one error per channel, the
// method on one line, the test-point switch and the number of classes.
JobFile generic_job(const std::string& data_dir)
{
    JobFile jf(data_dir);
    jf.models = {"SRT 1 2 1"};
    // Each line gives one channel's error; the 0.1 after 0.2 on the second line is not taken as
    // channel 3's value, since a bad word on the third line is reported as RTM_BT_Error(3).
    jf.errors = {"0.3", "0.2 0.1", "0.2"};
    jf.method = "PHYSICAL";
    // The test-point switch comes first, then the class count.
    jf.tail = {"F", "3"};
    return jf;
}

TEST_F(GenericLoaders, JobLayoutIsTakenLiterally)
{
    // The variable is set, yet the output path keeps the literal "$HESK_T_GEN" with a slash added,
    // so this loader does not expand it.
    EnvVar var("HESK_T_GEN", "/resolved");
    JobFile jf = generic_job(dir_slash());
    jf.head[1] = "$HESK_T_GEN";
    jf.nedt[1] = "0.5";
    JobDescriptor job = job_from(jf);
    // Values set before loading (solar flag, bias, the three switches, TestDir) survive, and no
    // solar-scattering or bias lines are logged.
    job.RTM_Solar(1) = 9;
    job.RTM_BT_Bias(2) = 9.0f;
    job.Use_Classes = true;
    job.Sea_Only = true;
    job.Bias_Correct = true;
    job.TestDir = "tp";
    ASSERT_EQ(load_job(job).status, -999) << log();
    EXPECT_EQ(job.OutputPath, "$HESK_T_GEN/");
    EXPECT_FLOAT_EQ(job.Mod_NEdT(2), 0.5f);
    EXPECT_EQ(job.RTM_Name(1), "SRT");
    EXPECT_EQ(job.RTM_ID(1), 1);
    // Of "SRT 1 2 1" only the name, the id and the option are taken; the fourth value does not
    // replace RTM_Solar's 9.
    EXPECT_EQ(job.RTM_Option(1), 2);
    EXPECT_EQ(job.RTM_Solar(1), 9);
    EXPECT_FLOAT_EQ(job.RTM_BT_Error(2), 0.2f);
    EXPECT_EQ(job.RTM_BT_Bias(2), 9.0f);
    EXPECT_EQ(job.Method, "PHYSICAL");
    EXPECT_EQ(job.NStates, 0);
    EXPECT_EQ(job.NClasses, 3);
    EXPECT_TRUE(job.Use_Classes);
    EXPECT_TRUE(job.Sea_Only);
    EXPECT_TRUE(job.Bias_Correct);
    // The test-point directory gets its slash whatever the switch.
    EXPECT_EQ(job.TestDir, "tp/");
    EXPECT_EQ(log().find("Solar scattering"), std::string::npos);
    EXPECT_EQ(log().find("RTM Bias"), std::string::npos);

    struct Case {
        std::vector<std::string> tail;
        int classes;
    };
    // A missing or non-numeric class count ("T") leaves 2 classes; a fresh descriptor has an empty
    // TestDir.
    for (const auto& c : std::vector<Case>{{{"F"}, 2}, {{"F", "T"}, 2}, {{"F", "5"}, 5}}) {
        jf.tail = c.tail;
        JobDescriptor j = job_from(jf);
        ASSERT_EQ(load_job(j).status, -999) << log();
        EXPECT_EQ(j.NClasses, c.classes);
        EXPECT_EQ(j.TestDir, "");
    }
}

// Without status tests every unreadable line ends the run with exit status 2; the
// limits of the records are still enforced.
TEST_F(GenericLoaders, JobFailures)
{
    JobDescriptor missing;
    missing.File = path("absent.job");
    const Outcome none = load_job(missing);
    // A job file that cannot be opened gives exit status 2 and names the path in the outcome text.
    EXPECT_EQ(none.status, hesk::kExitUnreadable);
    EXPECT_NE(none.text.find(path("absent.job")), std::string::npos);

    struct Case {
        const char* label;
        std::function<void(JobFile&)> edit;
        int status;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"NEdT word", [](JobFile& j) { j.nedt[0] = "abc"; }, hesk::kExitUnreadable, "Mod_NEdT(1)"},
        {"error word", [](JobFile& j) { j.errors[2] = "abc"; }, hesk::kExitUnreadable, "RTM_BT_Error(3)"},
        {"test-point switch", [](JobFile& j) { j.tail = {"X"}; }, hesk::kExitUnreadable, "Test_Point"},
        {"channel count 31", [](JobFile& j) { j.nchan = "31"; }, hesk::kExitCritical, "NChan outside 1 to 30"},
        {"model count 8", [](JobFile& j) { j.nrtm = "8"; }, hesk::kExitCritical, "NRTM outside 0 to 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JobFile jf = generic_job(dir_slash());
        c.edit(jf);
        clear_log();
        JobDescriptor job = job_from(jf);
        const Outcome o = load_job(job);
        EXPECT_EQ(o.status, c.status);
        // Unreadable words are reported in the outcome text; out-of-range counts are critical and
        // go to the log.
        EXPECT_NE((c.status == hesk::kExitUnreadable ? o.text : log()).find(c.expected), std::string::npos)
            << o.text << log();
    }
}

TEST_F(GenericLoaders, WholeRunOfTheGenericSteps)
{
    write_text("MSG02.INF", satellite_file(satellite_channel_lines(), "$HESK_T_NOT_SET"));
    write_text("NWP.INF", fcm_file(default_2d_fields(), default_3d_fields()));
    write_text("SRT.INF", "'SRT'\n1\n5\n'fourth line text'\n");
    // The SRT map lists three channel pairs, while the VIS map lists none.
    write_text("SRT_MSG02_MAP.INF", "3\n1 4\n6 9\n7 10\n");
    write_text("VIS.INF", "'VIS'\n6\n0\n");
    write_text("VIS_MSG02_MAP.INF", "0\n");
    JobFile jf = generic_job(dir_slash());
    jf.models = {"SRT 1 1", "VIS 6 0"};
    JobDescriptor job = job_from(jf);
    // With the variable unset, the mask file name stays as the literal "$HESK_T_NOT_SET".
    EnvVar unset("HESK_T_NOT_SET", nullptr);
    SatelliteInfo sat;
    ImageData img;
    img.Sea_Only = true;
    AuxData aux;
    aux.HighRes_SST = true;
    // Initialization frees these angle grids but keeps the Sea_Only and HighRes_SST switches.
    aux.Model.SatZA.allocate(2, 2);
    aux.Model.SolZA.allocate(2, 2);
    RtmData rtm;
    rtm.RTM_Bias(8) = 0.5f;
    rtm.Solar_3x = 3;
    ASSERT_EQ(run([&] { HeskInitialize::initialize_process(job, sat, img, aux, rtm); }).status, -999) << log();

    EXPECT_EQ(sat.NChan, 11);
    EXPECT_EQ(img.LandSeaMaskFile, "$HESK_T_NOT_SET");
    EXPECT_EQ(img.ChanMap(2), 8);
    EXPECT_TRUE(img.Sea_Only);
    EXPECT_TRUE(aux.HighRes_SST);
    EXPECT_FALSE(aux.Model.SatZA.allocated());
    EXPECT_FALSE(aux.Model.SolZA.allocated());
    EXPECT_EQ(aux.Model.NSrf, 3);
    EXPECT_EQ(aux.Model.Sel_2D_Code(1), 1);
    EXPECT_EQ(rtm.Slot(1).Info, 5);
    EXPECT_EQ(rtm.Slot(1).Info_Text, "fourth line text");
    EXPECT_EQ(rtm.Slot(1).NChan, 3);
    EXPECT_EQ(rtm.Slot(1).Option, 1);
    // The slot's solar flag is 0 even though the model line gives option 1, and the preset
    // Solar_3x and RTM_Bias(8) are left as they were.
    EXPECT_EQ(rtm.Slot(1).Solar, 0);
    EXPECT_EQ(rtm.Slot(6).Info_Text, "");
    // A model computing no channel is accepted by the generic loader.
    EXPECT_EQ(rtm.Slot(6).NChan, 0);
    EXPECT_EQ(rtm.Solar_3x, 3);
    EXPECT_FLOAT_EQ(rtm.RTM_Error(6), 0.3f);
    // ChanMap(2) is 8, and RTM_Error(8) holds the second error line's 0.2.
    EXPECT_FLOAT_EQ(rtm.RTM_Error(8), 0.2f);
    EXPECT_EQ(rtm.RTM_Bias(8), 0.5f);
    const std::string out = log();
    // The step headings must appear in this order, with the job loaded first.
    EXPECT_NE(out.find("   Initialize Data Structures\n     Load Job Descriptor\n     Load Satellite Information\n"
                       "     Load Imagery Information\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     Load Radiative Transfer Model Information\n"), std::string::npos);

    // Model ids outside the seven slots are refused.
    write_text("VIS.INF", "'VIS'\n9\n0\n");
    clear_log();
    RtmData bad;
    EXPECT_EQ(run([&] { HeskInitialize::load_rtm_descriptor(job, sat, aux, bad); }).status, hesk::kExitCritical);
    EXPECT_NE(log().find("model id outside 1 to 7 in " + path("VIS.INF") + ": 9"), std::string::npos) << log();
}

TEST_F(GenericLoaders, DescriptorPathsAreHeldInEightyCharacters)
{
    // With 90 extra characters in the directory, the satellite file's full path runs past 80
    // characters.
    const std::string long_dir = dir_slash() + std::string(90, 'd') + "/";
    fs::create_directories(long_dir);
    JobDescriptor job;
    job.HeskDataPath = long_dir;
    job.SatName = "MSG";
    job.SatNumber = 2;
    std::ofstream(long_dir + "MSG02.INF") << satellite_file(satellite_channel_lines());
    SatelliteInfo sat;
    EXPECT_EQ(run([&] { HeskInitialize::load_satellite_info(job, sat); }).status, hesk::kExitCritical);
    // The loader keeps only the first 80 characters, so it looks for a cut path that does not
    // exist and names that cut path in its message; the Vond file name keeps the full path.
    const std::string cut = (long_dir + "MSG02.INF").substr(0, 80);
    EXPECT_NE(log().find("Satellite information file does not exist: " + cut + "\n"), std::string::npos) << log();
    EXPECT_EQ(HeskInitialize::satellite_file_name(job, HeskInitialize::LoaderForm::Vond), long_dir + "MSG02.INF");
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
