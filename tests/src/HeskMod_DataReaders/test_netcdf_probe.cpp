// Opening a netCDF file first in a child process: a file the library opens and walks is
// let through, a file it reports an error for gives the library's own status, and a file
// on which the library crashes or never returns is refused, naming the file and how the
// child ended. The child is bounded by the processor time it uses, not by the clock; a
// stop or crash signal ends it as it would a process without the run's handlers, it
// leaves no core file, and only a verdict that holds for the file is remembered.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "common/HeskPartialFiles.hpp"
#include "hesk_test_support.hpp"
#include "imago/iminit.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using HeskNetCDFProbe::Verdict;
using Bytes = std::vector<std::uint8_t>;

std::string fuzz_file(const std::string& name) { return std::string(HESK_SOURCE_DIR) + "/tests/fuzz/" + name; }

// The processor time used so far by the children this process has waited for.
double children_seconds()
{
    rusage use{};
    ::getrusage(RUSAGE_CHILDREN, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// The child hook for the life of the guard.
struct Hooked {
    explicit Hooked(HeskNetCDFProbe::ChildHook hook) { HeskNetCDFProbe::set_child_hook(hook); }
    ~Hooked() { HeskNetCDFProbe::set_child_hook(nullptr); }
    Hooked(const Hooked&) = delete;
    Hooked& operator=(const Hooked&) = delete;
};

// Hooks: what the child does before it opens the file.
[[noreturn]] void exit_with_7() { ::_exit(7); }

template <int Sig>
void raise_signal()
{
    ::raise(Sig);
    ::_exit(8);
}

// Six seconds without processor time: past a limit of five seconds of the clock.
void sleep_six_seconds()
{
    timespec left{6, 0};
    while (::nanosleep(&left, &left) != 0) {
    }
}

// Tell the test that the child is here, then wait until it says go on.
int ready_write = -1;
int go_read = -1;
void report_and_wait()
{
    (void)!::write(ready_write, "r", 1);
    char c = 0;
    (void)!::read(go_read, &c, 1);
}

// Work done in a process of its own, in a process group of its own; its text comes back
// through a pipe when the work is done.
struct Apart {
    pid_t pid = -1;
    int text = -1;
};

Apart start_apart(const std::function<std::string()>& work)
{
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::close(fds[0]);
        const std::string text = work();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    return {pid, fds[0]};
}

// The work's text; "(ended with status n)" after it when its process did not end with 0.
std::string finish_apart(const Apart& a)
{
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(a.text, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(a.text);
    int st = 0;
    if (::waitpid(a.pid, &st, 0) != a.pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        text += "(ended with status " + std::to_string(st) + ")";
    return text;
}

// The file From copied to To, last modified an hour ago: old enough to be remembered.
void copy_aged(const std::string& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::last_write_time(to, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A netCDF-4 file with a dimension, a variable with attributes and fill value, and a
// global attribute.
void write_nc4(const std::string& path)
{
    int id = -1, x = -1, v = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "x", 3, &x), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "v", NC_FLOAT, 1, &x, &v), NC_NOERR);
    const float fill = -1.0f;
    ASSERT_EQ(nc_put_att_float(id, v, "_FillValue", NC_FLOAT, 1, &fill), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, v, "units", 1, "K"), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, "title", 2, "t1"), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    const float values[3] = {1, 2, 3};
    ASSERT_EQ(nc_put_var_float(id, v, values), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

// The status of opening Path in this process (0 when it opens).
int status_here(const std::string& path)
{
    int id = -1;
    const int st = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (st == NC_NOERR) nc_close(id);
    return st;
}

using NetcdfProbe = hesk_test::DirLogTest;

}  // namespace

// Files the library opens are let through; a file it refuses gives the status it gives
// in this process, from a path and from memory alike, and no fault.
TEST_F(NetcdfProbe, FilesTheLibraryOpensOrRefusesGiveItsStatus)
{
    write_nc4(path("written.nc4"));
    write_text("text.nc", "no netCDF file at all\n");
    write_text("empty.nc", "");
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {path("written.nc4"), true},
        {fuzz_file("corpus/gasp_netcdf/small_nc4.nc"), true},
        {fuzz_file("corpus/pdf_netcdf/two_dims_nc4.nc"), true},
        {fuzz_file("corpus/aerosol_clim/small_nc4.nc"), true},
        {fuzz_file("corpus/gasp_netcdf/small.nc"), true},  // classic: no child
        {path("text.nc"), false},
        {path("empty.nc"), false},
        {path("missing.nc"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int here = status_here(c.path);
        EXPECT_EQ(here == NC_NOERR, c.opens);
        const Verdict v = HeskNetCDFProbe::file_verdict(c.path);
        EXPECT_EQ(v.Status, here);
        EXPECT_EQ(v.Fault, "");
        if (!fs::exists(c.path)) continue;
        const Bytes bytes = hesk_test::read_bytes(c.path);
        const Verdict m = HeskNetCDFProbe::memory_verdict(bytes, c.path);
        EXPECT_EQ(m.Fault, "");
        EXPECT_EQ(m.Status == NC_NOERR, c.opens) << m.Status;
    }
    EXPECT_EQ(log(), "");
}

// A classic header whose counts the file cannot hold is refused with the header check's
// fault, from a path and from memory, before any library call.
TEST_F(NetcdfProbe, ClassicHeaderFaultIsTheVerdict)
{
    Bytes cut = hesk_test::read_bytes(fuzz_file("corpus/gasp_netcdf/small.nc"));
    cut.resize(40);
    const std::string file = path("cut.nc");
    hesk_test::write_values(file, cut);
    const std::string fault = HeskNetCDFHeader::file_header_fault(file);
    ASSERT_NE(fault, "");
    EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, fault);
    EXPECT_EQ(HeskNetCDFProbe::memory_verdict(cut, file).Fault, HeskNetCDFHeader::header_fault(cut, file));
    EXPECT_EQ(log(), "");
}

// The project seed with one byte changed on which the library frees memory it never
// allocated inside the open: the child ends by the fault (the sanitizer builds end it with
// status 1, a build without them by a signal or the library's error, as the heap
// happens to lie), and the run goes on. Rewritten at once with the undamaged seed (same
// size, same second), the file is probed again.
TEST_F(NetcdfProbe, CrashInTheOpenIsRefusedAndARewrittenFileProbedAgain)
{
    const std::string damaged = fuzz_file("regressions/gasp_netcdf/hdf5_invalid_free_in_open.nc");
    const std::string file = path("fc.nc");
    fs::copy_file(damaged, file);
    const double before = children_seconds();
    const Verdict v = HeskNetCDFProbe::file_verdict(file);
    const Verdict m = HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(damaged), file);
    EXPECT_LT(children_seconds() - before, 4.0);  // ended by the fault, not at the limit
    for (const Verdict& r : {v, m}) {
        EXPECT_TRUE(r.Status != NC_NOERR || !r.Fault.empty());
        if (!r.Fault.empty()) {
            EXPECT_EQ(r.Fault.rfind("the netCDF library ", 0), 0u) << r.Fault;
            EXPECT_NE(r.Fault.find(file), std::string::npos) << r.Fault;
            EXPECT_NE(r.Fault.find(" (the process opening it first ended "), std::string::npos) << r.Fault;
        }
    }
    fs::copy_file(fuzz_file("corpus/gasp_netcdf/small_nc4.nc"), file, fs::copy_options::overwrite_existing);
    const Verdict again = HeskNetCDFProbe::file_verdict(file);
    EXPECT_EQ(again.Status, NC_NOERR);
    EXPECT_EQ(again.Fault, "");
}

// The project seed with one byte changed on which the library loops for ever asking a
// variable's dimensions: the density-table reader refuses it once the child has used its
// five seconds of processor time, naming the file. That verdict is not remembered (a
// loaded machine is no fault of the file): the next load opens the file in a child again.
// The file rewritten undamaged loads.
TEST_F(NetcdfProbe, EndlessLoopIsRefusedAtTheProcessorTimeLimit)
{
    const std::string file = path("table.nc");
    copy_aged(fuzz_file("regressions/pdf_netcdf/hdf5_endless_loop_in_dimension_scales.nc"), file);
    const std::string fault = "the netCDF library did not finish opening " + file +
                              " within 5 s of processor time (the process opening it first was ended at that limit)";
    HeskGlobals::NcPdfTable t;
    const double before = children_seconds();
    EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), -1);
    // The kernel ends the child at 5 s (6 s at the latest); the time wait4 reports may fall
    // a little short of the limit the kernel checks. The clock is not bounded: on a loaded
    // machine 5 s of processor time take far longer.
    const double used = children_seconds() - before;
    EXPECT_GE(used, 4.5);
    EXPECT_LT(used, 6.5);
    EXPECT_FALSE(t.Data.allocated());
    EXPECT_EQ(log().rfind(" ERROR    : Unable to read PDF:" + file + "\n", 0), 0u) << log();
    EXPECT_NE(log().find(" ERROR    : " + fault + "\n"), std::string::npos) << log();

    clear_log();
    {
        const Hooked hooked(exit_with_7);
        EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), -1);
    }
    EXPECT_NE(log().find(" ERROR    : the netCDF library failed opening " + file +
                         " (the process opening it first ended with exit status 7)\n"),
              std::string::npos)
        << log();

    copy_aged(fuzz_file("corpus/pdf_netcdf/two_dims_nc4.nc"), file);
    EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), 0) << log();
    HeskPDFLookup::free_pdf(t);
}

