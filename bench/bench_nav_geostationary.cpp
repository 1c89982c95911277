// Cost of navigating one pixel of a geostationary area through navigation slot 1, as the
// image loader calls it: sae (image to latitude/longitude) and eas (latitude/longitude
// to image) of points covering the full disk, every 8th line and element of the image
// (every 32nd of the four-times finer "ABIS" image); off-earth pixels are left out. The
// fixed grids ("MSG ", "MSGT", "MTST", "ABIS", "GEOS"), the scan steps ("MSAT", "KALP")
// and the spin-scan orbit and attitude ("GOES"). The points are made before timing; the
// calls themselves touch no heap.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/GoesNavBlock.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "bench_nav_support.hpp"

namespace {

namespace blocks = FixedGridNavBlocks;

struct Point {
    float line, elem, lat, lon;
};

// Slot 1 loaded with BLOCK in latitude/longitude mode, and the disk's points.
std::vector<Point> load_disk(const std::vector<std::int32_t>& block, float first, float last, float step)
{
    ImProcess::reset_process_state();
    ImSlotDispatch::nvprep(1, block);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    ImSlotDispatch::nv1ini(2, ll);
    std::vector<Point> points;
    for (float line = first; line <= last; line += step)
        for (float elem = first; elem <= last; elem += step) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z) == 0) points.push_back({line, elem, lat, lon});
        }
    return points;
}

void per_pixel(benchmark::State& state, const std::vector<std::int32_t>& block, float first, float last, bool sae,
               float step = 8.0f)
{
    const std::vector<Point> points = load_disk(block, first, last, step);
    bench_nav::time_slot_navigation(state, points, sae, "disk_points");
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
// Kalpana's 8-km infrared grid; a GOES image of 1821 spins of two detectors over 19.5
// degrees, the satellite at 75 degrees west.
ScanAngleNavBlocks::Kalp kalp_nav() { return {-74.0, 0.0, 42164.0, 8.0 / 35785.8, 0.0, 0.0}; }
GoesNavBlock::GoesNav goes_nav() { return GoesNavBlock::sample_goes_nav(); }
const ScanAngleNavBlocks::Abis kAbis{0, 0, 2768, 75.0};
const ScanAngleNavBlocks::Geos kGeos{1856.0, 1856.0, 13642337.0, 13642337.0, 0.0, 3};
const ScanAngleNavBlocks::Msat kMsat{0, 0, 1250, 0.0};

void BM_AbisSae(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::abis_block(kAbis), 1.0f, 22141.0f, true, 32.0f); }
void BM_AbisEas(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::abis_block(kAbis), 1.0f, 22141.0f, false, 32.0f); }
void BM_GeosSae(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::geos_block(kGeos), 1.0f, 11136.0f, true); }
void BM_GeosEas(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::geos_block(kGeos), 1.0f, 11136.0f, false); }
void BM_MsatSae(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::msat_block(kMsat), 1.0f, 5000.0f, true); }
void BM_MsatEas(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::msat_block(kMsat), 1.0f, 5000.0f, false); }
void BM_KalpSae(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::kalp_block(kalp_nav()), 1.0f, 5636.0f, true); }
void BM_KalpEas(benchmark::State& s) { per_pixel(s, ScanAngleNavBlocks::kalp_block(kalp_nav()), 1.0f, 5636.0f, false); }
void BM_GoesSae(benchmark::State& s) { per_pixel(s, GoesNavBlock::goes_nav_block(goes_nav()), 1.0f, 3642.0f, true); }
void BM_GoesEas(benchmark::State& s) { per_pixel(s, GoesNavBlock::goes_nav_block(goes_nav()), 1.0f, 3642.0f, false); }

BENCHMARK(BM_MsgSae);
BENCHMARK(BM_MsgEas);
BENCHMARK(BM_MsgtSae);
BENCHMARK(BM_MsgtEas);
BENCHMARK(BM_MtstSae);
BENCHMARK(BM_MtstEas);
BENCHMARK(BM_AbisSae);
BENCHMARK(BM_AbisEas);
BENCHMARK(BM_GeosSae);
BENCHMARK(BM_GeosEas);
BENCHMARK(BM_MsatSae);
BENCHMARK(BM_MsatEas);
BENCHMARK(BM_KalpSae);
BENCHMARK(BM_KalpEas);
BENCHMARK(BM_GoesSae);
BENCHMARK(BM_GoesEas);

}  // namespace
