// The generic planetary navigation: image to earth and back for every scan type over
// lines and elements of a scene including its edges, with flips and in both output
// types; a cross-track sample against the test's own look vector and intersection with
// the ellipsoid; a conical sample on its cone; set-up codes, limits, the limb, "SPOS"
// and "ORBT", and handles never set up or whose set-up failed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "area_writer/DmspNavBlocks.hpp"
#include "imago/ImBrouwer.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImPlanetNav.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImPlanetNav;
using DmspNavBlocks::dmsp_block;
using DmspNavBlocks::dmsp_scene;
using DmspNavBlocks::poeb_block;
using DmspNavBlocks::poeb_scene;
using ImDateStamp::DateStamp;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378.137, kB = 6356.752314;

std::vector<std::int32_t> code(const char* c) { return {ImByteOrder::lit(c)}; }

// 2005-03-15 at SECONDS of the day; 10:05:00 is the scenes' first line.
DateStamp at(double seconds)
{
    return ImDateStamp::M0DTinc(DateStamp{ImDateStamp::M0jd_make(2005, 3, 15), 0.0}, seconds);
}

// The angle of the vernal equinox east of the prime meridian at T (rad).
double equinox(const DateStamp& t)
{
    const double jd = t.day + t.seconds / 86400.0 - 0.5;
    const double rev = (jd - 2442348.0) * -1.002737909 - 0.598514;
    double f = std::fmod(rev, 365.0) + 365.0;
    f -= std::floor(f);
    if (f > 0.5) f -= 1.0;
    return f * 2.0 * kPi;
}

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 v3(const ImPointVector::Vector& v) { return {v.x, v.y, v.z}; }

class PlanetNavTest : public ::testing::Test {
protected:
    void load(const std::vector<std::int32_t>& block, std::int32_t handle = 1)
    {
        ASSERT_EQ(imgpnini(nav, handle, 1, block), 0);
    }
    // The satellite and its axes at T as the navigation has them (through the fit).
    ImScanGeom::Attitude frame(const DateStamp& t)
    {
        ImPointVector::Point p;
        ImScanGeom::Attitude att;
        ImScanGeom::M0DIpt_sat(nav.scan, 1, t, p, att);
        return att;
    }
    PlanetNav nav;
};

// Image to earth to image. The root of the search is held to 0.01 s, so the line comes
// back within 0.02 s over the line period; the element within 0.01.
TEST_F(PlanetNavTest, RoundTripsForEveryScan)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> block;
        double line_period;
    };
    DmspNavBlocks::Dmsp ols_flipped = dmsp_scene("OLS ");
    ols_flipped.line_flip = ols_flipped.element_flip = 1;
    ols_flipped.first_line = 101;
    DmspNavBlocks::Poeb avhrr_flipped = poeb_scene(2048);
    avhrr_flipped.flip = 1;
    DmspNavBlocks::Poeb generic_yawed = poeb_scene(62);
    generic_yawed.yaw_word = -85000;  // mounted 5 degrees off the track
    generic_yawed.centre_word = 31000;
    const Case cases[] = {
        {"OLS", dmsp_block(dmsp_scene("OLS ")), 0.42},
        {"OLS flipped", dmsp_block(ols_flipped), 0.42},
        {"MI", dmsp_block(dmsp_scene("MI  ")), 1.9},
        {"MT", dmsp_block(dmsp_scene("MT  ")), 32.0},
        {"MT2", dmsp_block(dmsp_scene("MT2 ")), 8.0},
        {"AVHRR", poeb_block(poeb_scene(2048)), 0.166667},
        {"AVHRR flipped", poeb_block(avhrr_flipped), 0.166667},
        {"HIRS", poeb_block(poeb_scene(56)), 6.4},
        {"MSU", poeb_block(poeb_scene(11)), 25.6},
        {"generic", poeb_block(poeb_scene(62)), 2.0},
        {"generic yawed", poeb_block(generic_yawed), 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.block);
        std::int32_t l0, l1, d0, d1, e0, e1;
        ImScanGeom::M0DIlimits(nav.scan, 1, l0, l1, d0, d1, e0, e1);
        const double mid_e = (e0 + e1) / 2.0 + 0.25;
        for (const double line : {static_cast<double>(l0), (l0 + l1) / 2.0 + 0.5, static_cast<double>(l1)})
            for (const double elem : {static_cast<double>(e0), e0 + 1.0, mid_e, e1 - 1.0, static_cast<double>(e1)}) {
                float lat = 0, lon = 0, h = -1;
                ASSERT_EQ(imgpnfwd(nav, 1, static_cast<float>(line), static_cast<float>(elem), 1.0f, lat, lon, h), 0)
                    << line << " " << elem;
                EXPECT_LE(std::fabs(lat), 90.0f);
                EXPECT_LE(std::fabs(lon), 180.0f);
                EXPECT_NEAR(h, 0.0, 1e-6);
                float l = 0, e = 0, d = 0;
                ASSERT_EQ(imgpninv(nav, 1, lat, lon, 0.0f, l, e, d), 0) << line << " " << elem;
                EXPECT_NEAR(l, line, 0.02 / c.line_period + 1e-3) << elem;
                EXPECT_NEAR(e, elem, 0.01) << line;
                EXPECT_EQ(d, 1.0f);
            }
    }
    // In x, y, z.
    load(poeb_block(poeb_scene(56)));
    ASSERT_EQ(imgpnini(nav, 1, 2, code("XYZ ")), 0);
    float x = 0, y = 0, z = 0, l = 0, e = 0, d = 0;
    ASSERT_EQ(imgpnfwd(nav, 1, 30.0f, 56.0f, 1.0f, x, y, z), 0);
    EXPECT_NEAR(x * x / (kA * kA) + y * y / (kA * kA) + z * z / (kB * kB), 1.0, 1e-6);
    ASSERT_EQ(imgpninv(nav, 1, x, y, z, l, e, d), 0);
    EXPECT_NEAR(l, 30.0, 0.01);
    EXPECT_NEAR(e, 56.0, 0.01);
}

