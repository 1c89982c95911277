// Binary input and output.
// - Byte order: the host's order, byte reversal, loads and stores of big- and
//   little-endian values.
// - Big-endian fields at fixed offsets of a byte buffer (BeFields), sequential items of
//   a record's payload (BeCursor) and the building of such a payload (BeRecordBuilder).
// - Sequential records framed by a 4-byte big-endian length before and after the
//   payload (SeqRecordReader, SeqRecordWriter).
// - Fixed-length records of a file read by record number (DirectAccessReader).
// - Plain byte streams in host order (HostStreamWriter, HostStreamReader).
// - Files kept between runs read under a shared lock (HostStreamReader); their appends
//   are HeskAppend.hpp's.
// - The readers open the file a caller names as an input (HeskInputOpen.hpp): a FIFO, a
//   device or a folder at the name is refused at once, never waited on or read for ever.
// Writers of our own files write to a temporary name in the same directory and rename
// it to the final name on commit(); without commit() the temporary is removed, so a
// failed run leaves no half-written file. The directory is reached once, one component
// at a time under the link rule (open_folder_walked), or given by the caller as a
// descriptor; the temporary is made, removed and renamed through that descriptor, never
// by its whole name again, and is renamed only where its name still gives the file
// written (device and inode), so a file or link another process put in its place never
// takes the final name; just after the rename the final name is looked at again, and
// anything there but the file written or another regular file of the process's user (a
// link exchanged with the temporary's name as it was renamed) fails the commit or rename,
// left as it is. A writer of several files that belong
// together may instead finish() each, keeping it complete under its temporary name, and
// rename them all once every one is complete (FinishedFile); where one of them then fails
// its rename, those renamed before it are taken back (FinishedFile::take_back), each only
// where its name still gives the file written. The temporary name carries
// its writer (host, PID namespace and process id) and a random part, is made only where
// nothing is, and is recorded for the stop signals while it exists (HeskPartialFiles.hpp),
// so neither a signal nor a kill leaves it for good, nor a name planted in advance
// redirects it. These helpers do not throw (except
// BeFields, which throws std::out_of_range for a field beyond its buffer): they
// return false or a Status, and last_error() names the file and what went wrong.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskFileLock.hpp"
#include "common/HeskPartialFiles.hpp"

namespace hesk::bin {

// Bytes of an array of Size-byte elements with the given extents (counts read from a
// file), computed in 64 bits; false for a negative extent or a size that overflows.
inline bool array_bytes(std::uint64_t Size, std::initializer_list<std::int64_t> Extents, std::uint64_t& Bytes)
{
    std::uint64_t n = Size;
    for (const std::int64_t e : Extents) {
        if (e < 0 || __builtin_mul_overflow(n, static_cast<std::uint64_t>(e), &n)) return false;
    }
    Bytes = n;
    return true;
}
// Sum of two sizes; false when it overflows.
inline bool add_bytes(std::uint64_t a, std::uint64_t b, std::uint64_t& Sum) { return !__builtin_add_overflow(a, b, &Sum); }

constexpr bool host_is_little_endian() noexcept { return std::endian::native == std::endian::little; }

// A value that can be reordered: an arithmetic type of 1, 2, 4 or 8 bytes.
template <typename T>
concept Swappable = std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

namespace detail {
template <std::size_t N> struct UInt;
template <> struct UInt<1> { using type = std::uint8_t; };
template <> struct UInt<2> { using type = std::uint16_t; };
template <> struct UInt<4> { using type = std::uint32_t; };
template <> struct UInt<8> { using type = std::uint64_t; };
}  // namespace detail

// The value with the order of its bytes reversed (integers and reals alike).
template <Swappable T>
constexpr T byteswap(T v) noexcept
{
    using U = typename detail::UInt<sizeof(T)>::type;
    U u = std::bit_cast<U>(v);
    U r = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        r = static_cast<U>((r << 8) | (u & 0xFFu));
        u = static_cast<U>(u >> 8);
    }
    return std::bit_cast<T>(r);
}

// Complex values are reversed part by part; the parts stay in place.
template <Swappable T>
constexpr void byteswap_complex(T& re, T& im) noexcept
{
    re = byteswap(re);
    im = byteswap(im);
}

template <Swappable T>
T load_be(const std::uint8_t* p) noexcept
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return host_is_little_endian() ? byteswap(v) : v;
}

