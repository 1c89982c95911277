/*
 * Tests the message routines by routing the status, error and debug destinations to pipes and
 * comparing the exact bytes written. The cases cover each output kind's line layout, the
 * text-window prefix and colours, fixed-text calls with a trailing number, the current command's
 * name as prefix, printf-style buffering until a line end, standard output through a redirected
 * stream, and the failure reports with their return codes. Each test must call route before
 * writing, because whatever a destination is routed to is where later calls write.
 */
#include <regex>
#include <sstream>

#include "common/HeskUnits.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImHandles.hpp"
#include "imago/ImMessages.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImMessages;
using imago_test::ImagoTest;
using imago_test::Pipe;

namespace {

// Adds to the shared set-up the requirement that ImUserCommon::M0neguc succeeds, and gives a way
// to install a named current command.
class MessagesTest : public ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
    }
    // Makes a command of that name the current command.
    static void set_command(const std::string& name)
    {
        // Each step is asserted: a non-positive handle, an add not returning 1 or a failed put
        // would leave the prefix as "Unknown command".
        const std::int32_t handle = ImCmdModel::M0argalloc();
        ASSERT_GT(handle, 0);
        ASSERT_EQ(ImCmdModel::M0argadd(handle, nullptr, name), 1);
        ASSERT_EQ(ImCmdModel::M0cmdput(handle), 0);
    }
};

}  // namespace

TEST_F(MessagesTest, EachKindWritesItsLineLayout)
{
    const std::string hundred(100, 'x');
    struct Case {
        std::int32_t kind;
        std::string text;
        std::string bytes;
    };
    // Kinds 0, 6 and -1 write nothing. Kind 3 drops trailing blanks, so an all-blank text gives a
    // bare newline. Kind 4 pads or cuts to 80 characters with no newline. Kind 5 ends with CR LF.
    const Case cases[] = {
        {0, "HELLO   ", ""},
        {1, "HELLO   ", "HELLO\n"},  // terminal without IMENV_TEXT: plain
        {2, "HELLO   ", "HELLO\n"},
        {3, "HELLO   ", "HELLO\n"},
        {3, "    ", "\n"},
        {4, "HELLO   ", "HELLO" + std::string(75, ' ')},
        {4, hundred, hundred.substr(0, 80)},
        {5, "HELLO   ", "HELLO\r\n"},
        {6, "HELLO", ""},
        {-1, "HELLO", ""},
    };
    Pipe out;
    for (const Case& c : cases) {
        // Re-routing for every case lets one pipe see each kind in turn; the text goes through
        // sdest each time.
        route(kStatusKindWord, kStatusFdWord, c.kind, out.write_end());
        sdest(c.text, 0);
        EXPECT_EQ(out.drain(), c.bytes) << "kind " << c.kind;
    }
}

TEST_F(MessagesTest, TerminalKindWithTextWindowAndColours)
{
    ::setenv("IMENV_TEXT", "1", 1);
    Pipe out;
    route(kStatusKindWord, kStatusFdWord, 1, out.write_end());
    route(kErrorKindWord, kErrorFdWord, 1, out.write_end());
    EXPECT_EQ(M0twinset(3), 0);
    EXPECT_EQ(M0imtext(), 1);
    sdest("STATUS  ", 0);
    EXPECT_EQ(out.drain(), std::string("\x02\x03\x03\x07STATUS\n", 11));
    struct Case {
        std::string text;
        char colour;
    };
    // The colour byte depends on the text: these three spellings get 7, while "failed" and the
    // mixed-case "DoNe" get 14.
    const Case errors[] = {{"Done", 7}, {"ALL DONE", 7}, {"was done.", 7}, {"failed", 14}, {"DoNe", 14}};
    for (const Case& c : errors) {
        edest(c.text, 0);
        const std::string line = std::string("\x02\x03\x03", 3) + c.colour + "Unknown command: " + c.text + "\n";
        EXPECT_EQ(out.drain(), line) << c.text;
    }
    // The bright form lifts colours 0 to 7 for the call only.
    Imprintfb("bright\n");
    EXPECT_EQ(out.drain(), std::string("\x02\x03\x03\x0f" "bright\n", 11));
    // Still 7 after the bright call, so the lift did not stick; colour 9 is above 7 and is written
    // unchanged.
    EXPECT_EQ(M0tcolget(), 7);
    M0tcolset(9);
    Imprintfb("as is\n");
    EXPECT_EQ(out.drain(), std::string("\x02\x03\x03\x09" "as is\n", 10));
}

