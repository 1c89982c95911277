// Cost of navigating one pixel of a "DMSP" area through navigation slot 1 as the image
// loader calls it: sae (image to latitude/longitude) and eas (latitude/longitude to
// image), over a grid of lines and elements of the AREA writer's sample scenes: the OLS
// (a cross-track cosine scan of 7322 elements; every 50th line and 150th element) and
// the SSM/I (a conical scan of 64 elements; every 10th line, every 4th element). The
// points are made before timing; eas searches the scan's time range for the instant the
// point is seen, the conical scan behind each instant the point is abeam.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_writer/DmspNavBlocks.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "bench_nav_support.hpp"

namespace {

struct DmspPoint {
    float line, elem, lat, lon;
};

// Slot 1 loaded with the sample scene of SENSOR in latitude/longitude mode, and its
// points every LINE_STEP lines and ELEM_STEP elements.
std::vector<DmspPoint> load_dmsp(const std::string& sensor, float line_step, float elem_step)
{
    ImProcess::reset_process_state();
    const DmspNavBlocks::Dmsp scene = DmspNavBlocks::dmsp_scene(sensor);
    ImSlotDispatch::nvprep(1, DmspNavBlocks::dmsp_block(scene));
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    ImSlotDispatch::nv1ini(2, ll);
    std::vector<DmspPoint> points;
    for (float line = 1.0f; line <= static_cast<float>(scene.lines); line += line_step)
        for (float elem = 1.0f; elem <= static_cast<float>(scene.elements); elem += elem_step) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z) == 0) points.push_back({line, elem, lat, lon});
        }
    return points;
}

void BM_DmspOlsSae(benchmark::State& s)
{
    bench_nav::time_slot_navigation(s, load_dmsp("OLS ", 50.0f, 150.0f), true, "points");
}
void BM_DmspOlsEas(benchmark::State& s)
{
    bench_nav::time_slot_navigation(s, load_dmsp("OLS ", 50.0f, 150.0f), false, "points");
}
void BM_DmspMiSae(benchmark::State& s)
{
    bench_nav::time_slot_navigation(s, load_dmsp("MI  ", 10.0f, 4.0f), true, "points");
}
void BM_DmspMiEas(benchmark::State& s)
{
    bench_nav::time_slot_navigation(s, load_dmsp("MI  ", 10.0f, 4.0f), false, "points");
}

}  // namespace

BENCHMARK(BM_DmspOlsSae);
BENCHMARK(BM_DmspOlsEas);
BENCHMARK(BM_DmspMiSae);
BENCHMARK(BM_DmspMiEas);
