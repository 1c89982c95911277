// Navigation of "PS  " areas: against the textbook polar stereographic projection true to
// scale at the standard latitude, north and south, west and east positive, and true to
// scale at the pole itself; the pole's pixel and the sub-point; round trips over the
// grid; refused blocks; x, y, z and "ORAD" on the block's own ellipsoid; nvset on an area
// made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/PsNavBlock.hpp"
#include "imago/nv1ps.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::kDeg;
using map_nav_test::Point;
using map_nav_test::wrap180;
using PsNavBlock::Ps;

class PsNavTest : public area_test::AreaTest {};

// The textbook projection on a sphere of radius R, true to scale at the standard
// latitude: distance from the pole rho = R (1 + h sin phi_s) tan(45 - h phi / 2); the
// central meridian runs down the image from the north pole, up it from the south pole,
// east to the right.
Point stereographic(const Ps& p, double lat, double lon)
{
    const double h = p.pole_lat < 0.0 ? -1.0 : 1.0;
    const double s = p.sign < 0 ? 1.0 : -1.0;  // east longitude = s x longitude
    const double d = wrap180(s * lon - s * p.lon0) * kDeg;
    const double rho =
        p.radius_km * (1.0 + h * std::sin(p.standard_lat * kDeg)) * std::tan((45.0 - h * lat / 2.0) * kDeg) / p.spacing_km;
    return {p.pole_line + h * rho * std::cos(d), p.pole_elem + rho * std::sin(d), lat, lon};
}

TEST_F(PsNavTest, AgainstTheTextbookProjectionAndRoundTrips)
{
    struct Case {
        const char* what;
        Ps ps;
        std::vector<std::array<double, 2>> earth;  // latitude, longitude
    };
    const Ps north{400, 500, 60.0, 25.0, 105.0, 6371.2, 0.0};
    Ps east = north;
    east.sign = -1;
    // Any negative sign word means east positive, the missing-value filler and -2 too
    // (taken as a factor, the filler put a point 45 degrees from the central longitude
    // 9.6e10 degrees from it, and -2 twice as far as it is).
    Ps east_filler = north;
    east_filler.sign = static_cast<std::int32_t>(0x80808080u);
    Ps east_two = north;
    east_two.sign = -2;
    const Ps south{300, 300, -60.0, 10.0, -30.0, 6371.2, 0.0, 0, 0, -90.0};
    const Ps at_pole{200, 250, 90.0, 20.0, 0.0, 6378.0, 0.0};
    const Case cases[] = {
        {"north", north, {{60, 105}, {80, 0}, {45, -170}, {20, 200}, {85, 30}, {0, 105}, {-20, 10}}},
        {"north, east positive", east, {{60, 105}, {80, 0}, {45, -170}, {20, 150}}},
        {"north, east positive by the filler", east_filler, {{60, 105}, {80, 0}, {45, -170}, {20, 150}}},
        {"north, east positive by -2", east_two, {{60, 105}, {80, 0}, {45, -170}, {20, 150}}},
        {"south", south, {{-60, -30}, {-80, 100}, {-45, 170}, {-10, -100}, {-85, 0}}},
        {"true to scale at the pole", at_pole, {{89, 0}, {60, 45}, {30, -120}, {75, 179}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map_nav_test::load(1, PsNavBlock::ps_block(c.ps));
        std::vector<Point> points;
        for (const auto& p : c.earth) points.push_back(stereographic(c.ps, p[0], p[1]));
        map_nav_test::check_points(1, points, 2e-4, 5e-3);
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(-700, 1300, 21),
                                           map_nav_test::span_of(-800, 1500, 23), 5e-3),
                  480);
    }
}

// Pole word 900000 (or 0) with standard latitude 600000: 30 degrees of colatitude; the
// pole's pixel is the pole on the central longitude; "SPOS" is the standard latitude.
TEST_F(PsNavTest, PoleAndSubPoint)
{
    struct Case {
        Ps ps;
        float lat;
        float spos_lat;
    };
    const Case cases[] = {
        {{400, 500, 60.0, 25.0, 105.0, 6371.2, 0.0, 0, 0, 0.0}, 90.0f, 60.0f},
        {{400, 500, 60.0, 25.0, 105.0, 6371.2, 0.0, 0, 0, 90.0}, 90.0f, 60.0f},
        {{400, 500, -70.0, 25.0, -45.5, 6371.2, 0.0, 0, 0, -90.0}, -90.0f, -70.0f},
    };
    for (const Case& c : cases) {
        map_nav_test::load(1, PsNavBlock::ps_block(c.ps));
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(ImSlotDispatch::nvsae(1, 400.0f, 500.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, c.lat);
        EXPECT_FLOAT_EQ(lon, float(c.ps.lon0));
        std::array<float, 2> spos{};
        ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
        EXPECT_NEAR(spos[0], c.spos_lat, 1e-4);
        EXPECT_FLOAT_EQ(spos[1], float(c.ps.lon0));
    }
}

TEST_F(PsNavTest, RefusedBlocksOptionsAndEarth)
{
    const Ps good{400, 500, 60.0, 25.0, 105.0, 6371.2, 0.0};
    map_nav_test::load(1, PsNavBlock::ps_block(good));
    std::vector<std::vector<std::int32_t>> bad;
    for (const int k : {0, 1, 2}) {
        Ps p = good;
        if (k == 0) p.spacing_km = 0.0;
        if (k == 1) p.radius_km = 0.0;
        if (k == 2) p.eccentricity = 1.5;
        bad.push_back(PsNavBlock::ps_block(p));
    }
    std::vector<std::int32_t> apart = PsNavBlock::ps_block(good);  // the packed words too far apart
    apart[10] = -2000000000;
    apart[3] = 2000000000;
    bad.push_back(apart);
    map_nav_test::expect_refused(1, bad, PsNavBlock::ps_block(good), "PSX ");
    const Point p = stereographic(good, 50.0, 120.0);
    map_nav_test::check_points(1, {p}, 2e-4, 5e-3);

    std::array<float, 1> in{50.0f}, out{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 0);
    EXPECT_NEAR(out[0], 6371.2, 0.01);
    map_nav_test::expect_not_offered(1);
    map_nav_test::check_xyz(1, p.line, p.elem, {6371.2, 0.0}, 50.0, -120.0, false, 0.02, 5e-3);

    // East positive and geocentric on an ellipsoid of its own in slot 3.
    const Ps own{400, 500, 60.0, 25.0, 105.0, 6400.0, 0.05, -1, -1};
    map_nav_test::load(3, PsNavBlock::ps_block(own));
    const Point q = stereographic(own, 50.0, 120.0);
    map_nav_test::check_xyz(3, q.line, q.elem, {6400.0, 0.05}, 50.0, 120.0, true, 0.02, 5e-3);
    map_nav_test::check_points(1, {p}, 2e-4, 5e-3);

    nv1ps::State empty;
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1ps::nv1saeps(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1ps::nv1easps(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
}

TEST_F(PsNavTest, AreaFromTheWriter)
{
    const Ps ps{400, 500, 60.0, 25.0, 105.0, 6371.2, 0.0};
    area_writer::AreaImage im = area_test::small_area(85, 2, 4, 1, 1);
    im.nav = PsNavBlock::ps_block(ps);
    im.order = area_writer::ByteOrder::Swapped;
    write(85, im);
    map_nav_test::expect_area_point(85, stereographic(ps, 70.0, 60.0), 2e-4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
