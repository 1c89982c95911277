#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/HeskUnits.hpp"
#include "HeskMod_ProcessImagery/HeskTestPointDump.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using namespace HeskTestPointDump;

namespace {

// Test point at zero-based absolute line 5, element 7; the segment starts at line 3,
// element 4 (Offset 2, 3), so the point is the pixel at Pos (4, 5).
class TestPointDump : public hesk_test::DirTest {
protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        aux.Test_Point = true;
        aux.Test_Loc = {5, 7};
        aux.Test_Lines(1) = 4;
        aux.Test_Lines(2) = 6;
        aux.Test_Elems(1) = 6;
        aux.Test_Elems(2) = 8;
        aux.TestDir = dir_slash();
        aux.TestFile = "point.txt";
        aux.Test_Unit = 100;

        auto& fcm = aux.Model;
        fcm.Grid.NLevels = 2;
        fcm.Surface_Type.allocate(2, 2);
        fcm.Surface_Type.fill(1);
        fcm.Surface_Type(2, 2) = 0;
        for (int code : {2, 5, 10}) {
            fcm.Srf(code).allocate(2, 2);
            for (int y = 1; y <= 2; ++y)
                for (int x = 1; x <= 2; ++x) fcm.Srf(code)(x, y) = 100.0f * code + 10.0f * x + y;
        }
        for (int code : {2, 3, 4}) {
            fcm.Atm(code).allocate(2, 2, 2);
            for (int k = 1; k <= 2; ++k)
                for (int y = 1; y <= 2; ++y)
                    for (int x = 1; x <= 2; ++x) fcm.Atm(code)(x, y, k) = 1000.0f * code + 100.0f * k + 10.0f * x + y;
        }

        rtm.NChan = 2;
        rtm.ChanMap(1) = 6;
        rtm.ChanMap(2) = 8;
        rtm.TL.allocate(2, 2, 2, 2);
        rtm.TL.fill(0.5f);
        for (int m : {6, 8}) {
            rtm.Emissivity(m).allocate(2, 2);
            rtm.Emissivity(m).fill(0.98f);
            rtm.dBT_dEmis(m).allocate(2, 2);
            rtm.dBT_dEmis(m).fill(40.0f);
        }

        p.Offset = {2, 3};
        p.NChan = 2;
        p.Chan(1) = 6;
        p.Chan(2) = 8;
        p.NState = 2;
        p.NClass = 2;
        p.H.allocate(2, 2);
        p.B.allocate(2, 2);
        p.B(1, 1) = 2.25;
        p.B(2, 2) = 16.0;
        for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) v->allocate(2);
        p.Prior(1) = 0.25;
        p.Grid_Lon_Index(1) = 1;
        p.Grid_Lon_Index(2) = 2;
        p.Grid_Lat_Index(1) = 1;
        p.Grid_Lat_Index(2) = 2;
        p.Grid_Lon_Frac = 0.25f;
        p.Grid_Lat_Frac = 0.5f;
        for (int k = 1; k <= 4; ++k) p.Corner(k) = {k == 2 || k == 3 ? 2 : 1, k >= 3 ? 2 : 1, 0.25f};
    }
    void TearDown() override
    {
        close_test_point_dump(aux);
        hesk_test::DirTest::TearDown();
    }
    // Dump the pixels of segment lines 2 to 6 and elements 3 to 7 in line order, except skip.
    void run(std::set<std::pair<int, int>> skip = {})
    {
        for (int l = 2; l <= 6; ++l)
            for (int e = 3; e <= 7; ++e) {
                if (skip.count({l, e})) continue;
                p.Pos = {l, e};
                EXPECT_EQ(testpointdump(aux, rtm, p), 0);
            }
    }
    // The dump as blocks of records.
    std::vector<std::vector<std::string>> blocks() const
    {
        std::ifstream f(dir_ / "point.txt");
        std::vector<std::vector<std::string>> b(1);
        std::string line;
        while (std::getline(f, line)) {
            if (line.empty()) b.emplace_back();
            else b.back().push_back(line);
        }
        b.pop_back();
        return b;
    }

    HeskGlobals::AuxData aux;
    HeskGlobals::RtmData rtm;
    HeskPixel::PixelData p;
};

}  // namespace

