#include "imago/special.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/HeskPartialFiles.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"

namespace special {

namespace {

constexpr unsigned char kMissingByte = 0x80;

// A session id names files and directories: only digits, so it names nothing else.
bool is_session_id(const char* id)
{
    return id != nullptr && id[0] != '\0' && std::strspn(id, "0123456789") == std::strlen(id);
}

[[noreturn]] void stop(const std::string& condition)
{
    std::fprintf(stderr, "special: %s\n", condition.c_str());
    std::fflush(stderr);
    ImStartup::m0exit(1);
}

// Removes everything below the open directory dirfd (closed on return).
int remove_entries(int dirfd)
{
    std::vector<std::string> names;
    const int listfd = ::dup(dirfd);
    DIR* dir = listfd >= 0 ? ::fdopendir(listfd) : nullptr;
    if (dir == nullptr) {
        if (listfd >= 0) ::close(listfd);
        ::close(dirfd);
        return -1;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    int result = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || remove_entries(sub) != 0) result = -1;
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) result = -1;
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
            result = -1;
        }
    }
    ::close(dirfd);
    return result;
}

// Whether the supervisor of the session in dirfd has gone: its lock file exists and no
// process holds the lock (a process's locks go with it).
bool supervisor_gone(int dirfd)
{
    const int fd = ::openat(dirfd, std::string(kLockFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const bool free = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    ::close(fd);
    return free;
}

// The session id of a directory name "<id>.<host>.<ipc namespace>" of this host and IPC
// namespace; empty for any other name (another host's or namespace's, the older form
// "<id>", anything else).
std::string own_session_id(std::string_view name, std::string_view own_suffix)
{
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || name.substr(dot) != own_suffix) return {};
    const std::string id(name.substr(0, dot));
    return is_session_id(id.c_str()) && id.size() <= 9 ? id : std::string();
}

std::string lock_file_path(const char* id)
{
    const char* env_dir = std::getenv("IMLOCKDIR");
    const std::string dir =
        (env_dir != nullptr && env_dir[0] != '\0') ? std::string(env_dir) : ImStartup::M0prefixRootPath("/tmp/imlock");
    return dir + "/" + id;
}

}  // namespace

const std::array<std::string_view, 8>& M0specfiles() { return kSpecialFiles; }

std::string session_name(std::string_view id)
{
    return std::string(id) + "." + hesk::partial::host_label() + "." +
           std::to_string(hesk::partial::namespace_inode("ipc"));
}

std::string session_root(bool* shared)
{
    const char* home = std::getenv("HOME");
    const bool from_home = home != nullptr && home[0] != '\0';
    if (shared != nullptr) *shared = !from_home;
    return from_home ? std::string(home) + "/.imtmp" : ImStartup::M0prefixRootPath("/tmp/imtmp");
}

int remove_tree(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    const int entries = remove_entries(fd);
    return (::rmdir(path.c_str()) == 0 && entries == 0) ? 0 : -1;
}

std::int32_t M0makefiles()
{
    ImProcess::ProcessState& ps = ImProcess::process_state();
    const char* env_impath = std::getenv("IMPATH");
    const std::string impath = (env_impath != nullptr && env_impath[0] != '\0') ? env_impath : ".";

    bool shared = false;
    const std::string root = session_root(&shared);
    ::mkdir(root.c_str(), 0700);
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;  // a link is refused too
    if (st.st_uid == ::geteuid()) {
        if (shared && ::chmod(root.c_str(), 01777) != 0) return -1;
    } else if ((st.st_mode & S_ISVTX) == 0) {
        return -1;  // another user could remove or replace our session
    }

    const char* id = std::getenv("IMENV_POSUC");
    if (!is_session_id(id)) return -1;
    remove_stale_sessions(root, id);
    ps.startup.session_path = root + "/" + session_name(id);
    const std::string& path = ps.startup.session_path;
    M0delfiles();  // a stale directory of the same name: this id, host and namespace
    if (::mkdir(path.c_str(), 0700) != 0) return -1;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return -1;
    const int dirfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirfd < 0) return -1;

    for (const std::string_view name : kSpecialFiles) {
        if (name.empty()) break;
        const std::string file(name);
        const int fd = ::openat(dirfd, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            ::close(dirfd);
            stop("cannot create the special file " + path + "/" + file);
        }
        if (::write(fd, &kMissingByte, 1) != 1) {
            ::close(fd);
            ::close(dirfd);
            stop("cannot write the special file " + path + "/" + file);
        }
        if (name == kLockFile) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0;
            fl.l_len = 1;
            ::fcntl(fd, F_SETLK, &fl);
            if (ps.startup.session_lock_fd >= 0) ::close(ps.startup.session_lock_fd);
            ps.startup.session_lock_fd = fd;
        } else {
            ::close(fd);
        }
    }
    ::close(dirfd);

    const std::string value = impath + ":" + path;
    ::setenv("IMPATH", value.c_str(), 1);
    // Name resolution builds its IMPATH vector and default directory once: start them
    // again from the new value.
    ps.names.impath_vec.reset();
    ps.names.default_dir_known = false;
    ps.names.default_dir.reset();
    return 0;
}

std::vector<std::string> remove_stale_sessions(const std::string& root, std::string_view own_id)
{
    std::vector<std::string> removed;
    std::vector<std::string> ids;
    // Only sessions of this host and IPC namespace: the lock and the shared memory of a
    // session elsewhere cannot be seen from here, and its id may name a segment here.
    const std::string suffix = session_name("");
    if (DIR* dir = ::opendir(root.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string id = own_session_id(e->d_name, suffix);
            if (!id.empty() && id != own_id) ids.push_back(id);
        }
        ::closedir(dir);
    }
    for (const std::string& id : ids) {
        const std::string path = root + "/" + id + suffix;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int dirfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirfd < 0) continue;
        const bool gone = supervisor_gone(dirfd);
        ::close(dirfd);
        if (!gone || ImUserCommon::M0reclaim_positive(std::stoi(id), static_cast<std::int64_t>(st.st_mtime)) < 0)
            continue;
        remove_tree(path);
        const std::string lock = lock_file_path(id.c_str());
        if (::lstat(lock.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(lock.c_str());
        removed.push_back(id);
    }
    return removed;
}

void M0delfiles()
{
    ImProcess::StartupState& s = ImProcess::process_state().startup;
    if (s.session_path.empty()) return;
    if (s.session_lock_fd >= 0) {
        ::close(s.session_lock_fd);
        s.session_lock_fd = -1;
    }
    struct stat st {};
    // Only a directory of this user is removed; a link in its place is removed itself.
    if (::lstat(s.session_path.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid == ::geteuid()))
        remove_tree(s.session_path);
    const char* id = std::getenv("IMENV_POSUC");
    if (is_session_id(id)) ::unlink(lock_file_path(id).c_str());
}

}  // namespace special
