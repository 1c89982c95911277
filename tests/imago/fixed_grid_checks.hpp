// Checks shared by the tests of the fixed-grid navigation types, run through a
// navigation slot loaded with the type's block: image to earth and back over a grid of
// points covering the disk and at points a few pixels inside the limb, against the
// test's own geometry (fixed_grid_geometry.hpp), in latitude/longitude and in x, y, z
// output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "fixed_grid_geometry.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace fixed_grid_test {

// Largest errors met (image pixels).
struct Errors {
    double round_trip = 0.0;         // sae then eas, anywhere on the disk
    double independent_inner = 0.0;  // sae's point mapped back by the test, within 60 degrees of arc
    double independent_outer = 0.0;  // the same beyond 60 degrees, out to the limb points
    int on_earth = 0;                // points navigated
};

// The first two outputs of sae off the earth.
inline void expect_off_earth(const View& v, float o1, float o2)
{
    EXPECT_EQ(o1, v.off_earth_1);
    EXPECT_EQ(o2, v.off_earth_2);
}

// sae of each pixel (line, element) in space refused in both output modes, with the
// view's off-earth outputs; a type that writes nothing leaves the third output too. The
// slot is left in latitude/longitude mode.
inline void check_off_earth(std::int32_t slot, const View& v, std::initializer_list<std::array<float, 2>> pixels)
{
    for (const char* mode : {"XYZ ", "LL  "}) {
        const std::array<std::int32_t, 1> code{ImByteOrder::lit(mode)};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, code), 0);
        for (const auto& [line, elem] : pixels) {
            float o1 = kUnwritten, o2 = kUnwritten, o3 = kUnwritten;
            EXPECT_EQ(ImSlotDispatch::nvsae(slot, line, elem, 0.0f, o1, o2, o3), -1) << line << " " << elem;
            expect_off_earth(v, o1, o2);
            if (v.off_earth_1 == kUnwritten) {
                EXPECT_EQ(o3, kUnwritten);
            }
        }
    }
}

// eas in latitude/longitude mode of points about the sub-satellite longitude SUB_WEST
// (degrees west): the far side and points beyond the horizon (81.3 degrees of arc on the
// equator) refused, points just before it seen, latitudes beyond the poles refused.
inline void check_horizon(std::int32_t slot, float sub_west)
{
    struct Point {
        float lat, lon;  // west positive
        std::int32_t rc;
    };
    const float s = sub_west;
    for (const Point p : {Point{0, s + 180, -1}, {0, s - 100, -1}, {40, s + 95, -1}, {0, s - 81.45f, -1},
                          {0, s + 81.45f, -1}, {81.45f, s, -1}, {0, s - 81.1f, 0}, {0, s + 81.1f, 0}, {-80.9f, s, 0},
                          {95, s, -1}, {-91, s, -1}}) {
        float line = 0, elem = 0, d3 = 0;
        EXPECT_EQ(ImSlotDispatch::nveas(slot, p.lat, p.lon, 0.0f, line, elem, d3), p.rc) << p.lat << " " << p.lon;
    }
}

// The test's pixel has its neighbours half a pixel away on the same side of the limb.
inline bool clear_of_limb(const View& v, double line, double elem)
{
    double lat = 0, east = 0;
    const bool here = pixel_to_earth(v, line, elem, lat, east);
    for (const auto& [dl, de] : {std::array<double, 2>{0.5, 0}, {-0.5, 0}, {0, 0.5}, {0, -0.5}})
        if (pixel_to_earth(v, line + dl, elem + de, lat, east) != here) return false;
    return true;
}

