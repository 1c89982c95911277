// Runs that do not finish, on damaged copies of a small sample scene: each ends with a
// failure status and says why on its streams, leaves no file under a final name that is
// not complete and adds nothing to the radiance-bias history; a file short only where the
// job does not read still runs to its products. The program runs as a session (its
// supervisor and work process) in a child of the test, with test hooks placing a stop
// or a signal at a chosen point of the run; the real program is killed outright and its
// supervisor alone, and the next run reclaims what the kill left.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "VOND/VOND_Main_Top.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskPartialFiles.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_append.hpp"
#include "hesk_test_process.hpp"
#include "hesk_test_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/iminit.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

using hesk_test::someone_waits_for;

namespace fs = std::filesystem;

namespace {

constexpr int kScene = 8;  // lines and elements of the scene
const char* const kImage = "data/AREA0001";
const char* const kNetcdf = "out/AREA0001.BAYES_PRD.nc";

using sample_job::collect;
using sample_job::Ended;

// The session's surroundings of a run in dir: its own HOME (where the session lives),
// lock directory and no inherited session.
void session_environment(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir / "home", ec);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("IMLOCKDIR", (dir / "lock").c_str(), 1);
    ::unsetenv("IMENV_POSUC");
    ::unsetenv("IMENV_NEGUC");
    ::unsetenv("L2P_DIR");
}

bool redirect_streams(const fs::path& dir)
{
    return ::chdir(dir.c_str()) == 0 && std::freopen("stdin.txt", "r", stdin) &&
           std::freopen("stdout.txt", "w", stdout) && std::freopen("stderr.txt", "w", stderr);
}

// The job demo.job of dir run as the program runs it (Immain: session, work process,
// supervisor) with run_main(hooks) as the work, in a child of the test; environment runs
// in the child first, on its fresh process record. start_job gives the child's id,
// run_job waits for it.
pid_t start_job(const fs::path& dir, const VOND_Main_Top::RunHooks& hooks, const std::function<void()>& environment)
{
    hesk_test::write_text(dir / "stdin.txt", "demo.job\n");
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 97;
        session_environment(dir);
        ImProcess::reset_process_state();
        if (environment) environment();
        if (redirect_streams(dir)) {
            char name[] = "vond_hesk";
            char* argv[] = {name, nullptr};
            status = iminit::Immain(1, argv, [&] { return VOND_Main_Top::run_main(hooks); });
        }
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return pid;
}

Ended run_job(const fs::path& dir, const VOND_Main_Top::RunHooks& hooks, const std::function<void()>& environment)
{
    return collect(dir, start_job(dir, hooks, environment));
}

pid_t start_program(const fs::path& dir, const std::function<void()>& launcher);

// The program itself on demo.job of dir (start_program), stopped with its process group
// when it has not ended within limit_s seconds (status -1).
Ended run_program_within(const fs::path& dir, const std::function<void()>& launcher, int limit_s)
{
    const pid_t pid = start_program(dir, launcher);
    int st = 0;
    pid_t r = 0;
    for (int waited = 0; waited < limit_s * 100 && (r = ::waitpid(pid, &st, WNOHANG)) == 0; ++waited) ::usleep(10000);
    Ended e;
    if (r == pid) {
        e.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    } else {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    e.out = hesk_test::read_text(dir / "stdout.txt");
    e.err = hesk_test::read_text(dir / "stderr.txt");
    return e;
}

// The program itself on demo.job of dir, in a process group of its own; its pid.
// launcher, when given, runs in the child just before the program is started, as a
// launcher's own settings would.
pid_t start_program(const fs::path& dir, const std::function<void()>& launcher = {});
pid_t start_program(const fs::path& dir, const std::function<void()>& launcher)
{
    hesk_test::write_text(dir / "stdin.txt", "demo.job\n");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        session_environment(dir);
        ::setpgid(0, 0);
        if (launcher) launcher();
        if (redirect_streams(dir)) ::execl(HESK_PROGRAM, "vond_hesk", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Every file under dir (the run's streams, session and locks aside) with its size.
std::map<std::string, std::uintmax_t> files_of(const fs::path& dir)
{
    std::map<std::string, std::uintmax_t> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        if (rel == "home" || rel == "lock") {
            it.disable_recursion_pending();
            continue;
        }
        if (rel.rfind("std", 0) == 0 || !it->is_regular_file()) continue;
        files[rel] = it->file_size();
    }
    return files;
}

// The radiance-bias files of the job's output directory with their sizes: three, of
// the image's hour or (with a time step of -1) of every hour.
std::map<std::string, std::uintmax_t> history_of(const fs::path& dir)
{
    std::map<std::string, std::uintmax_t> history;
    for (const auto& [name, size] : files_of(dir))
        if (name.rfind("out/DEMO_BIAS", 0) == 0) history[name] = size;
    return history;
}

// The netCDF product's temporary in out/ and the id of the process writing it; 0 when
// there is none.
long netcdf_writer(const fs::path& dir, std::string* name = nullptr)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "out", ec)) {
        const std::string n = e.path().filename().string();
        const auto owner = hesk::partial::temporary_owner(n);
        if (!owner || n.rfind("AREA0001.BAYES_PRD.nc.tmp", 0) != 0) continue;
        if (name != nullptr) *name = "out/" + n;
        return owner->pid;
    }
    return 0;
}

bool segment_exists(int id)
{
    struct shmid_ds ds {};
    return ::shmctl(id, IPC_STAT, &ds) == 0;
}

// Byte k (from 0, least significant first) of word n (from 1) of an AREA file's
// directory, in the file's byte order (word 2 holds 4).
std::size_t byte_of_word(const std::vector<std::uint8_t>& b, int n, int k)
{
    const bool big = b[4] == 0;
    return 4u * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(big ? 3 - k : k);
}

std::uint32_t area_word(const std::vector<std::uint8_t>& b, int n)
{
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(b[byte_of_word(b, n, k)]) << (8 * k);
    return w;
}

void set_area_word(std::vector<std::uint8_t>& b, int n, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k) b[byte_of_word(b, n, k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Bytes of one line of the image's data block and where the block starts.
struct Lines {
    std::uintmax_t first = 0;
    std::uintmax_t bytes = 0;
};

Lines lines_of_area(const std::vector<std::uint8_t>& b)
{
    return {area_word(b, 34), area_word(b, 15) + static_cast<std::uintmax_t>(area_word(b, 10)) * area_word(b, 11) *
                                                     area_word(b, 14)};
}

void cut(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

// Changes of one input of the scene, for the table's prepare.
using Change = std::function<void(const fs::path&)>;

// The job's lines whose comments hold the tails given, their values replaced.
Change job_values(std::vector<std::pair<std::string, std::string>> values)
{
    return [values](const fs::path& d) {
        std::string job = hesk_test::read_text(d / "demo.job");
        for (const auto& [tail, value] : values) sample_job::replace_job_value(job, tail, value);
        hesk_test::write_text(d / "demo.job", job);
    };
}

Change job_value(const std::string& tail, const std::string& value) { return job_values({{tail, value}}); }

// Word n of the image's directory set to value.
Change area_value(int n, std::uint32_t value)
{
    return [n, value](const fs::path& d) {
        std::vector<std::uint8_t> b = hesk_test::read_bytes(d / kImage);
        set_area_word(b, n, value);
        hesk_test::write_values(d / kImage, b);
    };
}

// The scene's background covariance, its sizes, states and matrix (one band: the states
// 7, SST, and 10, water vapour, in the scene's file) replaced by those given.
Change covariance(const std::string& body)
{
    return [body](const fs::path& d) {
        const fs::path f = d / "data/BKG_COV_MSG.ASC";
        std::string text = hesk_test::read_text(f);
        const std::size_t p = text.find("2 1 2\n7 1 1\n10 1 2\n");
        ASSERT_NE(p, std::string::npos);
        text.replace(p, std::string::npos, body);
        hesk_test::write_text(f, text);
    };
}

// The scene's two states with the variances given.
Change variances(const std::string& sst, const std::string& wv)
{
    return covariance("2 1 2\n7 1 1\n10 1 2\n1 -90.0 90.0\n" + sst + " 0.0\n0.0 " + wv + "\n");
}

// The scene's two states with the two lines of their matrix given.
Change matrix(const std::string& first, const std::string& second)
{
    return covariance("2 1 2\n7 1 1\n10 1 2\n1 -90.0 90.0\n" + first + "\n" + second + "\n");
}

// The sample made a regression job (method ATSR: SST = 2.5 T11 - 1.5 T12): no physical
// channel flags, state count or states, and the regression's coefficients in its data
// directory.
void regression_job(const fs::path& d)
{
    std::string job = hesk_test::read_text(d / "demo.job");
    sample_job::replace_job_value(job, "retrieval method", "ATSR");
    const std::size_t from = job.find('\n', job.find("retrieval method")) + 1;
    const std::size_t to = job.find('\n', job.find("states: sea-surface")) + 1;
    ASSERT_LT(from, to);
    job.erase(from, to - from);
    hesk_test::write_text(d / "demo.job", job);
    hesk_test::write_text(d / "data/SST_REG_COEFF.ASC", "ATSR\n4\n1\n0.0 -1.5 2.5 0.0\n");
}

// A FIFO at made, which nobody writes. So that a run waiting there fails instead of
// hanging, a writer opens the FIFO at the name opened (made, or the name it is moved to)
// once two minutes have passed (without waiting: with no reader it gives up) and closes
// it at once: a run still waiting then reads an empty file and stops otherwise than its
// row expects.
void fifo_with_late_writer(const fs::path& made, const fs::path& opened)
{
    ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0);
    {
        const fs::path& f = opened;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::fork() != 0) ::_exit(0);  // the writer is nobody's child to collect
            // Nor does it keep the test's output open: whoever reads that output would wait
            // for the writer's two minutes to end.
            ::close_range(0, ~0U, 0);
            ::sleep(120);
            const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            ::_exit(0);
        }
        ::waitpid(pid, nullptr, 0);
    }
}

