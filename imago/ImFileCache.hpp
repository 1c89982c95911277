// File cache and file I/O by name and position.
//
// The cache keeps the open descriptors of at most 15 files, keyed by the name exactly
// as the caller wrote it (two names of one file are two entries), oldest first; the
// 16th name closes the oldest. A hit does not renew an entry. Every descriptor is
// close-on-exec. A name is opened read-write, created when missing, or read-only when
// writing is refused; a name that resolved but could not be opened stays cached with
// descriptor -1.
//
// Reads past the end of a file deliver the missing-value byte 0x80 (result -1); writes
// beyond the end first fill the gap with 0x80, up to a file of 2^31 - 1 bytes: a write
// whose fill would make the file larger (a damaged offset: a word offset of 2^31 - 1 is
// an 8 GiB fill) writes nothing, gives -4 and an error line naming the file. A flush
// (`lwmop`, `M0cacheflush`) closes every entry; eviction closes one. Both remove a
// file only when the cache created it, it is still empty and its path still names it
// (another process may have renamed a complete file onto the path since), so reading a
// name that did not exist leaves nothing behind while a file that was empty before the
// run, or one put in its place, is kept.
//
// Names of the by-reference routines are blank-padded fields (trailing blanks
// dropped).
//
// Where files are found. A session's own files (is_session_file: the special files the
// start-up makes, the frame sizes "ALLOC.WWW" and the frames' files "Frame<k>.<p>") live
// only in the session directory and are reached only through its descriptor
// (session_folder), never through IMPATH or the redirect table, never through a link,
// and only where they are regular files of the effective user: a file of that name
// elsewhere along IMPATH is neither read nor written. A session without a directory has
// none of them: opening one fails (-1, nothing cached), and nothing of the session is
// written anywhere else. Every other name is found by ImFileNames::Impathname and opened
// without blocking (a FIFO or a device planted at the name cannot stall the process;
// the descriptor blocks again once open). In a folder other users may write (writable
// by its group or everyone, or another user's) such a file is opened read-only where the
// name is a link the kernel's rule for sticky folders does not trust, a file with more
// than one link there, or it reaches a file of another user: it is read as it is, and a
// write to it fails with -4 and one error line saying why.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ImFileCache {

inline constexpr std::int32_t kMaxEntries = 15;
inline constexpr unsigned char kMissingByte = 0x80;

// The session's own files by their fixed names (the frames' files are the others). The
// session's lock file is not among them: the runtime never reaches it by name, since
// closing any descriptor of it would drop the supervisor's lock in that process.
inline constexpr std::array<std::string_view, 7> kSessionFiles = {
    "BASICVV1", "FRAMED", "FRAMENH.001", "TERMCHAR.001", "GRAPHICS.KEY", "STRTABLE", "ALLOC.WWW"};

// Whether name is a session's own file (above).
bool is_session_file(std::string_view name);

// The session directory's descriptor: the one the start-up made (ImProcess's start-up
// state), or, in a process that joined the session, the last IMPATH directory where it
// is named after the session id and is a real folder of the effective user that others
// cannot enter (opened once); -1 when there is none.
int session_folder();

std::int32_t M0cacheopen(std::string_view name);
std::int32_t m0cacheopen_(std::string_view name);
void M0cacheflush();
void lwmop();

// Takes over FD, a file the caller made and writes through the cache (a writer's
// temporary, made exclusively), as the entry of NAME: every access by that name goes
// through this descriptor, never through a look-up or an open of the name, so a link or
// file another process puts at the name later is never reached. The entry is kept across
// evictions and flushes (it does not count among the 15) until Imclose or Imremove;
// Imtruncate empties it through the descriptor. An entry NAME had is closed first. 0; -1
// for no name or no descriptor (FD then closed).
std::int32_t Imadopt(std::string_view name, int fd);

std::int32_t Imremove(std::string_view name);
// Closes the entry of NAME, as eviction does, and leaves the file: a writer that will
// rename the file closes it first, so that no later use of the name reaches the renamed
// file through a descriptor kept here. 0, or -1 when NAME has no entry.
std::int32_t Imclose(std::string_view name);
std::int32_t lwd(std::string_view name);

// 0 all read; -1 the file ended early (rest 0x80); -2 bad arguments; -3 cannot open;
// -4 read failed; -5 seek failed. `delivered`, when given, receives the number of bytes
// that came from the file (0 when nothing was read).
std::int32_t Imread(std::string_view name, std::int64_t offset, std::int64_t count, void* buffer,
                    std::int64_t* delivered = nullptr);
// 0; -1 bad arguments; -2 cannot open; -4 write failed or short, or its fill would take
// the file past 2^31 - 1 bytes (nothing written); -5 seek failed.
std::int32_t Imwrite(std::string_view name, std::int64_t offset, std::int64_t count, const void* data);

// Word (4-byte) and byte forms. Bad arguments (negative offset, count below 1, a name
// of 0 or 1024 characters or more) give -1 without touching a file.
std::int32_t lwi(std::string_view name, const std::int32_t& offset, const std::int32_t& count, void* buffer);
std::int32_t lbi(std::string_view name, const std::int32_t& offset, const std::int32_t& count, void* buffer);
std::int32_t lwo(std::string_view name, const std::int32_t& offset, const std::int32_t& count, const void* data);
std::int32_t lbo(std::string_view name, const std::int32_t& offset, const std::int32_t& count, const void* data);

// -1 no name; 0 no such file; 1 empty already; 2 emptied (the file then holds one
// byte 0x80); -2 cannot open; -3 seek failed; -4 truncation failed; -5 marker failed.
std::int32_t Imtruncate(std::string_view name);
std::int32_t lwtrunc(std::string_view name);

// Record locks on byte 0 of the cached descriptor.
std::int32_t M0lockit(std::string_view name);
std::int32_t lockit(std::string_view name);
void M0lock(std::string_view name);
void lock(std::string_view name);
// A shared (read) lock on byte 0, for a reader of a file that any user who may read it
// can lock: waits at most WAIT_NS nanoseconds (0 or below: one try) for another
// process's conflicting lock to go. 0 taken (M0unlock releases it); kLockBusy a
// conflicting lock was held throughout; -1 the file cannot be opened or the lock not
// set for another reason (no lock taken, no wait).
inline constexpr std::int32_t kLockBusy = -2;
std::int32_t M0rdlock(std::string_view name, std::int64_t wait_ns);
void M0unlock(std::string_view name);
void unlock(std::string_view name);

// Closes the reserved communication descriptors.
void kilcom();

}  // namespace ImFileCache
