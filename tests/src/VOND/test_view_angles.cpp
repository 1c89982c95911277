// Day numbers and calendar dates, and the satellite and solar zenith angles the system
// computes itself, against independent geometry, published solar positions and an
// ephemeris.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "VOND/IMAGO_LoadImagery.hpp"
#include "hesk_test_support.hpp"
#include "sun_ephemeris.hpp"
#include "view_angle_reference.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace IMAGO_LoadImagery;
namespace ref = view_angle_reference;

class ViewAngles : public hesk_test::LogTest {};

TEST_F(ViewAngles, DayNumbersAndDates)
{
    struct Case {
        std::int32_t year, daynum, month, day;
    };
    const Case cases[] = {
        {2000, 60, 2, 29},   // leap year
        {1900, 60, 3, 1},    // divisible by 100, not by 400
        {2001, 365, 12, 31}, {2001, 1, 1, 1}, {2004, 366, 12, 31}, {2000, 366, 12, 31}, {2010, 172, 6, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << " day " << c.daynum);
        std::int32_t month = -1, day = -1;
        day_number_to_date_imago(c.year, c.daynum, month, day);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
        std::int32_t back = -1;
        date_to_day_number_imago(c.year, c.month, c.day, back);
        EXPECT_EQ(back, c.daynum);
    }
    // Past the year's end is not refused.
    std::int32_t month = 0, day = 0;
    day_number_to_date_imago(2001, 400, month, day);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 66);

    EXPECT_EQ(hesk_test::stop_status([] {
                  std::int32_t m = 0, d = 0;
                  day_number_to_date_imago(2001, 0, m, d);
              }),
              1);
    EXPECT_NE(log().find("CRITICAL : Month not found"), std::string::npos);
    EXPECT_EQ(hesk_test::stop_status([] {
                  std::int32_t n = 0;
                  date_to_day_number_imago(2001, 13, 1, n);
              }),
              1);
}

TEST_F(ViewAngles, SatelliteZenith)
{
    // Published values on the equator: overhead, 60 degrees away, the limb, out of view.
    EXPECT_NEAR(get_satellite_za(-75.0f, 0.0f, -75.0f, 0.0f), 0.0f, 1e-4);
    EXPECT_NEAR(get_satellite_za(-15.0f, 0.0f, -75.0f, 0.0f), 68.06f, 0.01);
    EXPECT_NEAR(get_satellite_za(6.3f, 0.0f, -75.0f, 0.0f), 90.0f, 0.05);
    EXPECT_NEAR(get_satellite_za(15.0f, 0.0f, -75.0f, 0.0f), 98.59f, 0.01);

    // Anywhere, against the line of sight and the local vertical; the sub-satellite
    // latitude is not used.
    struct Case {
        float lat, lon, sub_lon;
    };
    const Case cases[] = {{0.0f, 30.0f, 0.0f},    {45.0f, 10.0f, 0.0f},   {-60.0f, 140.0f, 140.7f},
                          {30.0f, -100.0f, -75.0f}, {70.0f, 200.0f, 140.0f}, {-20.0f, 359.0f, -3.5f},
                          {85.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat << " " << c.lon << " from " << c.sub_lon);
        const double expected = ref::satellite_zenith(c.lat, c.lon, c.sub_lon);
        EXPECT_NEAR(get_satellite_za(c.lon, c.lat, c.sub_lon, 0.0f), expected, 1e-4);
        EXPECT_EQ(get_satellite_za(c.lon, c.lat, c.sub_lon, 0.0f), get_satellite_za(c.lon, c.lat, c.sub_lon, 12.0f));
    }
    EXPECT_TRUE(std::isnan(get_satellite_za(NAN, 0.0f, 0.0f, 0.0f)));
}

TEST_F(ViewAngles, RotationNeedsThreeValues)
{
    const std::array<double, 3> in{1.0, 2.0, 3.0};
    std::array<double, 3> out{};
    // At (0, 0) east is y, north is z and up is x.
    rotate_matrix(0.0, 0.0, in, out);
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    EXPECT_DOUBLE_EQ(out[1], 3.0);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    std::array<double, 2> short_out{};
    EXPECT_EQ(hesk_test::stop_status([&] { rotate_matrix(0.0, 0.0, in, short_out); }), 1);
    EXPECT_NE(log().find("output array not 1x3"), std::string::npos);
    EXPECT_EQ(hesk_test::stop_status([&] { rotate_matrix(0.0, 0.0, std::span<const double>(in).first(2), out); }), 1);
    EXPECT_NE(log().find("input array not 1x3"), std::string::npos);
}

