/*
 * Exercises the pixel-screening steps of the imagery processing. A table of boundary cases drives
 * `coarsescreen` on single pixels, checking its verdict, the flag it leaves, and whether both
 * clear probabilities become the missing value -1e30. A second test checks that screening through
 * `ScreenRows`, built once per line by `screen_rows`, matches the array path bit for bit. The
 * remaining tests cover the whole-image and per-pixel scattered-light checks, and the empirical
 * correction of the visible background channels by surface type.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_chain_fixtures.hpp"
#include "VOND/VOND_ProcessImagery.hpp"

namespace HESK_TEST_FILE {

using namespace VOND_ProcessImagery;
using HeskGlobals::ImageData;
using HeskGlobals::SatelliteInfo;
using VOND_Product::ProductData;

namespace {

// Used for latitude, longitude and 11 um cases, so that NaN is shown to count as a missing value
// rather than a failed threshold.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One line of n pixels with the product arrays that screening writes.
void one_line(ImageData& img, ProductData& prd, int n)
{
    // Npts lists lines before elements, while the arrays are indexed (element, line), so this is
    // one line of n elements.
    img.Npts = {1, n};
    for (auto* a : {&img.Lat, &img.Lon, &img.SatZA, &img.SolZA, &img.Chan_Data(8), &img.Chan_Data(3)}) a->allocate(n, 1);
    img.LandSeaMask.allocate(n, 1);
    // Only the flags and the two clear probabilities are allocated because they are the product
    // values screening writes.
    prd.Flags.allocate(n, 1);
    prd.PClr.allocate(n, 1);
    prd.PClrSpec.allocate(n, 1);
}

}  // namespace

TEST(ChainScreening, CoarseScreeningTable)
{
    // `rejected` is the expected return, `flags` the expected flag value, and `missing` says both
    // probabilities must become -1e30 rather than stay at 0.5.
    struct Case {
        float lat, lon;
        int mask;
        float t11, satza;
        bool sea_only;
        bool rejected;
        int flags;
        bool missing;
    };
    // Each pair brackets one limit. 260 K passes over sea and 259.99 is rejected with flag 4. Land
    // passes at 200 K and fails at 199.9. A satellite zenith of 65 passes and 65.01 fails.
    // Sea-only land gives flag 1, and mask 127, -998.5, -999 and the large negative value are
    // treated as missing with flag 128.
    const Case cases[] = {
        {-998.0f, 10.0f, 1, 290.0f, 10.0f, false, false, 0, false},        // -998 is a position
        {-998.5f, 10.0f, 1, 290.0f, 10.0f, false, true, 128, true},
        {kNaN, 10.0f, 1, 290.0f, 10.0f, false, true, 128, true},
        {10.0f, -999.0f, 1, 290.0f, 10.0f, false, true, 128, true},
        {10.0f, kNaN, 1, 290.0f, 10.0f, false, true, 128, true},
        {10.0f, 10.0f, 127, 290.0f, 10.0f, false, true, 128, true},
        {10.0f, 10.0f, 1, -1073741824.0f, 10.0f, false, true, 128, true},
        {10.0f, 10.0f, 1, kNaN, 10.0f, false, true, 128, true},
        {10.0f, 10.0f, 1, 260.0f, 10.0f, false, false, 0, false},          // exactly 260 K over sea
        {10.0f, 10.0f, 1, 259.99f, 10.0f, false, true, 4, false},
        {10.0f, 10.0f, 0, 300.0f, 10.0f, true, true, 1, false},            // sea only: land out
        {10.0f, 10.0f, 2, 300.0f, 10.0f, true, true, 1, false},
        {10.0f, 10.0f, 0, 200.0f, 10.0f, false, false, 0, false},          // land at 200 K
        {10.0f, 10.0f, 0, 199.9f, 10.0f, false, true, 4, false},
        {10.0f, 10.0f, 1, 290.0f, 65.0f, false, false, 0, false},          // 65 degrees passes
        {10.0f, 10.0f, 1, 290.0f, 65.01f, false, true, 4, false},
    };
    // Each case gets a fresh image and product, so no flag or probability carries over from the
    // previous case.
    for (const Case& c : cases) {
        ImageData img;
        ProductData prd;
        one_line(img, prd, 1);
        img.Lat(1, 1) = c.lat;
        img.Lon(1, 1) = c.lon;
        img.LandSeaMask(1, 1) = static_cast<std::int8_t>(c.mask);
        img.Chan_Data(8)(1, 1) = c.t11;
        img.SatZA(1, 1) = c.satza;
        img.Sea_Only = c.sea_only;
        // The probabilities start at 0.5 so that the test can tell whether `coarsescreen`
        // overwrote them; it should only do so for missing input.
        prd.Flags(1, 1) = 0;
        prd.PClr(1, 1) = 0.5f;
        prd.PClrSpec(1, 1) = 0.5f;
        EXPECT_EQ(coarsescreen(1, 1, img, prd), c.rejected) << c.lat << " " << c.lon << " " << c.t11 << " " << c.satza;
        EXPECT_EQ(prd.Flags(1, 1), c.flags);
        EXPECT_EQ(prd.PClr(1, 1), c.missing ? -1.0e30f : 0.5f);
        EXPECT_EQ(prd.PClrSpec(1, 1), c.missing ? -1.0e30f : 0.5f);
    }
    // No 11 um channel at all: no valid value.
    ImageData img;
    ProductData prd;
    one_line(img, prd, 1);
    // With the 11 um array gone the pixel counts as missing, and `screen_rows` reports that
    // through a null t11 pointer.
    img.Chan_Data(8).deallocate();
    img.LandSeaMask(1, 1) = 1;
    EXPECT_TRUE(coarsescreen(1, 1, img, prd));
    EXPECT_EQ(prd.Flags(1, 1), 128);
    EXPECT_TRUE(screen_rows(img, prd, 1).t11 == nullptr);
}

// The pixel loop screens through the rows of a line: every case of the table above, and
// the same line without an 11 um channel, side by side on a line of three, with the
// same verdicts and product values as the screening through the arrays, bit for bit.
TEST(ChainScreening, ScreeningThroughTheRowsOfALine)
{
    // Every value goes into each screened field, so each boundary of the table, plus NaN and -0.0,
    // is hit in latitude, longitude, 11 um and zenith.
    const float values[] = {-998.0f, -998.5f, kNaN, 10.0f, 290.0f, 260.0f, 259.99f, 200.0f, 199.9f, 65.0f, 65.01f,
                            -1073741824.0f, -0.0f};
    const int masks[] = {0, 1, 2, 127};
    // The nested loops give 2 x 2 x 4 x 13 = 208 lines of three pixels.
    for (bool with_t11 : {true, false})
        for (bool sea_only : {false, true})
            for (int mask : masks)
                for (float v : values) {
                    ImageData img;
                    ProductData by_array, by_rows;
                    one_line(img, by_array, 3);
                    one_line(img, by_rows, 3);
                    if (!with_t11) img.Chan_Data(8).deallocate();
                    img.Sea_Only = sea_only;
                    for (int e = 1; e <= 3; ++e) {
                        // Element 1 carries v in latitude, 11 um and zenith. Element 2 carries it
                        // in longitude and zenith, with a passing 290 K. Element 3 carries it in
                        // longitude and 11 um, with zenith 10.
                        img.Lat(e, 1) = e == 1 ? v : 10.0f;
                        img.Lon(e, 1) = e == 1 ? 10.0f : v;
                        img.LandSeaMask(e, 1) = static_cast<std::int8_t>(mask);
                        if (with_t11) img.Chan_Data(8)(e, 1) = e == 2 ? 290.0f : v;
                        img.SatZA(e, 1) = e == 3 ? 10.0f : v;
                        for (ProductData* prd : {&by_array, &by_rows}) {
                            // Nonzero starting flags and unequal probabilities make a difference
                            // in how either path keeps old bits, or a swap of PClr and PClrSpec,
                            // show up.
                            prd->Flags(e, 1) = 3;
                            prd->PClr(e, 1) = 0.5f;
                            prd->PClrSpec(e, 1) = 0.25f;
                        }
                    }
                    const ScreenRows rows = screen_rows(img, by_rows, 1);
                    for (int e = 1; e <= 3; ++e) {
                        SCOPED_TRACE(std::to_string(v) + " at element " + std::to_string(e) + ", mask " +
                                     std::to_string(mask) + (sea_only ? ", sea only" : "") +
                                     (with_t11 ? "" : ", no 11 um channel"));
                        EXPECT_EQ(coarsescreen(rows, e, sea_only), coarsescreen(e, 1, img, by_array));
                        EXPECT_EQ(by_rows.Flags(e, 1), by_array.Flags(e, 1));
                        // Comparing bit patterns lets NaN and -0.0 results match exactly, where a
                        // float equality would fail on NaN and hide a sign.
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(by_rows.PClr(e, 1)),
                                  std::bit_cast<std::uint32_t>(by_array.PClr(e, 1)));
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(by_rows.PClrSpec(e, 1)),
                                  std::bit_cast<std::uint32_t>(by_array.PClrSpec(e, 1)));
                    }
                }
}

TEST(ChainScreening, ScatteredLight)
{
    // 1000 x 1000 pixels, each counted by the whole-image test.
    ImageData img;
    // Every pixel is set to solar zenith 96, satellite zenith 65 and a 3.x channel value of 0.003,
    // so all one million pixels are counted by the whole-image test.
    img.Npts = {1000, 1000};
    for (auto* a : {&img.SatZA, &img.SolZA, &img.Chan_Data(3)}) a->allocate(1000, 1000);
    img.SolZA.fill(96.0f);
    img.SatZA.fill(65.0f);
    img.Chan_Data(3).fill(0.003f);
    SatelliteInfo sat;
    sat.Platform_ID = 15;
    sat.Number = 2;
    struct Case {
        int platform, number, hour;
        bool affected;
    };
    // Only platform 15, number 2, between hours 12 and 15 inclusive, is affected; hours 11 and 16,
    // number 1 and platform 12 are not.
    const Case cases[] = {{15, 2, 12, true}, {15, 2, 15, true}, {15, 2, 11, false}, {15, 2, 16, false},
                          {15, 1, 13, false}, {12, 2, 13, false}};
    for (const Case& c : cases) {
        sat.Platform_ID = c.platform;
        sat.Number = c.number;
        img.Start_Time.hour = c.hour;
        EXPECT_EQ(check_scattered_light(img, sat), c.affected) << c.platform << " " << c.number << " " << c.hour;
    }
    sat.Platform_ID = 15;
    sat.Number = 2;
    img.Start_Time.hour = 14;
    // A single uncounted pixel turns the whole-image verdict false. Each of the three conditions
    // is broken in turn, one pixel at a time.
    img.SolZA(5, 5) = 95.0f;  // one fewer: 999,999
    EXPECT_FALSE(check_scattered_light(img, sat));
    img.SolZA(5, 5) = 96.0f;
    img.SatZA(7, 9) = 65.5f;
    EXPECT_FALSE(check_scattered_light(img, sat));
    img.SatZA(7, 9) = 60.0f;
    img.Chan_Data(3)(1, 1) = 0.0025f;
    EXPECT_FALSE(check_scattered_light(img, sat));

    // Per pixel: 92 degrees and 0.003 is rejected (the whole-image test would not count it).
    ProductData prd;
    prd.Flags.allocate(1000, 1000);
    prd.PClr.allocate(1000, 1000);
    prd.PClrSpec.allocate(1000, 1000);
    // The per-pixel check rejects at 92 degrees, writing flag 128 and -1e30 to both probabilities.
    // It passes at 90 degrees, passes at a channel value of 0.0025, and passes outside the
    // affected hours.
    img.SolZA(2, 3) = 92.0f;
    img.Chan_Data(3)(2, 3) = 0.003f;
    EXPECT_TRUE(check_scattered_light_elem(2, 3, img, sat, prd));
    EXPECT_EQ(prd.Flags(2, 3), 128);
    EXPECT_EQ(prd.PClr(2, 3), -1.0e30f);
    EXPECT_EQ(prd.PClrSpec(2, 3), -1.0e30f);
    img.SolZA(4, 3) = 90.0f;
    EXPECT_FALSE(check_scattered_light_elem(4, 3, img, sat, prd));
    img.Chan_Data(3)(6, 3) = 0.0025f;
    EXPECT_FALSE(check_scattered_light_elem(6, 3, img, sat, prd));
    img.Start_Time.hour = 16;
    EXPECT_FALSE(check_scattered_light_elem(2, 3, img, sat, prd));
}

TEST(ChainScreening, EmpiricalCorrectionOfTheVisibleBackground)
{
    struct Case {
        int surface;
        float offset[3];
        bool land_errors;
    };
    // Surfaces 0 and 2 take the same, larger offsets, but only surface 0 also replaces the
    // radiative-transfer errors with the land values.
    const Case cases[] = {
        {1, {0.004638087f, 0.009675321f, 0.015566365f}, false},
        {0, {0.026055051f, 0.035073154f, 0.039256386f}, true},
        {2, {0.026055051f, 0.035073154f, 0.039256386f}, false},
    };
    const float land_error[3] = {0.04552866f, 0.05819081f, 0.06100718f};
    for (const Case& c : cases) {
        HeskPixel::PixelData p;
        p.SurfaceType = c.surface;
        for (int m = 3; m <= 5; ++m) {
            p.BTb(m) = 0.1f * m;
            // BTb_NoBias starts at -1 so the check that it equals the corrected BTb proves it is
            // overwritten.
            p.BTb_NoBias(m) = -1.0f;
            p.RTM_Error(m) = 0.5f;
        }
        // Channel 8 lies outside the corrected range 3 to 5 and must come back unchanged.
        p.BTb(8) = 290.0f;
        empirical_bt_correction(p);
        for (int m = 3; m <= 5; ++m) {
            EXPECT_FLOAT_EQ(p.BTb(m), 0.1f * m + c.offset[m - 3]) << c.surface << " " << m;
            EXPECT_EQ(p.BTb_NoBias(m), p.BTb(m));
            EXPECT_EQ(p.RTM_Error(m), c.land_errors ? land_error[m - 3] : 0.5f);
        }
        EXPECT_EQ(p.BTb(8), 290.0f);
    }
}

}  // namespace HESK_TEST_FILE
