// Navigation of "AIRC" aircraft scans: image to earth against the great-circle
// destination computed here from the track's position, heading and scan angle on a
// sphere of 111.1 km per degree; round trips over the scan for tracks heading north,
// east, south-west and north-west and one turning (time from the latitude or from the
// longitude), within a minute of the reference time too; the centre element and the
// scan-angle limit; "STAT" at the epoch; the options and output modes; refused blocks
// and the stationary track; nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AircNavBlock.hpp"
#include "direct_nav.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/nv1airc.hpp"

namespace HESK_TEST_FILE {

namespace {

using AircNavBlock::Airc;
using area_test::word;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Due north from 30N 100W at 720 km/h.
Airc northward()
{
    Airc a;
    a.lat = 30.0;
    a.lon = 100.0;
    a.lat_rate = 6.4806;
    a.heading = 0.0;
    return a;
}

// Due east along 40N at 720 km/h, time from the longitude.
Airc eastward()
{
    Airc a;
    a.lat = 40.0;
    a.lon = 75.0;
    a.lon_rate = -8.4597;
    a.lat_rate = 0.0001;
    a.heading = 90.0;
    a.altitude = 20000;
    return a;
}

// South-west at 20S, climbing, over ground 500 m high, with position corrections.
Airc south_west()
{
    Airc a;
    a.lat = -20.0;
    a.lon = 60.0;
    a.lat_rate = -3.0;
    a.lon_rate = 4.0;
    a.heading = std::atan2(-4.0 * std::cos(20.0 * kDeg), -3.0) / kDeg + 360.0;
    a.altitude_rate = 3000.0;
    a.ground = 500;
    a.lat_correction = 0.01;
    a.lon_correction = 0.02;
    a.scan_angle = 100;
    a.elements = 800;
    return a;
}

// North-west from 60N 20W at about 560 km/h, time from the longitude.
Airc north_west()
{
    Airc a;
    a.lat = 60.0;
    a.lon = 20.0;
    a.lat_rate = 3.0;
    a.lon_rate = 8.0;
    a.heading = 360.0 - std::atan2(8.0 * std::cos(60.0 * kDeg), 3.0) / kDeg;
    return a;
}

// Due north from 10S 30E, the scanner turning right by 6 degrees a minute while the
// track runs straight: the scan sweeps ever more obliquely across it.
Airc turning()
{
    Airc a;
    a.lat = -10.0;
    a.lon = -30.0;
    a.lat_rate = 6.0;
    a.heading = 0.0;
    a.heading_rate = 360.0;
    return a;
}

// The track at time T (hours) from the description, as the block's words hold it.
struct Track {
    double lat, lon, heading, altitude;
};
Track track(const Airc& a, double t)
{
    const double dt = t - a.epoch;
    const double heading_word = std::round(a.heading * 100.0) / 100.0;
    double h = dt * a.heading_rate + heading_word;
    if (h < 0.0) h += 360.0;
    if (h > 360.0) h -= 360.0;
    return {dt * a.lat_rate + a.lat - a.lat_correction, dt * a.lon_rate + a.lon - a.lon_correction, h,
            (dt * a.altitude_rate + a.altitude) * 0.0003048 - a.ground / 1000.0};
}

// Great-circle destination (west-positive longitudes) on the sphere of 111.1 km per degree.
void destination(double lat, double lon, double km, double azimuth, double& lat2, double& lon2)
{
    const double d = km / 111.1 * kDeg;
    const double p1 = lat * kDeg;
    const double th = azimuth * kDeg;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(th));
    const double east = std::atan2(std::sin(th) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    lat2 = p2 / kDeg;
    lon2 = lon - east / kDeg;
}

class AircTest : public area_test::AreaTest {
protected:
    direct_nav::DirectNav<nv1airc::State, &nv1airc::nv1iniairc, &nv1airc::nv1saeairc, &nv1airc::nv1easairc> nav;
    nv1airc::State& s = nav.s;
    std::int32_t load(const Airc& a) { return nav.load(AircNavBlock::airc_block(a)); }
    std::int32_t to_earth(float line, float elem, float& lat, float& lon) { return nav.to_earth(line, elem, lat, lon); }
    std::int32_t to_image(float lat, float lon, float& line, float& elem) { return nav.to_image(lat, lon, line, elem); }
};

TEST_F(AircTest, ImageToEarthIsTheGreatCircleDestination)
{
    for (const Airc& a : {northward(), eastward(), south_west()}) {
        SCOPED_TRACE(a.heading);
        ASSERT_EQ(load(a), 0);
        const double lines_per_hour = a.scan_rate * 3.6;
        const double rad_per_elem = a.scan_angle * kDeg / a.elements;
        const std::int32_t centre = a.elements / 2;
        for (float line = -400.0f; line <= 2000.0f; line += 397.0f)
            for (float elem = 0.0f; elem <= static_cast<float>(a.elements); elem += 53.0f) {
                const double scan = (elem - centre) * rad_per_elem;
                if (std::fabs(scan) > 1.13) continue;
                const Track p = track(a, (line - a.reference_line) / lines_per_hour + a.reference_hours);
                double elat = 0.0, elon = 0.0;
                destination(p.lat, p.lon, p.altitude * std::tan(scan), p.heading - 90.0, elat, elon);
                float lat = 0.0f, lon = 0.0f;
                ASSERT_EQ(to_earth(line, elem, lat, lon), 0) << line << " " << elem;
                EXPECT_NEAR(lat, elat, 2e-4) << line << " " << elem;
                EXPECT_NEAR(lon, elon, 2e-4) << line << " " << elem;
            }
    }
}

TEST_F(AircTest, RoundTripsOverTheScan)
{
    // Earth to image refines its first estimate by Newton's method on image to earth, so
    // a round trip comes back to within the rounding of the 32-bit latitude and longitude
    // in between (under half a metre; lines of 15 to 20 m, elements of 6 m and more). The
    // first estimate alone (walks along great circles from the reference position on a
    // sphere of 6371 km) came back up to 0.75 of a line and 0.8 of an element off on the
    // tracks heading north, east and south-west, 1.3 lines on the north-west one and 49
    // lines and 45 elements on the turning one.
    for (const Airc& a : {northward(), eastward(), south_west(), north_west(), turning()}) {
        SCOPED_TRACE(a.heading);
        ASSERT_EQ(load(a), 0);
        const double rad_per_elem = a.scan_angle * kDeg / a.elements;
        const std::int32_t centre = a.elements / 2;
        for (const float line : {-900.0f, -300.0f, 1.0f, 6.0f, 240.0f, 1500.0f, 3000.0f})
            for (float elem = 0.0f; elem <= static_cast<float>(a.elements); elem += 37.0f) {
                const double scan = (elem - centre) * rad_per_elem;
                if (std::fabs(scan) > 1.134) continue;
                float lat = 0.0f, lon = 0.0f;
                ASSERT_EQ(to_earth(line, elem, lat, lon), 0);
                float l = 0.0f, e = 0.0f;
                ASSERT_EQ(to_image(lat, lon, l, e), 0) << line << " " << elem;
                EXPECT_NEAR(l, line, 0.05) << elem;
                EXPECT_NEAR(e, elem, 0.05) << line;
            }
    }
}

TEST_F(AircTest, CentreElementAndScanLimit)
{
    Airc a = northward();
    a.scan_angle = 180;
    ASSERT_EQ(load(a), 0);
    EXPECT_EQ(s.centre, 500);
    // The centre element looks straight down at the track.
    const std::array<float, 1> when{12.0f + 100.0f / 36000.0f};
    std::array<float, 4> stat{};
    ASSERT_EQ(nv1airc::nv1optairc(s, word("STAT"), when, stat), 0);
    float lat = 0.0f, lon = 0.0f;
    ASSERT_EQ(to_earth(101.0f, 500.0f, lat, lon), 0);
    EXPECT_NEAR(lat, stat[0], 1e-5);
    EXPECT_NEAR(lon, stat[1], 1e-5);
    // 180 degrees over 1001 elements: 65 degrees lies 361.44 elements from the centre.
    struct Case {
        float elem;
        std::int32_t status;
    };
    for (const Case& c : {Case{861.0f, 0}, Case{862.0f, -1}, Case{139.0f, 0}, Case{138.0f, -1}, Case{0.0f, -1}})
        EXPECT_EQ(to_earth(1.0f, c.elem, lat, lon), c.status) << c.elem;
    // A line or element of no number has no place (it gave NaN with status 0).
    EXPECT_EQ(to_earth(std::nanf(""), 500.0f, lat, lon), -1);
    EXPECT_EQ(to_earth(1.0f, std::nanf(""), lat, lon), -1);
    // Earth to image refuses a point the scan would see beyond 65 degrees: the refined
    // element of a point 30 km across the track at 9.1 km altitude lies 73 degrees out.
    double far_lat = 0.0, far_lon = 0.0;
    destination(30.0, 100.0, 30.0, 270.0, far_lat, far_lon);
    float l = 0.0f, e = 0.0f;
    EXPECT_EQ(to_image(static_cast<float>(far_lat), static_cast<float>(far_lon), l, e), -1);
}

TEST_F(AircTest, StateAtTheEpoch)
{
    Airc a = south_west();
    a.epoch = 11;
    a.heading_rate = -12.5;
    ASSERT_EQ(load(a), 0);
    struct Case {
        float hours;
        float lat, lon, heading, altitude;
    };
    const double alt_km = 30000 * 0.0003048 - 0.5;
    const std::vector<Case> cases = {
        {11.0f, -20.01f, 59.98f, static_cast<float>(std::round(a.heading * 100.0) / 100.0), static_cast<float>(alt_km)},
        {13.0f, -26.01f, 67.98f, static_cast<float>(std::round(a.heading * 100.0) / 100.0 - 25.0),
         static_cast<float>(alt_km + 6000 * 0.0003048)},
    };
    for (const Case& c : cases) {
        const std::array<float, 1> in{c.hours};
        std::array<float, 4> out{};
        ASSERT_EQ(nv1airc::nv1optairc(s, word("STAT"), in, out), 0);
        EXPECT_NEAR(out[0], c.lat, 1e-4);
        EXPECT_NEAR(out[1], c.lon, 1e-4);
        EXPECT_NEAR(out[2], c.heading, 1e-4);
        EXPECT_NEAR(out[3], c.altitude, 1e-4);
    }
    // A heading turned below 0 comes back into 0..360.
    Airc b = northward();
    b.heading_rate = -10.0;
    ASSERT_EQ(load(b), 0);
    const std::array<float, 1> later{13.0f};
    std::array<float, 4> out{};
    ASSERT_EQ(nv1airc::nv1optairc(s, word("STAT"), later, out), 0);
    EXPECT_NEAR(out[2], 350.0f, 1e-4);
}

TEST_F(AircTest, OutputModesAndOptions)
{
    ASSERT_EQ(load(eastward()), 0);
    float lat = 0.0f, lon = 0.0f;
    ASSERT_EQ(to_earth(300.0f, 700.0f, lat, lon), 0);
    const std::array<std::int32_t, 1> xy{word("XY  ")};
    ASSERT_EQ(nv1airc::nv1iniairc(s, 2, xy), 0);
    float x = 0.0f, y = 0.0f, z = 0.0f, ex = 0.0f, ey = 0.0f, ez = 0.0f;
    ASSERT_EQ(nv1airc::nv1saeairc(s, 300.0f, 700.0f, 0.0f, x, y, z), 0);
    ImEarthSun::llcart(lat, lon, ex, ey, ez);
    EXPECT_FLOAT_EQ(x, ex);
    EXPECT_FLOAT_EQ(y, ey);
    EXPECT_FLOAT_EQ(z, ez);
    float line = 0.0f, elem = 0.0f, d = 0.0f;
    ASSERT_EQ(nv1airc::nv1easairc(s, x, y, z, line, elem, d), 0);
    EXPECT_NEAR(line, 300.0f, 0.1f);
    EXPECT_NEAR(elem, 700.0f, 0.3f);

    std::array<float, 2> spos{};
    ASSERT_EQ(nv1airc::nv1optairc(s, word("SPOS"), {}, spos), 0);
    EXPECT_NEAR(spos[0], 40.0f, 1e-4);
    EXPECT_NEAR(spos[1], 75.0f, 1e-4);
    const std::array<float, 1> at{45.0f};
    std::array<float, 1> radius{};
    float expected = 0.0f;
    ImEarthSun::llobl(45.0f, expected);
    ASSERT_EQ(nv1airc::nv1optairc(s, word("ORAD"), at, radius), 0);
    EXPECT_EQ(radius[0], expected);
    EXPECT_EQ(nv1airc::nv1optairc(s, word("ANG "), at, radius), 1);
}

TEST_F(AircTest, RefusedBlocksAndTheStationaryTrack)
{
    ASSERT_EQ(load(northward()), 0);
    struct Case {
        const char* what;
        std::vector<std::int32_t> block;
    };
    Airc no_rate = eastward();
    no_rate.scan_rate = 0;
    Airc no_elements = eastward();
    no_elements.elements = 0;
    std::vector<std::int32_t> foreign = AircNavBlock::airc_block(eastward());
    foreign[0] = word("GRAF");
    std::vector<std::int32_t> short_block = AircNavBlock::airc_block(eastward());
    short_block.resize(19);
    const std::vector<Case> cases = {{"scan rate 0", AircNavBlock::airc_block(no_rate)},
                                     {"no elements", AircNavBlock::airc_block(no_elements)},
                                     {"another type", foreign},
                                     {"short block", short_block}};
    for (const Case& c : cases) {
        EXPECT_EQ(nv1airc::nv1iniairc(s, 1, c.block), -1) << c.what;
        // The loaded track is still the one navigated.
        std::array<float, 2> spos{};
        nv1airc::nv1optairc(s, word("SPOS"), {}, spos);
        EXPECT_NEAR(spos[0], 30.0f, 1e-4) << c.what;
    }

    // Standing still: image to earth works, earth to image has no time to give.
    Airc still = northward();
    still.lat_rate = 0.0;
    ASSERT_EQ(load(still), 0);
    float lat = 0.0f, lon = 0.0f, line = 0.0f, elem = 0.0f;
    ASSERT_EQ(to_earth(50.0f, 500.0f, lat, lon), 0);
    EXPECT_NEAR(lat, 30.0f, 1e-4);
    EXPECT_NEAR(lon, 100.0f, 1e-4);
    EXPECT_EQ(to_image(lat, lon, line, elem), -1);
    // A scan of no width has no element for a place.
    Airc narrow = northward();
    narrow.scan_angle = 0;
    ASSERT_EQ(load(narrow), 0);
    ASSERT_EQ(to_earth(50.0f, 10.0f, lat, lon), 0);
    EXPECT_EQ(to_image(lat, lon, line, elem), -1);
}

TEST_F(AircTest, NvsetOnAnArea)
{
    area_writer::AreaImage im = area_test::small_area(32, 4, 4, 1, 1);
    im.nav = AircNavBlock::airc_block(south_west());
    write(32, im);
    ASSERT_EQ(ImSlotDispatch::nvset("AREA", 32), 0);
    ASSERT_EQ(load(south_west()), 0);
    float lat = 0.0f, lon = 0.0f, z = 0.0f, elat = 0.0f, elon = 0.0f;
    ASSERT_EQ(ImSlotDispatch::nv1sae(400.0f, 100.0f, 0.0f, lat, lon, z), 0);
    ASSERT_EQ(to_earth(400.0f, 100.0f, elat, elon), 0);
    EXPECT_EQ(lat, elat);
    EXPECT_EQ(lon, elon);
}

}  // namespace

}  // namespace HESK_TEST_FILE
