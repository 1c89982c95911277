#include "common/HeskAppendOpen.hpp"

#include "common/HeskFileLock.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskProcFd.hpp"
#include "common/HeskUserRights.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

// Links followed from a name to its file, at most: the bound the kernel sets on the
// links of one path.
constexpr int kMaxLinks = 40;

// The opening of a file to append to, a link at the end of the name refused (ELOOP)
// so that the walk follows it itself.
constexpr int kAppendFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

// The opening of a file to read, likewise.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

// What a walk opens the file it reaches for.
enum class OpenMode { Append, Read };

// A folder to walk from: a descriptor of it alone, that no read or write goes through.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A name as its folder and its last part: "a/b/c" as "a/b" and "c", "/c" as "/" and
// "c", "c" as "" (the folder walked from) and "c"; a name ending with a slash has the
// last part "." (the folder itself, which cannot be opened for appending).
struct SplitName {
    std::string folder;
    std::string last;
};

SplitName split_name(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {{}, name};
    SplitName s{slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
    if (s.last.empty()) s.last = ".";
    return s;
}

}  // namespace

std::string user_text(uid_t uid)
{
    char buf[4096];
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string name_folder(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? "/" : name.substr(0, slash);
}

// The rule the kernel applies to links with fs.protected_symlinks set: the entry is the
// effective user's, or the folder is not both sticky and writable by every user, or the
// folder's owner owns the entry.
std::string untrusted_in_folder(const struct stat& entry, const struct stat& folder, const std::string& folder_name)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return {};
    const std::string in = "it is in " + (folder_name.empty() ? std::string(".") : folder_name) +
                           ", a sticky folder that every user may write, and ";
    // Where fs.protected_hardlinks is off, another user may put there a hard link to any
    // file of this user: owned by this user, it is still not a file made in the folder.
    if (S_ISREG(entry.st_mode) && entry.st_nlink != 1)
        return in + "has " + std::to_string(entry.st_nlink) +
               " links, so another user may have linked it there (its owner is " + user_text(entry.st_uid) + ")";
    if (entry.st_uid == ::geteuid()) return {};
    if (folder.st_uid == entry.st_uid) return {};
    return in + "neither this user nor the folder's owner owns it (its owner is " + user_text(entry.st_uid) + ")";
}

bool others_may_write(const struct stat& folder)
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (folder.st_uid != ::geteuid() && folder.st_uid != 0);
}

