// The job descriptor file of a run: its layout, '$' references, optional trailing
// items, whole-line items, status-tested lines and the refusal of bad values.
#include <functional>

#include <unistd.h>

#include "VOND/VOND_Initialize.hpp"
#include "test_descriptor_fixtures.hpp"

namespace descriptor_test {

namespace HESK_TEST_FILE {
namespace {

using JobDescriptorFile = DescriptorTest;

// load_job_descriptor reads the file named by job.File, which job_from sets. Stops are returned as
// an Outcome.
Outcome load(JobDescriptor& job)
{
    return run([&] { VOND_Initialize::load_job_descriptor(job); });
}

TEST_F(JobDescriptorFile, ReadsEveryItemOfAFullJob)
{
    JobFile jf(dir_slash());
    // A model line holds name, id, option and solar switch. Switch 1 logs the built-in solar
    // scattering line.
    jf.models = {"SRT 1 2 1"};
    jf.method = "PHYSICAL-SMOOTH";
    // Day flags 0, -1, 2 and night flags 1, 1, -1: -1 selects like 1, 2 does not.
    jf.physical = {"0 1", "-1 1", "2 -1", "2", "7 10"};
    jf.tail = {"T", "'tp'", "dump.txt", "200", "100", "T", "3", "T", "F", "T", "F"};
    JobDescriptor job = job_from(jf);
    ASSERT_EQ(load(job).status, -999) << log();

    EXPECT_EQ(job.HeskDataPath, dir_slash());
    // A slash is appended to 'out' here and to 'tp' below. The environment cases show ImgDataDir
    // and FCMDataDir left as given.
    EXPECT_EQ(job.OutputPath, "out/");
    EXPECT_EQ(job.SatName, "MSG");
    EXPECT_EQ(job.SatNumber, 2);
    EXPECT_EQ(job.ImgFormat, "IMAGO");
    EXPECT_EQ(job.ImgDataDir, "img/");
    EXPECT_EQ(job.ImgDataFile, "AREA0001");
    EXPECT_EQ(job.OutFormat, "NETCDF");
    ASSERT_EQ(job.NChan, 3);
    EXPECT_EQ(job.ChanID(1), 4);
    EXPECT_EQ(job.ChanID(3), 10);
    EXPECT_EQ(job.Mod_NEdT(2), 0.0f);
    EXPECT_EQ(job.Start.line, 1);
    EXPECT_EQ(job.Npts.line, 200);
    EXPECT_EQ(job.Npts.elem, 300);
    EXPECT_EQ(job.ModelName, "NWP");
    EXPECT_EQ(job.FCMDataDir, "fc/");
    EXPECT_EQ(job.FCMDataFile, "GRID5001");
    EXPECT_EQ(job.N2D, 3);
    EXPECT_EQ(job.Fields_2D(3), 3);
    EXPECT_EQ(job.CovFile, "COV.ASC");
    EXPECT_EQ(job.N3D, 2);
    EXPECT_EQ(job.Fields_3D(2), 2);
    EXPECT_EQ(job.NAbs, 2);
    EXPECT_EQ(job.Abs_ID(2), 2);
    EXPECT_EQ(job.Abs_Units(1), 20);
    EXPECT_EQ(job.NRTM, 1);
    EXPECT_EQ(job.RTM_Name(1), "SRT");
    EXPECT_EQ(job.RTM_ID(1), 1);
    EXPECT_EQ(job.RTM_Option(1), 2);
    EXPECT_EQ(job.RTM_Solar(1), 1);
    // A spectral line is three selection columns and then the channel's model index: "0 1 1 1" is
    // channel 1 with day 0, twilight 1, night 1 and Chan_RTM 1.
    EXPECT_EQ(job.Spec_Select(1, 1), 0);
    EXPECT_EQ(job.Spec_Select(1, 2), 1);
    EXPECT_EQ(job.Chan_RTM(3), 1);
    EXPECT_EQ(job.Text_Select(2, 3), 1);
    EXPECT_EQ(job.Text_Select(3, 3), 0);
    // An error line is the error, then an optional bias. Only channel 2 gives a bias, so channel
    // 3's bias is 0 and only channel 2's bias is logged.
    EXPECT_FLOAT_EQ(job.RTM_BT_Error(1), 0.3f);
    EXPECT_FLOAT_EQ(job.RTM_BT_Error(2), 0.2f);
    EXPECT_FLOAT_EQ(job.RTM_BT_Bias(2), 0.1f);
    EXPECT_EQ(job.RTM_BT_Bias(3), 0.0f);
    EXPECT_EQ(job.Method, "PHYSICAL-SMOOTH");
    // Day flags 0, -1, 2 select only channel 2. Night flags 1, 1, -1 select all three channels.
    // The two state ids follow the count line.
    ASSERT_EQ(job.NDay_Chan, 1);
    EXPECT_EQ(job.Day_Chan(1), 2);
    ASSERT_EQ(job.NNight_Chan, 3);
    EXPECT_EQ(job.Night_Chan(3), 3);
    ASSERT_EQ(job.NStates, 2);
    EXPECT_EQ(job.States(1), 7);
    EXPECT_EQ(job.States(2), 10);
    EXPECT_TRUE(job.Test_Point);
    EXPECT_EQ(job.TestDir, "tp/");
    EXPECT_EQ(job.TestFile, "dump.txt");
    EXPECT_EQ(job.Test_Loc.elem, 200);
    EXPECT_EQ(job.Test_Loc.line, 100);
    EXPECT_TRUE(job.Use_Classes);
    EXPECT_EQ(job.NClasses, 3);
    EXPECT_TRUE(job.Sea_Only);
    EXPECT_FALSE(job.NonConst_Prior);
    EXPECT_TRUE(job.HighRes_SST);
    EXPECT_FALSE(job.Bias_Correct);
    EXPECT_TRUE(job.Bias_For_Cloud);

    const std::string out = log();
    EXPECT_NE(out.find(" Load Job Descriptor\n"), std::string::npos);
    EXPECT_NE(out.find("\n       Using built-in Solar scattering for RTM No  1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n     RTM Bias for channel  2 = 0.1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("RTM Bias for channel  1"), std::string::npos);
    // The location is logged element first, then line.
    EXPECT_NE(out.find("\n Test point location is (elem/line) :  200 100\n"), std::string::npos) << out;
}

// A '$' item takes the value of the environment variable it names; an unset or blank
// variable (or, for a number, one that does not parse) stops the run with the item's message.
TEST_F(JobDescriptorFile, EnvironmentReferencesResolveOrStop)
{
    using Put = std::function<void(JobFile&, const std::string&)>;
    using Got = std::function<std::string(const JobDescriptor&)>;
    // put writes the reference into one item of the file, and got reads the resolved item back as
    // text. Numeric items must also reject a value that does not parse.
    struct Case {
        const char* item;
        Put put;
        const char* value;
        Got got;
        const char* expected;
        const char* message;
        bool numeric;
    };
    const std::string ref = "$HESK_T_REF";
    // HeskDataPath gains a slash, while OutputPath keeps its single one. In ImgDataDir the quoted
    // text before the '$' is dropped, and the comma in the value is kept.
    const std::vector<Case> cases = {
        {"HeskDataPath", [](JobFile& j, const std::string& r) { j.head[0] = r; }, "/data/sst",
         [](const JobDescriptor& j) { return j.HeskDataPath; }, "/data/sst/",
         "HeskDataPath environment variable HESK_T_REF not defined", false},
        {"OutputPath", [](JobFile& j, const std::string& r) { j.head[1] = r; }, "/prod/out/",
         [](const JobDescriptor& j) { return j.OutputPath; }, "/prod/out/",
         "OutputPath environment variable HESK_T_REF not defined", false},
        {"ImgDataDir", [](JobFile& j, const std::string& r) { j.head[5] = "'text before " + r + "'"; },
         "/img, with comma", [](const JobDescriptor& j) { return j.ImgDataDir; }, "/img, with comma",
         "ImgDataDir environment variable HESK_T_REF not defined", false},
        {"ImgDataFile", [](JobFile& j, const std::string& r) { j.head[6] = r; }, "AREA0002",
         [](const JobDescriptor& j) { return j.ImgDataFile; }, "AREA0002",
         "ImgDataFile environment variable HESK_T_REF not defined", false},
        {"FCMDataDir", [](JobFile& j, const std::string& r) { j.model[2] = r; }, "/fc",
         [](const JobDescriptor& j) { return j.FCMDataDir; }, "/fc",
         "FCMDataDir environment variable HESK_T_REF not defined", false},
        {"FCMDataFile", [](JobFile& j, const std::string& r) { j.model[3] = r; }, "GRID0001",
         [](const JobDescriptor& j) { return j.FCMDataFile; }, "GRID0001",
         "FCMDataFile environment variable HESK_T_REF not defined", false},
        {"Mod_NEdT", [](JobFile& j, const std::string& r) { j.nedt[1] = r; }, "0.25",
         [](const JobDescriptor& j) { return std::to_string(j.Mod_NEdT(2)); }, "0.250000",
         "Cannot parse JOB%Mod_NEdT from environment variable HESK_T_REF not defined", true},
        {"Npts%line", [](JobFile& j, const std::string& r) { j.segment[2] = r; }, "150",
         [](const JobDescriptor& j) { return std::to_string(j.Npts.line); }, "150",
         "Cannot parse JOB%Npts%line from environment variable HESK_T_REF not defined", true},
        {"Npts%elem", [](JobFile& j, const std::string& r) { j.segment[3] = r; }, "7",
         [](const JobDescriptor& j) { return std::to_string(j.Npts.elem); }, "7",
         "Cannot parse JOB%Npts%elem from environment variable HESK_T_REF not defined", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        JobFile jf(dir_slash());
        c.put(jf, ref);
        {
            // The scope unsets the variable before the bad values are tried.
            EnvVar var("HESK_T_REF", c.value);
            JobDescriptor job = job_from(jf);
            ASSERT_EQ(load(job).status, -999) << log();
            EXPECT_EQ(c.got(job), c.expected);
        }
        // Unset, empty and all-blank values each stop the run critically. The numeric items also
        // stop on "abc".
        std::vector<const char*> bad = {nullptr, "", "   "};
        if (c.numeric) bad.push_back("abc");
        for (const char* value : bad) {
            EnvVar var("HESK_T_REF", value);
            clear_log();
            JobDescriptor job = job_from(jf);
            // A null value is printed as "unset" so that the failing case can be told apart.
            EXPECT_EQ(load(job).status, hesk::kExitCritical) << (value ? value : "unset");
            EXPECT_NE(log().find(std::string("CRITICAL : ") + c.message), std::string::npos) << log();
        }
    }
}

TEST_F(JobDescriptorFile, OptionalTrailingItemsTakeTheirDefaults)
{
    struct Case {
        std::vector<std::string> tail;
        int classes;
        bool use_classes, sea, prior, highres, bias, for_cloud;
    };
    // The defaults are 2 classes, every switch false, and Bias_For_Cloud true. With the classes
    // line F, no class count is read.
    const std::vector<Case> cases = {
        // The file ends after the test-point switch.
        {{"F"}, 2, false, false, false, false, false, true},
        // A classes line F followed by T: the T is the sea-only switch.
        {{"F", "F", "T"}, 2, false, true, false, false, false, true},
        {{"F", "T", "4", "F", "T", "T", "F", "F"}, 4, true, false, true, true, false, false},
        // A classes line that is not a logical gives 2 classes; the next line is read next.
        {{"F", "7", "T"}, 2, false, true, false, false, false, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        JobFile jf(dir_slash());
        jf.tail = c.tail;
        JobDescriptor job = job_from(jf);
        // Both are preset to values no case expects, so the results show that the loader writes
        // them.
        job.NClasses = -1;
        job.Bias_For_Cloud = false;
        ASSERT_EQ(load(job).status, -999) << log();
        EXPECT_EQ(job.NClasses, c.classes);
        EXPECT_EQ(job.Use_Classes, c.use_classes);
        EXPECT_EQ(job.Sea_Only, c.sea);
        EXPECT_EQ(job.NonConst_Prior, c.prior);
        EXPECT_EQ(job.HighRes_SST, c.highres);
        EXPECT_EQ(job.Bias_Correct, c.bias);
        EXPECT_EQ(job.Bias_For_Cloud, c.for_cloud);
    }
}

// The job file named on standard input may be a pipe, as a shell's "<(cat demo.job)"
// names it (/dev/fd/63): it is read as a file is, to its end, where a descriptor named
// so would be refused.
TEST_F(JobDescriptorFile, JobReadFromAPipeNamedByItsDescriptor)
{
    JobFile jf(dir_slash());
    // The tail with 4 classes makes the read go on to the last lines held in the pipe.
    jf.tail = {"F", "T", "4", "F", "T", "T", "F", "F"};
    const std::string text = jf.str();
    // The whole text is written and the write end closed before loading, so the reader reaches end
    // of file rather than waiting.
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_LT(text.size(), 65536u);  // the pipe holds it whole
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    JobDescriptor job;
    // The path names the read end of the pipe through its descriptor number.
    job.File = "/dev/fd/" + std::to_string(fds[0]);
    job.NClasses = -1;
    EXPECT_EQ(load(job).status, -999) << log();
    ::close(fds[0]);
    EXPECT_EQ(job.SatName, "MSG");
    EXPECT_EQ(job.NClasses, 4);
    EXPECT_TRUE(job.HighRes_SST);
}

TEST_F(JobDescriptorFile, ModelLinesTakeAnOptionalSolarSwitch)
{
    struct Case {
        const char* line;
        const char* name;
        int id, option, solar;
        bool solar_line;
    };
    // The second model line varies. A solar switch is set only for "1" after id 1 (or id 7 with
    // the quoted name). Id 6, a missing switch, a word or 2 leave it 0. Words after the switch are
    // ignored.
    const std::vector<Case> cases = {
        {"AVHRR 1 0 1", "AVHRR", 1, 0, 1, true},
        {"AVHRR 6 0 1", "AVHRR", 6, 0, 0, false},
        {"AVHRR 1 0", "AVHRR", 1, 0, 0, false},
        {"'SRT A' 7 2 1 trailing words", "SRT A", 7, 2, 1, true},
        {"AVHRR 1 0 x", "AVHRR", 1, 0, 0, false},
        {"AVHRR 1 0 2", "AVHRR", 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        JobFile jf(dir_slash());
        jf.models = {"OTHER 3 0", c.line};
        clear_log();
        JobDescriptor job = job_from(jf);
        ASSERT_EQ(load(job).status, -999) << log();
        EXPECT_EQ(job.RTM_Name(2), c.name);
        EXPECT_EQ(job.RTM_ID(2), c.id);
        EXPECT_EQ(job.RTM_Option(2), c.option);
        EXPECT_EQ(job.RTM_Solar(2), c.solar);
        EXPECT_EQ(log().find("Using built-in Solar scattering for RTM No  2") != std::string::npos, c.solar_line);
        // The first line, "OTHER 3 0", has no switch, so model 1 is never logged.
        EXPECT_EQ(log().find("RTM No  1"), std::string::npos);
    }
    JobFile jf(dir_slash());
    // A word in place of the model id is unreadable, and the stop text names the first model line.
    jf.models = {"AVHRR x 0"};
    JobDescriptor job = job_from(jf);
    const Outcome o = load(job);
    EXPECT_EQ(o.status, hesk::kExitUnreadable);
    EXPECT_NE(o.text.find("RTM model line(1)"), std::string::npos) << o.text;
}

TEST_F(JobDescriptorFile, ErrorLinesTakeAnOptionalBias)
{
    struct Case {
        const char* line;
        float error, bias;
        bool bias_line;
    };
    // A bias that is not a number leaves the bias at 0 with no log line. A comma may separate the
    // two values, and exponents are read.
    const std::vector<Case> cases = {
        {"0.3 0.1", 0.3f, 0.1f, true},
        {"0.3", 0.3f, 0.0f, false},
        {"0.3 abc", 0.3f, 0.0f, false},
        {"-1.5e-1, -2.5", -0.15f, -2.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        JobFile jf(dir_slash());
        jf.errors = {"0.2", "0.2", c.line};
        clear_log();
        JobDescriptor job = job_from(jf);
        // The preset 9 shows that the loader resets the bias to 0 when none is given.
        job.RTM_BT_Bias(3) = 9.0f;
        ASSERT_EQ(load(job).status, -999) << log();
        EXPECT_FLOAT_EQ(job.RTM_BT_Error(3), c.error);
        EXPECT_FLOAT_EQ(job.RTM_BT_Bias(3), c.bias);
        EXPECT_EQ(log().find("RTM Bias for channel  3 =") != std::string::npos, c.bias_line);
    }
}

// Each unreadable or out-of-range item stops the run: lines read without a status test
// with exit status 2 and a text naming the item; tested lines and range checks with a
// critical message.
TEST_F(JobDescriptorFile, BadItemsStopTheRun)
{
    using Edit = std::function<void(JobFile&)>;
    struct Case {
        const char* label;
        Edit edit;
        int status;
        const char* expected;  // in the stop text (status 2) or in the log (status 1)
    };
    const int kCrit = hesk::kExitCritical, kRead = hesk::kExitUnreadable;
    // Each case edits one item of the default file. The counts replace the section sizes where a
    // section is kept.
    const std::vector<Case> cases = {
        {"word for the satellite number", [](JobFile& j) { j.head[3] = "two"; }, kRead, "SatNumber"},
        {"satellite number above 99", [](JobFile& j) { j.head[3] = "100"; }, kCrit, "SatNumber outside 0 to 99"},
        {"channel count 31", [](JobFile& j) { j.nchan = "31"; }, kCrit, "NChan outside 1 to 30 in "},
        {"channel count 0", [](JobFile& j) { j.nchan = "0"; }, kCrit, ": 0"},
        {"word for a channel id", [](JobFile& j) { j.chan_ids[1] = "IR108"; }, kRead, "ChanID(2)"},
        {"NEdT word", [](JobFile& j) { j.nedt[0] = "abc"; }, kCrit, "Cannot parse NeDT from JOB%Mod_NEdT"},
        {"segment word", [](JobFile& j) { j.segment[2] = "x"; }, kCrit, "Cannot parse number from JOB%Npts%line"},
        {"segment elements word", [](JobFile& j) { j.segment[3] = "1.5"; }, kCrit,
         "Cannot parse number from JOB%Npts%elem"},
        {"2-D field count 32", [](JobFile& j) { j.n2d = "32"; }, kCrit, "N2D outside 0 to 31"},
        {"word for a field slot", [](JobFile& j) { j.fields_2d[1] = "abc"; }, kRead, "Fields_2D(2)"},
        {"3-D field count -1", [](JobFile& j) { j.n3d = "-1"; }, kCrit, "N3D outside 0 to 31"},
        {"absorber count 11", [](JobFile& j) { j.nabs = "11"; }, kCrit, "NAbs outside 0 to 10"},
        {"model count 8", [](JobFile& j) { j.nrtm = "8"; }, kCrit, "NRTM outside 0 to 7"},
        {"selection value 2", [](JobFile& j) { j.spectral[1] = "1 2 1 1"; }, kCrit, "Spec_Select(2) outside 0 to 1"},
        {"textural selection -1", [](JobFile& j) { j.text[2] = "0 0 -1"; }, kCrit, "Text_Select(3) outside 0 to 1"},
        {"short selection line at the end", [](JobFile& j) { j.text = {"0 0 0", "1 1 1", "0 0"}; j.errors.clear();
             // The third textural line lacks its third value and nothing follows, so the read of
             // Text_Select(3) runs off the end.
             j.method.clear(); j.tail.clear(); }, kRead, "Text_Select(3)"},
        {"error line without a number", [](JobFile& j) { j.errors[0] = "abc"; }, kCrit, "Cannot parse bias in RTM BT"},
        {"physical flags", [](JobFile& j) { j.method = "PHYSICAL"; j.physical = {"0 1", "1 x"}; }, kCrit,
         "Error reading day/night physical channel selection"},
        {"physical state count", [](JobFile& j) { j.method = "PHYSICAL"; j.physical = {"0 1", "1 1", "1 1", "T"}; },
         kCrit, "Error reading physical number of states"},
        {"physical state count 31",
         [](JobFile& j) { j.method = "PHYSICAL"; j.physical = {"0 1", "1 1", "1 1", "31"}; }, kCrit,
         "NStates outside 0 to 30"},
        {"physical states short",
         [](JobFile& j) { j.method = "PHYSICAL"; j.physical = {"0 1", "1 1", "1 1", "3", "7 10"}; j.tail.clear(); },
         kCrit, "Error reading physical states"},
        {"test-point switch", [](JobFile& j) { j.tail = {"X"}; }, kCrit, "Error test point flag"},
        {"test-point file missing", [](JobFile& j) { j.tail = {"T", "'tp/'"}; }, kRead, "TestFile"},
        {"classes number missing", [](JobFile& j) { j.tail = {"F", "T"}; }, kCrit,
         "Premature end of JOB file : Classes"},
        {"file truncated after the channel ids", [](JobFile& j) { j.nedt.clear(); j.segment.clear(); j.model.clear();
             j.fields_2d.clear(); j.cov.clear(); j.fields_3d.clear(); j.absorbers.clear(); j.models.clear();
             j.spectral.clear(); j.text.clear(); j.errors.clear(); j.method.clear(); j.tail.clear();
             // The empty counts and cov still write blank lines, so the file holds nothing
             // readable after the ids and the first NEdT read fails.
             j.n2d = j.n3d = j.nabs = j.nrtm = ""; }, kRead, "Mod_NEdT(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JobFile jf(dir_slash());
        c.edit(jf);
        clear_log();
        JobDescriptor job = job_from(jf);
        const Outcome o = load(job);
        EXPECT_EQ(o.status, c.status);
        if (c.status == kRead) {
            EXPECT_NE(o.text.find(c.expected), std::string::npos) << o.text;
            // An unreadable stop's text also names the job file.
            EXPECT_NE(o.text.find(job.File), std::string::npos) << o.text;
        } else {
            EXPECT_NE(log().find(std::string("CRITICAL : ")), std::string::npos) << log();
            EXPECT_NE(log().find(c.expected), std::string::npos) << log();
        }
    }

    // A missing job file, and a name that leaves only the directory (an unquoted '/' ends it).
    for (const std::string& file : {path("absent.job"), dir_slash()}) {
        // dir_slash() names the test directory itself, which cannot be opened as a job file.
        clear_log();
        JobDescriptor job;
        job.File = file;
        EXPECT_EQ(load(job).status, kCrit) << file;
        // The message names the file.
        EXPECT_NE(log().find("CRITICAL : Cannot open JOB Input file " + file + "\n  ROUTINE - Load_Job_Descriptor\n"),
                  std::string::npos)
            << log();
    }
}

TEST_F(JobDescriptorFile, ListsAtTheirLimitsAreRead)
{
    // Every list is filled to the top of the range refused in BadItemsStopTheRun: 30 channels, 31
    // fields of each kind, 10 absorbers, 7 models and 30 states.
    JobFile jf(dir_slash());
    jf.chan_ids.clear();
    jf.nedt.clear();
    jf.spectral.clear();
    jf.text.clear();
    jf.errors.clear();
    jf.physical.clear();
    for (int k = 1; k <= 30; ++k) {
        jf.chan_ids.push_back(std::to_string(k));
        jf.nedt.push_back("0.0");
        jf.spectral.push_back("1 1 1 1");
        jf.text.push_back("0 0 0");
        jf.errors.push_back("0.2");
        // There is one day/night flag pair per channel; the state count and the states line follow
        // the loop.
        jf.physical.push_back("1 1");
    }
    jf.fields_2d.clear();
    jf.fields_3d.clear();
    for (int k = 1; k <= 31; ++k) {
        jf.fields_2d.push_back(std::to_string(k));
        // The 3-D slots are written in reverse, so Fields_3D(31) reads 1.
        jf.fields_3d.push_back(std::to_string(32 - k));
    }
    jf.absorbers.clear();
    for (int k = 1; k <= 10; ++k) jf.absorbers.push_back(std::to_string(k) + " " + std::to_string(k + 100));
    jf.models.clear();
    // The model lines have no solar switch, and ids 1 to 7 are used.
    for (int k = 1; k <= 7; ++k) jf.models.push_back("M" + std::to_string(k) + " " + std::to_string(k) + " 0");
    jf.method = "PHYSICAL";
    jf.physical.push_back("30");
    std::string states;
    for (int k = 1; k <= 30; ++k) states += std::to_string(k) + " ";
    jf.physical.push_back(states);
    JobDescriptor job = job_from(jf);
    ASSERT_EQ(load(job).status, -999) << log();
    EXPECT_EQ(job.NChan, 30);
    EXPECT_EQ(job.ChanID(30), 30);
    EXPECT_EQ(job.Spec_Select(30, 3), 1);
    EXPECT_EQ(job.N2D, 31);
    EXPECT_EQ(job.Fields_2D(31), 31);
    EXPECT_EQ(job.Fields_3D(31), 1);
    EXPECT_EQ(job.NAbs, 10);
    EXPECT_EQ(job.Abs_Units(10), 110);
    EXPECT_EQ(job.NRTM, 7);
    EXPECT_EQ(job.RTM_Name(7), "M7");
    EXPECT_EQ(job.NDay_Chan, 30);
    EXPECT_EQ(job.NStates, 30);
    EXPECT_EQ(job.States(30), 30);
}

// An unquoted path is cut at its first slash: an item left without a value keeps its
// previous (blank or zero) value, and a warning names it.
TEST_F(JobDescriptorFile, ItemsLeftWithoutAValueAreReported)
{
    JobFile jf(dir_slash());
    jf.head[0] = "/data/sst";
    jf.segment[0] = "/ first line";
    JobDescriptor job = job_from(jf);
    job.Start.line = 5;  // the value the item keeps (a first line must be at least 1)
    ASSERT_EQ(load(job).status, -999) << log();
    EXPECT_EQ(job.HeskDataPath, "");
    EXPECT_EQ(job.Start.line, 5);
    EXPECT_NE(log().find("WARNING  : Line 1 of " + job.File + " gives no value for HeskDataPath"), std::string::npos)
        << log();
    EXPECT_NE(log().find("gives no value for Start%line"), std::string::npos) << log();
    // Only the items cut short are affected; the next item is read as usual.
    EXPECT_EQ(job.OutputPath, "out/");
}

TEST_F(JobDescriptorFile, RadianceBiasItems)
{
    // Test point, classes, sea only, cloud prior, high-resolution SST, bias correction.
    const std::vector<std::string> head = {"F", "F", "F", "F", "F", "T"};
    auto tail = [&](std::vector<std::string> rest) {
        std::vector<std::string> t(head);
        t.insert(t.end(), rest.begin(), rest.end());
        return t;
    };
    {
        JobFile jf(dir_slash());
        // The bias items are directory, file, time step, days to average and clear threshold, then
        // one algorithm line per channel. "1 2" gives two algorithms with Single 0, "3" gives a
        // single one, and "4, 5" is two algorithms separated by a comma. The final F sets
        // Bias_For_Cloud.
        jf.tail = tail({"'hist dir'", "bias.dat", "6.7", "10", "0.9", "1 2", "3", "4, 5", "F"});
        JobDescriptor job = job_from(jf);
        ASSERT_EQ(load(job).status, -999) << log();
        EXPECT_TRUE(job.Bias_Correct);
        EXPECT_EQ(job.BIAS_CORRECT_DIR, "hist dir");
        EXPECT_EQ(job.BIAS_CORRECT_FILE, "bias.dat");
        EXPECT_FLOAT_EQ(job.BIAS_TIME_STEP, 6.7f);
        EXPECT_EQ(job.BIAS_NO_DAYS_AVERAGE, 10);
        EXPECT_FLOAT_EQ(job.Bias_Clear_Threshold, 0.9f);
        EXPECT_EQ(job.Bias_Single(1), 0);
        EXPECT_EQ(job.Bias_Algo1(1), 1);
        EXPECT_EQ(job.Bias_Algo2(1), 2);
        EXPECT_EQ(job.Bias_Single(2), 1);
        EXPECT_EQ(job.Bias_Algo1(2), 3);
        EXPECT_EQ(job.Bias_Single(3), 0);
        EXPECT_EQ(job.Bias_Algo2(3), 5);
        EXPECT_FALSE(job.Bias_For_Cloud);
    }
    {
        EnvVar var("HESK_T_BIAS", "/bias/history");
        JobFile jf(dir_slash());
        // No cloud-bias line follows, so Bias_For_Cloud keeps its default of true.
        jf.tail = tail({"$HESK_T_BIAS", "bias.dat", "6", "10", "0.9", "1", "1", "1"});
        JobDescriptor job = job_from(jf);
        ASSERT_EQ(load(job).status, -999) << log();
        EXPECT_EQ(job.BIAS_CORRECT_DIR, "/bias/history");
        EXPECT_TRUE(job.Bias_For_Cloud);
    }
    struct Case {
        std::vector<std::string> rest;
        int status;
        const char* expected;
    };
    // The cases are: an unset '$' directory, a file ending at the directory, a word for the time
    // step, a logical for the days, a missing threshold (the only unreadable stop), a file ending
    // after channel 1's algorithm line, and a word on channel 2's line.
    const std::vector<Case> cases = {
        {{"$HESK_T_BIAS_UNSET", "b", "6", "10", "0.9", "1", "1", "1"}, hesk::kExitCritical,
         "ERROR: BIAS_CORRECT_DIR environment variable HESK_T_BIAS_UNSET not defined"},
        {{}, hesk::kExitCritical, "Reading BIAS_CORRECT_DIR"},
        {{"'d'", "b", "six", "10"}, hesk::kExitCritical, "Reading BIAS_TIME_STEP"},
        {{"'d'", "b", "6", "T"}, hesk::kExitCritical, "Reading BIAS_NO_DAYS_AVERAGE"},
        {{"'d'", "b", "6", "10"}, hesk::kExitUnreadable, "Bias_Clear_Threshold"},
        {{"'d'", "b", "6", "10", "0.9", "1 2"}, hesk::kExitCritical, "Reading rad bias algo definition"},
        {{"'d'", "b", "6", "10", "0.9", "1 2", "x", "1"}, hesk::kExitCritical,
         "Reading rad bias algo definition (single)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Unsetting guards the first case against a variable left in the environment.
        EnvVar unset("HESK_T_BIAS_UNSET", nullptr);
        JobFile jf(dir_slash());
        jf.tail = tail(c.rest);
        clear_log();
        JobDescriptor job = job_from(jf);
        const Outcome o = load(job);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE((c.status == hesk::kExitUnreadable ? o.text : log()).find(c.expected), std::string::npos)
            << o.text << log();
    }
}

// set_job_file joins the directory and name with one slash and drops trailing blanks. With no
// directory or an empty one, the name is used alone. Name is the file name up to its last dot, and
// blank without a dot. The result is 0 for an existing file and -1 otherwise.
TEST(JobFilePath, JoinsDirectoryAndNameAndKeepsTheJobName)
{
    struct Case {
        const char* name;
        std::optional<const char*> dir;
        const char* file;
        const char* job_name;
    };
    const std::vector<Case> cases = {
        {"job.dat", "/work", "/work/job.dat", "job"},
        {"job.dat", "/work/", "/work/job.dat", "job"},
        {"job.dat  ", "/work  ", "/work/job.dat", "job"},
        {"job.dat", std::nullopt, "job.dat", "job"},
        {"job.dat", "", "job.dat", "job"},
        {"a.b.c", "d", "d/a.b.c", "a.b"},
        {"nodot", "d", "d/nodot", ""},
    };
    for (const auto& c : cases) {
        JobDescriptor job;
        // The overload without a directory is tried only where dir is unset.
        const std::int32_t r = c.dir ? VOND_Initialize::set_job_file(job, c.name, std::string_view(*c.dir))
                                     : VOND_Initialize::set_job_file(job, c.name);
        EXPECT_EQ(job.File, c.file);
        EXPECT_EQ(job.Name, c.job_name);
        EXPECT_EQ(r, -1);
    }
    // A real directory is needed to see the 0 returned for an existing file; it is removed at the
    // end.
    const auto dir = hesk_test::make_test_dir();
    hesk_test::write_text(dir / "present.job", "x\n");
    JobDescriptor job;
    EXPECT_EQ(VOND_Initialize::set_job_file(job, "present.job", dir.string()), 0);
    EXPECT_EQ(job.File, (dir / "present.job").string());
    EXPECT_EQ(VOND_Initialize::set_job_file(job, "absent.job", dir.string()), -1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace HESK_TEST_FILE

}  // namespace descriptor_test
