// Navigation of "GRAF" graphic frames: "CONF" maps against the test's own polar
// stereographic and Lambert conic projections fitted to the box's corners, to whole
// screen pixels; "MERC" boxes against a linear latitude/longitude grid, across the date
// line too; round trips over the whole screen; the pole of a polar map; the cone's cut;
// a given map scale; the options and output modes; refused blocks with their messages;
// nvset on an area made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/GrafNavBlock.hpp"
#include "direct_nav.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/nv1graf.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using GrafNavBlock::Graf;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A textbook conformal conic (polar stereographic when the standard latitudes are
// equal) of hemisphere s, central longitude c (west positive): screen-down and
// screen-right coordinates of a point, up to a common scale.
struct Cone {
    double s = 1.0;
    double n = 1.0;
    double c = 0.0;

    Cone(double std1, double std2, double central) : c(central)
    {
        s = std1 + std2 < 0.0 ? -1.0 : 1.0;
        const double p1 = s * std1 * kDeg;
        const double p2 = s * std2 * kDeg;
        if (std1 != std2)
            n = std::log(std::cos(p1) / std::cos(p2)) /
                std::log(std::tan(kPi / 4.0 + p2 / 2.0) / std::tan(kPi / 4.0 + p1 / 2.0));
    }
    void place(double lat, double lon_west, double& down, double& right) const
    {
        const double rho = std::pow(std::tan(kPi / 4.0 - s * lat * kDeg / 2.0), n);
        double east = std::fmod(c - lon_west + 540.0, 360.0) - 180.0;
        const double t = n * east * kDeg;
        down = s * rho * std::cos(t);
        right = rho * std::sin(t);
    }
    // Screen line and element of the map fitted so that (lat2, lon2) is the first and
    // (lat1, lon1) the last line and element.
    void screen(const Graf& g, double lat, double lon, double& line, double& elem) const
    {
        double d1, r1, d2, r2, d, r;
        place(g.lat1, g.lon1, d1, r1);
        place(g.lat2, g.lon2, d2, r2);
        place(lat, lon, d, r);
        line = g.line1 + (d - d2) / (d1 - d2) * (g.line2 - g.line1);
        elem = g.elem1 + (r - r2) / (r1 - r2) * (g.elem2 - g.elem1);
    }
};

// North polar stereographic, true at 60N, 100W in the middle; the box's north-west
// corner (70N, 140W) on the first line and element.
Graf north_polar()
{
    Graf g;
    g.lat1 = 20.0;
    g.lat2 = 70.0;
    g.lon1 = 60.0;
    g.lon2 = 140.0;
    g.line1 = 1;
    g.line2 = 480;
    g.elem1 = 1;
    g.elem2 = 640;
    g.std1 = g.std2 = 60.0;
    g.central = 100.0;
    return g;
}

// Lambert conic on 30N and 60N around 90W.
Graf lambert()
{
    Graf g = north_polar();
    g.lat1 = 25.0;
    g.lat2 = 55.0;
    g.lon1 = 50.0;
    g.lon2 = 130.0;
    g.line1 = 0;
    g.line2 = 799;
    g.elem1 = 0;
    g.elem2 = 999;
    g.std1 = 30.0;
    g.std2 = 60.0;
    g.central = 90.0;
    return g;
}

// South polar stereographic around the Greenwich meridian.
Graf south_polar()
{
    Graf g = north_polar();
    g.lat1 = -80.0;
    g.lat2 = -30.0;
    g.lon1 = -40.0;
    g.lon2 = 40.0;
    g.std1 = g.std2 = -60.0;
    g.central = 0.0;
    return g;
}

// A linear box across the date line: 160E (west edge) to 160W, 10S to 50N.
Graf date_line_box()
{
    Graf g;
    g.projection = "MERC";
    g.lat1 = -10.0;
    g.lat2 = 50.0;
    g.lon1 = 160.0;
    g.lon2 = -160.0;
    g.line1 = 10;
    g.line2 = 609;
    g.elem1 = 20;
    g.elem2 = 819;
    return g;
}

class GrafTest : public area_test::AreaTest {
protected:
    direct_nav::DirectNav<nv1graf::State, &nv1graf::nv1inigraf, &nv1graf::nv1saegraf, &nv1graf::nv1easgraf> nav;
    nv1graf::State& s = nav.s;
    std::int32_t load(const Graf& g) { return nav.load(GrafNavBlock::graf_block(g)); }
    std::int32_t to_screen(float lat, float lon, float& line, float& elem) { return nav.to_image(lat, lon, line, elem); }
    std::int32_t to_earth(float line, float elem, float& lat, float& lon) { return nav.to_earth(line, elem, lat, lon); }
};

