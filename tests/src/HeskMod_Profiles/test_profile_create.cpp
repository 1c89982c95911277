/*
 * Checks that create_profile sizes every level array, absorber array, altitude weight and aerosol
 * profile to the requested counts, also when one profile is created again with other counts, and
 * that a count of 12 absorbers returns 1, leaves the profile unallocated and prints a warning.
 */
#include <gtest/gtest.h>

#include <string>

#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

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
            // Arrays start at index 1, as the other tests' p.P(1) relies on.
            EXPECT_EQ(a->lbound(1), 1);
        }
        for (int k = 1; k <= c.absorbers; ++k) EXPECT_EQ(p.A(k).size(), c.levels);
        // The kernel weights and the eight aerosol profiles take the level count too.
        EXPECT_EQ(p.altitude_weight.size(), c.levels);
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(p.aerosol(k).size(), c.levels);
    }
    EXPECT_EQ(cap.out.str(), "");
}

TEST(CreateProfile, AnAbsorberCountPastTheTenSlotsFails)
{
    hesk_test::StdoutCapture cap;
    NwpProfile p;
    EXPECT_EQ(HeskProfileGenerator::create_profile(4, 12, p), 1);
    EXPECT_EQ(p.is_allocated, 0);
    // Slot 10, filled by the 10-absorber case above, stays unallocated after a refused count.
    EXPECT_FALSE(p.A(10).allocated());
    EXPECT_NE(cap.out.str().find("WARNING : Profile counts out of range"), std::string::npos) << cap.out.str();
}

}  // namespace HESK_TEST_FILE
