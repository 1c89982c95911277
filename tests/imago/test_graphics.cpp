// The graphics overlay pool in a session's user common: points added to frame chains,
// a second block at the 255th point, growth to 1,000 blocks with the old entries in
// place (System V segments and mapped files), compaction, connections, decoding into an
// image buffer, panels, a damaged pool, two processes locking one frame, the failure
// line, and nothing left after the session.
#include <gtest/gtest.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imago/ImFileCache.hpp"
#include "imago/ImGraphics.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImGraphics;
using ImUserCommon::Imluc;
using ImUserCommon::Impuc;

constexpr std::int32_t kLines = 480;
constexpr std::int32_t kElements = 640;
constexpr std::int32_t kPixels = kLines * kElements;

std::int32_t entry(std::int32_t position, std::int32_t colour) { return position * 256 + colour; }

// The pool as another process would see it, attached for the test's reading.
class PoolView {
public:
    PoolView() : half_(ImUserCommon::M0shmattach(Imluc(kPoolIdWord), ImUserCommon::kGraphicsKind)) {}
    ~PoolView() { ImProcess::release_half(half_); }
    PoolView(const PoolView&) = delete;
    PoolView& operator=(const PoolView&) = delete;
    bool attached() const { return half_.words != nullptr; }
    std::int32_t* block(std::int32_t b) { return half_.words + b * kBlockWords; }

private:
    ImProcess::UcHalf half_;
};

// Number of blocks in the free list.
std::int32_t free_count()
{
    PoolView pool;
    std::int32_t n = 0;
    for (std::int32_t b = Imluc(kFreeListWord); b >= 0 && n <= Imluc(kBlockCountWord); b = pool.block(b)[kNextWord])
        ++n;
    return n;
}

std::vector<std::int32_t> entries_of(std::int32_t frame)
{
    std::vector<std::int32_t> e;
    M0GraphicsEnumerate(frame, e);
    return e;
}

// Frames 1 and 2 of 480 x 640 pixels and frame 3 of 100 x 200; in System V segments or,
// with the parameter, in mapped files. Error lines go into a pipe.
class GraphicsTest : public imago_test::ImagoTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        mapped_ = GetParam();
        if (mapped_) ::setenv("M0ENV_MEMMAP", "2", 1);
        ::setenv("IMPATH", dir().c_str(), 1);
        use_session_folder(dir());
        const std::vector<ImUserCommon::FrameConfig> frames{{2, kLines, kElements}, {1, 100, 200}};
        segment_ = ImUserCommon::M0posuc(frames, 0);
        ASSERT_GE(segment_, 0);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        const std::int32_t missing = static_cast<std::int32_t>(0x80808080u);
        ASSERT_EQ(ImFileCache::Imwrite("GRAPHICS.KEY", 0, 4, &missing), 0);
        route(-32, -36, 2, errors_.write_end());
    }
    void TearDown() override
    {
        M0GraphicsCleanPosUC();
        if (segment_ >= 0 && !mapped_) ImUserCommon::M0shmctl(segment_);
        ImagoTest::TearDown();
    }
    // Word W of frame K's store header.
    static std::int32_t& header(std::int32_t k, std::int32_t w)
    {
        return ImProcess::process_state().uc.positive.words[Imluc(2000 + k) / 4 + w];
    }
    static std::uint8_t& pixel(std::int32_t k, std::int32_t position)
    {
        auto* bytes = reinterpret_cast<std::uint8_t*>(&header(k, 0));
        return bytes[ImUserCommon::kFrameHeaderBytes + position];
    }
    static std::int32_t key_file_word()
    {
        std::int32_t id = 0;
        ImFileCache::Imread("GRAPHICS.KEY", 0, 4, &id);
        return id;
    }
    static bool segment_exists(std::int32_t id)
    {
        struct shmid_ds ds {};
        return ::shmctl(id, IPC_STAT, &ds) == 0;
    }
    // Adds N points of COLOUR at positions FIRST, FIRST + 1, ... (modulo the frame).
    static void add_points(std::int32_t frame, std::int32_t n, std::int32_t colour, std::int32_t first = 0)
    {
        for (std::int32_t i = 0; i < n; ++i) ASSERT_GE(M0pronk(frame, (first + i) % kPixels, colour), 1) << i;
    }

    bool mapped_ = false;
    std::int32_t segment_ = -1;
    imago_test::Pipe errors_;
};

