// Default-parameter files: the file list (from the environment or as given), the search
// of the files in order, logical lines, the table of one command and its look-ups, the
// entry as text, the by-reference forms and the error texts.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImDefaultFiles.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImDefaultFiles;

namespace {

constexpr const char* kEnv = "MODISENVVAR";
constexpr std::array<const char*, 3> kNames = {"MODIS.USER", "MODIS.SITE", "MODIS.CORE"};

class DefaultFiles : public imago_test::ImagoTest {
protected:
    void SetUp() override
    {
        ImagoTest::SetUp();
        ::unsetenv(kEnv);
        ::setenv("IMPATH", dir().c_str(), 1);
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        route(ImMessages::kDebugKindWord, ImMessages::kDebugFdWord, 2, debug_.write_end());
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error_.write_end());
    }
    void TearDown() override
    {
        ::unsetenv(kEnv);
        ImagoTest::TearDown();
    }
    void file(const std::string& name, const std::string& text) const { std::ofstream(dir() / name) << text; }
    static std::int32_t set_modis() { return M0SetDefaultFiles(kEnv, kNames.data(), 3); }
    static std::vector<std::string> files()
    {
        std::vector<std::string> names;
        std::int32_t n = -1;
        EXPECT_EQ(M0GetListOfDefaultFiles(&names, &n), 0);
        EXPECT_EQ(n, static_cast<std::int32_t>(names.size()));
        return names;
    }
    static std::string str(const char* command, const char* keyword, std::int32_t position, std::int32_t& status)
    {
        std::string v = "untouched";
        status = M0GetDefaultArgStr(command, keyword, position, &v);
        return v;
    }
    std::string debug() { return debug_.drain(); }
    std::string errors() { return error_.drain(); }

private:
    imago_test::Pipe debug_;
    imago_test::Pipe error_;
};

TEST_F(DefaultFiles, FileListFromTheEnvironmentOrAsGiven)
{
    std::vector<std::string> names;
    std::int32_t n = 0;
    EXPECT_EQ(M0GetListOfDefaultFiles(&names, &n), -1);  // no list yet
    ASSERT_EQ(set_modis(), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"MODIS.USER", "MODIS.SITE", "MODIS.CORE"}));
    ::setenv(kEnv, "a.cfg,,b.cfg,", 1);
    ASSERT_EQ(set_modis(), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"a.cfg", "b.cfg"}));
    ::setenv(kEnv, "", 1);
    ASSERT_EQ(set_modis(), 0);
    EXPECT_EQ(files().size(), 3u);
    ASSERT_EQ(M0SetDefaultFiles(nullptr, kNames.data(), 1), 0);  // no variable named
    EXPECT_EQ(files(), std::vector<std::string>{"MODIS.USER"});

    // Refused lists keep the old one.
    const std::array<const char*, 1> empty_first = {""};
    EXPECT_EQ(M0SetDefaultFiles(kEnv, kNames.data(), 0), kBadFileCount);
    EXPECT_EQ(M0SetDefaultFiles(kEnv, nullptr, 2), kNullFileList);
    EXPECT_EQ(M0SetDefaultFiles(kEnv, empty_first.data(), 1), kNullFileList);
    EXPECT_EQ(files(), std::vector<std::string>{"MODIS.USER"});

    // By reference: fields of a width, an environment field beginning with a zero byte.
    const std::string fields = "one.cfg   two.cfg   ";
    const std::string none("\0        ", 9);
    EXPECT_EQ(m0setdefaultfiles_(none, fields, 10, 2), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"one.cfg", "two.cfg"}));
    std::array<char, 20> out{};
    EXPECT_EQ(m0getlistofdefaultfiles_(out, 10, 1, n), -10);
    EXPECT_EQ(m0getlistofdefaultfiles_(out, 10, 2, n), 0);
    EXPECT_EQ(std::string(out.data(), out.size()), fields);
    ::setenv(kEnv, "c.cfg", 1);
    EXPECT_EQ(m0setdefaultfiles_("MODISENVVAR ", fields, 10, 2), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"c.cfg"});
}

