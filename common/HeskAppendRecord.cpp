#include "common/HeskAppendRecord.hpp"

#include "common/HeskAppendOpen.hpp"
#include "common/HeskProcFd.hpp"
#include "common/HeskUserRights.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

constexpr std::string_view kSignature = "HESK-APPEND-RECORD 1";

// Flushes the folder's entries to the disk, so that a name made or removed in it stays
// made or removed after a crash of the machine. A folder that cannot be flushed (a file
// system that keeps no such order) is left as it is: a process killed outright loses
// nothing of what it made there.
void flush_folder(int folder)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The name as one word of a shell command: quoted when it holds anything but the
// characters that need none.
std::string shell_word(const std::string& s)
{
    bool plain = !s.empty();
    for (const char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        std::string_view("_./+-,:=@%").find(c) != std::string_view::npos;
        plain = plain && ok;
    }
    if (plain) return s;
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A text of a record: printable, no control character (the texts go into log lines).
bool printable(std::string_view s)
{
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// Reads the bytes of a record, front to back.
class RecordCursor {
public:
    explicit RecordCursor(std::span<const std::uint8_t> b) : b_(b) {}

    // The next line (without its newline), at most 128 bytes; false when there is none.
    bool line(std::string_view& out)
    {
        const std::size_t limit = std::min<std::size_t>(b_.size() - pos_, 129);
        for (std::size_t k = 0; k < limit; ++k) {
            if (b_[pos_ + k] != '\n') continue;
            out = std::string_view(reinterpret_cast<const char*>(b_.data() + pos_), k);
            pos_ += k + 1;
            return true;
        }
        return false;
    }
    // The next n bytes followed by a newline; false when they are not there.
    bool bytes(std::size_t n, std::span<const std::uint8_t>& out)
    {
        if (b_.size() - pos_ < n || b_.size() - pos_ - n < 1 || b_[pos_ + n] != '\n') return false;
        out = b_.subspan(pos_, n);
        pos_ += n + 1;
        return true;
    }
    bool at_end() const { return pos_ == b_.size(); }

private:
    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
};

// A decimal number without a sign that fits 64 bits.
bool record_number(std::string_view s, std::uint64_t& v)
{
    if (s.empty() || s.size() > 20) return false;
    v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        v = 10 * v + d;
    }
    return true;
}

// A line of a keyword and numbers separated by one blank: its numbers, or false.
bool fields(std::string_view line, std::string_view key, std::span<std::uint64_t> out)
{
    if (!line.starts_with(key)) return false;
    line.remove_prefix(key.size());
    for (std::uint64_t& v : out) {
        if (line.empty() || line.front() != ' ') return false;
        line.remove_prefix(1);
        const std::size_t end = std::min(line.find(' '), line.size());
        if (!record_number(line.substr(0, end), v)) return false;
        line.remove_prefix(end);
    }
    return line.empty();
}

std::string text_of(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

void put_line(std::vector<std::uint8_t>& out, const std::string& line)
{
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
}

void put_block(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b)
{
    out.insert(out.end(), b.begin(), b.end());
    out.push_back('\n');
}

std::span<const std::uint8_t> bytes_of(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The record file name in the folder open on folder: 1 with its bytes, 0 when there is
// none, -1 with why when it cannot be read or is no regular file; st the file as it is
// (lstat of the name, then fstat of the file opened). It is opened without following a
// link and without waiting (a FIFO in its place must not hold the process).
int read_record_file(int folder, const std::string& name, std::vector<std::uint8_t>& out, std::string& why,
                     struct stat& st)
{
    st = {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return 0;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return 0;
        why = err == ELOOP ? std::string("it is a symbolic link")
                           : "it cannot be read: " + std::string(std::strerror(err));
        return -1;
    }
    int result = -1;
    if (::fstat(fd, &st) != 0) {
        why = std::string("it cannot be sized: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxRecordBytes) {
        why = "it holds " + bytes_text(static_cast<std::uint64_t>(st.st_size)) + ", more than any record";
    } else {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (got == out.size()) {
            result = 1;
        } else {
            why = std::string("it cannot be read: ") +
                  (errno != 0 ? std::strerror(errno) : "it holds fewer bytes than its size");
        }
    }
    ::close(fd);
    return result;
}

// n bytes of fd at byte at, read whole; false when they cannot be.
bool read_whole(int fd, std::uint64_t at, std::uint8_t* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// A file of an append (the first, or one a record names) as this call reached it through
// the record's folder under the link rule: a descriptor of it (the one its cut goes
// through, or an O_PATH one where it is only judged), and the folder the walk found it
// in with its name there; fd -1 where it is missing or could not be reached.
struct Reached {
    std::string path;  // as the messages name it
    int fd = -1;
    int folder = -1;
    std::string last;
    OwnedFd own;       // the descriptor, where this call opened it
    FoundAt at;        // where this call found it
    bool missing = false;
    std::string not_opened;  // why it could not be opened for its cut (then judged on an O_PATH descriptor)
};

// Reaches the file name of the record's folder without opening it for reading or writing
// (reach_entry): an O_PATH descriptor to judge it on.
void reach_to_judge(const RecordFolder& folder, const std::string& name, Reached& x)
{
    struct stat st {};
    std::string why;
    const int err = reach_entry(folder.fd.get(), name_folder(folder.first), name, x.own, st, x.at, why);
    x.missing = err == ENOENT;
    if (err != 0) return;
    x.fd = x.own.get();
    x.folder = x.at.folder.get();
    x.last = x.at.last;
}

// Why whoever may write the record (rec) could not have written the file x: empty when
// they could. The record's owner may write the very file reached (user_may_write_opened,
// the kernel's answer for that user, asked of the descriptor the call uses), and where the
// record is group-writable, the file is writable by that same group.
std::string writer_may_not(const struct stat& rec, const Reached& x)
{
    struct stat st {};
    if (::fstat(x.fd, &st) != 0) return "its owner may not write " + x.path + " (" + std::strerror(errno) + ")";
    if (!user_may_write_opened(rec.st_uid, x.fd, x.folder, x.last))
        return "its owner may not write " + x.path + " (owned by " + user_text(st.st_uid) + ")";
    if ((rec.st_mode & S_IWGRP) != 0 && (st.st_mode & S_IWOTH) == 0 &&
        (st.st_gid != rec.st_gid || (st.st_mode & S_IWGRP) == 0))
        return "its group " + std::to_string(rec.st_gid) + " may write it but not " + x.path;
    return {};
}

// Removes the temporaries of the record of first that dead writers left (the caller holds
// the lock, so no living writer has one): the fixed name of earlier builds and the names
// of this build's form, each where it is a regular file with one link whose owner may
// write first (or is this process's user, where first is missing: null). The names left
// are told in the returned text.
std::string remove_dead_temporaries(const RecordFolder& folder, const Reached* first)
{
    const std::string prefix = folder_prefix(folder.first);
    const std::string fixed = record_temporary_path(folder.last);
    const std::string ours = fixed + ".";
    const int dfd = folder.fd.get();
    const int lfd = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = lfd >= 0 ? ::fdopendir(lfd) : nullptr;
    if (d == nullptr) {
        if (lfd >= 0) ::close(lfd);
        return {};
    }
    const bool has_first = first != nullptr && first->fd >= 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == fixed || name.starts_with(ours)) names.push_back(name);
    }
    ::closedir(d);
    std::string left;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string why;
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
            why = "it is not a regular file with one link";
        else if (has_first)
            why = writer_may_not(st, *first);
        else if (st.st_uid != ::geteuid())
            why = "it is owned by " + user_text(st.st_uid);
        if (why.empty() && (::unlinkat(dfd, name.c_str(), 0) == 0 || errno == ENOENT)) continue;
        if (why.empty()) why = std::string("it cannot be removed: ") + std::strerror(errno);
        if (!left.empty()) left += "; ";
        left += prefix + name + " is left (" + why + ")";
    }
    if (left.empty()) return {};
    return "Temporaries of the record of an append to " + folder.first + " were not removed: " + left;
}

// Why this process may not remove the record rec (st) from its folder (open on folder_fd):
// empty when it may.
std::string may_not_remove(int folder_fd, const std::string& rec, const struct stat& st)
{
    const std::string folder = folder_of(rec);
    struct stat dir {};
    if (::fstat(folder_fd, &dir) != 0) return folder + " cannot be looked at: " + std::strerror(errno);
    if (::faccessat(folder_fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return "this run may not write the folder " + folder + " (" + std::strerror(errno) +
               "); its owner " + user_text(dir.st_uid) + " or a user who may write it may remove it";
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && st.st_uid != me && dir.st_uid != me)
        return "the folder " + folder + " is sticky and neither the record nor the folder is this user's; only " +
               user_text(st.st_uid) + " (its owner), " + user_text(dir.st_uid) + " (the folder's owner) or root may remove it";
    return {};
}

// What the user may do with a record that is not undone: the commands that cut each
// file back and remove it, and the one that only removes it.
std::string ways_out(const std::string& rec, const std::string& prefix, const AppendRecord& r)
{
    std::string cut;
    for (const RecordFile& f : r.files)
        cut += "truncate -c -s " + std::to_string(f.size) + " " + shell_word(prefix + f.name) + "; ";
    const std::string rm = "rm " + shell_word(rec);
    return "either cut each file to the size the record gives and remove the record, which drops whatever was "
           "appended to them since as well (" +
           cut + rm + "), or remove the record and keep the files as they are (" + rm + ")";
}

// The ways out where files hold more or other bytes after their recorded sizes than the
// record's: for each file, whether the record's entry after its size is whole, part or
// absent and what follows it; "keep the files" only where the entry is whole in all.
std::string detailed_ways_out(int folder_fd, const std::string& rec, const std::string& prefix, const AppendRecord& r,
                              const RecordEntries& entries)
{
    std::string files, cut;
    bool all_whole = true;
    for (const RecordFile& f : r.files) {
        const std::string path = prefix + f.name;
        cut += "truncate -c -s " + std::to_string(f.size) + " " + shell_word(path) + "; ";
        std::vector<std::uint8_t> after;
        const int fd = ::openat(folder_fd, f.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        bool read = false;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) >= f.size &&
            static_cast<std::uint64_t>(st.st_size) - f.size <= kMaxRecordBytes) {
            after.resize(static_cast<std::size_t>(static_cast<std::uint64_t>(st.st_size) - f.size));
            read = read_whole(fd, f.size, after.data(), after.size());
        }
        if (fd >= 0) ::close(fd);
        if (!files.empty()) files += "; ";
        if (!read) {
            all_whole = false;
            files += path + ": cannot be told";
            continue;
        }
        const auto diverge = std::mismatch(after.begin(), after.end(), f.bytes.begin(), f.bytes.end());
        auto same = static_cast<std::size_t>(diverge.first - after.begin());
        const bool whole = same == f.bytes.size();
        // A beginning shared with a whole entry of another image (the same year, say) is
        // no part of the record's entry.
        std::size_t other = 0;
        if (!whole && same > 0 && entries) (void)entries(f.name, after, other);
        if (other > 0) same = 0;
        all_whole = all_whole && whole;
        files += path + ": the entry of " + r.what + " after byte " + std::to_string(f.size) + " is " +
                 (whole ? std::string("whole") : same > 0 ? "part (" + std::to_string(same) + " of " +
                                                               bytes_text(f.bytes.size()) + ")"
                                                          : "absent");
        const std::span<const std::uint8_t> rest(after.data() + same, after.size() - same);
        if (!rest.empty())
            files += ", then " + (entries ? entries(f.name, rest, other) : bytes_text(rest.size()) + " of another program");
    }
    const std::string rm = "rm " + shell_word(rec);
    std::string text = "Each file: " + files +
                       ". Either cut each file to the size the record gives and remove the record, which drops "
                       "what follows as well (the images named there: run them again) (" +
                       cut + rm + ")";
    if (all_whole)
        return text + ", or remove the record and keep the files as they are: " + r.what +
               " is whole in every file, so it is done (" + rm + ")";
    return text + "; keeping the files is no way out: " + r.what + " is not whole in every file";
}

std::string by_whom(const AppendRecord& r)
{
    return r.host.empty() ? std::string("by an earlier run") : "by an earlier run on " + r.host;
}

// Why the file at the record's name (rec: fstat of it, parsed into record when why_bad is
// empty; else why_bad says why it is no record) is not the record of the append whose
// first file is first: empty when it is. first (fd -1 where it is missing) and each file
// of files that was reached are held to the rule that whoever may write the record could
// have written them (writer_may_not); a file that is no record is held to the rule with
// first alone, so that a record of this history that is damaged is refused, not passed
// over. Then belongs, when given.
std::string foreign_record(const struct stat& rec, const AppendRecord& record, const std::string& why_bad,
                           const Reached& first, const std::vector<Reached>& files, const RecordBelongs& belongs)
{
    if (S_ISLNK(rec.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(rec.st_mode)) return S_ISDIR(rec.st_mode) ? "it is a directory" : "it is not a regular file";
    if (rec.st_nlink != 1) return "it has " + std::to_string(rec.st_nlink) + " links, where a record has one";
    if ((rec.st_mode & S_IWOTH) != 0) return "every user may write it";
    if (!why_bad.empty()) {
        if (first.fd >= 0) return writer_may_not(rec, first);
        return rec.st_uid == ::geteuid() || rec.st_uid == 0 ? std::string()
                                                            : "it is owned by " + user_text(rec.st_uid);
    }
    for (const Reached& x : files)
        if (x.fd >= 0)
            if (std::string why = writer_may_not(rec, x); !why.empty()) return why;
    if (belongs) return belongs(record);
    return {};
}

}  // namespace

std::string record_path(const std::string& first) { return first + ".appending"; }

std::string record_temporary_path(const std::string& first) { return record_path(first) + ".tmp"; }

std::string folder_prefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool in_folder_of(const std::string& path, const std::string& first)
{
    const std::string prefix = folder_prefix(first);
    return path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string record_host()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::vector<std::uint8_t> record_bytes(const AppendRecord& record)
{
    std::vector<std::uint8_t> out;
    put_line(out, std::string(kSignature));
    put_line(out, "host " + std::to_string(record.host.size()));
    put_block(out, bytes_of(record.host));
    put_line(out, "what " + std::to_string(record.what.size()));
    put_block(out, bytes_of(record.what));
    put_line(out, "files " + std::to_string(record.files.size()));
    for (const RecordFile& f : record.files) {
        put_line(out, "file " + std::to_string(f.name.size()) + " " + std::to_string(f.device) + " " +
                          std::to_string(f.inode) + " " + std::to_string(f.size) + " " +
                          std::to_string(f.bytes.size()));
        put_block(out, bytes_of(f.name));
        put_block(out, f.bytes);
    }
    put_line(out, "end");
    return out;
}

std::string parse_record(std::span<const std::uint8_t> bytes, AppendRecord& record)
{
    record = {};
    RecordCursor in(bytes);
    std::string_view line;
    if (!in.line(line) || line != kSignature) return "it does not begin with the line " + std::string(kSignature);
    // A text announced by its keyword and length.
    const auto text = [&](std::string_view key, std::string& out) -> std::string {
        std::uint64_t n = 0;
        std::span<const std::uint8_t> b;
        if (!in.line(line) || !fields(line, key, std::span(&n, 1)))
            return "its " + std::string(key) + " line is missing or not \"" + std::string(key) + " <count>\"";
        if (n > kMaxRecordText || !in.bytes(static_cast<std::size_t>(n), b))
            return "its " + std::string(key) + " text is not the " + std::to_string(n) + " bytes its line announces";
        out = text_of(b);
        if (!printable(out)) return "its " + std::string(key) + " text holds a control character";
        return {};
    };
    if (std::string why = text("host", record.host); !why.empty()) return why;
    if (std::string why = text("what", record.what); !why.empty()) return why;
    std::uint64_t count = 0;
    if (!in.line(line) || !fields(line, "files", std::span(&count, 1)) || count < 1 || count > kMaxRecordFiles)
        return "its files line is missing or not \"files <count>\" with a count from 1 to " +
               std::to_string(kMaxRecordFiles);
    std::set<std::string> names;
    for (std::uint64_t k = 1; k <= count; ++k) {
        const std::string which = "file " + std::to_string(k);
        std::uint64_t v[5] = {};
        if (!in.line(line) || !fields(line, "file", v))
            return "its " + which + " line is missing or not \"file <name bytes> <device> <inode> <size> <bytes>\"";
        RecordFile f;
        f.device = v[1];
        f.inode = v[2];
        f.size = v[3];
        std::span<const std::uint8_t> name, block;
        if (v[0] < 1 || v[0] > kMaxRecordName || !in.bytes(static_cast<std::size_t>(v[0]), name))
            return "the name of its " + which + " is not the " + std::to_string(v[0]) + " bytes its line announces";
        f.name = text_of(name);
        if (f.name == "." || f.name == ".." || f.name.find('/') != std::string::npos || !printable(f.name))
            return "the name of its " + which + " is not a name in its folder";
        if (!names.insert(f.name).second) return "it names " + f.name + " twice";
        if (v[4] > bytes.size() || !in.bytes(static_cast<std::size_t>(v[4]), block))
            return "the bytes of its " + which + " are not the " + std::to_string(v[4]) + " its line announces";
        if (v[3] > std::numeric_limits<std::uint64_t>::max() - v[4])
            return "the size of its " + which + " and its bytes overflow";
        f.bytes.assign(block.begin(), block.end());
        record.files.push_back(std::move(f));
    }
    if (!in.line(line) || line != "end") return "it does not end with the line end";
    if (!in.at_end()) return "bytes follow its end line";
    return {};
}

int open_record_folder(const std::string& first, RecordFolder& folder, std::string& why)
{
    folder.first = first;
    const std::size_t slash = first.rfind('/');
    folder.last = slash == std::string::npos ? first : first.substr(slash + 1);
    return open_folder_walked(name_folder(first), folder.fd, why);
}

namespace {

// The record file at the record's name of folder.first read: r parsed, or why it is no
// record in why_bad; rec its fstat. False where there is no file at the name.
bool read_record(const RecordFolder& folder, AppendRecord& r, std::string& why_bad, struct stat& rec)
{
    std::vector<std::uint8_t> raw;
    const int got = read_record_file(folder.fd.get(), record_path(folder.last), raw, why_bad, rec);
    if (got == 0) return false;
    if (got > 0) why_bad = parse_record(raw, r);
    return true;
}

// The record judged (foreign_record): Foreign with its text, or Refused for a record to
// settle.
RecordCheck judged_record(const RecordFolder& folder, const struct stat& rec, const AppendRecord& r,
                          const std::string& why_bad, const Reached& first, const std::vector<Reached>& files,
                          const RecordBelongs& belongs)
{
    const std::string foreign = foreign_record(rec, r, why_bad, first, files, belongs);
    if (!foreign.empty())
        return {RecordOutcome::Foreign,
                record_path(folder.first) + " is not the record of an unfinished append to " + folder.first +
                    " (owned by " + user_text(rec.st_uid) + ": " + foreign + "): nothing in it was undone",
                {}};
    return {RecordOutcome::Refused, {}, {}};
}

}  // namespace

RecordCheck look_at_record(const RecordFolder& folder, const RecordBelongs& belongs)
{
    AppendRecord r;
    std::string why_bad;
    struct stat rec {};
    if (!read_record(folder, r, why_bad, rec)) return {};
    // Each file reached as an open would reach it, and judged on that descriptor; nothing
    // is opened for reading or writing.
    Reached first;
    first.path = folder.first;
    reach_to_judge(folder, folder.last, first);
    std::vector<Reached> files(why_bad.empty() ? r.files.size() : 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].path = folder_prefix(folder.first) + r.files[i].name;
        reach_to_judge(folder, r.files[i].name, files[i]);
    }
    return judged_record(folder, rec, r, why_bad, first, files, belongs);
}

RecordCheck settle_record(const RecordFolder& folder, int first_fd, const FoundAt* first_at, bool first_made,
                          bool locked, const RecordBelongs& belongs, const RecordEntries& entries)
{
    const std::string& first = folder.first;
    const std::string rec = record_path(first);
    const std::string prefix = folder_prefix(first);
    // The first file, as the caller opened it through the walk.
    Reached first_file;
    first_file.path = first;
    if (first_fd >= 0 && first_at != nullptr) {
        first_file.fd = first_fd;
        first_file.folder = first_at->folder.get();
        first_file.last = first_at->last;
    } else if (first_fd >= 0) {
        reach_to_judge(folder, folder.last, first_file);
    }
    // Left by writers killed while they wrote them, before their first append: nothing to
    // undo. A first file made just now counts as missing.
    std::string left;
    if (locked) left = remove_dead_temporaries(folder, first_made ? nullptr : &first_file);

    AppendRecord r;
    std::string why;
    struct stat rec_st {};
    if (!read_record(folder, r, why, rec_st)) return {RecordOutcome::None, {}, left};
    // Each file the record names opened once, through the record's folder under the link
    // rule; its writer judged on that descriptor, and its cut made through it. A file that
    // cannot be opened for its cut is judged on an O_PATH descriptor of it; nothing is cut.
    std::vector<Reached> found(why.empty() ? r.files.size() : 0);
    const std::string first_name = folder.last;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const RecordFile& f = r.files[i];
        Reached& x = found[i];
        x.path = prefix + f.name;
        if (f.name == first_name && first_fd >= 0) {
            x.fd = first_file.fd;
            x.folder = first_file.folder;
            x.last = first_file.last;
            x.missing = first_made;
            continue;
        }
        MadeFile made;
        std::string not_opened;
        x.own = OwnedFd(open_for_append_in(folder.fd.get(), name_folder(first), f.name, false, made, not_opened, &x.at));
        if (x.own.get() >= 0) {
            x.fd = x.own.get();
            x.folder = x.at.folder.get();
            x.last = x.at.last;
        } else if (errno == ENOENT) {
            x.missing = true;
        } else {
            x.not_opened = not_opened;
            reach_to_judge(folder, f.name, x);
        }
    }
    RecordCheck judged = judged_record(folder, rec_st, r, why, first_file, found, belongs);
    judged.warning = left;
    if (judged.outcome != RecordOutcome::Refused) return judged;
    if (!why.empty())
        return {RecordOutcome::Refused,
                rec + " is not a record of an unfinished append (" + why +
                    "): it has the name such a record of " + first +
                    " takes, so nothing was appended; move it elsewhere or remove it",
                left};
    if (!locked)
        return {RecordOutcome::Refused,
                rec + " records an unfinished append of " + r.what + " " + by_whom(r) +
                    ", which may still be under way: the file system of " + first +
                    " refuses file locks, so this run cannot tell whether that run is still running; nothing was "
                    "appended. Once no run uses " + first + ", " + ways_out(rec, prefix, r),
                left};
    // The record must go once the files are cut: a run that may not remove it cuts nothing.
    if (const std::string not_mine = may_not_remove(folder.fd.get(), rec, rec_st); !not_mine.empty())
        return {RecordOutcome::Refused,
                "Cannot undo the unfinished append of " + r.what + " " + by_whom(r) + " recorded in " + rec +
                    ": this run may not remove the record once the files are cut: " + not_mine +
                    "; nothing was cut and nothing appended",
                left};

    // Every file must be the one recorded, holding a beginning of the recorded bytes after
    // its recorded size; only then is any cut.
    const bool same_host = !r.host.empty() && r.host == record_host();
    std::vector<std::uint64_t> sizes(r.files.size(), 0);
    std::string problem;
    bool appended_since = false;  // a file holds more or other bytes than the record's
    std::vector<std::uint8_t> tail;
    for (std::size_t i = 0; i < r.files.size() && problem.empty(); ++i) {
        const RecordFile& f = r.files[i];
        const Reached& x = found[i];
        if (!x.not_opened.empty()) {
            problem = x.path + " cannot be opened: " + x.not_opened;
            break;
        }
        if (x.missing) {
            if (f.size != 0)
                problem =
                    x.path + " is missing, where the record gives it " + bytes_text(f.size) + " before that append";
            continue;
        }
        struct stat st {};
        if (::fstat(x.fd, &st) != 0) {
            problem = x.path + " cannot be sized: " + std::strerror(errno);
            break;
        }
        if (static_cast<std::uint64_t>(st.st_ino) != f.inode ||
            (same_host && static_cast<std::uint64_t>(st.st_dev) != f.device)) {
            problem = x.path + " is another file than the record names (inode " + std::to_string(st.st_ino) +
                      ", not " + std::to_string(f.inode) + ")";
            break;
        }
        sizes[i] = static_cast<std::uint64_t>(st.st_size);
        if (sizes[i] < f.size) {
            problem = x.path + " holds " + bytes_text(sizes[i]) + ", fewer than the " + std::to_string(f.size) +
                      " the record gives it before that append";
            break;
        }
        const std::uint64_t after = sizes[i] - f.size;
        if (after > f.bytes.size()) {
            problem = x.path + " holds " + bytes_text(after) + " after byte " + std::to_string(f.size) +
                      ", more than the " + bytes_text(f.bytes.size()) +
                      " of that append: another program appended to it since";
            appended_since = true;
            break;
        }
        tail.resize(static_cast<std::size_t>(after));
        if (!read_whole(x.fd, f.size, tail.data(), tail.size())) {
            problem = x.path + " cannot be read: " + std::strerror(errno);
            break;
        }
        if (!std::equal(tail.begin(), tail.end(), f.bytes.begin())) {
            problem = x.path + " holds other bytes after byte " + std::to_string(f.size) +
                      " than those of that append: another program wrote to it since";
            appended_since = true;
        }
    }
    if (!problem.empty())
        return {RecordOutcome::Refused, "Cannot undo the unfinished append of " + r.what + " " + by_whom(r) +
                                            " recorded in " + rec + ": " + problem +
                                            "; nothing was cut and nothing appended. " +
                                            (appended_since ? detailed_ways_out(folder.fd.get(), rec, prefix, r, entries)
                                                            : "Now " + ways_out(rec, prefix, r)),
                left};

    // Cut each file back, flushed before the record goes.
    std::string done;
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const RecordFile& f = r.files[i];
        const Reached& x = found[i];
        if (!done.empty()) done += ", ";
        if (x.missing) {
            done += x.path + " absent";
            continue;
        }
        if (sizes[i] == f.size) {
            done += x.path + " " + bytes_text(f.size) + " (none of it written)";
            continue;
        }
        if (::ftruncate(x.fd, static_cast<off_t>(f.size)) != 0 || ::fsync(x.fd) != 0) {
            const int err = errno;
            return {RecordOutcome::Refused,
                    "Cannot undo the unfinished append of " + r.what + " " + by_whom(r) + " recorded in " + rec + ": " +
                        x.path + " cannot be cut from " + std::to_string(sizes[i]) + " to " + bytes_text(f.size) +
                        ": " + std::strerror(err) +
                        (done.empty() ? "" : "; cut so far: " + done.substr(0, done.size() - 2)) +
                        "; nothing appended. Now " + ways_out(rec, prefix, r),
                    left};
        }
        done += x.path + " cut from " + std::to_string(sizes[i]) + " to " + bytes_text(f.size);
    }
    const std::string undid = "Undid the unfinished append of " + r.what + " by an earlier run: " + done;
    if (::unlinkat(folder.fd.get(), record_path(folder.last).c_str(), 0) != 0 && errno != ENOENT)
        return {RecordOutcome::Refused, undid + "; but its record " + rec + " cannot be removed: " +
                                            std::strerror(errno) + "; nothing appended. Remove it (rm " +
                                            shell_word(rec) + ")",
                left};
    flush_folder(folder.fd.get());
    return {RecordOutcome::Undone, undid, left};
}

