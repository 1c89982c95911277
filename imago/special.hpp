// The session directory and its special files.
//
// A session keeps its files in "<root>/<IMENV_POSUC>.<host>.<ipc namespace>"
// (session_name), where the root is "$HOME/.imtmp" (private to the user) or, without
// HOME, "<prefix>/tmp/imtmp" (shared by every user), where the start-up may use them
// (see "The runtime's folders" below). The session id is the number of a
// shared memory segment, so it is unique only among the processes that share that
// memory: the host name and the IPC namespace (the inode of /proc/self/ns/ipc) keep
// apart the sessions of the nodes of a cluster that share a home directory, and of the
// containers of one host, whose ids may be equal.
// The directory receives exactly seven special files, each created new with
// permissions 0600 and one byte 0x80: "BASICVV1", "FRAMED", "FRAMENH.001",
// "TERMCHAR.001", "GRAPHICS.KEY", "STRTABLE" and "imclean.lock"; the last, made first,
// stays open (close-on-exec) with a write lock on byte 0 for the life of the session.
// IMPATH then ends with the session directory. The directory's descriptor stays open
// for the life of the session (ImProcess's start-up state): the session's own files are
// reached through it alone (ImFileCache::is_session_file), never through IMPATH.
//
// Sessions whose processes have all gone (a supervisor killed outright cleans up
// nothing, nor does a run killed while it sets its session up) are removed at start-up,
// before the new session's positive half is made (begin_session) and again before its
// directory is made (M0makefiles): every session directory of this user, this host and
// this IPC namespace under the root
//   - whose "imclean.lock" nobody holds any more, together with its positive user common
//     when no process is attached to it (ImUserCommon::M0reclaim_positive);
//   - that has no "imclean.lock" (its run was killed after making the directory), when
//     its positive half has no process attached and the process that made it (which
//     made the directory too) has ended: the directory and the half go together;
//   - that has no "imclean.lock" and whose half is gone: its id names no segment (one
//     removed by hand, or the host started again, its IPC namespace keeping its
//     number), or a segment made after the directory (ids start again after a restart;
//     that segment is someone else's and stays). Only while no start-up that still runs
//     began before the directory changed last: a half in a mapped file has no segment,
//     and the lock file follows the directory a moment later;
// with the user common's lock file of the session while no segment has its id (one that
// does may be a session's of another home directory). A session with a process attached
// to its half stays, and so does one without a lock file whose half cannot be judged:
// one made by a process that still runs (a run stopped or slow in its set-up; or
// another process that now has the creator's id: the half goes once that one has ended
// too), by a process this one cannot see (another PID namespace: the creator's id reads
// 0), or a segment of another user. Every directory of another host or IPC namespace, or
// of the older form "<id>", stays: its processes and shared memory cannot be seen from
// here. A stale directory is cleared before the new one is made only under the exact
// name of the new one.
//
// The positive half exists before its directory, whose name it gives. So that a run
// killed between the two leaves nothing that no start-up finds, a start-up first makes
// its start record, the empty file "starting.<host>.<IPC namespace>.<PID
// namespace>.<process id>" in the root (start_record_name), its time the second of the
// clock that stamps segments as the record is made, and removes it once the
// directory holds its locked lock file. A start-up finds the records of this host and
// these namespaces whose process has ended and removes each with the System V segments
// its process made since the record and left unattached (private key, permissions
// 0600, at least a user common's size, holding a user common or nothing at all: a run
// killed before it wrote its half). Process ids are used again: each segment is read
// once more right before it goes, and goes only while nobody attaches it and no process
// has its maker's id (a new run given that id meanwhile keeps the half it is making),
// and the record goes only while that holds too. A record of this process's own id is
// an earlier process's: only the sweep that runs before this process makes its half
// (begin_session) judges it, and it removes every unattached segment of that id, made
// in whatever second (this process has made none of its session yet; a half a program
// made itself before its start-up stays while it is attached, as M0posuc leaves it).
// The lock file is
// locked under a temporary name in the new directory and renamed "imclean.lock" before
// the other special files are made, so "imclean.lock" never exists unlocked while its
// session lives.
//
// The runtime's folders: the start-up chooses them once, the session root as its set-up
// begins (begin_session; every later use takes that answer) and the lock folder once the
// session id is known (choose_lock_folder), and hands them to the session's processes in
// IMPATH and IMLOCKDIR. The root asked for is used only where no other user can rename
// or replace what the session puts in it (ImStartup::open_trusted_folder: a real folder
// of the effective user or root, sticky where others may write it; "$HOME/.imtmp" also
// needs HOME to be such a folder); else the user's own root "<prefix>/tmp/<uid>.imtmp",
// made 0700, and the log says so once (no session folder at all when that one is
// another user's). The shared root, where this user owns it, is made sticky (01777) so
// no user can remove another's session. Once the root is the run's own or root's, nobody
// else can rename the session directory or put anything in it; but another user may make
// a folder first under a session's name there (each part of it is public), so the
// session's files are reached only through the descriptor of the directory the start-up
// itself made. A session directory that is a symbolic link
// or another user's is refused. The start record and the session directory are created
// through the root's descriptor, the special files exclusively through the directory's,
// never following links. The session directory is the run's only once it is made and
// checked: a name taken by something else (another user's folder made first under the
// session's name, a link) or a root where it cannot be made leaves the run without a
// session directory, said once in the log; the run then writes nothing of the session
// anywhere (ImFileCache, ImSession::initrm) and removes its lock file at its end. The user common's lock files are removed only through
// ImUserCommon::remove_lock_file (a checked folder's descriptor, a regular file of this
// user); a sweep clears the ids it judged stale from both the shared lock folder and the
// user's own. The clean-up removes the session directory depth first in the process
// itself: symbolic links inside it are removed, never followed, and nothing outside it
// is touched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace special {

