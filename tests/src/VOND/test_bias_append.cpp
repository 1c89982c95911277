// A run's image added to the radiance-bias history and its two companions: to all three
// or to none, under the history's lock, with several runs appending at once, and the
// reading of the history waiting for an append under way.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "common/HeskAppendOpen.hpp"
#include "hesk_test_append.hpp"
#include "test_bias_fixtures.hpp"

namespace HESK_TEST_FILE {

using hesk_test::end_of;
using hesk_test::FileSizeLimit;
using hesk_test::inode_of;
using hesk_test::someone_waits_for;
using hesk_test::try_lock;

namespace {

using namespace bias_test;
using Bytes = std::vector<std::uint8_t>;
using Kind = rbc::BiasAppend::Kind;

constexpr double kDay = 86400.0;
constexpr double kImageTime = 375.5 * kDay;  // 1976-01-11 12:00, the test image

// The history and ".averaged" blocks of image id: by day channel 8 with six coefficients
// (the first 0.5 + id / 1000, so that each image moves the average) and channel 9 with a
// mean, by night neither. 36 + (12 + 48) + (12 + 8) = 116 bytes by day, 36 + 12 + 12 = 60
// by night: 176 bytes an image. The day block's first observation count is 1000 + id.
// Image 7 is the test image, the one the runs of the tests append (its entries carry its
// time, as a run's do); the others lie a day earlier, a minute apart.
constexpr std::size_t kImageBytes = 176;
constexpr int kRunImage = 7;
Bytes image_blocks(int id)
{
    const double t = id == kRunImage ? kImageTime : kImageTime - kDay + 60.0 * id;
    HistoryBytes h;
    h.block(t, 1, {{8, 6, 1000 + id, {0.5 + 0.001 * id, 0.25, 0.125, 1, 2, 3}}, {9, 1, 50, {0.75}}})
        .block(t, 2, {{8, -999, 0, {}}, {9, -999, 0, {}}});
    return h.bytes();
}

// The statistics lines of image id (79 bytes: the time, its four digits the image's id
// except for the test image, the channel count and a line for each channel).
std::string mean_lines(int id)
{
    char time[24];
    std::snprintf(time, sizeof time, "0.3244%04d000000E+08", id == kRunImage ? 3200 : id);
    return std::string(time) + "\n 2\n 8 1.5 0.5 -1e+30 -1e+30\n 9 -1e+30 -1e+30 -0.375 0.125\n";
}

Bytes text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The images of a history or ".averaged" file in file order, read from its layout: each a
// day block followed by a night block of the same time; {-1} when the bytes are anything
// else (a block cut short, a block out of place).
std::vector<int> images_in(const Bytes& b)
{
    const auto i32 = [&](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    std::vector<int> ids;
    std::size_t at = 0;
    while (at < b.size()) {
        int id = -1;
        for (std::int32_t u = 1; u <= 2; ++u) {
            if (b.size() - at < 36 || i32(at + 32) != u) return {-1};
            const std::int32_t count = i32(at + 28);
            if (u == 1 && count > 0 && b.size() - at >= 36 + 12) id = i32(at + 36 + 8) - 1000;
            at += 36;
            for (std::int32_t k = 0; k < count; ++k) {
                if (b.size() - at < 12) return {-1};
                const std::int32_t n = i32(at + 4);
                at += 12 + (n > 0 ? 8u * static_cast<std::size_t>(n) : 0u);
                if (at > b.size()) return {-1};
            }
        }
        ids.push_back(id);
    }
    return ids;
}

// Runs f in a child process whose exit status is the status f stops with (0 when it
// returns); the child's log goes to log_file when one is named.
template <typename F>
pid_t in_child(F&& f, const std::function<std::string()>& log = {}, const fs::path& log_file = {})
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int status = hesk_test::stop_status(f, 0);
        if (log && !log_file.empty()) hesk_test::write_text(log_file, log());
        ::_exit(status);
    }
    return pid;
}

int exit_status_of(pid_t pid)
{
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

class BiasAppendTest : public BiasTest {
protected:
    const std::vector<ChannelSpec> chans_ = {{8, false, 1, 1}, {9, true, 0}};

    // The three files of the history "hist.12" in directory d.
    struct Names {
        std::string history, averaged, mean_diff;
        std::array<std::string, 3> all() const { return {history, averaged, mean_diff}; }
    };
    Names names(const fs::path& d) const
    {
        const std::string h = (d / "hist.12").string();
        return {h, h + ".averaged", h + ".mean_diff"};
    }

    // What a run of image id has to append after its estimation and statistics.
    static void queue(rbc::RadianceBiasState& s, const Names& n, int id)
    {
        s.pending.push_back({Kind::History, n.history, image_blocks(id)});
        s.pending.push_back({Kind::Averaged, n.averaged, image_blocks(id)});
        s.pending.push_back({Kind::MeanDiff, n.mean_diff, text_bytes(mean_lines(id))});
    }

    // The directory of the case in which file k (history, averaged, mean_diff) fails.
    static constexpr const char* kFileKinds[3] = {"history", "averaged", "mean_diff"};
    fs::path case_directory(int k) const
    {
        const fs::path d = dir_ / kFileKinds[k];
        fs::create_directory(d);
        return d;
    }

    // A new run of the test image, its history "hist.12" in d (the test's directory when
    // none is given).
    ImageData start(const fs::path& d = {})
    {
        bias = rbc::RadianceBiasState{};
        auto img = make_image(chans_, 1, 1);
        auto job = make_job(chans_, 3.0f);
        if (!d.empty()) job.BIAS_CORRECT_DIR = d.string();
        rbc::vond_initialize_radiance_bias_function(job, img, bias);
        return img;
    }

    // The three files of n holding the whole entries of images 1 and 2.
    static void two_images(const Names& n)
    {
        Bytes blocks = image_blocks(1);
        const Bytes second = image_blocks(2);
        blocks.insert(blocks.end(), second.begin(), second.end());
        hesk_test::write_values(n.history, blocks);
        hesk_test::write_values(n.averaged, blocks);
        hesk_test::write_text(n.mean_diff, mean_lines(1) + mean_lines(2));
    }
};

// The first n bytes of a text or byte string, to append to a file as a tail.
template <typename T>
T first_bytes(const T& whole, std::size_t n)
{
    return T(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
}

// A ".mean_diff" file that takes no byte more, as one on a full disk would: the whole
// lines of 100 images, its size the file size limit of the run that appends to it (the
// run's other files stay far below). Its size.
std::size_t write_full_mean_diff(const std::string& file)
{
    std::string lines;
    for (int id = 1000; id < 1100; ++id) lines += mean_lines(id);
    hesk_test::write_text(file, lines);
    return lines.size();
}

void append_to(const std::string& file, const Bytes& b)
{
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

// A write cut short in each of the three files in turn (a file size limit 20 bytes above
// that file's size, above the new sizes of the others): the three files as they were,
// status 1, and a message that says so with their sizes.
TEST_F(BiasAppendTest, WriteCutShortInAnyFileLeavesTheThreeAsTheyWere)
{
    for (int bad = 0; bad < 3; ++bad) {
        SCOPED_TRACE(kFileKinds[bad]);
        const fs::path d = case_directory(bad);
        const Names n = names(d);
        const std::array<std::string, 3> files = n.all();
        // The failing file holds 25 images, the others one.
        std::uintmax_t sizes[3];
        Bytes before[3];
        for (int k = 0; k < 3; ++k) {
            for (int id = 1; id <= (k == bad ? 25 : 1); ++id) {
                const Bytes b = k == 2 ? text_bytes(mean_lines(id)) : image_blocks(id);
                before[k].insert(before[k].end(), b.begin(), b.end());
            }
            sizes[k] = before[k].size();
            hesk_test::write_values(files[k], before[k]);
        }
        queue(bias, n, 7);
        const fs::path child_log = d / "child.log";
        const pid_t pid = in_child(
            [&] {
                FileSizeLimit limit(sizes[bad] + 20);
                rbc::vond_append_bias_history(bias);
            },
            [&] { return log(); }, child_log);
        EXPECT_EQ(exit_status_of(pid), hesk::kExitCritical);
        bias.pending.clear();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(read_bytes(files[k]), before[k]) << files[k];
        const std::string child = read_text(child_log);
        const std::size_t wanted = bad == 2 ? mean_lines(7).size() : kImageBytes;
        EXPECT_NE(child.find(" Cannot append " + std::to_string(wanted) + " bytes to " + files[bad] +
                             ": only 20 of them were written (a full disk or a file size limit); the files are left "
                             "as they were: " + n.history + " " + std::to_string(sizes[0]) + " bytes, " + n.averaged +
                             " " + std::to_string(sizes[1]) + " bytes, " + n.mean_diff + " " +
                             std::to_string(sizes[2]) + " bytes\n"),
                  std::string::npos)
            << child;
        if (bad < 2) {
            EXPECT_NE(child.find(" IOS =  -1\n"), std::string::npos) << child;
            EXPECT_NE(child.find(" CRITICAL : Error writing to historic file (4)\n"), std::string::npos) << child;
        } else {
            EXPECT_NE(child.find(" CRITICAL : Error writing to " + n.mean_diff + "\n"), std::string::npos) << child;
        }
    }
}

// A file that cannot be opened (a directory in its place) stops the run with 1, the
// reason naming the directory's owner: a companion with that reason as the critical
// message, the history with its own after it in the log; nothing is appended anywhere,
// and a companion the run made (missing before) is removed again.
TEST_F(BiasAppendTest, FileThatCannotBeOpenedLeavesTheOthersAsTheyWere)
{
    for (int bad = 0; bad < 3; ++bad) {
        SCOPED_TRACE(kFileKinds[bad]);
        const Names n = names(case_directory(bad));
        const std::array<std::string, 3> files = n.all();
        const Bytes old = image_blocks(1);
        for (int k = 0; k < 2; ++k)
            if (k != bad) hesk_test::write_values(files[k], old);  // the ".mean_diff" file is missing
        fs::create_directory(files[bad]);
        queue(bias, n, 2);
        clear_log();
        const hesk_test::Outcome o = hesk_test::outcome_of([&] { rbc::vond_append_bias_history(bias); }, -1);
        EXPECT_TRUE(bias.pending.empty());
        const std::string held[3] = {bad == 0 ? " a directory" : " 176 bytes", bad == 1 ? " a directory" : " 176 bytes",
                                     bad == 2 ? " a directory" : " absent"};
        const std::string error = "Cannot open " + files[bad] + " for reading and appending: Is a directory (its "
                                  "owner is " + hesk::bin::user_text(::geteuid()) + "); nothing was appended, the "
                                  "files are as they were: " + n.history + held[0] + ", " + n.averaged + held[1] +
                                  ", " + n.mean_diff + held[2];
        EXPECT_EQ(o.status, hesk::kExitCritical);
        if (bad == 0) {
            EXPECT_NE(log().find(" " + error + "\n CRITICAL : Cannot open Radiance bias file\n"), std::string::npos)
                << log();
        } else {
            EXPECT_NE(log().find(" CRITICAL : " + error + "\n"), std::string::npos) << log();
        }
        for (int k = 0; k < 2; ++k) {
            if (k == bad) continue;
            EXPECT_EQ(read_bytes(files[k]), old) << files[k];
        }
        if (bad != 2) {
            EXPECT_FALSE(fs::exists(n.mean_diff));
        }
    }
}

// Several runs append to one history at once. One of them, failing, holds the lock with
// its history bytes written until others wait for it; others fail too (a ".mean_diff"
// file that takes no byte more, a companion that cannot be opened). The history and
// ".averaged" file read back as whole images holding exactly those of the runs that
// succeeded, each once, after the two images they held; the ".mean_diff" file their lines.
TEST_F(BiasAppendTest, RunsAtOnceKeepExactlyTheImagesOfThoseThatSucceeded)
{
    const Names n = names(dir_);
    const std::string full = path("full.mean_diff");
    const std::size_t full_size = write_full_mean_diff(full);
    Bytes history = image_blocks(100);
    const Bytes second = image_blocks(101);
    history.insert(history.end(), second.begin(), second.end());
    hesk_test::write_values(n.history, history);
    hesk_test::write_values(n.averaged, history);
    fs::create_directory(path("blocked"));
    enum Fate { kSucceeds, kFullDevice, kNoCompanion };
    const std::vector<Fate> fate = {kFullDevice, kSucceeds, kSucceeds, kNoCompanion, kSucceeds,
                                    kFullDevice, kSucceeds, kSucceeds, kNoCompanion, kSucceeds};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> pids;
    for (std::size_t id = 0; id < fate.size(); ++id) {
        pids.push_back(in_child([&] {
            Names mine = n;
            std::optional<FileSizeLimit> limit;
            if (fate[id] == kFullDevice) {
                mine.mean_diff = full;
                limit.emplace(full_size);
            }
            if (fate[id] == kNoCompanion) mine.averaged = path("blocked");
            queue(bias, mine, static_cast<int>(id));
            if (id == 0) {
                // The first run, its history bytes in, tells the test and waits for a waiter.
                bias.appended = [&, told = false](std::string_view) mutable {
                    if (std::exchange(told, true)) return;
                    const char c = 'x';
                    if (::write(ready[1], &c, 1) != 1 || !someone_waits_for(inode_of(n.history))) ::_exit(90);
                };
            }
            rbc::vond_append_bias_history(bias);
        }));
        if (id == 0) {
            // Closed here, so that a first run that ends without telling ends the read.
            ::close(ready[1]);
            char c = 0;
            ASSERT_EQ(::read(ready[0], &c, 1), 1);
        }
    }
    ::close(ready[0]);
    std::vector<int> expected = {100, 101};
    std::string lines;
    for (std::size_t id = 0; id < fate.size(); ++id) {
        const int want = fate[id] == kSucceeds ? 0 : hesk::kExitCritical;
        EXPECT_EQ(exit_status_of(pids[id]), want) << id;
        if (fate[id] == kSucceeds) {
            expected.push_back(static_cast<int>(id));
            lines += mean_lines(static_cast<int>(id));
        }
    }
    for (const std::string& f : {n.history, n.averaged}) {
        const Bytes b = read_bytes(f);
        std::vector<int> got = images_in(b);
        ASSERT_EQ(b.size(), expected.size() * kImageBytes) << f;
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 2), (std::vector<int>{100, 101})) << f;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << f;
    }
    std::vector<std::string> got_lines = hesk_test::lines_of(read_text(n.mean_diff));
    std::vector<std::string> want_lines = hesk_test::lines_of(lines);
    std::sort(got_lines.begin(), got_lines.end());
    std::sort(want_lines.begin(), want_lines.end());
    EXPECT_EQ(got_lines, want_lines);

    // The run that reads it next finds whole blocks.
    auto img = start();
    EXPECT_EQ(stop_status([&] { rbc::vond_setup_bias_function(img, bias); }), -1) << log();
}

// A run that makes the history and then fails removes it again, holding the lock; a run
// that waited for that lock opens the history again (making it anew) and its image is in
// the file at that name, alone.
TEST_F(BiasAppendTest, HistoryMadeByAFailedRunHoldsTheImageOfTheRunThatWaited)
{
    const Names n = names(dir_);
    const std::string full = path("full.mean_diff");
    const std::size_t full_size = write_full_mean_diff(full);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t failing = in_child([&] {
        const FileSizeLimit limit(full_size);
        queue(bias, {n.history, n.averaged, full}, 1);
        bias.appended = [&, told = false](std::string_view) mutable {
            if (std::exchange(told, true)) return;
            const char c = 'x';
            if (::write(ready[1], &c, 1) != 1 || !someone_waits_for(inode_of(n.history))) ::_exit(90);
        };
        rbc::vond_append_bias_history(bias);
    });
    // Closed here, so that a failing run that ends without telling ends the read.
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const pid_t waiting = in_child([&] {
        queue(bias, n, 2);
        rbc::vond_append_bias_history(bias);
    });
    EXPECT_EQ(exit_status_of(failing), hesk::kExitCritical);
    EXPECT_EQ(exit_status_of(waiting), 0);
    ::close(ready[0]);
    EXPECT_EQ(read_bytes(n.history), image_blocks(2));
    EXPECT_EQ(read_bytes(n.averaged), image_blocks(2));
    EXPECT_EQ(read_text(n.mean_diff), mean_lines(2));
}

// The set-up reads the history under a shared lock: it waits while a run appends (here
// one whose 20 bytes it then cuts back) and reads the history as that run left it, and
// the lock is gone once the reading ends.
TEST_F(BiasAppendTest, SetUpWaitsForAnAppendUnderWayAndReleasesItsLock)
{
    const Names n = names(dir_);
    hesk_test::write_values(n.history, image_blocks(1));
    const int writer = ::open(n.history.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(try_lock(writer, F_WRLCK));
    const Bytes stray(20, 0x55);
    ASSERT_EQ(::write(writer, stray.data(), stray.size()), 20);
    auto img = start();
    const pid_t reader = in_child([&] {
        ::close(writer);
        rbc::vond_setup_bias_function(img, bias);
        if (bias.radbias.Current.Func(1).Coef(8).nVars != 6) ::_exit(91);
    });
    const bool waited = someone_waits_for(inode_of(n.history));
    ASSERT_EQ(::ftruncate(writer, static_cast<off_t>(kImageBytes)), 0);
    ::close(writer);
    EXPECT_TRUE(waited);
    EXPECT_EQ(exit_status_of(reader), 0);

    rbc::vond_setup_bias_function(img, bias);
    const int other = ::open(n.history.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_TRUE(try_lock(other, F_WRLCK));
    ::close(other);
}

// Another process that may read the history holds a shared lock of it: the append waits
// for it, and says so in the log once, with where /proc/locks lists the lock (device and
// inode, no process for this kind of lock); held 1.5 s more, the wait's length is logged
// once the lock is granted, and the image is appended once.
TEST_F(BiasAppendTest, WaitForTheHistoryLockIsLoggedWithHowToFindItsHolder)
{
    const Names n = names(dir_);
    two_images(n);
    const int reader = ::open(n.history.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(try_lock(reader, F_RDLCK));
    struct stat st {};
    ASSERT_EQ(::stat(n.history.c_str(), &st), 0);
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // The kernel lists the shared lock so, with -1 for its process.
    std::ifstream locks("/proc/locks");
    bool listed = false;
    for (std::string line; std::getline(locks, line);)
        listed = listed || (line.find("OFDLCK") != std::string::npos && line.find(" -1 ") != std::string::npos &&
                            line.find(std::string(" ") + id + " ") != std::string::npos);
    EXPECT_TRUE(listed) << id;

    const fs::path child_log = dir_ / "log";
    const pid_t run = in_child(
        [&] {
            ::close(reader);
            queue(bias, n, 3);
            rbc::vond_append_bias_history(bias);
        },
        [&] { return log(); }, child_log);
    const bool waits = someone_waits_for(inode_of(n.history));
    ::usleep(1500000);
    ::close(reader);
    EXPECT_TRUE(waits);
    EXPECT_EQ(exit_status_of(run), 0);
    const std::string text = read_text(child_log);
    const std::string waiting = "Waiting for the lock of " + n.history +
                                ": another process holds it (/proc/locks lists its lock as OFDLCK on " + id +
                                " with the process -1; its holder is the process whose /proc/<pid>/fdinfo/<fd> shows "
                                "a lock: line for inode " + std::to_string(st.st_ino) + ")\n";
    const std::size_t at = text.find(waiting);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(waiting, at + 1), std::string::npos) << text;
    const std::string got = "Got the lock of " + n.history + " after waiting ";
    EXPECT_NE(text.find(got), std::string::npos) << text;
    EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2) + mean_lines(3));
}

// In a sticky folder that every user may write, a companion that another user made after
// the set-up's check is refused where the append opens it: status 1, naming the file and
// its owner, nothing appended to any of the three. Run as root (the only user that may
// give a file to another).
TEST_F(BiasAppendTest, CompanionAnotherUserMadeAfterTheSetUpIsRefusedAtTheAppend)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root only";
    const fs::path d = dir_ / "shared";
    fs::create_directory(d);
    ASSERT_EQ(::chmod(d.c_str(), 01777), 0);
    const Names n = names(d);
    hesk_test::write_values(n.history, image_blocks(1));
    hesk_test::write_values(n.averaged, image_blocks(1));
    auto img = start(d);
    rbc::vond_check_bias_history_directory(bias);
    rbc::vond_setup_bias_function(img, bias);
    hesk_test::write_text(n.mean_diff, "");
    ASSERT_EQ(::chown(n.mean_diff.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(n.mean_diff.c_str(), 0666), 0);
    queue(bias, n, kRunImage);
    clear_log();
    EXPECT_EQ(stop_status([&] { rbc::vond_append_bias_history(bias); }), hesk::kExitCritical);
    EXPECT_NE(log().find(" CRITICAL : Cannot open " + n.mean_diff + " for reading and appending: Operation not "
                         "permitted: the file " + n.mean_diff + " is not used: it is in " + d.string() +
                         ", a sticky folder that every user may write, and neither this user nor the folder's owner owns it (its owner is uid "
                         "4321); nothing was appended, the files are as they were: "),
              std::string::npos)
        << log();
    EXPECT_EQ(read_bytes(n.history), image_blocks(1));
    EXPECT_EQ(read_bytes(n.averaged), image_blocks(1));
    EXPECT_EQ(read_text(n.mean_diff), "");
}

// With the statistics alone to append, the history is locked while they go in when it
// exists (and left as it is), and not made when it does not.
TEST_F(BiasAppendTest, StatisticsAloneStillTakeTheHistoryLock)
{
    const Names n = names(dir_);
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        fs::remove(n.history);
        fs::remove(n.mean_diff);
        if (exists) hesk_test::write_values(n.history, image_blocks(1));
        bias.pending.push_back({Kind::MeanDiff, n.mean_diff, text_bytes(mean_lines(3))});
        int locked = -1;
        bias.appended = [&](std::string_view) {
            const int fd = ::open(n.history.c_str(), O_RDONLY | O_CLOEXEC);
            locked = fd >= 0 && !try_lock(fd, F_RDLCK) ? 1 : 0;
            if (fd >= 0) ::close(fd);
        };
        rbc::vond_append_bias_history(bias);
        EXPECT_EQ(locked, exists ? 1 : 0);
        EXPECT_EQ(read_text(n.mean_diff), mean_lines(3));
        if (exists) {
            EXPECT_EQ(read_bytes(n.history), image_blocks(1));
        }
        EXPECT_EQ(fs::exists(n.history), exists);
    }
}

// A file system that refuses the lock: one warning in the run, naming the history, and
// the history read and appended without it.
TEST_F(BiasAppendTest, RefusedLockIsOneWarningOfTheRun)
{
    const Names n = names(dir_);
    hesk_test::write_values(n.history, image_blocks(1));
    auto img = start();
    bias.history_lock = [](int, short, bool) {
        errno = EOPNOTSUPP;
        return -1;
    };
    rbc::vond_setup_bias_function(img, bias);
    queue(bias, n, 2);
    rbc::vond_append_bias_history(bias);
    const std::string warning = " WARNING  : The file system of " + n.history +
                                " refuses file locks (Operation not supported): it is used without a lock, so runs "
                                "that share it must not overlap\n";
    const std::size_t at = log().find(warning);
    EXPECT_NE(at, std::string::npos) << log();
    EXPECT_EQ(log().find(warning, at + 1), std::string::npos) << log();
    EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2}));
}

