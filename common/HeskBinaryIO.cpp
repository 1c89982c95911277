#include "common/HeskBinaryIO.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

std::string sys_error() { return std::strerror(errno); }

bool file_size_of(std::FILE* f, std::uint64_t& size)
{
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Open a file for reading and take its size. On failure error says why and nothing
// stays open.
std::FILE* open_sized(const std::string& path, std::uint64_t& size, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "Cannot open " + path + ": " + sys_error();
        return nullptr;
    }
    if (!file_size_of(f, size)) {
        error = "Cannot size " + path + ": " + sys_error();
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Writes all n bytes, going on after a short write. Only for a file this process alone
// writes (a temporary): in a file others append to, the rest could land after their bytes.
bool write_fully(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

constexpr std::size_t kBufferSize = 1u << 20;

}  // namespace

// ---- SeqRecordReader ------------------------------------------------------------

SeqRecordReader::~SeqRecordReader() { close(); }

bool SeqRecordReader::open(const std::string& path)
{
    close();
    path_ = path;
    error_.clear();
    next_ = 1;
    pos_ = 0;
    f_ = open_sized(path, size_, error_);
    return f_ != nullptr;
}

void SeqRecordReader::close()
{
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

Status SeqRecordReader::read_record(std::vector<std::uint8_t>& payload) { return frame(&payload); }

Status SeqRecordReader::skip_record() { return frame(nullptr); }

Status SeqRecordReader::frame(std::vector<std::uint8_t>* payload)
{
    error_.clear();
    const std::string where = path_ + ", record " + std::to_string(next_);
    if (!f_) {
        error_ = where + ": the file is not open";
        return Status::Error;
    }
    std::uint8_t m[4];
    const std::size_t got = std::fread(m, 1, 4, f_);
    if (got == 0 && std::feof(f_)) {
        error_ = where + ": end of file";
        return Status::EndOfFile;
    }
    if (got != 4) {
        error_ = where + ": length marker cut short";
        return Status::Error;
    }
    pos_ += 4;
    const std::int32_t n = load_be<std::int32_t>(m);
    if (n < 0) {
        error_ = where + ": negative length " + std::to_string(n);
        return Status::Error;
    }
    const auto un = static_cast<std::uint64_t>(n);
    if (size_ - pos_ < un) {
        error_ = where + ": length " + std::to_string(n) + " but only " + std::to_string(size_ - pos_) +
                 " bytes remain";
        return Status::Error;
    }
    if (payload) {
        payload->resize(static_cast<std::size_t>(n));
        if (n > 0 && std::fread(payload->data(), 1, payload->size(), f_) != payload->size()) {
            error_ = where + ": payload cut short";
            return Status::Error;
        }
    } else if (n > 0 && std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) {
        error_ = where + ": cannot skip the payload: " + sys_error();
        return Status::Error;
    }
    pos_ += un;
    if (std::fread(m, 1, 4, f_) != 4) {
        error_ = where + ": end length marker missing";
        return Status::Error;
    }
    pos_ += 4;
    const std::int32_t e = load_be<std::int32_t>(m);
    if (check_end_ && e != n) {
        error_ = where + ": end length marker " + std::to_string(e) + " differs from the length " + std::to_string(n);
        return Status::Error;
    }
    ++next_;
    return Status::Ok;
}

// ---- temporary output -----------------------------------------------------------

int create_temporary(const std::string& final_path, std::string& temp, partial::Recorded& recorded,
                     std::string& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = partial::temporary_name(final_path, std::to_string(attempt));
        // Recorded before it exists: a stop signal at any moment finds the name.
        recorded.reset(temp);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        const int err = errno;
        recorded.reset();
        if (err != EEXIST) {
            errno = err;
            break;
        }
    }
    error = "Cannot create " + temp + " for " + final_path + ": " + sys_error();
    temp.clear();
    return -1;
}

namespace detail {

TempOutput::~TempOutput() { discard(); }

bool TempOutput::open(const std::string& final_path, std::string& error)
{
    discard();
    final_ = final_path;
    fd_ = create_temporary(final_path, temp_, recorded_, error);
    if (fd_ < 0) return false;
    buf_.clear();
    buf_.reserve(kBufferSize);
    return true;
}

bool TempOutput::flush(std::string& error)
{
    if (buf_.empty()) return true;
    if (!write_fully(fd_, buf_.data(), buf_.size())) {
        error = "Cannot write " + final_ + ": " + sys_error();
        return false;
    }
    buf_.clear();
    return true;
}

bool TempOutput::write(const void* data, std::size_t n, std::string& error)
{
    if (fd_ < 0) {
        error = "Cannot write " + final_ + ": the file is not open";
        return false;
    }
    if (buf_.size() + n > kBufferSize) {
        if (!flush(error)) return false;
        if (n > kBufferSize) {
            if (!write_fully(fd_, data, n)) {
                error = "Cannot write " + final_ + ": " + sys_error();
                return false;
            }
            return true;
        }
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + n);
    return true;
}

bool TempOutput::close_written(std::string& error)
{
    bool ok = flush(error);
    if (::close(fd_) != 0 && ok) {
        error = "Cannot finish " + final_ + ": " + sys_error();
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool TempOutput::commit(std::string& error)
{
    if (fd_ < 0) {
        error = "Cannot finish " + final_ + ": the file is not open";
        return false;
    }
    bool ok = close_written(error);
    if (ok && ::rename(temp_.c_str(), final_.c_str()) != 0) {
        error = "Cannot rename " + temp_ + " to " + final_ + ": " + sys_error();
        ok = false;
    }
    if (!ok) ::unlink(temp_.c_str());
    recorded_.reset();
    temp_.clear();
    buf_.clear();
    return ok;
}

bool TempOutput::finish(FinishedFile& done, std::string& error)
{
    if (fd_ < 0) {
        error = "Cannot finish " + final_ + ": the file is not open";
        return false;
    }
    const bool ok = close_written(error);
    if (!ok) {
        discard();
        return false;
    }
    done = FinishedFile(temp_, final_);  // recorded there before it is forgotten here
    recorded_.reset();
    temp_.clear();
    buf_.clear();
    return true;
}

void TempOutput::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    recorded_.reset();
    temp_.clear();
    buf_.clear();
}

}  // namespace detail

// ---- FinishedFile -----------------------------------------------------------------

FinishedFile::FinishedFile(std::string temp_path, std::string final_path)
    : temp_(std::move(temp_path)), final_(std::move(final_path)), recorded_(temp_)
{
}

FinishedFile::FinishedFile(FinishedFile&& other) noexcept
    : temp_(std::move(other.temp_)), final_(std::move(other.final_)), recorded_(std::move(other.recorded_))
{
    other.temp_.clear();
}

FinishedFile& FinishedFile::operator=(FinishedFile&& other) noexcept
{
    if (this != &other) {
        discard();
        temp_ = std::move(other.temp_);
        final_ = std::move(other.final_);
        recorded_ = std::move(other.recorded_);
        other.temp_.clear();
    }
    return *this;
}

bool FinishedFile::rename(std::string& error)
{
    if (temp_.empty()) {
        error = "Cannot rename to " + final_ + ": no file";
        return false;
    }
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
        error = "Cannot rename " + temp_ + " to " + final_ + ": " + sys_error();
        discard();
        return false;
    }
    recorded_.reset();
    temp_.clear();
    return true;
}

void FinishedFile::discard() noexcept
{
    if (!temp_.empty()) ::unlink(temp_.c_str());
    recorded_.reset();
    temp_.clear();
}

// ---- SeqRecordWriter ------------------------------------------------------------

bool SeqRecordWriter::open(const std::string& path)
{
    path_ = path;
    count_ = 0;
    failed_ = false;
    error_.clear();
    return out_.open(path, error_);
}

bool SeqRecordWriter::write_record(std::span<const std::uint8_t> payload)
{
    if (failed_) return false;
    if (payload.size() > static_cast<std::size_t>(INT32_MAX)) {
        error_ = "Cannot write " + path_ + ", record " + std::to_string(count_ + 1) + ": payload of " +
                 std::to_string(payload.size()) + " bytes is too long for a length marker";
        failed_ = true;
        return false;
    }
    std::uint8_t m[4];
    store_be<std::int32_t>(m, static_cast<std::int32_t>(payload.size()));
    if (!out_.write(m, 4, error_) || !out_.write(payload.data(), payload.size(), error_) || !out_.write(m, 4, error_)) {
        failed_ = true;
        return false;
    }
    ++count_;
    return true;
}

bool SeqRecordWriter::commit()
{
    if (failed_) {
        out_.discard();
        return false;
    }
    return out_.commit(error_);
}

void SeqRecordWriter::discard() { out_.discard(); }

// ---- DirectAccessReader ---------------------------------------------------------

DirectAccessReader::DirectAccessReader(const std::string& path, std::size_t record_length)
    : path_(path), reclen_(record_length)
{
    if (record_length == 0) {
        error_ = "Cannot read " + path + ": record length 0";
        return;
    }
    f_ = open_sized(path, size_, error_);
}

DirectAccessReader::~DirectAccessReader()
{
    if (f_) std::fclose(f_);
}

bool DirectAccessReader::read_record(std::int64_t recno, std::span<std::uint8_t> out)
{
    error_.clear();
    const std::string where = path_ + ", record " + std::to_string(recno);
    if (!f_) {
        error_ = where + ": the file is not open";
        return false;
    }
    if (recno < 1) {
        error_ = where + ": record numbers start at 1";
        return false;
    }
    if (out.size() > reclen_) {
        error_ = where + ": " + std::to_string(out.size()) + " bytes asked from a record of " +
                 std::to_string(reclen_) + " bytes";
        return false;
    }
    const auto r = static_cast<std::uint64_t>(recno - 1);
    const std::uint64_t offset = r * reclen_;
    if (r > UINT64_MAX / reclen_ || offset > size_ || size_ - offset < out.size()) {
        error_ = where + ": the file holds " + std::to_string(size_) + " bytes, too few for record " +
                 std::to_string(recno) + " of " + std::to_string(reclen_) + " bytes";
        return false;
    }
    if (::fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(out.data(), 1, out.size(), f_) != out.size()) {
        error_ = where + ": read failed: " + sys_error();
        return false;
    }
    return true;
}

// ---- HostStreamWriter -----------------------------------------------------------

HostStreamWriter::~HostStreamWriter() { discard(); }

bool HostStreamWriter::open(const std::string& path)
{
    discard();
    path_ = path;
    written_ = 0;
    failed_ = false;
    error_.clear();
    return out_.open(path, error_);
}

bool HostStreamWriter::write_bytes(const void* data, std::size_t n)
{
    if (failed_) return false;
    if (!is_open()) {
        error_ = "Cannot write " + path_ + ": the file is not open";
        failed_ = true;
        return false;
    }
    if (!out_.write(data, n, error_)) {
        failed_ = true;
        return false;
    }
    written_ += n;
    return true;
}

bool HostStreamWriter::commit()
{
    if (failed_) {
        out_.discard();
        return false;
    }
    return out_.commit(error_);
}

bool HostStreamWriter::finish(FinishedFile& done)
{
    if (failed_) {
        out_.discard();
        return false;
    }
    return out_.finish(done, error_);
}

void HostStreamWriter::discard() { out_.discard(); }

// ---- Appends as one unit --------------------------------------------------------

namespace {

// Attempts at opening a locked file again after it was removed or replaced while this
// process waited for its lock; each is another process's removal, so the bound is only
// a guard against a file made and removed without end.
constexpr int kLockAttempts = 100;

// Waits for a lock of the whole file of type F_WRLCK or F_RDLCK, held by the open file
// description of fd; 0, or -1 with errno set. A signal caught meanwhile (one whose
// handler returns) does not end the wait.
int lock_whole_file(int fd, short type, const std::function<int(int, short)>& lock_call)
{
    for (;;) {
        int r;
        if (lock_call) {
            r = lock_call(fd, type);
        } else {
            struct flock fl {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0;
            fl.l_len = 0;  // to the end, however far the file grows
            r = ::fcntl(fd, F_OFD_SETLKW, &fl);
        }
        if (r == 0 || errno != EINTR) return r;
    }
}

// Links followed from a name to the missing file it leads to, at most: the bound the
// kernel sets on the links of one path.
constexpr int kMaxLinks = 40;

// The file system does not keep such locks (a network mount without locking, for one).
bool lock_refused(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

// True when path names the file open on fd (same device and inode).
bool names_open_file(const std::string& path, int fd)
{
    struct stat open_file {}, named {};
    return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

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

std::string refused_lock_warning(const std::string& path, int err)
{
    return "The file system of " + path + " refuses file locks (" + std::strerror(err) +
           "): it is used without a lock, so runs that share it must not overlap";
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// One file of an append as the call goes.
struct AppendFile {
    std::string path;
    std::span<const std::uint8_t> bytes;
    int fd = -1;
    std::string made_at;      // the name under which this call made the file (path, or
                              // the missing file a link at path led to); empty: not made
    bool sized = false;       // noted holds its size before any write
    std::uint64_t noted = 0;
    std::uint64_t wrote = 0;  // bytes this call wrote to it
    std::uint64_t start = 0;  // where they begin
    bool removed = false;     // made by this call and removed again
    std::string left;         // why it keeps what this call wrote; empty when it does not
};

// Opens path for reading and appending; a missing file is made when create is set,
// made_at then giving the name it was made under. A name that is a symbolic link to a
// missing file (a file set up to live elsewhere, before its first append) gets the file
// made where the link leads, and the link stays. Every file is made exclusively, so
// made_at is set only for a file this call made. -1 with errno set when it cannot be
// opened.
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

// What the name path gives now, for a file this call did not size: " <n> bytes",
// " absent", " a directory", " a link to a missing file", or why it cannot be told.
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
            text += f.made_at == f.path ? " absent" : " a link to a missing file";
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
            f.fd = open_for_append(f.path, create, f.made_at);
            if (f.fd < 0) {
                const int err = errno;
                if (!create && err == ENOENT) break;
                fail(AppendStatus::NotOpened, i, err, "Cannot open " + f.path + " for appending: " + std::strerror(err));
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
            f.made_at.clear();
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
        if (f.fd < 0 || f.made_at.empty() || !f.left.empty()) return;
        if (hooks.removing) hooks.removing(i);
        if (entry_is_empty_open_file(f.made_at, f.fd) && ::unlink(f.made_at.c_str()) == 0) f.removed = true;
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

// ---- HostStreamReader -----------------------------------------------------------

HostStreamReader::~HostStreamReader() { close(); }

bool HostStreamReader::open(const std::string& path, ReadLock lock,
                            const std::function<int(int fd, short type)>& lock_call)
{
    close();
    path_ = path;
    pos_ = 0;
    missing_ = false;
    lock_warning_.clear();
    error_.clear();
    if (lock == ReadLock::None) {
        f_ = open_sized(path, size_, error_);
        struct stat st {};
        missing_ = f_ == nullptr && ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
        return f_ != nullptr;
    }
    for (int attempt = 1;; ++attempt) {
        f_ = std::fopen(path.c_str(), "rbe");
        if (!f_) {
            missing_ = errno == ENOENT;
            error_ = "Cannot open " + path + ": " + sys_error();
            return false;
        }
        if (lock_whole_file(::fileno(f_), F_RDLCK, lock_call) != 0) {
            const int err = errno;
            if (!lock_refused(err)) {
                error_ = "Cannot lock " + path + " for reading: " + std::strerror(err);
                close();
                return false;
            }
            lock_warning_ = refused_lock_warning(path, err);
            break;
        }
        if (names_open_file(path, ::fileno(f_))) break;
        // Removed or replaced while this reader waited: open what the name gives now.
        close();
        if (attempt == kLockAttempts) {
            error_ = "Cannot lock " + path + " for reading: it was removed or replaced each of the " +
                     std::to_string(kLockAttempts) + " times its lock was granted";
            return false;
        }
    }
    if (!file_size_of(f_, size_)) {
        error_ = "Cannot size " + path + ": " + sys_error();
        close();
        return false;
    }
    return true;
}

void HostStreamReader::close()
{
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

bool HostStreamReader::read_bytes(void* data, std::size_t n)
{
    error_.clear();
    if (!f_) {
        error_ = "Cannot read " + path_ + ": the file is not open";
        return false;
    }
    if (remaining() < n) {
        error_ = "Cannot read " + std::to_string(n) + " bytes at offset " + std::to_string(pos_) + " of " + path_ +
                 ": only " + std::to_string(remaining()) + " bytes remain";
        return false;
    }
    if (n > 0 && std::fread(data, 1, n, f_) != n) {
        error_ = "Cannot read " + std::to_string(n) + " bytes at offset " + std::to_string(pos_) + " of " + path_ +
                 ": " + sys_error();
        ::fseeko(f_, static_cast<off_t>(pos_), SEEK_SET);
        return false;
    }
    pos_ += n;
    return true;
}

bool HostStreamReader::seek(std::uint64_t offset)
{
    error_.clear();
    if (!f_ || offset > size_ || ::fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        error_ = "Cannot move to offset " + std::to_string(offset) + " of " + path_ + " (" + std::to_string(size_) +
                 " bytes)";
        return false;
    }
    pos_ = offset;
    return true;
}

}  // namespace hesk::bin
