#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

#include "common/HeskArray.hpp"

namespace HESK_TEST_FILE {

using hesk::Array;

TEST(Array, ColumnMajorWithLowerBoundOne)
{
    Array<int, 2> a(3, 2);
    ASSERT_TRUE(a.allocated());
    EXPECT_EQ(a.size(1), 3);
    EXPECT_EQ(a.size(2), 2);
    a(1, 1) = 1;
    a(2, 1) = 2;
    a(3, 1) = 3;
    a(1, 2) = 4;
    EXPECT_EQ(a.data()[0], 1);
    EXPECT_EQ(a.data()[2], 3);
    EXPECT_EQ(a.data()[3], 4);  // the first index runs fastest
    EXPECT_EQ(a(3, 2), 0);      // new arrays start at zero
}

TEST(Array, ExplicitBoundsAndDeallocate)
{
    Array<float, 3> a;
    EXPECT_FALSE(a.allocated());
    a.allocate_bounds({0, -2, 5}, {1, 2, 5});
    EXPECT_EQ(a.size(1), 2);
    EXPECT_EQ(a.size(2), 5);
    EXPECT_EQ(a.size(3), 1);
    EXPECT_EQ(a.lbound(2), -2);
    EXPECT_EQ(a.ubound(2), 2);
    a(0, -2, 5) = 1.5f;
    a(1, 2, 5) = 2.5f;
    EXPECT_EQ(a.data()[0], 1.5f);
    EXPECT_EQ(a.data()[9], 2.5f);
    a.deallocate();
    EXPECT_FALSE(a.allocated());
    EXPECT_EQ(a.size(), 0);
}

#ifdef HESK_BOUNDS_CHECK
TEST(Array, BoundsCheckedInDebug)
{
    Array<int, 2> a(2, 2);
    EXPECT_THROW(a(3, 1), std::out_of_range);
    EXPECT_THROW(a(1, 0), std::out_of_range);
}
#endif

TEST(Array, UnwrittenAllocationKeepsShapeAndCopiesDeeply)
{
    Array<float, 2> a;
    ASSERT_TRUE(hesk::try_allocate_uninitialized(a, 3, 4));
    EXPECT_TRUE(a.allocated());
    EXPECT_EQ(a.size(1), 3);
    EXPECT_EQ(a.size(2), 4);
    EXPECT_EQ(a.lbound(2), 1);
    a.fill(2.0f);
    a(3, 4) = 7.0f;

    Array<float, 2> b(a);  // a copy owns its own elements
    b(3, 4) = 8.0f;
    EXPECT_EQ(a(3, 4), 7.0f);

    Array<float, 2> c(std::move(a));  // a move leaves the source unallocated
    EXPECT_FALSE(a.allocated());
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(c(3, 4), 7.0f);
    EXPECT_EQ(c(1, 1), 2.0f);

    // An allocation that cannot be had leaves the array unallocated.
    Array<double, 1> huge;
    EXPECT_FALSE(hesk::try_allocate_uninitialized(huge, std::int64_t{1} << 62));  // beyond any address space
    EXPECT_FALSE(huge.allocated());
}

// Extents whose product or byte count does not fit are refused as an allocation
// failure, in both allocation modes, and never yield an array that seems allocated
// with fewer elements than its extents state.
TEST(Array, SizesThatDoNotFitAreRefusedNotWrapped)
{
    constexpr std::int64_t k2p30 = std::int64_t{1} << 30, k2p33 = std::int64_t{1} << 33;
    Array<float, 3> cov;
    cov.allocate(2, 2, 2);
    // 2^30 x 2^33 x 2 = 2^64 elements: the element count wraps to 0 in 64 bits.
    EXPECT_FALSE(hesk::try_allocate(cov, k2p30, k2p33, 2));
    EXPECT_FALSE(cov.allocated());
    EXPECT_EQ(cov.size(), 0);
    EXPECT_EQ(cov.data(), nullptr);
    EXPECT_FALSE(hesk::try_allocate_uninitialized(cov, k2p30, k2p33, 4));  // 2^65
    EXPECT_FALSE(cov.allocated());
    // The strides overflow the signed index although the count would not wrap to 0.
    EXPECT_FALSE(hesk::try_allocate(cov, k2p30, k2p33, 3));
    EXPECT_FALSE(cov.allocated());
    // A count that fits but whose bytes do not: 2^62 floats are 2^64 bytes.
    Array<float, 1> bytes;
    EXPECT_FALSE(hesk::try_allocate(bytes, std::int64_t{1} << 62));
    EXPECT_THROW(bytes.allocate(std::int64_t{1} << 62), std::bad_alloc);

    // Bounds whose extent or first-element offset overflow.
    Array<int, 2> b;
    const std::int64_t lo_min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi_max = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW(b.allocate_bounds({lo_min, 1}, {hi_max, 1}), std::bad_alloc);
    EXPECT_FALSE(b.allocated());
    EXPECT_THROW(b.allocate_bounds({1, hi_max - 1}, {4, hi_max}), std::bad_alloc);  // lo2 * 4 overflows
    EXPECT_FALSE(b.allocated());

    // The most negative extent is an empty dimension, as every extent below 1 is.
    ASSERT_TRUE(hesk::try_allocate(b, lo_min, 3));
    EXPECT_EQ(b.size(1), 0);
    EXPECT_EQ(b.size(), 0);

    // Empty extents stay what they were: an allocated array without elements.
    ASSERT_TRUE(hesk::try_allocate(b, 0, 5));
    EXPECT_TRUE(b.allocated());
    EXPECT_EQ(b.size(), 0);
}

}  // namespace HESK_TEST_FILE
