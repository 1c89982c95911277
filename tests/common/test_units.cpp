// Output channels: a write reaches the file open on its channel, and a write to a channel
// with no file (never opened, closed, or standard input) is an error naming the channel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/HeskAppendOpen.hpp"
#include "common/HeskUnits.hpp"
#include "hesk_test_common.hpp"

namespace HESK_TEST_FILE {

using Units = hesk_test::DirTest;

TEST_F(Units, WritesReachTheOpenFileAndNothingAfterItIsClosed)
{
    ASSERT_TRUE(hesk::units::open(141, path("a.txt")));
    hesk::units::write_line(141, "first");
    hesk::units::stream(141) << "second\n";
    hesk::units::close(141);
    EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "first\nsecond\n");
    EXPECT_THROW(hesk::units::write_line(141, "lost"), std::runtime_error);
    EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "first\nsecond\n");
}

TEST_F(Units, AWriteToAChannelWithoutAFileNamesTheChannel)
{
    for (const auto& [unit, text] : {std::pair{142, "write to output channel 142, on which no file is open"},
                                     std::pair{hesk::units::kStdin, "write to output channel 5, which is standard input"}}) {
        try {
            hesk::units::stream(unit) << "lost";
            ADD_FAILURE() << "no error for channel " << unit;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    hesk_test::StdoutCapture capture;
    EXPECT_NO_THROW(hesk::units::write_line(hesk::units::kStdout, "standard output is always open"));
    EXPECT_EQ(capture.out.str(), "standard output is always open\n");
}

// A first open makes the file anew: a regular file at the name is replaced, not emptied
// (another name of it keeps its bytes); a link at the name, to a file of the process's
// own user, or a folder there makes the open fail and is left as it is.
TEST_F(Units, AFirstOpenMakesTheFileAnewAndFollowsNoLink)
{
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        const char* at_name;  // "file" (also named other.txt), "link" (to other.txt), "folder"
        bool opens;
    } cases[] = {{"regular file", "file", true}, {"link to a file", "link", false}, {"folder", "folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "a.txt");
        fs::remove(dir_ / "other.txt");
        std::ofstream(dir_ / "other.txt") << "keep\n";
        const std::string kind = c.at_name;
        if (kind == "file") fs::create_hard_link(dir_ / "other.txt", dir_ / "a.txt");
        if (kind == "link") fs::create_symlink("other.txt", dir_ / "a.txt");
        if (kind == "folder") fs::create_directory(dir_ / "a.txt");
        ASSERT_EQ(hesk::units::open(141, path("a.txt")), c.opens);
        if (c.opens) {
            hesk::units::write_line(141, "new");
            hesk::units::close(141);
            EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "new\n");
        }
        EXPECT_EQ(hesk_test::read_text(dir_ / "other.txt"), "keep\n");
        EXPECT_EQ(fs::is_symlink(dir_ / "a.txt"), kind == "link");
        EXPECT_EQ(fs::is_directory(dir_ / "a.txt"), kind == "folder");
    }
}

// A reopening for appending adds to the file the first open made, and only while the
// name gives that file: not a file put at the name since, not a link there to the first
// file, not a name no open of the process made (nothing is made then either).
TEST_F(Units, AReopenAddsOnlyToTheFileTheFirstOpenMade)
{
    namespace fs = std::filesystem;
    ASSERT_TRUE(hesk::units::open(141, path("a.txt")));
    hesk::units::write_line(141, "one");
    hesk::units::close(141);
    ASSERT_TRUE(hesk::units::open(141, path("a.txt"), true));
    hesk::units::write_line(141, "two");
    hesk::units::close(141);
    EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "one\ntwo\n");

    // Another file at the name, then a link there to the first file.
    fs::rename(dir_ / "a.txt", dir_ / "first.txt");
    std::ofstream(dir_ / "a.txt") << "other\n";
    EXPECT_FALSE(hesk::units::open(141, path("a.txt"), true));
    EXPECT_EQ(hesk_test::read_text(dir_ / "a.txt"), "other\n");
    fs::remove(dir_ / "a.txt");
    fs::create_symlink("first.txt", dir_ / "a.txt");
    EXPECT_FALSE(hesk::units::open(141, path("a.txt"), true));
    EXPECT_EQ(hesk_test::read_text(dir_ / "first.txt"), "one\ntwo\n");

    // A name never opened: neither appended to nor made.
    std::ofstream(dir_ / "b.txt") << "b\n";
    EXPECT_FALSE(hesk::units::open(142, path("b.txt"), true));
    EXPECT_EQ(hesk_test::read_text(dir_ / "b.txt"), "b\n");
    EXPECT_FALSE(hesk::units::open(143, path("c.txt"), true));
    EXPECT_FALSE(fs::exists(dir_ / "c.txt"));
    EXPECT_FALSE(hesk::units::is_open(141) || hesk::units::is_open(142) || hesk::units::is_open(143));
}

