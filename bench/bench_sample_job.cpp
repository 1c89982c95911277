// The whole processor on a sample scene: the scene (512 x 512 pixels by default, a
// minute or less; HESK_BENCH_SCENE_SIZE=N for N x N, 3712 for the full disk, minutes
// and some 2 GB) is made once by the scene maker, in a temporary directory removed at
// the end, or in HESK_BENCH_SCENE_DIR, kept there and used again by later runs (so
// that two builds can be compared on one set of scene files). Every iteration runs the
// program on the sample job cut to the scene.
//
// The first run of a scene builds the land/sea mask cache, so it is run and reported
// apart (cold_*), before the timed iterations (warm). Reported for both: seconds per
// million pixels for the whole job, and the seconds of every stage of the run's own
// timing report per million pixels, with "other" for the time outside the five stages
// (closing the netCDF product and appending the bias history among it); peak_MB is the
// largest resident size of the program's processes in this benchmark's runs (from wait4's
// account of each run). Not a timed test: run it by hand
// (hesk_bench --benchmark_filter=SampleJob).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_scene/DemoScene.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultSceneSize = 512;
constexpr int kFullDiskSize = 3712;

// The scene's side: HESK_BENCH_SCENE_SIZE when it is a size from 3 to the full disk,
// else the default.
int scene_size()
{
    const char* v = std::getenv("HESK_BENCH_SCENE_SIZE");
    const int n = v ? std::atoi(v) : kDefaultSceneSize;
    return n >= 3 && n <= kFullDiskSize ? n : kDefaultSceneSize;
}

// Seconds of a "hh:mm:ss.fff" report value.
double seconds_of(const std::string& log, const std::string& label)
{
    const std::size_t p = log.find(label);
    if (p == std::string::npos) return -1.0;
    const std::size_t q = log.find('=', p);
    int h = 0, m = 0;
    double s = 0.0;
    if (q == std::string::npos || std::sscanf(log.c_str() + q + 1, " %d:%d:%lf", &h, &m, &s) != 3) return -1.0;
    return 3600.0 * h + 60.0 * m + s;
}

// The sample job with its segment cut to n x n pixels.
std::string job_text(int n)
{
    std::ifstream in(fs::path(HESK_SOURCE_DIR) / "examples" / "demo.job");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string job = ss.str();
    for (const char* tail : {"number of lines", "number of elements"}) {
        const std::size_t p = job.find(tail);
        const std::size_t b = job.rfind('\n', p) + 1;
        std::string value = std::to_string(n);
        value.resize(p - b, ' ');
        job.replace(b, p - b, value);
    }
    return job;
}

// The stage lines of the timing report (indented, so "Process Loop" is not taken) and
// the names of their counters.
constexpr int kStages = 5;
constexpr const char* kStageLines[kStages] = {"       Initialization", "       Load Data", "       Process Image",
                                              "       Save Output", "       Clean Up"};
constexpr const char* kStageNames[kStages] = {"init", "load", "process", "save", "cleanup"};

// One run's total and stage seconds, and the largest resident size of its processes
// (the program and the child that checks its netCDF-4 files first); false when it failed.
struct RunTimes {
    double total = 0.0;
    double stage[kStages] = {};
    double peak_mb = 0.0;
};

// The command run by the shell, its output read from a pipe; the shell waited for with
// wait4, whose account of it holds the largest resident size of the shell and of every
// process it, or a process below it, waited for: that run's own, not the largest of every
// child this benchmark program ever waited for (the mask makers of the chunk check's
// benchmark among them).
bool run_once(const std::string& cmd, RunTimes& t)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string log;
    char buf[4096];
    for (;;) {
        const ssize_t k = ::read(fds[0], buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        log.append(buf, static_cast<std::size_t>(k));
    }
    ::close(fds[0]);
    int st = 0;
    rusage use{};
    pid_t waited = -1;
    while ((waited = ::wait4(pid, &st, 0, &use)) < 0 && errno == EINTR) {
    }
    if (waited != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return false;
    t.total = seconds_of(log, "Total Elapsed Time");
    for (int s = 0; s < kStages; ++s) t.stage[s] = seconds_of(log, kStageLines[s]);
    t.peak_mb = static_cast<double>(use.ru_maxrss) / 1024.0;  // kilobytes
    return true;
}

// Seconds per million pixels of the total and of every stage, averaged over runs.
void report(benchmark::State& state, const std::string& prefix, const RunTimes& sum, double runs, double pixels)
{
    const double per = runs * pixels / 1e6;
    state.counters[prefix + "s_per_Mpixel"] = sum.total / per;
    double staged = 0.0;
    for (int s = 0; s < kStages; ++s) {
        state.counters[prefix + kStageNames[s]] = sum.stage[s] / per;
        staged += sum.stage[s];
    }
    state.counters[prefix + "other"] = (sum.total - staged) / per;
}

void SampleJob(benchmark::State& state)
{
    const int n = scene_size();
    const char* given = std::getenv("HESK_BENCH_SCENE_DIR");
    const bool keep = given != nullptr && given[0] != '\0';
    const fs::path dir = keep ? fs::path(given) : fs::temp_directory_path() / ("hesk_bench_sample_" + std::to_string(n));
    const fs::path marker = dir / ("scene_" + std::to_string(n));
    if (!keep || !fs::exists(marker)) {
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        for (const char* f : {"MSG02.INF", "NWP_GLOBAL.INF", "SRT.INF", "SRT_MSG02_MAP.INF"})
            fs::copy_file(fs::path(HESK_SOURCE_DIR) / "examples/data" / f, dir / "data" / f);
        DemoScene::Options o;
        o.lines = n;
        o.elements = n;
        o.placement = DemoScene::Placement::Centred;  // the whole disk, not the sample's off-nadir segment
        std::string error;
        if (!DemoScene::make_scene(dir.string(), o, error)) {
            state.SkipWithError(("scene: " + error).c_str());
            return;
        }
        std::ofstream(marker) << n << "\n";
    }
    std::ofstream(dir / "bench.job") << job_text(n);
    const std::string cmd = "cd '" + dir.string() + "' && rm -rf out && echo bench.job | '" + HESK_PROGRAM + "' 2>&1";
    const double pixels = static_cast<double>(n) * n;

    // The cold run: the land/sea mask cache made anew.
    fs::remove(dir / "data" / "MSG02_LANDSEA.DAT");
    RunTimes cold;
    if (!run_once(cmd, cold)) {
        state.SkipWithError("the run failed");
        return;
    }
    report(state, "cold_", cold, 1.0, pixels);

    RunTimes warm;
    double peak_mb = cold.peak_mb;
    for (auto _ : state) {
        RunTimes t;
        if (!run_once(cmd, t)) {
            state.SkipWithError("the run failed");
            break;
        }
        peak_mb = std::max(peak_mb, t.peak_mb);
        warm.total += t.total;
        for (int s = 0; s < kStages; ++s) warm.stage[s] += t.stage[s];
    }
    const double runs = static_cast<double>(state.iterations());
    if (runs > 0) report(state, "", warm, runs, pixels);
    state.counters["pixels"] = pixels;
    state.counters["peak_MB"] = peak_mb;
    if (!keep) fs::remove_all(dir);
}
BENCHMARK(SampleJob)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
