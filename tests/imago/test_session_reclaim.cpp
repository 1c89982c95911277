// Sessions whose runs were killed while they set their session up: the next start-up in
// the same home directory removes whatever such a run made (start record, positive half,
// session directory, the user common's lock file), however early it was killed, and
// never anything of a session that lives: one running, one stopped in its set-up, or one
// whose processes this process cannot see.
//
// Every start-up runs in a child of the test (HOME, IMPATH, IMLOCKDIR and PATH inside the
// test's directory; no display commands on PATH), its set-up hook killing or stopping it
// right after a step. What a run left is read from the kernel's list of segments by the
// run's process id (the process that makes a positive half is the start-up itself),
// leaving out any segment that was there before the run began: process ids are used
// again, and a segment left by an earlier process that had the same id is not the run's.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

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

// A positive half of the default size as a start-up's segment is before it is attached:
// created, nothing written.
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
    // the child. Returns the child: the start-up process, later the supervisor. With as,
    // the child gets that process id (-1 when it cannot).
    pid_t start(const std::function<int()>& work, const std::function<void()>& prepare = {}, pid_t as = 0) const
    {
        std::fflush(nullptr);
        std::set<int> present = hesk_test::segment_ids();
        const pid_t child = as > 0 ? hesk_test::fork_with_pid(as) : ::fork();
        if (child > 0) present_at_start_[child] = std::move(present);
        if (child == 0) {
            child_environment();
            if (prepare) prepare();
            char name[] = "prog";
            char* argv[] = {name, nullptr};
            ::_exit(iminit::Immain(1, argv, work));
        }
        return child;
    }

    // The segments process pid made: those of its id that were not there when the test
    // started it.
    std::vector<int> made_by(pid_t pid) const
    {
        const auto present = present_at_start_.find(pid);
        return present != present_at_start_.end() ? hesk_test::segments_created_by(pid, present->second)
                                                   : hesk_test::segments_created_by(pid);
    }

    // A start-up whose set-up hook kills or stops it right after step (with as, given
    // that process id).
    pid_t start_until(const std::string& step, AtStep act, pid_t as = 0) const
    {
        return start([] { return 0; },
                     [step, act] {
                         ImProcess::process_state().startup.setup_step = [step, act](std::string_view reached) {
                             if (reached == step) ::raise(act == AtStep::Kill ? SIGKILL : SIGSTOP);
                         };
                     },
                     as);
    }

    // Waits for a child stopped by its hook; false when it ended instead.
    static bool wait_stopped(pid_t child)
    {
        int st = 0;
        return ::waitpid(child, &st, WUNTRACED) == child && WIFSTOPPED(st);
    }

    // A child that has ended, left uncollected while this lives: a start-up judges it
    // ended (its state says so), and its process id cannot be given to another process
    // meanwhile, which a start-up would take for the run still making its session (and
    // keep what the run made until that process has ended too).
    struct Uncollected {
        explicit Uncollected(pid_t child) : pid(child)
        {
            ended = ::waitid(P_PID, child, &info, WEXITED | WNOWAIT) == 0;
        }
        ~Uncollected() { ::waitpid(pid, nullptr, 0); }
        Uncollected(const Uncollected&) = delete;
        Uncollected& operator=(const Uncollected&) = delete;
        bool killed() const { return ended && info.si_code == CLD_KILLED && info.si_status == SIGKILL; }
        int exit_code() const { return ended && info.si_code == CLD_EXITED ? info.si_status : -1; }

        pid_t pid;
        siginfo_t info {};
        bool ended = false;
    };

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

