// GVAR navigation: round trips over the disk in both output modes, off-earth and hidden
// points, the geometry of a plain orbit checked against the test's own line-of-sight
// intersection, the block's scaled words and BCD epoch, the refused blocks, the options,
// three slots at once and nvset on an area written by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/GvarNavBlock.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/nv1gvar.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::GvarNav;
using ImByteOrder::lit;

constexpr double kPi = 3.141592653589793;
constexpr double kRad = kPi / 180.0;

// Earth and orbit (km) and the imager's and sounder's angles, as the instruments define
// them (32-bit values).
constexpr double kA = 6378.137;
constexpr double kB = 6356.7533;
constexpr double kOrbit = 42164.365;

struct Optics {
    double nadir_elevation, nadir_scan, per_line, per_pixel, line_offset;
    int fine;  // image coordinates per instrument coordinate
};
const Optics kImagerOptics{0.220896f, 0.24544f, 28e-6f, 16e-6f, 4.5, 1};
const Optics kSounderOptics{0.22089375f, 0.2454375f, 280e-6f, 280e-6f, 2.5, 10};

struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A satellite on the equator over east longitude lon0 (radians) with its instrument
// looking at the earth's centre: elevation tilts the line of sight north, scan east.
struct PlainGeometry {
    double lon0;
    Optics optics;

    V3 out() const { return {std::cos(lon0), std::sin(lon0), 0.0}; }
    V3 east() const { return {-std::sin(lon0), std::cos(lon0), 0.0}; }
    V3 north() const { return {0.0, 0.0, 1.0}; }
    V3 satellite() const { return kOrbit * out(); }

    void angles(double line, double elem, double& elevation, double& scan) const
    {
        const double l = (line + optics.fine - 1) / optics.fine;
        const double p = (elem + optics.fine - 1) / optics.fine;
        elevation = optics.nadir_elevation - (l - optics.line_offset) * optics.per_line;
        scan = (p - 1.0) * optics.per_pixel - optics.nadir_scan;
    }
    // The earth point seen at (line, elem): false when the line of sight misses.
    bool intersect(double line, double elem, double& lat, double& lon) const
    {
        double e = 0, s = 0;
        angles(line, elem, e, s);
        const V3 d = std::cos(e) * std::cos(s) * (-1.0 * out()) + std::sin(s) * east() +
                     std::sin(e) * std::cos(s) * north();
        const V3 p = satellite();
        // (p + t d) on x^2/a^2 + y^2/a^2 + z^2/b^2 = 1.
        const double qa = (d.x * d.x + d.y * d.y) / (kA * kA) + d.z * d.z / (kB * kB);
        const double qb = 2.0 * ((p.x * d.x + p.y * d.y) / (kA * kA) + p.z * d.z / (kB * kB));
        const double qc = (p.x * p.x + p.y * p.y) / (kA * kA) + p.z * p.z / (kB * kB) - 1.0;
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc < 0.0) return false;
        const double t = (-qb - std::sqrt(disc)) / (2.0 * qa);
        const V3 q = p + t * d;
        lat = std::atan2(kA * kA * q.z, kB * kB * std::hypot(q.x, q.y)) / kRad;
        lon = std::atan2(q.y, q.x) / kRad;
        return true;
    }
    // Image coordinates of a geodetic latitude and east longitude (degrees).
    void image_of(double lat, double lon, double& line, double& elem) const
    {
        const double phi = lat * kRad, lam = lon * kRad;
        const double n = kA * kA / std::sqrt(kA * kA * std::cos(phi) * std::cos(phi) +
                                             kB * kB * std::sin(phi) * std::sin(phi));
        const V3 q{n * std::cos(phi) * std::cos(lam), n * std::cos(phi) * std::sin(lam),
                   n * (kB * kB) / (kA * kA) * std::sin(phi)};
        const V3 v = q - satellite();
        const double range = std::sqrt(dot(v, v));
        const double scan = std::asin(dot(v, east()) / range);
        const double elevation = std::atan2(dot(v, north()), -dot(v, out()));
        const double l = (optics.nadir_elevation - elevation) / optics.per_line + optics.line_offset;
        const double p = (scan + optics.nadir_scan) / optics.per_pixel + 1.0;
        line = optics.fine * l - (optics.fine - 1);
        elem = optics.fine * p - (optics.fine - 1);
    }
    // Arc (degrees) from the sub-satellite point.
    double arc(double lat, double lon) const
    {
        return std::acos(std::cos(lat * kRad) * std::cos(lon * kRad - lon0)) / kRad;
    }
    // The image point `inside` image units in from the limb, along the direction
    // `theta` from the sub-satellite pixel.
    void near_limb(double theta, double inside, double& line, double& elem) const
    {
        double l0 = 0, e0 = 0;
        image_of(0.0, lon0 / kRad, l0, e0);
        const double dl = -std::sin(theta), de = std::cos(theta);
        double in = 0.0, outside = 20000.0 * optics.fine;
        double lat = 0, lon = 0;
        while (outside - in > 1e-4) {
            const double mid = 0.5 * (in + outside);
            (intersect(l0 + mid * dl, e0 + mid * de, lat, lon) ? in : outside) = mid;
        }
        line = l0 + (in - inside) * dl;
        elem = e0 + (in - inside) * de;
    }
    // Image points over the disk: rings at fractions of the limb distance and a ring a
    // few image units inside the limb.
    std::vector<std::array<double, 2>> disk_points() const
    {
        std::vector<std::array<double, 2>> pts;
        double l0 = 0, e0 = 0;
        image_of(0.0, lon0 / kRad, l0, e0);
        pts.push_back({l0, e0});
        for (int k = 0; k < 16; ++k) {
            const double theta = 2.0 * kPi * k / 16.0 + 0.1;
            double ll = 0, le = 0;
            near_limb(theta, 0.0, ll, le);
            for (const double f : {0.25, 0.5, 0.7, 0.85, 0.95})
                pts.push_back({l0 + f * (ll - l0), e0 + f * (le - e0)});
            for (const double inside : {3.0, 1.5}) {
                double l = 0, e = 0;
                near_limb(theta, inside * optics.fine, l, e);
                pts.push_back({l, e});
            }
        }
        return pts;
    }
};

