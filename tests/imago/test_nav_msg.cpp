// Navigation of "MSG " and "MSGT" areas: image to earth and back over the disk and
// near the limb against the test's own geometry, in both output modes; off-earth
// pixels and points behind the limb; the centre pixel; the options ("SPOS", "HGT ",
// "ANG " with the satellite at the block's longitude); set-up and its refusals; three
// slots holding three blocks; nvset on areas made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "fixed_grid_checks.hpp"
#include "fixed_grid_geometry.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/nv1msg.hpp"
#include "imago/nv1msgt.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using fixed_grid_test::View;
namespace blocks = FixedGridNavBlocks;

constexpr double kMsgStep = 0.0048038797;

// "MSG " over a sub-satellite longitude (degrees east).
View msg_view(double sub_east)
{
    View v;
    v.re = 6378.169;
    v.rp = 6356.766;
    v.sub_east = sub_east;
    v.loff = v.coff = 1856.0;
    v.dx = v.dy = kMsgStep;
    v.grid_at_zero = 11139.0 / 3.0;
    v.grid_per_image = -1.0 / 3.0;
    return v;
}

// "MSGT" of a block.
View msgt_view(const std::vector<std::int32_t>& block)
{
    View v = msg_view(-block[5] / 10000.0);
    v.re = 6378.155;
    v.rp = 6378.155 / 1.003367;
    v.loff = block[1] / 10.0;
    v.coff = block[2] / 10.0;
    v.dy = 1e6 / block[3];
    v.dx = 1e6 / block[4];
    return v;
}

// A grid unlike the standard one: centre off by half a pixel and a finer column scale.
blocks::FixedGrid odd_grid()
{
    blocks::FixedGrid g = blocks::msg_grid();
    g.line_offset = 1850.5;
    g.column_offset = 1860.0;
    g.columns_per_degree *= 1.02;
    return g;
}

class MsgNavTest : public area_test::AreaTest {
protected:
    void load(std::int32_t slot, const std::vector<std::int32_t>& block)
    {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, block), 0);
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    }
};

TEST_F(MsgNavTest, DiskAgainstOwnGeometryInBothModes)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> block;
        View view;
    };
    const std::vector<std::int32_t> msgt_a = blocks::msgt_block(blocks::msg_grid(), -41.5);
    const std::vector<std::int32_t> msgt_b = blocks::msgt_block(odd_grid(), 0.0);
    const Case cases[] = {
        {"MSG 9.5E", blocks::msg_block(-9.5), msg_view(9.5)},
        {"MSG 0", blocks::msg_block(0.0), msg_view(0.0)},
        {"MSGT 41.5E", msgt_a, msgt_view(msgt_a)},
        {"MSGT odd grid", msgt_b, msgt_view(msgt_b)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(1, c.block);
        const fixed_grid_test::Errors err = fixed_grid_test::check_disk(1, c.view, 5571.0, 1.0, 11136.0, 97.0);
        EXPECT_GT(err.on_earth, 8000);
        fixed_grid_test::check_disk_xyz(1, c.view, 5571.0, 1.0, 11136.0, 331.0);
    }
}

// A whole line at once gives, bit for bit, what each position gives alone: over the
// disk and off it, in both output modes, for "MSG " (its own line entry, which keeps
// column terms between lines) and "MSGT" (the dispatch's loop), whether the positions
// stay from one line to the next or change.
TEST_F(MsgNavTest, LineAtOnceMatchesPixelByPixel)
{
    const auto positions = [](float first, float step, int n) {
        std::vector<float> v;
        for (int k = 0; k < n; ++k) v.push_back(first + step * static_cast<float>(k));
        return v;
    };
    const std::vector<std::vector<float>> elem_sets = {positions(1.0f, 37.0f, 301), positions(1.0f, 37.0f, 301),
                                                       positions(5.5f, 29.0f, 384), positions(2000.0f, 1.0f, 7)};
    const float lines[] = {1.0f, 200.0f, 5571.0f, 9000.5f, 11136.0f};
    for (const auto& block : {blocks::msg_block(-9.5), blocks::msgt_block(blocks::msg_grid(), -41.5)}) {
        for (const char* mode : {"LL  ", "XYZ "}) {
            load(1, block);
            const std::array<std::int32_t, 1> code{word(mode)};
            ASSERT_EQ(ImSlotDispatch::nv1ini(2, code), 0);
            int on_earth = 0;
            for (const float line : lines) {
                for (const std::vector<float>& elems : elem_sets) {
                    std::vector<float> lat(elems.size(), 7.0f), lon(elems.size(), 7.0f);
                    std::vector<std::int32_t> status(elems.size(), 7);
                    ImSlotDispatch::nv1sae_line(line, elems, lat, lon, status);
                    for (std::size_t k = 0; k < elems.size(); ++k) {
                        float want_lat = 0, want_lon = 0, z = 0;
                        const std::int32_t want = ImSlotDispatch::nv1sae(line, elems[k], 0.0f, want_lat, want_lon, z);
                        ASSERT_EQ(status[k], want) << mode << line << " " << elems[k];
                        if (want != 0) continue;
                        ++on_earth;
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(lat[k]), std::bit_cast<std::uint32_t>(want_lat))
                            << mode << line << " " << elems[k];
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(lon[k]), std::bit_cast<std::uint32_t>(want_lon))
                            << mode << line << " " << elems[k];
                    }
                }
            }
            EXPECT_GT(on_earth, 1000) << mode;
        }
    }
}