// A cross-track sample: the look vector by the test's own rotation of the model's axes,
// its intersection with the ellipsoid, turned into the earth's frame by the test.
TEST_F(PlanetNavTest, CrossTrackSampleAgainstItsOwnGeometry)
{
    load(poeb_block(poeb_scene(2048)));
    ASSERT_EQ(imgpnini(nav, 1, 2, code("XYZ ")), 0);
    const double step = 54100 * 1e-6 * kDeg;
    for (const double line : {1.0, 777.0, 2000.0})
        for (const double elem : {1.0, 300.0, 1024.5, 2048.0}) {
            float x = 0, y = 0, z = 0;
            ASSERT_EQ(imgpnfwd(nav, 1, static_cast<float>(line), static_cast<float>(elem), 1.0f, x, y, z), 0);
            const DateStamp when = at(36300.0 + (line - 1) * 0.166667 + (elem - 1) * 2.82679e-05);
            const ImScanGeom::Attitude att = frame(when);
            const V3 s{att.position.x, att.position.y, att.position.z};
            const V3 down = v3(att.down), along = v3(att.along);
            // Down turned about the along-track axis by the scan angle.
            const double angle = -55.4 * kDeg + (elem - 1) * step;
            const V3 look = std::cos(angle) * down + std::sin(angle) * cross(along, down);
            // s + t look on x^2/a^2 + y^2/a^2 + z^2/b^2 = 1, the nearer root.
            const double qa = (look.x * look.x + look.y * look.y) / (kA * kA) + look.z * look.z / (kB * kB);
            const double qb = 2 * ((look.x * s.x + look.y * s.y) / (kA * kA) + look.z * s.z / (kB * kB));
            const double qc = (s.x * s.x + s.y * s.y) / (kA * kA) + s.z * s.z / (kB * kB) - 1.0;
            const double tt = (-qb - std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
            const V3 g = s + tt * look;
            const double lv = equinox(when);
            const V3 fixed{std::cos(lv) * g.x - std::sin(lv) * g.y, std::sin(lv) * g.x + std::cos(lv) * g.y, g.z};
            EXPECT_NEAR(x, fixed.x, 2e-3) << line << " " << elem;
            EXPECT_NEAR(y, fixed.y, 2e-3);
            EXPECT_NEAR(z, fixed.z, 2e-3);
        }
}

// A conical sample lies on the cone of its half-angle about the along-track axis.
TEST_F(PlanetNavTest, ConicalSampleOnItsCone)
{
    DmspNavBlocks::Dmsp mi = dmsp_scene("MI  ");
    mi.satellite = 90;
    load(dmsp_block(mi));
    ASSERT_EQ(imgpnini(nav, 1, 2, code("XYZ ")), 0);
    for (const double line : {1.0, 100.0, 200.0})
        for (const double elem : {1.0, 20.0, 64.0}) {
            float x = 0, y = 0, z = 0;
            ASSERT_EQ(imgpnfwd(nav, 1, static_cast<float>(line), static_cast<float>(elem), 1.0f, x, y, z), 0);
            const DateStamp when = at(36300.0 + (line - 1) * 1.9 + (elem - 1) * 0.00422);
            const ImScanGeom::Attitude att = frame(when);
            const double lv = equinox(when);
            const V3 g{std::cos(lv) * x + std::sin(lv) * y, -std::sin(lv) * x + std::cos(lv) * y, z};
            const V3 slant = g - V3{att.position.x, att.position.y, att.position.z};
            const double angle = std::acos(dot(slant, v3(att.along)) / std::sqrt(dot(slant, slant)));
            EXPECT_NEAR(angle, 0.7857472292478339, 2e-6) << line << " " << elem;
        }
}

TEST_F(PlanetNavTest, SetUpOutputsAndLimits)
{
    EXPECT_EQ(imgpnini(nav, 1, 3, dmsp_block(dmsp_scene("OLS "))), -10);
    EXPECT_EQ(imgpnini(nav, 1, 1, code("TIRO")), -4);
    load(dmsp_block(dmsp_scene("OLS ")));
    float lat = 0, lon = 0, h = 0, x = 0, y = 0, z = 0;
    // The last element of the last line; from the third position on, the fit answers.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(imgpnfwd(nav, 1, 1000.0f, 7322.0f, 1.0f, lat, lon, h), 0);
    EXPECT_EQ(imgpnfwd(nav, 1, 1000.5f, 7322.0f, 1.0f, x, y, z), -1);
    EXPECT_EQ(imgpnfwd(nav, 1, 1000.0f, 7322.5f, 1.0f, x, y, z), -1);
    EXPECT_EQ(imgpnfwd(nav, 1, 0.5f, 1.0f, 1.0f, x, y, z), -1);
    EXPECT_EQ(imgpnfwd(nav, 1, 10.0f, 1.0f, 2.0f, x, y, z), -1);  // one detector
    // Output codes: "LL" needs two blanks after it; the scan geometry stays.
    for (const char* bad : {"LLxx", "LL.", "xyz ", "    "}) EXPECT_EQ(imgpnini(nav, 1, 2, code(bad)), -5) << bad;
    ASSERT_EQ(imgpnini(nav, 1, 2, code("XYZ ")), 0);
    ASSERT_EQ(imgpnfwd(nav, 1, 1000.0f, 7322.0f, 1.0f, x, y, z), 0);
    ASSERT_EQ(imgpnini(nav, 1, 2, code("LL  ")), 0);
    float lat2 = 0, lon2 = 0, h2 = 0;
    ASSERT_EQ(imgpnfwd(nav, 1, 1000.0f, 7322.0f, 1.0f, lat2, lon2, h2), 0);
    EXPECT_EQ(lat2, lat);
    EXPECT_EQ(lon2, lon);
    const double r = std::hypot(x, y);
    EXPECT_NEAR(-std::atan2(y, x) / kDeg, lon, 1e-4);
    EXPECT_NEAR(std::atan2(z, r * (kB / kA) * (kB / kA)) / kDeg, lat, 1e-4);  // geodetic at the surface
    // IFUNC 1 keeps the output type.
    ASSERT_EQ(imgpnini(nav, 1, 2, code("XYZ ")), 0);
    load(dmsp_block(dmsp_scene("OLS ")));
    ASSERT_EQ(imgpnfwd(nav, 1, 1000.0f, 7322.0f, 1.0f, lat2, lon2, h2), 0);
    // (The exact orbit this time: within the fit's dropped terms.)
    EXPECT_NEAR(lat2, x, 2.0);
    EXPECT_NEAR(lon2, y, 2.0);
    EXPECT_NEAR(h2, z, 2.0);

    // A line of sight above the limb: a generic scanner sweeping 3 degrees an element.
    DmspNavBlocks::Poeb wide = poeb_scene(62);
    wide.scan_step = 3.0;
    load(poeb_block(wide));
    EXPECT_EQ(imgpnfwd(nav, 1, 10.0f, 1.0f, 1.0f, x, y, z), -2);     // -91.5 degrees
    EXPECT_EQ(imgpnfwd(nav, 1, 10.0f, 31.5f, 1.0f, x, y, z), 0);     // nadir
    EXPECT_EQ(imgpnfwd(nav, 1, 10.0f, 62.0f, 1.0f, x, y, z), -2);
}

TEST_F(PlanetNavTest, OptionsAndHandlesNotSetUp)
{
    load(dmsp_block(dmsp_scene("MT  ")));
    std::array<float, 6> out{};
    ASSERT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("ORBT"), {}, out), 0);
    EXPECT_NEAR(out[0], 86400.0 / ImBrouwer::m0atomm(ImBrouwer::m0mmtoa(14.2, 0.001, 98.8), 0.001, 98.8), 1e-2);
    EXPECT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("ANG "), {}, out), -2);
    EXPECT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("spos"), {}, out), -2);
    // A day that is no yyddd, hours that are no number.
    EXPECT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("SPOS"), std::array<float, 2>{2005074.0f, 1.0f}, out), -2);
    EXPECT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("SPOS"), std::array<float, 2>{5074.0f, INFINITY}, out), -2);
    // "SPOS": two-digit years below 73 are 20yy.
    struct Case {
        float day, hours;
        std::int32_t year;
    };
    for (const Case& c : {Case{72001.0f, 6.5f, 2072}, Case{73001.0f, 6.5f, 1973}, Case{5074.0f, 10.25f, 2005}}) {
        const std::array<float, 2> in{c.day, c.hours};
        ASSERT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("SPOS"), in, out), 0);
        const DateStamp when{ImDateStamp::M0jd_make(c.year, 1, 1) + (static_cast<std::int32_t>(c.day) % 1000 - 1),
                             c.hours * 3600.0};
        ImScanGeom::Attitude att;
        const ImPointVector::Point p = ImScanGeom::M0DIorbpred(nav.scan, 1, when, att);
        EXPECT_NEAR(out[3], p.x, 2e-3) << c.year;
        EXPECT_NEAR(out[4], p.y, 2e-3);
        EXPECT_NEAR(out[5], p.z, 2e-3);
        EXPECT_NEAR(out[2], std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2e-3);
        const double lon_east = std::remainder(std::atan2(p.y, p.x) + equinox(when), 2 * kPi);
        EXPECT_NEAR(out[1], -lon_east / kDeg, 1e-3);
        const double geocentric = std::asin(p.z / out[2]) / kDeg;
        EXPECT_GE(std::fabs(out[0]), std::fabs(geocentric));  // geodetic lies further from the equator
        EXPECT_NEAR(out[0], geocentric, 0.25);
    }
    std::array<float, 2> two{-1.0f, -1.0f};
    EXPECT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("SPOS"), std::array<float, 2>{5074.0f, 10.25f}, two), 0);
    EXPECT_EQ(two[0], out[0]);

    // Handle 2 was never set up; handle 3's set-up failed after one that worked. They
    // read nothing of handle 1, nor the geometry the failed set-up released.
    load(dmsp_block(dmsp_scene("MI  ")), 3);
    float a = 0, b = 0, c = 0;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(imgpnfwd(nav, 3, 10.0f, 10.0f, 1.0f, a, b, c), 0);  // a fit exists
    DmspNavBlocks::Dmsp broken = dmsp_scene("MI  ");
    broken.mean_motion = 0.0;
    EXPECT_EQ(imgpnini(nav, 3, 1, dmsp_block(broken)), -4);
    ASSERT_EQ(imgpnini(nav, 2, 2, code("XYZ ")), 0);  // an output type alone is no set-up
    for (const std::int32_t h : {2, 3, 4}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(imgpnopt(nav, h, ImByteOrder::lit("SPOS"), {}, out), -1);
        EXPECT_EQ(imgpnopt(nav, h, ImByteOrder::lit("ORBT"), {}, out), -1);
        EXPECT_EQ(imgpnfwd(nav, h, 10.0f, 10.0f, 1.0f, a, b, c), -1);
        EXPECT_EQ(imgpninv(nav, h, 10.0f, 10.0f, 0.0f, a, b, c), -4);
    }
    // Handle 1 is untouched.
    EXPECT_EQ(imgpnopt(nav, 1, ImByteOrder::lit("ORBT"), {}, out), 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
