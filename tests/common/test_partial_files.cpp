// Files a stopped run must not leave behind: the names a stop signal removes, the
// handler itself (in a child process, which it ends), and the temporary files of
// processes that no longer exist.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/HeskBinaryIO.hpp"
#include "common/HeskPartialFiles.hpp"
#include "hesk_test_common.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
namespace partial = hesk::partial;

namespace {

using PartialFiles = hesk_test::DirTest;

// A process that has ended and been collected: its id names no process.
long ended_process()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(TemporaryNames, CarryTheProcessIdOfTheirWriter)
{
    const std::string own = partial::temporary_name("out/a.nc", "nc");
    EXPECT_EQ(own, "out/a.nc.tmp" + std::to_string(::getpid()) + "_nc");
    EXPECT_EQ(partial::temporary_owner(own), ::getpid());

    const struct {
        const char* name;
        long owner;  // 0: not a temporary name
    } cases[] = {
        {"AREA0001.BAYES_PRD.nc.tmp4321_nc", 4321},
        {"out/AREA0001.BAYES_PRD.nc.DUMP.tmp17_0", 17},
        {"x.tmp9_12", 9},
        {"a.tmp1.tmp22_3", 22},    // the last ".tmp" counts
        {".tmp5_0", 0},            // nothing before it
        {"a.tmp_0", 0},            // no process id
        {"a.tmp0_0", 0},           // no process has id 0
        {"a.tmp12", 0},            // no tag
        {"a.tmp12_", 0},
        {"a.tmp12x_0", 0},
        {"a.tmp12_0.bak", 0},      // a tag of letters and digits only
        {"a.tmp99999999999999999999_0", 0},
        {"AREA0012", 0},
    };
    for (const auto& c : cases) {
        const auto owner = partial::temporary_owner(c.name);
        if (c.owner == 0)
            EXPECT_FALSE(owner.has_value()) << c.name;
        else
            EXPECT_EQ(owner, c.owner) << c.name;
    }
}

TEST_F(PartialFiles, TemporariesOfProcessesThatNoLongerRunAreRemoved)
{
    const long ended = ended_process();
    // A process that has ended but is not yet collected by its parent counts as ended.
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    ASSERT_GT(zombie, 0);
    while (partial::process_running(zombie)) ::usleep(1000);

    const std::string self = std::to_string(::getpid());
    const std::string gone = std::to_string(ended);
    const std::vector<std::string> orphans = {"p.nc.tmp" + gone + "_nc", "p.nc.DUMP.tmp" + std::to_string(zombie) + "_0"};
    const std::vector<std::string> kept = {"q.dat.tmp" + self + "_0",  // this process's own
                                           "r.dat.tmp1_0",             // a process that runs
                                           "p.nc", "p.nc.tmp" + gone};  // not temporary names
    for (const auto& n : orphans) hesk_test::write_text(dir_ / n, "x");
    for (const auto& n : kept) hesk_test::write_text(dir_ / n, "x");
    fs::create_directory(dir_ / ("d.tmp" + gone + "_0"));  // not a file

    const std::vector<std::string> removed = partial::remove_orphaned_temporaries(dir_.string());
    std::set<std::string> expected;
    for (const auto& n : orphans) expected.insert((dir_ / n).string());
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), expected);
    for (const auto& n : orphans) EXPECT_FALSE(fs::exists(dir_ / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
    EXPECT_TRUE(fs::is_directory(dir_ / ("d.tmp" + gone + "_0")));
    EXPECT_TRUE(partial::remove_orphaned_temporaries((dir_ / "none").string()).empty());
    ::waitpid(zombie, nullptr, 0);
}

TEST_F(PartialFiles, NamesAreRecordedWhileTheirFilesAreBeingWritten)
{
    // A temporary of the binary writers is recorded from its creation to its rename.
    hesk::bin::HostStreamWriter w;
    ASSERT_TRUE(w.open((dir_ / "prod.dat").string()));
    const std::string temp = partial::temporary_name((dir_ / "prod.dat").string(), "0");
    EXPECT_EQ(partial::recorded(), std::vector<std::string>{temp});
    ASSERT_TRUE(w.commit());
    EXPECT_TRUE(partial::recorded().empty());

    // The table is fixed in size; a name too long for a slot is not recorded.
    std::vector<partial::Recorded> all;
    for (std::size_t i = 0; i < partial::kSlots; ++i) all.emplace_back("f" + std::to_string(i));
    EXPECT_EQ(partial::recorded().size(), partial::kSlots);
    EXPECT_EQ(partial::record("one more"), -1);
    all.pop_back();
    EXPECT_EQ(partial::record(std::string(partial::kPathBytes, 'x')), -1);
    const int token = partial::record("fits again");
    EXPECT_GE(token, 0);
    partial::forget(token);
    all.clear();
    EXPECT_TRUE(partial::recorded().empty());
}

// In a child process: a file whose name is recorded, one recorded and forgotten, the
// stop handler, then the signal. ignore: the signal was ignored before the handler was
// installed. The child's standard output and error go to files of the test.
TEST_F(PartialFiles, StopSignalRemovesRecordedFilesSaysWhyAndEndsTheProcessByTheSignal)
{
    const struct {
        int sig;
        const char* line;
        bool ignore;
    } cases[] = {
        {SIGHUP, "run stopped by signal SIGHUP\n", false},  {SIGINT, "run stopped by signal SIGINT\n", false},
        {SIGQUIT, "run stopped by signal SIGQUIT\n", false}, {SIGTERM, "run stopped by signal SIGTERM\n", false},
        {SIGHUP, "", true},  // a run started immune to hang-ups stays so
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        const fs::path partly = dir_ / "partly.nc";
        const fs::path done = dir_ / "done.nc";
        hesk_test::write_text(partly, "x");
        hesk_test::write_text(done, "x");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);  // quit would leave a core file
            if (!std::freopen((dir_ / "out.txt").c_str(), "w", stdout) ||
                !std::freopen((dir_ / "err.txt").c_str(), "w", stderr))
                ::_exit(90);
            if (c.ignore) std::signal(c.sig, SIG_IGN);
            partial::Recorded one(partly.string());
            {
                partial::Recorded other(done.string());
            }
            const partial::StopSignals handlers;
            ::raise(c.sig);
            ::_exit(7);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        if (c.ignore) {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << st;
            EXPECT_TRUE(fs::exists(partly));
        } else {
            ASSERT_TRUE(WIFSIGNALED(st)) << st;
            EXPECT_EQ(WTERMSIG(st), c.sig);
            EXPECT_FALSE(fs::exists(partly));
        }
        EXPECT_TRUE(fs::exists(done));
        EXPECT_EQ(hesk_test::read_text(dir_ / "out.txt"), c.line);
        EXPECT_EQ(hesk_test::read_text(dir_ / "err.txt"), c.line);
    }
    EXPECT_STREQ(partial::stop_signal_name(SIGQUIT), "SIGQUIT");
    EXPECT_EQ(partial::stop_signal_name(SIGKILL), nullptr);
}

}  // namespace HESK_TEST_FILE
