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
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/GvarNavBlock.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "imago/nv1gvar.hpp"

// These nothrow deletes release with std::free, so anything that reaches them has to have come
// from std::malloc or a related call.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace HESK_TEST_FILE {

namespace {

using area_test::word;

class AreaAllocationTest : public area_test::AreaTest {};

TEST_F(AreaAllocationTest, ReadingLinesAllocatesNothing)
{
    area_test::use_test_rows();
    // 3000 elements × 2 bytes × 3 bands per line. The buffer is sized 4 × 3 × 3000 so it can also
    // hold all bands once SPAC is 4.
    area_writer::AreaImage im = area_test::small_area(70, 40, 3000, 2, 3);  // lines cross tracks
    im.dir(36) = 5;
    im.doc_bytes = 8;
    im.level_map = {1, 2, 3};
    write(70, im);
    ImAreaAccess::opnara(70);
    std::vector<std::uint8_t> buf(4 * 3 * 3000);
    // This first read, before any count is taken, creates the track buffer, so later reads can
    // reuse it.
    ASSERT_EQ(ImAreaAccess::redara(70, 0, 0, 3000, 1, buf), ImAreaAccess::kLineDelivered);

    const long before = hesk_test::allocations.load();
    for (std::int32_t line = 0; line < 40; ++line)
        for (const std::int32_t band : {1, 2, 3, word("ALL ")})
            ASSERT_EQ(ImAreaAccess::redara(70, line, 0, 3000, band, buf), ImAreaAccess::kLineDelivered);
    const std::array<std::string_view, 4> names{"CALB", "UNIT", "SCAL", "SPAC"};
    const std::array<std::int32_t, 4> values{word("GVAR"), word("TEMP"), 3, 4};
    // The calibration set-up is left out of both counts: araopt may allocate the slot's state.
    // Only the reads before it and the reads after it must allocate nothing.
    const long set_up = hesk_test::allocations.load();
    ImAreaAccess::araopt(70, 4, names, values);
    const long calibrated = hesk_test::allocations.load();
    for (std::int32_t line = 0; line < 40; ++line)
        ASSERT_EQ(ImAreaAccess::redara(70, line, 0, 3000, 2, buf), ImAreaAccess::kLineDelivered);
    EXPECT_EQ(set_up - before, 0);
    EXPECT_EQ(hesk_test::allocations.load() - calibrated, 0);
    EXPECT_EQ(area_test::load(buf.data() + 4 * 2999, 4), 3 + area_test::expected_value(2, 39, 2999, 1));
}

// Navigating a fixed-grid area allocates nothing: sae, eas and the options of "MSG ",
// "MSGT" and "MTST" through the three navigation slots, in both output modes (once the
// slots are bound: a type's first binding to a slot makes its state).
TEST_F(AreaAllocationTest, FixedGridNavigationAllocatesNothing)
{
    namespace blocks = FixedGridNavBlocks;
    // One load per navigation slot, in slot order: MSG, MSGT, MTST.
    const std::vector<std::int32_t> loads[3] = {blocks::msg_block(-9.5), blocks::msgt_block(blocks::msg_grid(), 0.0),
                                                blocks::mtst_block(blocks::mtst_grid())};
    const std::array<std::int32_t, 1> xyz{word("XYZ ")};
    const std::array<float, 4> ask{24180.0f, 12.0f, 10.0f, 20.0f};
    std::array<float, 3> out{};
    // The first nvprep pass binds each type to its slot and makes its state before counting
    // starts. The counted pass must reuse that state.
    for (std::int32_t slot = 1; slot <= 3; ++slot) ASSERT_EQ(ImSlotDispatch::nvprep(slot, loads[slot - 1]), 0);
    const long before = hesk_test::allocations.load();
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, loads[slot - 1]), 0);
        for (int mode = 0; mode < 2; ++mode) {
            if (mode == 1) {
                // Mode 1 switches the slot's output to XYZ before the second sweep. Mode 0 keeps
                // the default output.
                ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, xyz), 0);
            }
            // A 22 × 22 grid of points. Points that sae cannot place are skipped, but every point
            // it does place must convert back through eas.
            for (float line = 1.0f; line < 11000.0f; line += 500.0f)
                for (float elem = 1.0f; elem < 11000.0f; elem += 500.0f) {
                    float a = 0, b = 0, c = 0, l = 0, e = 0, d = 0;
                    if (ImSlotDispatch::nvsae(slot, line, elem, 0.0f, a, b, c) == 0) {
                        ASSERT_EQ(ImSlotDispatch::nveas(slot, a, b, c, l, e, d), 0);
                    }
                }
        }
        // The option results are not checked. These calls are here only so their allocations are
        // counted.
        ImSlotDispatch::nvopt(slot, word("SPOS"), ask, out);
        ImSlotDispatch::nvopt(slot, word("ANG "), ask, out);
    }
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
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
        const long before = hesk_test::allocations.load();
        for (std::int32_t line = 1; line < 10; ++line)
            ASSERT_EQ(ImAreaAccess::redara(area, line, 0, 500, 4, buf), ImAreaAccess::kLineDelivered);
        EXPECT_EQ(hesk_test::allocations.load() - before, 0) << area;
    }
    EXPECT_EQ(area_test::load(buf.data(), 4), 29000u);
}

}  // namespace

// Navigating a GVAR image pixel by pixel, both ways, allocates nothing once the slot is
// loaded.
TEST(NavAllocation, GvarSaeAndEasAllocateNothing)
{
    area_writer::GvarNav nav;
    nav.longitude = -1.3;
    nav.roll_set.sinusoids = {{2e-5, 0.3}};
    const auto block = area_writer::gvar_nav_block(nav);
    nv1gvar::State s;
    // The slot is loaded before the count is taken, so only the sae and eas calls are measured.
    ASSERT_EQ(nv1gvar::nv1inigvar(s, 1, block), 0);
    const long before = hesk_test::allocations.load();
    int seen = 0;
    for (float line = 2000.0f; line < 14000.0f; line += 500.0f) {
        for (float elem = 5000.0f; elem < 26000.0f; elem += 500.0f) {
            float lat = 0, lon = 0, z = 0, l = 0, e = 0;
            if (nv1gvar::nv1saegvar(s, line, elem, 0.0f, lat, lon, z) != 0) continue;
            seen += nv1gvar::nv1easgvar(s, lat, lon, 0.0f, l, e, z) == 0;
        }
    }
    // Requiring more than 100 round trips means the zero count covers real navigation, not a grid
    // where every point was skipped.
    EXPECT_GT(seen, 100);
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
}

}  // namespace HESK_TEST_FILE
