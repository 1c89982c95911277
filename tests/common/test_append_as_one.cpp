// Appends of one block to each of several files as one unit, under a lock of the first
// (hesk::bin::append_as_one), and the reading of such a file under a shared lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/HeskAppend.hpp"
#include "common/HeskAppendOpen.hpp"
#include "common/HeskBinaryIO.hpp"
#include "hesk_test_append.hpp"
#include "hesk_test_common.hpp"

namespace HESK_TEST_FILE {

using hesk_test::end_of;
using hesk_test::inode_of;
using hesk_test::someone_waits_for;
using hesk_test::try_lock;

namespace bin = hesk::bin;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

class AppendAsOne : public hesk_test::DirTest {
protected:
    void put(const std::string& name, const Bytes& b) const { hesk_test::write_values(dir_ / name, b); }
    Bytes get(const std::string& name) const { return hesk_test::read_bytes(dir_ / name); }
};

Bytes joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::span<const std::uint8_t> view(const Bytes& b) { return {b.data(), b.size()}; }

int exit_status_of(pid_t pid)
{
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

}  // namespace

// Each file gets its block at its end, a missing one is made; a first part without bytes
// is only locked, and not made when it is missing.
TEST_F(AppendAsOne, AddsEachBlockAtTheEndOfItsFile)
{
    const Bytes h0 = {1, 2, 3}, c0 = {9};
    put("hist", h0);
    put("hist.c", c0);
    const Bytes hb = {4, 5, 6, 7}, cb = {8}, nb = {'a', '\n'};
    const std::vector<bin::AppendPart> parts = {
        {path("hist"), view(hb)}, {path("hist.c"), view(cb)}, {path("hist.n"), view(nb)}};
    std::vector<std::size_t> written;
    bin::AppendHooks hooks;
    int writing = 0;
    hooks.writing = [&] { ++writing; };
    hooks.written = [&](std::size_t i) { written.push_back(i); };
    for (int round = 1; round <= 2; ++round) {
        const bin::AppendResult r = bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks);
        EXPECT_EQ(r.status, bin::AppendStatus::Appended) << r.error;
        EXPECT_TRUE(r.warning.empty());
    }
    EXPECT_EQ(get("hist"), joined(joined(h0, hb), hb));
    EXPECT_EQ(get("hist.c"), joined(joined(c0, cb), cb));
    EXPECT_EQ(get("hist.n"), joined(nb, nb));
    EXPECT_EQ(writing, 2);
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));

    const std::vector<bin::AppendPart> lock_only = {{path("none"), {}}, {path("hist.n"), view(nb)}};
    EXPECT_EQ(bin::append_as_one(lock_only).status, bin::AppendStatus::Appended);
    EXPECT_FALSE(fs::exists(path("none")));
    EXPECT_EQ(get("hist.n").size(), 3 * nb.size());
}

// The first file stays locked while the blocks are written, against readers and writers
// alike, and is free again once the call returns.
TEST_F(AppendAsOne, HoldsTheLockOfTheFirstFileWhileItWrites)
{
    put("hist", {1});
    const Bytes b = {2};
    const std::vector<bin::AppendPart> parts = {{path("hist"), view(b)}, {path("hist.c"), view(b)}};
    const int other = ::open(path("hist").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    int checked = 0;
    bin::AppendHooks hooks;
    hooks.written = [&](std::size_t) {
        EXPECT_FALSE(try_lock(other, F_RDLCK));
        EXPECT_FALSE(try_lock(other, F_WRLCK));
        ++checked;
    };
    EXPECT_EQ(bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks).status, bin::AppendStatus::Appended);
    EXPECT_EQ(checked, 2);
    EXPECT_TRUE(try_lock(other, F_WRLCK));
    ::close(other);
}

// A file that cannot be opened (a directory in its place), first, in the middle or last:
// nothing is written, the files made by the call are removed again, and the message
// gives what each file holds.
TEST_F(AppendAsOne, FileThatCannotBeOpenedLeavesEveryFileAsItWas)
{
    const Bytes h0(40, 1), c0(7, 2), b = {3, 3};
    for (std::size_t bad = 0; bad < 3; ++bad) {
        SCOPED_TRACE(bad);
        const fs::path d = dir_ / std::to_string(bad);
        fs::create_directory(d);
        const std::string names[3] = {(d / "hist").string(), (d / "hist.c").string(), (d / "hist.n").string()};
        // hist holds 40 bytes, hist.c 7, hist.n is missing (the call would make it).
        if (bad != 0) hesk_test::write_values(names[0], h0);
        if (bad != 1) hesk_test::write_values(names[1], c0);
        fs::create_directory(names[bad]);
        const std::vector<bin::AppendPart> parts = {{names[0], view(b)}, {names[1], view(b)}, {names[2], view(b)}};
        const bin::AppendResult r = bin::append_as_one(parts);
        EXPECT_EQ(r.status, bin::AppendStatus::NotOpened);
        EXPECT_EQ(r.part, bad);
        EXPECT_EQ(r.error_number, EISDIR);
        EXPECT_TRUE(r.as_they_were);
        const std::string held[3] = {bad == 0 ? " a directory" : " 40 bytes", bad == 1 ? " a directory" : " 7 bytes",
                                     bad == 2 ? " a directory" : " absent"};
        EXPECT_EQ(r.error, "Cannot open " + names[bad] + " for reading and appending: Is a directory (its owner is " +
                               bin::user_text(::geteuid()) + "); nothing was appended, the files are as they were: " +
                               names[0] + held[0] + ", " + names[1] + held[1] + ", " + names[2] + held[2]);
        if (bad != 0) {
            EXPECT_EQ(hesk_test::read_bytes(names[0]), h0);
        }
        if (bad != 1) {
            EXPECT_EQ(hesk_test::read_bytes(names[1]), c0);
        }
        if (bad != 2) {
            EXPECT_FALSE(fs::exists(names[2]));
        }
    }
}