private:
    // The segments there as the test started each child, by the child's process id.
    mutable std::map<pid_t, std::set<int>> present_at_start_;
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
    ASSERT_EQ(std::size(cases), special::kSetupSteps.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) ASSERT_EQ(cases[i].step, special::kSetupSteps[i]);
    pid_t live_supervisor = 0;
    const std::string live = start_live(live_supervisor);
    ASSERT_FALSE(live.empty());
    const std::string live_dir = special::session_name(live);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const pid_t killed = start_until(c.step, AtStep::Kill);
        const Uncollected ended(killed);
        ASSERT_TRUE(ended.killed()) << ended.info.si_code << " " << ended.info.si_status;

        const std::string record = special::start_record_name(killed);
        const std::vector<int> halves = made_by(killed);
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
        EXPECT_TRUE(made_by(killed).empty());
        EXPECT_EQ(listing(root()), std::set<std::string>{live_dir});
        if (!id.empty()) {
            EXPECT_FALSE(fs::exists(dir() / "lock" / id));
        }
        // Whatever a failure left goes, so the next case starts from the live session alone.
        for (const int left : made_by(killed)) ::shmctl(left, IPC_RMID, nullptr);
        for (const std::string& name : listing(root()))
            if (name != live_dir) fs::remove_all(root() / name);
    }
    EXPECT_TRUE(fs::exists(root() / live_dir / "imclean.lock"));
    EXPECT_TRUE(segment_exists(std::stoi(live)));
    end_live(live_supervisor);
    EXPECT_TRUE(listing(root()).empty());
}

// A run killed right after making its half in the first moment of a second, when file
// times already stand in the new second while segments are still stamped with the one
// before (a file time read and then changed within one clock tick is taken finer than
// the tick, and later file times follow it): the next start-up still removes the half
// with the run's start record. The run is a child that makes its record and a bare half
// in that moment and ends without removing either.
TEST_F(SessionReclaim, HalfMadeWhileFileTimesAreAheadOfSegmentTimesIsRemovedWithItsRecord)
{
    bool shown = false;  // file times stood in the later second as the half was made
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        const fs::path result = dir() / "result.txt";
        const fs::path probe = dir() / "probe";
        std::fflush(nullptr);
        std::set<int> present = hesk_test::segment_ids();
        const pid_t child = ::fork();
        if (child == 0) {
            child_environment();
            const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // The first tick of a second: the fine clock in it, the tick's clock not yet.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            for (;;) {
                struct timespec fine {}, tick {};
                ::clock_gettime(CLOCK_REALTIME, &fine);
                ::clock_gettime(CLOCK_REALTIME_COARSE, &tick);
                if (fine.tv_sec > tick.tv_sec || std::chrono::steady_clock::now() > deadline) break;
            }
            struct stat st {};
            (void)!::pwrite(fd, "x", 1, 0);
            ::fstat(fd, &st);
            (void)!::pwrite(fd, "y", 1, 0);
            ::fstat(fd, &st);
            const std::int32_t begun = special::begin_session();
            const int half = bare_positive_half();
            struct shmid_ds ds {};
            ::shmctl(half, IPC_STAT, &ds);
            std::ofstream(result) << begun << " " << half << " " << st.st_mtime << " " << ds.shm_ctime;
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        const Uncollected ended(child);
        ASSERT_EQ(ended.exit_code(), 0);
        std::istringstream r(read_file(result));
        int begun = -1, half = -1;
        long long file_time = 0, segment_time = 0;
        ASSERT_TRUE(r >> begun >> half >> file_time >> segment_time) << read_file(result);
        ASSERT_EQ(begun, 0);
        ASSERT_GE(half, 0);
        ASSERT_EQ(present.count(half), 0u);
        shown = file_time > segment_time;
        EXPECT_TRUE(fs::exists(root() / special::start_record_name(child)));

        EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
        EXPECT_FALSE(segment_exists(half)) << "the half was kept: file time " << file_time << ", segment time "
                                           << segment_time;
        EXPECT_TRUE(listing(root()).empty());
        ::shmctl(half, IPC_RMID, nullptr);
        for (const std::string& name : listing(root())) fs::remove_all(root() / name);
    }
    if (!shown) GTEST_SKIP() << "file times never stood ahead of segment times here";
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
    for (const pid_t pid : stopped) halves.push_back(made_by(pid));

    EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
    EXPECT_EQ(listing(root()), before);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        EXPECT_TRUE(fs::exists(root() / special::start_record_name(stopped[i])));
        EXPECT_EQ(halves[i].size(), steps[i] == "start record" ? 0u : 1u);
        EXPECT_EQ(made_by(stopped[i]), halves[i]);
    }
    EXPECT_TRUE(fs::exists(root() / special::session_name(std::to_string(halves[3].at(0)))));

    for (const pid_t pid : stopped) ::kill(pid, SIGCONT);
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(finish(stopped[i]), 0) << steps[i];
    EXPECT_TRUE(listing(root()).empty());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_TRUE(made_by(stopped[i]).empty()) << steps[i];
}