namespace {

// Whether the file open on fd lies on the process file system, whose links (/proc/self,
// /proc/self/fd/N) name an open file rather than a path: only the kernel follows them.
bool on_proc(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The text of the link last in the folder open on folder_fd, where it is still the entry
// link (lstat of it) once read: 0, or the errno value (EAGAIN where the link was removed
// or replaced meanwhile; ENOENT for an empty text, as the kernel takes one).
int read_link(int folder_fd, const std::string& last, const struct stat& link, std::string& text)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(folder_fd, last.c_str(), buf, sizeof buf);
    if (n < 0) return errno == ENOENT || errno == EINVAL ? EAGAIN : errno;
    if (static_cast<std::size_t>(n) == sizeof buf) return ENAMETOOLONG;
    struct stat again {};
    if (::fstatat(folder_fd, last.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_dev != link.st_dev ||
        again.st_ino != link.st_ino || !S_ISLNK(again.st_mode))
        return EAGAIN;
    if (n == 0) return ENOENT;
    text.assign(buf, static_cast<std::size_t>(n));
    return 0;
}

// folder joined with name, as the messages show a name reached: "" is the current folder.
std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A folder's name in the messages.
std::string shown(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

}  // namespace

namespace {

// What the link rule makes of a link where it stands (link: lstat of it, in the folder
// folder, named folder_name), before anything of its text is walked.
enum class LinkRule {
    Follow,     // followed, whatever it leads to
    Refuse,     // not followed: why says why
    JudgeEnd,   // followed on condition: its owner must be able to write where its chain
                // ends, judged there, on what the walk reaches (why: the refusal's head)
};

LinkRule link_rule(const struct stat& link, const struct stat& folder, const std::string& folder_name,
                   std::string& why)
{
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH)) {
        why = untrusted_in_folder(link, folder, folder_name);
        return why.empty() ? LinkRule::Follow : LinkRule::Refuse;
    }
    if (!others_may_write(folder)) return LinkRule::Follow;
    if (link.st_uid == ::geteuid() || link.st_uid == 0) return LinkRule::Follow;
    // A folder its group or every user may write; else a folder of another user, which
    // only that user (and root) may write.
    const std::string folder_text = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0
                                        ? "a folder other users may write"
                                        : "a folder of " + user_text(folder.st_uid) + ", which other users may not write";
    why = "it is in " + shown(folder_name) + ", " + folder_text + ", and belongs to " + user_text(link.st_uid) +
          ", who is neither this user nor root, and may not write ";
    return LinkRule::JudgeEnd;
}

// What a judged link's chain ends at, for the refusal: the file, the folder, or the
// folder of a missing name, each named as the walk reached it.
std::string file_end(const std::string& name) { return "the file it leads to, " + name; }
std::string folder_end(const std::string& name) { return "the folder it leads to, " + name; }
std::string missing_end(const std::string& name) { return "in the folder of the missing file it leads to, " + name; }
// A chain the walk could not follow to its end (a missing folder on it, a loop, a link
// that cannot be read): the link is refused, as what it leads to cannot be judged.
std::string unknown_end(const std::string& name, int err)
{
    return "what it leads to (" + name + ": " + std::strerror(err) + ")";
}

// Judges the links of pending (outermost first: the order the walk met them), with may
// (the owner's rights on the end the walk reached); the first refused gives why, its head
// followed by end.
bool judged(const std::vector<PendingLink>& pending, const std::function<bool(uid_t)>& may, const std::string& end,
            std::string& why)
{
    for (const PendingLink& p : pending)
        if (!may(p.owner)) {
            why = p.refusal + end;
            return false;
        }
    return true;
}

// One component of a name still to walk; made where missing only when it is one of the
// name's own (not of a link's text). A step with a pending link is no component: the
// end of that link's chain, reached when the walk comes to it, where its owner is judged
// on the folder the walk holds.
struct Step {
    std::string name;
    bool makeable = false;
    std::optional<PendingLink> pending;
};

// Puts the components of path in front of rest, in order.
void push_front_parts(const std::string& path, bool makeable, std::deque<Step>& rest)
{
    std::vector<Step> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") parts.push_back({std::move(part), makeable, std::nullopt});
        at = slash + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// The walk of open_folder_walked, from the folder open on from (named reached in the
// messages) along path; links counts the links followed so far.
int walk_folders(OwnedFd from, std::string reached, const std::string& path, int& links, OwnedFd& out,
                 std::string& why, bool make, mode_t mode, std::vector<std::string>* made)
{
    OwnedFd cur = std::move(from);
    std::deque<Step> rest;
    push_front_parts(path, true, rest);
    // The pending links from the step at first on, as long as they follow each other (the
    // chains that end there), outermost first; and whether the outermost pending link of
    // the walk is among them.
    const auto ending_at = [&](std::size_t first, bool& outermost) {
        std::vector<PendingLink> ending;
        std::size_t k = first;
        for (; k < rest.size() && rest[k].pending; ++k) ending.insert(ending.begin(), *rest[k].pending);
        outermost = !ending.empty() && std::none_of(rest.begin() + static_cast<std::ptrdiff_t>(k), rest.end(),
                                                    [](const Step& s) { return s.pending.has_value(); });
        return ending;
    };
    // A failure at the front step. Where a link whose owner is still to be judged leads
    // through it, the walk cannot reach where that chain ends: the outermost such link is
    // refused, as what it leads to cannot be judged; but where the chains of those links
    // end with this step, at a missing name (ENOENT) or at an entry that is no folder
    // (ENOTDIR), their owners are judged on that end as for any other, and the walk's own
    // failure stands where they may write it.
    const auto failed = [&](int err, const std::string& text) {
        why = text;
        const auto outer = std::find_if(rest.rbegin(), rest.rend(), [](const Step& s) { return s.pending.has_value(); });
        if (outer == rest.rend() || rest.empty()) return err;
        const std::string here = joined(reached, rest.front().name);
        bool outermost = false;
        const std::vector<PendingLink> ending = ending_at(1, outermost);
        if (outermost && err == ENOENT) {
            if (judged(ending, [&](uid_t u) { return user_may_make_in(u, cur.get()); }, missing_end(here), why))
                why = text;
            else
                err = EACCES;
            return err;
        }
        if (outermost && err == ENOTDIR) {
            const OwnedFd entry(::openat(cur.get(), rest.front().name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            const auto may = [&](uid_t u) {
                return entry.get() >= 0 && user_may_write_opened(u, entry.get(), cur.get(), rest.front().name);
            };
            if (judged(ending, may, file_end(here), why))
                why = text;
            else
                err = EACCES;
            return err;
        }
        why = outer->pending->refusal + unknown_end(here, err);
        return EACCES;
    };
    // A link that cannot be followed on (a loop, a text that cannot be read): where a link
    // is pending, the outermost (else the link itself, when it is), refused as what it
    // leads to cannot be judged.
    const auto unfollowed = [&](int err, const std::string& text, const std::optional<PendingLink>& link) {
        why = text;
        const auto outer = std::find_if(rest.rbegin(), rest.rend(), [](const Step& s) { return s.pending.has_value(); });
        const PendingLink* judged_link = outer != rest.rend() ? &*outer->pending : link ? &*link : nullptr;
        if (judged_link == nullptr) return err;
        why = judged_link->refusal + unknown_end(joined(reached, rest.front().name), err);
        return EACCES;
    };
    // The failure of the last call, errno read once before any text is made.
    const auto failed_now = [&](const std::string& what) {
        const int err = errno;
        return failed(err, what + std::strerror(err));
    };
    const auto open_root = [&]() {
        cur = OwnedFd(::open("/", kFolderFlags));
        reached = "/";
        return cur.get() >= 0;
    };
    if (!path.empty() && path.front() == '/' && !open_root())
        return failed_now("the folder / cannot be opened: ");
    int retries = 0;
    while (!rest.empty()) {
        if (rest.front().pending) {
            // Where the chains of the links just walked end: the folder held, judged before
            // anything is made or opened under it.
            bool outermost = false;
            const std::vector<PendingLink> ending = ending_at(0, outermost);
            if (!judged(ending, [&](uid_t u) { return user_may_make_in(u, cur.get()); }, folder_end(shown(reached)), why))
                return EACCES;
            rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(ending.size()));
            continue;
        }
        const Step step = rest.front();
        const std::string here = joined(reached, step.name);
        if (step.name == "..") {
            OwnedFd up(::openat(cur.get(), "..", kFolderFlags));
            if (up.get() < 0) return failed_now("the folder " + here + " cannot be opened: ");
            cur = std::move(up);
            reached = here;
            rest.pop_front();
            continue;
        }
        if (retries == kLockAttempts)
            return failed(EAGAIN, "the folder " + here + " was made, replaced or removed by other processes each of the " +
                                      std::to_string(kLockAttempts) + " times it was looked at");
        OwnedFd next(::openat(cur.get(), step.name.c_str(), kFolderFlags | O_NOFOLLOW));
        if (next.get() >= 0) {
            cur = std::move(next);
            reached = here;
            rest.pop_front();
            continue;
        }
        const int err = errno;
        if (err == ENOENT) {
            if (!make || !step.makeable)
                return failed(ENOENT, "the folder " + here + " cannot be opened: " + std::strerror(ENOENT));
            if (::mkdirat(cur.get(), step.name.c_str(), mode) == 0) {
                if (made != nullptr) made->push_back(here);
            } else if (errno != EEXIST) {
                return failed_now("the folder " + here + " cannot be made: ");
            }
            ++retries;  // made here or meanwhile by another process: open it
            continue;
        }
        if (err != ENOTDIR && err != ELOOP)
            return failed(err, "the folder " + here + " cannot be opened: " + std::strerror(err));
        struct stat entry {};
        if (::fstatat(cur.get(), step.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return failed_now(here + " cannot be looked at: ");
            ++retries;  // removed meanwhile
            continue;
        }
        if (!S_ISLNK(entry.st_mode)) {
            if (S_ISDIR(entry.st_mode)) {
                ++retries;  // a folder again meanwhile
                continue;
            }
            return failed(ENOTDIR, here + " is not a folder");
        }
        struct stat dir {};
        if (::fstat(cur.get(), &dir) != 0) return failed_now(shown(reached) + ": ");
        std::string rule_why;
        const LinkRule rule = link_rule(entry, dir, reached, rule_why);
        if (rule == LinkRule::Refuse) {
            why = "the link " + here + " is not followed: " + rule_why;
            return EACCES;
        }
        std::optional<PendingLink> pending;
        if (rule == LinkRule::JudgeEnd) pending = PendingLink{entry.st_uid, "the link " + here + " is not followed: " + rule_why};
        if (links == kMaxLinks)
            return unfollowed(ELOOP, "the link " + here + " is not followed: " + std::strerror(ELOOP), pending);
        if (on_proc(cur.get())) {
            OwnedFd target(::openat(cur.get(), step.name.c_str(), kFolderFlags));
            if (target.get() < 0) return failed_now("the folder " + here + " cannot be opened: ");
            ++links;
            cur = std::move(target);
            reached = here;
            rest.pop_front();
            if (pending) rest.push_front(Step{{}, false, pending});
            continue;
        }
        std::string text;
        if (const int rerr = read_link(cur.get(), step.name, entry, text); rerr != 0) {
            if (rerr != EAGAIN)
                return unfollowed(rerr, "the link " + here + " cannot be read: " + std::strerror(rerr), pending);
            ++retries;
            continue;
        }
        ++links;
        rest.pop_front();
        // The link's text walked in its place, then the end of its chain, where its owner
        // is judged.
        if (pending) rest.push_front(Step{{}, false, pending});
        push_front_parts(text, false, rest);
        if (text.front() == '/' && !open_root())
            return failed_now("the folder / cannot be opened: ");
    }
    out = std::move(cur);
    return 0;
}

}  // namespace

int open_folder_walked(const std::string& path, OwnedFd& out, std::string& why, bool make, mode_t mode,
                       std::vector<std::string>* made)
{
    why.clear();
    OwnedFd start(::open(".", kFolderFlags));
    if (start.get() < 0 && (path.empty() || path.front() != '/')) {
        const int err = errno;
        why = std::string("the current folder cannot be opened: ") + std::strerror(err);
        return err;
    }
    int links = 0;
    return walk_folders(std::move(start), {}, path, links, out, why, make, mode, made);
}

bool clear_nonblock(int fd)
{
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ((fl & O_NONBLOCK) == 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept
{
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

OwnedFd::~OwnedFd()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

int start_walk(const std::string& path, LinkWalk& walk, std::string* refused)
{
    const SplitName at = split_name(path);
    std::string why;
    OwnedFd folder;
    if (const int err = open_folder_walked(at.folder, folder, why); err != 0) {
        if (refused != nullptr && err == EACCES) *refused = why;
        return err;
    }
    walk.folder = std::move(folder);
    walk.last = at.last;
    walk.name = path;
    walk.links = 0;
    return 0;
}

int follow_link(LinkWalk& walk, std::string& why)
{
    // EAGAIN: the link was removed or replaced meanwhile.
    struct stat link {}, dir {};
    if (::fstatat(walk.folder.get(), walk.last.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EAGAIN : errno;
    if (!S_ISLNK(link.st_mode)) return EAGAIN;
    if (::fstat(walk.folder.get(), &dir) != 0) return errno;
    const std::size_t slash = walk.name.rfind('/');
    const std::string folder_name = name_folder(walk.name);
    std::string rule_why;
    const LinkRule rule = link_rule(link, dir, folder_name, rule_why);
    if (rule == LinkRule::Refuse) {
        why = "the link " + walk.name + " is not followed: " + rule_why;
        return EACCES;
    }
    // The links still to be judged once this one is followed: where the chain cannot be
    // followed on, the outermost of them is refused, as what it leads to cannot be judged.
    std::vector<PendingLink> pending = walk.pending;
    if (rule == LinkRule::JudgeEnd) pending.push_back({link.st_uid, "the link " + walk.name + " is not followed: " + rule_why});
    const auto unfollowed = [&](int err, const std::string& name) {
        if (pending.empty()) return err;
        why = pending.front().refusal + unknown_end(name, err);
        return EACCES;
    };
    if (walk.links == kMaxLinks) return unfollowed(ELOOP, walk.name);
    std::string target;
    if (const int err = read_link(walk.folder.get(), walk.last, link, target); err != 0)
        return err == EAGAIN ? err : unfollowed(err, walk.name);
    const SplitName at = split_name(target);
    const std::string name =
        target.front() != '/' && slash != std::string::npos ? walk.name.substr(0, slash + 1) + target : target;
    int links = walk.links + 1;
    if (!at.folder.empty()) {
        // The target's folder, walked from the link's own folder (a copy of its descriptor:
        // walk stays as it was when the walk fails) under the same rule at every step.
        OwnedFd from(::openat(walk.folder.get(), ".", kFolderFlags));
        if (from.get() < 0) return errno;
        OwnedFd next;
        std::string walk_why;
        if (const int err = walk_folders(std::move(from), folder_name, at.folder, links, next, walk_why, false, 0,
                                         nullptr);
            err != 0) {
            if (err == EACCES) {
                why = walk_why;
                return err;
            }
            return unfollowed(err, name);
        }
        walk.folder = std::move(next);
    }
    walk.name = name;
    walk.last = at.last;
    walk.links = links;
    walk.pending = std::move(pending);
    return 0;
}

int judge_end(const LinkWalk& walk, OwnedFd& entry, struct stat& st, std::string& why)
{
    entry = OwnedFd(::openat(walk.folder.get(), walk.last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) {
        const int err = errno;
        if (err != ENOENT) {
            if (walk.pending.empty()) return err;
            why = walk.pending.front().refusal + unknown_end(walk.name, err);
            return EACCES;
        }
        st = {};
        const int folder = walk.folder.get();
        return judged(walk.pending, [&](uid_t u) { return user_may_make_in(u, folder); }, missing_end(walk.name), why)
                   ? 0
                   : EACCES;
    }
    if (::fstat(entry.get(), &st) != 0) {
        const int err = errno;
        entry = OwnedFd();
        return err;
    }
    if (S_ISLNK(st.st_mode)) return 0;
    if (S_ISDIR(st.st_mode)) {
        const int folder = entry.get();
        return judged(walk.pending, [&](uid_t u) { return user_may_make_in(u, folder); }, folder_end(walk.name), why)
                   ? 0
                   : EACCES;
    }
    const auto may = [&](uid_t u) { return user_may_write_opened(u, entry.get(), walk.folder.get(), walk.last); };
    return judged(walk.pending, may, file_end(walk.name), why) ? 0 : EACCES;
}

int open_judged(int entry, const struct stat& st, int folder, const std::string& last, int flags)
{
    flags &= ~(O_NOFOLLOW | O_CREAT | O_EXCL | O_TRUNC);
    if (procfd::fd_names_work()) {
        const int fd = ::open(procfd::fd_name(entry).c_str(), flags);
        // The process file system gone since it was looked at: by name, as without it.
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    const int fd = ::openat(folder, last.c_str(), flags | O_NOFOLLOW);
    if (fd < 0) return errno == ELOOP || errno == ENOENT ? (errno = EAGAIN, -1) : -1;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return fd;
    ::close(fd);
    errno = EAGAIN;
    return -1;
}

int reach_entry(int folder_fd, const std::string& folder_name, const std::string& last, OwnedFd& entry,
                struct stat& st, FoundAt& at, std::string& why)
{
    entry = OwnedFd();
    why.clear();
    LinkWalk walk;
    walk.folder = OwnedFd(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (walk.folder.get() < 0) return errno;
    walk.last = last;
    walk.name = joined(folder_name, last);
    for (int retries = 0; retries < kLockAttempts;) {
        if (const int err = judge_end(walk, entry, st, why); err != 0) return err;
        if (entry.get() < 0) return ENOENT;
        if (!S_ISLNK(st.st_mode)) {
            at.folder = std::move(walk.folder);
            at.last = walk.last;
            return 0;
        }
        entry = OwnedFd();
        if (const int err = follow_link(walk, why); err != 0) {
            if (err != EAGAIN) return err;
            ++retries;  // removed or replaced meanwhile
        }
    }
    return EAGAIN;
}

std::string refused_link(int folder_fd, const std::string& folder_name, const std::string& last)
{
    OwnedFd entry;
    struct stat st {};
    FoundAt at;
    std::string why;
    return reach_entry(folder_fd, folder_name, last, entry, st, at, why) == EACCES ? why : std::string();
}

namespace {

// The walk of open_for_append and open_for_read: the file at path opened for mode under
// the header's rule, made when create is set (Append only) and it is missing; folder_out,
// when given, receives the folder the file was found in.
int open_walked(const std::string& path, OpenMode mode, bool create, MadeFile& made, std::string& why,
                struct stat* folder_out, struct stat* name_folder_out = nullptr, FoundAt* found = nullptr,
                int from_folder = -1, const std::string& from_name = {})
{
    made = MadeFile{};
    why.clear();
    // An existing entry is opened without waiting: a FIFO there is refused, not waited on.
    const int open_flags = (mode == OpenMode::Append ? kAppendFlags : kReadFlags) | O_NONBLOCK;
    const auto failed = [&](int err, const std::string& more = {}) {
        why = std::strerror(err) + more;
        errno = err;
        return -1;
    };
    if (path.empty()) return failed(ENOENT);

    LinkWalk walk;
    if (from_folder >= 0) {
        // The name path in the folder given, walked from there.
        if (path.find('/') != std::string::npos) return failed(EINVAL);
        walk.folder = OwnedFd(::fcntl(from_folder, F_DUPFD_CLOEXEC, 0));
        if (walk.folder.get() < 0) return failed(errno);
        walk.last = path;
        walk.name = joined(from_name, path);
    } else {
        std::string refused_on_the_way;
        if (const int err = start_walk(path, walk, &refused_on_the_way); err != 0)
            return failed(err, refused_on_the_way.empty() ? std::string() : ": " + refused_on_the_way);
    }
    const auto found_here = [&](int fd) {
        if (found != nullptr) {
            found->folder = OwnedFd(::fcntl(walk.folder.get(), F_DUPFD_CLOEXEC, 0));
            found->last = walk.last;
            if (found->folder.get() < 0) {
                const int err = errno;
                ::close(fd);
                return failed(err);
            }
        }
        return fd;
    };
    if (name_folder_out != nullptr && ::fstat(walk.folder.get(), name_folder_out) != 0) return failed(errno);
    // Each retry is a name made, replaced or removed by another process between two steps.
    for (int retries = 0; retries < kLockAttempts;) {
        int fd = -1;
        if (walk.pending.empty()) {
            fd = ::openat(walk.folder.get(), walk.last.c_str(), open_flags);
        } else {
            // A link whose owner is judged on what its chain ends at: the entry reached is
            // judged first, on a descriptor that reads and writes nothing, and then that
            // very entry is opened; a missing name is judged on the folder it is made in.
            OwnedFd entry;
            struct stat st {};
            std::string refused;
            if (const int err = judge_end(walk, entry, st, refused); err != 0)
                return failed(err, refused.empty() ? std::string() : ": " + refused);
            if (entry.get() < 0) {
                errno = ENOENT;
            } else if (S_ISLNK(st.st_mode)) {
                errno = ELOOP;
            } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                // A FIFO, a device, a socket: never opened, refused below on the
                // descriptor judged.
                fd = entry.release();
            } else {
                fd = open_judged(entry.get(), st, walk.folder.get(), walk.last, open_flags);
                if (fd < 0 && errno == EAGAIN) {
                    ++retries;  // replaced meanwhile
                    continue;
                }
            }
        }
        if (fd >= 0) {
            // Found there, not made here: used only where its owner is trusted and it is a
            // regular file, both asked of the file opened.
            struct stat file {}, dir {};
            if (::fstat(fd, &file) != 0 || ::fstat(walk.folder.get(), &dir) != 0) {
                const int err = errno;
                ::close(fd);
                return failed(err);
            }
            const std::string untrusted = untrusted_in_folder(file, dir, name_folder(walk.name));
            if (!untrusted.empty()) {
                ::close(fd);
                return failed(EPERM, ": the file " + walk.name + " is not used: " + untrusted);
            }
            if (S_ISDIR(file.st_mode)) {
                ::close(fd);
                return failed(EISDIR);
            }
            if (!S_ISREG(file.st_mode)) {
                ::close(fd);
                return failed(EPERM, ": the file " + walk.name + " is not used: it is " + file_kind(file.st_mode) +
                                         ", not a regular file (its owner is " + user_text(file.st_uid) + ")");
            }
            if (!clear_nonblock(fd)) {
                const int err = errno;
                ::close(fd);
                return failed(err);
            }
            if (folder_out != nullptr) *folder_out = dir;
            return found_here(fd);
        }
        if (errno == ENOENT) {
            if (!create || mode != OpenMode::Append) return failed(ENOENT);
            const int new_fd = ::openat(walk.folder.get(), walk.last.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0666);
            if (new_fd < 0) {
                if (errno != EEXIST) return failed(errno);
                ++retries;  // made meanwhile by another process: open it
                continue;
            }
            struct stat st {};
            if (::fstat(new_fd, &st) != 0) {
                // Not known as made, so never removed: left empty at worst.
                const int err = errno;
                ::close(new_fd);
                return failed(err);
            }
            if (found_here(new_fd) < 0) return -1;
            made.folder = std::move(walk.folder);
            made.name = walk.last;
            made.device = st.st_dev;
            made.inode = st.st_ino;
            made.behind_link = walk.links > 0;
            return new_fd;
        }
        if (errno != ELOOP) return failed(errno);

        // A link at the end of the name (O_NOFOLLOW refused it): followed here, where the
        // rule lets it be, from the folder it is in.
        std::string refused;
        if (const int err = follow_link(walk, refused); err != 0) {
            if (err == EAGAIN) {
                ++retries;  // removed or replaced meanwhile
                continue;
            }
            return failed(err, refused.empty() ? std::string() : ": " + refused);
        }
    }
    return failed(EEXIST, ": it was made, replaced or removed by other processes each of the " +
                              std::to_string(kLockAttempts) + " times it was looked at");
}

}  // namespace

int open_for_append(const std::string& path, bool create, MadeFile& made, std::string& why, FoundAt* found)
{
    return open_walked(path, OpenMode::Append, create, made, why, nullptr, nullptr, found);
}

int open_for_append_in(int folder, const std::string& folder_name, const std::string& last, bool create,
                       MadeFile& made, std::string& why, FoundAt* found)
{
    return open_walked(last, OpenMode::Append, create, made, why, nullptr, nullptr, found, folder, folder_name);
}

int open_for_read(const std::string& path, std::string& why, struct stat* folder, struct stat* name_folder)
{
    MadeFile none;
    return open_walked(path, OpenMode::Read, false, none, why, folder, name_folder);
}

bool remove_made_file(const MadeFile& made, int fd)
{
    if (!made.made()) return false;
    struct stat open_file {}, entry {};
    const auto is_made = [&](const struct stat& st) { return st.st_dev == made.device && st.st_ino == made.inode; };
    return ::fstat(fd, &open_file) == 0 && is_made(open_file) && open_file.st_size == 0 &&
           ::fstatat(made.folder.get(), made.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && is_made(entry) &&
           ::unlinkat(made.folder.get(), made.name.c_str(), 0) == 0;
}

std::string what_is_at(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? " a directory" : " " + bytes_text(static_cast<std::uint64_t>(st.st_size));
    const int err = errno;
    struct stat link {};
    const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (err == ENOENT) return is_link ? " a link to a missing file" : " absent";
    if (err == ELOOP && is_link) return " a link in a loop of links";
    return std::string(" (cannot be looked at: ") + std::strerror(err) + ")";
}

}  // namespace hesk::bin
