// Cost of GVAR navigation per pixel: image to earth (sae) and earth to image (eas) over
// the full disk of an imager image (every 16th line and element inside the limb), with
// the orbit-and-attitude model switched on. The entries work on the slot's state and
// allocate nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_writer/GvarNavBlock.hpp"
#include "imago/nv1gvar.hpp"

namespace {

constexpr double kRad = 3.141592653589793 / 180.0;

area_writer::GvarNav goes_east()
{
    area_writer::GvarNav nav;
    nav.longitude = -75.0 * kRad;
    nav.epoch = {2026, 100, 11, 0, 0, 0};
    nav.image_date = 126100;
    nav.image_time = 120000000;
    nav.longitude_series = {1e-4, 2e-6, 0, 3e-5, -2e-5, 1e-5, 0, 0, 0, 4e-6, -4e-6, 0, 0};
    nav.radial_series = {1.5, 0.4, -0.3, 0, 0, 0, 0, 0, 0, 0, 0};
    nav.latitude_series = {2e-4, 1e-4, -5e-5, 0, 0, 0, 0, 0, 0};
    nav.attitude_rate = 0.0043;
    nav.roll_set.mean = 3e-5;
    nav.roll_set.sinusoids = {{2e-5, 0.3}, {1e-5, -1.0}};
    nav.roll_misalignment_set.mean = 4e-5;
    nav.pitch_misalignment_set.mean = -3e-5;
    return nav;
}

struct Disk {
    nv1gvar::State state;
    std::vector<std::array<float, 4>> points;  // line, element, latitude, longitude

    Disk()
    {
        const auto block = area_writer::gvar_nav_block(goes_east());
        nv1gvar::nv1inigvar(state, 1, block);
        for (float line = 1.0f; line <= 15800.0f; line += 16.0f) {
            for (float elem = 1.0f; elem <= 30700.0f; elem += 16.0f) {
                float lat = 0, lon = 0, z = 0;
                if (nv1gvar::nv1saegvar(state, line, elem, 0.0f, lat, lon, z) == 0) points.push_back({line, elem, lat, lon});
            }
        }
    }
};

void BM_GvarSaeFullDisk(benchmark::State& st)
{
    Disk disk;
    std::size_t i = 0;
    for (auto _ : st) {
        const auto& p = disk.points[i];
        float lat = 0, lon = 0, z = 0;
        benchmark::DoNotOptimize(nv1gvar::nv1saegvar(disk.state, p[0], p[1], 0.0f, lat, lon, z));
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(lon);
        if (++i == disk.points.size()) i = 0;
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["disk_pixels"] = static_cast<double>(disk.points.size());
}

void BM_GvarEasFullDisk(benchmark::State& st)
{
    Disk disk;
    std::size_t i = 0;
    for (auto _ : st) {
        const auto& p = disk.points[i];
        float line = 0, elem = 0, dummy = 0;
        benchmark::DoNotOptimize(nv1gvar::nv1easgvar(disk.state, p[2], p[3], 0.0f, line, elem, dummy));
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(elem);
        if (++i == disk.points.size()) i = 0;
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["disk_pixels"] = static_cast<double>(disk.points.size());
}

BENCHMARK(BM_GvarSaeFullDisk);
BENCHMARK(BM_GvarEasFullDisk);

}  // namespace
