// Files kept between runs in a folder other users may write (a history and its
// companions, a cache): opened for reading and appending by the appends, made exclusively
// where they are missing (where a symbolic link to a missing file leads, when the name is
// such a link), and removed again by the call that made them when its append failed; or
// opened for reading alone by the runs that read them. One rule for both:
//
// Every step of a name is walked here, one component at a time from the current folder
// or "/" (open_folder_walked), and then the chain of links at its end one link at a time,
// each step from the descriptor of the folder the previous one lies in, so that the
// chain cannot change under the walk between a folder and a name in it. Each link, in
// the folder part of a name as at its end, is judged by one rule (the link rule, below)
// in the folder it stands in, whatever the machine's fs.protected_symlinks: in a sticky
// folder that every user may write (/tmp and its kind), followed only where the process's
// effective user or the folder's owner owns it (the kernel's rule); in any other folder
// other users may write (a group's folder, or another user's), followed where it belongs
// to the effective user or root, or where its owner may itself write what the chain of
// links from it ends at, as the kernel would answer that user (the folder's owner no
// exception), judged on the very folder or file the walk then uses; in a folder only
// this user or root may write, followed. Otherwise another user could choose, with a link of their own in such a folder, the file a run
// appends to, makes or reads, or the folder it makes or removes files in. A file found
// in a sticky folder every user may write is held to the kernel's rule too: one that
// another user made there first is theirs to rewrite at will, so it is neither appended
// to (an open of an existing file without O_CREAT, which the kernel's
// fs.protected_regular does not cover) nor read. (In a group's folder the members' files
// are the team's, appended to as ever; a caller with a rule of its own for a file's owner
// asks open_for_read for the folder.)
//
// A file found is opened without waiting (O_NONBLOCK, cleared once it is checked) and
// used only where it is a regular file, asked of the descriptor opened: a FIFO planted
// under the name would hold the process for ever at its open or its first read, and a
// device is no file a run kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace hesk::bin {

// A descriptor closed with the object; -1 for none.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& o) noexcept : fd_(o.release()) {}
    OwnedFd& operator=(OwnedFd&& o) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();

    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Puts fd back in blocking mode: a file opened with O_NONBLOCK, so that a FIFO at its name
// could not hold the open, once the file it reached is known. False, errno set, when it
// cannot be.
bool clear_nonblock(int fd);

// A file an append made, as it made it: the folder it was made in (a descriptor of it,
// opened before the file was made), its name there, and the file itself (device and
// inode). folder is -1 when the call made no file.
struct MadeFile {
    OwnedFd folder;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    bool behind_link = false;  // made where a link at the path led, not at the path itself

    bool made() const { return folder.get() >= 0; }
};

// Where a walk found the file it reached: a descriptor of its folder (as the walk reached
// it, through the links at the end of the name; O_PATH) and the file's name there.
struct FoundAt {
    OwnedFd folder;
    std::string last;
};

// The user uid as the messages name it: "<name> (uid <n>)", or "uid <n>" for a user
// the system does not know.
std::string user_text(uid_t uid);

// The folder part of a name as the messages show a name reached: "a/b" of "a/b/c", "/"
// of "/c", "" (the current folder) of "c".
std::string name_folder(const std::string& name);

// Why the file or link entry (lstat of it) in the folder (stat of it, named folder_name in
// the messages, "" for the current folder) is not trusted by this process: it is in a
// sticky folder that every user may write and neither the process's effective user nor
// the folder's owner owns it (root is no exception), or it is a regular file there with
// more than one link (another user's hard link to a file of this user); empty when it is
// trusted. The text follows "the file <name> is not used: " or "the link <name> is not
// followed: ", naming the folder.
std::string untrusted_in_folder(const struct stat& entry, const struct stat& folder, const std::string& folder_name);

// Whether users other than the effective user (and root) may put, replace or remove
// entries in the folder (stat of it): it is writable by its group or by every user,
// sticky or not, or a user other than the effective user and root owns it.
bool others_may_write(const struct stat& folder);

