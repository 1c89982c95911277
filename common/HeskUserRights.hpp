// What another user may do to a file or folder, as the kernel would answer that user:
// the rights a run asks about when it decides whether to follow a link another user put
// in a folder others may write (may its owner itself write what the link leads to?).
//
// The answer is computed, not asked of the kernel: the process may be any user, and a
// child with the other user's ids would take root. It follows the kernel's rules:
// - The user's ids: its uid, its primary group and the groups the system lists it in
//   (getpwuid_r, getgrouplist: what initgroups would give it). A user the system does
//   not know is in no group; only its uid counts.
// - Exactly one class of the mode decides: the owner's where the user owns the entry;
//   else the group's where the entry's group is one of the user's groups; else others'.
//   A member the group class denies is denied, whatever others may do.
// - A POSIX access ACL (system.posix_acl_access), where the entry has one and its group
//   bits (the ACL's mask) are not all clear, takes the place of the group class: a named
//   user entry for the user, masked; else every group entry (the owning group's and the
//   named ones) of one of the user's groups: granted where one of them, masked, grants,
//   denied where some matched and none grants; else others'. A file system that keeps no
//   such ACL (NFSv4's own ACLs included) leaves the mode to decide.
// - Every folder from "/" (the process's root) down to the folder of the entry must be
//   searchable by the user, under the same rules; each is reached from the one below it
//   by "..", so a folder's name plays no part.
// - Nothing on a read-only mount is written, by anyone.
// - Root may write anything else and search every folder.
// Whatever the process cannot read for the judgement (an entry it cannot look up, a
// folder above it cannot open, an ACL it cannot read or that makes no sense) counts as
// "may not". Nothing is opened that could block or act (a FIFO, a device): entries are
// reached with O_PATH, and no link at the entry is followed. Nothing is kept between
// calls: a user's groups are read again at every call (links to judge are few).
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace hesk::bin {

// Whether user uid may write the entry open on fd (a descriptor of any kind, O_PATH
// included, the very object a caller then uses), which was found as name in the folder
// open on folder_fd: the folders above are those of folder_fd, and name serves only to
// read the entry's ACL where the process file system cannot give it from fd (read then
// only where the name still gives that entry). A symbolic link (an O_PATH|O_NOFOLLOW
// descriptor of one) is "may not".
bool user_may_write_opened(uid_t uid, int fd, int folder_fd, const std::string& name);

// Whether user uid may make a new entry in the folder open on folder_fd: write and
// search on it, search on every folder above it, and no read-only mount.
bool user_may_make_in(uid_t uid, int folder_fd);

}  // namespace hesk::bin
