// The session directory and its special files.
//
// A session keeps its files in "<root>/<IMENV_POSUC>.<host>.<ipc namespace>"
// (session_name), where the root is "$HOME/.imtmp" (private to the user) or, without
// HOME, "<prefix>/tmp/imtmp" (shared by every user). The session id is the number of a
// shared memory segment, so it is unique only among the processes that share that
// memory: the host name and the IPC namespace (the inode of /proc/self/ns/ipc) keep
// apart the sessions of the nodes of a cluster that share a home directory, and of the
// containers of one host, whose ids may be equal.
// The directory receives exactly seven special files, each created new with
// permissions 0600 and one byte 0x80: "BASICVV1", "FRAMED", "FRAMENH.001",
// "TERMCHAR.001", "GRAPHICS.KEY", "STRTABLE" and "imclean.lock"; the last stays open
// (close-on-exec) with a write lock on byte 0 for the life of the session. IMPATH then
// ends with the session directory, so the runtime's name resolution finds them.
//
// Sessions whose processes have all gone (a supervisor killed outright cleans up
// nothing) are removed at start-up: M0makefiles removes, before it makes its own
// directory, every session directory of this user, this host and this IPC namespace
// under the root whose "imclean.lock" nobody holds any more, together with its lock
// file and its positive user common when no process is attached to it
// (ImUserCommon::M0reclaim_positive). A session with a process still attached, or
// without its lock file yet (being made), stays; so does every directory of another
// host or namespace, or of the older form "<id>", whose processes cannot be seen from
// here. A stale directory is cleared before the new one is made only under the exact
// name of the new one.
//
// Safety of the shared root: it is made sticky (01777) so no user can remove another's
// session; a root that is a symbolic link or not a directory, or that another user owns
// without the sticky bit, is refused, and so is a session directory that is a symbolic
// link or another user's. Special files are created exclusively without following
// links. The clean-up removes the session directory depth first in the process itself:
// symbolic links inside it are removed, never followed, and nothing outside it is
// touched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace special {

// The special files in creation order (the end marked by an empty entry).
inline constexpr std::array<std::string_view, 8> kSpecialFiles = {
    "BASICVV1", "FRAMED", "FRAMENH.001", "TERMCHAR.001", "GRAPHICS.KEY", "STRTABLE", "imclean.lock", ""};
inline constexpr std::string_view kLockFile = "imclean.lock";

const std::array<std::string_view, 8>& M0specfiles();

// The name of the session directory of session id below the root: "<id>.<host>.<ipc
// namespace>", the host as hesk::partial::host_label gives it and the namespace as the
// decimal inode of /proc/self/ns/ipc (0 when it cannot be read).
std::string session_name(std::string_view id);

// The session root: "$HOME/.imtmp" when HOME is set and not empty, else the prefixed
// "/tmp/imtmp" (shared: true).
std::string session_root(bool* shared = nullptr);

// Makes the session directory and its special files and appends it to IMPATH: 0, or
// -1 when the root or the directory is refused or cannot be made (then no special
// files exist and IMPATH is unchanged). Failing to create a special file in the new
// directory ends the process (status 1) with a line naming "special".
std::int32_t M0makefiles();

// Removes the session directory and the user common's lock file; nothing when no
// session directory was made.
void M0delfiles();

// Removes the sessions of this host and IPC namespace under root whose processes have
// all gone (see above), except the session own_id; the session ids removed.
std::vector<std::string> remove_stale_sessions(const std::string& root, std::string_view own_id);

// Removes path and, when it is a directory, everything below it, depth first and
// without following symbolic links; 0, or -1 when something could not be removed.
int remove_tree(const std::string& path);

}  // namespace special
