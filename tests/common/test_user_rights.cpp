// What another user may write (hesk::bin::user_may_write_opened, user_may_make_in), held
// to the kernel's own answer for that user: a child made with the user's ids (its uid,
// primary group and the groups the system lists it in) asks faccessat of the target by
// its full name. Mode classes, POSIX ACLs, search rights on the folders above and
// read-only mounts, each a row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskUserRights.hpp"
#include "hesk_test_common.hpp"
#include "hesk_test_process.hpp"
#include "hesk_test_rights.hpp"

namespace HESK_TEST_FILE {

namespace bin = hesk::bin;
namespace fs = std::filesystem;

namespace {

using UserRights = hesk_test::DirTest;

// The ACLs, users, kernel's answers and read-only mounts of hesk_test_rights.hpp.
using hesk_test::Ace;
using hesk_test::kernel_says;
using hesk_test::known_user;
using hesk_test::KnownUser;
using hesk_test::kTheUser;
using hesk_test::ReadOnlyMount;
using hesk_test::set_acl;
constexpr std::uint16_t kUserObj = hesk_test::kAclUserObj, kUser = hesk_test::kAclUser,
                        kGroupObj = hesk_test::kAclGroupObj, kGroup = hesk_test::kAclGroup,
                        kMask = hesk_test::kAclMask, kOther = hesk_test::kAclOther;

const char* yes_no(bool b) { return b ? "yes" : "no"; }

}  // namespace

// Each row: a folder of root's (its mode; an ACL of its own where given) under a test
// folder every user may search, holding the target: a file f (its mode, its group the
// user's or root's, its owner the user or root, an ACL where given), a FIFO, or nothing
// (the question is then whether the user may make a file in the folder, or in a folder
// "inner" of mode 0777 inside it), on a read-only bind mount where the row says so. For
// `daemon` (a user the system knows, in its own group alone) and for root, the module's
// answer must be the kernel's. Run as root only (the child takes the user's ids); ACL
// and mount rows skip where the file system or the rights lack them.
TEST_F(UserRights, EveryRowAgreesWithTheKernel)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the kernel's answer for another user is asked as root only";
    KnownUser daemon_user, root_user;
    if (!known_user("daemon", daemon_user) || !known_user("root", root_user))
        GTEST_SKIP() << "no user daemon (or root) known to the system";
    enum class Kind { File, Fifo, Missing, InnerFolder };
    struct Row {
        const char* name;
        mode_t folder_mode;
        Kind kind;
        mode_t file_mode = 0;
        bool users_group = false;  // the file's group is the user's (else root's)
        bool users_own = false;    // the file is the user's (else root's)
        std::vector<Ace> acl = {};
        std::vector<Ace> folder_acl = {};
        bool read_only = false;
    };
    const std::vector<Row> rows = {
        {"GroupFileOthersMayWrite", 0755, Kind::File, 0646, true},
        {"FileEveryUserMayWriteInAFolderOnlyRootMayEnter", 0700, Kind::File, 0666},
        {"GroupFileWithAnAclDenyingTheUser", 0755, Kind::File, 0664, true, false,
         {{kUserObj, 6}, {kUser, 0, kTheUser}, {kGroupObj, 6}, {kMask, 6}, {kOther, 4}}},
        {"GroupFileWithAnAclGrantingTheUser", 0755, Kind::File, 0664, true, false,
         {{kUserObj, 6}, {kUser, 6, kTheUser}, {kGroupObj, 4}, {kMask, 6}, {kOther, 4}}},
        {"RootsGroupFileWithAnAclGrantingTheUser", 0755, Kind::File, 0644, false, false,
         {{kUserObj, 6}, {kUser, 6, kTheUser}, {kGroupObj, 4}, {kMask, 6}, {kOther, 4}}},
        {"AclMaskReadOnlyOverANamedGroupAndOthersMayWrite", 0755, Kind::File, 0646, false, false,
         {{kUserObj, 6}, {kGroupObj, 4}, {kGroup, 6, kTheUser}, {kMask, 4}, {kOther, 6}}},
        {"AclWithAnEmptyMaskLeavesTheModeToDecide", 0755, Kind::File, 0606, false, false,
         {{kUserObj, 6}, {kGroupObj, 0}, {kGroup, 6, kTheUser}, {kMask, 0}, {kOther, 6}}},
        {"FolderOnlyRootMayEnterSearchableByAnAclEntry", 0700, Kind::File, 0666, false, false, {},
         {{kUserObj, 7}, {kUser, 1, kTheUser}, {kGroupObj, 0}, {kMask, 1}, {kOther, 0}}},
        {"FolderEveryUserMayWriteInAFolderOnlyRootMayEnter", 0700, Kind::InnerFolder},
        {"FileEveryUserMayWriteOnAReadOnlyMount", 0755, Kind::File, 0666, false, false, {}, {}, true},
        {"UsersOwnReadOnlyFile", 0755, Kind::File, 0444, true, true},
        {"FileEveryUserMayWrite", 0755, Kind::File, 0666},
        {"FifoEveryUserMayWrite", 0755, Kind::Fifo, 0606},
        {"MissingFileInAFolderEveryUserMayWrite", 0777, Kind::Missing},
        {"MissingFileInAFolderOnlyRootMayWrite", 0755, Kind::Missing},
        {"MissingFileInAFolderEveryUserMayWriteOnAReadOnlyMount", 0777, Kind::Missing, 0, false, false, {}, {}, true},
    };
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    std::printf("%-55s %-6s %-6s %-6s %s\n", "target", "user", "kernel", "module", "mode bits alone");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path row = dir_ / r.name;
        fs::create_directories(row);
        // On a read-only mount the row's content is put in "src" and seen through "ro".
        const fs::path made = r.read_only ? row / "src" : row;
        const fs::path seen = r.read_only ? row / "ro" : row;
        if (r.read_only) {
            fs::create_directories(made);
            fs::create_directories(seen);
        }
        const fs::path file = made / "f";
        if (r.kind == Kind::File) {
            hesk_test::write_text(file, "x");
        } else if (r.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else if (r.kind == Kind::InnerFolder) {
            fs::create_directories(made / "inner");
            ASSERT_EQ(::chmod((made / "inner").c_str(), 0777), 0);
        }
        if (r.kind == Kind::File || r.kind == Kind::Fifo) {
            ASSERT_EQ(::chown(file.c_str(), r.users_own ? daemon_user.uid : 0, r.users_group ? daemon_user.gid : 0), 0);
            ASSERT_EQ(::chmod(file.c_str(), r.file_mode), 0);
        }
        ASSERT_EQ(::chmod(made.c_str(), r.folder_mode), 0);
        bool skip = false;
        if (!r.acl.empty()) {
            const int e = set_acl(file, r.acl, daemon_user.uid, daemon_user.gid);
            if (e == EOPNOTSUPP) skip = true;
            else ASSERT_EQ(e, 0) << std::strerror(e);
        }
        if (!r.folder_acl.empty()) {
            const int e = set_acl(made, r.folder_acl, daemon_user.uid, daemon_user.gid);
            if (e == EOPNOTSUPP) skip = true;
            else ASSERT_EQ(e, 0) << std::strerror(e);
        }
        std::unique_ptr<ReadOnlyMount> mount;
        if (r.read_only) {
            mount = std::make_unique<ReadOnlyMount>(made, seen);
            skip = skip || !mount->mounted;
        }
        if (skip) {
            std::printf("%-55s skipped: no ACL or read-only mount here\n", r.name);
            continue;
        }
        const bool make_in = r.kind == Kind::Missing || r.kind == Kind::InnerFolder;
        const fs::path folder = r.kind == Kind::InnerFolder ? seen / "inner" : seen;
        const fs::path target = make_in ? folder : seen / "f";
        const bin::OwnedFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0);
        const bin::OwnedFd entry(::openat(fd.get(), "f", O_PATH | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(make_in || entry.get() >= 0);
        ASSERT_TRUE(fs::exists(target));
        for (const KnownUser* u : {&daemon_user, &root_user}) {
            const int kernel = kernel_says(*u, target, make_in);
            ASSERT_GE(kernel, 0) << "the child asking the kernel did not answer";
            const bool module =
                make_in ? bin::user_may_make_in(u->uid, fd.get())
                        : bin::user_may_write_opened(u->uid, entry.get(), fd.get(), "f");
            std::printf("%-55s %-6s %-6s %s\n", r.name, u->uid == 0 ? "root" : "daemon", yes_no(kernel == 1),
                        yes_no(module));
            EXPECT_EQ(module, kernel == 1) << "for uid " << u->uid;
        }
    }
}

// What is no file the user could write through its descriptor: a symbolic link (an
// O_PATH|O_NOFOLLOW descriptor of it, whatever it leads to); a descriptor of a file where
// a folder is asked for.
TEST_F(UserRights, NoLinkIsWritableAndNoFileIsAFolderToMakeIn)
{
    hesk_test::write_text(dir_ / "f", "x");
    ASSERT_EQ(::chmod((dir_ / "f").c_str(), 0666), 0);
    fs::create_symlink("f", dir_ / "link");
    const bin::OwnedFd fd(::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const bin::OwnedFd file_fd(::open((dir_ / "f").c_str(), O_PATH | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    const uid_t me = ::geteuid();
    const bin::OwnedFd entry(::openat(fd.get(), "f", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const bin::OwnedFd link(::openat(fd.get(), "link", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_GE(link.get(), 0);
    EXPECT_TRUE(bin::user_may_write_opened(me, entry.get(), fd.get(), "f"));
    EXPECT_FALSE(bin::user_may_write_opened(me, link.get(), fd.get(), "link"));
    EXPECT_TRUE(bin::user_may_make_in(me, fd.get()));
    EXPECT_FALSE(bin::user_may_make_in(me, file_fd.get()));
}

}  // namespace HESK_TEST_FILE
