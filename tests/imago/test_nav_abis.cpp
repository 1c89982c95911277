// Navigation of "ABIS" areas: image to earth and back over the disk and near the limb
// against the test's own geometry, in both output modes; the built-in grid and the
// grid of the block; the sub-satellite pixel; off-earth pixels and points behind the
// limb; the options ("SPOS", "HGT ", "ANG" on three characters with the satellite at the
// block's longitude); set-up, its refusals and the mode kept across loads; a slot never
// bound; nvset on areas made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"
#include "fixed_grid_checks.hpp"
#include "fixed_grid_geometry.hpp"
#include "imago/ImProcess.hpp"
#include "imago/nv1abis.hpp"
#include "nav_angle_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using fixed_grid_test::View;
namespace blocks = ScanAngleNavBlocks;

// The test's view of an ABIS block: grid column = S1/2 - element/4, grid line =
// (S2 - line)/4 - C - B + A, both times the scan angle per grid step.
View abis_view(const blocks::Abis& nav)
{
    View v;
    v.re = 6378.155;
    v.rp = 6356.752;
    v.rs = 6378.155 + 35785.844;
    v.sub_east = -nav.sub_lon_west;
    v.dx = v.dy = nav.scan_angle / nav.grid_steps;
    v.grid_at_zero = nav.grid_steps / 2.0;
    v.grid_per_image = -0.25;
    v.coff = 0.0;
    v.loff = nav.grid_steps / 2.0 - (nav.image_steps / 4.0 - nav.c - nav.b + nav.a);
    v.off_earth_1 = v.off_earth_2 = fixed_grid_test::kUnwritten;
    return v;
}

// The built-in grid with its centre at line 11069, element 11070.
blocks::Abis centred(double sub_lon_west)
{
    blocks::Abis nav;
    nav.c = 2768;
    nav.sub_lon_west = sub_lon_west;
    return nav;
}

class AbisNavTest : public area_test::AreaTest {
protected:
    void load(std::int32_t slot, const std::vector<std::int32_t>& block)
    {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, block), 0);
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    }
};

TEST_F(AbisNavTest, DiskAgainstOwnGeometryInBothModes)
{
    blocks::Abis coarse = centred(137.0);
    coarse.a = 3;
    coarse.b = 5;
    coarse.c = 2400;
    coarse.grid_steps = 4000;
    coarse.image_steps = 20000;
    coarse.scan_angle = 18.0;
    for (const blocks::Abis& nav : {centred(75.2), coarse}) {
        SCOPED_TRACE(nav.grid_steps);
        const View view = abis_view(nav);
        load(1, blocks::abis_block(nav));
        const double centre = view.image(view.coff);
        const fixed_grid_test::Errors err = fixed_grid_test::check_disk(1, view, centre, 1.0, 22141.0, 193.0);
        EXPECT_GT(err.on_earth, 5000);
        fixed_grid_test::check_disk_xyz(1, view, centre, 1.0, 22141.0, 661.0);
    }
}

TEST_F(AbisNavTest, GridOfTheBlockOrBuiltIn)
{
    // Words 8, 9 and 11 are used when all three are set; one of them 0 brings back the
    // built-in 5535, 22141 and 17.76 degrees.
    struct Case {
        std::int32_t s1, s2, angle;  // words 8, 9, 11
        blocks::Abis expect;
    };
    blocks::Abis own;
    own.grid_steps = 3000;
    own.image_steps = 12000;
    own.scan_angle = 17.5;
    const blocks::Abis built_in;
    for (const Case& c : {Case{3000, 12000, 175000, own}, {3000, 12000, 0, built_in}, {0, 12000, 175000, built_in},
                          {3000, 0, 175000, built_in}, {0, 0, 0, built_in}}) {
        std::vector<std::int32_t> block = blocks::abis_block(blocks::Abis{});
        block[7] = c.s1;
        block[8] = c.s2;
        block[10] = c.angle;
        nv1abis::State s;
        ASSERT_EQ(nv1abis::nv1iniabis(s, 1, block), 0);
        const View view = abis_view(c.expect);
        for (const auto& [line, elem] : {std::array<double, 2>{c.expect.image_steps - 4000.0, 6000.0},
                                         {c.expect.image_steps + 3000.0, 2.0 * c.expect.grid_steps + 2500.0}}) {
            float lat = 0, lon = 0, z = 0;
            ASSERT_EQ(nv1abis::nv1saeabis(s, float(line), float(elem), 0.0f, lat, lon, z), 0) << c.s1 << " " << c.angle;
            double il = 0, ie = 0;
            ASSERT_TRUE(fixed_grid_test::earth_to_pixel(view, lat, -lon, il, ie));
            EXPECT_NEAR(il, line, 0.05) << c.s1 << " " << c.s2 << " " << c.angle;
            EXPECT_NEAR(ie, elem, 0.05) << c.s1 << " " << c.s2 << " " << c.angle;
        }
    }
}