// The first file with a line for the command wins; the table answers every question
// for that command without reading again.
TEST_F(DefaultFiles, SearchOrderContinuationsAndOneRead)
{
    file("MODIS.SITE",
         "# site defaults\n"
         "MOD06TOPBAND5 RAW=100 \\\n"
         "# a comment inside the continuation\n"
         "\t350.5\tBRIT=0 255 \\\n"
         "  FILL=12  \r\n"
         "MOD06TOPBAND5 RAW=1 2\n");
    file("MODIS.CORE", "MOD06TOPBAND5 RAW=7 8\nMOD06TOPBAND6 raw=1 X 'it''s' OFFSCALE=3\n");
    ASSERT_EQ(set_modis(), 0);  // MODIS.USER does not exist
    std::int32_t status = 0;
    EXPECT_EQ(str("MOD06TOPBAND5", "RAW", 1, status), "100");
    EXPECT_EQ(status, 0);
    double d = 0.0;
    EXPECT_EQ(M0GetDefaultArgDbl("MOD06TOPBAND5", "RAW", 2, &d), 0);
    EXPECT_EQ(d, 350.5);
    std::int32_t i = 0;
    EXPECT_EQ(M0GetDefaultArgInt("MOD06TOPBAND5", "BRIT", 2, &i), 0);
    EXPECT_EQ(i, 255);
    EXPECT_EQ(M0GetDefaultArgInt("MOD06TOPBAND5", "FILL", 1, &i), 0);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(M0GetDefaultArgInt("MOD06TOPBAND5", "RAW", 2, &i), -1);  // 350.5 is no integer
    std::int32_t count = 0;
    EXPECT_EQ(M0GetDefaultKeyNumParms("MOD06TOPBAND5", "BRIT", &count), 0);
    EXPECT_EQ(count, 2);

    // Found again without a file: the table is kept for the same command.
    std::filesystem::remove(dir() / "MODIS.SITE");
    EXPECT_EQ(str("MOD06TOPBAND5", "FILL", 1, status), "12");
    EXPECT_EQ(status, 0);

    // Another command: the files are searched again; keyword case, the default marker,
    // quoted values.
    EXPECT_EQ(str("MOD06TOPBAND6", "RAW", 2, status), "x");
    EXPECT_EQ(str("MOD06TOPBAND6", "RAW", 3, status), "it's");
    str("MOD06TOPBAND6", "raw", 1, status);
    EXPECT_EQ(status, kNoKeyword);
    str("MOD06TOPBAND6", "RAW", 4, status);
    EXPECT_EQ(status, kNoPosition);
    str("MOD06TOPBAND6", "RAW", 0, status);
    EXPECT_EQ(status, kNullKeyword);
    str("MOD06TOPBAND6", nullptr, 1, status);
    EXPECT_EQ(status, kNullKeyword);
    EXPECT_EQ(M0GetDefaultKeyNumParms("MOD06TOPBAND6", nullptr, &count), kNumParmsNullKeyword);
    EXPECT_EQ(M0GetDefaultKeyNumParms("MOD06TOPBAND6", "FILL", &count), kNumParmsNoKeyword);
    // The command comes back from MODIS.CORE now that MODIS.SITE is gone.
    EXPECT_EQ(str("MOD06TOPBAND5", "RAW", 1, status), "7");
    const std::string dbg = debug();
    EXPECT_NE(dbg.find("M0GetDefaultArgStr(): keyword  = RAW\n"), std::string::npos);
    EXPECT_NE(dbg.find("GetConfigDefaultHandle() return code is 0\n"), std::string::npos);
}

