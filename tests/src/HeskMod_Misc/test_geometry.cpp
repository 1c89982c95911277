// Solar and satellite geometry, day numbers and the pixel's navigation and time.
// Solar positions are checked against an independent double-precision evaluation of
// the low-precision solar series (the almanac formulas of the solar calculators) and
// against published almanac figures: the equation of time at its February minimum
// (about -14 min 15 s) and November maximum (about +16 min 29 s), the declination at
// the 2010 solstices (+-23.44 degrees) and the March 2010 equinox.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "HeskMod_Misc/HeskNavigation.hpp"
#include "HeskMod_Misc/HeskTimeSpace.hpp"
#include "common/test_datetime_fixtures.hpp"

namespace HESK_TEST_FILE {

using namespace HeskTimeSpace;
using HeskDateTime::DateTime;

namespace {

using misc_test::datetime;

constexpr double kRadToDegD = 57.29577951308232;

double seconds_between(const DateTime& a, const DateTime& b)
{
    return (HeskDateTime::date_to_jd(b) - HeskDateTime::date_to_jd(a)) * 86400.0;
}

}  // namespace

TEST(SolarGeometry, EquationOfTimeAndDeclination)
{
    struct Case {
        DateTime t;
        double eqt;   // minutes
        double decl;  // degrees
    };
    const Case cases[] = {
        {datetime(2000, 1, 1, 12, 0), -3.3012588023605938, -23.032515938065938},
        {datetime(2009, 11, 3, 12, 0), 16.476975716607594, -15.19028851535139},
        {datetime(2010, 2, 11, 12, 0), -14.257182661750923, -13.963273380812197},
        {datetime(2010, 6, 21, 11, 28), -1.75491897425708, 23.43848572806333},
        {datetime(2010, 12, 21, 23, 38), 1.7058276861553605, -23.437990605678504},
        {datetime(2010, 3, 20, 12, 0), -7.480958263302706, -0.09040402554074595},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t.year * 10000 + c.t.month * 100 + c.t.day);
        float eqt = 0.0f, decl = 0.0f;
        equation_of_time(c.t, eqt, decl);
        EXPECT_NEAR(eqt, c.eqt, 0.01);
        EXPECT_NEAR(decl * kRadToDegD, c.decl, 0.005);
    }
    // Published figures.
    float eqt, decl;
    equation_of_time(datetime(2000, 1, 1, 12, 0), eqt, decl);
    EXPECT_NEAR(decl, -0.4020f, 5e-5f);
    EXPECT_NEAR(eqt, -3.30f, 0.01f);
    equation_of_time(datetime(2009, 11, 3, 12, 0), eqt, decl);
    EXPECT_NEAR(eqt, 16.48f, 0.01f);
    equation_of_time(datetime(2010, 2, 11, 12, 0), eqt, decl);
    EXPECT_NEAR(eqt, -14.25f, 0.05f);
    equation_of_time(datetime(2010, 6, 21, 11, 28), eqt, decl);
    EXPECT_NEAR(decl * kRadToDegD, 23.44, 0.01);

    // The offset from UTC is not used: the time is UTC.
    DateTime shifted = datetime(2009, 11, 3, 12, 0);
    shifted.utc_offset = 600;
    float eqt2, decl2;
    equation_of_time(shifted, eqt2, decl2);
    equation_of_time(datetime(2009, 11, 3, 12, 0), eqt, decl);
    EXPECT_EQ(eqt2, eqt);
}

