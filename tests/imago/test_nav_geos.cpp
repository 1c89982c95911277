// Navigation of "GEOS" areas: image to earth and back over the disk and near the limb
// against the test's own line of sight intersected with the type's ellipsoid, in both
// output modes and at several resolution factors; the sub-satellite point, the
// resolution factor and the longitude wrap; "SPOS" in whole degrees; off-earth pixels
// and hidden points; "HGT" and "ANG" on three characters; set-up, its refusals and
// resets; nvset on areas made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"
#include "fixed_grid_checks.hpp"
#include "fixed_grid_geometry.hpp"
#include "imago/nv1geos.hpp"
#include "nav_angle_checks.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using fixed_grid_test::View;
namespace blocks = ScanAngleNavBlocks;

// The scaling of the 3-km infrared grid of a full disk of 3712 x 3712 pixels.
constexpr double kFactor = 13642337.0;

// The test's view of a GEOS block: projection coordinate (c - 1 + image)/c, scan
// angles (l - LOFF) 2^16/LFAC degrees south and (k - COFF) 2^16/CFAC degrees east.
View geos_view(const blocks::Geos& nav)
{
    View v;
    v.re = 6378.169;
    v.rp = 6356.584;
    v.rs = 42164.0;
    v.sub_east = nav.sub_lon_east;
    v.loff = nav.loff;
    v.coff = nav.coff;
    v.dy = -65536.0 / nav.lfac;
    v.dx = -65536.0 / nav.cfac;
    const double c = nav.resolution < 1 ? 1.0 : nav.resolution;
    v.grid_at_zero = (c - 1.0) / c;
    v.grid_per_image = 1.0 / c;
    v.off_earth_1 = -999.0f;
    v.off_earth_2 = 999.0f;
    return v;
}

class GeosNavTest : public area_test::AreaTest {
protected:
    void load(std::int32_t slot, const blocks::Geos& nav)
    {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, blocks::geos_block(nav)), 0);
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    }
};

TEST_F(GeosNavTest, DiskAgainstOwnGeometryInBothModes)
{
    const blocks::Geos cases[] = {
        {1856.5, 1856.5, kFactor, kFactor, 0.0, 1},
        {1856.0, 1857.0, kFactor, kFactor, 9.5, 3},
        {1900.0, 1800.0, kFactor * 1.02, kFactor * 0.98, 170.0, 2},
        {1856.0, 1856.0, kFactor, kFactor, -75.0, -4},
    };
    for (const blocks::Geos& nav : cases) {
        SCOPED_TRACE(nav.sub_lon_east);
        const View view = geos_view(nav);
        load(1, nav);
        const double c = nav.resolution < 1 ? 1.0 : nav.resolution;
        const double last = 3712.0 * c;
        const double centre = view.image(view.loff);
        const fixed_grid_test::Errors err = fixed_grid_test::check_disk(1, view, centre, 1.0, last, 32.0 * c);
        EXPECT_GT(err.on_earth, 8000);
        fixed_grid_test::check_disk_xyz(1, view, centre, 1.0, last, 110.0 * c);
    }
}

