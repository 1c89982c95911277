// Navigation of "GOES" areas: a satellite on a circular equatorial orbit (geostationary,
// and one drifting east), spin axis along the earth's axis and zero attitude, against
// the satellite position, line times and scan the test computes itself (each line's
// time from the spin period, the earth turning between lines), over the disk and near
// the limb, with round trips through earth to image; off-earth pixels and hidden points;
// the satellite of an epoch between whole minutes, 1995 and 2024, against an orbit
// computed apart; the block's conversions (spin rate or period, picture centre line,
// perigee before day 1 or after the year's last day, multi-scan timing); the same block
// loaded again and a block of the same time that differs; epoch times in hundredths
// of a minute; refused blocks (start or epoch times of no time of day among them),
// which leave the loaded state; the options; nvset on areas made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/GoesNavBlock.hpp"
#include "fixed_grid_checks.hpp"
#include "fixed_grid_geometry.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/nv1goes.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using fixed_grid_test::kDeg;
using fixed_grid_test::kPi;
using fixed_grid_test::View;
using GoesNavBlock::GoesNav;

constexpr double kGm = 398600.4418;   // km^3 / s^2
constexpr double kStart = 17.75;      // image start, hours of the image day
constexpr double kSubEast = -75.0;    // the satellite's longitude at the start

// An image day: the year, the day of the year and the same day as yymmdd.
struct Day {
    int year, doy, yymmdd;
};
constexpr Day k2024{2024, 180, 240628};

// Greenwich sidereal angle (degrees) at HOURS of day DOY of YEAR (1974 to 2099): 100.26467
// degrees at 1974 day 1, 0 h, turning 1.00273791 times 360 degrees a day.
double greenwich(int year, int doy, double hours)
{
    int days = 0;
    for (int y = 1974; y < year; ++y) days += y % 4 == 0 ? 366 : 365;
    const double minutes = (days + doy - 1) * 1440.0 + hours * 60.0;
    return std::fmod(100.26467 + 0.25 * 1.00273791 * minutes, 360.0);
}

// The sidereal angle at HOURS of the block's image day (two-digit years of 2000 on).
double greenwich(const GoesNav& nav, double hours)
{
    return greenwich(2000 + nav.image_day / 1000, nav.image_day % 1000, hours);
}

// Radians per minute of a circular orbit of radius A km.
double mean_motion(double a) { return std::sqrt(kGm / (a * a * a)) * 60.0; }

// A 3642 x 3642 image of 1821 spins of two detectors over 19.5 degrees each way, the
// satellite at 75 west at the start of DAY; the orbit's node puts it there.
GoesNav scene(double semi_major, const Day& day = k2024)
{
    GoesNav nav;
    nav.satellite = 5;
    nav.image_day = (day.year % 100) * 1000 + day.doy;
    nav.image_start = kStart;
    nav.epoch_date = day.yymmdd;
    nav.epoch_time = kStart;
    nav.semi_major = semi_major;
    nav.node = std::fmod(kSubEast + greenwich(day.year, day.doy, kStart) + 720.0, 360.0);
    nav.node = std::round(nav.node * 1000.0) / 1000.0;  // as the block holds it
    nav.spin_declination = 90.0;
    nav.centre_line = 1821.5;
    nav.spin = 100.0;  // revolutions per minute
    nav.line_angle = 19.5;
    nav.detectors = 2;
    nav.scans = 1821;
    nav.element_angle = 19.5;
    nav.elements = 3642;
    return nav;
}

// The line's time (hours): its spin counted from the start, 0.6 s a spin.
double line_time(const GoesNav& nav, double line)
{
    const long scan = (std::lround(line) - 1) / nav.detectors + 1;
    return static_cast<double>(scan) * 0.6 / 3600.0 + nav.image_start;
}

// Where the satellite stands (degrees east) at HOURS of the image day.
double satellite_east(const GoesNav& nav, double hours)
{
    const double theta = nav.node + mean_motion(nav.semi_major) * (hours - kStart) * 60.0 / kDeg;
    return theta - greenwich(nav, hours);
}

