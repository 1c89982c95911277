// Start-up of a program as a session: the work process and its supervisor, the session
// directory, the frame commands, joining, signals and failed start-ups; and running
// commands. Every start-up runs in a child of the test (HOME, IMPATH, IMLOCKDIR, PATH
// and the root prefix inside the test's directory) with a test function as work routine.
//
// Commands are stubs: links on PATH to this test program. Started with the variable
// IMAGO_TEST_STUB_LOG set, the program does not run tests but joins the session like
// any command, appends "argc|entry 0|entry 1|IMENV_NEGUC as received" to that file and acts on its
// command line: STATUS=n exits n, SIGNAL=n raises n, NEG35=v stores v in negative word 35,
// TERM=1 appends "term=" and the session terminal's DSP_LINES.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/HeskPartialFiles.hpp"
#include "common/HeskStop.hpp"
#include "imago/ImArgFetch.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCommands.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImGraphics.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImTunnels.hpp"
#include "imago/iminit.hpp"
#include "hesk_test_process.hpp"
#include "imago/retcode.hpp"
#include "imago/special.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStubLog = "IMAGO_TEST_STUB_LOG";

void append_line(const std::string& file, const std::string& line)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::int32_t command_int(const char* keyword)
{
    std::int32_t value = 0;
    if (ImArgFetch::Imargint(0, keyword, 1, -1, INT_MIN, INT_MAX, &value) < 0) return -1;
    return value;
}

// The stub command (see the file comment); returns normally when not started as one.
int stub_command_if_asked()
{
    const char* log = std::getenv(kStubLog);
    if (log == nullptr) return 0;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (std::size_t p = 0; p < all.size();) {
        const std::size_t e = all.find('\0', p);
        words.push_back(all.substr(p, e - p));
        p = e == std::string::npos ? all.size() : e + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string logfile = log;
    const char* received = std::getenv("IMENV_NEGUC");  // as the caller handed it on
    const std::string neguc = received != nullptr ? received : "(unset)";
    const int status = iminit::Immain(static_cast<int>(words.size()), argv.data(), [&] {
        append_line(logfile, std::to_string(words.size()) + "|" + words[0] + "|" + (words.size() > 1 ? words[1] : "") +
                                 "|" + neguc);
        const std::int32_t neg35 = command_int("NEG35");
        if (neg35 >= 0) ImUserCommon::Impuc(neg35, -35);
        const std::int32_t sig = command_int("SIGNAL");
        if (sig > 0) ::raise(sig);
        // The session's terminal, read from the session's own file.
        if (command_int("TERM") == 1) append_line(logfile, "term=" + std::to_string(ImSession::itrmch("DSP_LINES")));
        return std::max(command_int("STATUS"), 0);
    });
    ::_exit(status);
}

const int kStubChecked = stub_command_if_asked();

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::set<std::string> listing(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

bool segment_exists(int id)
{
    struct shmid_ds ds {};
    return ::shmctl(id, IPC_STAT, &ds) == 0;
}

// Waits (briefly) until the file exists; false after five seconds.
bool wait_for_file(const fs::path& p)
{
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Started {
    int status = -1;  // exit status of the child (the supervisor), -1 when it did not exit
    std::string err;  // its standard error
};

class StartupTest : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        for (const char* d : {"home", "data", "bin", "lock", "run"}) fs::create_directory(dir() / d);
        std::array<char, 4096> self{};
        const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        ASSERT_GT(n, 0);
        self_ = std::string(self.data(), static_cast<std::size_t>(n));
    }
    void TearDown() override
    {
        ::unsetenv(kStubLog);
        ImagoTest::TearDown();
    }
    // A stub command "<name>.k" on PATH.
    void stub(const std::string& name) const { fs::create_symlink(self_, dir() / "bin" / (name + ".k")); }
    fs::path session_root() const { return dir() / "home" / ".imtmp"; }
    std::string log() const { return (dir() / "stub.log").string(); }

    // The session's environment, in a child of the test.
    void child_environment(bool with_home = true) const
    {
        if (with_home)
            ::setenv("HOME", (dir() / "home").c_str(), 1);
        else
            ::unsetenv("HOME");
        ::setenv("IMPATH", (dir() / "data").c_str(), 1);
        ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
        ::setenv("PATH", (dir() / "bin").c_str(), 1);
        ::setenv(kStubLog, log().c_str(), 1);
        if (::chdir((dir() / "run").c_str()) != 0) ::_exit(120);
        // The sanitizers' fault handlers would keep the runtime's own out.
        for (const int sig : {SIGBUS, SIGSEGV, SIGFPE}) ::signal(sig, SIG_DFL);
    }

    // Runs Immain with the arguments and the work routine in a child of the test;
    // prepare runs first in the child. With a non-null pid the child's id is given
    // at once and the caller waits (finish).
    Started start(std::vector<std::string> args, const std::function<int()>& work,
                  const std::function<void()>& prepare = {}, pid_t* pid = nullptr, bool with_home = true)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            child_environment(with_home);
            if (std::freopen((dir() / "stderr.txt").c_str(), "w", stderr) == nullptr) ::_exit(121);
            fresh_record();
            if (prepare) prepare();
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::_exit(iminit::Immain(static_cast<int>(args.size()), argv.data(), work));
        }
        if (pid != nullptr) {
            *pid = child;
            return {};
        }
        return finish(child);
    }
    Started finish(pid_t child) const
    {
        int st = 0;
        Started r;
        if (::waitpid(child, &st, 0) == child && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        r.err = read_file(dir() / "stderr.txt");
        return r;
    }
    fs::path report() const { return dir() / "report.txt"; }

    // A session whose work process, once prepare has run, writes announce() into the
    // file "ready" and waits for signals; the supervisor's id (the caller finishes it).
    pid_t start_waiting(const std::function<std::string()>& announce, const std::function<void()>& prepare = {})
    {
        const fs::path ready = dir() / "ready";
        fs::remove(ready);
        pid_t supervisor = 0;
        start(
            {"prog"},
            [&] {
                if (prepare) prepare();
                std::ofstream(ready.string() + ".tmp") << announce();
                fs::rename(ready.string() + ".tmp", ready);
                for (;;) ::pause();
                return 0;
            },
            {}, &supervisor);
        return supervisor;
    }
    // What the waiting work process announced; empty when it never did.
    std::string announced() const
    {
        return wait_for_file(dir() / "ready") ? read_file(dir() / "ready") : std::string();
    }

    std::string self_;
};

// ---- the create path ----

struct WorkCase {
    int work_status;
    std::int32_t return_code;
    int exit_status;
};

class CreatePath : public StartupTest, public ::testing::WithParamInterface<WorkCase> {};

