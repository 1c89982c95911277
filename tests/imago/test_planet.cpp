// The planet model: names, geodetic to spherical and back over a latitude-height grid,
// the geocentric latitude of 45 degrees, Cartesian points against the standard
// ellipsoid formula, every conversion between point types and back, the vernal
// equinox, down vectors, horizon angles and lines of sight.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "imago/ImPlanet.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImPlanet;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378.137, kB = 6356.752314;

class Planet : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(M0PLinit(planets, 1, "earth"), 0); }
    void TearDown() override { ImPointVector::M0NDdel(&planets); }
    HandleTable* planets = nullptr;
};

TEST_F(Planet, NamesAndSizes)
{
    EXPECT_EQ(M0PLinit(planets, 2, "EARTH"), 0);
    EXPECT_EQ(M0PLinit(planets, 3, "Spherical_Earth"), 0);
    EXPECT_EQ(M0PLinit(planets, 4, "Test"), 0);
    EXPECT_EQ(M0PLinit(planets, 5, "earth "), -3);
    EXPECT_EQ(M0PLinit(planets, 5, "mars"), -3);
    double a = 0, b = 0, e = 0, f = 0;
    EXPECT_NEAR(M0PLsize(planets, 2, a, b, e, f), std::sqrt(1.0 - (kB / kA) * (kB / kA)), 1e-15);
    EXPECT_EQ(a, kA);
    EXPECT_EQ(b, kB);
    EXPECT_DOUBLE_EQ(f, (kA - kB) / kA);
    M0PLsize(planets, 3, a, b, e, f);
    EXPECT_EQ(a, 6371.0);
    EXPECT_EQ(e, 0.0);
    M0PLsize(planets, 4, a, b, e, f);
    EXPECT_EQ(b, 3000.0);
    EXPECT_DOUBLE_EQ(e, std::sqrt(0.75));
    // A handle set up again takes the new planet.
    ASSERT_EQ(M0PLinit(planets, 4, "earth"), 0);
    M0PLsize(planets, 4, a, b, e, f);
    EXPECT_EQ(a, kA);
}

TEST_F(Planet, GeodeticToSphericalAndBackOverALatitudeHeightGrid)
{
    const double tol = 0.1 / kB;
    const double e2 = 1.0 - (kB / kA) * (kB / kA);
    for (double lat = -90.0; lat <= 90.0; lat += 7.5)
        for (double h : {0.0, 0.5, 10.0, 833.0, 35786.0}) {
            const double llh[3] = {0.3, lat * kDeg, h};
            double adr[3] = {};
            M0PLllh_adr(planets, 1, llh, adr);
            // The standard ellipsoid formula, independently.
            const double phi = lat * kDeg;
            const double n = kA / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
            const double rho = (n + h) * std::cos(phi), z = (n * (1.0 - e2) + h) * std::sin(phi);
            EXPECT_NEAR(adr[2], std::hypot(rho, z), 1e-6) << lat << " " << h;
            EXPECT_NEAR(adr[1], std::atan2(z, rho), 1e-12) << lat << " " << h;
            EXPECT_EQ(adr[0], 0.3);
            double back[3] = {};
            M0PLadr_llh(planets, 1, adr, back);
            EXPECT_NEAR(back[1], phi, tol) << lat << " " << h;
            EXPECT_NEAR(back[2], h, 0.1) << lat << " " << h;
            EXPECT_EQ(back[0], 0.3);
        }
    const double pole[3] = {0.0, kPi / 2, 0.0};
    double adr[3] = {};
    M0PLllh_adr(planets, 1, pole, adr);
    EXPECT_NEAR(adr[2], kB, 1e-9);
    const double fortyfive[3] = {0.0, 45.0 * kDeg, 0.0};
    M0PLllh_adr(planets, 1, fortyfive, adr);
    EXPECT_NEAR(adr[1] / kDeg, 44.8076, 5e-5);
}

