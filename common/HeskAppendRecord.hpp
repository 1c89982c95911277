// The rollback record of an append to several files (append_as_one, HeskAppend.hpp): the
// files' sizes before the append and the bytes it adds, written next to the first file
// ("<first>.appending") before the first write and removed once every file holds its
// bytes and has been flushed. A record found by a process that holds the first file's
// lock was left by a writer that died part way (the lock was its): the files are cut back
// to where they were, as a database does with its rollback journal.
//
// Layout: a text line for each field and the raw bytes of each text and block, which
// a count announces (so a name or block may hold any byte), every part ending with a
// newline:
//   HESK-APPEND-RECORD 1
//   host <n>            then the n bytes of the writer's host name
//   what <n>            then the n bytes of what was appended ("image 1976-01-11 12:00:00")
//   files <k>           1 to kMaxRecordFiles, then k times:
//   file <n> <device> <inode> <size> <count>
//                       then the n bytes of the file's name (in the record's folder) and
//                       the count bytes appended to it; size is its size before
//   end
// Numbers are decimal without a sign. Nothing follows the end line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace hesk::bin {

// The record of an append whose first file is first, and the temporary name it is
// written under before it is put in place.
std::string record_path(const std::string& first);
std::string record_temporary_path(const std::string& first);

// Limits of a record, beyond which a file is not one: files, bytes of a name, of the
// host name, of what was appended, and of the whole record.
inline constexpr std::size_t kMaxRecordFiles = 64;
inline constexpr std::size_t kMaxRecordName = 255;
inline constexpr std::size_t kMaxRecordText = 1024;
inline constexpr std::size_t kMaxRecordBytes = 16u << 20;

// One file of a record.
struct RecordFile {
    std::string name;                 // in the folder of the record, no '/'
    std::uint64_t device = 0;         // of the file, on the writer's host
    std::uint64_t inode = 0;
    std::uint64_t size = 0;           // before the append
    std::vector<std::uint8_t> bytes;  // appended to it
};

struct AppendRecord {
    std::string host;  // the writer's host name
    std::string what;  // what was appended, for the messages
    std::vector<RecordFile> files;
};

// The host name of this machine as a record stores it ("" when it cannot be had).
std::string record_host();

// The bytes of a record.
std::vector<std::uint8_t> record_bytes(const AppendRecord& record);

// The record held in bytes: empty, or why they are not one.
std::string parse_record(std::span<const std::uint8_t> bytes, AppendRecord& record);

// What a look for the record of first found and did.
enum class RecordOutcome {
    None,     // no record (a temporary one may have been removed)
    Undone,   // its writer's bytes cut away and the record removed: text says what was cut
    Refused,  // left as it is, nothing cut: text says why and what the user may do
};
struct RecordCheck {
    RecordOutcome outcome = RecordOutcome::None;
    std::string text;
};

// Looks for the record of an append whose first file is first and undoes it. locked: the
// caller holds the exclusive lock of first (open on first_fd, which this call uses for
// that file; first_made: the caller made the file just now, so it counts as missing).
// A temporary record (its writer killed while it wrote it, before any append) is then
// removed. A record is undone only when every file it names is the file it was (the same
// inode, and device when the record was written on this host), holds at least its size
// before, and after that size a beginning (possibly all, possibly none) of the bytes the
// record gives for it; a file the record gives with size 0 that is missing counts as
// undone. Then every file is cut back to its size (and flushed), and the record removed
// (and its folder flushed). Anything else refuses: nothing is cut. Without the lock (a
// file system that refuses locks) a record refuses as well: its writer may be running.
RecordCheck settle_record(const std::string& first, int first_fd, bool first_made, bool locked);

// How the making of a record went.
enum class RecordMade {
    Made,     // in place, its folder flushed
    NotMade,  // it could not be made (a folder the process may not write, a full disk):
              // text says why, naming the folder; the append may go on without it
    Refused,  // a file took its name meanwhile (another process appending without the
              // lock): text says so; nothing may be appended
};
struct RecordWrite {
    RecordMade made = RecordMade::Made;
    std::string text;
};

// Writes the record of an append whose first file is first under its temporary name,
// flushes it, calls written (when set: the temporary written, not in place yet), then
// puts it in place without replacing any file (renameat2 with RENAME_NOREPLACE, else a
// hard link and the removal of the temporary) and flushes the folder.
RecordWrite make_record(const std::string& first, const AppendRecord& record, const std::function<void()>& written);

// Removes the record of first and flushes its folder: empty, or why it is still there.
std::string remove_record(const std::string& first);

// The part of path up to and with its last '/' (empty for a name without one): a name in
// the same folder is this followed by the name.
std::string folder_prefix(const std::string& path);

// The folder of path as its name gives it ("." for a name without one).
std::string folder_of(const std::string& path);

}  // namespace hesk::bin
