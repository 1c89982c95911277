// Reading lines does not touch the heap: once an area is open and its track buffer
// exists, redara of every band of every line (resized or calibrated) allocates nothing.
// Every allocation of this test program is counted.
#include <gtest/gtest.h>

#include "hesk_allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "area_test_support.hpp"

void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using area_test::word;

class AreaAllocationTest : public area_test::AreaTest {};

TEST_F(AreaAllocationTest, ReadingLinesAllocatesNothing)
{
    area_test::use_test_rows();
    area_writer::AreaImage im = area_test::small_area(70, 40, 3000, 2, 3);  // lines cross tracks
    im.dir(36) = 5;
    im.doc_bytes = 8;
    im.level_map = {1, 2, 3};
    write(70, im);
    ImAreaAccess::opnara(70);
    std::vector<std::uint8_t> buf(4 * 3 * 3000);
    ASSERT_EQ(ImAreaAccess::redara(70, 0, 0, 3000, 1, buf), ImAreaAccess::kLineDelivered);

    const long before = hesk_test::allocations.load();
    for (std::int32_t line = 0; line < 40; ++line)
        for (const std::int32_t band : {1, 2, 3, word("ALL ")})
            ASSERT_EQ(ImAreaAccess::redara(70, line, 0, 3000, band, buf), ImAreaAccess::kLineDelivered);
    const std::array<std::string_view, 4> names{"CALB", "UNIT", "SCAL", "SPAC"};
    const std::array<std::int32_t, 4> values{word("GVAR"), word("TEMP"), 3, 4};
    const long set_up = hesk_test::allocations.load();
    ImAreaAccess::araopt(70, 4, names, values);
    const long calibrated = hesk_test::allocations.load();
    for (std::int32_t line = 0; line < 40; ++line)
        ASSERT_EQ(ImAreaAccess::redara(70, line, 0, 3000, 2, buf), ImAreaAccess::kLineDelivered);
    EXPECT_EQ(set_up - before, 0);
    EXPECT_EQ(hesk_test::allocations.load() - calibrated, 0);
    EXPECT_EQ(area_test::load(buf.data() + 4 * 2999, 4), 3 + area_test::expected_value(2, 39, 2999, 1));
}

}  // namespace
