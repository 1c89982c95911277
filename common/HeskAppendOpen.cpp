#include "common/HeskAppendOpen.hpp"

#include "common/HeskFileLock.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

// Links followed from a name to the missing file it leads to, at most: the bound the
// kernel sets on the links of one path.
constexpr int kMaxLinks = 40;

// True when the directory entry name itself (not a link's target) is the file open on
// fd, and that file is empty: what a call that made the file may remove again.
bool entry_is_empty_open_file(const std::string& name, int fd)
{
    struct stat open_file {}, entry {};
    return ::fstat(fd, &open_file) == 0 && open_file.st_size == 0 && ::lstat(name.c_str(), &entry) == 0 &&
           open_file.st_dev == entry.st_dev && open_file.st_ino == entry.st_ino;
}

// The name a symbolic link path leads to where the chain of links ends at a missing
// file: each link's text, a relative one taken from the link's own directory, followed
// through further links. Empty with errno set otherwise: ENOENT when path is gone,
// EEXIST when it, or a name it leads to, is a file or directory (made meanwhile by
// another process), ELOOP beyond kMaxLinks links, or what lstat or readlink answered.
std::string missing_link_target(const std::string& path)
{
    std::string name = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) {
            if (errno == ENOENT && links > 0) return name;
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = EEXIST;
            return {};
        }
        if (links == kMaxLinks) {
            errno = ELOOP;
            return {};
        }
        char text[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), text, sizeof text);
        if (n < 0) return {};
        if (n == 0 || static_cast<std::size_t>(n) == sizeof text) {
            errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return {};
        }
        std::string target(text, static_cast<std::size_t>(n));
        const std::size_t slash = name.rfind('/');
        if (target.front() != '/' && slash != std::string::npos) target = name.substr(0, slash + 1) + target;
        name = std::move(target);
    }
}

}  // namespace

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

int open_for_append(const std::string& path, bool create, std::string& made_at)
{
    made_at.clear();
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT || !create) return fd;
        std::string at = path;
        fd = ::open(at.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            // The name is there, yet the open found no file: a link to a missing file, or
            // a file made (or a name removed) by another process meanwhile, which the next
            // attempt opens.
            at = missing_link_target(path);
            if (at.empty()) {
                if (errno == EEXIST || errno == ENOENT) continue;
                return -1;
            }
            fd = ::open(at.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        if (fd >= 0) {
            made_at = std::move(at);
            return fd;
        }
        if (errno != EEXIST) return -1;  // made by another process meanwhile: open it
    }
    return -1;
}

bool remove_made_file(const std::string& made_at, int fd)
{
    return entry_is_empty_open_file(made_at, fd) && ::unlink(made_at.c_str()) == 0;
}

std::string what_is_at(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? " a directory" : " " + bytes_text(static_cast<std::uint64_t>(st.st_size));
    const int err = errno;
    struct stat link {};
    const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (err == ENOENT) return is_link ? " a link to a missing file" : " absent";
    if (err == ELOOP && is_link) return " a link in a loop of links";
    return std::string(" (cannot be looked at: ") + std::strerror(err) + ")";
}

}  // namespace hesk::bin
