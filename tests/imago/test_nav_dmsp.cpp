// Navigation of "DMSP" areas through the slots: handles bound per slot, image to earth
// on detector 1 and back, the output codes of IFUNC 2 with their debug lines, the
// options, "POEB" blocks through the module's set-up called directly, and an area made
// by the AREA writer through nvset.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/DmspNavBlocks.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "imago/nv1dmsp.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using DmspNavBlocks::dmsp_block;
using DmspNavBlocks::dmsp_scene;
using namespace ImSlotDispatch;

class DmspNav : public area_test::AreaTest {
protected:
    static std::int32_t handle_of(std::int32_t slot) { return navigation_state<nv1dmsp::State>(slot)->handle; }
};

TEST_F(DmspNav, HandlesBySlot)
{
    const auto block = dmsp_block(dmsp_scene("MT2 "));
    ASSERT_EQ(nvprep(1, block), 0);
    ASSERT_EQ(nvprep(2, block), 0);
    EXPECT_EQ(handle_of(1), 1);
    EXPECT_EQ(handle_of(2), 2);
    // Slot 1 set up again, with another sensor, keeps its handle; slot 3 takes the next.
    ASSERT_EQ(nvprep(1, dmsp_block(dmsp_scene("MT  "))), 0);
    EXPECT_EQ(handle_of(1), 1);
    ASSERT_EQ(nvprep(3, block), 0);
    EXPECT_EQ(handle_of(3), 3);
    // The slots share the handles' records and each reads its own.
    EXPECT_EQ(navigation_shared_state<ImPlanetNav::PlanetNav>(1), navigation_shared_state<ImPlanetNav::PlanetNav>(2));
    EXPECT_EQ(ImScanGeom::scan_record(navigation_shared_state<ImPlanetNav::PlanetNav>(1)->scan, 1).scan_type,
              ImScanGeom::kMt);
    EXPECT_EQ(ImScanGeom::scan_record(navigation_shared_state<ImPlanetNav::PlanetNav>(1)->scan, 2).scan_type,
              ImScanGeom::kMt2);
    float lat1 = 0, lon1 = 0, z = 0, lat2 = 0, lon2 = 0;
    ASSERT_EQ(nv1sae(10.0f, 4.0f, 0.0f, lat1, lon1, z), 0);
    ASSERT_EQ(nv2sae(10.0f, 4.0f, 0.0f, lat2, lon2, z), 0);
    EXPECT_GT(std::fabs(lat1 - lat2) + std::fabs(lon1 - lon2), 0.01f);  // another scan
}

TEST_F(DmspNav, ImageToEarthOnDetectorOneAndBack)
{
    ASSERT_EQ(nvprep(1, dmsp_block(dmsp_scene("OLS "))), 0);
    ASSERT_EQ(nv1ini(2, std::vector<std::int32_t>{word("LL  ")}), 0);
    for (const float line : {1.0f, 500.5f, 1000.0f})
        for (const float elem : {1.0f, 3661.0f, 7322.0f}) {
            float lat = 0, lon = 0, z = 0, lat_d = 0, lon_d = 0;
            ASSERT_EQ(nv1sae(line, elem, 0.0f, lat, lon, z), 0);
            // The third argument is ignored: detector 1 always.
            ASSERT_EQ(nv1sae(line, elem, 7.0f, lat_d, lon_d, z), 0);
            EXPECT_EQ(lat_d, lat);
            EXPECT_EQ(lon_d, lon);
            float l = 0, e = 0, d = 0;
            ASSERT_EQ(nv1eas(lat, lon, 0.0f, l, e, d), 0);
            EXPECT_NEAR(l, line, 0.05);
            EXPECT_NEAR(e, elem, 0.01);
            EXPECT_EQ(d, 1.0f);
        }
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1sae(1000.5f, 1.0f, 0.0f, lat, lon, z), -1);
    EXPECT_NE(debug().find("imgpnfwd() return code=-1"), std::string::npos);
    // A point the scan never sees.
    float l = 0, e = 0, d = 0;
    EXPECT_EQ(nv1eas(-60.0f, 100.0f, 0.0f, l, e, d), -4);
    EXPECT_NE(debug().find("imgpninv() return code=-4"), std::string::npos);
    // A latitude beyond the poles names no place: mirrored across the pole (95 N for
    // 85 N, half a turn round) it was taken for the point it mirrors and found.
    ASSERT_EQ(nv1sae(500.5f, 3661.0f, 0.0f, lat, lon, z), 0);
    const float beyond = lat >= 0.0f ? 180.0f - lat : -180.0f - lat;
    EXPECT_EQ(nv1eas(beyond, lon + 180.0f, 0.0f, l, e, d), -4);
    EXPECT_NE(debug().find("imgpninv() return code=-4"), std::string::npos);
    EXPECT_EQ(nv1eas(std::nanf(""), lon, 0.0f, l, e, d), -4);
}

