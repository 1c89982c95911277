// Sessions whose runs were killed while they set their session up: the next start-up in
// the same home directory removes whatever such a run made (start record, positive half,
// session directory, the user common's lock file), however early it was killed, and
// never anything of a session that lives: one running, one stopped in its set-up, or one
// whose processes this process cannot see.
//
// Every start-up runs in a child of the test (HOME, IMPATH, IMLOCKDIR and PATH inside the
// test's directory; no display commands on PATH), its set-up hook killing or stopping it
// right after a step. What a run left is read from the kernel's list of segments by the
// run's process id (the process that makes a positive half is the start-up itself).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "common/HeskPartialFiles.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago/iminit.hpp"
#include "imago/special.hpp"
#include "hesk_test_process.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using hesk_test::catches_signal;
using hesk_test::segments_created_by;

namespace {

bool segment_exists(int id)
{
    struct shmid_ds ds {};
    return ::shmctl(id, IPC_STAT, &ds) == 0;
}

std::set<std::string> listing(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

std::string read_file(const fs::path& p)
{
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A positive half of the default size made the way a start-up makes it first: created,
// not yet attached, nothing written.
int bare_positive_half()
{
    const std::vector<ImUserCommon::FrameConfig> frames{ImUserCommon::kDefaultFrame};
    const std::int32_t size = ImUserCommon::M0posuc_size(frames, 0);
    return ::shmget(IPC_PRIVATE, static_cast<std::size_t>(size), IPC_CREAT | 0600);
}

// What a set-up hook does at its step.
enum class AtStep { Kill, Stop };

class SessionReclaim : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        for (const char* d : {"home", "data", "bin", "lock", "run"}) fs::create_directory(dir() / d);
    }
    fs::path root() const { return dir() / "home" / ".imtmp"; }

    void child_environment() const
    {
        ::setenv("HOME", (dir() / "home").c_str(), 1);
        ::setenv("IMPATH", (dir() / "data").c_str(), 1);
        ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
        ::setenv("PATH", (dir() / "bin").c_str(), 1);
        if (::chdir((dir() / "run").c_str()) != 0) ::_exit(120);
        if (std::freopen((dir() / "stderr.txt").c_str(), "a", stderr) == nullptr) ::_exit(121);
        for (const int sig : {SIGBUS, SIGSEGV, SIGFPE}) ::signal(sig, SIG_DFL);
        fresh_record();
    }

    // A start-up in a child of the test with the work routine; before it, prepare runs in
    // the child. Returns the child: the start-up process, later the supervisor.
    pid_t start(const std::function<int()>& work, const std::function<void()>& prepare = {}) const
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            child_environment();
            if (prepare) prepare();
            char name[] = "prog";
            char* argv[] = {name, nullptr};
            ::_exit(iminit::Immain(1, argv, work));
        }
        return child;
    }

    // A start-up whose set-up hook kills or stops it right after step. The step
    // "segment made" stands for the moment between the making of the positive half and
    // its attachment: at the start record the hook makes a bare half and acts then, so
    // the run leaves what a run killed inside that gap leaves.
    pid_t start_until(const std::string& step, AtStep act) const
    {
        return start([] { return 0; },
                     [step, act] {
                         ImProcess::process_state().startup.setup_step = [step, act](std::string_view reached) {
                             const bool bare = step == "segment made" && reached == "start record";
                             if (reached != step && !bare) return;
                             if (bare && bare_positive_half() < 0) ::_exit(122);
                             ::raise(act == AtStep::Kill ? SIGKILL : SIGSTOP);
                         };
                     });
    }

    // The status of a start-up that ran to its end: its exit code, or -1.
    static int finish(pid_t child)
    {
        int st = 0;
        if (::waitpid(child, &st, 0) != child || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }

    // An ordinary start-up with the same home directory, to its end.
    int next_startup() const { return finish(start([] { return 0; })); }

    // A session that lives until the test ends it: its work process waits. Its session id.
    std::string start_live(pid_t& supervisor) const
    {
        const fs::path ready = dir() / "live_ready";
        supervisor = start([ready] {
            std::ofstream(ready.string() + ".tmp") << std::getenv("IMENV_POSUC");
            fs::rename(ready.string() + ".tmp", ready);
            for (;;) ::pause();
            return 0;
        });
        for (int i = 0; i < 2000 && !fs::exists(ready); ++i) ::usleep(5000);
        return read_file(ready);
    }
    static void end_live(pid_t supervisor)
    {
        EXPECT_TRUE(catches_signal(supervisor, SIGTERM));
        ::kill(supervisor, SIGTERM);
        EXPECT_EQ(finish(supervisor), 128 + SIGTERM);
    }
};