// The history on a file system that is full (a 64 KiB tmpfs, where one can be mounted),
// holding as many images as leave less room in its last page than the next image needs
// (23 of 176 bytes with pages of 4096). The run stops with 1 and the three files as they
// were; once there is room, the next run adds its image.
TEST_F(BiasAppendTest, FullDiskLeavesTheThreeFilesAsTheyWere)
{
    const fs::path mnt = dir_ / "hist";
    fs::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "): the full-disk case is not run";
    struct Unmount {
        fs::path p;
        ~Unmount()
        {
            if (::umount(p.c_str()) != 0) ::umount2(p.c_str(), MNT_DETACH);
        }
    } unmount{mnt};
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto room_after = [&](int images) { return page - static_cast<std::size_t>(images) * kImageBytes % page; };
    int count = 1;
    while (room_after(count) >= kImageBytes) ++count;
    const std::size_t room = room_after(count);
    const Names n = names(mnt);
    Bytes history;
    std::string lines;
    for (int id = 0; id < count; ++id) {
        const Bytes b = image_blocks(id);
        history.insert(history.end(), b.begin(), b.end());
        lines += mean_lines(id);
    }
    hesk_test::write_values(n.history, history);
    hesk_test::write_values(n.averaged, history);
    hesk_test::write_text(n.mean_diff, lines);
    {
        // Fill the file system.
        const int fd = ::open((mnt / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const Bytes block(4096, 0);
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    queue(bias, n, count);
    clear_log();
    EXPECT_EQ(stop_status([&] { rbc::vond_append_bias_history(bias); }), hesk::kExitCritical);
    EXPECT_NE(log().find(" Cannot append 176 bytes to " + n.history + ": only " + std::to_string(room) +
                         " of them were written (a full disk or a file size limit); the files are left as they were: " +
                         n.history + " " + std::to_string(history.size()) + " bytes, " + n.averaged + " " +
                         std::to_string(history.size()) + " bytes, " + n.mean_diff + " " +
                         std::to_string(lines.size()) + " bytes\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(read_bytes(n.history), history);
    EXPECT_EQ(read_bytes(n.averaged), history);
    EXPECT_EQ(read_text(n.mean_diff), lines);

    fs::remove(mnt / "filler");
    queue(bias, n, count);
    rbc::vond_append_bias_history(bias);
    std::vector<int> ids;
    for (int id = 0; id <= count; ++id) ids.push_back(id);
    EXPECT_EQ(images_in(read_bytes(n.history)), ids);
    EXPECT_EQ(images_in(read_bytes(n.averaged)), ids);
    EXPECT_EQ(read_text(n.mean_diff), lines + mean_lines(count));
}

// Each file of the history must end where an entry ends before a run appends: a tail (the
// rest of an append that did not finish) in any of the three, found at the set-up's
// reading (the history) or under the lock before the first write (each file; here also a
// torn entry that another writer appended, holding the lock, after the run read the
// history), stops the run with 1 and nothing appended, naming the file, its size and the
// end of its last whole entry. Cut there, the files take the run of the failed image 7
// again, and each holds exactly one entry of it.
TEST_F(BiasAppendTest, FileEndingInsideAnEntryIsRefusedAndCutWhereTheMessageSays)
{
    const std::size_t two = 2 * kImageBytes;                            // images 1 and 2
    const std::size_t two_lines = 2 * mean_lines(1).size();             // their statistics
    const std::size_t day_bytes = 116;                                  // the day block of an image
    const std::string lines7 = mean_lines(7);
    const std::size_t line3 = lines7.find(" 9 ");                       // image 7's last channel line
    const struct {
        const char* name;
        int file;             // 0 history, 1 ".averaged", 2 ".mean_diff"
        std::size_t tail;     // bytes of image 7's entry (of image 9's, added after the reading)
        bool after_reading;   // added by another writer between the set-up's reading and the append
        std::size_t whole;    // where the last whole entry ends
        std::string how;
    } cases[] = {
        {"history, a tail in the day block", 0, 50, false, two,
         "inside the values of an entry of the day block that begins at byte 352"},
        {"history, a tail in the night block", 0, day_bytes + 40, false, two,
         "inside an entry of the night block that begins at byte 468"},
        {"history, a day block alone", 0, day_bytes, false, two,
         "after the day block that begins at byte 352, before its night block"},
        {".averaged, 84 stray bytes", 1, 84, false, two,
         "inside the values of an entry of the day block that begins at byte 352"},
        {".mean_diff, a partial line", 2, line3 + 7, false, two_lines,
         "inside channel line 2 of the 2 of the entry that begins at byte " + std::to_string(two_lines)},
        {".mean_diff, whole lines of a partial entry", 2, line3, false, two_lines,
         "after channel line 1 of the 2 of the entry that begins at byte " + std::to_string(two_lines)},
        {"history, a torn entry appended after the reading", 0, day_bytes + 20, true, two,
         "inside the header of the block that begins at byte 468"},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / ("case" + std::to_string(++k));
        fs::create_directory(d);
        const Names n = names(d);
        const std::string file = n.all()[static_cast<std::size_t>(c.file)];
        two_images(n);
        const auto add_tail = [&](int id) {
            append_to(file, c.file == 2 ? text_bytes(first_bytes(mean_lines(id), c.tail))
                                        : first_bytes(image_blocks(id), c.tail));
        };
        if (!c.after_reading) add_tail(7);
        const std::size_t size = (c.file == 2 ? two_lines : two) + c.tail;

        std::array<Bytes, 3> before;
        const auto note = [&] {
            for (std::size_t f = 0; f < 3; ++f) before[f] = read_bytes(n.all()[f]);
        };
        note();
        clear_log();
        const int status = stop_status([&] {
            auto img = start(d);
            rbc::vond_setup_bias_function(img, bias);
            if (c.after_reading) {
                // Another writer takes the lock, appends part of an entry and stops.
                const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                ASSERT_EQ(::fcntl(fd, F_OFD_SETLKW, &fl), 0);
                add_tail(9);
                ::close(fd);
                note();
            }
            queue(bias, n, 7);
            rbc::vond_append_bias_history(bias);
        });
        EXPECT_EQ(status, hesk::kExitCritical);
        const std::string message = " CRITICAL : Incorrect EOF found in historic data file " + file + " (" +
                                    std::to_string(size) + " bytes): it ends " + c.how +
                                    "; its last whole entry ends at byte " + std::to_string(c.whole) +
                                    ": cutting the file to " + std::to_string(c.whole) +
                                    " bytes drops the incomplete entry";
        EXPECT_NE(log().find(message), std::string::npos) << log();
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(read_bytes(n.all()[f]), before[f]) << n.all()[f];

        fs::resize_file(file, c.whole);
        bias.pending.clear();
        clear_log();
        EXPECT_EQ(stop_status([&] {
                      auto img = start(d);
                      rbc::vond_setup_bias_function(img, bias);
                      queue(bias, n, 7);
                      rbc::vond_append_bias_history(bias);
                  }),
                  -1)
            << log();
        EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, 7}));
        EXPECT_EQ(images_in(read_bytes(n.averaged)), (std::vector<int>{1, 2, 7}));
        EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2) + lines7);
    }
}