// A command in no file gives the code of the last file; a look-up before any list is
// set finds no file and leaves the current command as it was.
TEST_F(DefaultFiles, CommandsNotFound)
{
    const std::int32_t current = ImCmdParse::M0cmdparse("PROG A B=1", nullptr);
    ASSERT_GT(current, 0);
    ASSERT_EQ(ImCmdModel::M0cmdput(current), 0);
    std::int32_t status = 0;
    str("BAND1", "RAW", 1, status);
    EXPECT_EQ(status, kNoFiles);
    std::string value;
    EXPECT_EQ(ImCmdModel::M0argget(0, "B", 1, &value), ImCmdModel::kFoundInCommand);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(ImCmdModel::M0cmdget(), current);

    file("MODIS.SITE", "BAND2 RAW=1 2\n");
    ASSERT_EQ(set_modis(), 0);
    EXPECT_EQ(str("BAND1", "RAW", 1, status), "untouched");
    EXPECT_EQ(status, kNoFiles);  // MODIS.CORE, the last file, does not exist
    file("MODIS.CORE", "BAND3 RAW=1\n");
    str("BAND1", "RAW", 1, status);
    EXPECT_EQ(status, kNullCommand);  // MODIS.CORE read to its end
    EXPECT_NE(debug().find("GetConfigDefaultHandle() did not match, free handle "), std::string::npos);
    file("MODIS.CORE", "BAND3 'open\nBAND1 RAW=1\n");
    str("BAND1", "RAW", 1, status);
    EXPECT_EQ(status, kParseError);  // the unparsable line ends the file
    EXPECT_NE(errors().find("Mismatched quotes: BAND3 'open"), std::string::npos);

    // A directory named as a file: reading it fails without reaching an end. That file
    // ends with the read error and the next is searched; the read error is the code when
    // it is the last file. Before, every read gave an empty line and the look-up never
    // returned, so each look-up runs under a time limit.
    using namespace std::chrono_literals;
    std::filesystem::create_directory(dir() / "MODIS.USER");
    EXPECT_EQ(imago_test::within(500ms, [&] { return str("BAND2", "RAW", 2, status); }), "2");
    EXPECT_EQ(status, 0);
    std::filesystem::remove(dir() / "MODIS.CORE");
    std::filesystem::create_directory(dir() / "MODIS.CORE");
    imago_test::within(500ms, [&] { return str("BAND1", "RAW", 1, status); });
    EXPECT_EQ(status, kReadError);
    EXPECT_NE(debug().find("GetConfigDefaultHandle() return code is -100003\n"), std::string::npos);

    str("", "RAW", 1, status);
    EXPECT_EQ(status, kLoadNullCommand);
    EXPECT_EQ(M0GetDefaultKeywords(nullptr, nullptr, nullptr), kLoadNullCommand);
}

