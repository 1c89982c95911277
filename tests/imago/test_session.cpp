// Session tables: terminal characteristics, system keys in both byte orders, string
// lookup and '#' substitution, and the attribute table (get, ordered iteration, put
// that keeps the old file when the write fails).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImStringTable.hpp"
#include "imago/ImUserCommon.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImSession;
namespace fs = std::filesystem;

constexpr std::int64_t kAt090507 = 1781514307;  // 2026-06-15 09:05:07 UTC

class SessionTablesTest : public imago_test::SessionTest {
protected:
    std::string slurp(const std::string& name)
    {
        std::ifstream in(dir() / name, std::ios::binary);
        // A file that cannot be opened gives an empty string, since its buffer reads as end of
        // file at once.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream is closed at the end of the statement, so a read that follows sees
    // every byte written.
    void put(const std::string& name, const std::string& bytes) { std::ofstream(dir() / name, std::ios::binary) << bytes; }
    // Splits w into four bytes, most significant first when big_endian is set; for example, 5
    // gives 00 00 00 05 that way and 05 00 00 00 the other way.
    static std::string word_bytes(std::uint32_t w, bool big_endian)
    {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(big_endian ? w >> (24 - 8 * i) : w >> (8 * i));
        return b;
    }
};

TEST_F(SessionTablesTest, TerminalCharacteristicsOfTheSessionsTerminal)
{
    std::int32_t status = 0;
    // A name padded with blanks to sixteen characters is accepted like the bare name used further
    // down.
    initrm("TERMCHAR.001    ", status);
    ASSERT_EQ(status, 0);
    // The file holds eleven records of 4096 bytes each, 45056 bytes in all.
    EXPECT_EQ(slurp("TERMCHAR.001").size(), 11u * 4096);
    // Byte 84 is word 21, where the first characteristic's twelve-character name is stored.
    EXPECT_EQ(slurp("TERMCHAR.001").substr(84, 12), "VAR_FR_SIZE?");
    struct Case {
        const char* name;
        std::int32_t value;
    };
    // Names match with or without trailing blanks, and a name the table lacks gives -1.
    for (const Case c : {Case{"VAR_FR_SIZE?", 1}, {"DSP_LINES   ", 1024}, {"DSP_ELEMENTS", 1280}, {"MN_CUR_SIZ_W", 1},
                         {"NOT_A_NAME", -1}})
        EXPECT_EQ(itrmch(c.name), c.value) << c.name;
    EXPECT_EQ(itrmch("TERMINAL_TYP"), ImByteOrder::lit("XWIN"));
    EXPECT_EQ(itrmch("OPER_SYSTEM"), ImByteOrder::lit("UNIX"));

    // Terminal type 0 reads record 1 (TOWR), whose frames have a fixed size.
    ImUserCommon::Impuc(0, 37);
    // Clearing the session drops the loaded table, so the next lookup reads it again under the
    // terminal type just stored.
    ImProcess::process_state().session = {};
    EXPECT_EQ(itrmch("VAR_FR_SIZE?"), 0);
    EXPECT_EQ(itrmch("TERMINAL_TYP"), ImByteOrder::lit("TOWR"));
    EXPECT_EQ(itrmch("MX_CUR_SIZ_H"), 489);
}

// A session without a folder holds the terminal table in the process, byte for byte the
// file a session with a folder gets, and writes it nowhere.
TEST_F(SessionTablesTest, WithoutASessionFolderTheTerminalTableIsHeld)
{
    std::int32_t status = 0;
    initrm("TERMCHAR.001", status);
    ASSERT_EQ(status, 0);
    const std::string file = slurp("TERMCHAR.001");
    // The file is removed and its cached handles closed, and the folder descriptor and path are
    // cleared below, so the next initrm runs as a session with no folder.
    fs::remove(dir() / "TERMCHAR.001");
    ImFileCache::lwmop();
    ImProcess::StartupState& startup = ImProcess::process_state().startup;
    ::close(startup.session_folder_fd);
    startup.session_folder_fd = -1;
    startup.session_path.clear();
    ImProcess::process_state().session = {};
    initrm("TERMCHAR.001", status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(dir() / "TERMCHAR.001"));
    const std::vector<std::int32_t>& held = ImProcess::process_state().session.termchar_table;
    ASSERT_EQ(held.size() * 4, file.size());
    // The held words are compared as raw bytes, so the held table must match the file in byte
    // order as well as in values.
    EXPECT_EQ(std::memcmp(held.data(), file.data(), file.size()), 0);
    EXPECT_EQ(itrmch("DSP_LINES"), 1024);
    ImUserCommon::Impuc(0, 37);  // record 1, TOWR
    // Marking the table unloaded forces the record to be chosen again under the new type without
    // throwing away the held words.
    ImProcess::process_state().session.termchar_loaded = false;
    EXPECT_EQ(itrmch("MX_CUR_SIZ_H"), 489);
    ImUserCommon::Impuc(99, 37);  // no such record
    ImProcess::process_state().session.termchar_loaded = false;
    EXPECT_EQ(itrmch("DSP_LINES"), -1);
    EXPECT_FALSE(fs::exists(dir() / "TERMCHAR.001"));
}

TEST_F(SessionTablesTest, MissingTerminalFileIsReported)
{
    imago_test::Pipe out;
    // Status messages go to the pipe so that the text each failure reports can be checked.
    route(ImMessages::kStatusKindWord, ImMessages::kStatusFdWord, 2, out.write_end());
    EXPECT_EQ(itrmch("DSP_LINES"), -1);
    // With no table loaded at all, the report is about the string names; after initrm with a type
    // that has no record, it is about the termchar values.
    EXPECT_EQ(out.drain(), " cannot locate string names - rerun setup.\n");
    ImUserCommon::Impuc(99, 37);
    std::int32_t status = 0;
    initrm("TERMCHAR.001", status);
    EXPECT_EQ(itrmch("DSP_LINES"), -1);
    EXPECT_EQ(out.drain(), " cannot locate termchar values - rerun setup.\n");
}

TEST_F(SessionTablesTest, SystemKeysInBothByteOrders)
{
    for (const bool reversed : {false, true}) {
        // Closing the cached files and clearing the session makes the SYSKEY.TAB written below the
        // one that is actually read.
        ImFileCache::lwmop();
        ImProcess::process_state().session = {};
        // Word 0 = 1 in the file's order; word 5 = 5; word 6 a text word.
        std::string file = word_bytes(1, reversed);
        for (int i = 1; i < 5; ++i) file += word_bytes(0, reversed);
        // The text word keeps its character order in both files, so it reads back as the literal
        // "ABCD".
        file += word_bytes(5, reversed) + "ABCD";
        put("SYSKEY.TAB", file);
        EXPECT_EQ(M0SysKeyFlipped(), reversed ? 1 : 0);
        std::int32_t w = 0;
        ASSERT_EQ(M0GetSysKey(5, w), 0);
        EXPECT_EQ(w, 5);
        ASSERT_EQ(m0getsyskey_(6, w), 0);
        EXPECT_EQ(w, ImByteOrder::lit("ABCD"));
        ASSERT_EQ(M0PutSysKey(7, 0x01020304), 0);
        ASSERT_EQ(M0PutSysKey(8, ImByteOrder::lit("WXYZ")), 0);
        const std::string back = slurp("SYSKEY.TAB");
        // Byte 28 is word 7, stored in the file's own order; the text word 8 at byte 32 stays as
        // its characters.
        EXPECT_EQ(back.substr(28, 4), word_bytes(0x01020304, reversed));
        EXPECT_EQ(back.substr(32, 4), "WXYZ");
        EXPECT_EQ(ksys(7), 0x01020304);
        // A negative index gives -99, and writing word 0, which holds the order mark, is refused
        // with -1.
        EXPECT_EQ(M0GetSysKey(-1, w), -99);
        EXPECT_EQ(M0PutSysKey(0, 1), -1);
    }
    imago_test::Pipe err;
    route(ImMessages::kErrorKindWord, ImMessages::kErrorFdWord, 2, err.write_end());
    EXPECT_EQ(ksys(100), kMissingWord);
    EXPECT_NE(err.drain().find("SYSKEY.TAB not found."), std::string::npos);
    sysin(0, 1);
    EXPECT_NE(err.drain().find("SYSKEY word to write must be > 0; it is =0"), std::string::npos);
}

TEST_F(SessionTablesTest, SystemKeysThatCannotBeOrdered)
{
    std::int32_t w = 0;
    // With no file, a read gives -1 and a write gives -2.
    EXPECT_EQ(M0GetSysKey(1, w), -1);  // no file: word 0 reads as missing bytes
    EXPECT_EQ(M0PutSysKey(1, 1), -2);
    ImFileCache::lwmop();
    // Eight bytes of 0x80 make a word 0 that is 1 in neither byte order, so the order cannot be
    // decided.
    put("SYSKEY.TAB", std::string(8, '\x80'));
    EXPECT_EQ(M0SysKeyFlipped(), -99);
    EXPECT_EQ(M0GetSysKey(1, w), -98);
}

// A string table: entry j's length (big-endian) in word j - 1, its name at word
// 256 + 3 (j - 1), its text (160 characters) at word 3032 + 40 j.
class StringTableTest : public SessionTablesTest {
protected:
    void table(const std::vector<std::tuple<int, std::int32_t, std::string, std::string>>& entries)
    {
        // There is room for 3032 + 40 × 257 words of blanks; the 256 length words are then zeroed,
        // so each entry not listed is empty.
        std::string file(4 * (3032 + 40 * 257), ' ');
        for (int j = 1; j <= 256; ++j) file.replace(4 * (j - 1), 4, word_bytes(0, true));
        for (const auto& [j, length, name, text] : entries) {
            file.replace(4 * (j - 1), 4, word_bytes(static_cast<std::uint32_t>(length), true));
            // For entry 3, for example, the name goes at word 262 (byte 1048) and the text at word
            // 3152.
            file.replace(4 * (256 + 3 * (j - 1)), name.size(), name);
            file.replace(4 * (3032 + 40 * j), text.size(), text);
        }
        put("STRTABLE", file);
        ImUserCommon::Impuc(ImUserCommon::Imluc(184) + 1, 184);  // the table changed
    }
    std::string repl(const std::string& text, std::int32_t expect_code)
    {
        std::string result;
        // Every substitution is run against the fixed clock, so the H and Y entries expand the
        // same way on each run.
        EXPECT_EQ(Imstrrepl(text, result, kAt090507), expect_code) << text;
        return result;
    }
};

TEST_F(StringTableTest, DirectoryLoadInstallsTimeAndDate)
{
    table({{1, 7, "OLD1", "x"}, {2, 7, "OLD2", "y"}});
    ImStringTable::lbchek(kAt090507);
    // This counter tracks the highest entry number in use rather than a count: two entries give 2,
    // and a lone entry 40 gives 40.
    EXPECT_EQ(ImStringTable::lbcom1(3), 2);
    // Entries 1 and 2 become the time and date entries, whatever the file named them.
    EXPECT_EQ(ImStringTable::entry_name(1), "H           ");
    EXPECT_EQ(ImStringTable::entry_name(2), "Y           ");
    EXPECT_EQ(ImStringTable::lbcom1(4), 10);
    EXPECT_EQ(ImStringTable::lbcom1(5), 5);
    std::array<char, 12> text{};
    EXPECT_EQ(lbget("H", text, kAt090507), 10);
    EXPECT_EQ(std::string(text.data(), 12), " 9:05:07    ");
    EXPECT_EQ(lbget("Y", text, kAt090507), 5);
    EXPECT_EQ(std::string(text.data(), 12), "2026166     ");
    table({{40, 3, "LAST", "abc"}});
    ImStringTable::lbchek(kAt090507);
    EXPECT_EQ(ImStringTable::lbcom1(3), 40);
}

TEST_F(StringTableTest, SubstitutionRules)
{
    table({{3, 11, "GREETING", "hello #UC(13)"}, {4, 5, "SELF", "#SELF"}, {5, 500, "LONG", std::string(160, 'L')},
           {6, 9, "KEY", "k=#SYS(5)"}});
    // A doubled '#' collapses to one.
    EXPECT_EQ(repl("A##B", 0), "A#B");
    EXPECT_EQ(repl("#UC(13)", 0), "1");  // one frame
    EXPECT_EQ(repl("frames #UC(13) done", 0), "frames 1 done");
    // An index out of range gives -1 and the text without its '#'.
    EXPECT_EQ(repl("#UC(9000)", -1), "UC(9000)");
    EXPECT_EQ(repl("#UC(-102)", -1), "UC(-102)");
    EXPECT_EQ(repl("<#GREETING>", 0), "<hello 1>");
    // An unknown name gives -1, and the '!' that ended the name is dropped from the result.
    EXPECT_EQ(repl("#NOPE!", -1), "NOPE");
    // An entry that expands to itself gives -2 and an empty result.
    EXPECT_EQ(repl("#SELF", -2), "");
    EXPECT_EQ(repl("#KEY", -1), "SYS(5)");  // no system key table
    // A '#' followed by a blank or by the end of the text is kept as it is.
    EXPECT_EQ(repl("50# and #", 0), "50# and #");
    std::array<char, 200> long_text{};
    EXPECT_EQ(lbget("LONG", long_text, kAt090507), 160);  // a length past 160 is cut
    // The character after the 160 kept ones is a blank.
    EXPECT_EQ(std::string(long_text.data(), 161), std::string(160, 'L') + " ");

    std::array<char, 10> dest{};
    // Doubled markers collapse, and the destination is padded with blanks to its full width.
    EXPECT_EQ(lbrepl("#", "A##B   ", dest, kAt090507), 0);
    EXPECT_EQ(std::string(dest.data(), 10), "A#B       ");
    // Any marker other than a single "#" is refused with -3.
    EXPECT_EQ(lbrepl("X", "A##B", dest, kAt090507), -3);
    EXPECT_EQ(lbrepl("##", "A##B", dest, kAt090507), -3);
}

TEST_F(StringTableTest, FailedHeaderReadLeavesAnEmptyTable)
{
    table({{3, 5, "NAME", "value"}});
    std::array<char, 8> dest{};
    EXPECT_EQ(lbget("NAME", dest, kAt090507), 5);
    ImFileCache::lwmop();
    // Truncating the file makes the header read fail, and the bump to word 184 forces a reload.
    fs::resize_file(dir() / "STRTABLE", 100);
    ImUserCommon::Impuc(ImUserCommon::Imluc(184) + 1, 184);
    EXPECT_EQ(lbget("NAME", dest, kAt090507), -1);
    // The time and date entries are still installed over the empty table.
    EXPECT_EQ(ImStringTable::lbcom1(3), 2);
    EXPECT_EQ(lbget("H", dest, kAt090507), 10);
}

class AttributeTest : public SessionTablesTest {};

TEST_F(AttributeTest, GetIterateAndPut)
{
    // The input holds a duplicate key, a line with no '=', and a value that itself contains '='.
    put("IMTABLE.TXT", "B=2\nA=1\nB=3\nno entry here\nC=x=y");
    // The first B wins, the value is everything after the first '=', and keys match
    // case-sensitively, so "b" gives an empty string.
    EXPECT_EQ(Imatrget("B"), "2");
    EXPECT_EQ(Imatrget("C"), "x=y");
    EXPECT_EQ(Imatrget("b"), "");
    std::vector<std::string> seen;
    std::string key;
    // Keys come out in sorted order, each only once with its first value, and the walk ends by
    // returning no value and leaving the key empty.
    for (auto v = Imatrnxt(key); v; v = Imatrnxt(key)) seen.push_back(key + ":" + *v);
    EXPECT_EQ(seen, (std::vector<std::string>{"A:1", "B:2", "C:x=y"}));
    EXPECT_TRUE(key.empty());

    ASSERT_EQ(Imatrput("D", "4"), 0);
    // The rewrite appends D and drops the line that had no '='.
    EXPECT_EQ(slurp("IMTABLE.TXT"), "B=2\nA=1\nB=3\nC=x=y\nD=4\n");
    // A blank value, with the key padded by blanks, removes every B line.
    ASSERT_EQ(imatrput_("B   ", "    "), 0);
    EXPECT_EQ(slurp("IMTABLE.TXT"), "A=1\nC=x=y\nD=4\n");

    put("FIRST.TXT", "D=first\n");
    ::setenv("IMTABLE_READ", "FIRST.TXT;IMTABLE.TXT", 1);
    EXPECT_EQ(Imatrget("D"), "first");
    std::array<char, 3> value{};
    // A value longer than the buffer is cut to fit and gives -1.
    EXPECT_EQ(imatrget_("D", value), -1);
    EXPECT_EQ(std::string(value.data(), 3), "fir");
    std::array<char, 4> k{' ', ' ', ' ', ' '};
    std::array<char, 8> v{};
    // Starting from a blank key returns the first key, padded with blanks.
    EXPECT_EQ(imatrnxt_(k, v), 0);
    EXPECT_EQ(std::string(k.data(), 4), "A   ");
}

TEST_F(AttributeTest, FailedWriteKeepsTheOldFile)
{
    const std::string old = "A=1\nB=2\n";
    put("IMTABLE.TXT", old);
    // The child runs unprivileged, so it needs write permission on the folder.
    fs::permissions(dir(), fs::perms::all);
    // A child whose files may not grow past 16 bytes: the write of the new table fails.
    const int failed = imago_test::run_unprivileged([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        // The child returns 0 only when the put reports -2; 1 and 2 tell apart the two ways it can
        // fail.
        return Imatrput("C", std::string(100, 'c')) == -2 ? 0 : 2;
    });
    if (failed < 0) GTEST_SKIP() << "cannot run the check in a child";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(slurp("IMTABLE.TXT"), old);
    // No temporary file whose name contains ".IMTABLE" may be left behind.
    for (const auto& e : fs::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find(".IMTABLE"), std::string::npos) << e.path();
}

}  // namespace

}  // namespace HESK_TEST_FILE
