// The satellite zenith of a forecast grid point from the nearest image pixel.
//
// The images have analytic coordinates: pixel (e, l) lies s degrees times its index
// offsets from a first point, along an element direction turned by theta from east and
// a line direction at right angles to it (southwards for theta 0). The satellite zenith
// of pixel (e, l) is e + 1000 l (steps may grow with the index, so that the window's
// steps do not hold far from it), so the zenith returned names the pixel found, which must
// be the nearest one by great-circle distance over the whole image.
#include <gtest/gtest.h>

#include <cmath>

#include "HeskMod_ProcessImagery/HeskGetNearestSatZA.hpp"

namespace HESK_TEST_FILE {

using namespace HeskGetNearestSatZA;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Scene {
    double lat0 = 5.0, lon0 = 100.0, step = 0.1, theta = 0.0;  // degrees
    double stretch = 0.0;  // steps grow by this fraction per index, as towards an image's edge
    double u(double i) const { return (i - 1) + stretch * (i - 1) * (i - 1); }
    double lat(double e, double l) const
    {
        const double t = theta * kPi / 180.0;
        return lat0 + step * (u(e) * std::sin(t) - u(l) * std::cos(t));
    }
    double lon(double e, double l) const
    {
        const double t = theta * kPi / 180.0;
        return lon0 + step * (u(e) * std::cos(t) + u(l) * std::sin(t));
    }
};

HeskGlobals::ImageData image(const Scene& s, int ne, int nl)
{
    HeskGlobals::ImageData img;
    img.Npts = {nl, ne};
    img.Lat.allocate(ne, nl);
    img.Lon.allocate(ne, nl);
    img.SatZA.allocate(ne, nl);
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) {
            img.Lat(e, l) = static_cast<float>(s.lat(e, l));
            img.Lon(e, l) = static_cast<float>(s.lon(e, l));
            img.SatZA(e, l) = static_cast<float>(e + 1000 * l);
        }
    return img;
}

double distance(double lat1, double lon1, double lat2, double lon2)
{
    const double d = kPi / 180.0;
    const double c = std::sin(lat1 * d) * std::sin(lat2 * d) + std::cos(lat1 * d) * std::cos(lat2 * d) * std::cos((lon1 - lon2) * d);
    return std::acos(std::fmin(1.0, c));
}

// The zenith of the nearest pixel by an exhaustive search.
float brute_force(const HeskGlobals::ImageData& img, double lat, double lon)
{
    double best = 1e9;
    float z = 0.0f;
    for (int l = 1; l <= img.Npts.line; ++l)
        for (int e = 1; e <= img.Npts.elem; ++e) {
            const double d = distance(lat, lon, img.Lat(e, l), img.Lon(e, l));
            if (d < best) {
                best = d;
                z = img.SatZA(e, l);
            }
        }
    return z;
}

// The nearest zenith of a target for a pixel at (e, l) of the image.
float nearest(const HeskGlobals::ImageData& img, int e, int l, double lat, double lon)
{
    HeskGlobals::ForecastModelData fcm;
    fcm.Lat.allocate(1, 1);
    fcm.Lon.allocate(1, 1);
    fcm.Lat(1, 1) = static_cast<float>(lat);
    fcm.Lon(1, 1) = static_cast<float>(lon);
    HeskPixel::PixelData p;
    p.Pos = {l, e};
    float z = -1.0f;
    get_nearest_sat_za(fcm, img, p, 1, 1, z);
    return z;
}

