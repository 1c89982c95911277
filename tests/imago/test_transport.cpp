// Byte movers on pipes and a socket pair, the co-process and the trace file.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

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
