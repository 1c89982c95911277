// Helpers of the coefficient-file tests: a file as its list of record payloads and
// back, big-endian payload pieces, the count of open file descriptors (a reader must
// leave none behind), and the checks the transmittance-block files (ODAS, ODPS) share.
// Kind is the record's name as the messages spell it; the read and write callables are
// the file forms of the module under test.
#pragma once

#include <dirent.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/HeskBinaryIO.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/Message_Handler.hpp"
#include "srt_test_support.hpp"

namespace coeff_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                  static_cast<std::streamsize>(b.size()));
}

// The payloads of a well-framed file, record 1 first.
inline std::vector<Bytes> split_records(const std::string& path)
{
    const Bytes b = file_bytes(path);
    std::vector<Bytes> recs;
    std::size_t p = 0;
    while (p + 4 <= b.size()) {
        const auto n = static_cast<std::size_t>(hesk::bin::load_be<std::int32_t>(b.data() + p));
        recs.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                          b.begin() + static_cast<std::ptrdiff_t>(p + 4 + n));
        p += n + 8;
    }
    return recs;
}

inline void join_records(const std::string& path, const std::vector<Bytes>& recs)
{
    Bytes b;
    for (const auto& r : recs) {
        std::uint8_t m[4];
        hesk::bin::store_be<std::int32_t>(m, static_cast<std::int32_t>(r.size()));
        b.insert(b.end(), m, m + 4);
        b.insert(b.end(), r.begin(), r.end());
        b.insert(b.end(), m, m + 4);
    }
    write_bytes(path, b);
}

inline Bytes be_int32s(std::initializer_list<std::int32_t> v)
{
    Bytes b;
    for (const auto x : v) {
        std::uint8_t m[4];
        hesk::bin::store_be<std::int32_t>(m, x);
        b.insert(b.end(), m, m + 4);
    }
    return b;
}

inline void put_int32(Bytes& b, std::size_t offset, std::int32_t v) { hesk::bin::store_be<std::int32_t>(b.data() + offset, v); }

inline int open_fd_count()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The path forms of a module's reader and writer (an overload is picked by the type).
template <typename Record>
using Reader = std::int32_t (*)(std::string_view, Record&, const Binary_File_Utility::IO_Options&);
template <typename Record>
using Writer = std::int32_t (*)(std::string_view, const Record&, const Binary_File_Utility::IO_Options&);

// The ids an inquiry returns from the sensor-information record.
template <typename Inquiry>
void expect_inquired_ids(const Inquiry& Q, const std::string& Sensor_Id, std::int32_t WMO_Satellite_ID,
                         std::int32_t WMO_Sensor_ID)
{
    EXPECT_EQ(Q.Sensor_Id, Sensor_Id);
    EXPECT_EQ(Q.WMO_Satellite_ID, WMO_Satellite_ID);
    EXPECT_EQ(Q.WMO_Sensor_ID, WMO_Sensor_ID);
}

// The records of Written, written quietly to File.
template <typename Record>
std::vector<Bytes> written_records(const std::string& File, const Record& Written, Writer<Record> write)
{
    srt_test::StdoutCapture cap;
    Binary_File_Utility::IO_Options quiet;
    quiet.Quiet = 1;
    EXPECT_EQ(write(File, Written, quiet), Message_Handler::SUCCESS) << cap.text();
    return split_records(File);
}

// Written, written quietly to File, reads back without a refusal.
template <typename Record>
void expect_read_accepts(const std::string& File, const Record& Written, Writer<Record> write, Reader<Record> read)
{
    srt_test::StdoutCapture cap;
    Binary_File_Utility::IO_Options quiet;
    quiet.Quiet = 1;
    ASSERT_EQ(write(File, Written, quiet), Message_Handler::SUCCESS);
    Record r;
    EXPECT_EQ(read(File, r, quiet), Message_Handler::SUCCESS) << cap.text();
}

// Releases Valid - 1 and Valid + 1 written into record 2 of Base: the read fails with the
// release check's text, then the block reader's, and leaves the record destroyed.
template <typename Record, typename Read, typename Destroyed>
void expect_releases_refused(const std::vector<Bytes>& Base, const std::string& File, const std::string& Kind,
                             std::int32_t Valid, Read read, Destroyed destroyed)
{
    for (const auto& [release, need] : {std::pair{Valid - 1, "data"}, std::pair{Valid + 1, "software"}}) {
        auto recs = Base;
        put_int32(recs[1], 0, release);
        join_records(File, recs);
        srt_test::StdoutCapture cap;
        Record r;
        EXPECT_EQ(read(File, r, Binary_File_Utility::IO_Options{}), Message_Handler::FAILURE);
        EXPECT_TRUE(destroyed(r));
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], " CheckRelease_" + Kind + "(FAILURE) : An " + Kind + " " + need + " update is needed. " +
                                Kind + " release is  " + std::to_string(release) + ". Valid release is  " +
                                std::to_string(Valid) + ".");
        EXPECT_EQ(lines[1], " Read_" + Kind + "_Data(FAILURE) : " + Kind + " Release check failed for " + File);
    }
}