// A file that takes no byte more, as a full disk would have it: kFullBytes bytes, with
// the file size limit at its size while the call runs (FileSizeLimit); the other files
// of the tests stay below it.
constexpr std::size_t kFullBytes = 1000;

// A write that fails after others went in: every file is cut back to the size it had,
// one the call made is removed. Where another writer (one that takes no lock) appended
// meanwhile, the file is not cut, and the message names it and where this call's bytes
// begin. "full" takes no byte.
TEST_F(AppendAsOne, FailedWriteCutsBackWhatWentIn)
{
    const Bytes h0(40, 1), hb(30, 4), cb(5, 5), stray = {7, 7, 7};
    put("hist", h0);
    put("full", Bytes(kFullBytes, 9));
    const std::vector<bin::AppendPart> parts = {
        {path("hist"), view(hb)}, {path("hist.c"), view(cb)}, {path("full"), view(cb)}};
    const auto append = [&](const bin::AppendHooks& hooks) {
        const hesk_test::FileSizeLimit limit(kFullBytes);
        return bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks);
    };
    bin::AppendResult r = append({});
    EXPECT_EQ(r.status, bin::AppendStatus::NotWritten);
    EXPECT_EQ(r.part, 2u);
    EXPECT_EQ(r.error_number, EFBIG);
    EXPECT_TRUE(r.as_they_were);
    EXPECT_EQ(r.error, "Cannot append 5 bytes to " + path("full") + ": File too large; the files are left as they "
                       "were: " + path("hist") + " 40 bytes, " + path("hist.c") + " absent, " + path("full") +
                       " 1000 bytes");
    EXPECT_EQ(get("hist"), h0);
    EXPECT_FALSE(fs::exists(path("hist.c")));

    // Another writer adds 3 bytes to hist after this call's 30.
    bin::AppendHooks hooks;
    hooks.written = [&](std::size_t i) {
        if (i != 0) return;
        const int fd = ::open(path("hist").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_EQ(::write(fd, stray.data(), stray.size()), 3);
        ::close(fd);
    };
    r = append(hooks);
    EXPECT_EQ(r.status, bin::AppendStatus::NotWritten);
    EXPECT_FALSE(r.as_they_were);
    EXPECT_EQ(r.error, "Cannot append 5 bytes to " + path("full") + ": File too large; " + path("hist") +
                           " keeps the bytes of this append from byte 40 on (it holds 73 bytes, not 70: another "
                           "program appended to it meanwhile); the other files are as they were: " +
                           path("hist.c") + " absent, " + path("full") + " 1000 bytes");
    EXPECT_EQ(get("hist"), joined(joined(h0, hb), stray));
}

// A name that is a symbolic link to a missing file (a file set up to live elsewhere before
// its first append) gets the file made where the link leads: a relative link read from
// its own directory, a chain of links followed to its end. The links stay as they were,
// and the next call appends to the files they lead to.
TEST_F(AppendAsOne, LinkToAMissingFileGetsTheFileWhereItLeads)
{
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "shared");
    fs::create_directory_symlink("shared", dir_ / "away");
    // hist -> ../shared/hist; hist.c -> hop -> <dir>/away/hist.c (away: a link to shared).
    const std::vector<std::pair<fs::path, fs::path>> links = {{"out/hist", "../shared/hist"},
                                                             {"out/hist.c", "hop"},
                                                             {"out/hop", dir_ / "away" / "hist.c"}};
    for (const auto& [name, target] : links) fs::create_symlink(target, dir_ / name);
    const Bytes hb = {1, 2, 3}, cb = {4}, nb = {5, 6};
    const std::vector<bin::AppendPart> parts = {
        {path("out/hist"), view(hb)}, {path("out/hist.c"), view(cb)}, {path("out/hist.n"), view(nb)}};
    for (int round = 1; round <= 2; ++round) {
        const bin::AppendResult r = bin::append_as_one(parts);
        EXPECT_EQ(r.status, bin::AppendStatus::Appended) << r.error;
    }
    EXPECT_EQ(get("shared/hist"), joined(hb, hb));
    EXPECT_EQ(get("shared/hist.c"), joined(cb, cb));
    EXPECT_EQ(get("out/hist.n"), joined(nb, nb));
    for (const auto& [name, target] : links) {
        EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
        EXPECT_EQ(fs::read_symlink(dir_ / name), target) << name;
    }
}

