// Navigation of "MERC" areas: at reference latitude 0 against the textbook Mercator
// projection, away from it against the grid's own mapping of the latitude offset (lines
// scaled by the cosine of the reference latitude, elements not), west and east positive;
// round trips over the grid; the latitudes clamped at the poles and those too far from
// the reference refused; refused blocks; x, y, z, "SPOS" and "ORAD" on the block's own
// ellipsoid; nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/MercNavBlock.hpp"
#include "imago/nv1merc.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using map_nav_test::kDeg;
using map_nav_test::Point;
using map_nav_test::wrap180;
using MercNavBlock::Merc;

class MercNavTest : public area_test::AreaTest {};

double sign_of(const Merc& m) { return m.sign < 0 ? -1.0 : 1.0; }

// The textbook projection, for reference latitude 0: x = R lambda (east), y = R ln
// tan(pi/4 + phi/2), both in grid steps from the block's reference pixel.
Point textbook(const Merc& m, double lat, double lon)
{
    const double east = -sign_of(m) * wrap180(lon - m.lon0);  // degrees east of the centre
    const double x = m.radius_km * east * kDeg;
    const double y = m.radius_km * std::log(std::tan(map_nav_test::kPi / 4.0 + lat * kDeg / 2.0));
    return {m.ref_line - y / m.spacing_km, m.ref_elem + x / m.spacing_km, lat, lon};
}

// The grid about a reference latitude phi0: the ordinate of phi - phi0 scaled by cos
// phi0, the abscissa by R alone.
Point offset_grid(const Merc& m, double lat, double lon)
{
    const double fy = std::cos(m.lat0 * kDeg) * m.radius_km / m.spacing_km;
    const double fx = m.radius_km * kDeg / m.spacing_km;
    const double a = ((lat - m.lat0) / 2.0 + 45.0) * kDeg;
    return {m.ref_line - std::log(std::tan(a)) * fy, m.ref_elem - sign_of(m) * wrap180(lon - m.lon0) * fx, lat, lon};
}

TEST_F(MercNavTest, AgainstTheProjectionAndRoundTrips)
{
    struct Case {
        const char* what;
        Merc merc;
        Point (*form)(const Merc&, double, double);
        std::vector<std::array<double, 2>> earth;  // latitude, longitude
        std::array<double, 4> grid;                 // lines and elements of the round trips
    };
    const Merc plain{100, 200, 0.0, 20.0, 75.0, 6378.137, 0.0818191};
    Merc east = plain;
    east.sign = -1;
    // Any negative sign word means east positive, the missing-value filler too (taken as
    // a factor, it gave a pixel one element from the central longitude a longitude of
    // about 4e8 degrees).
    Merc east_filler = plain;
    east_filler.sign = static_cast<std::int32_t>(0x80808080u);
    const Merc north{500, 400, 30.0, 5.0, -120.0, 6371.0, 0.0};
    const Merc south{10, 10, -20.0, 12.5, 170.0, 6378.388, 0.08199};
    const Case cases[] = {
        {"textbook, west positive", plain, &textbook, {{0, 75}, {30, 100}, {-45, 20}, {70, -100}, {85, -170}, {-85, 150}},
         {-890, 1090, -795, 1195}},
        {"textbook, east positive", east, &textbook, {{0, 75}, {30, 100}, {-45, 20}, {70, -100}, {85, -170}},
         {-890, 1090, -795, 1195}},
        {"textbook, east positive by the filler", east_filler, &textbook,
         {{0, 75}, {30, 100}, {-45, 20}, {70, -100}, {85, -170}}, {-890, 1090, -795, 1195}},
        {"reference 30", north, &offset_grid, {{30, -120}, {60, -100}, {0, -150}, {-50, 50}, {85, 0}, {-59, -60}},
         {-760, 2000, -3500, 4300}},
        {"reference -20", south, &offset_grid, {{-20, 170}, {-89, -170}, {20, 100}, {60, 175}, {-60, -100}},
         {-1400, 720, -1580, 1600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map_nav_test::load(1, MercNavBlock::merc_block(c.merc));
        std::vector<Point> points;
        for (const auto& p : c.earth) points.push_back(c.form(c.merc, p[0], p[1]));
        map_nav_test::check_points(1, points, 2e-4, 5e-3);
        // Pixels less than 180 degrees from the central longitude (the grid repeats beyond),
        // no more than about 85 degrees from the equator (nearer the poles a line spans too
        // little latitude for single precision).
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(c.grid[0], c.grid[1], 21),
                                           map_nav_test::span_of(c.grid[2], c.grid[3], 23), 0.01),
                  400);
    }
}

