// Cost of the per-pixel forecast-field path of the radiative-transfer bridge: run_rtm
// for a pixel whose four grid corners are already done (the common case: a forecast
// grid point is shared by many pixels), alone and with the visible model, which runs
// for every pixel; and the visible model's pixel run by itself. 2 infrared and 2
// visible channels, 4 background states, a 16 x 16 forecast grid; the pixels walk the
// grid cell by cell.
//
// Counter "allocs_pixel": heap allocations per pixel (0).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "HeskMod_RTM/HeskRTM.hpp"
#include "HeskMod_RTM/HeskRunRTM.hpp"
#include "HeskMod_RTM/HeskRunVISRTM.hpp"
#include "common/HeskUnits.hpp"

// The allocation count of the program's counting allocator (its replacement functions
// are defined once, with the chain benchmark).
namespace hesk_test {
inline std::atomic<long> allocations{0};
}

namespace {

namespace fs = std::filesystem;
constexpr int kGrid = 16;

// A visible-model coefficient file of two channels with plain values.
std::string write_visrtm_file(const fs::path& dir)
{
    const std::string name = "VRTM_MSG02.DAT";
    std::ofstream f(dir / name);
    f << "IDENTIFICATION\nbench imager\nbench\nCHANNELS\n2\nvalues\n0.6 0 0\n0.8 0 0\nGAS_TRANS_COEF\n";
    for (int c = 0; c < 2; ++c) {
        f << "gas\n";
        for (int j = 1; j <= 12; ++j) f << 0.95 - 0.002 * j << " -0.0005 0.000001\n";
    }
    f << "COX_MUNK_COEF\n";
    for (int c = 0; c < 2; ++c) {
        f << "fresnel\n";
        for (int i = 0; i < 90; ++i) f << 0.02 + 0.005 * i << (i % 10 == 9 ? "\n" : " ");
    }
    f << "RAYLEIGH_COEF\n0.05\n0.02\nWATER_OPTICAL_COEF\nwater\n0 0 0 0.4\n0 0 0 0.3\nAEROSOL_COEF\n";
    f << "0.1 0.95 0 0.3\n0.08 0.95 0 0.3\nangles\n";
    for (int k = 0; k < 112; ++k) f << k * 180.0 / 111.0 << ' ';
    f << "\n";
    for (int c = 0; c < 2; ++c) {
        f << "phase\n";
        for (int k = 0; k < 112; ++k) f << 1.0 + 0.02 * k << ' ';
        f << "\n";
    }
    return name;
}

struct Scene {
    fs::path dir = fs::temp_directory_path() / ("hesk_bench_run_rtm_" + std::to_string(::getpid()));
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::ImageData image;
    HeskGlobals::AuxData aux;
    HeskGlobals::RtmData rtm;
    HeskPixel::PixelData px;
    HeskRunRTM::RunRTMState bridge;

    explicit Scene(bool visible)
    {
        hesk::units::reset_log_settings(hesk::units::log_settings);
        fs::create_directories(dir);
        write_visrtm_file(dir);
        sat.Name = "MSG";
        sat.Number = 2;
        aux.DataPath = dir.string() + "/";
        auto& cov = aux.Cov;
        cov.NStates = 4;
        const int ids[4] = {7, 10, 13, 19};
        for (int e = 1; e <= 4; ++e) {
            cov.State_ID(e) = ids[e - 1];
            cov.State_NVals(e) = 1;
        }
        rtm.NCols = rtm.NRows = kGrid;
        rtm.NChan = 4;
        const int maps[4] = {8, 9, 3, 4};
        for (int j = 1; j <= 4; ++j) rtm.ChanMap(j) = maps[j - 1];
        rtm.NRTM = visible ? 2 : 1;
        rtm.IDs(1) = 1;
        rtm.IDs(2) = 5;
        auto& ir = rtm.Slot(1);
        ir.NChan = 2;
        auto& vis = rtm.Slot(5);
        vis.NChan = 2;
        for (int i = 1; i <= 2; ++i) {
            ir.Chan(1, i) = i;
            ir.Chan(2, i) = i;
            vis.Chan(1, i) = i;
            vis.Chan(2, i) = i + 2;
        }
        HeskRTM::allocate_rtm(rtm, 4);
        rtm.Done.fill(1);  // every grid point computed earlier in the run
        px.SatZA = 30.0f;
        px.SolZA = 45.0f;
        px.RelAz = 70.0f;
        px.SurfaceType = 1;
        px.TCWVb = 25.0f;
        px.Wind_Speed = 6.0f;
        px.Chan(3) = 3;
        px.Chan(4) = 4;
        px.Obs(3) = 0.05f;
        px.Obs(4) = 0.04f;
    }
    ~Scene() { fs::remove_all(dir); }

    // The pixel in grid cell n (cells walked row by row).
    void cell(std::int64_t n)
    {
        const int x = static_cast<int>(n % (kGrid - 1)) + 1;
        const int y = static_cast<int>((n / (kGrid - 1)) % (kGrid - 1)) + 1;
        px.Corner(1) = {x, y, 0.25f};
        px.Corner(2) = {x + 1, y, 0.25f};
        px.Corner(3) = {x + 1, y + 1, 0.25f};
        px.Corner(4) = {x, y + 1, 0.25f};
        px.SolZA = 40.0f + static_cast<float>(n % 7);
    }
};

void run_rtm_pixel(benchmark::State& st, bool visible)
{
    Scene s(visible);
    s.cell(0);
    HeskRunRTM::run_rtm(s.bridge, s.sat, s.image, s.aux, s.px, s.rtm);  // loads the visible model
    std::int64_t n = 0;
    const long before = hesk_test::allocations.load();
    for (auto _ : st) {
        s.cell(++n);
        HeskRunRTM::run_rtm(s.bridge, s.sat, s.image, s.aux, s.px, s.rtm);
        benchmark::DoNotOptimize(s.rtm.BT(3)(1, 1));
    }
    st.counters["allocs_pixel"] =
        static_cast<double>(hesk_test::allocations.load() - before) / static_cast<double>(st.iterations());
}

void BM_RunRtmDoneCorners(benchmark::State& st) { run_rtm_pixel(st, false); }
void BM_RunRtmDoneCornersVisible(benchmark::State& st) { run_rtm_pixel(st, true); }

void BM_RunVisrtmPixel(benchmark::State& st)
{
    Scene s(true);
    HeskRunVISRTM::initialize_visrtm(s.bridge.vis, s.sat, s.aux.DataPath);
    auto& slot = s.rtm.Slot(5);
    std::int64_t n = 0;
    const long before = hesk_test::allocations.load();
    for (auto _ : st) {
        s.px.SolZA = 40.0f + static_cast<float>(++n % 7);
        HeskRunVISRTM::run_visrtm(s.bridge.vis, s.px, slot, s.aux.Cov, s.px.TCWVb, s.px.Wind_Speed, 1);
        benchmark::DoNotOptimize(slot.BT(1));
    }
    st.counters["allocs_pixel"] =
        static_cast<double>(hesk_test::allocations.load() - before) / static_cast<double>(st.iterations());
}

}  // namespace

BENCHMARK(BM_RunRtmDoneCorners);
BENCHMARK(BM_RunRtmDoneCornersVisible);
BENCHMARK(BM_RunVisrtmPixel);
