// Geometry and surface type of the forecast grid points: coordinates from vectors and
// from the grid description, surface codes from the caller and from a land-mask file,
// angles from the navigation of an AREA file (answering the angle option, or not, as
// the fixed-grid types do) and from the image's own pixels (blocks, the seam, the tie
// rule and the fall-backs), the refusals, and the unique text of temporary files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "VOND/VOND_GetAncilliaryData.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"
#include "hesk_test_common.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/area_test_support.hpp"
#include "view_angle_reference.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
namespace ref = view_angle_reference;
using namespace VOND_GetAncilliaryData;
using HeskGlobals::AuxData;
using HeskGlobals::ImageData;
using HeskGlobals::SatelliteInfo;
using ImSlotDispatch::WordState;

// A navigation type for the tests: block words 2 to 5 as the area tests' "RECT", "SPOS"
// giving (0, word 4) west-positive, and an angle option that keeps its first two inputs
// (state words 10 and 11) and answers latitude, longitude and time as satellite zenith,
// solar zenith and relative azimuth; it has no angles north of 80 degrees.
std::int32_t probe_opt(WordState& s, const std::int32_t& cfunc, std::span<const float> xin, std::span<float> xout)
{
    auto& w = s.words;
    if (cfunc == ImByteOrder::lit("SPOS")) {
        xout[0] = 0.0f;
        xout[1] = static_cast<float>(w[3]);
        return 0;
    }
    if (cfunc != ImByteOrder::lit("ANG ") || xin.size() < 4 || xout.size() < 3) return -1;
    w[10] = std::bit_cast<std::int32_t>(xin[0]);
    w[11] = std::bit_cast<std::int32_t>(xin[1]);
    if (xin[2] > 80.0f) return 1;
    xout[0] = xin[2];
    xout[1] = xin[3];
    xout[2] = xin[1];
    return 0;
}

constexpr std::array<ImSlotRow::NavRow, 1> kProbeRows = {
    area_test::rect_row<&area_test::rect_ini, &area_test::rect_sae, &probe_opt>("RECT"),
};

struct Pixel {
    float lat, lon, satza, solza;
};

class GridPoints : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        hesk::units::reset_log_settings(hesk::units::log_settings);
        hesk::units::redirect_stdout(&log_);
        images_ = dir() / "images";
        fs::create_directories(images_);
        aux.DataPath = dir().string() + "/";
        image.Format = "IMAGO";
        image.Dir = images_.string();
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        hesk::units::reset_log_settings(hesk::units::log_settings);
        AreaTest::TearDown();
    }
    void grid(std::int32_t nx, std::int32_t ny, float lat0 = 0.0f, float dlat = 1.0f, float lon0 = 0.0f,
              float dlon = 1.0f)
    {
        auto& g = aux.Model.Grid;
        g.NCols = nx;
        g.NRows = ny;
        g.Lat0 = lat0;
        g.DLat = dlat;
        g.Lon0 = lon0;
        g.DLon = dlon;
    }
    // An image of ne x nl pixels from a function of (element, line).
    void make_image(std::int32_t ne, std::int32_t nl, const std::function<Pixel(int, int)>& f, bool relaz = true)
    {
        image.Npts.elem = ne;
        image.Npts.line = nl;
        for (auto* a : {&image.Lat, &image.Lon, &image.SatZA, &image.SolZA}) a->allocate(ne, nl);
        if (relaz) image.RelAz.allocate(ne, nl);
        for (int l = 1; l <= nl; ++l) {
            for (int e = 1; e <= ne; ++e) {
                const Pixel p = f(e, l);
                image.Lat(e, l) = p.lat;
                image.Lon(e, l) = p.lon;
                image.SatZA(e, l) = p.satza;
                image.SolZA(e, l) = p.solza;
                if (relaz) image.RelAz(e, l) = -p.satza;
            }
        }
    }
    // An AREA file of the image directory: 2 x 2 one-byte values with the given
    // navigation block, source 70, nominal day 2010-172 at 12:30:45.
    void write_area(std::int32_t area, const std::vector<std::int32_t>& nav, std::int32_t w1 = 0, std::int32_t w2 = 4,
                    std::int32_t source = 70, std::int32_t day = 110172)
    {
        area_writer::AreaImage im = area_test::small_area(area, 2, 2, 1, 1);
        im.nav = nav;
        im.dir(1) = w1;
        im.dir(2) = w2;
        im.dir(3) = source;
        im.dir(4) = day;
        im.dir(5) = 123045;
        ASSERT_TRUE(area_writer::write_file(
            (images_ / ("AREA" + hesk::fmt::I(area, 4, 4))).string(), area_writer::build_area(im)));
        image.File = "AREA" + hesk::fmt::I(area, 4, 4);
    }
    std::vector<std::int32_t> rect_block() const { return {area_test::word("RECT"), 0, 1, 75, 1}; }
    // The stop a call ends with; the log then holds the message.
    void expect_stop(const std::function<void()>& call, const std::string& message)
    {
        EXPECT_EQ(hesk_test::stop_status(call), 1) << message;
        EXPECT_NE(log_.str().find("CRITICAL : " + message), std::string::npos) << log_.str();
        log_.str("");
    }
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (std::size_t at = log_.str().find(text); at != std::string::npos; at = log_.str().find(text, at + 1)) ++n;
        return n;
    }

    std::ostringstream log_;
    fs::path images_;
    AuxData aux;
    ImageData image;
    SatelliteInfo sat;
};

