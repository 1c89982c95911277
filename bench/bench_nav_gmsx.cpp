// Cost of GMSX navigation per pixel: image to earth (sae) and earth to image (eas) of
// every 4th line and pixel of a full-disk 2,200 x 2,200 image of a satellite at 140 E,
// taken in scan order. The entries work on records held on the stack: nothing is
// allocated per call.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_writer/GmsxNavBlock.hpp"
#include "imago/ImGms5Core.hpp"
#include "imago/ImProcess.hpp"
#include "imago/nv1gmsx.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Attitude and orbit records are timed around this start time, each 0.01 after the last.
constexpr double kT0 = 58000.5;

area_writer::GmsxNav full_disk()
{
    area_writer::GmsxNav n;
    n.start_time = kT0;
    n.line_step_vis = n.line_step_ir = 1.4e-4;
    n.sampling_vis = n.sampling_ir = 1.4e-4;
    n.centre_line.fill(1100.5);
    n.centre_element.fill(1100.5);
    n.detectors_vis = n.detectors_ir = 1;
    n.lines_vis = n.lines_ir = 2200;
    n.elements_vis = n.elements_ir = 2200;
    n.sub_longitude = 140.0;
    n.spin_rate = 100.0;
    // Record i is timed at kT0 - 0.02 + 0.01·i, so record 2 falls on kT0; the sun angle drops 3.6
    // degrees per record. For i = 0 it is fmod(362, 360) = 2, and the stored angle is fmod(2 - 320
    // + 720, 360) = 42 degrees, converted to radians.
    for (std::size_t i = 0; i < n.attitude.size(); ++i) {
        const double k = static_cast<double>(i);
        const double sun = std::fmod(362.0 - 3.6 * k, 360.0);
        n.attitude[i] = {kT0 - 0.02 + 0.01 * k, kPi, 1e-4, std::fmod(sun - 320.0 + 720.0, 360.0) * kPi / 180.0, 0.0};
    }
    // The position stays at radius 42164170 along 140 degrees in x and y, with z rising 1000 per
    // record; sidereal angle and sun longitude advance with each record.
    for (std::size_t i = 0; i < n.orbit.size(); ++i) {
        const double k = static_cast<double>(i);
        auto& o = n.orbit[i];
        o.time = kT0 - 0.02 + 0.01 * k;
        const double lon = 140.0 * kPi / 180.0;
        o.position = {42164170.0 * std::cos(lon), 42164170.0 * std::sin(lon), 1000.0 * k};
        o.sidereal = std::fmod(100.0 + 3.61 * k, 360.0);
        o.sun_longitude = std::fmod(362.0 - 3.6 * k, 360.0);
    }
    return n;
}

// Both states go to every call; pixels and points are parallel, so entry i of one is the image of
// entry i of the other.
struct Disk {
    nv1gmsx::State state;
    ImGms5Core::State core;
    std::vector<std::array<float, 2>> pixels;  // line, pixel on the earth
    std::vector<std::array<float, 2>> points;  // their latitude, longitude
};

Disk make_disk()
{
    ImProcess::reset_process_state();
    Disk d;
    // The record passes through the orbit-and-attitude bytes and the block bytes, then becomes
    // words in native byte order.
    const auto words = area_writer::gmsx_nav_words(
        area_writer::gmsx_block_bytes(area_writer::gmsx_oa_bytes(full_disk())), area_writer::ByteOrder::Native);
    nv1gmsx::nv1inigmsx(d.state, d.core, 1, words);
    // Every 4th line and pixel makes 550 x 550 = 302500 candidates; only those sae accepts (return
    // 0) are kept, so eas is timed only on points sae produced.
    for (int l = 1; l <= 2200; l += 4)
        for (int p = 1; p <= 2200; p += 4) {
            float lat = 0.0f, lon = 0.0f, z = 0.0f;
            const auto fl = static_cast<float>(l), fp = static_cast<float>(p);
            if (nv1gmsx::nv1saegmsx(d.state, d.core, fl, fp, 0.0f, lat, lon, z) == 0) {
                d.pixels.push_back({fl, fp});
                d.points.push_back({lat, lon});
            }
        }
    return d;
}

void BM_GmsxSaePerPixel(benchmark::State& bs)
{
    Disk d = make_disk();
    std::size_t i = 0;
    for (auto _ : bs) {
        float lat = 0.0f, lon = 0.0f, z = 0.0f;
        const auto& px = d.pixels[i];
        benchmark::DoNotOptimize(nv1gmsx::nv1saegmsx(d.state, d.core, px[0], px[1], 0.0f, lat, lon, z));
        benchmark::DoNotOptimize(lat);
        if (++i == d.pixels.size()) i = 0;
    }
    bs.SetItemsProcessed(bs.iterations());
    // Reports how many of the 302500 candidates lie on the earth.
    bs.counters["disk_pixels"] = static_cast<double>(d.pixels.size());
}
BENCHMARK(BM_GmsxSaePerPixel);

void BM_GmsxEasPerPixel(benchmark::State& bs)
{
    Disk d = make_disk();
    std::size_t i = 0;
    for (auto _ : bs) {
        float line = 0.0f, pixel = 0.0f, dummy = 0.0f;
        const auto& pt = d.points[i];
        benchmark::DoNotOptimize(nv1gmsx::nv1easgmsx(d.state, d.core, pt[0], pt[1], 0.0f, line, pixel, dummy));
        benchmark::DoNotOptimize(line);
        if (++i == d.points.size()) i = 0;
    }
    bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_GmsxEasPerPixel);

}  // namespace
