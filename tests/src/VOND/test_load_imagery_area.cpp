// Loading AREA images of GOES, MSG and MTSAT sources through the AREA layer with test
// calibration (delivered = stored + 1) and test navigation (latitude and west longitude
// linear in the image line and element): scaled values and their valid ranges, missing
// and unnavigated pixels, times, the sub-satellite point, the angle option and its
// fall-back, the band exchange, size adoption and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_LoadImagery.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "hesk_test_common.hpp"
#include "imago/area_test_support.hpp"
#include "sun_ephemeris.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using HeskGlobals::ImageData;
using HeskGlobals::SatelliteInfo;
using ImSlotDispatch::WordState;

constexpr float kMissing = -1.0e30f;
constexpr float kUnnavigated = -1073741824.0f;

// Navigation: no point north of 80 degrees.
std::int32_t nav_sae(WordState& s, const float& line, const float& elem, const float& dummy, float& lat, float& lon,
                     float& z)
{
    area_test::rect_sae(s, line, elem, dummy, lat, lon, z);
    return lat > 80.0f ? 1 : 0;
}
// "RECT" answers the angle option with (latitude + 1, longitude + 2, hour); "MERC" does not.
std::int32_t nav_opt(WordState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    if (cfunc != ImByteOrder::lit("ANG ")) return area_test::rect_opt(s, cfunc, xin, xout);
    xout[0] = xin[2] + 1.0f;
    xout[1] = xin[3] + 2.0f;
    xout[2] = xin[1];
    return 0;
}
constexpr std::array<ImSlotRow::NavRow, 2> kNavRows = {
    area_test::rect_row<&area_test::rect_ini, &nav_sae, &nav_opt>("RECT"),
    area_test::rect_row<&area_test::rect_ini, &nav_sae, &area_test::rect_opt>("MERC"),
};

struct Source {
    std::int32_t ss, family, number, sensor;
    const char* cal;
};
constexpr Source kGoes8{70, 4, 8, 22, "GVAR"};
constexpr Source kMsg2{52, 12, 2, 21, "MSG "};
constexpr Source kMtsat1{84, 15, 1, 24, "MTST"};

class AreaImage : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        area_test::use_test_rows();
        ImSlotDispatch::use_navigation_rows(kNavRows);
        hesk::units::reset_log_settings(hesk::units::log_settings);
        hesk::units::redirect_stdout(&log_);
        images_ = dir() / "images";
        fs::create_directories(images_);
        img.Format = "IMAGO";
        img.Dir = images_.string();
        img.File = "AREA0042";
        img.DataPath = dir().string() + "/";
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        hesk::units::reset_log_settings(hesk::units::log_settings);
        AreaTest::TearDown();
    }
    // An area of the image directory: stored values value(line, element, place) for the
    // bands in the level map, navigation block nav, image coordinates of the first
    // pixel (10, 20) and resolutions (2, 3).
    area_writer::AreaImage area(const Source& s, std::int32_t lines, std::int32_t elements,
                                const std::vector<std::uint8_t>& bands, const std::vector<std::int32_t>& nav,
                                const std::function<std::uint32_t(int, int, int)>& value)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(42, lines, elements, 2, static_cast<std::int32_t>(bands.size()));
        im.dir(19) = 0;
        for (std::uint8_t b : bands) im.dir(19) |= static_cast<std::int32_t>(1u << (b - 1));
        im.level_map = bands;
        im.dir(3) = s.ss;
        im.dir(4) = 110172;  // 2010, day 172
        im.dir(5) = 123045;
        im.dir(6) = 10;
        im.dir(7) = 20;
        im.dir(12) = 2;
        im.dir(13) = 3;
        im.dir(52) = area_test::word(s.cal);
        im.nav = nav;
        for (int l = 0; l < lines; ++l)
            for (int e = 0; e < elements; ++e)
                for (std::size_t p = 0; p < bands.size(); ++p) im.values.push_back(value(l, e, static_cast<int>(p)));
        sat.Platform_ID = s.family;
        sat.Number = s.number;
        sat.Sensor_ID = s.sensor;
        img.Npts.line = lines;
        img.Npts.elem = elements;
        return im;
    }
    void save(const area_writer::AreaImage& im, const fs::path& where)
    {
        ASSERT_TRUE(area_writer::write_file((where / "AREA0042").string(), area_writer::build_area(im)));
    }
    void channels(const std::vector<std::pair<std::int32_t, std::int32_t>>& band_map)
    {
        img.NChan = static_cast<std::int32_t>(band_map.size());
        for (std::size_t i = 0; i < band_map.size(); ++i) {
            img.ChanID(static_cast<int>(i) + 1) = band_map[i].first;
            img.ChanMap(static_cast<int>(i) + 1) = band_map[i].second;
        }
    }
    void load(std::int32_t check_size = 1) { IMAGO_LoadImagery::load_imagery_imago(img, sat, state, check_size); }
    void expect_stop(const std::function<void()>& call, const std::string& message)
    {
        log_.str("");
        EXPECT_EQ(hesk_test::stop_status(call), 1) << message;
        EXPECT_NE(log_.str().find("CRITICAL : " + message), std::string::npos) << message << "\n" << log_.str();
    }
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        const std::string s = log_.str();
        for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
        return n;
    }

    std::ostringstream log_;
    fs::path images_;
    ImageData img;
    SatelliteInfo sat;
    IMAGO_LoadImagery::ImageryState state;
};

