// Runs the processor as a user would: job file name on standard input, log on
// standard output, exit status to the caller.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VOND/VOND_Main_Top.hpp"
#include "hesk_test_support.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

using sample_job::RunResult;
// Run the program in dir with the given standard input; stderr is discarded.
const auto run_program = sample_job::run;

using MainProgram = hesk_test::DirTest;

// The sample scene of these tests: small, without the high-resolution SST; the run is
// what they look at.
constexpr int kSceneSize = 20;

}  // namespace

TEST_F(MainProgram, MissingJobFileIsReportedAndTheRunFails)
{
    const RunResult r = run_program(dir_, "  nosuch.job other words\n");
    const auto l = hesk_test::lines_of(r.out);
    ASSERT_GE(l.size(), 11u);
    EXPECT_EQ(l[0], std::string(60, '*'));
    EXPECT_EQ(l[1].rfind("VOND HESK Version ", 0), 0u);
    EXPECT_EQ(l[2].rfind("VOND HESK Compiled: ", 0), 0u);
    EXPECT_EQ(l[3], std::string(60, '*'));
    // The name read is echoed after the prompt, so the log says which job ran.
    EXPECT_EQ(l[4], "Job Input File  : nosuch.job");
    EXPECT_EQ(l[5], " " + std::string(56, '*'));
    EXPECT_EQ(l[6], "");
    EXPECT_EQ(l[7], "   ERROR - Unable to locate input file ./nosuch.job");
    EXPECT_EQ(l[8], "           Job Stopped");
    EXPECT_EQ(l[9], "");
    EXPECT_EQ(l[10], " " + std::string(56, '*'));
    EXPECT_EQ(l.size(), 11u);
    // Nothing was processed: the scheduler must see a failure.
    EXPECT_EQ(r.status, 1);
}