TEST_F(MercNavTest, PolesAndLatitudesTooFarFromTheReference)
{
    struct Case {
        double lat0, lat;
        std::int32_t result;
        double as_lat;  // the latitude it is projected as
    };
    const Case cases[] = {
        {0.0, 90.0, 0, 89.99f},   {0.0, 95.0, 0, 89.99f},   {0.0, -90.0, 0, -89.99f},
        {10.0, -80.0, -1, 0.0},   // 90 degrees south of the reference
        {10.0, -79.0, 0, -79.0},
        {-10.0, 85.0, -1, 0.0},   // 95 degrees north of it: no tangent to take the logarithm of
        {-10.0, 79.0, 0, 79.0},
    };
    for (const Case& c : cases) {
        const Merc m{100, 200, c.lat0, 20.0, 75.0, 6378.137, 0.0818191};
        map_nav_test::load(1, MercNavBlock::merc_block(m));
        float line = -7, elem = -7, d = 0;
        EXPECT_EQ(ImSlotDispatch::nveas(1, float(c.lat), 80.0f, 0.0f, line, elem, d), c.result) << c.lat0 << " " << c.lat;
        if (c.result != 0) {
            EXPECT_EQ(line, -7.0f);
            continue;
        }
        if (c.lat != c.as_lat) {  // clamped: the very pixel of the latitude it stands for
            float l2 = 0, e2 = 0;
            ASSERT_EQ(ImSlotDispatch::nveas(1, float(c.as_lat), 80.0f, 0.0f, l2, e2, d), 0);
            EXPECT_EQ(line, l2) << c.lat;
            EXPECT_EQ(elem, e2);
            continue;
        }
        const Point p = offset_grid(m, c.lat, 80.0);
        EXPECT_NEAR(line, p.line, 0.05) << c.lat0 << " " << c.lat;
        EXPECT_NEAR(elem, p.elem, 5e-3);
    }

    // About latitude 30 the grid's lines run on past the pole 1453 lines north of the
    // reference line (the ordinate ln tan 75 degrees times 1103 lines): no earth there.
    map_nav_test::load(1, MercNavBlock::merc_block({500, 400, 30.0, 5.0, -120.0, 6371.0, 0.0}));
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(ImSlotDispatch::nvsae(1, -940.0f, 400.0f, 0.0f, lat, lon, z), 0);
    EXPECT_GT(lat, 89.0f);
    EXPECT_EQ(ImSlotDispatch::nvsae(1, -965.0f, 400.0f, 0.0f, lat, lon, z), -1);
}

TEST_F(MercNavTest, RefusedBlocksOptionsAndEarth)
{
    const Merc good{100, 200, 30.0, 20.0, 75.0, 6371.0, 0.0};
    map_nav_test::load(1, MercNavBlock::merc_block(good));
    std::vector<std::vector<std::int32_t>> bad;
    for (const int k : {0, 1, 2, 3, 4}) {
        Merc m = good;
        if (k == 0) m.spacing_km = 0.0;
        if (k == 1) m.radius_km = 0.0;
        if (k == 2) m.lat0 = 90.0;
        if (k == 3) m.lat0 = -90.0;
        if (k == 4) m.eccentricity = 1.0;
        bad.push_back(MercNavBlock::merc_block(m));
    }
    map_nav_test::expect_refused(1, bad, MercNavBlock::merc_block(good), "RECT");

    // Still the first block: its reference pixel, its sub-point, its sphere.
    float lat = 0, lon = 0, z = 0;
    ASSERT_EQ(ImSlotDispatch::nvsae(1, 100.0f, 200.0f, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(lat, 30.0f, 1e-4);
    EXPECT_FLOAT_EQ(lon, 75.0f);
    std::array<float, 2> spos{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
    EXPECT_FLOAT_EQ(spos[0], 30.0f);
    EXPECT_FLOAT_EQ(spos[1], 75.0f);
    std::array<float, 1> in{40.0f}, out{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 0);
    EXPECT_NEAR(out[0], 6371.0, 0.01);
    map_nav_test::expect_not_offered(1);

    // East positive and geocentric on an ellipsoid of its own, in slot 2; slot 1 keeps its
    // sphere.
    Merc own{100, 200, 0.0, 20.0, -30.0, 6400.0, 0.09, -1, -1};
    map_nav_test::load(2, MercNavBlock::merc_block(own));
    const Point p = textbook(own, 40.0, 10.0);
    map_nav_test::check_xyz(2, p.line, p.elem, {6400.0, 0.09}, 40.0, 10.0, true, 0.02, 5e-3);
    const Point q = offset_grid(good, 40.0, 60.0);
    map_nav_test::check_xyz(1, q.line, q.elem, {6371.0, 0.0}, 40.0, -60.0, false, 0.02, 5e-3);

    nv1merc::State empty;
    EXPECT_EQ(nv1merc::nv1saemerc(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1merc::nv1easmerc(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1merc::nv1optmerc(empty, word("SPOS"), {}, spos), -1);
}

TEST_F(MercNavTest, AreaFromTheWriter)
{
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 83 : 84;
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        const Merc m{100, 200, 0.0, 20.0, 75.0, 6378.137, 0.0818191};
        im.nav = MercNavBlock::merc_block(m);
        im.order = order;
        write(area, im);
        map_nav_test::expect_area_point(area, textbook(m, 45.0, 60.0), 2e-4);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
