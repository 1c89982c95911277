#include <gtest/gtest.h>

#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "hesk_test_support.hpp"

using HeskGlobals::NwpProfile;

TEST(CreateProfile, SizesLevelAndAbsorberArraysAndResizesALiveProfile)
{
    struct Case {
        int levels, absorbers;
    };
    NwpProfile p;
    hesk_test::StdoutCapture cap;
    // The same profile created again: every array takes the new size.
    for (const Case c : {Case{18, 2}, Case{5, 0}, Case{7, 10}}) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, " << c.absorbers << " absorbers");
        EXPECT_EQ(HeskProfileGenerator::create_profile(c.levels, c.absorbers, p), 0);
        EXPECT_EQ(p.is_allocated, 1);
        EXPECT_EQ(p.n_levels, c.levels);
        EXPECT_EQ(p.n_absorbers, c.absorbers);
        for (const auto* a : {&p.z, &p.P, &p.T}) {
            ASSERT_TRUE(a->allocated());
            EXPECT_EQ(a->size(), c.levels);
            EXPECT_EQ(a->lbound(1), 1);
        }
        for (int k = 1; k <= c.absorbers; ++k) EXPECT_EQ(p.A(k).size(), c.levels);
        EXPECT_FALSE(p.aerosol(1).allocated());
        EXPECT_FALSE(p.altitude_weight.allocated());
    }
    EXPECT_EQ(cap.out.str(), "");
}

TEST(CreateProfile, AnAbsorberCountPastTheTenSlotsFails)
{
    hesk_test::StdoutCapture cap;
    NwpProfile p;
    EXPECT_EQ(HeskProfileGenerator::create_profile(4, 12, p), 1);
    EXPECT_EQ(p.is_allocated, 0);
    EXPECT_EQ(p.n_absorbers, 12);
    EXPECT_EQ(p.A(10).size(), 4);
    EXPECT_EQ(cap.out.str(), "   WARNING : Problem allocating space for profile A( 11 ) values for absorber  1\n");
}