TEST_P(CreatePath, SessionLivesWhileTheWorkRunsAndIsGoneAfter)
{
    const WorkCase c = GetParam();
    std::ofstream(dir() / "data" / "LWPATH.NAM") << "ABC.DAT " << (dir() / "redir").string() << "\n";
    const fs::path rep = report();
    const Started r = start({"/some/where/prog"}, [&] {
        std::ostringstream o;
        const char* id = std::getenv("IMENV_POSUC");
        o << "posuc=" << (id != nullptr ? id : "") << "\n";
        o << "word13=" << ImUserCommon::Imluc(13) << "\n";
        o << "impath=" << std::getenv("IMPATH") << "\n";
        o << "redirect=" << ImFileNames::Impathname("ABC.DAT").value_or("") << "\n";
        o << "lock=" << ImUserCommon::M0uclock(7, 1) << "\n";
        o << "parent=" << ::getppid() << "\n";
        const fs::path session = fs::path(std::getenv("HOME")) / ".imtmp" / special::session_name(id != nullptr ? id : "");
        for (const std::string& name : listing(session)) {
            struct stat st {};
            ::lstat((session / name).c_str(), &st);
            // The special files are private; the frame sizes are the file cache's own file.
            o << "file=" << name;
            if (name != "ALLOC.WWW") o << " " << std::oct << (st.st_mode & 07777) << std::dec;
            o << "\n";
        }
        std::ofstream(rep) << o.str();
        ImStartup::Imcodeset(c.return_code);
        return c.work_status;
    });
    EXPECT_EQ(r.status, c.exit_status) << r.err;
    const auto l = lines_of(read_file(rep));
    ASSERT_GE(l.size(), 7u) << read_file(rep);
    const std::string id = l[0].substr(6);
    ASSERT_FALSE(id.empty());
    const fs::path session = session_root() / special::session_name(id);
    EXPECT_EQ(l[1], "word13=1");
    EXPECT_EQ(l[2], "impath=" + (dir() / "data").string() + ":" + session.string());
    EXPECT_EQ(l[3], "redirect=" + (dir() / "redir" / "ABC.DAT").string());
    EXPECT_EQ(l[4], "lock=0");
    EXPECT_NE(l[5], "parent=" + std::to_string(::getpid()));  // the work ran in a child of the start-up
    const std::vector<std::string> files(l.begin() + 6, l.end());
    const std::vector<std::string> expected = {"file=ALLOC.WWW",    "file=BASICVV1 600", "file=FRAMED 600",
                                               "file=FRAMENH.001 600",  "file=GRAPHICS.KEY 600",
                                               "file=STRTABLE 600",     "file=TERMCHAR.001 600",
                                               "file=imclean.lock 600"};
    EXPECT_EQ(files, expected);
    // Afterwards: segment, session directory and lock file gone; nothing left in the
    // job's directory or along IMPATH.
    EXPECT_FALSE(segment_exists(std::stoi(id)));
    EXPECT_FALSE(fs::exists(session));
    EXPECT_FALSE(fs::exists(dir() / "lock" / id));
    EXPECT_TRUE(listing(dir() / "run").empty());
    EXPECT_EQ(listing(dir() / "data"), std::set<std::string>{"LWPATH.NAM"});
}

INSTANTIATE_TEST_SUITE_P(Startup, CreatePath,
                         ::testing::Values(WorkCase{0, 0, 0}, WorkCase{3, 0, 3}, WorkCase{1, 0, 1},
                                           // a recorded return code is not lost behind a 0
                                           WorkCase{0, 5, 5}, WorkCase{0, 256, 1}, WorkCase{2, 5, 2}));

TEST_F(StartupTest, FrameCommandsRunWhenInstalledAndAbsentOnesAreSkipped)
{
    stub("eg");
    stub("gu");  // no eu.k, no lb.k
    // A command of the session (it joins it) reads the session's own files in the
    // session's folder, which it takes from the end of IMPATH.
    const Started r = start({"prog"}, [] { return ImCommands::Imskeyin("EG TERM=1"); });
    EXPECT_EQ(r.status, 0) << r.err;
    const auto l = lines_of(read_file(log()));
    ASSERT_EQ(l.size(), 5u) << read_file(log());
    EXPECT_EQ(l[4], "term=1024");
    // Two entries: a blank, then the line; the command shares the negative half.
    EXPECT_EQ(l[0].substr(0, l[0].rfind('|')), "2| |EG I 1 1 DEV=NNN");
    EXPECT_EQ(l[1].substr(0, l[1].rfind('|')), "2| |EG 1 1 DEV=NNN");
    EXPECT_EQ(l[2].substr(0, l[2].rfind('|')), "2| |GU REST X 1 1 DEV=NNN");
    EXPECT_NE(l[0].substr(l[0].rfind('|') + 1), "");
}

TEST_F(StartupTest, JoiningProcessDoesNotForkMakeADirectoryOrReload)
{
    std::ofstream(dir() / "data" / "LWPATH.NAM") << "ABC.DAT " << (dir() / "redir").string() << "\n";
    const fs::path rep = report();
    const std::string segment_file = (dir() / "segment.txt").string();
    const Started r = start(
        {"/bin/x joiner", "JOINER 1 2"},
        [&] {
            std::ofstream(rep) << ::getpid() << "\n"
                               << ImCmdModel::current_command_name().value_or("") << "\n"
                               << ImFileNames::Impathname("ABC.DAT").value_or("") << "\n"
                               << ImUserCommon::Imluc(13) << "\n";
            return 3;
        },
        [&] {
            // A session made by someone else: only the environment names it.
            const int id = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{{2, 10, 10}}, 0);
            std::ofstream(segment_file) << id;
            std::ofstream(dir() / "pid.txt") << ::getpid();
            fresh_record();
        });
    EXPECT_EQ(r.status, 3) << r.err;
    const auto l = lines_of(read_file(rep));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[1], "JOINER");
    EXPECT_EQ(l[2], (dir() / "data" / "ABC.DAT").string());  // no redirect table loaded
    EXPECT_EQ(l[3], "2");                                     // the joined half
    EXPECT_FALSE(fs::exists(session_root()));
    EXPECT_EQ(l[0], read_file(dir() / "pid.txt"));  // the work ran in the started process itself
    // The segment of the joined session is not the joiner's to remove.
    const int id = std::stoi(read_file(segment_file));
    EXPECT_TRUE(segment_exists(id));
    ImUserCommon::M0shmctl(id);
}

// Segment ids take all ten digits of an int once the kernel has made enough segments: a
// process started in such a session joins it like any other. The session is made in an
// IPC namespace of the test's child whose next segment id is set to a ten-digit one (the
// namespace and its segments go with the child).
TEST_F(StartupTest, JoiningProcessJoinsASessionOfATenDigitId)
{
    const fs::path rep = report();
    const fs::path segment_file = dir() / "segment.txt";
    const fs::path skipped = dir() / "skipped.txt";
    const Started r = start(
        {"/bin/x joiner", "JOINER 1 2"},
        [&] {
            std::ofstream(rep) << ImUserCommon::Imluc(13) << "\n";
            return 3;
        },
        [&] {
            if (::unshare(CLONE_NEWIPC) != 0 || !(std::ofstream("/proc/sys/kernel/shm_next_id") << "2000000000")) {
                std::ofstream(skipped) << std::strerror(errno);
                ::_exit(0);
            }
            const int id = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{{2, 10, 10}}, 0);
            std::ofstream(segment_file) << id;
            fresh_record();
        });
    if (fs::exists(skipped)) GTEST_SKIP() << "no IPC namespace of the test's own: " << read_file(skipped);
    EXPECT_EQ(read_file(segment_file), "2000000000");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(read_file(rep), "2\n");  // the joined half
}

// ---- signals ----

struct SignalCase {
    const char* name;
    int sig;
    bool handled;  // the work process ends itself with 40 on the signal
    int exit_status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class PassedSignal : public StartupTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PassedSignal, ReachesTheWorkProcessWhichEndsFirst)
{
    const SignalCase c = GetParam();
    const pid_t supervisor = start_waiting([] { return std::to_string(::getpid()); },
                                           [&] {
                                               if (c.handled) ::signal(c.sig, [](int) { ::_exit(40); });
                                           });
    const std::string ready = announced();
    ASSERT_FALSE(ready.empty());
    ASSERT_TRUE(hesk_test::catches_signal(supervisor, c.sig));
    const pid_t work = std::stoi(ready);
    ASSERT_EQ(::kill(supervisor, c.sig), 0);
    const Started r = finish(supervisor);
    EXPECT_EQ(r.status, c.exit_status) << r.err;
    EXPECT_EQ(::kill(work, 0), -1);  // reaped by the supervisor before it ended
    EXPECT_TRUE(listing(session_root()).empty());
}