TEST_F(AreaImage, GoesValuesRangesNavigationAnglesAndTimes)
{
    // Stored values: albedo (band 1, map 3) 499 -> 0.5, 999 -> 1000 above 999; temperature
    // (band 4, map 8) 2799 -> 280 K, 1498 -> 149.9 K below 150 K, 3199 -> 320 K, 3200 above.
    const std::array<std::array<std::uint32_t, 4>, 3> alb = {{{499, 999, 0, 998}, {100, 200, 300, 400}, {1, 2, 3, 4}}};
    const std::array<std::array<std::uint32_t, 4>, 3> tmp = {{{2799, 1498, 3199, 3200}, {2000, 2100, 2200, 2300}, {2500, 2500, 2500, 2500}}};
    // Latitude 40 + 1 x image line: lines 10, 12, 14 -> 50, 52, 54; the last line beyond 80 -> 40 + 3 x line.
    area_writer::AreaImage im = area(kGoes8, 3, 4, {1, 4}, {area_test::word("RECT"), 40, 1, 75, 1},
                                     [&](int l, int e, int p) { return (p == 0 ? alb : tmp)[l][e]; });
    im.nav = {area_test::word("RECT"), 40, 2, 75, 1};  // 60, 64, 68
    save(im, images_);
    // A file of the same name on the search path holds other values: it must not be read.
    area_writer::AreaImage decoy = im;
    for (auto& v : decoy.values) v = 2000;
    save(decoy, dir());
    channels({{4, 8}, {1, 3}});
    load();

    for (int l = 1; l <= 3; ++l) {
        for (int e = 1; e <= 4; ++e) {
            const std::uint32_t a = alb[l - 1][e - 1] + 1, t = tmp[l - 1][e - 1] + 1;
            const float ea = a <= 999 ? (1.0f / 1000.0f) * static_cast<float>(a) : kMissing;
            const float et = t >= 1500 && t <= 3200 ? (1.0f / 10.0f) * static_cast<float>(t) : kMissing;
            EXPECT_EQ(img.Chan_Data(3)(e, l), ea) << e << "," << l;
            EXPECT_EQ(img.Chan_Data(8)(e, l), et) << e << "," << l;
            const float lat = 40.0f + 2.0f * static_cast<float>(10 + 2 * (l - 1));
            const float lon = 360.0f - (75.0f + static_cast<float>(20 + 3 * (e - 1)));
            EXPECT_EQ(img.Lat(e, l), lat);
            EXPECT_EQ(img.Lon(e, l), lon);
            EXPECT_EQ(img.SatZA(e, l), lat + 1.0f);
            EXPECT_EQ(img.SolZA(e, l), lon - 360.0f + 2.0f);  // the option sees -180 to 180
            EXPECT_EQ(img.RelAz(e, l), 12.0f + 30.0f / 60.0f + 45.0f / 3600.0f);
            EXPECT_EQ(img.LandSeaMask(e, l), 1);  // no cache file named: all sea
            EXPECT_EQ(img.CloudMask(e, l), 0);
        }
    }
    EXPECT_EQ(img.Chan_Data(8)(3, 1), 320.0f);
    EXPECT_EQ(sat.SubSat_Lat, 0.0f);
    EXPECT_EQ(sat.SubSat_Lon, 285.0f);
    EXPECT_EQ(img.Platform_ID, 4);
    EXPECT_EQ(img.Sensor_ID, 22);
    EXPECT_TRUE(img.Scan_Times_Valid);
    // 3 lines x 0.47 s: end 12:30:46.41, mid 12:30:45.705 (single precision: .703).
    const auto& s = img.Start_Time;
    const std::array<int, 7> start = {s.year, s.month, s.day, s.hour, s.minute, s.seconds, s.daynum};
    const std::array<int, 7> expected_start = {2010, 6, 21, 12, 30, 45, 172};
    EXPECT_EQ(start, expected_start);
    EXPECT_EQ(img.End_Time.seconds, 46);
    EXPECT_EQ(img.End_Time.sec1000, 410);
    EXPECT_EQ(img.Image_Time.seconds, 45);
    EXPECT_EQ(img.Image_Time.sec1000, 703);
    for (const char* line : {"  Load Thermal Imagery", "  Opening AREA file AREA0042", "     Image Start Time : 2010-06-21:12:30:45",
                             "    Imagery Loaded", "    Lat/Lon Loaded", "    Sat/Sol Zenith Angle Loaded"})
        EXPECT_NE(log_.str().find(line), std::string::npos) << line << "\n" << log_.str();
    EXPECT_EQ(count("WARNING: Imago cannot calculate angles"), 0u);

    // Navigation failing on the last line: markers in every channel and the angles.
    im.nav = {area_test::word("RECT"), 40, 3, 75, 1};  // 70, 76, 82
    save(im, images_);
    load();
    for (int e = 1; e <= 4; ++e) {
        EXPECT_EQ(img.Lat(e, 3), -999.0f);
        EXPECT_EQ(img.Lon(e, 3), 999.0f);
        EXPECT_EQ(img.Chan_Data(3)(e, 3), kUnnavigated);
        EXPECT_EQ(img.Chan_Data(8)(e, 3), kUnnavigated);
        EXPECT_EQ(img.SatZA(e, 3), -999.0f);
        EXPECT_EQ(img.SolZA(e, 3), -999.0f);
        EXPECT_EQ(img.RelAz(e, 3), -999.0f);
        EXPECT_EQ(img.Lat(e, 2), 76.0f);
    }
}

