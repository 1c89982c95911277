// Whole runs of the program on a small sample scene whose radiance-bias history or
// companion is a symbolic link to a file that does not exist yet (a history set up to
// live in a shared place before its first run), or whose appends meet a file size limit
// with SIGXFSZ at its default action. A finished run makes the file where the link leads
// and leaves the link; a failed one leaves the three files, and the links, as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hesk_test_support.hpp"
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
        RunCase{"HistoryBehindALinkAveragedADirectory", File::History, false, true, 2,
                "Cannot open <a> for reading and appending: Is a directory; nothing was appended, the files are as "
                "they were: <h> a link to a missing file, <a> a directory, <m> absent"},
        RunCase{"HistoryBehindALinkAveragedAtTheFileSizeLimit", File::History, true, false, 1,
                "bytes to <a>: File too large; the files are left as they were: <h> a link to a missing file, "
                "<a> <A>, <m> <M>"},
        RunCase{"AveragedAtTheFileSizeLimit", File::None, true, false, 1,
                "bytes to <a>: File too large; the files are left as they were: <h> absent, <a> <A>, <m> <M>"}),
    [](const ::testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

}  // namespace HESK_TEST_FILE
