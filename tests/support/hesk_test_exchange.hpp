// Another member's move at the worst moment: the test program whose one source file
// includes this header gets its own open and openat (the C library's names, which the
// walks of common/ call), forwarding every call to the kernel's openat. Unarmed that is
// all they do. Armed (ExchangeAfterOpens) with two folders a and b and a count n, they
// count the opens whose descriptor is a's folder (its device and inode when armed), and
// right after the n-th they exchange the names a and b once (renameat2, RENAME_EXCHANGE),
// as any member may do to two entries of a group's folder: a walk that looks at a folder
// by one open and uses it by another then uses the other folder. Include it from exactly
// one source file of a program; the program's threads are not watched apart, so arm it
// only around one call of one thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>  // RENAME_EXCHANGE
#include <cstring>
#include <string>

namespace hesk_test {

namespace exchange_detail {

// What the armed opens look for and what they saw. Plain data, set up before any code
// runs (the opens of the start-up may come first), and written only by this header.
struct Watch {
    bool armed;
    dev_t device;
    ino_t inode;
    int after;       // the open of a's folder after which the names are exchanged
    int opens;       // opens of a's folder seen so far
    bool exchanged;  // the names were exchanged
    int error;       // errno of an exchange that failed, else 0
    char a[PATH_MAX];
    char b[PATH_MAX];
};
inline constinit Watch watch{};

// Notes the descriptor an open gave (fd >= 0), exchanging the names where it is the n-th
// open of a's folder; errno is kept as the open left it.
inline void opened(long fd)
{
    if (fd < 0 || !watch.armed) return;
    const int saved = errno;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) == 0 && st.st_dev == watch.device && st.st_ino == watch.inode &&
        ++watch.opens == watch.after && !watch.exchanged) {
        if (::syscall(SYS_renameat2, AT_FDCWD, watch.a, AT_FDCWD, watch.b, RENAME_EXCHANGE) == 0)
            watch.exchanged = true;
        else
            watch.error = errno;
    }
    errno = saved;
}

// The kernel's openat, the mode read where the flags make a file.
inline long forward(int dirfd, const char* path, int flags, std::va_list ap)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = static_cast<mode_t>(va_arg(ap, int));
    const long fd = ::syscall(SYS_openat, dirfd, path, flags, mode);
    opened(fd);
    return fd;
}

}  // namespace exchange_detail

// Arms the opens for the life of the object (or until disarm): the names a and b are
// exchanged right after the n-th open of a's folder, once. armed() is false (error says
// why) where a cannot be looked at or a name is too long.
class ExchangeAfterOpens {
public:
    ExchangeAfterOpens(const std::string& a, const std::string& b, int n)
    {
        exchange_detail::Watch& w = exchange_detail::watch;
        w = exchange_detail::Watch{};
        struct stat st {};
        if (a.size() >= sizeof w.a || b.size() >= sizeof w.b) {
            w.error = ENAMETOOLONG;
            return;
        }
        if (::stat(a.c_str(), &st) != 0) {
            w.error = errno;
            return;
        }
        std::memcpy(w.a, a.c_str(), a.size() + 1);
        std::memcpy(w.b, b.c_str(), b.size() + 1);
        w.device = st.st_dev;
        w.inode = st.st_ino;
        w.after = n;
        w.armed = true;
    }
    ~ExchangeAfterOpens() { disarm(); }
    ExchangeAfterOpens(const ExchangeAfterOpens&) = delete;
    ExchangeAfterOpens& operator=(const ExchangeAfterOpens&) = delete;

    void disarm() { exchange_detail::watch.armed = false; }
    bool armed() const { return exchange_detail::watch.armed; }
    // Opens of a's folder seen while armed, whether the names were exchanged, and the errno
    // of an exchange (or of the arming) that failed.
    int opens() const { return exchange_detail::watch.opens; }
    bool exchanged() const { return exchange_detail::watch.exchanged; }
    int error() const { return exchange_detail::watch.error; }
};

}  // namespace hesk_test

// The C library's names for the opens, in this program: the kernel's openat, then the
// watch. Made through the system call itself, so that whatever else in the process
// defines these names (a sanitizer's runtime) is not needed to forward them.
extern "C" int openat(int dirfd, const char* path, int flags, ...)
{
    std::va_list ap;
    va_start(ap, flags);
    const long fd = hesk_test::exchange_detail::forward(dirfd, path, flags, ap);
    va_end(ap);
    return static_cast<int>(fd);
}

extern "C" int open(const char* path, int flags, ...)
{
    std::va_list ap;
    va_start(ap, flags);
    const long fd = hesk_test::exchange_detail::forward(AT_FDCWD, path, flags, ap);
    va_end(ap);
    return static_cast<int>(fd);
}
