// Areas held in memory under handles: the blocks sized from the directory and copied in
// and out, the auxiliary block filled piecewise, comment cards, the saved line and
// prefix, the caller's values (a third value of 0 held as 1); an area without
// calibration and auxiliary blocks; released handles and handles of other records;
// directories refused as an opened area's would be; writes and copies that do not fit
// their buffers refused without touching them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImHeldArea.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImAreaFormat::AreaDirectory;
using namespace ImHeldArea;

// A directory of 3 lines of 10 one-byte elements with an 8-byte prefix and blocks of the
// given sizes behind the directory in the order NAV, CAL, AUX.
AreaDirectory held_dir(std::int32_t nav, std::int32_t cal, std::int32_t aux, std::int32_t cards = 2)
{
    AreaDirectory d;
    d(2) = 4;
    d(9) = 3;
    d(10) = 10;
    d(11) = 1;
    d(12) = d(13) = 1;
    d(14) = 1;
    d(15) = 8;
    d(49) = 8;
    d(52) = ImByteOrder::lit("VISR");
    d(64) = cards;
    std::int32_t at = 256;
    d(35) = nav > 0 ? at : 0;
    at += nav;
    d(63) = cal > 0 ? at : 0;
    at += cal;
    d(60) = aux > 0 ? at : 0;
    at += aux;
    d(34) = at;
    return d;
}

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t first)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

class HeldAreaTest : public imago_test::ImagoTest {};

TEST_F(HeldAreaTest, BlocksLineAndValuesComeBackAsHeld)
{
    const AreaDirectory dir = held_dir(40, 24, 32);
    const std::vector<std::uint8_t> nav = bytes(48, 1);  // longer than the block: the rest is not held
    const std::vector<std::uint8_t> cal = bytes(24, 100);
    const HeldValues values{2, 2, 0, 4, 5, 6};
    std::int32_t h = -1;
    ASSERT_EQ(m0asave(dir, cal, nav, values, h), 0);
    ASSERT_GE(h, 0);

    std::vector<std::uint8_t> out(64, 0xEE);
    ASSERT_EQ(m0anav(h, out), 0);
    EXPECT_TRUE(std::equal(nav.begin(), nav.begin() + 40, out.begin()));
    EXPECT_EQ(out[40], 0xEE);
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(m0acal(h, out), 0);
    EXPECT_TRUE(std::equal(cal.begin(), cal.end(), out.begin()));

    // The auxiliary block, filled in two pieces.
    const std::vector<std::uint8_t> aux = bytes(32, 7);
    ASSERT_EQ(m0asaveaux(h, 12, 20, std::span(aux).subspan(20)), 0);
    ASSERT_EQ(m0asaveaux(h, 20, 0, aux), 0);
    ASSERT_EQ(m0aaux(h, out), 0);
    EXPECT_TRUE(std::equal(aux.begin(), aux.end(), out.begin()));

    const std::vector<std::uint8_t> cards = bytes(160, 30);
    ASSERT_EQ(m0asavecard(h, cards), 0);
    std::vector<std::uint8_t> cards_out(160);
    ASSERT_EQ(m0acard(h, cards_out), 0);
    EXPECT_EQ(cards_out, cards);

    // Line mode 2: a line of element size x W10 = 20 bytes and the 8-byte prefix.
    const std::vector<std::uint8_t> line = bytes(20, 50);
    const std::vector<std::uint8_t> prefix = bytes(8, 200);
    ASSERT_EQ(m0alinesave(h, line, prefix, 2, 17, 0), 0);
    ASSERT_EQ(m0alinesave(h, bytes(20, 0), bytes(8, 0), 2, 18, 1), 0);  // skipped: only the number
    LineSetup setup;
    std::vector<std::uint8_t> line_out(20), prefix_out(8);
    ASSERT_EQ(m0alinesetup(h, setup, line_out, prefix_out), 0);
    EXPECT_EQ(line_out, line);
    EXPECT_EQ(prefix_out, prefix);
    EXPECT_EQ(setup.current_line, 18);
    EXPECT_EQ(setup.dir(34), dir(34));
    EXPECT_EQ(setup.values.element_size, 2);
    EXPECT_EQ(setup.values.line_mode, 2);
    EXPECT_EQ(setup.values.third, 1);  // 0 is held as 1
    EXPECT_EQ(setup.values.fourth, 4);
    EXPECT_EQ(setup.values.fifth, 5);
    EXPECT_EQ(setup.values.sixth, 6);
    std::array<std::uint8_t, 8> pfx{};
    ASSERT_EQ(m0apfx(h, pfx), 0);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), pfx.begin()));
    EXPECT_EQ(m0afree(h), 0);
}