TEST_F(DmspNav, SetUpCodesAndOptions)
{
    ASSERT_EQ(nvprep(1, dmsp_block(dmsp_scene("MI  "))), 0);
    struct Case {
        std::int32_t ifunc;
        const char* code;
        std::int32_t rc;
    };
    for (const Case& c : {Case{2, "LL  ", 0}, Case{2, "XYZ ", 0}, Case{2, "LLxx", -5}, Case{3, "LL  ", -10},
                          Case{1, "TIRO", -4}}) {
        debug();
        EXPECT_EQ(nv1ini(c.ifunc, std::vector<std::int32_t>{word(c.code)}), c.rc) << c.ifunc << c.code;
        const std::string lines = debug();
        if (c.rc < 0)
            EXPECT_NE(lines.find("imgpnini() return code=" + std::to_string(c.rc)), std::string::npos) << lines;
        else
            EXPECT_EQ(lines.find("return code="), std::string::npos) << lines;
    }
    // The failed set-up left slot 1 without navigation.
    float lat = 0, lon = 0, z = 0;
    EXPECT_EQ(nv1sae(10.0f, 10.0f, 0.0f, lat, lon, z), -1);
    std::array<float, 6> out{};
    EXPECT_EQ(nv1opt(word("ORBT"), {}, out), -1);

    // Blocks that cannot be navigated (a perigee inside the earth, an image day 0 or
    // past the year's end) fail the set-up as an eccentricity of 1 does: before, they
    // loaded and navigated to places under the ground or of another day.
    for (const auto& change : std::vector<void (*)(DmspNavBlocks::Dmsp&)>{
             [](DmspNavBlocks::Dmsp& d) { d.mean_motion = 17.1; }, [](DmspNavBlocks::Dmsp& d) { d.image_day = 5000; },
             [](DmspNavBlocks::Dmsp& d) { d.image_day = 5400; }, [](DmspNavBlocks::Dmsp& d) { d.eccentricity = 1.0; }}) {
        DmspNavBlocks::Dmsp d = dmsp_scene("MI  ");
        change(d);
        debug();
        EXPECT_EQ(nv1ini(1, dmsp_block(d)), -4);
        EXPECT_NE(debug().find("imgpnini() return code=-4"), std::string::npos);
        EXPECT_EQ(nv1sae(10.0f, 10.0f, 0.0f, lat, lon, z), -1);
    }

    ASSERT_EQ(nvprep(1, dmsp_block(dmsp_scene("MI  "))), 0);
    EXPECT_EQ(nv1opt(word("ORBT"), {}, out), 0);
    EXPECT_NEAR(out[0], 86400.0 / 14.2, 0.5);
    EXPECT_EQ(nv1opt(word("SPOS"), std::vector<float>{5074.0f, 10.1f}, out), 0);
    EXPECT_GT(out[2], 7000.0f);
    EXPECT_EQ(nv1opt(word("ANG "), std::vector<float>{5074.0f, 10.1f, 0.0f, 0.0f}, out), -2);
    EXPECT_EQ(nv1opt(word("HGT "), {}, out), -2);
}

// "POEB" is no type of the table: its blocks reach the module's set-up directly.
TEST_F(DmspNav, PolarOrbiterBlocksThroughTheModule)
{
    const auto poeb = DmspNavBlocks::poeb_block(DmspNavBlocks::poeb_scene(56));
    EXPECT_EQ(nvprep(1, poeb), -2);
    nv1dmsp::State state;
    ImPlanetNav::PlanetNav nav;
    ASSERT_EQ(nv1dmsp::nv1inidmsp(state, nav, 1, poeb), 0);
    EXPECT_GE(state.handle, 1);
    float lat = 0, lon = 0, z = 0, l = 0, e = 0, d = 0;
    ASSERT_EQ(nv1dmsp::nv1saedmsp(state, nav, 31.0f, 56.0f, 0.0f, lat, lon, z), 0);
    ASSERT_EQ(nv1dmsp::nv1easdmsp(state, nav, lat, lon, z, l, e, d), 0);
    EXPECT_NEAR(l, 31.0f, 0.01);
    EXPECT_NEAR(e, 56.0f, 0.01);
}

TEST_F(DmspNav, AreaThroughNvset)
{
    const std::int32_t area = 74;
    area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
    im.nav = dmsp_block(dmsp_scene("MT2 "));
    write(area, im);
    ASSERT_EQ(nvset("AREA", area), 0);
    float lat = 0, lon = 0, z = 0, want_lat = 0, want_lon = 0;
    ASSERT_EQ(nv1sae(30.0f, 14.5f, 0.0f, lat, lon, z), 0);
    nv1dmsp::State state;
    ImPlanetNav::PlanetNav nav;
    ASSERT_EQ(nv1dmsp::nv1inidmsp(state, nav, 1, dmsp_block(dmsp_scene("MT2 "))), 0);
    ASSERT_EQ(nv1dmsp::nv1saedmsp(state, nav, 30.0f, 14.5f, 0.0f, want_lat, want_lon, z), 0);
    EXPECT_EQ(lat, want_lat);
    EXPECT_EQ(lon, want_lon);
}

}  // namespace

}  // namespace HESK_TEST_FILE
