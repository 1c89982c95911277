#include "common/HeskAppendRecord.hpp"

#include "common/HeskAppendOpen.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

constexpr std::string_view kSignature = "HESK-APPEND-RECORD 1";

// Flushes the folder's entries to the disk, so that a name made or removed in it stays
// made or removed after a crash of the machine. A folder that cannot be flushed (a file
// system that keeps no such order) is left as it is: a process killed outright loses
// nothing of what it made there.
void flush_folder(const std::string& path)
{
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// The record file at path: 1 with its bytes, 0 when there is none, -1 with why when it
// cannot be read or is no regular file. It is opened without following a link and
// without waiting (a FIFO in its place must not hold the process).
int read_record_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return 0;
        why = err == ELOOP ? std::string("it is a symbolic link")
                           : "it cannot be read: " + std::string(std::strerror(err));
        return -1;
    }
    struct stat st {};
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

std::string by_whom(const AppendRecord& r)
{
    return r.host.empty() ? std::string("by an earlier run") : "by an earlier run on " + r.host;
}

}  // namespace

std::string record_path(const std::string& first) { return first + ".appending"; }

std::string record_temporary_path(const std::string& first) { return record_path(first) + ".tmp"; }

std::string folder_prefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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

RecordCheck settle_record(const std::string& first, int first_fd, bool first_made, bool locked)
{
    const std::string rec = record_path(first);
    // Left by a writer killed while it wrote it, before its first append: nothing to undo.
    if (locked) (void)::unlink(record_temporary_path(first).c_str());

    std::vector<std::uint8_t> raw;
    std::string why;
    const int got = read_record_file(rec, raw, why);
    if (got == 0) return {};
    AppendRecord r;
    if (got > 0) why = parse_record(raw, r);
    if (!why.empty())
        return {RecordOutcome::Refused,
                rec + " is not a record of an unfinished append (" + why +
                    "): it has the name such a record of " + first +
                    " takes, so nothing was appended; move it elsewhere or remove it"};
    const std::string prefix = folder_prefix(first);
    if (!locked)
        return {RecordOutcome::Refused,
                rec + " records an unfinished append of " + r.what + " " + by_whom(r) +
                    ", which may still be under way: the file system of " + first +
                    " refuses file locks, so this run cannot tell whether that run is still running; nothing was "
                    "appended. Once no run uses " + first + ", " + ways_out(rec, prefix, r)};

    // Every file must be the one recorded, holding a beginning of the recorded bytes after
    // its recorded size; only then is any cut.
    const bool same_host = !r.host.empty() && r.host == record_host();
    const std::string first_name = first.substr(prefix.size());
    struct Found {
        std::string path;
        int fd = -1;
        bool own = false;      // first_fd: not closed here
        bool missing = false;
        std::uint64_t size = 0;
    };
    std::vector<Found> found(r.files.size());
    const auto close_all = [&] {
        for (Found& x : found)
            if (x.fd >= 0 && !x.own) ::close(x.fd);
    };
    std::string problem;
    std::vector<std::uint8_t> tail;
    for (std::size_t i = 0; i < r.files.size() && problem.empty(); ++i) {
        const RecordFile& f = r.files[i];
        Found& x = found[i];
        x.path = prefix + f.name;
        if (f.name == first_name && first_fd >= 0) {
            x.fd = first_fd;
            x.own = true;
            x.missing = first_made;
        } else {
            MadeFile made;
            std::string not_opened;
            x.fd = open_for_append(x.path, false, made, not_opened);
            if (x.fd < 0) {
                if (errno != ENOENT) {
                    problem = x.path + " cannot be opened: " + not_opened;
                    break;
                }
                x.missing = true;
            }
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
        x.size = static_cast<std::uint64_t>(st.st_size);
        if (x.size < f.size) {
            problem = x.path + " holds " + bytes_text(x.size) + ", fewer than the " + std::to_string(f.size) +
                      " the record gives it before that append";
            break;
        }
        const std::uint64_t after = x.size - f.size;
        if (after > f.bytes.size()) {
            problem = x.path + " holds " + bytes_text(after) + " after byte " + std::to_string(f.size) +
                      ", more than the " + bytes_text(f.bytes.size()) +
                      " of that append: another program appended to it since";
            break;
        }
        tail.resize(static_cast<std::size_t>(after));
        if (!read_whole(x.fd, f.size, tail.data(), tail.size())) {
            problem = x.path + " cannot be read: " + std::strerror(errno);
            break;
        }
        if (!std::equal(tail.begin(), tail.end(), f.bytes.begin()))
            problem = x.path + " holds other bytes after byte " + std::to_string(f.size) +
                      " than those of that append: another program wrote to it since";
    }
    if (!problem.empty()) {
        close_all();
        return {RecordOutcome::Refused, "Cannot undo the unfinished append of " + r.what + " " + by_whom(r) +
                                            " recorded in " + rec + ": " + problem +
                                            "; nothing was cut and nothing appended. Now " + ways_out(rec, prefix, r)};
    }

    // Cut each file back, flushed before the record goes.
    std::string done;
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const RecordFile& f = r.files[i];
        Found& x = found[i];
        if (!done.empty()) done += ", ";
        if (x.missing) {
            done += x.path + " absent";
            continue;
        }
        if (x.size == f.size) {
            done += x.path + " " + bytes_text(f.size) + " (none of it written)";
            continue;
        }
        if (::ftruncate(x.fd, static_cast<off_t>(f.size)) != 0 || ::fsync(x.fd) != 0) {
            const int err = errno;
            close_all();
            return {RecordOutcome::Refused,
                    "Cannot undo the unfinished append of " + r.what + " " + by_whom(r) + " recorded in " + rec + ": " +
                        x.path + " cannot be cut from " + std::to_string(x.size) + " to " + bytes_text(f.size) + ": " +
                        std::strerror(err) + (done.empty() ? "" : "; cut so far: " + done.substr(0, done.size() - 2)) +
                        "; nothing appended. Now " + ways_out(rec, prefix, r)};
        }
        done += x.path + " cut from " + std::to_string(x.size) + " to " + bytes_text(f.size);
    }
    close_all();
    const std::string undid = "Undid the unfinished append of " + r.what + " by an earlier run: " + done;
    if (::unlink(rec.c_str()) != 0 && errno != ENOENT)
        return {RecordOutcome::Refused, undid + "; but its record " + rec + " cannot be removed: " +
                                            std::strerror(errno) + "; nothing appended. Remove it (rm " +
                                            shell_word(rec) + ")"};
    flush_folder(rec);
    return {RecordOutcome::Undone, undid};
}