// The special files (the end marked by an empty entry); the lock file is made first, the
// others in this order.
inline constexpr std::array<std::string_view, 8> kSpecialFiles = {
    "BASICVV1", "FRAMED", "FRAMENH.001", "TERMCHAR.001", "GRAPHICS.KEY", "STRTABLE", "imclean.lock", ""};
inline constexpr std::string_view kLockFile = "imclean.lock";

// The steps of a session's set-up on the create path, in order, as the start-up's test
// hook (ImProcess::StartupState::setup_step) is told of them: the start record made, the
// positive half's segment made (not yet attached; ImUserCommon::M0posuc tells it), the
// positive and the negative half made, the session directory made, its lock file in
// place, the start record removed, the other special files made, the session's tables
// written (the last step before the fork).
inline constexpr std::array<std::string_view, 9> kSetupSteps = {
    "start record", "segment made", "positive half", "negative half", "directory", "lock file",
    "start record removed", "special files", "tables"};

// Tells the test hook, when one is set, that the set-up has just done step.
void reached(std::string_view step);

const std::array<std::string_view, 8>& M0specfiles();

// The name of the session directory of session id below the root: "<id>.<host>.<ipc
// namespace>", the host as hesk::partial::host_label gives it and the namespace as the
// decimal inode of /proc/self/ns/ipc (0 when it cannot be read).
std::string session_name(std::string_view id);

// The session root asked for: "$HOME/.imtmp" when HOME is set and not empty, else the
// prefixed "/tmp/imtmp" (shared: true). The start-up uses it only where it may (see
// "The runtime's folders" above), else the user's own root, own_session_root():
// "<prefix>/tmp/<effective uid>.imtmp".
std::string session_root(bool* shared = nullptr);
std::string own_session_root();

// The name of the start record of process pid (see above).
std::string start_record_name(long pid);

// The first step of a new session, before its positive half is made: makes and checks
// the root as M0makefiles does, removes the stale sessions under it and makes this
// process's start record. 0, or -1 when the root is refused or the record cannot be made
// (the set-up goes on without one).
std::int32_t begin_session();

// Removes this process's start record, if it has one.
void end_start_record();

// The start-up's choice of the session's lock folder, once its id is known (and its
// negative half made: the choice is said in the log): the folder the user named in
// IMLOCKDIR, never replaced; else the shared one, unless it may not be used or holds at
// the id something other than a regular file of the effective user, then the user's
// own. Handed to the session's processes in IMLOCKDIR. Writes the lines that say which
// folders were not used (the session root's too), once.
void choose_lock_folder(std::string_view id);

// Makes the session directory and its special files, keeps its descriptor and path in
// the start-up state and appends it to IMPATH: 0, or -1 when the root or the directory
// is refused or cannot be made (then the session has no directory: its path stays empty,
// no special files exist, IMPATH is unchanged, and the log says why once). Failing to
// create a special file in the new directory ends the process (status 1) with a line
// naming "special".
std::int32_t M0makefiles();

// Removes this process's start record, the session directory (its descriptors closed
// first) and the user common's lock file of the session id, a session that has no
// directory included.
void M0delfiles();

// Removes the sessions of this host and IPC namespace under root whose processes have
// all gone (see above), except the session own_id, and the start records of this host
// and these namespaces whose process has ended, with the segments they stand for; the
// session ids of the directories removed. An empty own_id says that this process has
// made no session nor start record yet: a start record of its own process id is then
// an earlier process's, which had the same id and has ended.
std::vector<std::string> remove_stale_sessions(const std::string& root, std::string_view own_id);

// Removes path and, when it is a directory, everything below it, depth first and
// without following symbolic links; 0, or -1 when something could not be removed.
int remove_tree(const std::string& path);

}  // namespace special