// What a run killed right after each step has left before the next start-up: its start
// record, a positive half, its session directory (with its lock file or not). None of it
// is left after the next start-up with the same home directory, while a live session
// beside it is kept whole.
TEST_F(SessionReclaim, RunKilledAfterAnyStepOfItsSetUpIsRemovedByTheNextStartUp)
{
    struct Case {
        const char* step;
        bool record;     // the start record is left
        bool half;       // a positive half is left
        bool directory;  // the session directory is left
        bool lock;       // with its lock file
    };
    const Case cases[] = {
        {"start record", true, false, false, false},   {"segment made", true, true, false, false},
        {"positive half", true, true, false, false},   {"negative half", true, true, false, false},
        {"directory", true, true, true, false},        {"lock file", true, true, true, true},
        {"start record removed", false, true, true, true}, {"special files", false, true, true, true},
        {"tables", false, true, true, true},
    };
    ASSERT_EQ(std::size(cases), special::kSetupSteps.size() + 1);
    pid_t live_supervisor = 0;
    const std::string live = start_live(live_supervisor);
    ASSERT_FALSE(live.empty());
    const std::string live_dir = special::session_name(live);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const pid_t killed = start_until(c.step, AtStep::Kill);
        int st = 0;
        ASSERT_EQ(::waitpid(killed, &st, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;

        const std::string record = special::start_record_name(killed);
        const std::vector<int> halves = segments_created_by(killed);
        EXPECT_EQ(fs::exists(root() / record), c.record);
        ASSERT_EQ(halves.size(), c.half ? 1u : 0u);
        std::set<std::string> expected_root = {live_dir};
        if (c.record) expected_root.insert(record);
        std::string id;
        if (c.half) {
            id = std::to_string(halves[0]);
            const fs::path session = root() / special::session_name(id);
            EXPECT_EQ(fs::exists(session), c.directory);
            EXPECT_EQ(fs::exists(session / "imclean.lock"), c.lock);
            if (c.directory) expected_root.insert(session.filename().string());
            std::ofstream(dir() / "lock" / id) << "";  // the user common's lock file of that session
        }
        EXPECT_EQ(listing(root()), expected_root);

        EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
        EXPECT_TRUE(segments_created_by(killed).empty());
        EXPECT_EQ(listing(root()), std::set<std::string>{live_dir});
        if (!id.empty()) {
            EXPECT_FALSE(fs::exists(dir() / "lock" / id));
        }
        // Whatever a failure left goes, so the next case starts from the live session alone.
        for (const int left : segments_created_by(killed)) ::shmctl(left, IPC_RMID, nullptr);
        for (const std::string& name : listing(root()))
            if (name != live_dir) fs::remove_all(root() / name);
    }
    EXPECT_TRUE(fs::exists(root() / live_dir / "imclean.lock"));
    EXPECT_TRUE(segment_exists(std::stoi(live)));
    end_live(live_supervisor);
    EXPECT_TRUE(listing(root()).empty());
}

// Runs stopped in their set-up live: a start-up beside them keeps their start records,
// halves (attached or not yet) and directories (with a lock file or not yet), and each
// finishes as a session of its own once it goes on.
TEST_F(SessionReclaim, RunsStoppedInTheirSetUpAreKeptAndFinish)
{
    const std::vector<std::string> steps = {"start record", "segment made", "positive half", "directory", "lock file"};
    std::vector<pid_t> stopped;
    for (const std::string& step : steps) {
        stopped.push_back(start_until(step, AtStep::Stop));
        int st = 0;
        ASSERT_EQ(::waitpid(stopped.back(), &st, WUNTRACED), stopped.back());
        ASSERT_TRUE(WIFSTOPPED(st)) << step;
    }
    const std::set<std::string> before = listing(root());
    std::vector<std::vector<int>> halves;
    for (const pid_t pid : stopped) halves.push_back(segments_created_by(pid));

    EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
    EXPECT_EQ(listing(root()), before);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        EXPECT_TRUE(fs::exists(root() / special::start_record_name(stopped[i])));
        EXPECT_EQ(halves[i].size(), steps[i] == "start record" ? 0u : 1u);
        EXPECT_EQ(segments_created_by(stopped[i]), halves[i]);
    }
    EXPECT_TRUE(fs::exists(root() / special::session_name(std::to_string(halves[3].at(0)))));

    for (const pid_t pid : stopped) ::kill(pid, SIGCONT);
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(finish(stopped[i]), 0) << steps[i];
    EXPECT_TRUE(listing(root()).empty());
    // Each removed its own half; the bare one made by the test's hook is nobody's.
    const std::vector<int> bare = segments_created_by(stopped[1]);
    EXPECT_EQ(bare, halves[1]);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i != 1) {
            EXPECT_TRUE(segments_created_by(stopped[i]).empty()) << steps[i];
        }
    }
    for (const int id : bare) ::shmctl(id, IPC_RMID, nullptr);
}