TEST_F(GridPoints, CoordinatesAndCallerSurfaceCodes)
{
    // A polar image far from the grid: every point takes the image's largest angles.
    make_image(3, 3, [](int e, int l) { return Pixel{-60.0f - l, 20.0f + e, 10.0f * e, 5.0f * l}; });

    // From the grid description; longitudes above 180 are kept.
    grid(3, 2, -10.0f, 5.0f, 170.0f, 20.0f);
    hesk::Array<float, 2> codes(3, 2);
    codes(1, 1) = 1.0f;
    codes(2, 1) = 0.0f;
    codes(3, 1) = 2.0f;
    codes(1, 2) = 0.5f;
    codes(2, 2) = 1.0f;
    codes(3, 2) = 0.0f;
    aux.Model.Surface_Type.allocate(3, 2);
    aux.Model.Surface_Type.fill(7);
    notimago_get_ancilliary_data(aux, image, sat, &codes);
    const auto& m = aux.Model;
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 2; ++y) {
            EXPECT_EQ(m.Lat(x, y), static_cast<float>(y - 1) * 5.0f - 10.0f);
            EXPECT_EQ(m.Lon(x, y), static_cast<float>(x - 1) * 20.0f + 170.0f);
            EXPECT_EQ(m.SatZA(x, y), 30.0f);
            EXPECT_EQ(m.SolZA(x, y), 15.0f);
        }
    }
    const int expected_type[2][3] = {{0, 1, 2}, {7, 0, 1}};  // 0.5 leaves the point as it was
    for (int x = 1; x <= 3; ++x)
        for (int y = 1; y <= 2; ++y) EXPECT_EQ(m.Surface_Type(x, y), expected_type[y - 1][x - 1]) << x << "," << y;

    // From the caller's vectors.
    const std::vector<float> lons{350.0f, 10.0f, 30.0f};
    const std::vector<float> lats{60.0f, 61.5f};
    notimago_get_ancilliary_data(aux, image, sat, &codes, lons, lats);
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 2; ++y) {
            EXPECT_EQ(m.Lat(x, y), lats[static_cast<std::size_t>(y - 1)]);
            EXPECT_EQ(m.Lon(x, y), lons[static_cast<std::size_t>(x - 1)]);
        }
    }
    EXPECT_NE(log_.str().find("  Load Forecast Model Lat / Lon using indexes"), std::string::npos);

    // Vectors and arrays of another size than the grid are refused.
    expect_stop([&] { notimago_get_ancilliary_data(aux, image, sat, &codes, std::nullopt, lons); },
                "Latitude vector holds 3 values, the forecast grid 2 rows");
    expect_stop([&] { notimago_get_ancilliary_data(aux, image, sat, &codes, lats); },
                "Longitude vector holds 2 values, the forecast grid 3 columns");
    hesk::Array<float, 2> small(2, 2);
    expect_stop([&] { notimago_get_ancilliary_data(aux, image, sat, &small); },
                "Surface array is 2 x 2, the forecast grid 3 x 2");
}

