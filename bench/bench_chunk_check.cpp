// The processor time of the child that opens a netCDF-4 land mask first and checks its
// chunk records (HeskNetCDFProbe), on five masks of the sample's values:
// - SampleMask: the sample's mask (3600 x 1800 bytes) as netCDF-4, the grid in 100 chunks
//   of 180 x 360 with zlib, the axes compressed in one chunk each;
// - FineChunks: the same grid in 540,000 chunks of 3 x 4;
// - LargeChunks: a grid of 8192 x 8192 bytes (2^26 points) in 64 chunks of 1024 x 1024;
// - LargeChunksScaleOffset: the same grid with scale-offset and then zlib (written with
//   the HDF5 library's own interface): each chunk's zlib stream inflated and held to the
//   size its scale-offset header gives;
// - FineChunksScaleOffset: the sample's grid in 540,000 chunks of 3 x 4 with scale-offset
//   and then zlib.
// Each iteration probes the file from its path (path_child_cpu_s) and from memory
// (memory_child_cpu_s, as the daily analysis is probed): the child's user and system
// time from the kernel's account of the children waited for. The file's times are
// renewed before each probe, so that its verdict is not taken from the process's memory.
// The grids are written a slab of rows at a time, so that making them takes no more
// memory than a full-disk run of the processor (their maker peaks at some 270 MB).
// The masks are made once, in a temporary directory removed at the end, or in
// HESK_BENCH_CHUNK_DIR, kept there and used again by later runs (so that two builds can
// be compared on one set of files). Not a timed test: run it by hand
// (hesk_bench --benchmark_filter=ChunkCheck).
#include <benchmark/benchmark.h>
#include <netcdf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "demo_scene/DemoScene.hpp"
#include "hdf5_file_writer.hpp"

namespace {

namespace fs = std::filesystem;

// The processor time used so far by the children this process has waited for.
double children_seconds()
{
    rusage use{};
    ::getrusage(RUSAGE_CHILDREN, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

bool ok(int status) { return status == NC_NOERR; }

// The rows of a grid written at once: of a large grid, and of a grid in chunks of 3 x 4
// (the HDF5 library holds some 6 kB for each chunk a write reaches: 1.9 GB for the
// 307,800 chunks of 3 x 4 in 1024 rows of 3600, 250 MB in 120 rows).
constexpr std::size_t kSlabRows = 1024;
constexpr std::size_t kFineSlabRows = 120;

// A mask of nlat x nlon bytes (latitudes north first) as netCDF-4: the axes with zlib
// level 4 in the library's default chunks, the grid with zlib level 1 in chunks of
// rows x columns, written a slab of slab rows at a time from grid.
bool write_nc4_mask(const std::string& path, const hdf5_files::MaskRows& grid, std::size_t nlat, std::size_t nlon,
                    std::size_t rows, std::size_t columns, std::size_t slab)
{
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    if (!ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id))) return false;
    std::vector<float> lon(nlon), lat(nlat);
    for (std::size_t i = 0; i < nlon; ++i) lon[i] = -180.0f + 360.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(nlon);
    for (std::size_t j = 0; j < nlat; ++j) lat[j] = 90.0f - 180.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(nlat);
    const std::size_t chunk[2] = {rows, columns};
    bool good = ok(nc_def_dim(id, "lat", nlat, &dlat)) && ok(nc_def_dim(id, "lon", nlon, &dlon)) &&
                ok(nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat)) &&
                ok(nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon));
    const int grid_dims[2] = {dlat, dlon};
    good = good && ok(nc_def_var(id, "dst", NC_BYTE, 2, grid_dims, &vdst)) &&
           ok(nc_def_var_deflate(id, vlat, 0, 1, 4)) && ok(nc_def_var_deflate(id, vlon, 0, 1, 4)) &&
           ok(nc_def_var_chunking(id, vdst, NC_CHUNKED, chunk)) && ok(nc_def_var_deflate(id, vdst, 0, 1, 1));
    const float west = lon.front(), east = lon.back(), south = lat.back(), north = lat.front();
    good = good && ok(nc_put_att_float(id, NC_GLOBAL, "westernmost_longitude", NC_FLOAT, 1, &west)) &&
           ok(nc_put_att_float(id, NC_GLOBAL, "easternmost_longitude", NC_FLOAT, 1, &east)) &&
           ok(nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &south)) &&
           ok(nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &north)) && ok(nc_enddef(id)) &&
           ok(nc_put_var_float(id, vlat, lat.data())) && ok(nc_put_var_float(id, vlon, lon.data()));
    std::vector<std::int8_t> values;
    for (std::size_t first = 0; good && first < nlat; first += slab) {
        const std::size_t count[2] = {std::min(slab, nlat - first), nlon}, start[2] = {first, 0};
        values.resize(count[0] * nlon);
        grid(first, count[0], values.data());
        good = ok(nc_put_vara_schar(id, vdst, start, count, reinterpret_cast<const signed char*>(values.data())));
    }
    return ok(nc_close(id)) && good;
}

// A mask of nlat x nlon bytes (latitudes north first) written with the HDF5 library's
// own interface: the axes with zlib level 4 in one chunk each, the grid with scale-offset
// and then zlib level 1 in chunks of rows x columns, a slab of slab rows at a time.
bool write_scale_offset_mask(const std::string& path, const hdf5_files::MaskRows& grid, std::size_t nlat,
                             std::size_t nlon, hsize_t rows, hsize_t columns, std::size_t slab)
{
    using hdf5_files::Filter;
    std::vector<float> lon(nlon), lat(nlat);
    for (std::size_t i = 0; i < nlon; ++i) lon[i] = -180.0f + 360.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(nlon);
    for (std::size_t j = 0; j < nlat; ++j) lat[j] = 90.0f - 180.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(nlat);
    hdf5_files::MaskLayout layout;
    layout.Lat.Chunk = {nlat};
    layout.Lon.Chunk = {nlon};
    layout.Lat.Pipeline = layout.Lon.Pipeline = {Filter::Deflate};
    layout.Lat.Level = layout.Lon.Level = 4;
    layout.Dst.Chunk = {rows, columns};
    layout.Dst.Pipeline = {Filter::ScaleOffset, Filter::Deflate};
    return hdf5_files::write_mask(path, lat, lon, grid, slab, layout);
}

