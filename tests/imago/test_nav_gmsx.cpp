// Navigation type "GMSX" and its spin-scan core: blocks are made by the AREA writer's
// own GMSX encoder from a described satellite; expected positions come from the test's
// own scanner geometry (a satellite on the equator spinning about the earth's axis,
// lines stepping south and pixels sweeping east by fixed angles), intersected with the
// ellipsoid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/GmsxNavBlock.hpp"
#include "imago/ImGms5Core.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/nv1gmsx.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378136.0;            // equatorial radius, m
constexpr double kQ2 = 0.993305615000412;   // (b / a)^2 of the type's ellipsoid
constexpr double kOrbitRadius = 42164170.0;  // m
constexpr double kStep = 1.4e-4;             // line step and sampling angle, radians
constexpr double kCentre = 1100.5;
constexpr double kT0 = 58000.5;

double wrap360(double deg) { return deg - 360.0 * std::floor(deg / 360.0); }

// A satellite at LON_E degrees east on the equator, spin axis towards the south pole,
// no misalignment, nothing changing with time; the sun at 30 degrees east.
area_writer::GmsxNav plain_nav(double lon_e)
{
    area_writer::GmsxNav n;
    n.start_time = kT0;
    n.line_step_vis = n.line_step_ir = kStep;
    n.sampling_vis = n.sampling_ir = kStep;
    n.centre_line.fill(kCentre);
    n.centre_element.fill(kCentre);
    n.detectors_vis = n.detectors_ir = 1;
    n.lines_vis = n.lines_ir = 2200;
    n.elements_vis = n.elements_ir = 2200;
    n.sub_longitude = lon_e;
    n.spin_rate = 100.0;
    const double sun = 30.0;
    // The spin frame's X axis lies at sun longitude - beta: towards the earth's centre.
    const double beta = wrap360(sun - lon_e - 180.0) * kDeg;
    for (std::size_t i = 0; i < n.attitude.size(); ++i)
        n.attitude[i] = {kT0 - 0.02 + 0.01 * static_cast<double>(i), kPi, 0.0, beta, 0.0};
    for (std::size_t i = 0; i < n.orbit.size(); ++i) {
        auto& o = n.orbit[i];
        o.time = kT0 - 0.02 + 0.01 * static_cast<double>(i);
        o.position = {kOrbitRadius * std::cos(lon_e * kDeg), kOrbitRadius * std::sin(lon_e * kDeg), 0.0};
        o.sidereal = 100.0;
        o.sun_longitude = sun;
    }
    return n;
}

// A satellite in a slightly inclined, drifting orbit with a slightly tilted spin axis;
// the sidereal angle, the sun and beta move as over a real image (across 360 degrees).
area_writer::GmsxNav drifting_nav()
{
    area_writer::GmsxNav n = plain_nav(140.0);
    for (std::size_t i = 0; i < n.orbit.size(); ++i) {
        const double k = static_cast<double>(i);
        const double lon = (140.0 + 0.001 * k) * kDeg;
        const double r = kOrbitRadius + 100.0 * k;
        auto& o = n.orbit[i];
        o.position = {r * std::cos(lon), r * std::sin(lon), 3000.0 * std::sin(0.3 * k)};
        o.sidereal = wrap360(358.0 + 3.61 * k);
        o.sun_longitude = wrap360(2.0 - 3.6 * k);
        o.sun_latitude = -5.0 + 0.001 * k;
    }
    for (std::size_t i = 0; i < n.attitude.size(); ++i) {
        const double k = static_cast<double>(i);
        n.attitude[i].declination = 0.0001 + 1e-6 * k;
        n.attitude[i].right_ascension = kPi + 1e-5 * k;
        n.attitude[i].beta = wrap360(2.0 - 3.6 * k - 140.0 - 0.001 * k - 180.0) * kDeg;
    }
    return n;
}

std::vector<std::uint8_t> block_bytes(const area_writer::GmsxNav& n)
{
    return area_writer::gmsx_block_bytes(area_writer::gmsx_oa_bytes(n));
}

std::vector<std::int32_t> block_words(const area_writer::GmsxNav& n)
{
    return area_writer::gmsx_nav_words(block_bytes(n), area_writer::ByteOrder::Native);
}

