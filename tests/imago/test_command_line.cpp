// The command line: parsing into argument lists and back, keyword matching, token
// conversions, argument messages, typed and old-style fetchers, global keywords and
// keyword validation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/HeskStop.hpp"
#include "imago/ImArgFetch.hpp"
#include "imago/ImArgMessages.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImGlobalKeys.hpp"
#include "imago/ImKeyValid.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImOldKeys.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImTokenConv.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

using namespace ImCmdModel;
using ImCmdParse::Imargparse;

namespace {

constexpr std::int64_t kDay100Of2026 = 1775822400;  // 2026-04-10 12:00:00 UTC, day 100

// This copies the entries of each row of the list behind handle. The handle must be one that
// M0argptr recognises.
std::vector<std::vector<std::string>> rows_of(std::int32_t handle)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& r : M0argptr(handle)->rows) out.push_back(r.entries);
    return out;
}

// When consumed is given, it receives the number of characters the parse used.
std::int32_t parse(const std::string& text, std::int32_t* consumed = nullptr)
{
    return Imargparse(text.c_str(), nullptr, consumed);
}

class CommandLineTest : public imago_test::ImagoTest {
protected:
    // Each test starts from a fresh user common, which M0neguc must reset with a 0 result. Error
    // messages are routed into a pipe that errors() drains.
    void SetUp() override
    {
        ImagoTest::SetUp();
        ASSERT_EQ(ImUserCommon::M0neguc(), 0);
        route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, error_.write_end());
    }
    // Makes the parsed text the current command.
    void command(const std::string& text)
    {
        // A parsed handle is always positive. Once M0cmdput makes it current, handle 0 refers to
        // it in the fetchers below.
        const std::int32_t h = parse(text);
        ASSERT_GT(h, 0) << text;
        ASSERT_EQ(M0cmdput(h), 0);
    }
    std::string errors() { return error_.drain(); }

private:
    imago_test::Pipe error_;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(CommandLineTest, ArgumentVectorIntoList)
{
    struct Case {
        std::vector<const char*> argv;
        Rows rows;
    };
    // The first row holds the program and its positionals. A bare X value becomes the default
    // marker "x". "KEY=" gives a row with no values, and a repeated keyword gives one row each
    // time. "QUOTE=" and a leading double quote both start the quote row "\"", which joins the
    // rest of the words with blanks. Lowercase "quote=" stays an ordinary keyword.
    const Case cases[] = {
        {{"prog", "A", "KEY=1", "2", "X"}, {{"prog", "A"}, {"KEY", "1", "2", "x"}}},
        {{"prog", "KEY="}, {{"prog"}, {"KEY"}}},
        {{"prog", "TIME=1", "TIME=2"}, {{"prog"}, {"TIME", "1"}, {"TIME", "2"}}},
        {{"prog", "QUOTE=a", "b"}, {{"prog"}, {"\"", "a", "b"}}},
        {{"prog", "\"a b", "c d", "X"}, {{"prog"}, {"\"", "a b c d X"}}},
        {{"prog", "quote=a"}, {{"prog"}, {"quote", "a"}}},
        {{"prog", "\"=a", "x"}, {{"prog"}, {"\"", "a", "x"}}},  // the quote row keeps x as typed
    };
    for (const Case& c : cases) {
        const std::int32_t h = M0varg(static_cast<int>(c.argv.size()), c.argv.data());
        ASSERT_GT(h, 0);
        EXPECT_EQ(rows_of(h), c.rows) << c.argv[1];
    }
    const std::vector<const char*> argv = {"prog", "A", "KEY=1", "2", "X", "TIME=1", "TIME=2", "EMPTY="};
    ASSERT_EQ(M0cmdput(M0varg(static_cast<int>(argv.size()), argv.data())), 0);
    std::string v;
    // A fetched value that was typed gives 1000; KEY's third value is the default marker and gives
    // 0.
    EXPECT_EQ(M0argget(0, nullptr, 1, &v), 1000);
    EXPECT_EQ(v, "A");
    EXPECT_EQ(M0argget(0, "KEY", 3, &v), 0);
    // Imargnum counts a keyword's values: KEY has 1, 2 and x, so it has three.
    EXPECT_EQ(Imargnum(0, "KEY"), 3);
    EXPECT_EQ(Imargnum(0, "EMPTY"), 0);
    EXPECT_EQ(M0argget(0, "EMPTY", 1, &v), 0);
    // Index 0 gives the keyword's own name.
    EXPECT_EQ(M0argget(0, "EMPTY", 0, &v), 1000);
    EXPECT_EQ(v, "EMPTY");
    // With TIME given twice, the first row answers the fetch.
    EXPECT_EQ(M0argget(0, "TIME", 1, &v), 1000);
    EXPECT_EQ(v, "1");
    // M0argadd appends to the last TIME row and returns its entry count, which is 3.
    EXPECT_EQ(M0argadd(0, "TIME", "3"), 3);
    EXPECT_EQ(M0argptr(0)->rows[3].entries, (std::vector<std::string>{"TIME", "2", "3"}));
    EXPECT_EQ(ImMessages::command_name(), "prog");
}