TEST(SolarGeometry, ZenithAndAzimuthAtPlaces)
{
    struct Case {
        const char* place;
        DateTime t;
        float lon, lat;
        double zenith, azimuth;
    };
    const Case cases[] = {
        {"Greenwich, equinox noon", datetime(2010, 3, 20, 12, 0), 0.0f, 51.4769f, 51.59156731748199, 177.61301517663443},
        {"Sydney, winter afternoon", datetime(2010, 6, 21, 6, 0), 151.21f, -33.87f, 81.36367458602231, 305.9087289840665},
        {"New York, November morning", datetime(2009, 11, 3, 15, 30), -74.0f, 40.71f, 58.22495262326266, 160.1816628456262},
        {"Tropic, sun near the zenith", datetime(2000, 1, 1, 12, 0), 0.0f, -23.03f, 0.7595333079869359, 90.35123551870002},
        {"Japan, summer", datetime(2012, 7, 15, 3, 45, 30), 140.0f, 35.0f, 18.797318739186597, 227.86857765691607},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        float z = 0.0f, a = 0.0f;
        solar_angles(c.t, c.lon, c.lat, z, a);
        EXPECT_NEAR(z, c.zenith, 0.01);
        EXPECT_NEAR(a, c.azimuth, 0.05);
    }
    // Impossible places: both angles missing.
    for (auto [lon, lat] : {std::pair{0.0f, 95.0f}, std::pair{400.0f, 10.0f}, std::pair{0.0f, std::nanf("")}}) {
        float z = 0.0f, a = 0.0f;
        solar_angles(datetime(2010, 3, 20, 12, 0), lon, lat, z, a);
        EXPECT_EQ(z, kMissingAngle);
        EXPECT_EQ(a, kMissingAngle);
    }
}

TEST(SatelliteGeometry, AzimuthZenithAndRelativeAzimuth)
{
    // Sub-satellite point at (0, 0): the point's view back to it.
    EXPECT_NEAR(satellite_azimuth(0.0f, 0.0f, 10.0f, 0.0f), 270.0f, 1e-4f);
    EXPECT_NEAR(satellite_azimuth(0.0f, 0.0f, 0.0f, 10.0f), 180.0f, 1e-4f);
    EXPECT_EQ(satellite_azimuth(0.0f, 0.0f, 0.0f, -10.0f), 360.0f);
    EXPECT_NEAR(satellite_azimuth(0.0f, 0.0f, -10.0f, 0.0f), 90.0f, 1e-4f);

    // Geostationary satellite (35786 km). Expected zenith angles from the triangle of earth
    // centre, point and satellite: cos z = ((R + h) cos g - R) / distance.
    struct Case {
        float lon, lat;
        double zenith;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0}, {30.0f, 0.0f, 34.97432443784767}, {0.0f, 60.0f, 68.06639773113811},
        {-80.0f, 0.0f, 88.69826375741111}, {81.0f, 0.0f, 89.70040672631788},
        {85.0f, 0.0f, 0.0},  // beyond the limb (81.3 degrees): below the horizon
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lon + c.lat);
        EXPECT_NEAR(satellite_zenith(0.0f, 0.0f, 35786.0f, c.lon, c.lat), c.zenith, 0.01);
    }
    EXPECT_NEAR(satellite_zenith(140.7f, 0.0f, 35786.0f, 170.7f, 0.0f), 34.97432443784767, 0.01);

    EXPECT_EQ(relative_azimuth(350.0f, 10.0f), 20.0f);
    EXPECT_EQ(relative_azimuth(90.0f, 270.0f), 180.0f);
    EXPECT_EQ(relative_azimuth(10.0f, 100.0f), 90.0f);
}

TEST(DayNumbers, DivisibleByFourRule)
{
    EXPECT_EQ(date_to_day_number(2000, 3, 1), 61);
    EXPECT_EQ(date_to_day_number(1900, 3, 1), 61);
    EXPECT_EQ(date_to_day_number(2005, 3, 1), 60);
    EXPECT_EQ(date_to_day_number(2004, 2, 29), 60);
    EXPECT_EQ(date_to_day_number(2005, 12, 31), 365);
    EXPECT_EQ(date_to_day_number(2005, 13, 1), -1);

    struct Case {
        int year, doy, month, day;
    };
    const Case cases[] = {{2004, 60, 2, 29}, {2004, 91, 3, 31}, {2005, 365, 12, 31}, {2004, 366, 12, 31},
                          {2005, 60, 3, 1},  {2005, 1, 1, 1},   {2004, 59, 2, 28},   {2005, 0, 0, 0},
                          {2005, 366, 0, 0}};
    for (const auto& c : cases) {
        std::int32_t m = -5, d = -5;
        day_number_to_date(c.year, c.doy, m, d);
        EXPECT_EQ(m, c.month) << c.year << " " << c.doy;
        EXPECT_EQ(d, c.day) << c.year << " " << c.doy;
    }
}

// ---- Pixel navigation and time --------------------------------------------------------

namespace {

struct Scene {
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::ImageData image;
    HeskPixel::PixelData pixel;