// The link rule, for a symbolic link found in a folder (each link of a chain, in the
// folder part of a name as at its end, in the folder it stands in, when the walk reaches
// it):
// - In a sticky folder that every user may write (/tmp and its kind): the rule the kernel
//   applies with fs.protected_symlinks set (untrusted_in_folder): the link is followed
//   only where the effective user or the folder's owner owns it. That folder's users
//   trust its owner already (root, for /tmp).
// - In any other folder others may write (others_may_write: a group's folder, or a folder
//   of another user's, a home folder say): the link is followed where it belongs to the
//   effective user or root, or where its owner may itself write what the chain of links
//   from it ends at, judged as the kernel judges that user (HeskUserRights.hpp): the file
//   reached, the folder reached, or the folder a missing file there would be made in.
//   The folder's owner is no exception: in a group's folder it is only the member who
//   made it. A member's link to the team's own files so works for every member, while a
//   link another user put there to a file or folder of this user's (or anyone's they may
//   not write) is refused, and so is one to what its owner could write once but no
//   longer may (a member who left the group).
// - In a folder no other user may write: followed (only this user or root put it there).
// Whatever the machine's fs.protected_symlinks says.
//
// The owner of a link of the second kind is judged on what the run then uses through it,
// reached by the walk itself, never on a second resolution of the link's text (in a
// group's folder any member may rename another member's folders between two looks): the
// walk follows the text, and the owner is judged where the chain ends, on the descriptor
// the walk reached there (a PendingLink until then): for a link in the folder part of a
// name, the folder it leads to, before anything is made or opened under it; for a link at
// a name's end, an O_PATH descriptor of the entry reached, from which the file is then
// opened (open_judged), or the folder a missing name would be made in, the one the file
// is then made in. A walk that cannot follow the chain to its end (a missing folder on
// it, a loop, a link that cannot be read) refuses the link, as what it leads to cannot be
// judged. A refusal reads "the link <name> is not followed: it is in <folder>, a folder
// other users may write (or: a folder of <user>, which other users may not write), and
// belongs to <user>, who is neither this user nor root, and may not write <the file it
// leads to, the folder it leads to, or in the folder of the missing file it leads to>,
// <end>", the link and its end named as the walk reached them.

// A link followed on condition, its owner to be judged where its chain ends: the owner,
// and the refusal's text up to what the chain ends at ("the link <name> is not followed:
// it is in ..., and may not write ").
struct PendingLink {
    uid_t owner = 0;
    std::string refusal;
};

// Opens the folder path one component at a time from the current folder (or "/" for an
// absolute name), each link judged by the one link rule in the folder it stands in; ".."
// is the parent of the folder reached, as the kernel takes it. With make set, a missing
// component is made with mkdirat(fd, name, mode) (so umask and the set-group-ID bit of
// the parent apply as with mkdir), names of the folders made appended to made when given.
// 0 with an O_PATH|O_DIRECTORY|O_CLOEXEC descriptor in out; else the errno value, why then
// saying what failed (for a refused link: "the link <name> is not followed: <reason>",
// naming its folder and its owner). An empty path is the current folder.
// A link followed is walked along its own text, the same way, from the folder it stands in
// (or "/"); the folders of a link's text are never made (as the kernel makes no folder
// where a link leads: ENOENT). The links of the process file system (/proc/self,
// /proc/self/fd/N), which name an open file rather than a path, are opened by the kernel,
// one component. At most 40 links (ELOOP).
int open_folder_walked(const std::string& path, OwnedFd& out, std::string& why, bool make = false,
                       mode_t mode = 0777, std::vector<std::string>* made = nullptr);

// A walk along the links at the end of a name, under the rule above: the folder reached
// (a descriptor of it alone, that nothing is read or written through), the last part of
// the name in it, the name as reached (the path, then each link's text, a relative one
// joined to the folder part of the name before it) for the messages, and the links
// followed so far. Each caller decides what to do with the entry it finds at last in
// folder; a link there is followed by follow_link.
struct LinkWalk {
    OwnedFd folder;
    std::string last;
    std::string name;
    int links = 0;
    std::vector<PendingLink> pending;  // links followed, judged where the chain ends (judge_end)
};

// Starts a walk at path: its folder opened by open_folder_walked (the current folder for
// a name without one), every link on the way judged by the link rule. 0, or the errno
// value of the failed walk; refused, when given, receives for a link refused on the way
// (EACCES) "the link <name> is not followed: <reason>".
int start_walk(const std::string& path, LinkWalk& walk, std::string* refused = nullptr);

// Follows the symbolic link walk.last in walk.folder one step, where the link rule
// follows it and fewer than 40 links were followed: walk then names the link's target,
// its folder part walked by the rule of open_folder_walked from the link's own folder (or
// "/"); a link whose owner is judged where its chain ends is added to walk.pending (the
// caller judges them with judge_end once the chain ends). 0 when followed; else the errno
// value and walk as it was: EACCES for a link not followed, there or on the way to the
// target's folder, why then saying "the link <name> is not followed: <reason>" (also for
// a pending link, this one or an earlier one, whose chain cannot be followed on: what it
// leads to cannot be judged); ELOOP past 40 links; EAGAIN where the link was removed or
// replaced meanwhile (a caller may look again); any other failure to read the link or to
// open its target's folder (ENOENT where that folder is missing).
int follow_link(LinkWalk& walk, std::string& why);

