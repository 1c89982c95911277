// Navigation of "SIN " areas: against the textbook sinusoidal projection about a
// reference latitude, west and east positive, up to the outline (the limb); pixels beyond
// the outline and beyond the poles; round trips over the grid; the sub-point; refused
// blocks; x, y, z on the block's own ellipsoid; nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/SinNavBlock.hpp"
#include "imago/nv1sin.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::kDeg;
using map_nav_test::Point;
using map_nav_test::wrap180;
using SinNavBlock::Sin;

class SinNavTest : public area_test::AreaTest {};

// The textbook projection on a sphere: y = R (phi - phi0) north, x = R (lambda - lambda0)
// cos phi east, in grid steps from the reference pixel.
Point sinusoidal(const Sin& g, double lat, double lon)
{
    const double s = g.sign < 0 ? 1.0 : -1.0;  // east longitude = s x longitude
    const double x = g.radius_km * wrap180(s * (lon - g.lon0)) * kDeg * std::cos(lat * kDeg);
    const double y = g.radius_km * (lat - g.lat0) * kDeg;
    return {g.ref_line - y / g.spacing_km, g.ref_elem + x / g.spacing_km, lat, lon};
}

TEST_F(SinNavTest, AgainstTheTextbookProjectionAndRoundTrips)
{
    struct Case {
        const char* what;
        Sin sin;
        std::vector<std::array<double, 2>> earth;  // latitude, longitude
        std::array<double, 4> grid;                 // lines and elements of the round trips
    };
    const Sin west{1000, 2000, 0.0, 60.0, 10.0, 6371.007};
    Sin east = west;
    east.sign = -1;
    // Any negative sign word means east positive, the missing-value filler too (taken as
    // a factor, it put every pixel off the central meridian beyond the outline).
    Sin east_filler = west;
    east_filler.sign = static_cast<std::int32_t>(0x80808080u);
    const Sin offset{300, 900, 20.0, -100.5, 25.0, 6378.137, 0.0818191};
    const Case cases[] = {
        // Near the outline: 179.5 degrees from the central longitude.
        {"west positive", west, {{0, 60}, {45, 100}, {-30, -20}, {60, -119.5}, {-75, -120.5}, {85, 0}, {-85, 170}},
         {-50, 2050, -100, 4100}},
        {"east positive", east, {{0, 60}, {45, 100}, {-30, -20}, {60, -119.5}, {-75, -120.5}}, {-50, 2050, -100, 4100}},
        {"east positive by the filler", east_filler, {{0, 60}, {45, 100}, {-30, -20}, {60, -119.5}, {-75, -120.5}},
         {-50, 2050, -100, 4100}},
        {"reference 20", offset, {{20, -100.5}, {50, -60}, {-10, 79}, {80, 100}}, {-10, 790, 100, 1700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map_nav_test::load(1, SinNavBlock::sin_block(c.sin));
        std::vector<Point> points;
        for (const auto& p : c.earth) points.push_back(sinusoidal(c.sin, p[0], p[1]));
        map_nav_test::check_points(1, points, 2e-4, 5e-3);
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(c.grid[0], c.grid[1], 21),
                                           map_nav_test::span_of(c.grid[2], c.grid[3], 23), 5e-3),
                  200);
    }
}

TEST_F(SinNavTest, BeyondTheOutlineAndThePoles)
{
    const Sin g{1000, 2000, 0.0, 60.0, 10.0, 6371.007};
    map_nav_test::load(1, SinNavBlock::sin_block(g));
    // At 60 degrees the outline lies 180 degrees x cos 60 of the equator's elements out.
    const double half_width = 6371.007 * 180.0 * kDeg * 0.5 / 10.0;
    const double line60 = sinusoidal(g, 60.0, 60.0).line;
    float lat = -7, lon = -7, z = -7;
    EXPECT_EQ(ImSlotDispatch::nvsae(1, float(line60), float(2000.0 + half_width - 0.5), 0.0f, lat, lon, z), 0);
    for (const double beyond : {half_width + 0.5, -half_width - 0.5}) {
        lat = lon = -7;
        EXPECT_EQ(ImSlotDispatch::nvsae(1, float(line60), float(2000.0 + beyond), 0.0f, lat, lon, z), -1);
        EXPECT_EQ(lat, -7.0f);
    }
    // Beyond the pole on the central longitude: refused, the outputs still written.
    const double line_pole = sinusoidal(g, 90.0, 60.0).line;
    EXPECT_EQ(ImSlotDispatch::nvsae(1, float(line_pole - 20.0), 2000.0f, 0.0f, lat, lon, z), -1);
    EXPECT_GT(lat, 90.0f);
    EXPECT_FLOAT_EQ(lon, 60.0f);
    EXPECT_EQ(z, -7.0f);
}

TEST_F(SinNavTest, RefusedBlocksOptionsAndEarth)
{
    const Sin good{300, 900, 20.0, -100.5, 25.0, 6378.137, 0.0818191};
    map_nav_test::load(1, SinNavBlock::sin_block(good));
    std::vector<std::vector<std::int32_t>> bad;
    for (const int k : {0, 1, 2}) {
        Sin g = good;
        if (k == 0) g.spacing_km = 0.0;
        if (k == 1) g.radius_km = 0.0;
        if (k == 2) g.eccentricity = -1.0;
        bad.push_back(SinNavBlock::sin_block(g));
    }
    map_nav_test::expect_refused(1, bad, SinNavBlock::sin_block(good), "SINU");
    const Point p = sinusoidal(good, 40.0, -80.0);
    map_nav_test::check_points(1, {p}, 2e-4, 5e-3);

    std::array<float, 2> spos{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
    EXPECT_FLOAT_EQ(spos[0], 20.0f);
    EXPECT_FLOAT_EQ(spos[1], -100.5f);
    std::array<float, 1> in{40.0f}, out{};
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 1);
    map_nav_test::expect_not_offered(1);
    map_nav_test::check_xyz(1, p.line, p.elem, {6378.137, 0.0818191}, 40.0, 80.0, false, 0.02, 5e-3);

    const Sin own{300, 900, 20.0, -100.5, 25.0, 6400.0, 0.0, -1, -1};
    map_nav_test::load(2, SinNavBlock::sin_block(own));
    const Point q = sinusoidal(own, 40.0, -80.0);
    map_nav_test::check_xyz(2, q.line, q.elem, {6400.0, 0.0}, 40.0, -80.0, true, 0.02, 5e-3);

    nv1sin::State empty;
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1sin::nv1saesin(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1sin::nv1eassin(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
}

TEST_F(SinNavTest, AreaFromTheWriter)
{
    const Sin g{1000, 2000, 0.0, 60.0, 10.0, 6371.007};
    area_writer::AreaImage im = area_test::small_area(87, 2, 4, 1, 1);
    im.nav = SinNavBlock::sin_block(g);
    write(87, im);
    map_nav_test::expect_area_point(87, sinusoidal(g, -35.0, 10.0), 2e-4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
