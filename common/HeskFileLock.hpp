// Locks of whole files kept between runs, shared by the appenders of a history and its
// companions (exclusive) and by its readers (shared). The locks are open-file-description
// locks (F_OFD_SETLK, F_OFD_SETLKW): held by the descriptor that took them alone, so
// closing another descriptor of the same file does not release them, and gone with the
// last close.
#pragma once

#include <functional>
#include <string>

namespace hesk::bin {

// Attempts at opening a locked file again after it was removed or replaced while this
// process waited for its lock; each is another process's removal, so the bound is only
// a guard against a file made and removed without end.
inline constexpr int kLockAttempts = 100;

// A lock request of the whole file on fd of type F_WRLCK or F_RDLCK, waiting (wait, as
// F_OFD_SETLKW) or not (as F_OFD_SETLK, failing with EAGAIN or EACCES while another
// process holds a lock in the way): 0, or -1 with errno set. Tests put their own in the
// place of fcntl (a file system that refuses locks, a lock held elsewhere).
using LockCall = std::function<int(int fd, short type, bool wait)>;

// Where the lines about a wait for a lock go (the run's log); none: nowhere.
using LockNote = std::function<void(const std::string& line)>;

// A wait longer than this is reported with its length once the lock is granted.
inline constexpr double kLockWaitReported = 1.0;

// Takes a lock of the whole file of type F_WRLCK or F_RDLCK, held by the open file
// description of fd: first without waiting, and where another process holds a lock in
// the way, by waiting for it; 0, or -1 with errno set. The wait is told once to note,
// naming path and how to find the holder ("Waiting for the lock of <path>: ..."), and
// when it lasted more than kLockWaitReported seconds, its length once it is granted. A
// signal caught meanwhile (one whose handler returns) does not end the wait. lock_call,
// when given, takes the place of fcntl for both requests.
int lock_whole_file(int fd, short type, const LockCall& lock_call, const LockNote& note = {},
                    const std::string& path = {});

// The file system does not keep such locks (a network mount without locking, for one).
bool lock_refused(int err);

// True when path names the file open on fd (same device and inode).
bool names_open_file(const std::string& path, int fd);

// The same for the entry name in the folder open on folder, not followed if a link: the
// file a walk found there, looked at through the folder it was found in.
bool names_open_file(int folder, const std::string& name, int fd);

// The warning of a file used without a lock because its file system refuses locks.
std::string refused_lock_warning(const std::string& path, int err);

}  // namespace hesk::bin