INSTANTIATE_TEST_SUITE_P(Startup, PassedSignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, false, 128 + SIGINT},
                                           SignalCase{"Terminate", SIGTERM, true, 40},
                                           SignalCase{"HangUp", SIGHUP, false, 128 + SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

// A stop signal that reaches the supervisor once its work process has ended (here while
// it removes the session: a cancel sent to the whole process group comes late) is held:
// the supervisor removes everything and ends with the work process's status.
struct LateCase {
    const char* name;
    int sig;
    int work_status;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateSignal : public StartupTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateSignal, IsHeldAndTheSupervisorEndsWithTheWorkStatus)
{
    const LateCase c = GetParam();
    const fs::path rep = report();
    const Started r = start(
        {"prog"},
        [&] {
            std::ofstream(rep) << std::getenv("IMENV_POSUC");
            return c.work_status;
        },
        [&] {
            ImProcess::process_state().startup.removing_session = [&] {
                ::kill(::getpid(), c.sig);
                sigset_t pending;
                ::sigpending(&pending);
                if (::sigismember(&pending, c.sig) != 1) ::_exit(98);  // not held
            };
        });
    EXPECT_EQ(r.status, c.work_status) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string id = read_file(rep);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(segment_exists(std::stoi(id)));
    EXPECT_TRUE(listing(session_root()).empty());
    EXPECT_FALSE(fs::exists(dir() / "lock" / id));
}

INSTANTIATE_TEST_SUITE_P(Startup, LateSignal,
                         ::testing::Values(LateCase{"Terminate", SIGTERM, 0}, LateCase{"Interrupt", SIGINT, 0},
                                           LateCase{"HangUp", SIGHUP, 0}, LateCase{"Quit", SIGQUIT, 3}),
                         [](const ::testing::TestParamInfo<LateCase>& p) { return std::string(p.param.name); });

// A child that blocks the four signals, sends sig to its parent once the parent passes
// it on (it is inside the wait) and exits 5 at once: on one processor it has usually
// ended before the parent's handler runs.
pid_t child_signalling_as_it_ends(int sig)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    sigset_t four;
    ::sigemptyset(&four);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::sigaddset(&four, s);
    ::sigprocmask(SIG_BLOCK, &four, nullptr);
    const std::string status_file = "/proc/" + std::to_string(parent) + "/status";
    for (bool caught = false; !caught;) {
        std::ifstream in(status_file);
        if (!in) ::_exit(6);  // the parent is gone
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                caught = ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
    }
    ::kill(parent, sig);
    ::_exit(5);
}

// What went wrong in one wait for a child of child_signalling_as_it_ends; empty when
// the wait gave the child's exit status 5 and the four signals are held (or not) as asked.
std::string wait_problem(const char* wait, long r, pid_t pid, int st, bool held)
{
    std::ostringstream o;
    if (pid <= 0 || r != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 5)
        o << wait << ": result " << r << " for child " << pid << ", status " << std::hex << st << "\n";
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        if ((::sigismember(&mask, s) == 1) != held) o << wait << ": signal " << s << (held ? " not" : "") << " held\n";
    return o.str();
}

// A signal that comes as the waited-for process ends is passed on or dropped, never the
// end of the waiting process: each wait gives the child's own status. M0waitpid then puts
// back the dispositions (here: ignore) and the signal mask; the supervisor's wait keeps
// the four signals held. Run in a child of the test kept on one processor.
TEST(WaitForChild, SignalAsTheChildEndsIsNeverFatal)
{
    int report[2] = {-1, -1};
    ASSERT_EQ(::pipe(report), 0);
    std::fflush(nullptr);
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::close(report[0]);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(::sched_getcpu(), 0), &one);
        (void)::sched_setaffinity(0, sizeof one, &one);
        const std::array<int, 4> four = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
        for (const int s : four) ::signal(s, SIG_IGN);
        std::string problems;
        for (int round = 0; round < 5; ++round) {
            for (const int s : four) {
                int st = 0;
                const pid_t pid = child_signalling_as_it_ends(s);
                const long r = ImStartup::M0waitpid(pid, &st, 0);
                problems += wait_problem("M0waitpid", r, pid, st, false);
                struct sigaction now {};
                ::sigaction(s, nullptr, &now);
                if (now.sa_handler != SIG_IGN) problems += "M0waitpid: disposition not put back\n";
            }
        }
        int st = 0;
        const pid_t pid = child_signalling_as_it_ends(SIGTERM);
        const long r = ImStartup::supervisor_wait(pid, &st);
        problems += wait_problem("supervisor_wait", r, pid, st, true);
        (void)!::write(report[1], problems.data(), problems.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string problems;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) problems.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(helper, &st, 0), helper);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(problems, "");
}

