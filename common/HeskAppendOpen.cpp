#include "common/HeskAppendOpen.hpp"

#include "common/HeskFileLock.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

// Links followed from a name to its file, at most: the bound the kernel sets on the
// links of one path.
constexpr int kMaxLinks = 40;

// The opening of a file to append to, a link at the end of the name refused (ELOOP)
// so that the walk follows it itself.
constexpr int kAppendFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

// The opening of a file to read, likewise.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

// What a walk opens the file it reaches for.
enum class OpenMode { Append, Read };

// A folder to walk from: a descriptor of it alone, that no read or write goes through.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A name as its folder and its last part: "a/b/c" as "a/b" and "c", "/c" as "/" and
// "c", "c" as "" (the folder walked from) and "c"; a name ending with a slash has the
// last part "." (the folder itself, which cannot be opened for appending).
struct SplitName {
    std::string folder;
    std::string last;
};

SplitName split_name(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {{}, name};
    SplitName s{slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
    if (s.last.empty()) s.last = ".";
    return s;
}

// What a file that is not a regular file is, for the messages.
std::string kind_of(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a directory";
    return "of an unknown kind";
}

}  // namespace

std::string user_text(uid_t uid)
{
    char buf[4096];
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

// The rule the kernel applies to links with fs.protected_symlinks set: the entry is the
// effective user's, or the folder is not both sticky and writable by every user, or the
// folder's owner owns the entry.
std::string untrusted_in_folder(const struct stat& entry, const struct stat& folder)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return {};
    // Where fs.protected_hardlinks is off, another user may put there a hard link to any
    // file of this user: owned by this user, it is still not a file made in the folder.
    if (S_ISREG(entry.st_mode) && entry.st_nlink != 1)
        return "it is in a sticky folder that every user may write and has " + std::to_string(entry.st_nlink) +
               " links, so another user may have linked it there (its owner is " + user_text(entry.st_uid) + ")";
    if (entry.st_uid == ::geteuid()) return {};
    if (folder.st_uid == entry.st_uid) return {};
    return "it is in a sticky folder that every user may write, and neither this user nor the folder's owner owns "
           "it (its owner is " + user_text(entry.st_uid) + ")";
}