GvarNav plain_nav(double lon0_deg, std::int32_t instrument = 1)
{
    GvarNav nav;
    nav.series = false;
    nav.longitude = lon0_deg * kRad;
    nav.instrument = instrument;
    nav.image_date = 98249;
    nav.image_time = 123000000;
    nav.epoch = {1998, 249, 0, 0, 0, 0};
    return nav;
}

// An orbit with everything switched on: series, attitude, misalignments, nadir words.
GvarNav busy_nav(double lon0_deg, std::int32_t instrument)
{
    GvarNav nav = plain_nav(lon0_deg, instrument);
    nav.series = true;
    nav.epoch = {1998, 249, 11, 0, 0, 0};
    nav.longitude_series = {1e-4, 2e-6, 0, 3e-5, -2e-5, 1e-5, 0, 0, 0, 4e-6, -4e-6, 0, 0};
    nav.radial_series = {1.5, 0.4, -0.3, 0, 0, 0, 0, 0, 0, 0, 0};
    nav.latitude_series = {2e-4, 1e-4, -5e-5, 0, 0, 0, 0, 0, 0};
    nav.yaw_series = {-1e-4, 2e-5, 0, 0, 0, 0, 0, 0, 0};
    nav.attitude_rate = 0.0043;
    nav.exponential_start = 30.0;
    nav.roll_set.mean = 3e-5;
    nav.roll_set.exp_magnitude = 1e-5;
    nav.roll_set.exp_time_constant = 120.0;
    nav.roll_set.sinusoids = {{2e-5, 0.3}, {1e-5, -1.0}};
    nav.pitch_set.mean = -2e-5;
    nav.pitch_set.monomials = {{1, 2, 1e-6, 0.5, 0.2}};
    nav.yaw_set.mean = 5e-5;
    nav.roll_misalignment_set.mean = 4e-5;
    nav.pitch_misalignment_set.mean = -3e-5;
    nav.nadir = {4, 2, 3064, 3000};
    if (instrument == 2) nav.nadir = {4, 2, 1400, 1300};
    return nav;
}

std::int32_t load(nv1gvar::State& s, const GvarNav& nav)
{
    const auto block = area_writer::gvar_nav_block(nav);
    return nv1gvar::nv1inigvar(s, 1, block);
}

class GvarTest : public area_test::AreaTest {};