// The check walks the history from where the set-up's reading ended only while the file
// is the one read: a history replaced after the reading (another file under its name), or
// rewritten in place, is walked from its first byte. Here the new file holds an image of
// 264 bytes, image 1 and 50 bytes of image 3, so the reading's end (352) lies inside
// image 1's day block; only the whole walk finds the end of image 1, at byte 440.
TEST_F(BiasAppendTest, HistoryChangedAfterTheReadingIsWalkedWhole)
{
    HistoryBytes big;
    const std::vector<double> nine(9, 0.5);
    big.block(kImageTime - 2 * kDay, 1, {{8, 9, 10, nine}, {9, 9, 10, nine}})
        .block(kImageTime - 2 * kDay, 2, {{8, -999, 0, {}}, {9, -999, 0, {}}});
    Bytes changed = big.bytes();
    const Bytes one = image_blocks(1);
    changed.insert(changed.end(), one.begin(), one.end());
    const Bytes torn = first_bytes(image_blocks(3), 50);
    changed.insert(changed.end(), torn.begin(), torn.end());
    ASSERT_EQ(changed.size(), 490u);
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "rewritten in place" : "replaced");
        const fs::path d = dir_ / (in_place ? "in_place" : "replaced");
        fs::create_directory(d);
        const Names n = names(d);
        two_images(n);
        clear_log();
        const int status = stop_status([&] {
            auto img = start(d);
            rbc::vond_setup_bias_function(img, bias);
            if (in_place) {
                hesk_test::write_values(n.history, changed);
            } else {
                hesk_test::write_values(d / "new", changed);
                fs::rename(d / "new", n.history);
            }
            queue(bias, n, 7);
            rbc::vond_append_bias_history(bias);
        });
        EXPECT_EQ(status, hesk::kExitCritical);
        EXPECT_NE(log().find("Incorrect EOF found in historic data file " + n.history +
                             " (490 bytes): it ends inside the values of an entry of the day block that begins at "
                             "byte 440; its last whole entry ends at byte 440:"),
                  std::string::npos)
            << log();
        EXPECT_EQ(read_bytes(n.history), changed);
    }
}