// A session directory without its lock file is judged by its positive half: it goes,
// with the half, only when the half has no process attached, holds a user common made
// before the directory, and the process that made it has ended.
TEST_F(SessionReclaim, DirectoryWithoutLockFileIsJudgedByItsHalf)
{
    struct Case {
        const char* name;
        bool creator_runs;    // the process that made the half still runs
        bool attached;        // another process has the half attached
        bool made_after;      // the half was made after the directory (its id used again)
        bool removed;
    };
    const Case cases[] = {
        {"creator ended", false, false, false, true},
        {"creator still running, half detached", true, false, false, false},
        {"creator ended, half attached elsewhere", false, true, false, false},
        {"half newer than the directory", false, false, true, false},
    };
    ::setenv("HOME", (dir() / "home").c_str(), 1);
    ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
    fs::create_directories(root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The half, made with the start-up's own routine by a child that then detaches
        // and either ends or waits.
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t maker = ::fork();
        if (maker == 0) {
            fresh_record();
            int id = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{ImUserCommon::kDefaultFrame}, 0);
            ImProcess::reset_process_state();  // detached
            (void)!::write(channel[1], &id, sizeof id);
            if (c.creator_runs) ::pause();
            ::_exit(0);
        }
        ::close(channel[1]);
        int id = -1;
        ASSERT_EQ(::read(channel[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
        ::close(channel[0]);
        ASSERT_GE(id, 0);
        if (!c.creator_runs) {
            ASSERT_EQ(::waitpid(maker, nullptr, 0), maker);
        }
        void* attached = c.attached ? ::shmat(id, nullptr, SHM_RDONLY) : nullptr;
        const fs::path session = root() / special::session_name(std::to_string(id));
        fs::create_directory(session);
        std::ofstream(session / "BASICVV1") << "x";
        if (c.made_after) {
            const auto an_hour_ago = fs::last_write_time(session) - std::chrono::hours(1);
            fs::last_write_time(session, an_hour_ago);
        }

        const std::vector<std::string> removed = special::remove_stale_sessions(root().string(), "");
        EXPECT_EQ(removed, c.removed ? std::vector<std::string>{std::to_string(id)} : std::vector<std::string>{});
        EXPECT_EQ(fs::exists(session), !c.removed);
        EXPECT_EQ(segment_exists(id), !c.removed);

        if (attached != nullptr) ::shmdt(attached);
        if (c.creator_runs) {
            ::kill(maker, SIGKILL);
            ::waitpid(maker, nullptr, 0);
        }
        ::shmctl(id, IPC_RMID, nullptr);
        fs::remove_all(session);
    }
    // No half of that id at all (a half held in a mapped file has none): it stays.
    const fs::path unjudged = root() / special::session_name("999999999");
    fs::create_directory(unjudged);
    EXPECT_TRUE(special::remove_stale_sessions(root().string(), "").empty());
    EXPECT_TRUE(fs::exists(unjudged));
}

// Segment ids reach ten digits (up to 2147483647) once the kernel has made enough
// segments: a stale session of such an id goes like any other; a name beyond the range
// of ids is no session's.
TEST_F(SessionReclaim, StaleSessionsOfTenDigitIdsAreRemoved)
{
    ::setenv("HOME", (dir() / "home").c_str(), 1);
    ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
    fs::create_directories(root());
    for (const char* id : {"2000000000", "2147483647", "2147483648"}) {
        fs::create_directory(root() / special::session_name(id));
        std::ofstream(root() / special::session_name(id) / "imclean.lock") << "";  // held by nobody
    }
    std::vector<std::string> removed = special::remove_stale_sessions(root().string(), "");
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"2000000000", "2147483647"}));
    EXPECT_EQ(listing(root()), std::set<std::string>{special::session_name("2147483648")});
}

