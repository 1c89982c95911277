// Frames and panels: frame sizes by terminal kind, the panel grid from "FRAMED", the
// current panel and cursor, frame files per panel and the forget-panels mode.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "imago/ImFileCache.hpp"
#include "imago/ImFrames.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImFrames;
using ImUserCommon::Imluc;
using ImUserCommon::Impuc;
namespace fs = std::filesystem;

// Fixture for the panel tests: each test starts from a fresh session with terminal description
// TERMCHAR.001 loaded, and setup stops the test if initrm reports a nonzero status.
class FramesTest : public imago_test::SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        std::int32_t status = 0;
        ImSession::initrm("TERMCHAR.001", status);
        ASSERT_EQ(status, 0);
    }
    // Frame 1 divided into two rows of three panels.
    void two_by_three()
    {
        const unsigned char layout[2] = {2, 3};
        ASSERT_EQ(ImFileCache::Imwrite("FRAMED", 2, 2, layout), 0);
        // The FRAMED write is followed by incrementing user-common word 560, the same pair of
        // steps the graphics panel test uses.
        Impuc(Imluc(560) + 1, 560);
    }
};

TEST_F(FramesTest, NewSessionHasOneUndividedFrame)
{
    std::int32_t lines = 0, elements = 0;
    EXPECT_EQ(Imfsize(1, lines, elements), 0);
    EXPECT_EQ(lines, 480);
    EXPECT_EQ(elements, 640);
    lines = elements = 0;
    imfsize_(5, lines, elements);  // no frame 5: the current frame
    EXPECT_EQ(lines, 480);
    EXPECT_EQ(elements, 640);
    EXPECT_EQ(M0panel(1), 0);
    EXPECT_EQ(M0panel_x(1), 1);
    EXPECT_EQ(M0panel_y(1), 1);
    EXPECT_EQ(M0PanelNumber(1, 300, 500), 0);
    // 310316 is 3116 more than the 307200 pixels of 480 x 640.
    EXPECT_EQ(m0framesize(480, 640), 310316);
    m0frameword(10, 20, 2);
    // The second argument lands in the high 16 bits and the first in the low 16: 20 * 65536 + 10.
    // The third argument, 2, selects word 3002.
    EXPECT_EQ(Imluc(3002), 20 * 65536 + 10);
}

TEST_F(FramesTest, FixedFrameSizeWithoutVariableSizes)
{
    Impuc(0, 37);  // TOWR: no variable frame sizes
    // Without variable sizes, M0FullFrameSize reads lines from word 11 and elements from word 12.
    Impuc(400, 11);
    Impuc(500, 12);
    std::int32_t lines = 0, elements = 0;
    M0FullFrameSize(1, lines, elements);
    EXPECT_EQ(lines, 400);
    EXPECT_EQ(elements, 500);
}

TEST_F(FramesTest, TwoByThreePanels)
{
    two_by_three();
    Impuc(300, -11);
    Impuc(500, -12);
    EXPECT_EQ(M0panel_y(1), 2);
    EXPECT_EQ(m0panel_x_(1), 3);
    EXPECT_EQ(M0panel(1), 6);
    std::int32_t lines = 0, elements = 0;
    Imfsize(1, lines, elements);
    // Panel size is the frame divided by the grid: 480 / 2 = 240 lines, 640 / 3 = 213 elements,
    // truncated.
    EXPECT_EQ(lines, 240);
    EXPECT_EQ(elements, 213);
    EXPECT_EQ(M0GetPanelStartLine(1, 6), 240);
    EXPECT_EQ(M0GetPanelStartElement(1, 6), 426);
    EXPECT_EQ(M0panel_line(1), 240);
    EXPECT_EQ(m0panel_elem_(1), 426);
    EXPECT_EQ(M0GetPanelStartLine(1, 0), 0);
    struct Case {
        std::int32_t line, element, panel;
    };
    // These cases pin the column edge: element 213 maps to panel 1 and 214 to panel 2. Any
    // coordinate outside 0..479 by 0..639 gives -1.
    for (const Case c : {Case{0, 0, 1}, {0, 639, 3}, {239, 214, 2}, {239, 213, 1}, {240, 0, 4}, {479, 639, 6}, {-1, 0, -1},
                         {480, 0, -1}, {0, 640, -1}, {0, -1, -1}})
        EXPECT_EQ(M0PanelNumber(1, c.line, c.element), c.panel) << c.line << " " << c.element;
    std::int32_t l = 0, e = 0;
    Impuc(2, -40);
    Imgetcur(l, e);  // relative to the panel under the cursor, whatever word 40 says
    EXPECT_EQ(l, 60);
    EXPECT_EQ(e, 74);
    EXPECT_EQ(Imluc(-40), 2);
    EXPECT_EQ(M0panel(1), 2);
    Impuc(7, -40);
    // Word -40 names the current panel; 7 is beyond the six panels, so the current panel reads as
    // -1.
    EXPECT_EQ(M0panel(1), -1);
    std::array<char, 256> buf{};
    EXPECT_EQ(M0getfrm(1, buf.data()), -99);
}

