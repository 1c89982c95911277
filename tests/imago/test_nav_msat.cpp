// Navigation of "MSAT" and "KALP" areas: image to earth and back over the disk and near
// the limb against the test's own geometry from the scan angles, in both output modes
// (KALP with its scan frame turned too); the centre element 2501 of MSAT and its line
// reference; KALP's default centres; off-earth pixels and points behind the limb; the
// options; set-up and its refusals; nvset on areas made by the AREA writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"
#include "fixed_grid_checks.hpp"
#include "fixed_grid_geometry.hpp"
#include "imago/nv1kalp.hpp"
#include "imago/nv1msat.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using fixed_grid_test::View;
namespace blocks = ScanAngleNavBlocks;

// Kalpana's infrared step: 8 km at the sub-satellite point.
constexpr double kKalpStep = 8.0 / 35785.8;

View scan_view(double height)
{
    View v;
    v.re = 6378.155;
    v.rp = 6356.752;
    v.rs = 6378.155 + height;
    v.coff = 0.0;
    v.off_earth_1 = v.off_earth_2 = fixed_grid_test::kUnwritten;
    return v;
}

// MSAT: east-west steps 1250.5 - element/2, north-south steps L6 - (line/2 + L5 - L4),
// 0.0072 degrees each.
View msat_view(const blocks::Msat& nav)
{
    View v = scan_view(35785.844);
    v.sub_east = -nav.sub_lon_west;
    v.dx = v.dy = 0.0072;
    v.grid_at_zero = 1250.5;
    v.grid_per_image = -0.5;
    v.loff = 1250.5 - (nav.l6 - nav.l5 + nav.l4);
    return v;
}

// KALP: steps centre - image/4 of the block's step; the satellite stands at the scan
// reference east of the block's sub-satellite longitude.
View kalp_view(const blocks::Kalp& nav)
{
    View v = scan_view(nav.orbit_radius - 6378.155);
    v.sub_east = nav.scan_reference - nav.sub_lon_west;
    v.dx = v.dy = nav.step * 180.0 / fixed_grid_test::kPi;
    const double cl = nav.centre_line == 0.0 ? 704.5 : nav.centre_line / 4.0;
    const double ce = nav.centre_line == 0.0 ? 704.5 : nav.centre_element / 4.0;
    v.grid_at_zero = ce;
    v.grid_per_image = -0.25;
    v.loff = ce - cl;
    return v;
}

class ScanNavTest : public area_test::AreaTest {
protected:
    void load(std::int32_t slot, const std::vector<std::int32_t>& block)
    {
        ASSERT_EQ(ImSlotDispatch::nvprep(slot, block), 0);
        const std::array<std::int32_t, 1> ll{word("LL  ")};
        ASSERT_EQ(ImSlotDispatch::nvini(slot, 2, ll), 0);
    }
};

TEST_F(ScanNavTest, DiskAgainstOwnGeometryInBothModes)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> block;
        View view;
        double centre, last, step;
    };
    const blocks::Msat msat{0, 0, 1250, 0.0};
    const blocks::Msat msat_shifted{7, 12, 1240, -63.0};
    const blocks::Kalp kalp{-74.0, 0.0, 42164.0, kKalpStep, 0.0, 0.0};
    const blocks::Kalp kalp_turned{-83.0, 9.0, 42170.0, kKalpStep * 0.98, 2819.0, 2817.0};
    const Case cases[] = {
        {"MSAT", blocks::msat_block(msat), msat_view(msat), 2501.0, 5000.0, 43.0},
        {"MSAT shifted", blocks::msat_block(msat_shifted), msat_view(msat_shifted), 2501.0, 5000.0, 43.0},
        {"KALP", blocks::kalp_block(kalp), kalp_view(kalp), 2818.0, 5636.0, 47.0},
        {"KALP turned", blocks::kalp_block(kalp_turned), kalp_view(kalp_turned), 2818.0, 5636.0, 47.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(1, c.block);
        const fixed_grid_test::Errors err = fixed_grid_test::check_disk(1, c.view, c.centre, 1.0, c.last, c.step);
        EXPECT_GT(err.on_earth, 8000);
        fixed_grid_test::check_disk_xyz(1, c.view, c.centre, 1.0, c.last, 3.0 * c.step);
    }
}