// Record written to File as it is reads back as a failure whose first line holds Says
// (after Invalid_Text and the file name), closes the file and leaves the record destroyed.
template <typename Record, typename Write, typename Read, typename Destroyed>
void expect_read_refuses(const std::string& File, const Record& Spoiled, const std::string& Kind,
                         const std::string& Invalid_Text, const std::string& Says, Write write, Read read,
                         Destroyed destroyed)
{
    srt_test::StdoutCapture cap;
    Binary_File_Utility::IO_Options quiet;
    quiet.Quiet = 1;
    ASSERT_EQ(write(File, Spoiled, quiet), Message_Handler::SUCCESS) << Says;
    Record r;
    const int fds = open_fd_count();
    EXPECT_EQ(read(File, r, Binary_File_Utility::IO_Options{}), Message_Handler::FAILURE) << Says;
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_TRUE(destroyed(r)) << Says;
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u) << cap.text();
    EXPECT_TRUE(contains(lines[0], " Read_" + Kind + "_Data(FAILURE) : " + Invalid_Text + File + ": " + Says))
        << lines[0];
    EXPECT_EQ(lines[1], " Read_" + Kind + "_Binary(FAILURE) : Error reading data from " + File);
}

// A read of File into Loaded (a record with data) as process 3 fails naming Expected
// in the block reader's line, which ends with the process id; nothing stays open and
// the record is destroyed. Label names the case.
template <typename Record, typename Read, typename Destroyed>
void expect_process_read_fails(const std::string& File, Record Loaded, const std::string& Kind,
                               const std::string& Expected, const Binary_File_Utility::IO_Options& Options, Read read,
                               Destroyed destroyed, std::size_t Label)
{
    srt_test::StdoutCapture cap;
    const int fds = open_fd_count();
    EXPECT_EQ(read(File, Loaded, Options), Message_Handler::FAILURE);
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_TRUE(destroyed(Loaded)) << Label;
    const auto lines = cap.lines();
    ASSERT_GE(lines.size(), 2u);
    const std::string& l = lines[lines.size() - 2];
    EXPECT_TRUE(contains(l, " Read_" + Kind + "_Data(FAILURE) : " + Expected)) << l;
    EXPECT_TRUE(l.ends_with(";  MPI Process ID: 3")) << l;
}

// The information line of a successful read: printed by default and for the output
// process, not when quiet nor for another process.
template <typename Record, typename Read, typename Info>
void expect_information_lines(const std::string& File, const std::string& Kind, Read read, Info info)
{
    struct Case {
        Binary_File_Utility::IO_Options opt;
        bool line;
    };
    const Case cases[] = {{{}, true},
                          {{.Quiet = 1}, false},
                          {{.Process_ID = 3, .Output_Process_ID = 0}, false},
                          {{.Process_ID = 0, .Output_Process_ID = 0}, true}};
    for (const Case& c : cases) {
        srt_test::StdoutCapture cap;
        Record r;
        ASSERT_EQ(read(File, r, c.opt), Message_Handler::SUCCESS);
        std::string text;
        info(r, text);
        EXPECT_EQ(cap.text(), c.line ? " Read_" + Kind + "_Binary(INFORMATION) : FILE: " + File + "; " + text + "\n"
                                     : std::string());
    }
}

// A record of a release not supported and an empty record are refused by the writer,
// and no file appears in Dir.
template <typename Record, typename Write>
void expect_refused_writes_leave_no_file(const std::string& Dir, const std::string& File, const Record& Bad_Release,
                                         const std::string& Kind, Write write)
{
    srt_test::StdoutCapture cap;
    EXPECT_EQ(write(File, Bad_Release, Binary_File_Utility::IO_Options{}), Message_Handler::FAILURE);
    EXPECT_EQ(write(File, Record{}, Binary_File_Utility::IO_Options{}), Message_Handler::FAILURE);
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
    EXPECT_TRUE(
        contains(cap.text(), " Write_" + Kind + "_Data(FAILURE) : " + Kind + " structure Release check failed."));
    EXPECT_TRUE(contains(cap.text(), "Some or all INPUT " + Kind + " pointer members are NOT associated."));
    EXPECT_EQ(cap.lines().back(), " Write_" + Kind + "_Binary(FAILURE) : Error writing data to " + File);
}

}  // namespace coeff_test
