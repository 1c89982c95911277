// The Level 1B driver on orbits of the synthetic writer: bad days, files shorter and
// longer than their header, version 4, the trim, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_avhrr_orbit.hpp"

namespace HESK_TEST_FILE {

using namespace avhrr_orbit;

namespace {

using Driver = hesk_test::DirTest;

// AVHRR-15 on 14 December 2000 is a listed bad day: nothing read, the image untouched.
TEST_F(Driver, BadDay)
{
    W::Orbit o;
    o.spacecraftId = 4;
    o.year = 2000;
    o.dayNo = 349;
    OrbitRead r;
    r.img.Npts.line = 7;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_NE(r.log.find(" WARNING: bad day (see list of dates)"), std::string::npos) << r.log;
    EXPECT_EQ(r.store.arraySize, 0);
    EXPECT_EQ(r.store.start_valid, -1);
    EXPECT_EQ(r.store.end_valid, -1);
    EXPECT_FALSE(r.store.Lat.allocated());
    EXPECT_EQ(r.img.Npts.line, 7);
    EXPECT_FALSE(r.img.Lat.allocated());
}

// Without read-control switches a navigation problem keeps the line (navigation
// blanked) and a frame error drops it.
TEST_F(Driver, DefaultSwitches)
{
    W::Orbit o;
    o.lines = 4;
    o.editRecord = [](int line, std::vector<std::uint8_t>& rec) {
        if (line == 2) rec[31] = 1;        // earth-location problem
        if (line == 3) W::put16(rec, 38, 1);  // frame-sync error
    };
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_EQ(r.store.year(2), 2008);
    EXPECT_EQ(r.store.badNavigation(2), L1b::kTrue);
    EXPECT_EQ(r.store.Lat(1, 2), L1b::kFillReal);
    EXPECT_EQ(r.store.badCalibration(2), L1b::kFalse);
    EXPECT_EQ(r.store.year(3), L1b::kFillInt);
    EXPECT_EQ(r.store.badTime(3), L1b::kTrue);
    EXPECT_EQ(r.img.Npts.line, 4);
}

// Fewer records than announced: both counts printed, nothing handed over. More: only
// the announced ones are read.
TEST_F(Driver, RecordCountAgainstHeader)
{
    W::Orbit fewer;
    fewer.lines = 4;
    fewer.headerLines = 6;
    OrbitRead f;
    read_orbit(f, dir_slash(), fewer);
    ASSERT_EQ(f.outcome.status, -999) << f.log;
    EXPECT_NE(f.log.find(" fewer scan lines ( 4 ) than in header ( 6 )"), std::string::npos) << f.log;
    EXPECT_EQ(f.store.arraySize, 0);
    EXPECT_EQ(f.store.start_valid, -1);
    EXPECT_FALSE(f.img.Lat.allocated());

    W::Orbit more;
    more.lines = 5;
    more.headerLines = 3;
    OrbitRead m;
    read_orbit(m, dir_slash(), more);
    ASSERT_EQ(m.outcome.status, -999) << m.log;
    EXPECT_EQ(m.store.arraySize, 3);
    EXPECT_EQ(m.img.Npts.line, 3);
    EXPECT_EQ(m.store.scanLineNumber(3), 3);
}

// A KLM file of version 4 is read by the reader of version 3; with three header records
// the two further ones are skipped.
TEST_F(Driver, VersionFourReadAsThree)
{
    W::Orbit o;
    o.version = 4;
    o.headerRecords = 3;
    o.lines = 3;
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_NE(r.log.find(" Reading in data in KLM version 3+"), std::string::npos);
    EXPECT_NE(r.log.find(" Read in AVHRR data "), std::string::npos);
    EXPECT_EQ(r.store.arraySize, 3);
    EXPECT_EQ(r.store.scanLineNumber(1), 1);
    EXPECT_EQ(r.store.year(2), 2008);
}

// A file made at the site NSS is a KLM file like those of the other sites.
TEST_F(Driver, SiteNssReadAsKlm)
{
    W::Orbit o;
    o.site = "NSS";
    o.lines = 3;
    OrbitRead r;
    read_orbit(r, dir_slash(), o);
    ASSERT_EQ(r.outcome.status, -999) << r.log;
    EXPECT_NE(r.log.find(" Reading in data in KLM version 3+"), std::string::npos) << r.log;
    EXPECT_EQ(r.store.arraySize, 3);
    EXPECT_EQ(r.store.AVHRR_No, 18);
    EXPECT_EQ(r.img.Npts.line, 3);
}

// Lines with bad times at both ends are trimmed away with the store; without the trim
// the store keeps them.
TEST_F(Driver, TrimToGoodTimes)
{
    W::Orbit o;
    o.lines = 6;
    o.editRecord = [](int line, std::vector<std::uint8_t>& rec) {
        if (line <= 2 || line == 6) rec[29] = 1;  // time problem
    };
    OrbitRead t;
    read_orbit(t, dir_slash(), o);
    ASSERT_EQ(t.outcome.status, -999) << t.log;
    EXPECT_EQ(t.store.arraySize, 3);
    EXPECT_EQ(t.store.scanLineNumber(1), 3);
    EXPECT_EQ(t.store.start_valid, 1);
    EXPECT_EQ(t.store.end_valid, 3);
    EXPECT_EQ(t.img.Npts.line, 3);
    EXPECT_EQ(t.img.scanLineNumber(3), 5);

    L1b::LoadOptions keep;
    keep.trimToValidLines = 0;
    OrbitRead k;
    read_orbit(k, dir_slash(), o, keep);
    EXPECT_EQ(k.store.arraySize, 6);
    EXPECT_EQ(k.store.start_valid, 3);
    EXPECT_EQ(k.store.end_valid, 5);
}

// The reader's own store is released once handed over; a recalibration request for
// AVHRR-19 is dropped and the Level 1B values are kept; the infrared constants are
// copied out.
TEST_F(Driver, OwnStoreRecalibrationRequestAndConstants)
{
    W::Orbit o;
    o.lines = 2;
    o.spacecraftId = 8;  // AVHRR-19
    ASSERT_TRUE(W::write_orbit(path("orbit.l1b"), o));
    HeskGlobals::ImageData img;
    prepare_image(img, dir_slash(), "orbit.l1b", {8});
    L1b::ReaderState state;
    IMAGO_LoadImagery::LandSeaMaskGrid grid;
    L1b::LoadOptions opt;
    opt.recalibrate = 1;
    std::array<float, 9> ir{};
    opt.irConstantsOut = &ir;
    hesk_test::StdoutCapture cap;
    ASSERT_EQ(hesk_test::outcome_of([&] { L1b::load_imagery(img, state, grid, opt); }).status, -999);
    EXPECT_FALSE(state.outdatastore.Lat.allocated());
    EXPECT_EQ(state.outdatastore.arraySize, 0);
    EXPECT_TRUE(img.Chan_Data(8).allocated());
    EXPECT_EQ(cap.out.str().find("  Recalibrating AVHRR"), std::string::npos);
    EXPECT_NE(cap.out.str().find("  Copying VOND Level1B radiances/BTs to IMG"), std::string::npos);
    EXPECT_FLOAT_EQ(ir[0], static_cast<float>(o.irWavenumber[0] * 0.01));
    EXPECT_FLOAT_EQ(ir[1], static_cast<float>(o.irWavenumber[1] * 0.001));
    EXPECT_FLOAT_EQ(ir[5], static_cast<float>(o.irA[2] * 1e-5));
    EXPECT_FLOAT_EQ(ir[6], static_cast<float>(o.irB[0] * 1e-6));
}

struct Refusal {
    const char* name;
    std::function<void(W::Orbit&)> setup;
    std::function<std::vector<std::uint8_t>(const W::Orbit&)> bytes;  // the file; empty: none written
    const char* text;
};

// Each refusal ends the run with status 1 and a message naming the file.
TEST_F(Driver, Refusals)
{
    auto orbit_bytes = [](const W::Orbit& o) { return W::make_orbit(o); };
    const std::vector<Refusal> table = {
        {"missing file", [](W::Orbit&) {}, nullptr, " ERROR: Opening File "},
        {"POD spacecraft unknown",
         [](W::Orbit&) {},
         [](const W::Orbit&) {
             std::vector<std::uint8_t> b(7000, 0);
             b[1] = 0x20;  // data type 2: GAC; spacecraft id 0
             return b;
         },
         " ERROR: Invalid Satellite ID "},
        {"POD spacecraft 1 before 1991",
         [](W::Orbit&) {},
         [](const W::Orbit&) {
             std::vector<std::uint8_t> b(7000, 0);
             b[0] = 1;
             b[1] = 0x20;
             b[2] = 90 << 1;  // 1990
             return b;
         },
         " ERROR: Version Number not recognised "},
        {"no scan lines announced", [](W::Orbit& o) { o.headerLines = 0; }, orbit_bytes,
         " ERROR: The data set header announces no scan lines "},
        {"record too small for GAC",
         [](W::Orbit& o) {
             o.archiveHeader = true;
             o.recordSize = 4000;
         },
         orbit_bytes, " ERROR: Size of records too small for the data "},
        {"spacecraft unknown", [](W::Orbit& o) { o.spacecraftId = 3; }, orbit_bytes, " ERROR: Invalid Satellite ID "},
    };
    for (const Refusal& row : table) {
        SCOPED_TRACE(row.name);
        W::Orbit o;
        o.lines = 2;
        row.setup(o);
        const std::string file = "orbit.l1b";
        std::filesystem::remove(path(file));
        if (row.bytes) {
            const auto b = row.bytes(o);
            hesk_test::write_text(dir_ / file, std::string(b.begin(), b.end()));
        }
        HeskGlobals::ImageData img;
        prepare_image(img, dir_slash(), file, {8});
        L1b::ReaderState state;
        IMAGO_LoadImagery::LandSeaMaskGrid grid;
        L1b::LoadOptions opt;
        if (std::string(row.name) == "copy to caller") opt.copyToCaller = 1;
        hesk_test::StdoutCapture cap;
        const auto out = hesk_test::outcome_of([&] { L1b::load_imagery(img, state, grid, opt); });
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(cap.out.str().find(row.text), std::string::npos) << cap.out.str();
        if (std::string(row.name) != "copy to caller") {
            EXPECT_NE(cap.out.str().find(path(file)), std::string::npos) << cap.out.str();
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
