// A run whose land mask is a netCDF-4 file opens the mask first in a child process. The
// run goes as a session (supervisor and work process) in a process group of its own, in a
// child of the test, with the child hook holding the mask's child until the test acts:
// a terminate sent to the whole process group then (what a scheduler's cancel does)
// stops the run once, with one "run stopped" line on each stream, the signal's status
// and the temporary file the run has recorded removed. The child is held either right
// after the fork, before it has given the stop signals their default action, or once it
// has, just before it opens the mask.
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
#include "common/HeskPartialFiles.hpp"
#include "hesk_test_support.hpp"
#include "imago/ImProcess.hpp"
#include "imago/iminit.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;

// The write end of the pipe on which the mask's child says it is there, and the read
// end of the one whose end (the test closing its write end) lets it go on.
int ready_write = -1;
int go_read = -1;

// The child hook: say so, then wait until the test lets it go on (a signal whose default
// action is to end the process ends it there).
void report_and_wait()
{
    (void)!::write(ready_write, "r", 1);
    char c = 0;
    while (::read(go_read, &c, 1) != 0) {
    }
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
    sample_job::make_scene(dir_ / "scene", 8);
    sample_job::write_job(dir_ / "scene/demo.job", 8, "", false);
    const std::string mask = (dir_ / "scene/data/NAVO-lsmask-world8-var.dist5.5.nc").string();
    const auto copied = sample_job::shell("nccopy -k nc4 '" + mask + "' '" + mask + "4'");
    ASSERT_EQ(copied.status, 0) << copied.out;
    fs::rename(mask + "4", mask);
    hesk_test::write_text(dir_ / "scene/stdin.txt", "demo.job\n");

    const struct {
        const char* name;
        HeskNetCDFProbe::HookPoint at;
    } cases[] = {
        {"after_fork", HeskNetCDFProbe::HookPoint::AfterFork},
        {"before_open", HeskNetCDFProbe::HookPoint::BeforeOpen},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path run = dir_ / k.name;
        fs::copy(dir_ / "scene", run, fs::copy_options::recursive);
        const fs::path temporary = run / "product.tmp";
        hesk_test::write_text(temporary, "half a product");
        int ready[2] = {-1, -1}, go[2] = {-1, -1};
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        std::cout.flush();
        std::fflush(nullptr);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::close(ready[0]);
            ::close(go[1]);
            ready_write = ready[1];
            go_read = go[0];
            HeskNetCDFProbe::set_child_hook(report_and_wait, k.at);
            // Recorded here, before the session starts, it is the work process's too.
            hesk::partial::record(temporary.string());
            ::setenv("HOME", (run / "home").c_str(), 1);
            ::setenv("IMLOCKDIR", (run / "lock").c_str(), 1);
            ::unsetenv("IMENV_POSUC");
            ::unsetenv("IMENV_NEGUC");
            ImProcess::reset_process_state();
            int status = 97;
            fs::create_directories(run / "home");
            if (::chdir(run.c_str()) == 0 && std::freopen("stdin.txt", "r", stdin) &&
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
        ::close(go[0]);
        char c = 0;
        const bool probing = ::read(ready[0], &c, 1) == 1;
        if (probing) {
            EXPECT_EQ(::kill(-job, SIGTERM), 0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(job, &st, 0), job);
        // The run has ended; the mask's child goes on and ends too (the read end of ready
        // closes with the last process that held its write end).
        ::close(go[1]);
        while (::read(ready[0], &c, 1) > 0) {
        }
        ::close(ready[0]);
        const std::string out = hesk_test::read_text(run / "stdout.txt");
        const std::string err = hesk_test::read_text(run / "stderr.txt");
        ASSERT_TRUE(probing) << "the run never opened its mask in a child\n" << out << "\n---\n" << err;
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), 128 + SIGTERM) << out << "\n---\n" << err;
        EXPECT_EQ(occurrences(out, "run stopped by signal SIGTERM\n"), 1u) << out;
        EXPECT_EQ(occurrences(err, "run stopped by signal SIGTERM\n"), 1u) << err;
        EXPECT_EQ(out.find("netCDF library"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(temporary));
    }
}

}  // namespace HESK_TEST_FILE
