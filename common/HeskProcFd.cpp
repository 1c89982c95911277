#include "common/HeskProcFd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::procfd {

namespace {

// Whether the descriptor name of a pipe made here gives that pipe. A pipe's inode is its
// own, so no other file can answer for it (a process file system of another PID
// namespace, whose /proc/self is another process or none, or an empty file system
// mounted over /proc).
bool pipe_reached_by_name()
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    struct stat own {}, named {};
    const bool same = ::fstat(fds[0], &own) == 0 && ::stat(fd_name(fds[0]).c_str(), &named) == 0 &&
                      own.st_dev == named.st_dev && own.st_ino == named.st_ino;
    ::close(fds[0]);
    ::close(fds[1]);
    return same;
}

}  // namespace

bool fd_names_work()
{
    static const bool work = pipe_reached_by_name();
    return work;
}

std::string fd_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace hesk::procfd