TEST_F(CommandLineTest, TextIntoList)
{
    struct Case {
        const char* text;
        Rows rows;
    };
    // A lowercase keyword name is uppercased, but its value keeps its case. A comma separates
    // values. Doubled single quotes stand for one quote, and a quoted X stays uppercase. Braces
    // nest and make a quote row. A double quote takes the rest of the text as it stands. Empty
    // text gives one empty row.
    const Case cases[] = {
        {"IMGDISP A/B 1 2 MAG=-2 X", {{"IMGDISP", "A/B", "1", "2"}, {"MAG", "-2", "x"}}},
        {"cmd key=val", {{"cmd"}, {"KEY", "val"}}},
        {"CMD A,B", {{"CMD"}, {"A", "B"}}},
        {"CMD 'it''s' X", {{"CMD", "it's", "x"}}},
        {"CMD 'X'", {{"CMD", "X"}}},
        {"CMD {a b} c", {{"CMD"}, {"\"", "a b", "c"}}},
        {"CMD {a{b}c} d", {{"CMD"}, {"\"", "a{b}c", "d"}}},
        {"CMD K=1 \"free {text} \"here\"", {{"CMD"}, {"K", "1"}, {"\"", "free {text} \"here\""}}},
        {"", {{}}},
    };
    for (const Case& c : cases) {
        std::int32_t consumed = -1;
        const std::int32_t h = parse(c.text, &consumed);
        ASSERT_GT(h, 0) << c.text;
        EXPECT_EQ(rows_of(h), c.rows) << c.text;
        EXPECT_EQ(consumed, static_cast<std::int32_t>(std::string(c.text).size())) << c.text;
    }
    // The count of the empty list's positionals is -1.
    EXPECT_EQ(Imargnum(parse(""), nullptr), -1);

    // Making "TST" current puts that prefix on the error line.
    ImCmdModel::M0cmdput(parse("TST"));
    EXPECT_EQ(parse("CMD 'abc"), ImCmdParse::kMismatchedQuotes);
    EXPECT_EQ(errors(), "TST: Mismatched quotes: CMD 'abc\n");

    std::int32_t consumed = 0;
    // A semicolon ends a command. Consumed counts through the semicolon, 4 for "A 1;". Passing a
    // null text resumes after it, and consumed then gives 8, the end of the text.
    std::int32_t h = parse("A 1; B 2", &consumed);
    EXPECT_EQ(rows_of(h), (Rows{{"A", "1"}}));
    EXPECT_EQ(consumed, 4);
    h = Imargparse(nullptr, nullptr, &consumed);
    EXPECT_EQ(rows_of(h), (Rows{{"B", "2"}}));
    EXPECT_EQ(consumed, 8);
    h = parse("A;", &consumed);
    EXPECT_EQ(consumed, 2);
    // After "A;" nothing is left, so the continuation gives one empty row and consumes nothing.
    h = Imargparse(nullptr, nullptr, &consumed);
    EXPECT_EQ(rows_of(h), (Rows{{}}));
    EXPECT_EQ(consumed, 0);
}

TEST_F(CommandLineTest, KeywordMatchingAndListOperations)
{
    struct Case {
        const char* pattern;
        const char* typed;
        std::int32_t result;
    };
    // A dot marks the shortest abbreviation allowed: DEV.ICE accepts DEV through DEVICE but not DE
    // or DEVICES. A star accepts anything after CALB. Trailing blanks are ignored. An empty
    // pattern gives -1 and a mismatch gives -2.
    for (const Case c : {Case{"DEV.ICE", "dev", 0}, {"DEV.ICE", "DEVI", 0}, {"DEV.ICE", "DEVICE", 0}, {"DEV.ICE", "DE", -2},
                         {"DEV.ICE", "DEVICES", -2}, {"DEV.ICE", "DEVICEE", -2}, {"CALB*", "calb", 0},
                         {"CALB*", "CALBRATE", 0}, {"CALB*", "CAL", -2}, {"NAV", "nav  ", 0}, {"NAV", "NAVX", -2},
                         {"", "X", -1}})
        EXPECT_EQ(M0keycmp(c.pattern, c.typed), c.result) << c.pattern << " " << c.typed;

    const std::int32_t h = parse("CMD A K=1");
    EXPECT_EQ(M0argput(h, "K", 4, "v"), 5);  // past the row: default markers, then the value
    EXPECT_EQ(M0argptr(h)->rows[1].entries, (std::vector<std::string>{"K", "1", "x", "x", "v"}));
    // A dotted name is stored by its part before the dot, and the row is added at the end with 2
    // entries.
    EXPECT_EQ(M0argput(h, "NEW.NAME", 1, "n"), 2);
    EXPECT_EQ(M0argptr(h)->rows[2].entries, (std::vector<std::string>{"NEW", "n"}));
    EXPECT_EQ(M0argput(h, "K", -1, "v"), ImMessages::kBadParameter);
    std::vector<std::string> names;
    // Room for one name is too little; room for five gives the two keyword names, leaving out the
    // first row.
    EXPECT_EQ(Imargnam(h, 1, &names), kTooManyNames);
    EXPECT_EQ(Imargnam(h, 5, &names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"K", "NEW"}));
    EXPECT_EQ(Imargnam(999, 0, nullptr), kBadHandle);

    const std::int32_t current = M0cmdget();
    // A handle that was never given out is refused, and the current command stays as it was.
    EXPECT_EQ(M0cmdput(77), ImMessages::kBadParameter);  // never given out
    EXPECT_EQ(M0cmdget(), current);
    EXPECT_EQ(Imargfree(h), 0);
    // Freeing a handle twice fails the second time, and with no command current the command name
    // reads "Unknown command".
    EXPECT_EQ(Imargfree(h), -1);
    EXPECT_EQ(ImMessages::command_name(), "Unknown command");
}

// Random commands survive the trip through their text.
TEST_F(CommandLineTest, CommandTextParsesBackToTheSameList)
{
    // A fixed seed makes every run build the same 300 lists.
    std::mt19937 gen(12345);
    const std::vector<std::string> pieces = {"a", "B7", "x", "X", "it's", "a b", "k=v", "1,2", "semi;colon", "{br}",
                                             "\"q\"", "-3.5", "A/B"};
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(gen() % n); };
    for (int round = 0; round < 300; ++round) {
        // Each list holds CMD, up to two positionals, up to three keywords with one to three
        // values each, and sometimes a quote row. The pieces carry the quotes, braces, semicolons,
        // commas and equals signs that Imargcmd must protect in its text.
        const std::int32_t h = M0argalloc();
        M0argadd(h, nullptr, "CMD");
        for (std::size_t i = 0, n = pick(3); i < n; ++i) M0argadd(h, nullptr, pieces[pick(pieces.size())]);
        for (std::size_t k = 0, n = pick(4); k < n; ++k) {
            const std::string name = "K" + std::to_string(k);
            M0argaddkw(h, name);
            for (std::size_t i = 0, m = 1 + pick(3); i < m; ++i) M0argadd(h, name.c_str(), pieces[pick(pieces.size())]);
        }
        if (pick(2) == 1) {
            M0argaddkw(h, "\"");
            M0argadd(h, "\"", "free 'text', {with} \"all\" = ;");
        }
        const auto text = ImCmdParse::Imargcmd(h);
        ASSERT_TRUE(text);
        const std::int32_t back = parse(*text);
        ASSERT_GT(back, 0) << *text;
        EXPECT_EQ(rows_of(back), rows_of(h)) << *text;
        Imargfree(back);
        Imargfree(h);
    }
    // M0keytxt rebuilds row 1 as "K=V1 V2 " with a trailing blank.
    EXPECT_EQ(ImCmdParse::M0keytxt(parse("CMD A B K=V1 V2 E="), 1), "K=V1 V2 ");
}