// ".averaged" is walked from its first byte: 84 stray bytes left in its middle by an
// earlier build, with an image appended behind them, make the blocks that follow
// unreadable. Read from byte 176, the stray day block's second entry takes image 2's
// day-of-year and hour (1, and 12.0f: 0x41400000 = 1094713344) as its map index and
// coefficient count; the run stops with 1, nothing appended, naming the end of image 1.
TEST_F(BiasAppendTest, AveragedFileMisalignedInItsMiddleIsRefused)
{
    const Names n = names(dir_);
    two_images(n);
    Bytes averaged = image_blocks(1);
    const Bytes stray = first_bytes(image_blocks(3), 84);
    const Bytes second = image_blocks(2);
    averaged.insert(averaged.end(), stray.begin(), stray.end());
    averaged.insert(averaged.end(), second.begin(), second.end());
    hesk_test::write_values(n.averaged, averaged);
    const Bytes history = read_bytes(n.history);
    auto img = start();
    clear_log();
    EXPECT_EQ(stop_status([&] {
                  rbc::vond_setup_bias_function(img, bias);
                  queue(bias, n, 7);
                  rbc::vond_append_bias_history(bias);
              }),
              hesk::kExitCritical);
    EXPECT_NE(log().find(" CRITICAL : Corrupt historic data in " + n.averaged +
                         " (436 bytes): channel 1 with 1094713344 coefficients in the block at byte 176; its last "
                         "whole entry ends at byte 176: cutting the file to 176 bytes drops it and all that follows; "
                         "nothing was appended"),
              std::string::npos)
        << log();
    EXPECT_EQ(read_bytes(n.averaged), averaged);
    EXPECT_EQ(read_bytes(n.history), history);
    EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2));
}