TEST_P(GraphicsTest, FirstPointCreatesThePoolAndPublishesItsRectangle)
{
    EXPECT_EQ(Imluc(kPoolIdWord), -1);
    // Line 2, element 5 (from 0): line 478 from the bottom, element 6 from 1.
    EXPECT_EQ(M0pronk(1, 2 * kElements + 5, 7), 6);
    const std::int32_t id = Imluc(kPoolIdWord);
    ASSERT_GE(id, 0);
    EXPECT_EQ(Imluc(kBlockCountWord), 500);
    EXPECT_EQ(key_file_word(), id);
    EXPECT_EQ(Imluc(kChainWord + 1), 0);
    EXPECT_EQ(Imluc(kCurrentWord + 1), 0);
    EXPECT_EQ(Imluc(kChainWord + 2), -1);
    EXPECT_EQ(Imluc(kFreeListWord), 1);
    EXPECT_EQ(M0pronk(1, 10 * kElements + 100, 300), 101);  // colour keeps its low byte: 44
    UnlockGraphicsFrame();
    EXPECT_EQ(entries_of(1), (std::vector<std::int32_t>{entry(2 * kElements + 5, 7), entry(10 * kElements + 100, 44)}));
    EXPECT_EQ(free_count(), 499);
    // Display frame 1 shows graphics frame 1 (the session's start); frame 2 shows nothing.
    EXPECT_EQ(header(1, kChangedWord), -1);
    for (const std::int32_t base : {kFirstRectWord, kSecondRectWord}) {
        EXPECT_EQ(header(1, base), 470);
        EXPECT_EQ(header(1, base + 1), 6);
        EXPECT_EQ(header(1, base + 2), 478);
        EXPECT_EQ(header(1, base + 3), 101);
    }
    EXPECT_EQ(header(1, kRectFlagsWord) & 2, 2);
    EXPECT_EQ(header(2, kChangedWord), 0);
    // Positions outside the frame are refused.
    EXPECT_EQ(M0pronk(1, kPixels, 1), -1);
    EXPECT_EQ(M0pronk(1, -1, 1), -1);
    EXPECT_EQ(M0pronk(4, 0, 1), -1);  // no frame 4
    EXPECT_EQ(entries_of(1).size(), 2u);
}

TEST_P(GraphicsTest, The255thPointChainsASecondBlock)
{
    add_points(1, 254, 3);
    EXPECT_EQ(Imluc(kChainWord + 1), Imluc(kCurrentWord + 1));
    add_points(1, 1, 4, 254);
    UnlockGraphicsFrame();
    const std::int32_t first = Imluc(kChainWord + 1);
    const std::int32_t second = Imluc(kCurrentWord + 1);
    ASSERT_NE(first, second);
    PoolView pool;
    EXPECT_EQ(pool.block(first)[0], 254);
    EXPECT_EQ(pool.block(first)[kNextWord], second);
    EXPECT_EQ(pool.block(second)[0], 1);
    EXPECT_EQ(pool.block(second)[1], entry(254, 4));
    EXPECT_EQ(pool.block(second)[kNextWord], -1);
    const std::vector<std::int32_t> all = entries_of(1);
    ASSERT_EQ(all.size(), 255u);
    EXPECT_EQ(all[0], entry(0, 3));
    EXPECT_EQ(all[253], entry(253, 3));
}

TEST_P(GraphicsTest, ThePoolGrowsTo1000BlocksWithTheOldEntriesInPlace)
{
    add_points(2, 3, 9);  // frame 2's chain takes block 0
    UnlockGraphicsFrame();
    const std::int32_t old_id = Imluc(kPoolIdWord);
    add_points(1, 499 * 254, 5);  // the other 499 blocks
    EXPECT_EQ(Imluc(kBlockCountWord), 500);
    EXPECT_EQ(Imluc(kFreeListWord), -1);
    add_points(1, 1, 6, 499 * 254);
    UnlockGraphicsFrame();
    EXPECT_EQ(Imluc(kBlockCountWord), 1000);
    const std::int32_t id = Imluc(kPoolIdWord);
    EXPECT_EQ(key_file_word(), id);
    if (!mapped_) {
        EXPECT_NE(id, old_id);
        EXPECT_FALSE(segment_exists(old_id));
    }
    EXPECT_EQ(Imluc(kCurrentWord + 1), 500);  // the first new block
    EXPECT_EQ(free_count(), 499);
    EXPECT_EQ(entries_of(2), (std::vector<std::int32_t>{entry(0, 9), entry(1, 9), entry(2, 9)}));
    const std::vector<std::int32_t> all = entries_of(1);
    ASSERT_EQ(all.size(), 499u * 254u + 1u);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) ASSERT_EQ(all[i], entry(static_cast<std::int32_t>(i), 5)) << i;
    EXPECT_EQ(all.back(), entry(499 * 254, 6));
}

