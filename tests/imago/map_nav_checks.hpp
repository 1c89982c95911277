// Checks shared by the tests of the map navigation types, through a navigation slot:
// points of a projection computed by the test (image to earth and back), round trips over
// a grid of pixels, and x, y, z output against an ellipsoid computed here, independent of
// the runtime's own conversions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"

namespace map_nav_test {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDeg = kPi / 180.0;

// An angle in degrees brought into (-180, 180].
inline double wrap180(double a)
{
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

// Loads BLOCK into SLOT with latitude/longitude output, as nvset does.
inline void load(std::int32_t slot, const std::vector<std::int32_t>& block)
{
    ASSERT_EQ(ImSlotDispatch::nvprep(slot, block), 0);
    const std::array<std::int32_t, 1> ll{area_test::word("LL  ")};
    ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
}

// A point of a projection: image line and element, latitude and longitude.
struct Point {
    double line, elem, lat, lon;
};

// Image to earth of every point in SLOT against its latitude and longitude (within DEG
// degrees; longitudes compared modulo 360), and earth to image of its latitude and
// longitude back to its line and element (within PIX pixels).
inline void check_points(std::int32_t slot, const std::vector<Point>& points, double deg, double pix)
{
    for (const Point& p : points) {
        SCOPED_TRACE(testing::Message() << "line " << p.line << " element " << p.elem << " lat " << p.lat << " lon "
                                        << p.lon);
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(ImSlotDispatch::nvsae(slot, float(p.line), float(p.elem), 0.0f, lat, lon, z), 0);
        EXPECT_NEAR(lat, p.lat, deg);
        EXPECT_NEAR(wrap180(lon - p.lon), 0.0, deg);
        float line = 0, elem = 0, d = 0;
        ASSERT_EQ(ImSlotDispatch::nveas(slot, float(p.lat), float(p.lon), 0.0f, line, elem, d), 0);
        EXPECT_NEAR(line, p.line, pix);
        EXPECT_NEAR(elem, p.elem, pix);
    }
}

// Image to earth and back over the pixels (line, element) of the lists, in SLOT: each
// pixel the type navigates comes back within PIX pixels. The number of pixels navigated.
inline int round_trip(std::int32_t slot, const std::vector<double>& lines, const std::vector<double>& elems,
                      double pix)
{
    int navigated = 0;
    for (const double l : lines)
        for (const double e : elems) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nvsae(slot, float(l), float(e), 0.0f, lat, lon, z) != 0) continue;
            ++navigated;
            float line = 0, elem = 0, d = 0;
            EXPECT_EQ(ImSlotDispatch::nveas(slot, lat, lon, 0.0f, line, elem, d), 0) << l << " " << e;
            EXPECT_NEAR(line, l, pix) << l << " " << e << " lat " << lat << " lon " << lon;
            EXPECT_NEAR(elem, e, pix) << l << " " << e << " lat " << lat << " lon " << lon;
        }
    return navigated;
}

// Evenly spaced values from FIRST to LAST, N of them.
inline std::vector<double> span_of(double first, double last, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(first + (last - first) * i / (n - 1));
    return v;
}

// An ellipsoid: equatorial radius (km) and eccentricity.
struct Ellipsoid {
    double a = 6378.137;
    double e = 0.0818191908;
};

// Earth-centred x, y, z (km) of a latitude (geodetic, or geocentric) and an EAST longitude
// on the ellipsoid.
inline std::array<double, 3> ellipsoid_xyz(const Ellipsoid& el, double lat, double east, bool geocentric = false)
{
    const double phi = lat * kDeg, lam = east * kDeg;
    if (geocentric) {
        const double b = el.a * std::sqrt(1.0 - el.e * el.e);
        const double r = el.a * b / std::hypot(b * std::cos(phi), el.a * std::sin(phi));
        return {r * std::cos(phi) * std::cos(lam), r * std::cos(phi) * std::sin(lam), r * std::sin(phi)};
    }
    const double n = el.a / std::sqrt(1.0 - el.e * el.e * std::sin(phi) * std::sin(phi));
    return {n * std::cos(phi) * std::cos(lam), n * std::cos(phi) * std::sin(lam), n * (1.0 - el.e * el.e) * std::sin(phi)};
}

// Distance (km) from the centre of the ellipsoid to its surface at a geocentric latitude.
inline double centre_distance(const Ellipsoid& el, double lat)
{
    const double b = el.a * std::sqrt(1.0 - el.e * el.e);
    return el.a * b / std::hypot(b * std::cos(lat * kDeg), el.a * std::sin(lat * kDeg));
}

// SLOT in x, y, z mode: image to earth of (LINE, ELEM) is the point of (LAT, EAST) on the
// ellipsoid within KM, and earth to image of that x, y, z gives the pixel back within PIX;
// the slot is left in latitude/longitude mode.
inline void check_xyz(std::int32_t slot, double line, double elem, const Ellipsoid& el, double lat, double east,
                      bool geocentric, double km, double pix)
{
    SCOPED_TRACE(testing::Message() << "x, y, z of line " << line << " element " << elem);
    const std::array<std::int32_t, 1> xyz{area_test::word("XYZ ")};
    const std::array<std::int32_t, 1> ll{area_test::word("LL  ")};
    ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, xyz), 0);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(ImSlotDispatch::nvsae(slot, float(line), float(elem), 0.0f, x, y, z), 0);
    const std::array<double, 3> want = ellipsoid_xyz(el, lat, east, geocentric);
    EXPECT_NEAR(x, want[0], km);
    EXPECT_NEAR(y, want[1], km);
    EXPECT_NEAR(z, want[2], km);
    float l = 0, e = 0, d = 0;
    ASSERT_EQ(ImSlotDispatch::nveas(slot, x, y, z, l, e, d), 0);
    EXPECT_NEAR(l, line, pix);
    EXPECT_NEAR(e, elem, pix);
    ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
}

// SLOT refuses (-1) each of BAD, and a block GOOD of its type under the name OTHER or one
// word short.
inline void expect_refused(std::int32_t slot, std::vector<std::vector<std::int32_t>> bad,
                           const std::vector<std::int32_t>& good, const char* other)
{
    bad.push_back(good);
    bad.back()[0] = area_test::word(other);
    bad.push_back(std::vector<std::int32_t>(good.begin(), good.end() - 1));
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(ImSlotDispatch::nvini(slot, 1, bad[i]), -1) << "block " << i;
}

// nvset of AREA (whose navigation block the caller wrote) sets slot 1 up: image to earth
// of the point's pixel gives its latitude and longitude within DEG.
inline void expect_area_point(std::int32_t area, const Point& p, double deg)
{
    ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
    float lat = 0, lon = 0, z = 0;
    ASSERT_EQ(ImSlotDispatch::nv1sae(float(p.line), float(p.elem), 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(lat, p.lat, deg);
    EXPECT_NEAR(wrap180(lon - p.lon), 0.0, deg);
}

// The options a map type does not offer answer 1 ("HGT ", "ANG " and a code no type has).
inline void expect_not_offered(std::int32_t slot)
{
    std::array<float, 4> in{24180, 3, 0, 0};
    std::array<float, 3> out{};
    for (const char* code : {"HGT ", "ANG ", "ZZZZ", "SPO "})
        EXPECT_EQ(ImSlotDispatch::nvopt(slot, area_test::word(code), in, out), 1) << code;
}

}  // namespace map_nav_test
