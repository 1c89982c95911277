#include "imago/ImFileCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskFileLock.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImFileCache {

namespace {

constexpr std::size_t kFillPiece = 8192;
constexpr std::size_t kMaxFieldName = 1024;
// The largest file a write's missing-value fill may make: the AREA layer, the largest
// writer by offset, addresses its files with 32-bit byte offsets. A larger gap comes
// from a damaged offset, and filling it would fill the disk.
constexpr std::int64_t kMaxFilledSize = 2147483647;

std::vector<ImProcess::FileCacheEntry>& entries() { return ImProcess::process_state().cache.entries; }

std::string trimmed(std::string_view field)
{
    return ImTextUtil::fsalloc(field.data(), static_cast<std::int32_t>(field.size()));
}

// The descriptor of an open entry in its own blocking mode, once the kind of file it
// reached has been seen: the opens do not block (a FIFO without writer, a device).
int blocking(int fd)
{
    hesk::bin::clear_nonblock(fd);  // a regular file left non-blocking reads as ever
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Closes an entry; removes its file when the cache created it, it is empty and the path
// still names it: another process may have renamed a complete file onto the path since
// (device and inode of the path and of the descriptor, taken before the close, differ).
// A session's file is looked at and removed in the session directory only.
void close_entry(const ImProcess::FileCacheEntry& e)
{
    if (e.fd < 0) return;
    const off_t size = ::lseek(e.fd, 0, SEEK_END);  // a failed seek counts as not empty
    const int folder = e.in_session ? session_folder() : AT_FDCWD;
    const std::string& at = e.in_session ? e.name : e.path;
    struct stat own {};
    struct stat named {};
    const bool same = e.created && size == 0 && folder != -1 && ::fstat(e.fd, &own) == 0 &&
                      ::fstatat(folder, at.c_str(), &named, e.in_session ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
                      same_file(own, named);
    ::close(e.fd);
    if (same) ::unlinkat(folder, at.c_str(), 0);
}

// Opens a file found by name: read-write, a missing file created exclusively (so the
// cache knows it made it), read-only where writing is refused. Neither open blocks.
// The name is reached one step at a time under the link rule (hesk::bin::start_walk,
// follow_link and judge_end: each folder of the name and each link at its end judged in
// the folder it stands in; in a folder other users may write that is not sticky, another
// user's link, the folder's owner's included, only where that user may write, as the
// kernel would answer it, what the chain of links from it ends at, judged on the entry
// the walk reached, which the file opened must then be). A link the rule refuses, on the
// way or at the end, leaves the file to be read as the kernel reaches it, never written (read-only, the reason in why): reading
// another user's input goes on, writing through a name another user chose does not. In
// a folder other users may write (hesk::bin::others_may_write: the name's, or one a link
// led to), the file is opened read-only too, with the reason in why, where it is a file
// with more than one link in a sticky folder every user may write, or a file of another
// user. A link to a missing file makes nothing.
int open_path(const std::string& path, bool& created, std::string& why)
{
    created = false;
    why.clear();
    hesk::bin::LinkWalk at;
    std::string refused;
    const auto read_only = [&](int from, const std::string& name) {
        why = refused;
        const int fd = ::openat(from, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? -1 : blocking(fd);
    };
    if (const int err = hesk::bin::start_walk(path, at, &refused); err != 0)
        return err == EACCES && !refused.empty() ? read_only(AT_FDCWD, path) : -1;
    struct stat dir {};
    bool shared = false;
    // Where a link whose owner is judged on the end of its chain was followed: the entry
    // judged there (judge_end), which the file opened must be.
    std::optional<struct stat> judged;
    for (int retries = 0;;) {
        if (::fstat(at.folder.get(), &dir) != 0) return -1;
        shared = shared || hesk::bin::others_may_write(dir);
        struct stat entry {};
        if (at.pending.empty()) {
            if (::fstatat(at.folder.get(), at.last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(entry.st_mode))
                break;
        } else {
            hesk::bin::OwnedFd end;
            const int err = hesk::bin::judge_end(at, end, entry, refused);
            if (err == EACCES && !refused.empty()) return read_only(at.folder.get(), at.last);
            if (err != 0 || end.get() < 0) return -1;  // a link to a missing file makes nothing
            if (!S_ISLNK(entry.st_mode)) {
                judged = entry;
                break;
            }
        }
        const int err = hesk::bin::follow_link(at, refused);
        if (err == EACCES) return read_only(at.folder.get(), at.last);
        if (err == EAGAIN && ++retries < hesk::bin::kLockAttempts) continue;
        if (err != 0) return -1;
    }
    const hesk::bin::OwnedFd& folder = at.folder;
    const std::string& last = at.last;
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat before {};
        const bool known = ::fstatat(folder.get(), last.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
        const int fd = ::openat(folder.get(), last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT || at.links > 0) return -1;
            const int made = ::openat(folder.get(), last.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
            if (made >= 0) {
                created = true;
                return blocking(made);
            }
            if (errno != EEXIST) return -1;
            continue;  // made meanwhile by another process: open it
        }
        struct stat file {};
        struct stat after {};
        if (::fstat(fd, &file) != 0) {
            ::close(fd);
            return -1;
        }
        if (shared) {
            // The name judged is the one opened: the same entry before and after the open,
            // and the file reached.
            if (!known || ::fstatat(folder.get(), last.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
                !same_file(before, after) || !same_file(after, file) || (judged && !same_file(*judged, file)))
                why = "it changed while it was opened";
            else if (const std::string rule = hesk::bin::untrusted_in_folder(after, dir, hesk::bin::name_folder(at.name));
                     !rule.empty())
                why = rule;
            else if (file.st_uid != ::geteuid())
                why = "it is a file of " + hesk::bin::user_text(file.st_uid) + " in a folder other users may write";
            if (!why.empty()) return blocking(fd);
        }
        const int rw = ::openat(folder.get(), last.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat again {};
        if (rw >= 0 && ::fstat(rw, &again) == 0 && same_file(again, file)) {
            ::close(fd);
            return blocking(rw);
        }
        if (rw >= 0) ::close(rw);
        return blocking(fd);
    }
    return -1;
}

// Opens a session's own file in the session directory: never through a link, a regular
// file of the effective user, read-write (read-only where writing is refused), made
// exclusively where missing. -1 when the session has no directory or the name there is
// anything else.
int open_in_session(std::string_view name, bool& created)
{
    created = false;
    const int folder = session_folder();
    if (folder < 0) return -1;
    const std::string file(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::openat(folder, file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) fd = ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) return blocking(fd);
            ::close(fd);
            return -1;
        }
        if (errno != ENOENT) return -1;
        fd = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = true;
            return blocking(fd);
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

ImProcess::FileCacheEntry* entry_of(std::string_view name)
{
    auto& list = entries();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    return it != list.end() ? &*it : nullptr;
}

// A write that failed: when the name's file was opened read-only because it is not
// trusted, the error line says so once.
std::int32_t write_failed(std::string_view name)
{
    ImProcess::FileCacheEntry* e = entry_of(name);
    if (e != nullptr && !e->read_only_why.empty()) {
        ImMessages::edest("Imwrite: " + e->path + " is not written (" + e->read_only_why + ")", 0);
        e->read_only_why.clear();
    }
    return -4;
}

bool bad_field(std::string_view name, std::int32_t offset, std::int32_t count)
{
    if (offset < 0 || count < 1) return true;
    const std::size_t n = static_cast<std::size_t>(ImTextUtil::fslen(name.data(), static_cast<std::int32_t>(name.size())));
    return n == 0 || n >= kMaxFieldName;
}

bool write_all(int fd, const void* data, std::size_t count, off_t at)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, p, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// A lock of type on byte 0, the byte the file's lockers agree on.
struct flock byte0_lock(short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fl;
}

int set_lock(std::string_view name, short type, int command)
{
    const std::int32_t fd = M0cacheopen(name);
    if (fd < 0) return -1;
    struct flock fl = byte0_lock(type);
    int rc = 0;
    do {
        rc = ::fcntl(fd, command, &fl);
    } while (rc != 0 && errno == EINTR && command == F_SETLKW);
    return rc == 0 ? 0 : -1;
}

}  // namespace

std::int32_t M0cacheopen(std::string_view name)
{
    if (name.empty()) return -1;
    auto& list = entries();
    for (const ImProcess::FileCacheEntry& e : list)
        if (e.name == name) return e.fd;
    const bool own = is_session_file(name);
    const std::string& session = ImProcess::process_state().startup.session_path;
    const auto path = own ? (session_folder() >= 0 ? std::optional<std::string>(session + "/" + std::string(name))
                                                   : std::nullopt)
                          : ImFileNames::Impathname(name);
    if (!path) return -1;
    // The oldest entry not handed over goes when 15 are held.
    const auto counted = std::count_if(list.begin(), list.end(), [](const auto& e) { return !e.kept; });
    if (counted >= kMaxEntries) {
        const auto oldest = std::find_if(list.begin(), list.end(), [](const auto& e) { return !e.kept; });
        close_entry(*oldest);
        list.erase(oldest);
    }
    if (own) {
        ImProcess::FileCacheEntry e;
        e.name = std::string(name);
        e.path = *path;
        e.in_session = true;
        e.fd = open_in_session(name, e.created);
        list.push_back(std::move(e));
        return list.back().fd;
    }
    ImProcess::FileCacheEntry e;
    e.name = std::string(name);
    e.path = *path;
    e.fd = open_path(e.path, e.created, e.read_only_why);
    list.push_back(std::move(e));
    return list.back().fd;
}

bool is_session_file(std::string_view name)
{
    for (const std::string_view own : kSessionFiles)
        if (name == own) return true;
    // "Frame<k>.<p>": a frame's file for one of its panels.
    constexpr std::string_view kFrame = "Frame";
    if (name.substr(0, kFrame.size()) != kFrame) return false;
    const std::string_view rest = name.substr(kFrame.size());
    const std::size_t dot = rest.find('.');
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1));
}

int session_folder()
{
    ImProcess::StartupState& s = ImProcess::process_state().startup;
    if (s.session_folder_fd >= 0 || s.session_folder_looked) return s.session_folder_fd;
    s.session_folder_looked = true;
    // A process that joined a session: the directory its start-up appended to IMPATH,
    // named after the session id, a real folder of this user that nobody else may enter.
    const char* id = std::getenv("IMENV_POSUC");
    const char* impath = std::getenv("IMPATH");
    if (id == nullptr || id[0] == '\0' || impath == nullptr) return -1;
    const std::string all(impath);
    const std::size_t colon = all.rfind(':');
    if (colon == std::string::npos) return -1;
    const std::string path = all.substr(colon + 1);
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::string prefix = std::string(id) + ".";
    if (base.compare(0, prefix.size(), prefix) != 0) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    s.session_folder_fd = fd;
    s.session_path = path;
    return fd;
}

std::int32_t m0cacheopen_(std::string_view name) { return M0cacheopen(trimmed(name)); }

void M0cacheflush()
{
    auto& list = entries();
    for (const ImProcess::FileCacheEntry& e : list)
        if (!e.kept) close_entry(e);
    std::erase_if(list, [](const auto& e) { return !e.kept; });
}

std::int32_t Imadopt(std::string_view name, int fd)
{
    if (name.empty() || fd < 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    Imclose(name);
    ImProcess::FileCacheEntry e;
    e.name = std::string(name);
    e.path = e.name;
    e.fd = fd;
    e.kept = true;
    entries().push_back(std::move(e));
    return 0;
}

void lwmop() { M0cacheflush(); }

std::int32_t Imremove(std::string_view name)
{
    if (name.empty()) return -1;
    auto& list = entries();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    if (is_session_file(name)) {
        if (it != list.end()) {
            if (it->fd >= 0) ::close(it->fd);
            list.erase(it);
        }
        const int folder = session_folder();
        return folder >= 0 && ::unlinkat(folder, std::string(name).c_str(), 0) == 0 ? 0 : -1;
    }
    if (it != list.end()) {
        const std::string path = it->path;
        if (it->fd >= 0) ::close(it->fd);
        list.erase(it);
        return ::unlink(path.c_str()) == 0 ? 0 : -1;
    }
    const auto path = ImFileNames::Impathname(name);
    if (!path) return -1;
    return ::unlink(path->c_str()) == 0 ? 0 : -1;
}

std::int32_t lwd(std::string_view name) { return Imremove(trimmed(name)); }

std::int32_t Imclose(std::string_view name)
{
    auto& list = entries();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
    if (it == list.end()) return -1;
    close_entry(*it);
    list.erase(it);
    return 0;
}

std::int32_t Imread(std::string_view name, std::int64_t offset, std::int64_t count, void* buffer,
                    std::int64_t* delivered)
{
    if (delivered != nullptr) *delivered = 0;
    if (offset < 0 || count <= 0 || name.empty() || buffer == nullptr) return -2;
    const int fd = M0cacheopen(name);
    if (fd < 0) return -3;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return -5;
    char* out = static_cast<char*>(buffer);
    std::int64_t have = 0;
    if (offset < size) {
        have = std::min<std::int64_t>(count, size - offset);
        std::int64_t done = 0;
        while (done < have) {
            const ssize_t n = ::pread(fd, out + done, static_cast<std::size_t>(have - done), offset + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -4;
            done += n;
            if (delivered != nullptr) *delivered = done;
        }
    }
    if (have == count) return 0;
    std::memset(out + have, kMissingByte, static_cast<std::size_t>(count - have));
    return -1;
}

std::int32_t Imwrite(std::string_view name, std::int64_t offset, std::int64_t count, const void* data)
{
    if (offset < 0 || count <= 0 || name.empty() || data == nullptr) return -1;
    const int fd = M0cacheopen(name);
    if (fd < 0) return -2;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return -5;
    if (size < offset && offset > kMaxFilledSize) {
        const auto& list = entries();
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
        const std::string file = it != list.end() ? it->path : std::string(name);
        ImMessages::edest("Imwrite: refused to write " + std::to_string(count) + " bytes at byte " +
                              std::to_string(offset) + " of " + file + " (" + std::to_string(size) +
                              " bytes): its missing-value fill would take the file past " +
                              std::to_string(kMaxFilledSize) + " bytes",
                          0);
        return -4;
    }
    if (size < offset) {
        char fill[kFillPiece];
        std::memset(fill, kMissingByte, sizeof fill);
        std::int64_t at = size;
        while (at < offset) {
            const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(kFillPiece, offset - at));
            if (!write_all(fd, fill, piece, at)) return write_failed(name);
            at += static_cast<std::int64_t>(piece);
        }
    }
    if (!write_all(fd, data, static_cast<std::size_t>(count), offset)) return write_failed(name);
    return 0;
}

std::int32_t lwi(std::string_view name, const std::int32_t& offset, const std::int32_t& count, void* buffer)
{
    if (bad_field(name, offset, count)) return -1;
    return Imread(trimmed(name), 4 * static_cast<std::int64_t>(offset), 4 * static_cast<std::int64_t>(count),
                  buffer) == 0
               ? 0
               : -1;
}

std::int32_t lbi(std::string_view name, const std::int32_t& offset, const std::int32_t& count, void* buffer)
{
    if (bad_field(name, offset, count)) return -1;
    return Imread(trimmed(name), offset, count, buffer) == 0 ? 0 : -1;
}

std::int32_t lwo(std::string_view name, const std::int32_t& offset, const std::int32_t& count, const void* data)
{
    if (bad_field(name, offset, count)) return -1;
    return Imwrite(trimmed(name), 4 * static_cast<std::int64_t>(offset), 4 * static_cast<std::int64_t>(count), data);
}

std::int32_t lbo(std::string_view name, const std::int32_t& offset, const std::int32_t& count, const void* data)
{
    if (bad_field(name, offset, count)) return -1;
    return Imwrite(trimmed(name), offset, count, data);
}

std::int32_t Imtruncate(std::string_view name)
{
    if (name.empty()) return -1;
    struct stat st {};
    if (const ImProcess::FileCacheEntry* e = entry_of(name); e != nullptr && e->kept) {
        // A descriptor handed over: looked at through it alone.
        if (::fstat(e->fd, &st) != 0) return -2;
    } else if (is_session_file(name)) {
        const int folder = session_folder();
        if (folder < 0 || ::fstatat(folder, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    } else {
        const auto path = ImFileNames::Impathname(name);
        if (!path) return 0;
        if (::stat(path->c_str(), &st) != 0) return 0;
    }
    if (st.st_size == 0) return 1;
    const int fd = M0cacheopen(name);
    if (fd < 0) return -2;
    if (::lseek(fd, 0, SEEK_SET) != 0) return -3;
    if (::ftruncate(fd, 0) != 0) return -4;
    const unsigned char marker = kMissingByte;
    if (!write_all(fd, &marker, 1, 0)) return -5;
    return 2;
}

std::int32_t lwtrunc(std::string_view name) { return Imtruncate(trimmed(name)); }

std::int32_t M0lockit(std::string_view name) { return set_lock(name, F_WRLCK, F_SETLK); }

std::int32_t lockit(std::string_view name) { return M0lockit(trimmed(name)); }

void M0lock(std::string_view name) { set_lock(name, F_WRLCK, F_SETLKW); }

// The wait is a poll: F_SETLK tried again after short sleeps (1 ms, doubling up to
// 64 ms) until it is granted or the bound has passed. A blocking F_SETLKW cut short by a
// timer would need a signal of the process's own and a handler that does not restart
// the call, and a timer that fires just before the call is entered leaves it waiting
// for ever; the poll touches no signal, and a signal that cuts a sleep short only ends
// that sleep (the bound is kept on the steady clock). The lock is tried once more at
// the bound, so a wait of 0 tries once.
std::int32_t M0rdlock(std::string_view name, std::int64_t wait_ns)
{
    using Clock = std::chrono::steady_clock;
    const std::int32_t fd = M0cacheopen(name);
    if (fd < 0) return -1;
    struct flock fl = byte0_lock(F_RDLCK);
    const Clock::time_point until = Clock::now() + std::chrono::nanoseconds(std::max<std::int64_t>(wait_ns, 0));
    std::int64_t sleep_ns = 1000000;
    for (;;) {
        if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return -1;
        const std::int64_t left = std::chrono::nanoseconds(until - Clock::now()).count();
        if (left <= 0) return kLockBusy;
        const std::int64_t nap = std::min(sleep_ns, left);
        const timespec pause{static_cast<time_t>(nap / 1000000000), static_cast<long>(nap % 1000000000)};
        ::nanosleep(&pause, nullptr);  // cut short by a signal: the clock decides
        sleep_ns = std::min<std::int64_t>(sleep_ns * 2, 64000000);
    }
}

void lock(std::string_view name) { M0lock(trimmed(name)); }

void M0unlock(std::string_view name) { set_lock(name, F_UNLCK, F_SETLK); }

void unlock(std::string_view name) { M0unlock(trimmed(name)); }

void kilcom()
{
    for (int& fd : ImProcess::process_state().cache.comm_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace ImFileCache