// Image -> earth -> image over the disk, in latitude/longitude and in x, y, z, with
// the whole model switched on, for the imager and the sounder: within 0.02 image unit.
TEST_F(GvarTest, RoundTripsOverTheDiskInBothModes)
{
    for (const std::int32_t instrument : {1, 2}) {
        const Optics optics = instrument == 1 ? kImagerOptics : kSounderOptics;
        const PlainGeometry geo{-75.0 * kRad, optics};
        nv1gvar::State lalo, xyz;
        ASSERT_EQ(load(lalo, busy_nav(-75.0, instrument)), 0);
        ASSERT_EQ(load(xyz, busy_nav(-75.0, instrument)), 0);
        ASSERT_EQ(nv1gvar::nv1inigvar(xyz, 2, std::array{lit("XYZ ")}), 0);
        int tried = 0;
        for (const auto& p : geo.disk_points()) {
            const auto line = static_cast<float>(p[0]), elem = static_cast<float>(p[1]);
            float lat = 0, lon = 0, z = 0, l = 0, e = 0, d = 0;
            // The busy orbit is not the plain one: a point the plain limb puts inside may
            // lie beyond this one's.
            if (nv1gvar::nv1saegvar(lalo, line, elem, 0.0f, lat, lon, z) != 0) continue;
            ++tried;
            ASSERT_EQ(nv1gvar::nv1easgvar(lalo, lat, lon, 0.0f, l, e, d), 0) << line << " " << elem;
            EXPECT_NEAR(l, line, 0.02) << elem;
            EXPECT_NEAR(e, elem, 0.02) << line;

            float x = 0, y = 0, zz = 0, ex = 0, ey = 0, ez = 0;
            ASSERT_EQ(nv1gvar::nv1saegvar(xyz, line, elem, 0.0f, x, y, zz), 0);
            ImEarthSun::llcart(lat, lon, ex, ey, ez);
            EXPECT_EQ(x, ex);
            EXPECT_EQ(y, ey);
            EXPECT_EQ(zz, ez);
            ASSERT_EQ(nv1gvar::nv1easgvar(xyz, x, y, zz, l, e, d), 0);
            EXPECT_NEAR(l, line, 0.05);
            EXPECT_NEAR(e, elem, 0.05);
        }
        EXPECT_GT(tried, 80);
    }
}

TEST_F(GvarTest, OffEarthPixelsAndHiddenPointsFail)
{
    nv1gvar::State s;
    ASSERT_EQ(load(s, plain_nav(-75.0)), 0);
    const PlainGeometry geo{-75.0 * kRad, kImagerOptics};
    double ll = 0, le = 0;
    geo.near_limb(0.7, -3.0, ll, le);  // three pixels beyond the limb
    for (const std::int32_t mode : {lit("LL  "), lit("XYZ ")}) {
        nv1gvar::nv1inigvar(s, 2, std::array{mode});
        for (const auto& p : {std::array<float, 2>{1.0f, 1.0f}, {static_cast<float>(ll), static_cast<float>(le)}}) {
            float a = 0, b = 0, c = -5.0f;
            EXPECT_EQ(nv1gvar::nv1saegvar(s, p[0], p[1], 0.0f, a, b, c), -1);
            EXPECT_EQ(a, 999999.0f);
            EXPECT_EQ(b, -999999.0f);
        }
    }
    nv1gvar::nv1inigvar(s, 2, std::array{lit("LL  ")});
    float l = -1, e = -1, d = 0;
    // Far side, just behind the limb (82 degrees of arc is hidden from 6.6 earth radii),
    // and latitudes beyond the poles.
    for (const auto& p : {std::array<float, 2>{0.0f, 75.0f + 180.0f}, {0.0f, 75.0f + 84.0f}, {0.0f, 75.0f - 84.0f},
                          {84.0f, 75.0f}, {90.5f, 75.0f}, {-91.0f, 75.0f}})
        EXPECT_EQ(nv1gvar::nv1easgvar(s, p[0], p[1], 0.0f, l, e, d), -1) << p[0] << " " << p[1];
    EXPECT_EQ(nv1gvar::nv1easgvar(s, 0.0f, 75.0f + 79.0f, 0.0f, l, e, d), 0);
}

