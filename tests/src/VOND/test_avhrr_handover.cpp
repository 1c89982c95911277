// Hand-over of a scan-line store to the imagery record, on small stores laid out here:
// the good-time run, times, per-line values, channels, local standard deviations,
// masks, the trim and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "VOND/VOND_LoadImagery.hpp"
#include "common/HeskBinaryIO.hpp"
#include "test_avhrr_orbit.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;

namespace {

constexpr int kP = 5;

// The values of store line l, pixel p.
float lat_of(int p, int l) { return -40.0f + 0.5f * static_cast<float>(l) + 0.1f * static_cast<float>(p); }
float lon_of(int p, int l) { return 120.0f + 0.2f * static_cast<float>(l) + 0.3f * static_cast<float>(p); }
float value_of(int ch, int p, int l) { return 250.0f + static_cast<float>(ch + 3 * p + 7 * l % 5); }

// A store of n lines of kP pixels, every line with a good time; the clock of the
// lines steps 2 s, their seconds since the base year 10 s.
void make_store(L1b::AvhrrScanData& d, int n)
{
    L1b::allocate_outdata(kP, d);
    L1b::reallocate_final_outdata(d, n);
    d.AVHRR_No = 18;
    d.filled = true;
    for (int l = 1; l <= n; ++l) {
        d.badTime(l) = L1b::kFalse;
        d.badNavigation(l) = L1b::kFalse;
        d.badCalibration(l) = L1b::kFalse;
        d.scanLineNumber(l) = 100 + l;
        d.year(l) = 2009;
        d.month(l) = 12;
        d.day(l) = 31;
        d.dayNo(l) = 365;
        d.UTC_msecs(l) = 86390000 + 2000 * l;  // 23:59:50 plus 2 s per line
        d.hours(l) = static_cast<float>(d.UTC_msecs(l)) * L1b::kMsecToHours;
        d.time(l) = 1000.0 + 10.0 * l;
        d.prt1(l) = 290.0f + l;
        d.prt2(l) = 291.0f;
        d.prt3(l) = 292.0f;
        d.prt4(l) = 293.5f;
        for (int p = 1; p <= kP; ++p) {
            d.Lat(p, l) = lat_of(p, l);
            d.Lon(p, l) = lon_of(p, l);
            d.satZA(p, l) = 10.0f * static_cast<float>(p);
            d.solZA(p, l) = 50.0f + static_cast<float>(l);
            d.relAz(p, l) = 200.0f + static_cast<float>(p + l);
            d.array1(p, l) = 0.01f * static_cast<float>(p + l);
            d.array2(p, l) = 0.02f * static_cast<float>(p + l);
            d.array3A(p, l) = L1b::kFillReal;
            d.array3B(p, l) = value_of(3, p, l);
            d.array4(p, l) = value_of(4, p, l);
            d.array5(p, l) = value_of(5, p, l);
            d.clavr_mask(p, l) = static_cast<std::int16_t>((p + l) % 4);
        }
    }
}

L1b::AvhrrHeaderData header_of()
{
    L1b::AvhrrHeaderData h;
    h.solarIrradiance(1) = 139.0f;
    h.equivalentWidth(1) = 0.117f;
    h.solarIrradiance(2) = 233.2f;
    h.equivalentWidth(2) = 0.239f;
    h.solarIrradiance(3) = 14.8f;
    h.equivalentWidth(3) = 0.063f;
    return h;
}

class HandOver : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        prepare_image(img, dir_slash(), "orbit.l1b", {3, 4, 5, 6, 8, 9});
    }
    hesk_test::Outcome hand_over(bool makeLSD = true, bool trim = true)
    {
        return hesk_test::outcome_of([&] {
            L1b::copy_to_img(header_of(), store, img, false, false, startLine, endLine, makeLSD, trim, grid);
        });
    }
    L1b::AvhrrScanData store;
    HeskGlobals::ImageData img;
    IMAGO_LoadImagery::LandSeaMaskGrid grid;
    std::int32_t startLine = 99, endLine = 99;
};