TEST_F(MessagesTest, FixedTextCallsAndTheirNumbers)
{
    Pipe status;
    Pipe error;
    Pipe debug;
    route(kStatusKindWord, kStatusFdWord, 3, status.write_end());
    route(kErrorKindWord, kErrorFdWord, 3, error.write_end());

    // Debug is not routed yet, so this line must not reach any pipe.
    ddest("NOT SHOWN", 1);  // debug is discarded by default
    sdest("ABC  ", 0);
    // A non-zero number is appended after the trimmed text, e.g. "ABC  " with 5 gives "ABC   5";
    // with 0 nothing is appended.
    sdest("ABC  ", 5);
    sdest("N", -12);
    spout("PLAIN   ");
    EXPECT_EQ(status.drain(), "ABC\nABC   5\nN -12\nPLAIN\n");

    edest("UNKNOWN AREA", 5);
    set_command("OPNARA");
    // With no current command the prefix is "Unknown command: "; after set_command it becomes the
    // command's name.
    edest("UNKNOWN AREA", 5);
    M0espout0("no prefix");
    EXPECT_EQ(error.drain(), "Unknown command: UNKNOWN AREA 5\nOPNARA: UNKNOWN AREA 5\nno prefix\n");

    route(kDebugKindWord, kDebugFdWord, 2, debug.write_end());
    ddest("TRACE   ", 0);
    ddest("TRACE   ", 3);
    M0dspout0("bare");
    // Debug lines mark the name with "*" instead of ":".
    EXPECT_EQ(debug.drain(), "OPNARA* TRACE\nOPNARA* TRACE    3\nbare\n");
    EXPECT_EQ(status.drain(), "");
}

TEST_F(MessagesTest, PrintfLinesWaitForTheirLineEnd)
{
    Pipe status;
    Pipe error;
    route(kStatusKindWord, kStatusFdWord, 2, status.write_end());
    route(kErrorKindWord, kErrorFdWord, 2, error.write_end());
    // The count 8 is returned at once, but the text waits in a buffer until a newline arrives.
    EXPECT_EQ(Imprintf("value=%d", 42), 8);
    EXPECT_EQ(status.drain(), "");
    Imprintf(" and %s\n", "more");
    EXPECT_EQ(status.drain(), "value=42 and more\n");
    Imprintf("one\ntwo\nthree\nrest");
    EXPECT_EQ(status.drain(), "one\ntwo\nthree\n");
    // The error buffer is separate, so the held "rest" stays on status until the later newline.
    Imeprintf("e1\ne2\n");  // each line gets its prefix; buffers are per routine
    EXPECT_EQ(error.drain(), "Unknown command: e1\nUnknown command: e2\n");
    Imprintf("\n");
    EXPECT_EQ(status.drain(), "rest\n");
    const std::string longer(10000, 'q');  // no length limit
    Imprintf("%s\n", longer.c_str());
    EXPECT_EQ(status.drain(), longer + "\n");
}

TEST_F(MessagesTest, StandardOutputGoesThroughChannelSix)
{
    std::ostringstream log;
    // Nothing is routed here: status and error lines go to the redirected standard output in call
    // order. The redirect is undone before the check.
    hesk::units::redirect_stdout(&log);
    hesk::units::write_line(hesk::units::kStdout, "log line");
    sdest("status line", 0);
    edest("error line", 0);
    hesk::units::write_line(hesk::units::kStdout, "next log line");
    hesk::units::redirect_stdout(nullptr);
    EXPECT_EQ(log.str(), "log line\nstatus line\nUnknown command: error line\nnext log line\n");
}

TEST_F(MessagesTest, FailureReportConvention)
{
    Pipe error;
    Pipe debug;
    route(kErrorKindWord, kErrorFdWord, 2, error.write_end());
    route(kDebugKindWord, kDebugFdWord, 2, debug.write_end());
    // Returns -11111. Error gets a generic line, while debug gets the detail and a location line.
    EXPECT_EQ(report_memory("fs", "malloc", "Failed malloc for size 64"), -11111);
    EXPECT_EQ(error.drain(), "Unknown command: OUT OF MEMORY\n");
    const std::regex memory(
        "Unknown command\\* Failed malloc for size 64\nUnknown command\\* \\(fs\\): malloc ERROR at line [0-9]+\n");
    EXPECT_TRUE(std::regex_match(debug.drain(), memory));

    // A bad handle: the reason and the location line, nothing on the error destination.
    ImHandles::M0handalloc();
    // The pointer starts non-null to show that the failing get clears it.
    void* got = &got;
    EXPECT_EQ(ImHandles::M0handget(5, &got), -22222);
    EXPECT_EQ(got, nullptr);
    const std::regex parameter(
        "Unknown command\\* invalid parm - can't get pointer for handle=5\n"
        "Unknown command\\* \\(handle\\): parameter ERROR at line [0-9]+\n");
    const std::string lines = debug.drain();
    EXPECT_TRUE(std::regex_match(lines, parameter)) << lines;
    EXPECT_EQ(error.drain(), "");
}

}  // namespace HESK_TEST_FILE
