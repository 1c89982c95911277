// Locks of whole files kept between runs, shared by the appenders of a history and its
// companions (exclusive) and by its readers (shared). The locks are open-file-description
// locks (F_OFD_SETLKW): held by the descriptor that took them alone, so closing another
// descriptor of the same file does not release them, and gone with the last close.
#pragma once

#include <functional>
#include <string>

namespace hesk::bin {

// Attempts at opening a locked file again after it was removed or replaced while this
// process waited for its lock; each is another process's removal, so the bound is only
// a guard against a file made and removed without end.
inline constexpr int kLockAttempts = 100;

// Waits for a lock of the whole file of type F_WRLCK or F_RDLCK, held by the open file
// description of fd; 0, or -1 with errno set. A signal caught meanwhile (one whose
// handler returns) does not end the wait. lock_call, when given, takes the place of the
// lock request (tests make a file system refuse locks with it).
int lock_whole_file(int fd, short type, const std::function<int(int, short)>& lock_call);

// The file system does not keep such locks (a network mount without locking, for one).
bool lock_refused(int err);

// True when path names the file open on fd (same device and inode).
bool names_open_file(const std::string& path, int fd);

// The warning of a file used without a lock because its file system refuses locks.
std::string refused_lock_warning(const std::string& path, int err);

}  // namespace hesk::bin