TEST_F(AreaImage, MsgScaleTimesOverTheYearEndAndTheAngleFallBack)
{
    // 3712 lines of one element; reflectance 4999 -> 0.5, temperature 32999 -> 330 K
    // (above 320 K: missing, though read unsigned it is no negative number) and 28999 -> 290 K.
    area_writer::AreaImage im = area(kMsg2, 3712, 1, {1, 9}, {area_test::word("MERC"), 10, 0, 0, 0},
                                     [](int l, int, int p) { return p == 0 ? 4999u : (l % 2 == 0 ? 28999u : 32999u); });
    im.dir(4) = 109365;  // 31 December 2009
    im.dir(5) = 235500;
    save(im, images_);
    channels({{1, 3}, {9, 9}});
    load();
    EXPECT_EQ(img.Chan_Data(3)(1, 1), (1.0f / 10000.0f) * 5000.0f);
    EXPECT_EQ(img.Chan_Data(9)(1, 1), (1.0f / 100.0f) * 29000.0f);
    EXPECT_EQ(img.Chan_Data(9)(1, 2), kMissing);
    // 1237 x 0.6 = 742.2 s: end 00:07:22.2 and mid 00:01:11.1 on 1 January 2010.
    for (const auto* t : {&img.End_Time, &img.Image_Time}) {
        EXPECT_EQ(t->year, 2010);
        EXPECT_EQ(t->daynum, 1);
        EXPECT_EQ(t->month, 1);
        EXPECT_EQ(t->day, 1);
        EXPECT_EQ(t->hour, 0);
    }
    EXPECT_EQ(img.End_Time.minute, 7);
    EXPECT_EQ(img.End_Time.seconds, 22);
    EXPECT_EQ(img.Image_Time.minute, 1);
    EXPECT_EQ(img.Image_Time.seconds, 11);
    // No angle option: the internal angles from the sub-satellite point (0, 0), kept
    // for MSG, at the mid time; one warning; no relative azimuth.
    EXPECT_EQ(sat.SubSat_Lon, 0.0f);
    const auto& m = img.Image_Time;
    const float hour = static_cast<float>(m.hour) + static_cast<float>(m.minute) * 0.016666668f +
                       static_cast<float>(m.seconds) * 0.00027777778f;
    EXPECT_EQ(img.SatZA(1, 100), IMAGO_LoadImagery::get_satellite_za(0.0f, 10.0f, 0.0f, 0.0f));
    EXPECT_EQ(img.SolZA(1, 100), IMAGO_LoadImagery::get_sun_angle(0.0f, 10.0f, 2010, 1, 1, hour));
    EXPECT_FALSE(img.RelAz.allocated());
    EXPECT_EQ(count("     WARNING: Imago cannot calculate angles"), 1u);
    EXPECT_EQ(count("              Using internal routine"), 1u);

    // Given up once, the relative azimuth stays given up: a later image whose navigation
    // offers angles has none, while its other angles are the option's.
    im = area(kGoes8, 2, 2, {1, 4}, {area_test::word("RECT"), 40, 1, 75, 1},
              [](int, int, int p) { return p == 0 ? 499u : 2799u; });
    save(im, images_);
    channels({{4, 8}, {1, 3}});
    load();
    EXPECT_FALSE(img.RelAz.allocated());
    EXPECT_EQ(img.SatZA(2, 2), img.Lat(2, 2) + 1.0f);
    EXPECT_EQ(count("     WARNING: Imago cannot calculate angles"), 1u);
}

