/*
 * Checks the sensor and source geometry record and the information record derived from it. It
 * covers range checks and the exact messages they print to standard output, set/get/equal/destroy
 * round trips, the derived radians, secants, distance ratio and Earth–Sun factor, the
 * tangent-linear and adjoint of the two angle conversions, and the printed layout. Each test
 * starts from default-constructed records, so the defaults it relies on are confirmed along the
 * way: year 2001, source zenith 100 degrees, and a flux zenith whose cosine is 0.6. Output is
 * captured with StdoutCapture, created after setup so that only the call under test is recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

using srt_test::StdoutCapture;
using SRT_Geometry_Define::SRT_Geometry;
namespace gd = SRT_Geometry_Define;
namespace gid = SRT_GeometryInfo_Define;
namespace gi = SRT_GeometryInfo;
// The record type shares its name with the module that computes it.
using GeoInfo = SRT_GeometryInfo_Define::SRT_GeometryInfo;

namespace {
// Not-a-number separates the checks that reject it (longitude, surface altitude) from those that
// let it through (scan and source zenith angles).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
// Degrees-to-radians factor, used to build expected radian values by hand.
constexpr double kD2R = kPi / 180.0;
// Every validity message carries this prefix, with one leading space, so the cases below list only
// the bare text.
std::string msg(const std::string& m) { return " SRT_Geometry_IsValid(INFORMATION) : " + m; }
}  // namespace

// Each case changes only the named fields of a default geometry and lists every message expected,
// in printed order; an empty list means the record must be valid.
TEST(SrtGeometry, RangeChecksAndMessages)
{
    struct Case {
        const char* what;
        // Only the fields named in a case are meant to change; the "defaults" case, naming
        // nothing, shows that the default record is valid.
        gd::SRT_Geometry_Values change;
        std::vector<std::string> messages;
    };
    // Boundaries are tested on both sides: longitude 360 and year 1960 pass although their
    // messages suggest otherwise, while 361 and 1959 fail. The day is checked only when every
    // other check passed, so month 13 with day 40, iFOV -2 with 30 February, and 29 February 1900
    // each print just the earlier message.
    const Case cases[] = {
        {"defaults", {}, {}},
        {"FOV -1", {.iFOV = -1}, {msg("Invalid FOV index. Must be > 0.")}},
        {"longitude 361", {.Longitude = 361.0}, {msg("Invalid longitude. Must be degrees East (0->360)")}},
        {"longitude NaN", {.Longitude = kNaN}, {msg("Invalid longitude. Must be degrees East (0->360)")}},
        {"longitude 360", {.Longitude = 360.0}, {}},
        {"latitude -90.5", {.Latitude = -90.5}, {msg("Invalid latitude. Must be degrees North (-90->+90)")}},
        {"altitude -401", {.Surface_Altitude = -401.0}, {msg("Invalid surface altitude. Must be metres (-400.0->+8900.0)")}},
        {"altitude NaN", {.Surface_Altitude = kNaN}, {msg("Invalid surface altitude. Must be metres (-400.0->+8900.0)")}},
        {"scan -80.5", {.Sensor_Scan_Angle = -80.5}, {msg("Invalid sensor scan angle. Must be |thetas(i)|<=80.0")}},
        {"scan NaN passes", {.Sensor_Scan_Angle = kNaN}, {}},
        {"zenith 81", {.Sensor_Zenith_Angle = 81.0}, {msg("Invalid sensor zenith angle. Must be |thetaz(i)|<=80.0")}},
        {"sensor azimuth 360.5", {.Sensor_Azimuth_Angle = 360.5}, {msg("Invalid sensor azimuth angle. Must be 0<=phi(i)<=360.0")}},
        {"source zenith -181", {.Source_Zenith_Angle = -181.0}, {msg("Invalid source zenith angle. Must be |thetaz(s)|<=180.0")}},
        {"source zenith NaN passes", {.Source_Zenith_Angle = kNaN}, {}},
        {"source azimuth -0.1", {.Source_Azimuth_Angle = -0.1}, {msg("Invalid source azimuth angle. Must be 0<=phi(s)<=360.0")}},
        {"flux zenith 63.62", {.Flux_Zenith_Angle = 63.62}, {msg("Invalid flux zenith angle. Must be |thetaz(f)|<=63.6")}},
        {"year 1960", {.Year = 1960}, {}},
        {"year 1959", {.Year = 1959}, {msg("Invalid year. Must be > 1960")}},
        {"month 13, no day message", {.Month = 13, .Day = 40}, {msg("Invalid month-of-year.")}},
        {"30 February 2001", {.Year = 2001, .Month = 2, .Day = 30}, {msg("Invalid day-of-month.")}},
        {"day 0", {.Day = 0}, {msg("Invalid day-of-month.")}},
        {"29 February 2000", {.Year = 2000, .Month = 2, .Day = 29}, {}},
        {"29 February 1900", {.Year = 1900, .Month = 2, .Day = 29}, {msg("Invalid year. Must be > 1960")}},
        {"day checked only when all else passed", {.iFOV = -2, .Year = 2001, .Month = 2, .Day = 30},
         {msg("Invalid FOV index. Must be > 0.")}},
        {"several at once", {.Latitude = 100.0, .Sensor_Scan_Angle = 85.0, .Year = 1900},
         {msg("Invalid latitude. Must be degrees North (-90->+90)"),
          msg("Invalid sensor scan angle. Must be |thetas(i)|<=80.0"), msg("Invalid year. Must be > 1960")}},
    };
    // A fresh record per case keeps one case's change from leaking into the next.
    for (const auto& c : cases) {
        SRT_Geometry g;
        gd::srt_geometry_setvalue(g, c.change);
        // Capture starts after setvalue, so only what isvalid prints is compared.
        StdoutCapture cap;
        // isvalid returns true exactly when it printed nothing.
        EXPECT_EQ(gd::srt_geometry_isvalid(g), c.messages.empty()) << c.what;
        EXPECT_EQ(cap.lines(), c.messages) << c.what;
    }
    // 29 February 1900 with a year the check accepts would be a valid year but no such day.
    SRT_Geometry g;
    // 2100 passes the year check, so the day check runs and rejects 29 February, since 2100 is a
    // century year not divisible by 400.
    gd::srt_geometry_setvalue(g, {.Year = 2100, .Month = 2, .Day = 29});
    StdoutCapture cap;
    EXPECT_FALSE(gd::srt_geometry_isvalid(g));
    EXPECT_EQ(cap.lines(), std::vector<std::string>{msg("Invalid day-of-month.")});
}

// setvalue changes only the fields named, getvalue fills only the pointers given, equal compares
// every field exactly, and destroy restores the default record.
TEST(SrtGeometry, SetGetDestroyAndEqual)
{
    SRT_Geometry g;
    gd::srt_geometry_setvalue(g, {.iFOV = 7, .Sensor_Zenith_Angle = 12.5, .Month = 6});
    std::int32_t fov = 0, month = 0, year = 0;
    double zenith = 0.0, source = 0.0;
    gd::srt_geometry_getvalue(g, {.iFOV = &fov, .Sensor_Zenith_Angle = &zenith, .Source_Zenith_Angle = &source,
                                  .Year = &year, .Month = &month});
    EXPECT_EQ(fov, 7);
    EXPECT_EQ(zenith, 12.5);
    // Source zenith and year were never set, so their defaults come back: 100 degrees and 2001.
    EXPECT_EQ(source, 100.0);
    EXPECT_EQ(year, 2001);
    EXPECT_EQ(month, 6);

    SRT_Geometry h = g;
    EXPECT_TRUE(gd::srt_geometry_equal(g, h));
    // A change of one unit in the last place makes the records unequal, so equal uses no
    // tolerance.
    h.Sensor_Zenith_Angle = std::nextafter(12.5, 13.0);
    EXPECT_FALSE(gd::srt_geometry_equal(g, h));
    h = g;
    // Integer fields take part in the comparison too.
    h.Day = 2;
    EXPECT_FALSE(gd::srt_geometry_equal(g, h));

    gd::srt_geometry_destroy(g);
    // After destroy the record equals a default-constructed one.
    EXPECT_TRUE(gd::srt_geometry_equal(g, SRT_Geometry{}));
    // The default flux zenith angle is the one whose cosine is 0.6, which the next line confirms
    // to 1e-12.
    EXPECT_EQ(g.Flux_Zenith_Angle, 53.130102354156);
    EXPECT_NEAR(std::cos(g.Flux_Zenith_Angle * kD2R), 0.6, 1e-12);
}

// The info record's setvalue first copies the whole geometry into its user part and then applies
// the individual fields, so a field given on its own overrides the same field inside Geometry.
TEST(SrtGeometryInfo, SetValueCopiesTheGeometryThenComponents)
{
    SRT_Geometry g;
    g.iFOV = 3;
    g.Latitude = 10.0;
    GeoInfo info;
    // The Latitude of 10 inside g is replaced by the separately given -20.
    gid::srt_geometryinfo_setvalue(info, {.Geometry = g, .Latitude = -20.0, .Secant_Flux_Zenith = 2.0,
                                          .Limited_Zenith_Radian = 0.25, .AU_ratio2 = 0.9});
    SRT_Geometry out;
    double lat = 0.0, limited = 0.0, au = 0.0, secant = 0.0;
    std::int32_t fov = 0;
    // iFOV and Latitude are read back from the user geometry, so they match the copied record.
    gid::srt_geometryinfo_getvalue(info, {.Geometry = &out, .iFOV = &fov, .Latitude = &lat,
                                          .Secant_Flux_Zenith = &secant, .Limited_Zenith_Radian = &limited,
                                          .AU_ratio2 = &au});
    EXPECT_EQ(out.iFOV, 3);
    EXPECT_EQ(out.Latitude, -20.0);
    EXPECT_EQ(fov, 3);
    EXPECT_EQ(lat, -20.0);
    EXPECT_EQ(secant, 2.0);
    EXPECT_EQ(limited, 0.25);
    EXPECT_EQ(au, 0.9);

    // Equal ignores the two limited-zenith values and nothing else.
    GeoInfo other = info;
    other.Limited_Zenith_Radian = 1.0;
    other.Secant_Limited_Zenith = 9.0;
    EXPECT_TRUE(gid::srt_geometryinfo_equal(info, other));
    other.AU_ratio2 = 0.95;
    EXPECT_FALSE(gid::srt_geometryinfo_equal(info, other));
    other = info;
    // Fields inside the user geometry take part in the comparison as well.
    other.user.Year = 2002;
    EXPECT_FALSE(gid::srt_geometryinfo_equal(info, other));

    // The capture keeps the month message printed below out of the test log.
    StdoutCapture cap;
    // Validity of the info record follows its user geometry: month 0 alone makes it invalid.
    EXPECT_TRUE(gid::srt_geometryinfo_isvalid(info));
    info.user.Month = 0;
    EXPECT_FALSE(gid::srt_geometryinfo_isvalid(info));
    // destroy restores the info defaults: distance ratio 6370/7170, AU_ratio2 of 1 and the default
    // user geometry.
    gid::srt_geometryinfo_destroy(info);
    EXPECT_EQ(info.Distance_Ratio, 6370.0 / 7170.0);
    EXPECT_EQ(info.AU_ratio2, 1.0);
    EXPECT_EQ(info.user.Source_Zenith_Angle, 100.0);
}

// compute derives radians and secants from the user angles. A sensor zenith of 70 degrees is
// limited to 1.1102423344371368 radians, while 63.6122, 10 and -70 pass through unchanged. The
// limited secant follows the limited value, but the sensor zenith secant always uses the raw
// angle.
TEST(SrtGeometryInfo, ComputeDerivedValues)
{
    struct Case {
        double zenith;
        double limited;
    };
    const Case cases[] = {
        {63.6122, 63.6122 * kD2R},
        {70.0, 1.1102423344371368},
        {-70.0, -70.0 * kD2R},  // a negative angle is never limited
        {10.0, 10.0 * kD2R},
    };
    for (const auto& c : cases) {
        GeoInfo info;
        info.user.Sensor_Zenith_Angle = c.zenith;
        gi::srt_geometryinfo_compute(info);
        EXPECT_NEAR(info.Limited_Zenith_Radian, c.limited, 1e-15) << c.zenith;
        EXPECT_NEAR(info.Secant_Limited_Zenith, 1.0 / std::cos(c.limited), 1e-12) << c.zenith;
        EXPECT_NEAR(info.Secant_Sensor_Zenith, 1.0 / std::cos(c.zenith * kD2R), 1e-12) << c.zenith;
    }

    GeoInfo info;
    gid::srt_geometryinfo_setvalue(info, {.Sensor_Scan_Angle = 30.0, .Sensor_Zenith_Angle = 30.0,
                                          .Source_Zenith_Angle = 60.0, .Source_Azimuth_Angle = 90.0});
    gi::srt_geometryinfo_compute(info);
    // Scan and zenith both at 30 degrees give a ratio of 1, consistent with sin(scan)/sin(zenith).
    EXPECT_NEAR(info.Distance_Ratio, 1.0, 1e-15);
    // A source zenith of 60 degrees has secant 2, and an azimuth of 90 degrees is pi/2.
    EXPECT_NEAR(info.Secant_Source_Zenith, 2.0, 1e-12);
    EXPECT_NEAR(info.Source_Azimuth_Radian, kPi / 2.0, 1e-15);
    // Flux zenith was left at its default, so its radian value is the angle whose cosine is 0.6,
    // and its secant is 1/0.6 = 5/3.
    EXPECT_NEAR(info.Flux_Zenith_Radian, 0.927295218002, 1e-12);
    EXPECT_NEAR(info.Secant_Flux_Zenith, 5.0 / 3.0, 1e-10);

    // A zenith angle of at most 1 degree keeps the distance ratio held before.
    info.Distance_Ratio = 0.7;
    info.user.Sensor_Zenith_Angle = 0.5;
    gi::srt_geometryinfo_compute(info);
    EXPECT_EQ(info.Distance_Ratio, 0.7);
    // A fresh record with zero zenith keeps the default ratio, 6370/7170.
    GeoInfo fresh;
    gi::srt_geometryinfo_compute(fresh);
    EXPECT_EQ(fresh.Distance_Ratio, 6370.0 / 7170.0);

    // Scan 20 degrees seen at 30 degrees zenith.
    info.user.Sensor_Scan_Angle = 20.0;
    info.user.Sensor_Zenith_Angle = -30.0;
    gi::srt_geometryinfo_compute(info);
    // The expected ratio is sin(20°)/0.5 ≈ 0.684: the ratio uses the size of the zenith sine, so
    // -30 degrees gives the same result as +30.
    EXPECT_NEAR(info.Distance_Ratio, std::sin(20.0 * kD2R) / 0.5, 1e-14);
}

// compute_au_ratio2 takes year, month and day and matches the five-term series in the lambda. The
// series is evaluated at t = 2π times the zero-based day of year, divided by the length of the
// year.
TEST(SrtGeometryInfo, EarthSunDistanceFactor)
{
    auto spencer = [](double t) {
        return 1.00011 + 0.034221 * std::cos(t) + 0.00128 * std::sin(t) + 0.000719 * std::cos(2 * t) +
               0.000077 * std::sin(2 * t);
    };
    // 1 January 2001 gives t = 0, so the sum is 1.00011 + 0.034221 + 0.000719 = 1.03505.
    EXPECT_NEAR(gi::compute_au_ratio2(2001, 1, 1), 1.03505, 1e-14);
    EXPECT_NEAR(gi::compute_au_ratio2(2004, 1, 2), spencer(2 * kPi / 366.0), 1e-14);
    // 2004 is a leap year, so 1 March has zero-based day 60 of 366; in 2003 it is day 59 of 365.
    EXPECT_NEAR(gi::compute_au_ratio2(2004, 3, 1), spencer(2 * kPi * 60.0 / 366.0), 1e-14);
    EXPECT_NEAR(gi::compute_au_ratio2(2003, 3, 1), spencer(2 * kPi * 59.0 / 365.0), 1e-14);
    // Near aphelion (early July) the factor is below 1, near perihelion above.
    EXPECT_LT(gi::compute_au_ratio2(2003, 7, 4), 0.97);

    GeoInfo info;
    info.user.Month = 7;
    info.user.Day = 4;
    gi::srt_geometryinfo_compute(info);
    // compute uses the record's default year 2001 together with the month and day that were set.
    EXPECT_EQ(info.AU_ratio2, gi::compute_au_ratio2(2001, 7, 4));
}

// For both conversions the test checks three things. The forward angle must match the
// spherical-Earth formula, and the tangent-linear must match a central difference in altitude. The
// adjoint must satisfy the dot-product identity, zero its input adjoint and add into the altitude
// adjoint.
TEST(SrtGeometryInfo, AngleConversionsTangentLinearAndAdjoint)
{
    struct Case {
        bool view;  // vaconv with a satellite height, else saconv
        double angle, height, altitude;
    };
    // The cases cover saconv at altitude, saconv at sea level with a negative angle, and vaconv
    // with a low and a large satellite height.
    const Case cases[] = {{false, 0.6, 0.0, 1500.0}, {false, -1.0, 0.0, 0.0},
                          {true, 0.5, 800.0, 2000.0}, {true, 0.1, 35786.0, 100.0}};
    for (const auto& c : cases) {
        auto forward = [&c](double alt) {
            double a = 0.0;
            if (c.view)
                gi::vaconv(c.angle, c.height, alt, a);
            else
                gi::saconv(c.angle, alt, a);
            return a;
        };
        // The forward angle from the spherical geometry.
        const double R = 6370.0, D = R + 0.001 * c.altitude;
        EXPECT_NEAR(forward(c.altitude), std::asin((R + c.height) / D * std::sin(c.angle)), 1e-15);

        const double h = 1.0;
        // A central difference with a 1 m step approximates the altitude derivative.
        const double fd = (forward(c.altitude + h) - forward(c.altitude - h)) / (2 * h);
        double tl = 0.0;
        if (c.view)
            gi::vaconv_tl(c.angle, c.height, c.altitude, 1.0, tl);
        else
            gi::saconv_tl(c.angle, c.altitude, 1.0, tl);
        // The tolerance is relative, with an absolute floor for derivatives near zero.
        EXPECT_NEAR(tl, fd, 1e-6 * std::fabs(fd) + 1e-15) << c.angle;

        // <TL(dh), a> = <dh, AD(a)>; the adjoint adds into what the caller holds.
        const double dh = 3.5, a = -0.75;
        double angle_tl = 0.0;
        if (c.view)
            gi::vaconv_tl(c.angle, c.height, c.altitude, dh, angle_tl);
        else
            gi::saconv_tl(c.angle, c.altitude, dh, angle_tl);
        auto adjoint = [&c](double angle_ad, double& altitude_ad) {
            if (c.view)
                gi::vaconv_ad(c.angle, c.height, c.altitude, angle_ad, altitude_ad);
            else
                gi::saconv_ad(c.angle, c.altitude, angle_ad, altitude_ad);
            // After the call the angle adjoint must be zero, because the adjoint consumes it.
            EXPECT_EQ(angle_ad, 0.0);  // consumed
        };
        double altitude_ad = 0.0;
        adjoint(a, altitude_ad);
        // This checks <TL(dh), a> = <dh, AD(a)> to within 1e-14 relative.
        EXPECT_NEAR(angle_tl * a, dh * altitude_ad, 1e-14 * std::fabs(angle_tl * a));
        double accumulated = 2.0;
        adjoint(a, accumulated);
        EXPECT_DOUBLE_EQ(accumulated, 2.0 + altitude_ad);
    }
}

// inspect prints the info block, then the user geometry block, one labelled line per field.
TEST(SrtGeometryInfo, PrintoutLayout)
{
    GeoInfo info;
    gid::srt_geometryinfo_setvalue(info, {.iFOV = 12, .Latitude = -33.5, .Year = 2004, .Month = 2, .Day = 29});
    gi::srt_geometryinfo_compute(info);
    StdoutCapture cap;
    gid::srt_geometryinfo_inspect(info);
    // ES with width 13 and 6 decimals gives the " 0.000000E+00" form seen in the geometry lines.
    auto es = [](double v) { return hesk::fmt::ES(v, 13, 6); };
    const std::vector<std::string> expected = {
        " GeometryInfo OBJECT",
        "   Distance ratio        : " + es(info.Distance_Ratio),
        "   Sensor scan radian    : " + es(0.0),
        "   Sensor zenith radian  : " + es(0.0),
        "   Sensor azimuth radian : " + es(0.0),
        "   Secant sensor zenith  : " + es(1.0),
        "   Source zenith radian  : " + es(info.Source_Zenith_Radian),
        "   Source azimuth radian : " + es(0.0),
        "   Secant source zenith  : " + es(info.Secant_Source_Zenith),
        "   Flux zenith radian    : " + es(info.Flux_Zenith_Radian),
        "   Secant flux zenith    : " + es(info.Secant_Flux_Zenith),
        "   AU ratio^2            : " + es(info.AU_ratio2),
        " Geometry OBJECT",
        "   FOV index           : 12",
        "   Longitude           :  0.000000E+00",
        "   Latitude            : -3.350000E+01",
        "   Surface altitude    :  0.000000E+00",
        "   Sensor scan angle   :  0.000000E+00",
        "   Sensor zenith angle :  0.000000E+00",
        "   Sensor azimuth angle:  0.000000E+00",
        "   Source zenith angle :  1.000000E+02",
        "   Source azimuth angle:  0.000000E+00",
        "   Flux zenith angle   :  5.313010E+01",
        "   Year                : 2004",
        "   Month               :    2",
        "   Day                 :   29",
    };
    EXPECT_EQ(cap.lines(), expected);
}

}  // namespace HESK_TEST_FILE
