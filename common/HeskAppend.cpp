#include "common/HeskAppend.hpp"

#include "common/HeskAppendOpen.hpp"
#include "common/HeskFileLock.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

// One file of an append as the call goes.
struct AppendFile {
    std::string path;
    std::span<const std::uint8_t> bytes;
    int fd = -1;
    MadeFile made;            // the file this call made (at path, or where a link at path
                              // led), its folder and its name there; made() false: not made
    bool sized = false;       // noted holds its size before any write
    std::uint64_t noted = 0;
    std::uint64_t wrote = 0;  // bytes this call wrote to it
    std::uint64_t start = 0;  // where they begin
    bool removed = false;     // made by this call and removed again
    std::string left;         // why it keeps what this call wrote; empty when it does not
};

// SIGXFSZ ignored for the life of the object, its disposition put back at the end: a
// write past the file size limit (RLIMIT_FSIZE) then fails with EFBIG and is cut back like
// a full disk, where the signal's default action would end the process between two
// appends, leaving the bytes in some files only. Ignoring it once more just before it is
// put back drops a signal that a caller blocking SIGXFSZ holds pending, which would
// otherwise end the process once unblocked.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() : saved_(ignore(&old_)) {}
    ~FileSizeSignalIgnored()
    {
        if (!saved_) return;
        ignore(nullptr);
        ::sigaction(SIGXFSZ, &old_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    static bool ignore(struct sigaction* old)
    {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        return ::sigaction(SIGXFSZ, &ign, old) == 0;
    }

    struct sigaction old_ {};
    bool saved_;
};

// What each file holds once the call is over, for the message: "<path> <n> bytes" of
// every file as it was; a file not reached, as it is now.
std::string files_as_they_are(const std::vector<AppendFile>& files)
{
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const AppendFile& f = files[i];
        if (!f.left.empty()) continue;
        if (!text.empty()) text += ", ";
        text += f.path;
        if (f.removed)
            text += f.made.behind_link ? " a link to a missing file" : " absent";
        else if (f.sized)
            text += " " + bytes_text(f.noted);
        else
            text += what_is_at(f.path);
    }
    return text;
}

}  // namespace