// The scan of the line's spin as a fixed grid: elements east, lines south of the centres.
View goes_view(const GoesNav& nav, double line)
{
    View v;
    v.re = 6378.388;
    v.rp = 6356.912;
    v.rs = nav.semi_major;
    v.sub_east = satellite_east(nav, line_time(nav, line));
    v.dx = -nav.element_angle / (nav.elements - 1.0);
    v.dy = -nav.line_angle / (nav.detectors * nav.scans - 1.0);
    v.coff = (nav.elements + 1.0) / 2.0;
    v.loff = nav.centre_line;
    v.grid_at_zero = 0.0;
    v.grid_per_image = 1.0;
    v.off_earth_1 = v.off_earth_2 = fixed_grid_test::kUnwritten;
    return v;
}

// A point and time for "ANG ": hours of the image day, latitude, longitude east positive.
struct Ask {
    float hours, lat, lon;
};

// "ANG " of slot 1 against the angles of the satellite where the test puts it at that
// time (the sun from the angle step's own sun position, which is not under test here).
void expect_angles(const GoesNav& nav, const Ask& a)
{
    std::array<float, 3> got{};
    const auto day = static_cast<float>(nav.image_day);
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("ANG "), std::array<float, 4>{day, a.hours, a.lat, a.lon}, got), 0);
    const double east = satellite_east(nav, a.hours) * kDeg;
    const float sat[3] = {static_cast<float>(nav.semi_major / 6378.137 * std::cos(east)),
                          static_cast<float>(nav.semi_major / 6378.137 * std::sin(east)), 0.0f};
    const std::int32_t time = static_cast<std::int32_t>(a.hours) * 10000 +
                              static_cast<std::int32_t>(std::fmod(a.hours, 1.0f) * 60.0f + 0.5f) * 100;
    float ha = 0, dec = 0, slat = 0, slon = 0;
    ImEarthSun::solarp(nav.image_day, time, ha, dec, slat, slon);
    float sat_zen = 0, sun_zen = 0, azimuth = 0;
    ASSERT_TRUE(ImEarthSun::view_angles(sat, nav.image_day, time, a.lat, a.lon, ha, dec, sat_zen, sun_zen, azimuth));
    EXPECT_NEAR(got[0], sat_zen, 0.015) << a.hours;
    EXPECT_NEAR(got[1], sun_zen, 1e-3) << a.hours;
    EXPECT_NEAR(got[2], azimuth, 0.05) << a.hours;
}

class GoesNavTest : public area_test::AreaTest {
protected:
    void load(std::int32_t slot, const GoesNav& nav)
    {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, GoesNavBlock::goes_nav_block(nav)), 0);
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    }
};

struct Worst {
    double independent = 0.0;
    double round_trip = 0.0;
    int on_earth = 0;
};

// One pixel against the test's scan of its line, then back through earth to image.
void check_pixel(const GoesNav& nav, double line, double elem, bool must_see, Worst& worst)
{
    const float fl = static_cast<float>(line), fe = static_cast<float>(elem);
    const View v = goes_view(nav, fl);
    float lat = fixed_grid_test::kUnwritten, lon = fixed_grid_test::kUnwritten, z = 0;
    const std::int32_t rc = ImSlotDispatch::nvsae(1, fl, fe, 0.0f, lat, lon, z);
    double tlat = 0, teast = 0;
    const bool sees = fixed_grid_test::pixel_to_earth(v, fl, fe, tlat, teast);
    if (must_see || fixed_grid_test::clear_of_limb(v, fl, fe)) {
        EXPECT_EQ(rc == 0, sees) << "line " << fl << " element " << fe;
    }
    if (rc != 0) {
        fixed_grid_test::expect_off_earth(v, lat, lon);
        return;
    }
    ++worst.on_earth;
    double il = 0, ie = 0;
    ASSERT_TRUE(fixed_grid_test::earth_to_pixel(v, lat, -lon, il, ie)) << fl << " " << fe;
    const double miss = std::hypot(il - fl, ie - fe);
    worst.independent = std::max(worst.independent, miss);
    EXPECT_LE(miss, 0.1) << "line " << fl << " element " << fe;
    float bl = 0, be = 0, d3 = 7;
    ASSERT_EQ(ImSlotDispatch::nveas(1, lat, lon, 0.0f, bl, be, d3), 0) << "line " << fl << " element " << fe;
    EXPECT_EQ(d3, 0.0f);
    const double back = std::hypot(double(bl) - fl, double(be) - fe);
    worst.round_trip = std::max(worst.round_trip, back);
    EXPECT_LE(back, 0.1) << "line " << fl << " element " << fe;
}

