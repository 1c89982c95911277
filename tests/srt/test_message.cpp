/*
 * Checks the two message handlers and the program banner by capturing standard output. Each
 * display_message call writes one line, " Routine(SEVERITY) : text", either to standard output or,
 * when a log path is given, appended to that file. When the log cannot be opened, the output falls
 * back to standard output. open_message_log hands out unit numbers from a caller's table that both
 * handlers share. program_message prints a framed banner with the name centred and the description
 * cut into chunks at blanks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "srt/Error_Handler.hpp"
#include "srt/Message_Handler.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

using srt_test::StdoutCapture;
using srt_test::TempDir;

TEST(MessageHandler, SeverityNamesOfBothHandlers)
{
    struct Case {
        int code;
        const char* message_handler;
        const char* error_handler;
    };
    const Case cases[] = {
        {0, "SUCCESS", "SUCCESS"},       {1, "INFORMATION", "INFORMATION"}, {2, "WARNING", "WARNING"},
        {3, "FAILURE", "FAILURE"},       {4, "END-OF-FILE", "UNDEFINED"},   {5, "UNDEFINED", "UNDEFINED"},
        {7, "UNDEFINED", "UNDEFINED"},   {-1, "UNDEFINED", "UNDEFINED"},
    };
    // Both handlers get the same code, and their lines come out in call order. The two severity
    // tables differ only at code 4: END-OF-FILE in Message_Handler, UNDEFINED in Error_Handler.
    for (const auto& c : cases) {
        StdoutCapture cap;
        Message_Handler::display_message("SRT_Init", "Error loading SpcCoeff data", c.code);
        Error_Handler::display_message("SRT_Init", "Error loading SpcCoeff data", c.code);
        const std::vector<std::string> expected = {
            std::string(" SRT_Init(") + c.message_handler + ") : Error loading SpcCoeff data",
            std::string(" SRT_Init(") + c.error_handler + ") : Error loading SpcCoeff data"};
        EXPECT_EQ(cap.lines(), expected) << "code " << c.code;
    }
}

TEST(MessageHandler, LineKeepsLeadingBlanksAndDropsTrailingOnes)
{
    StdoutCapture cap;
    Message_Handler::display_message("  Routine   ", "  text   ", Message_Handler::WARNING);
    Message_Handler::display_message("Routine", "", Message_Handler::FAILURE);
    // Leading blanks of routine and text survive, and trailing ones are cut. An empty text still
    // leaves the " : " separator.
    EXPECT_EQ(cap.text(), "   Routine(WARNING) :   text\n Routine(FAILURE) : \n");
}

TEST(MessageHandler, LogFileIsAppendedOneLinePerCall)
{
    TempDir dir;
    const std::string log = dir.write("srt.log", "earlier run\n");
    StdoutCapture cap;
    // The trailing blanks of this path are dropped, so both calls append to the same file after
    // its earlier line. Nothing reaches standard output.
    Message_Handler::display_message("First", "one", Message_Handler::INFORMATION, log + "   ");
    Error_Handler::display_message("Second", "two", Error_Handler::WARNING, log);
    EXPECT_EQ(cap.text(), "");
    const std::vector<std::string> expected = {"earlier run", " First(INFORMATION) : one", " Second(WARNING) : two"};
    EXPECT_EQ(srt_test::file_lines(log), expected);

    // A missing log is created.
    Message_Handler::display_message("Third", "three", Message_Handler::SUCCESS, dir.file("new.log"));
    EXPECT_EQ(srt_test::file_lines(dir.file("new.log")), std::vector<std::string>{" Third(SUCCESS) : three"});
}

// A log in a missing folder, or a link at the log's name (another user's, in a folder
// others may write), is not written: both lines go to standard output, and the file the
// link leads to keeps its bytes.
TEST(MessageHandler, UnreachableLogSendsBothLinesToStandardOutput)
{
    TempDir dir;
    {
        std::ofstream(dir.file("theirs.txt")) << "their notes\n";
    }
    std::filesystem::create_symlink(dir.file("theirs.txt"), dir.file("linked.log"));
    // Each kind of unreachable log is tried with both handlers. First comes the open failure,
    // reported under Display_Message, then the caller's own line.
    for (const std::string& log : {dir.file("no/such/dir/srt.log"), dir.file("linked.log")})
        for (int handler = 0; handler < 2; ++handler) {
            StdoutCapture cap;
            if (handler == 0)
                Message_Handler::display_message("Caller", "the message", Message_Handler::FAILURE, log);
            else
                Error_Handler::display_message("Caller", "the message", Error_Handler::FAILURE, log);
            const std::vector<std::string> expected = {" Display_Message(FAILURE) : Error opening message log file",
                                                       " Caller(FAILURE) : the message"};
            EXPECT_EQ(cap.lines(), expected) << log << " " << handler;
        }
    // The link is neither followed nor replaced, so the file it points to keeps its one line.
    EXPECT_EQ(srt_test::file_lines(dir.file("theirs.txt")), std::vector<std::string>{"their notes"});
}

TEST(MessageHandler, LineTheLogCannotTakeGoesToStandardOutput)
{
    // /dev/full opens but rejects writes, so there is no open-failure line. Only the line itself
    // falls back to standard output.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    StdoutCapture cap;
    Message_Handler::display_message("Caller", "kept", Message_Handler::WARNING, "/dev/full");
    EXPECT_EQ(cap.text(), " Caller(WARNING) : kept\n");
}

TEST(MessageHandler, OpenMessageLogGivesAFreeUnit)
{
    TempDir dir;
    File_Utility::Unit_Table units;
    std::int32_t fid = -7;
    EXPECT_EQ(Message_Handler::open_message_log(units, dir.file("a.log"), fid), Message_Handler::SUCCESS);
    // With an empty table the first free unit is 10. The table is shared, so the second handler's
    // log gets 11.
    EXPECT_EQ(fid, 10);
    EXPECT_EQ(Error_Handler::open_message_log(units, dir.file("b.log"), fid), Error_Handler::SUCCESS);
    EXPECT_EQ(fid, 11);
    fid = -7;
    EXPECT_EQ(Error_Handler::open_message_log(units, dir.file("x/b.log"), fid), Error_Handler::FAILURE);
    EXPECT_EQ(fid, 0);  // set to 0 before the attempt
}

namespace {
std::vector<std::string> banner(const std::string& indented_name, const std::vector<std::string>& chunks,
                                const std::string& version)
{
    // Expected banner layout: a blank line, a rule of 5 blanks and 58 stars, the centred name, and
    // a blank line. Then come the chunks indented by 6, a blank line, the trimmed version indented
    // by 6, the rule again and a final blank line.
    const std::string stars = "     " + std::string(58, '*');
    std::vector<std::string> v = {"", stars, indented_name, ""};
    for (const auto& p : chunks) v.push_back("      " + p);
    v.push_back("");
    v.push_back("      " + version);
    v.push_back(stars);
    v.push_back("");
    return v;
}
}  // namespace

TEST(MessageHandler, BannerIndentsAndCutsTheDescription)
{
    const std::string word(10, 'x');  // words of 10 letters: a chunk holds five and a blank
    std::string twelve;
    // Twelve 10-letter words make 131 characters. The last blank within the first 57 is at index
    // 54, so each full chunk keeps 55 characters, trailing blank included. The rest, "word word",
    // is 21 characters.
    for (int i = 0; i < 12; ++i) twelve += (i ? " " : "") + word;
    const std::string five_words = word + " " + word + " " + word + " " + word + " " + word + " ";
    struct Case {
        std::string name, description;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // 10 characters: 29 blanks; 70 characters: 5 blanks; leading blanks of the name move to its end.
        {"  TestProg10", "Short description   ", banner(std::string(29, ' ') + "TestProg10", {"Short description"}, "v1")},
        {std::string(70, 'N'), "d", banner(std::string(5, ' ') + std::string(70, 'N'), {"d"}, "v1")},
        {"P", twelve, banner(std::string(34, ' ') + "P", {five_words, five_words, word + " " + word}, "v1")},
        // A chunk ending on a blank stays 57 long.
        {"P", std::string(56, 'y') + " zzzzz", banner(std::string(34, ' ') + "P", {std::string(56, 'y') + " ", "zzzzz"}, "v1")},
        // No blank in the first 57 characters: the chunk runs to the end of the text.
        {"P", std::string(57, 'y') + " zz end", banner(std::string(34, ' ') + "P", {std::string(57, 'y') + " zz end"}, "v1")},
    };
    for (const auto& c : cases) {
        StdoutCapture cap;
        // The version's trailing blanks are cut, so "v1   " appears as "v1".
        Message_Handler::program_message(c.name, c.description, "v1   ");
        EXPECT_EQ(cap.lines(), c.expected) << c.name;
    }
}

}  // namespace HESK_TEST_FILE