template <Swappable T>
T load_le(const std::uint8_t* p) noexcept
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return host_is_little_endian() ? v : byteswap(v);
}

template <Swappable T>
void store_be(std::uint8_t* p, T v) noexcept
{
    if (host_is_little_endian()) v = byteswap(v);
    std::memcpy(p, &v, sizeof(T));
}

template <Swappable T>
void store_le(std::uint8_t* p, T v) noexcept
{
    if (!host_is_little_endian()) v = byteswap(v);
    std::memcpy(p, &v, sizeof(T));
}

enum class Status { Ok, EndOfFile, Error };

// Big-endian fields at fixed byte offsets of a buffer the caller keeps alive.
class BeFields {
public:
    explicit BeFields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    // The field of type T at the offset; std::out_of_range when it does not lie wholly
    // inside the buffer.
    template <Swappable T>
    T at(std::size_t offset) const
    {
        check(offset, sizeof(T));
        return load_be<T>(bytes_.data() + offset);
    }

    // len bytes as stored (characters are never reordered).
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t len) const
    {
        check(offset, len);
        return bytes_.subspan(offset, len);
    }
    std::string text(std::size_t offset, std::size_t len) const
    {
        auto b = bytes(offset, len);
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }

private:
    void check(std::size_t offset, std::size_t len) const
    {
        if (offset > bytes_.size() || bytes_.size() - offset < len)
            throw std::out_of_range("field of " + std::to_string(len) + " bytes at offset " + std::to_string(offset) +
                                    " lies beyond the " + std::to_string(bytes_.size()) + " bytes held");
    }

    std::span<const std::uint8_t> bytes_;
};

// Items of one record's payload taken in order, big-endian. A take that asks for more
// bytes than are left fails and takes nothing.
class BeCursor {
public:
    explicit BeCursor(std::span<const std::uint8_t> payload) : p_(payload) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return p_.size() - pos_; }

    template <Swappable T>
    bool get(T& v)
    {
        if (remaining() < sizeof(T)) return false;
        v = load_be<T>(p_.data() + pos_);
        pos_ += sizeof(T);
        return true;
    }

    // The elements in index order.
    template <Swappable T>
    bool get_array(std::span<T> a)
    {
        if (remaining() / sizeof(T) < a.size()) return false;
        for (auto& x : a) {
            x = load_be<T>(p_.data() + pos_);
            pos_ += sizeof(T);
        }
        return true;
    }

    // len characters as stored (trailing blanks included).
    bool get_text(std::string& s, std::size_t len)
    {
        if (remaining() < len) return false;
        s.assign(reinterpret_cast<const char*>(p_.data() + pos_), len);
        pos_ += len;
        return true;
    }

private:
    std::span<const std::uint8_t> p_;
    std::size_t pos_ = 0;
};

// Builds a big-endian payload item by item.
class BeRecordBuilder {
public:
    template <Swappable T>
    BeRecordBuilder& put(T v)
    {
        const auto n = b_.size();
        b_.resize(n + sizeof(T));
        store_be<T>(b_.data() + n, v);
        return *this;
    }
    template <Swappable T>
    BeRecordBuilder& put_array(std::span<const T> a)
    {
        for (const T& x : a) put(x);
        return *this;
    }
    // The text in exactly len characters: cut, or padded with blanks on the right.
    BeRecordBuilder& put_text(std::string_view s, std::size_t len)
    {
        for (std::size_t i = 0; i < len; ++i) b_.push_back(static_cast<std::uint8_t>(i < s.size() ? s[i] : ' '));
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return b_; }
    void clear() { b_.clear(); }

private:
    std::vector<std::uint8_t> b_;
};

// Reads sequential records framed by 4-byte big-endian length markers:
// [N][N payload bytes][N]. The marker after the payload is compared with the one
// before it unless that check is switched off.
class SeqRecordReader {
public:
    SeqRecordReader() = default;
    ~SeqRecordReader();
    SeqRecordReader(const SeqRecordReader&) = delete;
    SeqRecordReader& operator=(const SeqRecordReader&) = delete;

    bool open(const std::string& path);
    void close();
    bool is_open() const { return f_ != nullptr; }
    const std::string& path() const { return path_; }

    void set_check_end_marker(bool check) { check_end_ = check; }