// A plain orbit (reference values only, no attitude): the module's latitude and
// longitude, mapped back by the test's geometry, land on the starting pixel (0.05
// within 60 degrees of arc, 0.1 nearer the limb); the test's own intersection, given to
// eas, lands there too.
TEST_F(GvarTest, PlainOrbitMatchesIndependentGeometry)
{
    struct Case {
        double lon0;
        std::int32_t instrument;
    };
    for (const Case c : {Case{-75.0, 1}, {-135.0, 1}, {140.7, 1}, {-75.0, 2}}) {
        const PlainGeometry geo{c.lon0 * kRad, c.instrument == 1 ? kImagerOptics : kSounderOptics};
        nv1gvar::State s;
        ASSERT_EQ(load(s, plain_nav(c.lon0, c.instrument)), 0);
        for (const auto& p : geo.disk_points()) {
            double tlat = 0, tlon = 0;
            ASSERT_TRUE(geo.intersect(p[0], p[1], tlat, tlon));
            const double tol = (geo.arc(tlat, tlon) <= 60.0 ? 0.05 : 0.1) * geo.optics.fine;
            const auto line = static_cast<float>(p[0]), elem = static_cast<float>(p[1]);
            float lat = 0, lon = 0, z = 0;
            ASSERT_EQ(nv1gvar::nv1saegvar(s, line, elem, 0.0f, lat, lon, z), 0) << line << " " << elem;
            double bl = 0, be = 0;
            geo.image_of(lat, -lon, bl, be);
            EXPECT_NEAR(bl, line, tol) << c.lon0 << " " << elem;
            EXPECT_NEAR(be, elem, tol) << c.lon0 << " " << line;

            float l = 0, e = 0, d = 0;
            ASSERT_EQ(nv1gvar::nv1easgvar(s, static_cast<float>(tlat), static_cast<float>(-tlon), 0.0f, l, e, d), 0);
            EXPECT_NEAR(l, line, tol);
            EXPECT_NEAR(e, elem, tol);
        }
        // The sub-satellite pixel sees latitude 0 and the orbit's longitude.
        double l0 = 0, e0 = 0;
        geo.image_of(0.0, c.lon0, l0, e0);
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(nv1gvar::nv1saegvar(s, static_cast<float>(l0), static_cast<float>(e0), 0.0f, lat, lon, z), 0);
        EXPECT_NEAR(lat, 0.0, 1e-3);
        EXPECT_NEAR(lon, -c.lon0, 1e-3);
    }
}

TEST_F(GvarTest, BlockWordsAndEpoch)
{
    // BCD epoch words 19982491 and 23559999 (YYYYDDDH, HMMSSmmm): 1998, day 249,
    // 12:35:59.999.
    const nv1gvar::Epoch e = nv1gvar::bcd_epoch(0x19982491, 0x23559999);
    EXPECT_EQ(e.year, 1998);
    EXPECT_EQ(e.day, 249);
    EXPECT_EQ(e.hour, 12);
    EXPECT_EQ(e.minute, 35);
    EXPECT_NEAR(e.second, 59.999, 1e-12);
    using namespace std::chrono;
    const auto days = (sys_days{year{1998} / January / 1} - sys_days{year{1950} / January / 1}).count() + 248;
    EXPECT_NEAR(nv1gvar::time50gvarnv1(0x19982491, 0x23559999), days * 1440.0 + 12 * 60 + 35 + 59.999 / 60, 1e-8);
    // The writer's BCD words are those.
    const auto words = area_writer::gvar_bcd_epoch({1998, 249, 12, 35, 59, 999});
    EXPECT_EQ(words[0], 0x19982491);
    EXPECT_EQ(words[1], 0x23559999);

    // Nadir words 380 = 4, 382 = 3064 on the imager: nadir elevation 0.220864; scan
    // from 381 = 2, 383 = 3000 increments of 16e-6. A zero word keeps the built-in pair.
    nv1gvar::State s;
    GvarNav nav = plain_nav(-75.0);
    nav.nadir = {4, 2, 3064, 3000};
    ASSERT_EQ(load(s, nav), 0);
    EXPECT_NEAR(s.instco.inst(1).elvmax, 0.220864, 1e-7);
    EXPECT_NEAR(s.instco.inst(1).scnmax, (3000 + 2 * 6136) * 16e-6, 1e-7);
    nav.nadir = {4, 2, 0, 3000};
    ASSERT_EQ(load(s, nav), 0);
    EXPECT_EQ(s.instco.inst(1).elvmax, 0.220896f);
    EXPECT_EQ(s.instco.inst(1).scnmax, 0.24544f);
    // The sounder counts its nadir elevation from cycle 9 downwards.
    nav = plain_nav(-75.0, 2);
    nav.nadir = {4, 2, 1400, 1300};
    ASSERT_EQ(load(s, nav), 0);
    EXPECT_NEAR(s.instco.inst(2).elvmax, ((9 - 4) * 2805 - 1400) * 17.5e-6, 1e-7);
    EXPECT_NEAR(s.instco.inst(2).scnmax, (1300 + 2 * 2805) * 35e-6, 1e-7);

    // Series: switched off by word 3 bit 7, the longitude terms ignored; on, the
    // constant term moves the sub-satellite longitude and the attitude sets follow their
    // terms one hour after the epoch (series angle 0.6).
    nav = plain_nav(-75.0);
    nav.longitude_series[0] = 0.01;
    nav.roll_set.mean = 1e-4;
    std::array<float, 2> spos{};
    ASSERT_EQ(load(s, nav), 0);
    ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("SPOS"), {}, spos), 0);
    EXPECT_NEAR(spos[1], 75.0, 1e-5);
    EXPECT_EQ(s.elcomm.roll, 0.0);
    nav.series = true;
    nav.epoch = {1998, 249, 11, 30, 0, 0};
    nav.attitude_rate = 0.01;
    nav.exponential_start = 30.0;
    nav.roll_set.exp_magnitude = 2e-5;
    nav.roll_set.exp_time_constant = 15.0;
    nav.roll_set.sinusoids = {{1e-5, 0.5}, {2e-6, -0.25}};
    nav.roll_set.monomials = {{2, 3, 3e-6, 0.1, 0.2}};
    nav.attitude_terms = {5e-6, 0, 0};
    ASSERT_EQ(load(s, nav), 0);
    ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("SPOS"), {}, spos), 0);
    EXPECT_NEAR(spos[1], 75.0 - 0.01 / kRad, 1e-4);
    const double wa = 0.6, te = 30.0;
    const double roll = 1e-4 + 2e-5 * std::exp(-te / 15.0) + 1e-5 * std::cos(wa + 0.5) +
                        2e-6 * std::cos(2 * wa - 0.25) + 3e-6 * std::pow(wa - 0.2, 3) * std::cos(2 * wa + 0.1) + 5e-6;
    EXPECT_NEAR(s.elcomm.roll, roll, 1e-11);

    // An exponential term with a zero time constant, evaluated at its start (0/0), is
    // no term at all.
    nav.roll_set.exp_time_constant = 0.0;
    nav.exponential_start = 60.0;
    ASSERT_EQ(load(s, nav), 0);
    EXPECT_NEAR(s.elcomm.roll, roll - 2e-5 * std::exp(-te / 15.0), 1e-11);
}