TEST_F(TestPointDump, NineBlocksAndTheLongCentreBlock)
{
    run();
    EXPECT_FALSE(hesk::units::is_open(aux.Test_Unit));  // closed after the box's last pixel
    EXPECT_EQ(aux.Test_Opened, 1);
    const auto b = blocks();
    ASSERT_EQ(b.size(), 9u);
    // Blocks line by line: Pos (3..5, 4..6); the centre is the fifth.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(b[i][0], " 6 4");
        EXPECT_EQ(b[i][1], " " + std::to_string(3 + i / 3) + " " + std::to_string(4 + i % 3));
        EXPECT_EQ(b[i].size(), i == 4 ? 37u + 2 + 1 + 1 + 8 + 8 + 3 + 2 : 37u) << i;
    }
    const auto& c = b[4];
    EXPECT_EQ(c[2], " 2");
    EXPECT_EQ(c[3], " 6 8");
    EXPECT_EQ(c[9], " 0 0");  // Obs of the channel set (6, 8)
    EXPECT_EQ(c[18], " 2");   // NState
    EXPECT_EQ(c[23], " Prior (clear): 0.25");
    EXPECT_EQ(c[36], " Prob text (cloudy): 0");
    EXPECT_EQ(c[37], " 2.25 0");  // rows of B
    EXPECT_EQ(c[38], " 0 16");
    EXPECT_EQ(c[39], " 1 1 0 1 0");  // corner surface types, then the pixel's
    EXPECT_EQ(c[40], " 1 1 2 2");
    EXPECT_EQ(c[41], " 0.5 0.5");
    EXPECT_EQ(c[49], " 0.98 0.98");
    EXPECT_EQ(c[53], " 40 40");
    // Fields at the pixel: bilinear at (0.25, 0.5) of 100 code + 10 x + y.
    auto at = [](double code) { return 100.0 * code + 10.0 * 1.25 + 1.5; };
    EXPECT_DOUBLE_EQ(std::stod(c[57]), at(2));
    EXPECT_DOUBLE_EQ(std::stod(c[58]), at(5));
    EXPECT_DOUBLE_EQ(std::stod(c[59]), at(10));
    // Levels: k, then codes 1 (absent: 0) to 4.
    std::istringstream lev(c[61]);
    double k, v1, v2, v3, v4;
    lev >> k >> v1 >> v2 >> v3 >> v4;
    EXPECT_EQ(k, 2);
    EXPECT_EQ(v1, 0.0);
    EXPECT_DOUBLE_EQ(v3, 3000.0 + 200.0 + 12.5 + 1.5);
}

TEST_F(TestPointDump, OpensOnTheFirstBlockWrittenAndClosesAtTheEnd)
{
    // The box's first and last pixels are never processed (rejected by screening).
    run({{3, 4}, {5, 6}});
    EXPECT_TRUE(hesk::units::is_open(aux.Test_Unit));
    close_test_point_dump(aux);
    EXPECT_FALSE(hesk::units::is_open(aux.Test_Unit));
    EXPECT_EQ(blocks().size(), 7u);

    // A box reaching outside the segment: its first pixel does not exist.
    fs::remove(dir_ / "point.txt");
    aux.Test_Opened = 0;
    aux.Test_Loc = {2, 5};  // box lines 1..3, elements 4..6: only line 3, elements 5 and 6 exist
    aux.Test_Lines(1) = 1;
    aux.Test_Lines(2) = 3;
    aux.Test_Elems(1) = 4;
    aux.Test_Elems(2) = 6;
    run();
    close_test_point_dump(aux);
    EXPECT_EQ(blocks().size(), 2u);
}

