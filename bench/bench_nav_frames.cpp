// Cost of navigating one pixel through navigation slot 1 for the types that are no
// satellite view: "GRAF" (a Lambert conic map on a 1000 x 800 screen and a linear
// latitude/longitude box), "AIRC" (an aircraft's 1001-element scans over 90 degrees)
// and "LALO" (a 101 x 101 grid of nodes every 10 lines and elements, held in memory,
// filled from a polar stereographic image). sae (image to latitude/longitude) and eas
// (back) over every 8th line and element, in scan order, so LALO's search starts near
// its last hit as it does for an image. The points are made before timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_writer/AircNavBlock.hpp"
#include "area_writer/GrafNavBlock.hpp"
#include "area_writer/LaloNavBlock.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImHeldArea.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSlotDispatch.hpp"
#include "bench_nav_support.hpp"

namespace {

struct FramePoint {
    float line, elem, lat, lon;
};

// Slot 1 loaded with BLOCK in latitude/longitude mode, and the points of the image.
std::vector<FramePoint> frame_points(const std::vector<std::int32_t>& block, float lines, float elems)
{
    ImSlotDispatch::nvprep(1, block);
    const std::array<std::int32_t, 1> ll{ImByteOrder::lit("LL  ")};
    ImSlotDispatch::nv1ini(2, ll);
    std::vector<FramePoint> points;
    for (float line = 1.0f; line < lines; line += 8.0f)
        for (float elem = 1.0f; elem < elems; elem += 8.0f) {
            float lat = 0, lon = 0, z = 0;
            if (ImSlotDispatch::nv1sae(line, elem, 0.0f, lat, lon, z) == 0) points.push_back({line, elem, lat, lon});
        }
    return points;
}

std::vector<std::int32_t> conic_map()
{
    GrafNavBlock::Graf g;
    g.lat1 = 25.0;
    g.lat2 = 55.0;
    g.lon1 = 50.0;
    g.lon2 = 130.0;
    g.line2 = 799;
    g.elem2 = 999;
    g.std1 = 30.0;
    g.std2 = 60.0;
    g.central = 90.0;
    return GrafNavBlock::graf_block(g);
}

std::vector<std::int32_t> linear_box()
{
    GrafNavBlock::Graf g;
    g.projection = "MERC";
    g.lat1 = -10.0;
    g.lat2 = 50.0;
    g.lon1 = 160.0;
    g.lon2 = -160.0;
    g.line2 = 799;
    g.elem2 = 999;
    return GrafNavBlock::graf_block(g);
}

std::vector<std::int32_t> airc_flight()
{
    AircNavBlock::Airc a;
    a.lat = 40.0;
    a.lon = 75.0;
    a.lat_rate = 3.0;
    a.lon_rate = -5.0;
    a.heading = std::atan2(5.0 * std::cos(40.0 * 3.14159265358979 / 180.0), 3.0) * 180.0 / 3.14159265358979;
    return AircNavBlock::airc_block(a);
}

// A held area whose auxiliary block holds the grids; the block points at it.
std::vector<std::int32_t> lalo_held_grid()
{
    LaloNavBlock::Lalo n;
    n.rows = n.cols = 101;
    n.lines_per_row = n.elems_per_col = 10;
    n.line0 = n.elem0 = 1;
    for (int r = 0; r < n.rows; ++r)
        for (int c = 0; c < n.cols; ++c) {
            const double x = (c * 10.0 - 500.0) * 4.0, y = (r * 10.0 - 1400.0) * 4.0;
            const double rho = std::sqrt(x * x + y * y);
            n.lat.push_back(static_cast<float>(90.0 - 2.0 * std::atan(rho / 12742.0) * 180.0 / 3.14159265358979));
            n.lon.push_back(static_cast<float>(-100.0 + std::atan2(x, -y) * 180.0 / 3.14159265358979));
        }
    LaloNavBlock::fit_bounds(n);
    const std::vector<std::uint8_t> aux = LaloNavBlock::lalo_held_aux(n);
    ImAreaFormat::AreaDirectory dir;
    dir(2) = 4;
    dir(52) = ImByteOrder::lit("VISR");
    dir(60) = 256;
    dir(34) = 256 + static_cast<std::int32_t>(aux.size());
    ImHeldArea::m0asave(dir, {}, {}, ImHeldArea::HeldValues{}, n.number);
    ImHeldArea::m0asaveaux(n.number, static_cast<std::int32_t>(aux.size()), 0, aux);
    return LaloNavBlock::lalo_block(n);
}

// One pixel of the image of BLOCK (LINES x ELEMS), image to earth or back.
void BM_FramePixel(benchmark::State& s, std::vector<std::int32_t> (*block)(), float lines, float elems, bool sae)
{
    ImProcess::reset_process_state();
    bench_nav::time_slot_navigation(s, frame_points(block(), lines, elems), sae, "points");
}

}  // namespace

BENCHMARK_CAPTURE(BM_FramePixel, GrafConicSae, conic_map, 800.0f, 1000.0f, true);
BENCHMARK_CAPTURE(BM_FramePixel, GrafConicEas, conic_map, 800.0f, 1000.0f, false);
BENCHMARK_CAPTURE(BM_FramePixel, GrafLinearSae, linear_box, 800.0f, 1000.0f, true);
BENCHMARK_CAPTURE(BM_FramePixel, GrafLinearEas, linear_box, 800.0f, 1000.0f, false);
BENCHMARK_CAPTURE(BM_FramePixel, AircSae, airc_flight, 2000.0f, 1001.0f, true);
BENCHMARK_CAPTURE(BM_FramePixel, AircEas, airc_flight, 2000.0f, 1001.0f, false);
BENCHMARK_CAPTURE(BM_FramePixel, LaloSae, lalo_held_grid, 1000.0f, 1000.0f, true);
BENCHMARK_CAPTURE(BM_FramePixel, LaloEas, lalo_held_grid, 1000.0f, 1000.0f, false);
