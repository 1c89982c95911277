// Earth and solar geometry: inverse pairs over a grid, the worked examples, the sun's
// position against an ephemeris, and the viewing angles against vector geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "imago/ImDateTime.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"
#include "imago_test_support.hpp"
#include "sun_ephemeris.hpp"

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

// Minutes between two instants and the right ascensions built on them, counted in whole
// seconds with no end in 2038: before 2038 day 19, 03:14:07 the very values of the 32-bit
// count of seconds, after it the values that count could not hold (it gave NaN). Expected
// values from the calendar (Python's datetime, the seconds of each instant since 1970,
// their difference / 60; right ascensions in double precision as fmod(minutes from 1974
// day 1 x 1.00273791 x 0.25 + longitude + 100.26467, 360), rounded to 32 bits).
TEST_F(EarthSunTest, TimeDifferencesAndRightAscensionsHaveNo2038End)
{
    struct Minutes {
        std::int32_t day1, time1, day2, time2;
        double minutes;
    };
    for (const Minutes m : {
             Minutes{74001, 0, 24180, 0, 26555040.0},
             {95123, 123437, 24180, 174500, 15334870.383333333},
             {70001, 0, 2038019, 31407, 35791394.11666667},  // the 32-bit count's last second
             {24060, -13000, 24061, 1000000, 2970.0},        // a negative time; a day digit
             {2038019, 31407, 2038019, 31408, 1.0 / 60.0},   // the first second past it
             {74001, 0, 40060, 0, 34797600.0},
             {2038020, 0, 2099365, 235959, 32581439.983333334},
             {70001, 0, 2100001, 0, 68374080.0},
         }) {
        EXPECT_EQ(timdif(m.day1, m.time1, m.day2, m.time2), m.minutes) << m.day1 << " " << m.day2;
        EXPECT_EQ(timdif(m.day2, m.time2, m.day1, m.time1), -m.minutes) << m.day1 << " " << m.day2;
    }
    // Days the count does not take: 2100 after its first day, day 0, 366 of a common
    // year, a negative day (the filler word of a block).
    for (const std::int32_t day : {2100002, 0, 23366, 95366, static_cast<std::int32_t>(0x80808080u)}) {
        EXPECT_TRUE(std::isnan(timdif(74001, 0, day, 0))) << day;
        EXPECT_FALSE(counted_day(day)) << day;
    }
    for (const std::int32_t day : {70001, 24366, 38020, 40060, 2100001}) EXPECT_TRUE(counted_day(day)) << day;

    struct Angle {
        std::int32_t day, time;
        float in, out;
    };
    for (const Angle a : {Angle{24180, 0, 0.0f, 276.59207f}, {95123, 123437, 45.5f, 95.101456f},
                          {38019, 31407, 200.0f, 7.1666594f}, {40060, 0, 0.0f, 158.43892f},
                          {38020, 174500, 75.0f, 101.46924f}})
        EXPECT_EQ(raerac(a.day, a.time, a.in), a.out) << a.day;
    for (const Angle a : {Angle{24180, 0, 100.0f, 183.40794f}, {38019, 31407, 10.0f, 202.83334f},
                          {40060, 174500, 300.0f, 234.58211f}})
        EXPECT_EQ(racrae(a.day, a.time, a.in), a.out) << a.day;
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

// The sun against the ephemeris: declination, sub-solar longitude (the equation of
// time included), the geocentric sub-solar latitude, and the hour angle that gives the
// longitude back with the time's hours. The day goes in as yyddd, as ccyyddd and with a
// sensor source's multiple of 100000 in front: only the day modulo 100000 counts, read
// with the century rule (yy above 69 is 19yy).
TEST_F(EarthSunTest, SolarpIsTheApparentSun)
{
    for (const sun_ephemeris::Instant& t : sun_ephemeris::kInstants) {
        SCOPED_TRACE(::testing::Message() << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute
                                          << ":" << t.second);
        const std::int32_t yyddd = (t.year % 100) * 1000 + sun_ephemeris::day_of_year(t);
        const std::int32_t time = t.hour * 10000 + t.minute * 100 + t.second;
        float ha = 0, dec = 0, slat = 0, slon = 0;
        solarp(yyddd, time, ha, dec, slat, slon);
        EXPECT_NEAR(dec, t.declination, sun_ephemeris::kDeclinationTolerance);
        EXPECT_NEAR(sun_ephemeris::wrap180(slon - t.sub_lon), 0.0, sun_ephemeris::kSubLonTolerance);
        EXPECT_GE(slon, 0.0f);
        EXPECT_LT(slon, 360.0f);
        const double hours = t.hour + t.minute / 60.0 + t.second / 3600.0;
        EXPECT_NEAR(sun_ephemeris::wrap180(-15.0 * hours - ha - t.sub_lon), 0.0, sun_ephemeris::kSubLonTolerance);
        EXPECT_GT(ha, 0.0f);
        EXPECT_LE(ha, 360.0f);
        const double geocentric = std::atan(40408300.0 / 40680636.0 * std::tan(t.declination * kDeg)) / kDeg;
        EXPECT_NEAR(slat, geocentric, sun_ephemeris::kDeclinationTolerance);
        for (const std::int32_t day : {t.year * 1000 + sun_ephemeris::day_of_year(t), 18400000 + yyddd}) {
            float ha2 = 0, dec2 = 0, slat2 = 0, slon2 = 0;
            solarp(day, time, ha2, dec2, slat2, slon2);
            EXPECT_EQ(ha2, ha) << day;
            EXPECT_EQ(dec2, dec) << day;
            EXPECT_EQ(slon2, slon) << day;
        }
    }
}

// A day that is no day of the century rule's years, or a time whose minutes or seconds
// exceed 59, gives no position: NaN in all four, not the sun of another instant.
TEST_F(EarthSunTest, SolarpOfNoInstantIsNaN)
{
    struct Case {
        std::int32_t day, time;
    };
    for (const Case c : {Case{0, 120000}, {24000, 120000}, {23366, 120000}, {24400, 0}, {24127, 126000},
                         {24127, 125960}}) {
        float ha = 0, dec = 0, slat = 0, slon = 0;
        solarp(c.day, c.time, ha, dec, slat, slon);
        EXPECT_TRUE(std::isnan(ha) && std::isnan(dec) && std::isnan(slat) && std::isnan(slon)) << c.day << " " << c.time;
    }
    // Day 366 of a leap year is a day.
    float ha = 0, dec = 0, slat = 0, slon = 0;
    solarp(24366, 120000, ha, dec, slat, slon);
    EXPECT_NEAR(dec, -23.0, 0.1);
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

    // No sun (the NaN position of a day that does not convert) or no satellite: no
    // angles, the outputs untouched. The cosines' clamp once turned the NaN into 1: solar
    // or satellite zenith 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float no_sat[3] = {nan, s[1], s[2]};
    struct Without {
        const float* sat;
        float ha, dec;
    };
    for (const Without w : {Without{s, nan, dec}, {s, ha, nan}, {no_sat, ha, dec}}) {
        sat = sun = rel = 7.0f;
        EXPECT_FALSE(view_angles(w.sat, 2024172, 153000, 10.0f, -70.0f, w.ha, w.dec, sat, sun, rel));
        EXPECT_EQ(sat, 7.0f);
        EXPECT_EQ(sun, 7.0f);
        EXPECT_EQ(rel, 7.0f);
    }
    // A NaN place stays NaN.
    EXPECT_TRUE(view_angles(s, 2024172, 153000, nan, -70.0f, ha, dec, sat, sun, rel));
    EXPECT_TRUE(std::isnan(sat) && std::isnan(sun));
}

}  // namespace

}  // namespace HESK_TEST_FILE
