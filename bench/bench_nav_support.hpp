// The timing loop of the navigation benchmarks: one call of navigation slot 1 per
// iteration, image to earth (sae) or earth to image (eas), cycling over points made
// before timing; the counters give the points and the time per pixel. The slot's record
// is reset afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace bench_nav {

// Point: any record with line, elem, lat and lon (floats).
template <class Point>
void time_slot_navigation(benchmark::State& state, const std::vector<Point>& points, bool sae, const char* points_counter)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const Point& p = points[i];
        float a = 0, b = 0, c = 0;
        const std::int32_t rc = sae ? ImSlotDispatch::nv1sae(p.line, p.elem, 0.0f, a, b, c)
                                    : ImSlotDispatch::nv1eas(p.lat, p.lon, 0.0f, a, b, c);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        if (++i == points.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters[points_counter] = static_cast<double>(points.size());
    state.counters["time_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ImProcess::reset_process_state();
}

}  // namespace bench_nav