// The test's scanner: line offset theta = (line - centre) x step looks south, pixel
// offset psi = (pixel - centre) x step looks east of the earth's centre.
struct Scanner {
    double lon_e;
    std::array<double, 3> sat() const
    {
        return {kOrbitRadius * std::cos(lon_e * kDeg), kOrbitRadius * std::sin(lon_e * kDeg), 0.0};
    }
    std::array<double, 3> centre_dir() const { return {-std::cos(lon_e * kDeg), -std::sin(lon_e * kDeg), 0.0}; }
    std::array<double, 3> east_dir() const { return {-std::sin(lon_e * kDeg), std::cos(lon_e * kDeg), 0.0}; }

    // Geodetic latitude and east longitude (degrees) seen at (line, pixel); false in space.
    bool look(double line, double pixel, double& lat, double& lon) const
    {
        const double th = (line - kCentre) * kStep, ps = (pixel - kCentre) * kStep;
        const auto c = centre_dir(), e = east_dir();
        std::array<double, 3> d{};
        for (std::size_t i = 0; i < 3; ++i) d[i] = std::cos(th) * std::cos(ps) * c[i] + std::cos(th) * std::sin(ps) * e[i];
        d[2] -= std::sin(th);
        const auto s = sat();
        // |p_xy|^2 + p_z^2 / q2 = a^2 along p = s + k d.
        const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] / kQ2;
        const double b = s[0] * d[0] + s[1] * d[1] + s[2] * d[2] / kQ2;
        const double cc = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] / kQ2 - kA * kA;
        const double disc = b * b - a * cc;
        if (disc < 0.0) return false;
        const double k = (-b - std::sqrt(disc)) / a;
        const double x = s[0] + k * d[0], y = s[1] + k * d[1], z = s[2] + k * d[2];
        lat = std::atan(z / (kQ2 * std::hypot(x, y))) / kDeg;
        lon = std::atan2(y, x) / kDeg;
        return true;
    }
    // The line and pixel that see the surface point at geodetic LAT, east LON.
    void back(double lat, double lon, double& line, double& pixel) const
    {
        const double sp = std::sin(lat * kDeg), cp = std::cos(lat * kDeg);
        const double nr = kA / std::sqrt(1.0 - (1.0 - kQ2) * sp * sp);
        const std::array<double, 3> g{nr * cp * std::cos(lon * kDeg), nr * cp * std::sin(lon * kDeg), nr * kQ2 * sp};
        const auto s = sat(), c = centre_dir(), e = east_dir();
        std::array<double, 3> d{g[0] - s[0], g[1] - s[1], g[2] - s[2]};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& v : d) v /= len;
        const double th = std::asin(-d[2]);
        const double ps = std::atan2(d[0] * e[0] + d[1] * e[1], d[0] * c[0] + d[1] * c[1]);
        line = kCentre + th / kStep;
        pixel = kCentre + ps / kStep;
    }
    // Distance in pixels from the centre to the limb in direction OMEGA (radians).
    double limb(double omega) const
    {
        double lo = 0.0, hi = 1300.0, lat = 0.0, lon = 0.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (look(kCentre + mid * std::sin(omega), kCentre + mid * std::cos(omega), lat, lon) ? lo : hi) = mid;
        }
        return lo;
    }
};

// Great-circle arc (degrees) from the sub-satellite point.
double arc(double lat, double lon_e, double sub_lon_e)
{
    return std::acos(std::cos(lat * kDeg) * std::cos((lon_e - sub_lon_e) * kDeg)) / kDeg;
}

struct Point {
    float line;
    float pixel;
    bool near_limb;
};

// A grid over the disk every 50 pixels, and points INSIDE pixels inside the limb every
// 10 degrees around it.
std::vector<Point> disk_points(const Scanner& sc, std::array<double, 2> inside)
{
    std::vector<Point> pts;
    double lat = 0.0, lon = 0.0;
    for (int l = 50; l < 2200; l += 50)
        for (int p = 50; p < 2200; p += 50)
            if (sc.look(l, p, lat, lon) && std::hypot(l - kCentre, p - kCentre) < sc.limb(std::atan2(l - kCentre, p - kCentre)) - 3.0)
                pts.push_back({static_cast<float>(l), static_cast<float>(p), false});
    for (int k = 0; k < 36; ++k) {
        const double om = k * 10.0 * kDeg, r = sc.limb(om);
        for (double in : inside)
            pts.push_back({static_cast<float>(kCentre + (r - in) * std::sin(om)),
                           static_cast<float>(kCentre + (r - in) * std::cos(om)), true});
    }
    return pts;
}

