// The per-pixel driver on a forecast model held in memory.
#include <gtest/gtest.h>

#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "common/HeskStop.hpp"
#include "run_rtm_fixture.hpp"

namespace HESK_TEST_FILE {

using namespace run_rtm_test;

namespace {

TEST_F(RunRtmTest, InfraredModelFillsTheNewCornersOnce)
{
    job({1});
    run_pixel();
    EXPECT_EQ(rtm.NProfiles, 4);
    const auto& slot = rtm.Slot(1);
    EXPECT_EQ(slot.NLevels, kLevels);  // the working profile's level count
    for (int k = 1; k <= 4; ++k) {
        const int c = px.Corner(k).x, r = px.Corner(k).y;
        EXPECT_EQ(rtm.Done(c, r), 1);
        const auto& col = slot.Profile(k);
        EXPECT_EQ(col.grid_x, c);
        EXPECT_EQ(col.grid_y, r);
        EXPECT_EQ(col.sat_zenith, 33.0f);  // no zenith grid: from the nearest image pixel

        // The same column through the radiative-transfer run on its own.
        HeskRunSRT::RunSRTState fresh;
        HeskGlobals::RtmSlot ref = slot;
        ASSERT_EQ(HeskRunSRT::run_srt(fresh, sat, ref, k, aux.Cov, 1, 1, 2010, 7, 4), 0);
        for (int i = 1; i <= 2; ++i) {
            const int m = i == 1 ? 8 : 9;
            EXPECT_FLOAT_EQ(rtm.BT(m)(c, r), ref.BT(i) - rtm.RTM_Bias(m)) << k << " " << i;
            EXPECT_FLOAT_EQ(rtm.OpticalDepth(m)(c, r), ref.OpticalDepth(i));
            EXPECT_EQ(rtm.Emissivity(m)(c, r), 0.98f);  // no table loaded: 0.98 on any surface
            EXPECT_EQ(rtm.dBT_dEmis(m)(c, r), 0.0f);
            for (int s = 1; s <= 2; ++s) EXPECT_FLOAT_EQ(rtm.TL(s, i, c, r), ref.TL(s, i)) << k << " " << i << " " << s;
        }
    }
    EXPECT_GT(rtm.BT(8)(1, 1), 250.0f);
    EXPECT_EQ(rtm.Done(3, 1), 0);

    // A neighbouring pixel with the same corners computes nothing.
    rtm.BT(8)(2, 2) = -1.0f;
    pixel_at({{2, 2}, {1, 2}, {1, 1}, {2, 1}});
    run_pixel();
    EXPECT_EQ(rtm.NProfiles, 4);
    EXPECT_EQ(rtm.BT(8)(2, 2), -1.0f);

    // A pixel on the grid's last column: corners 2 and 3 coincide with 1 and 4.
    pixel_at({{3, 1}, {3, 1}, {3, 2}, {3, 2}});
    run_pixel();
    EXPECT_EQ(rtm.NProfiles, 6);
    EXPECT_EQ(rtm.Done(3, 2), 1);
}

// Pixels whose corners are all done pass over the infrared models at once: a corner not
// done, or outside the grid, among done ones is still found in each of the four places.
TEST_F(RunRtmTest, ACornerNotDoneOrOutsideIsFoundInEveryPlace)
{
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        rtm = {};
        job({1});
        std::vector<std::array<int, 2>> corners = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
        pixel_at(corners);
        run_pixel();  // the four corners done
        corners[static_cast<std::size_t>(k - 1)] = {3, 2};
        pixel_at(corners);
        run_pixel();
        EXPECT_EQ(rtm.NProfiles, 5);
        EXPECT_EQ(rtm.Done(3, 2), 1);
        EXPECT_EQ(rtm.Slot(1).Profile(k).grid_x, 3);  // the corner's own column went through the model

        // Beyond the last row, and before the first column.
        for (const std::array<int, 2>& outside : {std::array<int, 2>{1, 3}, std::array<int, 2>{0, 2}}) {
            corners[static_cast<std::size_t>(k - 1)] = outside;
            pixel_at(corners);
            EXPECT_THROW(run_pixel(), hesk::RunStop);
            EXPECT_NE(log().find("Grid corner (" + std::to_string(outside[0]) + ", " + std::to_string(outside[1]) +
                                 ") outside the forecast grid"),
                      std::string::npos);
            clear_log();
        }
    }
}

TEST_F(RunRtmTest, EmissivitySwitchAndSurfaceTypes)
{
    // Tables held in memory: sea 0.95 and land 0.9 at map index 8.
    auto& sse = bridge.sse;
    sse.NChan = 1;
    sse.NZen = sse.NWind = sse.NTemp = 2;
    sse.NFourth = 1;
    sse.Zenith(2) = 90.0f;
    sse.Wind(2) = 50.0f;
    sse.Temp(1) = 200.0f;
    sse.Temp(2) = 400.0f;
    sse.Fourth(1) = 350.0f;
    sse.Chan_Map(1) = 8;
    sse.Chan_Of_Map(8) = 1;
    sse.Emissivity.allocate(1, 2, 2, 2, 1);
    sse.Emissivity.fill(0.95f);
    auto& lse = bridge.lse;
    lse.NChan = lse.NClass = lse.NZen = 1;
    lse.Chan_Map(1) = 8;
    lse.Chan_Of_Map(8) = 1;
    lse.Zenith.allocate(1);
    lse.Emissivity.allocate(1, 1, 1);
    lse.Emissivity.fill(0.9f);
    lse.Loaded = 1;
    aux.Model.Land_Class.allocate(kCols, kRows);
    aux.Model.Land_Class.fill(1);
    aux.Model.SatZA.allocate(kCols, kRows);
    aux.Model.SatZA.fill(12.0f);

    job({1});
    pixel_at({{1, 1}, {2, 1}, {3, 1}, {3, 2}});  // sea, land, other, sea
    run_pixel();
    EXPECT_EQ(rtm.Slot(1).Profile(1).sat_zenith, 12.0f);  // the model's own zenith grid
    EXPECT_FLOAT_EQ(rtm.Emissivity(8)(1, 1), 0.95f);
    EXPECT_EQ(rtm.Emissivity(8)(2, 1), 0.9f);
    EXPECT_EQ(rtm.Emissivity(8)(3, 1), 0.98f);  // surface type 2: neither table
    EXPECT_FLOAT_EQ(rtm.Emissivity(8)(3, 2), 0.95f);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(rtm.Emissivity(9)(c, 1), 0.98f);

    // A model whose emissivity switch is not 1 stores 0.
    rtm = {};
    job({1}, 0);
    run_pixel();
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(rtm.Emissivity(8)(px.Corner(k).x, px.Corner(k).y), 0.0f);
        EXPECT_EQ(rtm.Emissivity(9)(px.Corner(k).x, px.Corner(k).y), 0.0f);
    }
}

