// The results record on the forecast grid: what allocate_rtm makes and clears, and
// that release_rtm frees it all.
#include <gtest/gtest.h>

#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "HeskMod_RTM/HeskRTM.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskGlobals;

namespace {

using RtmRecord = hesk_test::LogTest;

// A 5 x 3 grid, two job channels at map indices 8 and 9, models 1 and 5.
RtmData record()
{
    RtmData rtm;
    rtm.NCols = 5;
    rtm.NRows = 3;
    rtm.NChan = 2;
    // allocate_rtm makes per-channel grids only at the map indices in ChanMap. IDs names the model
    // slots that get tangent-linear arrays.
    rtm.ChanMap(1) = 8;
    rtm.ChanMap(2) = 9;
    rtm.NRTM = 2;
    rtm.IDs(1) = 1;
    rtm.IDs(2) = 5;
    return rtm;
}

// Walks every element, with the first index over size(1) and the second over size(2), and returns
// false at the first nonzero value.
bool all_zero(const hesk::Array<float, 2>& a)
{
    for (int r = 1; r <= a.size(2); ++r)
        for (int c = 1; c <= a.size(1); ++c)
            if (a(c, r) != 0.0f) return false;
    return true;
}

TEST_F(RtmRecord, MakesEveryGridOfTheJobsChannels)
{
    RtmData rtm = record();
    ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 4), 0);
    // Each of the job's map indices gets four NCols x NRows grids, all zeroed.
    for (int m : {8, 9})
        for (auto* g : {&rtm.BT(m), &rtm.Emissivity(m), &rtm.dBT_dEmis(m), &rtm.OpticalDepth(m)}) {
            ASSERT_TRUE(g->allocated());
            EXPECT_EQ(g->size(1), 5);
            EXPECT_EQ(g->size(2), 3);
            EXPECT_TRUE(all_zero(*g));
        }
    // Map index 3 is not in ChanMap, so its grid is never made.
    EXPECT_FALSE(rtm.BT(3).allocated());
    EXPECT_EQ(rtm.Done.size(1), 5);
    EXPECT_EQ(rtm.Done.size(2), 3);
    // Done is NCols x NRows. TL is (states, NChan, NCols, NRows), here 4 x 2 x 5 x 3.
    EXPECT_EQ(rtm.TL.size(1), 4);
    EXPECT_EQ(rtm.TL.size(2), 2);
    EXPECT_EQ(rtm.TL.size(3), 5);
    EXPECT_EQ(rtm.TL.size(4), 3);
    // Each listed model slot gets TL of (states, NChan). Slot 6 is not in IDs and gets nothing.
    for (int id : {1, 5}) {
        EXPECT_EQ(rtm.Slot(id).TL.size(1), 4);
        EXPECT_EQ(rtm.Slot(id).TL.size(2), 2);
    }
    EXPECT_FALSE(rtm.Slot(6).TL.allocated());
    EXPECT_NE(log().find("      Allocate space for RTM\n"), std::string::npos);
}

TEST_F(RtmRecord, NoChannelsStillMakesTheFlagsAndTangentLinears)
{
    RtmData rtm = record();
    // With no channels, Done and TL are still made, and TL's channel extent is 0.
    rtm.NChan = 0;
    ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 3), 0);
    EXPECT_TRUE(rtm.Done.allocated());
    ASSERT_TRUE(rtm.TL.allocated());
    EXPECT_EQ(rtm.TL.size(2), 0);
    for (int m = 1; m <= Hesk_Max_Chans; ++m) EXPECT_FALSE(rtm.BT(m).allocated());
}