class GmsxTest : public area_test::AreaTest {
protected:
    void load(const area_writer::GmsxNav& n)
    {
        const auto w = block_words(n);
        ASSERT_EQ(nv1gmsx::nv1inigmsx(state, core, 1, w), 0);
    }
    void mode(const char* code)
    {
        const std::array<std::int32_t, 1> c{word(code)};
        ASSERT_EQ(nv1gmsx::nv1inigmsx(state, core, 2, c), 0);
    }
    std::int32_t sae(float line, float pixel, float& a, float& b, float& c) const
    {
        return nv1gmsx::nv1saegmsx(state, core, line, pixel, 0.0f, a, b, c);
    }
    std::int32_t eas(float a, float b, float c, float& line, float& pixel) const
    {
        float dummy = 0.0f;
        return nv1gmsx::nv1easgmsx(state, core, a, b, c, line, pixel, dummy);
    }
    nv1gmsx::State state;
    ImGms5Core::State core;
};

// ---- fields and the block's byte stream ----

TEST(GmsxFields, SignMagnitudeDecoding)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int32_t p;
        double value;
    };
    const Case cases[] = {
        {{0x80, 0, 0, 0, 0, 0x01}, 8, -1e-8},
        {{0x00, 0, 0, 0, 0x30, 0x39}, 3, 12.345},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 140737488355327.0},
        {{0x80, 0, 0x30, 0x39}, 2, -123.45},
        {{0x00, 0, 0, 0x07}, 0, 7.0},
    };
    for (const Case& c : cases) {
        double v = 0.0;
        float v4 = 0.0f;
        nv1gmsx::sv0100(static_cast<std::int32_t>(c.bytes.size()), c.bytes, c.p, v, v4);
        EXPECT_DOUBLE_EQ(v, c.value);
        EXPECT_EQ(v4, static_cast<float>(c.value));
    }
    // The encoders invert it: R4 truncates, R6 rounds half up; too large a magnitude fails.
    std::array<std::uint8_t, 4> f4{};
    std::array<std::uint8_t, 6> f6{};
    EXPECT_EQ(nv1gmsx::encode_real4(-123.459, 2, f4), 0);
    EXPECT_EQ(f4, (std::array<std::uint8_t, 4>{0x80, 0, 0x30, 0x39}));
    EXPECT_EQ(nv1gmsx::encode_real8(12.3445, 3, f6), 0);
    EXPECT_EQ(f6, (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0x30, 0x39}));
    EXPECT_EQ(nv1gmsx::encode_real4(2147483648.0, 0, f4), -1);
    EXPECT_EQ(nv1gmsx::encode_real8(-140737488355328.0, 0, f6), -1);
}