// A call that fails after making files where links lead removes those files and leaves
// the links, and its message says what each name is: a link to a missing file, again.
// The failure is a write (to a file at the file size limit) or a companion that cannot
// be opened: a link into a missing directory, or a loop of links.
TEST_F(AppendAsOne, FailureRemovesTheFilesMadeWhereLinksLeadAndKeepsTheLinks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // in out/: name, target
        const char* last;                                         // the last part's file
        bin::AppendStatus status;
        int error_number;
        std::string error;  // the message, "<d>" for the case's directory
    };
    const std::string reason_full = "Cannot append 2 bytes to <d>/full: File too large; the files are left as "
                                    "they were: ";
    const std::string made_two = "<d>/out/hist a link to a missing file, <d>/out/hist.c a link to a missing file, ";
    const std::vector<Case> cases = {
        {"FailedWrite", {{"hist", "../shared/hist"}, {"hist.c", "../shared/hist.c"}}, "<d>/full",
         bin::AppendStatus::NotWritten, EFBIG, reason_full + made_two + "<d>/full 1000 bytes"},
        {"LinkIntoAMissingDirectory",
         {{"hist", "../shared/hist"}, {"hist.c", "../shared/hist.c"}, {"hist.n", "../none/hist.n"}},
         "<d>/out/hist.n", bin::AppendStatus::NotOpened, ENOENT,
         "Cannot open <d>/out/hist.n for reading and appending: No such file or directory; nothing was appended, the "
         "files are as they were: " + made_two + "<d>/out/hist.n a link to a missing file"},
        {"LoopOfLinks",
         {{"hist", "../shared/hist"}, {"hist.c", "../shared/hist.c"}, {"hist.n", "loop"}, {"loop", "hist.n"}},
         "<d>/out/hist.n", bin::AppendStatus::NotOpened, ELOOP,
         "Cannot open <d>/out/hist.n for reading and appending: Too many levels of symbolic links; nothing was "
         "appended, the files are as they were: " + made_two + "<d>/out/hist.n a link in a loop of links"},
    };
    const auto placed = [](std::string text, const std::string& d) {
        for (std::size_t p; (p = text.find("<d>")) != std::string::npos;) text.replace(p, 3, d);
        return text;
    };
    const Bytes b = {7, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / c.name;
        fs::create_directories(d / "out");
        fs::create_directories(d / "shared");
        for (const auto& [name, target] : c.links) fs::create_symlink(target, d / "out" / name);
        const std::string last = placed(c.last, d.string());
        const bool full = c.error_number == EFBIG;
        if (full) put(c.name + std::string("/full"), Bytes(kFullBytes, 9));
        const std::vector<bin::AppendPart> parts = {
            {(d / "out/hist").string(), view(b)}, {(d / "out/hist.c").string(), view(b)}, {last, view(b)}};
        const bin::AppendResult r = [&] {
            std::optional<hesk_test::FileSizeLimit> limit;
            if (full) limit.emplace(kFullBytes);
            return bin::append_as_one(parts);
        }();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.part, 2u);
        EXPECT_EQ(r.error_number, c.error_number);
        EXPECT_TRUE(r.as_they_were);
        EXPECT_EQ(r.error, placed(c.error, d.string()));
        EXPECT_TRUE(fs::is_empty(d / "shared"));
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(d / "out" / name)) << name;
            EXPECT_EQ(fs::read_symlink(d / "out" / name), target) << name;
        }
    }
}

// A file system that refuses the lock: one warning naming the file, and the append goes
// on without it, with the same cut back; the reader reads without it.
TEST_F(AppendAsOne, LockRefusedByTheFileSystemIsAWarning)
{
    put("hist", {1});
    const Bytes b = {2};
    bin::AppendHooks hooks;
    int asked = 0;
    hooks.lock = [&](int, short, bool) {
        ++asked;
        errno = ENOLCK;
        return -1;
    };
    const std::vector<bin::AppendPart> parts = {{path("hist"), view(b)}, {path("hist.c"), view(b)}};
    const bin::AppendResult r = bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks);
    EXPECT_EQ(r.status, bin::AppendStatus::Appended);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.warning, "The file system of " + path("hist") +
                             " refuses file locks (No locks available): it is used without a lock, so runs that share "
                             "it must not overlap");
    EXPECT_EQ(get("hist"), (Bytes{1, 2}));

    bin::HostStreamReader in;
    ASSERT_TRUE(in.open(path("hist"), bin::HostStreamReader::ReadLock::Shared, hooks.lock));
    EXPECT_EQ(in.lock_warning(), r.warning);
    EXPECT_EQ(in.size(), 2u);

    put("full", Bytes(kFullBytes, 9));
    const std::vector<bin::AppendPart> failing = {{path("hist"), view(b)}, {path("full"), view(b)}};
    const bin::AppendResult failed = [&] {
        const hesk_test::FileSizeLimit limit(kFullBytes);
        return bin::append_as_one(failing, bin::AppendLock::FirstFile, hooks);
    }();
    EXPECT_EQ(failed.status, bin::AppendStatus::NotWritten);
    EXPECT_EQ(get("hist"), (Bytes{1, 2}));
}

