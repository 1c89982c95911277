// Files a process keeps writing to across runs (a trace, a server's log, a file a user
// names for output): opened where they exist only where they are the process's own,
// made exclusively where they are missing.
//
// Such a file lies in a folder that other users may write (the working folder of a
// shared account, a scratch folder), under a name anyone can foresee. Another user could
// have put a link or a file of their own there first, to have the process write into a
// file of the process's user or to read what it writes. So the name is opened without
// following a link (O_NOFOLLOW), an existing file is written only where it is a regular
// file owned by the process's effective user (or, where the caller allows it, a
// character device such as /dev/null or a terminal, which only root can make), and a
// missing one is made with O_CREAT|O_EXCL|O_NOFOLLOW.
#pragma once

#include <string>

#include <sys/types.h>

namespace hesk::ownfile {

struct OwnOpen {
    int flags = 0;               // added to O_WRONLY: O_APPEND, O_CLOEXEC, O_NOCTTY
    mode_t create_mode = 0644;   // of a file made here, less the umask
    bool truncate = false;       // an existing regular file is emptied once it is checked
    bool char_device_ok = false; // an existing character device is written as it is
};

// The descriptor of the file at path opened for writing under the rules above, or -1
// with errno set (EACCES for a file found that is not the process's own; ELOOP for a
// link) and why telling what was found ("it is a symbolic link", "it belongs to user
// 4321, not to user 0", "it is not a regular file", or the system's message).
int open_own(const char* path, const OwnOpen& how, std::string& why);

}  // namespace hesk::ownfile
