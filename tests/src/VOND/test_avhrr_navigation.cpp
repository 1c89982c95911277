// Scan-line navigation: angle tables, interpolation of anchor fields and of latitude
// and longitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_orbit.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

constexpr float kStep = 0.0009442231f;
constexpr float kStart = -0.9664123f;
constexpr double kU = 5.9604645e-8;  // unit roundoff of single precision

// Scan angles as the reader defines them, in single precision.
float anchor_angle(int k)
{
    return k == 1 ? kStart + 0.022661354f : static_cast<float>(40 * k - 16) * kStep + kStart;
}
// Full-resolution pixel j is sample j - 1 (from 0), GAC pixel j sample 5j - 1, whatever
// the instrument.
float pixel_angle(int dataKind, int j)
{
    const int sample = dataKind == 1 ? 5 * j - 1 : j - 1;
    return static_cast<float>(sample) * kStep + kStart;
}
int pixels(int dataKind) { return dataKind == 1 ? 409 : 2048; }

// The window start of a pixel, from the table of windows.
int window(int dataKind, int i)
{
    if (dataKind == 1) return i <= 20 ? 0 : i >= 390 ? 46 : (i - 5) / 8 - 2;
    return i <= 104 ? 0 : i >= 1946 ? 46 : (i - 25) / 40 - 2;
}

// Five-point Lagrange interpolation in double precision through anchors s+1 to s+5.
double lagrange(double theta, const std::array<float, 51>& y, int s)
{
    double v = 0.0;
    for (int k = 1; k <= 5; ++k) {
        double w = 1.0;
        for (int j = 1; j <= 5; ++j)
            if (j != k) w *= (theta - anchor_angle(s + j)) / (anchor_angle(s + k) - anchor_angle(s + j));
        v += w * y[static_cast<std::size_t>(s + k - 1)];
    }
    return v;
}

// Difference of two longitudes, -180 to 180.
double lon_diff(double a, double b) { return std::remainder(a - b, 360.0); }

// The largest sum of |weights| of any pixel's window: pixel 1 of a LAC line lies 0.6
// anchor spacings before its window, where the sum is about 13.4. A weight takes some
// ten roundings, the sum five more: values of magnitude M come back within
// 13.5 x 16 u x M of the exact interpolant.
double tolerance(double magnitude) { return 13.5 * 16.0 * kU * magnitude; }

struct Kind {
    int dataKind, avhrr;
};
constexpr Kind kKinds[] = {{1, 12}, {1, 16}, {2, 16}};

}  // namespace

TEST(AvhrrNavigation, AngleTablesAndRebuildForAnotherKind)
{
    L1b::ScanAngleTables t;
    for (const auto& [kind, avhrr] : {std::pair{1, 12}, std::pair{1, 12}, std::pair{1, 16}, std::pair{2, 16},
                                      std::pair{1, -1}, std::pair{1, 14}}) {
        SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(avhrr));
        L1b::setupscanangles(kind, avhrr, t);
        EXPECT_TRUE(t.scananglesetup);
        for (int k = 1; k <= 51; ++k) EXPECT_EQ(t.scananglein(k), anchor_angle(k)) << k;
        for (int j = 1; j <= pixels(kind); ++j) ASSERT_EQ(t.scanangle(j), pixel_angle(kind, j)) << j;
        if (kind == 1) {
            for (int j = 410; j <= 2048; ++j) ASSERT_EQ(t.scanangle(j), 0.0f) << j;
            // Pixel 1 lies 4 samples into the scan on every instrument, and pixel
            // 5 + 8(k - 1) exactly on anchor k.
            EXPECT_NEAR(t.scanangle(1), kStart + 4.0 * kStep, 1e-7);
            for (int k = 1; k <= 51; ++k) EXPECT_EQ(t.scanangle(5 + 8 * (k - 1)), t.scananglein(k)) << k;
        } else {
            // Full resolution: pixel 25 + 40(k - 1) lies exactly on anchor k.
            for (int k = 1; k <= 51; ++k) EXPECT_EQ(t.scanangle(25 + 40 * (k - 1)), t.scananglein(k)) << k;
        }
    }
}

