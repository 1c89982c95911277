#include "common/HeskUserRights.hpp"

#include "common/HeskAppendOpen.hpp"
#include "common/HeskProcFd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace hesk::bin {

namespace {

// The rights asked of a class: the kernel's bits of one class of the mode.
constexpr unsigned kWrite = 2;
constexpr unsigned kSearch = 1;

// Folders above a folder at most: a walk up ends at the root long before.
constexpr int kMaxDepth = 4096;

// The user as the kernel would see a process of it made by initgroups: its uid, and its
// primary group with every group the system lists it in (none for a user the system
// does not know).
struct User {
    uid_t uid = 0;
    std::vector<gid_t> groups;

    bool in(gid_t gid) const { return std::find(groups.begin(), groups.end(), gid) != groups.end(); }
};

User user_of(uid_t uid)
{
    User u;
    u.uid = uid;
    std::vector<char> buf(4096);
    struct passwd pw {};
    struct passwd* found = nullptr;
    for (;;) {
        const int e = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
        if (e == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (e != 0 || found == nullptr) return u;
        break;
    }
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int n = static_cast<int>(groups.size());
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) >= 0) {
            groups.resize(static_cast<std::size_t>(n));
            u.groups = std::move(groups);
            return u;
        }
        groups.resize(static_cast<std::size_t>(std::max(n, static_cast<int>(groups.size()) * 2)));
    }
    // The list kept changing: the primary group at least.
    u.groups = {found->pw_gid};
    return u;
}

// One entry of a POSIX access ACL as the kernel hands it out (<linux/posix_acl_xattr.h>:
// a little-endian header of version 2, then entries of tag, permissions and id).
struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t perm = 0;
    std::uint32_t id = 0;
};

constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUserObj = 0x01;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroupObj = 0x04;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclOther = 0x20;
constexpr const char* kAclName = "system.posix_acl_access";

std::uint32_t little_endian(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

enum class AclRead { None, Read, Unreadable };

// Parses the value of the ACL attribute; false where it is no ACL of the known layout.
bool parse_acl(const std::vector<unsigned char>& value, std::vector<AclEntry>& acl)
{
    if (value.size() < 4 || (value.size() - 4) % 8 != 0 || little_endian(value.data(), 4) != kAclVersion) return false;
    acl.clear();
    for (std::size_t at = 4; at < value.size(); at += 8) {
        AclEntry e;
        e.tag = static_cast<std::uint16_t>(little_endian(value.data() + at, 2));
        e.perm = static_cast<std::uint16_t>(little_endian(value.data() + at + 2, 2));
        e.id = little_endian(value.data() + at + 4, 4);
        acl.push_back(e);
    }
    return true;
}

// Reads the ACL attribute with get(buffer, size) (a getxattr of some kind): None where
// the entry has none or its file system keeps none, else Read or Unreadable.
template <class Get>
AclRead read_acl_with(Get get, std::vector<AclEntry>& acl)
{
    std::vector<unsigned char> value(4 + 8 * 32);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = get(value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return parse_acl(value, acl) ? AclRead::Read : AclRead::Unreadable;
        }
        if (errno == ENODATA || errno == EOPNOTSUPP) return AclRead::None;
        if (errno != ERANGE) return AclRead::Unreadable;
        const ssize_t size = get(nullptr, 0);  // the size it has now
        if (size < 0 || size > (1 << 16)) return AclRead::Unreadable;
        value.resize(static_cast<std::size_t>(size));
    }
    return AclRead::Unreadable;
}