    // The next record's payload. EndOfFile when the file ends cleanly before a record;
    // Error for a truncated marker or payload, a negative length, a length beyond the
    // end of the file or (when checked) an end marker that differs from the length.
    Status read_record(std::vector<std::uint8_t>& payload);
    Status skip_record();

    // Number (1-based) of the record the next read takes.
    int next_record() const { return next_; }

    const std::string& last_error() const { return error_; }

private:
    Status frame(std::vector<std::uint8_t>* payload);

    std::FILE* f_ = nullptr;
    std::string path_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    int next_ = 1;
    bool check_end_ = true;
    std::string error_;
};

// A complete file still under its temporary name, waiting for the rename that gives it
// its final name in the same folder. Its temporary stays recorded for the stop signals
// until then; a file neither renamed nor kept is removed when the object ends.
class FinishedFile {
public:
    FinishedFile() = default;
    // The file written, written (fstat of the descriptor it was written through), under
    // the last part of temp_path in the folder of the descriptor folder (taken over), to
    // be renamed to the last part of final_path there. The names as the messages give them.
    FinishedFile(OwnedFd folder, std::string temp_path, std::string final_path, const struct stat& written);
    ~FinishedFile() { discard(); }
    FinishedFile(FinishedFile&& other) noexcept;
    FinishedFile& operator=(FinishedFile&& other) noexcept;
    FinishedFile(const FinishedFile&) = delete;
    FinishedFile& operator=(const FinishedFile&) = delete;

    const std::string& temp_path() const { return temp_; }
    const std::string& final_path() const { return final_; }
    bool pending() const { return !temp_.empty(); }
    // The descriptor of the file's folder (-1 for none), kept after the rename: the caller
    // removes an earlier file under the final name through it before the rename, and
    // take_back removes the file written through it when a set cannot be completed.
    int folder() const { return folder_.get(); }
    // Give the file its final name, replacing a file of that name, where the temporary's
    // name still gives the file written (device and inode, looked at through the folder's
    // descriptor without following a link). False, error naming the files, when the rename
    // fails (the temporary removed) or the temporary's name gives something else: what
    // another process put there is left as it is and the final name is not touched. Also
    // false, error saying the final name was taken by something else, when just after the
    // rename the final name gives neither the file written nor another regular file of
    // the process's user (another run of the same user writing the name): what stands
    // there is left as it is, and the temporary's name is removed only where it gives the
    // file written.
    bool rename(std::string& error);
    // Remove the temporary (where its name still gives the file written).
    void discard() noexcept;
    // Whether the temporary's name still gives the file written, as rename asks just
    // before it renames; false with error naming it when not.
    bool still_written(std::string& error) const;
    // Take back the rename of a file renamed by rename(), when the files it belongs with
    // cannot all take their names. The final name is removed only where it still gives the
    // file written: another process (another run writing the same name) may have put its
    // own file there since. So that the name cannot change between the look and the
    // removal, it is first moved aside, by a rename that replaces nothing, to a fresh name
    // of this process in the same folder (partial::temporary_name with the tag "aside-" and
    // a random part: a form the removal of orphaned temporaries passes over, so another
    // run's file left there is never taken for a dead writer's temporary); what the fresh
    // name gives, not followed if a link, is then removed where it is the file written, and
    // anything else is put back under the final name by a rename that replaces nothing, or
    // left under the fresh name where the final name was taken again meanwhile. On a file
    // system without the rename that replaces nothing, the final name is removed where,
    // looked at through the folder's descriptor just before, it gives the file written.
    // True when nothing is left to tell: the file written removed, or nothing at the name,
    // or the file never renamed. False otherwise, left naming what is left where and what it
    // is ("<final> is left as it is: another file than this run's stands there (a regular
    // file of daemon (uid 1))"; "<final> is left under <fresh name>: ...").
    bool take_back(std::string& left);

private:
    OwnedFd folder_;
    std::string temp_, final_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool renamed_ = false;  // renamed to its final name by rename(), not yet taken back
    partial::Recorded recorded_;
};

// Creates, exclusively and never through a link, the temporary file of final_path for
// this process under a name with a random part (partial::create_under_temporary_name) in
// the folder of the descriptor folder (the last part of the name there), recorded in
// recorded for the stop signals from before it exists (removed through folder, which must
// stay open while it is recorded); a name found taken is tried again with another random
// part. Its descriptor (read and write), its name in temp; -1 when none can be made,
// error naming both files (temp empty, nothing recorded). random, when given, takes the
// place of the system's random source.
int create_temporary(int folder, const std::string& final_path, std::string& temp, partial::Recorded& recorded,
                     std::string& error, const partial::RandomSource& random = {});

