// The pixel loop calls the radiative-transfer driver only where it has something to do.
// grid_points_done is held against the driver itself: where it is true, run_rtm returns
// without a change to the results record; where a corner lies outside the grids or a
// grid is missing, it is false and run_rtm stops the run; a corner not done is false.
#include <gtest/gtest.h>

#include "common/HeskStop.hpp"
#include "HeskMod_RTM/HeskRunRTM.hpp"
#include "hesk_test_support.hpp"
#include "VOND/VOND_ProcessImagery.hpp"

namespace HESK_TEST_FILE {

TEST(ChainRadiativeTransfer, CornersDoneExactlyWhereTheDriverHasNothingToDo)
{
    enum class Driver { Returns, Stops, Computes };
    struct Case {
        const char* name;
        int corners[4][2];
        bool with_done, with_tl;
        Driver driver;
    };
    const Case cases[] = {
        {"inside, done", {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, true, true, Driver::Returns},
        {"on the far edges", {{4, 3}, {4, 3}, {4, 3}, {4, 3}}, true, true, Driver::Returns},
        {"one corner not done", {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, true, true, Driver::Computes},
        {"column 0", {{0, 1}, {1, 1}, {1, 2}, {0, 2}}, true, true, Driver::Stops},
        {"column past the grid", {{4, 1}, {5, 1}, {5, 2}, {4, 2}}, true, true, Driver::Stops},
        {"row 0", {{1, 0}, {2, 0}, {2, 1}, {1, 1}}, true, true, Driver::Stops},
        {"row past the grid, last corner", {{1, 2}, {2, 2}, {2, 3}, {1, 4}}, true, true, Driver::Stops},
        {"no done grid", {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, false, true, Driver::Stops},
        {"no tangent-linear grid", {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, true, false, Driver::Stops},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeskGlobals::RtmData rtm;
        rtm.NRTM = 1;
        rtm.IDs(1) = 1;
        rtm.NProfiles = 7;
        if (c.with_done) {
            rtm.Done.allocate(4, 3);
            rtm.Done.fill(1);
            rtm.Done(3, 3) = 0;
        }
        if (c.with_tl) rtm.TL.allocate(2, 3, 4, 3);
        HeskPixel::PixelData p;
        for (int k = 1; k <= 4; ++k) p.Corner(k) = {c.corners[k - 1][0], c.corners[k - 1][1], 0.25f};

        const bool done = HeskRunRTM::grid_points_done(rtm, p);
        EXPECT_EQ(done, c.driver == Driver::Returns);
        if (c.driver == Driver::Computes) continue;  // the driver would run the model at (3, 3)

        HeskRunRTM::RunRTMState bridge;
        HeskGlobals::SatelliteInfo sat;
        HeskGlobals::ImageData image;
        HeskGlobals::AuxData aux;
        hesk_test::StdoutCapture cap;
        if (c.driver == Driver::Stops) {
            EXPECT_THROW(HeskRunRTM::run_rtm(bridge, sat, image, aux, p, rtm), hesk::RunStop);
            continue;
        }
        const hesk::Array<std::int32_t, 2> before = rtm.Done;
        HeskRunRTM::run_rtm(bridge, sat, image, aux, p, rtm);
        EXPECT_EQ(rtm.NProfiles, 7);
        for (int r = 1; r <= 3; ++r)
            for (int x = 1; x <= 4; ++x) EXPECT_EQ(rtm.Done(x, r), before(x, r));
        EXPECT_EQ(bridge.profile.is_allocated, 0);
        EXPECT_TRUE(cap.out.str().empty());
    }
}

}  // namespace HESK_TEST_FILE