// After a failure the files this call made are removed with the locked first file last:
// until then its lock holds off another appender, which would otherwise make a first file
// of its own and append to companions this call is still cutting back and removing. The
// failing call, whose third write a file size limit cuts short, is held just before it
// removes its second file; another call started then waits for the lock and, once the
// first is done, appends its blocks whole to new files, with no byte of the first's.
TEST_F(AppendAsOne, FailedCallRemovesTheLockedFileLast)
{
    const Bytes a1(10, 1), a2(10, 2), a3(30, 3), b1(12, 4), b2(12, 5), b3(16, 6);
    const auto parts_of = [&](const Bytes& x, const Bytes& y, const Bytes& z) {
        return std::vector<bin::AppendPart>{
            {path("hist"), view(x)}, {path("hist.c"), view(y)}, {path("hist.n"), view(z)}};
    };
    int held[2], go[2];
    ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    std::fflush(nullptr);
    const pid_t failing = ::fork();
    if (failing == 0) {
        const hesk_test::FileSizeLimit limit(20);  // 20 of the third file's 30 bytes go in
        bin::AppendHooks hooks;
        hooks.removing = [&](std::size_t part) {
            char c = 0;
            if (part == 1 && (::write(held[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)) ::_exit(3);
        };
        const bin::AppendResult r = bin::append_as_one(parts_of(a1, a2, a3), bin::AppendLock::FirstFile, hooks);
        ::_exit(r.status == bin::AppendStatus::NotWritten && r.part == 2 && r.as_they_were ? 0 : 1);
    }
    ::close(held[1]);
    ::close(go[0]);
    char c = 0;
    const bool at_removal = ::read(held[0], &c, 1) == 1;
    EXPECT_TRUE(at_removal) << "the failing call never came to remove its second file";
    const ino_t locked = inode_of(path("hist"));
    const pid_t other = ::fork();
    if (other == 0) ::_exit(bin::append_as_one(parts_of(b1, b2, b3)).status == bin::AppendStatus::Appended ? 0 : 1);
    int other_status = -1;
    const bool waited = at_removal && hesk_test::waits_for_lock_before_ending(other, locked, other_status);
    EXPECT_TRUE(waited) << "the other call did not wait for the lock of the first file";
    EXPECT_EQ(::write(go[1], &c, 1), 1);
    ::close(go[1]);
    ::close(held[0]);
    EXPECT_EQ(exit_status_of(failing), 0);
    if (waited || !at_removal) other_status = exit_status_of(other);
    EXPECT_EQ(other_status, 0);
    EXPECT_EQ(get("hist"), b1);
    EXPECT_EQ(get("hist.c"), b2);
    EXPECT_EQ(get("hist.n"), b3);
}

// A write past the file size limit, with SIGXFSZ at its default action (which would end
// the process between two appends): the write fails instead and is cut back like a full
// disk, and the signal's disposition is put back afterwards. With the signal blocked, the
// one the write raised is not left pending, to end the process once it is unblocked.
TEST_F(AppendAsOne, WritePastTheFileSizeLimitFailsAndIsCutBack)
{
    const Bytes h0(5, 1), c0(40, 2), b = {3, 3, 3};
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        put("hist", h0);
        put("hist.c", c0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            sigset_t xfsz;
            sigemptyset(&xfsz);
            sigaddset(&xfsz, SIGXFSZ);
            if (blocked) ::sigprocmask(SIG_BLOCK, &xfsz, nullptr);
            rlimit r {};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = 40;  // hist.c is at the limit: its write can put in no byte
            ::setrlimit(RLIMIT_FSIZE, &r);
            const std::vector<bin::AppendPart> parts = {{path("hist"), view(b)}, {path("hist.c"), view(b)}};
            const bin::AppendResult res = bin::append_as_one(parts);
            struct sigaction now {};
            ::sigaction(SIGXFSZ, nullptr, &now);
            if (blocked) ::sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
            const bool ok = res.status == bin::AppendStatus::NotWritten && res.part == 1 &&
                            res.error_number == EFBIG && res.as_they_were && now.sa_handler == SIG_DFL;
            ::_exit(ok ? 0 : 1);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
            << (WIFSIGNALED(st) ? "ended by signal " + std::to_string(WTERMSIG(st)) : "exit " + std::to_string(WEXITSTATUS(st)));
        EXPECT_EQ(get("hist"), h0);
        EXPECT_EQ(get("hist.c"), c0);
    }
}

// A waiter whose file was removed while it waited (by a process that made it, failed and
// removed it again, holding the lock) opens the file the name gives once the lock is
// granted, here making it anew: its block is in the file at that name.
TEST_F(AppendAsOne, WaiterOpensAgainAFileRemovedWhileItWaited)
{
    put("hist", {});
    const int held = ::open(path("hist").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(try_lock(held, F_WRLCK));
    const ino_t inode = inode_of(path("hist"));
    const Bytes b = {5, 6};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(held);  // the lock stays with the test's descriptor alone
        const std::vector<bin::AppendPart> parts = {{path("hist"), view(b)}, {path("hist.c"), view(b)}};
        ::_exit(bin::append_as_one(parts).status == bin::AppendStatus::Appended ? 0 : 1);
    }
    const bool waited = someone_waits_for(inode);
    ::unlink(path("hist").c_str());
    ::close(held);
    EXPECT_TRUE(waited);
    EXPECT_EQ(exit_status_of(pid), 0);
    EXPECT_EQ(get("hist"), b);
    EXPECT_EQ(get("hist.c"), b);
}

// A reader waits while a writer holds the lock (here with bytes it then cuts back) and
// reads the file as the writer left it; its lock is shared, and goes with close().
TEST_F(AppendAsOne, ReaderWaitsForTheWriterAndHoldsASharedLock)
{
    const Bytes whole(48, 3);
    put("hist", whole);
    const int writer = ::open(path("hist").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(try_lock(writer, F_WRLCK));
    ASSERT_EQ(::write(writer, whole.data(), 20), 20);  // an append under way
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(writer);
        bin::HostStreamReader in;
        const bool ok = in.open(path("hist"), bin::HostStreamReader::ReadLock::Shared);
        ::_exit(ok && in.size() == 48 ? 0 : 1);
    }
    const bool waited = someone_waits_for(inode_of(path("hist")));
    ASSERT_EQ(::ftruncate(writer, 48), 0);
    ::close(writer);
    EXPECT_TRUE(waited);
    EXPECT_EQ(exit_status_of(pid), 0);

    bin::HostStreamReader in;
    ASSERT_TRUE(in.open(path("hist"), bin::HostStreamReader::ReadLock::Shared));
    bin::HostStreamReader second;
    ASSERT_TRUE(second.open(path("hist"), bin::HostStreamReader::ReadLock::Shared));  // shared: no wait
    const int other = ::open(path("hist").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_FALSE(try_lock(other, F_WRLCK));
    in.close();
    second.close();
    EXPECT_TRUE(try_lock(other, F_WRLCK));
    ::close(other);

    EXPECT_FALSE(in.open(path("absent"), bin::HostStreamReader::ReadLock::Shared));
    EXPECT_TRUE(in.missing());
}

// ---- the rollback record ----

namespace {

Bytes text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// A record written by hand in its layout is read field by field; bytes that break the
// layout anywhere are no record, and say where.
TEST_F(AppendAsOne, RecordIsReadFromItsLayoutAndAnythingElseIsNoRecord)
{
    const std::string head = "HESK-APPEND-RECORD 1\nhost 5\nnode7\nwhat 25\nimage 1976-01-11 12:00:00\n";
    const std::string file1 = "file 4 2049 77 40 3\nhist\n\x01\n\x03\n";  // its bytes hold a newline
    const std::string file2 = "file 6 2049 78 0 2\nhist.c\nab\n";
    bin::AppendRecord r;
    ASSERT_EQ(bin::parse_record(text_bytes(head + "files 2\n" + file1 + file2 + "end\n"), r), "");
    EXPECT_EQ(r.host, "node7");
    EXPECT_EQ(r.what, "image 1976-01-11 12:00:00");
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].name, "hist");
    EXPECT_EQ(r.files[0].device, 2049u);
    EXPECT_EQ(r.files[0].inode, 77u);
    EXPECT_EQ(r.files[0].size, 40u);
    EXPECT_EQ(r.files[0].bytes, (Bytes{1, '\n', 3}));
    EXPECT_EQ(r.files[1].name, "hist.c");
    EXPECT_EQ(r.files[1].size, 0u);
    EXPECT_EQ(r.files[1].bytes, (Bytes{'a', 'b'}));

    const struct {
        const char* name;
        std::string bytes;
        std::string why;  // the reason, or a beginning of it
    } refused[] = {
        {"empty", "", "it does not begin with the line HESK-APPEND-RECORD 1"},
        {"another signature", "HESK-APPEND-RECORD 2\n", "it does not begin with the line HESK-APPEND-RECORD 1"},
        {"host shorter than announced", "HESK-APPEND-RECORD 1\nhost 9\nnode7\n",
         "its host text is not the 9 bytes its line announces"},
        {"no file", head + "files 0\nend\n", "its files line is missing or not \"files <count>\" with a count from 1"},
        {"a count with a sign", head + "files +1\n" + file2 + "end\n", "its files line is missing"},
        {"a name shorter than announced", head + "files 1\nfile 9 1 1 0 2\n../h\nab\nend\n",
         "the name of its file 1 is not the 9 bytes its line announces"},
        {"a name in another folder", head + "files 1\nfile 4 1 1 0 2\n../h\nab\nend\n",
         "the name of its file 1 is not a name in its folder"},
        {"a name twice", head + "files 2\n" + file2 + file2 + "end\n", "it names hist.c twice"},
        {"bytes beyond the file", head + "files 1\nfile 6 1 1 0 900\nhist.c\nab\nend\n",
         "the bytes of its file 1 are not the 900 its line announces"},
        {"a size that overflows", head + "files 1\nfile 6 1 1 18446744073709551615 2\nhist.c\nab\nend\n",
         "the size of its file 1 and its bytes overflow"},
        {"a number of 21 digits", head + "files 1\nfile 6 1 1 100000000000000000000 2\nhist.c\nab\nend\n",
         "its file 1 line is missing"},
        {"no end line", head + "files 1\n" + file2, "it does not end with the line end"},
        {"bytes after the end", head + "files 1\n" + file2 + "end\nx", "bytes follow its end line"},
        {"a control character", "HESK-APPEND-RECORD 1\nhost 5\nno\x1b[7\n", "its host text holds a control character"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string why = bin::parse_record(text_bytes(c.bytes), r);
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << why;
    }
}

// An append that keeps a record has it in place, holding each file's size, inode and
// bytes, from before its first write until every file is flushed, and removes it before
// it returns; an append of one file only, or one that keeps none, writes none.
TEST_F(AppendAsOne, KeepsTheRecordFromBeforeTheFirstWriteUntilEveryFileIsFlushed)
{
    const Bytes h0(40, 1), c0(7, 2), hb(30, 4), cb(5, 5), nb = {'a', '\n'};
    put("hist", h0);
    put("hist.c", c0);
    const std::vector<bin::AppendPart> parts = {
        {path("hist"), view(hb)}, {path("hist.c"), view(cb)}, {path("hist.n"), view(nb)}};
    const std::string record = path("hist.appending");
    std::vector<std::string> steps;
    bin::AppendHooks hooks;
    hooks.writing = [&] { steps.push_back("writing" + std::string(fs::exists(record) ? " recorded" : "")); };
    // Written as a file without a name: no name of the folder holds it before it is put
    // in place, mode 0644 whatever the umask.
    const auto record_names = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with("hist.appending")) names.push_back(e.path().filename());
        return names;
    };
    const mode_t umask_before = ::umask(0);
    hooks.record_written = [&] {
        steps.push_back("record written");
        EXPECT_EQ(record_names(), std::vector<std::string>{});
    };
    hooks.recorded = [&] {
        steps.push_back("recorded");
        EXPECT_EQ(record_names(), std::vector<std::string>{"hist.appending"});
        struct stat rec {};
        ASSERT_EQ(::stat(record.c_str(), &rec), 0);
        EXPECT_EQ(rec.st_mode & 07777, 0644u);
        bin::AppendRecord r;
        ASSERT_EQ(bin::parse_record(get("hist.appending"), r), "");
        EXPECT_EQ(r.host, bin::record_host());
        EXPECT_EQ(r.what, "the test's blocks");
        ASSERT_EQ(r.files.size(), 3u);
        const char* names[3] = {"hist", "hist.c", "hist.n"};
        const std::uint64_t sizes[3] = {40, 7, 0};
        const Bytes* bytes[3] = {&hb, &cb, &nb};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.files[k].name, names[k]);
            EXPECT_EQ(r.files[k].size, sizes[k]);
            EXPECT_EQ(r.files[k].bytes, *bytes[k]);
            struct stat st {};
            ASSERT_EQ(::stat(path(names[k]).c_str(), &st), 0);
            EXPECT_EQ(r.files[k].inode, st.st_ino);
            EXPECT_EQ(r.files[k].device, st.st_dev);
            EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), sizes[k]);  // nothing written yet
        }
    };
    hooks.written = [&](std::size_t i) { steps.push_back("written " + std::to_string(i)); };
    hooks.flushed = [&](std::size_t i) {
        steps.push_back("flushed " + std::to_string(i) + (fs::exists(record) ? " recorded" : ""));
    };
    hooks.unrecorded = [&] { steps.push_back("unrecorded" + std::string(fs::exists(record) ? " still there" : "")); };
    const bin::AppendResult r =
        bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks, {true, "the test's blocks"});
    ::umask(umask_before);
    EXPECT_EQ(r.status, bin::AppendStatus::Appended) << r.error;
    EXPECT_EQ(r.undone, "");
    EXPECT_EQ(r.record_warning, "");
    EXPECT_EQ(steps, (std::vector<std::string>{"writing", "record written", "recorded", "written 0", "written 1",
                                               "written 2", "flushed 0 recorded", "flushed 1 recorded",
                                               "flushed 2 recorded", "unrecorded"}));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_FALSE(fs::exists(path("hist.appending.tmp")));
    EXPECT_EQ(get("hist"), joined(h0, hb));

    // One file written (the first only locked), or no record kept: none made.
    for (const bool keep : {true, false}) {
        steps.clear();
        const std::vector<bin::AppendPart> some =
            keep ? std::vector<bin::AppendPart>{{path("hist"), {}}, {path("hist.n"), view(nb)}} : parts;
        EXPECT_EQ(bin::append_as_one(some, bin::AppendLock::FirstFile, hooks, {keep, "x"}).status,
                  bin::AppendStatus::Appended);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "recorded"), 0) << keep;
    }
}