// What a name gives decides how a channel opens on it: this process's standard output
// (its descriptor 1: /dev/stdout, /proc/self/fd/1, a link of the user's own to one of
// them) is written through channel 6, here the test's capture of it, and a reopening
// finds it again; a character device is written as it is; a link that does not give
// standard output, a folder, and another user's link in a sticky folder that every user
// may write (as root: lchown), even one to /dev/stdout, are refused, saying why.
TEST_F(Units, ANameIsTakenAsWhatItGives)
{
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    fs::create_symlink("/dev/stdout", dir_ / "out");
    fs::create_symlink("/dev/null", dir_ / "null");
    fs::create_directory(dir_ / "folder");
    fs::create_directory(dir_ / "shared");
    fs::permissions(dir_ / "shared", fs::perms(01777));
    fs::create_symlink("/dev/stdout", dir_ / "shared" / "mine");
    fs::create_symlink("/dev/stdout", dir_ / "shared" / "theirs");
    constexpr uid_t kOtherUser = 4321;
    if (root) {
        ASSERT_EQ(::lchown(path("shared/theirs").c_str(), kOtherUser, kOtherUser), 0);
    }
    // A descriptor of the process that is not standard output.
    write_text("other.txt", "");
    const int other = ::open(path("other.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::string other_fd = "/proc/self/fd/" + std::to_string(other);
    // Where this program's standard output is /dev/null itself, the rows of /dev/null give it.
    struct stat out {}, null {};
    const bool out_is_null = ::fstat(STDOUT_FILENO, &out) == 0 && ::stat("/dev/null", &null) == 0 &&
                             out.st_dev == null.st_dev && out.st_ino == null.st_ino;
    enum Gives { Stdout, Device, Refused };
    const struct {
        std::string name;
        Gives gives;
        std::string why;  // the start of why, for a refusal
        bool as_root = false;
    } cases[] = {
        {"/dev/stdout", Stdout, ""},
        {"/proc/self/fd/1", Stdout, ""},
        {path("out"), Stdout, ""},
        {path("shared/mine"), Stdout, ""},
        {"/dev/null", Device, ""},
        {path("null"), Refused, "it is a link (to /dev/null) that does not give this process's standard output"},
        {other_fd, Refused, "it is a link (" + other_fd + ") that does not give this process's standard output"},
        {path("folder"), Refused, "it is a folder"},
        {path("shared/theirs"), Refused,
         "the link " + path("shared/theirs") + " is not followed: it is in " + path("shared") +
             ", a sticky folder that every user may write, and neither this user nor the folder's owner owns it (its owner is " +
             hesk::bin::user_text(kOtherUser) + ")",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.as_root && !root) || (out_is_null && (c.name == "/dev/null" || c.name == path("null")))) continue;
        for (const bool append : {false, true}) {
            hesk_test::StdoutCapture capture;
            std::string why;
            ASSERT_EQ(hesk::units::open(141, c.name, append, why), c.gives != Refused) << why;
            if (c.gives == Refused) {
                EXPECT_EQ(why.substr(0, c.why.size()), c.why);
                EXPECT_FALSE(hesk::units::is_open(141));
                continue;
            }
            EXPECT_EQ(hesk::units::path(141), c.name);
            hesk::units::write_line(141, "a line");
            hesk::units::close(141);
            EXPECT_EQ(capture.out.str(), c.gives == Stdout ? "a line\n" : "");
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "null") && fs::is_directory(dir_ / "folder"));
    ::close(other);
}

}  // namespace HESK_TEST_FILE