bool clear_nonblock(int fd)
{
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ((fl & O_NONBLOCK) == 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept
{
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

OwnedFd::~OwnedFd()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

int start_walk(const std::string& path, LinkWalk& walk)
{
    const SplitName at = split_name(path);
    walk.folder = OwnedFd(::open(at.folder.empty() ? "." : at.folder.c_str(), kFolderFlags));
    if (walk.folder.get() < 0) return errno;
    walk.last = at.last;
    walk.name = path;
    walk.links = 0;
    return 0;
}

int follow_link(LinkWalk& walk, std::string& why)
{
    // EAGAIN: the link was removed or replaced meanwhile.
    struct stat link {}, dir {};
    if (::fstatat(walk.folder.get(), walk.last.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EAGAIN : errno;
    if (!S_ISLNK(link.st_mode)) return EAGAIN;
    if (::fstat(walk.folder.get(), &dir) != 0) return errno;
    if (const std::string untrusted = untrusted_in_folder(link, dir); !untrusted.empty()) {
        why = "the link " + walk.name + " is not followed: " + untrusted;
        return EACCES;
    }
    if (walk.links == kMaxLinks) return ELOOP;
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(walk.folder.get(), walk.last.c_str(), text, sizeof text);
    if (n < 0) return errno == ENOENT || errno == EINVAL ? EAGAIN : errno;
    if (n == 0) return ENOENT;
    if (static_cast<std::size_t>(n) == sizeof text) return ENAMETOOLONG;
    const std::string target(text, static_cast<std::size_t>(n));
    const SplitName at = split_name(target);
    if (!at.folder.empty()) {
        OwnedFd next(::openat(walk.folder.get(), at.folder.c_str(), kFolderFlags));
        if (next.get() < 0) return errno;
        walk.folder = std::move(next);
    }
    const std::size_t slash = walk.name.rfind('/');
    walk.name = target.front() != '/' && slash != std::string::npos ? walk.name.substr(0, slash + 1) + target : target;
    walk.last = at.last;
    ++walk.links;
    return 0;
}

namespace {

// The walk of open_for_append and open_for_read: the file at path opened for mode under
// the header's rule, made when create is set (Append only) and it is missing; folder_out,
// when given, receives the folder the file was found in.
int open_walked(const std::string& path, OpenMode mode, bool create, MadeFile& made, std::string& why,
                struct stat* folder_out)
{
    made = MadeFile{};
    why.clear();
    // An existing entry is opened without waiting: a FIFO there is refused, not waited on.
    const int open_flags = (mode == OpenMode::Append ? kAppendFlags : kReadFlags) | O_NONBLOCK;
    const auto failed = [&](int err, const std::string& more = {}) {
        why = std::strerror(err) + more;
        errno = err;
        return -1;
    };
    if (path.empty()) return failed(ENOENT);

    LinkWalk walk;
    if (const int err = start_walk(path, walk); err != 0) return failed(err);
    // Each retry is a name made, replaced or removed by another process between two steps.
    for (int retries = 0; retries < kLockAttempts;) {
        const int fd = ::openat(walk.folder.get(), walk.last.c_str(), open_flags);
        if (fd >= 0) {
            // Found there, not made here: used only where its owner is trusted and it is a
            // regular file, both asked of the file opened.
            struct stat file {}, dir {};
            if (::fstat(fd, &file) != 0 || ::fstat(walk.folder.get(), &dir) != 0) {
                const int err = errno;
                ::close(fd);
                return failed(err);
            }
            const std::string untrusted = untrusted_in_folder(file, dir);
            if (!untrusted.empty()) {
                ::close(fd);
                return failed(EPERM, ": the file " + walk.name + " is not used: " + untrusted);
            }
            if (S_ISDIR(file.st_mode)) {
                ::close(fd);
                return failed(EISDIR);
            }
            if (!S_ISREG(file.st_mode)) {
                ::close(fd);
                return failed(EPERM, ": the file " + walk.name + " is not used: it is " + kind_of(file.st_mode) +
                                         ", not a regular file (its owner is " + user_text(file.st_uid) + ")");
            }
            if (!clear_nonblock(fd)) {
                const int err = errno;
                ::close(fd);
                return failed(err);
            }
            if (folder_out != nullptr) *folder_out = dir;
            return fd;
        }
        if (errno == ENOENT) {
            if (!create || mode != OpenMode::Append) return failed(ENOENT);
            const int new_fd = ::openat(walk.folder.get(), walk.last.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0666);
            if (new_fd < 0) {
                if (errno != EEXIST) return failed(errno);
                ++retries;  // made meanwhile by another process: open it
                continue;
            }
            struct stat st {};
            if (::fstat(new_fd, &st) != 0) {
                // Not known as made, so never removed: left empty at worst.
                const int err = errno;
                ::close(new_fd);
                return failed(err);
            }
            made.folder = std::move(walk.folder);
            made.name = walk.last;
            made.device = st.st_dev;
            made.inode = st.st_ino;
            made.behind_link = walk.links > 0;
            return new_fd;
        }
        if (errno != ELOOP) return failed(errno);

        // A link at the end of the name (O_NOFOLLOW refused it): followed here, where the
        // rule lets it be, from the folder it is in.
        std::string refused;
        if (const int err = follow_link(walk, refused); err != 0) {
            if (err == EAGAIN) {
                ++retries;  // removed or replaced meanwhile
                continue;
            }
            return failed(err, refused.empty() ? std::string() : ": " + refused);
        }
    }
    return failed(EEXIST, ": it was made, replaced or removed by other processes each of the " +
                              std::to_string(kLockAttempts) + " times it was looked at");
}

}  // namespace

int open_for_append(const std::string& path, bool create, MadeFile& made, std::string& why)
{
    return open_walked(path, OpenMode::Append, create, made, why, nullptr);
}

int open_for_read(const std::string& path, std::string& why, struct stat* folder)
{
    MadeFile none;
    return open_walked(path, OpenMode::Read, false, none, why, folder);
}

bool remove_made_file(const MadeFile& made, int fd)
{
    if (!made.made()) return false;
    struct stat open_file {}, entry {};
    const auto is_made = [&](const struct stat& st) { return st.st_dev == made.device && st.st_ino == made.inode; };
    return ::fstat(fd, &open_file) == 0 && is_made(open_file) && open_file.st_size == 0 &&
           ::fstatat(made.folder.get(), made.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && is_made(entry) &&
           ::unlinkat(made.folder.get(), made.name.c_str(), 0) == 0;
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

namespace hesk::bin {

// Interim form: the folders made where missing, then the whole name opened.
int open_folder_walked(const std::string& path, OwnedFd& out, std::string& why, bool make, mode_t mode,
                       std::vector<std::string>* made)
{
    why.clear();
    const std::string name = path.empty() ? std::string(".") : path;
    if (make) {
        for (std::size_t at = name.find('/', 1);; at = name.find('/', at + 1)) {
            const std::string part = at == std::string::npos ? name : name.substr(0, at);
            if (!part.empty() && ::mkdir(part.c_str(), mode) == 0 && made != nullptr) made->push_back(part);
            if (at == std::string::npos) break;
        }
    }
    out = OwnedFd(::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (out.get() >= 0) return 0;
    const int err = errno;
    why = std::strerror(err);
    return err;
}

}  // namespace hesk::bin