// A test's hook, called by every rename of a written file (commit, FinishedFile::rename)
// just after the temporary's name is found to give the file written and just before the
// rename, with the folder's descriptor and the last parts of the temporary's name and of
// the final name: tests put something else at the temporary's name there, as another
// process watching the folder could. Null (the default) calls nothing; no function in a run.
using RenameHook = void (*)(int folder, const char* temp, const char* final_name);
void set_rename_hook(RenameHook hook);

// The folder part of path ("" for a name without one, "/" for a name in the root), reached
// under the link rule (open_folder_walked). 0, or the errno value, error then naming the
// folder and why.
int open_folder_of(const std::string& path, OwnedFd& folder, std::string& error);

namespace detail {
// Output through a temporary file in the final file's directory, renamed on commit.
class TempOutput {
public:
    ~TempOutput();
    // With folder (a descriptor the caller keeps), the file is made there, under the last
    // part of final_path; without (-1), in the folder of final_path (open_folder_of).
    bool open(const std::string& final_path, std::string& error, int folder = -1);
    bool write(const void* data, std::size_t n, std::string& error);
    bool commit(std::string& error);
    // Flush and close, leaving the complete file under its temporary name in done.
    bool finish(FinishedFile& done, std::string& error);
    void discard();
    bool is_open() const { return fd_ >= 0; }
    const std::string& temp_path() const { return temp_; }

private:
    bool flush(std::string& error);
    // Writes what is buffered and closes the file, still under its temporary name; false
    // with ERROR set when either fails.
    bool close_written(std::string& error);

    OwnedFd folder_;  // where the temporary is made, removed and renamed
    int fd_ = -1;
    struct stat written_ {};  // the temporary as made (device and inode)
    std::string final_, temp_;
    std::vector<std::uint8_t> buf_;
    partial::Recorded recorded_;  // the temporary, while it exists
};
}  // namespace detail

// Writes sequential records with the framing SeqRecordReader reads.
class SeqRecordWriter {
public:
    SeqRecordWriter() = default;
    SeqRecordWriter(const SeqRecordWriter&) = delete;
    SeqRecordWriter& operator=(const SeqRecordWriter&) = delete;

    bool open(const std::string& path);
    bool write_record(std::span<const std::uint8_t> payload);
    // Finish the file: flush, close and rename to the final name. After a failed write
    // commit() fails too and the temporary is removed.
    bool commit();
    // Give the file up: the temporary is removed (also done by the destructor).
    void discard();

    bool is_open() const { return out_.is_open(); }
    int records_written() const { return count_; }
    const std::string& last_error() const { return error_; }

private:
    detail::TempOutput out_;
    std::string path_;
    int count_ = 0;
    bool failed_ = false;
    std::string error_;
};

// Reads fixed-length records (no markers) by record number: record r (1-based)
// occupies bytes (r - 1) x L to r x L - 1.
class DirectAccessReader {
public:
    DirectAccessReader(const std::string& path, std::size_t record_length);
    ~DirectAccessReader();
    DirectAccessReader(const DirectAccessReader&) = delete;
    DirectAccessReader& operator=(const DirectAccessReader&) = delete;

    bool is_open() const { return f_ != nullptr; }
    // Fill out (at most one record long) from the start of record recno. Fails for a
    // record number below 1, a buffer longer than a record, or a file too short to hold
    // the bytes asked for.
    bool read_record(std::int64_t recno, std::span<std::uint8_t> out);
    std::uint64_t file_size() const { return size_; }
    const std::string& last_error() const { return error_; }

private:
    std::FILE* f_ = nullptr;
    std::string path_;
    std::size_t reclen_;
    std::uint64_t size_ = 0;
    std::string error_;
};

// Writes a plain byte stream in host order under a temporary name, which replaces the
// final file on commit().
class HostStreamWriter {
public:
    HostStreamWriter() = default;
    ~HostStreamWriter();
    HostStreamWriter(const HostStreamWriter&) = delete;
    HostStreamWriter& operator=(const HostStreamWriter&) = delete;