TEST_F(GrafTest, ConformalMapsAgainstTheirClosedForms)
{
    for (const Graf& g : {north_polar(), lambert(), south_polar()}) {
        SCOPED_TRACE(g.std1 + g.std2);
        ASSERT_EQ(load(g), 0);
        const Cone cone(g.std1, g.std2, g.central);
        int inside = 0;
        for (double lat = g.lat1; lat <= g.lat2; lat += 2.5)
            for (double lon = g.lon1; lon <= g.lon2; lon += 4.0) {
                double el = 0.0, ee = 0.0;
                cone.screen(g, lat, lon, el, ee);
                float line = 0.0f, elem = 0.0f;
                const std::int32_t status = to_screen(static_cast<float>(lat), static_cast<float>(lon), line, elem);
                // Whole pixels (half a pixel) less an offset truncated to whole pixels (under
                // one more).
                EXPECT_NEAR(line + g.line1, el, 1.5) << lat << " " << lon;
                EXPECT_NEAR(elem + g.elem1, ee, 1.5) << lat << " " << lon;
                const bool on_screen = line + g.line1 >= g.line1 && line + g.line1 <= g.line2 &&
                                       elem + g.elem1 >= g.elem1 && elem + g.elem1 <= g.elem2;
                EXPECT_EQ(status, on_screen ? 0 : -1) << lat << " " << lon;
                inside += on_screen;
            }
        EXPECT_GT(inside, 50);
        // The box's corners fall on the screen's corners.
        float line = 0.0f, elem = 0.0f;
        to_screen(static_cast<float>(g.lat2), static_cast<float>(g.lon2), line, elem);
        EXPECT_NEAR(line, 0.0f, 1.0f);
        EXPECT_NEAR(elem, 0.0f, 1.0f);
        to_screen(static_cast<float>(g.lat1), static_cast<float>(g.lon1), line, elem);
        EXPECT_NEAR(line, static_cast<float>(g.line2 - g.line1), 1.0f);
        EXPECT_NEAR(elem, static_cast<float>(g.elem2 - g.elem1), 1.0f);
    }
}

TEST_F(GrafTest, RoundTripsOverTheWholeScreen)
{
    for (const Graf& g : {north_polar(), lambert(), south_polar(), date_line_box()}) {
        SCOPED_TRACE(g.projection + std::to_string(g.std1));
        ASSERT_EQ(load(g), 0);
        std::vector<float> lines, elems;
        for (std::int32_t l = 0; l < g.line2 - g.line1; l += 23) lines.push_back(static_cast<float>(l));
        for (std::int32_t e = 0; e < g.elem2 - g.elem1; e += 31) elems.push_back(static_cast<float>(e));
        lines.push_back(static_cast<float>(g.line2 - g.line1));
        elems.push_back(static_cast<float>(g.elem2 - g.elem1));
        for (const float line : lines)
            for (const float elem : elems) {
                float lat = 0.0f, lon = 0.0f;
                ASSERT_EQ(to_earth(line + 0.75f, elem + 0.5f, lat, lon), 0) << line << " " << elem;
                EXPECT_LE(std::fabs(lon), 180.0f);
                float l = 0.0f, e = 0.0f;
                EXPECT_EQ(to_screen(lat, lon, l, e), 0) << line << " " << elem;
                EXPECT_EQ(l, line) << elem;
                EXPECT_EQ(e, elem) << line;
            }
    }
}

TEST_F(GrafTest, LinearBoxIsALatitudeLongitudeGrid)
{
    const Graf g = date_line_box();
    ASSERT_EQ(load(g), 0);
    const double lines_per_degree = (g.line2 - g.line1) / (g.lat2 - g.lat1);
    const double elems_per_degree = (g.elem2 - g.elem1) / 40.0;
    for (double lat = -9.7; lat < 50.0; lat += 3.3)
        for (double east = 160.3; east < 200.0; east += 1.7) {
            const double lon_west = east > 180.0 ? 360.0 - east : -east;
            float line = 0.0f, elem = 0.0f;
            ASSERT_EQ(to_screen(static_cast<float>(lat), static_cast<float>(lon_west), line, elem), 0);
            EXPECT_NEAR(line, (g.lat2 - lat) * lines_per_degree, 0.5 + 1e-3) << lat;
            EXPECT_NEAR(elem, (east - 160.0) * elems_per_degree, 0.5 + 1e-3) << east;
        }
    // A west longitude given beyond 180 is the same place.
    float l1 = 0.0f, e1 = 0.0f, l2 = 0.0f, e2 = 0.0f;
    to_screen(10.0f, -170.0f, l1, e1);
    to_screen(10.0f, 190.0f, l2, e2);
    EXPECT_EQ(e1, e2);
    // The first screen pixel is the box's north-west corner, longitudes within +-180.
    float lat = 0.0f, lon = 0.0f;
    ASSERT_EQ(to_earth(0.0f, 0.0f, lat, lon), 0);
    EXPECT_FLOAT_EQ(lat, 50.0f);
    EXPECT_FLOAT_EQ(lon, -160.0f);
    ASSERT_EQ(to_earth(0.0f, static_cast<float>(g.elem2 - g.elem1), lat, lon), 0);
    EXPECT_FLOAT_EQ(lon, 160.0f);
}