// A start-up whose process id an earlier run had, killed after it made its start record
// and its positive half: the start-up takes that record for the earlier run's, not its
// own, and removes the half with it. (The test's child plays both: it leaves the record
// and a bare half as the earlier run would, then begins a session.)
TEST_F(SessionReclaim, StartUpWithTheProcessIdOfAKilledRunRemovesWhatThatRunLeft)
{
    const fs::path result = dir() / "result.txt";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        child_environment();
        fs::create_directories(root());
        std::ofstream(root() / special::start_record_name(::getpid())) << "";
        const int earlier = bare_positive_half();
        const std::int32_t begun = special::begin_session();
        std::ofstream(result) << earlier << " " << begun << " " << segment_exists(earlier) << " "
                              << fs::exists(root() / special::start_record_name(::getpid()));
        special::end_start_record();
        ::_exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    std::istringstream r(read_file(result));
    int earlier = -1, begun = -1;
    bool left = true, record = false;
    ASSERT_TRUE(r >> earlier >> begun >> left >> record) << read_file(result);
    EXPECT_GE(earlier, 0);
    EXPECT_EQ(begun, 0);
    EXPECT_FALSE(left) << "the earlier run's half " << earlier << " was kept";
    EXPECT_TRUE(record);  // the start-up's own record, made anew
    if (left) ::shmctl(earlier, IPC_RMID, nullptr);
    EXPECT_TRUE(segments_created_by(child).empty());
}

// What this process cannot see stays. A start-up in a PID namespace of its own (the IPC
// namespace shared) reads the creator of a half made outside as 0, so it keeps a dead
// run's directory without lock file, and a start record of another PID namespace or
// another host names a process it cannot judge. Back in the namespace of the killed
// runs, a start-up removes both runs' remains; the record of another host stays.
TEST_F(SessionReclaim, WhatAnotherNamespaceMadeIsLeftToIt)
{
    // Two runs killed in their set-up, the second while the first is stopped (a start-up
    // removes the remains of runs killed before it).
    const pid_t at_directory = start_until("directory", AtStep::Stop);
    int stopped = 0;
    ASSERT_EQ(::waitpid(at_directory, &stopped, WUNTRACED), at_directory);
    const pid_t at_half = start_until("positive half", AtStep::Kill);
    ASSERT_EQ(::waitpid(at_half, nullptr, 0), at_half);
    ::kill(at_directory, SIGKILL);
    ASSERT_EQ(::waitpid(at_directory, nullptr, 0), at_directory);
    ASSERT_EQ(segments_created_by(at_directory).size(), 1u);
    ASSERT_EQ(segments_created_by(at_half).size(), 1u);
    const std::string elsewhere = "starting.other-node." + std::to_string(hesk::partial::namespace_inode("ipc")) + "." +
                                  std::to_string(hesk::partial::namespace_inode("pid")) + "." + std::to_string(at_half);
    std::ofstream(root() / elsewhere) << "";
    const std::set<std::string> before = listing(root());
    ASSERT_EQ(before.size(), 4u);

    // The judge: a start-up's clean-up in a child that is the first process of a new PID
    // namespace (as the superuser, or inside a user namespace of its own).
    std::fflush(nullptr);
    const pid_t outer = ::fork();
    if (outer == 0) {
        child_environment();
        if (::unshare(CLONE_NEWPID) != 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(125);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        }
        const pid_t inner = ::fork();
        if (inner == 0) {
            struct shmid_ds ds {};
            const int id = segments_created_by(at_directory).empty() ? -1 : segments_created_by(at_directory)[0];
            // The creator, seen from here (the kernel's list is of this namespace too).
            const bool creator_hidden = id < 0 || (::shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_cpid == 0);
            special::remove_stale_sessions(root().string(), "");
            ::_exit(creator_hidden ? 0 : 3);
        }
        int st = 0;
        ::_exit(::waitpid(inner, &st, 0) == inner && WIFEXITED(st) ? WEXITSTATUS(st) : 124);
    }
    const int judged = finish(outer);
    if (judged == 125) GTEST_SKIP() << "no PID namespace can be made here";
    ASSERT_EQ(judged, 0);
    EXPECT_EQ(listing(root()), before);
    EXPECT_EQ(segments_created_by(at_directory).size(), 1u);
    EXPECT_EQ(segments_created_by(at_half).size(), 1u);

    EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
    EXPECT_TRUE(segments_created_by(at_directory).empty());
    EXPECT_TRUE(segments_created_by(at_half).empty());
    EXPECT_EQ(listing(root()), std::set<std::string>{elsewhere});
}

}  // namespace

}  // namespace HESK_TEST_FILE
