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

#include <sys/stat.h>
#include <sys/types.h>

#include "common/HeskAppendOpen.hpp"

namespace hesk::bin {

// The record of an append whose first file is first, and the fixed temporary name an
// earlier build wrote it under before it put it in place. This build writes it as a file
// without a name (O_TMPFILE) that is linked in place, or, where the file system makes
// no such file, under record_temporary_path followed by ".<host>.<PID namespace>.<pid>.
// <random part>", made exclusively.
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

// Whether the record (its bytes parsed) names only files of the append it guards, under
// the names that append gives them, each with one whole entry of that file for what the
// record says was appended: empty when it does, else why not. The caller knows the
// files' layouts; without one, any file of the folder may be named.
using RecordBelongs = std::function<std::string(const AppendRecord& record)>;

// What bytes of the file named name (in the folder) hold from where the record's entry
// would begin or ends, for the ways out of a refusal: the images of the whole entries at
// their front ("the entries of image 1976-01-11 12:00:00 and ..."), and what holds no
// whole entry; whole the bytes of those entries. Without one, their byte count.
using RecordEntries =
    std::function<std::string(const std::string& name, std::span<const std::uint8_t> bytes, std::size_t& whole)>;

// What a look for the record of first found and did.
enum class RecordOutcome {
    None,     // no record (temporaries of dead writers may have been removed)
    Undone,   // its writer's bytes cut away and the record removed: text says what was cut
    Refused,  // left as it is, nothing cut: text says why and what the user may do
    Foreign,  // a file at the record's name that is not this history's record: left as
              // it is, nothing cut; text names it, its owner and why
};
struct RecordCheck {
    RecordOutcome outcome = RecordOutcome::None;
    std::string text;
    std::string warning;  // temporaries of a record left in place because they are not
                          // trusted, naming them; else empty
};

// Where the record of an append whose first file is first lies, and every name of it
// with it (the record, its temporaries, the files it names): the folder part of first's
// name, walked once under the link rule (open_folder_walked) and then used through its
// descriptor alone, so that a folder exchanged on the way meanwhile changes nothing of
// which folder the record is read, made, undone or removed in.
struct RecordFolder {
    OwnedFd fd;          // the folder (O_PATH|O_DIRECTORY)
    std::string first;   // first as the caller named it, for the messages
    std::string last;    // first's name in the folder
};

// Walks the folder of first (open_folder_walked): 0, or the errno value, why then saying
// what failed ("the link <name> is not followed: ..." for a link the rule refuses).
int open_record_folder(const std::string& first, RecordFolder& folder, std::string& why);

// Looks for the record of an append whose first file is folder.first and undoes it.
// locked: the caller holds the exclusive lock of first (open on first_fd, which this call
// uses for that file, first_at where the walk found it; first_made: the caller made the
// file just now, so it counts as missing). The temporaries of a record (their writers
// killed while they wrote them, before any append: the lock was theirs) are then removed,
// where their owner may write first (the kernel's answer for that user, asked of first_fd).
// A file at the record's name that is not this history's record is left: Foreign, nothing
// cut. It is not where it is a link, not a regular file with one link, or every user may
// write it, or where whoever may write it could not have written the files it names: its
// owner must be able to write each of them (the kernel's answer for that user), and where
// the record is group-writable, each is writable by that same group; a file that is no
// record is held to that with first alone (a record of this history that is damaged is
// refused, not passed over). Each file the record names is reached once, through the
// record's folder under the link rule (open_for_append_in), judged on the descriptor
// opened, and cut through that same descriptor. Then belongs, when given. Before any cut
// the process must be able to remove the record (its folder writable and searchable, and
// where the folder is sticky, the record or the folder its effective user's, or the
// process root): else Refused, nothing cut. A record is undone only when every file it
// names is the file it was (the same inode, and device when the record was written on
// this host), holds at least its size before, and after that size a beginning (possibly
// all, possibly none) of the bytes the record gives for it; a file the record gives with
// size 0 that is missing counts as undone. Then every file is cut back to its size (and
// flushed), and the record removed (and its folder flushed). Anything else refuses:
// nothing is cut. Without the lock (a file system that refuses locks) a record refuses
// as well: its writer may be running. Where a file holds other bytes or more after its
// recorded size than the record's (a program appended since), the refusal tells for each
// file whether the record's entry after its size is whole, part or absent, and what
// follows it (entries); it offers "remove the record and keep the files" only where the
// entry is whole in every file.
RecordCheck settle_record(const RecordFolder& folder, int first_fd, const FoundAt* first_at, bool first_made,
                          bool locked, const RecordBelongs& belongs = {}, const RecordEntries& entries = {});

// A look at the file at the record's name of folder.first without the lock: None (no file
// there), Foreign (text as settle_record gives it; the files it names reached under the
// link rule, reach_entry, and judged on those descriptors), or Refused standing for a
// record to settle under the lock.
RecordCheck look_at_record(const RecordFolder& folder, const RecordBelongs& belongs);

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

// Writes the record of an append whose first file is folder.first in that folder, mode
// 0644 whatever the umask, as a file without a name (O_TMPFILE) or under a temporary name
// of its own (made exclusively), flushes it, calls written (when set: the record written,
// not in place yet), then puts it in place without replacing any file (linkat of the
// unnamed file; renameat2 with RENAME_NOREPLACE, else a hard link and the removal of the
// temporary) and flushes the folder; every name through the folder's descriptor.
RecordWrite make_record(const RecordFolder& folder, const AppendRecord& record, const std::function<void()>& written);

// Removes the record of folder.first from that folder and flushes it: empty, or why it is
// still there.
std::string remove_record(const RecordFolder& folder);

// The part of path up to and with its last '/' (empty for a name without one): a name in
// the same folder is this followed by the name.
std::string folder_prefix(const std::string& path);

// Whether path names a file in the folder of first, as a record names its files: the same
// folder part (folder_prefix) and no further '/'.
bool in_folder_of(const std::string& path, const std::string& first);

// The folder of path as its name gives it ("." for a name without one).
std::string folder_of(const std::string& path);

}  // namespace hesk::bin