TEST_F(AreaImage, MtsatSubSatellitePointLeapYearAndMissingLines)
{
    // Sub-satellite point (0, 0) becomes 140 E for source 84 and 145 E for 85.
    for (const auto& [ss, number, lon] : {std::tuple{84, 1, 140.0f}, std::tuple{85, 2, 145.0f}}) {
        Source s = kMtsat1;
        s.ss = ss;
        s.number = number;
        area_writer::AreaImage im = area(s, 3, 2, {4}, {area_test::word("RECT"), 10, 0, 0, 1},
                                         [](int, int, int) { return 28000u; });
        im.dir(4) = 108365;  // 30 December 2008, a leap year
        im.dir(5) = 235959;
        // Line 2 fails its validity code: zero-filled by the AREA layer, missing here.
        im.dir(36) = 77;
        im.line_validity = {77, 78, 77};
        save(im, images_);
        channels({{4, 6}});
        state = {};
        load();
        EXPECT_EQ(sat.SubSat_Lon, lon);
        EXPECT_EQ(img.Chan_Data(6)(1, 1), (1.0f / 100.0f) * 28001.0f);
        EXPECT_EQ(img.Chan_Data(6)(2, 2), kMissing);
        // 3 x 0.6 s past 23:59:59 on day 365 of a leap year: day 366, 31 December.
        EXPECT_EQ(img.End_Time.daynum, 366);
        EXPECT_EQ(img.End_Time.day, 31);
        EXPECT_EQ(img.End_Time.year, 2008);
    }

    // A visible line zero-filled by the AREA layer is missing, not reflectance 0.
    area_writer::AreaImage im = area(kGoes8, 3, 2, {1}, {area_test::word("RECT"), 10, 0, 0, 1},
                                     [](int, int, int) { return 400u; });
    im.dir(36) = 77;
    im.line_validity = {77, 78, 77};
    save(im, images_);
    channels({{1, 3}});
    load();
    EXPECT_EQ(img.Chan_Data(3)(1, 1), (1.0f / 1000.0f) * 401.0f);
    EXPECT_EQ(img.Chan_Data(3)(1, 2), kMissing);
}

TEST_F(AreaImage, BandFiveIsReadAsBandSixAndSizeCanBeAdopted)
{
    // Source 78 (GOES-12) stores band 6 only; the job names band 5.
    Source s{78, 4, 12, 22, "GVAR"};
    area_writer::AreaImage im = area(s, 2, 3, {6}, {area_test::word("RECT"), 10, 0, 0, 1},
                                     [](int, int, int) { return 2899u; });
    save(im, images_);
    channels({{5, 7}});
    img.Npts = {};
    load(0);
    EXPECT_EQ(img.Npts.line, 2);
    EXPECT_EQ(img.Npts.elem, 3);
    EXPECT_EQ(img.Chan_Data(7)(3, 2), (1.0f / 10.0f) * 2900.0f);
    EXPECT_NE(log_.str().find(" Loading channel  6"), std::string::npos) << log_.str();
}

