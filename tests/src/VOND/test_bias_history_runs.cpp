// Whole runs of the program on a small sample scene whose radiance-bias history or
// companion is a symbolic link to a file that does not exist yet (a history set up to
// live in a shared place before its first run), or whose appends meet a file size limit
// with SIGXFSZ at its default action. A finished run makes the file where the link leads
// and leaves the link; a failed one leaves the three files, and the links, as they were.
// And whole runs that find at the names they read a FIFO, a link or a file that another
// user put there: the land-mask cache (made again), the history, once the run has begun
// (the run stops before any pixel, naming the file and its owner), and the ".averaged"
// companion (the append stops the run with 1, naming it and its owner); each run
// bounded, so that one that waits on a FIFO fails the test.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VOND/VOND_Main_Top.hpp"
#include "common/HeskAppendOpen.hpp"
#include "hesk_test_rights.hpp"
#include "hesk_test_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/iminit.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kScene = 8;  // lines and elements of the scene

// The file size limit of a limited run, at least: above every other file the run writes
// (its products, its log and the runtime's session files, tens of kilobytes).
constexpr std::uintmax_t kLimitFloor = 256 * 1024;

using sample_job::Ended;

// The program on demo.job of dir, run as a user would start it: its own HOME and lock
// directory, SIGXFSZ at its default action and unblocked (the test program may ignore
// it, and an ignored disposition passes through exec), and, when limit is not 0, a limit
// of that many bytes on the size of the files it writes.
Ended run_program(const fs::path& dir, std::uintmax_t limit = 0)
{
    hesk_test::write_text(dir / "stdin.txt", "demo.job\n");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        fs::create_directories(dir / "home");
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("IMLOCKDIR", (dir / "lock").c_str(), 1);
        ::unsetenv("IMENV_POSUC");
        ::unsetenv("IMENV_NEGUC");
        ::unsetenv("L2P_DIR");
        ::signal(SIGXFSZ, SIG_DFL);
        sigset_t xfsz;
        sigemptyset(&xfsz);
        sigaddset(&xfsz, SIGXFSZ);
        ::sigprocmask(SIG_UNBLOCK, &xfsz, nullptr);
        if (limit != 0) {
            rlimit r {};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = static_cast<rlim_t>(limit);
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(126);
        }
        if (::chdir(dir.c_str()) == 0 && std::freopen("stdin.txt", "r", stdin) &&
            std::freopen("stdout.txt", "w", stdout) && std::freopen("stderr.txt", "w", stderr))
            ::execl(HESK_PROGRAM, "vond_hesk", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return sample_job::collect(dir, pid);
}

// What out/ holds of the history (its names begin with base) and what shared/ holds, by
// name under dir: a file's bytes, a link's text after "-> ", a directory as "<dir>".
std::map<std::string, std::string> history_state(const fs::path& dir, const std::string& base)
{
    std::map<std::string, std::string> state;
    for (const char* sub : {"out", "shared"}) {
        for (const auto& e : fs::directory_iterator(dir / sub)) {
            const std::string name = std::string(sub) + "/" + e.path().filename().string();
            if (sub == std::string("out") && e.path().filename().string().rfind(base, 0) != 0) continue;
            const fs::file_status s = e.symlink_status();
            if (fs::is_symlink(s))
                state[name] = "-> " + fs::read_symlink(e.path()).string();
            else if (fs::is_directory(s))
                state[name] = "<dir>";
            else
                state[name] = hesk_test::read_text(e.path());
        }
    }
    return state;
}

// The three files of the history; None for no file.
enum class File { History, Averaged, MeanDiff, None };

struct RunCase {
    const char* name;
    File linked;            // this file is a link to ../shared/<its name>, which is missing
    bool averaged_full;     // .averaged holds whole entries up to the file size limit, .mean_diff one entry
    bool averaged_dir;      // a directory in place of .averaged
    int status;
    // The failure's message, with <h>, <a>, <m> for the three names and <A>, <M> for the
    // sizes of .averaged and .mean_diff; empty for a finished run.
    const char* message;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class HistoryRun : public hesk_test::DirTest, public ::testing::WithParamInterface<RunCase> {
public:
    // The scene and its job, and the three files a first run makes in a plain out/ (the
    // reference a run through a link must give), made once for the suite.
    static void SetUpTestSuite()
    {
        scene_ = sample_job::make_suite_scene("hesk_history_runs", kScene);
        fs::create_directories(scene_ / "shared");
        const Ended first = run_program(scene_);
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        for (const auto& e : fs::directory_iterator(scene_ / "out")) {
            const std::string n = e.path().filename().string();
            if (n.rfind("DEMO_BIAS.", 0) == 0 && n.find('.', 10) == std::string::npos) history_ = "out/" + n;
        }
        ASSERT_FALSE(history_.empty());
        for (int k = 0; k < 3; ++k) reference_[k] = hesk_test::read_text(scene_ / name(static_cast<File>(k)));
        for (const auto& e : fs::directory_iterator(scene_ / "out")) fs::remove_all(e.path());
        fs::remove_all(scene_ / "home");
        fs::remove_all(scene_ / "lock");
    }
    static void TearDownTestSuite() { fs::remove_all(scene_); }

    static std::string name(File f)
    {
        return history_ + (f == File::Averaged ? ".averaged" : f == File::MeanDiff ? ".mean_diff" : "");
    }

protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        fs::copy(scene_, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    static fs::path scene_;
    static std::string history_;       // "out/DEMO_BIAS.<hh>"
    static std::string reference_[3];  // a first run's history, .averaged and .mean_diff
};

fs::path HistoryRun::scene_;
std::string HistoryRun::history_;
std::string HistoryRun::reference_[3];

std::string replaced(std::string text, const std::map<std::string, std::string>& with)
{
    for (const auto& [key, value] : with)
        for (std::size_t p; (p = text.find(key)) != std::string::npos;) text.replace(p, key.size(), value);
    return text;
}

}  // namespace

TEST_P(HistoryRun, EndsWithItsStatusAndLeavesTheLinks)
{
    const RunCase& c = GetParam();
    const std::string base = fs::path(history_).filename().string();
    const std::string linked = c.linked == File::None ? "" : name(c.linked);
    const std::string target = "../shared/" + fs::path(linked).filename().string();
    if (!linked.empty()) fs::create_symlink(target, dir_ / linked);
    std::uintmax_t limit = 0;
    if (c.averaged_full) {
        // A history begun again while its companions were kept: .averaged holds as many
        // whole entries as reach the limit, which is its size, so that its append can put
        // in no byte (a write starting at the limit raises SIGXFSZ).
        const std::string& entry = reference_[static_cast<int>(File::Averaged)];
        ASSERT_FALSE(entry.empty());
        std::string full;
        while (full.size() < kLimitFloor) full += entry;
        limit = full.size();
        hesk_test::write_text(dir_ / name(File::Averaged), full);
        hesk_test::write_text(dir_ / name(File::MeanDiff), reference_[static_cast<int>(File::MeanDiff)]);
    }
    if (c.averaged_dir) fs::create_directory(dir_ / name(File::Averaged));
    const auto before = history_state(dir_, base);

    const Ended r = run_program(dir_, limit);
    EXPECT_EQ(r.status, c.status) << r.out << "\n---\n" << r.err;
    const auto after = history_state(dir_, base);
    if (!linked.empty()) {
        EXPECT_EQ(after.at(linked), "-> " + target);
    }
    if (c.status != 0) {
        // The file made where the link leads is removed again, the link stays, and the
        // other files are as they were.
        EXPECT_EQ(after, before);
        const auto size_of = [&](File f) {
            return std::to_string(fs::file_size(dir_ / name(f))) + " bytes";
        };
        const std::string message =
            replaced(c.message, {{"<h>", name(File::History)},
                                 {"<a>", name(File::Averaged)},
                                 {"<m>", name(File::MeanDiff)},
                                 {"<A>", c.averaged_full ? size_of(File::Averaged) : ""},
                                 {"<u>", hesk::bin::user_text(::geteuid())},
                                 {"<M>", c.averaged_full ? size_of(File::MeanDiff) : ""}});
        EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
        return;
    }
    // Each of the three files holds the one entry a run into a plain directory gives; the
    // linked one at the link's target.
    auto expected = before;
    for (int k = 0; k < 3; ++k) {
        const std::string n = name(static_cast<File>(k));
        expected[n == linked ? "shared/" + fs::path(n).filename().string() : n] = reference_[k];
    }
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRun,
    ::testing::Values(
        RunCase{"HistoryBehindALink", File::History, false, false, 0, ""},
        RunCase{"AveragedBehindALink", File::Averaged, false, false, 0, ""},
        RunCase{"HistoryBehindALinkAveragedADirectory", File::History, false, true, 1,
                " CRITICAL : Cannot open <a> for reading and appending: Is a directory (its owner is <u>); nothing "
                "was appended, the files are as they were: <h> a link to a missing file, <a> a directory, <m> absent"},
        RunCase{"HistoryBehindALinkAveragedAtTheFileSizeLimit", File::History, true, false, 1,
                "bytes to <a>: File too large; the files are left as they were: <h> a link to a missing file, "
                "<a> <A>, <m> <M>"},
        RunCase{"AveragedAtTheFileSizeLimit", File::None, true, false, 1,
                "bytes to <a>: File too large; the files are left as they were: <h> absent, <a> <A>, <m> <M>"}),
    [](const ::testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

// ---- names another user plants at the files a run reads ----

namespace {

constexpr uid_t kOther = 4321;   // the user who plants the names
constexpr uid_t kRunner = 4322;  // the run's user where a row says so
// A run that has not ended by then waits for ever: its process group is killed. Far above
// a run of the scene, which takes about a second (seconds in the sanitizer build).
constexpr auto kDeadline = std::chrono::seconds(90);
const char* const kCache = "data/MSG02_LANDSEA.DAT";

// The job demo.job of dir run as the program runs it (Immain: session, supervisor, work
// process) with run_main(hooks) as the work, in a child of the test in a process group of
// its own, as user runner (when it is not the test's own user); killed with its group
// when it has not ended within kDeadline, its status then -1. seconds: how long it took.
Ended run_bounded(const fs::path& dir, const VOND_Main_Top::RunHooks& hooks, uid_t runner, double& seconds)
{
    hesk_test::write_text(dir / "stdin.txt", "demo.job\n");
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("IMLOCKDIR", (dir / "lock").c_str(), 1);
        ::unsetenv("IMENV_POSUC");
        ::unsetenv("IMENV_NEGUC");
        ::unsetenv("L2P_DIR");
        if (runner != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(runner) != 0 || ::setuid(runner) != 0))
            ::_exit(125);
        ImProcess::reset_process_state();
        int status = 126;
        if (::chdir(dir.c_str()) == 0 && std::freopen("stdin.txt", "r", stdin) &&
            std::freopen("stdout.txt", "w", stdout) && std::freopen("stderr.txt", "w", stderr)) {
            char name[] = "vond_hesk";
            char* argv[] = {name, nullptr};
            status = iminit::Immain(1, argv, [&] { return VOND_Main_Top::run_main(hooks); });
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    Ended r;
    int st = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < kDeadline)
        ::usleep(10000);
    if (got == 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    } else if (got == pid) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = hesk_test::read_text(dir / "stdout.txt");
    r.err = hesk_test::read_text(dir / "stderr.txt");
    return r;
}

// The log's lines that count the image mask's land and sea pixels.
std::string mask_counts(const std::string& log)
{
    std::string counts;
    for (const char* key : {"Number of Land pixels =", "Number of Sea pixels ="}) {
        const std::size_t at = log.find(key);
        counts += at == std::string::npos ? std::string("none") : log.substr(at, log.find('\n', at) - at);
        counts += '\n';
    }
    return counts;
}

enum class Where { Cache, History, HistoryFolder, OutputFolder, MembersOut };
enum class Thing { Fifo, Link, File, Folder, None, SharedLink };

struct PlantCase {
    const char* name;
    Where where;     // the cache, before the run; the history's name, just before the set-up reads it; the
                     // history's folder, named hist/dl by the job, dl a link in a group's folder (2775); the
                     // output folder's name, before the run (a link to a folder of the run's user); the
                     // history's three names in out/, before the run, out/ made by kOther (2775, of the
                     // run's group) as the other member of the run's team
    Thing thing;     // a FIFO; a link to a file of the run's user; a file holding a history; the shared
                     // history's link (out/DEMO_BIAS.<hh> -> ../shared/DEMO_BIAS.<hh>, missing) in a
                     // shared/ of the run's user that an ACL entry alone lets kOther write
    bool root_only;  // the row needs another user: its folder 1777, the name given to kOther
    bool runner;     // the run is kRunner's (the cache's FIFO is kOther's in a 1777 data folder)
    // Put at the history's ".averaged" companion before a run at the cache (a first run: no
    // history yet), given to kOther as root, in out/ (the run's user's): refused where the
    // run appends its image, so that the run ends 1 there, after its products.
    Thing companion;
    int status;
    // Pieces of the log; <p> the planted name, <o> its owner as the messages name users.
    std::vector<std::string> said;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedName : public hesk_test::DirTest, public ::testing::WithParamInterface<PlantCase> {
public:
    // The scene, its cache made by a first run (the mask a run must give) and the history
    // of that run (what the planted file holds), made once for the suite.
    static void SetUpTestSuite()
    {
        scene_ = sample_job::make_suite_scene("hesk_planted_names", kScene);
        double seconds = 0.0;
        const Ended first = run_bounded(scene_, {}, ::geteuid(), seconds);
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        counts_ = mask_counts(first.out);
        cache_ = hesk_test::read_text(scene_ / kCache);
        ASSERT_FALSE(cache_.empty());
        for (const auto& e : fs::directory_iterator(scene_ / "out")) {
            const std::string n = e.path().filename().string();
            if (n.rfind("DEMO_BIAS.", 0) == 0 && n.find('.', 10) == std::string::npos) {
                history_ = "out/" + n;
                history_bytes_ = hesk_test::read_text(e.path());
            }
        }
        ASSERT_FALSE(history_.empty());
        for (const auto& e : fs::directory_iterator(scene_ / "out")) fs::remove_all(e.path());
        for (const char* f : {"home", "lock", "stdin.txt", "stdout.txt", "stderr.txt"}) fs::remove_all(scene_ / f);
    }
    static void TearDownTestSuite() { fs::remove_all(scene_); }

protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        fs::copy(scene_, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(dir_ / "home");
    }

    static fs::path scene_;
    static std::string counts_;         // the reference run's land and sea counts
    static std::string cache_;          // the cache the reference run made
    static std::string history_;        // "out/DEMO_BIAS.<hh>"
    static std::string history_bytes_;  // the reference run's history
};

fs::path PlantedName::scene_;
std::string PlantedName::counts_;
std::string PlantedName::cache_;
std::string PlantedName::history_;
std::string PlantedName::history_bytes_;

// Puts the row's thing at name (relative to the current folder), given to owner when it
// is not the process's user; false when it cannot.
bool plant(Thing thing, const std::string& name, const fs::path& victim, const std::string& bytes, uid_t owner)
{
    bool ok = false;
    if (thing == Thing::Fifo) ok = ::mkfifo(name.c_str(), 0666) == 0;
    if (thing == Thing::Folder) ok = ::mkdir(name.c_str(), 0755) == 0;
    if (thing == Thing::Link) ok = ::symlink(victim.c_str(), name.c_str()) == 0;
    if (thing == Thing::File) {
        hesk_test::write_text(name, bytes);
        ok = fs::exists(name);
    }
    return ok && (owner == ::geteuid() || ::lchown(name.c_str(), owner, owner) == 0);
}

}  // namespace

// A name another user planted at the land-mask cache (before the run) or at the history
// (once the run has begun, after the set-up's check of the history's folder, just before
// it is read). A FIFO at the cache's name is not waited on: the run goes on within
// seconds, says why the cache was not read, makes the same mask as a run without it and
// puts its cache in the FIFO's place, or, as a user that may not replace it (another
// user's, in a sticky folder), says that it could not; the same runs meet at the
// ".averaged" companion a folder or another user's file, which its append refuses with
// status 1 naming the owner, after the products, the planted name left as it was and no
// file of the history left behind. A FIFO, a link or a file at the
// history's name stops the run with status 1 before any pixel is processed, naming the
// file and its owner: nothing is read through it, and no product takes its name. So does
// a history folder whose name goes through another user's link in a group's folder to a
// folder of the run's user that the link's owner may not write, at the set-up's check of
// the folder, naming the link, its folder and its owner; nothing is made where it leads.
// In a team's job folder whose out/ the other member made (2775, of the run's group), that
// member's links at the history's three names to a history of the run's user elsewhere
// stop the run at the set-up's check with status 1, naming the link (the folder's owner
// is only the member who made it), that history unchanged; the shared history's link
// there (out/DEMO_BIAS.<hh> -> ../shared/DEMO_BIAS.<hh>), made by the other member to a
// shared/ of the run's user that an ACL entry alone lets the member write, is followed:
// status 0, the history made where it leads (the ACL row skips without ACLs).
// FIFO rows run as any user; the others give the names to another user, as root.
TEST_P(PlantedName, IsNeitherWaitedOnNorReadThrough)
{
    const PlantCase& c = GetParam();
    const bool root = ::geteuid() == 0;
    if ((c.root_only || c.runner) && !root) GTEST_SKIP() << "names of other users are made as root only";
    const uid_t owner = root ? kOther : ::geteuid();
    const bool output = c.where == Where::OutputFolder;
    const bool members_out = c.where == Where::MembersOut;
    const std::string planted = c.where == Where::Cache                    ? kCache
                                : c.where == Where::History || members_out ? history_
                                : output                    ? "prod"
                                                            : "hist/dl";
    // For the output folder: a product of another job in a folder of the run's user.
    const fs::path victim = output ? dir_ / "elsewhere/AREA0001.BAYES_PRD.nc" : dir_ / "victim";
    fs::create_directories(victim.parent_path());
    hesk_test::write_text(victim, history_bytes_);
    if (c.runner) {
        // The run's user owns the job's folder; the data folder is root's and sticky.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            ASSERT_EQ(::lchown(e.path().c_str(), kRunner, kRunner), 0) << e.path();
        ASSERT_EQ(::lchown(dir_.c_str(), kRunner, kRunner), 0);
    }
    if ((c.root_only || c.runner) && c.where != Where::HistoryFolder && !members_out) {
        const fs::path folder = dir_ / fs::path(planted).parent_path();
        ASSERT_EQ(::lchown(folder.c_str(), 0, 0), 0);
        // The job's folder of a team (mode 2775) for the output folder's name.
        ASSERT_EQ(::chmod(folder.c_str(), output ? 02775 : 01777), 0);
    }
    const std::string companion = history_ + ".averaged";
    if (c.companion != Thing::None) {
        ASSERT_TRUE(plant(c.companion, (dir_ / companion).string(), victim, "", owner));
        ASSERT_EQ(::chmod((dir_ / companion).c_str(), 0755), 0);  // no other user writes it
    }
    VOND_Main_Top::RunHooks hooks;
    const std::string shared = "shared/" + fs::path(history_).filename().string();
    if (members_out) {
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // searched by kOther
        ASSERT_EQ(::chown((dir_ / "out").c_str(), kOther, kRunner), 0);
        ASSERT_EQ(::chmod((dir_ / "out").c_str(), 02775), 0);
        if (c.thing == Thing::SharedLink) {
            fs::create_directory(dir_ / "shared");
            ASSERT_EQ(::chown((dir_ / "shared").c_str(), kRunner, kRunner), 0);
            ASSERT_EQ(::chmod((dir_ / "shared").c_str(), 0755), 0);
            using hesk_test::Ace;
            const int err = hesk_test::set_acl(dir_ / "shared",
                                               {{hesk_test::kAclUserObj, 7}, {hesk_test::kAclUser, 7, kOther},
                                                {hesk_test::kAclGroupObj, 5}, {hesk_test::kAclMask, 7},
                                                {hesk_test::kAclOther, 5}},
                                               kOther, kOther);
            if (err != 0) GTEST_SKIP() << "no ACL here: " << std::strerror(err);
            ASSERT_EQ(::symlink(("../" + shared).c_str(), (dir_ / planted).c_str()), 0);
            ASSERT_EQ(::lchown((dir_ / planted).c_str(), kOther, kOther), 0);
        } else {
            for (const char* suffix : {"", ".averaged", ".mean_diff"})
                ASSERT_TRUE(plant(c.thing, (dir_ / planted).string() + suffix, victim, "", kOther));
        }
    } else if (c.where == Where::Cache) {
        fs::remove(dir_ / kCache);
        ASSERT_TRUE(plant(c.thing, (dir_ / kCache).string(), victim, history_bytes_, owner));
    } else if (output) {
        std::string job = hesk_test::read_text(dir_ / "demo.job");
        ASSERT_NE(job.find("'out/'"), std::string::npos);
        job.replace(job.find("'out/'"), 6, "'prod/'");
        hesk_test::write_text(dir_ / "demo.job", job);
        ASSERT_TRUE(plant(c.thing, (dir_ / planted).string(), victim.parent_path(), history_bytes_, owner));
    } else if (c.where == Where::HistoryFolder) {
        std::string job = hesk_test::read_text(dir_ / "demo.job");
        const std::string line = "'out'                bias history directory";
        const std::size_t at = job.find(line);
        ASSERT_NE(at, std::string::npos);
        job.replace(at, 5, "'hist/dl'");
        hesk_test::write_text(dir_ / "demo.job", job);
        fs::create_directory(dir_ / "hist");
        fs::create_directory(dir_ / "mine");
        ASSERT_EQ(::chmod((dir_ / "hist").c_str(), 02775), 0);
        ASSERT_TRUE(plant(c.thing, (dir_ / planted).string(), dir_ / "mine", "", owner));
        hooks.pixel_stage = [] { ::_exit(97); };
    } else {
        const std::string bytes = history_bytes_;
        const Thing thing = c.thing;
        hooks.history_read = [thing, victim, bytes, owner](std::string_view name) {
            if (!plant(thing, std::string(name), victim, bytes, owner)) ::_exit(96);
        };
        // A run that goes on to its pixels has read what was planted.
        hooks.pixel_stage = [] { ::_exit(97); };
    }

    double seconds = 0.0;
    const Ended r = run_bounded(dir_, hooks, c.runner ? kRunner : ::geteuid(), seconds);
    ASSERT_NE(r.status, -1) << "the run did not end within " << kDeadline.count() << " s\n" << r.out;
    EXPECT_EQ(r.status, c.status) << r.out << "\n---\n" << r.err;
    const std::string owner_text = hesk::bin::user_text(owner);
    for (std::string piece : c.said) {
        for (std::size_t p; (p = piece.find("<p>")) != std::string::npos;) piece.replace(p, 3, planted);
        for (std::size_t p; (p = piece.find("<o>")) != std::string::npos;) piece.replace(p, 3, owner_text);
        for (std::size_t p; (p = piece.find("<c>")) != std::string::npos;) piece.replace(p, 3, companion);
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    }
    EXPECT_EQ(hesk_test::read_text(victim), history_bytes_);
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / planted).c_str(), &st), 0);

    if (members_out) {
        // The links are left; through the shared one the history is made where it leads.
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(st.st_uid, kOther);
        if (c.thing == Thing::SharedLink) {
            EXPECT_EQ(hesk_test::read_text(dir_ / shared), history_bytes_);
            return;
        }
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_ / "out"))
            out.push_back("out/" + e.path().filename().string());
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, (std::vector<std::string>{planted, planted + ".averaged", planted + ".mean_diff"}));
        return;
    }
    if (output) {
        // The link is left, and nothing was made or removed where it leads.
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        std::vector<fs::path> there;
        for (const auto& e : fs::directory_iterator(victim.parent_path())) there.push_back(e.path());
        EXPECT_EQ(there, std::vector<fs::path>{victim});
        return;
    }
    if (c.where == Where::Cache) {
        EXPECT_EQ(mask_counts(r.out), counts_);
        if (c.runner) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(hesk_test::read_text(dir_ / kCache), cache_);
        }
        EXPECT_TRUE(fs::exists(dir_ / "out/AREA0001.BAYES_PRD.nc"));
        if (c.companion != Thing::None) {
            // The companion as it was planted, and no other file of the history.
            struct stat kept {};
            ASSERT_EQ(::lstat((dir_ / companion).c_str(), &kept), 0);
            EXPECT_EQ(kept.st_uid, owner);
            EXPECT_EQ(S_ISDIR(kept.st_mode), c.companion == Thing::Folder);
            if (c.companion == Thing::File) {
                EXPECT_EQ(hesk_test::read_text(dir_ / companion), "");
            }
            std::vector<std::string> history;
            for (const auto& e : fs::directory_iterator(dir_ / "out"))
                if (e.path().filename().string().rfind("DEMO_BIAS.", 0) == 0)
                    history.push_back("out/" + e.path().filename().string());
            EXPECT_EQ(history, std::vector<std::string>{companion});
        }
        return;
    }
    if (c.where == Where::HistoryFolder) {
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_TRUE(fs::is_empty(dir_ / "mine"));
        return;
    }
    // The planted name is left as it was, and out/ holds nothing else.
    EXPECT_EQ(st.st_uid, owner);
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) out.push_back("out/" + e.path().filename().string());
    EXPECT_EQ(out, std::vector<std::string>{planted});
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedName,
    ::testing::Values(
        PlantCase{"FifoAtTheCacheFolderAtTheAveraged", Where::Cache, Thing::Fifo, false, false, Thing::Folder, 1,
                  {" WARNING  : land/sea mask file <p> not read: ", "(its owner is <o>) - remaking\n",
                   " Writing to new landmask file : <p>\n",
                   " CRITICAL : Cannot open <c> for reading and appending: Is a directory (its owner is <o>); "
                   "nothing was appended"}},
        PlantCase{"FifoAtTheCacheRunOfAnotherUserFileAtTheAveraged", Where::Cache, Thing::Fifo, true, true,
                  Thing::File, 1,
                  {" WARNING  : land/sea mask file <p> not read: ", "(its owner is <o>) - remaking\n",
                   " WARNING  : Unable to write the land/sea mask file <p>: ",
                   " CRITICAL : Cannot open <c> for reading and appending: Permission denied (its owner is <o>); "
                   "nothing was appended"}},
        PlantCase{"FifoAtTheHistory", Where::History, Thing::Fifo, false, false, Thing::None, 1,
                  {"Cannot open <p>: Operation not permitted: the file <p> is not used: it is a FIFO, not a regular "
                   "file (its owner is <o>)\n",
                   " CRITICAL : Cannot open historic data file <p>\n"}},
        PlantCase{"LinkAtTheHistory", Where::History, Thing::Link, true, false, Thing::None, 1,
                  {"Cannot open <p>: Permission denied: the link <p> is not followed: it is in out, a sticky folder "
                   "that every user may write, and neither this user nor the folder's owner owns it (its owner is <o>)\n",
                   " CRITICAL : Cannot open historic data file <p>\n"}},
        PlantCase{"FileAtTheHistory", Where::History, Thing::File, true, false, Thing::None, 1,
                  {"Cannot open <p>: Operation not permitted: the file <p> is not used: it is in out, a sticky "
                   "folder that every user may write, and neither this user nor the folder's owner owns it (its owner is "
                   "<o>)\n",
                   " CRITICAL : Cannot open historic data file <p>\n"}},
        PlantCase{"HistoryFolderThroughAnotherUsersLink", Where::HistoryFolder, Thing::Link, true, false, Thing::None, 1,
                  {" CRITICAL : Radiance bias history directory <p>/ cannot hold the history: the link <p> is not "
                   "followed: it is in hist, a folder other users may write, and belongs to <o>, who is neither this "
                   "user nor root, and may not write the folder it leads to, "}},
        PlantCase{"LinkAtTheOutputFolderOfAGroupsJobFolder", Where::OutputFolder, Thing::Link, true, false, Thing::None, 1,
                  {"CRITICAL : Output directory <p>/ is not used: the link <p> is not followed: it is in ",
                   ", a folder other users may write, and belongs to <o>, who is neither this user nor root, and "
                   "may not write the folder it leads to, ",
                   "  ROUTINE - Initialize_Product\n"}},
        PlantCase{"MembersLinksInAnOutputFolderTheMemberMade", Where::MembersOut, Thing::Link, false, true,
                  Thing::None, 1,
                  {" CRITICAL : Radiance bias history file <p> is not used: Permission denied: the link <p> is not "
                   "followed: it is in out, a folder other users may write, and belongs to <o>, who is neither this "
                   "user nor root, and may not write the file it leads to, ",
                   "; name the file it leads to in the job instead, or have this run's user or root make the "
                   "link\n"}},
        PlantCase{"MembersSharedLinkToAFolderAnACLEntryLetsItWrite", Where::MembersOut, Thing::SharedLink, false,
                  true, Thing::None, 0, {}}),
    [](const ::testing::TestParamInfo<PlantCase>& p) { return std::string(p.param.name); });

}  // namespace HESK_TEST_FILE
