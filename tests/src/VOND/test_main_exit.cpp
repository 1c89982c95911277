// Failures that came through no check (an index past a short header, no memory left, a
// write to a closed channel, anything thrown) leave the run through the program's one
// exit: a critical line in the log, no product file, status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "VOND/VOND_Main_Top.hpp"
#include "common/HeskUnits.hpp"
#include "hesk_test_support.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

struct ChildRun {
    std::string out;
    int status = -1;
};

// The sample job run by run_main(hooks) in a child process, in dir, with the job name on
// standard input and standard output in a file, so that what the run leaves in the
// process stays out of this test program. A hook that finds no product file being
// written makes the child end with 98.
ChildRun run_sample_job(const fs::path& dir, const std::function<void()>& fail)
{
    // A small sample scene, so the run reaches the pixel stage whatever the checkout holds.
    constexpr int kScene = 8;
    sample_job::make_scene(dir, kScene);
    sample_job::write_job(dir / "demo.job", kScene, "", false);
    fs::create_directories(dir / "out");
    hesk_test::write_text(dir / "stdin.txt", "demo.job\n");

    VOND_Main_Top::RunHooks hooks;
    hooks.pixel_stage = [&] {
        if (fs::is_empty(dir / "out")) ::_exit(98);
        fail();
    };
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 97;
        if (::chdir(dir.c_str()) == 0 && std::freopen("stdin.txt", "r", stdin) &&
            std::freopen("stdout.txt", "w", stdout) && std::freopen("/dev/null", "w", stderr))
            status = VOND_Main_Top::run_main(hooks);
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return {hesk_test::read_text(dir / "stdout.txt"), WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

struct FailureCase {
    const char* name;
    std::function<void()> fail;
    const char* critical;  // what the critical line says after "CRITICAL : "
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UnexpectedFailure : public hesk_test::DirTest, public ::testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(UnexpectedFailure, EndsWithACriticalLineNoProductAndStatusOne)
{
    const ChildRun r = run_sample_job(dir_, GetParam().fail);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string expected = std::string("\n CRITICAL : Run ended by an unexpected error: ") + GetParam().critical +
                                 "\n  ROUTINE - run_main\n   MODULE - VOND/VOND_Main_Top\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Total Elapsed Time"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    MainExit, UnexpectedFailure,
    ::testing::Values(
        FailureCase{"FieldPastAShortHeader", [] { throw std::out_of_range("field at 512 lies beyond the header"); },
                    "std::out_of_range: field at 512 lies beyond the header"},
        FailureCase{"NoMemory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        FailureCase{"WriteToAClosedChannel", [] { hesk::units::write_line(77, "lost"); },
                    "std::runtime_error: write to output channel 77, on which no file is open"},
        FailureCase{"AnythingElse", [] { throw 7; }, "an exception of unknown type"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

}  // namespace HESK_TEST_FILE
