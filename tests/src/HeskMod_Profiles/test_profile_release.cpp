/*
 * destroy_profile releases the level arrays z, P, T and each absorber array, clears is_allocated
 * and returns 0 without writing anything. It keeps the level and absorber counts and leaves the
 * aerosol and altitude_weight arrays allocated.
 */
#include <gtest/gtest.h>


#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using HeskGlobals::NwpProfile;

TEST(DestroyProfile, ReleasesLevelAndAbsorberArraysOnly)
{
    // The profile is built by hand, so only the arrays named here exist.
    NwpProfile p;
    p.n_levels = 4;
    p.n_absorbers = 2;
    p.z.allocate(4);
    p.P.allocate(4);
    p.T.allocate(4);
    p.A(1).allocate(4);
    p.A(2).allocate(4);
    p.aerosol(1).allocate(4);
    p.altitude_weight.allocate(4);
    p.is_allocated = 1;

    hesk_test::StdoutCapture cap;
    EXPECT_EQ(HeskProfileGenerator::destroy_profile(p), 0);
    EXPECT_EQ(cap.out.str(), "");   // nothing failed, nothing written
    EXPECT_FALSE(p.z.allocated());
    EXPECT_FALSE(p.P.allocated());
    EXPECT_FALSE(p.T.allocated());
    EXPECT_FALSE(p.A(1).allocated());
    EXPECT_FALSE(p.A(2).allocated());
    EXPECT_EQ(p.is_allocated, 0);
    EXPECT_EQ(p.n_levels, 4);
    EXPECT_EQ(p.n_absorbers, 2);
    EXPECT_TRUE(p.aerosol(1).allocated());
    EXPECT_TRUE(p.altitude_weight.allocated());
}

TEST(DestroyProfile, NeverCreatedProfileGivesZero)
{
    NwpProfile p;
    // destroy_profile returns 0 on a profile with nothing allocated, without walking absorber
    // slots past ten.
    p.n_absorbers = 11;   // a count past the ten slots is not followed
    EXPECT_EQ(HeskProfileGenerator::destroy_profile(p), 0);
    EXPECT_EQ(p.is_allocated, 0);
}

}  // namespace HESK_TEST_FILE
