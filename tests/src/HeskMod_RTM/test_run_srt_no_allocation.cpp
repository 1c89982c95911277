// After the first grid point, a grid point of the same sizes allocates nothing in the
// bridge's own steps: every allocation of the call is one the library's K-matrix model
// makes itself. A pixel whose corners are all done allocates nothing at all.
#include <gtest/gtest.h>

#include <span>

#include "hesk_allocation_counter.hpp"
#include "run_rtm_fixture.hpp"
#include "run_srt_fixture.hpp"
#include "srt/SRT_Geometry_Define.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"

namespace HESK_TEST_FILE {

using namespace bridge_test;

TEST_F(BridgeTest, LaterGridPointsAllocateOnlyInTheLibrary)
{
    msg_sensor({0.02, 1.0e-3, 1.0e-3});
    use_channels({4, 6, 7});
    column(26, 0.1, 1000.0, 260.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    add_state(7, 1);
    add_state(10, 1);
    add_state(3, 26);
    add_state(4, 26);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(state.stored_n_levels_orig, 76);

    model.Profile(1).surface_temp = 291.0f;  // another grid point of the same sizes
    const long before = hesk_test::allocations.load();
    ASSERT_EQ(run(), 0);
    const long bridge_call = hesk_test::allocations.load() - before;

    // The library's own call on the same records.
    SRT_Surface_Define::SRT_Surface sfc;
    sfc.Water_Coverage = 1.0;
    sfc.Water_Temperature = 291.0;
    SRT_Geometry_Define::SRT_Geometry geo;
    const long lib_before = hesk_test::allocations.load();
    const std::int32_t st = SRT_K_Matrix_Module::srt_k_matrix(
        state.coeffs, std::span<const SRT_Atmosphere_Define::SRT_Atmosphere>(state.atmosphere.data(), 1),
        std::span<const SRT_Surface_Define::SRT_Surface>(&sfc, 1), state.rtsolution_k,
        std::span<const SRT_Geometry_Define::SRT_Geometry>(&geo, 1), HeskRunSRT::channelinfo(state),
        state.atmosphere_k, state.surface_k, state.rtsolution,
        std::span<const SRT_Options_Define::SRT_Options>(state.srt_options.data(), 1));
    const long library_call = hesk_test::allocations.load() - lib_before;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(bridge_call, library_call);
}

// A pixel whose four grid corners are done, with an infrared and the visible model,
// allocates nothing.
using run_rtm_test::RunRtmTest;

TEST_F(RunRtmTest, PixelOnDoneCornersAllocatesNothing)
{
    job({1, 5});
    run_pixel();
    ASSERT_EQ(rtm.NProfiles, 4);
    px.SolZA = 50.0f;
    const long before = hesk_test::allocations.load();
    run_pixel();
    EXPECT_EQ(hesk_test::allocations.load() - before, 0);
    EXPECT_EQ(rtm.NProfiles, 4);
}

}  // namespace HESK_TEST_FILE