TEST_F(GridPoints, LandMaskFile)
{
    make_image(2, 2, [](int e, int l) { return Pixel{-60.0f - l, 20.0f + e, 1.0f, 1.0f}; });
    grid(3, 2);
    aux.Model.LandMask_File = "model_mask.dat";
    const std::string file = dir().string() + "/model_mask.dat";
    struct Case {
        std::vector<std::uint8_t> bytes;
        int types[2][3];  // [row][column]
    };
    // Column after column: the byte of (x, y) at (x - 1) x 2 + (y - 1); only 1 is land.
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, {{0, 1, 1}, {1, 0, 1}}},
        {{2, 1, 255, 0, 1, 1, 9}, {{1, 1, 0}, {0, 1, 0}}},  // a longer file is fine
    };
    for (const Case& c : cases) {
        hesk_test::write_values(file, c.bytes);
        notimago_get_ancilliary_data(aux, image, sat);
        for (int x = 1; x <= 3; ++x)
            for (int y = 1; y <= 2; ++y) EXPECT_EQ(aux.Model.Surface_Type(x, y), c.types[y - 1][x - 1]) << x << "," << y;
    }
    hesk_test::write_values(file, std::vector<std::uint8_t>{1, 0, 0, 1, 0});
    expect_stop([&] { notimago_get_ancilliary_data(aux, image, sat); },
                "Model land-mask file " + file + " holds 5 bytes; the forecast grid needs 6");
    fs::remove(file);
    expect_stop([&] { notimago_get_ancilliary_data(aux, image, sat); },
                "LandMask for model (AUX) goes not exist : " + file);
}

TEST_F(GridPoints, AnglesFromTheNavigation)
{
    ImSlotDispatch::use_navigation_rows(kProbeRows);
    write_area(42, rect_block());
    grid(3, 2);
    const std::vector<float> lons{10.0f, 200.0f, 300.0f};
    hesk::Array<float, 2> sea(3, 2);
    const float hour = 12.0f + 30.0f / 60.0f + 45.0f / 3600.0f;
    ASSERT_NEAR(hour, 12.5125, 1e-5);

    // Every point answered: the input block carries the day yyddd (the source is not
    // put in front of it), the nominal time in hours, the latitude and the longitude
    // folded to at most 180.
    const std::vector<float> lats{-30.0f, 80.0f};
    imago_get_ancilliary_data(aux, image, &sea, lons, lats);
    const auto& m = aux.Model;
    const auto& words = ImSlotDispatch::navigation_state<WordState>(1)->words;
    EXPECT_EQ(std::bit_cast<float>(words[10]), 10172.0f);
    EXPECT_EQ(std::bit_cast<float>(words[11]), hour);
    const float folded[3] = {10.0f, -160.0f, -60.0f};
    ASSERT_TRUE(m.RelAz.allocated());
    for (int x = 1; x <= 3; ++x) {
        for (int y = 1; y <= 2; ++y) {
            EXPECT_EQ(m.SatZA(x, y), lats[static_cast<std::size_t>(y - 1)]);
            EXPECT_EQ(m.SolZA(x, y), folded[x - 1]);
            EXPECT_EQ(m.RelAz(x, y), hour);
            EXPECT_EQ(m.Lon(x, y), lons[static_cast<std::size_t>(x - 1)]);  // the grid keeps 0 to 360
            EXPECT_EQ(m.Surface_Type(x, y), 1);
        }
    }
    EXPECT_EQ(count("WARNING"), 0u);
    // The area came from the image directory, not from the name resolution's path.
    EXPECT_FALSE(fs::exists(dir() / "AREA0042"));

    // Points without angles take a geostationary view from the sub-satellite point
    // (75 W) at the area's nominal date; the relative azimuth is dropped; one warning.
    const std::vector<float> north{-30.0f, 85.0f};
    imago_get_ancilliary_data(aux, image, &sea, lons, north);
    for (int x = 1; x <= 3; ++x) {
        EXPECT_EQ(m.SatZA(x, 1), -30.0f);
        EXPECT_EQ(m.SolZA(x, 1), folded[x - 1]);
        EXPECT_NEAR(m.SatZA(x, 2), ref::satellite_zenith(85.0, folded[x - 1], -75.0), 1e-3);
        EXPECT_EQ(m.SolZA(x, 2), IMAGO_LoadImagery::get_sun_angle(folded[x - 1], 85.0f, 2010, 6, 21, hour));
    }
    EXPECT_FALSE(m.RelAz.allocated());
    EXPECT_EQ(count("     WARNING: Imago cannot calculate angles"), 1u);
    EXPECT_EQ(count("              Using internal routine"), 1u);

    // An odd day of a sensor source from 168 on stays that day: 184 x 100000 + 24061
    // is no 32-bit real (it would round to day 24060).
    write_area(42, rect_block(), 0, 4, 184, 124061);
    imago_get_ancilliary_data(aux, image, &sea, lons, lats);
    EXPECT_EQ(std::bit_cast<float>(ImSlotDispatch::navigation_state<WordState>(1)->words[10]), 24061.0f);
}