RecordWrite make_record(const std::string& first, const AppendRecord& record, const std::function<void()>& written)
{
    const std::string tmp = record_temporary_path(first), rec = record_path(first);
    const auto not_made = [&](int err, bool made) {
        if (made) (void)::unlink(tmp.c_str());
        return RecordWrite{RecordMade::NotMade,
                           "The record of this append cannot be made in " + folder_of(first) + ": " +
                               std::strerror(err) +
                               "; the files are appended without it, so a kill while they are appended would leave "
                               "them unfinished and no later run would undo it"};
    };
    // A temporary left by a writer killed while it wrote it.
    (void)::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return not_made(errno, false);
    const std::vector<std::uint8_t> bytes = record_bytes(record);
    std::size_t put = 0;
    int err = 0;
    while (put < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        put += static_cast<std::size_t>(w);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (err != 0) return not_made(err, true);
    if (written) written();

    const auto appeared = [&] {
        (void)::unlink(tmp.c_str());
        return RecordWrite{RecordMade::Refused,
                           rec + " appeared while this run held the lock of " + first +
                               ": another program appends to these files without taking the lock"};
    };
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, rec.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EEXIST) return appeared();
        // A file system without the exclusive rename: a hard link does not replace either.
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return not_made(err, true);
        if (::link(tmp.c_str(), rec.c_str()) != 0) {
            err = errno;
            if (err == EEXIST) return appeared();
            return not_made(err, true);
        }
        (void)::unlink(tmp.c_str());
    }
    flush_folder(rec);
    return {};
}

std::string remove_record(const std::string& first)
{
    const std::string rec = record_path(first);
    if (::unlink(rec.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
    flush_folder(rec);
    return {};
}

}  // namespace hesk::bin
