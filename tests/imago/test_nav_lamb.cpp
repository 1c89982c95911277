// Navigation of "LAMB" areas: against the textbook Lambert conformal conic projection
// (secant and tangent cones, north and south), points beside the cone's cut and the gap
// the cut leaves on the plane, the apex; round trips over the grid; the sub-point;
// refused blocks; x, y, z on the fixed ellipsoid; nvset on an area made by the AREA
// writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/LambNavBlock.hpp"
#include "imago/nv1lamb.hpp"
#include "map_nav_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using LambNavBlock::Lamb;
using map_nav_test::kDeg;
using map_nav_test::kPi;
using map_nav_test::Point;
using map_nav_test::wrap180;

class LambNavTest : public area_test::AreaTest {};

double mercator_t(double lat) { return std::tan(kPi / 4.0 + lat * kDeg / 2.0); }

// The textbook projection on a sphere, mirrored north-south for a southern cone: cone
// constant n = ln(cos phi1 / cos phi2) / ln(t(phi2) / t(phi1)) (sin phi1 for a tangent
// cone), distance from the apex rho = R cos phi1 t(phi1)^n / (n t(phi)^n), angle n times
// the longitude east of the central one; the central longitude runs down the image from
// a northern apex, up it from a southern one.
Point textbook(const Lamb& l, double lat, double lon)
{
    const double h = l.pole_lat < 0.0 ? -1.0 : 1.0;
    const double p1 = h * l.standard_lat1, p2 = h * l.standard_lat2, p = h * lat;
    const double n = p1 == p2 ? std::sin(p1 * kDeg)
                              : std::log(std::cos(p1 * kDeg) / std::cos(p2 * kDeg)) /
                                    std::log(mercator_t(p2) / mercator_t(p1));
    const double rho = l.radius_km * std::cos(p1 * kDeg) * std::pow(mercator_t(p1), n) /
                       (n * std::pow(mercator_t(p), n)) / l.spacing_km;
    const double theta = n * wrap180(l.lon0 - lon) * kDeg;
    return {l.pole_line + h * rho * std::cos(theta), l.pole_elem + rho * std::sin(theta), lat, lon};
}

