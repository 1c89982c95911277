/*
 * Tests the handle pool in the process state: allocation takes the lowest free entry and clears
 * it, put and get store and fetch pointers, and freeing cuts off trailing free entries until the
 * storage is released. Out-of-range handles and a null output get -22222. m0nchdl gives a variable
 * a handle and leaves one that already holds it unchanged.
 */
#include "imago/ImHandles.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImHandles;
using imago_test::ImagoTest;

using HandlesTest = ImagoTest;

TEST_F(HandlesTest, PoolReusesTheLowestFreeEntryAndShrinks)
{
    int a = 0;
    int b = 0;
    EXPECT_EQ(M0handalloc(), 0);
    EXPECT_EQ(m0handalloc_(), 1);
    EXPECT_EQ(M0handalloc(), 2);
    EXPECT_EQ(M0handput(1, &a), 0);
    void* got = nullptr;
    EXPECT_EQ(M0handget(1, &got), 0);
    EXPECT_EQ(got, &a);
    EXPECT_EQ(M0handfree(1), 0);
    // Storing into a freed entry reports -1, yet the pointer is stored anyway.
    EXPECT_EQ(M0handput(1, &b), -1);  // free entry: stored anyway
    EXPECT_EQ(M0handalloc(), 1);       // the lowest free entry, cleared
    EXPECT_EQ(M0handget(1, &got), 0);
    // The entry was cleared on allocation, so the pointer stored after freeing is gone.
    EXPECT_EQ(got, nullptr);

    const auto& pool = ImProcess::process_state().handles.pool;
    EXPECT_EQ(M0handfree(1), 0);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(m0handfree_(2), 0);  // 1 and 2 free: cut to one entry
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(M0handfree(0), 0);
    EXPECT_TRUE(pool.empty());
    // Freeing the last entry gives the storage back, not just the size.
    EXPECT_EQ(pool.capacity(), 0u);
    EXPECT_EQ(M0handalloc(), 0);
}

TEST_F(HandlesTest, BadHandlesAreRefused)
{
    for (int i = 0; i < 3; ++i) M0handalloc();
    // got starts non-null so the test can see a refused get set it to null.
    void* got = &got;
    const std::int32_t bad[] = {-1, 3, 5};
    for (std::int32_t h : bad) {
        EXPECT_EQ(M0handget(h, &got), -22222) << h;
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(M0handput(h, &got), -22222) << h;
        EXPECT_EQ(M0handfree(h), -22222) << h;
    }
    EXPECT_EQ(M0handget(0, nullptr), -22222);
    fresh_record();
    EXPECT_EQ(M0handget(0, &got), -22222);  // empty array
}

TEST_F(HandlesTest, VariablesKeepTheirHandles)
{
    std::int32_t first = 77;
    std::int32_t second = 0;
    EXPECT_EQ(m0nchdl(first), 1);
    const std::int32_t handle = first;
    EXPECT_EQ(handle, 1);
    first = -5;
    // A variable holding -5 gets 0 back and its handle 1 again, with no new entry.
    EXPECT_EQ(m0nchdl(first), 0);
    EXPECT_EQ(first, handle);
    EXPECT_EQ(m0nchdl(second), 1);
    EXPECT_EQ(second, 2);
}

}  // namespace HESK_TEST_FILE
