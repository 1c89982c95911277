// Fixture of the AREA product and L2P tests: a fresh image-file runtime per case, the
// log captured, an input area AREAnnnn written with the AREA writer into the case's
// image directory, and an image and product record of the processed segment whose
// arrays hold values that give a spread of codes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "VOND/VOND_Product.hpp"
#include "area_writer/AreaWriter.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"
#include "imago/area_test_support.hpp"
#include "test_product_fixtures.hpp"

namespace area_product_test {

namespace fs = std::filesystem;

// A 32-bit word of a byte stream in host order.
inline std::int32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return hesk_test::at<std::int32_t>(bytes, at);
}

// What another process puts at an earlier name of a set (a file this run renamed) before
// a later file of the set fails its rename.
enum class Planted {
    Nothing,            // the name still gives this run's file
    OtherUsersFile,     // a regular file of another user (uid kOtherUser): as root only
    OwnUsersFile,       // another regular file of the run's user: another run of the image
    LinkToThisRunsFile  // a link to this run's file, moved to "moved" beside it
};

// The rename hook of the tests of a set that cannot be completed: as the file of the set
// named refused is about to take its name, earlier (a file of the set renamed before it)
// is given what plant says, and the temporary is exchanged with a link to "notes" (its
// file kept as "put_aside"), so that the check just after the rename finds a link at the
// name: a refused rename. Installed for the life of the object.
class RefusedInASet {
public:
    static constexpr uid_t kOtherUser = 4321;
    static constexpr const char* kPlantedText = "another run's file";

    RefusedInASet(std::string refused, std::string earlier, Planted plant)
    {
        refused_ = std::move(refused);
        earlier_ = std::move(earlier);
        plant_ = plant;
        hesk::bin::set_rename_hook(hook);
    }
    ~RefusedInASet() { hesk::bin::set_rename_hook(nullptr); }
    RefusedInASet(const RefusedInASet&) = delete;
    RefusedInASet& operator=(const RefusedInASet&) = delete;

private:
    static void hook(int folder, const char* temp, const char* final_name)
    {
        if (refused_ != final_name) return;
        const char* earlier = earlier_.c_str();
        if (plant_ == Planted::LinkToThisRunsFile) {
            if (::renameat(folder, earlier, folder, "moved") != 0 || ::symlinkat("moved", folder, earlier) != 0)
                std::abort();
        } else if (plant_ != Planted::Nothing) {
            const int fd = ::openat(folder, "planted", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            const auto n = static_cast<ssize_t>(std::strlen(kPlantedText));
            if (fd < 0 || ::write(fd, kPlantedText, static_cast<std::size_t>(n)) != n ||
                (plant_ == Planted::OtherUsersFile && ::fchown(fd, kOtherUser, static_cast<gid_t>(-1)) != 0) ||
                ::close(fd) != 0 || ::renameat(folder, "planted", folder, earlier) != 0)
                std::abort();
        }
        if (::renameat(folder, temp, folder, "put_aside") != 0 || ::symlinkat("notes", folder, temp) != 0)
            std::abort();
    }

    static inline std::string refused_, earlier_;
    static inline Planted plant_ = Planted::Nothing;
};

// What the take-back of a set's earlier file says it left at name, where plant put
// something there ("" where nothing was put: the run's own file goes).
inline std::string left_text(const std::string& name, Planted plant)
{
    const std::string own = hesk::bin::user_text(::geteuid());
    const std::string kind = plant == Planted::OtherUsersFile   ? "a regular file of uid 4321"
                             : plant == Planted::OwnUsersFile ? "a regular file of " + own
                             : plant == Planted::LinkToThisRunsFile ? "a symbolic link of " + own
                                                                    : std::string();
    return kind.empty() ? std::string()
                        : "; " + name + " is left as it is: another file than this run's stands there (" + kind + ")";
}

// Whether name holds what plant put there, left as it was.
inline void expect_planted(const fs::path& name, Planted plant)
{
    switch (plant) {
    case Planted::Nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
        break;
    case Planted::LinkToThisRunsFile:
        ASSERT_TRUE(fs::is_symlink(name)) << name;
        EXPECT_EQ(fs::read_symlink(name), "moved");
        break;
    default: {
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, plant == Planted::OtherUsersFile ? RefusedInASet::kOtherUser : ::geteuid());
        EXPECT_EQ(hesk_test::read_text(name), RefusedInASet::kPlantedText);
    }
    }
}

