// Navigation of "MOLL" areas: against the Mollweide projection computed here by solving
// for its auxiliary angle (size in pixels, and in km per pixel in either byte order),
// pixels up to the limb and beyond it, latitudes beyond the poles; round trips over the
// ellipse; the sub-point; refused blocks; x, y, z and "ORAD" on the block's own
// ellipsoid; nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/MollNavBlock.hpp"
#include "imago/nv1moll.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::kDeg;
using map_nav_test::kPi;
using map_nav_test::Point;
using map_nav_test::wrap180;
using MollNavBlock::Moll;

class MollNavTest : public area_test::AreaTest {};

// Pixels from the centre to the pole: the size word, or sqrt(2) R over km per pixel (the
// pole of a Mollweide map lies sqrt(2) R from its centre; the earlier 0.7071 R drew
// pixels of twice the stated size).
double size_of(const Moll& m)
{
    return m.unit.empty() ? m.size : std::sqrt(2.0) * m.radius_km / m.size;
}

// The projection: the auxiliary angle theta solves 2 theta + sin 2 theta = pi sin phi
// (Newton's method); A sin theta lines north of the centre, A cos theta times the
// longitude east of the central one over 90 degrees elements east of it.
Point mollweide(const Moll& m, double lat, double lon)
{
    const double target = kPi * std::sin(lat * kDeg);
    double theta = lat * kDeg;
    for (int i = 0; i < 60; ++i) {
        const double f = 2.0 * theta + std::sin(2.0 * theta) - target;
        const double d = 2.0 + 2.0 * std::cos(2.0 * theta);
        if (d < 1e-12) break;
        theta -= f / d;
    }
    const double a = size_of(m);
    return {m.centre_line - a * std::sin(theta), m.centre_elem - a * std::cos(theta) * wrap180(lon - m.lon0) / 90.0,
            lat, lon};
}

TEST_F(MollNavTest, AgainstTheProjectionAndRoundTrips)
{
    struct Case {
        const char* what;
        Moll moll;
    };
    const Moll pixels{600, 900, 400, -30};
    Moll kmpp{500, 700, 20, 100, 6371.0};
    kmpp.unit = "KMPP";
    Moll ppmk = kmpp;
    ppmk.unit = "PPMK";
    const std::vector<std::array<double, 2>> earth = {{0, -30}, {45, 0}, {-60, 100}, {75, 140}, {-70, -170},
                                                      {30, 149}, {30, -149}, {-10, -209}, {5, 60}};
    for (const Case& c : {Case{"size in pixels", pixels}, Case{"km per pixel", kmpp}, Case{"reversed unit", ppmk}}) {
        SCOPED_TRACE(c.what);
        map_nav_test::load(1, MollNavBlock::moll_block(c.moll));
        std::vector<Point> points;
        for (const auto& p : earth) points.push_back(mollweide(c.moll, p[0], p[1] + c.moll.lon0 + 30.0));
        // Latitudes within what the 1.5708 of the type's quarter turn moves them; earth to
        // image reads a table of whole degrees.
        map_nav_test::check_points(1, points, 1e-3, 0.05);
        const double a = size_of(c.moll);
        // Half a pixel inside the outline: on it, the ends of the equator (the longitudes
        // 180 degrees either side of the central one) are one and the same point. Within
        // the last degrees before the poles the table of whole degrees places lines to
        // about a third of a pixel.
        const double l0 = c.moll.centre_line, e0 = c.moll.centre_elem;
        const std::vector<double> elems = map_nav_test::span_of(e0 - 2 * a + 0.5, e0 + 2 * a - 0.5, 23);
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(l0 - 0.98 * a, l0 + 0.98 * a, 21), elems, 0.1), 300);
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(l0 - a + 0.5, l0 + a - 0.5, 21), elems, 0.4), 300);
    }
}

// Km per pixel against the Mollweide map of PROJ (proj=moll, R=6371 km, lon_0=100W):
// x and y in metres of the points below, divided by 1000 times the km per pixel, east
// and north of centre line 1000, element 2000. With A = 0.7071 R / word 4 the type drew
// each of these maps at twice the km per pixel: the points came half as far from the
// centre, up to 852 px (10 km) and 341 px (25 km) off these positions.
TEST_F(MollNavTest, KmPerPixelAgainstProj)
{
    struct Row {
        std::int32_t km;
        double lat, lon;  // west positive
        double line, elem;
    };
    const Row rows[] = {
        {10, 0, 100, 1000.0000, 2000.0000},   {10, 0, 10, 1000.0000, 2900.9955},
        {10, 45, 100, 466.5731, 2000.0000},   {10, -30, 150, 1363.9776, 1542.1086},
        {10, 60, -20, 313.0936, 2777.4058},   {10, 75, 179, 183.6482, 1665.3345},
        {10, -80, 40, 1851.7944, 2195.7767},  {10, 20, -75, 754.9160, 3685.8755},
        {25, 0, 10, 1000.0000, 2360.3982},   {25, 45, 100, 786.6292, 2000.0000},
        {25, -30, 150, 1145.5910, 1816.8434}, {25, 60, -20, 725.2374, 2310.9623},
        {25, 75, 179, 673.4593, 1866.1338},   {25, -80, 40, 1340.7178, 2078.3107},
        {25, 20, -75, 901.9664, 2674.3502},
    };
    for (const std::int32_t km : {10, 25}) {
        Moll m{1000, 2000, km, 100, 6371.0};
        m.unit = "KMPP";
        map_nav_test::load(1, MollNavBlock::moll_block(m));
        std::vector<Point> points;
        for (const Row& r : rows)
            if (r.km == km) points.push_back({r.line, r.elem, r.lat, r.lon});
        // The table of whole degrees places lines to about a tenth of a pixel of a map
        // 900 px from centre to pole.
        map_nav_test::check_points(1, points, 1e-3, 0.1);
    }
}

