// Cost of the land/sea mask's axis check and of its look-ups. A run judges the
// axes on every read of the grid: the whole grid once when the image's mask is made, and
// each of the auxiliary loader's eight slices (each judging the latitude axis and the
// whole longitude axis), so the check of the sample's axes (3600 longitudes and 1800
// latitudes of 0.1 degree, single-precision values as the scene maker computes them)
// runs nine times per run: `per_run` is that cost. The look-ups on a global grid of 0.1
// degree held whole (as the scene maker writes the sample's): the image's mask made for
// 512 x 512 pixels over 30 to 45 S and 10 to 35 E (`BM_LandMaskImage`, `time_per_pixel`),
// and hr_landmask at the 360 x 181 points of the sample's forecast grid (1 degree, 0 to
// 359 E; `BM_LandMaskPoint`, `items_per_second` the points).
#include <benchmark/benchmark.h>
#include <netcdf.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "common/HeskUnits.hpp"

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

// The sample's mask (3600 x 1800 points, land north of 40 S and east of 25 E) in a
// directory of its own, read whole; the log goes nowhere meanwhile.
class HeldMask {
public:
    HeldMask()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_land_mask.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        const std::string path = (dir_ / std::string(IMAGO_LoadImagery::kGlobalMaskFile)).string();
        const SampleAxes& a = sample_axes();
        std::vector<float> lon(a.lon.begin(), a.lon.end()), lat(a.lat.begin(), a.lat.end());
        std::vector<signed char> dst;
        for (const float y : lat)
            for (const float x : lon) dst.push_back(y > -40.0f && x > 25.0f ? 0 : 1);
        int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
        bool ok = nc_create(path.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &id) == NC_NOERR;
        ok = ok && nc_def_dim(id, "lon", lon.size(), &dlon) == NC_NOERR && nc_def_dim(id, "lat", lat.size(), &dlat) == NC_NOERR;
        ok = ok && nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon) == NC_NOERR &&
             nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat) == NC_NOERR;
        const int dims[2] = {dlat, dlon};
        ok = ok && nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst) == NC_NOERR;
        const float extent[4] = {lon.front(), lon.back(), lat.back(), lat.front()};
        const char* names[4] = {"westernmost_longitude", "easternmost_longitude", "southernmost_latitude",
                                "northernmost_latitude"};
        for (int k = 0; k < 4; ++k) ok = ok && nc_put_att_float(id, NC_GLOBAL, names[k], NC_FLOAT, 1, &extent[k]) == NC_NOERR;
        ok = ok && nc_enddef(id) == NC_NOERR && nc_put_var_float(id, vlon, lon.data()) == NC_NOERR &&
             nc_put_var_float(id, vlat, lat.data()) == NC_NOERR && nc_put_var_schar(id, vdst, dst.data()) == NC_NOERR;
        ok = nc_close(id) == NC_NOERR && ok;
        hesk::units::redirect_stdout(&nowhere_);
        if (ok) IMAGO_LoadImagery::read_in_netcdf_landmask(path, grid);
    }
    ~HeldMask()
    {
        IMAGO_LoadImagery::deallocate_landmask(grid);
        hesk::units::redirect_stdout(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string slash() const { return dir_.string() + "/"; }
    IMAGO_LoadImagery::LandSeaMaskGrid grid;

private:
    std::filesystem::path dir_;
    std::ostream nowhere_{nullptr};
};

void BM_LandMaskImage(benchmark::State& state)
{
    HeldMask mask;
    if (!mask.grid.landmask_read_in) {
        state.SkipWithError("the mask could not be written or read");
        return;
    }
    constexpr int n = 512;
    HeskGlobals::ImageData img;
    img.Npts.elem = n;
    img.Npts.line = n;
    img.Lat.allocate(n, n);
    img.Lon.allocate(n, n);
    for (int l = 1; l <= n; ++l)
        for (int e = 1; e <= n; ++e) {
            img.Lat(e, l) = -30.0f - 15.0f * static_cast<float>(l) / n;
            img.Lon(e, l) = 10.0f + 25.0f * static_cast<float>(e) / n;
        }
    for (auto _ : state) {
        IMAGO_LoadImagery::read_in_total_landmask(img, mask.grid, mask.slash(), "", true);
        benchmark::DoNotOptimize(img.LandSeaMask.data());
    }
    const double pixels = static_cast<double>(n) * n;
    state.counters["time_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
}
BENCHMARK(BM_LandMaskImage)->Unit(benchmark::kMillisecond);

void BM_LandMaskPoint(benchmark::State& state)
{
    HeldMask mask;
    if (!mask.grid.landmask_read_in) {
        state.SkipWithError("the mask could not be written or read");
        return;
    }
    std::int64_t sea = 0;
    for (auto _ : state) {
        for (int r = 0; r < 181; ++r)
            for (int c = 0; c < 360; ++c)
                sea += IMAGO_LoadImagery::hr_landmask(mask.grid, static_cast<float>(c), -90.0f + static_cast<float>(r), 1);
        benchmark::DoNotOptimize(sea);
    }
    state.SetItemsProcessed(state.iterations() * 360 * 181);
}
BENCHMARK(BM_LandMaskPoint)->Unit(benchmark::kMicrosecond);

}  // namespace