// A companion the run may write but not read cannot be checked: it is refused like one
// the run cannot open, with 1, its owner named, and nothing appended. The append runs in
// a child process which, started as root, takes the ids of another user (no file is
// closed to root).
TEST_F(BiasAppendTest, CompanionTheRunCanWriteButNotReadIsRefused)
{
    constexpr uid_t kOtherUser = 65534;
    fs::permissions(dir_, static_cast<fs::perms>(0755));
    for (int bad = 1; bad < 3; ++bad) {
        SCOPED_TRACE(kFileKinds[bad]);
        const fs::path d = case_directory(bad);
        fs::permissions(d, static_cast<fs::perms>(0755));
        const Names n = names(d);
        two_images(n);
        const std::array<std::string, 3> files = n.all();
        for (int k = 0; k < 3; ++k) fs::permissions(files[k], static_cast<fs::perms>(k == bad ? 0222 : 0666));
        std::array<Bytes, 3> before;
        for (int k = 0; k < 3; ++k) {
            fs::permissions(files[k], fs::perms::owner_read, fs::perm_options::add);
            before[k] = read_bytes(files[k]);
            if (k == bad) fs::permissions(files[k], fs::perms::owner_read, fs::perm_options::remove);
        }
        const fs::path child_log = d / "child.log";
        hesk_test::write_text(child_log, "");
        fs::permissions(child_log, static_cast<fs::perms>(0666));
        queue(bias, n, 7);
        const pid_t pid = in_child(
            [&] {
                if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                                         ::setuid(kOtherUser) != 0))
                    ::_exit(90);
                rbc::vond_append_bias_history(bias);
            },
            [&] { return log(); }, child_log);
        EXPECT_EQ(exit_status_of(pid), hesk::kExitCritical) << read_text(child_log);
        bias.pending.clear();
        EXPECT_NE(read_text(child_log).find(" CRITICAL : Cannot open " + files[bad] +
                                            " for reading and appending: Permission denied (its owner is " +
                                            hesk::bin::user_text(::geteuid()) + "); nothing was appended, "
                                            "the files are as they were: " + n.history + " 352 bytes, " +
                                            n.averaged + " 352 bytes, " + n.mean_diff + " 158 bytes\n"),
                  std::string::npos)
            << read_text(child_log);
        fs::permissions(files[bad], fs::perms::owner_read, fs::perm_options::add);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(read_bytes(files[k]), before[k]) << files[k];
    }
}