// The dump is made anew at the job's name, never through a link there (one to a file of
// the run's user is left as it is, and nothing is dumped); a reopening later in the run
// adds to the dump, and only while the name still gives it. A failed opening is said in
// the log once in the run, however many pixels and passes try it.
TEST_F(TestPointDump, MadeAnewNeverThroughALinkAndReopenedOnlyWhileTheNameGivesIt)
{
    hesk_test::StdoutCapture capture;
    const auto said = [&] {
        const std::string log = capture.out.str();
        std::size_t n = 0;
        for (std::size_t at = log.find("Unable to open the test-point dump file"); at != std::string::npos;
             at = log.find("Unable to open the test-point dump file", at + 1))
            ++n;
        return n;
    };
    std::ofstream(dir_ / "victim") << "keep\n";
    fs::create_symlink("victim", dir_ / "point.txt");
    run();
    EXPECT_EQ(aux.Test_Opened, 0);
    EXPECT_EQ(hesk_test::read_text(dir_ / "victim"), "keep\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "point.txt"));
    EXPECT_EQ(capture.out.str().rfind(" WARNING  : Unable to open the test-point dump file " + path("point.txt") +
                                          ": it is a link (to " + path("victim") +
                                          ") that does not give this process's standard output\n",
                                      0),
              0u)
        << capture.out.str();
    EXPECT_EQ(said(), 1u);

    fs::remove(dir_ / "point.txt");
    run();
    EXPECT_EQ(blocks().size(), 9u);
    run();  // a second pass over the box reopens the dump
    EXPECT_EQ(blocks().size(), 18u);
    fs::rename(dir_ / "point.txt", dir_ / "first.txt");
    std::ofstream(dir_ / "point.txt") << "other\n";
    run();
    EXPECT_FALSE(hesk::units::is_open(aux.Test_Unit));
    EXPECT_EQ(hesk_test::read_text(dir_ / "point.txt"), "other\n");
    EXPECT_EQ(said(), 1u);
}

// A reopening later in the run takes the name as the first opening did: the dump on this
// process's standard output goes through channel 6 (here the test's capture) in both
// passes, /dev/null is written as it is in both; nothing is said.
TEST_F(TestPointDump, StandardOutputAndADeviceAreOpenedAgainAsTheyWereFirst)
{
    for (const auto& [dir, file] : {std::pair{"/proc/self/fd/", "1"}, std::pair{"/dev/", "null"}}) {
        SCOPED_TRACE(std::string(dir) + file);
        hesk_test::StdoutCapture capture;
        aux.TestDir = dir;
        aux.TestFile = file;
        aux.Test_Opened = 0;
        run();
        run();
        EXPECT_EQ(aux.Test_Opened, 1);
        EXPECT_FALSE(hesk::units::is_open(aux.Test_Unit));
        const std::string out = capture.out.str();
        EXPECT_EQ(out.find("Unable to open"), std::string::npos) << out;
        if (std::string(file) == "1") {
            std::size_t records = 0;
            for (const auto& line : hesk_test::lines_of(out)) records += line.rfind(" Prob (clear): ", 0) == 0;
            EXPECT_EQ(records, 18u);
        }
    }
}

TEST_F(TestPointDump, TwelveMicronChannelJoinsTheChannelRecords)
{
    for (auto* g : {&rtm.Emissivity(9), &rtm.dBT_dEmis(9)}) {
        g->allocate(2, 2);
        g->fill(0.5f);
    }
    p.Obs(9) = 280.5f;
    p.Pos = {4, 5};  // the centre only: the file opens, the block is written
    testpointdump(aux, rtm, p);
    close_test_point_dump(aux);
    const auto b = blocks();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0][9], " 0 0 280.5");
    EXPECT_EQ(b[0][49], " 0.98 0.98 0.5");
}

}  // namespace HESK_TEST_FILE