AppendResult append_as_one(std::span<const AppendPart> parts, AppendLock lock, const AppendHooks& hooks)
{
    AppendResult r;
    std::vector<AppendFile> files(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        files[i].path = parts[i].path;
        files[i].bytes = parts[i].bytes;
    }
    std::string failure;  // the reason of the failure, file named
    const auto fail = [&](AppendStatus status, std::size_t i, int err, std::string why) {
        r.status = status;
        r.part = i;
        r.error_number = err;
        failure = std::move(why);
    };

    // Open (the first file locked), size.
    for (std::size_t i = 0; i < files.size() && r.status == AppendStatus::Appended; ++i) {
        AppendFile& f = files[i];
        const bool locked_file = i == 0 && lock == AppendLock::FirstFile;
        // A file only locked is not made: where it is missing there is nothing to guard.
        const bool create = !(locked_file && f.bytes.empty());
        for (int attempt = 1;; ++attempt) {
            std::string why;
            f.fd = open_for_append(f.path, create, f.made, why);
            if (f.fd < 0) {
                const int err = errno;
                if (!create && err == ENOENT) break;
                fail(AppendStatus::NotOpened, i, err, "Cannot open " + f.path + " for appending: " + why);
                break;
            }
            if (!locked_file) break;
            if (lock_whole_file(f.fd, F_WRLCK, hooks.lock) != 0) {
                const int err = errno;
                if (lock_refused(err)) {
                    r.warning = refused_lock_warning(f.path, err);
                    break;
                }
                fail(AppendStatus::NotOpened, i, err, "Cannot lock " + f.path + ": " + std::strerror(err));
                break;
            }
            if (names_open_file(f.path, f.fd)) break;
            // Removed (or replaced) while this call waited for the lock: the file locked is
            // no longer the one the name gives.
            ::close(f.fd);
            f.fd = -1;
            f.made = MadeFile{};
            if (attempt == kLockAttempts) {
                fail(AppendStatus::NotOpened, i, 0,
                     "Cannot lock " + f.path + ": it was removed or replaced each of the " +
                         std::to_string(kLockAttempts) + " times its lock was granted");
                break;
            }
        }
        if (f.fd < 0) continue;
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) {
            const int err = errno;
            fail(AppendStatus::NotOpened, i, err, "Cannot size " + f.path + ": " + std::strerror(err));
            break;
        }
        f.noted = static_cast<std::uint64_t>(st.st_size);
        f.sized = true;
    }

    // Check, under the lock and before anything is written.
    if (hooks.check)
        for (std::size_t i = 0; i < files.size() && r.status == AppendStatus::Appended; ++i) {
            const AppendFile& f = files[i];
            if (f.fd < 0) continue;
            std::string why = hooks.check(i, f.fd, f.noted);
            if (!why.empty()) fail(AppendStatus::Refused, i, 0, std::move(why));
        }

    // Write, each file's bytes with one write.
    if (r.status == AppendStatus::Appended) {
        bool any = false;
        for (const AppendFile& f : files) any = any || !f.bytes.empty();
        if (any && hooks.writing) hooks.writing();
        const FileSizeSignalIgnored file_size_signal;  // until the flushes are done
        for (std::size_t i = 0; i < files.size(); ++i) {
            AppendFile& f = files[i];
            if (f.bytes.empty() || f.fd < 0) continue;
            ssize_t w;
            do {
                w = ::write(f.fd, f.bytes.data(), f.bytes.size());
            } while (w < 0 && errno == EINTR);
            const int err = errno;
            if (w > 0) {
                f.wrote = static_cast<std::uint64_t>(w);
                const off_t end = ::lseek(f.fd, 0, SEEK_CUR);
                f.start = end >= w ? static_cast<std::uint64_t>(end - w) : f.noted;
            }
            if (w < 0) {
                fail(AppendStatus::NotWritten, i, err,
                     "Cannot append " + bytes_text(f.bytes.size()) + " to " + f.path + ": " + std::strerror(err));
                break;
            }
            if (static_cast<std::size_t>(w) < f.bytes.size()) {
                fail(AppendStatus::NotWritten, i, 0,
                     "Cannot append " + bytes_text(f.bytes.size()) + " to " + f.path + ": only " +
                         std::to_string(w) + " of them were written (a full disk or a file size limit)");
                break;
            }
            if (hooks.written) hooks.written(i);
        }
        // A network file system may report a full disk only here.
        for (std::size_t i = 0; i < files.size() && r.status == AppendStatus::Appended; ++i) {
            AppendFile& f = files[i];
            if (f.wrote == 0) continue;
            if (::fsync(f.fd) != 0) {
                const int err = errno;
                fail(AppendStatus::NotWritten, i, err,
                     "Cannot append " + bytes_text(f.bytes.size()) + " to " + f.path +
                         ": the flush to the disk failed: " + std::strerror(err));
            }
        }
    }

    // Cut back every file, then remove what this call made, the first file last, and
    // close, the first file last. The first file's lock is held throughout and goes with
    // its close, and the file is removed only just before: from its removal on, its lock
    // holds off nobody, and another appender would make a first file of its own and
    // append to companions still being removed here.
    const bool failed = r.status != AppendStatus::Appended;
    const auto remove_if_made = [&](std::size_t i) {
        AppendFile& f = files[i];
        if (f.fd < 0 || !f.made.made() || !f.left.empty()) return;
        if (hooks.removing) hooks.removing(i);
        if (remove_made_file(f.made, f.fd)) f.removed = true;
    };
    if (failed) {
        for (AppendFile& f : files) {
            if (f.fd < 0) continue;
            if (f.wrote > 0) {
                struct stat st {};
                const std::uint64_t expect = f.noted + f.wrote;
                if (::fstat(f.fd, &st) != 0) {
                    f.left = std::string("its size cannot be read: ") + std::strerror(errno);
                } else if (static_cast<std::uint64_t>(st.st_size) != expect) {
                    f.left = "it holds " + bytes_text(static_cast<std::uint64_t>(st.st_size)) + ", not " +
                             std::to_string(expect) + ": another program appended to it meanwhile";
                } else if (::ftruncate(f.fd, static_cast<off_t>(f.noted)) != 0) {
                    f.left = std::string("it cannot be cut back: ") + std::strerror(errno);
                }
            }
        }
        for (std::size_t i = 1; i < files.size(); ++i) remove_if_made(i);
    }
    for (std::size_t i = files.size(); i-- > 0;) {
        if (i == 0 && failed) remove_if_made(0);
        if (files[i].fd >= 0) ::close(files[i].fd);
    }

    if (r.status == AppendStatus::Appended) return r;
    r.error = failure;
    std::string kept;
    for (const AppendFile& f : files) {
        if (f.left.empty()) continue;
        r.as_they_were = false;
        kept += "; " + f.path + " keeps the bytes of this append from byte " + std::to_string(f.start) + " on (" +
                f.left + ")";
    }
    const std::string others = files_as_they_are(files);
    if (r.as_they_were) {
        r.error += r.status != AppendStatus::NotWritten ? "; nothing was appended, the files are as they were: "
                                                        : "; the files are left as they were: ";
        r.error += others;
    } else {
        r.error += kept;
        if (!others.empty()) r.error += "; the other files are as they were: " + others;
    }
    return r;
}

}  // namespace hesk::bin
