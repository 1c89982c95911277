// The rollback record of an append (HeskAppendRecord.hpp) found in a folder that other
// users may write: trusted only as far as its writer could have written the files it
// names, naming only the files of this append; anything else at its name is passed over
// (nothing cut, the append goes on without a record of its own), and a record is undone
// only by a run that may remove it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/HeskAppend.hpp"
#include "hesk_test_common.hpp"

namespace HESK_TEST_FILE {

namespace bin = hesk::bin;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using AppendTrust = hesk_test::DirTest;

constexpr uid_t kOther = 4321;   // a user who may read the files and write the folder
constexpr uid_t kRunner = 4323;  // the run's user where a row says so
constexpr uid_t kKeeper = 4324;  // the history's owner in a group folder

Bytes joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::span<const std::uint8_t> view(const Bytes& b) { return {b.data(), b.size()}; }

// A user the system knows, other than root, with its primary group: a member of that
// group for getgrouplist. False when there is none.
bool known_user(uid_t& uid, gid_t& gid, std::string& name)
{
    for (const char* n : {"daemon", "bin", "sys", "nobody"}) {
        const passwd* pw = ::getpwnam(n);
        if (pw == nullptr || pw->pw_uid == 0) continue;
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        name = pw->pw_name;
        return true;
    }
    return false;
}

}  // namespace

