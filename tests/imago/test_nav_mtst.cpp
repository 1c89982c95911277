// Navigation of "MTST" areas: image to earth and back over the disk and near the limb
// against the test's own geometry, in both output modes; off-earth pixels and points
// behind the limb; the centre pixel and the longitude rule of sae; the options
// ("SPOS", "HGT", "ANG" on three characters); set-up and its refusals; three slots
// holding three blocks; nvset on areas made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "fixed_grid_checks.hpp"
#include "fixed_grid_geometry.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/nv1mtst.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using fixed_grid_test::View;
namespace blocks = FixedGridNavBlocks;

View mtst_view(const std::vector<std::int32_t>& block)
{
    View v;
    v.re = 6378.155;
    v.rp = 6378.155 / 1.003367;
    v.sub_east = 140.25;
    v.loff = block[1] / 10.0;
    v.coff = block[2] / 10.0;
    v.dy = 1e6 / block[3];
    v.dx = 1e6 / block[4];
    // Worked example of the existing comment's rule: image 5500 gives 2750.5 - 0.25 x 5500 =
    // 1375.5, which is loff for the block words 13755, the disk centre used in the tests below.
    v.grid_at_zero = 2750.5;  // grid = 2750 - (image - 2) / 4
    v.grid_per_image = -0.25;
    return v;
}

// load must call nvprep before nvini. nvini with 2 and "LL  " makes the slot answer in latitude
// and longitude, so the tests compare angles rather than x, y, z.
class MtstNavTest : public area_test::AreaTest {
protected:
    void load(std::int32_t slot, const std::vector<std::int32_t>& block)
    {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, block), 0);
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    }
};

TEST_F(MtstNavTest, DiskAgainstOwnGeometryInBothModes)
{
    // The second grid moves both offsets and shrinks lines_per_degree, so the check cannot pass
    // only because the default grid's numbers happen to fit. SCOPED_TRACE(block[1]) tells the two
    // grids apart in failures.
    blocks::FixedGrid odd = blocks::mtst_grid();
    odd.line_offset = 1370.0;
    odd.column_offset = 1380.5;
    odd.lines_per_degree *= 0.99;
    for (const blocks::FixedGrid& grid : {blocks::mtst_grid(), odd}) {
        const std::vector<std::int32_t> block = blocks::mtst_block(grid);
        SCOPED_TRACE(block[1]);
        const View view = mtst_view(block);
        load(1, block);
        const double centre = view.image(view.loff);
        const fixed_grid_test::Errors err = fixed_grid_test::check_disk(1, view, centre, 2.0, 11000.0, 97.0);
        // Requiring more than 8000 on-earth samples ensures the comparison covered the disk rather
        // than passing on a handful of pixels.
        EXPECT_GT(err.on_earth, 8000);
        fixed_grid_test::check_disk_xyz(1, view, centre, 2.0, 11000.0, 331.0);
    }
}

