// Reading lines does not touch the heap: once an area is open and its track buffer
// exists, redara of every band of every line (resized or calibrated) allocates nothing.
// Every allocation of this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"

namespace {
std::atomic<long> g_allocations{0};

void* counted(std::size_t n)
{
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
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

    const long before = g_allocations.load();
    for (std::int32_t line = 0; line < 40; ++line)
        for (const std::int32_t band : {1, 2, 3, word("ALL ")})
            ASSERT_EQ(ImAreaAccess::redara(70, line, 0, 3000, band, buf), ImAreaAccess::kLineDelivered);
    const std::array<std::string_view, 4> names{"CALB", "UNIT", "SCAL", "SPAC"};
    const std::array<std::int32_t, 4> values{word("GVAR"), word("TEMP"), 3, 4};
    const long set_up = g_allocations.load();
    ImAreaAccess::araopt(70, 4, names, values);
    const long calibrated = g_allocations.load();
    for (std::int32_t line = 0; line < 40; ++line)
        ASSERT_EQ(ImAreaAccess::redara(70, line, 0, 3000, 2, buf), ImAreaAccess::kLineDelivered);
    EXPECT_EQ(set_up - before, 0);
    EXPECT_EQ(g_allocations.load() - calibrated, 0);
    EXPECT_EQ(area_test::load(buf.data() + 4 * 2999, 4), 3 + area_test::expected_value(2, 39, 2999, 1));
}

// Navigating a fixed-grid area allocates nothing: sae, eas and the options of "MSG ",
// "MSGT" and "MTST" through the three navigation slots, in both output modes.
TEST_F(AreaAllocationTest, FixedGridNavigationAllocatesNothing)
{
    namespace blocks = FixedGridNavBlocks;
    const std::vector<std::int32_t> loads[3] = {blocks::msg_block(-9.5), blocks::msgt_block(blocks::msg_grid(), 0.0),
                                                blocks::mtst_block(blocks::mtst_grid())};
    const std::array<std::int32_t, 1> xyz{word("XYZ ")};
    const std::array<float, 4> ask{24180.0f, 12.0f, 10.0f, 20.0f};
    std::array<float, 3> out{};
    const long before = g_allocations.load();
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, loads[slot - 1]), 0);
        for (int mode = 0; mode < 2; ++mode) {
            if (mode == 1) {
                ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, xyz), 0);
            }
            for (float line = 1.0f; line < 11000.0f; line += 500.0f)
                for (float elem = 1.0f; elem < 11000.0f; elem += 500.0f) {
                    float a = 0, b = 0, c = 0, l = 0, e = 0, d = 0;
                    if (ImSlotDispatch::nvsae(slot, line, elem, 0.0f, a, b, c) == 0) {
                        ASSERT_EQ(ImSlotDispatch::nveas(slot, a, b, c, l, e, d), 0);
                    }
                }
        }
        ImSlotDispatch::nvopt(slot, word("SPOS"), ask, out);
        ImSlotDispatch::nvopt(slot, word("ANG "), ask, out);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