TEST_F(HeldAreaTest, AreaWithoutCalibrationOrAuxiliaryBlock)
{
    const AreaDirectory dir = held_dir(0, 0, 0);
    AreaDirectory with_nav = dir;
    with_nav(35) = 256;
    with_nav(34) = 256 + 36;  // the navigation block reaches the data block: W34 - W35 bytes
    const std::vector<std::uint8_t> nav = bytes(36, 1);
    std::int32_t h = -1;
    ASSERT_EQ(m0asave(with_nav, {}, nav, HeldValues{1, 1, 3, 0, 0, 0}, h), 0);
    std::vector<std::uint8_t> out(40, 0xEE);
    ASSERT_EQ(m0anav(h, out), 0);
    EXPECT_TRUE(std::equal(nav.begin(), nav.end(), out.begin()));
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(m0acal(h, out), 0);
    EXPECT_EQ(m0aaux(h, out), 0);
    EXPECT_EQ(out, std::vector<std::uint8_t>(40, 0xEE));
    // Line mode 1: no saved line, and setup hands back none.
    LineSetup setup;
    EXPECT_EQ(m0alinesetup(h, setup, {}, {}), 0);
    EXPECT_EQ(setup.values.third, 3);
    EXPECT_EQ(m0afree(h), 0);
}

TEST_F(HeldAreaTest, HandlesThatHoldNoArea)
{
    std::int32_t first = -1, second = -1;
    ASSERT_EQ(m0asave(held_dir(8, 0, 16), {}, bytes(8, 0), HeldValues{}, first), 0);
    ASSERT_EQ(m0asave(held_dir(8, 0, 16), {}, bytes(8, 0), HeldValues{}, second), 0);
    EXPECT_NE(first, second);
    const std::int32_t argument_list = ImCmdModel::M0argalloc() - 1;  // a handle of another record
    ASSERT_GE(argument_list, 0);
    ASSERT_EQ(m0afree(first), 0);
    std::vector<std::uint8_t> out(256);
    LineSetup setup;
    for (const std::int32_t h : {first, argument_list, -1, 99}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(m0afree(h), kNotRegistered);
        EXPECT_EQ(m0anav(h, out), kNotRegistered);
        EXPECT_EQ(m0acal(h, out), kNotRegistered);
        EXPECT_EQ(m0aaux(h, out), kNotRegistered);
        EXPECT_EQ(m0asaveaux(h, 4, 0, out), kNotRegistered);
        EXPECT_EQ(m0acard(h, out), kNotRegistered);
        EXPECT_EQ(m0asavecard(h, out), kNotRegistered);
        EXPECT_EQ(m0apfx(h, out), kNotRegistered);
        EXPECT_EQ(m0alinesave(h, out, out, 2, 1, 0), kNotRegistered);
        EXPECT_EQ(m0alinesetup(h, setup, out, out), kNotRegistered);
    }
    // The second area is still there; a new one takes the released handle.
    EXPECT_EQ(m0anav(second, out), 0);
    std::int32_t third = -1;
    ASSERT_EQ(m0asave(held_dir(8, 0, 16), {}, bytes(8, 0), HeldValues{}, third), 0);
    EXPECT_EQ(third, first);
    EXPECT_EQ(m0afree(second), 0);
    EXPECT_EQ(m0afree(third), 0);
}