TEST(AvhrrNavigation, InterpolationRefusedWithoutTablesOfItsKind)
{
    std::array<float, 51> anchors{};
    std::vector<float> out(2048);
    {
        const L1b::ScanAngleTables none;
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::interpolatedata(anchors, out, 2, none); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: scan angle arrays are not setup", "setupScanAngles"));
    }
    L1b::ScanAngleTables gac;
    L1b::setupscanangles(1, 16, gac);
    {
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::interpolatedata(anchors, out, 2, gac); }).status, 1);
        EXPECT_EQ(cap.lines(),
                  error_lines("  ERROR: scan angle arrays are not setup for data kind 2 (built for 1)", "setupScanAngles"));
    }
    {
        std::vector<float> shortOut(408);
        Capture cap;
        EXPECT_EQ(stop_of([&] { L1b::interpolatedata(anchors, shortOut, 1, gac); }).status, 1);
        EXPECT_EQ(cap.lines(), error_lines("  ERROR: Output array too short 408 elements for 409 pixels", "InterpolateData"));
    }
    // Any other kind leaves the output alone.
    std::vector<float> untouched(2048, 7.0f);
    L1b::interpolatedata(anchors, untouched, 3, gac);
    EXPECT_EQ(untouched, std::vector<float>(2048, 7.0f));
}

TEST(AvhrrNavigation, LacAnchorsComeBackExactlyAfterTheirWrap)
{
    L1b::ScanAngleTables t;
    L1b::setupscanangles(2, 18, t);
    std::array<float, 51> anchors{};
    for (int k = 0; k < 51; ++k) anchors[static_cast<std::size_t>(k)] = 179.9f * std::sin(0.7f * static_cast<float>(k * k));
    anchors[10] = 190.0f;   // wrapped in place to -170
    anchors[11] = -190.0f;  // to 170
    anchors[12] = 180.0f;   // kept
    anchors[13] = -180.0f;  // kept
    auto wrapped = anchors;
    wrapped[10] = -170.0f;
    wrapped[11] = 170.0f;
    std::vector<float> out(2048);
    L1b::interpolatedata(anchors, out, 2, t);
    EXPECT_EQ(anchors, wrapped);
    for (int k = 1; k <= 51; ++k) EXPECT_EQ(out[static_cast<std::size_t>(25 + 40 * (k - 1) - 1)], wrapped[static_cast<std::size_t>(k - 1)]) << k;
}

TEST(AvhrrNavigation, PolynomialsUpToDegreeFourReproduced)
{
    struct Poly {
        const char* name;
        std::array<double, 5> a;  // a0 + a1 t + ... + a4 t^4; within +-180 over the scan
    };
    const Poly polys[] = {{"constant", {42.5, 0, 0, 0, 0}},
                          {"linear", {-10.0, 150.0, 0, 0, 0}},
                          {"quartic", {20.0, 90.0, -40.0, 25.0, 60.0}}};
    for (const auto& kind : kKinds) {
        L1b::ScanAngleTables t;
        L1b::setupscanangles(kind.dataKind, kind.avhrr, t);
        for (const auto& p : polys) {
            SCOPED_TRACE(std::string(p.name) + " kind " + std::to_string(kind.dataKind) + " AVHRR " +
                         std::to_string(kind.avhrr));
            auto poly = [&](double th) {
                return p.a[0] + th * (p.a[1] + th * (p.a[2] + th * (p.a[3] + th * p.a[4])));
            };
            std::array<float, 51> anchors{};
            for (int k = 1; k <= 51; ++k) anchors[static_cast<std::size_t>(k - 1)] = static_cast<float>(poly(anchor_angle(k)));
            std::vector<float> out(static_cast<std::size_t>(pixels(kind.dataKind)));
            L1b::interpolatedata(anchors, out, kind.dataKind, t);
            for (int i = 1; i <= pixels(kind.dataKind); ++i)
                ASSERT_NEAR(out[static_cast<std::size_t>(i - 1)], poly(pixel_angle(kind.dataKind, i)),
                            tolerance(180.0))
                    << "pixel " << i;
        }
    }
}

TEST(AvhrrNavigation, WindowsOfTheAnchorsAroundEachPixel)
{
    // Values no polynomial of degree 4 passes through: every window gives its own value.
    std::array<float, 51> y{};
    for (int k = 0; k < 51; ++k) y[static_cast<std::size_t>(k)] = 100.0f * std::sin(1.3f * static_cast<float>(k));
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.dataKind);
        L1b::ScanAngleTables t;
        L1b::setupscanangles(kind.dataKind, kind.avhrr, t);
        auto anchors = y;
        std::vector<float> out(static_cast<std::size_t>(pixels(kind.dataKind)));
        L1b::interpolatedata(anchors, out, kind.dataKind, t);
        for (int i = 1; i <= pixels(kind.dataKind); ++i) {
            const double expected = lagrange(pixel_angle(kind.dataKind, i), y, window(kind.dataKind, i));
            ASSERT_NEAR(out[static_cast<std::size_t>(i - 1)], expected, tolerance(100.0)) << "pixel " << i;
            const float direct = kind.dataKind == 1 ? L1b::dointerp_gac(i, y, t) : L1b::dointerp_lac(i, y, t);
            ASSERT_EQ(direct, out[static_cast<std::size_t>(i - 1)]) << "pixel " << i;
        }
    }
}