// A block is refused when its type, instrument or an attitude set's counts are wrong;
// the slot keeps navigating with the block it had.
TEST_F(GvarTest, UnsoundBlocksAreRefused)
{
    nv1gvar::State s;
    ASSERT_EQ(load(s, plain_nav(-75.0)), 0);
    const auto sub_lon = [&s] {
        std::array<float, 2> out{};
        nv1gvar::nv1optgvar(s, lit("SPOS"), {}, out);
        return out[1];
    };
    using Edit = void (*)(GvarNav&);
    const Edit edits[] = {
        [](GvarNav& n) { n.instrument = 0; },
        [](GvarNav& n) { n.instrument = 3; },
        [](GvarNav& n) { n.roll_set.sinusoid_count = 16; },
        [](GvarNav& n) { n.pitch_set.monomial_count = 5; },
        [](GvarNav& n) { n.yaw_set.sinusoid_count = 100000; },
        [](GvarNav& n) { n.roll_misalignment_set.monomial_count = 5; },
        [](GvarNav& n) { n.pitch_misalignment_set.sinusoid_count = 16; },
    };
    for (const Edit edit : edits) {
        GvarNav nav = plain_nav(-100.0);
        edit(nav);
        EXPECT_EQ(load(s, nav), -1);
        EXPECT_NEAR(sub_lon(), 75.0, 1e-4);
    }
    auto block = area_writer::gvar_nav_block(plain_nav(-100.0));
    block[0] = lit("GOES");
    EXPECT_EQ(nv1gvar::nv1inigvar(s, 1, block), -1);
    block[0] = lit("GVAR");
    EXPECT_EQ(nv1gvar::nv1inigvar(s, 1, std::span(block).first(382)), -1);
    EXPECT_NEAR(sub_lon(), 75.0, 1e-4);
    // Full sets (15 sinusoids, 4 monomials) load.
    GvarNav full = plain_nav(-100.0);
    full.series = true;
    full.roll_set.sinusoids.assign(15, {1e-6, 0.1});
    full.roll_set.monomials.assign(4, {1, 1, 1e-7, 0.0, 0.0});
    EXPECT_EQ(load(s, full), 0);
    EXPECT_NEAR(sub_lon(), 100.0, 1e-4);
    // Never loaded: nothing to navigate.
    nv1gvar::State empty;
    float a = 0, b = 0, c = 0;
    EXPECT_EQ(nv1gvar::nv1saegvar(empty, 7000.0f, 15000.0f, 0.0f, a, b, c), -1);
    EXPECT_EQ(nv1gvar::nv1easgvar(empty, 0.0f, 75.0f, 0.0f, a, b, c), -1);
}