TEST_F(MtstNavTest, CentreAndTheLongitudeRule)
{
    // Words 13755 give both offsets as 1375.5, and 156000000 gives a spacing of 1e6 / 156000000 in
    // mtst_view, the same centre the default grid has.
    nv1mtst::State s;
    ASSERT_EQ(nv1mtst::nv1inimtst(s, 1, std::vector<std::int32_t>{word("MTST"), 13755, 13755, 156000000, 156000000}),
              0);
    // Image 5500 is grid 1375.5, the centre.
    float lat = 1, lon = 1, z = 1;
    // Outputs start at 1 so the exact zero latitude proves sae wrote them.
    EXPECT_EQ(nv1mtst::nv1saemtst(s, 5500.0f, 5500.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    // Output longitude is west positive, so the sub-point at 140.25 east comes back as -140.25;
    // SPOS below reports the same point.
    EXPECT_EQ(lon, -140.25f);
    std::array<float, 2> spos{};
    EXPECT_EQ(nv1mtst::nv1optmtst(s, word("SPOS"), {}, spos), 0);
    EXPECT_EQ(spos[0], 0.0f);
    EXPECT_EQ(spos[1], -140.25f);

    // West longitudes below -180 (east of 180) come back 360 higher; others as they are.
    struct Case {
        float west_in;  // where the pixel is found
        float west_out;
    };
    for (const Case c : {Case{-141.0f, -141.0f}, {175.0f, 175.0f}, {-179.0f, -179.0f}, {-100.0f, -100.0f},
                         {170.0f, 170.0f}}) {
        float line = 0, elem = 0, d3 = 0;
        // Each case goes earth to image and back; every input lies in -180..180, so none is
        // shifted by 360.
        ASSERT_EQ(nv1mtst::nv1easmtst(s, 20.0f, c.west_in, 0.0f, line, elem, d3), 0) << c.west_in;
        ASSERT_EQ(nv1mtst::nv1saemtst(s, line, elem, 0.0f, lat, lon, z), 0);
        EXPECT_NEAR(lat, 20.0f, 1e-3);
        EXPECT_NEAR(lon, c.west_out, 1e-3) << c.west_in;
    }
    // East longitude 185 is asked as -185 west (or 175) and always returned as 175.
    float line = 0, elem = 0, d3 = 0;
    // 185 east is -185 west; adding 360 gives 175, which is what sae returns.
    ASSERT_EQ(nv1mtst::nv1easmtst(s, 0.0f, -185.0f, 0.0f, line, elem, d3), 0);
    ASSERT_EQ(nv1mtst::nv1saemtst(s, line, elem, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(lon, 175.0f, 1e-3);
}

TEST_F(MtstNavTest, OffTheEarthAndBehindTheLimb)
{
    load(3, blocks::mtst_block(blocks::mtst_grid()));
    // Image corners and edge midpoints over 2..11000 all lie beyond the disk.
    for (const auto& [line, elem] : {std::array<float, 2>{2, 2}, {2, 11000}, {11000, 11000}, {2, 5500}, {5500, 2}}) {
        for (const char* mode : {"LL  ", "XYZ "}) {
            const std::array<std::int32_t, 1> code{word(mode)};
            // Re-initialising between modes checks that LL and XYZ output both refuse the pixel
            // with -1 and fill the first two outputs with -999.
            ASSERT_EQ(ImSlotDispatch::nvini(3, 2, code), 0);
            float o1 = 0, o2 = 0, o3 = 0;
            EXPECT_EQ(ImSlotDispatch::nvsae(3, line, elem, 0.0f, o1, o2, o3), -1) << line << " " << elem;
            EXPECT_EQ(o1, -999.0f);
            EXPECT_EQ(o2, -999.0f);
        }
    }
    const std::array<std::int32_t, 1> ll{word("LL  ")};
    ASSERT_EQ(ImSlotDispatch::nvini(3, 2, ll), 0);
    struct Point {
        float lat, lon;  // west positive
        std::int32_t rc;
    };
    // Along the equator the visible edge falls between 81.1 and 81.45 degrees of arc from the
    // sub-point: 81.1 east of it is accepted and 81.45 on either side is refused. Longitude 40
    // lies 180.25 degrees away, and latitude -91 is off the globe.
    for (const Point p : {Point{0, 40, -1}, {0, -140.25f + 95, -1}, {0, -140.25f - 81.45f, -1},
                          {0, -140.25f + 81.45f, -1}, {81.45f, -140.25f, -1}, {0, -140.25f + 81.1f, 0},
                          {-80.9f, -140.25f, 0}, {-91.0f, -140.25f, -1}}) {
        float line = 0, elem = 0, d3 = 0;
        EXPECT_EQ(ImSlotDispatch::nveas(3, p.lat, p.lon, 0.0f, line, elem, d3), p.rc) << p.lat << " " << p.lon;
    }
    // Pixels one and two pixels inside the limb are seen by eas too.
    const View view = mtst_view(blocks::mtst_block(blocks::mtst_grid()));
    // Sixteen rays, 22.5 degrees apart from the centre pixel, each take points one and two pixels
    // inside the limb. sae must place them and eas must accept its answer, so the two directions
    // agree right at the edge.
    for (int ray = 0; ray < 16; ++ray)
        for (const double inside : {1.0, 2.0}) {
            double line = 0, elem = 0;
            fixed_grid_test::inside_limb(view, 5500.0, 5500.0, ray * fixed_grid_test::kPi / 8.0, inside, line, elem);
            float lat = 0, lon = 0, z = 0, bl = 0, be = 0, d3 = 0;
            ASSERT_EQ(ImSlotDispatch::nvsae(3, float(line), float(elem), 0.0f, lat, lon, z), 0);
            EXPECT_EQ(ImSlotDispatch::nveas(3, lat, lon, 0.0f, bl, be, d3), 0) << ray << " " << inside;
        }
}

TEST_F(MtstNavTest, SetUpOptionsAndAngles)
{
    nv1mtst::State s;
    std::vector<std::int32_t> block = blocks::mtst_block(blocks::mtst_grid());
    // Zero in word 3 or 4, the spacings that mtst_view divides into 1e6, must be refused.
    for (const std::size_t zero : {3u, 4u}) {
        std::vector<std::int32_t> bad = block;
        bad[zero] = 0;
        EXPECT_EQ(nv1mtst::nv1inimtst(s, 1, bad), -1);
    }
    // A block cut to four words is refused, as is an MSGT block.
    EXPECT_EQ(nv1mtst::nv1inimtst(s, 1, std::span<const std::int32_t>(block).first(4)), -1);
    EXPECT_EQ(nv1mtst::nv1inimtst(s, 1, blocks::msgt_block(blocks::mtst_grid(), 0.0)), -1);
    ASSERT_EQ(nv1mtst::nv1inimtst(s, 1, block), 0);

    // "HGT" on three characters; the next ini call drops it.
    float lat0 = 0, lon0 = 0, lat = 0, lon = 0, z = 0;
    // lat0 and lon0 are the baseline with no height set.
    ASSERT_EQ(nv1mtst::nv1saemtst(s, 3000.0f, 7000.0f, 0.0f, lat0, lon0, z), 0);
    // "HGTX" is taken as "HGT" since only three characters are compared; a height of 20 must move
    // the earth point.
    EXPECT_EQ(nv1mtst::nv1optmtst(s, word("HGTX"), std::array<float, 1>{20.0f}, {}), 0);
    ASSERT_EQ(nv1mtst::nv1saemtst(s, 3000.0f, 7000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_GT(std::hypot(lat - lat0, lon - lon0), 1e-3);
    // nvini's type 2 call clears the height, so the result must equal the baseline exactly.
    EXPECT_EQ(nv1mtst::nv1inimtst(s, 2, std::vector<std::int32_t>{word("LL  ")}), 0);
    ASSERT_EQ(nv1mtst::nv1saemtst(s, 3000.0f, 7000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, lat0);
    EXPECT_EQ(lon, lon0);

    // "ANG" (three characters) against the angles of a satellite at 140.25 east,
    // 42164.365 km from the centre.
    const double east = 140.25 * fixed_grid_test::kDeg;
    // Satellite position in earth radii (42164.365 / 6378.137) at 140.25 east in the equatorial
    // plane, matching the ANG expectations.
    const float sat[3] = {static_cast<float>(42164.365 / 6378.137 * std::cos(east)),
                          static_cast<float>(42164.365 / 6378.137 * std::sin(east)), 0.0f};
    struct Ask {
        float day, hours, lat, lon;
    };
    for (const Ask a : {Ask{24180.0f, 3.0f, 0.0f, 140.25f}, {24180.0f, 3.0f, -30.0f, 150.0f},
                        {24200.0f, 23.5f, 35.0f, 135.0f}, {24200.0f, 23.5f, 10.0f, -170.0f}}) {
        for (const char* code : {"ANG ", "ANGX"}) {
            std::array<float, 3> got{};
            ASSERT_EQ(nv1mtst::nv1optmtst(s, word(code), std::array<float, 4>{a.day, a.hours, a.lat, a.lon}, got), 0);
            const std::int32_t day = static_cast<std::int32_t>(a.day);
            // Time is packed as HHMMSS with minutes rounded: 23.5 hours gives 23 x 10000 + 30 x
            // 100 = 233000; 3.0 gives 30000.
            const std::int32_t time = static_cast<std::int32_t>(a.hours) * 10000 +
                                      static_cast<std::int32_t>(std::fmod(a.hours, 1.0f) * 60.0f + 0.5f) * 100;
            // The option stores the sun's day and time in the state, and the cache check below
            // relies on that.
            EXPECT_EQ(s.sun.day, day);
            EXPECT_EQ(s.sun.time, time);
            float ha = 0, dec = 0, slat = 0, slon = 0;
            ImEarthSun::solarp(day, time, ha, dec, slat, slon);
            float sat_zen = 0, sun_zen = 0, azimuth = 0;
            ImEarthSun::view_angles(sat, day, time, a.lat, a.lon, ha, dec, sat_zen, sun_zen, azimuth);
            EXPECT_NEAR(got[0], sat_zen, 1e-3);
            EXPECT_NEAR(got[1], sun_zen, 1e-3);
            // At the sub-point the satellite zenith angle is about 0 and the azimuth is not
            // compared.
            if (a.lat == 0.0f && a.lon == 140.25f) {
                EXPECT_LT(got[0], 0.05f);
            } else {
                EXPECT_NEAR(got[2], azimuth, 1e-2);
            }
        }
    }
    // The sun of the same day and time is not computed again.
    s.sun.declination += 5.0f;
    std::array<float, 3> again{};
    ASSERT_EQ(nv1mtst::nv1optmtst(s, word("ANG "), std::array<float, 4>{24200.0f, 23.5f, 10.0f, -170.0f}, again), 0);
    float unused = 0, shifted = 0;
    ImEarthSun::view_angles(sat, 24200, 233000, 10.0f, -170.0f, s.sun.hour_angle, s.sun.declination, unused, shifted,
                            unused);
    EXPECT_EQ(again[1], shifted);

    std::array<float, 3> out{};
    // SPOS needs all four characters, unlike HGT and ANG, and codes are compared case for case.
    for (const char* code : {"SPO ", "ZZZZ", "AN  ", "spos"})
        EXPECT_EQ(nv1mtst::nv1optmtst(s, word(code), std::array<float, 4>{24180, 3, 0, 0}, out), -1) << code;
}

TEST_F(MtstNavTest, ThreeSlotsAndNvset)
{
    // Three grids in three slots: the same image point lands on three earth points,
    // each where the test's geometry of its own grid puts it.
    std::vector<std::vector<std::int32_t>> loaded;
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        blocks::FixedGrid g = blocks::mtst_grid();
        // Slot k moves the line offset by 4k and scales columns per degree by 1 + 0.01k, so the
        // three blocks differ.
        g.line_offset += 4.0 * slot;
        g.columns_per_degree *= 1.0 + 0.01 * slot;
        loaded.push_back(blocks::mtst_block(g));
        load(slot, loaded.back());
    }
    float previous = 0;
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        float lat = 0, lon = 0, z = 0;
        ASSERT_EQ(ImSlotDispatch::nvsae(slot, 4000.0f, 6500.0f, 0.0f, lat, lon, z), 0);
        double il = 0, ie = 0;
        // earth_to_pixel takes east longitude, hence -lon. Each slot must map back to 4000, 6500
        // under its own block's view, which shows the slots keep separate state.
        ASSERT_TRUE(fixed_grid_test::earth_to_pixel(mtst_view(loaded[static_cast<std::size_t>(slot - 1)]), lat, -lon,
                                                    il, ie));
        EXPECT_NEAR(il, 4000.0, 0.05);
        EXPECT_NEAR(ie, 6500.0, 0.05);
        // previous starts at 0, so the first slot's latitude must also be nonzero.
        EXPECT_NE(lat, previous);
        previous = lat;
    }

    // nvset on areas the AREA writer made, in either byte order.
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 41 : 42;
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.nav = blocks::mtst_block(blocks::mtst_grid());
        im.order = order;
        write(area, im);
        // nvset loads the area's navigation; nv1sae then answers from it, giving the same centre
        // point as the direct set-up above.
        ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
        float lat = 1, lon = 1, z = 0;
        ASSERT_EQ(ImSlotDispatch::nv1sae(5500.0f, 5500.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_EQ(lon, -140.25f);
    }
    std::vector<std::int32_t> bad = blocks::mtst_block(blocks::mtst_grid());
    // A zero spacing word written into an area makes nvset return -2, whereas nv1inimtst refuses
    // such a block with -1.
    bad[3] = 0;
    area_writer::AreaImage im = area_test::small_area(43, 2, 4, 1, 1);
    im.nav = bad;
    write(43, im);
    EXPECT_EQ(ImSlotDispatch::nvset("AREA", 43), -2);
}

}  // namespace

}  // namespace HESK_TEST_FILE