TEST(GmsxFields, OaBytesSkipTheTypeAndEveryRecordsLastWord)
{
    std::array<std::int32_t, nv1gmsx::kBlockWords> block{};
    auto* b = reinterpret_cast<std::uint8_t*>(block.data());
    for (std::size_t i = 0; i < 2560; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    std::array<std::uint8_t, nv1gmsx::kOaBytes> oa{};
    nv1gmsx::oa_bytes(block, oa);
    // OA byte -> block byte: 0 -> 4, 503 -> 507, 504 -> 512, 1011 -> 1019, 1012 -> 1024, 2535 -> 2555.
    const std::pair<std::size_t, std::size_t> map[] = {{0, 4},       {503, 507},   {504, 512},
                                                       {1011, 1019}, {1012, 1024}, {2535, 2555}};
    for (const auto& [k, at] : map) EXPECT_EQ(oa[k], b[at]) << k;
    // A short block reads as zeros beyond its end.
    nv1gmsx::oa_bytes(std::span<const std::int32_t>(block).first(2), oa);
    EXPECT_EQ(oa[3], b[7]);
    EXPECT_EQ(oa[4], 0);
}

TEST(GmsxFields, DecodeFillsEveryFieldAndRefusesTheLongFormOfABlock)
{
    area_writer::GmsxNav n = drifting_nav();
    n.centre_line = {1.5, 2.5, 3.5, 4.5};
    n.centre_element = {5.5, 6.5, 7.5, 8.5};
    n.detectors_ir = 4;
    n.line_step_ir = 5.6e-4;
    n.misalignment = {1e-5, -2e-5, 3e-5};
    n.misalignment_matrix = {0.9999999, 1e-5, -2e-5, 3e-6, 1.0, 0, 0, 0, 0.5};
    n.orbit[3].nutation = {0.99, 0.0123, -0.0045, -0.0122, 0.98, 0.0001, 0.004, -0.0001, 0.97};
    n.sub_latitude = -0.25;
    const auto oa = area_writer::gmsx_oa_bytes(n);
    ImGms5Core::State c;
    ASSERT_EQ(nv1gmsx::decode_oa_block(oa, "short", c), 0);
    EXPECT_DOUBLE_EQ(c.start_time, kT0);
    EXPECT_DOUBLE_EQ(c.spin_rate, 100.0);
    EXPECT_DOUBLE_EQ(c.sensor[0].line_step, kStep);
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(c.sensor[k].line_step, 5.6e-4);
        EXPECT_EQ(c.sensor[k].detectors, 4.0);
        EXPECT_EQ(c.sensor[k].centre_line, n.centre_line[k]);
        EXPECT_EQ(c.sensor[k].centre_element, n.centre_element[k]);
    }
    EXPECT_EQ(c.sensor[0].detectors, 1.0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(c.misalignment[i], n.misalignment[i], 1e-15);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(c.misalignment_matrix[i], n.misalignment_matrix[i], 1e-15);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(c.orbit[3].nutation[i], n.orbit[3].nutation[i], 1e-15);
    EXPECT_DOUBLE_EQ(c.sub_latitude, -0.25);
    EXPECT_DOUBLE_EQ(c.sub_longitude, 140.0);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(c.attitude[i].time, n.attitude[i].time, 1e-8);
        EXPECT_NEAR(c.attitude[i].declination, n.attitude[i].declination, 1e-11);
        EXPECT_NEAR(c.attitude[i].beta, n.attitude[i].beta, 1e-8);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(c.orbit[i].position[2], n.orbit[i].position[2], 1e-6);
        EXPECT_NEAR(c.orbit[i].sidereal, n.orbit[i].sidereal, 1e-8);
        EXPECT_NEAR(c.orbit[i].sun_longitude, n.orbit[i].sun_longitude, 1e-8);
    }
    // The misalignment written back gives the same bytes.
    std::vector<std::uint8_t> again(oa.size(), 0);
    ASSERT_EQ(nv1gmsx::encode_oa_block(c, again), 0);
    for (std::size_t k = 62; k < 110; ++k) EXPECT_EQ(again[k], oa[k]) << k;
    // The long form's records reach past a block's OA data; unknown forms are refused.
    EXPECT_EQ(nv1gmsx::decode_oa_block(oa, "long ", c), -1);
    EXPECT_EQ(nv1gmsx::decode_oa_block(oa, "other", c), -1);
    std::vector<std::uint8_t> longer(3000, 0);
    EXPECT_EQ(nv1gmsx::decode_oa_block(longer, "long ", c), 0);
}

// ---- navigation ----

// Image -> earth -> image over the disk, down to 2 pixels inside the limb, in both
// output modes; the earth-to-image iteration stops within a line, and the time it
// settles on differs from the pixel's scan time by at most about a spin.
TEST_F(GmsxTest, RoundTripsOverTheDisk)
{
    load(drifting_nav());
    const Scanner sc{140.0};
    // The drift moves the disk by up to about a pixel and a half from the plain scanner's.
    const auto pts = disk_points(sc, {3.0, 4.0});
    ASSERT_GT(pts.size(), 1500u);
    for (const char* code : {"LL  ", "XYZ "}) {
        mode(code);
        for (const Point& p : pts) {
            float a = 0.0f, b = 0.0f, c = 0.0f, line = 0.0f, pixel = 0.0f;
            ASSERT_EQ(sae(p.line, p.pixel, a, b, c), 0) << code << p.line << " " << p.pixel;
            if (std::string(code) == "XYZ ") {
                const float r = std::sqrt(a * a + b * b + c * c);
                EXPECT_TRUE(r > 6355.0f && r < 6380.0f) << r;
            }
            ASSERT_EQ(eas(a, b, c, line, pixel), 0) << code << p.line << " " << p.pixel;
            EXPECT_NEAR(line, p.line, 0.01) << code << " " << p.pixel;
            EXPECT_NEAR(pixel, p.pixel, 0.01) << code << " " << p.line;
        }
    }
}