// Lines 1 and 6 have bad times, line 3 too (inside the run): the image is lines 2 to 5.
TEST_F(HandOver, GoodTimeRunAndItsValues)
{
    make_store(store, 6);
    for (int l : {1, 3, 6}) {
        store.badTime(l) = L1b::kTrue;
        L1b::set_time_bad(store, l);
    }
    store.prt3(4) = L1b::kFillReal;
    const auto out = hand_over();
    ASSERT_EQ(out.status, -999) << log();
    EXPECT_EQ(startLine, 2);
    EXPECT_EQ(endLine, 5);
    constexpr int n = 4;
    EXPECT_EQ(img.Size.line, n);
    EXPECT_EQ(img.Size.elem, kP);
    EXPECT_EQ(img.Npts.line, n);
    EXPECT_EQ(img.Npts.elem, kP);
    EXPECT_EQ(img.Start.line, 1);
    EXPECT_EQ(img.Start.elem, 1);
    EXPECT_TRUE(img.Scan_Times_Valid);
    EXPECT_EQ(img.Platform_Name, "VOND-18");
    EXPECT_NE(log().find("  Copying VOND Level1B radiances/BTs to IMG"), std::string::npos);

    // Line 2 at 23:59:54 of 31 December 2009.
    const auto& st = img.Start_Time;
    EXPECT_EQ((std::array<int, 6>{st.year, st.month, st.day, st.daynum, st.hour, st.minute}),
              (std::array<int, 6>{2009, 12, 31, 365, 23, 59}));
    EXPECT_NEAR(st.seconds * 1000 + st.sec1000, 54000, 10);  // hour of day in single precision
    EXPECT_EQ(st.utc_msecs, 86394000);
    // Middle time: half of the 30 s from line 2 to line 5 after the start, across
    // midnight into the next year.
    const auto& mid = img.Image_Time;
    EXPECT_EQ((std::array<int, 9>{mid.year, mid.month, mid.day, mid.daynum, mid.hour, mid.minute, mid.seconds,
                                  mid.sec1000, mid.utc_msecs}),
              (std::array<int, 9>{2010, 1, 1, 1, 0, 0, 9, 0, 9000}));

    for (int j = 1; j <= n; ++j) {
        const int l = j + 1;
        SCOPED_TRACE(j);
        EXPECT_EQ(img.scanLineNumber(j), 100 + l);
        const bool bad = l == 3;
        EXPECT_EQ(img.badTime(j), bad ? 1 : 0);
        EXPECT_FLOAT_EQ(img.scanline_dtime(j), bad ? L1b::kFillReal : 10.0f * static_cast<float>(j - 1));
        if (l == 4)
            EXPECT_EQ(img.ICT_temp(j), L1b::kFillReal);
        else
            EXPECT_NEAR(img.ICT_temp(j), (290.0 + l + 291.0 + 292.0 + 293.5) / 4.0, 1e-4);
        for (int p = 1; p <= kP; ++p) {
            EXPECT_EQ(img.Lat(p, j), lat_of(p, l));
            EXPECT_EQ(img.Lon(p, j), lon_of(p, l));
            EXPECT_EQ(img.RelAz(p, j), store.relAz(p, j));  // store trimmed to the same lines
            EXPECT_EQ(img.Chan_Data(8)(p, j), value_of(4, p, l));
            EXPECT_EQ(img.Chan_Data(6)(p, j), value_of(3, p, l));
            EXPECT_EQ(img.Chan_Data(5)(p, j), L1b::kFillReal);
            EXPECT_EQ(img.Bad_Data(p, j), bad ? 1 : 0);
            EXPECT_EQ(img.CloudMask(p, j), 3);  // no CLAVR flags in the store
            EXPECT_EQ(img.LandSeaMask(p, j), 1);  // no cache name: all sea
        }
    }
    EXPECT_EQ(img.scanline_time(3).year, 2009);
    EXPECT_EQ(img.scanline_time(3).daynum, 365);
    EXPECT_EQ(img.scanline_time(3).utc_msecs, 86398000);
    // Vis_Scale = F / (100 pi W) of channels 1, 2, 3A.
    EXPECT_NEAR(img.Vis_Scale(1), 139.0 / (100.0 * std::numbers::pi * 0.117), 1e-6);
    EXPECT_NEAR(img.Vis_Scale(3), 14.8 / (100.0 * std::numbers::pi * 0.063), 1e-6);

    // The store is cut to the handed-over lines.
    EXPECT_EQ(store.arraySize, n);
    EXPECT_EQ(store.scanLineNumber(1), 102);
    EXPECT_EQ(store.start_valid, 1);
    EXPECT_EQ(store.end_valid, n);
}

