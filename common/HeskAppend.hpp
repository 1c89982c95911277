// Files kept between runs that grow at their end, several of which belong together (a
// history and its companions): append_as_one adds one block to each of them, all or
// none, under a lock of the first that every appender takes. HostStreamReader
// (HeskBinaryIO.hpp) reads such a file under a shared lock of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/HeskAppendRecord.hpp"
#include "common/HeskFileLock.hpp"

namespace hesk::bin {

// One file's share of an append: bytes added at the end of path.
struct AppendPart {
    std::string path;
    std::span<const std::uint8_t> bytes;
};

// Calls append_as_one makes at its steps, each optional.
struct AppendHooks {
    // Once every file is open, locked and sized, before anything is written: called for
    // each part whose file is open, with its descriptor (open for reading and appending)
    // and its size. A text refuses the append: nothing is written to any file, the status
    // is Refused and the text opens the error; empty lets it go on. The caller checks
    // there, under the lock, that each file ends where a whole entry of its own ends.
    std::function<std::string(std::size_t part, int fd, std::uint64_t size)> check;
    // Once every file is open, locked, sized and checked, just before the first write: the caller
    // may hold its stop signals there, so that a run waiting for the lock can still be
    // stopped while one that has begun writing finishes.
    std::function<void()> writing;
    // After the bytes of part i went in whole, the lock still held.
    std::function<void(std::size_t part)> written;
    // After a failure, just before the file of part i, made by this call and cut back to
    // empty, is removed; the lock still held. Tests hold the call there.
    std::function<void(std::size_t part)> removing;
    // In place of the lock requests, fcntl(fd, F_OFD_SETLK or F_OFD_SETLKW) of the whole
    // file (HeskFileLock.hpp): 0, or -1 with errno set. Tests make a file system refuse
    // locks with it.
    LockCall lock;
    // Where the lines about a wait for the first file's lock go (lock_whole_file).
    LockNote lock_note;
    // Whether a record found names only files of this append with one whole entry each
    // (settle_record); none: any file of the folder.
    RecordBelongs record_belongs;
    // What follows a record's entry in a file, for the ways out of a refusal (settle_record).
    RecordEntries record_entries;
    // The steps of an append that keeps a record (AppendRecordUse), for tests that kill
    // the process there: the record written under its temporary name and flushed, not yet
    // in place; the record in place, before the first write; file i flushed; the record
    // removed once every file is flushed, before the call returns.
    std::function<void()> record_written;
    std::function<void()> recorded;
    std::function<void(std::size_t part)> flushed;
    std::function<void()> unrecorded;
};

// Whether an append keeps a rollback record (HeskAppendRecord.hpp) and what it appends,
// for the messages ("image 1976-01-11 12:00:00").
struct AppendRecordUse {
    bool keep = false;
    std::string what;
};

enum class AppendLock { FirstFile, None };

// RecordLeft: every file holds its bytes, but the record could not be removed (error says
// why and that what was appended is in every file): the next append undoes them unless
// the record is removed.
enum class AppendStatus { Appended, NotOpened, Refused, NotWritten, RecordLeft };

struct AppendResult {
    AppendStatus status = AppendStatus::Appended;
    std::size_t part = 0;      // the part that failed (NotOpened, Refused, NotWritten)
    int error_number = 0;      // errno of that failure; 0 for a write cut short
    bool as_they_were = true;  // every file holds what it held before (absent again if it was)
    std::string warning;       // the lock the file system refused, naming the file; else empty
    std::string record_warning;  // the record that could not be made, naming the folder; else empty
    std::string undone;        // what was undone of an earlier append left unfinished; else empty
    std::string foreign;       // the file at the record's name that is not this append's
                               // record (settle_record, Foreign): the append went on
                               // without a record (record_warning says so); else empty
    std::string temporaries;   // temporaries of dead writers' records left in place; else empty
    std::string error;         // the failure (file and reason) and what each file holds now
};

// Appends each part's bytes to the end of its file (created when missing) as one unit:
// every file gets its bytes, or none keeps any.
// - A missing file is made exclusively, so the call knows which files it made. A name
//   that is a symbolic link to a missing file (one set up to live elsewhere before its
//   first append) gets the file made where the link leads (a relative link read from its
//   own directory, a chain of links followed to its end), and the link stays. A link in
//   a sticky folder that every user may write is followed only where the effective user
//   or the folder's owner owns it, in another folder other users may write only where
//   the effective user or root owns it or its owner may write where its chain ends (the
//   link rule, HeskAppendOpen.hpp): else NotOpened, EACCES, and the error names the link.
// - Lock (AppendLock::FirstFile): the first part's file is opened and locked exclusively
//   (an open-file-description lock of the whole file, held by that descriptor alone, so
//   closing another descriptor of the file does not release it); the call waits while
//   another process holds it. Once it is held, the entry the walk found it at (looked at
//   through the descriptor of that folder) must still give the locked file: a process
//   that created the file and then failed removes it again while it holds the
//   lock, so a waiter finds it gone (or made anew) and opens it again. A file system that
//   refuses such locks (ENOLCK, EINVAL, EOPNOTSUPP): warning says so, naming the file, and
//   the append goes on without the lock. The first part may hold no bytes: its file is
//   then only locked (and not created when missing: no lock is taken).
// - The other files are opened after the lock is held (a companion that cannot be opened
//   fails before anything is written), and each file's size is noted. Every file is
//   opened for reading as well, so that hooks.check can read it: a file that may be
//   written but not read cannot be opened ("Cannot open <path> for reading and
//   appending: <reason>", followed by " (its owner is <user>)" where the reason is the
//   system's error alone and the name gives a file or folder). Then hooks.check, for
//   each file open.
// - hooks.writing, then each part's bytes with one write(2), in order: a write that fails
//   or is cut short is a failure; the rest of a short write is not written. Then each file
//   written is flushed to the disk (fsync), a failure there counting as a failed write.
//   SIGXFSZ is ignored from the first write (the record's, below, when there is one)
//   until the flushes are done (its disposition put back then), so that a write past the
//   file size limit fails (EFBIG, or cut short) like one to a full disk instead of ending
//   the process between two appends.
// - On a failure each file written to is cut back to its noted size (ftruncate) while the
//   lock is still held, but only where it holds exactly its noted size plus what this
//   call wrote: a writer that takes no lock may have appended meanwhile. A file not cut
//   back stays as it is, and error names it and the byte at which this call's bytes
//   begin in it. Then each file this call made and that is empty again is removed (the
//   file made where a link leads, not the link; error then calls the name "a link to a
//   missing file"), the first file last, just before its descriptor is closed: until
//   then its lock keeps every other appender waiting, where once it is gone another
//   would make a first file of its own and append to companions still being removed.
// - The first file's descriptor is closed last: that releases the lock.
// The stop signals of a process are the caller's: a kill while the writes are under way
// can leave part of the bytes in the files, or whole blocks in some files and not in the
// others. With record.keep (and AppendLock::FirstFile) the call keeps a rollback record
// against that (HeskAppendRecord.hpp). The folder of the first file's name is then walked
// once (open_record_folder), and the first file, the parts in that folder and the record
// are all reached through its descriptor:
// - once the first file is locked (and before it is sized), it looks for the record of
//   an earlier append to it (settle_record): a record found means that its writer died
//   before it finished, and the files are cut back (undone tells how), or, where that is
//   not safe, nothing is appended (status Refused, error says why and what the user may
//   do). A file system that refuses the lock refuses any record found: its writer may be
//   running. A file at the record's name that its owner could not have written as a
//   record of these files, or that names other files or other bytes than one whole entry
//   of each (hooks.record_belongs), is foreign: nothing is cut, foreign names it and the
//   append goes on without a record (its name is taken). A file that a trusted writer
//   left there and that is not a record refuses;
// - when two or more parts hold bytes, after hooks.writing and before the first write,
//   it writes the record (make_record): the files' names (each must lie in the first
//   file's folder), inodes, devices, sizes and bytes. A record that cannot be made
//   (record_warning names the folder and why) lets the append go on without it;
// - once every file is written and flushed, it removes the record (and flushes the
//   folder). After a failure it removes it once every file is cut back to its size;
//   where one is not, the record stays and the next append refuses to go on.
// Statuses only, no exceptions.
AppendResult append_as_one(std::span<const AppendPart> parts, AppendLock lock = AppendLock::FirstFile,
                           const AppendHooks& hooks = {}, const AppendRecordUse& record = {});

// At the start of a process that will read first (the first file of appends that keep a
// record) and later append to it: its folder walked once (open_record_folder; one that
// cannot be walked holds nothing to undo: None), when a file is at the record's name and
// is not foreign (look_at_record), opens first (not made when it is missing: the append makes it and
// looks again), takes its exclusive lock, waiting while another process holds it, and
// settles the record under it (settle_record); then lets the lock go. A foreign file
// takes no lock (Foreign, text naming it). warning: the file system refused the lock.
struct UndoResult {
    RecordOutcome outcome = RecordOutcome::None;
    std::string text;     // Undone: what was cut; Refused: why nothing was, and what the user
                          // may do; Foreign: the file and why it is not the record
    std::string warning;  // the lock the file system refused, naming the file; else empty
    std::string temporaries;  // temporaries of dead writers' records left in place; else empty
};
UndoResult undo_unfinished_append(const std::string& first, const AppendHooks& hooks = {});

}  // namespace hesk::bin
