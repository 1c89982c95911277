// Cost of the land/sea mask's axis check. A run judges the
// axes on every read of the grid: the whole grid once when the image's mask is made, and
// each of the auxiliary loader's eight slices (each judging the latitude axis and the
// whole longitude axis), so the check of the sample's axes (3600 longitudes and 1800
// latitudes of 0.1 degree, single-precision values as the scene maker computes them)
// runs nine times per run: `per_run` is that cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VOND/IMAGO_LoadImagery.hpp"

namespace {

struct SampleAxes {
    std::vector<double> lon, lat;
};

const SampleAxes& sample_axes()
{
    static const SampleAxes axes = [] {
        SampleAxes a;
        for (int i = 0; i < 3600; ++i) a.lon.push_back(-179.95f + 0.1f * static_cast<float>(i));
        for (int j = 0; j < 1800; ++j) a.lat.push_back(89.95f - 0.1f * static_cast<float>(j));
        return a;
    }();
    return axes;
}

void BM_LandMaskAxisCheck(benchmark::State& state)
{
    const SampleAxes& a = sample_axes();
    std::size_t faults = 0;
    for (auto _ : state) {
        faults += IMAGO_LoadImagery::mask_axis_fault(a.lon, -180.0, 180.0, "longitude").size();
        faults += IMAGO_LoadImagery::mask_axis_fault(a.lat, -90.0, 90.0, "latitude").size();
        benchmark::DoNotOptimize(faults);
    }
    if (faults != 0) state.SkipWithError("the sample's axes were refused");
    // Seconds per run: nine checks of both axes, the iteration's time nine times.
    state.counters["per_run"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 9.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(a.lon.size() + a.lat.size()));
}
BENCHMARK(BM_LandMaskAxisCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