TEST(AvhrrNavigation, UnwrapAcrossTheDateLine)
{
    L1b::ScanAngleTables t;
    L1b::setupscanangles(2, 16, t);
    // One window 175, 178, -179, -176, -173: unwrapped to 175 ... 187, the pixel halfway
    // between anchors 3 and 4 (pixel 125) at 182.5, returned as -177.5.
    std::array<float, 51> y{};
    const float window[] = {175.0f, 178.0f, -179.0f, -176.0f, -173.0f};
    std::copy(std::begin(window), std::end(window), y.begin());
    EXPECT_NEAR(L1b::dointerp(125, y, 0, t), -177.5, tolerance(190.0));

    // Anchors on both sides of the date line in turn: each is unwrapped next to the one
    // before it (179, 180.5, 179.8, 180.1, 179.6), none a full turn away.
    const float zigzag[] = {179.0f, -179.5f, 179.8f, -179.9f, 179.6f};
    std::copy(std::begin(zigzag), std::end(zigzag), y.begin());
    const std::array<float, 51> unwrapped = {179.0f, 180.5f, 179.8f, 180.1f, 179.6f};
    for (const int pixel : {1, 40, 90, 125, 170}) {
        const double expected = lagrange(pixel_angle(2, pixel), unwrapped, 0);
        EXPECT_NEAR(lon_diff(L1b::dointerp(pixel, y, 0, t), expected), 0.0, tolerance(360.0)) << pixel;
    }

    // A whole line stepping 3 degrees per anchor across the date line, both kinds: the
    // interpolant is the line itself, wrapped into -180 .. 180.
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.dataKind);
        L1b::ScanAngleTables tk;
        L1b::setupscanangles(kind.dataKind, kind.avhrr, tk);
        std::array<float, 51> anchors{};
        for (int k = 0; k < 51; ++k) anchors[static_cast<std::size_t>(k)] = static_cast<float>(std::remainder(175.0 + 3.0 * k, 360.0));
        std::vector<float> out(static_cast<std::size_t>(pixels(kind.dataKind)));
        L1b::interpolatedata(anchors, out, kind.dataKind, tk);
        const double a1 = anchor_angle(1), a2 = anchor_angle(2);
        for (int i = 1; i <= pixels(kind.dataKind); ++i) {
            const float v = out[static_cast<std::size_t>(i - 1)];
            ASSERT_GE(v, -180.0f) << i;
            ASSERT_LE(v, 180.0f) << i;
            const double expected = 175.0 + 3.0 * (pixel_angle(kind.dataKind, i) - a1) / (a2 - a1);
            // Unwrapped values reach about 330 in the end windows.
            ASSERT_NEAR(lon_diff(v, expected), 0.0, tolerance(360.0) + 1e-4) << "pixel " << i;
        }
    }
}

TEST(AvhrrNavigation, PositionsAlongAGreatCircle)
{
    // A scan line along a great circle through 30 N 5 E heading west by north, at 0.35
    // radians of arc per radian of scan angle (about 2100 km each side), crossing the
    // prime meridian.
    const double d2r = std::numbers::pi / 180.0;
    const double phi = 30.0 * d2r, lam = 5.0 * d2r, alpha = 20.0 * d2r, g = 0.35;
    const std::array<double, 3> u = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
    const std::array<double, 3> e = {-std::sin(lam), std::cos(lam), 0.0};
    const std::array<double, 3> n = {-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    auto position = [&](double theta, double& lat, double& lon) {
        std::array<double, 3> p{};
        for (int i = 0; i < 3; ++i) {
            const auto s = static_cast<std::size_t>(i);
            const double v = -std::cos(alpha) * e[s] + std::sin(alpha) * n[s];
            p[s] = std::cos(g * theta) * u[s] + std::sin(g * theta) * v;
        }
        lat = std::asin(p[2]) / d2r;
        lon = std::atan2(p[1], p[0]) / d2r;  // -180 .. 180, as a file gives it
    };
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.dataKind);
        L1b::ScanAngleTables t;
        L1b::setupscanangles(kind.dataKind, kind.avhrr, t);
        std::array<float, 51> lat{}, lon{};
        for (int k = 1; k <= 51; ++k) {
            double la = 0, lo = 0;
            position(anchor_angle(k), la, lo);
            lat[static_cast<std::size_t>(k - 1)] = static_cast<float>(la);
            lon[static_cast<std::size_t>(k - 1)] = static_cast<float>(lo);
        }
        const auto np = static_cast<std::size_t>(pixels(kind.dataKind));
        std::vector<float> outLon(np), outLat(np);
        Capture cap;
        L1b::interpolatelonlat(lon, lat, outLon, outLat, kind.dataKind, t);
        EXPECT_EQ(cap.out.str(), "");
        bool west = false, east = false;
        for (std::size_t i = 0; i < np; ++i) {
            double la = 0, lo = 0;
            position(pixel_angle(kind.dataKind, static_cast<int>(i) + 1), la, lo);
            // Single-precision sphere coordinates carry about 1e-5 degrees; the
            // interpolation error of the arc is far below that. 1e-3 degrees (about
            // 100 m) leaves room and still sees a pixel shifted by one sample (~0.02).
            ASSERT_NEAR(outLat[i], la, 1e-3) << "pixel " << i + 1;
            ASSERT_NEAR(lon_diff(outLon[i], lo), 0.0, 1e-3) << "pixel " << i + 1;
            ASSERT_GE(outLon[i], 0.0f);
            ASSERT_LE(outLon[i], 360.0f);
            west = west || outLon[i] > 300.0f;
            east = east || outLon[i] < 60.0f;
        }
        EXPECT_TRUE(west && east) << "the line crosses the prime meridian";
    }
}