TEST_F(GoesNavTest, DiskAgainstOwnOrbitAndScan)
{
    // Geostationary, and 164 km low: drifting east by about 2 degrees a day.
    for (const double a : {42164.0, 42000.0}) {
        SCOPED_TRACE(a);
        const GoesNav nav = scene(a);
        load(1, nav);
        Worst worst;
        for (double line = 1.0; line <= 3642.0; line += 29.0)
            for (double elem = 1.0; elem <= 3642.0; elem += 29.0) check_pixel(nav, line, elem, false, worst);
        // 2, 3 and 5 pixels inside the limb on 48 rays from the centre.
        const View centre = goes_view(nav, 1821.5);
        for (int ray = 0; ray < 48; ++ray)
            for (const double inside : {2.0, 3.0, 5.0}) {
                double line = 0, elem = 0;
                fixed_grid_test::inside_limb(centre, 1821.5, 1821.5, ray * kPi / 24.0, inside, line, elem);
                check_pixel(nav, line, elem, true, worst);
            }
        EXPECT_GT(worst.on_earth, 8000);
    }
}

// Blocks of 2038 and 2040: the earth's turn and the satellite's earth-fixed position are
// counted in whole seconds with no 32-bit end. The 32-bit count of seconds ended at
// 2038 day 19, 03:14:07: a block of that day navigated but had no sub-satellite point,
// one of a later day neither (NaN with status 0). Image to earth against the test's own
// scan, "SPOS" against the sub-satellite longitude computed apart (Python, double
// precision: the node the block holds less the sidereal angle 100.26467 degrees at 1974
// day 1 turning 1.00273791 times 360 degrees a day, pi taken as 3.14159265 as the
// earth-fixed positions take it), "ANG " against the satellite the test places.
TEST_F(GoesNavTest, BlocksOf2038And2040)
{
    struct Row {
        Day day;
        double spos_west;
    };
    for (const Row& r : {Row{{2038, 19, 380119}, 74.98994}, Row{{2038, 20, 380120}, 74.99059},
                         Row{{2040, 60, 400229}, 74.98992}}) {
        SCOPED_TRACE(r.day.year * 1000 + r.day.doy);
        const GoesNav nav = scene(42164.0, r.day);
        load(1, nav);
        Worst worst;
        for (double line = 1.0; line <= 3642.0; line += 191.0)
            for (double elem = 1.0; elem <= 3642.0; elem += 191.0) check_pixel(nav, line, elem, false, worst);
        EXPECT_GT(worst.on_earth, 200);
        std::array<float, 2> spos{};
        ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
        EXPECT_NEAR(spos[0], 0.0f, 1e-3);
        EXPECT_NEAR(spos[1], r.spos_west, 1e-3);
        expect_angles(nav, Ask{17.75f, 20.0f, -80.0f});
    }
}