TEST_F(CommandLineTest, StringTableSuppliesDefaultsOnlyForOldStyleFetches)
{
    ::setenv("IMPATH", dir().c_str(), 1);
    // IMPATH and the session folder both point at the test folder, where STRTABLE is written.
    use_session_folder(dir());
    // Entry 3 "DEV" and entry 4 "DEVI": the shorter name is tried first.
    std::string file(4 * (3032 + 40 * 257), ' ');
    const auto word = [](std::uint32_t w) {
        return std::string{static_cast<char>(w >> 24), static_cast<char>(w >> 16), static_cast<char>(w >> 8),
                           static_cast<char>(w)};
    };
    // Every entry starts with length 0.
    for (int j = 1; j <= 256; ++j) file.replace(4 * (j - 1), 4, word(0));
    const auto entry = [&](int j, const std::string& name, const std::string& text) {
        file.replace(4 * (j - 1), 4, word(static_cast<std::uint32_t>(text.size())));
        file.replace(4 * (256 + 3 * (j - 1)), name.size(), name);
        file.replace(4 * (3032 + 40 * j), text.size(), text);
    };
    entry(3, "DEVI", "TTN log.txt");
    entry(4, "DEV", "CCN");
    std::ofstream(dir() / "STRTABLE", std::ios::binary) << file;
    command("PROG A");
    ImUserCommon::Impuc(1, -30);
    std::string v;
    // With the table not enabled, the absent DEV.ICE gives 0.
    EXPECT_EQ(M0argget(0, "DEV.ICE", 1, &v), 0);  // switch off
    // The default comes back blank-padded to the six characters asked for.
    EXPECT_EQ(ImOldKeys::ckwp("DEVICE ", 1, "none", 6), "none  ");  // exact DEVICE: tries #DEV first
    ImUserCommon::Impuc(0, -30);
    EXPECT_EQ(ImOldKeys::ckwp("NAV", 1, "none", 4), "none");
    ImUserCommon::Impuc(1, -30);
    M0argstrtabset(1);
    // Once M0argstrtabset(1) enables the table, a value taken from it gives 2000. "DEV" matches
    // entry 4's name, "DEV", and gives "CCN".
    EXPECT_EQ(M0argget(0, "DEV.ICE", 1, &v), 2000);
    EXPECT_EQ(v, "CCN");
    // The entry text "TTN log.txt" is split into values, and value 2 is "log.txt".
    EXPECT_EQ(M0argget(0, "DEVI", 2, &v), 2000);
    EXPECT_EQ(v, "log.txt");
    M0argstrtabset(0);
}