TEST_P(GraphicsTest, CompactionKeepsOnlyWhatAPixelCanShow)
{
    // Block 1 of the chain: 254 points of colour 1; block 2: colour 33 (the same colour
    // bit) over the first 200 of them, then at three more pixels colour 5, then colour
    // 0 over it (an erase hides it), colour 3 beside colour 4 (different bits, both stay).
    add_points(1, 254, 1);
    add_points(1, 200, 33);
    const std::int32_t p = 1000, q = 1001;
    ASSERT_EQ(M0pronk(1, p, 5), 361);
    ASSERT_EQ(M0pronk(1, p, 0), 361);
    ASSERT_EQ(M0pronk(1, q, 3), 362);
    ASSERT_EQ(M0pronk(1, q, 4), 362);
    UnlockGraphicsFrame();
    const std::int32_t first = Imluc(kChainWord + 1);
    const std::int32_t second = Imluc(kCurrentWord + 1);
    ASSERT_NE(first, second);
    const std::int32_t free_before = free_count();

    GraphicsCompactGraphics(1);
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 200; i < 254; ++i) expected.push_back(entry(i, 1));
    for (std::int32_t i = 0; i < 200; ++i) expected.push_back(entry(i, 33));
    expected.insert(expected.end(), {entry(p, 0), entry(q, 3), entry(q, 4)});
    EXPECT_EQ(entries_of(1), expected);
    EXPECT_EQ(Imluc(kCurrentWord + 1), second);  // 257 entries: still two blocks
    {
        PoolView pool;
        EXPECT_EQ(pool.block(first)[0], 254);
        EXPECT_EQ(pool.block(second)[0], 3);
    }

    // Erasing pixels 0 to 253 hides all their older entries: 257 entries are left
    // (p, q twice, the erases), and the emptied third block goes back to the free list.
    for (std::int32_t i = 0; i < 254; ++i) ASSERT_GE(M0pronk(1, i, 0), 1);
    UnlockGraphicsFrame();
    EXPECT_EQ(free_count(), free_before - 1);
    GraphicsCompactGraphics(1);
    const std::vector<std::int32_t> left = entries_of(1);
    ASSERT_EQ(left.size(), 257u);
    EXPECT_EQ(left[0], entry(p, 0));
    EXPECT_EQ(left[1], entry(q, 3));
    EXPECT_EQ(left[2], entry(q, 4));
    EXPECT_EQ(left[3], entry(0, 0));
    EXPECT_EQ(left[256], entry(253, 0));
    EXPECT_EQ(Imluc(kCurrentWord + 1), second);
    EXPECT_EQ(free_count(), free_before);
    M0returnpts(1);
    EXPECT_EQ(Imluc(kChainWord + 1), -1);
    EXPECT_EQ(free_count(), free_before + 2);
    EXPECT_TRUE(entries_of(1).empty());
}

TEST_P(GraphicsTest, ConnectingCopiesColoursAndFramesOfDifferentSizesDisableConnections)
{
    for (std::int32_t i = 0; i < 12; ++i) header(2, kHandedTableWord + i) = 100 + i;
    header(1, kColourTableWord + 1) = -5;
    EXPECT_EQ(M0connect(2, 1), 0);
    EXPECT_EQ(Imluc(kConnectWord + 1), 2);
    EXPECT_EQ(header(1, kColourTableWord), 100);
    EXPECT_EQ(header(1, kColourTableWord + 1), -5);  // entry 1 is not copied
    for (std::int32_t i = 2; i <= 9; ++i) EXPECT_EQ(header(1, kColourTableWord + i), 100 + i) << i;  // word 500 = 8
    EXPECT_EQ(header(1, kColourTableWord + 10), 0);
    EXPECT_EQ(header(1, kChangedWord), -1);
    EXPECT_EQ(header(1, kRectFlagsWord) & 2, 2);
    for (const std::int32_t base : {kFirstRectWord, kSecondRectWord}) {
        EXPECT_EQ(header(1, base), 1);
        EXPECT_EQ(header(1, base + 1), 1);
        EXPECT_EQ(header(1, base + 2), kLines);
        EXPECT_EQ(header(1, base + 3), kElements);
    }

    EXPECT_EQ(M0connect(3, 1), 0);  // 100 x 200 against 480 x 640
    EXPECT_EQ(Imluc(kConnectionsWord), 0);
    EXPECT_EQ(Imluc(kConnectWord + 1), 0);
    EXPECT_EQ(M0connect(2, 1), 0);
    EXPECT_EQ(Imluc(kConnectWord + 1), 0);
    std::int32_t g = 2, k = 2;
    EXPECT_EQ(m0connect_(g, k), 0);
    EXPECT_EQ(Imluc(kConnectWord + 2), 0);
    EXPECT_EQ(M0connect(2, 9), -1);
}