TEST_F(MainProgram, QuotedNameMayHoldBlanks)
{
    const RunResult r = run_program(dir_, "'no such.job'\n");
    EXPECT_NE(r.out.find("Unable to locate input file ./no such.job\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

TEST_F(MainProgram, EmptyStandardInputStopsWithStatusTwo)
{
    const RunResult r = run_program(dir_, "\n\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.find("Processing Started"), std::string::npos);
}

TEST_F(MainProgram, SampleJobRunsToItsProducts)
{
    // The bundled job on a small scene of its own: every stage is logged, the timing
    // report closes the run and the products are in the output directory.
    sample_job::make_scene(dir_, kSceneSize);
    sample_job::write_job(dir_ / "demo.job", kSceneSize, "", false);
    fs::create_directories(dir_ / "out");
    const RunResult r = run_program(dir_, "demo.job\n");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"   Processing Started: ", "     Load Job Descriptor", "     Load Satellite Information",
                             "         RTM Number  1", "     Read in cloud prior files", "    Loading AUX data from GRID5001",
                             "     Load Cloudy Sky PDF (Old) Look Up Tables", "   Process Imagery",
                             "   Output Product", "   Total Elapsed Time = "})
        EXPECT_NE(r.out.find(std::string("\n") + line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("CRITICAL"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc"));
    EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc.DUMP"));
}

TEST_F(MainProgram, MissingSatelliteFileIsCritical)
{
    const fs::path examples = fs::path(HESK_SOURCE_DIR) / "examples";
    fs::copy(examples / "demo.job", dir_ / "demo.job");
    fs::create_directories(dir_ / "data");
    const RunResult r = run_program(dir_, "demo.job\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("CRITICAL : "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MSG02.INF"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Total Elapsed Time"), std::string::npos);
}

TEST(JobName, FirstWordOfTheLineEndsAtABlankOrACommaNotAtASlash)
{
    const struct {
        const char* line;
        const char* name;  // nullptr: the line holds no name
        const char* path;
    } cases[] = {
        {"demo.job", "demo.job", "./demo.job"},
        {"  demo.job other words", "demo.job", "./demo.job"},
        {"\tdemo.job\r", "demo.job", "./demo.job"},            // a tab leads, CRLF line end
        {"demo.job,rest", "demo.job", "./demo.job"},
        {"examples/demo.job", "examples/demo.job", "./examples/demo.job"},
        {"./examples/demo.job", "./examples/demo.job", "././examples/demo.job"},
        {"../jobs/a.job", "../jobs/a.job", "./../jobs/a.job"},
        {"/abs/dir/a.job, x", "/abs/dir/a.job", "/abs/dir/a.job"},  // absolute: as it stands
        {"'my jobs/a b.job' x", "my jobs/a b.job", "./my jobs/a b.job"},
        {"\"/abs/a,b.job\"", "/abs/a,b.job", "/abs/a,b.job"},
        {"'it''s.job'", "it's.job", "./it's.job"},
        {"'unclosed name  ", "unclosed name", "./unclosed name"},
        {"", nullptr, nullptr},
        {"   \t ", nullptr, nullptr},
        {",demo.job", nullptr, nullptr},
        {"''", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto name = VOND_Main_Top::job_name_of_line(c.line);
        if (!c.name) {
            EXPECT_FALSE(name.has_value());
            continue;
        }
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.name);
        EXPECT_EQ(VOND_Main_Top::job_file_path(*name), c.path);
    }
    // Lines without a name are passed over; at the end of the input there is none.
    std::istringstream in("\n  \n'a b.job'\nnext.job\n");
    EXPECT_EQ(VOND_Main_Top::read_job_name(in), "a b.job");
    EXPECT_EQ(VOND_Main_Top::read_job_name(in), "next.job");
    EXPECT_EQ(VOND_Main_Top::read_job_name(in), std::nullopt);
}

TEST_F(MainProgram, JobGivenByPathFromAnotherDirectoryIsFoundAndNamed)
{
    // From the repository root: the job file lies in examples/, its directories are
    // relative to where the program runs (here the data and out folders of dir_).
    fs::create_directories(dir_ / "examples");
    sample_job::make_scene(dir_, kSceneSize);
    sample_job::write_job(dir_ / "examples" / "demo.job", kSceneSize, "", false);
    for (const std::string& input : {std::string("examples/demo.job\n"), (dir_ / "examples/demo.job").string() + "\n"}) {
        SCOPED_TRACE(input);
        const RunResult r = run_program(dir_, input);
        EXPECT_NE(r.out.find("Job Input File  : " + input), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Unable to locate"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n   Total Elapsed Time = "), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
    }
    // A name that does not exist is named in the message.
    const RunResult r = run_program(dir_, "examples/none.job\n");
    EXPECT_NE(r.out.find("Unable to locate input file ./examples/none.job\n"), std::string::npos) << r.out;
}

TEST_F(MainProgram, FreshCloneSampleJobCreatesItsOutputDirectory)
{
    // The output directory "out/" of the sample job is not in the repository.
    sample_job::make_scene(dir_, kSceneSize);
    sample_job::write_job(dir_ / "demo.job", kSceneSize, "", false);
    ASSERT_FALSE(fs::exists(dir_ / "out"));
    const RunResult r = run_program(dir_, "demo.job\n");
    EXPECT_NE(r.out.find("  Created output directory out/"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc"));
}

// The output format field holds 20 characters: IMAGO+L2P+NETCDF+DUMP (21) is read as
// IMAGO+L2P+NETCDF+DUM, so the run writes the AREA product, the L2P files and the netCDF
// product, and no DUMP file (DUM is no form); it finishes, and its log says which
// characters of which job file were not seen.
TEST_F(MainProgram, OutputFormatPastItsFieldRunsAsTheFieldSaysAndWarns)
{
    sample_job::make_scene(dir_, kSceneSize);
    sample_job::write_job(dir_ / "demo.job", kSceneSize, "IMAGO+L2P+NETCDF+DUMP", false);
    fs::create_directories(dir_ / "l2p/netcdf_input");
    hesk_test::write_text(dir_ / "stdin.txt", "demo.job\n");
    const RunResult r = sample_job::capture("cd '" + dir_.string() + "' && L2P_DIR=l2p '" + HESK_PROGRAM +
                                            "' < stdin.txt 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n WARNING  : Output format of job file ./demo.job: only its first 20 characters are "
                         "read; not seen: P\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc"));
    EXPECT_FALSE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc.DUMP"));
    EXPECT_TRUE(fs::exists(dir_ / "data/AREA0012"));
    for (const char* suffix : {"header", "nav", "data"})
        EXPECT_TRUE(fs::exists(dir_ / "l2p/netcdf_input" / (std::string("L2P.0012.") + suffix))) << suffix;
}

namespace {

// The sample job for the scene of dir with its output directory, output format and,
// when given, bias history directory replaced.
void write_job_of(const fs::path& dir, const std::string& output_dir, const std::string& format,
                  const std::string& history_dir = "")
{
    sample_job::write_job(dir / "demo.job", kSceneSize, "", false);
    std::string job = hesk_test::read_text(dir / "demo.job");
    sample_job::replace_job_value(job, "output directory", output_dir);
    sample_job::replace_job_value(job, "output format", format);
    if (!history_dir.empty()) sample_job::replace_job_value(job, "bias history directory", history_dir);
    hesk_test::write_text(dir / "demo.job", job);
}

// Every file under dir with its contents (the run's standard input aside).
std::map<std::string, std::vector<std::uint8_t>> contents_of(const fs::path& dir)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "stdin.txt")
            files[fs::relative(e.path(), dir).string()] = hesk_test::read_bytes(e.path());
    return files;
}

}  // namespace

// With the output directory holding the image, a form that takes the image's name would
// write over the image (and the set-up removal of an earlier run's products would delete
// it first): the run stops at set-up, naming both, with every file as it was.
TEST_F(MainProgram, ProductUnderTheImagesNameInTheImageDirectoryStopsWithEveryFileKept)
{
    sample_job::make_scene(dir_, kSceneSize);
    fs::create_directory_symlink("data", dir_ / "data_link");
    const struct {
        const char* output_dir;
        const char* format;
        const char* product;  // the name the message gives the product
    } cases[] = {
        {"'data/'", "REBIN", "data/AREA0001"},
        {"'data/'", "NOBIAS", "data/AREA0001"},
        {"'data/'", "''", "data/AREA0001"},
        {"'./data'", "REBIN=5", "./data/AREA0001"},
        {"'./data'", "NOBIAS", "./data/AREA0001"},
        {"'./data'", "''", "./data/AREA0001"},
        {"'data_link/'", "REBIN", "data_link/AREA0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output_dir) + " " + c.format);
        write_job_of(dir_, c.output_dir, c.format);
        const auto before = contents_of(dir_);
        const RunResult r = run_program(dir_, "demo.job\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(" CRITICAL : Product file " + std::string(c.product) +
                             " is the image data/AREA0001 that the run reads: the output directory must not hold "
                             "the image when a product takes the image's name\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Removed "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Load Thermal Imagery"), std::string::npos) << r.out;
        EXPECT_TRUE(contents_of(dir_) == before);  // the image byte for byte, nothing added or removed
    }
}

// A format whose products do not take the image's name goes on with the output
// directory holding the image: IMAGO alone writes nothing there under any name (the
// usual set-up of such runs), NETCDF+DUMP adds its suffixes.
TEST_F(MainProgram, ProductsBesideTheImageUnderOtherNamesFinish)
{
    sample_job::make_scene(dir_, kSceneSize);
    fs::create_directory(dir_ / "out");  // the job's bias history directory
    const auto image = hesk_test::read_bytes(dir_ / "data/AREA0001");
    for (const auto& [output_dir, format] : {std::pair{"'data/'", "IMAGO"}, std::pair{"'./data'", "NETCDF+DUMP"}}) {
        SCOPED_TRACE(format);
        write_job_of(dir_, output_dir, format);
        const RunResult r = run_program(dir_, "demo.job\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("CRITICAL"), std::string::npos) << r.out;
        EXPECT_TRUE(hesk_test::read_bytes(dir_ / "data/AREA0001") == image);
    }
    EXPECT_TRUE(fs::exists(dir_ / "data/AREA0012"));
    EXPECT_TRUE(fs::exists(dir_ / "data/AREA0001.BAYES_PRD.nc.DUMP"));
}

// The bias history is appended after the products: a history directory that is missing
// stops the run at set-up, before the image is loaded, naming the directory.
TEST_F(MainProgram, MissingBiasHistoryDirectoryStopsAtSetUp)
{
    sample_job::make_scene(dir_, kSceneSize);
    write_job_of(dir_, "'out/'", "NETCDF+DUMP", "'hist'");
    const RunResult r = run_program(dir_, "demo.job\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(" CRITICAL : Radiance bias history directory hist/ cannot hold the history: No such file or "
                         "directory\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Load Thermal Imagery"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

// A misspelt form is not written, as the field says, and the log names its letters.
TEST_F(MainProgram, MisspeltOutputFormIsNamedInAWarning)
{
    sample_job::make_scene(dir_, kSceneSize);
    for (const auto& [format, unread] : {std::pair{"NETCFD", "NETCFD"}, std::pair{"NETCDF+DUMB", "DUMB"}}) {
        SCOPED_TRACE(format);
        write_job_of(dir_, "'out/'", format);
        const RunResult r = run_program(dir_, "demo.job\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\n WARNING  : Output format of job file ./demo.job: these characters are part of no "
                             "form and are not read: " +
                             std::string(unread) + "\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001"));  // NETCFD: the standard file under the image's name
    EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc"));
    EXPECT_FALSE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc.DUMP"));
}

}  // namespace HESK_TEST_FILE
