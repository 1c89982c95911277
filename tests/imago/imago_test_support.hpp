// Fixture of the runtime's tests: each case starts from a fresh process record, with
// the root prefix of fixed paths in a directory of its own ("<dir>/tmp" exists) and
// none of the runtime's environment variables set. Message destinations can be sent
// into a pipe and read back. Another process can hold a lock on a file (LockHolder).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"
#include "hesk_test_common.hpp"

namespace imago_test {

inline constexpr const char* kRuntimeVariables[] = {"M0ENV_MEMMAP", "IMLOCKDIR",    "IMENV_POSUC",  "IMENV_NEGUC",
                                                    "IMENV_TEXT",   "IMPATH",       "IMTABLE_READ", "IMTABLE_WRITE"};

// A pipe whose read end is non-blocking; what was written is read back whole.
class Pipe {
public:
    Pipe()
    {
        if (::pipe(fds_) != 0) ADD_FAILURE() << "pipe failed";
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int write_end() const { return fds_[1]; }
    std::string drain()
    {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds_[0], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

// Runs the check in a forked child: as user "nobody" when this process is the
// superuser (so that permission refusals apply), as this user otherwise. The child
// starts from a fresh process record (keeping the root prefix) and exits with the
// check's result; that is returned, or -1 when the child could not drop its privileges.
inline int run_unprivileged(const std::function<int()>& check)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && nobody == nullptr) return -1;
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 0;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 0;
    const std::string prefix = ImProcess::process_state().startup.root_prefix;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(255);
        ImProcess::reset_process_state();
        ImStartup::set_root_prefix(prefix);
        ::_exit(check() & 0x7f);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// Runs CALL on a thread of its own and returns its result. A call still running after
// LIMIT fails the test and ends the program at once (a call that never returns cannot be
// stopped), so a loop without end shows as a failure instead of a stalled run.
template <typename F>
std::invoke_result_t<F&> within(std::chrono::milliseconds limit, F&& call)
{
    std::packaged_task<std::invoke_result_t<F&>()> task(std::forward<F>(call));
    auto done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the call was still running after " << limit.count() << " ms";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    worker.join();
    return done.get();
}

// Another process holding a record lock on byte 0 of a file: a read lock taken through
// a read-only descriptor (as any user who may read the file can), or a write lock. It
// holds it until the object goes, and at most kHoldSeconds, so that a reader that waits
// for it without a bound fails its test (late) instead of hanging it.
class LockHolder {
public:
    static constexpr int kHoldSeconds = 10;
    LockHolder(const std::filesystem::path& file, short type)
    {
        const std::string name = file.string();  // nothing allocated in the child
        int ready[2] = {-1, -1};
        int release[2] = {-1, -1};
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(name.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
            struct flock fl {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0;
            fl.l_len = 1;
            const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            pollfd p{release[0], POLLIN, 0};
            ::poll(&p, 1, kHoldSeconds * 1000);  // until released (the pipe closed) or the bound
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 'n';
        while (pid_ > 0 && ::read(ready[0], &held, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        held_ = held == 'y';
        if (!held_) ADD_FAILURE() << "the lock on " << name << " was not taken";
    }
    ~LockHolder()
    {
        if (release_ >= 0) ::close(release_);
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

class ImagoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_environment();
        ImProcess::reset_process_state();
        std::string pattern = (hesk_test::short_temp_root() / "imago_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(dir_ / "tmp");
        ImStartup::set_root_prefix(dir_.string());
    }
    void TearDown() override
    {
        ImProcess::reset_process_state();
        clear_environment();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static void clear_environment()
    {
        for (const char* name : kRuntimeVariables) ::unsetenv(name);
    }
    // Sends a destination (status -31/-35, error -32/-36, debug -33/-37) to a descriptor.
    static void route(std::int32_t kind_word, std::int32_t fd_word, std::int32_t kind, int fd)
    {
        ImUserCommon::Impuc(kind, kind_word);
        ImUserCommon::Impuc(fd, fd_word);
    }
    // A fresh process record in the middle of a case, keeping the root prefix.
    void fresh_record() const
    {
        ImProcess::reset_process_state();
        ImStartup::set_root_prefix(dir_.string());
    }
    const std::filesystem::path& dir() const { return dir_; }
    // Makes folder this process's session directory, as a start-up's is: the session's
    // own files ("TERMCHAR.001", "FRAMED", ...) are reached through it alone.
    static void use_session_folder(const std::filesystem::path& folder)
    {
        ImProcess::StartupState& s = ImProcess::process_state().startup;
        if (s.session_folder_fd >= 0) ::close(s.session_folder_fd);
        s.session_folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        s.session_folder_looked = true;
        s.session_path = folder.string();
    }

private:
    std::filesystem::path dir_;
};

// A session of one 480 x 640 frame: the user common made as at start-up, IMPATH
// naming the test directory, which is the session directory, "FRAMED" holding one 0x80 byte
// and "TERMCHAR.001" written by the caller when it needs it.
class SessionTest : public ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
        use_session_folder(dir());
        segment_ = ImUserCommon::M0posuc(std::vector<ImUserCommon::FrameConfig>{ImUserCommon::kDefaultFrame}, 0);
        ASSERT_GE(segment_, 0);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        const unsigned char fill = 0x80;
        const int fd = ::open((dir() / "FRAMED").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, &fill, 1), 1);
        ::close(fd);
    }
    void TearDown() override
    {
        if (segment_ >= 0) ImUserCommon::M0shmctl(segment_);
        ImagoTest::TearDown();
    }

private:
    std::int32_t segment_ = -1;
};

}  // namespace imago_test