TEST_F(RtmRecord, SecondCallClearsFlagsValuesAndTangentLinears)
{
    RtmData rtm = record();
    // A second call on an allocated record resets the flags, grids and tangent linears to zero
    // instead of keeping the earlier values.
    ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 2), 0);
    rtm.Done(2, 3) = 1;
    rtm.TL(2, 1, 5, 3) = 0.7f;
    rtm.BT(8)(1, 1) = 290.0f;
    rtm.Emissivity(9)(4, 2) = 0.98f;
    rtm.Slot(1).TL(1, 2) = 3.0f;
    ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 2), 0);
    EXPECT_EQ(rtm.Done(2, 3), 0);
    EXPECT_EQ(rtm.TL(2, 1, 5, 3), 0.0f);
    EXPECT_EQ(rtm.BT(8)(1, 1), 0.0f);
    EXPECT_EQ(rtm.Emissivity(9)(4, 2), 0.0f);
    EXPECT_EQ(rtm.Slot(1).TL(1, 2), 0.0f);
}

TEST_F(RtmRecord, ModelListedTwiceHasOneArray)
{
    RtmData rtm = record();
    // Slot 1 is listed twice, so it gets one array shaped as before. Slot 5 is no longer listed
    // and stays unallocated.
    rtm.IDs(2) = 1;
    ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 3), 0);
    EXPECT_EQ(rtm.Slot(1).TL.size(1), 3);
    EXPECT_EQ(rtm.Slot(1).TL.size(2), 2);
    EXPECT_FALSE(rtm.Slot(5).TL.allocated());
}

// Counts that the descriptors and the covariance give, outside what the grids can take.
TEST_F(RtmRecord, CountsOutsideTheRecordFail)
{
    // Each case spoils one field of a valid record, or the state count. allocate_rtm must return
    // -1 for each.
    struct Case {
        const char* what;
        void (*spoil)(RtmData&, std::int32_t&);
    } cases[] = {
        {"negative state count", [](RtmData&, std::int32_t& s) { s = -1; }},
        {"negative grid size", [](RtmData& r, std::int32_t&) { r.NRows = -2; }},
        {"31 job channels", [](RtmData& r, std::int32_t&) { r.NChan = 31; }},
        {"map index 0", [](RtmData& r, std::int32_t&) { r.ChanMap(2) = 0; }},
        {"model id 8", [](RtmData& r, std::int32_t&) { r.IDs(2) = 8; }},
        {"8 models", [](RtmData& r, std::int32_t&) { r.NRTM = 8; }},
    };
    for (const Case& c : cases) {
        // A new record for each case, so the spoiled fields never accumulate.
        RtmData rtm = record();
        std::int32_t states = 2;
        c.spoil(rtm, states);
        EXPECT_EQ(HeskRTM::allocate_rtm(rtm, states), -1) << c.what;
    }
}

TEST_F(RtmRecord, ReleaseFreesEverything)
{
    RtmData rtm = record();
    ASSERT_EQ(HeskRTM::allocate_rtm(rtm, 2), 0);
    // BT(20) is not in ChanMap, yet release_rtm must still free it.
    rtm.BT(20).allocate(5, 3);  // a grid outside the job's map indices
    // Four profiles of slot 1 are given storage, so the release must also clear is_allocated and
    // free P.
    for (int k = 1; k <= 4; ++k) ASSERT_EQ(HeskProfileGenerator::create_profile(6, 2, rtm.Slot(1).Profile(k)), 0);
    EXPECT_EQ(HeskRTM::release_rtm(rtm), 0);
    EXPECT_FALSE(rtm.Done.allocated());
    EXPECT_FALSE(rtm.TL.allocated());
    EXPECT_FALSE(rtm.BT(20).allocated());
    for (int m : {8, 9})
        for (auto* g : {&rtm.BT(m), &rtm.Emissivity(m), &rtm.dBT_dEmis(m), &rtm.OpticalDepth(m)})
            EXPECT_FALSE(g->allocated());
    for (int id = 1; id <= Hesk_Max_RTMs; ++id) EXPECT_FALSE(rtm.Slot(id).TL.allocated());
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(rtm.Slot(1).Profile(k).is_allocated, 0);
        EXPECT_FALSE(rtm.Slot(1).Profile(k).P.allocated());
    }
    // Releasing an already released record still returns 0.
    EXPECT_EQ(HeskRTM::release_rtm(rtm), 0);  // and again, on a released record
}

}  // namespace

}  // namespace HESK_TEST_FILE