TEST_F(GeosNavTest, CentreResolutionAndLongitudeWrap)
{
    // Resolution factor 1, 0 and below: (LOFF, COFF) is the sub-satellite point.
    for (const std::int32_t c : {1, 0, -3}) {
        nv1geos::State s;
        ASSERT_EQ(nv1geos::nv1inigeos(s, 1, blocks::geos_block({1856, 1856, kFactor, kFactor, 9.5, c})), 0);
        float lat = 1, lon = 1, z = 1;
        ASSERT_EQ(nv1geos::nv1saegeos(s, 1856.0f, 1856.0f, 0.0f, lat, lon, z), 0) << c;
        EXPECT_EQ(lat, 0.0f);
        EXPECT_FLOAT_EQ(lon, -9.5f);
    }
    // Factor 2, LOFF = COFF = 100: image 199 lies on projection line and column 100.
    nv1geos::State s;
    ASSERT_EQ(nv1geos::nv1inigeos(s, 1, blocks::geos_block({100, 100, kFactor, kFactor, -20.0, 2})), 0);
    float lat = 1, lon = 1, z = 1;
    ASSERT_EQ(nv1geos::nv1saegeos(s, 199.0f, 199.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_FLOAT_EQ(lon, 20.0f);
    float line = 0, elem = 0, d3 = 0;
    ASSERT_EQ(nv1geos::nv1easgeos(s, 0.0f, 20.0f, 0.0f, line, elem, d3), 0);
    EXPECT_NEAR(line, 199.0f, 1e-3);
    EXPECT_NEAR(elem, 199.0f, 1e-3);

    // East of 180 comes back as west longitudes below 180, and the reverse.
    const blocks::Geos far_east{1856, 1856, kFactor, kFactor, 170.0, 1};
    ASSERT_EQ(nv1geos::nv1inigeos(s, 1, blocks::geos_block(far_east)), 0);
    struct Case {
        double east;      // where the pixel is
        float west_out;   // what sae gives
    };
    for (const Case k : {Case{181.0, 179.0f}, {200.0, 160.0f}, {179.0, -179.0f}, {150.0, -150.0f}}) {
        double il = 0, ie = 0;
        ASSERT_TRUE(fixed_grid_test::earth_to_pixel(geos_view(far_east), 10.0, k.east, il, ie));
        ASSERT_EQ(nv1geos::nv1saegeos(s, float(il), float(ie), 0.0f, lat, lon, z), 0);
        EXPECT_NEAR(lat, 10.0f, 2e-4);
        EXPECT_NEAR(lon, k.west_out, 2e-4) << k.east;
    }

    // "SPOS": the block's longitude rounded to whole degrees (halves away from 0), west
    // positive.
    struct Spos {
        double east;
        float west;
    };
    for (const Spos p : {Spos{9.5, -10.0f}, {-3.4, 3.0f}, {-2.5, 3.0f}, {0.0, 0.0f}, {175.4, -175.0f}}) {
        ASSERT_EQ(nv1geos::nv1inigeos(s, 1, blocks::geos_block({1856, 1856, kFactor, kFactor, p.east, 1})), 0);
        std::array<float, 2> spos{-1, -1};
        EXPECT_EQ(nv1geos::nv1optgeos(s, word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[0], 0.0f);
        EXPECT_EQ(spos[1], p.west) << p.east;
    }
}

TEST_F(GeosNavTest, OffTheEarthAndHiddenPoints)
{
    const blocks::Geos nav{1856, 1856, kFactor, kFactor, -75.0, 1};
    load(2, nav);
    fixed_grid_test::check_off_earth(2, geos_view(nav), {{1, 1}, {1, 3712}, {3712, 3712}, {1, 1856}, {1856, 1}});
    fixed_grid_test::check_horizon(2, 75.0f);
    // A point north of the area's first line: its line comes out negative.
    load(2, {100, 1856, kFactor, kFactor, -75.0, 1});
    float line = 0, elem = 0, d3 = 0;
    EXPECT_EQ(ImSlotDispatch::nveas(2, 60.0f, 75.0f, 0.0f, line, elem, d3), -1);
    EXPECT_LT(line, 0.0f);
    EXPECT_EQ(ImSlotDispatch::nveas(2, -10.0f, 75.0f, 0.0f, line, elem, d3), 0);
}

TEST_F(GeosNavTest, HeightAnglesAndOtherOptions)
{
    const blocks::Geos nav{1856, 1856, kFactor, kFactor, 140.7, 1};
    load(1, nav);
    nav_angle_test::check_angles(1, "ANG ", 140.7, 42164.365);
    nav_angle_test::check_angles(1, "ANGX", 140.7, 42164.365);
    std::array<float, 3> out{};
    for (const char* code : {"SPO ", "ZZZZ", "AN  ", "hgt "})
        EXPECT_EQ(ImSlotDispatch::nvopt(1, word(code), std::array<float, 4>{24180, 3, 0, 0}, out), -1) << code;

    // "HGTX" raises the surface by 30 km until the next ini call.
    float lat0 = 0, lon0 = 0, lat = 0, lon = 0, z = 0;
    ASSERT_EQ(ImSlotDispatch::nvsae(1, 600.0f, 2900.0f, 0.0f, lat0, lon0, z), 0);
    ASSERT_EQ(ImSlotDispatch::nvopt(1, word("HGTX"), std::array<float, 1>{30.0f}, {}), 0);
    ASSERT_EQ(ImSlotDispatch::nvsae(1, 600.0f, 2900.0f, 0.0f, lat, lon, z), 0);
    View raised = geos_view(nav);
    raised.re += 30.0;
    raised.rp += 30.0;
    double il = 0, ie = 0;
    ASSERT_TRUE(fixed_grid_test::earth_to_pixel(raised, lat, -lon, il, ie));
    EXPECT_NEAR(il, 600.0, 0.05);
    EXPECT_NEAR(ie, 2900.0, 0.05);
    EXPECT_GT(std::hypot(lat - lat0, lon - lon0), 0.05f);
    float line = 0, elem = 0, d3 = 0;
    ASSERT_EQ(ImSlotDispatch::nveas(1, lat, lon, 0.0f, line, elem, d3), 0);
    EXPECT_NEAR(line, 600.0f, 0.05);
    EXPECT_NEAR(elem, 2900.0f, 0.05);
    const std::array<std::int32_t, 1> ll{word("LL  ")};
    ASSERT_EQ(ImSlotDispatch::nvini(1, 2, ll), 0);
    ASSERT_EQ(ImSlotDispatch::nvsae(1, 600.0f, 2900.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, lat0);
    EXPECT_EQ(lon, lon0);
}

TEST_F(GeosNavTest, SetUpRefusalsAndResets)
{
    nv1geos::State s;
    float lat = 7, lon = 7, z = 7;
    EXPECT_EQ(nv1geos::nv1saegeos(s, 1856.0f, 1856.0f, 0.0f, lat, lon, z), -1);  // nothing loaded
    const std::vector<std::int32_t> block = blocks::geos_block({1856, 1856, kFactor, kFactor, 9.5, 1});
    ASSERT_EQ(nv1geos::nv1inigeos(s, 1, block), 0);
    // A scaling word of 0, a short block or a foreign one is refused; the loaded block stays.
    for (const std::size_t zero : {3u, 4u}) {
        std::vector<std::int32_t> bad = blocks::geos_block({1856, 1856, kFactor, kFactor, 50.0, 1});
        bad[zero] = 0;
        EXPECT_EQ(nv1geos::nv1inigeos(s, 1, bad), -1);
    }
    EXPECT_EQ(nv1geos::nv1inigeos(s, 1, std::span<const std::int32_t>(block).first(6)), -1);
    std::vector<std::int32_t> foreign = block;
    foreign[0] = word("GOES");
    EXPECT_EQ(nv1geos::nv1inigeos(s, 1, foreign), -1);
    ASSERT_EQ(nv1geos::nv1saegeos(s, 1856.0f, 1856.0f, 0.0f, lat, lon, z), 0);
    EXPECT_FLOAT_EQ(lon, -9.5f);

    // Every ini call returns the mode to latitude/longitude; "XYLL" ends in it too.
    EXPECT_EQ(nv1geos::nv1inigeos(s, 2, std::vector<std::int32_t>{word("XYZ ")}), 0);
    ASSERT_EQ(nv1geos::nv1saegeos(s, 1856.0f, 1856.0f, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(std::hypot(lat, lon), 6378.4, 0.5);
    EXPECT_EQ(nv1geos::nv1inigeos(s, 7, {}), 0);
    ASSERT_EQ(nv1geos::nv1saegeos(s, 1856.0f, 1856.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_EQ(nv1geos::nv1inigeos(s, 2, std::vector<std::int32_t>{word("XYLL")}), 0);
    EXPECT_EQ(s.mode, 2);

    // Areas made by the AREA writer, in either byte order; one with a scaling word of 0.
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 61 : 62;
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.nav = block;
        im.order = order;
        write(area, im);
        ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
        ASSERT_EQ(ImSlotDispatch::nv1sae(1856.0f, 1856.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_FLOAT_EQ(lon, -9.5f);
    }
    area_writer::AreaImage im = area_test::small_area(63, 2, 4, 1, 1);
    im.nav = block;
    im.nav[4] = 0;
    write(63, im);
    EXPECT_EQ(ImSlotDispatch::nvset("AREA", 63), -2);
}

}  // namespace

}  // namespace HESK_TEST_FILE