// A sound file loads when its child waits past five seconds of the clock without using
// processor time: sleeping (as on a slow file system), or stopped with its whole job for
// six seconds and continued. Each runs as a job of its own, side by side.
TEST_F(NetcdfProbe, SoundFileLoadsWhenItsChildWaitsOrIsStoppedWithoutProcessorTime)
{
    const std::string file = path("sound.nc4");
    write_nc4(file);
    int ready[2] = {-1, -1}, go[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ready_write = ready[1];
    go_read = go[0];
    const auto verdict_with = [file](HeskNetCDFProbe::ChildHook hook) {
        return [file, hook] {
            const Hooked hooked(hook);
            const Verdict v = HeskNetCDFProbe::file_verdict(file);
            return std::to_string(v.Status) + " " + v.Fault;
        };
    };
    const Apart sleeping = start_apart(verdict_with(sleep_six_seconds));
    const Apart stopped = start_apart(verdict_with(report_and_wait));
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    const bool waiting = ::read(ready[0], &c, 1) == 1;  // the second job's child is in its hook
    if (waiting) {
        EXPECT_EQ(::kill(-stopped.pid, SIGSTOP), 0);
        ::sleep(6);
        EXPECT_EQ(::kill(-stopped.pid, SIGCONT), 0);
    }
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    ::close(ready[0]);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(finish_apart(sleeping), "0 ");
    EXPECT_EQ(finish_apart(stopped), "0 ");
}

// A child ended by a signal sent from outside (a terminate, a kill when memory runs out,
// SIGXCPU with little processor time used) is refused naming the signal, and the file is
// opened in a child again next time (the hook then ends the child with status 7). A crash
// is the file's and is remembered. The run's stop handler stays out of the child, so the
// temporary file the run has recorded is still there after each end, and a signal the run
// ignores (hang-up, started immune to hang-ups) the child ignores too.
TEST_F(NetcdfProbe, ChildEndedFromOutsideIsRefusedByItsSignalAndNotRemembered)
{
    struct sigaction ignore {}, hangup {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangup), 0);
    const std::string temporary = path("product.tmp");
    write_text("product.tmp", "half a product");
    {
        const hesk::partial::StopSignals stop_signals;
        const hesk::partial::Recorded recorded(temporary);
        const std::string outside = " (the process opening it first was sent the signal from outside)";
        const struct {
            const char* name;
            HeskNetCDFProbe::ChildHook hook;
            std::string fault;  // "@" stands for the file's name
            bool remembered;
        } cases[] = {
            {"term", raise_signal<SIGTERM>, "the netCDF library was stopped by signal SIGTERM opening @" + outside, false},
            {"kill", raise_signal<SIGKILL>, "the netCDF library was stopped by signal SIGKILL opening @" + outside, false},
            {"xcpu", raise_signal<SIGXCPU>, "the netCDF library was stopped by signal SIGXCPU opening @" + outside, false},
            {"abort", raise_signal<SIGABRT>,
             "the netCDF library crashed opening @ (the process opening it first ended by signal 6 (Aborted))", true},
            {"hup", raise_signal<SIGHUP>,
             "the netCDF library failed opening @ (the process opening it first ended with exit status 8)", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string file = path(std::string(c.name) + ".nc4");
            write_nc4(file);
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
            const auto named = [&](std::string text) { return text.replace(text.find('@'), 1, file); };
            {
                const Hooked hooked(c.hook);
                EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, named(c.fault));
            }
            {
                const Hooked hooked(exit_with_7);
                EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault,
                          named(c.remembered ? c.fault
                                             : "the netCDF library failed opening @ (the process opening it first "
                                               "ended with exit status 7)"));
            }
            EXPECT_TRUE(fs::exists(temporary));
        }
    }
    ::sigaction(SIGHUP, &hangup, nullptr);
}

