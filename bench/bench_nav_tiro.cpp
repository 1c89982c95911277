// Cost of navigating a polar-orbiter ("TIRO") area through navigation slot 1, a scan
// line at a time as the image loader goes through an image: sae (image to latitude/
// longitude) of all 2048 elements of a line, over the 6000 lines of the writer's sample
// scene in steps of 50 lines; eas (latitude/longitude to image) of every 32nd element of
// those lines, the points made before timing; and the cost of loading the block (the
// orbit model's set-up and the sixteen samples of the track). "time_per_pixel" is the
// time of one sae or eas call.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "area_writer/TiroNavBlock.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace {

constexpr float kTiroBenchElements = 2048.0f;
constexpr float kTiroBenchLineStep = 50.0f;

// Slot 1 loaded with the sample scene in latitude/longitude mode.
void tiro_bench_load()
{
    ImProcess::reset_process_state();
    ImSlotDispatch::nvprep(1, TiroNavBlock::tiro_block(TiroNavBlock::sample_scene()));
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    ImSlotDispatch::nv1ini(2, ll);
}

void tiro_rates(benchmark::State& state, double calls)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
    state.counters["time_per_pixel"] = benchmark::Counter(calls, benchmark::Counter::kIsRate |
                                                                     benchmark::Counter::kInvert);
}

void BM_TiroSaeLine(benchmark::State& state)
{
    tiro_bench_load();
    float line = 1.0f;
    double calls = 0.0;
    for (auto _ : state) {
        for (float elem = 1.0f; elem <= kTiroBenchElements; elem += 1.0f) {
            float lat = 0, lon = 0, z = 0;
            benchmark::DoNotOptimize(ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z));
            benchmark::DoNotOptimize(lat);
        }
        calls += kTiroBenchElements;
        line = line + kTiroBenchLineStep > 6000.0f ? 1.0f : line + kTiroBenchLineStep;
    }
    tiro_rates(state, calls);
    ImProcess::reset_process_state();
}

void BM_TiroEasLine(benchmark::State& state)
{
    tiro_bench_load();
    // The earth points of every 32nd element of each line, by line.
    std::vector<std::vector<std::array<float, 2>>> lines;
    for (float line = 1.0f; line <= 6000.0f; line += kTiroBenchLineStep) {
        lines.emplace_back();
        for (float elem = 1.0f; elem <= kTiroBenchElements; elem += 32.0f) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z) == 0) lines.back().push_back({lat, lon});
        }
    }
    std::size_t i = 0;
    double calls = 0.0;
    for (auto _ : state) {
        for (const auto& p : lines[i]) {
            float l = 0, e = 0, d = 0;
            benchmark::DoNotOptimize(ImSlotDispatch::nv1eas(p[0], p[1], 0.0f, l, e, d));
            benchmark::DoNotOptimize(l);
        }
        calls += static_cast<double>(lines[i].size());
        if (++i == lines.size()) i = 0;
    }
    tiro_rates(state, calls);
    ImProcess::reset_process_state();
}

void BM_TiroLoad(benchmark::State& state)
{
    ImProcess::reset_process_state();
    const std::vector<std::int32_t> block = TiroNavBlock::tiro_block(TiroNavBlock::sample_scene());
    for (auto _ : state) benchmark::DoNotOptimize(ImSlotDispatch::nvprep(1, block));
    ImProcess::reset_process_state();
}

}  // namespace

BENCHMARK(BM_TiroSaeLine);
BENCHMARK(BM_TiroEasLine);
BENCHMARK(BM_TiroLoad);