// ---- a run killed while it appends ----

namespace {

// The steps of a run's appends at which a test kills it.
enum class Step {
    RecordWritten,   // its record written under the temporary name
    Recorded,        // its record in place, before the first write
    Written,         // after the write of one file
    Flushed,         // after the flush of one file
    Unrecorded,      // its record removed, before the log line
};

// The calls that kill a run at the step (file: the file of a write or flush, 0 to 2).
void kill_at(rbc::RadianceBiasState& s, Step step, int file, const std::array<std::string, 3>& files)
{
    const auto die = [] { ::raise(SIGKILL); };
    switch (step) {
        case Step::RecordWritten: s.append_steps.record_written = die; break;
        case Step::Recorded: s.append_steps.recorded = die; break;
        case Step::Written:
            s.appended = [die, path = files[static_cast<std::size_t>(file)]](std::string_view p) {
                if (p == path) die();
            };
            break;
        case Step::Flushed:
            s.append_steps.flushed = [die, file](std::size_t i) {
                if (static_cast<int>(i) == file) die();
            };
            break;
        case Step::Unrecorded: s.append_steps.unrecorded = die; break;
    }
}

}  // namespace

class BiasKilledAppend : public BiasAppendTest {
protected:
    // A run of image 7 on the history n of folder d (its set-up read, its appends) killed
    // at the step (file: of a write or flush): the status it ended with.
    int run_killed(const fs::path& d, const Names& n, Step step, int file)
    {
        const pid_t pid = in_child([&] {
            auto img = start(d);
            rbc::vond_setup_bias_function(img, bias);
            queue(bias, n, 7);
            kill_at(bias, step, file, n.all());
            rbc::vond_append_bias_history(bias);
        });
        return end_of(pid);
    }
};

// A run of image 7 killed (SIGKILL) at each step of its appends to a history of images 1
// and 2: the next run of image 7 undoes what the killed run left (its record tells it:
// the files are cut back to 352, 352 and 158 bytes) and logs what it cut, nothing for a
// run killed while it wrote its record (no byte appended then: the temporary record is
// removed); it applies the functions of the history without the killed image, ends 0 and
// leaves image 7 exactly once in each file. Once the killed run's record is removed its
// image is whole in the three files, and the next run undoes nothing. The undo happens at
// the set-up; in the last case the kill comes after the next run's set-up, and the undo
// under the lock of its appends.
TEST_F(BiasKilledAppend, RunKilledWhileItAppendsIsUndoneByTheNextRun)
{
    // The functions a run of image 7 applies on the history without the killed image.
    const Names ref = names(case_directory(0));
    two_images(ref);
    auto ref_img = start(fs::path(ref.history).parent_path());
    rbc::vond_setup_bias_function(ref_img, bias);
    const rbc::BiasFunctionSet reference = bias.radbias.Current;

    // Bytes each file held after images 1 and 2, and holds after image 7.
    const std::uint64_t before[3] = {352, 352, 158}, after[3] = {528, 528, 237};
    const struct {
        const char* name;
        Step step;
        int file;
        int cut;  // files 0 .. cut - 1 hold the killed run's bytes; -1: no undo
        bool after_set_up = false;
    } cases[] = {
        {"while it writes its record", Step::RecordWritten, 0, -1},
        {"with its record in place", Step::Recorded, 0, 0},
        {"after the history's write", Step::Written, 0, 1},
        {"after the .averaged write", Step::Written, 1, 2},
        {"after the .mean_diff write", Step::Written, 2, 3},
        {"after the history's flush", Step::Flushed, 0, 3},
        {"after the .averaged flush", Step::Flushed, 1, 3},
        {"after the .mean_diff flush", Step::Flushed, 2, 3},
        {"after its record's removal", Step::Unrecorded, 0, -1},
        {"after the history's write, once the next run has read the history", Step::Written, 0, 1, true},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / ("killed" + std::to_string(++k));
        fs::create_directory(d);
        const Names n = names(d);
        const std::array<std::string, 3> files = n.all();
        two_images(n);
        const auto kill = [&] { return run_killed(d, n, c.step, c.file); };

        clear_log();
        rbc::BiasFunctionSet applied;
        int killed = 0;
        const int status = stop_status([&] {
            if (!c.after_set_up) killed = kill();
            if (c.step == Step::Unrecorded) {
                // The image whole in the three files, and no record of it.
                EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, 7}));
                EXPECT_EQ(images_in(read_bytes(n.averaged)), (std::vector<int>{1, 2, 7}));
                EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2) + mean_lines(7));
            }
            auto img = start(d);
            rbc::vond_setup_bias_function(img, bias);
            applied = bias.radbias.Current;
            if (c.after_set_up) killed = kill();
            if (c.step == Step::Unrecorded) return;
            queue(bias, n, 7);
            rbc::vond_append_bias_history(bias);
        });
        EXPECT_EQ(killed, 128 + SIGKILL);
        EXPECT_EQ(status, -1) << log();
        EXPECT_FALSE(fs::exists(n.history + ".appending"));
        EXPECT_FALSE(fs::exists(n.history + ".appending.tmp"));
        std::string undone;
        for (int f = 0; f < 3; ++f) {
            const std::string& p = files[static_cast<std::size_t>(f)];
            undone += (f == 0 ? "" : ", ") + p;
            const std::string was = std::to_string(before[f]);
            undone += f < c.cut ? " cut from " + std::to_string(after[f]) + " to " + was + " bytes"
                                : " " + was + " bytes (none of it written)";
        }
        if (c.cut >= 0) {
            EXPECT_NE(log().find(" Undid the unfinished append of image 1976-01-11 12:00:00 by an earlier run: " +
                                 undone + "\n"),
                      std::string::npos)
                << log();
        } else {
            EXPECT_EQ(log().find("Undid"), std::string::npos) << log();
        }
        if (c.step == Step::Unrecorded) continue;
        for (int u = 1; u <= 2; ++u)
            for (const int m : {8, 9}) {
                EXPECT_EQ(applied.Func(u).Coef(m).nVars, reference.Func(u).Coef(m).nVars) << u << " " << m;
                for (int v = 1; v <= rbc::kMaxCoefs; ++v)
                    EXPECT_EQ(applied.Func(u).Coef(m).Value(v), reference.Func(u).Coef(m).Value(v)) << u << m << v;
            }
        EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, 7}));
        EXPECT_EQ(images_in(read_bytes(n.averaged)), (std::vector<int>{1, 2, 7}));
        EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2) + mean_lines(7));
        EXPECT_NE(log().find(" Appended image 1976-01-11 12:00:00 to the radiance-bias history " + n.history +
                             " and its companions\n"),
                  std::string::npos)
            << log();
    }
    // The killed image moves the functions: a history that kept it would show.
    append_to(ref.history, image_blocks(7));
    auto kept = start(fs::path(ref.history).parent_path());
    rbc::vond_setup_bias_function(kept, bias);
    EXPECT_NE(bias.radbias.Current.Func(1).Coef(8).Value(1), reference.Func(1).Coef(8).Value(1));
}

