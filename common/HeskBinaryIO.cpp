#include "common/HeskBinaryIO.hpp"

#include "common/HeskAppendOpen.hpp"
#include "common/HeskFileLock.hpp"
#include "common/HeskInputOpen.hpp"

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

// Open a file for reading as an input (open_input: without waiting, a regular file
// alone, so a FIFO or a device at the name is refused at once and never read for ever)
// and take its size. On failure error says why and nothing stays open.
std::FILE* open_sized(const std::string& path, std::uint64_t& size, std::string& error)
{
    std::string why;
    const int fd = open_input(path, why);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + why;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        error = "Cannot open " + path + ": " + sys_error();
        ::close(fd);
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

namespace {

// The part of a name after its last '/'.
std::string last_part(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether name in folder, not followed if a link, is the file of device and inode.
bool still_names(int folder, const std::string& name, dev_t device, ino_t inode)
{
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device &&
           st.st_ino == inode;
}

// Why temp cannot be renamed to final_path: its name no longer gives the file written.
std::string replaced_text(const std::string& temp, const std::string& final_path)
{
    return "Cannot rename " + temp + " to " + final_path + ": " + temp +
           " is no longer the file written (another process removed it or put something else in its place)";
}

// The tests' hook between the check of a temporary's name and its rename (set_rename_hook).
RenameHook rename_hook = nullptr;

// The tag before the random part of the fresh name a renamed file is moved aside to when
// it is taken back: not a tag of a temporary, so the removal of orphaned temporaries never
// takes another run's file left under such a name for one.
constexpr const char* kAsideTag = "aside-";

// What stands at name in folder (not followed if a link) once the file of device and inode
// was renamed to it, where that is neither the file nor another regular file of this
// process's user: "a symbolic link", "a regular file of daemon (uid 1)", "nothing".
// Empty where it is one of those two: another run of the same user writing the same name
// at that instant is not told from this one (two such runs replace each other's products).
std::string taken_by(int folder, const std::string& name, dev_t device, ino_t inode)
{
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string("nothing") : "something that cannot be looked at (" + sys_error() + ")";
    if (st.st_dev == device && st.st_ino == inode) return {};
    if (!S_ISREG(st.st_mode)) return file_kind(st.st_mode);
    return st.st_uid == ::geteuid() ? std::string() : "a regular file of " + user_text(st.st_uid);
}

// Renames the temporary temp to final in folder where temp's name there still gives the
// file written; gone set when it does not (nothing then renamed, nothing removed). Just
// after the rename the final name is looked at again: where another process put something
// else there in the meantime (a link exchanged with the temporary's name as it was
// renamed, a file of another user), false with error saying so, gone not set; what stands
// at the final name is left as it is.
bool rename_written(int folder, const std::string& temp, const std::string& final_path, dev_t device, ino_t inode,
                    std::string& error, bool& gone)
{
    const std::string from = last_part(temp);
    const std::string to = last_part(final_path);
    gone = !still_names(folder, from, device, inode);
    if (gone) {
        error = replaced_text(temp, final_path);
        return false;
    }
    if (rename_hook != nullptr) rename_hook(folder, from.c_str(), to.c_str());
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
        error = "Cannot rename " + temp + " to " + final_path + ": " + sys_error();
        return false;
    }
    if (const std::string other = taken_by(folder, to, device, inode); !other.empty()) {
        error = "Cannot rename " + temp + " to " + final_path + ": " + final_path +
                " was taken by something else as it was renamed: " + other + " stands there, not the file written";
        return false;
    }
    return true;
}

// Removes the temporary temp from folder where its name there still gives the file written.
void remove_written(int folder, const std::string& temp, dev_t device, ino_t inode) noexcept
{
    const std::string name = last_part(temp);
    if (folder >= 0 && still_names(folder, name, device, inode)) ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

void set_rename_hook(RenameHook hook) { rename_hook = hook; }

int open_folder_of(const std::string& path, OwnedFd& folder, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
    std::string why;
    const int err = open_folder_walked(dir, folder, why);
    if (err != 0) error = "Cannot open the folder " + (dir.empty() ? std::string(".") : dir) + " of " + path + ": " + why;
    return err;
}

int create_temporary(int folder, const std::string& final_path, std::string& temp, partial::Recorded& recorded,
                     std::string& error, const partial::RandomSource& random)
{
    int fd = -1;
    int err = 0;
    const auto create = [&](const std::string& name) {
        // Exclusive and never through a link: nothing already at the name is opened.
        fd = ::openat(folder, last_part(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        err = errno;
        if (fd >= 0) return partial::Create::Made;
        return err == EEXIST ? partial::Create::Taken : partial::Create::Failed;
    };
    if (partial::create_under_temporary_name(final_path, temp, recorded, create, random, folder)) return fd;
    errno = err;
    error = "Cannot create " + temp + " for " + final_path + ": " + sys_error() +
            (err == EEXIST ? " (each of " + std::to_string(partial::kNameTries) + " temporary names tried was taken)"
                           : std::string());
    temp.clear();
    return -1;
}

namespace detail {

TempOutput::~TempOutput() { discard(); }

bool TempOutput::open(const std::string& final_path, std::string& error, int folder)
{
    discard();
    final_ = final_path;
    if (folder >= 0) {
        folder_ = OwnedFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (folder_.get() < 0) {
            error = "Cannot create a temporary for " + final_path + ": " + sys_error();
            return false;
        }
    } else if (open_folder_of(final_path, folder_, error) != 0) {
        return false;
    }
    fd_ = create_temporary(folder_.get(), final_path, temp_, recorded_, error);
    if (fd_ < 0) {
        folder_ = OwnedFd();
        return false;
    }
    if (::fstat(fd_, &written_) != 0) {
        error = "Cannot create " + temp_ + " for " + final_path + ": " + sys_error();
        discard();
        return false;
    }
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
    bool gone = false;
    if (ok) ok = rename_written(folder_.get(), temp_, final_, written_.st_dev, written_.st_ino, error, gone);
    if (!ok && !gone) remove_written(folder_.get(), temp_, written_.st_dev, written_.st_ino);
    recorded_.reset();
    folder_ = OwnedFd();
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
    // Recorded there before it is forgotten here; the folder's descriptor goes with it.
    done = FinishedFile(std::move(folder_), temp_, final_, written_);
    recorded_.reset();
    temp_.clear();
    buf_.clear();
    return true;
}

void TempOutput::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) remove_written(folder_.get(), temp_, written_.st_dev, written_.st_ino);
    recorded_.reset();
    folder_ = OwnedFd();
    temp_.clear();
    buf_.clear();
}

}  // namespace detail

// ---- FinishedFile -----------------------------------------------------------------

FinishedFile::FinishedFile(OwnedFd folder, std::string temp_path, std::string final_path, const struct stat& written)
    : folder_(std::move(folder)), temp_(std::move(temp_path)), final_(std::move(final_path)),
      device_(written.st_dev), inode_(written.st_ino), recorded_(temp_, folder_.get())
{
}

FinishedFile::FinishedFile(FinishedFile&& other) noexcept
    : folder_(std::move(other.folder_)), temp_(std::move(other.temp_)), final_(std::move(other.final_)),
      device_(other.device_), inode_(other.inode_), renamed_(other.renamed_), recorded_(std::move(other.recorded_))
{
    other.temp_.clear();
    other.renamed_ = false;
}

FinishedFile& FinishedFile::operator=(FinishedFile&& other) noexcept
{
    if (this != &other) {
        discard();
        recorded_ = std::move(other.recorded_);
        folder_ = std::move(other.folder_);
        temp_ = std::move(other.temp_);
        final_ = std::move(other.final_);
        device_ = other.device_;
        inode_ = other.inode_;
        renamed_ = other.renamed_;
        other.temp_.clear();
        other.renamed_ = false;
    }
    return *this;
}

bool FinishedFile::rename(std::string& error)
{
    if (temp_.empty()) {
        error = "Cannot rename to " + final_ + ": no file";
        return false;
    }
    bool gone = false;
    if (!rename_written(folder_.get(), temp_, final_, device_, inode_, error, gone)) {
        if (gone) {
            recorded_.reset();  // not this run's file any more: left as it is
            temp_.clear();
        }
        discard();
        return false;
    }
    recorded_.reset();
    temp_.clear();
    renamed_ = true;
    return true;
}

bool FinishedFile::take_back(std::string& left)
{
    left.clear();
    if (!renamed_) return true;
    renamed_ = false;
    const int folder = folder_.get();
    const std::string name = last_part(final_);
    const auto written = [&](const struct stat& st) { return st.st_dev == device_ && st.st_ino == inode_; };
    const std::string as_it_is = final_ + " is left as it is: ";
    const auto other = [&](const struct stat& st, const char* stands) {
        return "another file than this run's " + std::string(stands) + " there (" + file_kind(st.st_mode) + " of " +
               user_text(st.st_uid) + ")";
    };

    std::string aside_path, aside;
    int err = EEXIST;
    for (int attempt = 0; attempt < partial::kNameTries && err == EEXIST; ++attempt) {
        aside_path = partial::temporary_name(final_, kAsideTag + partial::random_part());
        aside = last_part(aside_path);
        err = ::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
    if (err == ENOENT) return true;  // nothing at the name: nothing to take back
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // No rename that replaces nothing here: the name is looked at just before its removal.
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            left = as_it_is + "it cannot be looked at (" + sys_error() + ")";
            return false;
        }
        if (!written(st)) {
            left = as_it_is + other(st, "stands");
            return false;
        }
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            left = final_ + ", this run's file, is left as it is: it cannot be removed (" + sys_error() + ")";
            return false;
        }
        return true;
    }
    if (err != 0) {
        left = as_it_is + "it cannot be moved aside to be looked at (" +
               (err == EEXIST ? "each of " + std::to_string(partial::kNameTries) + " fresh names tried was taken"
                              : std::string(std::strerror(err))) +
               ")";
        return false;
    }

    // Moved aside: the fresh name holds what stood at the final name, and nothing can
    // take its place there before it is looked at.
    struct stat st {};
    if (::fstatat(folder, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;  // taken away from the fresh name by another process
        left = final_ + " is left under " + aside_path + ": it cannot be looked at there (" + sys_error() + ")";
        return false;
    }
    if (written(st)) {
        if (::unlinkat(folder, aside.c_str(), 0) != 0 && errno != ENOENT) {
            left = final_ + ", this run's file, is left under " + aside_path + ": it cannot be removed (" +
                   sys_error() + ")";
            return false;
        }
        return true;
    }
    // Another file than this run's: back to its name, unless the name was taken again.
    if (::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        left = as_it_is + other(st, "stands");
        return false;
    }
    const int put_err = errno;
    if (put_err == ENOENT) return true;  // taken away from the fresh name by another process
    left = final_ + " is left under " + aside_path + ": " + other(st, "stood") + ", and " +
           (put_err == EEXIST ? "the name was taken again before it could be put back"
                              : "it cannot be put back (" + std::string(std::strerror(put_err)) + ")");
    return false;
}

bool FinishedFile::still_written(std::string& error) const
{
    if (temp_.empty() || still_names(folder_.get(), last_part(temp_), device_, inode_)) return true;
    error = replaced_text(temp_, final_);
    return false;
}

void FinishedFile::discard() noexcept
{
    if (!temp_.empty()) remove_written(folder_.get(), temp_, device_, inode_);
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

bool HostStreamWriter::open(const std::string& path, int folder)
{
    discard();
    path_ = path;
    written_ = 0;
    failed_ = false;
    error_.clear();
    return out_.open(path, error_, folder);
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

// ---- HostStreamReader -----------------------------------------------------------

HostStreamReader::~HostStreamReader() { close(); }

void HostStreamReader::start(const std::string& path)
{
    close();
    path_ = path;
    pos_ = 0;
    missing_ = false;
    lock_warning_.clear();
    error_.clear();
}

bool HostStreamReader::take_size()
{
    if (file_size_of(f_, size_)) return true;
    error_ = "Cannot size " + path_ + ": " + sys_error();
    close();
    return false;
}

bool HostStreamReader::open(const std::string& path, ReadLock lock, const LockCall& lock_call, const LockNote& note)
{
    start(path);
    if (lock == ReadLock::None) {
        f_ = open_sized(path, size_, error_);
        struct stat st {};
        missing_ = f_ == nullptr && ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
        return f_ != nullptr;
    }
    for (int attempt = 1;; ++attempt) {
        std::string why;
        const int fd = open_for_read(path, why);
        if (fd < 0) {
            missing_ = errno == ENOENT;
            error_ = "Cannot open " + path + ": " + why;
            return false;
        }
        f_ = ::fdopen(fd, "rb");
        if (!f_) {
            error_ = "Cannot open " + path + ": " + sys_error();
            ::close(fd);
            return false;
        }
        if (lock_whole_file(::fileno(f_), F_RDLCK, lock_call, note, path) != 0) {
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
    return take_size();
}

bool HostStreamReader::open_descriptor(int fd, const std::string& path)
{
    start(path);
    f_ = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f_) {
        error_ = "Cannot open " + path + ": " + (fd >= 0 ? sys_error() : std::string("no file is open"));
        if (fd >= 0) ::close(fd);
        return false;
    }
    return take_size();
}

void HostStreamReader::close()
{
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

int HostStreamReader::descriptor() const { return f_ != nullptr ? ::fileno(f_) : -1; }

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
