#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/HeskBinaryIO.hpp"
#include "hesk_test_append.hpp"
#include "hesk_test_common.hpp"
#include "hesk_test_process.hpp"

namespace HESK_TEST_FILE {

using hesk_test::FileSizeLimit;

namespace bin = hesk::bin;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

class BinaryFiles : public hesk_test::DirTest {
protected:
    void put(const std::string& name, const Bytes& b) const { hesk_test::write_values(dir_ / name, b); }
    Bytes get(const std::string& name) const { return hesk_test::read_bytes(dir_ / name); }
};

Bytes framed(const Bytes& payload, std::int32_t lead, std::int32_t tail)
{
    Bytes b(4);
    bin::store_be<std::int32_t>(b.data(), lead);
    b.insert(b.end(), payload.begin(), payload.end());
    b.resize(b.size() + 4);
    bin::store_be<std::int32_t>(b.data() + b.size() - 4, tail);
    return b;
}

}  // namespace

TEST(ByteOrder, SwapsLoadsAndStores)
{
    EXPECT_TRUE(bin::host_is_little_endian());  // the x86-64 build host
    EXPECT_EQ(bin::byteswap<std::int32_t>(123456789), 0x15CD5B07);
    EXPECT_EQ(bin::byteswap<std::uint16_t>(0x1234), 0x3412);
    EXPECT_EQ(bin::byteswap<std::int64_t>(0x0102030405060708LL), 0x0807060504030201LL);
    EXPECT_EQ(bin::byteswap(bin::byteswap(-1.0e30)), -1.0e30);

    std::uint8_t b[8];
    bin::store_be<std::int32_t>(b, 123456789);
    EXPECT_EQ((Bytes(b, b + 4)), (Bytes{0x07, 0x5B, 0xCD, 0x15}));
    const std::uint8_t one_f[4] = {0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(bin::load_be<float>(one_f), 1.0f);
    const std::uint8_t minus_two_d[8] = {0xC0, 0x00, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bin::load_be<double>(minus_two_d), -2.0);
    const std::uint8_t le16[2] = {0x34, 0x12};
    EXPECT_EQ(bin::load_le<std::int16_t>(le16), 0x1234);
    bin::store_le<std::int16_t>(b, -2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
}

TEST(ByteOrder, FieldsAtOffsetsAndRecordPayloads)
{
    bin::BeRecordBuilder rb;
    rb.put<std::int32_t>(-2).put<float>(1.0f).put<std::int16_t>(258).put_text("ab", 4).put<double>(-2.0);
    const Bytes expect = {0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00, 0x01, 0x02, 'a', 'b', ' ', ' ',
                          0xC0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(rb.bytes(), expect);

    bin::BeFields f(rb.bytes());
    EXPECT_EQ(f.at<std::int32_t>(0), -2);
    EXPECT_EQ(f.at<float>(4), 1.0f);
    EXPECT_EQ(f.at<std::int16_t>(8), 258);
    EXPECT_EQ(f.text(10, 4), "ab  ");
    EXPECT_EQ(f.at<double>(14), -2.0);
    EXPECT_THROW(f.at<double>(15), std::out_of_range);
    EXPECT_THROW(f.at<std::int32_t>(100), std::out_of_range);
    EXPECT_THROW(f.text(20, 3), std::out_of_range);

    bin::BeCursor c(rb.bytes());
    std::int32_t i = 0;
    float x[1] = {0};
    std::int16_t h = 0;
    std::string s;
    EXPECT_TRUE(c.get(i));
    EXPECT_TRUE(c.get_array(std::span<float>(x)));
    EXPECT_TRUE(c.get(h));
    EXPECT_TRUE(c.get_text(s, 4));
    EXPECT_EQ(i, -2);
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_EQ(h, 258);
    EXPECT_EQ(s, "ab  ");
    double d2[2];
    EXPECT_FALSE(c.get_array(std::span<double>(d2)));  // only one double is left
    EXPECT_EQ(c.remaining(), 8u);
    double d = 0;
    EXPECT_TRUE(c.get(d));
    EXPECT_EQ(d, -2.0);
    EXPECT_FALSE(c.get(i));
}

TEST_F(BinaryFiles, SequentialRecordsRoundTrip)
{
    bin::SeqRecordWriter w;
    ASSERT_TRUE(w.open(path("coef.bin")));
    bin::BeRecordBuilder rb;
    rb.put<std::int32_t>(123456789);
    EXPECT_TRUE(w.write_record(rb.bytes()));
    rb.clear();
    rb.put<std::int32_t>(7).put<std::int32_t>(1);
    EXPECT_TRUE(w.write_record(rb.bytes()));
    EXPECT_TRUE(w.write_record({}));
    EXPECT_FALSE(fs::exists(path("coef.bin")));  // nothing under the final name before commit
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(entries(), 1u);

    const Bytes file = get("coef.bin");
    ASSERT_EQ(file.size(), 12u + 16u + 8u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{0, 0, 0, 4, 0x07, 0x5B, 0xCD, 0x15, 0, 0, 0, 4}));

    bin::SeqRecordReader r;
    ASSERT_TRUE(r.open(path("coef.bin")));
    Bytes rec;
    EXPECT_EQ(r.skip_record(), bin::Status::Ok);
    EXPECT_EQ(r.next_record(), 2);
    EXPECT_EQ(r.read_record(rec), bin::Status::Ok);
    EXPECT_EQ(rec, (Bytes{0, 0, 0, 7, 0, 0, 0, 1}));
    EXPECT_EQ(r.read_record(rec), bin::Status::Ok);
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(r.read_record(rec), bin::Status::EndOfFile);
}

TEST_F(BinaryFiles, DamagedSequentialRecords)
{
    const Bytes good = framed({1, 2, 3, 4}, 4, 4);
    struct Case { const char* name; Bytes tail; bin::Status st; const char* text; };
    const Case cases[] = {
        {"marker_cut", {0, 0}, bin::Status::Error, ": length marker cut short"},
        {"too_long", framed({1, 2}, 40, 40), bin::Status::Error, ": length 40 but only 6 bytes remain"},
        {"negative", framed({}, -8, -8), bin::Status::Error, ": negative length -8"},
        {"end_differs", framed({1, 2}, 2, 3), bin::Status::Error, ": end length marker 3 differs from the length 2"},
        {"end_missing", {0, 0, 0, 2, 9, 9, 0}, bin::Status::Error, ": end length marker missing"},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        b.insert(b.end(), c.tail.begin(), c.tail.end());
        put(c.name, b);
        bin::SeqRecordReader r;
        ASSERT_TRUE(r.open(path(c.name)));
        Bytes rec;
        EXPECT_EQ(r.read_record(rec), bin::Status::Ok) << c.name;
        EXPECT_EQ(r.read_record(rec), c.st) << c.name;
        EXPECT_EQ(r.last_error(), path(c.name) + ", record 2" + c.text) << c.name;
    }
    // With the end check off, a differing end marker is passed over.
    bin::SeqRecordReader r;
    ASSERT_TRUE(r.open(path("end_differs")));
    r.set_check_end_marker(false);
    Bytes rec;
    EXPECT_EQ(r.read_record(rec), bin::Status::Ok);
    EXPECT_EQ(r.read_record(rec), bin::Status::Ok);
    EXPECT_EQ(rec, (Bytes{1, 2}));
    EXPECT_FALSE(r.open(path("absent")));
    EXPECT_NE(r.last_error().find("absent"), std::string::npos);
}

TEST_F(BinaryFiles, UncommittedWritersLeaveNothing)
{
    put("old.dat", {1, 2, 3});
    {
        bin::SeqRecordWriter w;
        ASSERT_TRUE(w.open(path("coef.bin")));
        EXPECT_TRUE(w.write_record(Bytes{1}));
        bin::HostStreamWriter h;
        ASSERT_TRUE(h.open(path("old.dat")));
        EXPECT_TRUE(h.write(std::int32_t{5}));
    }
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(get("old.dat"), (Bytes{1, 2, 3}));
    bin::HostStreamWriter h;
    EXPECT_FALSE(h.open(path("no/such/dir/x.dat")));
    EXPECT_NE(h.last_error().find("no/such/dir/x.dat"), std::string::npos);
}

// Files finished one by one keep their temporary names (recorded for the stop signals)
// until each is renamed; one never renamed is removed, and the older file of its name stays.
TEST_F(BinaryFiles, FinishedFilesWaitUnderTheirTemporaryNamesForTheirRename)
{
    put("a.dat", {9});
    put("b.dat", {8});
    bin::FinishedFile a, b;
    {
        bin::HostStreamWriter wa, wb;
        ASSERT_TRUE(wa.open(path("a.dat")));
        ASSERT_TRUE(wb.open(path("b.dat")));
        EXPECT_TRUE(wa.write(std::int32_t{1}));
        EXPECT_TRUE(wb.write(std::int16_t{2}));
        ASSERT_TRUE(wa.finish(a));
        ASSERT_TRUE(wb.finish(b));
    }
    const std::vector<std::string> names = hesk::partial::recorded();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{a.temp_path(), b.temp_path()}));
    EXPECT_EQ(get("a.dat"), (Bytes{9}));  // nothing renamed yet
    EXPECT_EQ(get(fs::path(a.temp_path()).filename().string()).size(), 4u);
    std::string error;
    ASSERT_TRUE(a.rename(error)) << error;
    EXPECT_EQ(get("a.dat").size(), 4u);
    EXPECT_FALSE(a.pending());
    const std::string b_temp = b.temp_path();
    b = bin::FinishedFile();  // given up
    EXPECT_FALSE(fs::exists(b_temp));
    EXPECT_EQ(get("b.dat"), (Bytes{8}));
    EXPECT_TRUE(hesk::partial::recorded().empty());
    EXPECT_EQ(entries(), 2u);

    // A rename that fails removes the temporary and names both files.
    bin::HostStreamWriter w;
    ASSERT_TRUE(w.open(path("c.dat")));
    bin::FinishedFile c;
    ASSERT_TRUE(w.finish(c));
    fs::create_directories(dir_ / "c.dat" / "inside");  // a non-empty directory cannot be replaced
    const std::string c_temp = c.temp_path();
    EXPECT_FALSE(c.rename(error));
    EXPECT_NE(error.find(c_temp), std::string::npos) << error;
    EXPECT_NE(error.find("c.dat: "), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(c_temp));
}

