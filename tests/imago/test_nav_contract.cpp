// What the navigation types share: the output mode of ini(2) in both test orders,
// option codes on three or four characters, and the "ANG " option with its sun
// position computed once per day and time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImNavContract.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImNavContract;
using ImByteOrder::lit;

TEST(NavContract, OutputModeFollowsTheTypesOrderOfTests)
{
    struct Case {
        const char* code;
        std::int32_t lat_lon_first, xyz_first;  // mode after the call, starting from 0
    };
    for (const Case c : {Case{"LL  ", 1, 2}, {"XYZ ", 2, 1}, {"LLXY", 2, 2}, {"XYLL", 2, 2}, {" LL ", 1, 2},
                         {"LXYL", 2, 1}, {"L L ", 0, 0}, {"ABCD", 0, 0}, {"ll  ", 0, 0}}) {
        std::int32_t mode = 0;
        EXPECT_EQ(output_mode(lit(c.code), kLatLonFirst, mode), 0);
        EXPECT_EQ(mode, c.lat_lon_first) << c.code;
        mode = 0;
        EXPECT_EQ(output_mode(lit(c.code), kXyzFirst, mode), 0);
        EXPECT_EQ(mode, c.xyz_first) << c.code;
    }
    // A code with neither pair leaves the mode as it was.
    std::int32_t mode = 2;
    output_mode(lit("ABCD"), kXyzFirst, mode);
    EXPECT_EQ(mode, 2);
}

TEST(NavContract, OptionCodesOnThreeOrFourCharacters)
{
    EXPECT_TRUE(option_is(lit("ANG "), "ANG "));
    EXPECT_TRUE(option_is(lit("ANG "), "ANG"));
    EXPECT_FALSE(option_is(lit("ANGL"), "ANG "));
    EXPECT_TRUE(option_is(lit("ANGL"), "ANG ", 3));
    EXPECT_TRUE(option_is(lit("HGTX"), "HGT", 3));
    EXPECT_FALSE(option_is(lit("SPO "), "SPOS"));
    EXPECT_FALSE(option_is(lit("spos"), "SPOS"));
}

class AngleOptionTest : public imago_test::ImagoTest {};

// A geostationary satellite over 75 degrees west, in earth radii.
constexpr float kSatellite[3] = {6.6107f * 0.25881905f, -6.6107f * 0.96592583f, 0.0f};

struct Angles {
    float sat, sun, azimuth;
};

Angles expected(std::int32_t day, std::int32_t time, float lat, float lon, float ha, float dec)
{
    Angles a{};
    ImEarthSun::view_angles(kSatellite, day, time, lat, lon, ha, dec, a.sat, a.sun, a.azimuth);
    return a;
}

TEST_F(AngleOptionTest, SunPositionIsComputedOncePerDayAndTime)
{
    SunCache cache;  // remembered day and time -1
    std::array<float, 3> out{};

    // Day 26079.5 rounds to 26080; 12.5 hours are 12:30:00.
    ASSERT_EQ(angle_option(cache, kSatellite, std::array<float, 4>{26079.5f, 12.5f, 10.0f, -70.0f}, out), 0);
    float ha = 0, dec = 0, sub_lat = 0, sub_lon = 0;
    ImEarthSun::solarp(26080, 123000, ha, dec, sub_lat, sub_lon);
    EXPECT_EQ(cache.day, 26080);
    EXPECT_EQ(cache.time, 123000);
    EXPECT_EQ(cache.hour_angle, ha);
    EXPECT_EQ(cache.declination, dec);
    const Angles first = expected(26080, 123000, 10.0f, -70.0f, ha, dec);
    EXPECT_EQ(out[0], first.sat);
    EXPECT_EQ(out[1], first.sun);
    EXPECT_EQ(out[2], first.azimuth);

    // The same day and time (26079.6 rounds alike) use the remembered position: a
    // marked position stays and is what the angles come from.
    cache.hour_angle = 33.0f;
    cache.declination = -5.0f;
    ASSERT_EQ(angle_option(cache, kSatellite, std::array<float, 4>{26079.6f, 12.5f, 20.0f, -60.0f}, out), 0);
    EXPECT_EQ(cache.hour_angle, 33.0f);
    EXPECT_EQ(cache.declination, -5.0f);
    const Angles marked = expected(26080, 123000, 20.0f, -60.0f, 33.0f, -5.0f);
    EXPECT_EQ(out[1], marked.sun);
    EXPECT_EQ(out[2], marked.azimuth);

    // Another time (0.2525 hours: 909 seconds, 00:15:09) or another day computes anew.
    ASSERT_EQ(angle_option(cache, kSatellite, std::array<float, 4>{26080.0f, 0.2525f, 20.0f, -60.0f}, out), 0);
    EXPECT_EQ(cache.time, 1509);
    ImEarthSun::solarp(26080, 1509, ha, dec, sub_lat, sub_lon);
    EXPECT_EQ(cache.hour_angle, ha);
    cache.hour_angle = 33.0f;
    ASSERT_EQ(angle_option(cache, kSatellite, std::array<float, 4>{26081.0f, 0.2525f, 20.0f, -60.0f}, out), 0);
    ImEarthSun::solarp(26081, 1509, ha, dec, sub_lat, sub_lon);
    EXPECT_EQ(cache.day, 26081);
    EXPECT_EQ(cache.hour_angle, ha);
}

// Day 0 (and any day that does not convert) has no sun: -1, the outputs untouched, and
// the caller computes the angles its own way. Before, the NaN position became a sun
// overhead (solar zenith 0, relative azimuth NaN). A type whose remembered day and time
// start at 0 takes the starting position for day 0 time 0 without computing it: that
// position is none too.
TEST_F(AngleOptionTest, DaysWithoutASunAreRefused)
{
    for (const std::int32_t start : {0, -1}) {
        SunCache cache{start, start};
        for (const std::array<float, 4> xin : {std::array<float, 4>{0.4f, 0.0f, 0.0f, -75.0f},
                                               {0.0f, 12.0f, 0.0f, -75.0f}, {23366.0f, 12.0f, 0.0f, -75.0f}}) {
            std::array<float, 3> out{7.0f, 7.0f, 7.0f};
            EXPECT_EQ(angle_option(cache, kSatellite, xin, out), -1) << start << " " << xin[0];
            EXPECT_EQ(out, (std::array<float, 3>{7.0f, 7.0f, 7.0f})) << start << " " << xin[0];
        }
    }
    // No satellite either.
    const float lost[3] = {std::nanf(""), 0.0f, 0.0f};
    SunCache cache;
    std::array<float, 3> out{7.0f, 7.0f, 7.0f};
    EXPECT_EQ(angle_option(cache, lost, std::array<float, 4>{26080.0f, 12.5f, 10.0f, -70.0f}, out), -1);
    EXPECT_EQ(out[0], 7.0f);
}

TEST_F(AngleOptionTest, ShortArraysAreRefused)
{
    SunCache cache{0, 0};
    std::array<float, 3> out{};
    // Short argument arrays are refused and change nothing.
    std::array<float, 2> two{};
    EXPECT_EQ(angle_option(cache, kSatellite, std::array<float, 3>{1.0f, 1.0f, 1.0f}, out), -1);
    EXPECT_EQ(angle_option(cache, kSatellite, std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}, two), -1);
    EXPECT_EQ(cache.day, 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