// The access ACL of the entry open on fd (any kind of descriptor; st its fstat), which
// is name in the folder open on folder_fd ("." for the folder fd itself). Through the
// process file system's name of fd where it is mounted; else, for a regular file or a
// folder alone (nothing that could block or act at its open), through a descriptor of
// the entry opened for reading without following a link, used only where it is still
// the entry.
AclRead read_acl(int fd, const struct stat& st, int folder_fd, const std::string& name, std::vector<AclEntry>& acl)
{
    if (procfd::fd_names_work()) {
        const std::string self = procfd::fd_name(fd);
        const AclRead got = read_acl_with(
            [&](void* buf, std::size_t size) { return ::getxattr(self.c_str(), kAclName, buf, size); }, acl);
        // The process file system gone since it was looked at: as without it, below.
        if (got != AclRead::Unreadable || errno != ENOENT) return got;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return AclRead::Unreadable;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    const OwnedFd opened(::openat(folder_fd, name.c_str(), flags));
    struct stat again {};
    if (opened.get() < 0 || ::fstat(opened.get(), &again) != 0 || again.st_dev != st.st_dev ||
        again.st_ino != st.st_ino)
        return AclRead::Unreadable;
    return read_acl_with([&](void* buf, std::size_t size) { return ::fgetxattr(opened.get(), kAclName, buf, size); },
                         acl);
}

// The kernel's walk of an access ACL for a user who does not own the entry (st): a
// named user entry of the user, masked; else the group entries of the user's groups
// (the owning group's, then the named ones): granted where one of them grants, masked,
// denied where some matched; else the others' entry. An ACL without the entries every
// ACL has denies.
bool acl_grants(const std::vector<AclEntry>& acl, const struct stat& st, const User& u, unsigned want)
{
    const auto masked = [&](std::size_t i) {
        for (std::size_t m = i + 1; m < acl.size(); ++m)
            if (acl[m].tag == kAclMask) return (acl[i].perm & acl[m].perm & want) == want;
        return (acl[i].perm & want) == want;
    };
    bool found = false;
    for (std::size_t i = 0; i < acl.size(); ++i) {
        const AclEntry& e = acl[i];
        switch (e.tag) {
        case kAclUserObj:
        case kAclMask:
            break;
        case kAclUser:
            if (e.id == u.uid) return masked(i);
            break;
        case kAclGroupObj:
        case kAclGroup:
            if (u.in(e.tag == kAclGroupObj ? st.st_gid : static_cast<gid_t>(e.id))) {
                found = true;
                if ((e.perm & want) == want) return masked(i);
            }
            break;
        case kAclOther:
            return !found && (e.perm & want) == want;
        default:
            return false;
        }
    }
    return false;
}

// Whether the user (not root) has the rights want on the entry open on fd (st its
// fstat; name in the folder open on folder_fd, for reading its ACL): one class decides,
// the ACL in place of the group class where the entry has one and its group bits are
// not all clear (the kernel looks at it only then).
bool permits(const User& u, int fd, const struct stat& st, int folder_fd, const std::string& name, unsigned want)
{
    const unsigned mode = st.st_mode & 0777;
    if (st.st_uid == u.uid) return ((mode >> 6) & want) == want;
    if ((mode & S_IRWXG) != 0) {
        std::vector<AclEntry> acl;
        switch (read_acl(fd, st, folder_fd, name, acl)) {
        case AclRead::Read:
            return acl_grants(acl, st, u, want);
        case AclRead::Unreadable:
            return false;
        case AclRead::None:
            break;
        }
    }
    const unsigned bits = u.in(st.st_gid) ? mode >> 3 : mode;
    return (bits & want) == want;
}

bool on_read_only_mount(int fd)
{
    struct statvfs vfs {};
    return ::fstatvfs(fd, &vfs) != 0 || (vfs.f_flag & ST_RDONLY) != 0;
}

// Whether the user (not root) has the rights want on the folder open on folder_fd and
// may search every folder above it, each reached by ".." until a folder is its own
// parent (the process's root).
bool folder_and_above(const User& u, int folder_fd, unsigned want)
{
    OwnedFd at(::openat(folder_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0 || !permits(u, at.get(), st, at.get(), ".", want)) return false;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        OwnedFd up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat up_st {};
        if (up.get() < 0 || ::fstat(up.get(), &up_st) != 0) return false;
        if (up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino) return true;
        if (!permits(u, up.get(), up_st, up.get(), ".", kSearch)) return false;
        at = std::move(up);
        st = up_st;
    }
    return false;
}

}  // namespace

bool user_may_write_opened(uid_t uid, int fd, int folder_fd, const std::string& name)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) || on_read_only_mount(fd)) return false;
    if (uid == 0) return true;
    const User u = user_of(uid);
    return permits(u, fd, st, folder_fd, name, kWrite) && folder_and_above(u, folder_fd, kSearch);
}

bool user_may_make_in(uid_t uid, int folder_fd)
{
    const OwnedFd folder(::openat(folder_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || on_read_only_mount(folder.get())) return false;
    if (uid == 0) return true;
    return folder_and_above(user_of(uid), folder.get(), kWrite | kSearch);
}

}  // namespace hesk::bin
