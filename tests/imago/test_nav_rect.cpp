// Navigation of "RECT" areas: the grid's latitudes and longitudes against the linear
// grid computed here (west- and east-positive, a grid counted from element 1, exponents of
// the block's own), round trips over the grid up to its edges, pixels beyond the poles or
// half a turn from the reference, refused blocks, x, y, z and "ORAD" on each slot's own
// ellipsoid, and nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/RectNavBlock.hpp"
#include "imago/nv1rect.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::Point;
using RectNavBlock::Rect;

class RectNavTest : public area_test::AreaTest {};

// The grid: latitude lat0 + (ref_line - line) dlat, longitude lon0 + s (ref_elem -
// element) dlon, s = -1 for an east-positive block.
Point grid_point(const Rect& r, double line, double elem)
{
    const double s = r.sign < 0 ? -1.0 : 1.0;
    return {line, elem, r.lat0 + (r.ref_line - line) * r.dlat,
            map_nav_test::wrap180(r.lon0 + s * (r.ref_elem - elem) * r.dlon)};
}

TEST_F(RectNavTest, GridAgainstItsLinearFormAndRoundTrips)
{
    struct Case {
        const char* what;
        Rect rect;
        std::vector<std::array<double, 2>> pixels;  // inside the grid, edges included
        std::array<double, 4> grid;                 // lines and elements of the round trips
    };
    Rect west{10, 20, 50.0, 100.0, 0.25, 0.5};
    Rect east = west;
    east.sign = -1;
    // Any negative sign word means east positive, -2 too (taken as a factor, it doubled
    // the longitude step of image to earth and halved that of earth to image).
    Rect east_two = west;
    east_two.sign = -2;
    Rect scaled{3, 7, 12.34, -45.67, 0.0125, 0.02};
    scaled.exponents = {2, 2, 5, 5, 0, 0};
    Rect from_first{1, 1, 89.5, -170.0, 1.0, 1.0};
    const Case cases[] = {
        {"west positive", west, {{10, 20}, {50, 100}, {170, 300}, {-150, 20}, {570, 20}, {10, 380}, {10, -160}, {15.5, 33.25}},
         {-160, 580, -350, 390}},
        {"east positive", east, {{10, 20}, {50, 100}, {170, 300}, {-150, 20}, {10, 379}, {10, -150}},
         {-160, 580, -350, 390}},
        {"east positive by -2", east_two, {{10, 20}, {50, 100}, {170, 300}, {-150, 20}, {10, 379}, {10, -150}},
         {-160, 580, -350, 390}},
        {"exponents of its own", scaled, {{3, 7}, {100, 200}, {2000, 900}}, {-2000, 9000, -9000, 9000}},
        // Counted from element 1: element 1 is the reference longitude, 359.5 degrees on.
        {"from element 1", from_first, {{1, 1}, {1, 100}, {90, 200}, {180, 360.5}, {0.5, 10}}, {-1, 182, -1, 363}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map_nav_test::load(1, RectNavBlock::rect_block(c.rect));
        std::vector<Point> points;
        for (const auto& p : c.pixels) points.push_back(grid_point(c.rect, p[0], p[1]));
        map_nav_test::check_points(1, points, 1e-4, 2e-3);
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(c.grid[0], c.grid[1], 25),
                                           map_nav_test::span_of(c.grid[2], c.grid[3], 27), 2e-3),
                  400);
    }
}

TEST_F(RectNavTest, BeyondThePolesOrHalfATurnFromTheReference)
{
    struct Case {
        Rect rect;
        float line, elem;
        std::int32_t result;
    };
    const Rect west{10, 20, 50.0, 100.0, 0.25, 0.5};
    const Rect from_first{1, 1, 89.5, -170.0, 1.0, 1.0};
    const Case cases[] = {
        {west, -150.0f, 20.0f, 0},      // 90 north
        {west, -150.5f, 20.0f, -1},     // beyond it
        {west, 570.0f, 20.0f, 0},       // 90 south
        {west, 570.5f, 20.0f, -1},
        {west, 10.0f, 380.0f, 0},       // 180 degrees east of the reference
        {west, 10.0f, 381.0f, -1},
        {west, 10.0f, -341.0f, -1},     // 180.5 degrees west of it
        {from_first, 1.0f, 361.0f, 0},  // a whole turn on from element 1
        {from_first, 1.0f, 362.0f, -1},
        {from_first, 1.0f, 0.0f, -1},   // before element 1
    };
    for (const Case& c : cases) {
        map_nav_test::load(1, RectNavBlock::rect_block(c.rect));
        float lat = -7, lon = -7, z = -7;
        EXPECT_EQ(ImSlotDispatch::nvsae(1, c.line, c.elem, 0.0f, lat, lon, z), c.result) << c.line << " " << c.elem;
        if (c.result != 0) {
            EXPECT_EQ(lat, -7.0f);
        }
        EXPECT_EQ(z, -7.0f);  // latitude/longitude output leaves the third alone
    }
}

