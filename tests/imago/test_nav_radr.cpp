// Navigation of "RADR" areas as the grid defines them: the pixel's offsets from the
// radar's pixel, turned by the grid's rotation, as degrees of latitude and longitude at
// 111.32386 km per degree, the longitude divided by the cosine of the latitude (computed
// here); element resolutions of their own or taken from the lines; round trips; the
// radar's pixel and the sub-point; refused blocks; x, y, z on the radar grid's ellipsoid;
// nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/RadrNavBlock.hpp"
#include "imago/nv1radr.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::kDeg;
using map_nav_test::Point;
using RadrNavBlock::Radr;

class RadrNavTest : public area_test::AreaTest {};

// Offsets north and west of the radar in pixels, turned by minus the grid's rotation,
// then degrees at 111.32386 km per degree; the longitude over the cosine of the latitude.
Point radar_point(const Radr& r, double line, double elem)
{
    const double w = -r.rotation * kDeg;
    const double dl = r.radar_line - line, de = r.radar_elem - elem;
    const double north = dl * std::cos(w) + de * std::sin(w);
    const double west = de * std::cos(w) - dl * std::sin(w);
    const double elem_km = r.elem_km == 0.0 ? r.line_km : r.elem_km;
    const double lat = r.lat0 + north * r.line_km / 111.32386;
    return {line, elem, lat, r.lon0 + west * elem_km / 111.32386 / std::cos(lat * kDeg)};
}

TEST_F(RadrNavTest, AsTheGridDefinesItAndRoundTrips)
{
    const Radr plain{240, 260, 35.5, 97.25, 2.0};
    const Radr turned{100, 150, -33.75, -151.0, 1.0, 30.0, 0.5};
    const Radr back{300, 300, 60.0, 20.0, 0.25, -135.0};
    const std::vector<std::array<double, 2>> offsets = {{0, 0},   {-100, 0}, {0, 100}, {57.5, -31.25},
                                                        {-200, 200}, {150, 190}, {0.0005, 0}};
    for (const Radr& r : {plain, turned, back}) {
        SCOPED_TRACE(r.rotation);
        map_nav_test::load(1, RadrNavBlock::radr_block(r));
        std::vector<Point> points;
        for (const auto& o : offsets) points.push_back(radar_point(r, r.radar_line + o[0], r.radar_elem + o[1]));
        map_nav_test::check_points(1, points, 2e-5, 5e-3);
        EXPECT_EQ(map_nav_test::round_trip(1, map_nav_test::span_of(r.radar_line - 250, r.radar_line + 250, 21),
                                           map_nav_test::span_of(r.radar_elem - 250, r.radar_elem + 250, 21), 5e-3),
                  441);
    }

    // The element resolution missing (0x80808080) is the line resolution, as 0 is.
    std::vector<std::int32_t> missing = RadrNavBlock::radr_block(turned);
    missing[7] = static_cast<std::int32_t>(0x80808080u);
    map_nav_test::load(1, missing);
    Radr same = turned;
    same.elem_km = 0.0;
    map_nav_test::check_points(1, {radar_point(same, 180.0, 90.0)}, 2e-5, 5e-3);
}

TEST_F(RadrNavTest, RefusedBlocksOptionsAndEarth)
{
    const Radr good{240, 260, 35.5, 97.25, 2.0, 10.0};
    map_nav_test::load(1, RadrNavBlock::radr_block(good));
    Radr flat = good;
    flat.line_km = 0.0;
    flat.elem_km = 1.0;
    map_nav_test::expect_refused(1, {RadrNavBlock::radr_block(flat)}, RadrNavBlock::radr_block(good), "RADA");
    const Point p = radar_point(good, 200.0, 300.0);
    map_nav_test::check_points(1, {p}, 2e-5, 5e-3);

    std::array<float, 2> spos{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
    EXPECT_FLOAT_EQ(spos[0], 35.5f);
    EXPECT_FLOAT_EQ(spos[1], 97.25f);
    std::array<float, 1> in{40.0f}, out{};
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 1);
    map_nav_test::expect_not_offered(1);
    map_nav_test::check_xyz(1, p.line, p.elem, {6378.388, 0.081992}, p.lat, -p.lon, false, 0.02, 5e-3);

    nv1radr::State empty;
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1radr::nv1saeradr(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1radr::nv1easradr(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
}

TEST_F(RadrNavTest, AreaFromTheWriter)
{
    const Radr r{100, 150, -33.75, -151.0, 1.0, 30.0, 0.5};
    area_writer::AreaImage im = area_test::small_area(89, 2, 4, 1, 1);
    im.nav = RadrNavBlock::radr_block(r);
    write(89, im);
    map_nav_test::expect_area_point(89, radar_point(r, 40.0, 200.0), 2e-5);
}

}  // namespace

}  // namespace HESK_TEST_FILE