// A FIFO at an input's name (relative to the job's folder), which nobody writes
// (fifo_with_late_writer).
Change fifo_at(const std::string& name)
{
    return [name](const fs::path& d) {
        const fs::path f = d / name;
        fs::remove(f);
        fifo_with_late_writer(f, f);
    };
}

Change fifo_at_covariance() { return fifo_at("data/BKG_COV_MSG.ASC"); }

// The land mask read from its netCDF file (no mask cache), and a FIFO nobody writes made
// beside it (fifo_with_late_writer), which fifo_over_checked_mask puts at the mask's name.
const char* const kMask = "data/NAVO-lsmask-world8-var.dist5.5.nc";
const char* const kMaskFifo = "data/mask.fifo";
void mask_fifo_beside(const fs::path& d)
{
    fs::remove(d / "data/MSG02_LANDSEA.DAT");
    fifo_with_late_writer(d / kMaskFifo, d / kMask);
}

// As another process could, with the folder watched: the FIFO put at the mask's name once
// the run has opened and checked the mask (the run's folder is the current one).
void fifo_over_checked_mask(const std::string& path)
{
    if (path == kMask) (void)::rename(kMaskFifo, kMask);
}

// The gain (the fifth 17-character field) of band 9's record in the image's MSG
// calibration block ("MSGT", then 104 characters a band) set to 0.
void zero_gain_of_band_9(const fs::path& d)
{
    std::vector<std::uint8_t> b = hesk_test::read_bytes(d / kImage);
    const std::size_t block = area_word(b, 63);
    ASSERT_EQ(std::string(b.begin() + static_cast<long>(block), b.begin() + static_cast<long>(block) + 4), "MSGT");
    const std::string zero = " 0.0000000000E+00";
    std::copy(zero.begin(), zero.end(), b.begin() + static_cast<long>(block + 4 + 104 * 8 + 4 * 17));
    hesk_test::write_values(d / kImage, b);
}

// ---- the table ----

struct StopCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;  // damages the copy of the scene
    std::function<void()> environment;             // in the run's process
    const char* format;  // output format of the job; nullptr keeps the sample's (NETCDF+DUMP)
    const char* stage;   // where the hook acts: "NETCDF", "IMAGO", "BIAS"; nullptr nowhere
    int signal;          // sent to the supervisor there (0: the run stops with a status there)
    int status;
    std::vector<std::string> out;  // pieces of the log
    std::vector<std::string> err;  // pieces of standard error
    // The program itself run (a fresh process, in which the netCDF library has not yet
    // started; environment runs just before it starts), stopped at a minute; finished,
    // its netCDF product must be the suite's first run's byte for byte (prepare then
    // removes the history, so that the run starts as that one did).
    bool program = false;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedRun : public hesk_test::DirTest, public ::testing::WithParamInterface<StopCase> {
public:
    // The scene, its job and a bias history of one earlier run, made once for the suite.
    static void SetUpTestSuite()
    {
        scene_ = sample_job::make_suite_scene("hesk_stopped_runs", kScene);
        const auto made = files_of(scene_);
        const Ended first = run_job(scene_, {}, {});
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        first_run_.clear();
        for (const auto& [name, size] : files_of(scene_))
            if (!made.count(name)) first_run_[name] = hesk_test::read_bytes(scene_ / name);
        for (const auto& e : fs::directory_iterator(scene_ / "out"))
            if (e.path().filename().string().rfind("DEMO_BIAS.", 0) != 0) fs::remove(e.path());
        ASSERT_EQ(history_of(scene_).size(), 3u);
        fs::remove_all(scene_ / "home");
    }
    static void TearDownTestSuite() { fs::remove_all(scene_); }

protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        fs::copy(scene_, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    void set_format(const char* format, const fs::path& dir = {})
    {
        const fs::path job_file = (dir.empty() ? dir_ : dir) / "demo.job";
        std::string job = hesk_test::read_text(job_file);
        const std::size_t p = job.find("NETCDF+DUMP");
        ASSERT_NE(p, std::string::npos);
        job.replace(p, 11, format);
        hesk_test::write_text(job_file, job);
    }

    static fs::path scene_;
    // The files the suite's first run made (its products, the mask cache, the history),
    // with their bytes.
    static std::map<std::string, std::vector<std::uint8_t>> first_run_;
};

fs::path StoppedRun::scene_;
std::map<std::string, std::vector<std::uint8_t>> StoppedRun::first_run_;

// The hook of a case: at its stage, a signal sent to the supervisor (which passes it on
// to this, the work process) or a stop. A stage reached with no product being written
// ends the run with 98, so a case cannot pass by stopping somewhere else.
VOND_Main_Top::RunHooks hooks_of(const StopCase& c)
{
    VOND_Main_Top::RunHooks hooks;
    if (c.stage == nullptr) return hooks;
    const std::string stage = c.stage;
    const int sig = c.signal;
    const auto act = [stage, sig](std::string_view where) {
        if (where != stage) return;
        if (sig == 0) hesk::stop_run(hesk::kExitCritical, "after the bias pass");
        const std::vector<std::string> partial = hesk::partial::recorded();
        const bool writing = std::any_of(partial.begin(), partial.end(), [&](const std::string& n) {
            return n.find(stage == "IMAGO" ? "AREA0012" : ".BAYES_PRD.nc.tmp") != std::string::npos;
        });
        if (!writing || !hesk_test::catches_signal(::getppid(), sig)) ::_exit(98);
        ::kill(::getppid(), sig);
        for (int i = 0; i < 600; ++i) ::usleep(100000);  // the signal passed on ends this process
        ::_exit(99);
    };
    hooks.product_write = act;
    hooks.after_bias_pass = [act] { act("BIAS"); };
    if (stage == "AREA_MADE") {
        // As another process could, with the folder watched: the first product area's
        // temporary, just made, renamed over by a link to the user's data/notes.
        hooks.area_made = [](std::string_view temp) {
            const std::string link = std::string(temp) + "_";
            if (::symlink("notes", link.c_str()) != 0 || ::rename(link.c_str(), std::string(temp).c_str()) != 0)
                ::_exit(96);
        };
    }
    return hooks;
}

// The rename hook of a case: as another process could, with the folder watched, the
// netCDF product's name taken at its rename: the temporary, checked, is put aside (as
// put_aside) and a link to the user's out/notes takes its name just before the rename.
void link_at_the_netcdf_rename(int folder, const char* temp, const char* final_name)
{
    if (std::string_view(final_name) != fs::path(kNetcdf).filename().string()) return;
    if (::renameat(folder, temp, folder, "put_aside") != 0 || ::symlinkat("notes", folder, temp) != 0) ::_exit(96);
}

}  // namespace

