// KLM scan lines written by the synthetic writer and read back through the driver:
// every stored value against the test's own computation from what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_avhrr_orbit.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;

namespace {

// One parameter set of the round trip: the record layout, the format version (version 2 changes
// the a2 scaling checked below) and whether the writer puts an archive header in front.
struct Case {
    const char* name;
    W::Kind kind;
    int version;
    bool archive;
};

// GoogleTest finds this through the argument's namespace, so a failing case prints as its name
// rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KlmRoundTrip : public hesk_test::WithTestDir<::testing::TestWithParam<Case>> {};

constexpr int kLines = 11;

W::Orbit orbit_of(const Case& c)
{
    W::Orbit o;
    o.kind = c.kind;
    o.version = c.version;
    o.archiveHeader = c.archive;
    o.lines = kLines;
    // On these lines the reader fills the 3A arrays and leaves channel 3B's counts, views and
    // filters at fill or zero; every other line is a 3B line.
    o.channel3A = [](int line) { return line % 4 == 0; };  // lines 4 and 8
    return o;
}

TEST_P(KlmRoundTrip, EveryFieldAsWritten)
{
    const Case c = GetParam();
    const W::Orbit o = orbit_of(c);
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    const L1b::AvhrrScanData& d = r.store;
    // Pixels per line come from the writer's own layout, so the same loops cover GAC, LAC and
    // FRAC.
    const int P = W::pixels(c.kind);
    const bool gac = c.kind == W::Kind::GAC;
    ASSERT_TRUE(d.filled);
    ASSERT_EQ(d.arraySize, kLines);
    ASSERT_EQ(d.nelem, P);
    EXPECT_EQ(d.isGAC, gac ? 1 : 0);
    EXPECT_EQ(d.AVHRR_No, 18);
    EXPECT_EQ(d.clavr_present, 1);
    EXPECT_EQ(d.altitude_present, 1);
    // The raw a2 of channels 4 and 5 is scaled by 1e-6 in version 2 and by 1e-7 otherwise, so the
    // same raw number gives a version-2 coefficient ten times larger.
    const double a2Scale = c.version == 2 ? 1e-6 : 1e-7;

    for (int L = 1; L <= kLines; ++L) {
        SCOPED_TRACE("line " + std::to_string(L));
        const bool is3A = o.channel3A(L);
        // Time: 2008 day 150 is 29 May.
        EXPECT_EQ(d.scanLineNumber(L), L);
        EXPECT_EQ(d.year(L), 2008);
        EXPECT_EQ(d.dayNo(L), 150);
        EXPECT_EQ(d.month(L), 5);
        EXPECT_EQ(d.day(L), 29);
        // The milliseconds come from the writer, while year, day and month are checked against
        // constants, so the reader's date conversion is tested independently.
        const std::int32_t ms = W::line_msecs(o, L);
        EXPECT_EQ(d.UTC_msecs(L), ms);
        EXPECT_NEAR(d.hours(L), ms / 3600000.0, 1e-6);
        // The stored time counts seconds from the start of 1975, within 2 ms.
        EXPECT_NEAR(d.time(L), seconds_since(1975, 2008, 150, ms), 2e-3);
        EXPECT_EQ(d.badTime(L), L1b::kFalse);
        EXPECT_EQ(d.badNavigation(L), L1b::kFalse);
        EXPECT_EQ(d.badCalibration(L), L1b::kFalse);

        // Coefficients, altitude.
        EXPECT_FLOAT_EQ(d.calib1(1, L), static_cast<float>(o.ch1.intercept1 * 1e-6));
        EXPECT_FLOAT_EQ(d.calib1(2, L), static_cast<float>(o.ch1.slope1 * 1e-7));
        EXPECT_FLOAT_EQ(d.calib1_2(1, L), static_cast<float>(o.ch1.intercept2 * 1e-6));
        EXPECT_FLOAT_EQ(d.calib2_2(2, L), static_cast<float>(o.ch2.slope2 * 1e-7));
        EXPECT_FLOAT_EQ(d.calib2_intercept(L), static_cast<float>(o.ch2.intersection));
        // A line carries only the channel-3 coefficients of its own mode; the other mode's slot
        // reads 0, not fill.
        EXPECT_FLOAT_EQ(d.calib3A(2, L), is3A ? static_cast<float>(o.ch3A.slope1 * 1e-7) : 0.0f);
        EXPECT_FLOAT_EQ(d.calib3(1, L), is3A ? 0.0f : static_cast<float>(o.ch3B.a0 * 1e-6));
        EXPECT_FLOAT_EQ(d.calib4(2, L), static_cast<float>(o.ch4.a1 * 1e-6));
        EXPECT_FLOAT_EQ(d.calib4(3, L), static_cast<float>(o.ch4.a2 * a2Scale));
        EXPECT_FLOAT_EQ(d.calib5(3, L), static_cast<float>(o.ch5.a2 * a2Scale));
        EXPECT_FLOAT_EQ(d.satelliteAltitude(L), 854.0f);

        // Housekeeping: header items 3, 11 to 15 with kelvin where due, 0 and 1, 9.
        EXPECT_NEAR(d.Radiator(L), telemetry_value(o, 3, W::telemetry_byte(3)), 1e-3);
        // Items 11 to 15 are compared after adding 273.15, so the reader stores them in kelvin,
        // while items 3, 0, 1 and 9 keep the telemetry conversion unchanged.
        EXPECT_NEAR(d.electronics(L), telemetry_value(o, 11, W::telemetry_byte(11)) + 273.15, 1e-3);
        EXPECT_NEAR(d.Cooler(L), telemetry_value(o, 12, W::telemetry_byte(12)) + 273.15, 1e-3);
        EXPECT_NEAR(d.baseplate(L), telemetry_value(o, 13, W::telemetry_byte(13)) + 273.15, 1e-3);
        EXPECT_NEAR(d.motor(L), telemetry_value(o, 14, W::telemetry_byte(14)) + 273.15, 1e-3);
        EXPECT_NEAR(d.a_d_conv(L), telemetry_value(o, 15, W::telemetry_byte(15)) + 273.15, 1e-3);
        EXPECT_NEAR(d.patch(L), telemetry_value(o, 0, W::telemetry_byte(0)), 1e-3);
        EXPECT_NEAR(d.patchExtended(L), telemetry_value(o, 1, W::telemetry_byte(1)), 1e-3);
        EXPECT_NEAR(d.motorCurrent(L), telemetry_value(o, 9, W::telemetry_byte(9)), 1e-3);

        // Calibration views: the means of the ten samples; channel 3B only on its lines.
        for (int ch = 3; ch <= 5; ++ch) {
            // Sums the ten black-body and space samples the writer placed for this line and
            // channel; the stored view values are their means.
            double bb = 0.0, sp = 0.0;
            for (int i = 1; i <= 10; ++i) {
                bb += W::blackbody_sample(L, i, ch);
                sp += W::space_sample(L, i, ch);
            }
            const float gotBB = ch == 3 ? d.bb3(L) : ch == 4 ? d.bb4(L) : d.bb5(L);
            const float gotSp = ch == 3 ? d.sp3(L) : ch == 4 ? d.sp4(L) : d.sp5(L);
            // On a 3A line, channel 3's views are fill and its filter slots are 0 (the first and
            // last are checked).
            if (ch == 3 && is3A) {
                EXPECT_EQ(gotBB, L1b::kFillReal);
                EXPECT_EQ(gotSp, L1b::kFillReal);
                EXPECT_EQ(d.bbodyFilter3(1, L), 0);
                EXPECT_EQ(d.spaceFilter3(10, L), 0);
            } else {
                EXPECT_NEAR(gotBB, bb / 10.0, 1e-3);
                EXPECT_NEAR(gotSp, sp / 10.0, 1e-3);
            }
        }
        // The filter arrays keep the single samples, not the mean: sample 7 of channel 4's black
        // body and sample 3 of channel 5's space view.
        EXPECT_EQ(d.bbodyFilter4(7, L), W::blackbody_sample(L, 7, 4));
        EXPECT_EQ(d.spaceFilter5(3, L), W::space_sample(L, 3, 5));

        // Earth view, CLAVR flags.
        for (int p = 1; p <= P; ++p) {
            const double c1 = W::earth_count(o, L, p, 1), c3 = W::earth_count(o, L, p, 3);
            const double c4 = W::earth_count(o, L, p, 4), c5 = W::earth_count(o, L, p, 5);
            // ASSERT ends the whole test at the first bad pixel, so one error is not repeated for
            // every pixel; the streamed p names the pixel.
            ASSERT_EQ(d.Counts1(p, L), c1) << p;
            ASSERT_NEAR(d.array1(p, L), reflectance(o.ch1, c1), 2e-6) << p;
            ASSERT_NEAR(d.array2(p, L), reflectance(o.ch2, W::earth_count(o, L, p, 2)), 2e-6) << p;
            if (is3A) {
                ASSERT_NEAR(d.array3A(p, L), reflectance(o.ch3A, c3), 2e-6) << p;
                ASSERT_EQ(d.Counts3(p, L), L1b::kFillReal);
                ASSERT_EQ(d.array3B(p, L), L1b::kFillReal);
            } else {
                ASSERT_EQ(d.Counts3(p, L), c3);
                // Channel 3B's radiance uses the 1e-6 scale whatever the version. It is paired
                // with index 0, as channels 4 and 5 are with 1 and 2, and gets the looser 0.02
                // tolerance.
                ASSERT_NEAR(d.array3B(p, L), brightness_temperature(o, 0, radiance(o.ch3B, c3, 1e-6)), 0.02) << p;
                ASSERT_EQ(d.array3A(p, L), L1b::kFillReal);
            }
            ASSERT_NEAR(d.array4(p, L), brightness_temperature(o, 1, radiance(o.ch4, c4, a2Scale)), 0.01) << p;
            ASSERT_NEAR(d.array5(p, L), brightness_temperature(o, 2, radiance(o.ch5, c5, a2Scale)), 0.01) << p;
            ASSERT_EQ(d.clavr_mask(p, L), W::clavr_flag(L, p)) << p;
        }
    }

    // PRTs: no reading before the first reset line (5); lines 6 to 9 give positions 1 to
    // 4, so line 9 is the first with all four PRTs; line 11 starts the next cycle.
    const std::array<int, 4> rotate = gac ? std::array<int, 4>{3, 1, 4, 2} : std::array<int, 4>{1, 2, 3, 4};
    // Picks PRT number p of line L from the four separate stored arrays.
    auto prt = [&](int L, int p) { return p == 1 ? d.prt1(L) : p == 2 ? d.prt2(L) : p == 3 ? d.prt3(L) : d.prt4(L); };
    for (int L = 1; L <= 8; ++L) EXPECT_EQ(d.prt1(L), L1b::kFillReal) << L;
    for (int L : {9, 10, 11}) {
        for (int j = 1; j <= 4; ++j) {
            const int reading = (L == 11 && j == 1) ? 11 : 5 + j;
            EXPECT_NEAR(prt(L, rotate[j - 1]), prt_temperature(o, rotate[j - 1], prt_mean(reading)), 2e-3)
                << "line " << L << " position " << j;
        }
    }

    // Navigation: a full-resolution pixel at an anchor takes the anchor's values.
    if (!gac) {
        // The anchor holds scaled integers: 1e-4 for latitude and longitude, 0.01 for the solar
        // zenith and relative azimuth.
        const W::Anchor a = W::anchor(o, 3, 26);
        EXPECT_NEAR(d.Lat(1025, 3), a.lat * 1e-4, 1e-3);
        // std::remainder folds the difference into [-180, 180], so a stored 179.9999 against a
        // written -180 gives -0.0001 and passes.
        EXPECT_NEAR(std::remainder(d.Lon(1025, 3) - a.lon * 1e-4, 360.0), 0.0, 1e-3);
        EXPECT_NEAR(d.solZA(1025, 3), a.solZA * 0.01, 1e-3);
        EXPECT_NEAR(d.relAz(1025, 3), a.relAz * 0.01, 1e-3);
    }
    // Every pixel of line 2 lies on the writer's swath (the navigation tests hold the
    // positions to far less than the 2 km allowed here).
    for (int p = 1; p <= P; ++p) {
        const W::Position w = W::swath(o, 2, p);
        ASSERT_LT(km_apart(d.Lat(p, 2), d.Lon(p, 2), w.lat, w.lon), 2.0) << p;
        ASSERT_EQ(d.clavrx_mask(p, 2), 7);
    }
}

// Four layouts: GAC at versions 3 and 2, LAC at version 3, and FRAC at version 5 with an archive
// header; the lambda names each instance after Case::name.
INSTANTIATE_TEST_SUITE_P(Layouts, KlmRoundTrip,
                         ::testing::Values(Case{"gac_v3", W::Kind::GAC, 3, false}, Case{"lac_v3", W::Kind::LAC, 3, false},
                                           Case{"gac_v2", W::Kind::GAC, 2, false},
                                           Case{"frac_v5_archive", W::Kind::FRAC, 5, true}),
                         [](const auto& p) { return std::string(p.param.name); });

using KlmLines = hesk_test::DirTest;

// keepRadiances: the infrared arrays hold the quadratic radiance.
TEST_F(KlmLines, KeepRadiancesStoresRadiance)
{
    W::Orbit o;
    o.lines = 3;
    L1b::LoadOptions opt;
    // With keepRadiances, the channel-4 and channel-3B arrays hold the radiance of the count
    // instead of a temperature. Channel 4 uses the 1e-7 a2 scale and 3B uses 1e-6.
    opt.keepRadiances = 1;
    OrbitRead r;
    read_orbit(r, dir_slash(), o, opt);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    for (int p : {1, 200, 409}) {
        EXPECT_NEAR(r.store.array4(p, 2), radiance(o.ch4, W::earth_count(o, 2, p, 4), 1e-7), 1e-4);
        EXPECT_NEAR(r.store.array3B(p, 2), radiance(o.ch3B, W::earth_count(o, 2, p, 3), 1e-6), 1e-5);
    }
}

// Channel-3 transition on a 3B line: the gate drops the calibration; kept with
// keepBadCalibration, with channel 3 missing and the others calibrated.
TEST_F(KlmLines, TransitionLine)
{
    W::Orbit o;
    o.lines = 3;
    o.transition = [](int line) { return line == 2; };
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_EQ(r.store.badCalibration(2), L1b::kTrue);
    EXPECT_EQ(r.store.array4(5, 2), L1b::kFillReal);
    EXPECT_EQ(r.store.calib4(1, 2), L1b::kFillReal);
    EXPECT_NE(r.log.find("Quality Problems (Calib 1) or 3A/B transition, scan line, position       2      2"),
              std::string::npos)
        << r.log;

    L1b::LoadOptions keep;
    // The same orbit is read again with the last switch set to keep bad calibration. Now the flag
    // stays false, every channel-3 value is fill, and channel 4 is calibrated as usual.
    keep.readControl = L1b::AvhrrReadControl{0, 1, 0, 1, 1};
    OrbitRead k;
    read_orbit(k, dir_slash(), o, keep);
    EXPECT_EQ(k.store.badCalibration(2), L1b::kFalse);
    EXPECT_EQ(k.store.Counts3(5, 2), L1b::kFillReal);
    EXPECT_EQ(k.store.array3A(5, 2), L1b::kFillReal);
    EXPECT_EQ(k.store.array3B(5, 2), L1b::kFillReal);
    EXPECT_NEAR(k.store.array4(5, 2), brightness_temperature(o, 1, radiance(o.ch4, W::earth_count(o, 2, 5, 4), 1e-7)),
                0.01);
}

// Version 2 against version 3 on the same scan records: only the a2 scaling of
// channels 4 and 5 differs.
TEST_F(KlmLines, VersionTwoScalesA2ByMillionths)
{
    W::Orbit o3;
    o3.lines = 2;
    // The version-2 orbit is a copy, so both files hold the same scan records and differ only in
    // version; the distinct file names let both sit in one directory.
    W::Orbit o2 = o3;
    o2.version = 2;
    OrbitRead r3, r2;
    read_orbit(r3, dir_slash(), o3, {}, {3, 4, 6, 8, 9}, "v3.l1b");
    read_orbit(r2, dir_slash(), o2, {}, {3, 4, 6, 8, 9}, "v2.l1b");
    ASSERT_EQ(r2.outcome.status, -999) << r2.log;
    // The a2 coefficients differ by exactly the factor ten between the 1e-6 and 1e-7 scales.
    // Channel 1, channel 3B and latitude match, while channel 4's temperature changes because a2
    // enters its radiance.
    EXPECT_FLOAT_EQ(r3.store.calib4(3, 1) * 10.0f, r2.store.calib4(3, 1));
    EXPECT_FLOAT_EQ(r3.store.calib5(3, 1) * 10.0f, r2.store.calib5(3, 1));
    EXPECT_EQ(r3.store.array1(100, 1), r2.store.array1(100, 1));
    EXPECT_EQ(r3.store.array3B(100, 1), r2.store.array3B(100, 1));
    EXPECT_NE(r3.store.array4(100, 1), r2.store.array4(100, 1));
    EXPECT_EQ(r3.store.Lat(100, 1), r2.store.Lat(100, 1));
}

}  // namespace

}  // namespace HESK_TEST_FILE