// A session directory without its lock file is judged by its half. It goes, with the
// half, when the half has no process attached, holds a user common made before the
// directory, and the process that made it has ended. It goes alone when its half is gone:
// its id names no segment (removed by hand, or the host started again), or a segment made
// after the directory (its id used again), which stays; but not while a start-up that
// still runs began before the directory (its half may be a mapped file, which no segment
// id names). The user common's lock file of the id goes only when no segment has the id.
TEST_F(SessionReclaim, DirectoryWithoutLockFileIsJudgedByItsHalf)
{
    enum class Half { MakerEnded, MakerRunning, AttachedElsewhere, MadeAfter, None };
    // Another start-up that still runs: none, or one whose record is older or newer than
    // the directory.
    enum class StartUp { None, BeganBefore, BeganAfter };
    struct Case {
        const char* name;
        Half half;
        StartUp startup;
        bool removed;    // the directory is removed
        bool half_left;  // a segment of that id is left
        bool lock_left;  // the user common's lock file of that id is left
    };
    const Case cases[] = {
        {"maker ended", Half::MakerEnded, StartUp::None, true, false, false},
        {"maker still running, half detached", Half::MakerRunning, StartUp::None, false, true, true},
        {"maker ended, half attached elsewhere", Half::AttachedElsewhere, StartUp::None, false, true, true},
        {"half made after the directory", Half::MadeAfter, StartUp::None, true, true, true},
        {"no segment of that id", Half::None, StartUp::None, true, false, false},
        {"no segment, a start-up running since before the directory", Half::None, StartUp::BeganBefore, false, false,
         true},
        {"no segment, a start-up running since after the directory", Half::None, StartUp::BeganAfter, true, false,
         false},
    };
    ::setenv("HOME", (dir() / "home").c_str(), 1);
    ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
    fs::create_directories(root());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The half, made with the start-up's own routine by a child that then detaches
        // and either ends or waits. Without a half, the id of one made and removed.
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const bool maker_runs = c.half == Half::MakerRunning;
        const pid_t maker = ::fork();
        if (maker == 0) {
            fresh_record();
            int id = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{ImUserCommon::kDefaultFrame}, 0);
            ImProcess::reset_process_state();  // detached
            (void)!::write(channel[1], &id, sizeof id);
            if (maker_runs) ::pause();
            ::_exit(0);
        }
        ::close(channel[1]);
        int id = -1;
        ASSERT_EQ(::read(channel[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
        ::close(channel[0]);
        ASSERT_GE(id, 0);
        if (!maker_runs) {
            ASSERT_EQ(::waitpid(maker, nullptr, 0), maker);
        }
        if (c.half == Half::None) {
            ASSERT_EQ(::shmctl(id, IPC_RMID, nullptr), 0);
        }
        void* attached = c.half == Half::AttachedElsewhere ? ::shmat(id, nullptr, SHM_RDONLY) : nullptr;
        const std::string name = std::to_string(id);
        const fs::path session = root() / special::session_name(name);
        fs::create_directory(session);
        std::ofstream(session / "BASICVV1") << "x";
        std::ofstream(dir() / "lock" / name) << "";
        const auto an_hour = std::chrono::hours(1);
        if (c.half == Half::MadeAfter || c.startup == StartUp::BeganAfter)
            fs::last_write_time(session, fs::last_write_time(session) - an_hour);
        pid_t startup = 0;
        fs::path record;
        if (c.startup != StartUp::None) {
            startup = ::fork();
            if (startup == 0) {
                ::pause();
                ::_exit(0);
            }
            record = root() / special::start_record_name(startup);
            std::ofstream(record) << "";
            if (c.startup == StartUp::BeganBefore) fs::last_write_time(record, fs::last_write_time(session) - an_hour);
        }

        const std::vector<std::string> removed = special::remove_stale_sessions(root().string(), "");
        EXPECT_EQ(removed, c.removed ? std::vector<std::string>{name} : std::vector<std::string>{});
        EXPECT_EQ(fs::exists(session), !c.removed);
        EXPECT_EQ(segment_exists(id), c.half_left);
        EXPECT_EQ(fs::exists(dir() / "lock" / name), c.lock_left);

        if (attached != nullptr) ::shmdt(attached);
        for (const pid_t p : {maker_runs ? maker : pid_t{0}, startup}) {
            if (p > 0) {
                ::kill(p, SIGKILL);
                ::waitpid(p, nullptr, 0);
            }
        }
        ::shmctl(id, IPC_RMID, nullptr);
        fs::remove_all(session);
        fs::remove(dir() / "lock" / name);
        if (!record.empty()) fs::remove(record);
    }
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
// and the segment of its positive half: the start-up takes that record for the earlier
// run's, not its own, and removes the earlier half with it, whether it was made in an
// earlier second or in the second the start-up's process started (nothing would remove
// it later: the record goes with this start-up). A half the start-up's own process made
// before its start-up and keeps attached stays. The start-up is a child given the killed
// run's id; a start-up of another process a second later finds nothing left.
TEST_F(SessionReclaim, StartUpWithTheProcessIdOfAKilledRunRemovesWhatThatRunLeft)
{
    if (!hesk_test::can_choose_pid()) GTEST_SKIP() << "the next process id cannot be chosen here";
    for (const bool same_second : {false, true}) {
        SCOPED_TRACE(same_second ? "the same second" : "a later second");
        bool shown = false;  // the case shown: in the same second, when asked for
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            // The kill and the next start-up fit in one second when begun early in one.
            if (same_second) {
                const auto now = std::chrono::system_clock::now();
                std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                              std::chrono::milliseconds(20));
            }
            const pid_t earlier = start_until("segment made", AtStep::Kill);
            ASSERT_EQ(::waitpid(earlier, nullptr, 0), earlier);
            const std::vector<int> earlier_half = made_by(earlier);
            ASSERT_EQ(earlier_half.size(), 1u);
            ASSERT_TRUE(fs::exists(root() / special::start_record_name(earlier)));
            struct shmid_ds ds {};
            ASSERT_EQ(::shmctl(earlier_half[0], IPC_STAT, &ds), 0);
            if (!same_second) {
                const auto made = std::chrono::system_clock::from_time_t(ds.shm_ctime);
                std::this_thread::sleep_until(made + std::chrono::milliseconds(1100));
            }

            const fs::path result = dir() / "result.txt";
            std::fflush(nullptr);
            const pid_t child = hesk_test::fork_with_pid(earlier);
            if (child < 0 && ::kill(earlier, 0) == 0) {
                // Another process of the host took the id meanwhile (ids wrap around soon
                // on a loaded host): this attempt cannot be made. What the killed run left
                // goes, and the next attempt starts afresh.
                ::shmctl(earlier_half[0], IPC_RMID, nullptr);
                for (const auto& e : fs::directory_iterator(root())) fs::remove_all(e.path());
                continue;
            }
            if (child == 0) {
                child_environment();
                const int own = bare_positive_half();
                void* attached = ::shmat(own, nullptr, 0);
                const std::int32_t begun = special::begin_session();
                std::ofstream(result) << own << " " << begun << " " << segment_exists(own) << " "
                                      << fs::exists(root() / special::start_record_name(::getpid())) << " "
                                      << ::time(nullptr);
                special::end_start_record();
                ::shmdt(attached);
                ::_exit(0);
            }
            ASSERT_EQ(child, earlier);
            ASSERT_EQ(finish(child), 0);
            std::istringstream r(read_file(result));
            int own = -1, begun = -1;
            bool own_left = false, record = false;
            long long judged_at = 0;
            ASSERT_TRUE(r >> own >> begun >> own_left >> record >> judged_at) << read_file(result);
            shown = !same_second || judged_at == static_cast<long long>(ds.shm_ctime);
            EXPECT_GE(own, 0);
            EXPECT_EQ(begun, 0);
            EXPECT_TRUE(own_left) << "the start-up removed a half its own process had made and attaches";
            EXPECT_TRUE(record);  // the start-up's own record, made anew
            ::shmctl(own, IPC_RMID, nullptr);
            if (shown) {
                EXPECT_FALSE(segment_exists(earlier_half[0])) << "the earlier run's half was kept";
            }

            // Another process's start-up a second later: nothing of either is left.
            if (same_second) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
            }
            EXPECT_FALSE(segment_exists(earlier_half[0]));
            ::shmctl(earlier_half[0], IPC_RMID, nullptr);
            EXPECT_TRUE(made_by(child).empty());
            EXPECT_TRUE(listing(root()).empty());
        }
        if (!shown) GTEST_SKIP() << "the kill and the next start-up never fitted in one second here";
    }
}