TEST(NearestSatZA, FoundPixelIsTheNearest)
{
    const int ne = 60, nl = 45;
    for (const double theta : {0.0, 20.0, -25.0, 10.0}) {
        Scene s;
        s.theta = theta;
        s.stretch = theta == 10.0 ? 0.004 : 0.0;
        const auto img = image(s, ne, nl);
        // Targets a fraction of a step off a pixel, from pixels anywhere in the image
        // (the window at the first, a middle and the last lines and elements).
        const int targets[][2] = {{1, 1}, {30, 20}, {60, 45}, {7, 40}, {55, 3}, {33, 33}};
        const int pixels[][2] = {{1, 1}, {20, 30}, {60, 45}, {55, 40}, {5, 44}};
        for (const auto& t : targets)
            for (const auto& px : pixels) {
                const double lat = s.lat(t[0] + 0.15, t[1] - 0.1), lon = s.lon(t[0] + 0.15, t[1] - 0.1);
                EXPECT_EQ(nearest(img, px[0], px[1], lat, lon), brute_force(img, lat, lon))
                    << "theta " << theta << " target " << t[0] << "," << t[1] << " from " << px[0] << "," << px[1];
            }
        // A target beyond the image ends on its border.
        const double lat = s.lat(75.0, 50.0), lon = s.lon(75.0, 50.0);
        EXPECT_EQ(nearest(img, 10, 10, lat, lon), static_cast<float>(60 + 1000 * 45)) << theta;
    }
}

TEST(NearestSatZA, SmallImages)
{
    Scene s;
    // Fewer than 11 lines and elements: the window is the whole image.
    const auto small = image(s, 7, 4);
    const double lat = s.lat(6.2, 3.1), lon = s.lon(6.2, 3.1);
    EXPECT_EQ(nearest(small, 2, 2, lat, lon), static_cast<float>(6 + 1000 * 3));
    // One line: the pixel's own zenith, without a search.
    const auto line = image(s, 30, 1);
    EXPECT_EQ(nearest(line, 4, 1, s.lat(20.0, 1.0), s.lon(20.0, 1.0)), static_cast<float>(4 + 1000));
    // One element: no element step; the pixel's own zenith.
    const auto column = image(s, 1, 30);
    EXPECT_EQ(nearest(column, 1, 5, s.lat(1.0, 20.0), s.lon(1.0, 20.0)), static_cast<float>(1 + 5000));
}

TEST(NearestSatZA, MissingNavigationGivesThePixelsOwnZenith)
{
    Scene s;
    auto img = image(s, 30, 30);
    const double lat = s.lat(20.0, 20.0), lon = s.lon(20.0, 20.0);
    EXPECT_EQ(nearest(img, 3, 4, -999.0, lon), static_cast<float>(3 + 4000));  // target
    img.Lat(13, 4) = -999.0f;                                                    // corner B of the window
    EXPECT_EQ(nearest(img, 3, 4, lat, lon), static_cast<float>(3 + 4000));
    img = image(s, 30, 30);
    img.SatZA(20, 20) = -999.0f;  // the pixel found has no zenith
    EXPECT_EQ(nearest(img, 3, 4, lat, lon), static_cast<float>(3 + 4000));
}

TEST(NearestSatZA, ElementDirectionAzimuth)
{
    // Corner B half a degree from A at bearing -30 and +30 degrees.
    for (double bearing : {-30.0, 30.0}) {
        Window w;
        w.lat_a = 0.0;
        w.lon_a = 0.0;
        w.lat_b = 0.5 * std::sin(bearing * kPi / 180.0);
        w.lon_b = 0.5 * std::cos(bearing * kPi / 180.0);
        EXPECT_NEAR(element_azimuth(w), bearing < 0 ? 210.0 : 30.0, 1e-3);
    }
}

TEST(NearestSatZA, Rotations)
{
    const Vec3 v{1.0, 2.0, 3.0};
    Vec3 o;
    z_rotate(v, 90.0, o);
    EXPECT_NEAR(o[0], 2.0, 1e-12);
    EXPECT_NEAR(o[1], -1.0, 1e-12);
    EXPECT_NEAR(o[2], 3.0, 1e-12);
    y_rotate(v, 90.0, o);
    EXPECT_NEAR(o[0], 3.0, 1e-12);
    EXPECT_NEAR(o[1], 2.0, 1e-12);
    EXPECT_NEAR(o[2], -1.0, 1e-12);
    x_rotate(v, 90.0, o);
    EXPECT_NEAR(o[0], 1.0, 1e-12);
    EXPECT_NEAR(o[1], -3.0, 1e-12);
    EXPECT_NEAR(o[2], 2.0, 1e-12);
}

}  // namespace

}  // namespace HESK_TEST_FILE
