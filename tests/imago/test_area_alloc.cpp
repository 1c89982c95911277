// Reading lines does not touch the heap: once an area is open and its track buffer
// exists, redara of every band of every line (resized or calibrated) allocates nothing.
// Every allocation of this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"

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

// The built MSG and MTST calibrations: after the first line of a band, lines allocate nothing.
TEST_F(AreaAllocationTest, CalibratedMsgAndMtstLinesAllocateNothing)
{
    std::vector<area_writer::MsgCoefficients> bands;
    for (int b = 1; b <= 12; ++b) bands.push_back({9580.3, 1338.06, 0.999, 0.3, 0.2, -2.0});
    area_writer::AreaImage msg = area_test::small_area(71, 10, 500, 2, 12);
    msg.dir(3) = 52;
    msg.dir(52) = area_writer::text_word("MSG ");
    msg.cal = area_writer::msg_cal_block(bands, true);
    write(71, msg);
    area_writer::AreaImage mtst = area_test::small_area(72, 10, 500, 2, 5);
    mtst.dir(3) = 84;
    mtst.dir(52) = area_writer::text_word("MTST");
    std::array<area_writer::CountTable, 4> ir{};
    for (auto& t : ir) t.fill(290000);
    mtst.cal = area_writer::mtst_cal_block("MVSH", {}, ir);
    write(72, mtst);
    const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
    const std::array<std::int32_t, 2> values{4, word("TEMP")};
    std::vector<std::uint8_t> buf(4 * 500);
    for (const std::int32_t area : {71, 72}) {
        ImAreaAccess::opnara(area);
        ImAreaAccess::araopt(area, 2, names, values);
        ASSERT_EQ(ImAreaAccess::redara(area, 0, 0, 500, 4, buf), ImAreaAccess::kLineDelivered);
        const long before = g_allocations.load();
        for (std::int32_t line = 1; line < 10; ++line)
            ASSERT_EQ(ImAreaAccess::redara(area, line, 0, 500, 4, buf), ImAreaAccess::kLineDelivered);
        EXPECT_EQ(g_allocations.load() - before, 0) << area;
    }
    EXPECT_EQ(area_test::load(buf.data(), 4), 29000u);
}

}  // namespace