// What an append finds when an earlier one was killed after the first of its three writes
// (hist holds its 30 bytes, the others none; hist.n was made by it), changed as each case
// says: undone (cut back, the record removed) and appended when every file is the one
// recorded and holds after its recorded size a beginning of the recorded bytes, a file
// the killed append made counting as undone once it is gone; else nothing is cut and
// nothing appended, and the message names the record, the file, what it holds and the
// ways out. Without the lock (a file system that refuses it) a record refuses too; a file
// of the record's name that is not one refuses; a temporary record (killed while it was
// written) is removed and the append goes on.
TEST_F(AppendAsOne, AppendLeftUnfinishedIsUndoneWhereThatIsSafe)
{
    const Bytes h0(40, 1), c0(7, 2), hb(30, 4), cb(5, 5), nb = {'a', '\n'}, stray = {9, 9, 9};
    struct Case {
        const char* name;
        const char* killed_at;                     // "written 0", "record written"
        std::function<void(const fs::path&)> then;  // what happens to the files after the kill
        bool lock_refused = false;
        bin::AppendStatus status;
        std::string text;  // undone or error; <d> for the case's directory
        Bytes hist;        // what hist holds after the append
    };
    const std::string undone = "Undid the unfinished append of the test's blocks by an earlier run: <d>/hist cut from "
                               "70 to 40 bytes, <d>/hist.c 7 bytes (none of it written), ";
    const std::string cannot = "Cannot undo the unfinished append of the test's blocks by an earlier run on " +
                               bin::record_host() + " recorded in <d>/hist.appending: ";
    const std::string ways = "; nothing was cut and nothing appended. Now either cut each file to the size the record "
                             "gives and remove the record, which drops whatever was appended to them since as well "
                             "(truncate -c -s 40 <d>/hist; truncate -c -s 7 <d>/hist.c; truncate -c -s 0 <d>/hist.n; "
                             "rm <d>/hist.appending), or remove the record and keep the files as they are (rm "
                             "<d>/hist.appending)";
    // Where another program appended since: each file's state, the cut offered, keeping
    // the files not (the killed append's bytes are not whole in every file).
    const auto told = [](const std::string& hist) {
        return "; nothing was cut and nothing appended. Each file: <d>/hist: the entry of the test's blocks after "
               "byte 40 is " + hist + ", then 3 bytes of another program; <d>/hist.c: the entry of the test's "
               "blocks after byte 7 is absent; <d>/hist.n: the entry of the test's blocks after byte 0 is absent. "
               "Either cut each file to the size the record gives and remove the record, which drops what follows "
               "as well (the images named there: run them again) (truncate -c -s 40 <d>/hist; truncate -c -s 7 "
               "<d>/hist.c; truncate -c -s 0 <d>/hist.n; rm <d>/hist.appending); keeping the files is no way out: "
               "the test's blocks is not whole in every file";
    };
    const Bytes killed = joined(h0, hb);  // hist as the kill left it, and as the append leaves it
    const auto append_to = [](const fs::path& f, const Bytes& b) {
        std::ofstream(f, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(b.data()), 3);
    };
    const std::vector<Case> cases = {
        {"as the kill left them", "written 0", {}, false, bin::AppendStatus::Appended,
         undone + "<d>/hist.n 0 bytes (none of it written)", killed},
        {"the file the killed append made removed", "written 0", [](const fs::path& d) { fs::remove(d / "hist.n"); },
         false, bin::AppendStatus::Appended, undone + "<d>/hist.n absent", killed},
        {"three bytes more (another writer)", "written 0", [&](const fs::path& d) { append_to(d / "hist", stray); },
         false, bin::AppendStatus::Refused,
         cannot + "<d>/hist holds 33 bytes after byte 40, more than the 30 bytes of that append: another program "
                  "appended to it since" + told("whole"),
         joined(killed, stray)},
        {"cut short by hand", "written 0", [](const fs::path& d) { fs::resize_file(d / "hist", 20); }, false,
         bin::AppendStatus::Refused,
         cannot + "<d>/hist holds 20 bytes, fewer than the 40 the record gives it before that append" + ways,
         Bytes(20, 1)},
        {"other bytes after its size", "written 0",
         [&](const fs::path& d) {
             fs::resize_file(d / "hist", 40);
             append_to(d / "hist", stray);
         },
         false, bin::AppendStatus::Refused,
         cannot + "<d>/hist holds other bytes after byte 40 than those of that append: another program wrote to it "
                  "since" + told("absent"),
         joined(h0, stray)},
        {"the missing file made anew", "written 0",
         [](const fs::path& d) {
             // Made before the old one goes, so that it cannot take the old one's inode.
             hesk_test::write_values(d / "new", Bytes(7, 2));
             fs::rename(d / "new", d / "hist.c");
         },
         false, bin::AppendStatus::Refused, "", killed},
        {"no lock", "written 0", {}, true, bin::AppendStatus::Refused,
         "<d>/hist.appending records an unfinished append of the test's blocks by an earlier run on " +
             bin::record_host() + ", which may still be under way: the file system of <d>/hist refuses file locks, so "
             "this run cannot tell whether that run is still running; nothing was appended. Once no run uses <d>/hist, "
             "either cut each file to the size the record gives and remove the record, which drops whatever was "
             "appended to them since as well (truncate -c -s 40 <d>/hist; truncate -c -s 7 <d>/hist.c; truncate -c -s "
             "0 <d>/hist.n; rm <d>/hist.appending), or remove the record and keep the files as they are (rm "
             "<d>/hist.appending)",
         killed},
        {"killed while it wrote its record", "record written", {}, false, bin::AppendStatus::Appended, "", killed},
        {"no record under its name", "",
         [](const fs::path& d) { hesk_test::write_text(d / "hist.appending", "notes\n"); },
         false, bin::AppendStatus::Refused,
         "<d>/hist.appending is not a record of an unfinished append (it does not begin with the line "
         "HESK-APPEND-RECORD 1): it has the name such a record of <d>/hist takes, so nothing was appended; move it "
         "elsewhere or remove it",
         h0},
    };
    const auto placed = [](std::string text, const std::string& d) {
        for (std::size_t p; (p = text.find("<d>")) != std::string::npos;) text.replace(p, 3, d);
        return text;
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / std::to_string(++k);
        fs::create_directory(d);
        hesk_test::write_values(d / "hist", h0);
        hesk_test::write_values(d / "hist.c", c0);
        const std::vector<bin::AppendPart> parts = {{(d / "hist").string(), view(hb)},
                                                    {(d / "hist.c").string(), view(cb)},
                                                    {(d / "hist.n").string(), view(nb)}};
        const bin::AppendRecordUse record{true, "the test's blocks"};
        if (c.killed_at[0] != '\0') {
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                bin::AppendHooks kill;
                const std::string at = c.killed_at;
                kill.written = [&](std::size_t i) {
                    if (at == "written " + std::to_string(i)) ::raise(SIGKILL);
                };
                kill.record_written = [&] {
                    if (at == "record written") ::raise(SIGKILL);
                };
                (void)bin::append_as_one(parts, bin::AppendLock::FirstFile, kill, record);
                ::_exit(0);
            }
            ASSERT_EQ(end_of(pid), 128 + SIGKILL);
        }
        if (c.then) c.then(d);
        const Bytes c_before = hesk_test::read_bytes(d / "hist.c");
        const bool n_before = fs::exists(d / "hist.n");
        bin::AppendHooks hooks;
        if (c.lock_refused)
            hooks.lock = [](int, short, bool) {
                errno = ENOLCK;
                return -1;
            };
        const bin::AppendResult r = bin::append_as_one(parts, bin::AppendLock::FirstFile, hooks, record);
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_EQ(hesk_test::read_bytes(d / "hist"), c.hist);
        EXPECT_FALSE(fs::exists(d / "hist.appending.tmp"));
        if (c.status == bin::AppendStatus::Appended) {
            EXPECT_EQ(r.undone, placed(c.text, d.string()));
            EXPECT_EQ(hesk_test::read_bytes(d / "hist.c"), joined(c0, cb));
            EXPECT_EQ(hesk_test::read_bytes(d / "hist.n"), nb);
            EXPECT_FALSE(fs::exists(d / "hist.appending"));
            continue;
        }
        if (!c.text.empty()) {
            EXPECT_EQ(r.error, placed(c.text, d.string()));
        } else {
            EXPECT_NE(r.error.find(d.string() + "/hist.c is another file than the record names (inode "),
                      std::string::npos)
                << r.error;
        }
        EXPECT_EQ(hesk_test::read_bytes(d / "hist.c"), c_before);
        EXPECT_EQ(fs::exists(d / "hist.n"), n_before);
        EXPECT_TRUE(fs::exists(d / "hist.appending"));
    }
}

}  // namespace HESK_TEST_FILE
