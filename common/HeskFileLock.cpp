#include "common/HeskFileLock.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace hesk::bin {

int lock_whole_file(int fd, short type, const std::function<int(int, short)>& lock_call)
{
    for (;;) {
        int r;
        if (lock_call) {
            r = lock_call(fd, type);
        } else {
            struct flock fl {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0;
            fl.l_len = 0;  // to the end, however far the file grows
            r = ::fcntl(fd, F_OFD_SETLKW, &fl);
        }
        if (r == 0 || errno != EINTR) return r;
    }
}

bool lock_refused(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

bool names_open_file(const std::string& path, int fd)
{
    struct stat open_file {}, named {};
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

std::string refused_lock_warning(const std::string& path, int err)
{
    return "The file system of " + path + " refuses file locks (" + std::strerror(err) +
           "): it is used without a lock, so runs that share it must not overlap";
}

}  // namespace hesk::bin