// A flipped image says so on the debug destination and turns the roll misalignment's
// scan term around: with roll misalignment m, the flipped pixel at elevation e sees
// where the unflipped one sits 2 m sin(e) of scan further west.
TEST_F(GvarTest, FlippedImage)
{
    GvarNav nav = plain_nav(-75.0);
    nav.series = true;
    const double m = 1e-4;
    nav.roll_misalignment_set.mean = m;
    nv1gvar::State plain, flipped;
    ASSERT_EQ(load(plain, nav), 0);
    std::string lines = debug();
    EXPECT_NE(lines.find("IFLIP is set to 1"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("FLIPPED"), std::string::npos) << lines;
    nav.flipped = true;
    ASSERT_EQ(load(flipped, nav), 0);
    lines = debug();
    EXPECT_NE(lines.find("IFLIP is set to -1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("USING FLIPPED NAV"), std::string::npos) << lines;
    EXPECT_EQ(flipped.gvrcom.iflip, -1);
    for (const std::array<float, 2> p : {std::array<float, 2>{4000.0f, 12000.0f}, {11000.0f, 18000.0f}}) {
        float lat = 0, lon = 0, z = 0, l = 0, e = 0, d = 0;
        ASSERT_EQ(nv1gvar::nv1saegvar(flipped, p[0], p[1], 0.0f, lat, lon, z), 0);
        ASSERT_EQ(nv1gvar::nv1easgvar(plain, lat, lon, 0.0f, l, e, d), 0);
        const double elevation = 0.220896f - (p[0] - 4.5) * 28e-6f;
        EXPECT_NEAR(l, p[0], 0.02);
        EXPECT_NEAR(e, p[1] - 2.0 * m * std::sin(elevation) / 16e-6f, 0.02);
        // The flipped navigation inverts itself.
        ASSERT_EQ(nv1gvar::nv1easgvar(flipped, lat, lon, 0.0f, l, e, d), 0);
        EXPECT_NEAR(l, p[0], 0.02);
        EXPECT_NEAR(e, p[1], 0.02);
    }
}

TEST_F(GvarTest, OptionsSposHgtAndOthers)
{
    // Orbit latitude 0.002 rad: the sub-satellite point is the geodetic latitude of the
    // point below it.
    GvarNav nav = plain_nav(-75.0);
    nav.latitude = 0.002;
    nv1gvar::State s;
    ASSERT_EQ(load(s, nav), 0);
    std::array<float, 2> out{};
    ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("SPOS"), {}, out), 0);
    EXPECT_NEAR(out[0], std::atan(kA * kA / (kB * kB) * std::tan(0.002)) / kRad, 1e-5);
    EXPECT_NEAR(out[1], 75.0, 1e-4);
    ASSERT_EQ(load(s, plain_nav(120.0)), 0);
    ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("SPOS"), {}, out), 0);
    EXPECT_NEAR(out[1], -120.0, 1e-4);
    ASSERT_EQ(load(s, plain_nav(400.0)), 0);  // the remainder keeps the dividend's sign
    ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("SPOS"), {}, out), 0);
    EXPECT_NEAR(out[1], -40.0, 1e-3);

    // "HGT ": the nadir pixel maps onto a surface raised by 10 km, so a pixel off the
    // nadir reaches the raised surface nearer the satellite: its longitude moves towards
    // the sub-satellite point by about 10 km x tan(view angle) / radius. A later ini call
    // restores the earth constants.
    ASSERT_EQ(load(s, plain_nav(-75.0)), 0);
    const PlainGeometry geo{-75.0 * kRad, kImagerOptics};
    double l0 = 0, e0 = 0;
    geo.image_of(0.0, 30.0 - 75.0, l0, e0);
    float lat = 0, lon0 = 0, lon1 = 0, z = 0;
    ASSERT_EQ(nv1gvar::nv1saegvar(s, static_cast<float>(l0), static_cast<float>(e0), 0.0f, lat, lon0, z), 0);
    ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("HGT "), std::array{10.0f}, {}), 0);
    EXPECT_NEAR(s.radcom.ae, 6388.137, 1e-9);
    ASSERT_EQ(nv1gvar::nv1saegvar(s, static_cast<float>(l0), static_cast<float>(e0), 0.0f, lat, lon1, z), 0);
    EXPECT_GT(lon1, lon0 + 0.02f);
    EXPECT_LT(lon1, lon0 + 0.2f);
    nv1gvar::nv1inigvar(s, 2, std::array{lit("LL  ")});
    EXPECT_EQ(s.radcom.ae, 6378.137);

    EXPECT_EQ(nv1gvar::nv1optgvar(s, lit("SPO "), {}, out), -1);
    std::array<float, 3> angles{};
    EXPECT_EQ(nv1gvar::nv1optgvar(s, lit("ANGX"), std::array{0.f, 0.f, 0.f, 0.f}, angles), -1);
}