TEST_F(LambNavTest, AgainstTheTextbookProjectionAndRoundTrips)
{
    struct Case {
        const char* what;
        Lamb lamb;
        std::vector<std::array<double, 2>> earth;  // latitude, longitude
    };
    const Lamb secant{-500, 400, 33.0, 45.0, 20.0, 95.0, 6371.2};
    const Lamb tangent{-300, 600, 40.0, 40.0, 15.0, -10.0, 6378.0};
    const Lamb south{1500, 400, -30.0, -50.0, 25.0, -140.0, 6371.2, -90.0};
    const Case cases[] = {
        // Beside the cut: 179 degrees east and west of the central longitude.
        {"secant", secant, {{40, 95}, {25, 120}, {50, 60}, {10, 0}, {30, -84}, {30, -86}, {70, 150}, {-10, 90}}},
        {"tangent", tangent, {{40, -10}, {20, 30}, {60, -60}, {80, 100}, {35, 169}, {35, 171}}},
        {"south", south, {{-40, -140}, {-20, -100}, {-60, 170}, {-75, 0}, {-35, 41}, {-35, 39}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map_nav_test::load(1, LambNavBlock::lamb_block(c.lamb));
        std::vector<Point> points;
        for (const auto& p : c.earth) points.push_back(textbook(c.lamb, p[0], p[1]));
        map_nav_test::check_points(1, points, 2e-4, 5e-3);
        // Far from the apex a line spans little latitude: the tolerance allows for the
        // single-precision latitude.
        EXPECT_GT(map_nav_test::round_trip(1, map_nav_test::span_of(-2000, 2000, 21),
                                           map_nav_test::span_of(-1600, 2400, 23), 0.02),
                  250);
    }
}

// The apex is the pole on the central longitude; straight across the apex from the
// central longitude lies the gap of the unrolled cone, which no longitude reaches.
TEST_F(LambNavTest, ApexGapAndSubPoint)
{
    struct Case {
        Lamb lamb;
        float apex_lat;
        float spos_lat;
    };
    const Case cases[] = {
        {{-500, 400, 33.0, 45.0, 20.0, 95.0, 6371.2}, 90.0f, 39.0f},
        {{-500, 400, 33.0, 45.0, 20.0, 95.0, 6371.2, 90.0}, 90.0f, 39.0f},
        {{1500, 400, -30.0, -50.0, 25.0, -140.0, 6371.2, -90.0}, -90.0f, -40.0f},
    };
    for (const Case& c : cases) {
        map_nav_test::load(1, LambNavBlock::lamb_block(c.lamb));
        const float h = c.apex_lat > 0 ? 1.0f : -1.0f;
        float lat = 0, lon = 0, z = 0;
        const float apex_line = float(c.lamb.pole_line);
        ASSERT_EQ(ImSlotDispatch::nvsae(1, apex_line, 400.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, c.apex_lat);
        EXPECT_FLOAT_EQ(lon, float(c.lamb.lon0));
        EXPECT_EQ(ImSlotDispatch::nvsae(1, apex_line - 300.0f * h, 400.0f, 0.0f, lat, lon, z), -1);
        EXPECT_EQ(ImSlotDispatch::nvsae(1, apex_line - 300.0f * h, 380.0f, 0.0f, lat, lon, z), -1);
        std::array<float, 2> spos{};
        ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
        EXPECT_NEAR(spos[0], c.spos_lat, 1e-3);
        EXPECT_FLOAT_EQ(spos[1], float(c.lamb.lon0));
    }
}

TEST_F(LambNavTest, RefusedBlocksOptionsAndEarth)
{
    const Lamb good{-500, 400, 33.0, 45.0, 20.0, 95.0, 6371.2};
    map_nav_test::load(1, LambNavBlock::lamb_block(good));
    std::vector<std::vector<std::int32_t>> bad;
    for (const int k : {0, 1, 2, 3, 4}) {
        Lamb l = good;
        if (k == 0) l.spacing_km = 0.0;
        if (k == 1) l.radius_km = 0.0;
        if (k == 2) l.standard_lat1 = 90.0;             // a standard latitude at the pole
        if (k == 3) l.standard_lat1 = l.standard_lat2 = 90.0;
        if (k == 4) l.standard_lat1 = -45.0;            // symmetric: a cylinder
        bad.push_back(LambNavBlock::lamb_block(l));
    }
    map_nav_test::expect_refused(1, bad, LambNavBlock::lamb_block(good), "LAMC");
    const Point p = textbook(good, 42.0, 80.0);
    map_nav_test::check_points(1, {p}, 2e-4, 5e-3);
    map_nav_test::expect_not_offered(1);
    std::array<float, 1> in{40.0f}, out{};
    EXPECT_EQ(ImSlotDispatch::nvopt(1, word("ORAD"), in, out), 1);

    // x, y, z on the fixed ellipsoid (a^2 = 40683830, b^2 = 40410332 km^2).
    const map_nav_test::Ellipsoid fixed{std::sqrt(40683830.0), std::sqrt(1.0 - 40410332.0 / 40683830.0)};
    map_nav_test::check_xyz(1, p.line, p.elem, fixed, 42.0, -80.0, false, 0.02, 5e-3);

    nv1lamb::State empty;
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1lamb::nv1saelamb(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1lamb::nv1easlamb(empty, 1.0f, 1.0f, 0.0f, lat, lon, z), -1);
}

TEST_F(LambNavTest, AreaFromTheWriter)
{
    const Lamb lamb{-500, 400, 33.0, 45.0, 20.0, 95.0, 6371.2};
    area_writer::AreaImage im = area_test::small_area(86, 2, 4, 1, 1);
    im.nav = LambNavBlock::lamb_block(lamb);
    write(86, im);
    map_nav_test::expect_area_point(86, textbook(lamb, 35.0, 100.0), 2e-4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