// Whether the address sanitizer is built in: it reserves terabytes of address space, so
// no address-space limit can be set under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Looks up position 2 of BAND1's RAW in a forked child, under an address-space limit of
// the present size + LIMIT_MB when LIMIT_MB is not 0. The child's exit code: 0 when the
// look-up answered "2" within 500 ms and the child's peak resident memory grew by at
// most 8 MB, 1 a wrong answer, 2 too slow, 3 too much memory, 4 no limit set.
int lookup_in_child(long limit_mb)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (limit_mb > 0) {
            long pages = 0;
            std::ifstream statm("/proc/self/statm");
            statm >> pages;
            const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                                 static_cast<rlim_t>(limit_mb) * 1024 * 1024;
            const rlimit limit{bytes, bytes};
            if (!statm || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(4);
        }
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        std::string value;
        const std::int32_t status = M0GetDefaultArgStr("BAND1", "RAW", 2, &value);
        const auto took = std::chrono::steady_clock::now() - start;
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        if (status != 0 || value != "2") ::_exit(1);
        if (took > std::chrono::milliseconds(500)) ::_exit(2);
        if (after.ru_maxrss - before.ru_maxrss > 8 * 1024) ::_exit(3);  // kilobytes
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A physical line is kept only as far as a logical line can take it, and a line without
// an end within 1 MiB ends its file as a read error: the next file answers. Before, the
// whole physical line was read into memory first: a list naming /dev/zero grew until
// memory ran out (10 s and 1 GB under a 2 GB limit), a 64 MB file without a line end
// took its size in memory and seconds.
TEST_F(DefaultFiles, PhysicalLinesWithoutAnEndEndTheirFile)
{
    // A long line: its first 4000 characters are kept; its last non-blank character, far
    // past the cut, continues it, so the next line (BAND4) is part of it and dropped.
    const std::string filler(9000, 'y');
    file("MODIS.CORE", "BAND3 RAW=5 " + filler + " \\\n" + "BAND4 RAW=9\nBAND5 RAW=6 " + filler + "\nBAND6 RAW=1\n");
    ASSERT_EQ(set_modis(), 0);
    std::int32_t status = 0;
    EXPECT_EQ(str("BAND3", "RAW", 2, status), filler.substr(0, 4000 - 12));
    str("BAND4", "RAW", 1, status);
    EXPECT_EQ(status, kNullCommand);
    EXPECT_EQ(str("BAND6", "RAW", 1, status), "1");  // after a long line not continued

    file("MODIS.SITE", "BAND1 RAW=1 2\n");
    {
        std::ofstream big(dir() / "MODIS.USER", std::ios::binary);
        const std::string megabyte(std::size_t{1} << 20, 'x');
        for (int i = 0; i < 64; ++i) big << megabyte;
    }
    EXPECT_EQ(lookup_in_child(0), 0);
    // The file without a line end alone: its read error is the answer.
    const std::array<const char*, 1> big_only = {"MODIS.USER"};
    ASSERT_EQ(M0SetDefaultFiles(nullptr, big_only.data(), 1), 0);
    str("BAND1", "RAW", 2, status);
    EXPECT_EQ(status, kReadError);
    EXPECT_NE(debug().find("GetConfigDefaultHandle() return code is -100003\n"), std::string::npos);

    // A device that never ends, under an address-space limit of 48 MB more than the
    // process has.
    if (!kAddressSanitizer) {
        const std::array<const char*, 2> endless = {"/dev/zero", "MODIS.SITE"};
        ASSERT_EQ(M0SetDefaultFiles(nullptr, endless.data(), 2), 0);
        EXPECT_EQ(lookup_in_child(48), 0);
    }
}

TEST_F(DefaultFiles, EntryAsTextAndKeywordNames)
{
    std::string keywords;
    for (int k = 0; k <= 100; ++k) keywords += " K" + std::to_string(k) + "=1";
    file("MODIS.USER", "BAND1 7 RAW=0 4095 FILL=65535\nBAND2 RAW=1\nBAND3 5 6\nBAND4" + keywords + "\n");
    ASSERT_EQ(set_modis(), 0);
    std::string text;
    EXPECT_EQ(M0GetDefaultString("BAND1", nullptr, &text), 0);
    EXPECT_EQ(text, "'7' RAW='0' '4095' FILL='65535'");
    EXPECT_EQ(M0GetDefaultString("BAND1", "RAW", &text), 0);
    EXPECT_EQ(text, "'0' '4095'");
    EXPECT_EQ(M0GetDefaultString("BAND1", "", &text), 0);
    EXPECT_EQ(text, "'7'");
    EXPECT_EQ(M0GetDefaultString("BAND1", "BRIT", &text), kNumParmsNoKeyword);
    EXPECT_EQ(M0GetDefaultString("BAND2", nullptr, &text), 0);
    EXPECT_EQ(text, "RAW='1'");
    EXPECT_EQ(M0GetDefaultString("BAND3", nullptr, &text), 0);
    EXPECT_EQ(text, "'5' '6'");
    std::vector<std::string> names;
    std::int32_t n = 0;
    EXPECT_EQ(M0GetDefaultKeywords("BAND1", &n, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"RAW", "FILL", ""}));
    std::array<char, 12> fields{};
    EXPECT_EQ(m0getdefaultkeywords_("BAND1", n, fields, 4, 2), -2);
    EXPECT_EQ(m0getdefaultkeywords_("BAND1", n, fields, 4, 3), 0);
    EXPECT_EQ(std::string(fields.data(), 12), "RAW FILL    ");
    EXPECT_EQ(M0GetDefaultKeywords("BAND4", &n, &names), kTooManyKeywords);

    // By reference: blank-padded fields in and out.
    std::array<char, 8> value{};
    EXPECT_EQ(m0getdefaultargstr_("BAND1   ", "RAW ", 2, value), 0);
    EXPECT_EQ(std::string(value.data(), 8), "4095    ");
    EXPECT_EQ(m0getdefaultargstr_("BAND1", "    ", 1, value), 0);  // the positional values
    EXPECT_EQ(std::string(value.data(), 8), "7       ");
    std::int32_t i = 0;
    EXPECT_EQ(m0getdefaultargint_("BAND1 ", "FILL  ", 1, i), 0);
    EXPECT_EQ(i, 65535);
    double d = 0.0;
    EXPECT_EQ(m0getdefaultargdbl_("BAND1", "RAW", 2, d), 0);
    EXPECT_EQ(d, 4095.0);
    EXPECT_EQ(m0getdefaultkeynumparms_("BAND1", "RAW", n), 0);
    EXPECT_EQ(n, 2);
    std::array<char, 40> whole{};
    EXPECT_EQ(m0getdefaultstring_("BAND1", std::string_view("\0   ", 4), whole), 0);
    EXPECT_EQ(std::string(whole.data(), 31), "'7' RAW='0' '4095' FILL='65535'");
    EXPECT_EQ(m0getdefaultstring_("BAND1", "    ", whole), 0);
    EXPECT_EQ(std::string(whole.data(), 4), "'7' ");
}

