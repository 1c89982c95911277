/*
 * Tests the free-format readers of hesk::freefmt. parse fills a list of typed targets from one
 * string, and Reader does the same from a file or stream, continuing over lines and counting them.
 * Targets are pointers to scalars, spans filled element by element, and Text with a maximum
 * length. Results come as Status Ok, EndOfFile or Error. On error, values already read stay, while
 * the failing target and later ones keep their old values. The _or_stop variants turn any failure
 * into a hesk::RunStop carrying the unreadable exit status.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/HeskFreeFormat.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_common.hpp"
#include "hesk_test_process.hpp"

namespace HESK_TEST_FILE {

namespace ff = hesk::freefmt;
namespace fs = std::filesystem;
using ff::Status;

namespace {

// Each test gets its own directory from DirTest, and write puts a file there and returns the path
// a Reader takes.
class FreeFormatFiles : public hesk_test::DirTest {
protected:
    // A file of the test's directory holding content; its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        write_text(name, content);
        return path(name);
    }
};

}  // namespace

TEST(FreeFormatParse, MixedKindsSeparatorsNullsAndRepeats)
{
    std::int32_t i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    // Parsing stops once every target is filled, so "extra" is never looked at.
    EXPECT_EQ(ff::parse("3 4.5, T abc extra", {&i, &f, &b, ff::Text{&s, 10}}), Status::Ok);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(f, 4.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "abc");

    // Every row starts from three 9s, so a 9 in out marks a value the parse left untouched.
    struct Case { const char* text; Status st; std::vector<std::int32_t> out; };
    // r*v repeats v r times, r* alone gives r nulls, and a zero repeat count is an error.
    const Case cases[] = {
        {"1,2 , 3", Status::Ok, {1, 2, 3}},
        {"1\t2\t3", Status::Ok, {1, 2, 3}},
        {"1,,3", Status::Ok, {1, 9, 3}},         // null: keeps the value
        {" , 5, 6", Status::Ok, {9, 5, 6}},      // a leading comma is a null value
        {"1, ,3", Status::Ok, {1, 9, 3}},
        {"2*7 8", Status::Ok, {7, 7, 8}},
        {"2*,5", Status::Ok, {9, 9, 5}},         // r* gives r nulls
        {"2* 5", Status::Ok, {9, 9, 5}},
        {"5*4", Status::Ok, {4, 4, 4}},          // copies beyond the last target are dropped
        {"1 2 / 3", Status::Ok, {1, 2, 9}},      // slash ends the read
        {"/ 1 2 3", Status::Ok, {9, 9, 9}},
        {"1 2", Status::EndOfFile, {1, 2, 9}},   // running out leaves the rest
        {"", Status::EndOfFile, {9, 9, 9}},
        {"1 x 3", Status::Error, {1, 9, 9}},
        {"0*5", Status::Error, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> v(3, 9);
        EXPECT_EQ(ff::parse(c.text, {std::span<std::int32_t>(v)}), c.st) << c.text;
        EXPECT_EQ(v, c.out) << c.text;
    }
}

TEST(FreeFormatParse, Texts)
{
    struct Case { const char* text; std::size_t len; Status st; const char* out; };
    // An unquoted text ends at a blank, comma or slash. Inside quotes, a doubled quote stands for
    // one quote, and anything glued after the closing quote is an error.
    const Case cases[] = {
        {"'/data/sst'", 256, Status::Ok, "/data/sst"},
        {"/data/sst", 256, Status::Ok, "keep"},          // an unquoted slash ends the read first
        {"\"a b,c/d\" rest", 256, Status::Ok, "a b,c/d"},
        {"'it''s'", 256, Status::Ok, "it's"},
        {"\"say \"\"hi\"\"\"", 256, Status::Ok, "say \"hi\""},
        {"abcdefgh", 5, Status::Ok, "abcde"},             // cut to the field
        {"'ab   '", 256, Status::Ok, "ab"},               // stored without trailing blanks
        {"'  ab'", 256, Status::Ok, "  ab"},
        {"$SSTDATA/x", 256, Status::Ok, "$SSTDATA"},
        {"a*b", 256, Status::Ok, "a*b"},
        {"2*'xy'", 256, Status::Ok, "xy"},
        {"'abc", 256, Status::Error, "keep"},             // unclosed quote
        {"'abc'def", 256, Status::Error, "keep"},
    };
    for (const auto& c : cases) {
        // The rows expecting "keep" prove the parse wrote nothing.
        std::string s = "keep";
        EXPECT_EQ(ff::parse(c.text, {ff::Text{&s, c.len}}), c.st) << c.text;
        EXPECT_EQ(s, c.out) << c.text;
    }
}

TEST(FreeFormatParse, Logicals)
{
    struct Case { const char* text; Status st; bool out; };
    // As the rows show, the letter after an optional dot decides, so "Tuesday" reads as true,
    // while a digit or a quoted value is refused.
    const Case cases[] = {
        {"T", Status::Ok, true},        {"F", Status::Ok, false},      {".TRUE.", Status::Ok, true},
        {".false.", Status::Ok, false}, {"t", Status::Ok, true},       {"Tuesday", Status::Ok, true},
        {".f", Status::Ok, false},      {"1", Status::Error, false},   {"x", Status::Error, false},
        {"'T'", Status::Error, false},
    };
    for (const auto& c : cases) {
        // b starts opposite to the expected value, so Ok rows prove a write and Error rows prove
        // none.
        bool b = !c.out;
        EXPECT_EQ(ff::parse(c.text, {&b}), c.st) << c.text;
        if (c.st == Status::Ok) EXPECT_EQ(b, c.out) << c.text;
        else EXPECT_EQ(b, !c.out) << c.text;
    }
}

TEST(FreeFormatParse, Integers)
{
    struct Case { const char* text; Status st; std::int32_t out; };
    // The int32 range is checked exactly: -2147483648 reads but 2147483648 is an error.
    const Case cases[] = {
        {"12", Status::Ok, 12},
        {"-7", Status::Ok, -7},
        {"+5", Status::Ok, 5},
        {"-2147483648", Status::Ok, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", Status::Error, 0},
        {"99999999999999999999999", Status::Error, 0},
        {"1.0", Status::Error, 0},       // integers refuse a decimal point
        {"1e3", Status::Error, 0},
        {"abc", Status::Error, 0},
        {"'5'", Status::Error, 0},
        {"-", Status::Error, 0},
    };
    for (const auto& c : cases) {
        std::int32_t i = 0;
        EXPECT_EQ(ff::parse(c.text, {&i}), c.st) << c.text;
        EXPECT_EQ(i, c.out) << c.text;
    }
    // The range follows the target type, and a failed read leaves h as it was.
    std::int16_t h = 1;
    EXPECT_EQ(ff::parse("-32768", {&h}), Status::Ok);
    EXPECT_EQ(h, -32768);
    EXPECT_EQ(ff::parse("32768", {&h}), Status::Error);
    EXPECT_EQ(h, -32768);
}

TEST(FreeFormatParse, Reals)
{
    struct Case { const char* text; Status st; double out; };
    // d reads like e, and a bare sign may start the exponent, so 1.5-3 is 0.0015. Underflow to 0
    // is accepted, but overflow such as 1e400 is an error.
    const Case cases[] = {
        {"1.5E3", Status::Ok, 1500.0},   {"1.5d3", Status::Ok, 1500.0},   {"1.5-3", Status::Ok, 0.0015},
        {"2.5e+2", Status::Ok, 250.0},   {"-.5", Status::Ok, -0.5},       {"5.", Status::Ok, 5.0},
        {"+2", Status::Ok, 2.0},         {"-1.0E30", Status::Ok, -1.0e30}, {"1e-400", Status::Ok, 0.0},
        {"1e", Status::Error, 0.0},      {"abc", Status::Error, 0.0},     {"1.2.3", Status::Error, 0.0},
        {".", Status::Error, 0.0},       {"1e400", Status::Error, 0.0},   {"0x10", Status::Error, 0.0},
        {"1.5x", Status::Error, 0.0},
    };
    for (const auto& c : cases) {
        double d = 0.0;
        EXPECT_EQ(ff::parse(c.text, {&d}), c.st) << c.text;
        EXPECT_EQ(d, c.out) << c.text;
    }
    float f = 0;
    EXPECT_EQ(ff::parse("0.1", {&f}), Status::Ok);
    EXPECT_EQ(f, 0.1f);
    // 1e39 fits a double but exceeds float's maximum of about 3.4e38.
    EXPECT_EQ(ff::parse("1e39", {&f}), Status::Error);  // beyond single precision
    // Just above the half-way point between 1 and the next float: decimal to float
    // directly rounds up; going through double would land on the tie and round down.
    EXPECT_EQ(ff::parse("1.00000005960464477539062500000001", {&f}), Status::Ok);
    EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
    double d = 0;
    EXPECT_EQ(ff::parse("nan", {&d}), Status::Ok);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(ff::parse("-Inf", {&d}), Status::Ok);
    EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
}

TEST(FreeFormatParse, ErrorTextNamesTheValue)
{
    std::int32_t i = 0;
    std::string err;
    // The overload with an error string fills it with a message quoting the value.
    const ff::Target t[] = {&i};
    EXPECT_EQ(ff::parse("abc", t, err), Status::Error);
    EXPECT_NE(err.find("'abc'"), std::string::npos) << err;
}

TEST_F(FreeFormatFiles, ReadsContinueOverLinesAndIgnoreTheRest)
{
    ff::Reader r(write("a.inf", "1 2\n\n   \n3 4 5\n6 ! comment\n"));
    ASSERT_TRUE(r.is_open());
    std::int32_t v[3] = {0, 0, 0};
    EXPECT_EQ(r.read({std::span<std::int32_t>(v)}), Status::Ok);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(r.line_number(), 4);
    std::int32_t i = 0;
    EXPECT_EQ(r.read({&i}), Status::Ok);  // 4 and 5 were ignored
    EXPECT_EQ(i, 6);
    EXPECT_EQ(r.line_number(), 5);
    EXPECT_TRUE(r.eof());
    EXPECT_EQ(r.read({&i}), Status::EndOfFile);
    EXPECT_EQ(i, 6);
}

TEST_F(FreeFormatFiles, CrLfTabsAndMissingFinalNewline)
{
    // Carriage returns before newlines are dropped, tabs separate like blanks, and a last line
    // without a newline is still read.
    ff::Reader r(write("b.inf", "abc\r\n\t7\r\n\r\n.TRUE.\r\nT"));
    std::string s;
    std::int32_t i = 0;
    bool b1 = false, b2 = false;
    EXPECT_EQ(r.read({ff::Text{&s, 80}}), Status::Ok);
    EXPECT_EQ(r.read({&i}), Status::Ok);
    EXPECT_EQ(r.read({&b1}), Status::Ok);
    // eof stays false while the unterminated last line is still unread.
    EXPECT_FALSE(r.eof());
    EXPECT_EQ(r.read({&b2}), Status::Ok);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(b1);
    EXPECT_TRUE(b2);
    EXPECT_TRUE(r.eof());
}

TEST_F(FreeFormatFiles, AFailedReadMovesToTheNextLine)
{
    // A classes switch that is not a logical: the next read takes the line after it.
    ff::Reader r(write("c.inf", "x 1\nF\nT\n"));
    bool b = true;
    EXPECT_EQ(r.read({&b}), Status::Error);
    EXPECT_EQ(r.line_number(), 1);
    EXPECT_NE(r.last_error().find("'x'"), std::string::npos);
    EXPECT_EQ(r.read({&b}), Status::Ok);
    EXPECT_FALSE(b);
    EXPECT_EQ(r.read({&b}), Status::Ok);
    EXPECT_TRUE(b);
}

TEST_F(FreeFormatFiles, WholeLineReadsThenParse)
{
    // read_line returns the raw line with trailing blanks cut and leading ones kept. Parsing it
    // with more targets than values gives EndOfFile and leaves solar as it was.
    ff::Reader r(write("d.inf", "  AVHRR 1 0   \n\nabcdefgh\n"));
    std::string line;
    EXPECT_EQ(r.read_line(line), Status::Ok);
    EXPECT_EQ(line, "  AVHRR 1 0");
    std::string name;
    std::int32_t id = -1, option = -1, solar = 5;
    EXPECT_EQ(ff::parse(line, {ff::Text{&name, 20}, &id, &option, &solar}), Status::EndOfFile);
    EXPECT_EQ(solar, 5);
    EXPECT_EQ(ff::parse(line, {ff::Text{&name, 20}, &id, &option}), Status::Ok);
    EXPECT_EQ(name, "AVHRR");
    EXPECT_EQ(id, 1);
    EXPECT_EQ(option, 0);
    EXPECT_EQ(r.read_line(line), Status::Ok);  // an empty line is a line here
    EXPECT_EQ(line, "");
    EXPECT_EQ(r.read_line(line, 4), Status::Ok);
    EXPECT_EQ(line, "abcd");
    EXPECT_EQ(r.line_number(), 3);
    EXPECT_EQ(r.read_line(line), Status::EndOfFile);
}

TEST_F(FreeFormatFiles, ReadsWithoutStatusTestStop)
{
    // The stop text names the item, the path, the line and the reason. At end of file it names the
    // last line read instead.
    const std::string p = write("job.dat", "5\nabc\n");
    ff::Reader r(p);
    std::int32_t i = 0;
    r.read_or_stop({&i}, "NChan");
    EXPECT_EQ(i, 5);
    try {
        r.read_or_stop({&i}, "SatNumber");
        FAIL() << "no stop";
    } catch (const hesk::RunStop& e) {
        EXPECT_EQ(e.status(), hesk::kExitUnreadable);
        EXPECT_EQ(e.stop_text(), "Unable to read SatNumber from " + p + " at line 2: 'abc' is not an integer");
    }
    try {
        r.read_or_stop({&i}, "ChanID");
        FAIL() << "no stop";
    } catch (const hesk::RunStop& e) {
        EXPECT_EQ(e.status(), hesk::kExitUnreadable);
        EXPECT_EQ(e.stop_text(), "Unable to read ChanID from " + p + ": end of file after line 2");
    }
    std::string line;
    EXPECT_THROW(r.read_line_or_stop(line, "RTM line"), hesk::RunStop);

    // A missing file leaves the reader closed: read gives Error and read_or_stop throws.
    ff::Reader missing((dir_ / "none.dat").string());
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.read({&i}), Status::Error);
    EXPECT_THROW(missing.read_or_stop({&i}, "NChan"), hesk::RunStop);

    // A directory is no file to read, though the system lets a stream open it.
    ff::Reader directory(dir_.string());
    EXPECT_FALSE(directory.is_open());
    EXPECT_EQ(directory.read({&i}), Status::Error);
}

TEST_F(FreeFormatFiles, VeryLongLines)
{
    // 200000 numbers on one line and a 300000-character quoted text show lines have no fixed
    // length, while the text is still cut to its 256-character field.
    const std::size_t n = 200000;
    std::string content;
    for (std::size_t k = 0; k < n; ++k) content += (k % 2 ? "2.5 " : "1 ");
    content += "\n'" + std::string(300000, 'x') + "'\n";
    ff::Reader r(write("long.asc", content));
    std::vector<float> v(n, 0.f);
    EXPECT_EQ(r.read({std::span<float>(v)}), Status::Ok);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[n - 1], 2.5f);
    std::string s;
    EXPECT_EQ(r.read({ff::Text{&s, 256}}), Status::Ok);
    EXPECT_EQ(s, std::string(256, 'x'));
}

// A file named is read only where it is a regular file: a FIFO nobody writes, a device
// or a folder at the name is refused at once, saying what it is. The job file, read as a
// stream, still takes a FIFO with its writer and a pipe named /dev/fd/N (a shell's
// "<(cat job)"). Each reader runs in a child with a deadline, so that a wait fails.
TEST_F(FreeFormatFiles, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    using hesk::bin::InputKind;
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero"));
    fs::create_directory(path("folder"));
    write("plain", "7 8\n");
    fs::create_symlink(path("plain"), path("link"));
    // The name the reader is given, made in the child that reads it.
    const std::function<std::string()> fifo_name = [&] { return fifo; };
    // The forked writer's open blocks until the reader opens the FIFO, then it writes 7 8 and
    // exits.
    const std::function<std::string()> fifo_with_writer = [&] {
        if (::fork() == 0) {
            ::alarm(5);  // a writer that no reader meets ends
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, "7 8\n", 4) == 4;
            ::_exit(ok ? 0 : 1);
        }
        return fifo;
    };
    // Runs in the reading child: the pipe holds 7 8 before its write end closes, so the read sees
    // the data then end of file.
    const std::function<std::string()> pipe_name = [] {
        int fds[2];
        if (::pipe(fds) != 0 || ::write(fds[1], "7 8\n", 4) != 4) ::_exit(9);
        ::close(fds[1]);
        return "/dev/fd/" + std::to_string(fds[0]);
    };
    const auto named = [&](const char* name) { return std::function<std::string()>([this, name] { return path(name); }); };
    const struct {
        const char* what;
        std::function<std::string()> name;
        InputKind kind;
        const char* refused;  // what the reader says stands there; nullptr: it reads 7 8
    } cases[] = {
        {"a FIFO without a writer", fifo_name, InputKind::RegularFile, "a FIFO"},
        {"a link to /dev/zero", named("zero"), InputKind::RegularFile, "a character device"},
        {"a folder", named("folder"), InputKind::RegularFile, "a directory"},
        {"a pipe named /dev/fd/N", pipe_name, InputKind::RegularFile, "a FIFO"},
        {"a link to a regular file", named("link"), InputKind::RegularFile, nullptr},
        {"a stream: a FIFO with its writer", fifo_with_writer, InputKind::Stream, nullptr},
        {"a stream: a pipe named /dev/fd/N", pipe_name, InputKind::Stream, nullptr},
        {"a stream: a folder", named("folder"), InputKind::Stream, "a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in a forked child, so a reader blocked on open can still be ended; the
        // parent expects status 0 within 5000 ms.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ff::Reader r(c.name(), c.kind);
            if (c.refused) {
                // A refused name must leave the reader closed and give the kind in refused_kind,
                // last_error and refusal, each in its fixed wording.
                const bool said = !r.is_open() && r.refused_kind() == c.refused &&
                                  r.last_error() == std::string("cannot open the file: it is ") + c.refused &&
                                  r.refusal() == std::string(": it is ") + c.refused;
                ::_exit(said ? 0 : 1);
            }
            // An accepted name must open without refusal and read 7 then 8, else the child exits
            // 2.
            std::int32_t a = 0, b = 0;
            ::_exit(r.is_open() && r.refused_kind().empty() && r.read({&a, &b}) == Status::Ok && a == 7 && b == 8 ? 0 : 2);
        }
        EXPECT_EQ(hesk_test::end_within(pid, 5000), 0);
    }
}

TEST(FreeFormatStream, ReadsFromAStream)
{
    // The given name stands in for a file path in path().
    std::istringstream in("  job.dat other\n");
    ff::Reader r(in, "standard input");
    std::string name;
    EXPECT_EQ(r.read({ff::Text{&name, 80}}), Status::Ok);
    EXPECT_EQ(name, "job.dat");
    EXPECT_EQ(r.path(), "standard input");
}

TEST(FreeFormatEnv, DollarReferences)
{
    ::setenv("HESK_TEST_SSTDATA", "/data/sst/  ", 1);
    ::setenv("HESK_TEST_BLANK", "   ", 1);
    ::unsetenv("HESK_TEST_UNSET");
    // A text without $ comes back unchanged. Otherwise the text before $ and trailing blanks are
    // ignored, and the named variable's value is returned with its trailing blanks cut. An unset
    // or blank variable, or a bare $, gives nullopt.
    EXPECT_EQ(ff::resolve_env_reference("/data/sst"), "/data/sst");
    EXPECT_EQ(ff::resolve_env_reference("$HESK_TEST_SSTDATA"), "/data/sst/");
    EXPECT_EQ(ff::resolve_env_reference("ignored$HESK_TEST_SSTDATA   "), "/data/sst/");
    EXPECT_EQ(ff::resolve_env_reference("$HESK_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(ff::resolve_env_reference("$HESK_TEST_BLANK"), std::nullopt);
    EXPECT_EQ(ff::resolve_env_reference("$"), std::nullopt);
    EXPECT_EQ(ff::env_reference_name("ab$HESK_TEST_UNSET  "), "HESK_TEST_UNSET");
    EXPECT_EQ(ff::env_reference_name("plain"), "");
    ::unsetenv("HESK_TEST_SSTDATA");
    ::unsetenv("HESK_TEST_BLANK");
}

}  // namespace HESK_TEST_FILE