TEST_F(RectNavTest, RefusedBlocksLeaveTheLoadedOne)
{
    const Rect good{10, 20, 50.0, 100.0, 0.25, 0.5};
    map_nav_test::load(1, RectNavBlock::rect_block(good));
    std::vector<std::vector<std::int32_t>> bad;
    for (const int k : {0, 1, 2, 3}) {  // a spacing, a radius of 0; an eccentricity of 1 or more
        Rect r = good;
        if (k == 0) r.dlat = 0.0;
        if (k == 1) r.dlon = 0.0;
        if (k == 2) r.radius_km = 0.0;
        if (k == 3) r.eccentricity = 1.0;
        bad.push_back(RectNavBlock::rect_block(r));
    }
    std::vector<std::int32_t> overflow = RectNavBlock::rect_block(good);
    overflow[11] = -400;  // a latitude scaled past any real
    bad.push_back(overflow);
    map_nav_test::expect_refused(1, bad, RectNavBlock::rect_block(good), "MERC");
    float lat = 0, lon = 0, z = 0;
    ASSERT_EQ(ImSlotDispatch::nvsae(1, 50.0f, 100.0f, 0.0f, lat, lon, z), 0);
    EXPECT_FLOAT_EQ(lat, 40.0f);
    EXPECT_FLOAT_EQ(lon, 60.0f);

    // Never loaded: nothing to navigate.
    nv1rect::State empty;
    EXPECT_EQ(nv1rect::nv1saerect(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1rect::nv1easrect(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
}

// Each slot converts with the radius, eccentricity, sign and latitude kind of its own
// block, whatever was loaded after it, and the process's settings stay as they were.
TEST_F(RectNavTest, EachSlotKeepsItsOwnEllipsoid)
{
    Rect east{1, 1, 60.0, 30.0, 0.5, 0.5, 6000.0, 0.1, -1, -1};  // geocentric, east positive
    east.ref_elem = 11;
    const Rect west{1, 11, 60.0, 30.0, 0.5, 0.5};  // the block's default earth
    map_nav_test::load(1, RectNavBlock::rect_block(east));
    map_nav_test::load(2, RectNavBlock::rect_block(west));
    map_nav_test::load(3, RectNavBlock::rect_block(east));
    const map_nav_test::Ellipsoid small{6000.0, 0.1};
    const map_nav_test::Ellipsoid grs{6378.137, 0.0818191};
    // Line 21: 50 N. Element 31 lies 10 degrees east of the reference longitude 30: 40 E
    // in the east-positive grid, 20 W in the other; element 1 is 25 E.
    map_nav_test::check_xyz(1, 21, 31, small, 50.0, 40.0, true, 0.02, 2e-3);
    map_nav_test::check_xyz(2, 21, 31, grs, 50.0, -20.0, false, 0.02, 2e-3);
    map_nav_test::check_xyz(3, 21, 1, small, 50.0, 25.0, true, 0.02, 2e-3);
    const ImProcess::LlOptState fresh;
    const ImProcess::LlOptState& process = ImProcess::process_state().llopt;
    EXPECT_EQ(process.a2, fresh.a2);
    EXPECT_EQ(process.e2, fresh.e2);
    EXPECT_EQ(process.lon_sign, fresh.lon_sign);
    EXPECT_EQ(process.geocentric, fresh.geocentric);

    // "ORAD": the distance from the centre at a latitude on the slot's ellipsoid.
    std::array<float, 1> in{35.0f}, out{-1.0f};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 0);
    EXPECT_NEAR(out[0], map_nav_test::centre_distance(small, 35.0), 0.01);
    ASSERT_EQ(ImSlotDispatch::nvopt(2, word("ORAD"), in, out), 0);
    EXPECT_NEAR(out[0], map_nav_test::centre_distance(grs, 35.0), 0.01);
    // No sub-point; other codes not offered.
    std::array<float, 2> spos{-7, -7};
    EXPECT_EQ(ImSlotDispatch::nvopt(2, word("SPOS"), {}, spos), -1);
    EXPECT_EQ(spos[0], -7.0f);
    map_nav_test::expect_not_offered(2);
}

TEST_F(RectNavTest, AreaFromTheWriter)
{
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 81 : 82;
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.nav = RectNavBlock::rect_block({10, 20, 50.0, 100.0, 0.25, 0.5});
        im.order = order;
        write(area, im);
        map_nav_test::expect_area_point(area, {50.0, 100.0, 40.0, 60.0}, 1e-5);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