TEST_F(Planet, VernalEquinox)
{
    // Astronomical Julian date 2442348.0 is noon of day 2442348: -0.598514 revolutions.
    EXPECT_NEAR(M0PLverneq(planets, 1, DateStamp{2442348, 43200.0}), 2.0 * kPi * 0.401486, 1e-9);
    // One sidereal day of 1/1.002737909 solar days later the angle is back.
    const double l0 = M0PLverneq(planets, 1, DateStamp{2451545, 0.0});
    const double l1 = M0PLverneq(planets, 1, DateStamp{2451545, 86400.0 / 1.002737909});
    EXPECT_NEAR(l1, l0, 1e-8);
    // A quarter of a sidereal day later it is a quarter turn less (the earth turns east).
    const double lq = M0PLverneq(planets, 1, DateStamp{2451545, 0.25 * 86400.0 / 1.002737909});
    EXPECT_NEAR(std::remainder(lq - l0 + kPi / 2, 2 * kPi), 0.0, 1e-8);
    for (int k = 0; k < 50; ++k) {
        const double v = M0PLverneq(planets, 1, DateStamp{2451545 + 37 * k, 1234.5 * k});
        EXPECT_GT(v, -kPi);
        EXPECT_LE(v, kPi);
    }
}

TEST_F(Planet, EveryConversionAndBack)
{
    const DateStamp when{2451545, 30000.0};
    const double lv = M0PLverneq(planets, 1, when);
    const Point geo{0, -1.2, 0.7, 850.0};
    // Cartesian against the ellipsoid formula; celestial by the equinox angle.
    const Point ct = M0PLpt_convert(planets, 1, when, 1, geo);
    const double e2 = 1.0 - (kB / kA) * (kB / kA);
    const double n = kA / std::sqrt(1.0 - e2 * std::sin(0.7) * std::sin(0.7));
    EXPECT_NEAR(ct.x, (n + 850.0) * std::cos(0.7) * std::cos(-1.2), 1e-6);
    EXPECT_NEAR(ct.z, (n * (1.0 - e2) + 850.0) * std::sin(0.7), 1e-6);
    const Point cs = M0PLpt_convert(planets, 1, when, 3, geo);
    EXPECT_NEAR(std::remainder(cs.x - (-1.2 - lv), 2 * kPi), 0.0, 1e-12);
    const Point cc = M0PLpt_convert(planets, 1, when, 4, geo);
    EXPECT_NEAR(cc.x, std::hypot(ct.x, ct.y) * std::cos(-1.2 - lv), 1e-6);
    EXPECT_NEAR(cc.z, ct.z, 1e-6);

    const Point start[5] = {geo, ct, M0PLpt_convert(planets, 1, when, 2, geo), cs, cc};
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to) {
            const Point there = M0PLpt_convert(planets, 1, when, to, start[from]);
            EXPECT_EQ(there.type, to);
            // Agrees with the same point reached from the geodetic one (to within the
            // iteration's tolerance where the way leads through geodetic coordinates).
            const Point direct = start[to];
            const bool angle = to == 0 || to == 2 || to == 3;
            const bool iterated = to == 0;
            const double dx = angle ? std::remainder(there.x - direct.x, 2 * kPi) : there.x - direct.x;
            EXPECT_NEAR(dx, 0.0, angle ? 1e-12 : 1e-6) << from << "->" << to;
            EXPECT_NEAR(there.y, direct.y, iterated ? 0.1 / kB : 1e-9) << from << "->" << to;
            EXPECT_NEAR(there.z, direct.z, iterated ? 0.1 : 1e-6) << from << "->" << to;
            if (to == 0 || to == 2 || to == 3) {
                EXPECT_GT(there.x, -kPi);
                EXPECT_LE(there.x, kPi);
            }
        }
    double x = 0, y = 0, z = 0;
    M0PLpt_extract(planets, 1, when, 1, geo, x, y, z);
    EXPECT_EQ(x, ct.x);
    EXPECT_EQ(z, ct.z);

    // Vectors turn with the frame.
    const Vector v{1, 1.0, 0.0, 2.0};
    const Vector vc = M0PLvc_convert(planets, 1, when, 4, v);
    EXPECT_EQ(vc.type, 4);
    EXPECT_NEAR(vc.x, std::cos(-lv), 1e-15);
    EXPECT_NEAR(vc.y, std::sin(-lv), 1e-15);
    const Vector back = M0PLvc_convert(planets, 1, when, 1, vc);
    EXPECT_NEAR(back.x, 1.0, 1e-15);
    EXPECT_NEAR(back.y, 0.0, 1e-15);
    EXPECT_EQ(back.z, 2.0);
}