TEST(AvhrrNavigation, PolesAndLongitudeRange)
{
    L1b::ScanAngleTables t;
    L1b::setupscanangles(1, 16, t);
    std::array<float, 51> lat{}, lon{};
    std::vector<float> outLon(409), outLat(409);
    {
        // Every anchor at the north pole: x = y = 0 everywhere, longitude 0, one line.
        lat.fill(90.0f);
        for (int k = 0; k < 51; ++k) lon[static_cast<std::size_t>(k)] = static_cast<float>(7 * k - 170);
        Capture cap;
        L1b::interpolatelonlat(lon, lat, outLon, outLat, 1, t);
        EXPECT_EQ(cap.lines(), std::vector<std::string>{" x=y=0"});
        EXPECT_EQ(outLon, std::vector<float>(409, 0.0f));
        EXPECT_EQ(outLat, std::vector<float>(409, 90.0f));
    }
    {
        // The south pole: the single-precision colatitude of -90 leaves x and y a little
        // off 0; latitudes stay within -90 .. -89.9999 and no line is written.
        lat.fill(-90.0f);
        Capture cap;
        L1b::interpolatelonlat(lon, lat, outLon, outLat, 1, t);
        EXPECT_EQ(cap.out.str(), "");
        for (const float v : outLat) {
            ASSERT_GE(v, -90.0f);
            ASSERT_LE(v, -89.9999f);
        }
    }
    {
        // A line at 10 W everywhere comes back at 350 E; 0 stays 0.
        lat.fill(45.0f);
        lon.fill(-10.0f);
        L1b::interpolatelonlat(lon, lat, outLon, outLat, 1, t);
        for (std::size_t i = 0; i < 409; ++i) {
            ASSERT_NEAR(outLon[i], 350.0f, 1e-3) << i;
            ASSERT_NEAR(outLat[i], 45.0f, 1e-3) << i;
        }
        lon.fill(0.0f);
        L1b::interpolatelonlat(lon, lat, outLon, outLat, 1, t);
        for (std::size_t i = 0; i < 409; ++i) ASSERT_NEAR(outLon[i], 0.0f, 1e-4) << i;
    }
    {
        // Latitudes around both poles, every pixel within -90 .. 90.
        for (int k = 0; k < 51; ++k) {
            lat[static_cast<std::size_t>(k)] = k < 25 ? -89.99f + 0.001f * static_cast<float>(k) : 89.9f + 0.002f * static_cast<float>(k - 25);
            lon[static_cast<std::size_t>(k)] = static_cast<float>(14 * k - 180);
        }
        L1b::interpolatelonlat(lon, lat, outLon, outLat, 1, t);
        for (std::size_t i = 0; i < 409; ++i) {
            ASSERT_GE(outLat[i], -90.0f) << i;
            ASSERT_LE(outLat[i], 90.0f) << i;
            ASSERT_GE(outLon[i], 0.0f) << i;
            ASSERT_LE(outLon[i], 360.0f) << i;
        }
    }
}

// ---------------------------------------------------------------------------------
// GAC orbits of the writer read through the driver

