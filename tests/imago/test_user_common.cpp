/*
 * Checks the shared "user common" words: M0posuc sizes and creates the positive half from frame
 * configurations and publishes its id in IMENV_POSUC, and M0neguc makes the negative half as an
 * unlinked 800-byte file whose descriptor goes in IMENV_NEGUC. Imluc and Impuc read and store
 * words by signed index, and the tunnel words sit inside the positive half. After fresh_record
 * drops the mappings, M0posucjoin and M0negucjoin map the same halves again. M0ENV_MEMMAP switches
 * the positive half from a System V segment to a file under tmp. The lock calls need a session id
 * in IMENV_POSUC and keep one lock file per session.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImMessages.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImUserCommon;
using imago_test::ImagoTest;
using imago_test::Pipe;

namespace {

// Fixed words, redirect table and tunnel table come before the frame stores.
constexpr std::int32_t kStores = 44000 + 30004 + 1024;

// Bytes of one frame store: lines times elements rounded up to a multiple of 4, plus a 3116-byte
// header; for 3 by 3 that is 9, rounded to 12, plus 3116, giving 3128.
std::int32_t store_bytes(std::int32_t lines, std::int32_t elements)
{
    return ((lines * elements + 3) / 4) * 4 + 3116;
}

// Cases that create a positive half keep its id in segment_, so TearDown removes the segment even
// when an assertion ends the case early.
class UserCommonTest : public ImagoTest {
protected:
    void TearDown() override
    {
        if (segment_ >= 0) M0shmctl(segment_);
        ImagoTest::TearDown();
    }
    std::int32_t segment_ = -1;
};

}  // namespace

TEST_F(UserCommonTest, PositiveSizeOfFrameConfigurations)
{
    struct Case {
        std::vector<FrameConfig> frames;
        std::int32_t extra;
        std::int32_t size;
    };
    // Each frame adds its store, and the extra area goes at the end. For 1 by 480 by 640: 75028 +
    // 307200 + 3116 = 385344. A total of 1000 frames across all configurations is accepted and
    // 1001 is refused. A negative size, a negative extra area, or a total beyond 32 bits gives -1.
    const Case cases[] = {
        {{{1, 480, 640}}, 0, kStores + 480 * 640 + 3116},  // 385344
        {{{3, 3, 3}}, 0, kStores + 3 * (12 + 3116)},
        {{{2, 10, 10}, {1, 3, 3}}, 100, kStores + 2 * (100 + 3116) + (12 + 3116) + 100},
        {{{1000, 1, 1}}, 0, kStores + 1000 * (4 + 3116)},
        {{{600, 1, 1}, {400, 2, 2}}, 0, kStores + 600 * (4 + 3116) + 400 * (4 + 3116)},
        {{{1001, 1, 1}}, 0, -1},
        {{{600, 1, 1}, {401, 1, 1}}, 0, -1},
        {{{1, -1, 5}}, 0, -1},
        {{{1, 480, 640}}, -1, -1},
        {{{1000, 65535, 32767}}, 0, -1},  // beyond the 32-bit range
    };
    for (const Case& c : cases) EXPECT_EQ(M0posuc_size(c.frames, c.extra), c.size) << c.frames.size();
    EXPECT_EQ(M0posuc_size(std::vector<FrameConfig>{{1, 480, 640}}, 0), 385344);
}

TEST_F(UserCommonTest, TooManyFramesCreateNoSegment)
{
    const std::vector<FrameConfig> frames{{1001, 1, 1}};
    // A refused configuration leaves no trace: IMENV_POSUC stays unset and reads of the positive
    // half still give 0.
    EXPECT_EQ(M0posuc(frames, 0), -1);
    EXPECT_EQ(std::getenv("IMENV_POSUC"), nullptr);
    EXPECT_EQ(Imluc(2), 0);
}

TEST_F(UserCommonTest, CreationWordsOfOneDefaultFrame)
{
    segment_ = M0posuc(std::vector<FrameConfig>{kDefaultFrame}, 0);
    ASSERT_GE(segment_, 0);
    EXPECT_EQ(std::string(std::getenv("IMENV_POSUC")), std::to_string(segment_));
    struct Word {
        std::int32_t index;
        std::int32_t value;
    };
    // Word 2000+k holds the offset of frame k's store. For n frames, word 2000+n+1 holds the
    // offset of the extra area and word 2000+n+2 holds its size, so with one frame 2002 equals the
    // whole size and 2003 is 0. Word 3000+k packs elements*65536+lines. Words 145 and 146 hold the
    // redirect table at 44000 and the tunnel table at 74004.
    const Word words[] = {
        {2, ImByteOrder::lit("USER")}, {4, 1}, {13, 1}, {14, 1}, {52, 1}, {37, 6}, {49, 255}, {61, 31},
        {66, static_cast<std::int32_t>(0xff000000u)}, {142, 1}, {145, 44000}, {146, 74004}, {505, -1},
        {600, 48}, {2001, kStores}, {2002, kStores + 480 * 640 + 3116}, {2003, 0},
        {3001, 640 * 65536 + 480}, {4001, 1}, {6001, 1}, {7001, 1}, {10001, 1}, {3, 0}, {2004, 0},
    };
    for (const Word& w : words) EXPECT_EQ(Imluc(w.index), w.value) << "positive word " << w.index;
    EXPECT_EQ(Imluc(2002), 385344);
    // The last word of the half is reachable, the next one is not.
    Impuc(77, 385344 / 4 - 1);
    EXPECT_EQ(Imluc(385344 / 4 - 1), 77);

    // The negative half is built after the positive one, so it can copy words from it, such as the
    // "USER" word at -17 that matches word 2.
    ASSERT_EQ(M0neguc(), 0);
    const Word negative[] = {
        {0, 1}, {-1, 1}, {-2, 1}, {-4, 1 + 4 * 1}, {-8, 4 * 1}, {-9, 31}, {-11, 10}, {-16, 0},
        {-17, ImByteOrder::lit("USER")}, {-25, 1}, {-31, 1}, {-32, 1}, {-33, 0}, {-35, 1}, {-36, 1},
        {-37, 0}, {-39, -1}, {-45, 0}, {-46, 7}, {-120, 0},
    };
    for (const Word& w : negative) EXPECT_EQ(Imluc(w.index), w.value) << "negative word " << w.index;
}

TEST_F(UserCommonTest, FrameStoresOfSmallFramesAndTheExtraArea)
{
    segment_ = M0posuc(std::vector<FrameConfig>{{3, 3, 3}}, 40);
    ASSERT_GE(segment_, 0);
    EXPECT_EQ(Imluc(13), 3);
    for (std::int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(Imluc(2000 + k), kStores + (k - 1) * store_bytes(3, 3)) << k;
        EXPECT_EQ(Imluc(3000 + k), 3 * 65536 + 3) << k;
        EXPECT_EQ(Imluc(7000 + k), k) << k;
    }
    EXPECT_EQ(store_bytes(3, 3), 12 + 3116);
    EXPECT_EQ(Imluc(2004), kStores + 3 * (12 + 3116));
    EXPECT_EQ(Imluc(2005), 40);
}

TEST_F(UserCommonTest, WithoutASessionReadsGiveZeroAndStoresMakePrivateHalves)
{
    // With no session both halves are absent, so reads give 0. The first store at a negative index
    // makes a private negative half, and a store at a positive index makes a private positive half
    // of 16384 words.
    EXPECT_EQ(Imluc(5), 0);
    EXPECT_EQ(Imluc(-3), 0);
    Impuc(7, -3);
    EXPECT_EQ(Imluc(-3), 7);
    EXPECT_EQ(Imluc(-199), 0);
    EXPECT_EQ(Imluc(5), 0);  // the positive half is still absent
    Impuc(9, 16383);          // last word of the private 65536-byte half
    EXPECT_EQ(Imluc(16383), 9);
    std::int32_t value = 11;
    std::int32_t index = 20;
    // puc and luc take value and index by reference and act like Impuc and Imluc.
    puc(value, index);
    EXPECT_EQ(luc(index), 11);
}

TEST_F(UserCommonTest, IndexesOutsideAHalfReadZeroAndStoreNothing)
{
    Pipe debug;
    ASSERT_EQ(M0neguc(), 0);
    route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 2, debug.write_end());
    Impuc(5, 100);  // private positive half
    // The negative half spans -199..0 and the private positive half spans 0..16383, so each value
    // here lies outside. A store and then a read each write one debug line naming the index, which
    // gives two lines per index.
    const std::int32_t outside[] = {-200, -5000, INT_MIN, 16384, 100000, INT_MAX};
    for (std::int32_t index : outside) {
        Impuc(1234, index);
        EXPECT_EQ(Imluc(index), 0) << index;
        const std::string lines = debug.drain();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << index << ": " << lines;
        EXPECT_NE(lines.find(std::to_string(index)), std::string::npos) << lines;
    }
    EXPECT_EQ(Imluc(100), 5);
    EXPECT_EQ(Imluc(-199), 0);
}

TEST_F(UserCommonTest, TunnelTableStaysApartFromTheRedirectTable)
{
    segment_ = M0posuc(std::vector<FrameConfig>{kDefaultFrame}, 0);
    ASSERT_GE(segment_, 0);
    // A redirect table filled to its last byte (a long redirection file).
    for (std::int32_t w = 44000 / 4; w < (44000 + 30004) / 4; ++w) Impuc(ImByteOrder::lit("/abc"), w);
    // Tunnel word k is word 74004/4 + k = 18501 + k. Its 256 words end at 18757, which is
    // kStores/4, the first word of frame 1's header.
    for (std::int32_t k = 0; k < 256; ++k) EXPECT_EQ(tunnel_luc(k), 0) << k;
    tunnel_puc(4321, 3);
    tunnel_puc(99, 255);
    EXPECT_EQ(tunnel_luc(3), 4321);
    EXPECT_EQ(Imluc(74004 / 4 + 3), 4321);
    EXPECT_EQ(tunnel_luc(255), 99);
    EXPECT_EQ(Imluc(kStores / 4), 0);  // first word of frame 1's header untouched
    // Indexes 256 and -1 fall outside the tunnel table, so they store nothing and read 0.
    tunnel_puc(5, 256);
    tunnel_puc(5, -1);
    EXPECT_EQ(tunnel_luc(256), 0);
    EXPECT_EQ(tunnel_luc(-1), 0);
}

TEST_F(UserCommonTest, JoiningASystemVSegmentByItsId)
{
    segment_ = M0posuc(std::vector<FrameConfig>{kDefaultFrame}, 0);
    ASSERT_GE(segment_, 0);
    Impuc(31337, 9000);
    // fresh_record drops this process's mappings, so word 2 reads 0 until the segment is joined by
    // its id.
    fresh_record();
    EXPECT_EQ(Imluc(2), 0);
    ASSERT_EQ(M0posucjoin(segment_), 0);
    EXPECT_EQ(Imluc(2), ImByteOrder::lit("USER"));
    EXPECT_EQ(Imluc(9000), 31337);
    EXPECT_EQ(Imluc(385344 / 4), 0);  // size taken from the segment
    // An id that names no segment gives -4 and maps nothing.
    EXPECT_EQ(M0posucjoin(-1), -4);
}

TEST_F(UserCommonTest, MappedFilesWhenMemmapIsSet)
{
    ::setenv("M0ENV_MEMMAP", "5", 1);
    // With M0ENV_MEMMAP set, the positive half is the file tmp/IMIMEM<value>, and that value
    // becomes the id in place of a segment id.
    const std::int32_t id = M0posuc(std::vector<FrameConfig>{kDefaultFrame}, 0);
    EXPECT_EQ(id, 5);
    EXPECT_STREQ(std::getenv("IMENV_POSUC"), "5");
    const auto file = dir() / "tmp" / "IMIMEM5";
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 385344);
    Impuc(42, 600);
    fresh_record();
    EXPECT_TRUE(std::filesystem::exists(file));  // survives the session
    ASSERT_EQ(M0posucjoin(5), 0);
    EXPECT_EQ(Imluc(2), ImByteOrder::lit("USER"));
    EXPECT_EQ(Imluc(600), 42);
    fresh_record();

    // A symbolic link in place of the file is not followed.
    std::filesystem::create_symlink(dir() / "elsewhere", dir() / "tmp" / "IMIMEM6");
    ::setenv("M0ENV_MEMMAP", "6", 1);
    // Creation refuses a symbolic link at the file name with -2, and the link's target is not
    // created through it.
    EXPECT_EQ(M0posuc(std::vector<FrameConfig>{kDefaultFrame}, 0), -2);
    EXPECT_FALSE(std::filesystem::exists(dir() / "elsewhere"));

    // 1 (and a negative value) would make a private file nobody can join: refused.
    for (const char* refused : {"1", "-3"}) {
        ::setenv("M0ENV_MEMMAP", refused, 1);
        EXPECT_EQ(M0posuc(std::vector<FrameConfig>{kDefaultFrame}, 0), -2) << refused;
        // M0shmget refuses the same values.
        EXPECT_EQ(M0shmget(100, kGraphicsKind), -1) << refused;
    }
    EXPECT_FALSE(std::filesystem::exists(dir() / "tmp" / "IMIMEM1"));
}

TEST_F(UserCommonTest, NegativeHalfIsAnUnlinkedPrivateFile)
{
    ASSERT_EQ(M0neguc(), 0);
    // The negative half's descriptor number is published in IMENV_NEGUC, and the file has no name
    // left (link count 0), so tmp stays empty.
    const int fd = std::atoi(std::getenv("IMENV_NEGUC"));
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    // 800 bytes are 200 words, indexes -199..0, which is why -200 lies outside.
    EXPECT_EQ(st.st_size, 800);
    EXPECT_TRUE(std::filesystem::is_empty(dir() / "tmp"));
    // Without a positive half the copied words are 0; the constants are set.
    EXPECT_EQ(Imluc(-17), 0);
    EXPECT_EQ(Imluc(-31), 1);
    Impuc(55, -60);

    // A synchronous command maps the same half through the inherited descriptor.
    const int inherited = ::dup(fd);
    fresh_record();
    EXPECT_EQ(Imluc(-60), 0);
    ASSERT_EQ(M0negucjoin(inherited), 0);
    EXPECT_EQ(Imluc(-60), 55);
    // A descriptor that cannot be mapped gives -6.
    EXPECT_EQ(M0negucjoin(-1), -6);
}

TEST_F(UserCommonTest, LocksAcrossProcesses)
{
    imago_test::Pipe err;
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, err.write_end());
    ::setenv("IMENV_POSUC", "4711", 1);
    // Unlocking a lock this process never opened gives -2.
    EXPECT_EQ(M0ucunlock(505), -2);  // never opened
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child takes lock 505 and reports through the pipe, so the parent tries only once the
    // lock is held. It keeps the lock about 400 ms and then exits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char ok = M0uclock(505, 1) == 0 ? 'y' : 'n';
        (void)::write(ready[1], &ok, 1);
        ::usleep(400000);
        ::_exit(0);  // ending the process releases its locks
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');
    ::close(ready[0]);
    ::close(ready[1]);

    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    // A second argument of 0 does not wait: the held lock gives -1 at once, well under the child's
    // 400 ms.
    EXPECT_EQ(M0uclock(505, 0), -1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(M0uclock(506, 0), 0);  // another lock number is not blocked
    EXPECT_EQ(M0ucunlock(506), 0);
    t0 = Clock::now();
    // A second argument of 1 blocks until the child exits, so the wait lasts more than 150 ms.
    EXPECT_EQ(m0uclock_(505, 1), 0);  // waits for the child
    EXPECT_GT(Clock::now() - t0, std::chrono::milliseconds(150));
    EXPECT_EQ(m0ucunlock_(505), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The wait, and only the wait, said once.
    EXPECT_EQ(err.drain(), "Waiting for lock 505 of " + (dir() / "tmp" / "imlock" / "4711").string() +
                               ": another process holds it\n");

    struct stat st {};
    const auto lock_dir = dir() / "tmp" / "imlock";
    ASSERT_EQ(::lstat(lock_dir.c_str(), &st), 0);
    // The lock folder is shared by all users, with the sticky bit set, while each session's file
    // is private to its owner.
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(::lstat((lock_dir / "4711").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A lock folder or lock file that may not be used gives no lock (-2), said once per
// process on the error destination; no session gives no lock and says nothing.
TEST_F(UserCommonTest, LockFileRefusesLinksAndMissingSession)
{
    imago_test::Pipe err;
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, err.write_end());
    // Without IMENV_POSUC, and with an id such as "../12" that could leave the folder, no lock is
    // taken and nothing is said.
    EXPECT_EQ(M0uclock(505, 1), -2);  // no session id
    ::setenv("IMENV_POSUC", "../12", 1);
    EXPECT_EQ(M0uclock(505, 1), -2);
    EXPECT_EQ(err.drain(), "");
    ::setenv("IMENV_POSUC", "12", 1);
    std::filesystem::create_directory(dir() / "real");
    std::filesystem::create_directory_symlink(dir() / "real", dir() / "link");
    ::setenv("IMLOCKDIR", (dir() / "link").c_str(), 1);
    // Two attempts, even with different lock numbers, write the refusal once. Nothing is created
    // through the linked folder.
    EXPECT_EQ(M0uclock(505, 1), -2);
    EXPECT_EQ(M0uclock(506, 2), -2);
    EXPECT_TRUE(std::filesystem::is_empty(dir() / "real"));
    EXPECT_EQ(err.drain(), "The lock folder " + (dir() / "link").string() +
                               " is not used (it is a symbolic link): this process takes no locks\n");

    // fresh_record starts a new process record, so the once-per-process refusal can be said again;
    // the error route is set again with it.
    fresh_record();
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, err.write_end());
    ::setenv("IMLOCKDIR", (dir() / "real").c_str(), 1);
    // A link at the session's lock file name is not followed: the lock fails, and the link's
    // target is not created.
    std::filesystem::create_symlink(dir() / "victim", dir() / "real" / "12");
    EXPECT_EQ(M0uclock(505, 1), -2);
    EXPECT_FALSE(std::filesystem::exists(dir() / "victim"));
    EXPECT_EQ(err.drain(), "The session's lock file is not used (" + (dir() / "real" / "12").string() +
                               " is a symbolic link): this process takes no locks\n");
    std::filesystem::remove(dir() / "real" / "12");
    // Once the link is gone, the lock file is made anew and locking works.
    EXPECT_EQ(M0uclock(505, 2), 0);
    EXPECT_EQ(M0ucunlock(505), 0);
}

// Lock files are removed only through a folder that is not a link, and only where the
// name is a regular file of the effective user (another user's file stays, as root too).
TEST_F(UserCommonTest, LockFilesAreRemovedOnlyAsTheUsersOwnFilesInARealFolder)
{
    namespace fs = std::filesystem;
    fs::create_directory(dir() / "real");
    fs::create_directory_symlink(dir() / "real", dir() / "link");
    std::ofstream(dir() / "real" / "12") << "";
    std::ofstream(dir() / "victim") << "keep";
    fs::create_symlink(dir() / "victim", dir() / "real" / "13");
    // Each refusal returns false and leaves the name as it was. The cases are a linked folder, a
    // symbolic link at the name, and a name that does not exist.
    EXPECT_FALSE(remove_lock_file((dir() / "link").string(), "12"));
    EXPECT_FALSE(remove_lock_file((dir() / "real").string(), "13"));
    EXPECT_FALSE(remove_lock_file((dir() / "real").string(), "14"));
    EXPECT_TRUE(fs::exists(dir() / "real" / "12"));
    EXPECT_TRUE(fs::is_symlink(dir() / "real" / "13"));
    EXPECT_TRUE(fs::exists(dir() / "victim"));
    // Only root can give the file to user 4321. Even then the removal refuses a file that is not
    // the effective user's, and ownership is returned to root afterwards.
    if (::geteuid() == 0 && ::lchown((dir() / "real" / "12").c_str(), 4321, 4321) == 0) {
        EXPECT_FALSE(remove_lock_file((dir() / "real").string(), "12"));
        EXPECT_TRUE(fs::exists(dir() / "real" / "12"));
        ASSERT_EQ(::lchown((dir() / "real" / "12").c_str(), 0, 0), 0);
    }
    EXPECT_TRUE(remove_lock_file((dir() / "real").string(), "12"));
    EXPECT_FALSE(fs::exists(dir() / "real" / "12"));
}

}  // namespace HESK_TEST_FILE