TEST_F(StartupTest, WorkProcessKilledOutrightIsCleanedUpAfterWith137)
{
    const fs::path rep = report();
    const Started r = start({"prog"}, [&] {
        std::ofstream(rep) << std::getenv("IMENV_POSUC");
        ::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(r.status, 137);
    const std::string id = read_file(rep);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(segment_exists(std::stoi(id)));
    EXPECT_FALSE(fs::exists(session_root() / special::session_name(id)));
}

// A supervisor killed outright cannot pass anything on: the work process receives the
// terminate signal from the system and ends, instead of working on unsupervised.
TEST_F(StartupTest, WorkProcessEndsWhenItsSupervisorIsKilled)
{
    // This process collects the orphaned work process, so the test sees how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t supervisor = start_waiting([] { return std::to_string(::getpid()); });
    const std::string ready = announced();
    ASSERT_FALSE(ready.empty());
    const pid_t work = std::stoi(ready);
    ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
    int st = 0;
    EXPECT_EQ(::waitpid(supervisor, &st, 0), supervisor);
    st = 0;
    EXPECT_EQ(::waitpid(work, &st, 0), work);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(WIFSIGNALED(st)) << st;
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
    // The killed supervisor left its session; with both processes gone it is stale.
    EXPECT_EQ(special::remove_stale_sessions(session_root().string(), "").size(), 1u);
    EXPECT_TRUE(listing(session_root()).empty());
}

// Sessions whose processes have all gone (a supervisor and its work process killed
// outright) are removed by the next start-up: directory, positive half and lock file;
// so is a directory without lock file whose id names no segment any more (its run killed
// in its set-up, its half removed since). A session that lives stays.
TEST_F(StartupTest, StartUpRemovesSessionsWhoseProcessesHaveGone)
{
    const fs::path killed = dir() / "killed";
    const Started dead = start({"prog"}, [&] {
        std::ofstream(killed) << std::getenv("IMENV_POSUC") << "\n" << ::getpid() << "\n";
        ::kill(::getppid(), SIGKILL);
        ::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(dead.status, -1);  // the supervisor itself was killed
    const auto killed_lines = lines_of(read_file(killed));
    ASSERT_EQ(killed_lines.size(), 2u);
    const std::string stale = killed_lines[0];
    while (hesk::partial::process_running(std::stol(killed_lines[1]))) ::usleep(1000);
    ASSERT_TRUE(fs::exists(session_root() / special::session_name(stale)));
    ASSERT_TRUE(segment_exists(std::stoi(stale)));
    std::ofstream(dir() / "lock" / stale) << "";  // the user common's lock file of that session

    const pid_t live_supervisor = start_waiting([] { return std::string(std::getenv("IMENV_POSUC")); });
    const std::string live = announced();
    ASSERT_FALSE(live.empty());
    // No lock file, and the id of a segment removed since.
    const int removed_id = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(removed_id, 0);
    ASSERT_EQ(::shmctl(removed_id, IPC_RMID, nullptr), 0);
    const std::string halfless = std::to_string(removed_id);
    fs::create_directory(session_root() / special::session_name(halfless));
    std::ofstream(dir() / "lock" / halfless) << "";

    const fs::path rep = report();
    const Started next = start({"prog"}, [&] {
        std::ofstream(rep) << std::getenv("IMENV_POSUC");
        return 0;
    });
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(fs::exists(session_root() / special::session_name(stale)));
    EXPECT_FALSE(segment_exists(std::stoi(stale)));
    EXPECT_FALSE(fs::exists(dir() / "lock" / stale));
    EXPECT_TRUE(fs::exists(session_root() / special::session_name(live)));
    EXPECT_TRUE(segment_exists(std::stoi(live)));
    EXPECT_FALSE(fs::exists(session_root() / special::session_name(halfless)));
    EXPECT_FALSE(fs::exists(dir() / "lock" / halfless));
    EXPECT_FALSE(fs::exists(session_root() / special::session_name(read_file(rep))));  // its own, removed at its end

    ASSERT_TRUE(hesk_test::catches_signal(live_supervisor, SIGTERM));
    ::kill(live_supervisor, SIGTERM);
    EXPECT_EQ(finish(live_supervisor).status, 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(session_root() / special::session_name(live)));
}

// The runtime's shared folders under the temporary folder, prepared by the test as another
// user would leave them (a file or folder given to another user, as the superuser) or as
// the run's own user may find them; IMLOCKDIR unset, so that the start-up chooses the
// lock folder. Each row is one start-up to its end: its status is the work's (3), the log
// (standard output) says once what was not used, and nothing of another user is written,
// followed or waited for. The end's wait for a lock that the session's own lock file
// cannot get is bounded (a few seconds) and said.
TEST_F(StartupTest, UnsafeSharedRuntimeFoldersAreReplacedOrRefused)
{
    constexpr uid_t kOtherUser = 4321;
    enum class Plant { OtherUsersLockFile, OwnLockFileHeld, LinkedLockFolder, OtherUsersRoot, OtherUsersImimem, OwnImimem };
    struct Case {
        const char* name;
        Plant plant;
        bool other_user;    // gives a file to another user: as the superuser only
        int status;
        const char* note;   // said once in the log; nullptr: nothing said
        bool gives_up;      // the end's wait for lock 505 given up
    };
    const Case cases[] = {
        {"another user's lock file at the session's id, locked", Plant::OtherUsersLockFile, true, 3,
         "is owned by user 4321): the session's lock file is kept in ", false},
        {"the session's own lock file, locked by another process", Plant::OwnLockFileHeld, false, 3, nullptr, true},
        {"the lock folder a link to a folder of the user", Plant::LinkedLockFolder, false, 3,
         "(it is a symbolic link): the session's lock file is kept in ", false},
        {"a sticky session root of another user", Plant::OtherUsersRoot, true, 3,
         "is not used (it is owned by user 4321): the sessions are kept in ", false},
        {"IMIMEM2 of another user", Plant::OtherUsersImimem, true, 1, nullptr, false},
        {"the user's own IMIMEM2 of an earlier run", Plant::OwnImimem, false, 3, nullptr, false},
    };
    const bool root = ::geteuid() == 0;
    const fs::path tmp = dir() / "tmp";
    const std::string uid = std::to_string(::geteuid());
    const fs::path shared_lock = tmp / "imlock";
    const fs::path own_lock = tmp / (uid + ".imlock");
    const fs::path own_root = tmp / (uid + ".imtmp");
    const fs::path mine = dir() / "mine";
    const fs::path out = dir() / "stdout.txt";
    const fs::path rep = report();
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !root) continue;  // no other user to give a file to
        for (const fs::path& p : {shared_lock, own_lock, own_root, tmp / "imtmp", tmp / "IMIMEM2", mine, rep}) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
        fs::create_directory(mine);
        // Names no session id can take (a fresh IPC namespace gives the ids 0, 1, ...): the
        // one file planted at an id is planted at the id the run gets (setup_step below).
        for (const char* name : {"keep0", "keep1", "keep2", "keep3"}) std::ofstream(mine / name) << "keep";
        if (c.plant == Plant::LinkedLockFolder) fs::create_directory_symlink(mine, shared_lock);
        if (c.plant == Plant::OtherUsersRoot) {
            fs::create_directory(tmp / "imtmp");
            ASSERT_EQ(::lchown((tmp / "imtmp").c_str(), kOtherUser, kOtherUser), 0);
            ::chmod((tmp / "imtmp").c_str(), 01777);
        }
        if (c.plant == Plant::OtherUsersImimem || c.plant == Plant::OwnImimem) {
            std::ofstream(tmp / "IMIMEM2") << (c.plant == Plant::OwnImimem ? "earlier" : "");
            if (c.plant == Plant::OtherUsersImimem) {
                ASSERT_EQ(::lchown((tmp / "IMIMEM2").c_str(), kOtherUser, kOtherUser), 0);
                ::chmod((tmp / "IMIMEM2").c_str(), 0666);
            }
        }
        // The lock file is planted by the test (which holds the lock) once the start-up has
        // made its half (another user's), or its session directory (the user's own: the
        // start-up removes a stale file at its id before).
        const bool plants_lock = c.plant == Plant::OtherUsersLockFile || c.plant == Plant::OwnLockFileHeld;
        const std::string plant_step = c.plant == Plant::OtherUsersLockFile ? "segment made" : "tables";
        int to_test[2], to_run[2];
        ASSERT_EQ(::pipe(to_test), 0);
        ASSERT_EQ(::pipe(to_run), 0);
        const auto started = std::chrono::steady_clock::now();
        pid_t child = 0;
        start(
            {"prog"},
            [&] {
                std::ofstream(rep) << std::getenv("IMLOCKDIR") << "\n"
                                   << std::getenv("IMPATH") << "\n"
                                   << ImUserCommon::M0uclock(7, 1) << "\n"
                                   << std::getenv("IMENV_POSUC") << "\n";
                return 3;
            },
            [&] {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                ::dup2(fd, STDOUT_FILENO);
                ::unsetenv("IMLOCKDIR");
                if (c.plant == Plant::OtherUsersImimem || c.plant == Plant::OwnImimem) ::setenv("M0ENV_MEMMAP", "2", 1);
                ImProcess::process_state().startup.setup_step = [&](std::string_view step) {
                    if (step == "segment made" && c.plant == Plant::LinkedLockFolder)
                        std::ofstream(mine / std::getenv("IMENV_POSUC")) << "keep";
                    if (!plants_lock || step != plant_step) return;
                    const std::string id = std::getenv("IMENV_POSUC");
                    (void)!::write(to_test[1], id.data(), id.size());
                    char ack = 0;
                    (void)!::read(to_run[0], &ack, 1);
                };
            },
            &child, c.plant != Plant::OtherUsersRoot);
        int held = -1;
        fs::path planted;
        if (plants_lock) {
            char id[32] = {};
            ASSERT_GT(::read(to_test[0], id, sizeof id - 1), 0);
            // As the start-up makes the shared lock folder: sticky, every user may write.
            if (::mkdir(shared_lock.c_str(), 0700) == 0) ::chmod(shared_lock.c_str(), 01777);
            planted = shared_lock / id;
            held = ::open(planted.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(held, 0);
            if (c.plant == Plant::OtherUsersLockFile) {
                ASSERT_EQ(::fchown(held, kOtherUser, kOtherUser), 0);
                ::fchmod(held, 0666);
            }
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 505;
            fl.l_len = 1;
            ASSERT_EQ(::fcntl(held, F_SETLK, &fl), 0);
            (void)!::write(to_run[1], "x", 1);
        }
        const Started r = finish(child);
        const auto took = std::chrono::steady_clock::now() - started;
        if (held >= 0) ::close(held);
        for (const int fd : {to_test[0], to_test[1], to_run[0], to_run[1]}) ::close(fd);
        const std::string log = read_file(out);
        EXPECT_EQ(r.status, c.status) << r.err << log;
        // A finished run never waits without end: the bound is a few seconds.
        EXPECT_LT(took, std::chrono::seconds(30));
        EXPECT_EQ(count(log, "is not used"), c.note != nullptr ? 1u : 0u) << log;
        if (c.note != nullptr) {
            EXPECT_EQ(count(log, c.note), 1u) << log;
        }
        EXPECT_EQ(count(log, "Waiting for lock 505 of " + planted.string() + ": another process holds it"),
                  c.gives_up ? 1u : 0u)
            << log;
        EXPECT_EQ(count(log, "Gave up waiting for lock 505 of " + planted.string()), c.gives_up ? 1u : 0u) << log;
        EXPECT_EQ(count(log, "Waiting for lock"), c.gives_up ? 1u : 0u) << log;
        const auto l = lines_of(read_file(rep));
        if (c.plant == Plant::OtherUsersImimem) {
            EXPECT_TRUE(l.empty());
            EXPECT_NE(r.err.find((tmp / "IMIMEM2").string() + " is owned by user 4321"), std::string::npos) << r.err;
            EXPECT_EQ(fs::file_size(tmp / "IMIMEM2"), 0u);
            continue;
        }
        ASSERT_EQ(l.size(), 4u) << read_file(rep);
        const bool replaced = c.plant == Plant::OtherUsersLockFile || c.plant == Plant::LinkedLockFolder;
        EXPECT_EQ(l[0], (replaced ? own_lock : shared_lock).string());
        EXPECT_EQ(l[2], "0");  // the session's lock taken
        const fs::path session_root = c.plant == Plant::OtherUsersRoot ? own_root : dir() / "home" / ".imtmp";
        EXPECT_EQ(l[1], (dir() / "data").string() + ":" + (session_root / special::session_name(l[3])).string());
        // Nothing of another user's written, nothing of the user's removed through a link.
        if (c.plant == Plant::OtherUsersRoot) {
            EXPECT_TRUE(listing(tmp / "imtmp").empty());
        }
        if (c.plant == Plant::OtherUsersLockFile) {
            struct stat st {};
            ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kOtherUser);
            EXPECT_EQ(st.st_size, 0);
        }
        EXPECT_EQ(listing(mine).size(), c.plant == Plant::LinkedLockFolder ? 5u : 4u);
        if (c.plant == Plant::OwnImimem) {
            EXPECT_EQ(l[3], "2");
            EXPECT_GE(fs::file_size(tmp / "IMIMEM2"), 385344u);
        }
        // The session's own lock file goes at its end.
        EXPECT_FALSE(fs::exists((replaced ? own_lock : shared_lock) / l[3]));
    }
}

// The session's own files are written and read in the session folder only, through its
// descriptor: a file of the same name elsewhere (another user's link in the job's folder,
// or in a folder IMPATH names) is neither written nor read. A session that has no folder
// (its name taken first by another user's folder, both roots refused, a root where it
// cannot be made) says so in one line, holds its terminal table in the process, writes
// nothing of the session anywhere and leaves no lock file. Links and folders are given to
// another user where the test runs as the superuser; the session's name can be taken only
// so.
TEST_F(StartupTest, SessionFilesAreOnlyInTheSessionFolder)
{
    constexpr uid_t kOtherUser = 4321;
    enum class Plant { TakenName, JobFolderLink, ImpathFolderLink, BothRootsRefused, RootNotWritable };
    struct Case {
        const char* name;
        Plant plant;
        const char* note;  // the one line of the log; nullptr: the session has its folder
    };
    const Case cases[] = {
        {"another user's folder at the session's name", Plant::TakenName,
         "cannot be made (it is owned by user 4321): the run has no session folder"},
        {"a link TERMCHAR.001 in a 2775 job folder", Plant::JobFolderLink, nullptr},
        {"a link TERMCHAR.001 in a 1777 folder IMPATH names", Plant::ImpathFolderLink, nullptr},
        {"both roots refused", Plant::BothRootsRefused,
         "(it is a symbolic link): the run has no session folder"},
        {"a root where the folder cannot be made", Plant::RootNotWritable,
         "cannot be made (Permission denied): the run has no session folder"},
    };
    const bool root = ::geteuid() == 0;
    const fs::path victim = dir() / "victim";
    const fs::path out = dir() / "stdout.txt";
    const fs::path rep = report();
    const fs::path tmp = dir() / "tmp";
    const fs::path elsewhere = dir() / "elsewhere";
    const std::string original = "the user's own file";
    // A link planted at path to the victim, another user's where the test may give it.
    const auto plant_link = [&](const fs::path& path) {
        fs::create_symlink(victim, path);
        if (root) (void)!::lchown(path.c_str(), kOtherUser, kOtherUser);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant == Plant::TakenName && !root) continue;  // only a superuser can give a folder away
        for (const fs::path& p : {tmp / "imtmp", tmp / (std::to_string(::geteuid()) + ".imtmp"), session_root(),
                                  dir() / "run", dir() / "data", dir() / "lock", elsewhere, rep}) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
        for (const fs::path& p : {dir() / "run", dir() / "data", dir() / "lock", elsewhere}) fs::create_directory(p);
        std::ofstream(victim) << original;
        const bool has_folder = c.note == nullptr;
        if (c.plant == Plant::JobFolderLink) {
            ::chmod((dir() / "run").c_str(), 02775);
            plant_link(dir() / "run" / "TERMCHAR.001");
        }
        if (c.plant == Plant::ImpathFolderLink) {
            ::chmod((dir() / "data").c_str(), 01777);
            plant_link(dir() / "data" / "TERMCHAR.001");
        }
        if (c.plant == Plant::BothRootsRefused) {
            fs::create_directory_symlink(elsewhere, tmp / "imtmp");
            fs::create_directory_symlink(elsewhere, tmp / (std::to_string(::geteuid()) + ".imtmp"));
        }
        if (c.plant == Plant::RootNotWritable) {
            fs::create_directories(session_root());
            ::chmod(session_root().c_str(), 0555);
        }
        const Started r = start(
            {"prog"},
            [&] {
                const std::string& path = ImProcess::process_state().startup.session_path;
                struct stat st {};
                const int folder = ImFileCache::session_folder();
                const bool table = folder >= 0 && ::fstatat(folder, "TERMCHAR.001", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   S_ISREG(st.st_mode) && st.st_size == 11 * 4096;
                const char* impath = std::getenv("IMPATH");
                std::ofstream(rep) << (impath != nullptr ? impath : "(unset)") << "\n"
                                   << path << "\n"
                                   << ImSession::itrmch("DSP_LINES") << "\n"
                                   << table << "\n";
                return 0;
            },
            [&] {
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                ::dup2(fd, STDOUT_FILENO);
                if (c.plant == Plant::JobFolderLink) ::unsetenv("IMPATH");  // the job's folder first: "."
                // The superuser writes any folder: as another user, it may not write this one.
                if (c.plant == Plant::RootNotWritable && root) hesk_test::drop_capability(CAP_DAC_OVERRIDE);
                ImProcess::process_state().startup.setup_step = [&](std::string_view step) {
                    if (c.plant != Plant::TakenName || step != "segment made") return;
                    const fs::path taken = tmp / "imtmp" / special::session_name(std::getenv("IMENV_POSUC"));
                    fs::create_directory(taken);
                    plant_link(taken / "ALLOC.WWW");
                    plant_link(taken / "TERMCHAR.001");
                    (void)!::lchown(taken.c_str(), kOtherUser, kOtherUser);
                };
            },
            nullptr, c.plant != Plant::TakenName && c.plant != Plant::BothRootsRefused);
        if (c.plant == Plant::RootNotWritable) ::chmod(session_root().c_str(), 0755);
        const std::string log = read_file(out);
        EXPECT_EQ(r.status, 0) << r.err << log;
        EXPECT_TRUE(read_file(victim) == original) << fs::file_size(victim) << " bytes";
        if (has_folder) {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(lines_of(log).size(), 1u) << log;
            EXPECT_NE(log.find(c.note), std::string::npos) << log;
        }
        const auto l = lines_of(read_file(rep));
        ASSERT_EQ(l.size(), 4u) << read_file(rep);
        const std::string impath = c.plant == Plant::JobFolderLink ? "." : (dir() / "data").string();
        EXPECT_EQ(l[0], has_folder ? impath + ":" + l[1] : c.plant == Plant::JobFolderLink ? "(unset)" : impath);
        EXPECT_EQ(l[1].empty(), !has_folder);
        EXPECT_EQ(l[2], "1024");  // the session's terminal, from its file or from the process
        EXPECT_EQ(l[3], has_folder ? "1" : "0");
        // Nothing of the session written anywhere else; no lock file left.
        EXPECT_EQ(listing(dir() / "run"),
                  c.plant == Plant::JobFolderLink ? std::set<std::string>{"TERMCHAR.001"} : std::set<std::string>{});
        EXPECT_EQ(listing(dir() / "data"), c.plant == Plant::ImpathFolderLink ? std::set<std::string>{"TERMCHAR.001"}
                                                                               : std::set<std::string>{});
        EXPECT_TRUE(listing(elsewhere).empty());
        EXPECT_EQ(listing(dir() / "lock"), std::set<std::string>{});
    }
}

// Mode 1 leaves the session the process inherited, its directory named as start-ups name
// it (or, made by an older one, by the id alone; or in the user's own root, which a
// start-up uses in place of a shared one it may not use), and makes a session of its own.
TEST_F(StartupTest, ModeOneDetachesTheInheritedSession)
{
    enum class Form { SessionName, OlderForm, OwnRoot };
    for (const Form form : {Form::SessionName, Form::OlderForm, Form::OwnRoot}) {
        const bool old_form = form == Form::OlderForm;
        SCOPED_TRACE(old_form ? "older form" : form == Form::OwnRoot ? "the user's own root" : "session name");
        const fs::path rep = report();
        fs::remove(rep);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            child_environment();
            fresh_record();
            const fs::path inherited_root =
                form == Form::OwnRoot ? dir() / "tmp" / (std::to_string(::geteuid()) + ".imtmp") : session_root();
            const std::string inherited =
                (inherited_root / (old_form ? std::string("77") : special::session_name("77"))).string();
            ::setenv("IMPATH", ((dir() / "data").string() + ":" + inherited).c_str(), 1);
            ::setenv("IMENV_POSUC", "77", 1);
            ::unsetenv("IMENV_NEGUC");
            try {
                // The supervisor ends by a stop carrying the work process's status.
                if (iminit::M0iminit(0, nullptr, {}, 0, 1) != 0) ::_exit(3);
            } catch (const hesk::RunStop& stop) {
                ::_exit(stop.status());
            }
            std::ofstream(rep) << std::getenv("IMPATH") << "\n" << std::getenv("IMENV_POSUC");
            ::_exit(0);
        }
        EXPECT_EQ(finish(child).status, 0);
        const auto l = lines_of(read_file(rep));
        ASSERT_EQ(l.size(), 2u) << read_file(rep);
        EXPECT_NE(l[1], "77");
        EXPECT_EQ(l[0], (dir() / "data").string() + ":" + (session_root() / special::session_name(l[1])).string());
    }
}

TEST_F(StartupTest, FaultHandlerWritesItsLineAndEndsWithOne)
{
    const std::pair<int, const char*> cases[] = {{SIGBUS, "Program terminated, address out of range\n"},
                                                 {SIGSEGV, "Program terminated, segmentation violation\n"},
                                                 {SIGFPE, "Program terminated, floating point error\n"}};
    for (const auto& [sig, text] : cases) {
        const Started r = start({"prog"}, [s = sig] {
            ::raise(s);
            return 0;
        });
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_EQ(r.err, text);
    }
}

// ---- failed start-ups ----

TEST_F(StartupTest, UnparsableCommandLineFailsInBothProcesses)
{
    const Started r = start({"/usr/bin/x prog", "CMD 'not closed"}, [] { return 0; });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prog: Cannot initialize environment: error code -8\n");
    EXPECT_TRUE(listing(session_root()).empty());  // the supervisor cleaned up
}

TEST_F(StartupTest, FailureTexts)
{
    struct Case {
        std::vector<std::string> args;
        std::function<void()> prepare;
        const char* err;
    };
    const std::string bad_file = (dir() / "no" / "such" / "dir" / "f").string();
    const Case cases[] = {
        {{"/a/b/prog"}, [] { ::setenv("IMENV_POSUC", "999999999", 1); },
         "prog: Cannot connect to existing positive UC\n"},
        {{"prog"},
         [&] {
             const int id = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{ImUserCommon::kDefaultFrame}, 0);
             std::ofstream(dir() / "segment.txt") << id;
             ::setenv("IMENV_NEGUC", "987", 1);
         },
         "prog: Cannot connect to negative UC\n"},
        {{"prog"}, [] { ::setenv("M0ENV_MEMMAP", "1", 1); },
         "prog: Cannot make positive UC: could not create 385344-byte shared memory segment\n"},
        {{"prog", "DEV=TNN", bad_file}, {}, "prog: Problem with DEV= global keyword\n"},
    };
    for (const Case& c : cases) {
        const Started r = start(c.args, [] { return 0; }, c.prepare);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // A failed start-up removes nothing (the segment made for the second case stays);
    // the supervisor of the DEV case, which had forked, removed its own session.
    const int id = std::stoi(read_file(dir() / "segment.txt"));
    EXPECT_TRUE(segment_exists(id));
    ImUserCommon::M0shmctl(id);
    EXPECT_TRUE(listing(session_root()).empty());
}

TEST_F(StartupTest, FailureTableTexts)
{
    ImProcess::process_state().startup.program_name = "p";
    ImProcess::process_state().startup.positive_size = 1234;
    const std::pair<std::int32_t, const char*> cases[] = {
        {-3, "p: Cannot make positive UC: could not attach 1234-byte shared memory segment"},
        {-5, "p: Cannot create negative UC"},
        {-9, "p: Cannot initialize environment: error code -9"},
    };
    for (const auto& [code, text] : cases) {
        ImProcess::process_state().startup.init_error = code;
        EXPECT_EQ(iminit::Iminiterr().value_or(""), text);
    }
    ImProcess::process_state().startup.init_error = 0;
    EXPECT_FALSE(iminit::Iminiterr().has_value());
    // More than 1000 frames: refused before anything is made.
    const std::vector<ImUserCommon::FrameConfig> frames{{1001, 1, 1}};
    char name[] = "/x/tool";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(iminit::M0iminit(1, argv, frames, 0, 0), -1);
    EXPECT_EQ(iminit::Iminiterr().value_or("").rfind("tool: Cannot make positive UC:\n\nThere is not enough", 0), 0u);
}

TEST(RetCode, StatusesPassedOn)
{
    EXPECT_EQ(retcode::supervisor_exit_status(7 << 8), 7);
    EXPECT_EQ(retcode::supervisor_exit_status(SIGKILL), 128 + SIGKILL);
    EXPECT_EQ(retcode::work_exit_status(0, -1), -1);  // the system makes it 255
}

}  // namespace