TEST_F(GrafTest, PoleEdgesAndTheConesCut)
{
    // The pole of a polar map: the screen position where x = y = 0.
    for (const Graf& g : {north_polar(), south_polar()}) {
        ASSERT_EQ(load(g), 0);
        const float h = g.std1 > 0.0 ? 1.0f : -1.0f;
        float line = 0.0f, elem = 0.0f;
        EXPECT_EQ(to_screen(90.0f * h, 0.0f, line, elem), -1);  // off the screen, still written
        EXPECT_LT(h * line, 0.0f);
        float lat = 0.0f, lon = 0.0f;
        ASSERT_EQ(to_earth(line, elem, lat, lon), 0);
        EXPECT_EQ(lat, 90.0f * h);
        EXPECT_EQ(lon, 0.0f);
    }
    // A cone map: beyond the cut (opposite the central meridian) image to earth refuses.
    const Graf g = lambert();
    ASSERT_EQ(load(g), 0);
    float apex_line = 0.0f, apex_elem = 0.0f;
    to_screen(90.0f, 0.0f, apex_line, apex_elem);
    float lat = 0.0f, lon = 0.0f;
    EXPECT_EQ(to_earth(apex_line - 200.0f, apex_elem, lat, lon), -1);
    // Just inside the cut: 179 degrees east of the central meridian (89E), off the screen
    // but on the cone, and back within a pixel.
    float line = 0.0f, elem = 0.0f;
    EXPECT_EQ(to_screen(40.0f, -89.0f, line, elem), -1);
    EXPECT_EQ(to_earth(line, elem, lat, lon), 0);
    EXPECT_NEAR(lon, -89.0f, 0.2f);
    EXPECT_NEAR(lat, 40.0f, 0.2f);
}

TEST_F(GrafTest, GivenScaleSetsLinesPerTwoDegrees)
{
    for (const std::int32_t scale : {1000000, 4000000}) {
        Graf g = north_polar();
        g.scale = scale;
        ASSERT_EQ(load(g), 0);
        float l1 = 0.0f, l3 = 0.0f, e = 0.0f;
        to_screen(61.0f, 100.0f, l1, e);
        to_screen(59.0f, 100.0f, l3, e);
        EXPECT_NEAR(std::fabs(l1 - l3), 22239800.0 / (0.05783 * scale), 1.5) << scale;
        float line = 0.0f, elem = 0.0f;
        to_screen(70.0f, 140.0f, line, elem);
        EXPECT_NEAR(line, 0.0f, 1.0f);
        EXPECT_NEAR(elem, 0.0f, 1.0f);
    }
}

TEST_F(GrafTest, ComputedCentralLongitudeStillNavigates)
{
    Graf g = north_polar();
    g.central = 361.0;
    ASSERT_EQ(load(g), 0);
    float lat = 0.0f, lon = 0.0f, line = 0.0f, elem = 0.0f;
    ASSERT_EQ(to_earth(200.0f, 300.0f, lat, lon), 0);
    EXPECT_EQ(to_screen(lat, lon, line, elem), 0);
    EXPECT_EQ(line, 200.0f);
    EXPECT_EQ(elem, 300.0f);
}