// Each row leaves the files as an append killed after its three writes would (hist,
// hist.c, hist.n end with the last entries he, ce, ne), puts a file at the record's name
// (or the old temporary name) as the row says, then appends hb, cb, nb with a record. A
// record this append trusts is undone (the last entries cut away, then the new ones
// appended); any other file there is passed over: nothing cut, the new entries appended
// after the old ones, the append made without a record of its own. The files'
// owners and modes, the folder's, and the run's user are the row's. Run as root (the
// only user that may give files to another); skipped otherwise.
TEST_F(AppendTrust, RecordIsUndoneOnlyWhereItsWriterCouldHaveWrittenTheFilesItNames)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root only";
    hesk_test::write_values(dir_ / "probe", Bytes{1});
    if (::lchown((dir_ / "probe").c_str(), kOther, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "no other user to give a file to here: " << std::strerror(errno);
    uid_t member = 0;
    gid_t group = 0;
    std::string member_name;
    const bool has_member = known_user(member, group, member_name);

    const Bytes h0(40, 1), c0(7, 2), he(30, 4), ce(5, 5), ne = {'a', '\n'};
    const Bytes hb(30, 6), cb(5, 7), nb = {'b', '\n'};
    enum class Outcome { Undone, Foreign, Refused };
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t record_owner;
        mode_t record_mode;
        const char* at;            // the name the file is put under
        bool junk;                 // a file that is no record
        bool fourth;               // the record names notes.txt (its whole bytes) alone
        bool two_links;            // the record has a second name
        bool group_folder;         // folder root:group 2775, files kKeeper:group 0664, record the member's
        uid_t runner;              // the run's effective user (0: root)
        Outcome outcome;
        std::string text;          // undone, foreign or error; <d> the row's folder
        std::string temporaries;   // temporaries left
    };
    const std::string foreign = "<d>/hist.appending is not the record of an unfinished append to <d>/hist (owned by ";
    const std::vector<Case> cases = {
        {"OtherUsersRecordOfTheLastEntries", 01777, kOther, 0644, "hist.appending", false, false, false, false, 0,
         Outcome::Foreign, foreign + "uid 4321: its owner may not write <d>/hist (owned by root (uid 0))): nothing in "
                                     "it was undone", ""},
        {"OtherUsersRecordOfAFourthFile", 01777, kOther, 0644, "hist.appending", false, true, false, false, 0,
         Outcome::Foreign, foreign + "uid 4321: its owner may not write <d>/notes.txt (owned by root (uid 0))): "
                                     "nothing in it was undone", ""},
        {"OtherUsersJunk", 01777, kOther, 0644, "hist.appending", true, false, false, false, 0, Outcome::Foreign,
         foreign + "uid 4321: its owner may not write <d>/hist (owned by root (uid 0))): nothing in it was undone", ""},
        {"OtherUsersJunkAtTheOldTemporaryName", 01777, kOther, 0644, "hist.appending.tmp", true, false, false, false,
         0, Outcome::Undone, "",
         "Temporaries of the record of an append to <d>/hist were not removed: <d>/hist.appending.tmp is left (its "
         "owner may not write <d>/hist (owned by root (uid 0)))"},
        {"OwnRecordOfAFourthFile", 01777, 0, 0644, "hist.appending", false, true, false, false, 0, Outcome::Foreign,
         foreign + "root (uid 0): it names notes.txt, which is not a file of this append): nothing in it was undone",
         ""},
        {"RecordEveryUserMayWrite", 0755, 0, 0666, "hist.appending", false, false, false, false, 0, Outcome::Foreign,
         foreign + "root (uid 0): every user may write it): nothing in it was undone", ""},
        {"RecordWithTwoLinks", 0755, 0, 0644, "hist.appending", false, false, true, false, 0, Outcome::Foreign,
         foreign + "root (uid 0): it has 2 links, where a record has one): nothing in it was undone", ""},
        {"OwnJunk", 0755, 0, 0644, "hist.appending", true, false, false, false, 0, Outcome::Refused,
         "<d>/hist.appending is not a record of an unfinished append (it does not begin with the line "
         "HESK-APPEND-RECORD 1): it has the name such a record of <d>/hist takes, so nothing was appended; move it "
         "elsewhere or remove it", ""},
        {"GroupFolderRecordOfAMember", 02775, 0, 0644, "hist.appending", false, false, false, true, kRunner,
         Outcome::Undone, "Undid the unfinished append of the test's entries by an earlier run: <d>/hist cut from 70 "
                          "to 40 bytes, <d>/hist.c cut from 12 to 7 bytes, <d>/hist.n cut from 2 to 0 bytes", ""},
        {"StickyFolderRecordTheRunMayNotRemove", 01777, 0, 0644, "hist.appending", false, false, false, false,
         kRunner, Outcome::Refused,
         "Cannot undo the unfinished append of the test's entries by an earlier run on " + bin::record_host() +
             " recorded in <d>/hist.appending: this run may not remove the record once the files are cut: the "
             "folder <d> is sticky and neither the record nor the folder is this user's; only root (uid 0) (its "
             "owner), root (uid 0) (the folder's owner) or root may remove it; nothing was cut and nothing appended",
         ""},
    };
    // The record of this append names these files alone.
    bin::AppendHooks hooks;
    hooks.record_belongs = [](const bin::AppendRecord& r) -> std::string {
        for (const bin::RecordFile& f : r.files)
            if (f.name != "hist" && f.name != "hist.c" && f.name != "hist.n")
                return "it names " + f.name + ", which is not a file of this append";
        return {};
    };
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.group_folder && !has_member) {
            ADD_FAILURE() << "no user of the system to be a group's member";
            continue;
        }
        const fs::path d = dir_ / c.name;
        fs::create_directories(d);
        const auto in_d = [&](std::string t) {
            for (std::size_t at; (at = t.find("<d>")) != std::string::npos;) t.replace(at, 3, d.string());
            return t;
        };
        hesk_test::write_values(d / "hist", joined(h0, he));
        hesk_test::write_values(d / "hist.c", joined(c0, ce));
        hesk_test::write_values(d / "hist.n", ne);
        hesk_test::write_values(d / "notes.txt", Bytes{'n', '\n'});
        const uid_t files_owner = c.group_folder ? kKeeper : 0;
        const gid_t files_group = c.group_folder ? group : 0;
        for (const char* f : {"hist", "hist.c", "hist.n"}) {
            ASSERT_EQ(::chown((d / f).c_str(), files_owner, files_group), 0);
            // The run's user, where it is not root, may write the files: by the group, or
            // in the sticky folder (whose owner, root, owns them) by every user.
            ASSERT_EQ(::chmod((d / f).c_str(), c.group_folder ? 0664 : c.runner != 0 ? 0666 : 0644), 0);
        }
        ASSERT_EQ(::chown(d.c_str(), 0, c.group_folder ? group : 0), 0);
        ASSERT_EQ(::chmod(d.c_str(), c.folder_mode), 0);

        bin::AppendRecord rec;
        rec.host = bin::record_host();
        rec.what = "the test's entries";
        const auto inode = [&](const char* f) { return static_cast<std::uint64_t>(hesk_test::inode_of(d / f)); };
        struct stat dev {};
        ASSERT_EQ(::stat(d.c_str(), &dev), 0);
        if (c.fourth) {
            rec.files = {{"notes.txt", dev.st_dev, inode("notes.txt"), 0, {'n', '\n'}}};
        } else {
            rec.files = {{"hist", dev.st_dev, inode("hist"), 40, he},
                         {"hist.c", dev.st_dev, inode("hist.c"), 7, ce},
                         {"hist.n", dev.st_dev, inode("hist.n"), 0, ne}};
        }
        const fs::path at = d / c.at;
        hesk_test::write_values(at, c.junk ? Bytes{'j', 'u', 'n', 'k', '\n'} : bin::record_bytes(rec));
        const uid_t record_owner = c.group_folder ? member : c.record_owner;
        ASSERT_EQ(::lchown(at.c_str(), record_owner, c.group_folder ? group : 0), 0);
        ASSERT_EQ(::chmod(at.c_str(), c.record_mode), 0);
        if (c.two_links) fs::create_hard_link(at, d / "kept");

        const std::vector<bin::AppendPart> parts = {
            {(d / "hist").string(), view(hb)}, {(d / "hist.c").string(), view(cb)}, {(d / "hist.n").string(), view(nb)}};
        bool recorded = false;
        hooks.recorded = [&] { recorded = true; };
        if (c.runner != 0) {
            const gid_t g = c.group_folder ? group : 0;
            ASSERT_EQ(::setgroups(1, &g), 0);
            ASSERT_EQ(::setegid(g), 0);
            ASSERT_EQ(::seteuid(c.runner), 0);
        }
        const bin::AppendResult r = bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks, {true, "the test's entries"});
        if (c.runner != 0) {
            ASSERT_EQ(::seteuid(0), 0);
            ASSERT_EQ(::setegid(0), 0);
            ASSERT_EQ(::setgroups(0, nullptr), 0);
        }

        EXPECT_EQ(r.temporaries, in_d(c.temporaries));
        EXPECT_EQ(hesk_test::read_bytes(d / "notes.txt"), (Bytes{'n', '\n'}));
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(r.status, bin::AppendStatus::Refused);
            EXPECT_EQ(r.error, in_d(c.text));
            EXPECT_EQ(hesk_test::read_bytes(d / "hist"), joined(h0, he));
            EXPECT_EQ(hesk_test::read_bytes(d / "hist.c"), joined(c0, ce));
            EXPECT_EQ(hesk_test::read_bytes(d / "hist.n"), ne);
            EXPECT_TRUE(fs::exists(at));
            continue;
        }
        ASSERT_EQ(r.status, bin::AppendStatus::Appended) << r.error;
        const bool undone = c.outcome == Outcome::Undone;
        EXPECT_EQ(r.undone, undone ? in_d(c.text) : "");
        EXPECT_EQ(r.foreign, undone ? "" : in_d(c.text));
        EXPECT_EQ(recorded, undone);
        EXPECT_EQ(r.record_warning,
                  undone ? "" : in_d("The files are appended without a record of this append: its name "
                                     "<d>/hist.appending is taken by a file that is not one, so a kill while they are "
                                     "appended would leave them unfinished and no later run would undo it"));
        // The last entries cut away where the record was undone, kept where it was not.
        EXPECT_EQ(hesk_test::read_bytes(d / "hist"), joined(undone && !c.junk ? h0 : joined(h0, he), hb));
        EXPECT_EQ(hesk_test::read_bytes(d / "hist.c"), joined(undone && !c.junk ? c0 : joined(c0, ce), cb));
        EXPECT_EQ(hesk_test::read_bytes(d / "hist.n"), joined(undone && !c.junk ? Bytes{} : ne, nb));
        // A file that is not the record stays; the record undone is gone.
        EXPECT_EQ(fs::exists(at), !undone || c.junk);
    }
}

}  // namespace HESK_TEST_FILE
