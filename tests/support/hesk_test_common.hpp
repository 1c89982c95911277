// What every test program shares, whatever library it tests: a directory of the running
// test's own, small file writers and readers, the capture of standard output (channel 6)
// and the status a stopping call ends with. Includes only gtest, the standard library and
// common/, so that the tests of common/, srt/ and imago/ can use it; the processor's
// tests add the error handler's part from tests/src/hesk_test_support.hpp.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace hesk_test {

namespace fs = std::filesystem;

// Where tests make their files: /tmp when it is a directory this process may write,
// else the system temporary directory. Not TMPDIR itself: cluster jobs often have long
// ones, and the programs hold file names in fixed-width fields (80 characters for the
// descriptor paths), so a test's paths must stay short whatever TMPDIR names.
inline fs::path short_temp_root()
{
    static const fs::path root = [] {
        const fs::path tmp = "/tmp";
        std::error_code ec;
        if (fs::is_directory(tmp, ec) && ::access(tmp.c_str(), W_OK | X_OK) == 0) return tmp;
        return fs::temp_directory_path();
    }();
    return root;
}

// A new empty directory of the running test's own, "<short_temp_root>/hesk_XXXXXX" made
// by mkdtemp (unique, so tests of one process or of several never share one; mode 0700).
inline fs::path make_test_dir()
{
    std::string pattern = (short_temp_root() / "hesk_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a test directory " << pattern << ": " << std::strerror(errno);
        throw std::runtime_error("no test directory");
    }
    return pattern;
}

// Files written and read back exactly as given.
inline void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

template <typename T>
void write_values(const fs::path& file, const std::vector<T>& values)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The whole file in one read (tests compare files of tens of megabytes; a byte at a time
// through a stream iterator takes seconds in the unoptimised sanitizer build). Empty when
// the file cannot be read.
inline std::vector<std::uint8_t> read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size <= 0) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline std::string read_text(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::size_t count_entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The lines of a text, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// A value read from a byte buffer at an offset, in host order; a field beyond the end
// fails the test and reads as zero.
template <typename T>
T at(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T v{};
    EXPECT_LE(offset + sizeof(T), bytes.size()) << "field at " << offset << " lies beyond the data";
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// How a call ended: the status and text of its stop, or `returned` and no text when it
// returned.
struct Outcome {
    int status = -999;
    std::string text;
};

template <typename F>
Outcome outcome_of(F&& f, int returned = -999)
{
    try {
        std::forward<F>(f)();
    } catch (const hesk::RunStop& s) {
        return {s.status(), s.stop_text()};
    }
    return {returned, {}};
}

template <typename F>
int stop_status(F&& f, int returned = -999)
{
    return outcome_of(std::forward<F>(f), returned).status;
}

// Standard output (channel 6) goes to `out` for the life of the object.
struct StdoutCapture {
    std::ostringstream out;
    StdoutCapture() { hesk::units::redirect_stdout(&out); }
    ~StdoutCapture() { hesk::units::redirect_stdout(nullptr); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
};

// A test (of the given kind) with an empty directory of its own, removed afterwards.
template <typename Base>
class WithTestDir : public Base {
protected:
    void SetUp() override
    {
        dir_ = make_test_dir();
        Base::SetUp();
    }
    void TearDown() override
    {
        Base::TearDown();
        fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The directory as a directory text, ending with a separator.
    std::string dir_slash() const { return dir_.string() + "/"; }
    void write_text(const std::string& name, const std::string& text) const { hesk_test::write_text(dir_ / name, text); }
    std::size_t entries() const { return count_entries(dir_); }

    fs::path dir_;
};

using DirTest = WithTestDir<::testing::Test>;

}  // namespace hesk_test
