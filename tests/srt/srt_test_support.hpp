// Helpers of the radiative-transfer library's tests: capture of what goes to the
// standard-output channel, the captured text as lines, and a temporary directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/HeskUnits.hpp"
#include "hesk_test_common.hpp"

namespace srt_test {

// Everything written to channel 6 while the capture lives.
class StdoutCapture {
public:
    StdoutCapture() { hesk::units::redirect_stdout(&out_); }
    ~StdoutCapture() { hesk::units::redirect_stdout(nullptr); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const { return out_.str(); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::istringstream is(out_.str());
        for (std::string l; std::getline(is, l);) v.push_back(l);
        return v;
    }
    void clear() { out_.str(""); }

private:
    std::ostringstream out_;
};

// An empty directory of its own, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (hesk_test::short_temp_root() / "srt_test_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::string& contents) const
    {
        std::ofstream(file(name), std::ios::binary) << contents;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::string> file_lines(const std::string& path)
{
    std::vector<std::string> v;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace srt_test
