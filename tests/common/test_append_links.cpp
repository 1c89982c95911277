// Links on the way to the files of an append (hesk::bin::append_as_one): a link in a
// sticky folder that every user may write is followed only where it belongs to the user
// the process runs as or to the folder's owner, whatever the machine's own setting for
// such links; and a file the call made, and removes after a failure, is removed from the
// folder it was made in, only while that folder's name for it still gives it. The same
// walk opens such files for reading alone, and either open takes only a regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/HeskAppend.hpp"
#include "common/HeskAppendOpen.hpp"
#include "hesk_test_append.hpp"
#include "hesk_test_common.hpp"
#include "hesk_test_exchange.hpp"
#include "hesk_test_process.hpp"
#include "hesk_test_rights.hpp"

namespace HESK_TEST_FILE {

namespace bin = hesk::bin;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using AppendLinks = hesk_test::DirTest;

// Users other than the test's own (root): the owners of links and folders.
constexpr uid_t kUserA = 4321;
constexpr uid_t kUserB = 4322;

std::span<const std::uint8_t> view(const Bytes& b) { return {b.data(), b.size()}; }

}  // namespace

// The second file of an append, hist.c, is the link pub/hop, or a link of the effective
// user to it; pub/hop leads to shared/hist.c (missing, or holding 3 bytes), and pub/ is a
// folder of the row's mode and owner. A link in a folder that is both sticky and
// writable by every user is followed only where its owner is the effective user or the
// folder's owner, root being no exception. In a group's folder (2775) another user's link,
// the folder's owner's included, is followed only where that user may write where the
// chain of links from it ends (the file, the folder, or the folder a missing file would
// be made in), in the folder part of the name as at its end (pub/hop then leads to
// shared/ and the companion is pub/hop/hist.c). The kernel rows hold that judgement, made
// with an effective user other than root, to the kernel's own answer for the link's
// owner (a child with its ids), over the cases mode bits alone answer wrongly: one class
// decides, an ACL takes the group class's place, every folder above must be searchable,
// a read-only mount is written by nobody. A link refused is not followed, whether or not
// its target exists: the call fails with EACCES, the message names the link, nothing is
// appended and the file the call made (the first, hist) is removed again. Run as root
// (the only user that may give a link to another), as another effective user where a
// row says so; the member rows take a user the system knows (its own group); rows
// needing ACLs or a mount skip where the file system or the rights lack them.
TEST_F(AppendLinks, LinkInAStickyFolderEveryUserMayWriteIsFollowedOnlyWhereItsOwnerIsTrusted)
{
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users are made as root only";
    fs::create_symlink("x", dir_ / "probe");
    if (::lchown((dir_ / "probe").c_str(), kUserA, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "no other user to give a link to here: " << std::strerror(errno);
    struct Case {
        const char* name;
        mode_t pub_mode;
        uid_t pub_owner;
        uid_t link_owner;    // of pub/hop
        bool chain;          // hist.c is a link to pub/hop; else hist.c is pub/hop
        bool target_exists;  // shared/hist.c holds 3 bytes before the call
        uid_t euid;          // the effective user of the call
        bool followed;
        mode_t shared_mode = 0777;  // of shared/ (root's)
        mode_t target_mode = 0644;  // of shared/hist.c where it exists (root's, of the link owner's own group)
        bool folder_link = false;   // pub/hop leads to shared/, the companion is pub/hop/hist.c
        // pub/hop leads to own/hop (own/: 0777, root's), a link of the effective user to
        // ../shared/hist.c: the chain goes on through the run's own link.
        bool via_own_link = false;
        // Judged by the kernel too: its answer for the link's owner (a member) must be followed.
        bool kernel = false;
        const char* hop_text = nullptr;               // of pub/hop, where not one of the above
        std::function<int(const fs::path& d)> prepare = nullptr;  // after the set-up: 0, else errno (skip)
        bool read_only = false;                       // shared/ bind-mounted read-only
    };
    // A user the system knows, other than root, and its own group: a member of the group.
    struct passwd* known = ::getpwnam("daemon");
    const uid_t kMember = known != nullptr ? known->pw_uid : kUserB;
    const gid_t member_group = known != nullptr ? known->pw_gid : 0;
    // A member's link in pub/ judged with kUserA as the effective user (of root's groups,
    // as seteuid leaves them: folders of mode 0750 and root's group are shut to the member
    // as 0700 ones are, and open to the run).
    const auto judged = [&](const char* name, bool followed, mode_t target_mode,
                            std::function<int(const fs::path& d)> prepare = {}) {
        Case c{name, 02775, 0, kMember, false, true, kUserA, followed, 0755, target_mode};
        c.kernel = true;
        c.prepare = std::move(prepare);
        return c;
    };
    using hesk_test::Ace;
    const auto acl = [&](std::vector<Ace> entries) {
        return [entries, kMember, member_group](const fs::path& d) {
            return hesk_test::set_acl(d / "shared" / "hist.c", entries, kMember, member_group);
        };
    };
    const auto shut = [](const fs::path& d) {
        return ::chown((d / "shared").c_str(), 0, 0) == 0 && ::chmod((d / "shared").c_str(), 0750) == 0 ? 0 : errno;
    };
    Case folder_shut = judged("KernelFolderLinkIntoAFolderTheMemberMayNotSearch", false, 0644, [&](const fs::path& d) {
        fs::create_directory(d / "shared" / "inner");
        return ::chmod((d / "shared" / "inner").c_str(), 0777) == 0 ? shut(d) : errno;
    });
    folder_shut.target_exists = false;
    folder_shut.folder_link = true;
    folder_shut.hop_text = "../shared/inner";
    Case read_only = judged("KernelFileOnAReadOnlyMount", false, 0666);
    read_only.shared_mode = 0777;
    read_only.read_only = true;
    using hesk_test::kAclUserObj, hesk_test::kAclUser, hesk_test::kAclGroupObj, hesk_test::kAclMask,
        hesk_test::kAclOther, hesk_test::kTheUser;
    const std::vector<Case> cases = {
        {"OtherUsersLink", 01777, 0, kUserA, false, false, 0, false},
        {"OtherUsersLinkToAFile", 01777, 0, kUserA, false, true, 0, false},
        {"OtherUsersLinkLaterInTheChain", 01777, 0, kUserA, true, false, 0, false},
        {"OtherUsersLinkInAThirdUsersFolder", 01777, kUserB, kUserA, false, false, 0, false},
        {"OwnLink", 01777, kUserA, 0, true, false, 0, true},
        {"LinkOfTheFolderOwner", 01777, kUserA, kUserA, true, true, 0, true},
        {"LinkOfTheEffectiveUser", 01777, kUserB, kUserA, false, false, kUserA, true},
        {"FolderNotSticky", 0777, 0, kUserA, false, false, 0, true},
        {"FolderNotWritableByEveryUser", 01775, 0, kUserA, false, false, 0, true},
        {"GroupFolderOtherUsersLinkToAFileItMayNotWrite", 02775, 0, kUserA, false, true, 0, false, 0755},
        {"GroupFolderOtherUsersLinkToAMissingFileInAFolderItMayNotWrite", 02775, 0, kUserA, false, false, 0, false,
         0755},
        {"GroupFolderOtherUsersLinkLaterInTheChain", 02775, 0, kUserA, true, true, 0, false, 0755},
        {"GroupFolderOtherUsersLinkToAFileEveryUserMayWrite", 02775, 0, kUserA, false, true, 0, true, 0755, 0666},
        {"GroupFolderMembersLinkToAFileTheGroupMayWrite", 02775, 0, kMember, false, true, 0, true, 0755, 0664},
        {"GroupFolderMembersLinkToAMissingFileInAFolderTheGroupMayWrite", 02775, 0, kMember, false, false, 0, true,
         0775},
        {"GroupFolderOtherUsersLinkInTheFolderPart", 02775, 0, kUserA, false, false, 0, false, 0755, 0644, true},
        {"GroupFolderOtherUsersLinkInTheFolderPartToAFolderItMayWrite", 02775, 0, kUserA, false, false, 0, true, 0777,
         0644, true},
        // In a group's folder the folder's owner is only the member who made it: its link is
        // judged as any member's.
        {"GroupFolderMembersLinkInAFolderOfTheMembersToAFileItMayNotWrite", 02775, kMember, kMember, false, true, 0,
         false, 0755, 0644},
        {"GroupFolderMembersLinkInAFolderOfTheMembersToAFileTheGroupMayWrite", 02775, kMember, kMember, false, true, 0,
         true, 0755, 0664},
        // A folder only its owner (another user) may write: that user's link is judged alike,
        // and the folder is told as that user's.
        {"OtherUsersOwnFolderLinkToAFileItMayNotWrite", 0755, kUserA, kUserA, false, true, 0, false, 0755},
        // Judged by where the whole chain ends (shared/, which the member may not write), not
        // by the folder of its own text (own/, which every user may write).
        {"GroupFolderMembersLinkOnThroughTheRunsOwnLinkToAMissingFileInAFolderItMayNotWrite", 02775, 0, kMember,
         false, false, 0, false, 0755, 0644, false, true},
        judged("KernelGroupFileEveryOtherUserMayWrite", false, 0646),
        judged("KernelFileEveryUserMayWriteInAFolderTheMemberMayNotSearch", false, 0666, shut),
        judged("KernelAclEntryDenyingTheMember", false, 0664,
               acl({{kAclUserObj, 6}, {kAclUser, 4, kTheUser}, {kAclGroupObj, 6}, {kAclMask, 6}, {kAclOther, 4}})),
        judged("KernelAclEntryGrantingTheMember", true, 0644,
               acl({{kAclUserObj, 6}, {kAclUser, 6, kTheUser}, {kAclUser, 6, kUserA}, {kAclGroupObj, 4},
                    {kAclMask, 6}, {kAclOther, 4}})),
        judged("KernelAclMaskReadOnly", false, 0664,
               acl({{kAclUserObj, 6}, {kAclUser, 6, kTheUser}, {kAclGroupObj, 6}, {kAclMask, 4}, {kAclOther, 4}})),
        folder_shut,
        read_only,
        judged("KernelTheMembersOwnReadOnlyFile", false, 0444,
               [&](const fs::path& d) {
                   return ::chown((d / "shared" / "hist.c").c_str(), kMember, member_group) == 0 ? 0 : errno;
               }),
    };
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // open to the other effective user
    const Bytes b = {7, 7}, t0 = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.link_owner == kMember && known == nullptr) continue;  // no member to be had
        const fs::path d = dir_ / c.name;
        fs::create_directories(d / "pub");
        fs::create_directories(d / "shared");
        ASSERT_EQ(::chown((d / "pub").c_str(), c.pub_owner, 0), 0);
        ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
        ASSERT_EQ(::chown((d / "shared").c_str(), 0, c.link_owner == kMember ? member_group : 0), 0);
        ASSERT_EQ(::chmod((d / "shared").c_str(), c.shared_mode), 0);
        ASSERT_EQ(::chmod((d / "pub").c_str(), c.pub_mode), 0);
        const fs::path hop = d / "pub" / "hop";
        const std::string hop_text = c.hop_text != nullptr ? c.hop_text
                                     : c.folder_link      ? "../shared"
                                     : c.via_own_link     ? "../own/hop"
                                                          : "../shared/hist.c";
        fs::create_symlink(hop_text, hop);
        if (c.via_own_link) {
            fs::create_directories(d / "own");
            ASSERT_EQ(::chmod((d / "own").c_str(), 0777), 0);
            fs::create_symlink("../shared/hist.c", d / "own" / "hop");
            ASSERT_EQ(::lchown((d / "own" / "hop").c_str(), c.euid, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(::lchown(hop.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
        fs::path companion = c.folder_link ? hop / "hist.c" : hop;
        if (c.chain) {
            companion = d / "hist.c";
            fs::create_symlink("pub/hop", companion);
            ASSERT_EQ(::lchown(companion.c_str(), c.euid, static_cast<gid_t>(-1)), 0);
        }
        if (c.target_exists) {
            hesk_test::write_values(d / "shared" / "hist.c", t0);
            ASSERT_EQ(::chown((d / "shared" / "hist.c").c_str(), 0, c.link_owner == kMember ? member_group : 0), 0);
            ASSERT_EQ(::chmod((d / "shared" / "hist.c").c_str(), c.target_mode), 0);
        }
        if (c.prepare) {
            if (const int err = c.prepare(d); err != 0) {
                std::printf("%s skipped: %s\n", c.name, std::strerror(err));
                continue;
            }
        }
        std::unique_ptr<hesk_test::ReadOnlyMount> mount;
        if (c.read_only) {
            mount = std::make_unique<hesk_test::ReadOnlyMount>(d / "shared", d / "shared");
            if (!mount->mounted) {
                std::printf("%s skipped: no read-only bind mount here\n", c.name);
                continue;
            }
        }
        // Where the chain ends, and whether the kernel lets the link's owner write it there.
        const fs::path end = d / "pub" / hop_text;
        const fs::path reached = c.via_own_link ? d / "shared" / "hist.c" : end;
        if (c.kernel) {
            hesk_test::KnownUser member;
            ASSERT_TRUE(hesk_test::known_user("daemon", member));
            const int says = hesk_test::kernel_says(member, c.target_exists || c.folder_link ? reached : reached.parent_path(),
                                                    !c.target_exists);
            ASSERT_GE(says, 0) << "the kernel's answer was not had";
            EXPECT_EQ(says == 1, c.followed) << "the kernel's answer for the member";
        }
        const std::vector<bin::AppendPart> parts = {{(d / "hist").string(), view(b)}, {companion.string(), view(b)}};

        ASSERT_EQ(::seteuid(c.euid), 0);
        const bin::AppendResult r = bin::append_as_one(parts);
        ASSERT_EQ(::seteuid(0), 0);

        EXPECT_TRUE(fs::is_symlink(hop));
        mount.reset();
        if (c.followed) {
            EXPECT_EQ(r.status, bin::AppendStatus::Appended) << r.error;
            EXPECT_EQ(hesk_test::read_bytes(d / "hist"), b);
            Bytes target = c.target_exists ? t0 : Bytes{};
            target.insert(target.end(), b.begin(), b.end());
            EXPECT_EQ(hesk_test::read_bytes(d / "shared" / "hist.c"), target);
            continue;
        }
        EXPECT_EQ(r.status, bin::AppendStatus::NotOpened);
        EXPECT_EQ(r.part, 1u);
        EXPECT_EQ(r.error_number, EACCES);
        // What the names give once the call is over follows the machine's own setting for
        // such links (the message looks through them with the kernel): not held here.
        const std::string end_name =
            (d / "pub").string() + "/" + (c.via_own_link ? std::string("../own/../shared/hist.c") : hop_text);
        const std::string rule =
            (c.pub_mode & S_ISVTX) != 0
                ? "it is in " + (d / "pub").string() +
                      ", a sticky folder that every user may write, and neither this user nor the folder's owner "
                      "owns it (its owner is uid " + std::to_string(c.link_owner) + ")"
                : "it is in " + (d / "pub").string() +
                      ((c.pub_mode & (S_IWGRP | S_IWOTH)) != 0
                           ? std::string(", a folder other users may write")
                           : ", a folder of " + bin::user_text(c.pub_owner) + ", which other users may not write") +
                      ", and belongs to " +
                      bin::user_text(c.link_owner) + ", who is neither this user nor root, and may not write " +
                      (c.folder_link     ? "the folder it leads to, " + end_name
                       : c.target_exists ? "the file it leads to, " + end_name
                                         : "in the folder of the missing file it leads to, " + end_name);
        const std::string head = "Cannot open " + companion.string() + " for reading and appending: Permission denied: the link " +
                                 hop.string() + " is not followed: " + rule +
                                 "; nothing was appended, the files are as they were: " + (d / "hist").string() + " absent, ";
        EXPECT_EQ(r.error.substr(0, head.size()), head) << r.error;
        EXPECT_FALSE(fs::exists(fs::symlink_status(d / "hist")));
        if (c.target_exists) {
            EXPECT_EQ(hesk_test::read_bytes(d / "shared" / "hist.c"), t0);
        } else {
            EXPECT_TRUE(fs::is_empty(c.folder_link ? end : d / "shared"));
        }
    }
}

// After a failure, the file the call made where a link led is removed from the folder it
// was made in, through that folder as the call found it, whatever happened to the names
// meanwhile: the folder renamed and another made under its name, holding a file of the
// same name (another file, or another name of the file made); or the file's own name
// given to another file. What the other names give stays. The call fails at its second
// file (a directory) and is held just before the removal.
TEST_F(AppendLinks, FileMadeIsRemovedFromItsOwnFolderOnly)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& d)> meanwhile;
        const char* shared_hist;  // what shared/hist holds after the call
    };
    const auto rename_folder = [](const fs::path& d) {
        fs::rename(d / "shared", d / "moved");
        fs::create_directory(d / "shared");
    };
    const std::vector<Case> cases = {
        {"FolderRenamedAnotherFileThere",
         [&](const fs::path& d) {
             rename_folder(d);
             hesk_test::write_text(d / "shared" / "hist", "other");
         },
         "other"},
        {"FolderRenamedTheFileMadeThereUnderAnotherName",
         [&](const fs::path& d) {
             rename_folder(d);
             fs::create_hard_link(d / "moved" / "hist", d / "shared" / "hist");
         },
         ""},
        {"NameGivenToAnotherFile",
         [](const fs::path& d) {
             hesk_test::write_text(d / "other", "other");
             fs::rename(d / "other", d / "shared" / "hist");
         },
         "other"},
    };
    const Bytes b = {7, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / c.name;
        fs::create_directories(d / "out" / "hist.c");
        fs::create_directories(d / "shared");
        fs::create_symlink("../shared/hist", d / "out" / "hist");
        const std::vector<bin::AppendPart> parts = {{(d / "out/hist").string(), view(b)},
                                                   {(d / "out/hist.c").string(), view(b)}};
        bool made = false;
        bin::AppendHooks hooks;
        hooks.removing = [&](std::size_t part) {
            if (part != 0) return;
            made = fs::is_regular_file(d / "shared" / "hist");
            c.meanwhile(d);
        };
        const bin::AppendResult r = bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks);
        EXPECT_EQ(r.status, bin::AppendStatus::NotOpened);
        EXPECT_EQ(r.error_number, EISDIR);
        EXPECT_TRUE(made) << "the call made no file where the link leads";
        if (fs::exists(d / "moved")) {
            EXPECT_TRUE(fs::is_empty(d / "moved"));
        }
        EXPECT_TRUE(fs::is_regular_file(d / "shared" / "hist"));
        EXPECT_EQ(hesk_test::read_text(d / "shared" / "hist"), c.shared_hist);
        EXPECT_TRUE(fs::is_symlink(d / "out" / "hist"));
    }
}

// The files a run keeps are opened for appending (open_for_append) or for reading alone
// (open_for_read) by one walk: only a regular file is taken, asked of the file opened, so
// a FIFO, a device or a directory under the name (or where a link leads) is refused,
// naming what it is and its owner; a file taken is open without O_NONBLOCK, for reading
// alone (O_RDONLY) or for appending; a missing one is never made by a read. The FIFO is
// kept open for writing by the test, so that a regression opening it as a plain open does
// is refused here rather than left waiting (the whole runs check that nothing waits).
TEST_F(AppendLinks, OnlyARegularFileIsOpenedForAppendingOrReading)
{
    const fs::path d = dir_;
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    const int writer = ::open((d / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    fs::create_symlink("fifo", d / "to_fifo");
    fs::create_symlink("/dev/null", d / "to_null");
    fs::create_directory(d / "folder");
    hesk_test::write_text(d / "plain", "abc");
    fs::create_symlink("plain", d / "to_plain");
    const std::string me = bin::user_text(::geteuid());
    const auto kind = [&](const std::string& name, const std::string& what, uid_t owner) {
        return "Operation not permitted: the file " + name + " is not used: it is " + what +
               ", not a regular file (its owner is " + bin::user_text(owner) + ")";
    };
    struct Case {
        const char* name;
        std::string path;
        int error;        // 0: opened
        std::string why;  // the reason given when refused
    };
    const std::vector<Case> cases = {
        {"Fifo", (d / "fifo").string(), EPERM, kind((d / "fifo").string(), "a FIFO", ::geteuid())},
        {"LinkToAFifo", (d / "to_fifo").string(), EPERM, kind((d / "fifo").string(), "a FIFO", ::geteuid())},
        {"LinkToACharacterDevice", (d / "to_null").string(), EPERM, kind("/dev/null", "a character device", 0)},
        {"Directory", (d / "folder").string(), EISDIR, "Is a directory"},
        {"Missing", (d / "missing").string(), ENOENT, "No such file or directory"},
        {"RegularFile", (d / "plain").string(), 0, ""},
        {"LinkToARegularFile", (d / "to_plain").string(), 0, ""},
    };
    // The same behind another member's links in a group's folder (02775), each to what the
    // member may write: judged on the entry reached, then taken or refused alike.
    std::vector<Case> all = cases;
    if (::geteuid() == 0) {
        const fs::path g = d / "group";
        fs::create_directory(g);
        ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(g.c_str(), 02775), 0);
        ASSERT_EQ(::mkfifo((g / "fifo").c_str(), 0666), 0);
        ASSERT_EQ(::chmod((g / "fifo").c_str(), 0666), 0);
        fs::create_directory(g / "folder");
        ASSERT_EQ(::chmod((g / "folder").c_str(), 0777), 0);
        hesk_test::write_text(g / "plain", "abc");
        ASSERT_EQ(::chmod((g / "plain").c_str(), 0666), 0);
        for (const char* to : {"fifo", "null", "folder", "plain"}) {
            const fs::path link = g / ("to_" + std::string(to));
            fs::create_symlink(std::string(to) == "null" ? std::string("/dev/null") : std::string(to), link);
            ASSERT_EQ(::lchown(link.c_str(), kUserB, static_cast<gid_t>(-1)), 0);
        }
        const std::vector<Case> members = {
            {"MembersLinkToAFifo", (g / "to_fifo").string(), EPERM, kind((g / "fifo").string(), "a FIFO", 0)},
            {"MembersLinkToACharacterDevice", (g / "to_null").string(), EPERM, kind("/dev/null", "a character device", 0)},
            {"MembersLinkToAFolder", (g / "to_folder").string(), EISDIR, "Is a directory"},
            {"MembersLinkToARegularFile", (g / "to_plain").string(), 0, ""},
        };
        all.insert(all.end(), members.begin(), members.end());
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        for (const bool append : {true, false}) {
            SCOPED_TRACE(append ? "append" : "read");
            std::string why = "unset";
            struct stat folder {};
            bin::MadeFile made;
            errno = 0;
            const int fd = append ? bin::open_for_append(c.path, false, made, why)
                                  : bin::open_for_read(c.path, why, &folder);
            const int err = errno;
            if (c.error != 0) {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(err, c.error);
                EXPECT_EQ(why, c.why);
                if (fd >= 0) ::close(fd);
                continue;
            }
            ASSERT_GE(fd, 0) << why;
            const int fl = ::fcntl(fd, F_GETFL);
            EXPECT_EQ(fl & O_NONBLOCK, 0);
            EXPECT_EQ(fl & O_ACCMODE, append ? O_RDWR : O_RDONLY);
            EXPECT_EQ((fl & O_APPEND) != 0, append);
            const fs::path file = fs::canonical(c.path);
            if (!append) {
                EXPECT_EQ(folder.st_ino, hesk_test::inode_of(file.parent_path().string()));
            }
            ::close(fd);
            EXPECT_EQ(hesk_test::read_text(file), "abc");
        }
    }
    EXPECT_FALSE(fs::exists(d / "missing"));
    ::close(writer);
}

// A read follows the links and trusts the files of a sticky folder every user may write
// as an append does: another user's link there is not followed, another user's file is
// not read, whoever owns what they lead to; the folder given back is the one the file
// was found in, at the end of the links. Run as root (the only user that may give files
// to another).
TEST_F(AppendLinks, ReadTrustsLinksAndFilesAsAnAppendDoes)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root only";
    const fs::path pub = dir_ / "pub";
    const fs::path own = dir_ / "own";
    fs::create_directories(pub);
    fs::create_directories(own);
    ASSERT_EQ(::chmod(pub.c_str(), 01777), 0);
    hesk_test::write_text(own / "kept", "the run's own");
    hesk_test::write_text(pub / "planted", "another user's");
    fs::create_symlink(own / "kept", pub / "their_link");
    fs::create_symlink(own / "kept", pub / "own_link");
    if (::lchown((pub / "planted").c_str(), kUserA, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "no other user to give a file to here: " << std::strerror(errno);
    ASSERT_EQ(::lchown((pub / "their_link").c_str(), kUserA, static_cast<gid_t>(-1)), 0);
    const std::string sticky = "it is in " + pub.string() + ", a sticky folder that every user may write, and "
                               "neither this user nor the folder's owner owns it (its owner is uid 4321)";
    std::string why;
    struct stat folder {};
    const auto refused = [&](const fs::path& p) {
        const int fd = bin::open_for_read(p.string(), why);
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return fd < 0 ? err : 0;
    };
    EXPECT_EQ(refused(pub / "planted"), EPERM);
    EXPECT_EQ(why, "Operation not permitted: the file " + (pub / "planted").string() + " is not used: " + sticky);
    EXPECT_EQ(refused(pub / "their_link"), EACCES);
    EXPECT_EQ(why, "Permission denied: the link " + (pub / "their_link").string() + " is not followed: " + sticky);
    const int fd = bin::open_for_read((pub / "own_link").string(), why, &folder);
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(folder.st_ino, hesk_test::inode_of(own.string()));
    ::close(fd);
}

// A folder's name is walked one component at a time, from the current folder or "/":
// ".." is the parent of the folder reached (so "x/.." where x leads to sub/deep is sub,
// not the folder x stands in), a link is followed along its own text from its own folder,
// the links of the process file system and of /dev (/proc/self, /proc/self/fd/N, /dev/fd)
// reach the folder the kernel gives, and a link refused on the way (another user's, in a
// sticky folder every user may write or in a group's folder, leading where that user may
// not write) stops the walk with EACCES naming the link, its folder and its owner. Rows
// with other users' links run as root only.
TEST_F(AppendLinks, FolderIsWalkedOneComponentAtATime)
{
    const fs::path d = dir_;
    fs::create_directories(d / "sub" / "deep");
    fs::create_directories(d / "sub" / "y");
    fs::create_directories(d / "y");
    fs::create_directories(d / "open");
    ASSERT_EQ(::chmod((d / "open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);  // open reached by every user
    hesk_test::write_text(d / "file", "");
    fs::create_symlink("sub/deep", d / "x");
    fs::create_symlink(d / "sub", d / "abs");
    fs::create_symlink("gone/there", d / "dangling");
    fs::create_symlink("loop2", d / "loop1");
    fs::create_symlink("loop1", d / "loop2");
    const int held = ::open((d / "sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const bool root = ::geteuid() == 0;
    // pub: sticky, every user may write; grp: a group's folder (2775), both root's.
    for (const auto& [name, mode] : {std::pair{"pub", 01777}, std::pair{"grp", 02775}}) {
        fs::create_directory(d / name);
        ASSERT_EQ(::chmod((d / name).c_str(), static_cast<mode_t>(mode)), 0);
        fs::create_symlink(d / "sub", d / name / "dl");    // to a folder only root may write
        fs::create_symlink(d / "open", d / name / "ml");   // to a folder every user may write
        if (root) {
            ASSERT_EQ(::lchown((d / name / "dl").c_str(), kUserA, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::lchown((d / name / "ml").c_str(), kUserA, static_cast<gid_t>(-1)), 0);
        }
    }
    const std::string owner = "(its owner is uid " + std::to_string(kUserA) + ")";
    const std::string group_rule = ", a folder other users may write, and belongs to uid " + std::to_string(kUserA) +
                                   ", who is neither this user nor root, and may not write the folder it leads to, " +
                                   (d / "sub").string();
    struct Case {
        const char* name;
        std::string path;
        int error;            // 0: opened
        std::string folder;   // the folder reached, when opened
        std::string why;      // the reason, when refused (its start)
        bool other_users;     // root only
    };
    const std::string fd_text = std::to_string(held);
    const std::vector<Case> cases = {
        {"Absolute", (d / "sub" / "deep").string(), 0, (d / "sub" / "deep").string(), "", false},
        {"Relative", fs::relative(d / "sub", fs::current_path()).string(), 0, (d / "sub").string(), "", false},
        {"Empty", "", 0, ".", "", false},
        {"DotDotIsTheParentOfTheFolderReached", (d / "x" / ".." / "y").string(), 0, (d / "sub" / "y").string(), "",
         false},
        {"AbsoluteLinkOnTheWay", (d / "abs" / "deep" / ".").string(), 0, (d / "sub" / "deep").string(), "", false},
        {"ProcSelfFd", "/proc/self/fd/" + fd_text, 0, (d / "sub").string(), "", false},
        {"DevFd", "/dev/fd/" + fd_text + "/deep", 0, (d / "sub" / "deep").string(), "", false},
        {"NotAFolder", (d / "file" / "z").string(), ENOTDIR, "", (d / "file").string() + " is not a folder", false},
        {"Missing", (d / "none" / "z").string(), ENOENT, "", "the folder " + (d / "none").string(), false},
        {"LinkToAMissingFolder", (d / "dangling").string(), ENOENT, "", "the folder " + (d / "gone").string(), false},
        {"LinksInALoop", (d / "loop1" / "z").string(), ELOOP, "", "the link ", false},
        {"OtherUsersLinkInAStickyFolder", (d / "pub" / "dl" / "deep").string(), EACCES, "",
         "the link " + (d / "pub" / "dl").string() +
             " is not followed: it is in " + (d / "pub").string() +
             ", a sticky folder that every user may write, and neither this user nor the folder's owner owns it " +
             owner,
         true},
        {"OtherUsersLinkInAGroupsFolderWhereItsOwnerMayNotWrite", (d / "grp" / "dl" / "deep").string(), EACCES, "",
         "the link " + (d / "grp" / "dl").string() + " is not followed: it is in " + (d / "grp").string() + group_rule,
         true},
        {"OtherUsersLinkInAGroupsFolderWhereItsOwnerMayWrite", (d / "grp" / "ml").string(), 0, (d / "open").string(),
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_users && !root) continue;
        bin::OwnedFd out;
        std::string why = "unset";
        const int err = bin::open_folder_walked(c.path, out, why);
        EXPECT_EQ(err, c.error) << why;
        if (c.error != 0) {
            EXPECT_EQ(out.get(), -1);
            EXPECT_EQ(why.substr(0, c.why.size()), c.why);
            continue;
        }
        ASSERT_GE(out.get(), 0);
        struct stat got {}, want {};
        ASSERT_EQ(::fstat(out.get(), &got), 0);
        ASSERT_EQ(::stat(c.folder.c_str(), &want), 0);
        EXPECT_EQ(got.st_ino, want.st_ino);
        EXPECT_EQ(got.st_dev, want.st_dev);
        EXPECT_EQ(::fcntl(out.get(), F_GETFL) & O_PATH, O_PATH);
    }
    EXPECT_FALSE(fs::exists(d / "gone"));
    EXPECT_FALSE(fs::exists(d / "none"));
    ::close(held);
}

// Folders made on the way take the mode asked for less the umask, and the group and
// set-group-ID bit of the folder they are made in, as mkdir makes them; each is named
// once, in order, by the call that made it; a name that leads through a link to a missing
// folder makes nothing there.
TEST_F(AppendLinks, FoldersMadeOnTheWayAsMkdirMakesThem)
{
    const fs::path g = dir_ / "g";
    fs::create_directory(g);
    const gid_t group = ::geteuid() == 0 ? 4444 : ::getegid();
    ASSERT_EQ(::chown(g.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(::chmod(g.c_str(), 02775), 0);
    fs::create_symlink("elsewhere/x", g / "dangling");
    const mode_t old_mask = ::umask(027);
    bin::OwnedFd out;
    std::string why;
    std::vector<std::string> made;
    const int err = bin::open_folder_walked((g / "a" / "b").string(), out, why, true, 0775, &made);
    bin::OwnedFd again;
    std::vector<std::string> made_again;
    const int err_again = bin::open_folder_walked((g / "a" / "b").string(), again, why, true, 0775, &made_again);
    bin::OwnedFd through;
    const int err_through = bin::open_folder_walked((g / "dangling" / "c").string(), through, why, true, 0775, &made_again);
    ::umask(old_mask);
    ASSERT_EQ(err, 0) << why;
    EXPECT_EQ(made, (std::vector<std::string>{(g / "a").string(), (g / "a" / "b").string()}));
    for (const fs::path& p : {g / "a", g / "a" / "b"}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(02750)) << p;
        EXPECT_EQ(st.st_gid, group) << p;
    }
    struct stat got {};
    ASSERT_EQ(::fstat(out.get(), &got), 0);
    EXPECT_EQ(got.st_ino, hesk_test::inode_of((g / "a" / "b").string()));
    EXPECT_EQ(err_again, 0);
    EXPECT_EQ(err_through, ENOENT);
    EXPECT_TRUE(made_again.empty());
    EXPECT_FALSE(fs::exists(g / "elsewhere"));
}

// In a group's folder any member may exchange two folders of it (renameat2 with
// RENAME_EXCHANGE) between two looks of a walk at the same name. Member kUserB's link in
// the team's folder out/ (02775) leads to its own folder bdir (holding t, its own, 0666);
// vdir beside it is the run's (t: the run's, 0644, which kUserB may not write). The names
// bdir and vdir are exchanged right after the n-th open of bdir that the call makes, for
// each n up to the last open it makes (and the call made without an exchange follows the
// link): whatever the moment, the call goes on into kUserB's own file or folder, wherever
// it is named by then, or refuses the link (EACCES, naming it); the run's vdir never
// changes. The link is the history's name (H -> bdir/t, companion H.c beside it), the
// history's folder (h -> bdir, history h/t and companion h/t.c) or the output folder
// (o -> bdir, a file made through the folder reached), with root and with kUserA (of
// root's groups, as seteuid leaves them) as the run's effective user. Run as root.
TEST_F(AppendLinks, FoldersExchangedByAMemberDuringTheWalkNeverRedirectTheRun)
{
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users are made as root only";
    using Files = std::map<std::string, Bytes>;
    const Bytes b = {7, 7}, t0 = {1, 2, 3}, t1 = {1, 2, 3, 7, 7}, v0 = {9, 8, 7, 6};
    enum class Use { History, Output };
    struct Case {
        const char* name;
        Use use;
        const char* link;
        const char* text;       // of the link
        const char* first;      // the history, or the output folder, in out/
        const char* companion;  // of the history, in out/
        Files done;             // bdir once the call has gone on into it
    };
    const std::vector<Case> cases = {
        {"LinkAtTheHistorysName", Use::History, "H", "bdir/t", "H", "H.c", {{"t", t1}}},
        {"LinkAsTheHistorysFolder", Use::History, "h", "bdir", "h/t", "h/t.c", {{"t", t1}, {"t.c", b}}},
        {"LinkAsTheOutputFolder", Use::Output, "o", "bdir", "o", nullptr, {{"t", t0}, {"new", b}}},
    };
    const auto files_in = [](const fs::path& folder) {
        Files f;
        for (const auto& e : fs::directory_iterator(folder))
            f[e.path().filename().string()] = hesk_test::read_bytes(e.path());
        return f;
    };
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // searched by the other users
    for (const Case& c : cases) {
        for (const uid_t runner : {uid_t{0}, kUserA}) {
            SCOPED_TRACE(std::string(c.name) + ", run as uid " + std::to_string(runner));
            const fs::path out = dir_ / (c.name + std::to_string(runner)) / "out";
            const fs::path bdir = out / "bdir", vdir = out / "vdir";
            fs::create_directories(out);
            ASSERT_EQ(::chmod(out.parent_path().c_str(), 0755), 0);
            ASSERT_EQ(::chmod(out.c_str(), 02775), 0);
            fs::create_directory(vdir);
            ASSERT_EQ(::chown(vdir.c_str(), runner, 0), 0);
            fs::create_directory(bdir);
            ASSERT_EQ(::chown(bdir.c_str(), kUserB, 0), 0);
            ASSERT_EQ(::chmod(bdir.c_str(), 0777), 0);  // the run makes its files there
            fs::create_symlink(c.text, out / c.link);
            if (::lchown((out / c.link).c_str(), kUserB, static_cast<gid_t>(-1)) != 0)
                GTEST_SKIP() << "no other user to give a link to here: " << std::strerror(errno);
            // A folder holding its owner's t alone, as the call finds it.
            const auto set_up = [](const fs::path& folder, const Bytes& t, uid_t owner, mode_t mode) {
                for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
                hesk_test::write_values(folder / "t", t);
                return ::chown((folder / "t").c_str(), owner, 0) == 0 && ::chmod((folder / "t").c_str(), mode) == 0;
            };
            int exchanges = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE("bdir and vdir exchanged after open " + std::to_string(n) + " of bdir");
                ASSERT_LT(n, 1000) << "the call opens bdir without end";
                ASSERT_TRUE(set_up(bdir, t0, kUserB, 0666));
                ASSERT_TRUE(set_up(vdir, v0, runner, 0644));
                if (c.companion != nullptr) fs::remove(out / c.companion);

                hesk_test::ExchangeAfterOpens shim(bdir.string(), vdir.string(), n);
                ASSERT_TRUE(shim.armed()) << std::strerror(shim.error());
                int err = 0;  // 0: done; else the errno of the call's failure (-1: another failure)
                std::string why;
                if (::seteuid(runner) == 0) {
                    if (c.use == Use::History) {
                        const std::vector<bin::AppendPart> parts = {{(out / c.first).string(), view(b)},
                                                                    {(out / c.companion).string(), view(b)}};
                        const bin::AppendResult r = bin::append_as_one(parts);
                        err = r.status == bin::AppendStatus::Appended ? 0
                              : r.status == bin::AppendStatus::NotOpened ? r.error_number
                                                                         : -1;
                        why = r.error;
                    } else {
                        bin::OwnedFd folder;
                        err = bin::open_folder_walked((out / c.first).string(), folder, why, true);
                        if (err == 0) {
                            const bin::OwnedFd made(
                                ::openat(folder.get(), "new", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
                            const auto size = static_cast<ssize_t>(b.size());
                            err = made.get() < 0 ? errno : ::write(made.get(), b.data(), b.size()) == size ? 0 : -1;
                        }
                    }
                    ASSERT_EQ(::seteuid(0), 0);
                } else {
                    ADD_FAILURE() << "seteuid: " << std::strerror(errno);
                }
                shim.disarm();
                if (shim.exchanged()) {
                    ++exchanges;
                    ASSERT_EQ(::renameat2(AT_FDCWD, bdir.c_str(), AT_FDCWD, vdir.c_str(), RENAME_EXCHANGE), 0);
                } else {
                    ASSERT_LT(shim.opens(), n) << "not exchanged: " << std::strerror(shim.error());
                }
                EXPECT_EQ(files_in(vdir), (Files{{"t", v0}}))
                    << "the run's folder changed; the call: " << err << " " << why;
                if (err == 0) {
                    EXPECT_EQ(files_in(bdir), c.done);
                } else {
                    EXPECT_EQ(err, EACCES) << why;
                    EXPECT_NE(why.find("the link " + (out / c.link).string() + " is not followed: "), std::string::npos)
                        << why;
                    EXPECT_EQ(files_in(bdir), (Files{{"t", t0}}));
                }
                if (shim.opens() < n) {
                    // The call as made without an exchange: the member's link to its own folder is followed.
                    EXPECT_EQ(err, 0) << why;
                    break;
                }
            }
            EXPECT_GT(exchanges, 0);
        }
    }
}

// Without the process file system (a chroot, a sandbox) the file a member's link leads to
// is opened by name from the folder the walk reached, once judged, and only where it is
// still the entry judged: the answers are those of a run with it. kUserB's link in the
// team's out/ (02775) to a file of its own (0666) is followed and the file appended to;
// its link to a file of the run's (0644) is refused, the file unchanged. In a child with
// an empty file system over /proc; skipped where one cannot be made. Run as root.
TEST_F(AppendLinks, MembersLinkIsJudgedAlikeWithoutTheProcessFileSystem)
{
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users are made as root only";
    const fs::path out = dir_ / "out";
    fs::create_directories(out / "bdir");
    fs::create_directories(out / "vdir");
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(out.c_str(), 02775), 0);
    ASSERT_EQ(::chown((out / "bdir").c_str(), kUserB, 0), 0);
    const Bytes t0 = {1, 2, 3}, b = {7, 7};
    for (const char* d : {"bdir", "vdir"}) hesk_test::write_values(out / d / "t", t0);
    ASSERT_EQ(::chown((out / "bdir" / "t").c_str(), kUserB, 0), 0);
    ASSERT_EQ(::chmod((out / "bdir" / "t").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((out / "vdir" / "t").c_str(), 0644), 0);
    for (const char* d : {"bdir", "vdir"}) {
        fs::create_symlink(std::string(d) + "/t", out / ("to_" + std::string(d)));
        if (::lchown((out / ("to_" + std::string(d))).c_str(), kUserB, static_cast<gid_t>(-1)) != 0)
            GTEST_SKIP() << "no other user to give a link to here: " << std::strerror(errno);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!hesk_test::hide_proc()) ::_exit(2);
        // 0: the member's own file appended to and the run's refused, as with /proc.
        int code = 0;
        for (const char* d : {"bdir", "vdir"}) {
            bin::MadeFile made;
            std::string why;
            const bin::OwnedFd fd(bin::open_for_append((out / ("to_" + std::string(d))).string(), true, made, why));
            const bool own = std::string(d) == "bdir";
            if (own && (fd.get() < 0 || ::write(fd.get(), b.data(), b.size()) != static_cast<ssize_t>(b.size())))
                code = 3;
            if (!own && (fd.get() >= 0 || errno != EACCES || why.find("may not write the file it leads to") == std::string::npos))
                code = 4;
        }
        ::_exit(code);
    }
    const int status = hesk_test::end_within(child, 10000);
    if (status == 2) GTEST_SKIP() << "no mount namespace without /proc here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hesk_test::read_bytes(out / "bdir" / "t"), (Bytes{1, 2, 3, 7, 7}));
    EXPECT_EQ(hesk_test::read_bytes(out / "vdir" / "t"), t0);
}

}  // namespace HESK_TEST_FILE