TEST_P(StoppedRun, FailsSaysWhyLeavesNoPartialFileAndNoHistory)
{
    const StopCase& c = GetParam();
    if (c.format != nullptr) set_format(c.format);
    if (c.prepare) c.prepare(dir_);
    const auto before = files_of(dir_);
    const auto history = history_of(dir_);

    const Ended r = c.program ? run_program_within(dir_, c.environment, 60) : run_job(dir_, hooks_of(c), c.environment);
    EXPECT_EQ(r.status, c.status) << r.out << "\n---\n" << r.err;
    for (const std::string& piece : c.out) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    for (const std::string& piece : c.err) EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;

    // A link put at a temporary's name (the AREA_MADE stage, or at the rename, which takes
    // it to the product's name) is left there by the run and its target keeps its bytes;
    // the link, and the product's file put aside at the rename, go before the files are
    // compared.
    for (const char* folder : {"data", "out"})
        for (const auto& e : fs::directory_iterator(dir_ / folder)) {
            if (e.path().filename() == "put_aside") {
                EXPECT_GT(e.file_size(), 1000u);
                fs::remove(e.path());
            }
            if (!e.is_symlink()) continue;
            EXPECT_EQ(fs::read_symlink(e.path()), "notes");
            EXPECT_EQ(hesk_test::read_text(dir_ / folder / "notes"), "the user's own notes\n");
            fs::remove(e.path());
        }
    // The FIFO put at the mask's name once it was checked (the MASK_CHECKED stage) is there
    // still, and the mask cache made from the file checked is the one the suite's first run
    // made; the mask goes back, and the cache goes, before the files are compared.
    if (c.stage != nullptr && std::string_view(c.stage) == "MASK_CHECKED") {
        EXPECT_TRUE(fs::is_fifo(dir_ / kMask));
        fs::remove(dir_ / kMask);
        fs::copy_file(scene_ / kMask, dir_ / kMask);
        const std::string cache = "data/MSG02_LANDSEA.DAT";
        EXPECT_TRUE(first_run_.count(cache) && hesk_test::read_bytes(dir_ / cache) == first_run_.at(cache));
        fs::remove(dir_ / cache);
    }
    const auto after = files_of(dir_);
    if (c.status != 0) {
        // Nothing new, nothing changed: no product, no temporary, no product area, and
        // the history as it was.
        EXPECT_EQ(after, before);
        EXPECT_EQ(history_of(dir_), history);
        EXPECT_EQ(r.out.find("Total Elapsed Time"), std::string::npos);
        return;
    }
    // A finished run: nothing on standard error, its two products complete, and the three
    // history files grow.
    EXPECT_EQ(r.err, "");
    const auto grown = history_of(dir_);
    std::map<std::string, std::uintmax_t> added;
    for (const auto& [name, size] : after)
        if (!before.count(name) && !grown.count(name)) added[name] = size;
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(added.count(kNetcdf));
    EXPECT_GT(added[std::string(kNetcdf) + ".DUMP"], 0u);
    int ncid = -1;
    ASSERT_EQ(nc_open((dir_ / kNetcdf).c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    int varid = -1;
    EXPECT_EQ(nc_inq_varid(ncid, "retrv_sst", &varid), NC_NOERR);
    nc_close(ncid);
    if (c.program) {
        EXPECT_TRUE(hesk_test::read_bytes(dir_ / kNetcdf) == first_run_.at(kNetcdf));
    }
    ASSERT_EQ(grown.size(), 3u);
    for (const auto& [name, size] : history) EXPECT_GT(grown.at(name), size) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, StoppedRun,
    ::testing::Values(
        StopCase{"ImageCutInsideTheSegment",
                 [](const fs::path& d) {
                     // Three whole lines and half of the fourth.
                     const Lines l = lines_of_area(hesk_test::read_bytes(d / kImage));
                     cut(d / kImage, l.first + 3 * l.bytes + l.bytes / 2);
                 },
                 {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Image file data/AREA0001 ends before the segment does: it holds 3 complete lines of "
                  "the segment's 8\n"},
                 {"STOP 1\n"}},
        StopCase{"ImageShortOnlyBeyondTheSegment",
                 [](const fs::path& d) {
                     // Two comment cards of 80 bytes after the lines, the second cut short.
                     const fs::path f = d / kImage;
                     std::vector<std::uint8_t> b = hesk_test::read_bytes(f);
                     set_area_word(b, 64, 2);
                     b.insert(b.end(), 160, ' ');
                     hesk_test::write_values(f, b);
                     cut(f, b.size() - 100);
                 },
                 {}, nullptr, nullptr, 0, 0, {"   Total Elapsed Time = "}, {}},
        StopCase{"ImageCutInsideItsHeader", [](const fs::path& d) { cut(d / kImage, 100); }, {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001 holds 100 bytes, less than the 256 of its "
                  "directory\n"},
                 {"STOP 1\n"}},
        StopCase{"EmptyImage", [](const fs::path& d) { cut(d / kImage, 0); }, {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001 holds 0 bytes"}, {"STOP 1\n"}},
        StopCase{"UnwritableOutputFolder",
                 [](const fs::path& d) {
                     // A directory nobody may create files in, whoever runs the test.
                     std::string job = hesk_test::read_text(d / "demo.job");
                     job.replace(job.find("'out/'"), 6, "'/proc/self/'");
                     hesk_test::write_text(d / "demo.job", job);
                 },
                 {}, nullptr, nullptr, 0, 1, {"/proc/self/AREA0001.BAYES_PRD.nc.tmp", "Stopped in "},
                 {"STOP STOPPED\n"}},
        StopCase{"NoL2PDirectoryVariable", {}, {}, "NETCDF+IMAGO+L2P", nullptr, 0, 1,
                 {"CRITICAL : L2P_DIR environment variable not defined\n  ROUTINE - Initialize_Product\n"},
                 {"STOP 1\n"}},
        StopCase{"NoNetcdfInputFolderForL2P", [](const fs::path& d) { fs::create_directory(d / "l2p"); },
                 [] { ::setenv("L2P_DIR", "l2p", 1); }, "NETCDF+IMAGO+L2P", nullptr, 0, 1,
                 {"CRITICAL : Cannot write L2P files to l2p/netcdf_input: No such file or directory\n"}, {"STOP 1\n"}},
        StopCase{"TerminatedWhileWritingTheNetcdfProduct", {}, {}, nullptr, "NETCDF", SIGTERM, 128 + SIGTERM,
                 {"run stopped by signal SIGTERM\n"}, {"run stopped by signal SIGTERM\n"}},
        StopCase{"InterruptedWhileWritingTheNetcdfProduct", {}, {}, nullptr, "NETCDF", SIGINT, 128 + SIGINT,
                 {"run stopped by signal SIGINT\n"}, {"run stopped by signal SIGINT\n"}},
        StopCase{"TerminatedWhileWritingTheAreaProduct", {}, {}, "NETCDF+IMAGO", "IMAGO", SIGTERM, 128 + SIGTERM,
                 {"run stopped by signal SIGTERM\n"}, {"run stopped by signal SIGTERM\n"}},
        StopCase{"InterruptedWhileWritingTheAreaProduct", {}, {}, "NETCDF+IMAGO", "IMAGO", SIGINT, 128 + SIGINT,
                 {"run stopped by signal SIGINT\n"}, {"run stopped by signal SIGINT\n"}},
        StopCase{"StoppedAfterTheBiasPass", {}, {}, nullptr, "BIAS", 0, 1, {"Re-calculating radiance bias functions"},
                 {"STOP after the bias pass\n"}},
        StopCase{"AreaTemporaryReplacedByALink",
                 [](const fs::path& d) { hesk_test::write_text(d / "data/notes", "the user's own notes\n"); }, {},
                 "NETCDF+IMAGO", "AREA_MADE", 0, 1,
                 {"CRITICAL : Cannot rename data/AREA0012.tmp", " to data/AREA0012: data/AREA0012.tmp",
                  " is no longer the file written (another process removed it or put something else in its place)\n"},
                 {"STOP 1\n"}},
        StopCase{"ProductNameTakenByALinkAtItsRename",
                 [](const fs::path& d) { hesk_test::write_text(d / "out/notes", "the user's own notes\n"); },
                 [] { hesk::bin::set_rename_hook(link_at_the_netcdf_rename); }, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Cannot rename out/AREA0001.BAYES_PRD.nc.tmp",
                  " to out/AREA0001.BAYES_PRD.nc: out/AREA0001.BAYES_PRD.nc was taken by something else as it was "
                  "renamed: a symbolic link stands there, not the file written\n"},
                 {"STOP 1\n"}},
        // Inputs that would leave every SST wrong or missing, refused naming the file, the
        // item or word and the value.
        StopCase{"StateNotInTheCovariance", job_value("states: sea-surface", "99 10"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : State 99 of States of ./demo.job is not a state of covariance file "
                  "data/BKG_COV_MSG.ASC\n"},
                 {"STOP 1\n"}},
        StopCase{"StateZero", job_value("states: sea-surface", "0 10"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : State 0 of States of ./demo.job is not a state of covariance file"}, {"STOP 1\n"}},
        StopCase{"StateNegative", job_value("states: sea-surface", "-1 10"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : State -1 of States of ./demo.job is not a state of covariance file"}, {"STOP 1\n"}},
        StopCase{"StateNamedTwice", job_value("states: sea-surface", "7 7"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : State 7 is named twice in States of ./demo.job (covariance file data/BKG_COV_MSG.ASC)\n"},
                 {"STOP 1\n"}},
        StopCase{"SstVarianceZero", variances("0.0", "25.0"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : State 7 of States of ./demo.job has variance 0, not above 0, at (1, 1) of matrix 1 of "
                  "covariance file data/BKG_COV_MSG.ASC\n"},
                 {"STOP 1\n"}},
        StopCase{"WaterVapourVarianceZero", variances("1.0", "0.0"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : State 10 of States of ./demo.job has variance 0, not above 0, at (2, 2) of matrix 1"},
                 {"STOP 1\n"}},
        // Matrices that are not covariances (not symmetric, or not positive definite over
        // the states retrieved), and states in an order the retrieval cannot take.
        StopCase{"CovarianceNotSymmetric", matrix("1.0 1.0", "0.0 25.0"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Matrix 1 (latitudes -90 to 90) of covariance file data/BKG_COV_MSG.ASC is not "
                  "symmetric: (1, 2) holds 0 and (2, 1) holds 1\n"},
                 {"STOP 1\n"}},
        StopCase{"CovarianceSingular", matrix("1.0 5.0", "5.0 25.0"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Matrix 1 (latitudes -90 to 90) of covariance file data/BKG_COV_MSG.ASC is not positive "
                  "definite over the states 7 10 of ./demo.job: its leading minor of order 2 is not positive\n"},
                 {"STOP 1\n"}},
        StopCase{"CovarianceAboveTheVariances", matrix("1.0 100", "100 25.0"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Matrix 1 (latitudes -90 to 90) of covariance file data/BKG_COV_MSG.ASC is not positive "
                  "definite over the states 7 10 of ./demo.job: its leading minor of order 2 is not positive\n"},
                 {"STOP 1\n"}},
        StopCase{"CovarianceListsWaterVapourFirst",
                 covariance("2 1 2\n10 1 2\n7 1 1\n1 -90.0 90.0\n25.0 0.0\n0.0 1.0\n"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : The states of covariance file data/BKG_COV_MSG.ASC are 10 7: the first must be a surface "
                  "temperature (7, 5 or 4), water vapour (10) only the second, each of one value\n"},
                 {"STOP 1\n"}},
        // An input's name giving no regular file is refused at once, naming it.
        StopCase{"CovarianceNameGivesAFifo", fifo_at_covariance(), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Covariance file data/BKG_COV_MSG.ASC: cannot be opened: it is a FIFO\n"}, {"STOP 1\n"}},
        StopCase{"CoefficientFileNameGivesAFifo", fifo_at("SRT_Coefficients/Big_Endian/CoefFiles/seviri_m09.SpcCoeff.bin"),
                 {}, nullptr, nullptr, 0, 1,
                 {" Check_Binary_File(FAILURE) : Error opening "
                  "SRT_Coefficients/Big_Endian/CoefFiles/seviri_m09.SpcCoeff.bin: it is a FIFO. "},
                 {"STOP 1\n"}},
        // The netCDF library reads none of its settings files: a FIFO at .ncrc in the job's
        // folder (another user's, in a team's folder) is never opened, the run unchanged.
        StopCase{"NetcdfSettingsFileGivesAFifo",
                 [](const fs::path& d) {
                     ASSERT_EQ(::mkfifo((d / ".ncrc").c_str(), 0600), 0);
                     for (const auto& [name, size] : history_of(d)) fs::remove(d / name);
                 },
                 {}, nullptr, nullptr, 0, 0, {"   Total Elapsed Time = "}, {}, true},
        // A FIFO put at the land mask's name once the run opened and checked it: the run
        // reads the file it checked (the whole mask, for the mask cache) and refuses the
        // FIFO when it opens the name again (the mask's parts, later).
        StopCase{"MaskNameGivesAFifoOnceChecked", mask_fifo_beside,
                 [] { HeskNetCDFProbe::set_checked_hook(fifo_over_checked_mask); }, nullptr, "MASK_CHECKED", 0, 1,
                 {"  Reading HR land mask\n  Finished reading in land mask\n",
                  std::string("CRITICAL : Error opening NETCDF landmask file: ") + kMask + ": it is a FIFO\n"},
                 {"STOP 1\n"}},
        StopCase{"StatesInTheOtherOrder", job_value("states: sea-surface", "10 7"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : States of ./demo.job at line 60 are 10 7: the physical retrieval takes 7 10, the surface "
                  "temperature and the water vapour in the order of covariance file data/BKG_COV_MSG.ASC (7 10)\n"},
                 {"STOP 1\n"}},
        StopCase{"OneStateRetrieved", job_values({{"number of retrieved states", "1"}, {"states: sea-surface", "7"}}),
                 {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : States of ./demo.job at line 60 are 7: the physical retrieval takes 7 10"},
                 {"STOP 1\n"}},
        StopCase{"ModelBiasNotANumber", job_value("IR 10.8: model error and bias", "0.2 NaN"), {}, nullptr, nullptr,
                 0, 1, {"CRITICAL : RTM_BT_Bias(2) not finite in ./demo.job: nan\n"}, {"STOP 1\n"}},
        StopCase{"ModelErrorInfinite", job_value("IR 12.0: model error and bias", "inf 0.1"), {}, nullptr, nullptr, 0,
                 1, {"CRITICAL : RTM_BT_Error(3) not finite in ./demo.job: inf\n"}, {"STOP 1\n"}},
        StopCase{"TimeStepNotANumber", job_value("bias time step", "NaN"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : BIAS_TIME_STEP not finite or its integer part outside the 32-bit integers in "
                  "./demo.job: nan\n"},
                 {"STOP 1\n"}},
        StopCase{"TimeStepBeyondTheIntegers", job_value("bias time step", "3e9"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : BIAS_TIME_STEP not finite or its integer part outside the 32-bit integers in "
                  "./demo.job: 3e+09\n"},
                 {"STOP 1\n"}},
        StopCase{"ClearThresholdZero", job_value("clear-sky probability threshold", "0"), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Bias_Clear_Threshold not above 0 and at most 1 in ./demo.job: 0\n"}, {"STOP 1\n"}},
        StopCase{"ClearThresholdNegative", job_value("clear-sky probability threshold", "-1"), {}, nullptr, nullptr,
                 0, 1, {"CRITICAL : Bias_Clear_Threshold not above 0 and at most 1 in ./demo.job: -1\n"},
                 {"STOP 1\n"}},
        StopCase{"ClearThresholdAboveOne", job_value("clear-sky probability threshold", "1.5"), {}, nullptr, nullptr,
                 0, 1, {"CRITICAL : Bias_Clear_Threshold not above 0 and at most 1 in ./demo.job: 1.5\n"},
                 {"STOP 1\n"}},
        StopCase{"ClearThresholdNotANumber", job_value("clear-sky probability threshold", "NaN"), {}, nullptr,
                 nullptr, 0, 1, {"CRITICAL : Bias_Clear_Threshold not above 0 and at most 1 in ./demo.job: nan\n"},
                 {"STOP 1\n"}},
        StopCase{"ThreeBandsWithoutLevelMap", area_value(51, 0), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001: W14 = 3 bands stored, but W51 = 0 (no level "
                  "map): such an area holds one band\n"},
                 {"STOP 1\n"}},
        StopCase{"FewerBandsStoredThanNamed", area_value(14, 2), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001: W14 = 2 bands stored, but the band maps W19 "
                  "and W20 name 3\n"},
                 {"STOP 1\n"}},
        StopCase{"LineResolutionZero", area_value(12, 0), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001: W12 = 0, a resolution of 0\n"}, {"STOP 1\n"}},
        StopCase{"ElementResolutionZero", area_value(13, 0), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001: W13 = 0, a resolution of 0\n"}, {"STOP 1\n"}},
        StopCase{"HourTwentyFour", area_value(5, 240000), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001: W5 = 240000, not a time of day (hhmmss)\n"},
                 {"STOP 1\n"}},
        StopCase{"MinuteSixty", area_value(5, 126000), {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Error in Imago file header: data/AREA0001: W5 = 126000, not a time of day"},
                 {"STOP 1\n"}},
        StopCase{"CalibrationGainZero", zero_gain_of_band_9, {}, nullptr, nullptr, 0, 1, {"band 9: gain is 0"},
                 {"STOP 1\n"}},
        // What these values mean is kept: a time step of -1 (one history for every hour),
        // a model error of 0 (the default error), a variance of 0 on a state that is not
        // retrieved. The history of the image's hour is removed first: the run makes the
        // one of every hour.
        StopCase{"EveryHourDefaultErrorAndAVarianceNotRetrieved",
                 [](const fs::path& d) {
                     job_values({{"bias time step", "-1"}, {"IR 3.9: model error", "0"}})(d);
                     // A third state, the land-surface temperature, not retrieved.
                     covariance("3 1 3\n7 1 1\n10 1 2\n5 1 1\n1 -90.0 90.0\n1.0 0.0 0.0\n0.0 25.0 0.0\n"
                                "0.0 0.0 0.0\n")(d);
                     for (const auto& [name, size] : history_of(d)) fs::remove(d / name);
                 },
                 {}, nullptr, nullptr, 0, 0,
                 {" to the radiance-bias history out/DEMO_BIAS and its companions\n", "   Total Elapsed Time = "}, {}},
        // A regression job retrieves no state, but its cloud detection takes B over every
        // state: a correlation of 1.2 is refused at set-up.
        StopCase{"RegressionJobWithAnIndefiniteCovariance",
                 [](const fs::path& d) {
                     regression_job(d);
                     matrix("1.0 6.0", "6.0 25.0")(d);
                 },
                 {}, nullptr, nullptr, 0, 1,
                 {"CRITICAL : Matrix 1 (latitudes -90 to 90) of covariance file data/BKG_COV_MSG.ASC is not positive "
                  "semi-definite over its states 7 10: its factorisation fails at row 2 (state 10)\n"},
                 {"STOP 1\n"}}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// ---- the real program, killed ----

using KilledRun = StoppedRun;

// Once the netCDF product is being written: the process writing it (its id is in the
// temporary's name); 0 when the run ended or nothing appeared within two minutes.
long wait_for_writer(const fs::path& dir, pid_t program)
{
    for (int i = 0; i < 60000; ++i) {
        if (const long w = netcdf_writer(dir)) return w;
        if (::waitpid(program, nullptr, WNOHANG) == program) return 0;
        ::usleep(2000);
    }
    return 0;
}

// SIGKILL cannot be handled: killed outright (supervisor and work process), the run
// leaves its temporary product, its session directory and its shared memory. The next
// run in the same folder removes all three and finishes.
TEST_F(KilledRun, NextRunRemovesWhatAKilledRunLeft)
{
    const auto history = history_of(dir_);
    const pid_t program = start_program(dir_);
    const long work = wait_for_writer(dir_, program);
    ASSERT_GT(work, 0);
    ASSERT_EQ(::kill(-program, SIGKILL), 0);
    const Ended killed = collect(dir_, program);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    while (hesk::partial::process_running(work)) ::usleep(1000);

    std::string temporary;
    ASSERT_EQ(netcdf_writer(dir_, &temporary), work);
    std::vector<std::string> sessions;
    for (const auto& e : fs::directory_iterator(dir_ / "home/.imtmp")) sessions.push_back(e.path().filename().string());
    ASSERT_EQ(sessions.size(), 1u);
    const int id = std::stoi(sessions[0]);
    EXPECT_TRUE(segment_exists(id));
    EXPECT_EQ(history_of(dir_), history);

    const Ended next = collect(dir_, start_program(dir_));
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("Removed " + temporary + ", the unfinished product of a run that no longer exists\n"),
              std::string::npos)
        << next.out;
    EXPECT_FALSE(fs::exists(dir_ / temporary));
    EXPECT_TRUE(fs::exists(dir_ / kNetcdf));
    EXPECT_FALSE(fs::exists(dir_ / "home/.imtmp" / sessions[0]));
    EXPECT_FALSE(segment_exists(id));
    EXPECT_TRUE(fs::is_empty(dir_ / "home/.imtmp"));
}

// Without the process file system the netCDF product is made by its name and the netCDF
// inputs are opened by theirs: the run says so once, ends 0 and makes, byte for byte, the
// files the suite's first run made with it (from the same start: no mask cache, no
// history).
TEST_F(KilledRun, WithoutTheProcessFileSystemTheRunMakesTheSameFiles)
{
    std::fflush(nullptr);
    const pid_t probe = ::fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) ::_exit(hesk_test::hide_proc() ? 0 : 1);
    if (hesk_test::end_within(probe, 10000) != 0) GTEST_SKIP() << "no mount namespace with /proc hidden can be made";
    for (const auto& [name, bytes] : first_run_) fs::remove(dir_ / name);

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers read their options (/proc/self/environ) and, at the end, the
    // process's threads from /proc: without it the leak checker stops every process of
    // the run with a fatal error of its own. The Release build runs this test.
    GTEST_SKIP() << "the sanitizers need /proc";
#endif
    const pid_t program = start_program(dir_, [] {
        if (!hesk_test::hide_proc()) ::_exit(125);
    });
    const int status = hesk_test::end_within(program, 120000);
    const std::string out = hesk_test::read_text(dir_ / "stdout.txt");
    EXPECT_EQ(status, 0) << out << hesk_test::read_text(dir_ / "stderr.txt");
    EXPECT_EQ(hesk_test::read_text(dir_ / "stderr.txt"), "");
    const std::string warning = " WARNING  : The process file system (/proc) is missing: the netCDF product and the "
                                "netCDF inputs are opened by their names, and a product or input name another user "
                                "exchanges between its check and that open is not detected\n";
    const std::size_t at = out.find(warning);
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos) {
        EXPECT_EQ(out.find(warning, at + 1), std::string::npos) << "warned twice";
    }
    ASSERT_FALSE(first_run_.empty());
    for (const auto& [name, bytes] : first_run_) EXPECT_TRUE(hesk_test::read_bytes(dir_ / name) == bytes) << name;
}

// Killing the supervisor alone ends the work process too, by the terminate signal, with
// the clean-up of a stopped run: no temporary product left, the reason on its streams.
TEST_F(KilledRun, KillingTheSupervisorEndsTheWorkProcess)
{
    const auto before = files_of(dir_);
    // This process collects the orphaned work process, so the test sees how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t program = start_program(dir_);
    const long work = wait_for_writer(dir_, program);
    ASSERT_GT(work, 0);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    const Ended killed = collect(dir_, program);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    int st = 0;
    pid_t ended = 0;
    for (int i = 0; i < 60000 && ended == 0; ++i) {
        ended = ::waitpid(static_cast<pid_t>(work), &st, WNOHANG);
        if (ended == 0) ::usleep(2000);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(ended, work) << "the work process did not end";
    ASSERT_TRUE(WIFSIGNALED(st)) << st;
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
    EXPECT_NE(hesk_test::read_text(dir_ / "stderr.txt").find("run stopped by signal SIGTERM\n"), std::string::npos);
    EXPECT_EQ(files_of(dir_), before);  // no temporary, no product, the history as it was

    // The killed supervisor could not remove its session (the next start-up would): the
    // test removes its shared memory itself.
    for (const auto& e : fs::directory_iterator(dir_ / "home/.imtmp")) ::shmctl(std::stoi(e.path().filename().string()), IPC_RMID, nullptr);
}

// ---- runs side by side, and a run killed between its renames ----

using SharedFolder = StoppedRun;

// The file's text once it appears (up to two minutes); empty when it never does.
std::string wait_for_text(const fs::path& file)
{
    for (int i = 0; i < 60000 && !fs::exists(file); ++i) ::usleep(2000);
    return fs::exists(file) ? hesk_test::read_text(file) : std::string();
}

// The program on job of dir in a PID namespace of its own (and an IPC namespace, so its
// shared memory is apart as another node's would be), its streams in <tag>.out and
// <tag>.err. Status 125 or above when the namespaces could not be made.
Ended run_program_elsewhere(const fs::path& dir, const std::string& job, const std::string& tag)
{
    hesk_test::write_text(dir / (tag + ".in"), job + "\n");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        session_environment(dir);
        if (::chdir(dir.c_str()) == 0 && std::freopen((tag + ".in").c_str(), "r", stdin) &&
            std::freopen((tag + ".out").c_str(), "w", stdout) && std::freopen((tag + ".err").c_str(), "w", stderr))
            ::execlp("unshare", "unshare", "--pid", "--ipc", "--fork", "--mount-proc", HESK_PROGRAM,
                     static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    Ended r;
    if (::waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = hesk_test::read_text(dir / (tag + ".out"));
    r.err = hesk_test::read_text(dir / (tag + ".err"));
    return r;
}

// Two runs write into one output folder, the second in PID and IPC namespaces of its own,
// as a run on another node sharing the folder and the home directory: while the first
// writes its netCDF product, the second starts, runs and finishes. The second's start-up
// leaves the first's temporary product (its writer cannot be seen from there) and the
// first's session directory (even under the same session id), and files that only look
// like temporaries; both runs finish with their products.
TEST_F(SharedFolder, ARunElsewhereLeavesTheLiveFilesOfThisOne)
{
    std::filesystem::copy_file(dir_ / kImage, dir_ / "data/AREA0002");
    sample_job::write_job(dir_ / "other.job", kScene, "", false, {"IMAGO", "AREA0002"});
    const std::vector<std::string> lookalikes = {"out/cruise_notes.tmp4000000_v2",
                                                 "out/AREA0003.BAYES_PRD.nc.tmpother-node.4026531836.99_nc"};
    for (const std::string& n : lookalikes) hesk_test::write_text(dir_ / n, "keep");

    // The first run, its shared memory in an IPC namespace of its own when one can be
    // made, waits inside the writing of its netCDF product until the second has ended.
    const fs::path writing = dir_ / "first_writing";
    const fs::path second_done = dir_ / "second_done";
    VOND_Main_Top::RunHooks hooks;
    hooks.product_write = [writing, second_done](std::string_view form) {
        if (form != "NETCDF") return;
        std::ofstream(writing.string() + ".part") << ImProcess::process_state().startup.session_path << "\n";
        fs::rename(writing.string() + ".part", writing);
        for (int i = 0; i < 1200 && !fs::exists(second_done); ++i) ::usleep(100000);
    };
    const pid_t first = start_job(dir_, hooks, [] { (void)::unshare(CLONE_NEWIPC); });
    const std::string session = wait_for_text(writing);
    std::string temporary;
    const long writer = netcdf_writer(dir_, &temporary);
    const auto release_first = [&] {
        hesk_test::write_text(second_done, "");
        return collect(dir_, first);
    };
    ASSERT_FALSE(session.empty());
    ASSERT_GT(writer, 0);

    const Ended second = run_program_elsewhere(dir_, "other.job", "second");
    if (second.status >= 125 && second.out.empty()) {
        release_first();
        GTEST_SKIP() << "cannot start a run in PID and IPC namespaces of its own: " << second.err;
    }
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("Removed "), std::string::npos) << second.out;
    EXPECT_EQ(netcdf_writer(dir_), writer);  // the first's temporary is still there
    const std::string session_dir = session.substr(0, session.find('\n'));
    EXPECT_TRUE(fs::exists(fs::path(session_dir) / "imclean.lock")) << session_dir;
    for (const std::string& n : lookalikes) EXPECT_EQ(hesk_test::read_text(dir_ / n), "keep") << n;

    const Ended r = release_first();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir_ / temporary));
    for (const char* product : {kNetcdf, "out/AREA0002.BAYES_PRD.nc"}) {
        int ncid = -1;
        EXPECT_EQ(nc_open((dir_ / product).c_str(), NC_NOWRITE, &ncid), NC_NOERR) << product;
        if (ncid >= 0) nc_close(ncid);
    }
    for (const std::string& n : lookalikes) EXPECT_EQ(hesk_test::read_text(dir_ / n), "keep") << n;
}

// An earlier run's products of this run's names go at set-up, and this run's products
// take their names only once all are complete: killed between the two renames, the run
// leaves its new netCDF product, no DUMP file (never the earlier run's beside the new
// netCDF product) and the DUMP file's complete temporary, which the next run removes
// before it writes both again.
TEST_F(SharedFolder, KilledBetweenTheRenamesLeavesNoOldProductBesideANewOne)
{
    const std::string dump = std::string(kNetcdf) + ".DUMP";
    hesk_test::write_text(dir_ / kNetcdf, "an earlier run's product");
    hesk_test::write_text(dir_ / dump, "an earlier run's product");
    const auto history = history_of(dir_);

    VOND_Main_Top::RunHooks hooks;
    hooks.product_renamed = [](std::string_view) {
        std::cout.flush();  // the log so far, which a kill would lose in its buffer
        std::fflush(nullptr);
        ::raise(SIGKILL);
    };
    const Ended killed = run_job(dir_, hooks, {});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    for (const std::string& name : {std::string(kNetcdf), dump})
        EXPECT_NE(killed.out.find("  Removed " + name + ", the product of an earlier run under this run's name\n"),
                  std::string::npos)
            << killed.out;
    int ncid = -1;
    ASSERT_EQ(nc_open((dir_ / kNetcdf).c_str(), NC_NOWRITE, &ncid), NC_NOERR);  // this run's
    nc_close(ncid);
    EXPECT_FALSE(fs::exists(dir_ / dump));
    std::vector<std::string> temporaries;
    for (const auto& e : fs::directory_iterator(dir_ / "out"))
        if (hesk::partial::temporary_owner(e.path().filename().string()))
            temporaries.push_back("out/" + e.path().filename().string());
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(temporaries[0].rfind(dump + ".tmp", 0), 0u) << temporaries[0];
    EXPECT_EQ(history_of(dir_), history);

    const Ended next = run_job(dir_, {}, {});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("  Removed " + temporaries[0] + ", the unfinished product of a run that no longer exists\n"),
              std::string::npos)
        << next.out;
    EXPECT_FALSE(fs::exists(dir_ / temporaries[0]));
    EXPECT_GT(fs::file_size(dir_ / dump), 1000u);
}

// ---- sets replaced together: the product areas, the L2P files ----

namespace {

constexpr const char* kEarlier = "an earlier run's product";

// Every file under dir named as a temporary (of any writer).
std::vector<std::string> temporaries_of(const fs::path& dir)
{
    std::vector<std::string> found;
    for (const auto& [name, size] : files_of(dir))
        if (hesk::partial::temporary_owner(fs::path(name).filename().string())) found.push_back(name);
    return found;
}

// A product area holds every line its own directory describes: W34 + W9 x (W15 + W14 x W10).
bool complete_area(const fs::path& file)
{
    const std::vector<std::uint8_t> b = hesk_test::read_bytes(file);
    if (b.size() < 256) return false;
    const std::uintmax_t size = area_word(b, 34) + static_cast<std::uintmax_t>(area_word(b, 9)) *
                                                       (area_word(b, 15) + area_word(b, 14) * area_word(b, 10));
    return b.size() == size;
}

// The sizes of complete L2P files of the 8 x 8 scene, whose input area holds 8 x 8
// elements: the header 64 words; the navigation 4 planes of 8 x 8 floats; the data
// 8 x 8 16-bit codes and 5 planes of 8 x 8 floats.
std::uintmax_t complete_l2p_size(const std::string& name)
{
    if (name.ends_with(".header")) return 256;
    if (name.ends_with(".nav")) return 4u * 4 * 64;
    return 2u * 64 + 5u * 4 * 64;
}

enum class Left { Earlier, ThisRun, None };

struct SetKill {
    const char* name;
    const char* format;
    const char* stage;  // the product being written when the kill comes ("IMAGO"), or
    const char* after;  // the name after whose rename it comes
    std::vector<std::pair<std::string, Left>> left;  // the set's names and what each holds
};

const std::vector<std::string> kAreas = {"data/AREA0012", "data/AREA1012", "data/AREA2012"};
const std::vector<std::string> kL2P = {"l2p/netcdf_input/L2P.0012.header", "l2p/netcdf_input/L2P.0012.nav",
                                       "l2p/netcdf_input/L2P.0012.data"};

const SetKill kSetKills[] = {
    {"WhileWritingTheAreas", "NETCDF+IMAGO", "IMAGO", nullptr,
     {{kAreas[0], Left::Earlier}, {kAreas[1], Left::Earlier}, {kAreas[2], Left::Earlier}}},
    {"BetweenTheAreaRenames", "NETCDF+IMAGO", nullptr, "data/AREA0012",
     {{kAreas[0], Left::ThisRun}, {kAreas[1], Left::None}, {kAreas[2], Left::None}}},
    {"BetweenTheAreaAndTheL2PRenames", "NETCDF+IMAGO+L2P", nullptr, "data/AREA2012",
     {{kAreas[0], Left::ThisRun}, {kAreas[1], Left::ThisRun}, {kAreas[2], Left::ThisRun},
      {kL2P[0], Left::Earlier}, {kL2P[1], Left::Earlier}, {kL2P[2], Left::Earlier}}},
    {"BetweenTheL2PRenames", "NETCDF+IMAGO+L2P", nullptr, "L2P.0012.header",
     {{kAreas[0], Left::ThisRun}, {kAreas[1], Left::ThisRun}, {kAreas[2], Left::ThisRun},
      {kL2P[0], Left::ThisRun}, {kL2P[1], Left::None}, {kL2P[2], Left::None}}},
};

// A file of a set as this run leaves it: not the earlier run's, and complete.
void expect_this_runs(const fs::path& dir, const std::string& name)
{
    EXPECT_NE(hesk_test::read_text(dir / name), kEarlier) << name;
    if (name.starts_with("data/")) {
        EXPECT_TRUE(complete_area(dir / name)) << name;
    } else {
        EXPECT_EQ(fs::file_size(dir / name), complete_l2p_size(name)) << name;
    }
}

}  // namespace

// An earlier run's products under this run's names; the run is killed outright (the
// work process kills itself from a hook) while it writes the product areas or between
// the renames of a set. It never leaves a file of a set cut short under its final name
// nor this run's beside the earlier run's, and the next run removes its temporaries,
// naming each, and ends with every set complete.
TEST_F(SharedFolder, KilledInASetNeverMixesTwoRunsAndTheNextRunReclaimsTheTemporaries)
{
    for (const SetKill& c : kSetKills) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / c.name;
        fs::copy(scene_, d, fs::copy_options::recursive);
        set_format(c.format, d);
        fs::create_directories(d / "l2p/netcdf_input");
        const auto l2p_dir = [] { ::setenv("L2P_DIR", "l2p", 1); };
        for (const auto& [name, left] : c.left) hesk_test::write_text(d / name, kEarlier);

        VOND_Main_Top::RunHooks hooks;
        const auto kill = [] {
            std::cout.flush();  // the log so far, which a kill would lose in its buffer
            std::fflush(nullptr);
            ::raise(SIGKILL);
        };
        const std::string stage = c.stage != nullptr ? c.stage : "";
        const std::string after = c.after != nullptr ? c.after : "";
        hooks.product_write = [stage, kill](std::string_view form) {
            if (form == stage) kill();
        };
        hooks.product_renamed = [after, kill](std::string_view name) {
            if (!after.empty() && name.ends_with(after)) kill();
        };
        const Ended killed = run_job(d, hooks, l2p_dir);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        for (const auto& [name, left] : c.left) {
            if (left == Left::Earlier) {
                EXPECT_EQ(hesk_test::read_text(d / name), kEarlier) << name;
            } else if (left == Left::None) {
                EXPECT_FALSE(fs::exists(d / name)) << name;
            } else {
                expect_this_runs(d, name);
            }
        }
        const std::vector<std::string> temporaries = temporaries_of(d);
        EXPECT_FALSE(temporaries.empty());

        const Ended next = run_job(d, {}, l2p_dir);
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        for (const std::string& t : temporaries)
            EXPECT_NE(next.out.find("  Removed " + t + ", the unfinished product of a run that no longer exists\n"),
                      std::string::npos)
                << t << "\n" << next.out;
        EXPECT_EQ(temporaries_of(d), std::vector<std::string>{});
        for (const auto& [name, left] : c.left) expect_this_runs(d, name);
    }
}

// ---- names planted in advance in folders every user may write ----

namespace {

constexpr uid_t kOtherUser = 4321;

// Links of another user under every name of the earlier form that the run's work process
// could give the temporaries of finals ("nc" and the attempt numbers 0 to 99), each to
// target. The work process is forked by the supervisor, the test's child: a fork handler
// plants them in each child of the supervisor, under its own process id, before it does
// anything else.
struct PlantedLinks {
    pid_t supervisor = 0;
    std::vector<std::string> finals;
    std::string target;
    std::string failure;  // what could not be planted, written to planted_failure
};
PlantedLinks planted;

std::vector<std::string> old_form_names(const std::string& final_name, long pid)
{
    const std::string stem = final_name + ".tmp" + hesk::partial::host_label() + "." +
                             std::to_string(hesk::partial::namespace_inode("pid")) + "." + std::to_string(pid) + "_";
    std::vector<std::string> names = {stem + "nc"};
    for (int tag = 0; tag < 100; ++tag) names.push_back(stem + std::to_string(tag));
    return names;
}

void plant_in_child()
{
    if (::getppid() != planted.supervisor) return;
    for (const std::string& f : planted.finals)
        for (const std::string& n : old_form_names(f, ::getpid()))
            if (::symlink(planted.target.c_str(), n.c_str()) != 0 ||
                ::lchown(n.c_str(), kOtherUser, static_cast<gid_t>(-1)) != 0)
                hesk_test::write_text("planted_failure", n + ": " + std::strerror(errno));
}

}  // namespace

// Folders every user may write (1777: the output folder, the image and mask folder, the
// L2P folder) hold another user's links under every temporary name the earlier form
// gave the run's netCDF product, product areas, L2P files and land/sea mask, each to a
// file of the run's user. The run neither writes through them nor stops for them:
// it ends 0 with every product complete, the file is unchanged and the links stay.
TEST_F(SharedFolder, LinksPlantedUnderTheTemporaryNamesNeitherRedirectNorStopTheRun)
{
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users are made as root only";
    set_format("NETCDF+IMAGO+L2P");  // the DUMP and standard files are made as the L2P files are
    fs::remove(dir_ / "data/MSG02_LANDSEA.DAT");  // written again by the run
    fs::create_directories(dir_ / "l2p/netcdf_input");
    for (const char* d : {"out", "data", "l2p/netcdf_input"}) fs::permissions(dir_ / d, fs::perms(01777));
    hesk_test::write_text(dir_ / "victim", "the user's own");
    planted.finals = {kNetcdf, "data/MSG02_LANDSEA.DAT"};
    planted.finals.insert(planted.finals.end(), kAreas.begin(), kAreas.end());
    planted.finals.insert(planted.finals.end(), kL2P.begin(), kL2P.end());
    planted.target = (dir_ / "victim").string();

    const Ended r = run_job(dir_, {}, [] {
        ::setenv("L2P_DIR", "l2p", 1);
        planted.supervisor = ::getpid();
        ::pthread_atfork(nullptr, nullptr, plant_in_child);
    });
    ASSERT_FALSE(fs::exists(dir_ / "planted_failure")) << hesk_test::read_text(dir_ / "planted_failure");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(hesk_test::read_text(dir_ / "victim") == "the user's own") << "written through a link";
    std::size_t links = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
        if (!e.is_symlink()) continue;
        ++links;
        EXPECT_EQ(fs::read_symlink(e.path()), dir_ / "victim") << e.path();
    }
    EXPECT_EQ(links, planted.finals.size() * 101);
    int ncid = -1;
    EXPECT_EQ(nc_open((dir_ / kNetcdf).c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    if (ncid >= 0) nc_close(ncid);
    for (const std::string& f : planted.finals) {
        struct stat st {};
        EXPECT_TRUE(::lstat((dir_ / f).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) << f;
    }
    for (const std::string& a : kAreas) EXPECT_TRUE(complete_area(dir_ / a)) << a;
    for (const std::string& l : kL2P) EXPECT_EQ(fs::file_size(dir_ / l), complete_l2p_size(l)) << l;
}

namespace {

// ---- signals after the history is appended ----

// The blocks of one image appended to a history or ".averaged" file: two blocks, day
// (1) then night (2), each a 36-byte header (count at byte 28, function at 32) and count
// entries of 12 bytes plus 8 per coefficient, ending exactly at the end. The channel
// count; -1 when the bytes are anything else.
int image_blocks(const std::vector<std::uint8_t>& b, std::size_t from)
{
    const auto i32 = [&](std::size_t at) { return at + 4 <= b.size() ? hesk_test::at<std::int32_t>(b, at) : -9; };
    std::size_t at = from;
    int count = -1;
    for (int u = 1; u <= 2; ++u) {
        if (i32(at + 32) != u || (count >= 0 && i32(at + 28) != count)) return -1;
        count = i32(at + 28);
        at += 36;
        for (int k = 0; k < count; ++k) {
            const int n_vars = i32(at + 4);
            at += 12 + (n_vars > 0 ? 8u * static_cast<std::size_t>(n_vars) : 0u);
        }
    }
    return at == b.size() ? count : -1;
}

}  // namespace

using HeldSignal = StoppedRun;

// A run stopped by the signal says so exactly once on each stream.
void expect_stopped_once(const Ended& r, const std::string& signal)
{
    const std::string stop = "run stopped by signal " + signal + "\n";
    for (const std::string* stream : {&r.out, &r.err}) {
        const std::size_t at = stream->find(stop);
        EXPECT_NE(at, std::string::npos) << *stream;
        if (at != std::string::npos) {
            EXPECT_EQ(stream->find(stop, at + 1), std::string::npos) << *stream;
        }
    }
}

// Each of the three history files holds exactly one image's entry more than before: the
// two blocks of the binary files, the time line, channel count and channel lines of the
// ".mean_diff" file.
void expect_one_entry_more(const fs::path& dir, const std::map<std::string, std::uintmax_t>& before)
{
    ASSERT_EQ(before.size(), 3u);
    int channels = 0;
    for (const auto& [name, size] : before) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> b = hesk_test::read_bytes(dir / name);
        ASSERT_GT(b.size(), size);
        if (!name.ends_with(".mean_diff")) {
            const int n = image_blocks(b, size);
            EXPECT_GT(n, 0);
            channels = n;
            continue;
        }
        const std::string text(b.begin() + static_cast<std::ptrdiff_t>(size), b.end());
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.size(), 2u + static_cast<std::size_t>(std::stoi(lines[1]))) << text;
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_GT(channels, 0);
}

// A finished run as its caller sees it: status 0, nothing on standard error, no word of a
// signal, the timing report, one entry more in each history file and no session left.
void expect_finished(const fs::path& dir, const Ended& r, const std::map<std::string, std::uintmax_t>& history)
{
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("run stopped by signal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   Total Elapsed Time = "), std::string::npos);
    expect_one_entry_more(dir, history);
    EXPECT_TRUE(fs::is_empty(dir / "home/.imtmp"));
}

// A terminate signal sent after each append (by the work process to itself, as the
// supervisor passes one on) is held: the run finishes, ends 0 and says nothing of a
// signal, and each of the three files has grown by exactly this image's entry.
TEST_F(HeldSignal, ARunThatBeganItsAppendsFinishesThem)
{
    const auto before = history_of(dir_);
    VOND_Main_Top::RunHooks hooks;
    hooks.bias_appended = [](std::string_view) {
        ::raise(SIGTERM);
        sigset_t pending;
        ::sigpending(&pending);
        if (::sigismember(&pending, SIGTERM) != 1) ::_exit(98);  // not held
    };
    expect_finished(dir_, run_job(dir_, hooks, {}), before);
}

// A run whose products are complete waits for the history's lock while another run holds
// it (a run that was itself stopped, say): a terminate signal stops it there, since it
// holds the signals only from its first write. Status 143, the stop said once on each
// stream, the history files as they were; the products are complete under their names.
// (The test takes the lock once the run has read the history, which it reads under a
// shared lock that the test's would hold up.)
TEST_F(HeldSignal, ARunWaitingForTheHistoryLockCanBeStopped)
{
    const auto history = history_of(dir_);
    const fs::path locked = dir_ / "out/DEMO_BIAS.00";
    const fs::path ready = dir_ / "bias_pass_done";
    const std::vector<std::uint8_t> bytes = hesk_test::read_bytes(locked);
    // After its bias pass (the history read), the run says so and goes on once the test
    // holds the history's lock.
    VOND_Main_Top::RunHooks hooks;
    hooks.after_bias_pass = [locked, ready] {
        hesk_test::write_text(ready, "");
        for (int i = 0; i < 60000; ++i) {
            const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock probe {};
            probe.l_type = F_RDLCK;
            probe.l_whence = SEEK_SET;
            const bool free = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &probe) == 0;
            ::close(fd);
            if (!free) return;
            ::usleep(10000);
        }
    };
    const pid_t pid = start_job(dir_, hooks, {});
    for (int i = 0; i < 60000 && !fs::exists(ready); ++i) ::usleep(10000);
    ASSERT_TRUE(fs::exists(ready)) << "the run never finished its bias pass";
    const int held = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    const bool waiting = someone_waits_for(st.st_ino, 600);
    EXPECT_TRUE(waiting) << "the run never waited for the history's lock";
    if (waiting) ::kill(pid, SIGTERM);
    // A run that held the signal would wait on: the lock goes after a minute at most.
    int ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i) {
        siginfo_t info {};
        ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (ended == 0) ::usleep(100000);
    }
    ::close(held);
    const Ended r = collect(dir_, pid);
    EXPECT_EQ(ended, 1) << "the run went on waiting after the signal";
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
    expect_stopped_once(r, "SIGTERM");
    EXPECT_EQ(history_of(dir_), history);
    EXPECT_EQ(hesk_test::read_bytes(locked), bytes);
    EXPECT_TRUE(fs::exists(dir_ / kNetcdf)) << r.out;
    EXPECT_TRUE(fs::is_empty(dir_ / "home/.imtmp"));
}

// A terminate signal that reaches the supervisor after its work process has ended 0, while
// it removes its session (held there by its hook), changes nothing: the supervisor
// finishes its clean-up and reports the run as finished.
TEST_F(HeldSignal, SupervisorTerminatedWhileItRemovesItsSessionReportsTheFinishedRun)
{
    const auto before = history_of(dir_);
    const Ended r = run_job(dir_, {}, [] {
        ImProcess::process_state().startup.removing_session = [] {
            ::kill(::getpid(), SIGTERM);
            sigset_t pending;
            ::sigpending(&pending);
            if (::sigismember(&pending, SIGTERM) != 1) ::_exit(98);  // not held
        };
    });
    expect_finished(dir_, r, before);
}

// A terminate signal to the whole process group of a run (a scheduler's cancel), sent by
// the work process at a point of the run, with the run kept on one processor so that the
// work process usually ends before its supervisor's handler runs. While the products are
// written the run stops: 143, the stop said once on each stream, nothing left, the
// history as it was. Once it appends to the history it finishes. Never an abort.
TEST_F(HeldSignal, TerminateToTheProcessGroupStopsOrFinishesTheRun)
{
    struct GroupCase {
        const char* name;
        bool at_append;  // at the first history append; else while the netCDF product is written
    };
    for (const GroupCase c : {GroupCase{"WhileWritingTheNetcdfProduct", false}, GroupCase{"AtTheFirstAppend", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / c.name;
        fs::copy(scene_, d, fs::copy_options::recursive);
        const auto before = files_of(d);
        const auto history = history_of(d);
        const auto cancel = [] { ::kill(0, SIGTERM); };
        VOND_Main_Top::RunHooks hooks;
        if (c.at_append) {
            hooks.bias_appended = [cancel, sent = false](std::string_view) mutable {
                if (!std::exchange(sent, true)) cancel();
            };
        } else {
            hooks.product_write = [cancel](std::string_view form) {
                if (form == "NETCDF") cancel();
            };
        }
        const Ended r = run_job(d, hooks, [] {
            ::setpgid(0, 0);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(std::max(::sched_getcpu(), 0), &one);
            (void)::sched_setaffinity(0, sizeof one, &one);
        });
        if (c.at_append) {
            expect_finished(d, r, history);
            continue;
        }
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
        expect_stopped_once(r, "SIGTERM");
        EXPECT_EQ(files_of(d), before);
        EXPECT_TRUE(fs::is_empty(d / "home/.imtmp"));
    }
}

// A launcher that passes the child-ended signal on ignored (exec keeps an ignored signal
// ignored): the kernel would then collect the work process itself, and the supervisor,
// finding no child to wait for, would report the finished run as failed and leave its
// session. The run ends 0 with one image added to the history and no session or shared
// memory left.
TEST_F(HeldSignal, ARunStartedWithChildEndsIgnoredReportsItsFinishedWork)
{
    const auto before = history_of(dir_);
    const std::set<int> segments_before = hesk_test::segment_ids();
    const pid_t program = start_program(dir_, [] { ::signal(SIGCHLD, SIG_IGN); });
    const Ended r = collect(dir_, program);
    expect_finished(dir_, r, before);
    const std::vector<int> left = hesk_test::segments_created_by(program, segments_before);
    EXPECT_TRUE(left.empty()) << left.size() << " segments left, the first " << left.front();
    for (const int id : left) ::shmctl(id, IPC_RMID, nullptr);
}

// ---- a run killed while it appends ----

using KilledAppend = StoppedRun;

// A run killed outright (SIGKILL, by its work process from the hook) right after its
// first history append, the status a task killed by the memory killer or a time limit's
// escalation ends with: the history holds its image, the companions do not, and its
// record is beside them. The next run of the image undoes that at its set-up and says
// so, ends 0, writes products equal to the killed run's (both apply the history without
// the image) and adds the image once to each file.
TEST_F(KilledAppend, TheNextRunUndoesWhatItLeft)
{
    const auto before = history_of(dir_);
    VOND_Main_Top::RunHooks hooks;
    hooks.bias_appended = [](std::string_view) { ::raise(SIGKILL); };
    const Ended killed = run_job(dir_, hooks, {});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    EXPECT_EQ(killed.out.find(" Appended image "), std::string::npos) << killed.out;
    const std::string history = "out/DEMO_BIAS.00";
    const auto left = history_of(dir_);
    EXPECT_GT(left.at(history), before.at(history));
    EXPECT_EQ(left.at(history + ".averaged"), before.at(history + ".averaged"));
    EXPECT_EQ(left.at(history + ".mean_diff"), before.at(history + ".mean_diff"));
    EXPECT_TRUE(left.count(history + ".appending"));
    const std::vector<std::uint8_t> netcdf = hesk_test::read_bytes(dir_ / kNetcdf);
    const std::vector<std::uint8_t> dump = hesk_test::read_bytes(dir_ / (std::string(kNetcdf) + ".DUMP"));
    ASSERT_FALSE(dump.empty());

    const Ended next = run_job(dir_, {}, {});
    expect_finished(dir_, next, before);
    const std::string undone = " Undid the unfinished append of image ";
    const std::size_t at = next.out.find(undone);
    EXPECT_NE(at, std::string::npos) << next.out;
    if (at != std::string::npos) {
        const std::string line = next.out.substr(at, next.out.find('\n', at) - at);
        EXPECT_NE(line.find(" by an earlier run: " + history + " cut from " + std::to_string(left.at(history)) +
                            " to " + std::to_string(before.at(history)) + " bytes, " + history + ".averaged " +
                            std::to_string(before.at(history + ".averaged")) + " bytes (none of it written), " +
                            history + ".mean_diff " + std::to_string(before.at(history + ".mean_diff")) +
                            " bytes (none of it written)"),
                  std::string::npos)
            << line;
        EXPECT_LT(at, next.out.find(" Appended image "));
    }
    EXPECT_NE(next.out.find(" to the radiance-bias history " + history + " and its companions\n"), std::string::npos)
        << next.out;
    EXPECT_TRUE(hesk_test::read_bytes(dir_ / kNetcdf) == netcdf);
    EXPECT_TRUE(hesk_test::read_bytes(dir_ / (std::string(kNetcdf) + ".DUMP")) == dump);
}

// ---- the array script ----

// The test program stands in for the processor that examples/hesk_array.sh starts: run
// with kArrayTask set to "<point>:<directory>", it runs the job named on its standard
// input as the program does, and at the point holds until the file "go" appears in the
// directory, after making the file "held" there: "append", right after the first history
// append (its stop signals held from there on); "product", while the netCDF product is
// written.
constexpr const char* kArrayTask = "HESK_TEST_ARRAY_TASK";

class ArrayTaskProgram : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* task = std::getenv(kArrayTask);
        if (task == nullptr) return;
        const std::string value = task;
        const std::size_t colon = value.find(':');
        const std::string point = value.substr(0, colon);
        const fs::path dir = value.substr(colon + 1);
        const auto hold = [dir] {
            hesk_test::write_text(dir / "held", "");
            for (int i = 0; i < 2400 && !fs::exists(dir / "go"); ++i) ::usleep(50000);
        };
        VOND_Main_Top::RunHooks hooks;
        if (point == "append")
            hooks.bias_appended = [hold, first = true](std::string_view) mutable {
                if (std::exchange(first, false)) hold();
            };
        else
            hooks.product_write = [hold](std::string_view form) {
                if (form == "NETCDF") hold();
            };
        char name[] = "vond_hesk";
        char* argv[] = {name, nullptr};
        const int status = iminit::Immain(1, argv, [&] { return VOND_Main_Top::run_main(hooks); });
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
};

::testing::Environment* const kArrayTaskProgram = ::testing::AddGlobalTestEnvironment(new ArrayTaskProgram);

// The array script run as a scheduler runs a task (in the task's directory, with its task
// number and a jobs.txt with blank lines, in a process group of its own), and a cancel's
// terminate signal sent to that group while the run is held: at its first history append
// the run finishes, and the task ends 0 with one image added to each history file; while
// the products are written the run stops, and the task ends 143 with the history as it
// was. The task's status is the run's, not that of a shell that died of the signal.
TEST_F(HeldSignal, TheArrayScriptsTaskEndsAsItsRunEnds)
{
    std::array<char, 4096> self{};
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(n, 0);
    struct TaskCase {
        const char* point;
        int status;
    };
    for (const TaskCase c : {TaskCase{"append", 0}, TaskCase{"product", 128 + SIGTERM}}) {
        SCOPED_TRACE(c.point);
        const fs::path d = dir_ / c.point;
        fs::copy(scene_, d, fs::copy_options::recursive);
        hesk_test::write_text(d / "jobs.txt", "\n   \ndemo.job\n");
        const auto history = history_of(d);
        const std::string task = std::string(c.point) + ":" + d.string();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            session_environment(d);
            ::setpgid(0, 0);
            ::setenv("SLURM_ARRAY_TASK_ID", "1", 1);
            ::setenv("VOND_HESK", self.data(), 1);
            ::setenv(kArrayTask, task.c_str(), 1);
            if (::chdir(d.c_str()) == 0 && std::freopen("stdout.txt", "w", stdout) &&
                std::freopen("stderr.txt", "w", stderr))
                ::execl("/bin/bash", "bash", HESK_SOURCE_DIR "/examples/hesk_array.sh", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 2400 && !fs::exists(d / "held"); ++i) ::usleep(50000);
        const bool held = fs::exists(d / "held");
        ::kill(-pid, held ? SIGTERM : SIGKILL);
        hesk_test::write_text(d / "go", "");
        const Ended r = collect(d, pid);
        ASSERT_TRUE(held) << "the run was never held: " << r.status << "\n" << r.out << r.err;
        if (c.status == 0) {
            expect_finished(d, r, history);
            continue;
        }
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        expect_stopped_once(r, "SIGTERM");
        EXPECT_EQ(history_of(d), history);
    }
}

}  // namespace HESK_TEST_FILE