TEST_F(MsgNavTest, CentreAndSubSatellitePoint)
{
    // Grid 1856 in both directions is the sub-satellite point, exactly.
    for (const double west : {0.0, -9.5, 75.25}) {
        nv1msg::State msg;
        ASSERT_EQ(nv1msg::nv1inimsg(msg, 1, blocks::msg_block(west)), 0);
        float lat = 1, lon = 1, z = 1;
        EXPECT_EQ(nv1msg::nv1saemsg(msg, 5571.0f, 5571.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_EQ(lon, static_cast<float>(west));
        std::array<float, 2> spos{};
        EXPECT_EQ(nv1msg::nv1optmsg(msg, word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[0], 0.0f);
        EXPECT_EQ(spos[1], static_cast<float>(west));

        nv1msgt::State msgt;
        ASSERT_EQ(nv1msgt::nv1inimsgt(msgt, 1, blocks::msgt_block(blocks::msg_grid(), west)), 0);
        EXPECT_EQ(nv1msgt::nv1saemsgt(msgt, 5571.0f, 5571.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_EQ(lon, static_cast<float>(west));
        EXPECT_EQ(nv1msgt::nv1optmsgt(msgt, word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[1], static_cast<float>(west));
    }
    // The centre word 18560 and longitude 0.
    nv1msgt::State msgt;
    ASSERT_EQ(nv1msgt::nv1inimsgt(msgt, 1, std::vector<std::int32_t>{word("MSGT"), 18560, 18560, 208164000, 208164000, 0}),
              0);
    float lat = 1, lon = 1, z = 1;
    EXPECT_EQ(nv1msgt::nv1saemsgt(msgt, 5571.0f, 5571.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_EQ(lon, 0.0f);
}

TEST_F(MsgNavTest, OffTheEarthAndBehindTheLimb)
{
    const std::vector<std::int32_t> msgt = blocks::msgt_block(blocks::msg_grid(), -9.5);
    for (const auto& block : {blocks::msg_block(-9.5), msgt}) {
        SCOPED_TRACE(block[0] == word("MSG ") ? "MSG" : "MSGT");
        load(2, block);
        // Corners, and line 1 above the centre (grid line 3712.67, beyond the north limb).
        for (const auto& [line, elem] : {std::array<float, 2>{1, 1}, {1, 11136}, {11136, 1}, {11136, 11136},
                                         {1, 5571}, {5571, 1}, {5571, 11136}}) {
            for (const char* mode : {"LL  ", "XYZ "}) {
                const std::array<std::int32_t, 1> code{word(mode)};
                ASSERT_EQ(ImSlotDispatch::nvini(2, 2, code), 0);
                float o1 = 0, o2 = 0, o3 = 7;
                EXPECT_EQ(ImSlotDispatch::nvsae(2, line, elem, 0.0f, o1, o2, o3), -1) << line << " " << elem;
                EXPECT_EQ(o1, -999.0f);
                EXPECT_EQ(o2, -999.0f);
            }
        }
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(2, 2, ll), 0);
        // Points on the far side, and just beyond the horizon (81.3 degrees of arc on
        // the equator from 42164 km) or just before it. Longitudes west positive.
        struct Point {
            float lat, lon;
            std::int32_t rc;
        };
        const float s = -9.5f;
        for (const Point p : {Point{0, s + 180, -1}, {0, s - 100, -1}, {0, s + 95, -1}, {60, s + 120, -1},
                              {-89.9f, s + 170, -1}, {0, s - 81.45f, -1}, {0, s + 81.45f, -1}, {81.45f, s, -1},
                              {0, s - 81.1f, 0}, {0, s + 81.1f, 0}, {80.9f, s, 0}, {-80.9f, s, 0}, {95, s, -1}}) {
            float line = 0, elem = 0, d3 = 0;
            EXPECT_EQ(ImSlotDispatch::nveas(2, p.lat, p.lon, 0.0f, line, elem, d3), p.rc) << p.lat << " " << p.lon;
        }
        // The earth's centre names no point.
        const std::array<std::int32_t, 1> xyz{word("XYZ ")};
        ASSERT_EQ(ImSlotDispatch::nvini(2, 2, xyz), 0);
        float line = 0, elem = 0, d3 = 0;
        EXPECT_EQ(ImSlotDispatch::nveas(2, 0.0f, 0.0f, 0.0f, line, elem, d3), -1);
        float x = 0, y = 0, z = 0;
        ImEarthSun::nllxyz(0.0f, s + 120.0f, x, y, z);
        EXPECT_EQ(ImSlotDispatch::nveas(2, x, y, z, line, elem, d3), -1);
    }
}

// Pixels one and two image pixels inside the limb are seen again by eas (a visibility
// test against the satellite's height instead of its orbit radius refused them).
TEST_F(MsgNavTest, PointsJustInsideTheLimbAreVisible)
{
    const View view = msg_view(0.0);
    load(1, blocks::msg_block(0.0));
    for (int ray = 0; ray < 16; ++ray)
        for (const double inside : {1.0, 2.0}) {
            double line = 0, elem = 0;
            fixed_grid_test::inside_limb(view, 5571.0, 5571.0, ray * fixed_grid_test::kPi / 8.0, inside, line, elem);
            float lat = 0, lon = 0, z = 0, bl = 0, be = 0, d3 = 0;
            ASSERT_EQ(ImSlotDispatch::nvsae(1, float(line), float(elem), 0.0f, lat, lon, z), 0);
            ASSERT_EQ(ImSlotDispatch::nveas(1, lat, lon, 0.0f, bl, be, d3), 0) << ray << " " << inside;
            EXPECT_NEAR(bl, line, 0.15);
            EXPECT_NEAR(be, elem, 0.15);
        }
}

TEST_F(MsgNavTest, SetUpRefusalsAndResets)
{
    nv1msg::State msg;
    EXPECT_EQ(nv1msg::nv1inimsg(msg, 1, std::vector<std::int32_t>{word("MSGT"), 0}), -1);
    EXPECT_EQ(nv1msg::nv1inimsg(msg, 1, std::vector<std::int32_t>{word("MSG ")}), -1);  // too short
    nv1msgt::State msgt;
    std::vector<std::int32_t> block = blocks::msgt_block(blocks::msg_grid(), 0.0);
    for (const std::size_t zero : {3u, 4u}) {  // a scaling word of 0
        std::vector<std::int32_t> bad = block;
        bad[zero] = 0;
        EXPECT_EQ(nv1msgt::nv1inimsgt(msgt, 1, bad), -1);
    }
    EXPECT_EQ(nv1msgt::nv1inimsgt(msgt, 1, std::span<const std::int32_t>(block).first(5)), -1);
    EXPECT_EQ(nv1msgt::nv1inimsgt(msgt, 1, blocks::msg_block(0.0)), -1);

    // "XYZ " switches to x, y, z; a new load returns to latitude/longitude, and for MSGT
    // drops the height.
    ASSERT_EQ(nv1msgt::nv1inimsgt(msgt, 1, block), 0);
    float lat0 = 0, lon0 = 0, lat = 0, lon = 0, z = 0;
    ASSERT_EQ(nv1msgt::nv1saemsgt(msgt, 2000.0f, 3000.0f, 0.0f, lat0, lon0, z), 0);
    EXPECT_EQ(nv1msgt::nv1inimsgt(msgt, 2, std::vector<std::int32_t>{word("XYZ ")}), 0);
    EXPECT_EQ(msgt.mode, 1);
    EXPECT_EQ(nv1msgt::nv1optmsgt(msgt, word("HGT "), std::array<float, 1>{12.0f}, {}), 0);
    ASSERT_EQ(nv1msgt::nv1inimsgt(msgt, 1, block), 0);
    EXPECT_EQ(msgt.mode, 0);
    ASSERT_EQ(nv1msgt::nv1saemsgt(msgt, 2000.0f, 3000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, lat0);
    EXPECT_EQ(lon, lon0);
    ASSERT_EQ(nv1msg::nv1inimsg(msg, 1, blocks::msg_block(0.0)), 0);
    EXPECT_EQ(nv1msg::nv1inimsg(msg, 2, std::vector<std::int32_t>{word("LLXY")}), 0);  // "XY" first, "LL" second
    EXPECT_EQ(msg.mode, 2);
}

// "HGT " raises the surface: the pixel lands on the ellipsoid grown by that height.
TEST_F(MsgNavTest, HeightRaisesTheSurface)
{
    const std::vector<std::int32_t> block = blocks::msgt_block(blocks::msg_grid(), -9.5);
    View raised = msgt_view(block);
    raised.re += 10.0;
    raised.rp = raised.re / 1.003367;
    nv1msgt::State s;
    ASSERT_EQ(nv1msgt::nv1inimsgt(s, 1, block), 0);
    ASSERT_EQ(nv1msgt::nv1optmsgt(s, word("HGT "), std::array<float, 1>{10.0f}, {}), 0);
    for (const auto& [line, elem] : {std::array<float, 2>{1500, 5000}, {5571, 9000}, {9800, 3300}}) {
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(nv1msgt::nv1saemsgt(s, line, elem, 0.0f, lat, lon, z), 0);
        double il = 0, ie = 0;
        ASSERT_TRUE(fixed_grid_test::earth_to_pixel(raised, lat, -lon, il, ie));
        EXPECT_NEAR(il, line, 0.05);
        EXPECT_NEAR(ie, elem, 0.05);
        float bl = 0, be = 0, d3 = 0;
        ASSERT_EQ(nv1msgt::nv1easmsgt(s, lat, lon, 0.0f, bl, be, d3), 0);
        EXPECT_NEAR(bl, line, 0.05);
        EXPECT_NEAR(be, elem, 0.05);
    }
}

// "ANG " of MSGT: the angles of a satellite on the equator at the block's longitude,
// the sun's position computed once per day and time. MSG offers neither "ANG " nor
// "HGT ".
TEST_F(MsgNavTest, AnglesSeenFromTheBlocksLongitude)
{
    for (const double east : {0.0, 9.5, 41.5}) {
        SCOPED_TRACE(east);
        nv1msgt::State s;
        ASSERT_EQ(nv1msgt::nv1inimsgt(s, 1, blocks::msgt_block(blocks::msg_grid(), -east)), 0);
        const float sat[3] = {static_cast<float>(6.6107635 * std::cos(east * fixed_grid_test::kDeg)),
                              static_cast<float>(6.6107635 * std::sin(east * fixed_grid_test::kDeg)), 0.0f};
        struct Ask {
            float day, hours, lat, lon;
        };
        for (const Ask a : {Ask{24180.0f, 12.0f, 0.0f, static_cast<float>(east)}, {24180.0f, 12.0f, 35.0f, 20.0f},
                            {24180.0f, 9.25f, -40.0f, -10.0f}, {2024181.0f, 6.5f, 10.0f, 60.0f}}) {
            std::array<float, 3> got{};
            ASSERT_EQ(nv1msgt::nv1optmsgt(s, word("ANG "), std::array<float, 4>{a.day, a.hours, a.lat, a.lon}, got),
                      0);
            const std::int32_t day = static_cast<std::int32_t>(a.day);
            const std::int32_t time = static_cast<std::int32_t>(a.hours) * 10000 +
                                      static_cast<std::int32_t>(std::fmod(a.hours, 1.0f) * 60.0f + 0.5f) * 100;
            float ha = 0, dec = 0, slat = 0, slon = 0;
            ImEarthSun::solarp(day, time, ha, dec, slat, slon);
            EXPECT_EQ(s.sun.day, day);
            EXPECT_EQ(s.sun.time, time);
            float sat_zen = 0, sun_zen = 0, azimuth = 0;
            ImEarthSun::view_angles(sat, day, time, a.lat, a.lon, ha, dec, sat_zen, sun_zen, azimuth);
            EXPECT_NEAR(got[0], sat_zen, 1e-3);
            EXPECT_NEAR(got[1], sun_zen, 1e-3);
            if (a.lat == 0.0f && a.lon == static_cast<float>(east)) {
                EXPECT_LT(got[0], 0.05f);  // below the satellite; no azimuth there
            } else {
                EXPECT_NEAR(got[2], azimuth, 1e-2);
            }
        }
        // The same day and time again: the remembered sun serves.
        s.sun.hour_angle += 30.0f;
        std::array<float, 3> again{}, shifted{};
        ASSERT_EQ(nv1msgt::nv1optmsgt(s, word("ANG "), std::array<float, 4>{2024181.0f, 6.5f, 10.0f, 60.0f}, again),
                  0);
        float unused = 0;
        ImEarthSun::view_angles(sat, 2024181, 63000, 10.0f, 60.0f, s.sun.hour_angle, s.sun.declination, unused,
                                shifted[1], unused);
        EXPECT_EQ(again[1], shifted[1]);
    }
    nv1msg::State msg;
    ASSERT_EQ(nv1msg::nv1inimsg(msg, 1, blocks::msg_block(-9.5)), 0);
    std::array<float, 3> out{};
    for (const char* code : {"ANG ", "HGT ", "ZZZZ", "SPO "})
        EXPECT_EQ(nv1msg::nv1optmsg(msg, word(code), std::array<float, 4>{24180, 12, 0, 0}, out), -1) << code;
    nv1msgt::State msgt;
    ASSERT_EQ(nv1msgt::nv1inimsgt(msgt, 1, blocks::msgt_block(blocks::msg_grid(), 0.0)), 0);
    for (const char* code : {"ZZZZ", "ANGL", "HGTX"})
        EXPECT_EQ(nv1msgt::nv1optmsgt(msgt, word(code), std::array<float, 4>{24180, 12, 0, 0}, out), -1) << code;
}

// Three slots hold three blocks of one type and navigate each with its own.
TEST_F(MsgNavTest, ThreeSlotsNavigateIndependently)
{
    const double west[3] = {0.0, -9.5, -41.5};
    for (std::int32_t slot = 1; slot <= 3; ++slot)
        load(slot, blocks::msgt_block(blocks::msg_grid(), west[slot - 1]));
    const std::array<std::int32_t, 1> xyz{word("XYZ ")};
    ASSERT_EQ(ImSlotDispatch::nv2ini(2, xyz), 0);
    ASSERT_EQ(ImSlotDispatch::nv3opt(word("HGT "), std::array<float, 1>{30.0f}, {}), 0);
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        const View view = msgt_view(blocks::msgt_block(blocks::msg_grid(), west[slot - 1]));
        std::array<float, 2> spos{};
        ASSERT_EQ(ImSlotDispatch::nvopt(slot, word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[1], static_cast<float>(west[slot - 1]));
        float o1 = 0, o2 = 0, o3 = 0;
        ASSERT_EQ(ImSlotDispatch::nvsae(slot, 3000.0f, 4000.0f, 0.0f, o1, o2, o3), 0);
        if (slot == 2) {  // x, y, z of the point
            float lat = 0, lon = 0;
            ImEarthSun::nxyzll(o1, o2, o3, lat, lon);
            o1 = lat;
            o2 = lon;
        }
        double il = 0, ie = 0;
        ASSERT_TRUE(fixed_grid_test::earth_to_pixel(view, o1, -o2, il, ie));
        // Slot 3 sees the raised surface: off by several pixels there.
        if (slot == 3) {
            EXPECT_GT(std::hypot(il - 3000.0, ie - 4000.0), 1.0);
        } else {
            EXPECT_NEAR(il, 3000.0, 0.05);
            EXPECT_NEAR(ie, 4000.0, 0.05);
        }
    }
}

// nvset("AREA") navigates areas whose blocks the AREA writer made, in either byte order.
TEST_F(MsgNavTest, NvsetOnWriterMadeAreas)
{
    struct Case {
        std::int32_t area;
        std::vector<std::int32_t> block;
        area_writer::ByteOrder order;
        float lon;
    };
    const Case cases[] = {
        {31, blocks::msg_block(-9.5), area_writer::ByteOrder::Native, -9.5f},
        {32, blocks::msg_block(-41.5), area_writer::ByteOrder::Swapped, -41.5f},
        {33, blocks::msgt_block(blocks::msg_grid(), 0.0), area_writer::ByteOrder::Native, 0.0f},
        {34, blocks::msgt_block(blocks::msg_grid(), -9.5), area_writer::ByteOrder::Swapped, -9.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        area_writer::AreaImage im = area_test::small_area(c.area, 2, 4, 1, 1);
        im.nav = c.block;
        im.order = c.order;
        write(c.area, im);
        ASSERT_EQ(ImSlotDispatch::nvset("AREA", c.area), 0);
        float lat = 1, lon = 1, z = 0;
        ASSERT_EQ(ImSlotDispatch::nv1sae(5571.0f, 5571.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_EQ(lon, c.lon);
        EXPECT_EQ(ImSlotDispatch::nv1sae(1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    }
    // A block with a scaling word of 0 is refused by its module.
    std::vector<std::int32_t> bad = blocks::msgt_block(blocks::msg_grid(), 0.0);
    bad[4] = 0;
    area_writer::AreaImage im = area_test::small_area(35, 2, 4, 1, 1);
    im.nav = bad;
    write(35, im);
    EXPECT_EQ(ImSlotDispatch::nvset("AREA", 35), -2);
}

}  // namespace

}  // namespace HESK_TEST_FILE