namespace {

// ---- commands (run from this process, in a session of one frame) ----

class CommandTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        ::setenv("IMPATH", (dir() / "data").c_str(), 1);
        ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
        ::setenv(kStubLog, log().c_str(), 1);
        saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir() / "bin").c_str(), 1);
        segment_ = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{ImUserCommon::kDefaultFrame}, 0);
        ASSERT_GE(segment_, 0);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
    }
    void TearDown() override
    {
        ::setenv("PATH", saved_path_.c_str(), 1);
        ::unsetenv("HOME_UNUSED");
        if (segment_ >= 0) ImUserCommon::M0shmctl(segment_);
        StartupTest::TearDown();
    }
    std::vector<std::string> logged() const { return lines_of(read_file(log())); }
    // Entry 1 of each logged command.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const std::string& l : logged()) {
            const std::size_t a = l.find('|', l.find('|') + 1);
            out.push_back(l.substr(a + 1, l.rfind('|') - a - 1));
        }
        return out;
    }

private:
    std::string saved_path_;
    int segment_ = -1;
};

TEST_F(CommandTest, SynchronousStatusesAndRestoredWords)
{
    stub("stuba");
    ImUserCommon::Impuc(1, -35);
    const std::pair<const char*, std::int32_t> cases[] = {
        {"STUBA STATUS=3", 3},    {"stuba", 0},  {"STUBA SIGNAL=9", -1}, {"STUBA STATUS=127", -1},
        {"STUBA NEG35=77", 0},    {"NOSUCH 1", -2},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ImCommands::Imskeyin(line), expected) << line;
    EXPECT_EQ(ImUserCommon::Imluc(-35), 1);  // the command changed it in the shared half
    EXPECT_EQ(lines(), (std::vector<std::string>{"STUBA STATUS=3", "stuba", "STUBA SIGNAL=9", "STUBA STATUS=127",
                                                 "STUBA NEG35=77"}));
    const std::string own = "|" + std::to_string(ImProcess::process_state().uc.negative_fd);
    for (const std::string& l : logged()) {
        EXPECT_EQ(l.substr(0, 4), "2| |");
        EXPECT_EQ(l.substr(l.rfind('|')), own);  // it shares this process's negative half
    }
    EXPECT_EQ(ImCommands::imskeyin_("STUBA STATUS=4     "), 4);
}