// A run of image 7 killed after its history's write (1/0/0) or after its three writes
// (1/1/1), then a run of an earlier build (no record, no lock) appending image 9 to the
// three files: the next run stops with 1, nothing cut, and tells for each file whether
// image 7's entry after the recorded size is whole, part or absent and the images of the
// entries after it; keeping the files is offered only where image 7 is whole in all
// three. Image 9's blocks are of 1976-01-10 12:09:00 (a day less 540 s before the test
// image), its statistics line of 32440009 s after 1975 (1976-01-11 11:06:49). Cutting
// as told, the next run goes on.
TEST_F(BiasKilledAppend, RecordWithAnotherEntryAfterTheKilledOneTellsTheWaysOut)
{
    const struct {
        const char* name;
        int written;  // the files the killed run wrote (the history first)
    } cases[] = {{"1/0/0", 1}, {"1/1/1", 3}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / ("after" + std::to_string(++k));
        fs::create_directory(d);
        const Names n = names(d);
        two_images(n);
        ASSERT_EQ(run_killed(d, n, Step::Written, c.written - 1), 128 + SIGKILL);
        append_to(n.history, image_blocks(9));
        append_to(n.averaged, image_blocks(9));
        append_to(n.mean_diff, text_bytes(mean_lines(9)));
        std::array<Bytes, 3> held;
        for (std::size_t f = 0; f < 3; ++f) held[f] = read_bytes(n.all()[f]);
        const auto run = [&] {
            auto img = start(d);
            rbc::vond_setup_bias_function(img, bias);
            queue(bias, n, 7);
            rbc::vond_append_bias_history(bias);
        };
        clear_log();
        EXPECT_EQ(stop_status(run), hesk::kExitCritical);
        bias.pending.clear();
        const std::string rec = n.history + ".appending";
        const std::string image = "image 1976-01-11 12:00:00";
        const auto state = [&](const std::string& f, int size, bool whole, const char* then) {
            return f + ": the entry of " + image + " after byte " + std::to_string(size) + " is " +
                   (whole ? "whole" : "absent") + ", then the entries of image " + then;
        };
        const bool all = c.written == 3;
        const std::string message =
            " CRITICAL : Cannot undo the unfinished append of " + image + " by an earlier run on " +
            hesk::bin::record_host() + " recorded in " + rec + ": " + n.history +
            " holds 352 bytes after byte 352, more than the 176 bytes of that append: another program appended to it since; nothing was cut and nothing appended. Each "
            "file: " + state(n.history, 352, true, "1976-01-10 12:09:00") + "; " +
            state(n.averaged, 352, all, "1976-01-10 12:09:00") + "; " +
            state(n.mean_diff, 158, all, "1976-01-11 11:06:49") +
            ". Either cut each file to the size the record gives and remove the record, which drops what follows as "
            "well (the images named there: run them again) (truncate -c -s 352 " + n.history +
            "; truncate -c -s 352 " + n.averaged + "; truncate -c -s 158 " + n.mean_diff + "; rm " + rec + ")" +
            (all ? ", or remove the record and keep the files as they are: " + image +
                       " is whole in every file, so it is done (rm " + rec + ")\n"
                 : "; keeping the files is no way out: " + image + " is not whole in every file\n");
        EXPECT_NE(log().find(message), std::string::npos) << message << "\n" << log();
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(read_bytes(n.all()[f]), held[f]) << n.all()[f];
        EXPECT_TRUE(fs::exists(rec));

        fs::resize_file(n.history, 352);
        fs::resize_file(n.averaged, 352);
        fs::resize_file(n.mean_diff, 158);
        fs::remove(rec);
        clear_log();
        EXPECT_EQ(stop_status(run), -1) << log();
        EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, 7}));
        EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2) + mean_lines(7));
    }
}

