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
    FoundAt at;               // the first file: where the walk found it
    bool sized = false;       // noted holds its size before any write
    std::uint64_t noted = 0;
    std::uint64_t device = 0;  // of the open file, once sized
    std::uint64_t inode = 0;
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

// The message of a file of an append that could not be opened. Where the reason is the
// system's error alone (a folder at the name, a file the process may not write), the
// owner of what the name gives is named too, so that the user knows whose file stands
// in the way; a refusal that explains itself (a link not followed, a file not trusted or
// not regular) names its owner already.
std::string not_opened_text(const std::string& path, int err, const std::string& why)
{
    std::string text = "Cannot open " + path + " for reading and appending: " + why;
    struct stat st {};
    if (why == std::strerror(err) && ::stat(path.c_str(), &st) == 0)
        text += " (its owner is " + user_text(st.st_uid) + ")";
    return text;
}

// The first file of an append, opened (made when create is set and it is missing) and
// locked exclusively, waiting while another process holds the lock; once it is held, the
// entry the walk found it at must still give the locked file: a process that made the
// file and then failed
// removes it again while it holds the lock, so a waiter finds it gone (or made anew) and
// opens it again. fd -1: missing and not to be made (err ENOENT), or error says why.
struct LockedFirst {
    int fd = -1;
    MadeFile made;
    FoundAt at;  // where the walk found it
    std::string warning;  // the file system refuses the lock: the file is used without it
    int err = 0;
    std::string error;
};

// With folder (the record's folder of path, walked once), the file is opened from it.
LockedFirst open_locked(const std::string& path, bool create, const LockCall& lock_call, const LockNote& note,
                        const RecordFolder* folder)
{
    LockedFirst f;
    for (int attempt = 1;; ++attempt) {
        std::string why;
        f.fd = folder != nullptr ? open_for_append_in(folder->fd.get(), name_folder(path), folder->last, create, f.made,
                                                      why, &f.at)
                                 : open_for_append(path, create, f.made, why, &f.at);
        if (f.fd < 0) {
            f.err = errno;
            if (!create && f.err == ENOENT) return f;
            f.error = not_opened_text(path, f.err, why);
            return f;
        }
        if (lock_whole_file(f.fd, F_WRLCK, lock_call, note, path) != 0) {
            const int err = errno;
            if (lock_refused(err)) {
                f.warning = refused_lock_warning(path, err);
                return f;
            }
            ::close(f.fd);
            f.fd = -1;
            f.err = err;
            f.error = "Cannot lock " + path + ": " + std::strerror(err);
            return f;
        }
        // Looked at in the folder the walk found it in, through its descriptor.
        if (names_open_file(f.at.folder.get(), f.at.last, f.fd)) return f;
        // Removed (or replaced) while this process waited for the lock: the file locked is
        // no longer the one the name gives.
        ::close(f.fd);
        f.fd = -1;
        f.made = MadeFile{};
        if (attempt == kLockAttempts) {
            f.error = "Cannot lock " + path + ": it was removed or replaced each of the " +
                      std::to_string(kLockAttempts) + " times its lock was granted";
            return f;
        }
    }
}

// The record of the append of files (the parts holding bytes), each named in the folder
// of the first part's file; empty with why when one lies elsewhere.
AppendRecord record_of(const std::vector<AppendFile>& files, const std::string& what, std::string& why)
{
    AppendRecord r;
    r.host = record_host();
    r.what = what;
    const std::string& first = files.front().path;
    const std::string prefix = folder_prefix(first);
    for (const AppendFile& f : files) {
        if (f.bytes.empty()) continue;
        if (!in_folder_of(f.path, first)) {
            why = f.path + " is not in the folder of " + first;
            return {};
        }
        r.files.push_back({f.path.substr(prefix.size()), f.device, f.inode, f.noted, {f.bytes.begin(), f.bytes.end()}});
    }
    return r;
}

}  // namespace