TEST_F(CommandTest, KillAndRunForms)
{
    stub("kill");
    stub("run");
    std::ofstream(dir() / "data" / "SCRIPT.IMB") << "script\n";
    EXPECT_EQ(ImCommands::Imskeyin("/ 5"), 0);
    EXPECT_EQ(ImCommands::Imskeyin("SCRIPT 1"), 0);    // no script.k: the script runner
    EXPECT_EQ(ImCommands::Imskeyin("'SCRIPT 2"), 0);   // a quote asks for the runner
    EXPECT_EQ(ImCommands::Imskeyin("NOSCRIPT 1"), -2);  // neither program nor script
    const auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "KILL 5");
    EXPECT_EQ(l[1].substr(0, 20), "SCRIPT 1 FILE=SCRIPT");
    EXPECT_EQ(l[2].substr(0, 20), "SCRIPT 2 FILE=SCRIPT");
}

TEST_F(CommandTest, ProgramWordWithASlashIsRefused)
{
    fs::create_directory(dir() / "run" / "sub");
    fs::create_symlink(self_, dir() / "run" / "sub" / "evil.k");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir() / "run");
    EXPECT_EQ(ImCommands::Imskeyin("SUB/EVIL STATUS=3"), -2);
    EXPECT_EQ(ImCommands::Imskeyin((dir() / "run" / "sub" / "evil").string() + " 1"), -2);
    fs::current_path(cwd);
    EXPECT_TRUE(logged().empty());
}

