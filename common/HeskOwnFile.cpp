#include "common/HeskOwnFile.hpp"

#include "common/HeskAppendOpen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hesk::ownfile {

namespace {

// Checks the file open on fd; false (errno EACCES, why set) where it is not to be written.
// regular tells whether it is a regular file.
bool acceptable(int fd, const OwnOpen& how, std::string& why, bool& regular)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    regular = S_ISREG(st.st_mode);
    if (S_ISCHR(st.st_mode) && how.char_device_ok) return true;
    if (!S_ISREG(st.st_mode)) {
        why = how.char_device_ok ? "it is neither a regular file nor a character device" : "it is not a regular file";
        errno = EACCES;
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = "it belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(::geteuid());
        errno = EACCES;
        return false;
    }
    // Another user may put a hard link to any file of this user under the name (where
    // fs.protected_hardlinks is off): owned by this user, it is still not the file meant.
    if (st.st_nlink != 1) {
        why = "it has " + std::to_string(st.st_nlink) + " links, where a file of its own has one";
        errno = EACCES;
        return false;
    }
    return true;
}

}  // namespace

int open_own(const char* path, const OwnOpen& how, std::string& why)
{
    const int base = O_WRONLY | O_NOFOLLOW | how.flags;
    // A name made or removed between the two opens by someone else is tried again: a few
    // times, since each turn needs another change of the folder.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Without O_CREAT first, and without waiting for a reader where the name is a FIFO.
        int fd = ::open(path, base | O_NONBLOCK);
        if (fd >= 0) {
            bool regular = false;
            if (!acceptable(fd, how, why, regular)) {
                const int error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            if (!hesk::bin::clear_nonblock(fd) ||
                (how.truncate && regular && ::ftruncate(fd, 0) != 0)) {
                const int error = errno;
                why = std::strerror(error);
                ::close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        if (errno == ELOOP) {
            why = "it is a symbolic link";
            return -1;
        }
        if (errno != ENOENT) {
            why = std::strerror(errno);
            return -1;
        }
        fd = ::open(path, base | O_CREAT | O_EXCL, how.create_mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return -1;
        }
    }
    why = "the name keeps changing";
    errno = EAGAIN;
    return -1;
}

}  // namespace hesk::ownfile
