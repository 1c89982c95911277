// Cost of navigating one pixel of a geostationary fixed-grid area ("MSG ", "MSGT",
// "MTST") through navigation slot 1, as the image loader calls it: sae (image to
// latitude/longitude) and eas (latitude/longitude to image) of points covering the full
// disk, every 8th line and element of the image; off-earth pixels are left out. The
// points are made before timing; the calls themselves touch no heap.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "area_writer/FixedGridNavBlocks.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace {

namespace blocks = FixedGridNavBlocks;

struct Point {
    float line, elem, lat, lon;
};

// Slot 1 loaded with BLOCK in latitude/longitude mode, and the disk's points.
std::vector<Point> load_disk(const std::vector<std::int32_t>& block, float first, float last)
{
    ImProcess::reset_process_state();
    ImSlotDispatch::nvprep(1, block);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    ImSlotDispatch::nv1ini(2, ll);
    std::vector<Point> points;
    for (float line = first; line <= last; line += 8.0f)
        for (float elem = first; elem <= last; elem += 8.0f) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z) == 0) points.push_back({line, elem, lat, lon});
        }
    return points;
}

void per_pixel(benchmark::State& state, const std::vector<std::int32_t>& block, float first, float last, bool sae)
{
    const std::vector<Point> points = load_disk(block, first, last);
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
    state.counters["disk_points"] = static_cast<double>(points.size());
    state.counters["time_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ImProcess::reset_process_state();
}

void BM_MsgSae(benchmark::State& s) { per_pixel(s, blocks::msg_block(-9.5), 1.0f, 11136.0f, true); }
void BM_MsgEas(benchmark::State& s) { per_pixel(s, blocks::msg_block(-9.5), 1.0f, 11136.0f, false); }
void BM_MsgtSae(benchmark::State& s)
{
    per_pixel(s, blocks::msgt_block(blocks::msg_grid(), -9.5), 1.0f, 11136.0f, true);
}
void BM_MsgtEas(benchmark::State& s)
{
    per_pixel(s, blocks::msgt_block(blocks::msg_grid(), -9.5), 1.0f, 11136.0f, false);
}
void BM_MtstSae(benchmark::State& s) { per_pixel(s, blocks::mtst_block(blocks::mtst_grid()), 2.0f, 11000.0f, true); }
void BM_MtstEas(benchmark::State& s) { per_pixel(s, blocks::mtst_block(blocks::mtst_grid()), 2.0f, 11000.0f, false); }
BENCHMARK(BM_MsgSae);
BENCHMARK(BM_MsgEas);
BENCHMARK(BM_MsgtSae);
BENCHMARK(BM_MsgtEas);
BENCHMARK(BM_MtstSae);
BENCHMARK(BM_MtstEas);

}  // namespace
