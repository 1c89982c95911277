// Small runtime utilities: hours to hhmmss, text insertion with its limits, the
// group test, the wait, and the frame sizes recorded at start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImRuntimeUtil.hpp"
#include "imago/ImSession.hpp"
#include "imago_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImRuntimeUtil;

class RuntimeUtilTest : public imago_test::ImagoTest {};
class SavsizTest : public imago_test::SessionTest {};

TEST_F(RuntimeUtilTest, HoursToPackedTime)
{
    struct Case {
        float hours;
        std::int32_t packed;
    };
    // Hours become hhmmss with the sign kept: 12.5125 h is 12 h 30.75 min, i.e. 12:30:45 → 123045;
    // hours at or above 24 do not wrap.
    for (const Case c : {Case{1.5f, 13000}, {-0.25f, -1500}, {25.0f, 250000}, {24.0f - 0.4f / 3600.0f, 240000},
                         {0.0f, 0}, {12.5125f, 123045}, {-36.0f, -360000}})
        EXPECT_EQ(m0itime(c.hours), c.packed) << c.hours;
}

TEST_F(RuntimeUtilTest, InsertReplacesTheFirstOccurrenceWithinItsLimits)
{
    std::string out = "untouched";
    EXPECT_EQ(M0insertstring("ABCABC", "B", "xyz", out), 0);
    EXPECT_EQ(out, "AxyzCABC");
    out = "untouched";
    // A search text that is absent, or a null insert, gives -2; an empty search or a null source
    // gives -1.
    EXPECT_EQ(M0insertstring("ABCABC", "Q", "xyz", out), -2);
    EXPECT_EQ(M0insertstring("ABCABC", "B", nullptr, out), -2);
    EXPECT_EQ(M0insertstring("ABCABC", "", "xyz", out), -1);
    EXPECT_EQ(M0insertstring(nullptr, "B", "xyz", out), -1);
    const std::string src2049(2049, 'a');
    // A source longer than 2048 characters gives -3.
    EXPECT_EQ(M0insertstring(src2049.c_str(), "a", "b", out), -3);
    // A result beyond 2048 characters, or beyond the caller's room, is refused whole.
    const std::string src2000(2000, 'a');
    const std::string insert100(100, 'b');
    // 2000 - 1 + 100 = 2099 characters would pass the 2048 limit, and "AxyzC" needs 5 against a
    // room of 4, so both give -3.
    EXPECT_EQ(M0insertstring(src2000.c_str(), "a", insert100.c_str(), out), -3);
    EXPECT_EQ(M0insertstring("ABC", "B", "xyz", out, 4), -3);
    // No refused call has written to the output.
    EXPECT_EQ(out, "untouched");
    const std::string src2048(2048, 'a');
    // A source of exactly 2048 is accepted: replacing "aa" with "b" leaves 2047.
    EXPECT_EQ(M0insertstring(src2048.c_str(), "aa", "b", out), 0);
    EXPECT_EQ(out.size(), 2047u);
}

TEST_F(RuntimeUtilTest, InsertOnFields)
{
    std::string field = "ABCABC    ";
    std::string work(20, ' ');
    // Trailing blanks of the search text are dropped, and the result is written back blank-padded
    // to the 10-character field.
    EXPECT_EQ(m0insertstring_(field, "B  ", "xyz", work, 10), 0);
    EXPECT_EQ(field, "AxyzCABC  ");
    // "Axy0123456789CABC" needs 17 characters, more than 10, so -11 is returned and the field
    // keeps its text.
    EXPECT_EQ(m0insertstring_(field, "z", "0123456789", work, 10), -11);
    EXPECT_EQ(field, "AxyzCABC  ");
    std::string small(5, ' ');
    // A work field of 5 characters gives -10.
    EXPECT_EQ(m0insertstring_(field, "C", "long text", small, 40), -10);
}

TEST_F(RuntimeUtilTest, GroupsAndSleep)
{
    // getgroups with 0 returns only the count, and each of the process's groups must then test as
    // a member.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) ::getgroups(n, groups.data());
    for (const gid_t g : groups) EXPECT_EQ(ImFileNames::ingroupset(g), 1) << g;
    EXPECT_EQ(ImFileNames::ingroupset(987654321), 0);
    const auto start = std::chrono::steady_clock::now();
    // A zero or negative wait returns at once.
    imsleep_(0);
    imsleep_(-5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    imsleep_(60);
    // A wait of 60 takes at least 60 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(SavsizTest, RecordsFrameSizesAsBytes)
{
    std::int32_t status = 0;
    ImSession::initrm("TERMCHAR.001", status);
    ASSERT_EQ(status, 0);
    savsiz();
    std::ifstream in(dir() / "ALLOC.WWW", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // 1005 four-byte words are written: 1004 with every byte 0x80, then a last word with different
    // bytes.
    ASSERT_EQ(bytes.size(), 4u * 1005);
    EXPECT_EQ(bytes.find_first_not_of('\x80'), 4u * 1004);
    EXPECT_EQ(bytes.substr(4 * 1004), std::string("\xe0\x01\x80\x02", 4));  // 224, 1, 128, 2
    // A session without a folder records no frame sizes, anywhere.
    ImFileCache::lwmop();
    // The file is removed first so that its absence below shows nothing was written.
    std::filesystem::remove(dir() / "ALLOC.WWW");
    ImProcess::StartupState& startup = ImProcess::process_state().startup;
    ::close(startup.session_folder_fd);
    startup.session_folder_fd = -1;
    savsiz();
    EXPECT_FALSE(std::filesystem::exists(dir() / "ALLOC.WWW"));
}

}  // namespace

}  // namespace HESK_TEST_FILE
