// What tests of whole sessions read from the kernel about a process: the System V
// segments it created (those there before it began left out, when known) and whether
// it catches a signal yet; and a child given the process id a test chooses. Standard
// library only, so that the runtime's tests and the processor's can share it.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hesk_test {

// Each System V segment as the kernel lists it: visit(id, process id of its creator).
template <class Visit>
void for_each_segment(Visit visit)
{
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream f(line);
        long key = 0, perms = 0, size = 0, cpid = 0;
        int id = -1;
        if (f >> key >> id >> perms >> size >> cpid) visit(id, cpid);
    }
}

// The System V segments that process pid created, as the kernel lists them.
inline std::vector<int> segments_created_by(pid_t pid)
{
    std::vector<int> ids;
    for_each_segment([&](int id, long cpid) {
        if (cpid == pid) ids.push_back(id);
    });
    return ids;
}

// The ids of all System V segments, as the kernel lists them.
inline std::set<int> segment_ids()
{
    std::set<int> ids;
    for_each_segment([&](int id, long) { ids.insert(id); });
    return ids;
}

// The segments that process pid created and that were not among present (taken before
// the process began): process ids are used again, and a segment that an earlier process
// with the same id left is not pid's.
inline std::vector<int> segments_created_by(pid_t pid, const std::set<int>& present)
{
    std::vector<int> ids = segments_created_by(pid);
    std::erase_if(ids, [&](int id) { return present.count(id) != 0; });
    return ids;
}

// How child pid ended within limit_ms milliseconds: its exit status, or 128 + the signal
// that ended it; -1 when it has not ended by then (it is killed and collected), so that
// a test of a wait fails instead of waiting itself.
inline int end_within(pid_t pid, int limit_ms)
{
    for (int waited = 0;; waited += 5) {
        int st = 0;
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
        if (r < 0) return -1;
        if (waited >= limit_ms) break;
        ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// This process given a mount namespace of its own (through a user namespace of its own
// where it is not root), with an empty file system over /proc, as a chroot or a sandbox
// without the process file system leaves a run; false where either cannot be made. For
// a child that a test forks for it.
inline bool hide_proc()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const auto put = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        return static_cast<bool>(out.flush());
    };
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// What stands at an input's name that is no regular file, as a reader must refuse it at
// once: the name put in the folder and what the messages call it.
struct NotAFile {
    std::string name;
    const char* kind;
};

// Puts in folder a FIFO nobody writes ("fifo"), a link to /dev/zero ("zero": a device,
// read for ever) and a folder ("folder"), each name followed by suffix; false when one
// cannot be made.
inline bool plant_not_files(const std::string& folder, std::vector<NotAFile>& planted, const std::string& suffix = "")
{
    planted = {{"fifo" + suffix, "a FIFO"}, {"zero" + suffix, "a character device"}, {"folder" + suffix, "a directory"}};
    const std::filesystem::path at(folder);
    std::error_code ec;
    std::filesystem::create_symlink("/dev/zero", at / planted[1].name, ec);
    return ::mkfifo((at / planted[0].name).c_str(), 0600) == 0 && !ec &&
           std::filesystem::create_directory(at / planted[2].name, ec) && !ec;
}

// Waits (up to about ten seconds) until process pid catches signal sig: a supervisor
// inside its wait, passing signals on.
inline bool catches_signal(pid_t pid, int sig)
{
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0 && ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u) != 0)
                return true;
        ::usleep(5000);
    }
    return false;
}

// Sets the id that the kernel last gave in this PID namespace, so that the next process
// made gets the next free id from last + 1; false when this process may not (it takes the
// superuser of the namespace, and a /proc/sys that is not read-only).
inline bool set_last_pid(pid_t last)
{
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = std::to_string(last);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Whether this process can give a child the id it chooses (fork_with_pid). The id last
// given is written back as it was read (a process made meanwhile changes nothing: ids
// are never given twice).
inline bool can_choose_pid()
{
    std::ifstream in("/proc/sys/kernel/ns_last_pid");
    long last = 0;
    return static_cast<bool>(in >> last) && last > 0 && set_last_pid(static_cast<pid_t>(last));
}

// Forks a child whose process id is want (free: a process that had it has been
// collected): returns want in the parent and 0 in the child, or -1 when the id cannot be
// given. Another process of the host may fork between the setting and the fork and take
// the id first; the child that then gets another id ends at once, and the fork is tried
// again.
inline pid_t fork_with_pid(pid_t want)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!set_last_pid(want - 1)) return -1;
        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
            if (::getpid() != want) ::_exit(0);
            return 0;
        }
        if (child == want) return child;
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

// Drops capability cap (CAP_DAC_OVERRIDE, ...) from this process's effective set: a
// superuser's process then meets the folders' permissions as another user would. True
// when it is dropped.
inline bool drop_capability(int cap)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace hesk_test