TEST_P(GraphicsTest, DecodingPaintsTheGraphicsFrameIntoTheDisplayBuffer)
{
    ASSERT_EQ(M0connect(2, 1), 0);
    const std::int32_t a = 5, b = 6, c = 7, d = kPixels - 1, e = 8;
    pixel(1, c) = 0x42;
    ASSERT_GE(M0pronk(2, a, 7), 1);
    ASSERT_GE(M0pronk(2, b, 9), 1);
    ASSERT_GE(M0pronk(2, c, 0), 1);
    ASSERT_GE(M0pronk(2, d, 1), 1);
    ASSERT_GE(M0pronk(2, e, 12), 1);
    ASSERT_GE(M0pronk(2, e, 13), 1);
    UnlockGraphicsFrame();
    std::int32_t level = 11;
    m0rmlvl(2, level);  // deletes colour 12
    // Colour 9 hidden: bit (9 - 2) mod 32; colour 1 hidden: bit (1 - 2) mod 32 = 31.
    m0putmask(2, (1 << 7) | static_cast<std::int32_t>(1u << 31));
    EXPECT_EQ(m0getmask(2), static_cast<std::int32_t>((1u << 7) | (1u << 31)));

    struct Case {
        std::int32_t restore;
        std::uint8_t at_c;
    };
    for (const Case& cs : {Case{1, 0x42}, Case{0, 0}}) {
        Impuc(cs.restore, kRestoreWord);
        std::vector<std::uint8_t> buffer(kPixels, 0x11);
        EXPECT_EQ(M0GraphicsDecodeToImageBuffer(1, buffer), 0);
        EXPECT_EQ(buffer[a], 7);
        EXPECT_EQ(buffer[b], 0x11);
        EXPECT_EQ(buffer[c], cs.at_c) << cs.restore;
        EXPECT_EQ(buffer[d], 0x11);
        EXPECT_EQ(buffer[e], 13);
        EXPECT_EQ(buffer[0], 0x11);
    }
    // A buffer shorter than the frame takes only the points inside it.
    std::vector<std::uint8_t> small(6, 0x11);
    EXPECT_EQ(M0GraphicsDecodeToImageBuffer(1, small), 0);
    EXPECT_EQ(small[a], 7);
    // No graphics frame connected: the buffer stays as it is.
    std::vector<std::uint8_t> plain(kPixels, 0x11);
    EXPECT_EQ(M0GraphicsDecodeToImageBuffer(2, plain), 0);
    EXPECT_EQ(plain[a], 0x11);
}

TEST_P(GraphicsTest, PanelsLimitLevelRemovalAndReturnedPoints)
{
    // Frame 1 as one row of two panels; the current panel is 2, the right half.
    const unsigned char layout[2] = {1, 2};
    ASSERT_EQ(ImFileCache::Imwrite("FRAMED", 2, 2, layout), 0);
    Impuc(Imluc(560) + 1, 560);
    Impuc(2, -40);
    const std::int32_t left = 10 * kElements + 5, right = 10 * kElements + 600;
    for (const std::int32_t p : {left, right}) {
        ASSERT_GE(M0pronk(1, p, 1), 1);
        ASSERT_GE(M0pronk(1, p + 1, 2), 1);
    }
    UnlockGraphicsFrame();
    // The display has shown the changes: what is deleted next makes the new rectangle.
    const auto refreshed = [] {
        for (std::int32_t w = 0; w <= 9; ++w) header(1, w) = 0;
    };
    const auto rect = [] {
        return std::vector<std::int32_t>{header(1, 1), header(1, 2), header(1, 3), header(1, 4)};
    };
    std::int32_t level = 0;
    m0rmlvl(1, level);  // colour 0: none there
    level = 1;
    refreshed();
    m0rmlvl(1, level);  // colour 2, right half only: line 470 (from the bottom), element 602
    EXPECT_EQ(entries_of(1), (std::vector<std::int32_t>{entry(left, 1), entry(left + 1, 2), entry(right, 1), -1}));
    EXPECT_EQ(rect(), (std::vector<std::int32_t>{470, 602, 470, 602}));
    refreshed();
    M0returnpts(1);
    EXPECT_EQ(entries_of(1), (std::vector<std::int32_t>{entry(left, 1), entry(left + 1, 2), -1, -1}));
    EXPECT_EQ(rect(), (std::vector<std::int32_t>{470, 601, 470, 601}));
}