TEST_F(Planet, DownVectorIsTheEllipsoidNormal)
{
    const DateStamp when{2451545, 0.0};
    const Point geo{0, 0.4, -0.9, 12.0};
    const Vector want{1, -std::cos(-0.9) * std::cos(0.4), -std::cos(-0.9) * std::sin(0.4), -std::sin(-0.9)};
    for (int type = 0; type < 3; ++type) {
        const Vector d = M0PLdown(planets, 1, M0PLpt_convert(planets, 1, when, type, geo));
        EXPECT_EQ(d.type, 1);
        // Through the iterated geodetic latitude: within its tolerance.
        EXPECT_NEAR(d.x, want.x, 0.1 / kB) << type;
        EXPECT_NEAR(d.y, want.y, 0.1 / kB) << type;
        EXPECT_NEAR(d.z, want.z, 0.1 / kB) << type;
    }
    // A celestial point: the right ascension stands in for the longitude.
    const Point cel = M0PLpt_convert(planets, 1, when, 4, geo);
    const Vector d = M0PLdown(planets, 1, cel);
    EXPECT_EQ(d.type, 4);
    const double ra = std::atan2(cel.y, cel.x);
    EXPECT_NEAR(d.x, -std::cos(-0.9) * std::cos(ra), 0.1 / kB);
    EXPECT_NEAR(d.z, want.z, 0.1 / kB);
}

TEST_F(Planet, HorizonAngles)
{
    const Point above{0, 0.0, 0.0, 833.0};
    EXPECT_NEAR(M0PLhorizon(planets, 1, above), 1.57079632679487 - std::acos(kA / (kA + 833.0)), 1e-12);
    EXPECT_NEAR(M0PLhorizon(planets, 1, above), 1.0854, 5e-5);
    EXPECT_EQ(M0PLhorizon(planets, 1, Point{0, 0.0, 0.0, -1.0}), 1.57079632679487);
    // The same point given as Cartesian.
    EXPECT_NEAR(M0PLhorizon(planets, 1, Point{1, kA + 833.0, 0.0, 0.0}), 1.0854, 5e-5);
}

TEST_F(Planet, LinesOfSight)
{
    Point hit{};
    EXPECT_EQ(M0PLintersect(planets, 1, hit, 0.0, Point{1, 7000, 0, 0}, Vector{1, 0, 1, 0}), 0);  // misses
    ASSERT_EQ(M0PLintersect(planets, 1, hit, 0.0, Point{1, 7000, 0, 0}, Vector{1, -1, 0, 0}), 1);
    EXPECT_NEAR(hit.x, kA, 1e-9);
    EXPECT_EQ(hit.type, 1);
    EXPECT_EQ(M0PLintersect(planets, 1, hit, 0.0, Point{1, 7000, 0, 0}, Vector{1, 1, 0, 0}), 0);  // behind
    EXPECT_EQ(M0PLintersect(planets, 1, hit, 0.0, Point{1, 6000, 0, 0}, Vector{1, 1, 0, 0}), 0);  // inside
    EXPECT_EQ(M0PLintersect(planets, 1, hit, 0.0, Point{1, 7000, 0, 0}, Vector{1, 0, 0, 0}), 0);  // no ray
    // Down the axis onto the raised pole, and a slanted ray onto the ellipsoid.
    ASSERT_EQ(M0PLintersect(planets, 1, hit, 10.0, Point{4, 0, 0, 9000}, Vector{4, 0, 0, -3}), 1);
    EXPECT_NEAR(hit.z, kB + 10.0, 1e-9);
    ASSERT_EQ(M0PLintersect(planets, 1, hit, 0.0, Point{1, 8000, 0, 3000}, Vector{1, -1, 0.2, -0.5}), 1);
    EXPECT_NEAR((hit.x * hit.x + hit.y * hit.y) / (kA * kA) + hit.z * hit.z / (kB * kB), 1.0, 1e-12);
}

}  // namespace

}  // namespace HESK_TEST_FILE