// The plain satellite against the test's own scanner: the module's latitude and
// longitude map back to the start within 0.05 pixel within 60 degrees of arc and 0.1
// pixel out to the limb; pixels beside the earth and points behind the limb give -1.
// 75 W shows that the far-side test is centred on the point opposite the satellite.
TEST_F(GmsxTest, IndependentGeometryOfAnEquatorialSatellite)
{
    for (const double lon_e : {140.0, -75.0}) {
        load(plain_nav(lon_e));
        mode("LL  ");
        const Scanner sc{lon_e};
        float lat = 0.0f, lon = 0.0f, z = 0.0f;
        ASSERT_EQ(sae(static_cast<float>(kCentre), static_cast<float>(kCentre), lat, lon, z), 0);
        EXPECT_NEAR(lat, 0.0, 1e-4);
        EXPECT_NEAR(lon, -lon_e, 1e-4);
        std::size_t inner = 0;
        for (const Point& p : disk_points(sc, {2.0, 3.0})) {
            ASSERT_EQ(sae(p.line, p.pixel, lat, lon, z), 0) << lon_e << " " << p.line << " " << p.pixel;
            double line = 0.0, pixel = 0.0;
            sc.back(lat, -lon, line, pixel);
            const bool within60 = arc(lat, -lon, lon_e) < 60.0;
            inner += within60 ? 1 : 0;
            const double tol = within60 ? 0.05 : 0.1;
            EXPECT_NEAR(line, p.line, tol) << lon_e << " " << p.pixel;
            EXPECT_NEAR(pixel, p.pixel, tol) << lon_e << " " << p.line;
        }
        EXPECT_GT(inner, 500u);

        // Beside the limb: -1, the outputs as they were.
        for (int k = 0; k < 36; ++k) {
            const double om = k * 10.0 * kDeg, r = sc.limb(om) + 2.0;
            float a = 999.0f, b = 999.0f, c = 999.0f;
            EXPECT_EQ(sae(static_cast<float>(kCentre + r * std::sin(om)), static_cast<float>(kCentre + r * std::cos(om)),
                          a, b, c),
                      -1);
            EXPECT_EQ(a, 999.0f);
            EXPECT_EQ(b, 999.0f);
            EXPECT_EQ(c, 999.0f);
        }
        // Earth to image: a point 78 degrees of arc away is seen; 85 (behind the limb at
        // 81.3), 100 and the far side are not; latitudes beyond 90 are refused.
        float line = 0.0f, pixel = 0.0f;
        EXPECT_EQ(eas(0.0f, static_cast<float>(-(lon_e + 78.0)), 0.0f, line, pixel), 0);
        double el = 0.0, ep = 0.0;
        sc.back(0.0, lon_e + 78.0, el, ep);
        EXPECT_NEAR(line, el, 0.1);
        EXPECT_NEAR(pixel, ep, 0.1);
        const std::array<std::array<float, 2>, 6> hidden{{{0.0f, static_cast<float>(-(lon_e + 85.0))},
                                                          {0.0f, static_cast<float>(-(lon_e - 85.0))},
                                                          {80.0f, static_cast<float>(-(lon_e + 60.0))},
                                                          {0.0f, static_cast<float>(-(lon_e + 100.0))},
                                                          {-30.0f, static_cast<float>(180.0 - lon_e)},
                                                          {90.5f, static_cast<float>(-lon_e)}}};
        for (const auto& h : hidden) EXPECT_EQ(eas(h[0], h[1], 0.0f, line, pixel), -1) << h[0] << " " << h[1];
    }
}

// A raised surface: the nadir is unchanged, a point off the nadir moves outwards.
TEST_F(GmsxTest, HeightRaisesTheSurfaceAndEveryIniResetsIt)
{
    load(plain_nav(140.0));
    const std::array<float, 1> km{1.5f};
    std::array<float, 1> none{};
    EXPECT_EQ(nv1gmsx::nv1optgmsx(state, core, word("HGT "), km, none), 0);
    EXPECT_EQ(state.height, 1500.0f);
    float lat = 0.0f, lon = 0.0f, z = 0.0f;
    ASSERT_EQ(sae(600.0f, static_cast<float>(kCentre), lat, lon, z), 0);
    const float raised = lat;
    mode("LL  ");
    EXPECT_EQ(state.height, 0.0f);
    ASSERT_EQ(sae(600.0f, static_cast<float>(kCentre), lat, lon, z), 0);
    EXPECT_LT(raised, lat);  // met nearer the satellite: at a smaller arc from the nadir
    EXPECT_EQ(nv1gmsx::nv1optgmsx(state, core, word("HGT "), km, none), 0);
    load(plain_nav(140.0));
    EXPECT_EQ(state.height, 0.0f);
}