TEST_P(GraphicsTest, ADamagedPoolNeitherLoopsNorReachesOutside)
{
    ASSERT_EQ(M0connect(2, 1), 0);
    add_points(2, 3, 7);
    UnlockGraphicsFrame();
    const std::int32_t b = Imluc(kChainWord + 2);
    {
        PoolView pool;
        pool.block(b)[0] = 300;                         // more entries than a block holds
        pool.block(b)[2] = entry(kPixels + 5, 7);       // a position beyond the frame
        pool.block(b)[3] = static_cast<std::int32_t>(0xfffffe07u);  // a negative word
        pool.block(b)[kNextWord] = b;                   // a chain that loops
        for (std::int32_t i = 4; i <= 254; ++i) pool.block(b)[i] = entry(9, 8);
    }
    std::vector<std::uint8_t> buffer(kPixels, 0x11);
    EXPECT_EQ(M0GraphicsDecodeToImageBuffer(1, buffer), 0);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[9], 8);
    EXPECT_EQ(entries_of(2).size(), 254u);
    {
        PoolView pool;
        pool.block(b)[kNextWord] = 5000;  // beyond the pool
    }
    EXPECT_EQ(entries_of(2).size(), 254u);
    GraphicsCompactGraphics(2);
    EXPECT_EQ(entries_of(2), (std::vector<std::int32_t>{entry(0, 7), entry(9, 8)}));
}

TEST_P(GraphicsTest, TwoProcessesTakeTurnsAtAFrame)
{
    ASSERT_EQ(M0GraphicsInitPosUC(), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process holds frame 1 while it draws two points, and grows the pool
        // through frame 2 before it ends.
        int ok = M0pronk(1, 100, 1) >= 1;
        const char c = 'x';
        ok &= ::write(ready[1], &c, 1) == 1;
        ::usleep(300000);
        ok &= M0pronk(1, 101, 1) >= 1;
        UnlockGraphicsFrame();
        for (std::int32_t i = 0; i < 500 * 254 && ok; ++i) ok &= M0pronk(2, i, 2) >= 1;
        UnlockGraphicsFrame();
        ::_exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Waits until the other process unlocks frame 1.
    EXPECT_GE(M0pronk(1, 102, 3), 1);
    UnlockGraphicsFrame();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Imluc(kBlockCountWord), 1000);
    EXPECT_EQ(key_file_word(), Imluc(kPoolIdWord));
    EXPECT_EQ(entries_of(1), (std::vector<std::int32_t>{entry(100, 1), entry(101, 1), entry(102, 3)}));
    EXPECT_GE(M0pronk(1, 103, 4), 1);  // this process finds the grown pool
    UnlockGraphicsFrame();
    EXPECT_EQ(entries_of(1).back(), entry(103, 4));
    EXPECT_EQ(entries_of(2).size(), 500u * 254u);
}

TEST_P(GraphicsTest, NothingIsLeftAfterTheSession)
{
    add_points(1, 1, 1);
    UnlockGraphicsFrame();
    const std::int32_t id = Imluc(kPoolIdWord);
    M0GraphicsCleanPosUC();
    if (mapped_) {
        EXPECT_EQ(Imluc(kPoolIdWord), id);  // mapped files go with the session directory
    } else {
        EXPECT_EQ(Imluc(kPoolIdWord), -1);
        EXPECT_FALSE(segment_exists(id));
    }
}

TEST_P(GraphicsTest, AFailureIsReportedOnceAndDisablesGraphics)
{
    ::setenv("M0ENV_MEMMAP", "1", 1);  // refused: no storage can be made
    EXPECT_EQ(M0pronk(1, 0, 1), -1);
    EXPECT_EQ(M0pronk(1, 0, 1), -1);
    const std::string out = errors_.drain();
    EXPECT_NE(out.find("Couldn't allocate shared memory for Graphics Buffer"), std::string::npos) << out;
    EXPECT_EQ(out.find("Graphics Buffer"), out.rfind("Graphics Buffer")) << out;
    EXPECT_EQ(Imluc(kPoolIdWord), -1);
    std::vector<std::uint8_t> buffer(kPixels);
    EXPECT_EQ(M0GraphicsDecodeToImageBuffer(1, buffer), -1);
}

INSTANTIATE_TEST_SUITE_P(Storage, GraphicsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Mapped" : "SysV"; });

}  // namespace

}  // namespace HESK_TEST_FILE