TEST_F(HeldAreaTest, DirectoriesThatDescribeNoArea)
{
    struct Case {
        const char* what;
        AreaDirectory dir;
        HeldValues values;
    };
    auto changed = [](auto change) {
        AreaDirectory d = held_dir(40, 24, 32);
        change(d);
        return d;
    };
    const std::vector<Case> cases = {
        {"not an area", changed([](AreaDirectory& d) { d(1) = 7; }), {}},
        {"navigation beyond the data block", changed([](AreaDirectory& d) { d(35) = d(34) + 4; }), {}},
        {"calibration in front of navigation", changed([](AreaDirectory& d) { d(63) = 256; d(35) = 300; }), {}},
        {"auxiliary in front of calibration", changed([](AreaDirectory& d) { d(60) = 280; }), {}},
        {"negative card count", changed([](AreaDirectory& d) { d(64) = -1; }), {}},
        {"cards beyond 32-bit sizes", changed([](AreaDirectory& d) { d(64) = 30000000; }), {}},
        {"prefix over 1000 bytes", changed([](AreaDirectory& d) { d(15) = 1004; }), {}},
        {"negative element size", held_dir(40, 24, 32), HeldValues{-2, 2, 1, 0, 0, 0}},
        {"saved line beyond 32-bit sizes", changed([](AreaDirectory& d) { d(10) = 1 << 20; }),
         HeldValues{4096, 2, 1, 0, 0, 0}},
    };
    const std::vector<std::uint8_t> block = bytes(1000, 0);
    for (const Case& c : cases) {
        std::int32_t h = -5;
        EXPECT_EQ(m0asave(c.dir, block, block, c.values, h), kBadDirectory) << c.what;
        EXPECT_EQ(h, -5) << c.what;
    }
    EXPECT_TRUE(ImProcess::process_state().handles.pool.empty());
}

TEST_F(HeldAreaTest, TransfersOutsideTheirBuffers)
{
    std::int32_t h = -1;
    // Blocks shorter than the directory says are not held.
    EXPECT_EQ(m0asave(held_dir(40, 24, 32), bytes(24, 0), bytes(39, 0), HeldValues{}, h), kOutsideBuffer);
    EXPECT_EQ(m0asave(held_dir(40, 24, 32), bytes(23, 0), bytes(40, 0), HeldValues{}, h), kOutsideBuffer);
    ASSERT_EQ(m0asave(held_dir(40, 24, 32), bytes(24, 0), bytes(40, 0), HeldValues{1, 1, 1, 0, 0, 0}, h), 0);

    const std::vector<std::uint8_t> data = bytes(64, 1);
    struct Write {
        std::int32_t n, k;
        std::size_t given;
    };
    for (const Write& w : {Write{8, 28, 64}, Write{33, 0, 64}, Write{-1, 0, 64}, Write{4, -4, 64}, Write{8, 0, 7},
                           Write{1, 32, 64}, Write{4, 2147483647, 64}})
        EXPECT_EQ(m0asaveaux(h, w.n, w.k, std::span(data).first(w.given)), kOutsideBuffer) << w.n << " " << w.k;
    std::vector<std::uint8_t> aux(32, 0xEE);
    ASSERT_EQ(m0aaux(h, aux), 0);
    EXPECT_EQ(aux, std::vector<std::uint8_t>(32, 0));  // nothing written
    EXPECT_EQ(m0asaveaux(h, 4, 28, data), 0);           // up to the last byte
    EXPECT_EQ(m0asaveaux(h, 0, 32, data), 0);           // nothing, at the end

    std::vector<std::uint8_t> small(10);
    EXPECT_EQ(m0anav(h, small), kOutsideBuffer);
    EXPECT_EQ(m0acal(h, small), kOutsideBuffer);
    EXPECT_EQ(m0aaux(h, small), kOutsideBuffer);
    EXPECT_EQ(m0acard(h, small), kOutsideBuffer);
    EXPECT_EQ(m0asavecard(h, small), kOutsideBuffer);
    EXPECT_EQ(m0apfx(h, std::span(small).first(7)), kOutsideBuffer);
    // Line mode 1 holds no line to save into; a short prefix is refused too.
    EXPECT_EQ(m0alinesave(h, bytes(10, 0), bytes(8, 0), 2, 5, 0), kOutsideBuffer);
    EXPECT_EQ(m0alinesave(h, {}, bytes(7, 0), 1, 5, 0), kOutsideBuffer);
    LineSetup setup;
    ASSERT_EQ(m0alinesetup(h, setup, {}, {}), 0);
    EXPECT_EQ(setup.current_line, 0);  // refused calls set no line number
    EXPECT_EQ(m0alinesave(h, {}, bytes(8, 0), 1, 5, 0), 0);
    ASSERT_EQ(m0alinesetup(h, setup, {}, {}), 0);
    EXPECT_EQ(setup.current_line, 5);
    EXPECT_EQ(m0afree(h), 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
