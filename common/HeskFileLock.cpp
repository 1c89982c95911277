/*
 * Takes whole-file open-file-description locks, first with a try that does not block and then,
 * while another process holds the lock, with a blocking wait. The wait and, when it was long, its
 * length are reported through the caller's note callback. Further helpers classify errors that
 * mean the file system keeps no locks. Others check by device and inode that a name still refers
 * to an already open file.
 */
#include "common/HeskFileLock.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hesk::bin {

namespace {

// A given lock_call replaces fcntl entirely, so tests can simulate refusals or contention.
int request(int fd, short type, bool wait, const LockCall& lock_call)
{
    if (lock_call) return lock_call(fd, type, wait);
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end, however far the file grows
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

// The line of a wait begun: the file, and how its holder is found. An open-file-
// description lock is listed in /proc/locks without a process (-1); the process that
// holds it shows a "lock:" line in the fdinfo of the descriptor that took it.
std::string waiting_line(const std::string& path, int fd)
{
    std::string where;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        char id[64];
        std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        where = std::string(" (/proc/locks lists its lock as OFDLCK on ") + id +
                " with the process -1; its holder is the process whose /proc/<pid>/fdinfo/<fd> shows a lock: line "
                "for inode " + std::to_string(st.st_ino) + ")";
    }
    return "Waiting for the lock of " + path + ": another process holds it" + where;
}

}  // namespace

int lock_whole_file(int fd, short type, const LockCall& lock_call, const LockNote& note, const std::string& path)
{
    // A request interrupted by a signal is repeated. Only EAGAIN or EACCES, a lock held elsewhere,
    // lead to waiting; other errors return at once with errno intact.
    int r;
    do {
        r = request(fd, type, false, lock_call);
    } while (r != 0 && errno == EINTR);
    if (r == 0 || (errno != EAGAIN && errno != EACCES)) return r;

    // A steady clock keeps wall-clock changes from distorting the measured wait.
    const auto began = std::chrono::steady_clock::now();
    if (note) note(waiting_line(path, fd));
    for (;;) {
        r = request(fd, type, true, lock_call);
        if (r == 0 || errno != EINTR) break;
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Only a granted lock after a wait above kLockWaitReported seconds is reported.
    if (r == 0 && note && waited > kLockWaitReported) {
        char s[32];
        std::snprintf(s, sizeof s, "%.1f", waited);
        note("Got the lock of " + path + " after waiting " + s + " s");
    }
    return r;
}

bool lock_refused(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

bool names_open_file(const std::string& path, int fd)
{
    struct stat open_file {}, named {};
    // Comparing device and inode gives false when the path was removed or now names a different
    // file from the one opened.
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

bool names_open_file(int folder, const std::string& name, int fd)
{
    struct stat open_file {}, named {};
    return ::fstat(fd, &open_file) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

std::string refused_lock_warning(const std::string& path, int err)
{
    return "The file system of " + path + " refuses file locks (" + std::strerror(err) +
           "): it is used without a lock, so runs that share it must not overlap";
}

}  // namespace hesk::bin
