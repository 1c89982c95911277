// Fixture of the runtime's tests: each case starts from a fresh process record, with
// the root prefix of fixed paths in a directory of its own ("<dir>/tmp" exists) and
// none of the runtime's environment variables set. Message destinations can be sent
// into a pipe and read back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"
#include "imago/ImUserCommon.hpp"

namespace imago_test {

inline constexpr const char* kRuntimeVariables[] = {"M0ENV_MEMMAP", "IMLOCKDIR",    "IMENV_POSUC",  "IMENV_NEGUC",
                                                    "IMENV_TEXT",   "IMPATH",       "IMTABLE_READ", "IMTABLE_WRITE"};

// A pipe whose read end is non-blocking; what was written is read back whole.
class Pipe {
public:
    Pipe()
    {
        if (::pipe(fds_) != 0) ADD_FAILURE() << "pipe failed";
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int write_end() const { return fds_[1]; }
    std::string drain()
    {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds_[0], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

class ImagoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_environment();
        ImProcess::reset_process_state();
        std::string pattern = (std::filesystem::temp_directory_path() / "imago_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(dir_ / "tmp");
        ImStartup::set_root_prefix(dir_.string());
    }
    void TearDown() override
    {
        ImProcess::reset_process_state();
        clear_environment();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static void clear_environment()
    {
        for (const char* name : kRuntimeVariables) ::unsetenv(name);
    }
    // Sends a destination (status -31/-35, error -32/-36, debug -33/-37) to a descriptor.
    static void route(std::int32_t kind_word, std::int32_t fd_word, std::int32_t kind, int fd)
    {
        ImUserCommon::Impuc(kind, kind_word);
        ImUserCommon::Impuc(fd, fd_word);
    }
    // A fresh process record in the middle of a case, keeping the root prefix.
    void fresh_record() const
    {
        ImProcess::reset_process_state();
        ImStartup::set_root_prefix(dir_.string());
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace imago_test