AppendResult append_as_one(std::span<const AppendPart> parts, AppendLock lock, const AppendHooks& hooks,
                           const AppendRecordUse& record)
{
    AppendResult r;
    std::vector<AppendFile> files(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        files[i].path = parts[i].path;
        files[i].bytes = parts[i].bytes;
    }
    std::string failure;  // the reason of the failure, file named
    bool told_whole = false;  // failure says all there is to say of the files
    const auto fail = [&](AppendStatus status, std::size_t i, int err, std::string why) {
        r.status = status;
        r.part = i;
        r.error_number = err;
        failure = std::move(why);
    };
    const bool keeps_record = record.keep && lock == AppendLock::FirstFile && !files.empty();
    bool record_made = false;
    // The record's folder, the folder of the first file's name, walked once: the first
    // file, the companions in that folder and the record are all reached through it.
    // Where the folder cannot be walked, the first file's open says why, as it would
    // (a missing file the call need not make is no failure).
    RecordFolder folder;
    int folder_err = 0;
    std::string folder_why;
    if (keeps_record) folder_err = open_record_folder(files.front().path, folder, folder_why);
    const bool have_folder = keeps_record && folder_err == 0;

    // Open (the first file locked, and any record of an earlier append to it settled
    // before it is sized), size.
    for (std::size_t i = 0; i < files.size() && r.status == AppendStatus::Appended; ++i) {
        AppendFile& f = files[i];
        const bool locked_file = i == 0 && lock == AppendLock::FirstFile;
        if (locked_file) {
            // A file only locked is not made: where it is missing there is nothing to guard.
            LockedFirst first =
                open_locked(f.path, !f.bytes.empty(), hooks.lock, hooks.lock_note, have_folder ? &folder : nullptr);
            if (keeps_record && !have_folder && first.fd >= 0) {
                // Its folder could be reached only after the walk for the record failed:
                // no record could be kept in it.
                (void)remove_made_file(first.made, first.fd);
                ::close(first.fd);
                first.fd = -1;
                const std::string refused = folder_err == EACCES && !folder_why.empty() ? ": " + folder_why : "";
                first.err = folder_err;
                first.error = not_opened_text(f.path, folder_err, std::strerror(folder_err) + refused);
            }
            f.fd = first.fd;
            f.made = std::move(first.made);
            f.at = std::move(first.at);
            r.warning = std::move(first.warning);
            if (!first.error.empty()) {
                fail(AppendStatus::NotOpened, i, first.err, std::move(first.error));
                break;
            }
            if (f.fd >= 0 && keeps_record) {
                RecordCheck settled = settle_record(folder, f.fd, &f.at, f.made.made(), r.warning.empty(),
                                                    hooks.record_belongs, hooks.record_entries);
                r.temporaries = std::move(settled.warning);
                if (settled.outcome == RecordOutcome::Foreign) r.foreign = std::move(settled.text);
                if (settled.outcome == RecordOutcome::Refused) {
                    fail(AppendStatus::Refused, i, 0, std::move(settled.text));
                    told_whole = true;
                    break;
                }
                if (settled.outcome == RecordOutcome::Undone) r.undone = std::move(settled.text);
            }
        } else {
            std::string why;
            f.fd = have_folder && in_folder_of(f.path, files.front().path) ? open_for_append_in(folder.fd.get(), name_folder(f.path),
                                                          f.path.substr(folder_prefix(f.path).size()), true, f.made, why)
                                     : open_for_append(f.path, true, f.made, why);
            if (f.fd < 0) {
                const int err = errno;
                fail(AppendStatus::NotOpened, i, err, not_opened_text(f.path, err, why));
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
        f.device = static_cast<std::uint64_t>(st.st_dev);
        f.inode = static_cast<std::uint64_t>(st.st_ino);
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

    // The record, then each file's bytes with one write.
    if (r.status == AppendStatus::Appended) {
        const FileSizeSignalIgnored file_size_signal;  // until the flushes are done
        std::size_t holding = 0;  // parts with bytes
        for (const AppendFile& f : files) holding += f.bytes.empty() ? 0 : 1;
        if (holding > 0 && hooks.writing) hooks.writing();
        if (keeps_record && holding >= 2 && !r.foreign.empty()) {
            r.record_warning = "The files are appended without a record of this append: its name " +
                               record_path(files.front().path) +
                               " is taken by a file that is not one, so a kill while they are appended would leave "
                               "them unfinished and no later run would undo it";
        } else if (keeps_record && holding >= 2) {
            std::string elsewhere;
            const AppendRecord rec = record_of(files, record.what, elsewhere);
            const RecordWrite w =
                elsewhere.empty()
                    ? make_record(folder, rec, hooks.record_written)
                    : RecordWrite{RecordMade::NotMade, "The record of this append cannot be made: " + elsewhere};
            if (w.made == RecordMade::Refused) {
                fail(AppendStatus::Refused, 0, 0, w.text);
            } else if (w.made == RecordMade::NotMade) {
                r.record_warning = w.text;
            } else {
                record_made = true;
                if (hooks.recorded) hooks.recorded();
            }
        }
        for (std::size_t i = 0; i < files.size() && r.status == AppendStatus::Appended; ++i) {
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
                break;
            }
            if (hooks.flushed) hooks.flushed(i);
        }
    }
    // Every file holds its bytes on the disk: the record has served.
    if (record_made && r.status == AppendStatus::Appended) {
        record_made = false;
        const std::string why = remove_record(folder);
        if (!why.empty()) {
            fail(AppendStatus::RecordLeft, 0, 0,
                 "Every file holds its bytes: " + record.what +
                     " is appended whole to each and is not to be appended again; but the record " +
                     record_path(files.front().path) + " of the append cannot be removed: " + why +
                     "; remove it (rm " + record_path(files.front().path) +
                     "), else the next append to these files undoes this one");
            told_whole = true;
        } else if (hooks.unrecorded) {
            hooks.unrecorded();
        }
    }

    // Cut back every file, then remove what this call made, the first file last, and
    // close, the first file last. The first file's lock is held throughout and goes with
    // its close, and the file is removed only just before: from its removal on, its lock
    // holds off nobody, and another appender would make a first file of its own and
    // append to companions still being removed here.
    const bool failed = r.status != AppendStatus::Appended && r.status != AppendStatus::RecordLeft;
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
        // Every file as it was: the record has nothing left to undo. Where one keeps the
        // bytes of this append the record stays, and the next append stops on it.
        bool all_back = true;
        for (const AppendFile& f : files) all_back = all_back && f.left.empty();
        if (record_made && all_back) (void)remove_record(folder);
        for (std::size_t i = 1; i < files.size(); ++i) remove_if_made(i);
    }
    for (std::size_t i = files.size(); i-- > 0;) {
        if (i == 0 && failed) remove_if_made(0);
        if (files[i].fd >= 0) ::close(files[i].fd);
    }

    if (r.status == AppendStatus::Appended) return r;
    r.error = failure;
    if (told_whole) return r;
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

UndoResult undo_unfinished_append(const std::string& first, const AppendHooks& hooks)
{
    UndoResult u;
    // The record's folder, walked once. One that cannot be reached holds no record this
    // run could undo: the append says why it cannot open the files.
    RecordFolder folder;
    std::string why;
    if (open_record_folder(first, folder, why) != 0) return u;
    // Nothing at the record's name, or a file that is not the record: no lock to take.
    const RecordCheck seen = look_at_record(folder, hooks.record_belongs);
    if (seen.outcome != RecordOutcome::Refused) {
        u.outcome = seen.outcome;
        u.text = seen.text;
        return u;
    }
    LockedFirst f = open_locked(first, false, hooks.lock, hooks.lock_note, &folder);
    u.warning = std::move(f.warning);
    if (f.fd < 0) {
        // Missing: the append makes it and looks again under its lock. A file that cannot
        // be opened for appending cannot be cut back.
        if (f.error.empty()) return u;
        u.outcome = RecordOutcome::Refused;
        u.text = "Cannot undo the unfinished append recorded in " + record_path(first) + ": " + f.error;
        return u;
    }
    RecordCheck settled =
        settle_record(folder, f.fd, &f.at, false, u.warning.empty(), hooks.record_belongs, hooks.record_entries);
    ::close(f.fd);
    u.outcome = settled.outcome;
    u.text = std::move(settled.text);
    u.temporaries = std::move(settled.warning);
    return u;
}

}  // namespace hesk::bin