TEST_F(MollNavTest, LimbAndPoles)
{
    const Moll m{600, 900, 400, -30};
    map_nav_test::load(1, MollNavBlock::moll_block(m));
    struct Case {
        float line, elem;
        std::int32_t result;
    };
    const Case cases[] = {
        {600.0f, 900.0f - 799.9f, 0}, {600.0f, 900.0f + 799.9f, 0},  // the equator's ends
        {600.0f, 900.0f - 800.5f, -1}, {600.0f, 900.0f + 800.5f, -1},
        {600.0f - 399.9f, 900.0f, 0}, {600.0f + 399.9f, 900.0f, 0},   // next to the poles
        {600.0f - 400.0f, 900.0f, -1}, {600.0f + 400.5f, 900.0f, -1},  // the pole's row, and past it
        {600.0f - 200.0f, 900.0f + 1.7320508f * 400.0f - 0.5f, 0},     // the limb at v = 1/2
        {600.0f - 200.0f, 900.0f + 1.7320508f * 400.0f + 0.5f, -1},
    };
    for (const Case& c : cases) {
        float lat = -7, lon = -7, z = -7;
        EXPECT_EQ(ImSlotDispatch::nvsae(1, c.line, c.elem, 0.0f, lat, lon, z), c.result) << c.line << " " << c.elem;
        if (c.result != 0) {
            EXPECT_EQ(lat, -7.0f);
        }
    }
    // The poles on the central longitude: the table's last entry.
    float line = 0, elem = 0, d = 0;
    ASSERT_EQ(ImSlotDispatch::nveas(1, 90.0f, -30.0f, 0.0f, line, elem, d), 0);
    EXPECT_NEAR(line, 200.0f, 0.05);
    EXPECT_NEAR(elem, 900.0f, 0.05);
    ASSERT_EQ(ImSlotDispatch::nveas(1, -90.0f, -30.0f, 0.0f, line, elem, d), 0);
    EXPECT_NEAR(line, 1000.0f, 0.05);
    line = elem = -7;
    EXPECT_EQ(ImSlotDispatch::nveas(1, 90.5f, 10.0f, 0.0f, line, elem, d), -1);
    EXPECT_EQ(ImSlotDispatch::nveas(1, -91.0f, 10.0f, 0.0f, line, elem, d), -1);
    EXPECT_EQ(line, -7.0f);
}

TEST_F(MollNavTest, RefusedBlocksOptionsAndEarth)
{
    const Moll good{600, 900, 400, -30, 6371.0};
    map_nav_test::load(1, MollNavBlock::moll_block(good));
    std::vector<std::vector<std::int32_t>> bad;
    for (const int k : {0, 1, 2, 3}) {
        Moll m = good;
        if (k == 0) m.size = 0;
        if (k == 1) {
            m.unit = "KMPP";
            m.size = 0;
        }
        if (k == 2) m.radius_km = 0.0;
        if (k == 3) m.eccentricity = 1.0;
        bad.push_back(MollNavBlock::moll_block(m));
    }
    map_nav_test::expect_refused(1, bad, MollNavBlock::moll_block(good), "MOL ");
    const Point p = mollweide(good, 40.0, 10.0);
    map_nav_test::check_points(1, {p}, 1e-3, 0.05);

    std::array<float, 2> spos{-7, -7};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
    EXPECT_EQ(spos[0], 0.0f);
    EXPECT_EQ(spos[1], -30.0f);
    std::array<float, 1> in{40.0f}, out{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 0);
    EXPECT_NEAR(out[0], 6371.0, 0.01);
    map_nav_test::expect_not_offered(1);
    map_nav_test::check_xyz(1, p.line, p.elem, {6371.0, 0.0}, 40.0, -10.0, false, 0.05, 0.05);

    Moll own = good;
    own.radius_km = 6390.0;
    own.eccentricity = 0.07;
    own.sign = -1;
    own.coord = -1;
    map_nav_test::load(2, MollNavBlock::moll_block(own));
    map_nav_test::check_xyz(2, p.line, p.elem, {6390.0, 0.07}, 40.0, 10.0, true, 0.05, 0.05);

    nv1moll::State empty;
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1moll::nv1saemoll(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1moll::nv1easmoll(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
}

TEST_F(MollNavTest, AreaFromTheWriter)
{
    Moll m{500, 700, 20, 100, 6371.0};
    m.unit = "KMPP";
    area_writer::AreaImage im = area_test::small_area(88, 2, 4, 1, 1);
    im.nav = MollNavBlock::moll_block(m);
    im.order = area_writer::ByteOrder::Swapped;
    write(88, im);
    map_nav_test::expect_area_point(88, mollweide(m, -35.0, 60.0), 1e-3);
}

}  // namespace

}  // namespace HESK_TEST_FILE