TEST_F(GmsxTest, OptionsAndLoadWithoutTypeCheck)
{
    // Word 1 is not checked: a block named "GVAR" loads the same.
    auto w = block_words(plain_nav(140.0));
    w[0] = word("GVAR");
    ASSERT_EQ(nv1gmsx::nv1inigmsx(state, core, 1, w), 0);
    EXPECT_EQ(core.spin_rate, 100.0);
    debug();
    std::array<float, 2> spos{};
    EXPECT_EQ(nv1gmsx::nv1optgmsx(state, core, word("SPOS"), {}, spos), 0);
    EXPECT_EQ(spos[0], 0.0f);
    EXPECT_EQ(spos[1], -140.0f);
    EXPECT_NE(debug().find("IN NVX OPT USING --- SPOS"), std::string::npos);
    const std::array<float, 4> xin{26012.0f, 3.0f, 10.0f, 130.0f};
    std::array<float, 3> xout{-7.0f, -7.0f, -7.0f};
    EXPECT_EQ(nv1gmsx::nv1optgmsx(state, core, word("ANG "), xin, xout), 1);
    EXPECT_NE(debug().find("IN NVX OPT USING unwritten ANG"), std::string::npos);
    EXPECT_EQ(xout[0], -7.0f);
    EXPECT_EQ(nv1gmsx::nv1optgmsx(state, core, word("XXXX"), xin, xout), 1);
    // ini(2): "XY" then "LL" is tested, so a code holding both means latitude/longitude.
    mode("XYZ ");
    EXPECT_EQ(state.mode, 1);
    mode("LLXY");
    EXPECT_EQ(state.mode, 2);
    mode("ABCD");
    EXPECT_EQ(state.mode, 2);
}

// A spin rate, detector count or step angle that is not positive: -1, no division.
TEST_F(GmsxTest, NonPositiveScanConstantsRefuse)
{
    using Edit = void (*)(area_writer::GmsxNav&);
    const Edit edits[] = {
        [](area_writer::GmsxNav& n) { n.spin_rate = 0.0; },
        [](area_writer::GmsxNav& n) { n.spin_rate = -100.0; },
        [](area_writer::GmsxNav& n) { n.detectors_vis = 0.0; },
        [](area_writer::GmsxNav& n) { n.line_step_vis = 0.0; },
        [](area_writer::GmsxNav& n) { n.sampling_vis = -kStep; },
    };
    for (const Edit edit : edits) {
        area_writer::GmsxNav n = plain_nav(140.0);
        edit(n);
        load(n);
        float a = 5.0f, b = 5.0f, c = 5.0f, line = 5.0f, pixel = 5.0f;
        EXPECT_EQ(sae(1000.0f, 1000.0f, a, b, c), -1);
        EXPECT_EQ(eas(0.0f, -140.0f, 0.0f, line, pixel), -1);
        EXPECT_EQ(a, 5.0f);
        EXPECT_EQ(line, 5.0f);
    }
}