TEST_F(GrafTest, OutputModesAndOptions)
{
    const Graf g = north_polar();
    ASSERT_EQ(load(g), 0);
    float lat = 0.0f, lon = 0.0f;
    ASSERT_EQ(to_earth(100.0f, 200.0f, lat, lon), 0);
    const std::array<std::int32_t, 1> xy{word("XY  ")};
    ASSERT_EQ(nv1graf::nv1inigraf(s, 2, xy), 0);
    float x = 0.0f, y = 0.0f, z = 0.0f, ex = 0.0f, ey = 0.0f, ez = 0.0f;
    ASSERT_EQ(nv1graf::nv1saegraf(s, 100.0f, 200.0f, 0.0f, x, y, z), 0);
    ImEarthSun::nllxyz(lat, lon, ex, ey, ez);
    EXPECT_FLOAT_EQ(x, ex);
    EXPECT_FLOAT_EQ(y, ey);
    EXPECT_FLOAT_EQ(z, ez);
    float line = 0.0f, elem = 0.0f, d = 0.0f;
    ASSERT_EQ(nv1graf::nv1easgraf(s, x, y, z, line, elem, d), 0);
    EXPECT_EQ(line, 100.0f);
    EXPECT_EQ(elem, 200.0f);
    // A load returns to x, y, z.
    ASSERT_EQ(nv1graf::nv1inigraf(s, 1, GrafNavBlock::graf_block(g)), 0);
    EXPECT_EQ(s.mode, 1);

    std::array<float, 2> spos{};
    EXPECT_EQ(nv1graf::nv1optgraf(s, word("SPOS"), {}, spos), 0);
    EXPECT_FLOAT_EQ(spos[0], 45.0f);
    EXPECT_FLOAT_EQ(spos[1], 100.0f);
    EXPECT_EQ(nv1graf::nv1optgraf(s, word("ANG "), {}, spos), 1);
}

TEST_F(GrafTest, RefusedBlocksWithTheirMessages)
{
    std::string routine = "PROPRPgrafnv1";
    routine.resize(56, ' ');
    const std::string inconsistent = routine + ":DATA INCONSISTENCY-CHECK LAT,LON,SLON,SLAT";
    struct Case {
        const char* what;
        Graf g;
        std::string message;
    };
    auto merc = [](auto change) {
        Graf g = date_line_box();
        change(g);
        return g;
    };
    auto conf = [](auto change) {
        Graf g = north_polar();
        change(g);
        return g;
    };
    const std::vector<Case> cases = {
        {"linear, equal latitudes", merc([](Graf& g) { g.lat1 = g.lat2; }), inconsistent},
        {"linear, one line", merc([](Graf& g) { g.line2 = g.line1; }), inconsistent},
        {"linear, one element", merc([](Graf& g) { g.elem2 = g.elem1; }), inconsistent},
        {"no cone: symmetric standard latitudes", conf([](Graf& g) { g.std1 = 30.0; g.std2 = -30.0; }),
         "PROJECTION NOT AVAILABLE"},
        {"north map reaching the south pole", conf([](Graf& g) { g.lat1 = -89.5; }), "PROJECTION NOT AVAILABLE"},
        {"south map reaching the north pole",
         conf([](Graf& g) { g.std1 = g.std2 = -60.0; g.lat2 = 89.5; }), "PROJECTION NOT AVAILABLE"},
        {"box of one point", conf([](Graf& g) { g.lat1 = g.lat2; g.lon1 = g.lon2; }), inconsistent},
        {"screen upside down", conf([](Graf& g) { std::swap(g.line1, g.line2); }), inconsistent},
        {"unknown projection", conf([](Graf& g) { g.projection = "ZZZZ"; }), "WRONG PROJECTION"},
        {"satellite projection", conf([](Graf& g) { g.projection = "SAT "; }), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors();
        nv1graf::State fresh;
        s = fresh;
        EXPECT_EQ(load(c.g), -1);
        const std::string text = errors();
        if (c.message.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        float lat = 0.0f, lon = 0.0f;
        EXPECT_EQ(to_earth(10.0f, 10.0f, lat, lon), -1);
    }
    // A foreign or short block changes nothing.
    ASSERT_EQ(load(north_polar()), 0);
    std::vector<std::int32_t> block = GrafNavBlock::graf_block(north_polar());
    block[0] = word("MERC");
    EXPECT_EQ(nv1graf::nv1inigraf(s, 1, block), -1);
    block[0] = word("GRAF");
    block.resize(32);
    EXPECT_EQ(nv1graf::nv1inigraf(s, 1, block), -1);
    float lat = 0.0f, lon = 0.0f;
    EXPECT_EQ(to_earth(10.0f, 10.0f, lat, lon), 0);
}

TEST_F(GrafTest, NvsetOnAnArea)
{
    area_writer::AreaImage im = area_test::small_area(31, 4, 4, 1, 1);
    im.nav = GrafNavBlock::graf_block(lambert());
    write(31, im);
    ASSERT_EQ(ImSlotDispatch::nvset("AREA", 31), 0);
    ASSERT_EQ(load(lambert()), 0);
    float lat = 0.0f, lon = 0.0f, z = 0.0f, elat = 0.0f, elon = 0.0f;
    ASSERT_EQ(ImSlotDispatch::nv1sae(400.0f, 500.0f, 0.0f, lat, lon, z), 0);
    ASSERT_EQ(to_earth(400.0f, 500.0f, elat, elon), 0);
    EXPECT_EQ(lat, elat);
    EXPECT_EQ(lon, elon);
}

}  // namespace

}  // namespace HESK_TEST_FILE