TEST_F(GoesNavTest, XyzModeAndHiddenPoints)
{
    const GoesNav nav = scene(42164.0);
    load(1, nav);
    // Off the earth: corners and the ends of the centre line and column, outputs untouched.
    fixed_grid_test::check_off_earth(1, goes_view(nav, 1821.5), {{1, 1}, {3642, 3642}, {1, 1821}, {1821, 1}});
    // x, y, z: on the ellipsoid, and back to the pixel.
    const std::array<std::int32_t, 1> xyz{word("XYZ ")};
    ASSERT_EQ(ImSlotDispatch::nvini(1, 2, xyz), 0);
    for (const auto& [line, elem] : {std::array<float, 2>{600, 1800}, {1821.5f, 1821.5f}, {3000, 900}}) {
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(ImSlotDispatch::nvsae(1, line, elem, 0.0f, x, y, z), 0);
        const double a2 = 6378.388 * 6378.388, b2 = 6356.912 * 6356.912;
        EXPECT_NEAR((double(x) * x + double(y) * y) / a2 + double(z) * z / b2, 1.0, 1e-5);
        float bl = 0, be = 0, d3 = 0;
        ASSERT_EQ(ImSlotDispatch::nveas(1, x, y, z, bl, be, d3), 0);
        EXPECT_NEAR(bl, line, 0.1);
        EXPECT_NEAR(be, elem, 0.1);
    }
    const std::array<std::int32_t, 1> ll{word("LL  ")};
    ASSERT_EQ(ImSlotDispatch::nvini(1, 2, ll), 0);
    fixed_grid_test::check_horizon(1, 75.0f);
}

