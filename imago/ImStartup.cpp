#include "imago/ImStartup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "common/HeskStop.hpp"
#include "imago/ImProcess.hpp"

namespace ImStartup {

namespace {

constexpr std::array<int, 4> kPassedSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

ImProcess::StartupState& startup() { return ImProcess::process_state().startup; }

// Sends the signal on to the process being waited for. The target is never a process
// already collected (the wait holds the signals before it collects), so a failed send
// can only mean there is nothing left to pass the signal to: it is dropped.
void pass_on(int signal)
{
    const int saved_errno = errno;
    const long target = startup().signal_target;
    if (target > 0) (void)::kill(static_cast<pid_t>(target), signal);
    errno = saved_errno;
}

sigset_t passed_set()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : kPassedSignals) ::sigaddset(&set, sig);
    return set;
}

// M0waitpid; with hold_after, the four signals stay blocked once the process has been
// collected.
long wait_passing_on(long pid, int* status, int flags, bool hold_after)
{
    if (pid <= 0) return ::waitpid(static_cast<pid_t>(pid), status, flags);
    ImProcess::StartupState& s = startup();
    const long previous_target = s.signal_target;
    s.signal_target = pid;
    std::array<struct sigaction, kPassedSignals.size()> previous{};
    struct sigaction act {};
    act.sa_handler = pass_on;
    act.sa_flags = SA_RESTART;
    ::sigemptyset(&act.sa_mask);
    for (std::size_t i = 0; i < kPassedSignals.size(); ++i) ::sigaction(kPassedSignals[i], &act, &previous[i]);

    // What the caller asked to be told of, seen first without being consumed.
    int seen = WEXITED | WNOWAIT | (flags & WNOHANG);
    if ((flags & WUNTRACED) != 0) seen |= WSTOPPED;
    if ((flags & WCONTINUED) != 0) seen |= WCONTINUED;
    const sigset_t held = passed_set();
    sigset_t caller_mask;
    ::sigemptyset(&caller_mask);
    bool blocked = false;
    long r = -1;
    int wait_errno = 0;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, seen) != 0) {
            wait_errno = errno;
            break;
        }
        if (info.si_pid == 0) {  // WNOHANG and nothing to report yet
            r = 0;
            break;
        }
        // Reportable now and not yet collected: hold the signals, then collect.
        ::sigprocmask(SIG_BLOCK, &held, &caller_mask);
        blocked = true;
        r = ::waitpid(static_cast<pid_t>(pid), status, flags | WNOHANG);
        wait_errno = errno;
        if (r != 0) break;
        // A stop reported a moment ago was already undone: wait again.
        ::sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
        blocked = false;
    }

    for (std::size_t i = 0; i < kPassedSignals.size(); ++i) ::sigaction(kPassedSignals[i], &previous[i], nullptr);
    s.signal_target = previous_target;
    // A signal that came while held now takes the previous disposition, unless the
    // caller keeps holding them.
    if (blocked && !(hold_after && r > 0)) ::sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    errno = wait_errno;
    return r;
}

}  // namespace

void Imcodeset(std::int32_t code) { ImProcess::process_state().startup.return_code = code; }

std::int32_t Imcodeget() { return ImProcess::process_state().startup.return_code; }

void imcodeset_(const std::int32_t& code) { Imcodeset(code); }

std::int32_t imcodeget_() { return Imcodeget(); }

void m0exit(const std::int32_t& status) { hesk::stop_run(status); }

std::string M0prefixRootPath(std::string_view path)
{
    std::string full = ImProcess::process_state().startup.root_prefix;
    full += path;
    return full;
}

void set_root_prefix(std::string_view prefix) { ImProcess::process_state().startup.root_prefix = prefix; }

int open_folder(const std::string& path, std::string& why, bool follow_link)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st {};
    if (!follow_link && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        why = "it is a symbolic link";
    else if (error == ENOTDIR)
        why = "it is not a folder";
    else
        why = std::string("it cannot be opened: ") + std::strerror(error);
    return -1;
}

bool trusted_folder(int fd, std::string& why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = std::string("it cannot be read: ") + std::strerror(errno);
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        why = "it is owned by user " + std::to_string(st.st_uid);
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        why = "other users may write it and it is not sticky";
    else
        return true;
    return false;
}

int open_trusted_folder(const std::string& path, std::string& why)
{
    const int fd = open_folder(path, why);
    if (fd < 0 || trusted_folder(fd, why)) return fd;
    ::close(fd);
    return -1;
}

int open_own_folder(const std::string& path, std::string& why)
{
    ::mkdir(path.c_str(), 0700);
    const int fd = open_folder(path, why);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
        why = "it is owned by user " + std::to_string(st.st_uid);
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        why = std::string("it cannot be made private: ") + std::strerror(errno);
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

long M0waitpid(long pid, int* status, int flags) { return wait_passing_on(pid, status, flags, false); }

long supervisor_wait(long pid, int* status)
{
    long r = 0;
    do {
        r = wait_passing_on(pid, status, 0, true);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace ImStartup