TEST_F(CommandTest, AsynchronousCommandsAreReaped)
{
    stub("stuba");
    const std::string own = std::getenv("IMENV_NEGUC");
    EXPECT_EQ(ImCommands::Imkeyin("STUBA STATUS=2"), 0);
    EXPECT_EQ(std::getenv("IMENV_NEGUC"), own);
    auto& children = ImProcess::process_state().children.children;
    ASSERT_EQ(children.size(), 1u);
    const pid_t pid = static_cast<pid_t>(children[0]);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
    ImCommands::M0zombie_poll();
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
    // It made a negative half of its own.
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].substr(logged()[0].rfind('|') + 1), "");

    // A child that cannot start its program ends with 127.
    const fs::path broken = dir() / "bin" / "broken.k";
    std::ofstream(broken) << "#!/no/such/interpreter\n";
    fs::permissions(broken, fs::perms::owner_all);
    long child = 0;
    ASSERT_EQ(ImCommands::M0async("broken.k", {" ", "BROKEN"}, &child), 0);
    // M0async polls its children once before it returns: a child that failed at once
    // may already be reaped there, and then no status is left to see.
    int st = 0;
    const pid_t reaped = ::waitpid(static_cast<pid_t>(child), &st, 0);
    if (reaped == static_cast<pid_t>(child)) {
        EXPECT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 127);
    } else {
        EXPECT_EQ(reaped, -1);
        EXPECT_EQ(errno, ECHILD);
    }
    ImCommands::M0zombie_poll();
    EXPECT_TRUE(children.empty());
}

TEST_F(CommandTest, FrameInitialisationOfTwoFrames)
{
    for (const char* name : {"eg", "eu", "gu", "lb"}) stub(name);
    iminit::m0frameinit(1, 2);
    EXPECT_EQ(ImUserCommon::Imluc(5001), 9);
    EXPECT_EQ(ImUserCommon::Imluc(5002), 6);
    EXPECT_EQ(lines(), (std::vector<std::string>{"EG I 1 2 DEV=NNN", "EG 1 2 DEV=NNN", "EU REST X 1 2 DEV=NNN",
                                                 "GU REST X 1 2 DEV=NNN", "LB 1 MAX DEV=NNN"}));
}

TEST(CommandWords, KeyinAndProgramFile)
{
    EXPECT_EQ(ImCommands::M0iskeyin("  / 5", "/"), 2);
    EXPECT_EQ(ImCommands::M0iskeyin("/5", "/"), -1);
    EXPECT_EQ(ImCommands::M0iskeyin("\tkill", "KILL"), 1);
    EXPECT_EQ(ImCommands::M0iskeyin("KILLER", "KILL"), -1);
    EXPECT_EQ(ImCommands::program_file("  EgX\t1"), "egx.k");
}

// ---- the session directory ----

class SessionDirectory : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMENV_POSUC", "4242", 1);
        ::setenv("IMLOCKDIR", (dir() / "lock").c_str(), 1);
        ::setenv("IMPATH", "/x", 1);
        saved_home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    }
    void TearDown() override
    {
        ::setenv("HOME", saved_home_.c_str(), 1);
        ImagoTest::TearDown();
    }
    std::string saved_home_;
};

