#include "imago/ImFileCache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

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

// Closes an entry; removes its file when the cache created it, it is empty and the path
// still names it: another process may have renamed a complete file onto the path since
// (device and inode of the path and of the descriptor, taken before the close, differ).
void close_entry(const ImProcess::FileCacheEntry& e)
{
    if (e.fd < 0) return;
    const off_t size = ::lseek(e.fd, 0, SEEK_END);  // a failed seek counts as not empty
    struct stat own {};
    struct stat named {};
    const bool same = e.created && size == 0 && ::fstat(e.fd, &own) == 0 && ::stat(e.path.c_str(), &named) == 0 &&
                      own.st_dev == named.st_dev && own.st_ino == named.st_ino;
    ::close(e.fd);
    if (same) ::unlink(e.path.c_str());
}

// Opens read-write; a missing file is created exclusively (so the cache knows it
// made it); writing refused: read-only.
int open_path(const std::string& path, bool& created)
{
    created = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != ENOENT) break;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST) break;  // made meanwhile by another process: open it
    }
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

int set_lock(std::string_view name, short type, int command)
{
    const std::int32_t fd = M0cacheopen(name);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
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
    const auto path = ImFileNames::Impathname(name);
    if (!path) return -1;
    if (static_cast<std::int32_t>(list.size()) >= kMaxEntries) {
        close_entry(list.front());
        list.erase(list.begin());
    }
    ImProcess::FileCacheEntry e;
    e.name = std::string(name);
    e.path = *path;
    e.fd = open_path(e.path, e.created);
    list.push_back(std::move(e));
    return list.back().fd;
}

std::int32_t m0cacheopen_(std::string_view name) { return M0cacheopen(trimmed(name)); }

void M0cacheflush()
{
    auto& list = entries();
    for (const ImProcess::FileCacheEntry& e : list) close_entry(e);
    list.clear();
}

void lwmop() { M0cacheflush(); }

std::int32_t Imremove(std::string_view name)
{
    if (name.empty()) return -1;
    auto& list = entries();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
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
            if (!write_all(fd, fill, piece, at)) return -4;
            at += static_cast<std::int64_t>(piece);
        }
    }
    if (!write_all(fd, data, static_cast<std::size_t>(count), offset)) return -4;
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
    const auto path = ImFileNames::Impathname(name);
    if (!path) return 0;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return 0;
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
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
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