TEST_F(ScanNavTest, CentresAndLineReference)
{
    // MSAT: element 2501 is the east-west centre, element 1 is 1250 steps (9 degrees) to
    // the west, beyond the limb.
    nv1msat::State m;
    ASSERT_EQ(nv1msat::nv1inimsat(m, 1, blocks::msat_block({0, 0, 1250, -3.5})), 0);
    float lat = 1, lon = 1, z = 1;
    ASSERT_EQ(nv1msat::nv1saemsat(m, 2500.0f, 2501.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_FLOAT_EQ(lon, -3.5f);
    EXPECT_EQ(nv1msat::nv1saemsat(m, 2500.0f, 1.0f, 0.0f, lat, lon, z), -1);
    double tlat = 0, teast = 0;
    EXPECT_FALSE(fixed_grid_test::pixel_to_earth(msat_view({0, 0, 1250, -3.5}), 2500.0, 1.0, tlat, teast));
    ASSERT_TRUE(fixed_grid_test::pixel_to_earth(msat_view({0, 0, 1250, -3.5}), 2500.0, 200.0, tlat, teast));
    ASSERT_EQ(nv1msat::nv1saemsat(m, 2500.0f, 200.0f, 0.0f, lat, lon, z), 0);
    EXPECT_NEAR(lon, -teast, 1e-3);

    // Earth to image gives back the line that went in, whatever the line reference.
    for (const std::int32_t l6 : {1250, 1240, 1300}) {
        ASSERT_EQ(nv1msat::nv1inimsat(m, 1, blocks::msat_block({3, 5, l6, 10.0})), 0);
        for (const float line : {1800.0f, 2600.0f, 3100.0f}) {
            ASSERT_EQ(nv1msat::nv1saemsat(m, line, 2200.0f, 0.0f, lat, lon, z), 0);
            float bl = 0, be = 0, d3 = 0;
            ASSERT_EQ(nv1msat::nv1easmsat(m, lat, lon, 0.0f, bl, be, d3), 0);
            EXPECT_NEAR(bl, line, 0.02) << l6;
            EXPECT_NEAR(be, 2200.0f, 0.02) << l6;
        }
    }

    // KALP: word 14 = 0 puts both centres at 704.5 steps whatever word 15 holds; then
    // image 2818 is the centre.
    for (const double element_word : {0.0, 1234.5}) {
        nv1kalp::State k;
        ASSERT_EQ(nv1kalp::nv1inikalp(k, 1, blocks::kalp_block({-74.0, 0.0, 42164.0, kKalpStep, 0.0, element_word})),
                  0);
        ASSERT_EQ(nv1kalp::nv1saekalp(k, 2818.0f, 2818.0f, 0.0f, lat, lon, z), 0);
        EXPECT_EQ(lat, 0.0f);
        EXPECT_FLOAT_EQ(lon, -74.0f);
        std::array<float, 2> spos{-1, -1};
        EXPECT_EQ(nv1kalp::nv1optkalp(k, word("SPOS"), {}, spos), 0);
        EXPECT_EQ(spos[0], 0.0f);
        EXPECT_FLOAT_EQ(spos[1], -74.0f);
    }
    // Centres from the block: line 2000.5 and element 3000 are steps 500.125 and 750.
    nv1kalp::State k;
    ASSERT_EQ(nv1kalp::nv1inikalp(k, 1, blocks::kalp_block({-74.0, 0.0, 42164.0, kKalpStep, 2000.5, 3000.0})), 0);
    ASSERT_EQ(nv1kalp::nv1saekalp(k, 2000.5f, 3000.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    EXPECT_FLOAT_EQ(lon, -74.0f);
}

TEST_F(ScanNavTest, OffTheEarthAndBehindTheLimb)
{
    struct Type {
        const char* what;
        std::vector<std::int32_t> block;
        View view;
        float centre, last;
        double one_pixel;  // image pixels a grid step
    };
    const blocks::Msat msat{0, 0, 1250, -20.0};
    const blocks::Kalp kalp{-74.0, 0.0, 42164.0, kKalpStep, 0.0, 0.0};
    for (const Type& t : {Type{"MSAT", blocks::msat_block(msat), msat_view(msat), 2500.0f, 5000.0f, 2.0},
                          Type{"KALP", blocks::kalp_block(kalp), kalp_view(kalp), 2818.0f, 5636.0f, 4.0}}) {
        SCOPED_TRACE(t.what);
        load(2, t.block);
        fixed_grid_test::check_off_earth(2, t.view, {{1, 1}, {1, t.last}, {t.last, t.last}, {1, t.centre}});
        fixed_grid_test::check_horizon(2, static_cast<float>(-t.view.sub_east));
        // Half a step to two steps inside the limb, eas sees the point again (a test
        // against the satellite's height instead of its orbit radius refused it).
        for (int ray = 0; ray < 16; ++ray)
            for (const double steps : {0.5, 1.0, 2.0}) {
                double line = 0, elem = 0;
                fixed_grid_test::inside_limb(t.view, t.centre, t.centre + 1.0, ray * fixed_grid_test::kPi / 8.0,
                                             steps * t.one_pixel, line, elem);
                float lat = 0, lon = 0, z = 0, bl = 0, be = 0, d3 = 0;
                ASSERT_EQ(ImSlotDispatch::nvsae(2, float(line), float(elem), 0.0f, lat, lon, z), 0);
                ASSERT_EQ(ImSlotDispatch::nveas(2, lat, lon, 0.0f, bl, be, d3), 0) << ray << " " << steps;
                EXPECT_NEAR(bl, line, 0.2);
                EXPECT_NEAR(be, elem, 0.2);
            }
    }
}

TEST_F(ScanNavTest, OptionsSetUpAndRefusals)
{
    // Refused: a foreign or short block; KALP with a scan step not positive or an orbit
    // not beyond the equatorial radius. The loaded block stays.
    nv1msat::State m;
    ASSERT_EQ(nv1msat::nv1inimsat(m, 1, blocks::msat_block({0, 0, 1250, 10.0})), 0);
    std::vector<std::int32_t> foreign = blocks::msat_block({0, 0, 1250, 20.0});
    foreign[0] = word("KALP");
    EXPECT_EQ(nv1msat::nv1inimsat(m, 1, foreign), -1);
    EXPECT_EQ(nv1msat::nv1inimsat(m, 1, std::span<const std::int32_t>(blocks::msat_block({})).first(6)), -1);
    EXPECT_FLOAT_EQ(m.sub_lon, 10.0f);

    nv1kalp::State k;
    float lat = 7, lon = 7, z = 7;
    EXPECT_EQ(nv1kalp::nv1saekalp(k, 2818.0f, 2818.0f, 0.0f, lat, lon, z), -1);  // nothing loaded
    EXPECT_EQ(lat, 7.0f);
    const blocks::Kalp good{-74.0, 0.0, 42164.0, kKalpStep, 0.0, 0.0};
    ASSERT_EQ(nv1kalp::nv1inikalp(k, 1, blocks::kalp_block(good)), 0);
    for (const auto& [radius, step] : {std::array<double, 2>{42164.0, 0.0}, {42164.0, -kKalpStep}, {6378.155, kKalpStep},
                                       {6378.1549, kKalpStep}, {6000.0, kKalpStep}, {0.0, kKalpStep}}) {
        blocks::Kalp bad = good;
        bad.sub_lon_west = 10.0;
        bad.orbit_radius = radius;
        bad.step = step;
        EXPECT_EQ(nv1kalp::nv1inikalp(k, 1, blocks::kalp_block(bad)), -1) << radius << " " << step;
    }
    EXPECT_EQ(nv1kalp::nv1inikalp(k, 1, std::span<const std::int32_t>(blocks::kalp_block(good)).first(14)), -1);
    ASSERT_EQ(nv1kalp::nv1saekalp(k, 2818.0f, 2818.0f, 0.0f, lat, lon, z), 0);
    EXPECT_FLOAT_EQ(lon, -74.0f);

    // "XYLL" ends in latitude/longitude; other codes leave the mode; "HGT " raises the
    // surface until the next load; no angles.
    EXPECT_EQ(nv1kalp::nv1inikalp(k, 2, std::vector<std::int32_t>{word("XYLL")}), 0);
    EXPECT_EQ(k.mode, 2);
    EXPECT_EQ(nv1kalp::nv1inikalp(k, 2, std::vector<std::int32_t>{word("XYZ ")}), 0);
    EXPECT_EQ(nv1kalp::nv1inikalp(k, 5, std::vector<std::int32_t>{word("LL  ")}), 0);
    EXPECT_EQ(k.mode, 1);
    ASSERT_EQ(nv1kalp::nv1inikalp(k, 1, blocks::kalp_block(good)), 0);
    EXPECT_EQ(k.mode, 1);
    EXPECT_EQ(nv1kalp::nv1inikalp(k, 2, std::vector<std::int32_t>{word("LL  ")}), 0);

    const float line = 2818.0f, elem = 1000.0f;
    for (const bool kalp : {false, true}) {
        float lat0 = 0, lon0 = 0;
        const auto sae = [&](float& a, float& b) {
            return kalp ? nv1kalp::nv1saekalp(k, line, elem, 0.0f, a, b, z)
                        : nv1msat::nv1saemsat(m, 2500.0f, elem / 2.0f, 0.0f, a, b, z);
        };
        const auto opt = [&](const char* code, std::span<const float> in, std::span<float> out) {
            return kalp ? nv1kalp::nv1optkalp(k, word(code), in, out) : nv1msat::nv1optmsat(m, word(code), in, out);
        };
        ASSERT_EQ(sae(lat0, lon0), 0);
        ASSERT_EQ(opt("HGT ", std::array<float, 1>{25.0f}, {}), 0);
        ASSERT_EQ(sae(lat, lon), 0);
        View raised = kalp ? kalp_view(good) : msat_view({0, 0, 1250, 10.0});
        raised.rs += 25.0;
        raised.re += 25.0;
        raised.rp = raised.re / 1.003367;
        double il = 0, ie = 0;
        ASSERT_TRUE(fixed_grid_test::earth_to_pixel(raised, lat, -lon, il, ie));
        EXPECT_NEAR(ie, kalp ? elem : elem / 2.0f, 0.05);
        EXPECT_GT(std::fabs(lon - lon0), 0.01f);
        std::array<float, 3> out{};
        for (const char* code : {"ANG ", "HGT2", "ZZZZ", "SPO "})
            EXPECT_EQ(opt(code, std::array<float, 4>{24180, 3, 0, 0}, out), 1) << code;
    }
    ASSERT_EQ(nv1kalp::nv1inikalp(k, 1, blocks::kalp_block(good)), 0);
    EXPECT_EQ(k.re, 6378.155f);

    // Areas made by the AREA writer, in either byte order.
    for (const auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        const std::int32_t area = order == area_writer::ByteOrder::Native ? 71 : 72;
        for (const bool kalp : {false, true}) {
            area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
            im.nav = kalp ? blocks::kalp_block(good) : blocks::msat_block({0, 0, 1250, 10.0});
            im.order = order;
            write(area, im);
            ASSERT_EQ(ImSlotDispatch::nvset("AREA", area), 0);
            const float c = kalp ? 2818.0f : 2500.0f;
            ASSERT_EQ(ImSlotDispatch::nv1sae(c, kalp ? c : 2501.0f, 0.0f, lat, lon, z), 0);
            EXPECT_EQ(lat, 0.0f);
            EXPECT_FLOAT_EQ(lon, kalp ? -74.0f : 10.0f);
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
