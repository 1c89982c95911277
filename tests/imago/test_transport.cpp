// Byte movers on pipes and a socket pair, the co-process and the trace file.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "imago/ImProcess.hpp"
#include "imago/ImTransport.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

using Transport = imago_test::ImagoTest;

TEST_F(Transport, SocketPeerGoingSilentTimesOutWithTheHalfCount)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::setenv("RDATIMEOUT", "1", 1);
    ASSERT_EQ(::write(sv[1], "abcd", 4), 4);
    char buf[8] = {};
    errno = 0;
    EXPECT_EQ(ImTransport::M0adderead(sv[0], buf, 8), 4);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    ::unsetenv("RDATIMEOUT");
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST_F(Transport, PipesReadToTheEndWithoutTimeOut)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "abcd", 4), 4);
    ::close(p[1]);
    char buf[8] = {};
    EXPECT_EQ(ImTransport::M0adderead(p[0], buf, 8), 4);
    EXPECT_EQ(ImTransport::M0readn(p[0], buf, 8), 0);
    ::close(p[0]);
}

TEST_F(Transport, WriterSurvivesAClosedReader)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    errno = 0;
    EXPECT_EQ(ImTransport::M0addewrite(p[1], "abcd", 4), -1);
    EXPECT_EQ(errno, EPIPE);
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);  // the disposition is back
    ::close(p[1]);
    // On a socket whose peer is gone, the timed writer fails the same way.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(sv[1]);
    EXPECT_EQ(ImTransport::M0addewrite(sv[0], "abcd", 4), -1);
    ::close(sv[0]);
}

TEST_F(Transport, CoProcessAnswersAndLeavesNoZombie)
{
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    ::setenv("PATH", "/bin:/usr/bin", 1);
    int fds[2] = {-1, -1};
    const long pid = ImTransport::M0copopen({"cat"}, fds);
    ASSERT_GT(pid, 1);
    const int rfd = fds[0];
    const int wfd = fds[1];
    ASSERT_EQ(ImTransport::M0writen(wfd, "hello", 5), 5);
    ::close(wfd);
    char buf[16] = {};
    EXPECT_EQ(ImTransport::M0readn(rfd, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    ::close(rfd);
    // The co-process was never this process's child: nothing to reap.
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The by-reference form: fixed-width words, the program must be on PATH.
    int rfd2 = -1, wfd2 = -1;
    ASSERT_EQ(ImTransport::m0copopen_("cat     ", 1, 8, rfd2, wfd2), 0);
    ::close(wfd2);
    EXPECT_EQ(ImTransport::M0readn(rfd2, buf, sizeof buf), 0);
    ::close(rfd2);
    EXPECT_EQ(ImTransport::m0copopen_("no-such-program-here", 1, 20, rfd2, wfd2), -1);
    ::setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(Transport, TraceLinesAndTheTraceWord)
{
    const fs::path cwd = fs::current_path();
    fs::current_path(dir());
    ImTransport::M0SetTraceFlag(1);
    ImTransport::imtrace_(3, "AGETSRV     ", "x");  // level 3 not enabled
    ImTransport::M0SetTraceFlag(4);
    ImTransport::imtrace_(3, "AGETSRV     ", "x");
    ImTransport::Imtrace(1, "ANAMELONGERTHAN12", "y");  // bit 0 not set
    ImTransport::M0SetTraceFlag(5);
    ImTransport::Imtrace(1, "ANAMELONGERTHAN12", "y");
    EXPECT_EQ(ImTransport::M0sxtrce("plain   "), 5);
    ImTransport::M0sxSetTraceOff();
    EXPECT_EQ(ImTransport::M0sxtrce("dropped"), 7);
    fs::current_path(cwd);
    std::ifstream in(dir() / "trce", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "AGETSRV   3:x\r\nANAMELONGERT   1:y\r\nplain\r\n");

    ::unsetenv("IMTRACE");
    EXPECT_EQ(ImTransport::M0IsTraceSet("REQ A TRACE=2"), 2);
    EXPECT_EQ(ImProcess::process_state().trace.word, 2);
    ::setenv("IMTRACE", "0", 1);
    EXPECT_EQ(ImTransport::M0IsTraceSet("REQ A TRACE=2"), 0);
    ::setenv("IMTRACE", "1", 1);
    EXPECT_EQ(ImTransport::M0IsTraceSet("REQ A"), 1);
    ::unsetenv("IMTRACE");
}

// An existing trace is added to only where it is the process's own regular file; a
// missing one is made 0644 less the umask. A link at the name (to a file of the
// process's user) or another user's file, even one every user may write, is left as it
// is: no trace, and one line on standard error however many lines are traced. Other
// users' files are made as root only.
TEST_F(Transport, TraceIsWrittenOnlyToTheProcesssOwnFile)
{
    const fs::path cwd = fs::current_path();
    fs::current_path(dir());
    const mode_t saved_umask = ::umask(027);
    const struct {
        const char* what;
        const char* before;  // of the file at trce (of victim for a link); nullptr: missing
        bool link;
        uid_t owner;  // of the file at trce; 0 for the process's own
        const char* after;
        const char* error;
    } cases[] = {
        {"missing", nullptr, false, 0, "a\r\nb\r\n", ""},
        {"own file", "old\r\n", false, 0, "old\r\na\r\nb\r\n", ""},
        {"link to the process's own file", "old\r\n", true, 0, "old\r\n",
         "Trace file trce not written: it is a symbolic link\n"},
        {"another user's file, mode 0666", "old\r\n", false, 4321, "old\r\n",
         "Trace file trce not written: it belongs to user 4321, not to user 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir() / "trce");
        fs::remove(dir() / "victim");
        const fs::path file = dir() / (c.link ? "victim" : "trce");
        if (c.before != nullptr) std::ofstream(file, std::ios::binary) << c.before;
        if (c.link) fs::create_symlink("victim", dir() / "trce");
        if (c.owner != 0) {
            if (::geteuid() != 0 || ::lchown(file.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
                std::printf("[ SKIPPED  ] %s: files of another user are made as root only\n", c.what);
                continue;
            }
            ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        }
        ImProcess::TraceState& t = ImProcess::process_state().trace;
        if (t.fd >= 0) ::close(t.fd);
        t = ImProcess::TraceState{};
        ImTransport::M0sxSetTraceOn();
        testing::internal::CaptureStderr();
        ImTransport::M0sxtrce("a");
        ImTransport::M0sxtrce("b");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        ImTransport::M0sxSetTraceOff();
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.after);
        EXPECT_EQ(fs::is_symlink(dir() / "trce"), c.link);
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        if (c.before == nullptr) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        if (c.owner != 0) {
            EXPECT_EQ(st.st_uid, c.owner);
        }
    }
    ::umask(saved_umask);
    fs::current_path(cwd);
}

TEST(TransportWords, SwapAndFields)
{
    unsigned char w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ImTransport::M0swbyt4(w, 2), 0);
    EXPECT_EQ(w[0], 4);
    EXPECT_EQ(w[7], 5);
    EXPECT_EQ(ImTransport::M0swbyt4(nullptr, 2), -1);
    const std::string fields = "rdaserv -R   ";
    const auto v = ImTransport::M0fsvalloc(std::span<const char>(fields.data(), 12), 2, 6);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (std::vector<std::string>{"rdaser", "v -R"}));
}

}  // namespace

}  // namespace HESK_TEST_FILE
