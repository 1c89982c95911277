/*
 * Checks the default state of the run's records: arrays start unallocated, counts and code-to-slot
 * indices start at zero, and a few fields have fixed defaults, such as longitude wrapping on, PDF
 * ids "00000", two classes and a cloud prior table already shaped 2 by 4 by 72. Indexing runs from
 * 1, so each loop covers 1 through its bound. A copy test shows that assigning a profile or an
 * AuxData gives the copy its own arrays, and the last test captures stdout from the pixel debug
 * print.
 */
#include <gtest/gtest.h>

#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace HeskGlobals;

TEST(RunRecords, GridDescriptionsDefaultToLongitudeWrap)
{
    const AuxData aux;
    EXPECT_TRUE(aux.Model.Grid.Wrap_Lon);
    EXPECT_TRUE(aux.SST_Clim.Grid.Wrap_Lon);
    // Everything else of the grid descriptions starts cleared.
    EXPECT_FALSE(aux.Model.Grid.LatLon_Grid);
    EXPECT_EQ(aux.Model.Grid.NRows, 0);
    EXPECT_EQ(aux.Model.Grid.Registration, 0);
    EXPECT_EQ(aux.SST_Clim.Grid.Registration, 0);
}

TEST(RunRecords, AuxiliaryDefaultImage)
{
    const AuxData aux;
    // Only the first six PDF ids are checked, while the density tables are checked up to
    // Hesk_Num_PDF.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(aux.PDF_ID(i), "00000") << "entry " << i;
    for (int i = 1; i <= Hesk_Num_PDF; ++i) {
        EXPECT_FALSE(aux.PDF(i).Densities.allocated()) << "table " << i;
        EXPECT_EQ(aux.PDF(i).Spectral, 0);
        EXPECT_EQ(aux.PDF(i).LSD_Power, 0);
    }
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(aux.NcPDF(i).Data.allocated());
    // Each field code from 1 to Hesk_Max_Fields has a surface and an atmospheric array plus an
    // index that maps the code to its registered slot.
    for (int code = 1; code <= Hesk_Max_Fields; ++code) {
        EXPECT_FALSE(aux.Model.Srf(code).allocated());
        EXPECT_FALSE(aux.Model.Atm(code).allocated());
        EXPECT_EQ(aux.Model.Srf_Index(code), 0);   // a code never registered maps to no slot
        EXPECT_EQ(aux.Model.Atm_Index(code), 0);
    }
    EXPECT_EQ(aux.Model.NSrf, 0);
    EXPECT_EQ(aux.Model.NAerosol, 0);
    EXPECT_FALSE(aux.Model.Lat.allocated());
    EXPECT_FALSE(aux.Model.Surface_Type.allocated());
    EXPECT_FALSE(aux.Cov.Values.allocated());
    EXPECT_FALSE(aux.SST_Clim.SST.allocated());
    EXPECT_TRUE(aux.SST_Clim.Description.empty());
    EXPECT_FALSE(aux.Vis_Table.allocated());
    EXPECT_FALSE(aux.Loaded);
    EXPECT_FALSE(aux.Cld_Prior_Loaded);
    // The cloud prior table has its fixed shape from the start: surface, season, band.
    ASSERT_TRUE(aux.Cld_Prior.allocated());
    EXPECT_EQ(aux.Cld_Prior.size(1), 2);
    EXPECT_EQ(aux.Cld_Prior.size(2), 4);
    EXPECT_EQ(aux.Cld_Prior.size(3), 72);
    // Reading the last element checks the upper bound of each dimension and that the storage
    // starts at zero.
    EXPECT_EQ(aux.Cld_Prior(2, 4, 72), 0.0f);
}

TEST(RunRecords, OtherDefaultImagesHoldNoGrids)
{
    const SatelliteInfo sat;
    EXPECT_FALSE(sat.ChanID.allocated());
    EXPECT_FALSE(sat.Planck_Slope.allocated());
    EXPECT_TRUE(sat.Name.empty());

    const ImageData img;
    for (int m = 1; m <= Hesk_Max_Chans; ++m) {
        EXPECT_FALSE(img.Chan_Data(m).allocated());
        EXPECT_FALSE(img.Chan_LSD(m).allocated());
        EXPECT_EQ(img.NEdT(m), 0.0f);
    }
    EXPECT_FALSE(img.Lat.allocated());
    EXPECT_FALSE(img.scanline_time.allocated());
    EXPECT_FALSE(img.Scan_Times_Valid);

    const RtmData rtm;
    EXPECT_FALSE(rtm.Done.allocated());
    EXPECT_FALSE(rtm.TL.allocated());
    for (int k = 1; k <= Hesk_Max_RTMs; ++k) {
        EXPECT_FALSE(rtm.Slot(k).TL.allocated());
        // Profile slots report allocation through the integer flag is_allocated rather than
        // allocated().
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(rtm.Slot(k).Profile(c).is_allocated, 0);
    }

    const HeskPixel::PixelData px;
    EXPECT_FALSE(px.H.allocated());
    EXPECT_FALSE(px.S.allocated());
    EXPECT_FALSE(px.Prior.allocated());
    EXPECT_EQ(px.NClass, 0);
}

TEST(RunRecords, JobDefaultsTheReaderAlsoApplies)
{
    const JobDescriptor job;
    // Two classes and bias for cloud on are the defaults the reader also applies.
    EXPECT_EQ(job.NClasses, 2);
    EXPECT_TRUE(job.Bias_For_Cloud);
    EXPECT_TRUE(job.CovFile.empty());
}

// The main routine copies default images into its records, and a profile is copied
// by value into the slots: a copy must own its arrays.
TEST(RunRecords, CopiesOwnTheirArrays)
{
    NwpProfile src;
    src.n_levels = 3;
    src.P.allocate(3);
    src.P(2) = 500.0f;
    src.A(1).allocate(3);
    src.A(1)(3) = 7.0f;

    RtmData rtm;
    // Changing src after the assignment must leave the slot's 500 and 7, for both the plain array
    // P and the nested absorber array A(1).
    rtm.Slot(6).Profile(2) = src;
    src.P(2) = 1.0f;
    src.A(1)(3) = 2.0f;
    EXPECT_EQ(rtm.Slot(6).Profile(2).P(2), 500.0f);
    EXPECT_EQ(rtm.Slot(6).Profile(2).A(1)(3), 7.0f);

    const AuxData pristine;
    // Allocating a field and changing an id in the copy must leave the pristine original
    // unallocated and still "00000".
    AuxData aux = pristine;
    aux.Model.Srf(7).allocate(2, 2);
    aux.PDF_ID(1) = "00024";
    EXPECT_FALSE(pristine.Model.Srf(7).allocated());
    EXPECT_EQ(pristine.PDF_ID(1), "00000");
}

TEST(PixelRecord, DebugPrintWritesTheTenTimeFields)
{
    HeskPixel::PixelData px;
    // The ten time fields in declaration order; the print writes each on its own line after one
    // space.
    px.Time = {2009, 1, 31, 600, 23, 59, 58, 999, 31, 86398999};
    hesk_test::StdoutCapture cap;
    HeskPixel::test(px);
    EXPECT_EQ(cap.out.str(), " 2009\n 1\n 31\n 600\n 23\n 59\n 58\n 999\n 31\n 86398999\n");
}

}  // namespace HESK_TEST_FILE