TEST_F(FramesTest, FrameFilesPerPanel)
{
    ::setenv("IMPATH", ("elsewhere:" + dir().string()).c_str(), 1);
    // The file is found in the second IMPATH entry and named Frame<frame>.<panel>. Frame 0 and
    // panel -1 give no name.
    EXPECT_EQ(frame_file(1, 6).value_or(""), dir().string() + "/Frame1.6");
    EXPECT_FALSE(frame_file(0, 1).has_value());
    EXPECT_FALSE(frame_file(1, -1).has_value());
    two_by_three();
    Impuc(300, -11);
    Impuc(500, -12);
    std::array<unsigned char, 256> directory{};
    for (std::size_t i = 0; i < directory.size(); ++i) directory[i] = static_cast<unsigned char>(i);
    const std::int32_t writes = Imluc(556);
    ASSERT_EQ(M0putfrm(1, directory.data()), 0);
    // Each M0putfrm write adds one to word 556.
    EXPECT_EQ(Imluc(556), writes + 1);
    const std::array<unsigned char, 8> nav{'G', 'V', 'A', 'R', 1, 2, 3, 4};
    ASSERT_EQ(M0nvtofr(1, nav.data(), 8), 0);
    // The 8 navigation bytes follow the 256-byte directory: 256 + 8 = 264.
    EXPECT_EQ(fs::file_size(dir() / "Frame1.6"), 264u);
    std::array<unsigned char, 256> back{};
    EXPECT_EQ(m0getfrm_(1, back.data()), 0);
    EXPECT_EQ(back, directory);
    std::array<unsigned char, 12> nav_back{};
    EXPECT_EQ(M0frtonv(1, nav_back.data(), 12), -1);  // four bytes past the end
    EXPECT_EQ(nav_back[4], 1);
    // Bytes past the end of the file, and a missing file, read as 0x80.
    EXPECT_EQ(nav_back[11], 0x80);
    EXPECT_EQ(M0PanelFrameToNavDir(1, 6, nav_back.data(), 8), 0);
    EXPECT_EQ(M0GetPanelFrame(1, 2, back.data()), -1);  // panel 2 has no file yet
    EXPECT_EQ(back[0], 0x80);
    EXPECT_EQ(m0getusr(1, back.data()), -2);
    EXPECT_EQ(m0putusr(1, back.data()), -1);
    ImFileCache::lwmop();
    // lwmop leaves no Frame1.2 on disk after the failed read of panel 2.
    EXPECT_FALSE(fs::exists(dir() / "Frame1.2"));
    EXPECT_TRUE(fs::exists(dir() / "Frame1.6"));
}

TEST_F(FramesTest, ForgetPanelsMode)
{
    two_by_three();
    // With panels forgotten, the FRAMED grid is ignored: one column, no current panel, frame-file
    // calls return -99 and sizes are full-frame.
    m0forgetpanel();
    EXPECT_EQ(M0panel_x(1), 1);
    EXPECT_EQ(M0panel(1), 0);
    std::array<char, 256> buf{};
    EXPECT_EQ(M0getfrm(1, buf.data()), -99);
    EXPECT_EQ(M0putfrm(1, buf.data()), -99);
    EXPECT_EQ(M0frtonv(1, buf.data(), 4), -99);
    std::int32_t lines = 0, elements = 0;
    Imfsize(1, lines, elements);
    EXPECT_EQ(lines, 480);
    m0rememberpanel();
    // m0rememberpanel brings back the three columns without FRAMED being rewritten.
    EXPECT_EQ(M0panel_x(1), 3);
}

}  // namespace

}  // namespace HESK_TEST_FILE
