// The satellite information file and the imagery description built from it.
#include "VOND/VOND_Initialize.hpp"
#include "test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

using SatelliteFile = DescriptorTest;

// A job record as the job reader leaves it, for the satellite and imagery steps.
JobDescriptor job_for(const std::string& data_dir, std::vector<int> ids)
{
    // The record holds only the fields the satellite and imagery steps read; the file name is
    // built inside data_dir, but no job file is written.
    JobDescriptor job;
    job.File = data_dir + "test.job";
    job.HeskDataPath = data_dir;
    job.SatName = "MSG";
    job.SatNumber = 2;
    job.ImgFormat = "IMAGO";
    job.ImgDataDir = "img/";
    job.ImgDataFile = "AREA0001";
    job.Start = {11, 21};
    job.Npts = {100, 200};
    job.NChan = static_cast<int>(ids.size());
    // ChanID is indexed from 1, so position k takes ids[k-1]; with ids {4, 5}, ChanID(1) is 4 and
    // ChanID(2) is 5.
    for (int k = 1; k <= job.NChan; ++k) job.ChanID(k) = ids[static_cast<std::size_t>(k - 1)];
    return job;
}

// run performs the call and hands back its status and message text, so a stop in the reader
// becomes a value the test can check.
Outcome load_sat(const JobDescriptor& job, SatelliteInfo& sat)
{
    return run([&] { VOND_Initialize::load_satellite_info(job, sat); });
}

Outcome load_img(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img)
{
    return run([&] { VOND_Initialize::load_imagery_info(job, sat, img); });
}

TEST_F(SatelliteFile, ChannelLinesFillTheEntriesOfTheirIds)
{
    // The same three channels listed in two orders fill the same entries.
    const std::vector<std::string> ordered = {"1 8 0.11 930.5 0.6 0.998", "2 9 0.12 836.5 0.4 0.999",
                                              "3 6 0.13 2568.0 3.4 0.995"};
    // The second listing orders the same lines as ids 3, 1, 2; the checks below read entries by
    // id, so both passes must see, for example, ChanMap(3) equal to 6.
    const std::vector<std::vector<std::string>> listings = {ordered, {ordered[2], ordered[0], ordered[1]}};
    for (const auto& lines : listings) {
        write_text("MSG02.INF", satellite_file(lines, "'MSG_LSM.DAT'"));
        SatelliteInfo sat;
        // The job asks for channel 1 only, yet NChan is 3: the satellite file's own channel count
        // decides how many lines are read.
        ASSERT_EQ(load_sat(job_for(dir_slash(), {1}), sat).status, -999) << log();
        EXPECT_EQ(sat.Name, "MSG");
        EXPECT_EQ(sat.Number, 2);
        EXPECT_EQ(sat.Platform_ID, 12);
        EXPECT_EQ(sat.Sensor_ID, 21);
        ASSERT_EQ(sat.NChan, 3);
        EXPECT_EQ(sat.ChanID(3), 3);
        EXPECT_EQ(sat.ChanMap(1), 8);
        EXPECT_EQ(sat.ChanMap(2), 9);
        EXPECT_EQ(sat.ChanMap(3), 6);
        EXPECT_FLOAT_EQ(sat.NEdT(2), 0.12f);
        EXPECT_FLOAT_EQ(sat.CWN(3), 2568.0f);
        EXPECT_FLOAT_EQ(sat.Planck_Offset(1), 0.6f);
        EXPECT_FLOAT_EQ(sat.Planck_Slope(2), 0.999f);
        // Sub-satellite position, image size and mask name are not in the channel lines; they come
        // from the rest of the text satellite_file writes.
        EXPECT_FLOAT_EQ(sat.SubSat_Lon, 9.5f);
        EXPECT_FLOAT_EQ(sat.SubSat_Lat, 0.0f);
        EXPECT_EQ(sat.NLines, 3712);
        EXPECT_EQ(sat.NElems, 3713);
        // The mask name is written in quotes and comes back without them.
        EXPECT_EQ(sat.LandSeaMaskFile, "MSG_LSM.DAT");
    }
    // The log is checked once after both passes, since it keeps growing across them.
    EXPECT_NE(log().find(" Load Satellite Information\n"), std::string::npos);
}

