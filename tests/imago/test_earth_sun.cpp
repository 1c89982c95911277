// Earth and solar geometry: inverse pairs over a grid, the worked examples, the sun's
// position against its formulas evaluated here in double precision and against
// almanac declinations, and the viewing angles against vector geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "imago/ImDateTime.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImEarthSun;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr std::int64_t kNow2026 = 1781524800;  // 2026-06-15 12:00 UTC

class EarthSunTest : public imago_test::ImagoTest {};

double wrap180(double a)
{
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

TEST_F(EarthSunTest, CartesianConversionsInvertOverAGrid)
{
    float x = 0, y = 0, z = 0, lat = 0, lon = 0;
    nllxyz(0.0f, 0.0f, x, y, z);
    EXPECT_NEAR(x, std::sqrt(40683830.0), 0.01);
    EXPECT_NEAR(y, 0.0, 1e-3);
    EXPECT_NEAR(z, 0.0, 1e-3);
    nllxyz(0.0f, 90.0f, x, y, z);
    EXPECT_NEAR(y, -std::sqrt(40683830.0), 0.01);
    nxyzll(0.0f, 0.0f, 0.0f, lat, lon);
    EXPECT_EQ(lat, 100.0f);
    EXPECT_EQ(lon, 200.0f);
    cartll(0.0f, 0.0f, 0.0f, lat, lon);
    EXPECT_EQ(lat, 100.0f);
    EXPECT_EQ(lon, 200.0f);

    for (int ila = -85; ila <= 85; ila += 5) {
        for (int ilo = -175; ilo <= 180; ilo += 15) {
            const float la = static_cast<float>(ila), lo = static_cast<float>(ilo);
            nllxyz(la, lo, x, y, z);
            nxyzll(x, y, z, lat, lon);
            EXPECT_NEAR(lat, la, 2e-3) << ila << " " << ilo;
            EXPECT_NEAR(wrap180(lon - lo), 0.0, 2e-3) << ila << " " << ilo;
            llcart(la, lo, x, y, z);
            cartll(x, y, z, lat, lon);
            EXPECT_NEAR(lat, la, 2e-3) << ila << " " << ilo;
            EXPECT_NEAR(wrap180(lon - lo), 0.0, 2e-3) << ila << " " << ilo;
            const float phi = la * static_cast<float>(kDeg);
            EXPECT_NEAR(geolat(geolat(phi, 1), 2), phi, 2e-6);
        }
    }
}

TEST_F(EarthSunTest, LlOptSettingsChangeSignAndLatitudeKind)
{
    float x = 0, y = 0, z = 0, lat = 0, lon = 0;
    llcart(0.0f, 90.0f, x, y, z);  // west positive by default
    EXPECT_LT(y, -6000.0f);
    llopt(6378.137, 0.0, -1, -1);  // a sphere, east positive, geocentric
    llcart(30.0f, 90.0f, x, y, z);
    EXPECT_NEAR(y, 6378.137 * std::cos(30.0 * kDeg), 0.01);
    EXPECT_NEAR(z, 6378.137 * std::sin(30.0 * kDeg), 0.01);
    cartll(x, y, z, lat, lon);
    EXPECT_NEAR(lat, 30.0, 1e-3);
    EXPECT_NEAR(lon, 90.0, 1e-3);
    float r = 0;
    llobl(45.0f, r);
    EXPECT_NEAR(r, 6378.137, 0.01);
    llopt(6378.137, 0.1, 0, 0);  // 0 keeps the east-positive and geocentric settings
    llcart(0.0f, 90.0f, x, y, z);
    EXPECT_GT(y, 6000.0f);
    llobl(90.0f, r);
    EXPECT_NEAR(r, 6378.137 * std::sqrt(1.0 - 0.01), 0.01);
}

TEST_F(EarthSunTest, WorkedExamples)
{
    EXPECT_FLOAT_EQ(flalo(-1013000), -101.5f);
    EXPECT_FLOAT_EQ(flalo(232700), 23.45f);
    EXPECT_FLOAT_EQ(ftime(123000), 12.5f);
    EXPECT_NEAR(verneq(2442348.0), 144.535, 1e-3);
    for (double jd = 2440000.0; jd < 2470000.0; jd += 1234.567) {
        const float v = verneq(jd);
        EXPECT_GT(v, -180.0f);
        EXPECT_LE(v, 180.0f);
    }
    EXPECT_NEAR(raerac(74001, 0, 0.0f), 100.26467, 1e-4);
    EXPECT_NEAR(racrae(74001, 0, 100.26467f), 0.0, 1e-4);
    for (const float lon : {0.0f, 45.5f, 200.0f, 359.0f}) {
        EXPECT_NEAR(racrae(24060, 123456, raerac(24060, 123456, lon)), lon, 2e-3) << lon;
        // One sidereal day later the same longitude has the same right ascension.
        EXPECT_NEAR(wrap180(raerac(24060, 0, lon) - raerac(24061, 0, lon) + 0.25 * 1.00273791 * 1440.0 - 360.0),
                    0.0, 2e-3);
    }
    EXPECT_TRUE(std::isnan(timdif(2023366, 0, 2024001, 0)));
    EXPECT_DOUBLE_EQ(timdif(24001, 0, 2024002, 1000), 1450.0);
    EXPECT_DOUBLE_EQ(imearthradius(), 6371.0);
}

TEST_F(EarthSunTest, NthdayUsesTheTwoLowestBits)
{
    struct Case {
        std::int32_t y, m, d, expect;
    };
    for (const Case c : {Case{2001, 3, 1, 60}, {2000, 3, 1, 61}, {1900, 3, 1, 61}, {2100, 3, 1, 61},
                         {2001, 12, 31, 365}, {2000, 12, 31, 366}, {2001, 1, 17, 17}, {2001, 0, 17, 17}})
        EXPECT_EQ(nthday(c.y, c.m, c.d), c.expect) << c.y << "-" << c.m;
}

TEST_F(EarthSunTest, NearcentPicksTheYearWithinFiftyYears)
{
    std::int32_t out = 0;
    struct Case {
        std::int32_t yyddd, expect;
    };
    for (const Case c : {Case{24060, 2024060}, {76001, 1976001}, {75001, 2075001}, {0, 2000000}, {99365, 1999365}}) {
        ASSERT_EQ(ImDateTime::nearcent(c.yyddd, out, kNow2026), 0) << c.yyddd;
        EXPECT_EQ(out, c.expect);
    }
    imago_test::Pipe pipe;
    route(ImMessages::kStatusKindWord, ImMessages::kStatusFdWord, 2, pipe.write_end());
    EXPECT_EQ(ImDateTime::nearcent(500001, out, kNow2026), -1);
    EXPECT_EQ(pipe.drain(), "No ccyyddd found for yyddd       500001\n");
}

// The sun-position formulas evaluated here in double precision.
struct SunRef {
    double hour_angle, declination, sub_lon;
};

SunRef sun_reference(int year, unsigned month, unsigned day, int hh, int mm, int ss)
{
    using namespace std::chrono;
    const auto at = sys_days{std::chrono::year{year} / month / day} + hours{hh} + minutes{mm} + seconds{ss};
    const double since_perihelion = duration<double, std::ratio<60>>(at - sys_days{1974y / January / 4}).count();
    const double since_sidereal = duration<double, std::ratio<60>>(at - sys_days{1974y / January / 1}).count();
    const double e = 0.016722;
    const double inc = (23.0 + 27.0 / 60.0) * kDeg;
    const double w = (101.0 + 13.0 / 60.0 + 11.0 / 3600.0) * kDeg + kPi;
    const double m = 1.1945903e-5 * since_perihelion;
    double ea = m;
    for (int k = 0; k < 50; ++k) ea = e * std::sin(ea) + m;
    double xw = std::cos(ea) - e, yw = std::sqrt(1 - e * e) * std::sin(ea);
    const double n = std::hypot(xw, yw);
    xw /= n;
    yw /= n;
    const double px = std::cos(w), py = std::cos(inc) * std::sin(w), pz = std::sin(inc) * std::sin(w);
    const double qx = -std::sin(w), qy = std::cos(w) * std::cos(inc), qz = std::sin(inc) * std::cos(w);
    const double xs = xw * px + yw * qx, ys = xw * py + yw * qy, zs = xw * pz + yw * qz;
    const double alpha = std::atan2(ys, xs) / kDeg;
    const double hoursd = hh + mm / 60.0 + ss / 3600.0;
    const double xha = 360.0 - 100.26467 - 0.25 * 1.0027379 * since_sidereal + alpha + 15.0 * hoursd;
    const double ha = 360.0 - std::fmod(xha, 360.0) - 2.0;
    return {ha, std::atan2(zs, std::hypot(xs, ys)) / kDeg, std::fmod(-15.0 * hoursd - ha + 720.0, 360.0)};
}

TEST_F(EarthSunTest, SolarpFollowsItsFormulas)
{
    struct Case {
        std::int32_t day, time;
        int y;
        unsigned m, d;
        int hh, mm, ss;
    };
    for (const Case c : {Case{80, 120000, 2000, 3, 20, 12, 0, 0}, {2013172, 61500, 2013, 6, 21, 6, 15, 0},
                         {99355, 233059, 1999, 12, 21, 23, 30, 59}, {2037200, 0, 2037, 7, 19, 0, 0, 0}}) {
        float ha = 0, dec = 0, slat = 0, slon = 0;
        solarp(c.day, c.time, ha, dec, slat, slon);
        const SunRef ref = sun_reference(c.y, c.m, c.d, c.hh, c.mm, c.ss);
        EXPECT_NEAR(wrap180(ha - ref.hour_angle), 0.0, 0.01) << c.day;
        EXPECT_NEAR(dec, ref.declination, 0.01) << c.day;
        EXPECT_NEAR(wrap180(slon - ref.sub_lon), 0.0, 0.01) << c.day;
        const double geoc = std::atan2(std::sin(ref.declination * kDeg) * 40408300.0,
                                       std::cos(ref.declination * kDeg) * 40680636.0) / kDeg;
        EXPECT_NEAR(slat, geoc, 0.01) << c.day;
    }
    // The March equinox of 2000 at noon: about 0.9 degree south, 1.7 degrees east.
    float ha = 0, dec = 0, slat = 0, slon = 0;
    solarp(80, 120000, ha, dec, slat, slon);
    EXPECT_NEAR(dec, -0.9, 0.2);
    EXPECT_NEAR(slon, 1.7, 0.5);
}

TEST_F(EarthSunTest, SolarpIsWithinOneAndAHalfDegreesOfTheAlmanac)
{
    struct Case {
        std::int32_t day, time;
        double declination;  // at the equinox or solstice
    };
    for (const Case c : {Case{2000080, 73500, 0.0}, {2000173, 14800, 23.44}, {2000266, 172700, 0.0},
                         {2000356, 133700, -23.44}, {2037079, 125000, 0.0}, {2037172, 62200, 23.44}}) {
        float ha = 0, dec = 0, slat = 0, slon = 0;
        solarp(c.day, c.time, ha, dec, slat, slon);
        EXPECT_NEAR(dec, c.declination, 1.5) << c.day;
    }
}

// Satellite and solar zenith and relative azimuth by plain vector geometry.
struct Angles {
    double sat, sun, rel;
};

Angles vector_angles(const double s[3], double hours, double lat, double lon, double ha, double dec)
{
    const double c = std::atan(40408300.0 / 40680636.0 * std::tan(lat * kDeg));
    const double l = lon * kDeg;
    const double up[3] = {std::cos(c) * std::cos(l), std::cos(c) * std::sin(l), std::sin(c)};
    const double p[3] = {6371.221 * up[0], 6371.221 * up[1], 6371.221 * up[2]};
    const double sig = -(hours * kPi / 12.0) - ha * kDeg;
    const double sun[3] = {std::cos(sig) * std::cos(dec * kDeg), std::sin(sig) * std::cos(dec * kDeg),
                           std::sin(dec * kDeg)};
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = 6378.137 * s[i] - p[i];
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double vn = std::sqrt(dot(v, v));
    Angles a{};
    a.sat = std::acos(std::clamp(dot(v, up) / vn, -1.0, 1.0)) / kDeg;
    a.sun = std::acos(std::clamp(dot(sun, up), -1.0, 1.0)) / kDeg;
    // Azimuths of the sun and the satellite in the local horizontal plane.
    const double east[3] = {-std::sin(l), std::cos(l), 0.0};
    const double north[3] = {-std::sin(c) * std::cos(l), -std::sin(c) * std::sin(l), std::cos(c)};
    const double az_sun = std::atan2(dot(sun, east), dot(sun, north));
    const double az_sat = std::atan2(dot(v, east), dot(v, north));
    a.rel = std::fabs(wrap180((az_sun - az_sat) / kDeg));
    return a;
}

TEST_F(EarthSunTest, ViewingAnglesMatchVectorGeometry)
{
    const double sat_lon = -75.0;  // a geostationary satellite at 75 W
    const double r = 42164.0 / 6378.137;
    const float s[3] = {static_cast<float>(r * std::cos(sat_lon * kDeg)), static_cast<float>(r * std::sin(sat_lon * kDeg)),
                        0.0f};
    const double sd[3] = {s[0], s[1], s[2]};
    float ha = 0, dec = 0, slat = 0, slon = 0;
    solarp(2024172, 153000, ha, dec, slat, slon);
    float sat = 0, sun = 0, rel = 0;
    view_angles(s, 2024172, 153000, 0.0f, static_cast<float>(sat_lon), ha, dec, sat, sun, rel);
    EXPECT_LT(sat, 0.05f);
    // Limb: the central angle at which the line of sight grazes the earth.
    const double limb = std::acos(6371.221 / 42164.0) / kDeg;
    view_angles(s, 2024172, 153000, 0.0f, static_cast<float>(sat_lon + limb - 0.3), ha, dec, sat, sun, rel);
    EXPECT_NEAR(sat, 90.0, 1.0);
    int compared = 0;
    for (int la = -60; la <= 60; la += 15) {
        for (int lo = -150; lo <= 0; lo += 15) {
            view_angles(s, 2024172, 153000, static_cast<float>(la), static_cast<float>(lo), ha, dec, sat, sun, rel);
            const Angles ref = vector_angles(sd, 15.5, la, lo, ha, dec);
            EXPECT_NEAR(sat, ref.sat, 0.05) << la << " " << lo;
            EXPECT_NEAR(sun, ref.sun, 0.05) << la << " " << lo;
            if (ref.sat > 1.0 && ref.sun > 1.0) {
                EXPECT_NEAR(rel, ref.rel, 0.05) << la << " " << lo;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 50);
}

}  // namespace

}  // namespace HESK_TEST_FILE
