#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "HeskMod_SystemTools/HeskImageMemory.hpp"

namespace HESK_TEST_FILE {

// A whole-image array has its shape and takes every element written, above and below
// the size from which the pages are taken ahead; a size that cannot be had is refused
// and leaves the array unallocated, as try_allocate does.
TEST(ImageMemory, AllocatesTheShapeOrRefuses)
{
    for (const std::int32_t n : {3, 1500}) {  // 36 bytes, and 27 MB over three planes
        SCOPED_TRACE(n);
        hesk::Array<float, 3> a;
        ASSERT_TRUE(HeskImageMemory::try_allocate_image(a, n, n, 3));
        EXPECT_EQ(a.size(1), n);
        EXPECT_EQ(a.size(3), 3);
        a.fill(-1.0e30f);
        a(n, n, 3) = 2.5f;
        EXPECT_EQ(a(1, 1, 1), -1.0e30f);
        EXPECT_EQ(a(n, n, 3), 2.5f);
    }
    hesk::Array<float, 2> huge;
    constexpr std::int64_t kTooMany = std::numeric_limits<std::int64_t>::max() / 2;
    EXPECT_FALSE(HeskImageMemory::try_allocate_image(huge, kTooMany, kTooMany));
    EXPECT_FALSE(huge.allocated());

    // The request alone changes nothing it is given, wherever it points.
    HeskImageMemory::populate_pages(nullptr, std::size_t{64} << 20);
    float small[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    HeskImageMemory::populate_pages(small, sizeof small);
    EXPECT_EQ(small[3], 4.0f);
}

}  // namespace HESK_TEST_FILE