// A start-up judges a dead run's start record and is held there; meanwhile a new run is
// given the dead run's process id and makes the segment of its positive half. When the
// held start-up goes on, it finds the id in use again: it leaves that segment and the new
// run's record, and both runs end 0 leaving nothing.
TEST_F(SessionReclaim, NewRunGivenTheIdOfADeadRunKeepsItsHalfFromASweepJudgedBefore)
{
    if (!hesk_test::can_choose_pid()) GTEST_SKIP() << "the next process id cannot be chosen here";
    // A child the test holds stopped; killed should the test end early.
    struct Held {
        pid_t pid = 0;
        ~Held()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    };
    const pid_t dead = start_until("start record", AtStep::Kill);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    ASSERT_TRUE(fs::exists(root() / special::start_record_name(dead)));

    Held sweeper{start([] { return 0; },
                       [dead] {
                           ImProcess::process_state().startup.record_judged = [dead, once = true](long pid) mutable {
                               if (pid == dead && once) {
                                   once = false;
                                   ::raise(SIGSTOP);
                               }
                           };
                       })};
    ASSERT_TRUE(wait_stopped(sweeper.pid));
    Held again{start_until("segment made", AtStep::Stop, dead)};
    ASSERT_EQ(again.pid, dead);
    ASSERT_TRUE(wait_stopped(again.pid));
    const std::vector<int> half = made_by(dead);
    ASSERT_EQ(half.size(), 1u);

    ::kill(sweeper.pid, SIGCONT);
    EXPECT_EQ(finish(std::exchange(sweeper.pid, 0)), 0) << read_file(dir() / "stderr.txt");
    EXPECT_EQ(made_by(dead), half);
    EXPECT_TRUE(fs::exists(root() / special::start_record_name(dead)));

    ::kill(again.pid, SIGCONT);
    EXPECT_EQ(finish(std::exchange(again.pid, 0)), 0) << read_file(dir() / "stderr.txt");
    EXPECT_TRUE(made_by(dead).empty());
    EXPECT_TRUE(listing(root()).empty());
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
    const Uncollected half_ended(at_half);
    ASSERT_TRUE(half_ended.killed());
    ::kill(at_directory, SIGKILL);
    const Uncollected directory_ended(at_directory);
    ASSERT_TRUE(directory_ended.killed());
    ASSERT_EQ(made_by(at_directory).size(), 1u);
    ASSERT_EQ(made_by(at_half).size(), 1u);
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
            const int id = made_by(at_directory).empty() ? -1 : made_by(at_directory)[0];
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
    EXPECT_EQ(made_by(at_directory).size(), 1u);
    EXPECT_EQ(made_by(at_half).size(), 1u);

    EXPECT_EQ(next_startup(), 0) << read_file(dir() / "stderr.txt");
    EXPECT_TRUE(made_by(at_directory).empty());
    EXPECT_TRUE(made_by(at_half).empty());
    EXPECT_EQ(listing(root()), std::set<std::string>{elsewhere});
}

}  // namespace

}  // namespace HESK_TEST_FILE
