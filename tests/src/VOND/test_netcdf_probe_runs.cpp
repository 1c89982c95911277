// A run whose land mask is a netCDF-4 file opens the mask first in a child process. The
// run goes as a session (supervisor and work process) in a process group of its own, in a
// child of the test, with the child hook holding the mask's child until the test acts:
// a terminate sent to the whole process group then (what a scheduler's cancel does)
// stops the run once, with one "run stopped" line on each stream and the signal's status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "VOND/VOND_Main_Top.hpp"
#include "hesk_test_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/iminit.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;

// The write end of the pipe on which the mask's child says it is there.
int ready_write = -1;

// The child hook: say so, then wait for a signal.
void report_and_wait_for_a_signal()
{
    (void)!::write(ready_write, "r", 1);
    for (;;) ::pause();
}

std::size_t occurrences(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + piece.size())) ++n;
    return n;
}

using ProbeRun = hesk_test::DirTest;

}  // namespace

TEST_F(ProbeRun, TerminateToTheProcessGroupDuringAProbeStopsTheRunOnce)
{
    sample_job::make_scene(dir_, 8);
    sample_job::write_job(dir_ / "demo.job", 8, "", false);
    const std::string mask = (dir_ / "data/NAVO-lsmask-world8-var.dist5.5.nc").string();
    const auto copied = sample_job::shell("nccopy -k nc4 '" + mask + "' '" + mask + "4'");
    ASSERT_EQ(copied.status, 0) << copied.out;
    fs::rename(mask + "4", mask);
    hesk_test::write_text(dir_ / "stdin.txt", "demo.job\n");

    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        ::close(ready[0]);
        ready_write = ready[1];
        HeskNetCDFProbe::set_child_hook(report_and_wait_for_a_signal);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        ::setenv("IMLOCKDIR", (dir_ / "lock").c_str(), 1);
        ::unsetenv("IMENV_POSUC");
        ::unsetenv("IMENV_NEGUC");
        ImProcess::reset_process_state();
        int status = 97;
        fs::create_directories(dir_ / "home");
        if (::chdir(dir_.c_str()) == 0 && std::freopen("stdin.txt", "r", stdin) &&
            std::freopen("stdout.txt", "w", stdout) && std::freopen("stderr.txt", "w", stderr)) {
            char name[] = "vond_hesk";
            char* argv[] = {name, nullptr};
            status = iminit::Immain(1, argv, [] { return VOND_Main_Top::run_main(); });
        }
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::setpgid(job, job);
    ::close(ready[1]);
    char c = 0;
    const bool probing = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (probing) {
        EXPECT_EQ(::kill(-job, SIGTERM), 0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(job, &st, 0), job);
    const std::string out = hesk_test::read_text(dir_ / "stdout.txt");
    const std::string err = hesk_test::read_text(dir_ / "stderr.txt");
    ASSERT_TRUE(probing) << "the run never opened its mask in a child\n" << out << "\n---\n" << err;
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), 128 + SIGTERM) << out << "\n---\n" << err;
    EXPECT_EQ(occurrences(out, "run stopped by signal SIGTERM\n"), 1u) << out;
    EXPECT_EQ(occurrences(err, "run stopped by signal SIGTERM\n"), 1u) << err;
    EXPECT_EQ(out.find("netCDF library"), std::string::npos) << out;
}

}  // namespace HESK_TEST_FILE