// One point through slot SLOT in latitude/longitude mode; adds to ERR.
inline void check_point(std::int32_t slot, const View& v, double line, double elem, bool must_see, Errors& err)
{
    const float fl = static_cast<float>(line), fe = static_cast<float>(elem);
    float lat = kUnwritten, lon = kUnwritten, z = 0;
    const std::int32_t rc = ImSlotDispatch::nvsae(slot, fl, fe, 0.0f, lat, lon, z);
    double tlat = 0, teast = 0;
    const bool sees = pixel_to_earth(v, fl, fe, tlat, teast);
    if (must_see || clear_of_limb(v, fl, fe)) {
        EXPECT_EQ(rc == 0, sees) << "line " << fl << " element " << fe;
    }
    if (rc != 0) {
        expect_off_earth(v, lat, lon);
        return;
    }
    ++err.on_earth;
    float bl = 0, be = 0, d3 = 0;
    ASSERT_EQ(ImSlotDispatch::nveas(slot, lat, lon, 0.0f, bl, be, d3), 0) << "line " << fl << " element " << fe;
    err.round_trip = std::max(err.round_trip, std::hypot(double(bl) - fl, double(be) - fe));
    double il = 0, ie = 0;
    ASSERT_TRUE(earth_to_pixel(v, lat, -lon, il, ie)) << "line " << fl << " element " << fe;
    const double miss = std::hypot(il - fl, ie - fe);
    const bool inner = arc_from_nadir(v, lat, -lon) <= 60.0;
    double& worst = inner ? err.independent_inner : err.independent_outer;
    worst = std::max(worst, miss);
    EXPECT_LE(miss, inner ? 0.05 : 0.1) << "line " << fl << " element " << fe << " lat " << lat << " lon " << lon;
}

// The disk: every STEP pixels from FIRST to LAST in both directions, then the points
// 2, 3 and 5 pixels inside the limb on 48 rays from the centre. Tolerances: 0.05 pixel
// within 60 degrees of arc of the sub-satellite point, 0.1 pixel beyond (the modules
// work in 32-bit reals); round trips 0.1 pixel.
inline Errors check_disk(std::int32_t slot, const View& v, double centre, double first, double last, double step)
{
    Errors err;
    for (double line = first; line <= last; line += step)
        for (double elem = first; elem <= last; elem += step) check_point(slot, v, line, elem, false, err);
    for (int ray = 0; ray < 48; ++ray)
        for (const double inside : {2.0, 3.0, 5.0}) {
            double line = 0, elem = 0;
            inside_limb(v, centre, centre, ray * kPi / 24.0, inside, line, elem);
            check_point(slot, v, line, elem, true, err);
        }
    EXPECT_LE(err.round_trip, 0.1);
    return err;
}

// The same points in x, y, z mode: image to x, y, z and back.
inline double check_disk_xyz(std::int32_t slot, const View& v, double centre, double first, double last, double step)
{
    const std::array<std::int32_t, 1> xyz{ImByteOrder::lit("XYZ ")};
    EXPECT_EQ(ImSlotDispatch::nvini(slot, 2, xyz), 0);
    double worst = 0.0;
    int navigated = 0;
    const auto one = [&](double line, double elem, bool must_see) {
        const float fl = static_cast<float>(line), fe = static_cast<float>(elem);
        float x = kUnwritten, y = kUnwritten, z = 0;
        const std::int32_t rc = ImSlotDispatch::nvsae(slot, fl, fe, 0.0f, x, y, z);
        if (must_see) {
            EXPECT_EQ(rc, 0);
        }
        if (rc != 0) {
            expect_off_earth(v, x, y);
            return;
        }
        ++navigated;
        const double r = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        EXPECT_NEAR(r, 6370.0, 15.0);  // on the earth's surface
        float bl = 0, be = 0, d3 = 0;
        ASSERT_EQ(ImSlotDispatch::nveas(slot, x, y, z, bl, be, d3), 0);
        worst = std::max(worst, std::hypot(double(bl) - fl, double(be) - fe));
    };
    for (double line = first; line <= last; line += step)
        for (double elem = first; elem <= last; elem += step) one(line, elem, false);
    for (int ray = 0; ray < 48; ++ray) {
        double line = 0, elem = 0;
        inside_limb(v, centre, centre, ray * kPi / 24.0, 3.0, line, elem);
        one(line, elem, true);
    }
    EXPECT_GT(navigated, 100);
    EXPECT_LE(worst, 0.1);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    EXPECT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    return worst;
}

}  // namespace fixed_grid_test