namespace {

// The PID namespace of this process as a number (the inode /proc/self/ns/pid names), "0"
// when it cannot be read.
std::string pid_namespace()
{
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    std::string digits;
    for (ssize_t i = 0; i < n; ++i)
        if (link[i] >= '0' && link[i] <= '9') digits += link[i];
    return digits.empty() ? std::string("0") : digits;
}

// 16 hexadecimal digits no other process can foresee.
std::string random_part()
{
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
        v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint64_t>(::getpid()) << 32);
    }
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

// A temporary of the record of first (last in the folder open on folder) made exclusively
// under a name of this process's own (host, PID namespace, process id and a random part),
// mode 0644; its name in the folder in tmp. A name found taken is tried again with
// another random part, a few times.
int make_named_temporary(int folder, const std::string& last, std::string& tmp)
{
    const std::string stem = record_temporary_path(last) + "." + record_host() + "." + pid_namespace() + "." +
                             std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 8; ++attempt) {
        tmp = stem + random_part();
        const int fd = ::openat(folder, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) tmp.clear();
            return fd;
        }
    }
    tmp.clear();
    errno = EEXIST;
    return -1;
}

// Writes bytes whole to fd, sets the mode 0644 whatever the umask and flushes: 0, or the
// error number.
int write_record_file(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? errno : ENOSPC;
        put += static_cast<std::size_t>(w);
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
}

}  // namespace