TEST_F(GridPoints, FixedGridNavigationFallsBack)
{
    // The fixed-grid navigation answers no angle option: every point takes the view
    // from its sub-satellite point (9.5 E), the sun at the area's nominal time.
    write_area(43, FixedGridNavBlocks::msg_block(-9.5));
    grid(4, 1);
    const std::vector<float> lons{9.5f, 39.5f, 69.5f, 339.5f};
    const std::vector<float> lats{0.0f};
    hesk::Array<float, 2> sea(4, 1);
    imago_get_ancilliary_data(aux, image, &sea, lons, lats);
    const double published[4] = {0.0, -1.0, 68.06, -1.0};
    for (int x = 1; x <= 4; ++x) {
        const double lon = lons[static_cast<std::size_t>(x - 1)] > 180.0f ? lons[static_cast<std::size_t>(x - 1)] - 360.0
                                                                          : lons[static_cast<std::size_t>(x - 1)];
        EXPECT_NEAR(aux.Model.SatZA(x, 1), ref::satellite_zenith(0.0, lon, 9.5), 1e-3) << x;
        if (published[x - 1] >= 0.0) {
            EXPECT_NEAR(aux.Model.SatZA(x, 1), published[x - 1], 0.01) << x;
        }
        EXPECT_NEAR(aux.Model.SolZA(x, 1), ref::solar_zenith(0.0, lon, 2010, 6, 21, 12.5125), 0.05) << x;
    }
    EXPECT_NEAR(aux.Model.SatZA(2, 1), aux.Model.SatZA(4, 1), 1e-4);
    EXPECT_FALSE(aux.Model.RelAz.allocated());
    EXPECT_EQ(count("     WARNING: Imago cannot calculate angles"), 1u);
}

TEST_F(GridPoints, RefusedAreas)
{
    ImSlotDispatch::use_navigation_rows(kProbeRows);
    grid(2, 1);
    hesk::Array<float, 2> sea(2, 1);

    // Imagery of another format: refused once the coordinates are built.
    image.Format = "BINARY";
    expect_stop([&] { imago_get_ancilliary_data(aux, image, &sea); },
                "Can only use VOND models with IMAGO input data files at the moment");
    EXPECT_TRUE(aux.Model.Lat.allocated());
    image.Format = "IMAGO";

    // A missing file is refused before the AREA layer is asked: no empty file appears.
    image.File = "AREA0044";
    expect_stop([&] { imago_get_ancilliary_data(aux, image, &sea); },
                " ERROR : File does not exist - " + images_.string() + "/AREA0044");
    EXPECT_EQ(hesk_test::count_entries(images_), 0u);
    EXPECT_FALSE(fs::exists(dir() / "AREA0044"));
    image.File = "AREAxy12";
    expect_stop([&] { imago_get_ancilliary_data(aux, image, &sea); }, "No area number in the image file name AREAxy12");

    // The header: word 1 zero and word 2 four or five. The message names the file and
    // the two words as read: a W2 other than 4 or 5 makes the file read in the other
    // byte order, so its words read reversed (1 as 2^24).
    struct Header {
        std::int32_t w1, w2;
        bool accepted;
        const char* read;  // the words as the message gives them
    };
    const Header headers[] = {{0, 4, true, ""},
                              {0, 5, true, ""},
                              {1, 4, false, "W1 = 1, W2 = 4"},
                              {0, 3, false, "W1 = 0, W2 = 50331648"},
                              {5, 6, false, "W1 = 83886080, W2 = 100663296"}};
    std::int32_t area = 45;
    for (const Header& h : headers) {
        SCOPED_TRACE(::testing::Message() << h.w1 << " " << h.w2);
        write_area(area, rect_block(), h.w1, h.w2);
        if (h.accepted) {
            imago_get_ancilliary_data(aux, image, &sea);
            EXPECT_EQ(aux.Model.SatZA(1, 1), 0.0f);
        } else {
            expect_stop([&] { imago_get_ancilliary_data(aux, image, &sea); },
                        "Error in Imago file header : AreaNum =    " + std::to_string(area) + ": " + images_.string() +
                            "/AREA00" + std::to_string(area) + ": " + h.read + " (W1 must be 0, W2 4 or 5)");
        }
        ++area;
    }

    // A navigation block of no known type.
    write_area(60, {area_test::word("ZZZZ"), 0, 1, 75, 1});
    expect_stop([&] { imago_get_ancilliary_data(aux, image, &sea); },
                "Error in nvset: navigation type ZZZZ of " + images_.string() + "/AREA0060 (status -2)");
}

