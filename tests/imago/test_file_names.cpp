// File-name resolution in temporary directories: redirect-table loading and matching,
// the IMPATH search, the default directory, joining, patterns and the permission test
// (through the superuser rule, and through a child without privileges when run as
// the superuser); the files users provide through IMPATH opened only as regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hesk_test_process.hpp"
#include "imago/ImDefaultFiles.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImRdaAccess.hpp"
#include "imago/ImRdaServer.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImSharedUtil.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImFileNames;
namespace fs = std::filesystem;

class FileNamesTest : public imago_test::ImagoTest {
protected:
    void write(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // A redirection file in the directory that IMPATH names, loaded.
    void load(const std::string& lines)
    {
        write(dir() / "LWPATH.NAM", lines);
        ::setenv("IMPATH", dir().c_str(), 1);
        m0getred("LWPATH.NAM");
    }
    std::int32_t count() const
    {
        std::int32_t n = -1;
        m0volrd(4, 0, &n);
        return n;
    }
};

TEST_F(FileNamesTest, RedirectLinesAreParsedAndMatched)
{
    load("\" a comment line\n"
         "AREA* /data/areas\n"
         "*.NAM /etc/im\n"
         "   \n"
         ".NAM /skipped\n"
         "ABCDEFGHIJKLM /too/long\n"
         "ABC.DEFGH /cut\n"
         "ONLYONEWORD\n"
         "X. /lone/dot extra words\n");
    ASSERT_EQ(count(), 4);
    const auto* list = M0getredirects();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> patterns;
    for (const auto* e = &list->front(); e != nullptr; e = M0getrednext(*list, *e))
        patterns.push_back(M0getredpat(*e) + " " + M0getreddir(*e));
    EXPECT_EQ(patterns, (std::vector<std::string>{"AREA* /data/areas", "*.NAM /etc/im", "ABC.DEF /cut", "X /lone/dot"}));
    std::int32_t ext = -1;
    m0volrd(4, 4 + 200 + 4, &ext);
    EXPECT_EQ(ext, 4);  // ".DEF"

    struct Case {
        const char* name;
        const char* path;  // "" = none
    };
    for (const Case c : {Case{"AREA0001", "/data/areas/AREA0001"}, {"LWPATH.NAM", "/etc/im/LWPATH.NAM"},
                         {"ABC.DEF", "/cut/ABC.DEF"}, {"X", "/lone/dot/X"}, {"sub/AREA0001", "sub/AREA0001"},
                         {"/tmp/x", "/tmp/x"}, {"", ""}}) {
        const auto got = Impathname(c.name);
        EXPECT_EQ(got.value_or(""), c.path) << c.name;
    }
    // No match in the table: the default directory (the only IMPATH entry).
    EXPECT_EQ(Impathname("area0001").value_or(""), (dir() / "area0001").string());
}

TEST_F(FileNamesTest, ThreeHundredRecordsAtMost)
{
    std::string lines;
    for (int i = 1; i <= 301; ++i) lines += "N" + std::to_string(i) + " /d" + std::to_string(i) + "\n";
    load(lines);
    EXPECT_EQ(count(), 300);
    EXPECT_EQ(M0redirect("N300").value_or(""), "/d300");
    EXPECT_FALSE(M0redirect("N301").has_value());
    // A missing redirection file empties the table; m0kltwin reloads "LWPATH.NAM".
    fs::rename(dir() / "LWPATH.NAM", dir() / "OTHER.NAM");
    ImSharedUtil::m0kltwin();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(M0getredirects(), nullptr);
    write(dir() / "LWPATH.NAM", "Z* /z\n");
    ImSharedUtil::m0kltwin();
    EXPECT_EQ(M0redirect("Z1").value_or(""), "/z");
}

TEST_F(FileNamesTest, TableReadsZerosBeforeAnyWrite)
{
    std::int32_t words[3] = {7, 7, 7};
    m0volrd(12, 0, words);
    EXPECT_EQ(words[0] + words[1] + words[2], 0);
    EXPECT_FALSE(M0redirect("ANY").has_value());
}

TEST_F(FileNamesTest, SearchOrderRedirectThenExistingThenDefault)
{
    const fs::path a = dir() / "a", b = dir() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    write(b / "FOUND", "x");
    fs::create_directories(a / "DIRNAME");
    write(b / "DIRNAME", "x");  // a directory of that name does not count
    ::setenv("IMPATH", (a.string() + ":" + b.string()).c_str(), 1);
    write(dir() / "LWPATH.NAM", "RED* /redirected\n");
    m0getred((dir() / "LWPATH.NAM").string());
    EXPECT_EQ(Impathname("REDX").value_or(""), "/redirected/REDX");
    EXPECT_EQ(Impathname("FOUND").value_or(""), (b / "FOUND").string());
    EXPECT_EQ(Impathname("DIRNAME").value_or(""), (b / "DIRNAME").string());
    EXPECT_EQ(Impathname("NEW").value_or(""), (a / "NEW").string());
    EXPECT_EQ(M0defpathdir().value_or(""), a.string());
    EXPECT_EQ(M0defpath("sub/x").value_or(""), "sub/x");
    EXPECT_EQ(lwfile("FOUND   "), 1);
    EXPECT_EQ(lwfile("NEW"), 0);
    std::string dest(10, '#');
    EXPECT_EQ(volnam("FOUND  ", dest), -3);
    dest.assign(300, '#');
    EXPECT_EQ(volnam("FOUND  ", dest), 1);
    EXPECT_EQ(dest.substr(0, (b / "FOUND").string().size() + 1), (b / "FOUND").string() + " ");
    // The vectors are fixed at first use.
    ::setenv("IMPATH", b.c_str(), 1);
    EXPECT_EQ(Impathname("NEW").value_or(""), (a / "NEW").string());
}

TEST_F(FileNamesTest, NoDefaultDirectoryGivesNone)
{
    ::setenv("IMPATH", (dir() / "missing").c_str(), 1);
    EXPECT_FALSE(Impathname("NEW").has_value());
    EXPECT_EQ(volnam("NEW", std::span<char>()), -2);
    EXPECT_EQ(Impathname("sub/NEW").value_or(""), "sub/NEW");
}

TEST_F(FileNamesTest, PathVectorsAndJoining)
{
    EXPECT_EQ(dirpathvec(pathvec("a::b")), (PathVec{"a", ".", "b"}));
    EXPECT_EQ(dirpathvec(pathvec(":a:")), (PathVec{".", "a", "."}));
    ::setenv("IMPATH", "a::b", 1);
    EXPECT_EQ(IMPATHvec(), (PathVec{"a", ".", "b"}));
    EXPECT_EQ(envdirpathvec("IMAGO_TEST_UNSET_VARIABLE"), (PathVec{"."}));
    EXPECT_EQ(pathtok("x::y").value_or("-"), "x");
    EXPECT_EQ(pathtok(nullptr).value_or("-"), "");
    EXPECT_EQ(pathtok(nullptr).value_or("-"), "y");
    EXPECT_FALSE(pathtok(nullptr).has_value());
    EXPECT_EQ(pathcat("dir/", "f"), "dir/f");
    EXPECT_EQ(pathcat("dir", "f"), "dir/f");
    EXPECT_EQ(pathcat("", "f"), "f");
    EXPECT_EQ(pathcat("dir", ""), "dir");
    EXPECT_EQ(VecLen(nullptr), -1);
    PathVec v = VecNew();
    VecAdd(v, "q");
    EXPECT_EQ(VecLen(&v), 1);
    EXPECT_EQ(M0isbasename(""), 1);
    EXPECT_EQ(M0isbasename("a/b"), 0);
}

TEST_F(FileNamesTest, PatternsMatchTheWholeText)
{
    struct Case {
        const char* pattern;
        const char* text;
        int expect;
    };
    for (const Case c : {Case{"[a-c]x", "bx", 1}, {"[!a-c]x", "bx", 0}, {"[!a-c]x", "dx", 1}, {"[^a-c]x", "dx", 1},
                         {"[]x", "x", 0}, {"[]x", "]x", 0}, {"[ab", "a", 0}, {"[z-a]", "m", 1}, {"[\\]]", "]", 1},
                         {"AREA*", "AREA0001", 1}, {"AREA*", "area0001", 0}, {"AREA*", "AREA", 1},
                         {"*.NAM", "LWPATH.NAM", 1}, {"*.NAM", "LWPATH.NAMX", 0}, {"a**b", "ab", 1},
                         {"?*?", "a", 0}, {"?*?", "ab", 1}, {"a\\*", "a*", 1}, {"a\\*", "ab", 0},
                         {"*a*b*c", "xxaxxbxxc", 1}, {"*a*b*c", "xxaxxcxxb", 0}, {"abc", "ab", 0}, {"", "", 1}})
        EXPECT_EQ(M0sh_match(c.pattern, c.text), c.expect) << c.pattern << " / " << c.text;
    EXPECT_EQ(M0sh_pattern("a[b"), 1);
    EXPECT_EQ(M0sh_pattern("a\\"), 0);
    EXPECT_EQ(M0sh_pattern("a\\b"), 1);
    EXPECT_EQ(M0sh_pattern("plain"), 0);
}

// The permission rules: for the superuser directly; for an ordinary user in a child
// that drops its privileges (or directly when the tests do not run as the superuser).
TEST_F(FileNamesTest, PermissionTest)
{
    const fs::path f = dir() / "f";
    write(f, "x");
    fs::permissions(f, fs::perms::owner_read);
    if (::geteuid() == 0) {
        EXPECT_EQ(imeaccess(f.string(), 4 | 2, S_IFREG), 0);  // superuser: read and write always
        EXPECT_EQ(imeaccess(f.string(), 1, S_IFREG), -1);     // execute needs an execute bit
        fs::permissions(f, fs::perms::others_exec);
        EXPECT_EQ(imeaccess(f.string(), 1, S_IFREG), 0);
        EXPECT_EQ(imeaccess(f.string(), 0, S_IFDIR), -1);     // wrong type
        EXPECT_EQ(errno, EACCES);

        fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(f, fs::perms::owner_all | fs::perms::others_read);
        const fs::path d = dir();
        const int failed = imago_test::run_unprivileged([&] {
            int bad = 0;
            if (imeaccess(f.string(), 4, S_IFREG) != 0) bad |= 1;       // others may read
            if (imeaccess(f.string(), 2, S_IFREG) != -1) bad |= 2;      // but not write
            if (imeaccess(d.string(), 2 | 1, S_IFDIR) != -1) bad |= 4;  // nor make files here
            if (imeaccess(d.string(), 1, S_IFDIR) != 0) bad |= 8;
            return bad;
        });
        if (failed < 0) GTEST_SKIP() << "cannot drop privileges to user 'nobody'";
        EXPECT_EQ(failed, 0) << "failed checks (bit mask)";
    } else {
        EXPECT_EQ(imeaccess(f.string(), 4, S_IFREG), 0);
        EXPECT_EQ(imeaccess(f.string(), 2, S_IFREG), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(imeaccess(f.string(), 0, S_IFDIR), -1);
    }
}

// A file a user provides and the runtime reads through IMPATH (whose first folder, the
// job's, other users may write) is read only where it is a regular file: a FIFO another
// user put at its name, which nobody writes, or a link to a device, is not a file that
// can be opened, and never holds the process. Each reader runs in a child with a
// deadline, so that a wait fails the test.
TEST_F(FileNamesTest, FilesFoundThroughImpathAreReadOnlyAsRegularFiles)
{
    ::setenv("IMPATH", dir().c_str(), 1);
    static constexpr std::array<const char*, 1> kDefaults = {"DEFAULTS.CFG"};
    const struct {
        const char* what;
        const char* name;
        std::function<bool()> refused;  // true when the reader read nothing and said so
    } readers[] = {
        // the start-up's redirect table: kept as it was, as after a read error
        {"the redirect table", "LWPATH.NAM", [this] { m0getred("LWPATH.NAM"); return count() == 0; }},
        {"an attribute table", "IMTABLE.TXT", [] { return ImSession::Imatrget("A").empty(); }},
        {"a file of default values", "DEFAULTS.CFG",
         [] {
             std::string value;
             return ImDefaultFiles::M0SetDefaultFiles(nullptr, kDefaults.data(), 1) == 0 &&
                    ImDefaultFiles::M0GetDefaultArgStr("BAND1", "RAW", 1, &value) == ImDefaultFiles::kReadError;
         }},
        {"a file of the remote-data server", "PIECES", [] { return !ImRdaAccess::opnit("PIECES"); }},
        {"the server's dataset table", "RESOLV.SRV",
         [] {
             ImRdaServer::DatasetInfo info;
             return ImRdaServer::M0sxdatasetinfo("SATGRP IR-A", info) == -18;
         }},
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } entries[] = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
        {"a link to a device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
    };
    for (const auto& reader : readers) {
        for (const auto& entry : entries) {
            SCOPED_TRACE(std::string(reader.what) + ", " + entry.what);
            const fs::path at = dir() / reader.name;
            entry.plant(at);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int status = 3;
                try {
                    if (reader.refused()) status = 0;
                } catch (...) {
                    status = 4;
                }
                ::_exit(status);
            }
            EXPECT_EQ(hesk_test::end_within(pid, 5000), 0);
            fs::remove(at);
        }
    }
    // A regular file, and a link to one, are read as before.
    write(dir() / "target", "A=1\n");
    fs::create_symlink(dir() / "target", dir() / "IMTABLE.TXT");
    EXPECT_EQ(ImSession::Imatrget("A"), "1");
}

}  // namespace

}  // namespace HESK_TEST_FILE
