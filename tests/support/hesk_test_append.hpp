// Helpers of tests of appends to files that several processes share: a limit on the size
// of files this process writes, a lock taken without waiting, a file's inode, how a child
// ended and a wait for a process that waits for a lock of a file.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

namespace hesk_test {

// Limits the size of files this process may write (a write beyond is cut short), with
// SIGXFSZ ignored, for the life of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

// Takes a lock of the whole file on fd without waiting: true when granted.
inline bool try_lock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The inode of the file at path; 0 when there is none.
inline ino_t inode_of(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// True when the kernel lists a process waiting for a lock of the file with this inode
// (a "->" line of /proc/locks).
inline bool lock_waiter_listed(ino_t inode)
{
    const std::string tag = ":" + std::to_string(inode) + " ";
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);)
        if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos) return true;
    return false;
}

// True once a process waits for a lock of the file with this inode; false when none
// came within limit_s seconds.
inline bool someone_waits_for(ino_t inode, int limit_s = 60)
{
    for (int i = 0; i < 100 * limit_s; ++i) {
        if (lock_waiter_listed(inode)) return true;
        ::usleep(10000);
    }
    return false;
}

// How child pid ended: its exit status, or 128 + the signal that ended it; -1 when it
// cannot be waited for.
inline int end_of(pid_t pid)
{
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
}

// True once a process waits for a lock of the file with this inode; false when child
// pid ended first (its exit status in status, -1 when a signal ended it; inode 0, no
// file, waits for the end alone) or neither came within limit_s seconds.
inline bool waits_for_lock_before_ending(pid_t pid, ino_t inode, int& status, int limit_s = 60)
{
    for (int i = 0; i < 100 * limit_s; ++i) {
        if (inode != 0 && lock_waiter_listed(inode)) return true;
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return false;
        }
        ::usleep(10000);
    }
    return false;
}

}  // namespace hesk_test