TEST_F(HandOver, WithoutTrimAndWithClavrFlags)
{
    make_store(store, 4);
    store.badTime(1) = L1b::kTrue;
    store.clavr_present = 1;
    ASSERT_EQ(hand_over(false, false).status, -999) << log();
    EXPECT_EQ(store.arraySize, 4);
    EXPECT_EQ(store.start_valid, 2);
    EXPECT_EQ(store.end_valid, 4);
    EXPECT_EQ(img.CloudMask(3, 1), store.clavr_mask(3, 2));
    EXPECT_FALSE(img.Chan_LSD(8).allocated());
}

TEST_F(HandOver, SatelliteNames)
{
    const std::vector<std::pair<int, std::string>> names = {
        {-1, "Metop-02"}, {1, "TIROS-N"}, {6, "VOND-6"},     {14, "VOND-14"}, {19, "VOND-19"},
        {0, "Unknown"},   {5, "Unknown"}, {20, "Unknown"}, {-2, "Unknown"},
    };
    img.NChan = 0;
    for (const auto& [number, name] : names) {
        L1b::AvhrrScanData d;
        make_store(d, 2);
        d.AVHRR_No = number;
        std::int32_t s = 0, e = 0;
        L1b::copy_to_img(header_of(), d, img, false, false, s, e, false, true, grid);
        EXPECT_EQ(img.Platform_Name, name) << number;
    }
}

// No good time, or nothing read: warnings, sizes as the hand-over leaves them, nothing
// allocated.
TEST_F(HandOver, NothingToHandOver)
{
    make_store(store, 3);
    for (int l = 1; l <= 3; ++l) store.badTime(l) = L1b::kTrue;
    ASSERT_EQ(hand_over().status, -999);
    EXPECT_EQ(startLine, -1);
    EXPECT_EQ(endLine, -1);
    EXPECT_EQ(img.Npts.line, 0);
    EXPECT_EQ(img.Npts.elem, kP);
    EXPECT_FALSE(img.Lat.allocated());
    EXPECT_EQ(store.arraySize, 3);
    EXPECT_NE(log().find(" WARNING: No valid data for IMG structure"), std::string::npos) << log();

    L1b::AvhrrScanData empty;
    std::int32_t s = 9, e = 9;
    L1b::copy_to_img(header_of(), empty, img, false, false, s, e, true, true, grid);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(img.Npts.elem, 0);
    EXPECT_EQ(empty.start_valid, -1);
    EXPECT_NE(log().find(" WARNING: outData/IMG not filled with data"), std::string::npos) << log();
}

// Map index 7 has no AVHRR source: the run ends after the channels before it.
TEST_F(HandOver, ChannelWithoutSourceIsRefused)
{
    make_store(store, 2);
    prepare_image(img, dir_slash(), "orbit.l1b", {8, 7, 9});
    const auto out = hand_over();
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(log().find(" ERROR: Cannot get requested filter from AVHRR file"), std::string::npos) << log();
    EXPECT_TRUE(img.Chan_Data(8).allocated());
    EXPECT_FALSE(img.Chan_Data(9).allocated());
}

// The local standard deviation of a pixel over its box (cut at the image's edges), of
// the pixels of the centre's mask class above the offset; the test's own sums.
double own_lsd(const HeskGlobals::ImageData& im, int m, int e, int l)
{
    const auto& a = im.Chan_Data(m);
    const double off = a(e, l) > 240.0f ? 240.0 : 0.0;
    double s = 0, s2 = 0;
    int k = 0;
    for (int ll = std::max(1, l - 1); ll <= std::min(im.Npts.line, l + 1); ++ll)
        for (int ee = std::max(1, e - 1); ee <= std::min(im.Npts.elem, e + 1); ++ee) {
            const double v = a(ee, ll) - off;
            if (im.LandSeaMask(ee, ll) == im.LandSeaMask(e, l) && v > 0) {
                s += v;
                s2 += v * v;
                ++k;
            }
        }
    if (k == 0) return -1.0;
    return std::sqrt(s2 / k - (s / k) * (s / k));
}