// Looks at what the walk reached, walk.last in walk.folder, without following a link, and
// judges there the links pending on the walk (their owners, outermost first): entry
// receives an O_PATH descriptor of it, which reads and writes nothing, and st its fstat;
// entry is -1 where the name is missing, the links then judged on walk.folder, where it
// would be made. A link found there (S_ISLNK) is not judged: the caller follows it. 0; or
// EACCES, why saying "the link <name> is not followed: ..." for a pending link refused,
// or for one whose end cannot be looked at; or another errno value, entry -1.
int judge_end(const LinkWalk& walk, OwnedFd& entry, struct stat& st, std::string& why);

// Opens the entry judge_end judged (entry, st: its descriptor and fstat; last in the folder
// open on folder) with flags, a link at the name never followed and nothing made: through
// the process file system's name of entry, so that the very object judged is opened; where
// that name does not work, by name from folder, used only where it still gives that
// object. The descriptor, or -1 with errno set (EAGAIN where the name gives another object
// now: the caller looks again).
int open_judged(int entry, const struct stat& st, int folder, const std::string& last, int flags);

// Walks the name last in the folder open on folder_fd (named folder_name in the
// messages) to the end of the chain of links at it under the link rule, as an open of the
// name would, judging every link where the walk reaches it and its owner where the chain
// ends, and opens nothing for reading or writing: entry receives an O_PATH descriptor of
// what the chain ends at (no link), st its fstat, and at where it lies. 0; ENOENT where
// the chain ends at a missing name; EACCES, why saying "the link <name> is not followed:
// ..." for a link refused (why empty for the system's own refusal); another errno value
// where it cannot be reached.
int reach_entry(int folder_fd, const std::string& folder_name, const std::string& last, OwnedFd& entry,
                struct stat& st, FoundAt& at, std::string& why);

// Why the link rule refuses the entry last in the folder open on folder_fd (named
// folder_name) or a link of the chain from it (reach_entry): "the link <name> is not
// followed: ..."; empty where the name is no link, or where its chain is followed to its
// end (or fails for another reason, which the open of the name then reports).
std::string refused_link(int folder_fd, const std::string& folder_name, const std::string& last);

// Opens path for reading and appending, following the links at the end of the name (a
// relative link read from its own folder, a chain to its end, at most 40 links) under
// the rule above; a missing file is made when create is set, made then describing it. A
// name that is a symbolic link to a missing file (a file set up to live elsewhere,
// before its first append) gets the file made where the link leads, and the link stays.
// Every file is made exclusively, so made is set only for a file this call made. -1 with
// errno set when the file cannot be opened, why then giving the reason: the error's
// text, and for a link that is not followed (EACCES), a file not trusted or not a regular
// file (EPERM) under the rule above, the link or file named as it was reached.
// found, when given, receives where the file opened lies (FoundAt).
int open_for_append(const std::string& path, bool create, MadeFile& made, std::string& why,
                    FoundAt* found = nullptr);

// open_for_append of the name last (no '/') in the folder open on folder (named
// folder_name in the messages; "" for the current folder): the walk starts there.
int open_for_append_in(int folder, const std::string& folder_name, const std::string& last, bool create,
                       MadeFile& made, std::string& why, FoundAt* found = nullptr);

// Opens path for reading alone (O_RDONLY, so a file the process may read but not write is
// read), following the links at the end of the name under the rule above as
// open_for_append does; nothing is made. -1 with errno set when the file cannot be opened
// (ENOENT: there is none), why then giving the reason as open_for_append's does, and for
// a file that is not regular (EPERM) naming the file, what it is and its owner; a
// directory is EISDIR. folder, when given, receives the folder the file was found in
// (fstat of it), and name_folder the folder the name itself stands in (before the links
// at its end), for a caller's own rule on the file's owner.
int open_for_read(const std::string& path, std::string& why, struct stat* folder = nullptr,
                  struct stat* name_folder = nullptr);

// Removes the file this call made (made, open on fd) from the folder it was made in,
// where its name there still gives that file and the file is empty; true when it was
// removed. Whatever became of the folder's own name meanwhile, no other folder is
// touched.
bool remove_made_file(const MadeFile& made, int fd);

// What the name path gives now, for a file this call did not size: " <n> bytes",
// " absent", " a directory", " a link to a missing file", or why it cannot be told.
std::string what_is_at(const std::string& path);

// "1 byte", "<n> bytes".
std::string bytes_text(std::uint64_t n);

}  // namespace hesk::bin