    Scene()
    {
        image.Size.line = 600;
        image.Npts.line = 4;
        image.Npts.elem = 3;
        for (auto* a : {&image.Lat, &image.Lon, &image.SatZA, &image.SolZA}) a->allocate(3, 4);
        image.Lat(2, 3) = 0.0f;
        image.Lon(2, 3) = 10.0f;
        image.SatZA(2, 3) = 11.5f;
        image.SolZA(2, 3) = 42.0f;
        image.Image_Time = datetime(2010, 3, 20, 11, 0);
        pixel.Pos.elem = 2;
        pixel.Pos.line = 3;
    }
};

}  // namespace

TEST(PixelNavigation, StoredRelativeAzimuthIsFolded)
{
    for (auto [stored, expected] : {std::pair{200.0f, 160.0f}, std::pair{-10.0f, -10.0f}, std::pair{180.0f, 180.0f}}) {
        Scene s;
        s.image.RelAz.allocate(3, 4);
        s.image.RelAz(2, 3) = stored;
        HeskNavigation::navigate(s.sat, s.image, s.pixel);
        EXPECT_EQ(s.pixel.RelAz, expected);
        EXPECT_EQ(HeskNavigation::relative_azimuth(s.sat, s.image, HeskNavigation::line_time(s.image, s.pixel), 2, 3),
                  expected);
        EXPECT_EQ(s.pixel.Loc.lon, 10.0f);
        EXPECT_EQ(s.pixel.SatZA, 11.5f);
        EXPECT_EQ(s.pixel.SolZA, 42.0f);
        EXPECT_EQ(s.pixel.Time.hour, 11);
    }
}

TEST(PixelNavigation, RelativeAzimuthFromSunAndSatellite)
{
    // Sub-satellite point (0, 0), pixel on the equator at 10 E: the satellite is due west
    // (270). At 11:00 UTC on 2010-03-20 the sun there stands at azimuth 90.89 degrees
    // (evaluated independently, as above), so the two directions are 179.11 degrees apart.
    Scene s;
    HeskNavigation::navigate(s.sat, s.image, s.pixel);
    EXPECT_NEAR(s.pixel.RelAz, 179.107, 0.05);
    EXPECT_EQ(s.pixel.SolZA, 42.0f) << "the image's solar zenith is kept";

    // A place where the sun cannot be computed leaves the missing value.
    s.image.Lat(2, 3) = 95.0f;
    HeskNavigation::navigate(s.sat, s.image, s.pixel);
    EXPECT_EQ(s.pixel.RelAz, kMissingAngle);
}

// navigate works the sun's azimuth out from terms it keeps per line, and with the
// sub-satellite point on the equator takes the sine of the latitude for both azimuths:
// the relative azimuth is the one solar_angles and satellite_azimuth give at the place,
// bit for bit, over the globe, at times with seconds and milliseconds, and where the sun
// cannot be computed.
TEST(PixelNavigation, RelativeAzimuthMatchesTheSolarAnglesBitForBit)
{
    Scene s;
    std::vector<float> lats{std::nanf(""), -0.0f, 0.0f}, lons{std::nanf(""), 140.7f};
    for (float lat = -95.0f; lat <= 95.0f; lat += 2.375f) lats.push_back(lat);
    for (float lon = -400.0f; lon <= 400.0f; lon += 3.125f) lons.push_back(lon);
    for (auto [sub_lon, sub_lat] : {std::pair{-3.5f, 0.25f}, std::pair{0.0f, 0.0f}, std::pair{140.7f, -0.0f}}) {
        s.sat.SubSat_Lon = sub_lon;
        s.sat.SubSat_Lat = sub_lat;
        for (const DateTime& t :
             {datetime(2010, 3, 20, 11, 0), datetime(2009, 12, 31, 23, 59), datetime(2012, 6, 21, 0, 7)}) {
            s.image.Image_Time = t;
            s.image.Image_Time.seconds = 47;
            s.image.Image_Time.sec1000 = 613;
            const HeskNavigation::LineTime line = HeskNavigation::line_time(s.image, s.pixel);
            for (float lat : lats) {
                for (float lon : lons) {
                    s.image.Lat(2, 3) = lat;
                    s.image.Lon(2, 3) = lon;
                    HeskNavigation::navigate(s.sat, s.image, s.pixel, line);
                    float za = 0.0f, az = 0.0f;
                    solar_angles(s.image.Image_Time, lon, lat, za, az);
                    const float expected = relative_azimuth(az, satellite_azimuth(sub_lon, sub_lat, lon, lat));
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(s.pixel.RelAz), std::bit_cast<std::uint32_t>(expected))
                        << sub_lat << " " << lat << " " << lon;
                    // The pixel loop's separate parts: the place, and the angle where it is read.
                    s.pixel.RelAz = 12.5f;
                    HeskNavigation::navigate_place(s.image, s.pixel, line);
                    ASSERT_EQ(s.pixel.RelAz, 12.5f);
                    const float apart = HeskNavigation::relative_azimuth(s.sat, s.image, line, 2, 3);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(apart), std::bit_cast<std::uint32_t>(expected));
                }
            }
        }
    }
}