// "ANG " against the viewing-angle routine with the satellite placed by the test, the
// sun's position computed once per day and time.
TEST_F(GvarTest, ViewingAnglesFromTheSatellitePosition)
{
    nv1gvar::State s;
    ASSERT_EQ(load(s, plain_nav(-75.0)), 0);
    EXPECT_EQ(s.sun.day, -1);
    const double r = kOrbit / kA;
    const float sat[3] = {static_cast<float>(r * std::cos(-75.0 * kRad)), static_cast<float>(r * std::sin(-75.0 * kRad)),
                          0.0f};
    struct When {
        float day, hours;
        std::int32_t packed_day, packed_time;
    };
    for (const When w : {When{98249.0f, 12.5f, 98249, 123000}, {98250.0f, 18.25f, 98250, 181500}}) {
        float ha = 0, dec = 0, slat = 0, slon = 0;
        ImEarthSun::solarp(w.packed_day, w.packed_time, ha, dec, slat, slon);
        for (const std::array<float, 2> p : {std::array<float, 2>{0.0f, -75.0f}, {30.0f, -60.0f}, {-45.0f, -110.0f},
                                             {60.0f, -75.0f}}) {
            std::array<float, 3> out{};
            ASSERT_EQ(nv1gvar::nv1optgvar(s, lit("ANG "), std::array{w.day, w.hours, p[0], p[1]}, out), 0);
            EXPECT_EQ(s.sun.day, w.packed_day);
            EXPECT_EQ(s.sun.time, w.packed_time);
            EXPECT_EQ(s.sun.hour_angle, ha);
            float sz = 0, su = 0, az = 0;
            ImEarthSun::view_angles(sat, w.packed_day, w.packed_time, p[0], p[1], ha, dec, sz, su, az);
            EXPECT_NEAR(out[0], sz, 1e-3);
            EXPECT_NEAR(out[1], su, 1e-3);
            if (p[0] == 0.0f && p[1] == -75.0f) {
                EXPECT_NEAR(out[0], 0.0, 0.05);  // below the satellite: azimuth undefined
            } else {
                EXPECT_NEAR(out[2], az, 1e-2);
            }
        }
    }
}

std::array<float, 2> point_of(std::int32_t slot, double lon0)
{
    const PlainGeometry geo{lon0 * kRad, kImagerOptics};
    double l = 0, e = 0;
    geo.image_of(10.0, lon0 + 5.0, l, e);
    float lat = 0, lon = 0, z = 0;
    const auto f = slot == 1 ? &ImSlotDispatch::nv1sae : slot == 2 ? &ImSlotDispatch::nv2sae : &ImSlotDispatch::nv3sae;
    EXPECT_EQ(f(static_cast<float>(l), static_cast<float>(e), 0.0f, lat, lon, z), 0);
    return {lat, lon};
}

TEST_F(GvarTest, ThreeSlotsNavigateIndependently)
{
    const double lons[3] = {-75.0, -135.0, 60.0};
    for (std::int32_t slot = 1; slot <= 3; ++slot)
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, area_writer::gvar_nav_block(plain_nav(lons[slot - 1]))), 0);
    ImSlotDispatch::nv2ini(2, std::array{lit("XYZ ")});
    for (int round = 0; round < 2; ++round) {
        for (std::int32_t slot : {3, 1}) {
            const auto p = point_of(slot, lons[slot - 1]);
            EXPECT_NEAR(p[0], 10.0, 1e-3);
            EXPECT_NEAR(p[1], -(lons[slot - 1] + 5.0), 1e-3);
        }
        // Slot 2 answers in x, y, z.
        float x = 0, y = 0, z = 0, ex = 0, ey = 0, ez = 0;
        const PlainGeometry geo{lons[1] * kRad, kImagerOptics};
        double l = 0, e = 0;
        geo.image_of(10.0, lons[1] + 5.0, l, e);
        ASSERT_EQ(ImSlotDispatch::nv2sae(static_cast<float>(l), static_cast<float>(e), 0.0f, x, y, z), 0);
        ImEarthSun::llcart(10.0f, static_cast<float>(-(lons[1] + 5.0)), ex, ey, ez);
        EXPECT_NEAR(x, ex, 0.05);
        EXPECT_NEAR(y, ey, 0.05);
        EXPECT_NEAR(z, ez, 0.05);
        std::array<float, 2> spos{};
        ASSERT_EQ(ImSlotDispatch::nv2opt(lit("SPOS"), {}, spos), 0);
        EXPECT_NEAR(spos[1], 135.0, 1e-4);
    }
    EXPECT_EQ(ImSlotDispatch::navigation_binding(2), 8);
}