TEST_F(GridPoints, ImageBlocks)
{
    struct Layout {
        std::int32_t n, step, count;
    };
    // Steps nint(n / 99) + 1: below 50 one pixel per block; 1000 gives 91 blocks of 11.
    const Layout layouts[] = {{1, 1, 1}, {49, 1, 49}, {50, 2, 25}, {99, 2, 50}, {148, 2, 74}, {149, 3, 50},
                              {1000, 11, 91}, {3712, 38, 98}};
    for (const Layout& l : layouts) {
        const BlockLayout lay = image_block_layout(l.n, l.n);
        EXPECT_EQ(lay.step_elem, l.step) << l.n;
        EXPECT_EQ(lay.step_line, l.step) << l.n;
        EXPECT_EQ(lay.n_cols, l.count) << l.n;
        EXPECT_EQ(lay.n_rows, l.count) << l.n;
        EXPECT_LT(lay.n_cols, 100);
    }

    make_image(1000, 3, [](int e, int l) { return Pixel{static_cast<float>(l), 0.01f * e, 0.0f, 0.0f}; });
    ImageBlocks blocks;
    build_image_blocks(image, blocks);
    EXPECT_EQ(blocks.layout.n_cols, 91);
    EXPECT_EQ(blocks.layout.n_rows, 3);
    EXPECT_EQ(blocks.first_elem(2, 1), 12);
    EXPECT_EQ(blocks.last_elem(2, 1), 22);
    EXPECT_EQ(blocks.first_elem(91, 3), 991);
    EXPECT_EQ(blocks.last_elem(91, 3), 1000);
    EXPECT_EQ(blocks.first_line(91, 3), 3);
    EXPECT_EQ(blocks.last_line(91, 3), 3);
    EXPECT_FLOAT_EQ(blocks.lon_min(91, 3), 9.91f);
    EXPECT_FLOAT_EQ(blocks.lon_max(91, 3), 10.0f);
}

TEST_F(GridPoints, SeamAndNearestPixel)
{
    // One line of 50 pixels in blocks of 2, crossing 0/360 within the first block.
    make_image(50, 1, [](int e, int) {
        const float lon = e == 1 ? 359.5f : e == 2 ? 0.5f : 1.0f + 0.5f * static_cast<float>(e);
        return Pixel{10.0f, lon, static_cast<float>(e), 50.0f + static_cast<float>(e)};
    });
    ImageBlocks blocks;
    build_image_blocks(image, blocks);
    EXPECT_EQ(blocks.seam(1, 1), 1);
    EXPECT_EQ(blocks.seam(2, 1), 0);
    EXPECT_EQ(blocks.lon_min(1, 1), -0.5f);
    EXPECT_EQ(blocks.lon_max(1, 1), 0.5f);
    grid(2, 1);
    const std::vector<float> lons{359.8f, 3.0f};
    const std::vector<float> lats{10.0f};
    hesk::Array<float, 2> sea(2, 1);
    sat.Platform_ID = 1;
    notimago_get_ancilliary_data(aux, image, sat, &sea, lons, lats);
    // 359.8 is looked for as -0.2 and is nearest to the pixel at 359.5.
    EXPECT_EQ(aux.Model.SatZA(1, 1), 1.0f);
    EXPECT_EQ(aux.Model.SolZA(1, 1), 51.0f);
    EXPECT_EQ(aux.Model.RelAz(1, 1), -1.0f);
    EXPECT_EQ(aux.Model.SatZA(2, 1), 4.0f);  // 3.0 is pixel 4
}

