// Runs the processor as a user would: job file name on standard input, log on
// standard output, exit status to the caller.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VOND/VOND_Main_Top.hpp"
#include "common/HeskPartialFiles.hpp"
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

namespace {

// A file as a later look must find it when nothing touched it: same inode (not replaced),
// same modification time (not rewritten) and same bytes.
struct FileState {
    std::uintmax_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const FileState&) const = default;
};

// Every file under dir (the run's standard input aside).
std::map<std::string, FileState> states_of(const fs::path& dir)
{
    std::map<std::string, FileState> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == "stdin.txt") continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        files[fs::relative(e.path(), dir).string()] = {
            st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, hesk_test::read_bytes(e.path())};
    }
    return files;
}

fs::perms mode(unsigned bits) { return static_cast<fs::perms>(bits); }

// The words that run the program as a user other than root (with HOME, where the runtime
// keeps its session, made in home), for tests that need a directory closed to the run:
// none is closed to root. Empty for a test that does not run as root; nullopt when root
// cannot change user here. The test directory is opened to that user, its output
// directory made writable for it and home given to it.
std::optional<std::string> other_user_for(const fs::path& dir)
{
    if (::geteuid() != 0) return std::string();
    const std::string words = "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME='" + (dir / "home").string() + "' ";
    if (sample_job::capture(words + "true 2>/dev/null").status != 0) return std::nullopt;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "out");
    fs::permissions(dir, mode(0755));
    // The home is the user's own: the runtime does not keep its session in a home that
    // other users may write.
    if (::lchown((dir / "home").c_str(), 65534, 65534) != 0) return std::nullopt;
    fs::permissions(dir / "out", mode(0777));
    return words;
}

RunResult run_as(const fs::path& dir, const std::string& words, const std::string& input)
{
    hesk_test::write_text(dir / "stdin.txt", input);
    return sample_job::capture("cd '" + dir.string() + "' && " + words + "'" + HESK_PROGRAM + "' < stdin.txt 2>/dev/null");
}

// dir mounted read-only on itself for the life of the object, where this process may
// mount (as root); mounted() says whether it is.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const fs::path& dir) : dir_(dir)
    {
        if (::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        bound_ = true;
        mounted_ = ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount()
    {
        if (bound_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path dir_;
    bool bound_ = false;
    bool mounted_ = false;
};

constexpr const char* kRefused = " CRITICAL : Radiance bias history directory ";

}  // namespace

// The bias history is appended after the products: a history directory that could not
// take it stops the run at set-up, once the output directory exists (the sample keeps
// its history there) and before the image is loaded or anything is removed. An earlier
// run's products under this run's names stay as they were, and the run writes nothing,
// in its directories or elsewhere (a blank directory would put the history in the root
// directory).
class HistoryDirectory : public MainProgram {
protected:
    void SetUp() override
    {
        MainProgram::SetUp();
        sample_job::make_scene(dir_, kSceneSize);
        write_job_of(dir_, "'out/'", "NETCDF+DUMP");
        ASSERT_EQ(run_program(dir_, "demo.job\n").status, 0);  // the earlier run
        ASSERT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc.DUMP"));
    }

    // The job with history directory line history run by words (the program as another
    // user); its stop must be the message, with every file as it was.
    void expect_stop_keeping_every_file(const std::string& history, const std::string& message,
                                        const std::string& words = "")
    {
        write_job_of(dir_, "'out/'", "NETCDF+DUMP", history);
        const auto before = states_of(dir_);
        const RunResult r = run_as(dir_, words, "demo.job\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Removed "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Load Thermal Imagery"), std::string::npos) << r.out;
        EXPECT_TRUE(states_of(dir_) == before);
    }
};

TEST_F(HistoryDirectory, MissingOrBlankStopsBeforeAnythingIsRemoved)
{
    expect_stop_keeping_every_file("'hist'", std::string(kRefused) +
                                                 "hist/ cannot hold the history: No such file or directory\n");
    const bool in_root_before = fs::exists("/DEMO_BIAS.00");
    expect_stop_keeping_every_file("''", std::string(kRefused) +
                                             "is blank: write '.' for the current directory\n");
    EXPECT_EQ(fs::exists("/DEMO_BIAS.00"), in_root_before);
}

// A directory on a read-only file system (a read-only mount, as root), or one closed to
// the run with no history file in it that the run may write (as a user other than root).
TEST_F(HistoryDirectory, ReadOnlyOrClosedToTheRunStopsBeforeAnythingIsRemoved)
{
    fs::create_directory(dir_ / "hist");
    int cases = 0;
    if (::geteuid() == 0) {
        const ReadOnlyMount ro(dir_ / "hist");
        if (ro.mounted()) {
            SCOPED_TRACE("read-only mount");
            expect_stop_keeping_every_file("'hist'", std::string(kRefused) +
                                                         "hist/ cannot hold the history: Read-only file system\n");
            ++cases;
        }
    }
    if (const auto words = other_user_for(dir_)) {
        SCOPED_TRACE("closed to the run");
        hesk_test::write_text(dir_ / "hist/DEMO_BIAS.00", "");  // a history the run may only read
        fs::permissions(dir_ / "hist/DEMO_BIAS.00", mode(0444));
        fs::permissions(dir_ / "hist", mode(0555));
        expect_stop_keeping_every_file("'hist'",
                                       std::string(kRefused) +
                                           "hist/ cannot hold the history: Permission denied, and none of its history "
                                           "files DEMO_BIAS.<hh>, DEMO_BIAS.<hh>.averaged or DEMO_BIAS.<hh>.mean_diff "
                                           "is writable\n",
                                       *words);
        fs::permissions(dir_ / "hist", mode(0755));
        ++cases;
    }
    if (cases == 0) GTEST_SKIP() << "needs a read-only mount (as root) or a user other than root (setpriv)";
}

// A history its owner prepared for others, in a directory closed to the run, whose files
// the run may write: the run finishes and adds its image to each file.
TEST_F(HistoryDirectory, SharedHistoryClosedToTheRunGrowsByOneImage)
{
    const auto words = other_user_for(dir_);
    if (!words) GTEST_SKIP() << "needs a user other than root (setpriv)";
    const char* files[] = {"DEMO_BIAS.00", "DEMO_BIAS.00.averaged", "DEMO_BIAS.00.mean_diff"};
    fs::create_directory(dir_ / "hist");
    for (const char* f : files) {
        fs::copy_file(dir_ / "out" / f, dir_ / "hist" / f);  // the earlier run's image
        fs::permissions(dir_ / "hist" / f, mode(0666));
    }
    fs::permissions(dir_ / "hist", mode(0555));
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const char* f : files) before[f] = hesk_test::read_bytes(dir_ / "hist" / f);

    write_job_of(dir_, "'out/'", "NETCDF+DUMP", "'hist'");
    const RunResult r = run_as(dir_, *words, "demo.job\n");
    fs::permissions(dir_ / "hist", mode(0755));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const auto& old = before[f];
        const auto now = hesk_test::read_bytes(dir_ / "hist" / f);
        ASSERT_GT(now.size(), old.size());
        EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));  // appended, nothing rewritten
        if (std::string(f).ends_with(".mean_diff")) {
            // One image: its time, its channel count (3) and a line per channel.
            EXPECT_EQ(hesk_test::lines_of(std::string(now.begin() + static_cast<std::ptrdiff_t>(old.size()), now.end())).size(),
                      5u);
        } else {
            // One image: its two blocks carry the image's date and hour, like the earlier run's.
            ASSERT_GE(now.size(), 2 * old.size());
            EXPECT_TRUE(std::equal(old.begin(), old.begin() + 20, now.begin() + static_cast<std::ptrdiff_t>(old.size())));
            EXPECT_EQ(hesk_test::at<std::int32_t>(now, old.size() + 32), 1);
        }
    }
}

