// The driver's recalibration and copy on orbits of the synthetic writer: the request
// kept for AVHRR-18 and dropped for AVHRR-19, the forced recalibration, and the copy of
// the handed-over lines into the caller's record.
#include <gtest/gtest.h>

#include <string>

#include "test_avhrr_orbit.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;

namespace {

using RecalDriver = hesk_test::DirTest;

// 260 lines of good calibration: the span is lines 102 to 159, so the lines with a good
// time after the recalibration are 103 to 158.
constexpr int kLines = 260;
constexpr int kFirstGood = 103;
constexpr int kImageLines = 56;

// Reads an orbit of the given spacecraft with the options, into the caller's store.
void read(OrbitRead& r, const std::string& dir, int spacecraft, L1b::LoadOptions opt)
{
    W::Orbit o;
    o.lines = kLines;
    o.spacecraftId = spacecraft;
    read_orbit(r, dir, o, opt, {6, 8});
}

bool said(const OrbitRead& r, const std::string& text) { return r.log.find(text) != std::string::npos; }

// Each channel of the image equals lines 1..n of the given store arrays.
void expect_image_from(const OrbitRead& r, const hesk::Array<float, 2>& ch6, const hesk::Array<float, 2>& ch8)
{
    ASSERT_EQ(r.img.Npts.line, kImageLines);
    for (int j : {1, kImageLines / 2, kImageLines})
        for (int p : {1, 205, 409}) {
            EXPECT_EQ(r.img.Chan_Data(6)(p, j), ch6(p, j)) << p << " " << j;
            EXPECT_EQ(r.img.Chan_Data(8)(p, j), ch8(p, j)) << p << " " << j;
        }
}

TEST_F(RecalDriver, RequestKeptForAvhrr18AndForcedForAvhrr19)
{
    {  // AVHRR-18: recalibrated and handed over; channel 3B kept from the file on request
        OrbitRead r;
        L1b::LoadOptions opt;
        opt.recalibrate = 1;
        opt.keepL1bChannel3 = 1;
        read(r, dir_slash(), 7, opt);
        ASSERT_EQ(r.outcome.status, -999) << r.log;
        EXPECT_TRUE(said(r, "  Recalibrating AVHRR"));
        EXPECT_TRUE(said(r, "  Copying recalibrated radiances/BTs to IMG"));
        ASSERT_TRUE(r.store.recalibrated);
        EXPECT_EQ(r.store.arraySize, kImageLines);
        EXPECT_EQ(r.store.scanLineNumber(1), r.img.scanLineNumber(1));
        expect_image_from(r, r.store.array3B, r.store.new_array4);
        EXPECT_NE(r.store.new_array4(100, 10), r.store.array4(100, 10));
    }
    {  // AVHRR-19: the request is dropped, nothing is recalibrated
        OrbitRead r;
        L1b::LoadOptions opt;
        opt.recalibrate = 1;
        read(r, dir_slash(), 8, opt);
        ASSERT_EQ(r.outcome.status, -999) << r.log;
        EXPECT_FALSE(said(r, "  Recalibrating AVHRR"));
        EXPECT_FALSE(r.store.recalibrated);
        EXPECT_EQ(r.store.arraySize, kLines);
    }
    {  // AVHRR-19 forced: recalibrated, yet the image keeps the Level 1B values
        OrbitRead r;
        L1b::LoadOptions opt;
        opt.recalibrate = 1;
        opt.forceRecalibration = 1;
        read(r, dir_slash(), 8, opt);
        ASSERT_EQ(r.outcome.status, -999) << r.log;
        EXPECT_TRUE(said(r, "  Recalibrating AVHRR"));
        EXPECT_TRUE(said(r, "  Copying VOND Level1B radiances/BTs to IMG"));
        ASSERT_TRUE(r.store.recalibrated);
        expect_image_from(r, r.store.array3B, r.store.array4);
        EXPECT_EQ(r.store.start_valid, 1);
        EXPECT_EQ(r.store.end_valid, kImageLines);
    }
}

// The copy: the orbit goes through the reader's own store, the caller's record receives
// exactly the handed-over lines (with the recalibration arrays), and the store is
// released.
TEST_F(RecalDriver, CopyToTheCaller)
{
    OrbitRead r;
    // What the caller's record held before is replaced.
    L1b::allocate_outdata(7, r.store);
    r.store.filled = true;
    L1b::LoadOptions opt;
    opt.recalibrate = 1;
    opt.copyToCaller = 1;
    read(r, dir_slash(), 7, opt);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_TRUE(said(r, " Copying to outputData\n"));
    EXPECT_TRUE(said(r, " Allocate new_calib3\n"));
    EXPECT_FALSE(r.state.outdatastore.Lat.allocated());
    EXPECT_FALSE(r.state.outdatastore.new_array4.allocated());
    ASSERT_TRUE(r.store.filled);
    ASSERT_TRUE(r.store.recalibrated);
    EXPECT_EQ(r.store.arraySize, kImageLines);
    EXPECT_EQ(r.store.nelem, 409);
    EXPECT_EQ(r.store.start_valid, 1);
    EXPECT_EQ(r.store.end_valid, kImageLines);
    EXPECT_EQ(r.store.AVHRR_No, 0);
    EXPECT_EQ(r.store.Lat.size(1), 409);
    EXPECT_EQ(r.store.Lat.size(2), kImageLines);
    for (int j : {1, kImageLines}) {
        EXPECT_EQ(r.store.scanLineNumber(j), kFirstGood + j - 1);
        EXPECT_EQ(r.store.scanLineNumber(j), r.img.scanLineNumber(j));
        EXPECT_EQ(r.store.Lat(17, j), r.img.Lat(17, j));
        EXPECT_EQ(r.store.new_array4(17, j), r.img.Chan_Data(8)(17, j));
    }
}

// A copy asked for a navigation-only read, where nothing is handed over: the caller's
// record comes back empty with a warning.
TEST_F(RecalDriver, CopyWithoutHandOverIsEmpty)
{
    OrbitRead r;
    L1b::LoadOptions opt;
    opt.copyToCaller = 1;
    opt.navigationOnly = true;
    read(r, dir_slash(), 7, opt);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_TRUE(said(r, " WARNING: outData not filled with data\n"));
    EXPECT_FALSE(r.store.filled);
    EXPECT_EQ(r.store.arraySize, 0);
    EXPECT_FALSE(r.store.Lat.allocated());
}

}  // namespace

}  // namespace HESK_TEST_FILE
