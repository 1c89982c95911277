// Physical SST retrievals, one pixel per iteration, in the steady state of a run (the
// work matrices exist): optimal estimation, maximum likelihood, NRO and MTLS on a pixel
// of four channels with three-channel day and night lists, day and night alternating.
#include <benchmark/benchmark.h>

#include <sstream>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "common/HeskUnits.hpp"

namespace {

namespace rst = VOND_RetrieveST;

HeskPixel::PixelData bench_pixel()
{
    HeskPixel::PixelData p;
    p.SurfaceType = 1;
    p.NChan = 4;
    const int maps[4] = {6, 7, 8, 9};
    const double h_sst[4] = {0.95, 0.6, 0.9, 0.8};
    const double h_wv[4] = {-0.15, -0.4, -0.25, -0.35};
    const double omb[4] = {0.75, -1.25, 0.5, 1.5};
    p.NState = 2;
    p.H.allocate(2, 4);
    p.B.allocate(2, 2);
    p.R.allocate(4, 4);
    for (int k = 1; k <= 4; ++k) {
        p.Chan(k) = maps[k - 1];
        p.Obs(maps[k - 1]) = 290.0f;
        p.H(1, k) = h_sst[k - 1];
        p.H(2, k) = h_wv[k - 1];
        p.ObsMinusBkg(k) = omb[k - 1];
        for (int j = 1; j <= 4; ++j) p.R(j, k) = (j == k) ? 0.3 : 0.02;
    }
    p.B(1, 1) = 0.8;
    p.B(1, 2) = p.B(2, 1) = 0.3;
    p.B(2, 2) = 25.0;
    p.SSTb = 290.25f;
    p.TCWVb = 30.5f;
    return p;
}

void BM_PhysicalRetrieval(benchmark::State& state, const char* method)
{
    std::ostringstream sink;
    hesk::units::redirect_stdout(&sink);
    rst::ChannelList day{}, night{}, states{};
    day(1) = 1, day(2) = 3, day(3) = 4;        // map indices 6, 8, 9
    night(1) = 4, night(2) = 2, night(3) = 3;  // map indices 9, 7, 8
    states(1) = 1, states(2) = 2;
    rst::Retrieval retrieval;
    rst::init_st_retrieval(retrieval, ".", method, 3, day, 3, night, 2, states);
    hesk::units::redirect_stdout(nullptr);

    HeskPixel::PixelData p = bench_pixel();
    rst::st_retrieval_func(retrieval, p, 2, false);  // work matrices set up
    int k = 0;
    for (auto _ : state) {
        p.Flags = 0;
        p.SolZA = (++k & 1) ? 30.0f : 120.0f;
        rst::st_retrieval_func(retrieval, p, 2, false);
        benchmark::DoNotOptimize(p.ST);
    }
    state.SetItemsProcessed(state.iterations());
    rst::clean_up_st(retrieval.work);
}

BENCHMARK_CAPTURE(BM_PhysicalRetrieval, OptimalEstimation, "PHYSICAL");
BENCHMARK_CAPTURE(BM_PhysicalRetrieval, MaximumLikelihood, "PHYSICAL_ML");
BENCHMARK_CAPTURE(BM_PhysicalRetrieval, NRO, "PHYSICAL_NRM");
BENCHMARK_CAPTURE(BM_PhysicalRetrieval, MTLS, "PHYSICAL_MTLS");

}  // namespace
