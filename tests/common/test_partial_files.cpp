// Files a stopped run must not leave behind: the names a stop signal removes, the
// handler itself (in a child process, which it ends), and the temporary files of
// processes that no longer exist.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/HeskBinaryIO.hpp"
#include "common/HeskPartialFiles.hpp"
#include "hesk_test_common.hpp"
#include "hesk_test_process.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
namespace partial = hesk::partial;

namespace {

using PartialFiles = hesk_test::DirTest;

// A process that has ended and been collected: its id names no process.
long ended_process()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

// This host and PID namespace as temporary names carry them, found apart from the code:
// the host name with every character outside [A-Za-z0-9-] made '-', and the number in
// the link text "pid:[<inode>]" of /proc/self/ns/pid.
std::string own_owner_field()
{
    char host[256] = {};
    EXPECT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string label = host;
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
    if (label.empty()) label = "unknown";
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    std::string text = n > 0 ? std::string(link, static_cast<std::size_t>(n)) : "pid:[0]";
    const std::string inode = text.substr(5, text.size() - 6);
    return label + "." + inode + "." + std::to_string(::getpid());
}

// A random part as names carry it: 16 lowercase hexadecimal digits.
bool is_random_part(const std::string& s)
{
    return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(TemporaryNames, CarryTheHostThePidNamespaceAndTheProcessIdOfTheirWriter)
{
    const std::string part = partial::random_part();
    EXPECT_TRUE(is_random_part(part)) << part;
    EXPECT_NE(partial::random_part(), part);  // 64 random bits: equal once in 2^64
    const std::string own = partial::temporary_name("out/a.nc", part);
    EXPECT_EQ(own, "out/a.nc.tmp" + own_owner_field() + "_" + part);
    const auto me = partial::temporary_owner(own);
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->host, partial::host_label());
    EXPECT_EQ(me->pid_namespace, partial::namespace_inode("pid"));
    EXPECT_EQ(me->pid, ::getpid());
    EXPECT_EQ(me->tag, part);
    EXPECT_EQ(partial::namespace_inode("no-such-kind"), 0u);

    const struct {
        const char* name;
        const char* host;  // nullptr: not a temporary name
        std::uint64_t ns;
        long pid;
        const char* tag;
    } cases[] = {
        {"AREA0001.BAYES_PRD.nc.tmpnode7.4026531836.4321_nc", "node7", 4026531836u, 4321, "nc"},
        {"out/AREA0001.BAYES_PRD.nc.DUMP.tmpa-b.0.17_0", "a-b", 0, 17, "0"},
        {"x.tmph.1.9_99", "h", 1, 9, "99"},
        {"a.tmp1.tmph.2.22_3", "h", 2, 22, "3"},     // the last ".tmp" counts
        {"p.nc.tmpnode7.4026531836.4321_0123456789abcdef", "node7", 4026531836u, 4321, "0123456789abcdef"},
        {"a.tmph.1.5_0123456789abcde", nullptr, 0, 0, nullptr},    // a random part of 15 digits
        {"a.tmph.1.5_0123456789abcdef0", nullptr, 0, 0, nullptr},  // of 17
        {"a.tmph.1.5_0123456789ABCDEF", nullptr, 0, 0, nullptr},   // capitals
        {"a.tmph.1.5_0123456789abcdeg", nullptr, 0, 0, nullptr},
        {".tmph.1.5_0", nullptr, 0, 0, nullptr},        // no final name before it
        {"a.tmp.1.5_0", nullptr, 0, 0, nullptr},        // no host
        {"a.tmph_x.1.5_0", nullptr, 0, 0, nullptr},     // a host character no host label has
        {"a.tmph.1.0_0", nullptr, 0, 0, nullptr},       // no process has id 0
        {"a.tmph..5_0", nullptr, 0, 0, nullptr},        // no namespace
        {"a.tmph.1.5", nullptr, 0, 0, nullptr},         // no tag
        {"a.tmph.1.5_", nullptr, 0, 0, nullptr},
        {"a.tmph.1.5_100", nullptr, 0, 0, nullptr},     // attempts run 0 to 99
        {"a.tmph.1.5_07", nullptr, 0, 0, nullptr},      // no leading zero
        {"a.tmph.1.5_v2", nullptr, 0, 0, nullptr},      // a tag this program never gives
        {"a.tmph.1.5_0.bak", nullptr, 0, 0, nullptr},
        {"a.tmph.1.99999999999999999999_0", nullptr, 0, 0, nullptr},
        {"a.tmph.99999999999999999999.5_0", nullptr, 0, 0, nullptr},  // above 2^64 - 1
        {"p.nc.tmp4321_nc", nullptr, 0, 0, nullptr},    // the older form, without host and namespace
        {"cruise_notes.tmp4000000_v2", nullptr, 0, 0, nullptr},
        {"AREA0012", nullptr, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = partial::temporary_owner(c.name);
        if (c.host == nullptr) {
            EXPECT_FALSE(owner.has_value());
            continue;
        }
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->host, c.host);
        EXPECT_EQ(owner->pid_namespace, c.ns);
        EXPECT_EQ(owner->pid, c.pid);
        EXPECT_EQ(owner->tag, c.tag);
    }
}

// Only a temporary of this host and PID namespace whose writer has gone is removed: a
// writer on another host or in another namespace cannot be seen from here, alive or not.
TEST_F(PartialFiles, TemporariesOfGoneWritersOfThisHostAndNamespaceAreRemoved)
{
    const long ended = ended_process();
    // A process that has ended but is not yet collected by its parent counts as ended.
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    ASSERT_GT(zombie, 0);
    while (partial::process_running(zombie)) ::usleep(1000);

    const std::string host = partial::host_label();
    const std::string ns = std::to_string(partial::namespace_inode("pid"));
    const auto owner = [&](const std::string& h, const std::string& n, long pid) {
        return ".tmp" + h + "." + n + "." + std::to_string(pid);
    };
    const std::string gone = owner(host, ns, ended);
    const std::string other_ns = std::to_string(partial::namespace_inode("pid") + 1);
    // Names of both forms: the random part, and the tags of the earlier build ("nc" and
    // the attempt numbers), which a run of that build killed may have left.
    const std::vector<std::string> orphans = {"p.nc" + gone + "_nc", "p.nc.DUMP" + owner(host, ns, zombie) + "_0",
                                              "p.nc.REBIN" + gone + "_12", "p.nc" + gone + "_00ff00ff00ff00ff",
                                              "p.dat" + owner(host, ns, zombie) + "_0123456789abcdef"};
    const std::vector<std::string> kept = {
        "q.dat" + owner(host, ns, ::getpid()) + "_0",  // this process's own
        "q.nc" + owner(host, ns, ::getpid()) + "_0123456789abcdef",
        "r.dat" + owner(host, ns, 1) + "_0",            // a process that runs
        "s.nc" + owner(host + "x", ns, ended) + "_nc",  // another host
        "t.nc" + owner(host, other_ns, ended) + "_nc",  // another PID namespace of this host
        "u.nc.tmp" + std::to_string(ended) + "_nc",     // the older form
        "cruise_notes.tmp4000000_v2",                   // a user's file
        "notes" + gone + "_v2",                         // a tag this program never gives
        "p.nc"};
    for (const auto& n : orphans) hesk_test::write_text(dir_ / n, "x");
    for (const auto& n : kept) hesk_test::write_text(dir_ / n, "x");
    fs::create_directory(dir_ / ("d" + gone + "_0"));  // not a file

    const std::vector<std::string> removed = partial::remove_orphaned_temporaries(dir_.string());
    std::set<std::string> expected;
    for (const auto& n : orphans) expected.insert((dir_ / n).string());
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), expected);
    for (const auto& n : orphans) EXPECT_FALSE(fs::exists(dir_ / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
    EXPECT_TRUE(fs::is_directory(dir_ / ("d" + gone + "_0")));
    EXPECT_TRUE(partial::remove_orphaned_temporaries((dir_ / "none").string()).empty());
    ::waitpid(zombie, nullptr, 0);

    // Without the process file system no namespace can be told (0): a temporary of
    // namespace 0 whose process id is gone here may be a live writer's of another such
    // sandbox on this host, so it stays.
    const std::string unknown = "p.nc" + owner(host, "0", ended) + "_00ff00ff00ff00ff";
    hesk_test::write_text(dir_ / unknown, "x");
    std::fflush(nullptr);
    const pid_t hidden = ::fork();
    ASSERT_GE(hidden, 0);
    if (hidden == 0) {
        if (!hesk_test::hide_proc()) ::_exit(2);
        ::_exit(partial::remove_orphaned_temporaries(dir_.string()).empty() ? 0 : 1);
    }
    const int hidden_status = hesk_test::end_within(hidden, 10000);
    if (hidden_status != 2) {
        EXPECT_EQ(hidden_status, 0);
        EXPECT_TRUE(fs::exists(dir_ / unknown));
    }

    // In a folder every user may write, a file of another user stays, whatever its name:
    // it is theirs to remove (as root only, which can give a file away).
    if (::geteuid() != 0) return;
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string theirs = "v.nc" + gone + "_0123456789abcdef", mine = "w.nc" + gone + "_0123456789abcdef";
    hesk_test::write_text(shared / theirs, "x");
    hesk_test::write_text(shared / mine, "x");
    ASSERT_EQ(::lchown((shared / theirs).c_str(), 4321, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(partial::remove_orphaned_temporaries(shared.string()), std::vector<std::string>{(shared / mine).string()});
    EXPECT_TRUE(fs::exists(shared / theirs));
}

TEST_F(PartialFiles, NamesAreRecordedWhileTheirFilesAreBeingWritten)
{
    // A temporary of the binary writers is recorded from its creation to its rename,
    // under its owner field and a random part.
    hesk::bin::HostStreamWriter w;
    ASSERT_TRUE(w.open((dir_ / "prod.dat").string()));
    const std::vector<std::string> names = partial::recorded();
    ASSERT_EQ(names.size(), 1u);
    const std::string stem = (dir_ / "prod.dat").string() + ".tmp" + own_owner_field() + "_";
    ASSERT_EQ(names[0].rfind(stem, 0), 0u) << names[0];
    EXPECT_TRUE(is_random_part(names[0].substr(stem.size()))) << names[0];
    EXPECT_TRUE(fs::is_regular_file(names[0]));
    ASSERT_TRUE(w.commit());
    EXPECT_TRUE(partial::recorded().empty());
    EXPECT_FALSE(fs::exists(names[0]));

    // The table is fixed in size; a name too long for a slot is not recorded.
    std::vector<partial::Recorded> all;
    for (std::size_t i = 0; i < partial::kSlots; ++i) all.emplace_back("f" + std::to_string(i));
    EXPECT_EQ(partial::recorded().size(), partial::kSlots);
    EXPECT_EQ(partial::record("one more"), -1);
    all.pop_back();
    EXPECT_EQ(partial::record(std::string(partial::kPathBytes, 'x')), -1);
    const int token = partial::record("fits again");
    EXPECT_GE(token, 0);
    partial::forget(token);
    all.clear();
    EXPECT_TRUE(partial::recorded().empty());
}

// Names planted in advance under the names a run would take (here foreseen: the random
// parts are the test's): a link to a file of the run's user, a link leading nowhere, a
// file. Each is passed over, left as it was, and the temporary is made under the first
// free name; when every name tried is taken, nothing is made, nothing is recorded and
// the error names the last name and why.
TEST_F(PartialFiles, TemporaryNameTakenIsTriedAgainWithAnotherRandomPart)
{
    const std::string final_path = (dir_ / "prod.dat").string();
    const auto part = [](char c) { return std::string(partial::kRandomDigits, c); };
    const auto name = [&](char c) { return partial::temporary_name(final_path, part(c)); };
    hesk_test::write_text(dir_ / "victim", "the user's own");
    fs::create_symlink(dir_ / "victim", name('a'));
    fs::create_symlink(dir_ / "nowhere", name('b'));
    hesk_test::write_text(name('c'), "planted");
    for (const int free_after : {3, partial::kNameTries}) {
        SCOPED_TRACE(free_after);
        for (int i = 3; i < free_after; ++i) hesk_test::write_text(name(static_cast<char>('a' + i)), "planted");
        int drawn = 0;
        const partial::RandomSource forced = [&] { return part(static_cast<char>('a' + drawn++)); };
        std::string temp, error;
        partial::Recorded recorded;
        hesk::bin::OwnedFd folder;
        ASSERT_EQ(hesk::bin::open_folder_of(final_path, folder, error), 0) << error;
        const int fd = hesk::bin::create_temporary(folder.get(), final_path, temp, recorded, error, forced);
        if (free_after < partial::kNameTries) {
            ASSERT_GE(fd, 0) << error;
            EXPECT_EQ(temp, name('d'));
            EXPECT_EQ(partial::recorded(), std::vector<std::string>{temp});
            ASSERT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            EXPECT_EQ(hesk_test::read_text(temp), "new");
            fs::remove(temp);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(drawn, partial::kNameTries);
            EXPECT_TRUE(temp.empty());
            EXPECT_TRUE(partial::recorded().empty());
            EXPECT_EQ(error, "Cannot create " + name(static_cast<char>('a' + partial::kNameTries - 1)) + " for " +
                                 final_path + ": File exists (each of " + std::to_string(partial::kNameTries) +
                                 " temporary names tried was taken)");
        }
        EXPECT_EQ(hesk_test::read_text(dir_ / "victim"), "the user's own");
        EXPECT_TRUE(fs::is_symlink(name('a')));
        EXPECT_TRUE(fs::is_symlink(name('b')));
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
        EXPECT_EQ(hesk_test::read_text(name('c')), "planted");
    }
}

// In a child process: a file whose name is recorded, one recorded and forgotten, the
// stop handler, then the signal. ignore: the signal was ignored before the handler was
// installed. The child's standard output and error go to files of the test.
TEST_F(PartialFiles, StopSignalRemovesRecordedFilesSaysWhyAndEndsTheProcessByTheSignal)
{
    const struct {
        int sig;
        const char* line;
        bool ignore;
    } cases[] = {
        {SIGHUP, "run stopped by signal SIGHUP\n", false},  {SIGINT, "run stopped by signal SIGINT\n", false},
        {SIGQUIT, "run stopped by signal SIGQUIT\n", false}, {SIGTERM, "run stopped by signal SIGTERM\n", false},
        {SIGHUP, "", true},  // a run started immune to hang-ups stays so
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        const fs::path partly = dir_ / "partly.nc";
        const fs::path done = dir_ / "done.nc";
        hesk_test::write_text(partly, "x");
        hesk_test::write_text(done, "x");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);  // quit would leave a core file
            if (!std::freopen((dir_ / "out.txt").c_str(), "w", stdout) ||
                !std::freopen((dir_ / "err.txt").c_str(), "w", stderr))
                ::_exit(90);
            if (c.ignore) std::signal(c.sig, SIG_IGN);
            partial::Recorded one(partly.string());
            {
                partial::Recorded other(done.string());
            }
            const partial::StopSignals handlers;
            ::raise(c.sig);
            ::_exit(7);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        if (c.ignore) {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << st;
            EXPECT_TRUE(fs::exists(partly));
        } else {
            ASSERT_TRUE(WIFSIGNALED(st)) << st;
            EXPECT_EQ(WTERMSIG(st), c.sig);
            EXPECT_FALSE(fs::exists(partly));
        }
        EXPECT_TRUE(fs::exists(done));
        EXPECT_EQ(hesk_test::read_text(dir_ / "out.txt"), c.line);
        EXPECT_EQ(hesk_test::read_text(dir_ / "err.txt"), c.line);
    }
    EXPECT_STREQ(partial::stop_signal_name(SIGQUIT), "SIGQUIT");
    EXPECT_EQ(partial::stop_signal_name(SIGKILL), nullptr);
}

}  // namespace HESK_TEST_FILE