TEST_F(AbisNavTest, SubSatellitePixel)
{
    // Built-in grid, A = B = C = 0: line 22141, element 11070 is grid line and column 0.
    for (const double west : {0.0, 75.0, -140.5, 179.25}) {
        blocks::Abis nav;
        nav.sub_lon_west = west;
        nv1abis::State s;
        ASSERT_EQ(nv1abis::nv1iniabis(s, 1, blocks::abis_block(nav)), 0);
        float lat = 1, lon = 1, z = 1;
        EXPECT_EQ(nv1abis::nv1saeabis(s, 22141.0f, 11070.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_FLOAT_EQ(lon, static_cast<float>(west));
        float line = 0, elem = 0, d3 = 0;
        ASSERT_EQ(nv1abis::nv1easabis(s, 0.0f, static_cast<float>(west), 0.0f, line, elem, d3), 0);
        EXPECT_EQ(line, 22141.0f);
        EXPECT_EQ(elem, 11070.0f);
        std::array<float, 2> spos{-1, -1};
        EXPECT_EQ(nv1abis::nv1optabis(s, word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[0], 0.0f);
        EXPECT_FLOAT_EQ(spos[1], static_cast<float>(west));
    }
}

TEST_F(AbisNavTest, OffTheEarthAndBehindTheLimb)
{
    const blocks::Abis nav = centred(75.0);
    load(2, blocks::abis_block(nav));
    // Corners and the middles of the edges lie in space: -1, the outputs untouched.
    fixed_grid_test::check_off_earth(2, abis_view(nav), {{1, 1}, {1, 22141}, {22141, 22141}, {1, 11070}, {11069, 1}});
    fixed_grid_test::check_horizon(2, 75.0f);
    // Pixels one to four image pixels inside the limb are seen by eas too (a test against
    // the satellite's height instead of its orbit radius refused them) and come back.
    const View view = abis_view(nav);
    for (int ray = 0; ray < 16; ++ray)
        for (const double inside : {1.0, 2.0, 4.0}) {
            double line = 0, elem = 0;
            fixed_grid_test::inside_limb(view, 11069.0, 11070.0, ray * fixed_grid_test::kPi / 8.0, inside, line, elem);
            float lat = 0, lon = 0, z = 0, bl = 0, be = 0, d3 = 0;
            ASSERT_EQ(ImSlotDispatch::nvsae(2, float(line), float(elem), 0.0f, lat, lon, z), 0);
            ASSERT_EQ(ImSlotDispatch::nveas(2, lat, lon, 0.0f, bl, be, d3), 0) << ray << " " << inside;
            EXPECT_NEAR(bl, line, 0.3);
            EXPECT_NEAR(be, elem, 0.3);
        }
}

TEST_F(AbisNavTest, OptionsAndAngles)
{
    load(1, blocks::abis_block(centred(-128.0)));
    // "ANG" on three characters, the satellite at the block's 128 degrees east (not 75
    // west).
    nav_angle_test::check_angles(1, "ANG ", 128.0, 42164.365);
    nav_angle_test::check_angles(1, "ANGX", 128.0, 42164.365);
    std::array<float, 3> out{};
    for (const char* code : {"SPO ", "ZZZZ", "HGT2", "spos"})
        EXPECT_EQ(ImSlotDispatch::nvopt(1, word(code), std::array<float, 4>{24180, 3, 0, 0}, out), 1) << code;

    // "HGT " raises the surface: a pixel near the limb moves towards the satellite's
    // nadir by the raised surface's geometry; the next load restores the earth.
    const float line = 11069.0f, elem = 3000.0f;
    float lat0 = 0, lon0 = 0, lat = 0, lon = 0, z = 0;
    ASSERT_EQ(ImSlotDispatch::nvsae(1, line, elem, 0.0f, lat0, lon0, z), 0);
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("HGT "), std::array<float, 1>{30.0f}, {}), 0);
    ASSERT_EQ(ImSlotDispatch::nvsae(1, line, elem, 0.0f, lat, lon, z), 0);
    View raised = abis_view(centred(-128.0));
    raised.re += 30.0;
    raised.rp = raised.re / 1.003367;
    raised.rs = 6378.155 + 30.0 + 35785.844;  // the satellite's height stays
    double tlat = 0, teast = 0;
    ASSERT_TRUE(fixed_grid_test::pixel_to_earth(raised, line, elem, tlat, teast));
    EXPECT_NEAR(lat, tlat, 1e-3);
    EXPECT_NEAR(-lon, teast, 1e-3);
    EXPECT_GT(std::fabs(lon - lon0), 0.01f);
    load(1, blocks::abis_block(centred(-128.0)));
    ASSERT_EQ(ImSlotDispatch::nvsae(1, line, elem, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, lat0);
    EXPECT_EQ(lon, lon0);
}

TEST_F(AbisNavTest, SetUpRefusalsModeAndUnboundSlot)
{
    nv1abis::State s;
    // Before any block: nothing to navigate.
    float lat = 7, lon = 7, z = 7, line = 7, elem = 7;
    EXPECT_EQ(nv1abis::nv1saeabis(s, 11069.0f, 11070.0f, 0.0f, lat, lon, z), -1);
    EXPECT_EQ(nv1abis::nv1easabis(s, 0.0f, 0.0f, 0.0f, line, elem, z), -1);
    EXPECT_EQ(lat, 7.0f);

    const std::vector<std::int32_t> block = blocks::abis_block(centred(75.0));
    ASSERT_EQ(nv1abis::nv1iniabis(s, 1, block), 0);
    // A foreign or short block is refused and the loaded one stays.
    std::vector<std::int32_t> foreign = blocks::abis_block(centred(10.0));
    foreign[0] = word("MSGT");
    EXPECT_EQ(nv1abis::nv1iniabis(s, 1, foreign), -1);
    EXPECT_EQ(nv1abis::nv1iniabis(s, 1, std::span<const std::int32_t>(block).first(10)), -1);
    std::array<float, 2> spos{};
    EXPECT_EQ(nv1abis::nv1optabis(s, word("SPOS"), {}, spos), 0);
    EXPECT_EQ(spos[1], 75.0f);

    // The mode survives a load; "XYLL" ends in latitude/longitude; IFUNC 3 changes
    // nothing.
    EXPECT_EQ(nv1abis::nv1iniabis(s, 2, std::vector<std::int32_t>{word("XYZ ")}), 0);
    ASSERT_EQ(nv1abis::nv1iniabis(s, 1, block), 0);
    EXPECT_EQ(s.mode, 1);
    debug();
    ASSERT_EQ(nv1abis::nv1saeabis(s, 11069.0f, 11070.0f, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(std::sqrt(lat * lat + lon * lon + z * z), 6378.4, 0.5);  // x, y, z on the equator
    EXPECT_NE(debug().find("CALL NLLXYZ"), std::string::npos);
    EXPECT_EQ(nv1abis::nv1iniabis(s, 2, std::vector<std::int32_t>{word("XYLL")}), 0);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(nv1abis::nv1iniabis(s, 3, std::vector<std::int32_t>{word("XYZ ")}), 0);
    EXPECT_EQ(s.mode, 2);
    ASSERT_EQ(nv1abis::nv1saeabis(s, 11069.0f, 11070.0f, 0.0f, lat, lon, z), 0);
    EXPECT_TRUE(debug().empty());
    EXPECT_EQ(lat, 0.0f);

    // A slot never bound is served by "ABIS", the first navigation type.
    ImProcess::reset_process_state();
    connect();
    EXPECT_EQ(ImSlotDispatch::navigation_binding(3), 0);
    EXPECT_EQ(ImSlotDispatch::nvini(3, 1, block), 0);
    EXPECT_EQ(ImSlotDispatch::navigation_binding(3), 1);
    ASSERT_EQ(ImSlotDispatch::nvsae(3, 11069.0f, 11070.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lon, 75.0f);
}

TEST_F(AbisNavTest, NvsetOnWrittenAreas)
{
    const blocks::Abis nav = centred(-140.7);
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 51 : 52;
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.nav = blocks::abis_block(nav);
        im.order = order;
        write(area, im);
        ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
        float lat = 1, lon = 1, z = 0;
        ASSERT_EQ(ImSlotDispatch::nv1sae(11069.0f, 11070.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_FLOAT_EQ(lon, -140.7f);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