TEST_F(ViewAngles, SolarZenith)
{
    // The sun over the tropic of Cancer at noon of the June solstice of 2010: the
    // published equation of time (-1.6 min) puts it 0.4 degrees from the zenith.
    EXPECT_NEAR(get_sun_angle(0.0f, 23.44f, 2010, 6, 21, 12.0f), 0.4f, 0.15);

    // Day and night, both hemispheres, January and February (the year-before rule), and
    // dates before the March equinox of 1999, against the almanac's low-precision solar
    // position (itself within 0.01 degree of the sun).
    struct Case {
        float lon, lat;
        std::int32_t year, month, day;
        float hour;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 2010, 6, 21, 0.0f},          // midnight: far below the horizon
        {-100.0f, 40.0f, 1999, 1, 15, 6.5f},      // night before the 1999 equinox
        {-100.0f, 40.0f, 1999, 1, 15, 18.5f},     // afternoon
        {150.0f, -33.9f, 1998, 12, 1, 2.0f},      // southern summer
        {20.0f, 60.0f, 2003, 2, 28, 11.0f},
        {250.0f, -10.0f, 2012, 2, 29, 20.25f},    // leap day, longitude beyond 180
        {10.0f, 50.0f, 2015, 9, 23, 10.0f},
        {-45.0f, 75.0f, 2020, 12, 31, 23.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << " at "
                                          << c.lat << ", " << c.lon);
        const double expected = ref::solar_zenith(c.lat, c.lon, c.year, c.month, c.day, c.hour);
        EXPECT_NEAR(get_sun_angle(c.lon, c.lat, c.year, c.month, c.day, c.hour), expected, 0.05);
    }
    EXPECT_GT(get_sun_angle(0.0f, 0.0f, 2010, 6, 21, 0.0f), 90.0f);
    EXPECT_TRUE(std::isnan(get_sun_angle(0.0f, NAN, 2010, 6, 21, 12.0f)));
}

// The sun's position against the ephemeris: declination and sub-solar longitude (right
// ascension less the sidereal angle at longitude 0), the hour formed as the loaders form
// it.
TEST_F(ViewAngles, SunPositionIsTheApparentSun)
{
    for (const sun_ephemeris::Instant& t : sun_ephemeris::kInstants) {
        SCOPED_TRACE(::testing::Message() << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute
                                          << ":" << t.second);
        const float hour = static_cast<float>(t.hour) + static_cast<float>(t.minute) * 0.016666668f +
                           static_cast<float>(t.second) * 0.00027777778f;
        const SunPosition sun = sun_position(t.year, t.month, t.day, hour);
        EXPECT_NEAR(std::asin(sun.sin_declination) / ref::kDeg, t.declination, sun_ephemeris::kDeclinationTolerance);
        const double sub_lon = sun.right_ascension / ref::kDeg - 15.0 * sun.sidereal_hours;
        EXPECT_NEAR(sun_ephemeris::wrap180(sub_lon - t.sub_lon), 0.0, sun_ephemeris::kSubLonTolerance);
        // Below the sun the zenith angle is 0; a quarter turn of longitude away on the
        // equator, 90 (to the accuracy of the position).
        const float lon = static_cast<float>(t.sub_lon);
        const float lat = static_cast<float>(t.declination);
        EXPECT_LT(sun_zenith_angle(sun, lon, lat), 0.05f);
        EXPECT_NEAR(sun_zenith_angle(sun, lon + 90.0f, 0.0f), 90.0, 0.03);
    }
}

TEST_F(ViewAngles, AzimuthFromTwoAngles)
{
    // atan2(-tan(b - c), sin a) in degrees.
    EXPECT_NEAR(azimzenangles(1.5707964f, 0.3f, 0.1f), -std::atan(std::tan(0.2)) * 180.0 / ref::kPi, 1e-4);
    EXPECT_NEAR(azimzenangles(-1.5707964f, 0.0f, 0.1f), std::atan2(std::tan(0.1), -1.0) * 180.0 / ref::kPi, 1e-4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
