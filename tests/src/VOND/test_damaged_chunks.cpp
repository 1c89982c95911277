// The sample's land mask rewritten as a compressed netCDF-4 file, whole and with one
// chunk record damaged, through whole runs of the program: the chunk record of the
// longitude or the latitude axis marking zlib as skipped (the low byte of its filter
// mask inverted, the record found in the file's bytes) made the library read past its
// buffer or take the compressed bytes as the axis; such a mask is refused, naming the
// file, the variable and the chunk, before a value is read: the run stops with status 1
// and writes no land/sea mask cache. The whole file gives the products of the classic
// mask, byte for byte.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chunk_record_support.hpp"
#include "hesk_test_support.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
namespace cr = chunk_records;

constexpr char kMask[] = "data/NAVO-lsmask-world8-var.dist5.5.nc";
constexpr char kCache[] = "data/MSG02_LANDSEA.DAT";

void nc(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// The classic mask's axes and grid.
struct Mask {
    std::vector<float> lon, lat;
    std::vector<signed char> dst;  // (lat, lon), longitude fastest
};

Mask read_mask(const std::string& path)
{
    Mask m;
    int id = -1, v = -1, d = -1;
    std::size_t nlon = 0, nlat = 0;
    nc(nc_open(path.c_str(), NC_NOWRITE, &id));
    nc(nc_inq_dimid(id, "lon", &d));
    nc(nc_inq_dimlen(id, d, &nlon));
    nc(nc_inq_dimid(id, "lat", &d));
    nc(nc_inq_dimlen(id, d, &nlat));
    m.lon.resize(nlon);
    m.lat.resize(nlat);
    m.dst.resize(nlon * nlat);
    nc(nc_inq_varid(id, "lon", &v));
    nc(nc_get_var_float(id, v, m.lon.data()));
    nc(nc_inq_varid(id, "lat", &v));
    nc(nc_get_var_float(id, v, m.lat.data()));
    nc(nc_inq_varid(id, "dst", &v));
    nc(nc_get_var_schar(id, v, m.dst.data()));
    nc(nc_close(id));
    return m;
}

// The mask as netCDF-4: the axes compressed with zlib (level 4) in the library's default
// chunks (each axis one chunk), the grid with zlib level 1 in chunks of 180 x 360; the
// extents as global attributes, as in the classic file.
void write_nc4_mask(const std::string& path, const Mask& m)
{
    int id = -1, dlon = -1, dlat = -1, vlon = -1, vlat = -1, vdst = -1;
    nc(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id));
    nc(nc_def_dim(id, "lon", m.lon.size(), &dlon));
    nc(nc_def_dim(id, "lat", m.lat.size(), &dlat));
    nc(nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon));
    nc(nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat));
    const int dims[2] = {dlat, dlon};
    nc(nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst));
    nc(nc_def_var_deflate(id, vlon, 0, 1, 4));
    nc(nc_def_var_deflate(id, vlat, 0, 1, 4));
    const std::size_t chunk[2] = {180, 360};
    nc(nc_def_var_chunking(id, vdst, NC_CHUNKED, chunk));
    nc(nc_def_var_deflate(id, vdst, 0, 1, 1));
    const float west = m.lon.front(), east = m.lon.back(), south = m.lat.back(), north = m.lat.front();
    nc(nc_put_att_float(id, NC_GLOBAL, "westernmost_longitude", NC_FLOAT, 1, &west));
    nc(nc_put_att_float(id, NC_GLOBAL, "easternmost_longitude", NC_FLOAT, 1, &east));
    nc(nc_put_att_float(id, NC_GLOBAL, "southernmost_latitude", NC_FLOAT, 1, &south));
    nc(nc_put_att_float(id, NC_GLOBAL, "northernmost_latitude", NC_FLOAT, 1, &north));
    nc(nc_enddef(id));
    nc(nc_put_var_float(id, vlon, m.lon.data()));
    nc(nc_put_var_float(id, vlat, m.lat.data()));
    nc(nc_put_var_schar(id, vdst, m.dst.data()));
    nc(nc_close(id));
}

using DamagedChunks = hesk_test::DirTest;

}  // namespace

TEST_F(DamagedChunks, DamagedMaskAxisIsRefusedAndTheWholeMaskGivesTheSamplesProducts)
{
    const fs::path scene = dir_ / "scene";
    sample_job::make_scene(scene, 8);
    sample_job::write_job(scene / "demo.job", 8, "", false);
    const Mask classic = read_mask((scene / kMask).string());
    ASSERT_EQ(classic.lon.size(), 3600u);
    ASSERT_EQ(classic.lat.size(), 1800u);
    const std::string nc4 = (dir_ / "mask.nc4").string();
    write_nc4_mask(nc4, classic);
    const cr::Bytes whole = hesk_test::read_bytes(nc4);
    const cr::Record lon = cr::record_of(whole, 1, cr::raw_bytes(classic.lon));
    const cr::Record lat = cr::record_of(whole, 1, cr::raw_bytes(classic.lat));
    const auto refusal = [](const char* variable, const cr::Record& r, std::size_t values) {
        return "CRITICAL : Error opening NETCDF landmask file: damaged chunk record in " + std::string(kMask) +
               ": the chunk of variable " + variable + " at (0) is marked as stored with filters skipped (filter mask "
               "255) but holds " + std::to_string(r.stored) + " bytes, not " + std::to_string(values * 4) + "\n";
    };

    const struct {
        const char* name;
        cr::Bytes mask;  // empty: the classic mask
        std::string refusal;  // empty: the run finishes
    } cases[] = {
        {"classic", {}, ""},
        {"whole", whole, ""},
        {"lon", cr::inverted_mask(whole, lon), refusal("lon", lon, classic.lon.size())},
        {"lat", cr::inverted_mask(whole, lat), refusal("lat", lat, classic.lat.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path run = dir_ / c.name;
        fs::copy(scene, run, fs::copy_options::recursive);
        if (!c.mask.empty()) hesk_test::write_values(run / kMask, c.mask);
        const sample_job::RunResult r = sample_job::run(run, "demo.job\n");
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(fs::exists(run / kCache));
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(run / kCache));
            EXPECT_EQ(r.out.find("Number of Land pixels"), std::string::npos) << r.out;
        }
    }
    // The whole netCDF-4 mask gives what the classic one gives: the cache and every product.
    for (const fs::path& file : {fs::path(kCache), fs::path("out/AREA0001.BAYES_PRD.nc"),
                                fs::path("out/AREA0001.BAYES_PRD.nc.DUMP")}) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(dir_ / "classic" / file));
        EXPECT_EQ(hesk_test::read_bytes(dir_ / "whole" / file), hesk_test::read_bytes(dir_ / "classic" / file));
    }
}

}  // namespace HESK_TEST_FILE
