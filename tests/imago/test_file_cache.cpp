// File cache and I/O by name: missing-value fill on reads and writes (and its bound),
// eviction of the first-opened name, two names for one file, truncation, close-on-exec,
// the flush that removes only the empty files the cache itself created and that still
// stand at their paths, files in folders other users may write, the session's own
// files kept to the session folder, and the locks on byte 0 (the bounded wait for a
// shared one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imago/ImFileCache.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImFileCache;
namespace fs = std::filesystem;

class FileCacheTest : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::setenv("IMPATH", dir().c_str(), 1);
    }
    void make(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir() / name, std::ios::binary) << bytes;
    }
    std::string contents(const std::string& name)
    {
        std::ifstream in(dir() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::set<std::string> listing(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(FileCacheTest, ReadsPastTheEndDeliverMissingBytes)
{
    make("F12", "ABCDEFGHIJKL");
    std::array<unsigned char, 8> buf{};
    EXPECT_EQ(Imread("F12", 10, 8, buf.data()), -1);
    EXPECT_EQ(buf, (std::array<unsigned char, 8>{'K', 'L', 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));
    buf.fill(0);
    EXPECT_EQ(Imread("F12", 12, 4, buf.data()), -1);
    EXPECT_EQ(buf[0], 0x80);
    EXPECT_EQ(buf[3], 0x80);
    EXPECT_EQ(Imread("F12", 2, 3, buf.data()), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "CDE");
    EXPECT_EQ(Imread("F12", -1, 3, buf.data()), -2);
    EXPECT_EQ(Imread("F12", 0, 0, buf.data()), -2);
    EXPECT_EQ(Imread("", 0, 1, buf.data()), -2);
}

TEST_F(FileCacheTest, WritesBeyondTheEndFillTheGap)
{
    make("F5", "01234");
    ASSERT_EQ(Imwrite("F5", 20, 4, "WXYZ"), 0);
    EXPECT_EQ(contents("F5"), "01234" + std::string(15, '\x80') + "WXYZ");
    // A gap of more than one fill piece.
    ASSERT_EQ(Imwrite("BIG", 20000, 1, "!"), 0);
    const std::string big = contents("BIG");
    ASSERT_EQ(big.size(), 20001u);
    EXPECT_EQ(big.find_first_not_of('\x80'), 20000u);
    EXPECT_EQ(Imwrite("F5", -1, 1, "x"), -1);
    EXPECT_EQ(Imwrite("F5", 0, 0, "x"), -1);
}

TEST_F(FileCacheTest, WordAndByteFormsCheckTheirArguments)
{
    make("W", std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
    std::array<std::int32_t, 2> w{};
    EXPECT_EQ(lwi("W   ", 0, 2, w.data()), 0);
    EXPECT_EQ(w[1], 2);  // the fixture is little-endian bytes; this host is little-endian
    EXPECT_EQ(lwi("W", 1, 2, w.data()), -1);
    const std::string long_name(1024, 'N');
    EXPECT_EQ(lwi(long_name, 0, 1, w.data()), -1);
    EXPECT_EQ(lwo(long_name, 0, 1, w.data()), -1);
    EXPECT_FALSE(fs::exists(dir() / long_name.substr(0, 255)));
    EXPECT_EQ(lbi("W", -1, 1, w.data()), -1);
    EXPECT_EQ(lbo("W", 0, 0, w.data()), -1);
    EXPECT_EQ(lbo("  ", 0, 1, w.data()), -1);
    EXPECT_EQ(lbo("W ", 2, 1, "Q"), 0);
    EXPECT_EQ(contents("W")[2], 'Q');
}

TEST_F(FileCacheTest, FlushRemovesOnlyEmptyFilesTheCacheCreated)
{
    make("EMPTY_BEFORE", "");
    std::array<unsigned char, 4> buf{};
    EXPECT_EQ(Imread("MISSING", 0, 4, buf.data()), -1);
    EXPECT_EQ(Imread("EMPTY_BEFORE", 0, 4, buf.data()), -1);
    EXPECT_EQ(Imwrite("WRITTEN", 0, 1, "x"), 0);
    EXPECT_TRUE(fs::exists(dir() / "MISSING"));
    lwmop();
    EXPECT_FALSE(fs::exists(dir() / "MISSING"));
    EXPECT_TRUE(fs::exists(dir() / "EMPTY_BEFORE"));
    EXPECT_TRUE(fs::exists(dir() / "WRITTEN"));
}

// The cache created an empty file; another process then renamed a complete file onto
// its path. Closing the entry, by a flush or by eviction, leaves the complete file.
TEST_F(FileCacheTest, ClosingKeepsACompleteFileRenamedOntoACachedEmptyFile)
{
    for (const bool evict : {false, true}) {
        SCOPED_TRACE(evict ? "eviction" : "flush");
        std::array<unsigned char, 4> buf{};
        EXPECT_EQ(Imread("OUT", 0, 4, buf.data()), -1);  // created empty by the cache
        ASSERT_TRUE(fs::exists(dir() / "OUT"));
        EXPECT_EQ(Imread("GONE", 0, 4, buf.data()), -1);  // created empty, left so
        make("OUT.part", "complete");
        fs::rename(dir() / "OUT.part", dir() / "OUT");
        if (evict) {
            for (int i = 0; i < kMaxEntries; ++i) ASSERT_GE(M0cacheopen("N" + std::to_string(i)), 0);
        } else {
            lwmop();
        }
        EXPECT_EQ(contents("OUT"), "complete");
        EXPECT_FALSE(fs::exists(dir() / "GONE"));
        lwmop();
        fs::remove(dir() / "OUT");
    }
}

// A write whose missing-value fill would take the file past 2^31 - 1 bytes writes
// nothing: -4 and an error line naming the file. Up to the bound the fill stays (a
// sparse file near it keeps the test from writing gigabytes).
TEST_F(FileCacheTest, FillPastTwoGigabytesIsRefused)
{
    ASSERT_EQ(ImUserCommon::M0neguc(), 0);
    imago_test::Pipe errors;
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, errors.write_end());
    constexpr std::int64_t kBound = 2147483647;  // 2^31 - 1

    // A small file written at word offset 2^31 - 1: byte 8589934588, refused at once.
    make("SMALL", "01234");
    const std::int32_t word = 2147483647;
    EXPECT_EQ(lwo("SMALL", word, 1, "WXYZ"), -4);
    EXPECT_EQ(fs::file_size(dir() / "SMALL"), 5u);
    const std::string small_error = errors.drain();
    EXPECT_NE(small_error.find((dir() / "SMALL").string()), std::string::npos) << small_error;
    EXPECT_NE(small_error.find("8589934588"), std::string::npos) << small_error;
    EXPECT_NE(small_error.find("past 2147483647 bytes"), std::string::npos) << small_error;

    // A sparse file 9 bytes short of the bound: a fill up to the bound is written, one
    // byte further is not.
    const fs::path near = dir() / "NEAR";
    make("NEAR", "");
    fs::resize_file(near, kBound - 9);
    EXPECT_EQ(Imwrite("NEAR", kBound + 1, 1, "!"), -4);
    EXPECT_EQ(fs::file_size(near), static_cast<std::uintmax_t>(kBound - 9));
    EXPECT_NE(errors.drain().find(near.string()), std::string::npos);
    EXPECT_EQ(Imwrite("NEAR", kBound, 1, "!"), 0);
    EXPECT_EQ(fs::file_size(near), static_cast<std::uintmax_t>(kBound + 1));
    std::array<char, 10> tail{};
    EXPECT_EQ(Imread("NEAR", kBound - 9, 10, tail.data()), 0);
    EXPECT_EQ(std::string(tail.data(), 10), std::string(9, '\x80') + "!");
    // Past the bound without a fill (the file is long enough already): written.
    EXPECT_EQ(Imwrite("NEAR", kBound - 1, 2, "ab"), 0);
    EXPECT_EQ(errors.drain(), "");
    lwmop();
    fs::remove(near);
}

TEST_F(FileCacheTest, SixteenthNameEvictsTheFirst)
{
    std::array<unsigned char, 1> b{};
    const int first = M0cacheopen("N0");
    ASSERT_GE(first, 0);
    EXPECT_EQ(Imread("N0", 0, 1, b.data()), -1);  // a hit does not renew it
    for (int i = 1; i < 15; ++i) ASSERT_GE(M0cacheopen("N" + std::to_string(i)), 0);
    EXPECT_EQ(ImProcess::process_state().cache.entries.size(), 15u);
    EXPECT_TRUE(fs::exists(dir() / "N0"));
    ASSERT_GE(M0cacheopen("N15"), 0);
    EXPECT_EQ(ImProcess::process_state().cache.entries.size(), 15u);
    EXPECT_EQ(ImProcess::process_state().cache.entries.front().name, "N1");
    EXPECT_FALSE(fs::exists(dir() / "N0"));  // closed and, being empty and ours, removed
}

// A descriptor handed over (a writer's temporary): every access by its name goes through
// it, across the evictions of 16 other names and a flush, even once another process has
// put a link to a file of the user at the name; the file it leads to keeps its bytes.
TEST_F(FileCacheTest, AHandedOverDescriptorServesItsNameThroughEvictionsAndFlushes)
{
    make("VICTIM", "mine");
    const int fd = ::open((dir() / "TEMP").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const int written = ::dup(fd);
    ASSERT_EQ(Imadopt("TEMP", fd), 0);
    fs::create_symlink(dir() / "VICTIM", dir() / "LINK");
    fs::rename(dir() / "LINK", dir() / "TEMP");
    for (int i = 0; i < 16; ++i) ASSERT_GE(M0cacheopen("N" + std::to_string(i)), 0);
    lwmop();
    EXPECT_EQ(Imtruncate("TEMP"), 1);  // the file handed over is empty
    EXPECT_EQ(Imwrite("TEMP", 2, 4, "area"), 0);
    std::array<unsigned char, 6> b{};
    EXPECT_EQ(Imread("TEMP", 0, 6, b.data()), 0);
    EXPECT_EQ(std::string(b.begin(), b.end()), std::string("\x80\x80" "area"));
    EXPECT_EQ(contents("VICTIM"), "mine");
    EXPECT_EQ(Imclose("TEMP"), 0);
    EXPECT_TRUE(ImProcess::process_state().cache.entries.empty());
    char got[6] = {};
    EXPECT_EQ(::pread(written, got, 6, 0), 6);
    EXPECT_EQ(std::string(got, 6), std::string("\x80\x80" "area"));
    ::close(written);
    EXPECT_TRUE(fs::is_symlink(dir() / "TEMP"));
    EXPECT_EQ(Imadopt("", ::dup(0)), -1);
}

TEST_F(FileCacheTest, TwoNamesOfOneFileAreTwoEntries)
{
    make("SAME", "abc");
    const int a = M0cacheopen("SAME");
    const int b = M0cacheopen((dir() / "SAME").string());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(M0cacheopen("SAME"), a);
    EXPECT_EQ(ImProcess::process_state().cache.entries.size(), 2u);
    EXPECT_NE(::fcntl(a, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(b, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(m0cacheopen_("SAME    "), a);
}

TEST_F(FileCacheTest, TruncateLeavesOneMissingByte)
{
    make("T", "hello");
    make("E", "");
    EXPECT_EQ(Imtruncate("T"), 2);
    EXPECT_EQ(contents("T"), "\x80");
    EXPECT_EQ(Imtruncate("E"), 1);
    EXPECT_EQ(Imtruncate("NOPE"), 0);
    EXPECT_FALSE(fs::exists(dir() / "NOPE"));
    EXPECT_EQ(Imtruncate(""), -1);
    EXPECT_EQ(lwtrunc("T   "), 2);
    lwmop();
    EXPECT_EQ(contents("T"), "\x80");
}

TEST_F(FileCacheTest, RemoveClosesTheEntry)
{
    make("R", "x");
    ASSERT_GE(M0cacheopen("R"), 0);
    EXPECT_EQ(Imremove("R"), 0);
    EXPECT_FALSE(fs::exists(dir() / "R"));
    EXPECT_TRUE(ImProcess::process_state().cache.entries.empty());
    make("S", "x");
    EXPECT_EQ(lwd("S  "), 0);
    EXPECT_FALSE(fs::exists(dir() / "S"));
    EXPECT_EQ(Imremove(""), -1);
    EXPECT_EQ(Imremove("GONE"), -1);
}

// A file written under one name and then renamed: once its entry is closed, a later
// write under the first name makes a new file and leaves the renamed one as it was.
TEST_F(FileCacheTest, CloseKeepsTheFileAndForgetsItsDescriptor)
{
    EXPECT_EQ(Imwrite("PART", 0, 4, "done"), 0);
    EXPECT_EQ(Imclose("PART"), 0);
    EXPECT_EQ(Imclose("PART"), -1);  // no entry any more
    EXPECT_TRUE(ImProcess::process_state().cache.entries.empty());
    fs::rename(dir() / "PART", dir() / "DONE");
    EXPECT_EQ(Imwrite("PART", 0, 3, "new"), 0);
    lwmop();
    EXPECT_EQ(contents("DONE"), "done");
    EXPECT_EQ(contents("PART"), "new");
}

TEST_F(FileCacheTest, ReadOnlyFileStaysCachedReadOnly)
{
    make("RO", "data");
    fs::permissions(dir() / "RO", fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The superuser may write any file: the check runs in a child without privileges.
    const int failed = imago_test::run_unprivileged([] {
        std::array<char, 4> b{};
        int bad = 0;
        if (Imread("RO", 0, 4, b.data()) != 0) bad |= 1;
        if (Imwrite("RO", 0, 1, "x") != -4) bad |= 2;
        return bad;
    });
    if (failed < 0) GTEST_SKIP() << "cannot drop privileges to user 'nobody'";
    EXPECT_EQ(failed, 0) << "failed checks (bit mask)";
}

// A file found by name in a folder other users may write is written only where the name
// is the user's own file there: another user's file, another user's link (in a sticky
// folder the rule the kernel applies there, whatever the machine's setting; in a group's
// folder, one to a file its owner may not write, even where that user owns the folder,
// as the member who made it does) or a second link to the user's file there is read as
// it is and not written (-4, one error line). A FIFO at
// the name blocks neither the open nor the read. Rows that give a file to another user
// run as the superuser only.
TEST_F(FileCacheTest, FilesOthersMayHavePlacedAreNotWritten)
{
    ASSERT_EQ(ImUserCommon::M0neguc(), 0);
    imago_test::Pipe errors;
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, errors.write_end());
    constexpr uid_t kOtherUser = 4321;
    enum class Plant { OwnFile, OtherUsersFile, OtherUsersLink, SecondLink };
    struct Case {
        const char* folder;
        fs::perms mode;
        Plant plant;
        bool written;
        bool folder_of_the_planter = false;  // the folder is the other user's
    };
    const auto sticky = fs::perms::all | fs::perms::sticky_bit;
    const auto group = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec;
    const Case cases[] = {
        {"sticky", sticky, Plant::OwnFile, true},         {"sticky", sticky, Plant::OtherUsersFile, false},
        {"sticky", sticky, Plant::OtherUsersLink, false}, {"sticky", sticky, Plant::SecondLink, false},
        {"group", group, Plant::OwnFile, true},           {"group", group, Plant::OtherUsersFile, false},
        {"group", group, Plant::OtherUsersLink, false},
        {"members", group | fs::perms::set_gid, Plant::OtherUsersLink, false, true},
    };
    const bool root = ::geteuid() == 0;
    make("victim", "mine");
    for (const Case& c : cases) {
        const bool other = c.plant == Plant::OtherUsersFile || c.plant == Plant::OtherUsersLink;
        if (other && !root) continue;
        const fs::path folder = dir() / c.folder;
        const fs::path file = folder / ("F" + std::to_string(static_cast<int>(c.plant)));
        const std::string name = file.string();
        SCOPED_TRACE(name);
        fs::create_directory(folder);
        fs::permissions(folder, c.mode);
        if (c.folder_of_the_planter) {
            ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
            fs::permissions(folder, c.mode);  // the set-group-ID bit a chown clears
        }
        if (c.plant == Plant::OtherUsersLink) fs::create_symlink(dir() / "victim", file);
        if (c.plant == Plant::SecondLink) fs::create_hard_link(dir() / "victim", file);
        if (c.plant == Plant::OwnFile || c.plant == Plant::OtherUsersFile) std::ofstream(file) << "mine";
        if (other) {
            ASSERT_EQ(::lchown(name.c_str(), kOtherUser, kOtherUser), 0);
        }
        std::array<char, 4> b{};
        EXPECT_EQ(Imread(name, 0, 4, b.data()), 0);
        EXPECT_EQ(std::string(b.data(), 4), "mine");
        EXPECT_EQ(Imwrite(name, 0, 4, "MINE"), c.written ? 0 : -4);
        EXPECT_EQ(Imwrite(name, 0, 4, "MINE"), c.written ? 0 : -4);
        const std::string said = errors.drain();
        if (c.written) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.find("is not written ("), said.rfind("is not written (")) << said;  // once
            EXPECT_NE(said.find(name + " is not written ("), std::string::npos) << said;
        }
        EXPECT_EQ(contents("victim"), "mine");
        lwmop();
    }
    // A FIFO no process writes: an open that waited for a writer would never return.
    ASSERT_EQ(::mkfifo((dir() / "FIFO").c_str(), 0666), 0);
    std::array<char, 4> b{};
    EXPECT_EQ(imago_test::within(std::chrono::milliseconds(5000), [&] { return Imread("FIFO", 0, 4, b.data()); }), -5);
    EXPECT_EQ(imago_test::within(std::chrono::milliseconds(5000), [&] { return Imwrite("FIFO", 0, 4, "data"); }), -5);
}

// A session's own files are reached in the session folder only, never through IMPATH: a
// file of that name along IMPATH is neither read nor written, nor made, emptied or
// removed, and a session without a folder has none. A link in the session folder is not
// followed.
TEST_F(FileCacheTest, SessionFilesOnlyInTheSessionFolder)
{
    for (const auto& [name, own] : std::vector<std::pair<std::string, bool>>{
             {"TERMCHAR.001", true}, {"ALLOC.WWW", true}, {"FRAMED", true}, {"STRTABLE", true}, {"Frame1.0", true},
             {"Frame12.345", true}, {"Frame1", false}, {"FrameA.0", false}, {"frame1.0", false},
             {"imclean.lock", false}, {"SYSKEY.TAB", false}, {"x/FRAMED", false}})
        EXPECT_EQ(is_session_file(name), own) << name;

    make("victim", "mine");
    for (const char* name : {"FRAMED", "Frame1.0"}) make(name, "user");
    fs::create_symlink(dir() / "victim", dir() / "TERMCHAR.001");
    const auto along_impath = [&] {
        EXPECT_EQ(contents("FRAMED"), "user");
        EXPECT_EQ(contents("Frame1.0"), "user");
        EXPECT_EQ(contents("victim"), "mine");
        EXPECT_FALSE(fs::exists(dir() / "ALLOC.WWW"));
    };
    // No session folder.
    std::array<char, 4> b{};
    EXPECT_EQ(session_folder(), -1);
    EXPECT_EQ(Imread("FRAMED", 0, 4, b.data()), -3);
    EXPECT_EQ(Imwrite("TERMCHAR.001", 0, 4, "XXXX"), -2);
    EXPECT_EQ(Imwrite("ALLOC.WWW", 0, 4, "XXXX"), -2);
    EXPECT_EQ(Imtruncate("Frame1.0"), 0);
    EXPECT_EQ(Imremove("FRAMED"), -1);
    EXPECT_TRUE(ImProcess::process_state().cache.entries.empty());
    along_impath();

    // The session folder.
    const fs::path session = dir() / "session";
    fs::create_directory(session);
    std::ofstream(session / "FRAMED") << "sess";
    fs::create_symlink(dir() / "victim", session / "STRTABLE");
    use_session_folder(session);
    EXPECT_EQ(Imread("FRAMED", 0, 4, b.data()), 0);
    EXPECT_EQ(std::string(b.data(), 4), "sess");
    EXPECT_EQ(Imwrite("TERMCHAR.001", 0, 4, "term"), 0);
    EXPECT_EQ(Imread("Frame1.0", 0, 4, b.data()), -1);  // made empty in the session, removed again
    EXPECT_EQ(Imread("STRTABLE", 0, 4, b.data()), -3);  // a link: not followed
    EXPECT_EQ(Imwrite("STRTABLE", 0, 4, "XXXX"), -2);
    EXPECT_EQ(Imtruncate("FRAMED"), 2);
    lwmop();
    EXPECT_EQ(listing(session), (std::set<std::string>{"FRAMED", "STRTABLE", "TERMCHAR.001"}));
    std::ifstream in(session / "TERMCHAR.001");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "term");
    EXPECT_EQ(Imremove("FRAMED"), 0);
    EXPECT_FALSE(fs::exists(session / "FRAMED"));
    along_impath();
}

TEST_F(FileCacheTest, LocksOnByteZero)
{
    make("L", "x");
    EXPECT_EQ(M0lockit("L"), 0);
    lock("L ");
    unlock("L ");
    EXPECT_EQ(lockit("L"), 0);
    M0unlock("L");
    ::setenv("IMPATH", (dir() / "missing").c_str(), 1);
    fresh_record();
    EXPECT_EQ(M0lockit("NOWHERE"), -1);
}

// Another process's read lock lets the shared lock through at once; its write lock
// holds it for the whole bound, not longer, however often a signal interrupts the wait
// (a handler without restart, sent to the waiting thread every 5 ms), and not shorter;
// a write lock released during the wait lets it through then.
TEST_F(FileCacheTest, SharedLockWaitIsBounded)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds_since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    make("T", "x");
    {
        const imago_test::LockHolder holder(dir() / "T", F_RDLCK);
        EXPECT_EQ(M0rdlock("T", 0), 0);
        M0unlock("T");
    }
    static std::atomic<int> interrupts{0};
    struct sigaction count {};
    count.sa_handler = [](int) { interrupts.fetch_add(1); };
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &count, &previous), 0);
    {
        const imago_test::LockHolder holder(dir() / "T", F_WRLCK);
        std::atomic<bool> stop{false};
        const pthread_t waiter = ::pthread_self();
        std::thread signaller([&] {
            while (!stop) {
                ::pthread_kill(waiter, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const Clock::time_point started = Clock::now();
        EXPECT_EQ(M0rdlock("T", 300000000), kLockBusy);
        const double waited = seconds_since(started);
        stop = true;
        signaller.join();
        EXPECT_GE(waited, 0.3);
        EXPECT_LT(waited, 3.0);
        EXPECT_GT(interrupts.load(), 5);
    }
    ASSERT_EQ(::sigaction(SIGUSR1, &previous, nullptr), 0);
    {
        std::optional<imago_test::LockHolder> holder(std::in_place, dir() / "T", F_WRLCK);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.reset();
        });
        const Clock::time_point started = Clock::now();
        EXPECT_EQ(M0rdlock("T", 5000000000), 0);
        EXPECT_LT(seconds_since(started), 3.0);
        release.join();
        M0unlock("T");
    }
    // A name that does not resolve: no lock, no wait.
    ::setenv("IMPATH", (dir() / "missing").c_str(), 1);
    fresh_record();
    const Clock::time_point started = Clock::now();
    EXPECT_EQ(M0rdlock("NOWHERE", 5000000000), -1);
    EXPECT_LT(seconds_since(started), 1.0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