namespace {

// A process id that names no process: a child that has ended and been collected.
long ended_process()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The temporary name a writer of this host and PID namespace with process id pid gives
// the sample's land/sea mask file, within the test directory.
std::string mask_temporary(long pid)
{
    return "data/MSG02_LANDSEA.DAT.tmp" + hesk::partial::host_label() + "." +
           std::to_string(hesk::partial::namespace_inode("pid")) + "." + std::to_string(pid) + "_0";
}

}  // namespace

// A run killed while it wrote the land/sea mask leaves its temporary in the data
// directory: a later run removes it at set-up and names it in its log, whether it writes
// the mask (the first run on the directory) or reads it (every later one). A temporary
// whose writer still runs stays.
TEST_F(MainProgram, DeadRunsTemporaryInTheDataDirectoryIsRemovedAtSetUp)
{
    sample_job::make_scene(dir_, kSceneSize);
    write_job_of(dir_, "'out/'", "NETCDF");
    const std::string live = mask_temporary(::getpid());
    hesk_test::write_text(dir_ / live, "x");
    for (const bool mask_made : {false, true}) {
        SCOPED_TRACE(mask_made ? "the mask read" : "the mask written");
        ASSERT_EQ(fs::exists(dir_ / "data/MSG02_LANDSEA.DAT"), mask_made);
        const std::string dead = mask_temporary(ended_process());
        hesk_test::write_text(dir_ / dead, "x");
        const RunResult r = run_program(dir_, "demo.job\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("  Removed " + dead + ", the unfinished file of a run that no longer exists\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(dir_ / dead));
        EXPECT_TRUE(fs::exists(dir_ / live));
    }
}

// A data directory the run may not write (a read-only mount as root, else closed by its
// mode) is a working set-up: the temporary it cannot remove stays, and the run finishes.
TEST_F(MainProgram, ReadOnlyDataDirectoryStaysAWorkingSetUp)
{
    sample_job::make_scene(dir_, kSceneSize);
    write_job_of(dir_, "'out/'", "NETCDF");
    ASSERT_EQ(run_program(dir_, "demo.job\n").status, 0);  // the mask is made
    const std::string dead = mask_temporary(ended_process());
    hesk_test::write_text(dir_ / dead, "x");
    std::optional<ReadOnlyMount> ro;
    if (::geteuid() == 0) {
        ro.emplace(dir_ / "data");
        if (!ro->mounted()) GTEST_SKIP() << "needs a read-only mount (as root) or a user other than root";
    } else {
        fs::permissions(dir_ / "data", mode(0555));
    }
    const RunResult r = run_program(dir_, "demo.job\n");
    if (!ro) fs::permissions(dir_ / "data", mode(0755));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("CRITICAL"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir_ / dead));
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