class AreaProductTest : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        hesk::units::reset_log_settings(hesk::units::log_settings);
        hesk::units::redirect_stdout(&log_);
        images_ = dir() / "images";
        fs::create_directories(images_);
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        hesk::units::reset_log_settings(hesk::units::log_settings);
        AreaTest::TearDown();
    }

    // The input area n: lines x elements of one 2-byte band, a navigation block of 12
    // words, a calibration block of 5 words and an auxiliary block (neither copied), and
    // directory words the products must keep.
    area_writer::AreaImage input_area(std::int32_t n, std::int32_t lines, std::int32_t elements,
                                      area_writer::ByteOrder order = area_writer::ByteOrder::Native)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, lines, elements, 2, 1);
        im.dir(3) = 52;
        im.dir(4) = 110172;
        im.dir(5) = 123045;
        im.dir(6) = 10;
        im.dir(7) = 20;
        im.dir(12) = 2;
        im.dir(13) = 3;
        im.dir(20) = 7;
        im.dir(21) = 1234;
        im.dir(24) = 99;
        im.dir(36) = 0;
        im.level_map = {4};
        im.nav = {area_writer::text_word("RECT"), 1, 2, 3, 4, -5, 600000, 7, 8, 9, 10, 11};
        im.cal = {area_writer::text_word("MSG "), 21, 22, 23, 24};
        im.aux = {{"ANYNAME", {1, 2, 3, 4}}};
        im.order = order;
        for (int l = 0; l < lines; ++l)
            for (int e = 0; e < elements; ++e) im.values.push_back(static_cast<std::uint32_t>(100 + l * elements + e));
        return im;
    }
    void save(std::int32_t n, const area_writer::AreaImage& im) const
    {
        ASSERT_TRUE(area_writer::write_file(area_path(n), area_writer::build_area(im)));
    }
    std::string area_path(std::int32_t n) const { return (images_ / ("AREA" + hesk::fmt::I(n, 4, 4))).string(); }

    // Image and product of ne x nl pixels for input area n, channels by map index.
    void make_records(std::int32_t n, int ne, int nl, const std::vector<int>& maps)
    {
        img = vond_test::make_image(ne, nl, maps);
        img.Format = "IMAGO";
        img.Dir = images_.string();
        img.File = "AREA" + hesk::fmt::I(n, 4, 4);
        prd = vond_test::make_product(img);
        prd.OutputFile = img.File;
        static const std::int16_t kFlags[] = {0, 0, 128, 1 | 8, 2 | 128, 4, 8, 1};
        for (int l = 1; l <= nl; ++l)
            for (int e = 1; e <= ne; ++e) {
                const int i = e + 3 * l;
                prd.Flags(e, l) = kFlags[i % 8];
                prd.ST(e, l) = 268.0f + 1.7f * static_cast<float>(e) + 4.1f * static_cast<float>(l);
                prd.MTLS_Quality(e, l) = i % 5 == 0 ? 1.0E30f : 0.37f * static_cast<float>(i) - 0.5f;
                prd.PClr(e, l) = i % 7 == 0 ? -1.0E30f : static_cast<float>(i % 9) / 8.0f;
                prd.PClrSpec(e, l) = static_cast<float>((i + 3) % 11) / 10.0f;
                prd.PClrText(e, l) = static_cast<float>((i + 5) % 4) / 3.0f;
                img.Lat(e, l) = -30.5f + static_cast<float>(e) + 2.0f * static_cast<float>(l);
                img.Lon(e, l) = 100.25f + 3.0f * static_cast<float>(e) + static_cast<float>(l);
                img.dBT_Atm(e, l) = 0.37f * static_cast<float>(i) - 1.0f;
                img.dBT_Glint(e, l) = 0.91f * static_cast<float>(i) - 0.2f;
                for (int k = 1; k <= img.NChan; ++k) {
                    prd.BTb(e, l, k) = 265.0f + 3.3f * static_cast<float>(i) + 0.5f * static_cast<float>(k);
                    prd.dBTdSST(e, l, k) = i % 6 == 0 ? -1.0E30f : 0.05f * static_cast<float>(i + k);
                    prd.dBTdTCWV(e, l, k) = -16.0f + 1.3f * static_cast<float>(i) - 0.2f * static_cast<float>(k);
                }
            }
    }

    std::vector<std::uint8_t> file_bytes(std::int32_t n) const { return hesk_test::read_bytes(area_path(n)); }

    std::string log() const { return log_.str(); }
    void clear_log() { log_.str(""); }
    // The run stops with status 1 and the log holds the critical line.
    void expect_critical(const std::function<void()>& call, const std::string& message)
    {
        clear_log();
        EXPECT_EQ(hesk_test::stop_status(call), 1) << message;
        EXPECT_NE(log().find("CRITICAL : " + message), std::string::npos) << message << "\n" << log();
    }
    // Runs the call in a child process whose files may not grow beyond limit bytes; the
    // call must stop the run with status 1. What the child logged.
    std::string stop_with_file_limit(std::uint64_t limit, const std::function<void()>& call)
    {
        const std::string child_log = (dir() / "child.log").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{static_cast<rlim_t>(limit), RLIM_INFINITY};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(100);
            const int status = hesk_test::stop_status(call);
            rl.rlim_cur = RLIM_INFINITY;  // the log is written without the limit
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(102);
            std::ofstream(child_log) << log();
            ::_exit(status == 1 ? 0 : 101);
        }
        int status = -1;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::ifstream in(child_log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(child_log);
        return text;
    }
    // AREA files in the image directory.
    std::vector<std::string> areas() const
    {
        std::vector<std::string> out;
        for (const auto& f : fs::directory_iterator(images_)) out.push_back(f.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::ostringstream log_;
    fs::path images_;
    HeskGlobals::ImageData img;
    VOND_Product::ProductData prd;
};

}  // namespace area_product_test