TEST_F(SessionDirectory, SharedRootIsStickyAndTheCleanUpRemovesOnlyTheSession)
{
    ::unsetenv("HOME");
    const fs::path root = dir() / "tmp" / "imtmp";
    const fs::path session = root / special::session_name("4242");
    // A stale directory of the same id holding links to things outside it.
    fs::create_directories(session / "deep");
    fs::create_directory(dir() / "outside");
    std::ofstream(dir() / "outside" / "keep") << "x";
    fs::create_symlink(dir() / "outside", session / "deep" / "dirlink");
    fs::create_symlink(dir() / "outside" / "keep", session / "filelink");
    ASSERT_EQ(special::M0makefiles(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(::lstat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(listing(session).size(), 7u);
    EXPECT_EQ(std::string(std::getenv("IMPATH")), "/x:" + session.string());
    EXPECT_TRUE(fs::exists(dir() / "outside" / "keep"));
    special::M0delfiles();
    EXPECT_FALSE(fs::exists(session));
    EXPECT_TRUE(fs::exists(dir() / "outside" / "keep"));
}

// The session directory carries the host and the IPC namespace: a start-up never
// touches the directory of a session elsewhere (another node sharing the home directory,
// another container of this host), even one of the same id that looks stale from here,
// nor a directory of the older form. Of this host and namespace, a stale session (its
// lock free) goes; one whose supervisor holds its lock stays.
TEST_F(SessionDirectory, StartUpTouchesOnlySessionsOfItsOwnHostAndNamespace)
{
    ::setenv("HOME", (dir() / "home").c_str(), 1);
    const fs::path root = dir() / "home" / ".imtmp";
    fs::create_directories(root);
    // The name, found apart from the code: the id, the host with every character
    // outside [A-Za-z0-9-] made '-', and the number of the link text "ipc:[<inode>]".
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string label = host;
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
    char link[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/ipc", link, sizeof link - 1), 5);
    const std::string ipc = std::string(link).substr(5, std::strlen(link) - 6);
    EXPECT_EQ(special::session_name("4242"), "4242." + label + "." + ipc);

    // Ids no segment of this host has: a stale session of this host's naming is reclaimed.
    const std::string other_ipc = std::to_string(std::stoull(ipc) + 1);
    const std::vector<std::string> elsewhere = {
        "4242.other-node." + ipc,        // another node, the same id as this run's
        "987654321.other-node." + ipc,   // another node
        "987654322." + label + "." + other_ipc,  // another container of this host
        "987654323",                     // the older form
    };
    const std::string stale = special::session_name("987654324");
    const std::string live = special::session_name("987654325");
    const auto session = [&](const std::string& name, bool locked) {
        fs::create_directory(root / name);
        const int fd = ::open((root / name / "imclean.lock").c_str(), O_RDWR | O_CREAT, 0600);
        if (locked) {
            // Held by a child, as a supervisor holds it (a lock of this process would not
            // show to its own test).
            const pid_t holder = ::fork();
            if (holder == 0) {
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_len = 1;
                ::fcntl(fd, F_SETLK, &fl);
                std::ofstream(root / name / "held") << "1";
                ::pause();
                ::_exit(0);
            }
            while (!fs::exists(root / name / "held")) ::usleep(1000);
            ::close(fd);
            return holder;
        }
        ::close(fd);
        return pid_t{0};
    };
    for (const std::string& name : elsewhere) session(name, false);
    session(stale, false);
    const pid_t holder = session(live, true);

    ASSERT_EQ(special::M0makefiles(), 0);
    EXPECT_TRUE(fs::is_directory(root / special::session_name("4242")));
    for (const std::string& name : elsewhere) {
        EXPECT_TRUE(fs::exists(root / name / "imclean.lock")) << name;
        EXPECT_EQ(listing(root / name), std::set<std::string>{"imclean.lock"}) << name;
    }
    EXPECT_FALSE(fs::exists(root / stale));
    EXPECT_TRUE(fs::exists(root / live / "imclean.lock"));
    special::M0delfiles();
    EXPECT_FALSE(fs::exists(root / special::session_name("4242")));
    EXPECT_TRUE(fs::exists(root / elsewhere[0]));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A root that may not be used is replaced by the user's own ("<prefix>/tmp/<uid>.imtmp",
// made 0700), and nothing is made where the refused one leads; a session path that is a
// link is removed, never followed.
TEST_F(SessionDirectory, RefusedRootsAndSessionLinks)
{
    ::setenv("HOME", (dir() / "home").c_str(), 1);
    fs::create_directory(dir() / "home");
    fs::create_directory(dir() / "elsewhere");
    const fs::path own = dir() / "tmp" / (std::to_string(::geteuid()) + ".imtmp");
    // A root that is a symbolic link.
    fs::create_directory_symlink(dir() / "elsewhere", dir() / "home" / ".imtmp");
    EXPECT_EQ(special::M0makefiles(), 0);
    EXPECT_TRUE(listing(dir() / "elsewhere").empty());
    EXPECT_EQ(std::string(std::getenv("IMPATH")), "/x:" + (own / special::session_name("4242")).string());
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    special::M0delfiles();
    EXPECT_TRUE(listing(own).empty());
    fresh_record();
    ::setenv("IMPATH", "/x", 1);
    fs::remove(dir() / "home" / ".imtmp");
    // A session path that is a link: the link goes, its target stays untouched.
    fs::create_directory(dir() / "home" / ".imtmp");
    std::ofstream(dir() / "elsewhere" / "keep") << "x";
    fs::create_directory_symlink(dir() / "elsewhere", dir() / "home" / ".imtmp" / special::session_name("4242"));
    EXPECT_EQ(special::M0makefiles(), 0);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir() / "home" / ".imtmp" / special::session_name("4242"))));
    EXPECT_EQ(listing(dir() / "elsewhere"), std::set<std::string>{"keep"});
    special::M0delfiles();
    // A root of another user, even sticky, and a home folder others may write (only a
    // superuser can give a folder to another user).
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody != nullptr) {
            fresh_record();
            ::setenv("IMPATH", "/x", 1);
            ASSERT_EQ(::chown((dir() / "home" / ".imtmp").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            ::chmod((dir() / "home" / ".imtmp").c_str(), 01777);
            EXPECT_EQ(special::M0makefiles(), 0);
            EXPECT_EQ(std::string(std::getenv("IMPATH")), "/x:" + (own / special::session_name("4242")).string());
            EXPECT_TRUE(listing(dir() / "home" / ".imtmp").empty());
            special::M0delfiles();
        }
    }
    fresh_record();
    ::setenv("IMPATH", "/x", 1);
    fs::remove_all(dir() / "home" / ".imtmp");
    ::chmod((dir() / "home").c_str(), 0777);
    EXPECT_EQ(special::M0makefiles(), 0);
    EXPECT_EQ(std::string(std::getenv("IMPATH")), "/x:" + (own / special::session_name("4242")).string());
    EXPECT_FALSE(fs::exists(dir() / "home" / ".imtmp"));
    special::M0delfiles();
}

// ---- the end of a session: tunnels and graphics pool ----

TEST_F(CommandTest, TunnelsEndOnlyRecordedProcesses)
{
    const pid_t tunnel = ::fork();
    if (tunnel == 0) {
        for (;;) ::pause();
    }
    // Slots: a real process, then ids that would reach the group, init or everyone.
    const std::int32_t ids[] = {tunnel, 1, -1};
    for (int slot = 0; slot < 3; ++slot) {
        ImUserCommon::tunnel_puc(0x7f000001, 4 * slot);
        ImUserCommon::tunnel_puc(5000 + slot, 4 * slot + 2);
        ImUserCommon::tunnel_puc(ids[slot], 4 * slot + 3);
    }
    ImTunnels::m0tunnelendall();
    int st = 0;
    ASSERT_EQ(::waitpid(tunnel, &st, 0), tunnel);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(ImUserCommon::tunnel_luc(4 * slot + 3), 0);
        EXPECT_EQ(ImUserCommon::tunnel_luc(4 * slot + 2), 0);
    }
}

TEST_F(CommandTest, GraphicsPoolIsRemovedAtTheEnd)
{
    EXPECT_EQ(ImUserCommon::Imluc(ImGraphics::kPoolIdWord), -1);
    ImGraphics::M0GraphicsCleanPosUC();  // no pool: nothing
    const int pool = ImUserCommon::M0shmget(1024, ImUserCommon::kGraphicsKind);
    ASSERT_GE(pool, 0);
    ImUserCommon::Impuc(pool, ImGraphics::kPoolIdWord);
    ImGraphics::M0GraphicsCleanPosUC();
    EXPECT_FALSE(segment_exists(pool));
}

}  // namespace

}  // namespace HESK_TEST_FILE