RecordWrite make_record(const RecordFolder& folder, const AppendRecord& record, const std::function<void()>& written)
{
    const std::string& first = folder.first;
    const std::string rec = record_path(first);
    const int dir = folder.fd.get();
    const std::string rec_name = record_path(folder.last);
    std::string tmp;  // the temporary's name in the folder; empty for a file without a name
    const auto not_made = [&](int err) {
        if (!tmp.empty()) (void)::unlinkat(dir, tmp.c_str(), 0);
        return RecordWrite{RecordMade::NotMade,
                           "The record of this append cannot be made in " + folder_of(first) + ": " +
                               std::strerror(err) +
                               "; the files are appended without it, so a kill while they are appended would leave "
                               "them unfinished and no later run would undo it"};
    };
    const auto appeared = [&] {
        if (!tmp.empty()) (void)::unlinkat(dir, tmp.c_str(), 0);
        return RecordWrite{RecordMade::Refused,
                           rec + " appeared while this run held the lock of " + first +
                               ": another program appends to these files without taking the lock"};
    };
    const std::vector<std::uint8_t> bytes = record_bytes(record);

    // A file without a name, linked in place once written: nothing is left by a kill.
    int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        int err = write_record_file(fd, bytes);
        if (err == 0) {
            if (written) written();
            const std::string self = procfd::fd_name(fd);
            if (::linkat(AT_FDCWD, self.c_str(), dir, rec_name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                ::close(fd);
                flush_folder(dir);
                return {};
            }
            err = errno;
        }
        ::close(fd);
        if (err == EEXIST) return appeared();
        // No /proc to link it from: a named temporary below.
        if (err != ENOENT) return not_made(err);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return not_made(errno);
    }

    fd = make_named_temporary(dir, folder.last, tmp);
    if (fd < 0) return not_made(errno);
    const int err = write_record_file(fd, bytes);
    ::close(fd);
    if (err != 0) return not_made(err);
    if (written) written();
    if (::renameat2(dir, tmp.c_str(), dir, rec_name.c_str(), RENAME_NOREPLACE) != 0) {
        const int rename_err = errno;
        if (rename_err == EEXIST) return appeared();
        // A file system without the exclusive rename: a hard link does not replace either.
        if (rename_err != EINVAL && rename_err != ENOSYS && rename_err != ENOTSUP) return not_made(rename_err);
        if (::linkat(dir, tmp.c_str(), dir, rec_name.c_str(), 0) != 0) {
            const int link_err = errno;
            if (link_err == EEXIST) return appeared();
            return not_made(link_err);
        }
        (void)::unlinkat(dir, tmp.c_str(), 0);
    }
    flush_folder(dir);
    return {};
}

std::string remove_record(const RecordFolder& folder)
{
    if (::unlinkat(folder.fd.get(), record_path(folder.last).c_str(), 0) != 0 && errno != ENOENT)
        return std::strerror(errno);
    flush_folder(folder.fd.get());
    return {};
}

}  // namespace hesk::bin