namespace {

// One navigated line as the test checks it: what the file says at anchor k, and where
// the writer's swath puts pixel p.
struct GacOrbit {
    const char* name;
    bool pod;
    double insideKm;   // pixels between anchors 1 and 51
    double outsideKm;  // pixels 1 to 4 and 406 to 409, extrapolated from the end windows
};

// The tolerances bound the interpolation of the anchors to the swath, worked out apart
// from the reader in double precision: five-point Lagrange in scan angle of the
// anchors as stored, against the swath itself. It stays within 0.08 km between the
// anchors and 0.75 km on the extrapolated ends for anchors stored to 1e-4 degree; the
// 1/128 degree of the older layout puts up to 0.85 km and 3.5 km into them. A GAC
// pixel half a sample off its place is 0.4 km away at nadir and 2.3 km at the ends of
// the scan, and no such pixel meets its anchor at all.
constexpr GacOrbit kGacOrbits[] = {{"KLM AVHRR-18", false, 0.1, 1.0}, {"POD VOND-14", true, 1.0, 4.0}};

namespace W = l1b_writer;
using GacNavigation = hesk_test::DirTest;

}  // namespace

TEST_F(GacNavigation, PixelsWhereTheirAnchorsAreAndOnTheSwath)
{
    // Twelve lines 505 s apart sample one whole orbit, from 59 S to the northernmost
    // point of the track (81.3 N, where the swath passes within 0.1 degree of the pole)
    // and round to 81.3 S.
    constexpr int kLines = 12;
    constexpr int kStep = 505000;
    for (const GacOrbit& g : kGacOrbits) {
        SCOPED_TRACE(g.name);
        avhrr_orbit::OrbitRead r;
        W::Orbit klm;
        W::PodOrbit pod;
        klm.lines = pod.lines = kLines;
        klm.lineStepMsecs = pod.lineStepMsecs = kStep;
        if (g.pod)
            avhrr_orbit::read_pod(r, dir_slash(), pod);
        else
            avhrr_orbit::read_orbit(r, dir_slash(), klm);
        ASSERT_EQ(r.outcome.status, -999) << r.log;
        const L1b::AvhrrScanData& d = r.store;
        ASSERT_EQ(d.arraySize, kLines);
        ASSERT_EQ(d.nelem, 409);
        double highest = 0.0;
        for (int L = 1; L <= kLines; ++L) {
            SCOPED_TRACE("line " + std::to_string(L));
            ASSERT_EQ(d.badNavigation(L), L1b::kFalse);
            for (int k = 1; k <= 51; ++k) {
                const int p = 5 + 8 * (k - 1);
                float solZA = 0.0f;
                double lat = 0.0, lon = 0.0;
                if (g.pod) {
                    const W::PodAnchor a = W::pod_anchor(pod, L, k);
                    solZA = static_cast<float>(a.solZA) * 0.5f + static_cast<float>(a.decimal) * 0.1f;
                    lat = a.lat / 128.0;
                    lon = a.lon / 128.0;
                } else {
                    const W::Anchor a = W::anchor(klm, L, k);
                    solZA = static_cast<float>(a.solZA) * 0.01f;
                    lat = a.lat * 1e-4;
                    lon = a.lon * 1e-4;
                    // The other angle fields move with the positions.
                    EXPECT_EQ(d.satZA(p, L), static_cast<float>(a.satZA) * 0.01f) << "anchor " << k;
                    EXPECT_EQ(d.relAz(p, L), static_cast<float>(a.relAz) * 0.01f) << "anchor " << k;
                }
                EXPECT_EQ(d.solZA(p, L), solZA) << "anchor " << k;
                // Longitude as an arc along the parallel: next to the pole a single-precision
                // point on the unit sphere holds its longitude less closely.
                EXPECT_NEAR(d.Lat(p, L), lat, 1e-4) << "anchor " << k;
                EXPECT_NEAR(lon_diff(d.Lon(p, L), lon) * std::cos(lat * std::numbers::pi / 180.0), 0.0, 1e-4)
                    << "anchor " << k;
            }
            for (int p = 1; p <= 409; ++p) {
                const W::Position w = g.pod ? W::pod_swath(pod, L, p) : W::swath(klm, L, p);
                const double km = avhrr_orbit::km_apart(d.Lat(p, L), d.Lon(p, L), w.lat, w.lon);
                ASSERT_LT(km, p >= 5 && p <= 405 ? g.insideKm : g.outsideKm) << "pixel " << p;
                highest = std::max(highest, std::fabs(w.lat));
            }
        }
        EXPECT_GT(highest, 89.0);
    }
}

}  // namespace HESK_TEST_FILE