TEST_F(CommandLineTest, TokenConversions)
{
    using namespace ImTokenConv;
    struct IntCase {
        const char* text;
        std::int32_t code;
        std::int32_t value;
    };
    // Success gives 100 and a hexadecimal "$" value gives 110. "1.5" is flagged -102 but still
    // stored, rounded to 2. Leading blanks are skipped and trailing words ignored.
    for (const IntCase c : {IntCase{"2147483647", 100, 2147483647}, {"2147483648", -103, 0}, {"1e3", 100, 1000},
                            {"1.5", -102, 2}, {"3.0", 100, 3}, {"$7FFFFFFF", 110, 2147483647}, {"$80000000", -113, 0},
                            {"abc", -101, 0}, {" ", -109, 0}, {"  -42 rest", 100, -42}}) {
        std::int32_t v = -1;
        EXPECT_EQ(Imstrtoint(c.text, &v), c.code) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    double d = 0;
    // A D exponent is read like E. An overflow gives -203, while an underflow is still a success.
    EXPECT_EQ(Imstrtodbl("1.5D2", &d), 200);
    EXPECT_EQ(d, 150.0);
    EXPECT_EQ(Imstrtodbl("1e999", &d), -203);
    EXPECT_EQ(Imstrtodbl("1e-999", &d), 200);
    std::int32_t x = 0;
    EXPECT_EQ(Imstrtohex("$-80000000", &x), 10);
    EXPECT_EQ(x, -2147483647 - 1);

    std::int32_t h = 0, m = 0, s = 0;
    EXPECT_EQ(Imstrtohms("12:30", &h, &m, &s), 400);
    EXPECT_EQ((std::array{h, m, s}), (std::array{12, 30, 0}));
    EXPECT_EQ(Imstrtohms("-1:30:15", &h, &m, &s), 400);
    // A minus sign applies to every part of the time.
    EXPECT_EQ((std::array{h, m, s}), (std::array{-1, -30, -15}));
    // The colon alone means the time of the clock passed in, noon here.
    EXPECT_EQ(Imstrtohms(":", &h, &m, &s, kDay100Of2026), 410);
    EXPECT_EQ((std::array{h, m, s}), (std::array{12, 0, 0}));
    for (const auto& [text, code] : std::vector<std::pair<const char*, std::int32_t>>{
             {"12:60", -433}, {"1:2:3:4", -401}, {"1a", -421}, {"-", -409}, {"1:99999999999", -433}})
        EXPECT_EQ(Imstrtohms(text, &h, &m, &s), code) << text;
    EXPECT_EQ(Imstrtodhr("12:30", &d), 450);
    EXPECT_EQ(d, 12.5);
    EXPECT_EQ(Imstrtodhr("1.5", &d), 450);
    EXPECT_EQ(Imstrtodhr("12:75", &d), -483);
    EXPECT_EQ(Imstrtoihr("1.5", &x), 400);
    // The value 1.5 hours comes back as hhmmss 13000.
    EXPECT_EQ(x, 13000);
    EXPECT_EQ(Imstrtoihr("12:30:00", &x), 400);
    EXPECT_EQ(x, 123000);
    EXPECT_EQ(Imstrtoihr("123000", &x), 400);  // hours, not hhmmss
    EXPECT_EQ(x, 1230000000);
    EXPECT_EQ(Imstrtodll(":", &d, kDay100Of2026), 550);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(Imstrtoill(":", &x, kDay100Of2026), 500);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(Imstrtoill("-45:30", &x), 500);
    EXPECT_EQ(x, -453000);

    struct DateCase {
        const char* text;
        std::int32_t code;
        std::int32_t value;
    };
    // "/" alone means the clock's day, 2026100. Two-digit years 80 and 76 fall in the 1900s and 26
    // in the 2000s. Day 366 is valid only in a leap year, as is the 29th of February. Month names
    // and dashes are accepted.
    for (const DateCase c :
         {DateCase{"/", 310, 2026100}, {"45", 300, 2026045}, {"26045", 300, 2026045}, {"80045", 300, 1980045},
          {"76045", 300, 1976045}, {"2025365", 300, 2025365}, {"2025366", -363, 0}, {"2024366", 300, 2024366},
          {"2026/02/29", -353, 0}, {"2024/02/29", 300, 2024060}, {"29/feb/24", 300, 2024060}, {"12/31", 300, 2026365},
          {"15/", 300, 2026105}, {"31/xyz/2026", -331, 0}, {"1/2/3/4", -301, 0}, {"123456", -363, 0},
          {"2026-12-31", 300, 2026365}, {"31/dec", 300, 2026365}, {"2026/13/01", -343, 0}, {"2026/1a/01", -341, 0}}) {
        std::int32_t v = -1;
        EXPECT_EQ(Imstrtoiyd(c.text, &v, kDay100Of2026), c.code) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    for (const auto& [year, leap] : std::vector<std::pair<int, int>>{{2000, 1}, {1900, 0}, {2024, 1}, {2026, 0}})
        EXPECT_EQ(Imisleap(year), leap) << year;
    // 214748 hours fits as 2147480000. Mixed signs among the parts are refused with -1.
    EXPECT_EQ(Imhmstoihr(214748, 0, 0, x), 0);
    EXPECT_EQ(x, 2147480000);
    EXPECT_EQ(Imhmstoihr(1, -2, 3, x), -1);
    EXPECT_EQ(Imstrtoint("1", nullptr), ImMessages::kBadParameter);

    // Printed integers and reals convert back exactly.
    std::mt19937_64 gen(7);
    for (int i = 0; i < 200; ++i) {
        const auto n = static_cast<std::int32_t>(gen());
        std::int32_t back = 0;
        EXPECT_EQ(Imstrtoint(std::to_string(n).c_str(), &back), 100);
        EXPECT_EQ(back, n);
        const double r = std::ldexp(static_cast<double>(gen() % 1000000007) - 5e8, static_cast<int>(gen() % 200) - 100);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", r);
        double rb = 0;
        EXPECT_EQ(Imstrtodbl(buf, &rb), 200);
        EXPECT_EQ(rb, r) << buf;
    }
}

TEST_F(CommandLineTest, ArgumentMessagesByteForByte)
{
    using ImArgMessages::M0argerr;
    command("TST VIRTUAL=abc LIM=50 T=12:75 BIG=9999999999");
    std::int32_t v = 0;
    // The arguments are the keyword pattern, index, caller text, default, low and high. A typed
    // value adds -1000 to the conversion's code (-101 becomes -1101), while an absent keyword's
    // default keeps the bare code, as -104 shows. Each message is framed by empty prefix lines.
    EXPECT_EQ(ImArgFetch::Imcmdint("VIR.TUAL", 1, "VIRTUAL=", 0, 1, 0, &v), -1101);
    EXPECT_EQ(errors(), "TST:\nTST: Invalid VIRTUAL=.\nTST: first VIRTUAL= argument has invalid integer form --> abc\n"
                        "TST: For more help, keyin:  ARGHELP INTEGER\nTST:\n");
    EXPECT_EQ(ImArgFetch::Imcmdint("LIM", 1, "LIM=", 5, 1, 10, &v), -1105);
    EXPECT_EQ(errors(), "TST:\nTST: Invalid LIM=.\nTST: first LIM= argument is too big --> 50\n"
                        "TST: Must be valid 'LIM=' integer value within range 1 thru 10.\nTST:\n");
    // With empty caller text the "Invalid" line is not printed and the limits line drops the
    // keyword. Symmetric limits read "+/- 10".
    EXPECT_EQ(ImArgFetch::Imcmdint("LIM", 1, "", 0, -10, 10, &v), -1105);
    EXPECT_EQ(errors(), "TST:\nTST: first LIM= argument is too big --> 50\n"
                        "TST: Must be valid integer value within range +/- 10.\nTST:\n");
    M0argput(0, nullptr, 1, "9999999999");
    EXPECT_EQ(ImArgFetch::Imcmdint(nullptr, 1, "", 0, 1, 0, &v), -1103);
    EXPECT_EQ(errors(), "TST:\nTST: first positional argument exceeds system limits --> 9999999999\n"
                        "TST: Must be valid integer value within range -2147483648 thru 2147483647.\nTST:\n");
    double d = 0;
    EXPECT_EQ(ImArgFetch::Imcmddhr("T", 1, "", 0, 1, 0, &d), -1483);
    EXPECT_EQ(errors(), "TST:\nTST: first T= argument exceeds system limits --> 12:75\n"
                        "TST: Must be valid minutes within range 0 thru 59.\nTST:\n");
    // M0argerr can be called directly with a code, limits and the offending text.
    M0argerr(-1353, 0, "D", 1, "", ImArgMessages::int_limits(0, 1, 0), "2026/02/30");
    EXPECT_EQ(errors(), "TST:\nTST: first D= argument exceeds system limits --> 2026/02/30\n"
                        "TST: Must be valid day for given month.\nTST:\n");
    EXPECT_EQ(ImArgFetch::Imcmdint("ABSENT", 2, "", 0, 1, 10, &v), -104);
    EXPECT_EQ(errors(), "TST:\nTST: 2nd ABSENT= argument is too small --> 0\n"
                        "TST: Must be valid integer value within range 1 thru 10.\nTST:\n");
    M0argerr(-1015, 0, nullptr, 1, "", ImArgMessages::text_limits("", 20), "a very long quote field text");
    EXPECT_EQ(errors(), "TST:\nTST: Quote field is too big --> a very long quote field text\n"
                        "TST: Must be quote field of no more than 20 chars.\nTST:\n");
    // A positive code and an unknown code print nothing.
    M0argerr(1100, 0, "LIM", 1, "", ImArgMessages::int_limits(0, 1, 0), "1");
    M0argerr(-22222, 0, "LIM", 1, "", ImArgMessages::int_limits(0, 1, 0), "1");
    EXPECT_EQ(errors(), "");
    for (const auto& [n, text] : std::vector<std::pair<int, const char*>>{
             {1, "first"}, {-1, "-first"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {21, "21st"}, {0, "0th"}, {-2, "-2nd"}})
        EXPECT_EQ(ImArgMessages::Imitonth(n), text);
}

// "/ddd...d/vond_hesk", length characters long: a program started by its path. Its own
// name "vond_hesk" leaves the message lines W = 78 - 9 = 69 characters; with the whole
// path's length a 72-character path left W = 6 and a 200-character one W = -122.
std::string program_path(std::size_t length) { return "/" + std::string(length - 11, 'd') + "/vond_hesk"; }

// The lines keep the whole path as their prefix and read as they do for a program found
// on the search path (W = 6 gave "Invalid ." and lost the keyword's name).
TEST_F(CommandLineTest, ProgramStartedByItsPathKeepsTheArgumentsName)
{
    // Both lengths were cut short under the whole-path width, as the comment above describes.
    for (const std::size_t length : {std::size_t{72}, std::size_t{200}}) {
        const std::string path = program_path(length);
        ASSERT_EQ(path.size(), length);
        SCOPED_TRACE(length);
        const std::vector<const char*> argv = {path.c_str(), "VIRTUAL=abc"};
        ASSERT_EQ(M0cmdput(M0varg(static_cast<int>(argv.size()), argv.data())), 0);
        const std::string p = path + ":";
        std::int32_t v = 0;
        EXPECT_EQ(ImArgFetch::Imcmdint("VIR.TUAL", 1, "VIRTUAL=", 0, 1, 0, &v), -1101);
        EXPECT_EQ(errors(), p + "\n" + p + " Invalid VIRTUAL=.\n" + p +
                                " first VIRTUAL= argument has invalid integer form --> abc\n" + p +
                                " For more help, keyin:  ARGHELP INTEGER\n" + p + "\n");
    }
}

TEST_F(CommandLineTest, TypedFetchers)
{
    using namespace ImArgFetch;
    command("TST TIM=12:30 N=X S=abcdefghijkl {quoted text}");
    std::int32_t v = 0;
    // An absent keyword takes the default with 100. A default outside the limits gives -104 but is
    // still stored. Limits whose low is above the high (0 and -1) check nothing.
    EXPECT_EQ(Imargint(0, "NONE", 1, 7, 1, 10, &v), 100);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(Imargint(0, "NONE", 1, 7, 8, 10, &v), -104);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(Imargint(0, "NONE", 1, 7, 0, -1, &v), 100);
    EXPECT_EQ(Imargint(0, "N", 1, 3, 1, 10, &v), 100);  // X: the default
    EXPECT_EQ(v, 3);
    EXPECT_EQ(Imargihr(0, "TIM.E", 1, 0, 1, 0, &v), 1400);
    EXPECT_EQ(v, 123000);
    double d = 0;
    EXPECT_EQ(Imargdhr(0, "TIM.E", 1, 0, 1, 0, &d), 1450);
    EXPECT_EQ(d, 12.5);
    std::array<char, 4> field{};
    // The four-character field receives the cut text, and the result is -1005.
    EXPECT_EQ(imargstr_(0, "S", 1, "", field), -1005);
    EXPECT_EQ(std::string(field.data(), 4), "abcd");
    std::string q;
    EXPECT_EQ(Imargquo(0, &q), 1010);
    EXPECT_EQ(q, "quoted text");
    // Without a quote row, Imargquo gives 10 and an empty string.
    EXPECT_EQ(Imargquo(parse("X"), &q), 10);
    EXPECT_EQ(q, "");
    EXPECT_EQ(Imargint(0, "N", 1, 0, 1, 0, nullptr), ImMessages::kBadParameter);
}

// The by-reference numeric twins: blank-padded keyword and caller text in, the value,
// the code and (for the Imarg twins) the converted text in a blank-padded field out.
TEST_F(CommandLineTest, ByReferenceNumericTwins)
{
    using namespace ImArgFetch;
    command("TST 15 I=42 Y=2026/04/10 H=12:30 L=-45:30 R=1.5D2 N=nan DH=1.5 DL=-12.25 BIG=99 BAD=abc");
    using Field = std::array<char, 8>;
    using Call = std::function<std::int32_t(double&, Field&)>;
    // Adapters: integer twins report their value as a double so one table holds all.
    const auto arg_i = [](auto twin, std::string_view kw, std::int32_t def, std::int32_t lo, std::int32_t hi) {
        return Call([=](double& v, Field& f) {
            std::int32_t i = -1;
            const std::int32_t c = twin(0, kw, 1, def, lo, hi, i, f);
            v = i;
            return c;
        });
    };
    const auto arg_d = [](auto twin, std::string_view kw, double def, double lo, double hi) {
        return Call([=](double& v, Field& f) { return twin(0, kw, 1, def, lo, hi, v, f); });
    };
    const auto cmd_i = [](auto twin, std::string_view kw, std::string_view caller, std::int32_t def, std::int32_t lo,
                          std::int32_t hi) {
        return Call([=](double& v, Field&) {
            std::int32_t i = -1;
            const std::int32_t c = twin(kw, 1, caller, def, lo, hi, i);
            v = i;
            return c;
        });
    };
    const auto cmd_d = [](auto twin, std::string_view kw, std::string_view caller, double def, double lo, double hi) {
        return Call([=](double& v, Field&) { return twin(kw, 1, caller, def, lo, hi, v); });
    };
    const double nan = std::nan("");
    struct Case {
        const char* what;
        Call call;
        std::int32_t code;
        double value;      // NaN: the value must be NaN
        const char* text;  // the field of an Imarg twin; nullptr for the Imcmd twins
        const char* message;
    };
    // Keywords are passed blank-padded. The Imarg twins write their text into the eight-character
    // field, cutting a longer date. The Imcmd twins print the same messages as Imcmdint.
    const Case cases[] = {
        {"int", arg_i(imargint_, "I       ", 7, 0, 100), 1100, 42, "42      ", ""},
        {"int positional", arg_i(imargint_, "        ", 7, 0, 100), 1100, 15, "15      ", ""},
        {"int default below range", arg_i(imargint_, "ABSENT  ", 7, 8, 10), -104, 7, "7       ", ""},
        {"int above range", arg_i(imargint_, "BIG ", 0, 0, 50), -1105, 99, "99      ", ""},
        {"int invalid", arg_i(imargint_, "BAD", 0, 1, 0), -1101, 0, "abc     ", ""},
        {"date, text cut", arg_i(imargiyd_, "Y   ", 0, 1, 0), 1300, 2026100, "2026/04/", ""},
        {"hhmmss", arg_i(imargihr_, "H.OUR ", 0, 1, 0), 1400, 123000, "12:30   ", ""},
        {"hhmmss negative default", arg_i(imargihr_, "ABSENT", -13000, 1, 0), 400, -13000, "-1:30:0 ", ""},
        {"dddmmss", arg_i(imargill_, "L ", 0, 1, 0), 1500, -453000, "-45:30  ", ""},
        {"real", arg_d(imargdbl_, "R  ", 0, 0, 1000), 1200, 150, "1.5D2   ", ""},
        {"real NaN", arg_d(imargdbl_, "N  ", 0, 1, 0), -1203, nan, "nan     ", ""},
        {"real NaN default", arg_d(imargdbl_, "ABSENT", nan, 1, 0), -203, nan, "nan     ", ""},
        {"real default", arg_d(imargdbl_, "ABSENT", 2.5, 0, 10), 200, 2.5, "2.5     ", ""},
        {"decimal hours", arg_d(imargdhr_, "H  ", 0, 1, 0), 1450, 12.5, "12:30   ", ""},
        {"decimal degrees", arg_d(imargdll_, "DL ", 0, 1, 0), 1550, -12.25, "-12.25  ", ""},
        {"decimal degrees below range", arg_d(imargdll_, "DL ", 0, -10, 10), -1554, -12.25, "-12.25  ", ""},
        {"cmd int", cmd_i(imcmdint_, "I  ", "I=  ", 0, 1, 0), 1100, 42, nullptr, ""},
        {"cmd int positional", cmd_i(imcmdint_, "   ", "", 0, 1, 0), 1100, 15, nullptr, ""},
        {"cmd int above range", cmd_i(imcmdint_, "BIG     ", "BIG=    ", 5, 0, 50), -1105, 99, nullptr,
         "TST:\nTST: Invalid BIG=.\nTST: first BIG= argument is too big --> 99\n"
         "TST: Must be valid 'BIG=' integer value within range 0 thru 50.\nTST:\n"},
        {"cmd int invalid", cmd_i(imcmdint_, "BAD ", "BAD=  ", 0, 1, 0), -1101, 0, nullptr,
         "TST:\nTST: Invalid BAD=.\nTST: first BAD= argument has invalid integer form --> abc\n"
         "TST: For more help, keyin:  ARGHELP INTEGER\nTST:\n"},
        {"cmd date", cmd_i(imcmdiyd_, "Y ", "", 0, 1, 0), 1300, 2026100, nullptr, ""},
        {"cmd hhmmss", cmd_i(imcmdihr_, "H ", "", 0, 1, 0), 1400, 123000, nullptr, ""},
        {"cmd dddmmss", cmd_i(imcmdill_, "L ", "", 0, 1, 0), 1500, -453000, nullptr, ""},
        {"cmd real", cmd_d(imcmddbl_, "R ", "", 0, 1, 0), 1200, 150, nullptr, ""},
        {"cmd real NaN", cmd_d(imcmddbl_, "N ", "", 0, 1, 0), -1203, nan, nullptr, ""},
        {"cmd decimal hours", cmd_d(imcmddhr_, "DH ", "", 0, 0, 24), 1450, 1.5, nullptr, ""},
        {"cmd decimal degrees", cmd_d(imcmddll_, "DL ", "", 0, -90, 90), 1550, -12.25, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double v = -999;
        Field f;
        // The '#' fill shows any byte of the field that a twin leaves unwritten.
        f.fill('#');
        EXPECT_EQ(c.call(v, f), c.code);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(v)) << v;
        } else {
            EXPECT_EQ(v, c.value);
        }
        if (c.text != nullptr) {
            EXPECT_EQ(std::string(f.data(), f.size()), c.text);
        }
        // Only the Imcmd twins print messages.
        EXPECT_EQ(errors(), c.message);
    }
}

class GlobalKeysTest : public imago_test::SessionTest {
protected:
    void command(const std::string& text) { ASSERT_EQ(M0cmdput(Imargparse(text.c_str(), nullptr, nullptr)), 0); }
    // This reads user common word i.
    static std::int32_t w(std::int32_t i) { return ImUserCommon::Imluc(i); }
    std::string slurp(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(GlobalKeysTest, DeviceLettersAndFiles)
{
    using ImGlobalKeys::m0cmdglo;
    command("TST");
    EXPECT_EQ(m0cmdglo(), 0);
    // After a bare command these six device words hold their starting values; DEV=CCN then sets
    // words -36 and -37 to 2.
    EXPECT_EQ((std::array{w(-31), w(-32), w(-33), w(-35), w(-36), w(-37)}), (std::array{1, 1, 0, 1, 1, 0}));
    command("TST DEV=CCN");
    EXPECT_EQ(m0cmdglo(), 0);
    EXPECT_EQ((std::array{w(-31), w(-32), w(-33), w(-35), w(-36), w(-37)}), (std::array{1, 1, 0, 1, 2, 2}));
    command("TST DEV=T");
    ImUserCommon::Impuc(5, -35);
    // DEV=T is refused and leaves word -35 as set.
    EXPECT_EQ(m0cmdglo(), -1);
    EXPECT_EQ(w(-35), 5);
    {
        imago_test::Pipe err;
        ImUserCommon::Impuc(2, -32);
        ImUserCommon::Impuc(err.write_end(), -36);
        command("TST DEV=D");
        EXPECT_EQ(m0cmdglo(), -1);
        EXPECT_EQ(err.drain(), "TST: Desktop device only valid with ZaVORI-RO\n");
    }
    std::ofstream(dir() / "log.txt") << "old\n";
    // DEV=TTT with a file and A routes all three outputs to that file, adding to its text. Errors
    // get the "TST: " prefix and debug lines "TST* ".
    command("TST DEV=TTT log.txt A");
    ASSERT_EQ(m0cmdglo(), 0);
    EXPECT_EQ((std::array{w(-31), w(-32), w(-33)}), (std::array{3, 3, 3}));
    ImMessages::sdest("status", 0);
    ImMessages::edest("error", 0);
    ImMessages::ddest("debug", 0);
    EXPECT_EQ(slurp(dir() / "log.txt"), "old\nstatus\nTST: error\nTST* debug\n");
    // P alone opens no file named like its print program.
    ::setenv("PATH", "/nonexistent", 1);
    command("TST DEV=P lpr");
    EXPECT_EQ(m0cmdglo(), -1);
    EXPECT_FALSE(std::filesystem::exists(dir() / "lpr"));
}

// The file DEV= names is written where it is missing (made), the process's own regular
// file (emptied, or added to with A), or a character device (/dev/null). A link at the
// name, to a file of the process's user, or another user's file, even one every user may
// write, is refused as a file that cannot be opened, and left as it is. Other users'
// files are made as root only.
TEST_F(GlobalKeysTest, DeviceFileIsWrittenOnlyWhereItIsTheProcesssOwn)
{
    const auto file = dir() / "out.txt";
    const struct {
        const char* what;
        const char* keyword;
        const char* before;  // of out.txt (of victim for a link); nullptr: missing
        bool link;           // out.txt a link to victim: a symbolic one, or a hard one
        uid_t owner;  // of the file at out.txt; 0 for the process's own
        std::int32_t status;
        const char* after;
    } cases[] = {
        {"missing", "TST DEV=TTT out.txt", nullptr, false, 0, 0, "status\n"},
        {"own file", "TST DEV=TTT out.txt", "old\n", false, 0, 0, "status\n"},
        {"own file, added to", "TST DEV=TTT out.txt A", "old\n", false, 0, 0, "old\nstatus\n"},
        {"link to the process's own file", "TST DEV=TTT out.txt A", "old\n", true, 0, -1, "old\n"},
        // A hard link (another user's, where fs.protected_hardlinks is off) to a file of the
        // process's user: its own, but not the file the name was made for.
        {"hard link to the process's own file", "TST DEV=TTT out.txt", "old\n", true, 0, -1, "old\n"},
        {"another user's file, mode 0666", "TST DEV=TTT out.txt", "old\n", false, 4321, -1, "old\n"},
        {"the null device", "TST DEV=TTT /dev/null", nullptr, false, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no open devices and neither file present.
        ImProcess::close_devices(ImProcess::process_state().devices);
        std::filesystem::remove(file);
        std::filesystem::remove(dir() / "victim");
        const auto target = dir() / (c.link ? "victim" : "out.txt");
        if (c.before != nullptr) std::ofstream(target) << c.before;
        // The case name tells a hard link from a symbolic one.
        const bool hard = std::string(c.what).starts_with("hard link");
        if (c.link && hard) std::filesystem::create_hard_link(target, file);
        if (c.link && !hard) std::filesystem::create_symlink("victim", file);
        if (c.owner != 0) {
            // Giving a file to another user needs root, so without root the case is skipped rather
            // than failed.
            if (::geteuid() != 0 || ::lchown(target.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
                std::printf("[ SKIPPED  ] %s: files of another user are made as root only\n", c.what);
                continue;
            }
            ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
        }
        command(c.keyword);
        EXPECT_EQ(ImGlobalKeys::m0cmdglo(), c.status);
        // A status line is written only where the device was accepted. The refused cases must
        // leave the earlier text, or the link, untouched.
        if (c.status == 0) ImMessages::sdest("status", 0);
        ImProcess::close_devices(ImProcess::process_state().devices);
        if (c.after != nullptr) {
            EXPECT_EQ(slurp(target), c.after);
        }
        EXPECT_EQ(std::filesystem::is_symlink(file), c.link && !hard);
    }
    ImUserCommon::Impuc(1, -31);
}

TEST_F(GlobalKeysTest, PrintProgramStartsWithoutAShell)
{
    const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const auto bin = dir() / "bin";
    std::filesystem::create_directory(bin);
    const auto stub = bin / "stubprint";
    // The stub writes each argument on its own line and copies its input to a file.
    std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done > \"" << (dir() / "args.txt").string()
                        << "\"\ncat > \"" << (dir() / "input.txt").string() << "\"\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
    EXPECT_EQ(ImGlobalKeys::canexec("stubprint"), 1);
    EXPECT_EQ(ImGlobalKeys::canexec("nosuchprogram"), 0);
    // The program text carries shell syntax. The arguments seen show it split on blanks only, with
    // "$(touch" kept as written, and none of the touch commands run.
    command("TST DEV=PN 'stubprint -x $(touch owned);touch owned2'");
    ASSERT_EQ(ImGlobalKeys::m0cmdglo(), 0);
    // A device of PN sets word -31 to 2.
    EXPECT_EQ(w(-31), 2);
    ImMessages::sdest("to the printer", 0);
    ImProcess::close_devices(ImProcess::process_state().devices);
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(slurp(dir() / "args.txt"), "arg:-x\narg:$(touch\narg:owned);touch\narg:owned2\n");
    EXPECT_EQ(slurp(dir() / "input.txt"), "to the printer\n");
    EXPECT_FALSE(std::filesystem::exists("owned"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "owned"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "stubprint -x $(touch owned);touch owned2"));
}

TEST_F(GlobalKeysTest, VirtualFontAndNames)
{
    std::ofstream(dir() / "VIRT0005") << "v";
    // With A, the existing VIRT0005 file is kept; without it, the file is removed.
    command("TST VIRTUAL=5 A");
    EXPECT_EQ(ImGlobalKeys::m0cmdglo(), 0);
    EXPECT_EQ(w(-34), 5);
    EXPECT_TRUE(std::filesystem::exists(dir() / "VIRT0005"));
    command("TST VIRTUAL=5 FONT=helvetica-bold-14 PAN=3 TWI=2 TCO=4");
    EXPECT_EQ(ImGlobalKeys::m0cmdglo(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir() / "VIRT0005"));
    // The font name is packed into words -121 to -123 and cut to 12 characters.
    std::string font(12, ' ');
    for (int i = 0; i < 3; ++i) {
        const std::int32_t word = w(-121 - i);
        std::memcpy(font.data() + 4 * i, &word, 4);
    }
    EXPECT_EQ(font, "helvetica-bo");
    EXPECT_EQ((std::array{w(-120), w(-40), w(-45), w(-46)}), (std::array{1, 3, 2, 4}));
    command("TST DEV=CCN NAV=X");
    std::array<char, 16> names{};
    std::int32_t count = 0;
    // Only NAV is listed; DEV is left out.
    ImGlobalKeys::kwnams(2, count, names, 8);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(names.data(), 8), "NAV     ");
    EXPECT_EQ(ImGlobalKeys::Imuc2dev(3), 'T');
    EXPECT_EQ(ImGlobalKeys::Imdev2uc('s'), -1);
}

TEST_F(GlobalKeysTest, OldStyleFetchers)
{
    using namespace ImOldKeys;
    command("TST CALB=RAW");
    // ckwp gives the value in its typed case, padded or cut to the length asked. An absent keyword
    // gives the default, and index 0 gives "=DEV".
    EXPECT_EQ(ckwp("CALB", 1, "VISR", 8), "RAW     ");
    command("TST calb=raw");
    EXPECT_EQ(ckwp("CALB", 1, "VISR", 4), "raw ");
    command("TST DEV=CCN");
    EXPECT_EQ(ckwp("CALB", 1, "VISR", 4), "VISR");
    EXPECT_EQ(ckwp("DEV", 0, "", 6), "=DEV  ");
    EXPECT_EQ(nkwp("NONE"), 0);
    command("TST A=12:30 B=12.5 C=100 D=26100 E=2026100 F=2026/04/10 G=26/04/10 H=19/96/12/31 I=26/12/31 J=2026-12-31");
    // An hours value is rounded to whole hours: both 12:30 and 12.5 give 13.
    EXPECT_EQ(ikwp("A", 1, 0), 13);
    EXPECT_EQ(ikwp("B", 1, 0), 13);
    EXPECT_EQ(ikwp("H", 1, 0, kDay100Of2026), 1996366);
    struct Case {
        const char* key;
        std::int32_t value;
    };
    // The result keeps the year form typed: two-digit years give yyddd (26100) and four-digit ones
    // give yyyyddd. The split year "19/96" gives 1996366.
    for (const Case c : {Case{"C", 100}, {"D", 26100}, {"E", 2026100}, {"F", 2026100}, {"G", 26100}, {"I", 26365},
                         {"J", 26365}, {"H", 1996366}})
        EXPECT_EQ(ikwpyd(c.key, 1, 0, kDay100Of2026), c.value) << c.key;
    std::string v;
    EXPECT_EQ(M0argget(0, "H", 1, &v), 1000);
    EXPECT_EQ(v, "19/96/12/31");  // the user's text is put back
    EXPECT_EQ(M0argstrtabset(0), 0);
    command("TST TIM=25");
    try {
        // 25 hours is out of range, so dkwphr stops the run with status 1 instead of returning.
        dkwphr("TIM", 1, 0.0);
        ADD_FAILURE() << "no stop";
    } catch (const hesk::RunStop& stop) {
        EXPECT_EQ(stop.status(), 1);
    }
}

TEST_F(GlobalKeysTest, KeywordValidation)
{
    using ImKeyValid::Imargkey;
    struct Case {
        std::vector<std::string> declared;
        const char* text;
        std::int32_t result;
        const char* shown;
    };
    // LAT has no dot, so LATITUDE does not match it. Two spellings of MAGNIFY count as one keyword
    // given twice. Badly formed declared names and a clash with DEV.ICE give -2. The quote row is
    // not checked.
    const Case cases[] = {
        {{"MAG.NIFY", "LAT"}, "T LAT=10 MAG=2 DEV=CCN", 0, ""},
        {{"LAT"}, "T LATITUDE=10", -1, "\nInvalid command keywords: LATITUDE=10\n\n"},
        {{"MAG.NIFY"}, "T MAG=2 MAGNIFY=3", -1, "\nMultiple occurrences of MAGNIFY keyword: MAG=2 MAGNIFY=3\n"},
        {{"1A", ".A"}, "T", -2, "\nProgram Error - Invalid command keywords defined: .A\n\n\n"},
        {{"DEV"}, "T", -2, "\nProgram Error - Conflicting command keywords defined: (DEV, DEV.ICE)\n\n"},
        {{"LAT"}, "T {quote} LATX=1 BAD=2", -1, "\nInvalid command keywords: LATX=1 BAD=2\n\n"},
    };
    imago_test::Pipe err;
    ImUserCommon::Impuc(3, -32);
    ImUserCommon::Impuc(err.write_end(), -36);
    for (const Case& c : cases) {
        const std::int32_t h = Imargparse(c.text, nullptr, nullptr);
        // With its last argument 1 the check prints its lines; with 0 it gives the same result
        // silently.
        EXPECT_EQ(Imargkey(h, static_cast<std::int32_t>(c.declared.size()), &c.declared, 1), c.result) << c.text;
        std::string out = err.drain();
        std::string plain;
        for (std::size_t p = 0; p < out.size();) {  // drop the "TST: " prefix of each line
            const std::size_t e = out.find('\n', p);
            std::string line = out.substr(p, e - p);
            // No command is current, so each line starts "Unknown command:"; this removes it and
            // the blank after it.
            if (line.rfind("Unknown command:", 0) == 0) line.erase(0, line.size() > 16 ? 17 : 16);
            plain += line + "\n";
            p = e + 1;
        }
        EXPECT_EQ(plain, std::string(c.shown)) << c.text;
        EXPECT_EQ(Imargkey(h, static_cast<std::int32_t>(c.declared.size()), &c.declared, 0), c.result) << c.text;
        EXPECT_EQ(err.drain(), "");
    }
    // The result is -1 when two patterns can match the same typed name, as DEV.ICE and DEV.X both
    // match DEV.
    EXPECT_EQ(ImKeyValid::M0uniquekey("DEV.ICE", "DEV.X"), -1);
    EXPECT_EQ(ImKeyValid::M0uniquekey("DEV.ICE", "DEVX"), 0);
    EXPECT_EQ(ImKeyValid::M0uniquekey("AB.CD", "ABC.D"), -1);
    std::ofstream(dir() / "SYSKEY.TAB", std::ios::binary) << std::string(64, '\0');
    ASSERT_EQ(ImSession::M0PutSysKey(15, 1), 0);
    const std::vector<std::string> lat = {"LAT"};
    // After M0PutSysKey(15, 1), the undeclared BAD= passes.
    EXPECT_EQ(Imargkey(Imargparse("T BAD=1", nullptr, nullptr), 1, &lat, 1), 0);
}

// The keyword-validation lines of a program started by a 200-character path keep the
// keyword (W = -122 cut it to "...").
TEST_F(GlobalKeysTest, KeywordValidationOfAProgramStartedByItsPath)
{
    const std::string path = program_path(200);
    const std::vector<const char*> argv = {path.c_str(), "LATITUDE=10"};
    ASSERT_EQ(M0cmdput(M0varg(static_cast<int>(argv.size()), argv.data())), 0);
    imago_test::Pipe err;
    ImUserCommon::Impuc(3, -32);
    ImUserCommon::Impuc(err.write_end(), -36);
    const std::vector<std::string> declared = {"LAT"};
    // Imcmdkey checks the current command's keywords against those declared.
    EXPECT_EQ(ImKeyValid::Imcmdkey(1, &declared), -1);
    const std::string p = path + ":";
    EXPECT_EQ(err.drain(), p + "\n" + p + " Invalid command keywords: LATITUDE=10\n" + p + "\n");
}

}  // namespace

}  // namespace HESK_TEST_FILE