// A record of the run's own user next to the history is this history's only where it
// names the history and its companions (or the companions alone) and gives each one
// whole entry of its own for the image it names: the records this build writes do (a
// run killed after the history's write, undone: the record as the killed run left it,
// the form of the earlier build too, which wrote the same layout), and the rows below do
// not. Those are passed over: one warning in the run naming the record, its owner and
// why, at the set-up, none again at the appends; nothing cut (images 1, 2 and the
// killed run's 7 stay), and image 7 appended once more without a record, saying so.
TEST_F(BiasKilledAppend, RecordNamingOtherFilesOrOtherBytesIsPassedOver)
{
    struct Case {
        const char* name;
        std::function<void(hesk::bin::AppendRecord&)> change;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"as the killed run left it", {}, ""},
        {"naming a fourth file",
         [](hesk::bin::AppendRecord& r) { r.files.push_back({"notes.txt", 0, 0, 0, {'n', '\n'}}); },
         "it names notes.txt, which is not a file of this history"},
        {"two entries for the history",
         [](hesk::bin::AppendRecord& r) {
             const Bytes more = image_blocks(kRunImage);
             r.files[0].bytes.insert(r.files[0].bytes.end(), more.begin(), more.end());
         },
         "the bytes it gives hist.12 are not one whole entry of image 1976-01-11 12:00:00: more than one entry"},
        {"an entry of another time",
         [](hesk::bin::AppendRecord& r) { r.files[1].bytes = image_blocks(2); },
         "the bytes it gives hist.12.averaged are not one whole entry of image 1976-01-11 12:00:00: their entry is "
         "of another time"},
        {"the history alone",
         [](hesk::bin::AppendRecord& r) { r.files.resize(1); },
         "it names the history without both of its companions"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = dir_ / ("own" + std::to_string(++k));
        fs::create_directory(d);
        const Names n = names(d);
        two_images(n);
        const std::string rec = n.history + ".appending";
        ASSERT_EQ(run_killed(d, n, Step::Flushed, 2), 128 + SIGKILL);
        hesk::bin::AppendRecord r;
        ASSERT_EQ(hesk::bin::parse_record(read_bytes(rec), r), "");
        if (c.change) {
            c.change(r);
            hesk_test::write_values(rec, hesk::bin::record_bytes(r));
        }
        clear_log();
        EXPECT_EQ(stop_status([&] {
                      auto image = start(d);
                      rbc::vond_setup_bias_function(image, bias);
                      queue(bias, n, kRunImage);
                      rbc::vond_append_bias_history(bias);
                  }),
                  -1);
        if (c.why.empty()) {
            EXPECT_NE(log().find(" Undid the unfinished append of image 1976-01-11 12:00:00"), std::string::npos)
                << log();
            EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, kRunImage}));
            EXPECT_FALSE(fs::exists(rec));
            continue;
        }
        const std::string warning = " WARNING  : " + rec + " is not the record of an unfinished append to " +
                                    n.history + " (owned by " + hesk::bin::user_text(::geteuid()) + ": " + c.why + "): nothing in it was undone\n";
        const std::size_t at = log().find(warning);
        EXPECT_NE(at, std::string::npos) << log();
        EXPECT_EQ(log().find(warning, at + 1), std::string::npos) << log();
        EXPECT_NE(log().find(" WARNING  : The files are appended without a record of this append: its name " + rec +
                             " is taken by a file that is not one"),
                  std::string::npos)
            << log();
        EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, kRunImage, kRunImage}));
        EXPECT_EQ(images_in(read_bytes(n.averaged)), (std::vector<int>{1, 2, kRunImage, kRunImage}));
        EXPECT_EQ(read_text(n.mean_diff),
                  mean_lines(1) + mean_lines(2) + mean_lines(kRunImage) + mean_lines(kRunImage));
        EXPECT_EQ(read_bytes(rec), hesk::bin::record_bytes(r));
    }
}

// A record found where the file system refuses locks may belong to a run still under way:
// the run stops with 1 and nothing cut, telling how to tell and what to remove. A file
// that takes the record's name and is no record stops the run with 1 as well, at the
// set-up or (when it appears after the set-up) at the appends, naming it.
TEST_F(BiasKilledAppend, RecordThatCannotBeTakenForALeftOneStopsTheRun)
{
    const Names n = names(dir_);
    two_images(n);
    const std::string rec = n.history + ".appending";
    ASSERT_EQ(run_killed(dir_, n, Step::Written, 1), 128 + SIGKILL);
    std::array<Bytes, 3> held;
    for (std::size_t f = 0; f < 3; ++f) held[f] = read_bytes(n.all()[f]);
    auto img = start();
    bias.history_lock = [](int, short, bool) {
        errno = ENOLCK;
        return -1;
    };
    clear_log();
    EXPECT_EQ(stop_status([&] { rbc::vond_setup_bias_function(img, bias); }), hesk::kExitCritical);
    EXPECT_NE(log().find(" CRITICAL : " + rec + " records an unfinished append of image 1976-01-11 12:00:00 by an "
                         "earlier run on " + hesk::bin::record_host() + ", which may still be under way: the file "
                         "system of " + n.history + " refuses file locks, so this run cannot tell whether that run is "
                         "still running; nothing was appended. Once no run uses " + n.history + ", either cut each "
                         "file to the size the record gives and remove the record"),
              std::string::npos)
        << log();
    for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(read_bytes(n.all()[f]), held[f]) << n.all()[f];

    for (const bool at_set_up : {true, false}) {
        SCOPED_TRACE(at_set_up ? "at the set-up" : "at the appends");
        fs::remove(rec);
        two_images(n);
        const std::string message = " CRITICAL : " + rec + " is not a record of an unfinished append (it does not "
                                    "begin with the line HESK-APPEND-RECORD 1): it has the name such a record of " +
                                    n.history + " takes, so nothing was appended; move it elsewhere or remove it\n";
        if (at_set_up) hesk_test::write_text(rec, "a note of mine\n");
        clear_log();
        EXPECT_EQ(stop_status([&] {
                      auto image = start();
                      rbc::vond_setup_bias_function(image, bias);
                      if (!at_set_up) hesk_test::write_text(rec, "a note of mine\n");
                      queue(bias, n, 7);
                      rbc::vond_append_bias_history(bias);
                  }),
                  hesk::kExitCritical);
        bias.pending.clear();
        EXPECT_NE(log().find(message), std::string::npos) << log();
        EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2}));
        EXPECT_EQ(images_in(read_bytes(n.averaged)), (std::vector<int>{1, 2}));
        EXPECT_EQ(read_text(rec), "a note of mine\n");
    }
}

// The history in a folder the run may not write, its files writable (a history its owner
// set up for other users' runs): the record cannot be made there, so the run appends
// without it and warns once, naming the folder. The run takes the ids of another user
// (no folder is closed to root).
TEST_F(BiasAppendTest, HistoryInAFolderTheRunMayNotWriteIsAppendedWithAWarning)
{
    constexpr uid_t kOtherUser = 65534;
    const fs::path d = dir_ / "closed";
    fs::create_directory(d);
    const Names n = names(d);
    two_images(n);
    for (const std::string& f : n.all()) fs::permissions(f, static_cast<fs::perms>(0666));
    fs::permissions(dir_, static_cast<fs::perms>(0755));
    fs::permissions(d, static_cast<fs::perms>(0555));
    const fs::path child_log = dir_ / "child.log";
    hesk_test::write_text(child_log, "");
    fs::permissions(child_log, static_cast<fs::perms>(0666));
    queue(bias, n, 7);
    const pid_t pid = in_child(
        [&] {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
                ::_exit(90);
            rbc::vond_append_bias_history(bias);
        },
        [&] { return log(); }, child_log);
    EXPECT_EQ(end_of(pid), 0) << read_text(child_log);
    bias.pending.clear();
    const std::string child = read_text(child_log);
    const std::string warning = " WARNING  : The record of this append cannot be made in " + d.string() +
                                ": Permission denied; the files are appended without it, so a kill while they are "
                                "appended would leave them unfinished and no later run would undo it\n";
    const std::size_t at = child.find(warning);
    EXPECT_NE(at, std::string::npos) << child;
    EXPECT_EQ(child.find(" WARNING  : ", at + 1), std::string::npos) << child;
    EXPECT_EQ(images_in(read_bytes(n.history)), (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(images_in(read_bytes(n.averaged)), (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(read_text(n.mean_diff), mean_lines(1) + mean_lines(2) + mean_lines(7));
    EXPECT_FALSE(fs::exists(n.history + ".appending"));
    fs::permissions(d, static_cast<fs::perms>(0755));
}

}  // namespace HESK_TEST_FILE
