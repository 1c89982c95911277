// What every fuzz target shares: a private directory for the files it writes, the
// split of one input into the files of a reader that reads two, and the call of a
// reader with its log captured and its refusal (hesk::RunStop) taken as a normal end.
//
// A target defines LLVMFuzzerTestOneInput only. Built with -fsanitize=fuzzer it runs
// under libFuzzer (make fuzz); built into its library's replay program (replay_main.cpp)
// it replays the files of its seed corpus and of its regression folder (CTest).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace hesk_fuzz {

// A directory of the process's own under the temporary directory (mkdtemp), made at
// the first use and removed at exit.
class PrivateDir {
public:
    PrivateDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hesk_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory " + pattern);
        path_ = pattern;
    }
    ~PrivateDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path with a trailing "/", as the readers join directory and file names.
    std::string slash() const { return path_.string() + "/"; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

    // Remove whatever an earlier input left (files a reader wrote included).
    void clear() const
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
    }

private:
    std::filesystem::path path_;
};

// The directory of this process, emptied for the next input.
inline const PrivateDir& fresh_dir()
{
    static const PrivateDir dir;
    dir.clear();
    return dir;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// An input that feeds two files: the bytes before the first NUL and those after it
// (none when the input holds no NUL).
struct TwoParts {
    std::string_view first;
    std::optional<std::string_view> second;
};

inline TwoParts split_at_nul(std::string_view input)
{
    const auto k = input.find('\0');
    if (k == std::string_view::npos) return {input, std::nullopt};
    return {input.substr(0, k), input.substr(k + 1)};
}

inline void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Call the reader as the run does, its log going to a buffer dropped afterwards. A stop
// of the run is a refusal, a normal outcome; any other exception escapes and is a
// finding (libFuzzer reports it as a crash, the replay as a failure).
template <typename F>
void run_reader(F&& reader)
{
    struct Capture {
        std::ostringstream log;
        Capture()
        {
            hesk::units::reset_log_settings(hesk::units::log_settings);
            hesk::units::redirect_stdout(&log);
        }
        ~Capture()
        {
            hesk::units::redirect_stdout(nullptr);
            // HESK_FUZZ_LOG=1 shows what the reader logged (to see why an input is refused).
            if (std::getenv("HESK_FUZZ_LOG") != nullptr) std::fputs(log.str().c_str(), stderr);
            hesk::units::reset_log_settings(hesk::units::log_settings);
        }
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
    } capture;
    try {
        reader();
    } catch (const hesk::RunStop& stop) {
        if (std::getenv("HESK_FUZZ_LOG") != nullptr)
            std::fprintf(stderr, "stopped with status %d %s\n", stop.status(), stop.stop_text().c_str());
    }
}

}  // namespace hesk_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