// The five masks, made once.
struct Masks {
    fs::path dir;
    bool keep = false;
    bool made = false;
    std::string error;

    Masks()
    {
        const char* kept = std::getenv("HESK_BENCH_CHUNK_DIR");
        keep = kept != nullptr && *kept != '\0';
        dir = keep ? fs::path(kept) : fs::temp_directory_path() / ("hesk_bench_chunks_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        if (fs::exists(file("fine_scale_offset.nc4"))) {
            made = true;
            return;
        }
        // Made in a process of its own, so that the scene maker's memory does not weigh on
        // the forks of this one.
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(make() ? 0 : 1);
        int status = -1;
        made = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!made) error = "cannot make the masks in " + dir.string();
    }
    // The sample's mask, from the scene maker (the smallest scene), and the masks made of it.
    bool make() const
    {
        DemoScene::Options o;
        o.lines = 8;
        o.elements = 8;
        std::string why;
        if (!DemoScene::make_scene((dir / "scene").string(), o, why)) return false;
        constexpr std::size_t nlat = 1800, nlon = 3600, big = 8192;
        std::vector<std::int8_t> dst(nlat * nlon);
        int id = -1, v = -1;
        const std::string classic = (dir / "scene/data/NAVO-lsmask-world8-var.dist5.5.nc").string();
        if (!ok(nc_open(classic.c_str(), NC_NOWRITE, &id)) || !ok(nc_inq_varid(id, "dst", &v)) ||
            !ok(nc_get_var_schar(id, v, reinterpret_cast<signed char*>(dst.data()))) || !ok(nc_close(id)))
            return false;
        fs::remove_all(dir / "scene");
        const hdf5_files::MaskRows sample = [&](std::size_t first, std::size_t count, std::int8_t* out) {
            std::copy_n(dst.begin() + static_cast<std::ptrdiff_t>(first * nlon), count * nlon, out);
        };
        // The large grid: the sample's mask at the nearest point.
        const hdf5_files::MaskRows large = [&](std::size_t first, std::size_t count, std::int8_t* out) {
            for (std::size_t j = first; j < first + count; ++j)
                for (std::size_t i = 0; i < big; ++i) *out++ = dst[(j * nlat / big) * nlon + i * nlon / big];
        };
        return write_nc4_mask(file("sample.nc4"), sample, nlat, nlon, 180, 360, kSlabRows) &&
               write_nc4_mask(file("fine_chunks.nc4"), sample, nlat, nlon, 3, 4, kFineSlabRows) &&
               write_nc4_mask(file("large_chunks.nc4"), large, big, big, 1024, 1024, kSlabRows) &&
               write_scale_offset_mask(file("large_scale_offset.nc4"), large, big, big, 1024, 1024, kSlabRows) &&
               write_scale_offset_mask(file("fine_scale_offset.nc4"), sample, nlat, nlon, 3, 4, kFineSlabRows);
    }
    ~Masks()
    {
        std::error_code ec;
        if (!keep) fs::remove_all(dir, ec);
    }
    Masks(const Masks&) = delete;
    Masks& operator=(const Masks&) = delete;

    std::string file(const char* name) const { return (dir / name).string(); }
};

const Masks& masks()
{
    static const Masks m;
    return m;
}

void probe_mask(benchmark::State& state, const char* name)
{
    const Masks& m = masks();
    if (!m.made) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    const std::string file = m.file(name);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double path_seconds = 0.0, memory_seconds = 0.0;
    for (auto _ : state) {
        fs::last_write_time(file, fs::file_time_type::clock::now());
        double before = children_seconds();
        const HeskNetCDFProbe::Verdict v = HeskNetCDFProbe::file_verdict(file);
        path_seconds += children_seconds() - before;
        before = children_seconds();
        const HeskNetCDFProbe::Verdict w = HeskNetCDFProbe::memory_verdict(bytes, file);
        memory_seconds += children_seconds() - before;
        if (v.Status != NC_NOERR || !v.Fault.empty() || w.Status != NC_NOERR || !w.Fault.empty()) {
            state.SkipWithError(("refused: " + v.Fault + " " + w.Fault).c_str());
            return;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["path_child_cpu_s"] = path_seconds / n;
    state.counters["memory_child_cpu_s"] = memory_seconds / n;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void ChunkCheck_SampleMask(benchmark::State& state) { probe_mask(state, "sample.nc4"); }
void ChunkCheck_FineChunks(benchmark::State& state) { probe_mask(state, "fine_chunks.nc4"); }
void ChunkCheck_LargeChunks(benchmark::State& state) { probe_mask(state, "large_chunks.nc4"); }
void ChunkCheck_LargeChunksScaleOffset(benchmark::State& state) { probe_mask(state, "large_scale_offset.nc4"); }
void ChunkCheck_FineChunksScaleOffset(benchmark::State& state) { probe_mask(state, "fine_scale_offset.nc4"); }

}  // namespace

BENCHMARK(ChunkCheck_SampleMask)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ChunkCheck_FineChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ChunkCheck_LargeChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ChunkCheck_LargeChunksScaleOffset)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ChunkCheck_FineChunksScaleOffset)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