TEST_F(SatelliteFile, FileNameCarriesTheNumberInTwoDigits)
{
    struct Case {
        const char* name;
        int number;
        const char* file;
        const char* sat_name;
    };
    // The name part is cut to 20 characters and the number always takes two digits: 0 gives
    // "MSG00.INF", and the 26-letter name keeps only A to T.
    const std::vector<Case> cases = {
        {"MSG", 2, "MSG02.INF", "MSG"},
        {"MSG", 10, "MSG10.INF", "MSG"},
        {"MSG", 0, "MSG00.INF", "MSG"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, "ABCDEFGHIJKLMNOPQRST05.INF", "ABCDEFGHIJKLMNOPQRST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        JobDescriptor job = job_for(dir_slash(), {1});
        job.SatName = c.name;
        job.SatNumber = c.number;
        SatelliteInfo sat;
        // Each case starts from an empty log, so the message search below can only match this
        // case's missing-file report.
        clear_log();
        const Outcome missing = load_sat(job, sat);
        EXPECT_EQ(missing.status, hesk::kExitCritical);
        // Routine and module names are padded to 50 characters each: 19 + 31 and 18 + 32.
        const std::string pad_routine = "Load_Satellite_Info" + std::string(31, ' ');
        const std::string pad_module = "HeskInitialize.mod" + std::string(32, ' ');
        EXPECT_NE(log().find("CRITICAL : Satellite information file does not exist: " + path(c.file) +
                             "\n  ROUTINE - " + pad_routine + "\n   MODULE - " + pad_module + "\n"),
                  std::string::npos)
            << log();
        // Once the file exists, the same job loads; the fixture's channel lines give 11 channels.
        write_text(c.file, satellite_file(satellite_channel_lines()));
        ASSERT_EQ(load_sat(job, sat).status, -999) << log();
        EXPECT_EQ(sat.Name, c.sat_name);
        EXPECT_EQ(sat.NChan, 11);
    }
}

TEST_F(SatelliteFile, BadFilesStopTheRun)
{
    struct Case {
        const char* label;
        std::string text;
        int status;
        const char* expected;
    };
    const std::string lines3 = "1 8 0.1 930.0 0.0 1.0\n2 9 0.1 836.0 0.0 1.0\n";
    // The limits named in the messages: channel ids run from 1 to the file's channel count (2 in
    // the first two cases), while map indices and the count itself run from 1 to 30.
    const std::vector<Case> cases = {
        {"channel id 0", satellite_file({"1 8 0.1 1 0 1", "0 9 0.1 1 0 1"}), hesk::kExitCritical,
         "channel id outside 1 to 2"},
        {"channel id above the count", satellite_file({"1 8 0.1 1 0 1", "3 9 0.1 1 0 1"}), hesk::kExitCritical,
         "channel id outside 1 to 2"},
        {"map index 31", satellite_file({"1 31 0.1 1 0 1"}), hesk::kExitCritical, "ChanMap(1) outside 1 to 30"},
        {"map index 0", satellite_file({"1 0 0.1 1 0 1"}), hesk::kExitCritical, "ChanMap(1) outside 1 to 30"},
        {"no channels", satellite_file({}), hesk::kExitCritical, "NChan outside 1 to 30"},
        {"31 channels", "'MSG'\n2\n12\n21\n31\n", hesk::kExitCritical, "NChan outside 1 to 30"},
        {"word for a real", satellite_file({"1 8 abc 1 0 1"}), hesk::kExitUnreadable, "channel line(1)"},
        {"truncated before the mask file", "'MSG'\n2\n12\n21\n2\n" + lines3 + "0.0\n0.0\n1.0\n3712\n3712\n",
         hesk::kExitUnreadable, "LandSeaMaskFile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_text("MSG02.INF", c.text);
        SatelliteInfo sat;
        clear_log();
        const Outcome o = load_sat(job_for(dir_slash(), {1}), sat);
        EXPECT_EQ(o.status, c.status);
        // A file that cannot be parsed is reported in the outcome text, a value out of range in
        // the log; both must name the file's path.
        const std::string& where = c.status == hesk::kExitUnreadable ? o.text : log();
        EXPECT_NE(where.find(c.expected), std::string::npos) << where;
        EXPECT_NE(where.find(path("MSG02.INF")), std::string::npos) << where;
    }
    // A folder at its name is no file to read: refused at once, naming it and what it is.
    fs::remove(path("MSG02.INF"));
    // The path exists but is a directory, so opening it is refused before any parsing.
    fs::create_directory(path("MSG02.INF"));
    SatelliteInfo sat;
    clear_log();
    EXPECT_EQ(load_sat(job_for(dir_slash(), {1}), sat).status, hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Cannot open " + path("MSG02.INF") + ": it is a directory\n"), std::string::npos)
        << log();
}

// Each test begins with a five-channel satellite file already loaded into sat_; the job asks for
// channel 4 so that step succeeds, and the mask entry is left as an environment reference for the
// imagery step to resolve.
class ImageryDescription : public DescriptorTest {
protected:
    void SetUp() override
    {
        DescriptorTest::SetUp();
        // Channel ids 4 and 5 at map indices 8 and 9.
        write_text("MSG02.INF", satellite_file({"1 3 0.0 15748.0 0.0 1.0", "2 4 0.0 12345.0 0.0 1.0",
                                           "3 6 0.17 2568.8 3.4 0.995", "4 8 0.08 930.7 0.63 0.998",
                                           "5 9 0.11 836.4 0.40 0.999"},
                                          "$HESK_T_MASK"));
        ASSERT_EQ(load_sat(job_for(dir_slash(), {4}), sat_).status, -999) << log();
    }
    // The loaded satellite description shared by each test's imagery step.
    SatelliteInfo sat_;
};

TEST_F(ImageryDescription, ChannelsAreIndexedByPositionIdAndMapIndex)
{
    // EnvVar gives HESK_T_MASK a value for this scope; the imagery step resolves the satellite
    // file's "$HESK_T_MASK" through it, so the mask file becomes "masks/lsm.dat".
    EnvVar mask("HESK_T_MASK", "masks/lsm.dat");
    JobDescriptor job = job_for(dir_slash(), {4, 5});
    // A format name longer than 20 characters is kept to its first 20, "AVHRR_LEVEL1B_WITH_A".
    job.ImgFormat = "AVHRR_LEVEL1B_WITH_A_LONG_NAME";
    job.Sea_Only = true;
    job.Bias_For_Cloud = false;
    ImageData img;
    ASSERT_EQ(load_img(job, sat_, img).status, -999) << log();
    EXPECT_EQ(img.DataPath, dir_slash());
    EXPECT_EQ(img.Format, "AVHRR_LEVEL1B_WITH_A");
    EXPECT_EQ(img.Dir, "img/");
    EXPECT_EQ(img.File, "AREA0001");
    EXPECT_EQ(img.LandSeaMaskFile, "masks/lsm.dat");
    EXPECT_EQ(img.Size.line, 3712);
    EXPECT_EQ(img.Size.elem, 3713);
    EXPECT_EQ(img.Start.line, 11);
    EXPECT_EQ(img.Npts.elem, 200);
    EXPECT_EQ(img.NChan, 2);
    EXPECT_EQ(img.ChanID(1), 4);
    EXPECT_EQ(img.ChanID(2), 5);
    EXPECT_EQ(img.ChanMap(1), 8);
    EXPECT_EQ(img.ChanMap(2), 9);
    // Positions past NChan up to 30 keep -32768 in both the id and the map arrays.
    for (int k = 3; k <= 30; ++k) {
        EXPECT_EQ(img.ChanID(k), -32768);
        EXPECT_EQ(img.ChanMap(k), -32768);
    }
    // NEdT is indexed by channel id, while CWN and the Planck terms are indexed by map index: id 4
    // gives NEdT(4) 0.08, map index 8 gives CWN(8) 930.7; entries for channels not asked for stay
    // 0.
    EXPECT_FLOAT_EQ(img.NEdT(4), 0.08f);
    EXPECT_FLOAT_EQ(img.NEdT(5), 0.11f);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(img.NEdT(i), 0.0f);
    EXPECT_FLOAT_EQ(img.CWN(8), 930.7f);
    EXPECT_FLOAT_EQ(img.CWN(9), 836.4f);
    EXPECT_FLOAT_EQ(img.Planck_Offset(8), 0.63f);
    EXPECT_FLOAT_EQ(img.Planck_Slope(9), 0.999f);
    EXPECT_EQ(img.CWN(4), 0.0f);
    EXPECT_TRUE(img.Sea_Only);
    EXPECT_FALSE(img.NonConst_Prior);
    EXPECT_FALSE(img.Bias_For_Cloud);
    EXPECT_NE(log().find("\n       Input Data File - AREA0001\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("non-constant"), std::string::npos);
}

TEST_F(ImageryDescription, PositiveNEdTOverridesReplaceTheSatelliteValue)
{
    EnvVar mask("HESK_T_MASK", "lsm.dat");
    // Pairs of (override, expected): only a positive override replaces the satellite's 0.08; 0 and
    // -1 leave it in place.
    const std::vector<std::pair<float, float>> cases = {{0.15f, 0.15f}, {0.0f, 0.08f}, {-1.0f, 0.08f}};
    for (const auto& [given, expected] : cases) {
        JobDescriptor job = job_for(dir_slash(), {4});
        // Mod_NEdT is indexed by position in the job, and position 1 holds id 4, so the override
        // lands at NEdT(4).
        job.Mod_NEdT(1) = given;
        ImageData img;
        ASSERT_EQ(load_img(job, sat_, img).status, -999) << log();
        EXPECT_FLOAT_EQ(img.NEdT(4), expected) << given;
    }
}

TEST_F(ImageryDescription, MaskReferenceAndChannelIdsAreChecked)
{
    {
        EnvVar mask("HESK_T_MASK", nullptr);
        ImageData img;
        EXPECT_EQ(load_img(job_for(dir_slash(), {4}), sat_, img).status, hesk::kExitCritical);
        // This message names routine and module without the padding the satellite file's messages
        // carry.
        EXPECT_NE(log().find("CRITICAL : LandSeaMaskFile environment variable HESK_T_MASK not defined\n"
                             "  ROUTINE - Load_Imagery_Info\n   MODULE - VOND/VOND_Initialize\n"),
                  std::string::npos)
            << log();
    }
    EnvVar mask("HESK_T_MASK", "lsm.dat");
    // 0 and 6 fall just outside 1 to 5, the satellite file's channel count.
    for (int id : {0, 6}) {
        clear_log();
        ImageData img;
        JobDescriptor job = job_for(dir_slash(), {4, id});
        EXPECT_EQ(load_img(job, sat_, img).status, hesk::kExitCritical);
        EXPECT_NE(log().find("ChanID(2) outside 1 to 5 in " + job.File + ": " + std::to_string(id)), std::string::npos)
            << log();
    }
    // A satellite file that lists channel 2 twice leaves channel 3 without a map index.
    write_text("MSG02.INF", satellite_file({"1 8 0.1 1 0 1", "2 9 0.1 1 0 1", "2 9 0.1 1 0 1"}));
    SatelliteInfo sat;
    // The satellite step accepts the repeated line; only the imagery step, asked for id 3, checks
    // its map index and finds 0.
    ASSERT_EQ(load_sat(job_for(dir_slash(), {3}), sat).status, -999);
    clear_log();
    ImageData img;
    EXPECT_EQ(load_img(job_for(dir_slash(), {3}), sat, img).status, hesk::kExitCritical);
    EXPECT_NE(log().find("ChanMap(3) outside 1 to 30 in " + path("MSG02.INF") + ": 0"), std::string::npos) << log();
}

TEST_F(ImageryDescription, NonConstantPriorIsAnnounced)
{
    EnvVar mask("HESK_T_MASK", "lsm.dat");
    JobDescriptor job = job_for(dir_slash(), {4});
    job.NonConst_Prior = true;
    ImageData img;
    ASSERT_EQ(load_img(job, sat_, img).status, -999);
    EXPECT_TRUE(img.NonConst_Prior);
    // The log line appears only when the job sets NonConst_Prior; the first imagery test checks
    // that it is absent otherwise.
    EXPECT_NE(log().find("\n     Using non-constant Cloudy Prior\n"), std::string::npos) << log();
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
