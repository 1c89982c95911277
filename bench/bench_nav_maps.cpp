// Cost of navigating one pixel of an area remapped onto a map grid, through navigation
// slot 1 as the image loader calls it: sae (image to latitude/longitude) and eas
// (latitude/longitude to image) of every 8th line and element of a 1200 x 1600 image,
// pixels off the map left out. One grid of each type: rectilinear, Mercator, polar
// stereographic, Lambert conic, sinusoidal, Mollweide, radar-centred and tangent cone.
// The points are made before timing; the calls themselves touch no heap.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "area_writer/LambNavBlock.hpp"
#include "area_writer/MercNavBlock.hpp"
#include "area_writer/MollNavBlock.hpp"
#include "area_writer/PsNavBlock.hpp"
#include "area_writer/RadrNavBlock.hpp"
#include "area_writer/RectNavBlock.hpp"
#include "area_writer/SinNavBlock.hpp"
#include "area_writer/TancNavBlock.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "bench_nav_support.hpp"

namespace {

constexpr float kLines = 1200.0f;
constexpr float kElems = 1600.0f;

struct MapPoint {
    float line, elem, lat, lon;
};

// Slot 1 loaded with BLOCK in latitude/longitude mode, and the image's points it navigates.
std::vector<MapPoint> load_map(const std::vector<std::int32_t>& block)
{
    ImProcess::reset_process_state();
    ImSlotDispatch::nvprep(1, block);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    ImSlotDispatch::nv1ini(2, ll);
    std::vector<MapPoint> points;
    for (float line = 1.0f; line <= kLines; line += 8.0f)
        for (float elem = 1.0f; elem <= kElems; elem += 8.0f) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z) == 0) points.push_back({line, elem, lat, lon});
        }
    return points;
}

void map_pixel(benchmark::State& state, const std::vector<std::int32_t>& block, bool sae)
{
    const std::vector<MapPoint> points = load_map(block);
    bench_nav::time_slot_navigation(state, points, sae, "map_points");
}

// A 0.05-degree grid from 60 N 20 W; a Mercator grid of 10 km about 30 N; polar
// stereographic and Lambert grids of 5 km over the northern mid-latitudes; a sinusoidal
// grid of 1 km; a Mollweide map of the whole earth; a 1-km radar grid turned by 15
// degrees; a tangent cone at 40 N of 4 km per pixel.
std::vector<std::int32_t> rect() { return RectNavBlock::rect_block({1, 1, 60.0, 20.0, 0.05, 0.05}); }
std::vector<std::int32_t> merc() { return MercNavBlock::merc_block({600, 800, 30.0, 10.0, 90.0}); }
std::vector<std::int32_t> ps() { return PsNavBlock::ps_block({-800, 800, 60.0, 5.0, 100.0}); }
std::vector<std::int32_t> lamb() { return LambNavBlock::lamb_block({-900, 800, 30.0, 60.0, 5.0, 95.0}); }
std::vector<std::int32_t> sinusoidal() { return SinNavBlock::sin_block({600, 800, 40.0, 100.0, 1.0}); }
std::vector<std::int32_t> moll() { return MollNavBlock::moll_block({600, 800, 400, 0}); }
std::vector<std::int32_t> radr() { return RadrNavBlock::radr_block({600, 800, 35.0, 97.0, 1.0, 15.0}); }
std::vector<std::int32_t> tanc() { return TancNavBlock::tanc_block({-1000.0, 800.0, 4.0, 40.0, 100.0}); }

void BM_RectSae(benchmark::State& s) { map_pixel(s, rect(), true); }
void BM_RectEas(benchmark::State& s) { map_pixel(s, rect(), false); }
void BM_MercSae(benchmark::State& s) { map_pixel(s, merc(), true); }
void BM_MercEas(benchmark::State& s) { map_pixel(s, merc(), false); }
void BM_PsSae(benchmark::State& s) { map_pixel(s, ps(), true); }
void BM_PsEas(benchmark::State& s) { map_pixel(s, ps(), false); }
void BM_LambSae(benchmark::State& s) { map_pixel(s, lamb(), true); }
void BM_LambEas(benchmark::State& s) { map_pixel(s, lamb(), false); }
void BM_SinSae(benchmark::State& s) { map_pixel(s, sinusoidal(), true); }
void BM_SinEas(benchmark::State& s) { map_pixel(s, sinusoidal(), false); }
void BM_MollSae(benchmark::State& s) { map_pixel(s, moll(), true); }
void BM_MollEas(benchmark::State& s) { map_pixel(s, moll(), false); }
void BM_RadrSae(benchmark::State& s) { map_pixel(s, radr(), true); }
void BM_RadrEas(benchmark::State& s) { map_pixel(s, radr(), false); }
void BM_TancSae(benchmark::State& s) { map_pixel(s, tanc(), true); }
void BM_TancEas(benchmark::State& s) { map_pixel(s, tanc(), false); }

BENCHMARK(BM_RectSae);
BENCHMARK(BM_RectEas);
BENCHMARK(BM_MercSae);
BENCHMARK(BM_MercEas);
BENCHMARK(BM_PsSae);
BENCHMARK(BM_PsEas);
BENCHMARK(BM_LambSae);
BENCHMARK(BM_LambEas);
BENCHMARK(BM_SinSae);
BENCHMARK(BM_SinEas);
BENCHMARK(BM_MollSae);
BENCHMARK(BM_MollEas);
BENCHMARK(BM_RadrSae);
BENCHMARK(BM_RadrEas);
BENCHMARK(BM_TancSae);
BENCHMARK(BM_TancEas);

}  // namespace
