// The whole processor on a sample scene: the scene (512 x 512 pixels by default, a
// minute or less; HESK_BENCH_SCENE_SIZE=N for N x N, 3712 for the full disk, minutes
// and some 2 GB) is made once in a temporary directory
// by the scene maker, then every iteration runs the program on the sample job cut to
// the scene. Reported: seconds per million pixels for the whole job and the share of
// each stage of the run's own timing report. Not a timed test: run it by hand
// (hesk_bench --benchmark_filter=SampleJob).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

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

void SampleJob(benchmark::State& state)
{
    const int n = scene_size();
    const fs::path dir = fs::temp_directory_path() / ("hesk_bench_sample_" + std::to_string(n));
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
    std::ofstream(dir / "bench.job") << job_text(n);
    const std::string cmd = "cd '" + dir.string() + "' && rm -rf out && echo bench.job | '" + HESK_PROGRAM + "' 2>&1";
    // The stage lines of the timing report (indented, so "Process Loop" is not taken).
    const std::string stages[] = {"       Initialization", "       Load Data", "       Process Image",
                                  "       Save Output", "       Clean Up"};
    double total = 0.0, share[5] = {};
    for (auto _ : state) {
        std::string log;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("cannot start the program");
            break;
        }
        char buf[4096];
        std::size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) log.append(buf, k);
        const int st = ::pclose(p);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            state.SkipWithError("the run failed");
            break;
        }
        const double t = seconds_of(log, "Total Elapsed Time");
        total += t;
        for (int s = 0; s < 5; ++s) share[s] += seconds_of(log, stages[s]) / t;
    }
    const double runs = static_cast<double>(state.iterations());
    if (runs > 0) {
        const double pixels = static_cast<double>(n) * n;
        state.counters["s_per_Mpixel"] = total / runs / (pixels / 1e6);
        state.counters["pixels"] = pixels;
        const char* names[] = {"share_init", "share_load", "share_process", "share_save", "share_cleanup"};
        for (int s = 0; s < 5; ++s) state.counters[names[s]] = share[s] / runs;
    }
    fs::remove_all(dir);
}
BENCHMARK(SampleJob)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