TEST_F(RunRtmTest, VisibleModelAloneWritesEveryPixel)
{
    job({5});
    run_pixel();
    EXPECT_EQ(rtm.NProfiles, 4);
    EXPECT_EQ(bridge.srt.srt_init_stored, 0);  // no infrared run
    EXPECT_EQ(bridge.profile.grid_x, 1);       // the last corner extracted: (1, 2)
    EXPECT_EQ(bridge.profile.grid_y, 2);
    const auto& vis = rtm.Slot(5);
    auto check = [&] {
        for (int k = 1; k <= 4; ++k) {
            const int c = px.Corner(k).x, r = px.Corner(k).y;
            EXPECT_EQ(rtm.Done(c, r), 1);
            EXPECT_EQ(rtm.BT(3)(c, r), vis.BT(1));  // no bias
            EXPECT_EQ(rtm.BT(4)(c, r), vis.BT(2));
            EXPECT_EQ(rtm.TL(2, 3, c, r), vis.TL(2, 1));  // the water-vapour row
            EXPECT_EQ(rtm.OpticalDepth(3)(c, r), 0.0f);
        }
    };
    check();
    EXPECT_GT(vis.BT(1), 0.0f);
    EXPECT_NE(vis.TL(2, 1), 0.0f);
    const float first = vis.BT(1);

    // The next pixel, on the same corners under another sun: rewritten, not recounted.
    px.SolZA = 60.0f;
    run_pixel();
    EXPECT_EQ(rtm.NProfiles, 4);
    EXPECT_NE(vis.BT(1), first);
    check();
}

TEST_F(RunRtmTest, ModelsWithoutARunAndStops)
{
    job({2, 3});
    run_pixel();
    EXPECT_EQ(rtm.NProfiles, 4);  // flagged and counted, nothing computed
    EXPECT_EQ(rtm.BT(8)(1, 1), 0.0f);

    pixel_at({{4, 1}, {1, 1}, {1, 1}, {1, 1}});
    EXPECT_THROW(run_pixel(), hesk::RunStop);
    EXPECT_NE(log().find("Grid corner (4, 1) outside the forecast grid"), std::string::npos);

    rtm = {};
    pixel_at({{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    EXPECT_THROW(run_pixel(), hesk::RunStop);
    EXPECT_NE(log().find("RTM arrays not allocated"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
