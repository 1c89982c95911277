// The L2P files: names, header, navigation with west-positive longitudes, data blocks
// and their sizes, the diagnostic blocks; every refusal before anything is written; no
// file under its final name after a stop; the three replacing an earlier run's as a set;
// a refused rename taking back only the files of the set still this run's; and the
// dispatcher writing the AREA product, the L2P files, the netCDF product and the DUMP
// file in that order in one run, renamed together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_product_area_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
namespace prod = VOND_Product;
using area_product_test::word_at;

float float_at(const std::vector<std::uint8_t>& bytes, std::size_t at) { return hesk_test::at<float>(bytes, at); }

std::int16_t short_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return hesk_test::at<std::int16_t>(bytes, at);
}

class L2PFiles : public area_product_test::AreaProductTest {
protected:
    void SetUp() override
    {
        AreaProductTest::SetUp();
        l2p_dir_ = dir() / "l2p";
        target_ = l2p_dir_ / "netcdf_input";
        fs::create_directories(target_);
        ::setenv("L2P_DIR", (l2p_dir_.string() + "  ").c_str(), 1);  // trailing blanks are dropped
    }
    void TearDown() override
    {
        ::unsetenv("L2P_DIR");
        prod::abandon_output_file(out_);
        AreaProductTest::TearDown();
    }
    // Input area 2001 of 5 lines x 7 elements; a segment of 6 x 4 with the channels
    // given; the AREA product's codes in l2p_.
    void prepare(const std::vector<int>& maps = {6, 8, 9})
    {
        im_ = input_area(2001, 5, 7);
        save(2001, im_);
        make_records(2001, 6, 4, maps);
        clear_log();
        ASSERT_EQ(prod::output_imago(prd, img, &l2p_), 0);
    }
    std::vector<std::string> target_files() const
    {
        std::vector<std::string> out;
        for (const auto& f : fs::directory_iterator(target_)) out.push_back(f.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::uint8_t> target_bytes(const std::string& name) const
    {
        return hesk_test::read_bytes(target_ / name);
    }
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        const std::string s = log();
        for (auto at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
        return n;
    }

    fs::path l2p_dir_;
    fs::path target_;
    area_writer::AreaImage im_;
    prod::L2PData l2p_;
    prod::ProductOutput out_;
};

TEST_F(L2PFiles, HeaderNavigationAndData)
{
    prepare();
    // Longitudes east positive; (6, 1) has no latitude, (5, 1) no longitude.
    const float lons[] = {10.0f, -170.0f, 190.0f, 180.0f, 181.0f, 999.0f};
    for (int e = 1; e <= 6; ++e) img.Lon(e, 1) = lons[e - 1];
    img.Lon(5, 1) = -999.0f;
    img.Lat(6, 1) = -999.0f;
    img.Lon(2, 3) = 999.0f;  // the loader's mark of a pixel without navigation
    // A pixel without navigation keeps no SST code, whatever the AREA product put there.
    ASSERT_NE(l2p_.SST_Code(2, 3), 0);
    const std::vector<std::int16_t> codes(l2p_.SST_Code.data(), l2p_.SST_Code.data() + 35);
    prd.OutputFile = "AREA2001.BAYES_PRD.nc";  // begins with the input's name
    ASSERT_TRUE(area_writer::write_file((target_ / "L2P.2012.header").string(), std::vector<std::uint8_t>(999, 7)));

    ASSERT_EQ(prod::output_l2p(prd, img, l2p_), 0);
    EXPECT_EQ(target_files(), (std::vector<std::string>{"L2P.2012.data", "L2P.2012.header", "L2P.2012.nav"}));
    EXPECT_FALSE(l2p_.SST_Code.allocated());
    EXPECT_FALSE(l2p_.PClr_Code.allocated());
    EXPECT_FALSE(l2p_.dBTdSST11_Code.allocated());

    // Header: the input directory, 64 words (the older, longer file is replaced).
    const auto header = target_bytes("L2P.2012.header");
    ASSERT_EQ(header.size(), 256u);
    const area_writer::Directory in = area_writer::layout(im_);
    for (int w = 1; w <= 64; ++w) EXPECT_EQ(word_at(header, 4 * (w - 1)), in(w)) << "W" << w;

    // Navigation: latitude, west-positive longitude, satellite and solar zenith.
    const auto nav = target_bytes("L2P.2012.nav");
    const std::size_t plane = 4 * 6 * 4;
    ASSERT_EQ(nav.size(), 4 * plane);
    const float west[] = {-10.0f, 170.0f, 170.0f, -180.0f, -999.0f, -999.0f};
    for (int e = 1; e <= 6; ++e) EXPECT_EQ(float_at(nav, plane + 4 * (e - 1)), west[e - 1]) << e;
    for (int l = 1; l <= 4; ++l)
        for (int e = 1; e <= 6; ++e) {
            const std::size_t at = 4 * static_cast<std::size_t>((l - 1) * 6 + e - 1);
            EXPECT_EQ(float_at(nav, at), img.Lat(e, l));
            if (l > 1 && !(e == 2 && l == 3)) {
                EXPECT_EQ(float_at(nav, plane + at), -img.Lon(e, l));
            }
            EXPECT_EQ(float_at(nav, 2 * plane + at), img.SatZA(e, l));
            EXPECT_EQ(float_at(nav, 3 * plane + at), img.SolZA(e, l));
        }
    EXPECT_EQ(float_at(nav, plane + 4 * (2 * 6 + 1)), -999.0f);

    // Data: the SST codes of the whole 7 x 5 input area, then five planes of the segment.
    const auto data = target_bytes("L2P.2012.data");
    ASSERT_EQ(data.size(), 2u * 35 + 5 * plane);
    for (int l = 1; l <= 5; ++l)
        for (int e = 1; e <= 7; ++e) {
            const bool unnavigated = (l == 1 && (e == 5 || e == 6)) || (l == 3 && e == 2);
            const std::int16_t want = unnavigated ? 0 : codes[static_cast<std::size_t>((l - 1) * 7 + e - 1)];
            EXPECT_EQ(short_at(data, 2 * static_cast<std::size_t>((l - 1) * 7 + e - 1)), want) << e << "," << l;
        }
    for (int l = 1; l <= 4; ++l)
        for (int e = 1; e <= 6; ++e) {
            const std::size_t at = 70 + 4 * static_cast<std::size_t>((l - 1) * 6 + e - 1);
            EXPECT_EQ(float_at(data, at), prd.PClr(e, l));
            EXPECT_EQ(float_at(data, at + plane), prd.BTb(e, l, 1));
            EXPECT_EQ(float_at(data, at + 2 * plane), prd.BTb(e, l, 2));
            EXPECT_EQ(float_at(data, at + 3 * plane), prd.dBTdSST(e, l, 2));
            EXPECT_EQ(float_at(data, at + 4 * plane), prd.MTLS_Quality(e, l));
        }

    // The log: the step, four diagnostic blocks with the memory the system reports
    // (no shell, no process list), the four navigation blocks.
    EXPECT_NE(log().find("  Writing L2P data (GDS 2.0)"), std::string::npos);
    EXPECT_EQ(count("DEBUG------------------------------------------\n"), 6u) << log();
    EXPECT_NE(log().find(" System status before allocat LonLine"), std::string::npos);
    EXPECT_NE(log().find("SUCCESS allocating LonLine, STAT= 0\n"), std::string::npos);
    EXPECT_NE(log().find("Completed filling LonLine with values\n Next start writing out L2P NAV file\n"),
              std::string::npos);
    EXPECT_EQ(count(" Memory (MB): total ") + count(" Memory status not available"), 3u);
    for (const char* done : {" DEBUG=== - finished writing IMG%Lat", " DEBUG=== - finished writing LonLine",
                             " DEBUG=== - finished writing IMG%satZA", " DEBUG=== - finished writing IMG%SolZA"})
        EXPECT_EQ(count(done), 1u) << done;
}

TEST_F(L2PFiles, WestLongitudesAndTheLastOfSeveralChannels)
{
    // Channels 3.x, 11, 3.x, 11: positions 3 and 4 are read.
    prepare({6, 8, 6, 8});
    const float lons[] = {10.0f, -170.0f, 190.0f, 180.0f, 181.0f, 0.0f};
    for (int e = 1; e <= 6; ++e) img.Lon(e, 1) = lons[e - 1];
    ASSERT_EQ(prod::output_l2p(prd, img, l2p_), 0);
    const auto nav = target_bytes("L2P.2012.nav");
    const float west[] = {-10.0f, 170.0f, 170.0f, -180.0f, 179.0f, -0.0f};
    for (int e = 1; e <= 6; ++e) EXPECT_EQ(float_at(nav, 96 + 4 * (e - 1)), west[e - 1]) << e;
    const auto data = target_bytes("L2P.2012.data");
    EXPECT_EQ(float_at(data, 70 + 96), prd.BTb(1, 1, 3));
    EXPECT_EQ(float_at(data, 70 + 2 * 96), prd.BTb(1, 1, 4));
    EXPECT_EQ(float_at(data, 70 + 3 * 96), prd.dBTdSST(1, 1, 4));
}

TEST_F(L2PFiles, RefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"L2P_DIR unset", [] { ::unsetenv("L2P_DIR"); }, "L2P_DIR environment variable not defined"},
        {"L2P_DIR blank", [] { ::setenv("L2P_DIR", "   ", 1); }, "L2P_DIR environment variable not defined"},
        {"area number", [&] { img.File = "AREAxx01"; }, "Cannot get Area Number (file = AREAxx01)"},
        {"file number", [&] { img.File = "AREA9989"; },
         "Area number 9989 gives an L2P file number outside 1 to 9999"},
        {"missing area", [&] { img.File = "AREA2002"; }, "Cannot find the AREA file " + area_path(2002)},
        {"no codes", [&] { prod::release_l2p(l2p_); }, "No SST codes for the L2P data: the IMAGO product makes them"},
        {"segment wider", [&] { img.Npts.elem = 8; },
         "Processed segment of 8 x 4 pixels larger than the input area of 7 x 5"},
        {"segment longer", [&] { img.Npts.line = 6; },
         "Processed segment of 6 x 6 pixels larger than the input area of 7 x 5"},
        {"no 11 um", [&] { img.ChanMap(2) = 9; }, "cannot find 3.9/11 micron channels"},
        {"no target", [&] { fs::remove_all(target_); },
         "Cannot open output file  = " + l2p_dir_.string() + "/netcdf_input/L2P.2012.header)"},
        {"arrays", [&] { img.SolZA.deallocate(); }, "IMG%SolZA does not cover the processed segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("L2P_DIR", l2p_dir_.string().c_str(), 1);
        fs::create_directories(target_);
        prepare();
        c.spoil();
        expect_critical([&] { prod::output_l2p(prd, img, l2p_); }, c.message);
        EXPECT_NE(log().find(" ROUTINE - Output_L2P"), std::string::npos);
        if (fs::exists(target_)) {
            EXPECT_TRUE(target_files().empty());
        }
        restart();
    }
}

TEST_F(L2PFiles, NoFileUnderItsFinalNameAfterAStop)
{
    // The data file cannot take its name (a directory holds it): the header and the
    // navigation file, complete and renamed before it, are removed again.
    prepare();
    fs::create_directory(target_ / "L2P.2012.data");
    clear_log();
    EXPECT_EQ(hesk_test::stop_status([&] { prod::output_l2p(prd, img, l2p_); }), 1);
    EXPECT_NE(log().find("CRITICAL : Cannot rename " + (target_ / "L2P.2012.data").string() + ".tmp"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find(" to " + (target_ / "L2P.2012.data").string() + ": Is a directory"), std::string::npos);
    EXPECT_EQ(target_files(), std::vector<std::string>{"L2P.2012.data"});
    EXPECT_TRUE(fs::is_directory(target_ / "L2P.2012.data"));
}

// The data file finds a link at its name just after its rename: the header and the
// navigation file, renamed before it, are taken back only where their names still give
// this run's files; another user's file put at the header's name stays, named.
TEST_F(L2PFiles, RefusedRenameTakesBackOnlyThisRunsFiles)
{
    using area_product_test::Planted;
    struct Case {
        const char* name;
        Planted plant;
        std::vector<std::string> left;
    } cases[] = {
        {"this run's header", Planted::Nothing, {"L2P.2012.data", "put_aside"}},
        {"another user's file", Planted::OtherUsersFile, {"L2P.2012.data", "L2P.2012.header", "put_aside"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant == Planted::OtherUsersFile && ::geteuid() != 0) continue;  // a file of another user needs root
        prepare();
        {
            const area_product_test::RefusedInASet refusal("L2P.2012.data", "L2P.2012.header", c.plant);
            expect_critical([&] { prod::output_l2p(prd, img, l2p_); },
                            "Cannot rename " + (target_ / "L2P.2012.data").string() + ".tmp");
        }
        const std::string header = (target_ / "L2P.2012.header").string();
        EXPECT_NE(log().find("a symbolic link stands there, not the file written" +
                             area_product_test::left_text(header, c.plant) + "\n"),
                  std::string::npos)
            << log();
        EXPECT_EQ(target_files(), c.left);
        area_product_test::expect_planted(header, c.plant);
        for (const std::string& f : target_files()) fs::remove(target_ / f);
        restart();
    }
}

// With the run's other products: the three wait under their temporary names beside an
// earlier run's three until the products are renamed, and the earlier three all go
// before the first of this run's takes its name.
TEST_F(L2PFiles, CompleteFilesReplaceAnEarlierRunsAsASet)
{
    prepare();
    const std::vector<std::string> names = {"L2P.2012.data", "L2P.2012.header", "L2P.2012.nav"};
    for (const std::string& n : names) hesk_test::write_text(target_ / n, "an earlier run's file");
    ASSERT_EQ(prod::output_l2p(prd, img, l2p_, &out_), 0);
    ASSERT_EQ(out_.finished.size(), 3u);
    EXPECT_EQ(target_files().size(), 6u);
    for (const std::string& n : names) EXPECT_EQ(hesk_test::read_text(target_ / n), "an earlier run's file");

    std::vector<std::size_t> earlier_left;  // earlier files at each rename
    out_.renamed = [&](std::string_view) {
        std::size_t k = 0;
        for (const std::string& n : names)
            if (fs::exists(target_ / n) && hesk_test::read_text(target_ / n) == "an earlier run's file") ++k;
        earlier_left.push_back(k);
    };
    clear_log();
    ASSERT_EQ(prod::close_output_file(out_), 0);
    EXPECT_EQ(earlier_left, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(count(", the product of an earlier run under this run's name\n"), 3u) << log();
    EXPECT_EQ(target_files(), names);
    EXPECT_EQ(target_bytes("L2P.2012.header").size(), 256u);
}

TEST_F(L2PFiles, FailedWriteLeavesNoFile)
{
    // Files may not grow beyond 300 bytes: the header (256) is complete, the navigation
    // file (384) is not, and the header is removed again.
    prepare();
    const std::string text = stop_with_file_limit(300, [&] { prod::output_l2p(prd, img, l2p_); });
    EXPECT_NE(text.find("CRITICAL : Cannot write to output file  = " + (target_ / "L2P.2012.nav").string() + ")"),
              std::string::npos)
        << text;
    EXPECT_TRUE(target_files().empty());
}

// With FILE (or DUMP) in the format the product file is named after the first product
// area, AREA(n+11).dat; the L2P files still take the input area n from the image's
// file name. Read as a user reads them, by their header: input area 2001 of 7 x 5
// two-byte values (7 is not a multiple of four, so the product area AREA2012 is 8 wide
// with one byte per value), the files numbered 2001 + 11 = 2012, and the data file
// 2 x 7 x 5 bytes of SST codes plus five planes of 4 x 7 x 5 bytes: 70 + 700 = 770.
// Numbered from the product file's name they were L2P.2023.* with the header of
// AREA2012, by which block 1 reads 2 x 8 x 5 = 80 bytes.
TEST_F(L2PFiles, NumberAndHeaderComeFromTheImageWhateverTheOtherForms)
{
    im_ = input_area(2001, 5, 7);
    save(2001, im_);
    make_records(2001, 7, 5, {6, 8, 9});
    HeskGlobals::JobDescriptor job;
    job.OutputPath = (dir() / "out").string() + "/";
    job.OutFormat = "IMAGO+L2P+FILE";
    job.ImgDataFile = img.File;
    prod::ProductData named;
    prod::initialize_product(job, img, named, out_);
    EXPECT_EQ(named.OutputFile, "AREA2012.dat");
    prd.OutputPath = named.OutputPath;
    prd.OutputFile = named.OutputFile;
    prd.OutputFormat = named.OutputFormat;
    prod::release_product(named);
    HeskGlobals::SatelliteInfo sat;
    sat.Platform_ID = 12;
    sat.Sensor_ID = 21;
    sat.Number = 2;
    ASSERT_EQ(prod::output_product(sat, img, prd, out_), 0);
    ASSERT_EQ(prod::close_output_file(out_), 0);  // the standard file takes its name
    EXPECT_TRUE(fs::exists(dir() / "out" / "AREA2012.dat"));
    // The first product area, whose directory the header must not be: 8 elements of one
    // byte.
    EXPECT_EQ(word_at(file_bytes(2012), 4 * 9), 8);
    EXPECT_EQ(word_at(file_bytes(2012), 4 * 10), 1);

    ASSERT_EQ(target_files(), (std::vector<std::string>{"L2P.2012.data", "L2P.2012.header", "L2P.2012.nav"}));
    const auto header = target_bytes("L2P.2012.header");
    ASSERT_EQ(header.size(), 256u);
    const std::int32_t area = word_at(header, 4 * 32);      // W33
    const std::int32_t lines = word_at(header, 4 * 8);      // W9
    const std::int32_t elements = word_at(header, 4 * 9);   // W10
    const std::int32_t bytes = word_at(header, 4 * 10);     // W11
    EXPECT_EQ(area, 2001);
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(elements, 7);
    EXPECT_EQ(bytes, 2);
    const std::size_t block1 = 2 * static_cast<std::size_t>(elements) * static_cast<std::size_t>(lines);
    const std::size_t plane = 4 * 7 * 5;
    EXPECT_EQ(target_bytes("L2P.2012.nav").size(), 4 * plane);
    const auto data = target_bytes("L2P.2012.data");
    ASSERT_EQ(data.size(), block1 + 5 * plane);
    // Block 2 starts where the header says block 1 ends.
    for (int l = 1; l <= 5; ++l)
        for (int e = 1; e <= 7; ++e)
            EXPECT_EQ(float_at(data, block1 + 4 * static_cast<std::size_t>((l - 1) * 7 + e - 1)), prd.PClr(e, l));
}

TEST_F(L2PFiles, DispatcherWritesAreaL2PNetcdfAndDumpInOrder)
{
    im_ = input_area(2001, 5, 7);
    save(2001, im_);
    make_records(2001, 7, 5, {6, 8, 9});
    prd.OutputPath = (dir() / "out").string() + "/";
    prd.OutputFile = "AREA2001.BAYES_PRD.nc";
    prd.OutputFormat = "IMAGO L2P NETCDFDUMP";
    fs::create_directories(dir() / "out");
    ASSERT_EQ(prod::initialize_output_file_netcdf(prd, out_), 0);
    std::tm tm{};
    tm.tm_year = 2024 - 1900;  // 2024-12-31 23:59:58, day 366
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
    out_.clock = timegm(&tm);
    HeskGlobals::SatelliteInfo sat;
    sat.Platform_ID = 12;
    sat.Sensor_ID = 21;
    sat.Number = 2;
    clear_log();
    ASSERT_EQ(prod::output_product(sat, img, prd, out_), 0);
    const std::string text = log();
    const auto imago = text.find("      Outputting IMAGO format file\n");
    const auto l2p = text.find("      Outputting L2P format file\n");
    const auto netcdf = text.find("      Outputting NETCDF format file to " + prd.OutputPath + prd.OutputFile);
    const auto dump = text.find("      Outputting BINARY format (DUMP) file to ");
    ASSERT_NE(imago, std::string::npos) << text;
    ASSERT_NE(l2p, std::string::npos);
    ASSERT_NE(netcdf, std::string::npos);
    ASSERT_NE(dump, std::string::npos);
    EXPECT_LT(imago, l2p);
    EXPECT_LT(l2p, netcdf);
    EXPECT_LT(netcdf, dump);
    EXPECT_TRUE(out_.imago);
    EXPECT_TRUE(out_.dol2p);

    // Every product waits under its temporary name until the products are closed; then
    // the product areas carry the injected creation time and the L2P files exist.
    EXPECT_FALSE(fs::exists(area_path(2012)));
    EXPECT_EQ(target_files().size(), 3u);
    for (const std::string& n : target_files()) EXPECT_NE(n.find(".tmp"), std::string::npos) << n;
    ASSERT_EQ(prod::close_output_file(out_), 0);
    EXPECT_EQ(word_at(file_bytes(2012), 4 * 16), 124366);
    EXPECT_EQ(word_at(file_bytes(3012), 4 * 17), 235958);
    EXPECT_EQ(target_files(), (std::vector<std::string>{"L2P.2012.data", "L2P.2012.header", "L2P.2012.nav"}));

    // The netCDF product of the same run still opens cleanly.
    const std::string product = prd.OutputPath + prd.OutputFile;
    ASSERT_TRUE(fs::exists(product));
    if (std::system("ncdump >/dev/null 2>&1") == 127 * 256) GTEST_SKIP() << "ncdump is not installed";
    EXPECT_EQ(std::system(("ncdump -h '" + product + "' >/dev/null 2>&1").c_str()), 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
