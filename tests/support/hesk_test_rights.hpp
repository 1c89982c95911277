// Rights of other users as the tests set them up and ask the kernel about them: POSIX
// access ACLs written as the kernel stores them, a user the system knows with the groups
// initgroups gives it, the kernel's own answer for that user from a child with its ids,
// and a read-only bind mount. Standard library and system calls only, so that the tests
// of every folder can share it. The rows that use them run as root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hesk_test_process.hpp"

namespace hesk_test {

// An ACL entry as a test writes it; id kTheUser stands for the user under test (its
// uid in a named user entry, its group in a named group entry).
struct Ace {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id = 0;
};
inline constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                               kAclMask = 0x10, kAclOther = 0x20;
inline constexpr std::uint32_t kTheUser = 0xfffffffeu;

// Sets the access ACL of path (entries in the order the kernel requires); 0 or errno.
inline int set_acl(const std::filesystem::path& path, const std::vector<Ace>& acl, uid_t uid, gid_t gid)
{
    std::vector<unsigned char> value = {2, 0, 0, 0};
    for (const Ace& a : acl) {
        const std::uint32_t id = a.id != kTheUser ? a.id : a.tag == kAclUser ? uid : gid;
        for (int i = 0; i < 2; ++i) value.push_back(static_cast<unsigned char>(a.tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) value.push_back(static_cast<unsigned char>(a.perm >> (8 * i)));
        for (int i = 0; i < 4; ++i) value.push_back(static_cast<unsigned char>(id >> (8 * i)));
    }
    return ::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0 ? 0 : errno;
}

// A user with the groups initgroups would give it (none but its own for a user the
// system does not know).
struct KnownUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

inline bool known_user(const char* name, KnownUser& u)
{
    const struct passwd* pw = ::getpwnam(name);
    if (pw == nullptr) return false;
    u.uid = pw->pw_uid;
    u.gid = pw->pw_gid;
    u.groups.resize(256);
    int n = static_cast<int>(u.groups.size());
    if (::getgrouplist(pw->pw_name, pw->pw_gid, u.groups.data(), &n) < 0) return false;
    u.groups.resize(static_cast<std::size_t>(n));
    return true;
}

// The kernel's answer for user u: may it write path (make_in: make a file in the folder
// path, write and search on it)? 1 yes, 0 no, -1 when the child could not tell in time.
inline int kernel_says(const KnownUser& u, const std::filesystem::path& path, bool make_in)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::setgroups(u.groups.size(), u.groups.data()) != 0 || ::setresgid(u.gid, u.gid, u.gid) != 0 ||
            ::setresuid(u.uid, u.uid, u.uid) != 0)
            ::_exit(3);
        ::_exit(::faccessat(AT_FDCWD, path.c_str(), make_in ? W_OK | X_OK : W_OK, AT_EACCESS) == 0 ? 1 : 0);
    }
    const int status = end_within(pid, 10000);
    return status == 0 || status == 1 ? status : -1;
}

// A read-only bind mount of a folder, undone with the object; mounted false where the
// rights or the system refuse it.
struct ReadOnlyMount {
    std::string at;
    bool mounted = false;
    ReadOnlyMount(const std::filesystem::path& from, const std::filesystem::path& to) : at(to.string())
    {
        if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted = true;
        if (::mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) undo();
    }
    void undo()
    {
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
        mounted = false;
    }
    ~ReadOnlyMount() { undo(); }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
};

}  // namespace hesk_test
