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

// Why the file at the record's name (rec: fstat of it, parsed into record when why_bad is
// empty; else why_bad says why it is no record) is not the record of first: empty when
// it is. The file at first (first_stat, null when it is missing) and each file the
// record names that exists (in the folder of first) are held to the rule that whoever may
// write the record could have written them: a regular file with one link that every user
// may not write; its owner may write each file (user_may_write_end: what the name leads
// to, as the kernel would answer that user); where the record is
// group-writable, each file is writable by that same group. A file that is no record is
// held to the rule with first alone: a record of this history that is damaged is
// refused, not passed over. Then belongs, when given.
std::string foreign_record(const struct stat& rec, const AppendRecord& record, const std::string& why_bad,
                           const std::string& first, const struct stat* first_stat, const RecordBelongs& belongs);

// Looks for the record of an append whose first file is first and undoes it. locked: the
// caller holds the exclusive lock of first (open on first_fd, which this call uses for
// that file; first_made: the caller made the file just now, so it counts as missing).
// The temporaries of a record (their writers killed while they wrote them, before any
// append: the lock was theirs) are then removed, where their owner may write first (the
// kernel's answer for that user, user_may_write_end). A
// file at the record's name that is not this history's record (foreign_record) is left:
// Foreign, nothing cut. Before any cut the process must be able to remove the record
// (its folder writable and searchable, and where the folder is sticky, the record or the
// folder its effective user's, or the process root): else Refused, nothing cut. A
// record is undone only when every file it names is the file it was (the same
// inode, and device when the record was written on this host), holds at least its size
// before, and after that size a beginning (possibly all, possibly none) of the bytes the
// record gives for it; a file the record gives with size 0 that is missing counts as
// undone. Then every file is cut back to its size (and flushed), and the record removed
// (and its folder flushed). Anything else refuses: nothing is cut. Without the lock (a
// file system that refuses locks) a record refuses as well: its writer may be running.
// Where a file holds other bytes or more after its recorded size than the record's (a
// program appended since), the refusal tells for each file whether the record's entry
// after its size is whole, part or absent, and what follows it (entries); it offers
// "remove the record and keep the files" only where the entry is whole in every file.
RecordCheck settle_record(const std::string& first, int first_fd, bool first_made, bool locked,
                          const RecordBelongs& belongs = {}, const RecordEntries& entries = {});

// A look at the file at the record's name of first without the lock: None (no file
// there), Foreign (text as settle_record gives it), or Refused standing for a record to
// settle under the lock.
RecordCheck look_at_record(const std::string& first, const RecordBelongs& belongs);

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

// Writes the record of an append whose first file is first, mode 0644 whatever the
// umask, as a file without a name (O_TMPFILE) or under a temporary name of its own (made
// exclusively), flushes it, calls written (when set: the record written, not in place
// yet), then puts it in place without replacing any file (linkat of the unnamed file;
// renameat2 with RENAME_NOREPLACE, else a hard link and the removal of the temporary)
// and flushes the folder.
RecordWrite make_record(const std::string& first, const AppendRecord& record, const std::function<void()>& written);

// Removes the record of first and flushes its folder: empty, or why it is still there.
std::string remove_record(const std::string& first);

// The part of path up to and with its last '/' (empty for a name without one): a name in
// the same folder is this followed by the name.
std::string folder_prefix(const std::string& path);

// The folder of path as its name gives it ("." for a name without one).
std::string folder_of(const std::string& path);

}  // namespace hesk::bin