// Navigation slot 1 taken GVAR -> MSG -> GVAR finds GVAR's state as GVAR left it: the
// day and time of its last "ANG " request are still remembered (a fresh state holds -1).
// What GVAR's own rules renew, they renew: binding back loads the block again, and every
// ini call restores the sea-level earth that "HGT " had raised.
TEST_F(GvarTest, SlotBoundBackToGvarKeepsItsState)
{
    const auto block = area_writer::gvar_nav_block(plain_nav(-75.0));
    ASSERT_EQ(ImSlotDispatch::nvprep(1, block), 0);
    ASSERT_EQ(ImSlotDispatch::nv1opt(lit("HGT "), std::array{30.0f}, {}), 0);
    std::array<float, 3> angles{};
    ASSERT_EQ(ImSlotDispatch::nv1opt(lit("ANG "), std::array{98249.0f, 12.5f, 10.0f, -70.0f}, angles), 0);
    nv1gvar::State* kept = ImSlotDispatch::navigation_state<nv1gvar::State>(1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->radcom.ae, 6378.137 + 30.0);
    EXPECT_EQ(kept->sun.day, 98249);
    EXPECT_EQ(kept->sun.time, 123000);

    ASSERT_EQ(ImSlotDispatch::nvprep(1, FixedGridNavBlocks::msg_block(0.0)), 0);
    float lat = 0.0f, lon = 0.0f, z = 0.0f;
    ASSERT_EQ(ImSlotDispatch::nv1sae(5568.0f, 5568.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(ImSlotDispatch::navigation_state<nv1gvar::State>(1), nullptr);

    ASSERT_EQ(ImSlotDispatch::nvprep(1, block), 0);
    EXPECT_EQ(ImSlotDispatch::navigation_state<nv1gvar::State>(1), kept);
    EXPECT_EQ(kept->sun.day, 98249);
    EXPECT_EQ(kept->sun.time, 123000);
    EXPECT_EQ(kept->radcom.ae, 6378.137);
}

// nvset on GOES areas written by the AREA writer, in both byte orders: slot 1 navigates
// with latitude/longitude output; a refused block gives -2.
TEST_F(GvarTest, NvsetOnAWriterMadeArea)
{
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        area_writer::AreaImage im = area_test::small_area(21, 4, 4, 1, 1);
        im.nav = area_writer::gvar_nav_block(busy_nav(-75.0, 1));
        im.order = order;
        write(21, im);
        ASSERT_EQ(ImSlotDispatch::nvset("AREA", 21), 0);
        EXPECT_EQ(ImSlotDispatch::navigation_binding(1), 8);
        nv1gvar::State direct;
        ASSERT_EQ(load(direct, busy_nav(-75.0, 1)), 0);
        for (const std::array<float, 2> p : {std::array<float, 2>{7000.0f, 14000.0f}, {4000.0f, 19000.0f}}) {
            float lat = 0, lon = 0, z = 0, dlat = 1, dlon = 1;
            ASSERT_EQ(ImSlotDispatch::nv1sae(p[0], p[1], 0.0f, lat, lon, z), 0) << static_cast<int>(order);
            ASSERT_EQ(nv1gvar::nv1saegvar(direct, p[0], p[1], 0.0f, dlat, dlon, z), 0);
            EXPECT_EQ(lat, dlat);
            EXPECT_EQ(lon, dlon);
        }
        GvarNav bad = busy_nav(-75.0, 1);
        bad.instrument = 7;
        im.nav = area_writer::gvar_nav_block(bad);
        write(22, [&] {
            auto b = im;
            b.dir(33) = 22;
            return b;
        }());
        EXPECT_EQ(ImSlotDispatch::nvset("AREA", 22), -2);
        restart();
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