TEST_F(GoesNavTest, BlockConversions)
{
    struct Case {
        const char* what;
        void (*change)(GoesNav&);
        void (*check)(const nv1goes::Loaded&);
    };
    const Case cases[] = {
        {"100 rpm", [](GoesNav& n) { n.spin = 100.0; },
         [](const nv1goes::Loaded& l) { EXPECT_FLOAT_EQ(l.spin_period, 600.0f); }},
        {"600 ms", [](GoesNav& n) { n.spin = 600.0; },
         [](const nv1goes::Loaded& l) { EXPECT_FLOAT_EQ(l.hours_per_scan, 600.0f / 3600000.0f); }},
        {"centre x 10000", [](GoesNav& n) { n.centre_line = 910.25; },
         [](const nv1goes::Loaded& l) { EXPECT_FLOAT_EQ(l.centre_line, 910.25f); }},
        {"centre whole", [](GoesNav& n) { n.centre_line = 910.0; },
         [](const nv1goes::Loaded& l) { EXPECT_FLOAT_EQ(l.centre_line, 910.0f); }},
        // Perigee an hour before 00:30 of 2024 day 1: 23:30 of 2023 day 365; of 2025 day
        // 1: 2024 day 366; and an hour after 23:30 of 2024 day 366: 2025 day 1, 00:30.
        {"before day 1", [](GoesNav& n) { n.epoch_date = 240101; n.epoch_time = 0.5; n.mean_anomaly = 15.042; },
         [](const nv1goes::Loaded& l) { EXPECT_EQ(l.perigee_day, 23365); EXPECT_NEAR(l.perigee_time, 233000, 1); }},
        {"before day 1, leap", [](GoesNav& n) { n.epoch_date = 250101; n.epoch_time = 0.5; n.mean_anomaly = 15.042; },
         [](const nv1goes::Loaded& l) { EXPECT_EQ(l.perigee_day, 24366); EXPECT_NEAR(l.perigee_time, 233000, 1); }},
        {"after the last day", [](GoesNav& n) { n.epoch_date = 241231; n.epoch_time = 23.5; n.mean_anomaly = -15.042; },
         [](const nv1goes::Loaded& l) { EXPECT_EQ(l.perigee_day, 25001); EXPECT_NEAR(l.perigee_time, 3000, 1); }},
        {"month 13 counts as January", [](GoesNav& n) { n.epoch_date = 241305; },
         [](const nv1goes::Loaded& l) { EXPECT_EQ(l.perigee_day, 24005); }},
        {"single-scan timing", [](GoesNav& n) { n.first_scan = 3; n.first_time = 17.8; n.last_scan = 900; n.last_time = 18.0; },
         [](const nv1goes::Loaded& l) {
             EXPECT_EQ(l.first_scan, 1.0f);
             EXPECT_FLOAT_EQ(l.first_time, 17.75f);
             EXPECT_EQ(l.last_scan, 1821.0f);
             EXPECT_FLOAT_EQ(l.last_time, 17.75f + 1821.0f * 600.0f / 3600000.0f);
         }},
        {"multi-scan timing, satellite 12",
         [](GoesNav& n) { n.satellite = 12; n.first_scan = 3; n.first_time = 17.8; n.last_scan = 900; n.last_time = 18.0; },
         [](const nv1goes::Loaded& l) {
             EXPECT_EQ(l.first_scan, 3.0f);
             EXPECT_FLOAT_EQ(l.first_time, 17.8f);
             EXPECT_EQ(l.last_scan, 900.0f);
             EXPECT_FLOAT_EQ(l.last_time, 18.0f);
         }},
        {"satellite 26 without scan numbers", [](GoesNav& n) { n.satellite = 26; n.last_scan = 900; },
         [](const nv1goes::Loaded& l) { EXPECT_EQ(l.last_scan, 1821.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GoesNav nav = scene(42164.0);
        c.change(nav);
        nv1goes::State s;
        ASSERT_EQ(nv1goes::nv1inigoes(s, 1, GoesNavBlock::goes_nav_block(nav)), 0);
        c.check(s.nav);
    }
    EXPECT_EQ(nv1goes::icon1goesnv1(240301), 24061);  // after February of a leap year
    EXPECT_EQ(nv1goes::icon1goesnv1(230301), 23060);
    EXPECT_EQ(nv1goes::icon1goesnv1(240015), -1);     // month 0
}

// The satellite of a slightly eccentric, inclined orbit whose perigee is passed at the
// epoch, a fraction of a minute past the minute (12:34:22 and 21:07:49: word 6 holds
// 1234 and 37 hundredths, 2107 and 82, read to the second), against positions computed
// apart (Python, double precision: the mean anomaly n x the minutes since that epoch,
// n = 474.33355728 sqrt(6378.388 / a) / a radians per minute as the block's elements
// define it, Kepler's equation by Newton's method, perifocal to celestial through the
// rotations of the argument of perigee, the inclination and the node). The minutes from
// perigee to the image day were once formed in 32-bit reals: 1440 x the day count is
// 5.0e7 for 1995, where such a real steps by 4 minutes; those blocks put the satellite
// 1.63 minutes, 301 km, along its orbit (1995) and 0.18 minutes, 34 km (2024).
TEST_F(GoesNavTest, SatelliteOfAnEpochBetweenMinutes)
{
    struct Row {
        std::int32_t image_day, epoch_date, epoch_word;
        float hours;
        std::array<double, 3> km;
    };
    const Row rows[] = {
        {95123, 950502, 123437, 3.25f, {-24362.234, -34421.968, -25.034}},
        {95123, 950502, 123437, 17.5f, {665.859, 42156.596, -29.331}},
        {24180, 240627, 210782, 3.25f, {-11644.419, 40524.673, -53.459}},
        {24180, 240627, 210782, 17.5f, {32452.066, -26911.409, 86.337}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.image_day << " " << r.hours);
        GoesNav nav = scene(42164.0);
        nav.image_day = r.image_day;
        nav.epoch_date = r.epoch_date;
        nav.semi_major = 42164.17;
        nav.eccentricity = 0.000213;
        nav.inclination = 0.125;
        nav.mean_anomaly = 0.0;
        nav.perigee = 123.456;
        nav.node = 250.5;
        std::vector<std::int32_t> block = GoesNavBlock::goes_nav_block(nav);
        block[5] = r.epoch_word;
        nv1goes::State s;
        ASSERT_EQ(nv1goes::nv1inigoes(s, 1, block), 0);
        float x = 0, y = 0, z = 0;
        nv1goes::satvecgoesnv1(s, r.hours, x, y, z);
        // 32-bit elements and orbit constants: some metres.
        EXPECT_NEAR(x, r.km[0], 0.05);
        EXPECT_NEAR(y, r.km[1], 0.05);
        EXPECT_NEAR(z, r.km[2], 0.05);
    }
}

// The epoch time's last two digits are hundredths of a minute, 00 to 99: read to the
// nearest second (0.6 s each, halves away from 0), the perigee at the epoch (mean
// anomaly 0). The ends of the day load as start and epoch times.
TEST_F(GoesNavTest, EpochHundredthsAndTheEndsOfTheDayLoad)
{
    struct Row {
        std::int32_t start, epoch, perigee_time;
    };
    for (const Row r : {Row{174500, 174560, 174536}, {174500, 174575, 174545}, {174500, 174599, 174559},
                        {0, 0, 0}, {235959, 235999, 235959}}) {
        SCOPED_TRACE(testing::Message() << r.start << " " << r.epoch);
        std::vector<std::int32_t> block = GoesNavBlock::goes_nav_block(scene(42164.0));
        block[2] = r.start;
        block[5] = r.epoch;
        nv1goes::State s;
        ASSERT_EQ(nv1goes::nv1inigoes(s, 1, block), 0);
        EXPECT_NEAR(s.nav.perigee_time, r.perigee_time, 1);
        EXPECT_NEAR(s.nav.start, r.start / 10000 + r.start / 100 % 100 / 60.0 + r.start % 100 / 3600.0, 1e-5);
    }
}

TEST_F(GoesNavTest, RefusedBlocksLeaveTheLoadedOne)
{
    const GoesNav good = scene(42164.0);
    nv1goes::State s;
    ASSERT_EQ(nv1goes::nv1inigoes(s, 1, GoesNavBlock::goes_nav_block(good)), 0);
    float lat0 = 0, lon0 = 0, z = 0;
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1000.0f, 2500.0f, 0.0f, lat0, lon0, z), 0);

    struct Bad {
        const char* what;
        void (*change)(std::vector<std::int32_t>&);
    };
    const Bad bads[] = {
        {"foreign", [](std::vector<std::int32_t>& b) { b[0] = word("GVAR"); }},
        {"short", [](std::vector<std::int32_t>& b) { b.resize(39); }},
        {"no orbit", [](std::vector<std::int32_t>& b) { for (int i = 6; i < 12; ++i) b[i] = 0; }},
        {"epoch 0", [](std::vector<std::int32_t>& b) { b[4] = 0; }},
        {"epoch month 0", [](std::vector<std::int32_t>& b) { b[4] = 240028; }},
        {"semi-major axis 0", [](std::vector<std::int32_t>& b) { b[6] = 0; }},
        {"semi-major axis negative", [](std::vector<std::int32_t>& b) { b[6] = -4216400; }},
        {"eccentricity 1", [](std::vector<std::int32_t>& b) { b[7] = 1000000; }},
        {"eccentricity negative", [](std::vector<std::int32_t>& b) { b[7] = -10; }},
        {"no spin axis", [](std::vector<std::int32_t>& b) { b[12] = b[13] = b[14] = 0; }},
        {"no spin", [](std::vector<std::int32_t>& b) { b[15] = 0; }},
        {"one line", [](std::vector<std::int32_t>& b) { b[17] = 100001; }},
        {"one element", [](std::vector<std::int32_t>& b) { b[19] = 1; }},
        {"no line angle", [](std::vector<std::int32_t>& b) { b[16] = 0; }},
        {"no element angle", [](std::vector<std::int32_t>& b) { b[18] = 0; }},
        {"first scan is last", [](std::vector<std::int32_t>& b) { b[1] = 1224180; b[30] = 5; b[34] = 5; }},
        // An image day or perigee date that is no calendar day: every position would be
        // NaN, answered with status 0.
        {"image day 0", [](std::vector<std::int32_t>& b) { b[1] = 500000; }},
        {"image day 366 of 1995", [](std::vector<std::int32_t>& b) { b[1] = 595366; }},
        {"filler day word", [](std::vector<std::int32_t>& b) { b[1] = static_cast<std::int32_t>(0x80808080u); }},
        {"epoch 0 January", [](std::vector<std::int32_t>& b) { b[4] = 240100; }},
        {"epoch day 32 of December", [](std::vector<std::int32_t>& b) { b[4] = 241232; }},
        // A start or epoch time that is no time of the day: the filler would put every
        // line of the image some 24 years away, the epoch some hours before the day.
        {"filler start time", [](std::vector<std::int32_t>& b) { b[2] = static_cast<std::int32_t>(0x80808080u); }},
        {"start time negative", [](std::vector<std::int32_t>& b) { b[2] = -174500; }},
        {"start at hour 24", [](std::vector<std::int32_t>& b) { b[2] = 240000; }},
        {"start minute 60", [](std::vector<std::int32_t>& b) { b[2] = 176000; }},
        {"start second 60", [](std::vector<std::int32_t>& b) { b[2] = 174560; }},
        {"filler epoch time", [](std::vector<std::int32_t>& b) { b[5] = static_cast<std::int32_t>(0x80808080u); }},
        {"epoch time negative", [](std::vector<std::int32_t>& b) { b[5] = -174500; }},
        {"epoch at hour 24", [](std::vector<std::int32_t>& b) { b[5] = 240000; }},
        {"epoch minute 60", [](std::vector<std::int32_t>& b) { b[5] = 176000; }},
    };
    for (const Bad& bad : bads) {
        std::vector<std::int32_t> block = GoesNavBlock::goes_nav_block(scene(42100.0));
        bad.change(block);
        EXPECT_EQ(nv1goes::nv1inigoes(s, 1, block), -1) << bad.what;
        float lat = 0, lon = 0;
        ASSERT_EQ(nv1goes::nv1saegoes(s, 1000.0f, 2500.0f, 0.0f, lat, lon, z), 0) << bad.what;
        EXPECT_EQ(lat, lat0) << bad.what;
        EXPECT_EQ(lon, lon0) << bad.what;
    }
    // Nothing loaded: nothing navigated, no sub-satellite point.
    nv1goes::State empty;
    float lat = 7, lon = 7, line = 7, elem = 7, d3 = 7;
    EXPECT_EQ(nv1goes::nv1saegoes(empty, 1000.0f, 2500.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1goes::nv1easgoes(empty, 0.0f, 75.0f, 0.0f, line, elem, d3), -1);
    std::array<float, 2> spos{};
    EXPECT_EQ(nv1goes::nv1optgoes(empty, word("SPOS"), {}, spos), -1);
    EXPECT_EQ(lat, 7.0f);
}

TEST_F(GoesNavTest, SameBlockKeepsTheStateAnotherOfTheSameTimeReloads)
{
    nv1goes::State s;
    const std::vector<std::int32_t> block = GoesNavBlock::goes_nav_block(scene(42164.0));
    ASSERT_EQ(nv1goes::nv1inigoes(s, 1, block), 0);
    float lat0 = 0, lon0 = 0, lat = 0, lon = 0, z = 0;
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1200.0f, 2000.0f, 0.0f, lat0, lon0, z), 0);
    // "HGT " raises the surface; the identical block loaded again keeps it.
    ASSERT_EQ(nv1goes::nv1optgoes(s, word("HGT "), std::array<float, 1>{40.0f}, {}), 0);
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1200.0f, 2000.0f, 0.0f, lat, lon, z), 0);
    const float raised_lat = lat;
    EXPECT_GT(std::fabs(lat - lat0), 0.01f);
    ASSERT_EQ(nv1goes::nv1inigoes(s, 1, block), 0);
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1200.0f, 2000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, raised_lat);
    // A block of the same day and time differing in one word (another satellite's
    // elements count) is loaded: its own navigation, the earth restored.
    std::vector<std::int32_t> other = block;
    other[19] = 3000;  // elements
    ASSERT_EQ(nv1goes::nv1inigoes(s, 1, other), 0);
    EXPECT_EQ(s.nav.elements, 3000.0f);
    GoesNav nav = scene(42164.0);
    nav.elements = 3000;
    const View v = goes_view(nav, 1200.0);
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1200.0f, 2000.0f, 0.0f, lat, lon, z), 0);
    double il = 0, ie = 0;
    ASSERT_TRUE(fixed_grid_test::earth_to_pixel(v, lat, -lon, il, ie));
    EXPECT_NEAR(il, 1200.0, 0.1);
    EXPECT_NEAR(ie, 2000.0, 0.1);
    // And the first block again: the first navigation.
    ASSERT_EQ(nv1goes::nv1inigoes(s, 1, block), 0);
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1200.0f, 2000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, lat0);
    EXPECT_EQ(lon, lon0);
    // The same words followed by more (not read) make another block: loaded again, the
    // height set before goes.
    std::vector<std::int32_t> longer = block;
    longer.resize(640, 0);
    ASSERT_EQ(nv1goes::nv1optgoes(s, word("HGT "), std::array<float, 1>{40.0f}, {}), 0);
    ASSERT_EQ(nv1goes::nv1inigoes(s, 1, longer), 0);
    EXPECT_EQ(s.earth.a2, nv1goes::Earth{}.a2);
    ASSERT_EQ(nv1goes::nv1saegoes(s, 1200.0f, 2000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, lat0);
}