TEST(PixelTime, InterpolatedBetweenScanStartAndEnd)
{
    Scene s;
    s.image.Scan_Times_Valid = true;
    s.image.Start_Time = datetime(2010, 3, 20, 10, 0);
    s.image.End_Time = datetime(2010, 3, 20, 10, 10);
    const struct {
        int line, offset;
        double seconds;  // after the start
    } cases[] = {{300, 0, 300.0}, {100, 200, 300.0}, {600, 0, 600.0}, {0, 0, 0.0}, {60, 0, 60.0}};
    for (const auto& c : cases) {
        s.pixel.Pos.line = c.line;
        s.pixel.Offset.line = c.offset;
        const DateTime t = HeskNavigation::get_pixel_time(s.image, s.pixel);
        // Within the millisecond truncation of the calendar conversion.
        EXPECT_NEAR(seconds_between(s.image.Start_Time, t), c.seconds, 0.002) << c.line + c.offset;
        EXPECT_EQ(t.utc_offset, 0);
    }
    // Without valid scan times every pixel gets the nominal image time.
    s.image.Scan_Times_Valid = false;
    s.pixel.Pos.line = 500;
    const DateTime t = HeskNavigation::get_pixel_time(s.image, s.pixel);
    EXPECT_EQ(t.hour, 11);
    EXPECT_EQ(t.minute, 0);
}

TEST(PixelTime, DecimalHoursAcrossMidnight)
{
    struct Case {
        DateTime start;
        int line;
        int year, month, day, daynum;
        int second_of_day;
    };
    auto with_daynum = [](DateTime t, int dn) {
        t.daynum = dn;
        return t;
    };
    // Start 23:50, end 00:10 over 100 segment lines: line 25 is 23:55, line 75 is 00:05.
    const Case cases[] = {
        {with_daynum(datetime(2009, 6, 10, 23, 50), 161), 25, 2009, 6, 10, 161, 23 * 3600 + 55 * 60},
        {with_daynum(datetime(2009, 6, 10, 23, 50), 161), 75, 2009, 6, 11, 162, 5 * 60},
        {with_daynum(datetime(2009, 6, 30, 23, 50), 181), 75, 2009, 7, 1, 182, 5 * 60},
        {with_daynum(datetime(2009, 2, 28, 23, 50), 59), 75, 2009, 3, 1, 60, 5 * 60},
        {with_daynum(datetime(2008, 2, 28, 23, 50), 59), 75, 2008, 2, 29, 60, 5 * 60},
        {with_daynum(datetime(2009, 12, 31, 23, 50), 365), 75, 2010, 1, 1, 1, 5 * 60},
        {with_daynum(datetime(2008, 12, 31, 23, 50), 366), 75, 2009, 1, 1, 1, 5 * 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.month * 100 + c.start.day);
        Scene s;
        s.image.Scan_Times_Valid = true;
        s.image.Npts.line = 100;
        s.image.Start_Time = c.start;
        s.image.End_Time = datetime(c.start.year, c.start.month, c.start.day, 0, 10);
        s.pixel.Pos.line = c.line;
        HeskNavigation::get_pixel_obs_time(s.image, s.pixel);
        const DateTime& t = s.pixel.Time;
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.daynum, c.daynum);
        // Single-precision hours: within a second of the exact time.
        EXPECT_NEAR(t.hour * 3600 + t.minute * 60 + t.seconds, c.second_of_day, 1);
    }
}

}  // namespace HESK_TEST_FILE