// Times before the first or after the last record take the nearest end record, whatever
// was navigated before.
TEST_F(GmsxTest, UnbracketedTimesTakeTheNearestEndRecord)
{
    // Records a day after the image, the first at 140 E, the others further east.
    area_writer::GmsxNav late = plain_nav(140.0);
    // Records a day before it, the last at 140 E, the others further west.
    area_writer::GmsxNav early = plain_nav(140.0);
    for (std::size_t i = 0; i < 8; ++i) {
        const double k = static_cast<double>(i);
        late.orbit[i].time = kT0 + 1.0 + 0.01 * k;
        early.orbit[i].time = kT0 - 1.0 - 0.01 * (7.0 - k);
        const double ll = (140.0 + 2.0 * k) * kDeg, le = (140.0 - 2.0 * (7.0 - k)) * kDeg;
        late.orbit[i].position = {kOrbitRadius * std::cos(ll), kOrbitRadius * std::sin(ll), 0.0};
        early.orbit[i].position = {kOrbitRadius * std::cos(le), kOrbitRadius * std::sin(le), 0.0};
    }
    for (std::size_t i = 0; i < 10; ++i) {
        late.attitude[i].time = kT0 + 1.0 + 0.01 * static_cast<double>(i);
        late.attitude[i].beta = i == 0 ? late.attitude[i].beta : 0.5;
        early.attitude[i].time = kT0 - 1.0 - 0.01 * (9.0 - static_cast<double>(i));
        early.attitude[i].beta = i == 9 ? early.attitude[i].beta : 0.5;
    }
    const Scanner sc{140.0};
    const float l = 700.0f, p = 1500.0f;
    double elat = 0.0, elon = 0.0;
    ASSERT_TRUE(sc.look(l, p, elat, elon));
    float first_lat = 0.0f, first_lon = 0.0f, z = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto* n : {&late, &early}) {
            load(*n);
            float lat = 0.0f, lon = 0.0f;
            ASSERT_EQ(sae(l, p, lat, lon, z), 0);
            EXPECT_NEAR(lat, elat, 1e-3);
            EXPECT_NEAR(-lon, elon, 1e-3);
            if (pass == 0 && n == &late) {
                first_lat = lat;
                first_lon = lon;
            }
            float other_lat = 0.0f, other_lon = 0.0f;
            ASSERT_EQ(sae(1500.0f, 400.0f, other_lat, other_lon, z), 0);
        }
    }
    load(late);
    float lat = 0.0f, lon = 0.0f;
    ASSERT_EQ(sae(l, p, lat, lon, z), 0);
    EXPECT_EQ(lat, first_lat);
    EXPECT_EQ(lon, first_lon);
}

// ---- the core's own results ----