TEST_F(GoesNavTest, OptionsModesAndNvset)
{
    const GoesNav nav = scene(42164.0);
    load(1, nav);
    // "SPOS": the satellite at the image start. The earth-fixed position of "SPOS" and
    // "ANG " turns the earth by a sidereal angle counted from 1974 with pi cut to
    // 3.14159265, which puts the satellite about 0.008 degrees east of where the
    // navigation of the image (and the test) has it in 2024: tolerances allow for it.
    std::array<float, 2> spos{};
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("SPOS"), {}, spos), 0);
    EXPECT_NEAR(spos[0], 0.0f, 1e-3);
    EXPECT_NEAR(spos[1], -satellite_east(nav, kStart), 0.01);
    // "ANG " against the angles of the satellite where the test puts it at that time.
    for (const Ask a : {Ask{17.75f, 20.0f, -80.0f}, {18.0f, -35.0f, -60.0f}, {17.5f, 10.0f, -110.0f}})
        expect_angles(nav, a);
    // A day with no sun (day 0, day 366 of a common year): -1, outputs untouched.
    for (const float day : {0.0f, 23366.0f}) {
        std::array<float, 3> none{7.0f, 7.0f, 7.0f};
        EXPECT_EQ(ImSlotDispatch::nvopt(1, word("ANG "), std::array<float, 4>{day, 17.75f, 20.0f, -80.0f}, none), -1);
        EXPECT_EQ(none, (std::array<float, 3>{7.0f, 7.0f, 7.0f})) << day;
    }
    std::array<float, 3> out{};
    for (const char* code : {"ANGX", "SPO ", "ZZZZ", "HGTX"})
        EXPECT_EQ(ImSlotDispatch::nvopt(1, word(code), std::array<float, 4>{24180, 3, 0, 0}, out), 1) << code;

    // Modes: "XY..." and "LL..." on the first two characters only.
    nv1goes::State s;
    for (const auto& [code, mode] : {std::pair<const char*, std::int32_t>{"XYZ ", 1}, {"ZZLL", 1}, {"LL  ", 0},
                                     {"XY  ", 1}, {"LLXY", 0}}) {
        EXPECT_EQ(nv1goes::nv1inigoes(s, 2, std::vector<std::int32_t>{word(code)}), 0);
        EXPECT_EQ(s.mode, mode) << code;
    }

    // Areas made by the AREA writer, in either byte order.
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 81 : 82;
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.nav = GoesNavBlock::goes_nav_block(nav);
        im.order = order;
        write(area, im);
        ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
        float lat = 1, lon = 1, z = 0;
        ASSERT_EQ(ImSlotDispatch::nv1sae(1821.5f, 1821.5f, 0.0f, lat, lon, z), 0);
        EXPECT_NEAR(lat, 0.0f, 1e-3);
        EXPECT_NEAR(lon, -satellite_east(nav, line_time(nav, 1821.5)), 2e-3);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
