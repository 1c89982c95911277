/*
 * Opens an input name read-only, without waiting unless a stream is asked for, then asks the
 * opened descriptor with fstat what it is. It keeps only a regular file, or for Stream anything
 * but a directory, and puts it back in blocking mode with clear_nonblock. On refusal it closes the
 * descriptor and returns -1 with errno restored. refusal_text asks stat of the name alone for a
 * message, and file_kind words a mode for both.
 */
#include "common/HeskInputOpen.hpp"

#include "common/HeskAppendOpen.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::bin {

std::string file_kind(mode_t mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a file of an unknown kind";
}

int open_input(const std::string& path, std::string& why, InputKind kind)
{
    why.clear();
    const bool stream = kind == InputKind::Stream;
    // A stream is opened as a plain open opens it: a FIFO waits there for its writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (stream ? 0 : O_NONBLOCK));
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        why = std::strerror(error);
    } else if (!S_ISREG(st.st_mode) && (!stream || S_ISDIR(st.st_mode))) {
        // A FIFO or device passes only under Stream, and a directory never passes. A FIFO opened
        // as RegularFile gives why "it is a FIFO".
        error = EINVAL;
        why = "it is " + file_kind(st.st_mode);
    } else if (!clear_nonblock(fd)) {
        error = errno;
        why = std::strerror(error);
    }
    if (error == 0) return fd;
    ::close(fd);
    // close may overwrite errno, so the error saved before it is put back for the caller.
    errno = error;
    return -1;
}

std::string refusal_text(const std::string& path)
{
    struct stat st {};
    // A name stat cannot reach, or one giving a regular file, yields empty text.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return ": it is " + file_kind(st.st_mode);
}

}  // namespace hesk::bin