TEST_F(GridPoints, TiesAndFallBacks)
{
    // 50 x 50 pixels at 0.5-degree steps (exact in binary), blocks of 2 x 2; pixel (e, l)
    // has satellite zenith e + 100 l. The last pixel is unnavigated but counts for the
    // largest angles of a polar orbiter.
    auto pixels = [](int e, int l) {
        if (e == 50 && l == 50) return Pixel{-999.0f, 999.0f, 7777.0f, 8888.0f};
        return Pixel{0.5f * static_cast<float>(l), 100.0f + 0.5f * static_cast<float>(e),
                     static_cast<float>(e + 100 * l), 1.0f};
    };
    make_image(50, 50, pixels, false);
    image.Image_Time.year = 2011;
    image.Image_Time.month = 3;
    image.Image_Time.day = 5;
    image.Image_Time.hour = 7;
    image.Image_Time.minute = 8;
    image.Image_Time.seconds = 9;
    const std::vector<float> lons{100.75f, 100.5f, 100.75f, 101.5f, 350.0f};
    const std::vector<float> lats{0.5f, 0.75f, 0.75f, 1.5f, -40.0f};
    // Ties go to the earlier line, then the earlier element; the last point lies outside.
    hesk::Array<float, 2> sea(1, 1);
    for (int family : {1, 12}) {
        SCOPED_TRACE(family);
        sat.Platform_ID = family;
        for (int x = 1; x <= 5; ++x) {
            grid(1, 1);
            const std::vector<float> one_lon{lons[static_cast<std::size_t>(x - 1)]};
            const std::vector<float> one_lat{lats[static_cast<std::size_t>(x - 1)]};
            notimago_get_ancilliary_data(aux, image, sat, &sea, one_lon, one_lat);
            const float got = aux.Model.SatZA(1, 1);
            if (x <= 3) {
                EXPECT_EQ(got, 101.0f) << x;
            } else if (x == 4) {
                EXPECT_EQ(got, 303.0f);
            }
            if (x == 5 && family == 1) {
                EXPECT_EQ(got, 7777.0f);
                EXPECT_EQ(aux.Model.SolZA(1, 1), 8888.0f);
            }
            if (x == 5 && family == 12) {
                // A view from above the centre pixel (25, 25): 112.5 E, 12.5 N; 350 as -10.
                EXPECT_NEAR(got, ref::satellite_zenith(-40.0, -10.0, 112.5), 1e-3);
                const float hour = 7.0f + 8.0f * 0.016666668f + 9.0f * 0.00027777778f;
                EXPECT_EQ(aux.Model.SolZA(1, 1), IMAGO_LoadImagery::get_sun_angle(-10.0f, -40.0f, 2011, 3, 5, hour));
                EXPECT_NEAR(aux.Model.SolZA(1, 1), ref::solar_zenith(-40.0, -10.0, 2011, 3, 5, hour), 0.5);
            }
        }
    }
    EXPECT_FALSE(aux.Model.RelAz.allocated());  // the image has none

    // An image of one element: its centre is element 1.
    make_image(1, 3, [](int, int l) { return Pixel{1.0f * l, 20.0f, 1.0f, 1.0f}; }, false);
    sat.Platform_ID = 4;
    const std::vector<float> far_lon{60.0f};
    const std::vector<float> far_lat{0.0f};
    notimago_get_ancilliary_data(aux, image, sat, &sea, far_lon, far_lat);
    EXPECT_NEAR(aux.Model.SatZA(1, 1), ref::satellite_zenith(0.0, 60.0, 20.0), 1e-3);

    // Image arrays of another size than the image are refused.
    image.Npts.elem = 2;
    expect_stop([&] { notimago_get_ancilliary_data(aux, image, sat, &sea); },
                "Image latitude array is missing or not 2 x 3");
}

TEST(UniqueString, Layout)
{
    EXPECT_EQ(unique_string_text(1234, 42), "000001234.000042");
    EXPECT_EQ(unique_string_text(3599999, 999999), "003599999.999999");
    EXPECT_EQ(unique_string_text(5, 1000000), "000000005.******");
    const std::string s = get_unique_string();
    EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{9}\.(\d{6}|\*{6}))"))) << s;
    if (::getpid() <= 999999) {
        EXPECT_EQ(s.substr(10), hesk::fmt::I(::getpid(), 6, 6));
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