namespace {

// The rename hook of ATemporaryReplacedIsNeverRenamed: at the rename, the file written is
// put aside (as "written") and what the test planted (as "planted") takes the temporary's
// name, as another process exchanging the name with its own at that instant would.
void plant_at_rename(int folder, const char* temp, const char*)
{
    if (::renameat(folder, temp, folder, "written") != 0 || ::renameat(folder, "planted", folder, temp) != 0)
        std::abort();
}

}  // namespace

// A temporary that another process replaces after it is written (a link to a file of the
// user, or a file of its own, renamed over the temporary's name) never takes the final
// name: the commit or the rename fails naming the temporary, the final file and the file
// the link leads to keep their bytes, and what was put there is left as it is. Replaced
// between the check and the rename, what was put there takes the final name, and the
// commit or rename fails saying so, leaving it there and the file written aside; only a
// regular file of the process's user (another run of the same user writing the name, the
// commit unable to tell it) passes.
TEST_F(BinaryFiles, ATemporaryReplacedIsNeverRenamed)
{
    struct Case {
        const char* name;
        bool finished;  // finish() and FinishedFile::rename, else commit()
        bool link;      // a link to victim, else a file
        bool at_rename;  // replaced between the check and the rename, else before the check
        uid_t owner;     // of the file planted (0: the test's user)
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {"committed, a link", false, true, false, 0, false, " is no longer the file written"},
        {"finished, a file", true, false, false, 0, false, " is no longer the file written"},
        {"committed, a link at the rename", false, true, true, 0, false,
         " was taken by something else as it was renamed: a symbolic link stands there, not the file "
         "written"},
        {"finished, a link at the rename", true, true, true, 0, false,
         " was taken by something else as it was renamed: a symbolic link stands there"},
        {"finished, a file of another user at the rename", true, false, true, 4321, false,
         " was taken by something else as it was renamed: a regular file of "},
        {"committed, a file of the user at the rename", false, false, true, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) continue;  // files of other users are made as root only
        put("prod.dat", {1, 2, 3});
        put("victim", {4, 5});
        bin::HostStreamWriter w;
        ASSERT_TRUE(w.open(path("prod.dat")));
        EXPECT_TRUE(w.write(std::int32_t{6}));
        bin::FinishedFile done;
        if (c.finished) {
            ASSERT_TRUE(w.finish(done));
        }
        const std::vector<std::string> names = hesk::partial::recorded();
        ASSERT_EQ(names.size(), 1u);
        const std::string temp = names[0];
        const fs::path planted = dir_ / "planted";
        if (c.link) {
            fs::create_symlink(dir_ / "victim", planted);
        } else {
            put("planted", {7});
        }
        if (c.owner != 0) {
            ASSERT_EQ(::lchown(planted.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }
        if (c.at_rename) {
            bin::set_rename_hook(plant_at_rename);
        } else {
            fs::rename(planted, temp);
        }
        std::string error;
        const bool ok = c.finished ? done.rename(error) : w.commit();
        bin::set_rename_hook(nullptr);
        if (!c.finished) error = w.last_error();
        EXPECT_EQ(ok, c.ok) << error;
        EXPECT_EQ(get("victim"), (Bytes{4, 5}));
        EXPECT_TRUE(hesk::partial::recorded().empty());
        if (!c.at_rename) {
            EXPECT_NE(error.find(temp + c.error), std::string::npos) << error;
            EXPECT_EQ(get("prod.dat"), (Bytes{1, 2, 3}));
            EXPECT_EQ(fs::is_symlink(temp), c.link);
            fs::remove(temp);
            continue;
        }
        // What was planted stands at the final name, the file written aside, whole.
        if (!c.ok) {
            const std::string final_path = path("prod.dat");
            EXPECT_NE(error.find("Cannot rename " + temp + " to " + final_path + ": " + final_path + c.error),
                      std::string::npos)
                << error;
            if (c.owner != 0) {
                EXPECT_NE(error.find("uid " + std::to_string(c.owner)), std::string::npos) << error;
            }
        }
        EXPECT_EQ(fs::is_symlink(dir_ / "prod.dat"), c.link);
        if (!c.link) {
            EXPECT_EQ(get("prod.dat"), (Bytes{7}));
        }
        EXPECT_EQ(get("written").size(), 4u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
        fs::remove(dir_ / "prod.dat");
        fs::remove(dir_ / "written");
    }
}

TEST_F(BinaryFiles, DirectAccessRecords)
{
    // Two dimensions of 10 and 20 bins: records of 200 reals, 800 bytes; record 3
    // starts at byte 1600.
    std::vector<float> v(600);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(k);
    {
        bin::HostStreamWriter w;
        ASSERT_TRUE(w.open(path("pdf.dat")));
        EXPECT_TRUE(w.write_array(std::span<const float>(v)));
        ASSERT_TRUE(w.commit());
    }
    bin::DirectAccessReader r(path("pdf.dat"), 800);
    ASSERT_TRUE(r.is_open());
    std::vector<float> rec(200);
    auto bytes = std::as_writable_bytes(std::span<float>(rec));
    std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(r.read_record(3, out));
    EXPECT_EQ(rec[0], 400.0f);
    EXPECT_EQ(rec[199], 599.0f);
    ASSERT_TRUE(r.read_record(1, out));
    EXPECT_EQ(rec[5], 5.0f);
    EXPECT_FALSE(r.read_record(4, out));
    EXPECT_EQ(r.last_error(), path("pdf.dat") + ", record 4: the file holds 2400 bytes, too few for record 4 of 800 bytes");
    EXPECT_FALSE(r.read_record(0, out));
    std::vector<std::uint8_t> big(801);
    EXPECT_FALSE(r.read_record(1, big));
    bin::DirectAccessReader missing(path("none.dat"), 800);
    EXPECT_FALSE(missing.is_open());
    EXPECT_FALSE(missing.read_record(1, out));
}

// The readers of a file a job names read only a regular file: a FIFO nobody writes, a
// device (read for ever) or a folder at the name is refused at once, the message naming
// the file and what it is. Each reader runs in a child with a deadline, so that a wait
// fails the test.
TEST_F(BinaryFiles, ReadersRefuseWhatIsNoRegularFileWithoutWaiting)
{
    std::vector<hesk_test::NotAFile> entries;
    ASSERT_TRUE(hesk_test::plant_not_files(path(""), entries));
    // Each reader opens the name: true when it refused it with the error given.
    const struct {
        const char* what;
        std::function<bool(const std::string&, const std::string&)> refuses;
    } readers[] = {
        {"DirectAccessReader",
         [](const std::string& at, const std::string& error) {
             const bin::DirectAccessReader r(at, 4);
             return !r.is_open() && r.last_error() == error;
         }},
        {"SeqRecordReader",
         [](const std::string& at, const std::string& error) {
             bin::SeqRecordReader r;
             return !r.open(at) && r.last_error() == error;
         }},
        {"HostStreamReader",
         [](const std::string& at, const std::string& error) {
             bin::HostStreamReader r;
             return !r.open(at) && !r.missing() && r.last_error() == error;
         }},
    };
    for (const auto& reader : readers) {
        for (const auto& entry : entries) {
            SCOPED_TRACE(std::string(reader.what) + ", " + entry.kind);
            const std::string at = path(entry.name);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) ::_exit(reader.refuses(at, "Cannot open " + at + ": it is " + entry.kind) ? 0 : 1);
            EXPECT_EQ(hesk_test::end_within(pid, 5000), 0);
        }
    }
}

TEST_F(BinaryFiles, HostStreamReplaceAndRead)
{
    put("prod.dat", Bytes(100, 0xAA));  // an older, longer product
    bin::HostStreamWriter w;
    ASSERT_TRUE(w.open(path("prod.dat")));
    const std::int16_t a[3] = {1, -2, 3};
    EXPECT_TRUE(w.write(std::int32_t{64}));
    EXPECT_TRUE(w.write(2.5));
    EXPECT_TRUE(w.write_array(std::span<const std::int16_t>(a)));
    EXPECT_EQ(w.bytes_written(), 18u);
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(entries(), 1u);

    bin::HostStreamReader r;
    ASSERT_TRUE(r.open(path("prod.dat")));
    EXPECT_EQ(r.size(), 18u);  // replaced whole, no tail of the old file
    std::int32_t i = 0;
    double d = 0;
    std::int16_t b[3] = {};
    EXPECT_TRUE(r.read(i));
    EXPECT_TRUE(r.read(d));
    EXPECT_FALSE(r.read(d));  // six bytes left
    EXPECT_EQ(r.position(), 12u);
    EXPECT_EQ(r.last_error(), "Cannot read 8 bytes at offset 12 of " + path("prod.dat") + ": only 6 bytes remain");
    EXPECT_TRUE(r.read_array(std::span<std::int16_t>(b)));
    EXPECT_EQ(i, 64);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(b[1], -2);
    EXPECT_TRUE(r.at_end());
    EXPECT_TRUE(r.seek(4));
    EXPECT_TRUE(r.read(d));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(r.seek(19));
}

TEST_F(BinaryFiles, FailedWriteLeavesTheFileAsItWas)
{
    const Bytes old(100, 7);
    put("prod.dat", old);
    FileSizeLimit limit(150);
    {
        bin::HostStreamWriter w;
        ASSERT_TRUE(w.open(path("prod.dat")));
        const Bytes body(200, 9);
        w.write_array(std::span<const std::uint8_t>(body));
        EXPECT_FALSE(w.commit());
        EXPECT_FALSE(w.last_error().empty());
    }
    EXPECT_EQ(get("prod.dat"), old);
    EXPECT_EQ(entries(), 1u);  // no temporary left behind
}

}  // namespace HESK_TEST_FILE