    // The file path, made in folder when given (a descriptor of the folder the caller
    // reached, under the last part of path; the caller keeps it), else in path's folder.
    bool open(const std::string& path, int folder = -1);
    bool is_open() const { return out_.is_open(); }
    const std::string& path() const { return path_; }

    template <typename T>
    bool write(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return write_bytes(&v, sizeof(T));
    }
    template <typename T>
    bool write_array(std::span<T> a)
    {
        static_assert(std::is_trivially_copyable_v<std::remove_const_t<T>>);
        return write_bytes(a.data(), a.size_bytes());
    }
    bool write_bytes(const void* data, std::size_t n);

    // Rename to the final name. False (the temporary removed) after any failure.
    bool commit();
    // Flush and close, leaving the complete file under its temporary name in done for a
    // later rename. False (the temporary removed) after any failure.
    bool finish(FinishedFile& done);
    // Give up: the temporary is removed (also done by the destructor).
    void discard();

    std::uint64_t bytes_written() const { return written_; }
    const std::string& last_error() const { return error_; }

private:
    std::string path_;
    detail::TempOutput out_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    std::string error_;
};

// Reads a plain byte stream in host order with checked reads.
class HostStreamReader {
public:
    HostStreamReader() = default;
    ~HostStreamReader();
    HostStreamReader(const HostStreamReader&) = delete;
    HostStreamReader& operator=(const HostStreamReader&) = delete;

    // ReadLock::None: the name opened as it stands (a file the job names, read as the
    // user's own input), as an input (HeskInputOpen.hpp): without waiting, and only a
    // regular file, a FIFO, a device or a folder refused at once ("Cannot open <path>:
    // it is a FIFO").
    // ReadLock::Shared: a file kept between runs, in a folder other users may write (a
    // history). It is opened through open_for_read (HeskAppendOpen.hpp: never waited on,
    // a regular file, a link or a file of another user refused under its rule, why then
    // in last_error()) and, once open, locked for reading (an open-file-description lock
    // of the whole file, shared with other readers) until close(); the open waits while a
    // writer holds its exclusive lock (append_as_one), and the path must still name the
    // locked file, else it is opened again. The size is taken once the lock is held. A
    // file system that refuses the lock: the file is read without it, lock_warning() names
    // the file. lock_call, when given, takes the place of the lock request (as
    // AppendHooks::lock); a wait for the lock is told to note (lock_whole_file). False when
    // the file cannot be opened; missing() tells that it does not exist (or no longer
    // does, once the lock was granted).
    enum class ReadLock { None, Shared };
    bool open(const std::string& path, ReadLock lock = ReadLock::None, const LockCall& lock_call = {},
              const LockNote& note = {});
    // Reads the file open on fd, which the reader takes over (closed with it; also when
    // this fails), named path in the messages: a file a caller opened under a rule of its
    // own (open_for_read and a check of its owner, say). False when it cannot be sized.
    bool open_descriptor(int fd, const std::string& path);
    void close();
    bool is_open() const { return f_ != nullptr; }
    bool missing() const { return missing_; }
    const std::string& lock_warning() const { return lock_warning_; }
    const std::string& path() const { return path_; }
    // The descriptor of the open file (-1 when none), for questions about the very file
    // being read (its owner, say) that a second look-up by name could answer for another.
    int descriptor() const;

    template <typename T>
    bool read(T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return read_bytes(&v, sizeof(T));
    }
    template <typename T>
    bool read_array(std::span<T> a)
    {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_const_v<T>);
        return read_bytes(a.data(), a.size_bytes());
    }
    // Reads exactly n bytes, or nothing (the position stays) when fewer are left.
    bool read_bytes(void* data, std::size_t n);
    bool seek(std::uint64_t offset);

    std::uint64_t size() const { return size_; }
    std::uint64_t position() const { return pos_; }
    std::uint64_t remaining() const { return size_ - pos_; }
    bool at_end() const { return pos_ >= size_; }
    const std::string& last_error() const { return error_; }

private:
    // Closes what is open and starts afresh on path.
    void start(const std::string& path);
    // Takes the size of the file open; false, closed, with the message, when it cannot.
    bool take_size();

    std::FILE* f_ = nullptr;
    std::string path_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    bool missing_ = false;
    std::string lock_warning_;
    std::string error_;
};

}  // namespace hesk::bin