TEST_F(DefaultFiles, TypedValues)
{
    file("MODIS.CORE", "TIMES HOUR=12:30:00 LAT=45:30 DAY=2026100 BAD=abc\n");
    ASSERT_EQ(set_modis(), 0);
    std::int32_t i = 0;
    double d = 0.0;
    EXPECT_EQ(M0GetDefaultArgIHR("TIMES", "HOUR", 1, &i), 0);
    EXPECT_EQ(i, 123000);
    EXPECT_EQ(M0GetDefaultArgDHR("TIMES", "HOUR", 1, &d), 0);
    EXPECT_DOUBLE_EQ(d, 12.5);
    EXPECT_EQ(M0GetDefaultArgDLL("TIMES", "LAT", 1, &d), 0);
    EXPECT_DOUBLE_EQ(d, 45.5);
    EXPECT_EQ(M0GetDefaultArgILL("TIMES", "LAT", 1, &i), 0);
    EXPECT_EQ(i, 453000);
    EXPECT_EQ(M0GetDefaultArgIYD("TIMES", "DAY", 1, &i), 0);
    EXPECT_EQ(i, 2026100);
    EXPECT_EQ(M0GetDefaultArgDbl("TIMES", "BAD", 1, &d), -1);
    EXPECT_EQ(M0GetDefaultArgIYD("TIMES", "NONE", 1, &i), kNoKeyword);
    EXPECT_EQ(m0getdefaultargihr_("TIMES", "HOUR", 1, i), 0);
    EXPECT_EQ(i, 123000);
    EXPECT_EQ(m0getdefaultargdhr_("TIMES", "HOUR", 1, d), 0);
    EXPECT_EQ(m0getdefaultargill_("TIMES", "LAT", 1, i), 0);
    EXPECT_EQ(m0getdefaultargdll_("TIMES", "LAT", 1, d), 0);
    EXPECT_EQ(m0getdefaultargiyd_("TIMES", "DAY", 1, i), 0);
    EXPECT_EQ(i, 2026100);
}

TEST_F(DefaultFiles, ErrorTexts)
{
    const std::vector<std::pair<std::int32_t, std::string>> texts = {
        {-100000, "GetConfigDefaultHandle: NULL input value for command name"},
        {-100002, "GetConfigDefaultHandle: Files requested do not exist"},
        {-100003, "GetConfigDefaultHandle: File read error"},
        {-100004, "GetConfigDefaultHandle: Unable to parse string from file"},
        {-100005, "GetConfigDefaultHandle: Unable to get parsed value from string"},
        {-100100, "LoadDefaultParmList: NULL input value for command name"},
        {-100102, "LoadDefaultParmList: Unable to get list of keywords from file"},
        {-100103, "LoadDefaultParmList: Memory allocation error for keyword list"},
        {-100200, "LoadKeywordStruct: Memory allocation error for keyword name"},
        {-100201, "LoadKeywordStruct: Unable to get number of parameters for keyword"},
        {-100202, "LoadKeywordStruct: Memory allocation error for parameter list"},
        {-100203, "LoadKeywordStruct: Unable to get parameter value for keyword"},
        {-100301, "M0GetDefaultArgStr: NULL input value for keyword"},
        {-100302, "M0GetDefaultArgStr: Keyword specified does not exist"},
        {-100303, "M0GetDefaultArgStr: Position number requested doesn't exist"},
        {-100304, "M0GetDefaultArgStr: Mempry allocation error for new value"},
        {-100600, "M0GetDefaultKeywords: Memory allocation error for keyword list"},
        {-100701, "M0GetDefaultKeyNumParms: NULL input value for keyword"},
        {-100702, "M0GetDefaultKeyNumParms: Keyword specified does not exist"},
        {-100801, "M0SetDefaultFiles: Invalid input value for number of default files"},
        {-100802, "M0SetDefaultFiles: NULL input value for default file list"},
        {-100803, "M0SetDefaultFiles: Memory allocation error for default file list"},
        {-100903, "M0GetDefaultString: No keywords found"},
        {-101002, "GetDefaultKeywordString: Memory allocation error"},
    };
    std::string text;
    for (const auto& [code, expected] : texts) {
        EXPECT_EQ(M0GetDefaultConfErrorString(code, &text), 0) << code;
        EXPECT_EQ(text, expected);
    }
    for (const std::int32_t code : {0, -1, -100001, -100101}) {
        EXPECT_EQ(M0GetDefaultConfErrorString(code, &text), 1) << code;
        EXPECT_EQ(text, "Configuration File System: General error");
    }
    std::array<char, 60> field{};
    EXPECT_EQ(m0getdefaultconferrorstring_(-100303, field), 0);
    EXPECT_EQ(std::string(field.data(), 60),
              "M0GetDefaultArgStr: Position number requested doesn't exist ");
}

}  // namespace

}  // namespace HESK_TEST_FILE