// A crash in the child is reported with its signal, also where the run handles the
// signal itself (the runtime's handler of SIGSEGV writes a line and exits with status 1),
// and leaves no core file in the job's directory where cores are allowed.
TEST_F(NetcdfProbe, CrashInTheChildIsReportedByItsSignalWithoutACoreFile)
{
    const std::string file = path("crash.nc4");
    write_nc4(file);
    const struct {
        int sig;
        HeskNetCDFProbe::ChildHook hook;
        bool runtime_handler;
        const char* ended;
    } cases[] = {
        {SIGSEGV, raise_signal<SIGSEGV>, true, "signal 11 (Segmentation fault)"},
        {SIGABRT, raise_signal<SIGABRT>, false, "signal 6 (Aborted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended);
        const fs::path job = dir_ / std::to_string(c.sig);
        fs::create_directories(job);
        const Apart run = start_apart([&] {
            rlimit core{};
            ::getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;  // ulimit -c unlimited, where the hard limit allows
            ::setrlimit(RLIMIT_CORE, &core);
            if (c.runtime_handler) {
                struct sigaction act {};
                act.sa_handler = iminit::signalproc;
                ::sigemptyset(&act.sa_mask);
                ::sigaction(c.sig, &act, nullptr);
            }
            if (::chdir(job.c_str()) != 0 || std::freopen("stderr.txt", "w", stderr) == nullptr)
                return std::string("no job directory");
            const Hooked hooked(c.hook);
            return HeskNetCDFProbe::file_verdict(file).Fault;
        });
        EXPECT_EQ(finish_apart(run),
                  "the netCDF library crashed opening " + file + " (the process opening it first ended by " + c.ended + ")");
        EXPECT_EQ(hesk_test::read_text(job / "stderr.txt"), "");
        for (const auto& e : fs::directory_iterator(job))
            EXPECT_NE(e.path().filename().string().rfind("core", 0), 0u) << e.path();
    }
}

}  // namespace HESK_TEST_FILE
