/*
 * Tests for clean_up and its release_* helpers. The helper fill gives the satellite, imagery,
 * auxiliary and RTM records allocations in every kind of field, some at indices outside the job's
 * lists. The tests then check the log lines at each verbosity, that every array is freed, and that
 * releasing empty or already released records returns 0. They also check that out-of-range counts
 * and map entries are skipped, and that srt_release_slot returns the first qualifying model id
 * among the job's NRTM ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeskMod_CleanUp/HeskCleanUp.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskGlobals;
using namespace HeskCleanUp;

namespace {

using CleanUp = hesk_test::LogTest;

// Records as a finished run leaves them: something allocated in every kind of field.
void fill(SatelliteInfo& sat, ImageData& img, AuxData& aux, RtmData& rtm)
{
    // Each satellite array gets one entry per channel, so its size matches NChan = 3.
    sat.NChan = 3;
    sat.ChanID.allocate(3);
    sat.ChanMap.allocate(3);
    sat.NEdT.allocate(3);
    sat.CWN.allocate(3);
    sat.Planck_Offset.allocate(3);
    sat.Planck_Slope.allocate(3);

    img.NChan = 2;
    img.ChanMap(1) = 8;
    img.ChanMap(2) = 9;
    // Map slot 3 lies beyond NChan = 2 and holds -32768, the same fill value the skip test uses
    // for unused map entries.
    img.ChanMap(3) = -32768;
    for (int m : {8, 9}) {
        img.Chan_Data(m).allocate(4, 3);
        img.Chan_LSD(m).allocate(4, 3);
        img.Land_LSD(m).allocate(4, 3);
    }
    img.Chan_Data(3).allocate(4, 3);   // a map index outside the job's list
    for (auto* a : {&img.Lat, &img.Lon, &img.SatZA, &img.SolZA, &img.RelAz, &img.dBT_Atm, &img.edBT_Atm,
                    &img.dBT_Glint, &img.edBT_Glint, &img.BT_MOD, &img.eBT_MOD, &img.Surface_Temp})
        a->allocate(4, 3);
    img.LandSeaMask.allocate(4, 3);
    img.CloudMask.allocate(4, 3);
    img.Bad_Data.allocate(4, 3);
    img.Land_Cover.allocate(4, 3);
    img.Elevation.allocate(4, 3);
    img.ICT_temp.allocate(3);
    img.scanLineNumber.allocate(3);
    img.badTime.allocate(3);
    img.badNavigation.allocate(3);
    img.badCalibration.allocate(3);
    img.scanline_time.allocate(3);
    img.scanline_dtime.allocate(3);

    // Model grids are 5 by 4, unlike the 4 by 3 image grids, so a release that mixed up the
    // records would still leave arrays behind.
    ForecastModelData& m = aux.Model;
    for (auto* a : {&m.Lat, &m.Lon, &m.SatZA, &m.SolZA, &m.RelAz}) a->allocate(5, 4);
    m.Surface_Type.allocate(5, 4);
    m.Land_Class.allocate(5, 4);
    // Surface code 7 is registered at index 1; Srf(31) is allocated without registration, so
    // release must reach field slots outside the registry.
    m.NSrf = 2;
    m.Srf_Code(1) = 7;
    m.Srf_Index(7) = 1;
    m.Srf(7).allocate(5, 4);
    m.Srf(31).allocate(5, 4);
    m.NSel_3D = 1;
    m.Atm(2).allocate(3, 5, 4);
    m.Atm(18).allocate(3, 5, 4);   // beyond the selection count
    aux.Cov.Values.allocate(2, 2, 1);
    // Every PDF slot is filled, and the release test loops over the same Hesk_Num_PDF range.
    for (int i = 1; i <= Hesk_Num_PDF; ++i) aux.PDF(i).Densities.allocate(10);
    aux.NcPDF(3).Data.allocate(10);
    aux.SST_Clim.SST.allocate(8, 4, 1);
    aux.Vis_Table.allocate(62500);
    // Loaded is set so the release test can check that it is reset to false.
    aux.Loaded = true;

    // The one model id, 6, matches the library-state slot filled below and is also an id that
    // srt_release_slot returns.
    rtm.NRTM = 1;
    rtm.IDs(1) = 6;
    rtm.NChan = 2;
    rtm.ChanMap(1) = 8;
    rtm.ChanMap(2) = 9;
    rtm.Done.allocate(5, 4);
    rtm.TL.allocate(2, 2, 5, 4);
    for (int mi : {8, 9}) {
        rtm.BT(mi).allocate(5, 4);
        rtm.OpticalDepth(mi).allocate(5, 4);
        rtm.Emissivity(mi).allocate(5, 4);
        rtm.dBT_dEmis(mi).allocate(5, 4);
    }
    // Slot 6 matches rtm.IDs(1).
    RtmSlot& slot = rtm.Slot(6);
    slot.TL.allocate(2, 2);
    // Four profiles are marked with is_allocated = 1, which release is expected to clear to 0.
    for (int c = 1; c <= 4; ++c) {
        NwpProfile& p = slot.Profile(c);
        p.n_levels = 3;
        p.n_absorbers = 2;
        p.z.allocate(3);
        p.P.allocate(3);
        p.T.allocate(3);
        p.A(1).allocate(3);
        p.A(2).allocate(3);
        p.is_allocated = 1;
    }
}

using hesk_test::lines_of;

}  // namespace

TEST_F(CleanUp, LogLinesFollowTheVerbosity)
{
    struct Case {
        int verbosity;
        std::vector<std::string> want;
    } cases[] = {
        {4,
         {"   Clean Up", "     Release Satellite Status =  0", "     Release Imagery Status   =  0",
          "     Release Auxillary Status =  0", "     Release RTM Status       =  0"}},
        {2, {"   Clean Up"}},
        {1, {}},
    };
    // Fresh records are filled for each case, so every verbosity starts from the same allocated
    // state.
    for (const Case& c : cases) {
        SatelliteInfo sat;
        ImageData img;
        AuxData aux;
        RtmData rtm;
        HeskRunSRT::RunSRTState srt;
        fill(sat, img, aux, rtm);
        clear_log();
        // At verbosity 4 the log holds the header and four status lines, at 2 only the header, and
        // at 1 nothing.
        HeskErrorHandler::hesk_verbosity = c.verbosity;
        EXPECT_EQ(clean_up(sat, img, aux, rtm, srt), 0);
        EXPECT_EQ(lines_of(log()), c.want) << "verbosity " << c.verbosity;
    }
}

TEST_F(CleanUp, ReleasesEveryArrayOfTheRecords)
{
    SatelliteInfo sat;
    ImageData img;
    AuxData aux;
    RtmData rtm;
    HeskRunSRT::RunSRTState srt;
    fill(sat, img, aux, rtm);
    clean_up(sat, img, aux, rtm, srt);

    EXPECT_FALSE(sat.ChanID.allocated());
    EXPECT_FALSE(sat.Planck_Slope.allocated());

    // The loop covers every channel slot, not only the mapped 8 and 9, so it catches Chan_Data(3),
    // which lies outside the map.
    for (int m = 1; m <= Hesk_Max_Chans; ++m) {
        EXPECT_FALSE(img.Chan_Data(m).allocated()) << m;
        EXPECT_FALSE(img.Chan_LSD(m).allocated()) << m;
        EXPECT_FALSE(img.Land_LSD(m).allocated()) << m;
    }
    for (auto* a : {&img.Lat, &img.Lon, &img.SatZA, &img.SolZA, &img.RelAz, &img.dBT_Atm, &img.edBT_Atm,
                    &img.dBT_Glint, &img.edBT_Glint, &img.BT_MOD, &img.eBT_MOD, &img.Surface_Temp})
        EXPECT_FALSE(a->allocated());
    EXPECT_FALSE(img.LandSeaMask.allocated());
    EXPECT_FALSE(img.CloudMask.allocated());
    EXPECT_FALSE(img.Bad_Data.allocated());
    EXPECT_FALSE(img.Land_Cover.allocated());
    EXPECT_FALSE(img.Elevation.allocated());
    EXPECT_FALSE(img.ICT_temp.allocated());
    EXPECT_FALSE(img.badCalibration.allocated());
    EXPECT_FALSE(img.scanline_time.allocated());
    EXPECT_FALSE(img.scanline_dtime.allocated());

    const ForecastModelData& m = aux.Model;
    for (auto* a : {&m.Lat, &m.Lon, &m.SatZA, &m.SolZA, &m.RelAz}) EXPECT_FALSE(a->allocated());
    EXPECT_FALSE(m.Surface_Type.allocated());
    EXPECT_FALSE(m.Land_Class.allocated());
    // This range includes Srf(31) and Atm(18), neither of which the registry or NSel_3D names.
    for (int k = 1; k <= Hesk_Max_Fields; ++k) {
        EXPECT_FALSE(m.Srf(k).allocated()) << k;
        EXPECT_FALSE(m.Atm(k).allocated()) << k;
    }
    // The registry itself is left as it was.
    EXPECT_EQ(m.NSrf, 2);
    EXPECT_EQ(m.Srf_Index(7), 1);
    EXPECT_FALSE(aux.Cov.Values.allocated());
    for (int i = 1; i <= Hesk_Num_PDF; ++i) EXPECT_FALSE(aux.PDF(i).Densities.allocated()) << i;
    EXPECT_FALSE(aux.NcPDF(3).Data.allocated());
    EXPECT_FALSE(aux.SST_Clim.SST.allocated());
    EXPECT_FALSE(aux.Vis_Table.allocated());
    EXPECT_FALSE(aux.Loaded);

    EXPECT_FALSE(rtm.Done.allocated());
    EXPECT_FALSE(rtm.TL.allocated());
    for (int mi : {8, 9}) {
        EXPECT_FALSE(rtm.BT(mi).allocated());
        EXPECT_FALSE(rtm.OpticalDepth(mi).allocated());
        EXPECT_FALSE(rtm.Emissivity(mi).allocated());
        EXPECT_FALSE(rtm.dBT_dEmis(mi).allocated());
    }
    EXPECT_FALSE(rtm.Slot(6).TL.allocated());
    for (int c = 1; c <= 4; ++c) {
        const NwpProfile& p = rtm.Slot(6).Profile(c);
        // The profile flag is cleared along with its arrays.
        EXPECT_EQ(p.is_allocated, 0);
        EXPECT_FALSE(p.P.allocated());
        EXPECT_FALSE(p.A(2).allocated());
    }
}

// Default-constructed records, never filled, must release with status 0.
TEST_F(CleanUp, RecordsNeverFilledReleaseHarmlessly)
{
    SatelliteInfo sat;
    ImageData img;
    AuxData aux;
    RtmData rtm;
    HeskRunSRT::RunSRTState srt;
    EXPECT_EQ(release_satellite(sat), 0);
    EXPECT_EQ(release_imagery(img), 0);
    EXPECT_EQ(release_auxillary(aux), 0);
    EXPECT_EQ(release_rtm(rtm, srt), 0);
    // A second release of released records is just as harmless.
    fill(sat, img, aux, rtm);
    clean_up(sat, img, aux, rtm, srt);
    clear_log();
    EXPECT_EQ(clean_up(sat, img, aux, rtm, srt), 0);
    // Five lines are the header plus four statuses; the last confirms that release_rtm still
    // returns 0 on a second pass.
    EXPECT_EQ(lines_of(log()).size(), 5u);
    EXPECT_EQ(lines_of(log())[4], "     Release RTM Status       =  0");
}

// Counts and map indices come from files; values that name no channel slot must not
// reach the arrays.
TEST_F(CleanUp, ChannelListsOutsideTheirSlotsAreSkipped)
{
    ImageData img;
    // Both the count of 45 and the map entry 31 name no channel slot, yet Chan_Data(30) must still
    // be freed.
    img.NChan = 45;
    img.ChanMap.fill(-32768);
    img.ChanMap(1) = 31;
    img.Chan_Data(30).allocate(2, 2);
    EXPECT_EQ(release_imagery(img), 0);
    EXPECT_FALSE(img.Chan_Data(30).allocated());

    RtmData rtm;
    HeskRunSRT::RunSRTState srt;
    // A negative channel count must not stop BT(6) from being freed, so release cannot walk only
    // the first NChan map entries.
    rtm.NChan = -3;
    rtm.BT(6).allocate(2, 2);
    // An absorber count of 99 exceeds the profile's A slots; A(10) is still expected to be freed.
    rtm.Slot(1).Profile(1).n_absorbers = 99;
    rtm.Slot(1).Profile(1).A(10).allocate(2);
    EXPECT_EQ(release_rtm(rtm, srt), 0);
    EXPECT_FALSE(rtm.BT(6).allocated());
    EXPECT_FALSE(rtm.Slot(1).Profile(1).A(10).allocated());
}

TEST(CleanUpSrtSlot, FirstModelWithLibraryState)
{
    struct Case {
        std::vector<std::int32_t> ids;
        std::int32_t want;
    } cases[] = {
        {{5, 6}, 6}, {{5}, 0}, {{}, 0}, {{7, 1}, 7}, {{2, 3, 4, 1}, 1}, {{6, 6}, 6},
    };
    for (const Case& c : cases) {
        RtmData rtm;
        HeskRunSRT::RunSRTState srt;
        rtm.NRTM = static_cast<std::int32_t>(c.ids.size());
        for (std::size_t k = 0; k < c.ids.size(); ++k) rtm.IDs(static_cast<int>(k) + 1) = c.ids[k];
        EXPECT_EQ(srt_release_slot(rtm), c.want);
    }
    // A model id beyond the job's count does not count.
    RtmData rtm;
    HeskRunSRT::RunSRTState srt;
    // NRTM = 1 hides IDs(2) = 6, so only id 5 is examined and the result is 0.
    rtm.NRTM = 1;
    rtm.IDs(1) = 5;
    rtm.IDs(2) = 6;
    EXPECT_EQ(srt_release_slot(rtm), 0);
}

}  // namespace HESK_TEST_FILE