TEST_F(AreaImage, MsgAreaThroughItsOwnNavigationAndCalibration)
{
    // The system's own MSG navigation and calibration: band 9 count 500 with gain 0.2 and
    // offset -2 is radiance 98 at wavenumber 930.659; the pixel at image line and
    // element 5571 is the sub-satellite point.
    restart();
    const double nu = 930.659;
    const area_writer::MsgCoefficients c = {1.19104e-5 * nu * nu * nu, 1.4387752 * nu, 1.0, 0.0, 0.2, -2.0};
    area_writer::AreaImage im = area(kMsg2, 2, 2, {9}, FixedGridNavBlocks::msg_block(0.0),
                                     [](int, int, int) { return 500u; });
    im.dir(6) = 5570;
    im.dir(7) = 5570;
    im.dir(12) = 1;
    im.dir(13) = 1;
    im.dir(52) = area_test::word("MSG ");
    im.cal = area_writer::msg_cal_block(std::vector<area_writer::MsgCoefficients>(12, c), true);
    save(im, images_);
    channels({{9, 8}});
    load();
    const float t = static_cast<float>(c[1] / std::log(c[0] / 98.0 + 1.0));
    const float delivered = std::floor(t * 100.0f + 0.5f);
    EXPECT_EQ(img.Chan_Data(8)(2, 2), (1.0f / 100.0f) * delivered);
    EXPECT_EQ(img.Lat(2, 2), 0.0f);
    EXPECT_EQ(img.Lon(2, 2), 0.0f);
    EXPECT_GT(img.Lat(2, 1), 0.0f);  // image lines run north to south
    EXPECT_EQ(img.SatZA(2, 2), IMAGO_LoadImagery::get_satellite_za(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(img.RelAz.allocated());
}

// The solar zenith of a source of the GVAR series (184) whose navigation answers the
// angle option (the fixed grid with its sub-satellite point, "MSGT") and of an MSG
// source whose navigation ("MSG ") does not, so that the loader takes its own sun: the
// same instant (2024-05-06 12:00:00 UT, day 127, odd) and the same fixed grid. The angle
// option measures the zenith from the geocentric radius, the loader's own sun from the
// ellipsoid's normal: each holds to the sun of the ephemeris in its own way, and the two
// differ by no more than the angle between the normal and the radius. Day 24127 behind
// source 184 is no 32-bit real (18424127 rounds to 18424128): passed alone, it is that
// day's sun, 0.27 degree of declination from the next day's.
TEST_F(AreaImage, SolarZenithOfTheAngleOptionAndOfTheLoadersSunAgree)
{
    // The built navigation types under the test calibration (delivered = stored + 1).
    ImSlotDispatch::use_navigation_rows({});
    const sun_ephemeris::Instant* when = nullptr;
    for (const sun_ephemeris::Instant& t : sun_ephemeris::kInstants)
        if (t.year == 2024 && t.month == 5 && t.day == 6) when = &t;
    ASSERT_NE(when, nullptr);
    ASSERT_EQ(when->hour * 10000 + when->minute * 100 + when->second, 120000);

    // 5 x 3 pixels 2000 image units apart around the sub-satellite point (image line and
    // element 5571, 0 N 0 E): latitudes of about 41 N to 41 S, longitudes about 18 W to 18 E.
    const auto disk_area = [&](const Source& s, const std::vector<std::int32_t>& nav, std::uint32_t value) {
        area_writer::AreaImage im = area(s, 5, 3, {9}, nav, [=](int, int, int) { return value; });
        im.dir(4) = 124127;
        im.dir(5) = 120000;
        im.dir(6) = 1571;
        im.dir(7) = 3571;
        im.dir(12) = 2000;
        im.dir(13) = 2000;
        return im;
    };
    const Source goes15{184, 4, 15, 22, "GVAR"};
    save(disk_area(goes15, FixedGridNavBlocks::msgt_block(FixedGridNavBlocks::msg_grid(), 0.0), 2799u), images_);
    channels({{9, 9}});
    load();
    ASSERT_TRUE(img.RelAz.allocated());  // every angle from the option
    const hesk::Array<float, 2> lat = img.Lat, lon = img.Lon, option_zenith = img.SolZA;
    save(disk_area(kMsg2, FixedGridNavBlocks::msg_block(0.0), 28999u), images_);
    load();
    ASSERT_FALSE(img.RelAz.allocated());  // the loader's own angles
    EXPECT_EQ(count("     WARNING: Imago cannot calculate angles"), 1u);
    EXPECT_EQ(img.Image_Time.hour * 10000 + img.Image_Time.minute * 100 + img.Image_Time.seconds, 120000);

    // The zenith of the sun of the ephemeris at (latitude phi, longitude), phi geodetic or
    // geocentric (tan phi_c = (1 - e2) tan phi, the WGS 84 e2).
    const double deg = 3.141592653589793 / 180.0;
    const double dec = when->declination * deg;
    const auto zenith = [&](double phi, double lambda) {
        const double c = std::sin(phi) * std::sin(dec) +
                         std::cos(phi) * std::cos(dec) * std::cos(lambda * deg - when->sub_lon * deg);
        return std::acos(c) / deg;
    };
    const auto geocentric = [](double phi) { return std::atan((1.0 - 0.00669438) * std::tan(phi)); };
    double widest = 0.0;
    for (int l = 1; l <= 5; ++l) {
        for (int e = 1; e <= 3; ++e) {
            SCOPED_TRACE(::testing::Message() << "line " << l << " element " << e << ": " << img.Lat(e, l) << " N "
                                              << img.Lon(e, l) << " E");
            ASSERT_GT(img.Lat(e, l), -998.0f);
            EXPECT_NEAR(lat(e, l), img.Lat(e, l), 1e-3);
            EXPECT_NEAR(lon(e, l), img.Lon(e, l), 1e-3);
            const double phi = img.Lat(e, l) * deg;
            const double lambda = img.Lon(e, l) > 180.0f ? img.Lon(e, l) - 360.0 : img.Lon(e, l);
            EXPECT_NEAR(option_zenith(e, l), zenith(geocentric(phi), lambda), 0.03);
            EXPECT_NEAR(img.SolZA(e, l), zenith(phi, lambda), 0.03);
            const double normal_to_radius = std::fabs(phi - geocentric(phi)) / deg;
            EXPECT_LE(std::fabs(option_zenith(e, l) - img.SolZA(e, l)), normal_to_radius + 0.03);
            widest = std::max(widest, normal_to_radius);
        }
    }
    EXPECT_GT(widest, 0.15);  // the grid reaches latitudes where the two differ
}

// A navigation that answers the angle option ("MSGT" behind source 184) on a day that is
// no calendar day (2023 has 365): the option has no sun and refuses, and the loader takes
// its own sun and satellite and gives up the relative azimuths for the run. Before, the
// option answered with the sun overhead and a NaN azimuth, which marked every pixel as
// not navigated.
TEST_F(AreaImage, AngleOptionWithoutASunFallsBackToTheLoadersOwn)
{
    ImSlotDispatch::use_navigation_rows({});
    const Source goes15{184, 4, 15, 22, "GVAR"};
    area_writer::AreaImage im = area(goes15, 5, 3, {9},
                                     FixedGridNavBlocks::msgt_block(FixedGridNavBlocks::msg_grid(), 0.0),
                                     [](int, int, int) { return 2799u; });
    im.dir(4) = 123366;
    im.dir(5) = 120000;
    im.dir(6) = 1571;
    im.dir(7) = 3571;
    im.dir(12) = 2000;
    im.dir(13) = 2000;
    save(im, images_);
    channels({{9, 9}});
    load();
    EXPECT_EQ(count("     WARNING: Imago cannot calculate angles"), 1u);
    EXPECT_FALSE(img.RelAz.allocated());
    EXPECT_TRUE(state.no_rel_az);
    const auto& m = img.Image_Time;
    const float hour = static_cast<float>(m.hour) + static_cast<float>(m.minute) * 0.016666668f +
                       static_cast<float>(m.seconds) * 0.00027777778f;
    for (int l = 1; l <= 5; ++l) {
        for (int e = 1; e <= 3; ++e) {
            SCOPED_TRACE(::testing::Message() << "line " << l << " element " << e);
            const float lat = img.Lat(e, l);
            const float lon = img.Lon(e, l) > 180.0f ? img.Lon(e, l) - 360.0f : img.Lon(e, l);
            ASSERT_GT(lat, -998.0f);
            // The longitude kept 0 to 360 and brought back loses its last bits.
            EXPECT_NEAR(img.SatZA(e, l), IMAGO_LoadImagery::get_satellite_za(lon, lat, 0.0f, 0.0f), 1e-3);
            EXPECT_NEAR(img.SolZA(e, l), IMAGO_LoadImagery::get_sun_angle(lon, lat, m.year, m.month, m.day, hour),
                        1e-3);
        }
    }
}

TEST_F(AreaImage, Refusals)
{
    const std::vector<std::int32_t> nav = {area_test::word("RECT"), 10, 0, 0, 1};
    const auto good = [&] { return area(kGoes8, 2, 2, {4}, nav, [](int, int, int) { return 2899u; }); };
    struct Case {
        const char* name;
        std::function<void(area_writer::AreaImage&)> change;
        std::string message;
        std::function<std::uintmax_t(const area_writer::AreaImage&)> cut = {};  // the file's bytes kept
    };
    const std::string file = (images_ / "AREA0042").string();
    // The 2 x 2 image of one band: the end of its first line.
    const auto after_line_1 = [](const area_writer::AreaImage& im) {
        const area_writer::Directory d = area_writer::layout(im);
        return static_cast<std::uintmax_t>(d(34) + d(15) + 2 * 2 * 1);
    };
    const std::vector<Case> cases = {
        {"format word", [&](area_writer::AreaImage&) { img.Format = "imago"; }, "File must be in Imago AREA format"},
        {"word 1", [](area_writer::AreaImage& im) { im.dir(1) = 1; }, "Error in Imago file header: " + file + ": W1 = 1, not 0"},
        {"word 2", [](area_writer::AreaImage& im) { im.dir(2) = 5; }, "Error in Imago file header: " + file + ": W2 = 5, not 4"},
        {"cut in the directory", [](area_writer::AreaImage&) {},
         "Error in Imago file header: " + file + " holds 100 bytes, less than the 256 of its directory",
         [](const area_writer::AreaImage&) { return std::uintmax_t{100}; }},
        {"empty", [](area_writer::AreaImage&) {}, "Error in Imago file header: " + file + " holds 0 bytes",
         [](const area_writer::AreaImage&) { return std::uintmax_t{0}; }},
        // A line of the segment past the end of the file is not missing values: the file
        // was cut short.
        {"cut in the second line", [](area_writer::AreaImage&) {},
         "Image file " + file + " ends before the segment does: it holds 1 complete line of the segment's 2",
         [&](const area_writer::AreaImage& im) { return after_line_1(im) + 3; }},
        {"bytes", [&](area_writer::AreaImage& im) {
             im.dir(11) = 1;
             for (auto& v : im.values) v &= 0xff;
         }, "Imago file does not contain 2 byte data"},
        {"size", [&](area_writer::AreaImage&) { img.Npts.elem = 3; }, "Inconsistency between Config files and AREA file header (size)"},
        {"satellite", [&](area_writer::AreaImage&) { sat.Number = 9; }, "Mismatch in .INP/.INF satellite ID and Imago header"},
        {"number", [&](area_writer::AreaImage&) { sat.Number = 16; }, "Cannot match platform number"},
        {"family", [&](area_writer::AreaImage&) { sat.Platform_ID = 5; }, "Cannot match platform ID"},
        {"band", [&](area_writer::AreaImage&) { channels({{2, 8}}); }, "  ERROR: Band   2 does not exist in IMAGO file"},
        {"map index", [&](area_writer::AreaImage&) { channels({{4, 14}}); }, "Channel map index outside 1 to 13: 14"},
        {"no valid data", [](area_writer::AreaImage& im) { for (auto& v : im.values) v = 5000; },
         "Bad data in input file " + file + ": no valid value in channel 4"},
        {"unknown source", [&](area_writer::AreaImage& im) {
             im.dir(3) = 90;
             sat.Sensor_ID = 0;
         }, "Cannot match satellite with known satellites"},
        {"no navigation", [](area_writer::AreaImage& im) { im.nav = {area_test::word("NONE"), 0, 0, 0, 0}; },
         "Error in nvset: navigation type NONE of " + file + " (status -2)"},
        // Words that would make every value wrong: bands read from the wrong places, pixels
        // placed on one line or column, a time that is no time of day.
        {"two bands without a level map", [&](area_writer::AreaImage& im) {
             im = area(kGoes8, 2, 2, {4, 5}, nav, [](int, int, int) { return 2899u; });
             im.level_map.clear();
         }, "Error in Imago file header: " + file + ": W14 = 2 bands stored, but W51 = 0 (no level map): such an area holds one band"},
        {"a band named beyond those stored", [](area_writer::AreaImage& im) { im.dir(20) = 1; },
         "Error in Imago file header: " + file + ": W14 = 1 bands stored, but the band maps W19 and W20 name 2"},
        {"line resolution", [](area_writer::AreaImage& im) { im.dir(12) = 0; },
         "Error in Imago file header: " + file + ": W12 = 0, a resolution of 0"},
        {"element resolution", [](area_writer::AreaImage& im) { im.dir(13) = 0; },
         "Error in Imago file header: " + file + ": W13 = 0, a resolution of 0"},
        {"hour", [](area_writer::AreaImage& im) { im.dir(5) = 240000; },
         "Error in Imago file header: " + file + ": W5 = 240000, not a time of day (hhmmss)"},
        {"minute", [](area_writer::AreaImage& im) { im.dir(5) = 236000; },
         "Error in Imago file header: " + file + ": W5 = 236000, not a time of day (hhmmss)"},
        {"second", [](area_writer::AreaImage& im) { im.dir(5) = 235960; },
         "Error in Imago file header: " + file + ": W5 = 235960, not a time of day (hhmmss)"},
        {"negative time", [](area_writer::AreaImage& im) { im.dir(5) = -1; },
         "Error in Imago file header: " + file + ": W5 = -1, not a time of day (hhmmss)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        img.Format = "IMAGO";
        channels({{4, 8}});
        area_writer::AreaImage im = good();
        c.change(im);
        save(im, images_);
        if (c.cut) fs::resize_file(file, c.cut(im));
        errors();
        expect_stop([&] { load(); }, c.message);
        // A file cut inside the segment stops before a line is read: the AREA layer
        // never warns that it zero-fills the missing lines.
        EXPECT_EQ(errors().find("zero-filled"), std::string::npos);
        restart();
        area_test::use_test_rows();
        ImSlotDispatch::use_navigation_rows(kNavRows);
    }
    fs::remove(images_ / "AREA0042");
    expect_stop([&] { load(); }, " ERROR : File does not exist - " + (images_ / "AREA0042").string());
}

}  // namespace

namespace {

// Every satellite number of the three families against its source, and what a mismatch
// prints: the family's imager, the number, the source.
TEST(CheckSatId, EachNumberOfEachFamily)
{
    struct Family {
        std::int32_t platform, sensor, first;
        std::vector<std::int32_t> sources;
        const char* label;
    };
    const std::vector<Family> families = {
        {4, 22, 8, {70, 72, 74, 76, 78, 180, 182, 184}, "GOES Imager No : "},
        {12, 21, 1, {51, 52, 53}, "MSG SEVIRI No : "},
        {15, 24, 1, {84, 85}, "MTSAT Imager No : "},
    };
    for (const Family& f : families) {
        for (std::size_t i = 0; i < f.sources.size(); ++i) {
            SatelliteInfo sat;
            sat.Platform_ID = f.platform;
            sat.Sensor_ID = f.sensor;
            sat.Number = f.first + static_cast<std::int32_t>(i);
            SCOPED_TRACE(f.label + std::to_string(sat.Number));
            hesk_test::StdoutCapture cap;
            EXPECT_EQ(hesk_test::stop_status([&] { IMAGO_LoadImagery::check_sat_id(sat, f.sources[i]); }), -999);
            EXPECT_EQ(hesk_test::stop_status([&] { IMAGO_LoadImagery::check_sat_id(sat, f.sources[i] + 1); }), 1);
            const std::string shown = f.label + std::to_string(sat.Number) + "\n SatID :  " +
                                      std::to_string(f.sources[i] + 1) + "\n";
            EXPECT_NE(cap.out.str().find(shown), std::string::npos) << cap.out.str();
            // Another instrument of the family is not checked.
            sat.Sensor_ID = f.sensor + 1;
            EXPECT_EQ(hesk_test::stop_status([&] { IMAGO_LoadImagery::check_sat_id(sat, 0); }), -999);
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