TEST_F(GmsxTest, CoreReturnCodes)
{
    load(plain_nav(140.0));
    std::array<float, 8> geo{};
    geo.fill(-9.0f);
    double t = -9.0;
    std::int32_t rc = 0;
    float pixel = 3.0f, line = 4.0f, lon = 140.0f, lat = 91.0f;
    for (const std::int32_t m : {5, -5, 0}) {
        ImGms5Core::mgivsr(core, m, pixel, line, lon, lat, 0.0f, geo, t, rc);
        EXPECT_EQ(rc, 1);
    }
    ImGms5Core::mgivsr(core, 1, pixel, line, lon, lat, 0.0f, geo, t, rc);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(geo[0], -9.0f);
    EXPECT_EQ(t, -9.0);
    EXPECT_EQ(pixel, 3.0f);
    // A line of sight beside the earth.
    pixel = 1100.5f;
    line = 10.0f;
    ImGms5Core::mgivsr(core, -1, pixel, line, lon, lat, 0.0f, geo, t, rc);
    EXPECT_EQ(rc, 6);
    // The far side of the earth: 7 (line and pixel still given).
    lat = 0.0f;
    lon = -40.0f;
    ImGms5Core::mgivsr(core, 1, pixel, line, lon, lat, 0.0f, geo, t, rc);
    EXPECT_EQ(rc, 7);
    // Below the satellite: zenith 0, satellite 35,786 km away, scan time of the centre line.
    lat = 0.0f;
    lon = 140.0f;
    ImGms5Core::mgivsr(core, 1, pixel, line, lon, lat, 0.0f, geo, t, rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(line, kCentre, 0.01);
    EXPECT_NEAR(pixel, kCentre, 0.01);
    EXPECT_NEAR(geo[0], 0.0, 1e-3);
    EXPECT_NEAR(geo[5], kOrbitRadius - kA, 8.0);
    const double scan = (std::trunc((line - 1.0) / 1.0) + kStep * pixel / (2.0 * kPi)) / (1440.0 * 100.0) + kT0;
    EXPECT_NEAR(t, scan, 2.0 / 144000.0);
    // A pixel 2 pixels past the line limit: 4; past the element limit: 5.
    lat = 8.0f;
    lon = 140.0f;
    ImGms5Core::State narrow = core;
    narrow.sensor[0].lines = 500;
    ImGms5Core::mgivsr(narrow, 1, pixel, line, lon, lat, 0.0f, geo, t, rc);
    EXPECT_EQ(rc, 4);
    narrow.sensor[0].elements = 500;
    ImGms5Core::mgivsr(narrow, 1, pixel, line, lon, lat, 0.0f, geo, t, rc);
    EXPECT_EQ(rc, 5);
}

TEST(GmsxCore, VectorRoutinesAndFloor)
{
    using ImGms5Core::Vec3;
    Vec3 zero{};
    ImGms5Core::mg1200(zero);
    EXPECT_EQ(zero, (Vec3{0, 0, 0}));
    double angle = 7.0;
    ImGms5Core::mg1230(zero, Vec3{1, 0, 0}, angle);
    EXPECT_EQ(angle, 7.0);
    ImGms5Core::mg1230(Vec3{1, 0, 0}, Vec3{1, 1e-9, 0}, angle);
    EXPECT_NEAR(angle, 0.0, 1e-8);
    // Azimuth from north, clockwise seen from above: east is 90, west 270.
    double az = 0.0;
    ImGms5Core::mg1240(Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, az);
    EXPECT_NEAR(az, kPi / 2, 1e-9);
    ImGms5Core::mg1240(Vec3{0, -1, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, az);
    EXPECT_NEAR(az, 1.5 * kPi, 1e-8);
    EXPECT_EQ(ImGms5Core::floor(2.5), 2.0);
    EXPECT_EQ(ImGms5Core::floor(-2.5), -3.0);
    EXPECT_EQ(ImGms5Core::floor(-2.0), -3.0);
    const std::array<std::uint8_t, 4> be{0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(ImGms5Core::sv0110(2, be), 0x0102);
    EXPECT_EQ(ImGms5Core::sv0110(4, be), 0x01020304);
    EXPECT_EQ(ImGms5Core::sv0110(3, be), 0);
}

// ---- through the slots and nvset ----

TEST_F(GmsxTest, OneDecodedBlockServesEverySlot)
{
    using namespace ImSlotDispatch;
    const auto a = block_words(plain_nav(140.0));
    const auto b = block_words(plain_nav(145.0));
    ASSERT_EQ(nvprep(1, a), 0);
    EXPECT_EQ(navigation_binding(1), 5);
    const std::array<std::int32_t, 1> xyz{word("XYZ ")};
    float lat = 0.0f, lon = 0.0f, z = 0.0f;
    const float c = static_cast<float>(kCentre);
    ASSERT_EQ(nv1sae(c, c, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(lon, -140.0, 1e-4);
    const std::array<float, 1> km{2.0f};
    ASSERT_EQ(nv1opt(word("HGT "), km, {}), 0);
    ASSERT_EQ(nvprep(2, b), 0);
    ASSERT_EQ(nv2ini(2, xyz), 0);
    // Slot 1 now navigates slot 2's block, with its own mode and height.
    ASSERT_EQ(nv1sae(c, c, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(lon, -145.0, 1e-4);
    EXPECT_EQ(navigation_state<nv1gmsx::State>(1)->height, 2000.0f);
    std::array<float, 2> spos{};
    ASSERT_EQ(nv1opt(word("SPOS"), {}, spos), 0);
    EXPECT_EQ(spos[1], -145.0f);
    ASSERT_EQ(nv2sae(c, c, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(std::hypot(lat, lon), 6378.39, 0.02);  // x, y, z (km) in slot 2 only
}

// nvset on writer-made areas in either byte order: the block reaches the module as
// stored and navigates as the direct load does.
TEST_F(GmsxTest, NvsetOnWriterMadeAreas)
{
    using namespace ImSlotDispatch;
    const area_writer::GmsxNav n = plain_nav(140.0);
    load(n);
    mode("LL  ");
    std::int32_t area = 31;
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.order = order;
        im.nav = area_writer::gmsx_nav_words(block_bytes(n), order);
        write(area, im);
        if (auto* shared = navigation_shared_state<ImGms5Core::State>(1)) *shared = ImGms5Core::State{};
        debug();
        ASSERT_EQ(nvset("AREA", area), 0) << area;
        EXPECT_NE(debug().find("GOTO NVPREP: TYPE=GMSX"), std::string::npos);
        EXPECT_EQ(navigation_binding(1), 5);
        for (const auto& [l, p] : {std::pair{1100.5f, 1100.5f}, std::pair{300.0f, 900.0f}, std::pair{1800.0f, 1600.0f}}) {
            float lat = 0.0f, lon = 0.0f, z = 0.0f, elat = 0.0f, elon = 0.0f;
            ASSERT_EQ(nv1sae(l, p, 0.0f, lat, lon, z), 0);
            ASSERT_EQ(sae(l, p, elat, elon, z), 0);
            EXPECT_EQ(lat, elat);
            EXPECT_EQ(lon, elon);
        }
        std::array<float, 2> spos{};
        ASSERT_EQ(nv1opt(word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[1], -140.0f);
        ++area;
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