// The mask comes from the satellite's cache file when it matches the handed-over
// positions; the local standard deviations use it, in corners, on edges and inside.
TEST_F(HandOver, MaskFromCacheAndLocalStandardDeviation)
{
    constexpr int n = 4;
    make_store(store, n);
    store.array4(1, 1) = L1b::kFillReal;
    img.LandSeaMaskFile = "VOND18_LANDSEA.DAT";
    {
        hesk::bin::HostStreamWriter w;
        ASSERT_TRUE(w.open(path("VOND18_LANDSEA.DAT")));
        std::vector<std::int8_t> mask(kP * n);
        for (int l = 1; l <= n; ++l)
            for (int p = 1; p <= kP; ++p) mask[static_cast<std::size_t>((l - 1) * kP + p - 1)] = (p + l) % 3 == 0 ? 0 : 1;
        ASSERT_TRUE(w.write(kP) && w.write(n) && w.write(lon_of(kP / 2, n / 2)) && w.write(lat_of(kP / 2, n / 2)) &&
                    w.write_bytes(mask.data(), mask.size()) && w.commit());
    }
    ASSERT_EQ(hand_over().status, -999) << log();
    for (int l = 1; l <= n; ++l)
        for (int p = 1; p <= kP; ++p) {
            ASSERT_EQ(img.LandSeaMask(p, l), (p + l) % 3 == 0 ? 0 : 1);
            for (int m : {3, 8, 9}) ASSERT_NEAR(img.Chan_LSD(m)(p, l), own_lsd(img, m, p, l), 1e-5) << m << " " << p << " " << l;
        }
    // A fill value at the centre still gets a value from its positive neighbours.
    EXPECT_GT(img.Chan_LSD(8)(1, 1), -1.0f);
}

// Through the reader selection: an orbit of the writer fills every array the pixel loop
// reads over the segment.
TEST_F(HandOver, ReaderSelectionFillsTheImage)
{
    W::Orbit o;
    o.lines = 12;
    ASSERT_TRUE(W::write_orbit(path("orbit.l1b"), o));
    img.Format = "AVHRR_LEVEL1B";
    prepare_image(img, dir_slash(), "orbit.l1b", {3, 4, 6, 8, 9});
    HeskGlobals::SatelliteInfo sat;
    IMAGO_LoadImagery::ImageryState state;
    ASSERT_EQ(hesk_test::outcome_of([&] { VOND_LoadImagery::load_imagery(img, sat, state); }).status, -999) << log();
    const int ne = img.Npts.elem, nl = img.Npts.line;
    EXPECT_EQ(ne, 409);
    EXPECT_EQ(nl, 12);
    auto covers = [&](const auto& a) { return a.allocated() && a.size(1) >= ne && a.size(2) >= nl; };
    EXPECT_TRUE(covers(img.Lat) && covers(img.Lon) && covers(img.SatZA) && covers(img.SolZA) &&
                covers(img.LandSeaMask) && covers(img.RelAz));
    for (int k = 1; k <= img.NChan; ++k) {
        EXPECT_TRUE(covers(img.Chan_Data(img.ChanMap(k)))) << img.ChanMap(k);
        EXPECT_TRUE(covers(img.Chan_LSD(img.ChanMap(k)))) << img.ChanMap(k);
    }
    EXPECT_EQ(img.Platform_Name, "VOND-18");
    EXPECT_EQ(img.Image_Time.utc_msecs, W::line_msecs(o, 1) + 11 * 500 / 2);
}

// An orbit that yields no image stops the run naming the file: a bad day (AVHRR-15 on
// 14 December 2000), and a file shorter than its header.
TEST_F(HandOver, ReaderSelectionStopsWithoutImage)
{
    W::Orbit bad;
    bad.spacecraftId = 4;
    bad.year = 2000;
    bad.dayNo = 349;
    W::Orbit shortFile;
    shortFile.headerLines = 8;
    shortFile.lines = 5;
    for (const W::Orbit& o : {bad, shortFile}) {
        ASSERT_TRUE(W::write_orbit(path("orbit.l1b"), o));
        HeskGlobals::ImageData im;
        im.Format = "AVHRR_LEVEL1B";
        prepare_image(im, dir_slash(), "orbit.l1b", {8});
        im.Npts.line = 5;
        im.Npts.elem = 409;
        HeskGlobals::SatelliteInfo sat;
        IMAGO_LoadImagery::ImageryState state;
        clear_log();
        const auto out = hesk_test::outcome_of([&] { VOND_LoadImagery::load_imagery(im, sat, state); });
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(log().find("No AVHRR Level 1B scan lines could be handed over from " + path("orbit.l1b")),
                  std::string::npos)
            << log();
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
