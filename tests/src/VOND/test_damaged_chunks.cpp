// The sample's land mask rewritten as a compressed netCDF-4 file, whole and with one
// chunk record damaged, through whole runs of the program; each damaged mask is refused,
// naming the file, the variable and the chunk, before a value is read: the run stops with
// status 1 and writes no land/sea mask cache.
// - The chunk record of the longitude or the latitude axis marking zlib as skipped (the
//   low byte of its filter mask inverted, the record found in the file's bytes) made the
//   library read past its buffer or take the compressed bytes as the axis.
// - A chunk of the grid stored (H5Dwrite_chunk) as a zlib stream of its first 16 bytes
//   alone, all its filters marked applied, made the library read past its buffer
//   (a crash).
// - A variable beside the mask's (one the reader never reads) with n-bit or scale-offset
//   and then zlib, the one chunk of its large grid stored as a zlib stream far shorter
//   than those filters read, made the library read past its buffer in the run's own
//   process (a crash, or heap contents taken as values): now the child reads every
//   chunk of such a variable through the library first and crashes there, and the run
//   refuses the mask naming the check and its count of chunk records (the mask's 102
//   and this one).
// The whole file gives the products of the classic mask, byte for byte; so does the
// file with a chunk of the grid stored with shuffle skipped and zlib applied (filter
// mask 1), as a writer of chunks may store it and the library reads it.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "chunk_record_support.hpp"
#include "hesk_test_support.hpp"
#include "sst_test_support.hpp"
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
// chunks (each axis one chunk), the grid with shuffle and zlib level 1 in chunks of
// 180 x 360; the extents as global attributes, as in the classic file.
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
    nc(nc_def_var_deflate(id, vdst, 1, 1, 1));
    EXPECT_TRUE(sst_test::put_mask_extent(id, m.lon.front(), m.lon.back(), m.lat.back(), m.lat.front()));
    nc(nc_enddef(id));
    nc(nc_put_var_float(id, vlon, m.lon.data()));
    nc(nc_put_var_float(id, vlat, m.lat.data()));
    nc(nc_put_var_schar(id, vdst, m.dst.data()));
    nc(nc_close(id));
}

// The mask file with a variable "extra" of 8192 x 8192 integers in one chunk added (no
// dimension scales: netCDF names its dimensions itself), its pipeline the given filter
// and then zlib, the chunk stored as the zlib stream of stream_of; n-bit keeps 20 bits of
// each integer.
cr::Bytes with_extra(const fs::path& file, const cr::Bytes& mask, H5Z_filter_t filter, const cr::Bytes& stream_of)
{
    hesk_test::write_values(file, mask);
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hsize_t dims[2] = {8192, 8192};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    const hid_t type = H5Tcopy(H5T_STD_I32LE);
    EXPECT_GE(H5Pset_chunk(plist, 2, dims), 0);
    if (filter == H5Z_FILTER_NBIT) {
        EXPECT_GE(H5Tset_precision(type, 20), 0);
        EXPECT_GE(H5Pset_nbit(plist), 0);
    } else {
        EXPECT_GE(H5Pset_scaleoffset(plist, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT), 0);
    }
    EXPECT_GE(H5Pset_deflate(plist, 1), 0);
    const hid_t extra = H5Dcreate2(f, "extra", type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    const cr::Bytes chunk = cr::zlib_stream(stream_of);
    const hsize_t origin[2] = {0, 0};
    EXPECT_GE(H5Dwrite_chunk(extra, H5P_DEFAULT, 0, origin, chunk.size(), chunk.data()), 0);
    H5Dclose(extra);
    H5Tclose(type);
    H5Pclose(plist);
    H5Sclose(space);
    H5Fclose(f);
    return hesk_test::read_bytes(file);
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
    const std::string refused = "CRITICAL : Error opening NETCDF landmask file: damaged chunk record in " +
                                std::string(kMask) + ": the chunk of variable ";
    const std::string beyond = " has filter mask 255, which marks as skipped filters beyond the variable's 1\n";
    // The grid's first chunk (latitude rows 0 to 179, longitudes 0 to 359) as stored anew.
    std::vector<std::uint8_t> corner;
    for (std::size_t j = 0; j < 180; ++j)
        for (std::size_t i = 0; i < 360; ++i) corner.push_back(static_cast<std::uint8_t>(classic.dst[j * 3600 + i]));
    const cr::Bytes short_stream = cr::zlib_stream(std::span(corner).first(16));
    const auto stored_anew = [&](std::uint32_t mask, const cr::Bytes& chunk) {
        const std::string file = (dir_ / ("mask_" + std::to_string(chunk.size()) + ".nc4")).string();
        hesk_test::write_values(file, whole);
        cr::DirectChunks(file, "dst").write({0, 0}, mask, chunk);
        return hesk_test::read_bytes(file);
    };

    // The first 4 bytes of a scale-offset stream give the bits of each value: all 32 of
    // an integer, copied as they stand (the whole chunk of 256 MB).
    cr::Bytes copy_all(24, 0);
    copy_all[0] = 32;
    const std::string check = std::string("CRITICAL : Error opening NETCDF landmask file: the check of the 103 chunk "
                                          "records of ") + kMask;
#if defined(__SANITIZE_ADDRESS__)
    const std::string crashed = check + " failed (the process opening it first ended with exit status 1)\n";
#else
    const std::string crashed = check + " crashed (the process opening it first ended by signal 11 (Segmentation fault))\n";
#endif
    const struct {
        const char* name;
        cr::Bytes mask;  // empty: the classic mask
        std::string refusal;  // empty: the run finishes
    } cases[] = {
        {"classic", {}, ""},
        {"whole", whole, ""},
        {"shuffle_skipped", stored_anew(1, cr::zlib_stream(corner)), ""},
        {"lon", cr::inverted_mask(whole, lon), refused + "lon at (0)" + beyond},
        {"lat", cr::inverted_mask(whole, lat), refused + "lat at (0)" + beyond},
        {"short_stream", stored_anew(0, short_stream),
         refused + "dst at (0, 0) holds " + std::to_string(short_stream.size()) +
             " bytes (filter mask 0) whose zlib stream inflates to 16 bytes, not 64800\n"},
        {"nbit_short", with_extra(dir_ / "nbit.nc4", whole, H5Z_FILTER_NBIT, cr::Bytes(16, 1)), crashed},
        {"scale_offset_short", with_extra(dir_ / "scaled.nc4", whole, H5Z_FILTER_SCALEOFFSET, copy_all), crashed},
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
    // The sound netCDF-4 masks give what the classic one gives: the cache and every product.
    for (const char* run : {"whole", "shuffle_skipped"})
        for (const fs::path& file : {fs::path(kCache), fs::path("out/AREA0001.BAYES_PRD.nc"),
                                    fs::path("out/AREA0001.BAYES_PRD.nc.DUMP")}) {
            SCOPED_TRACE(std::string(run) + " " + file.string());
            ASSERT_TRUE(fs::exists(dir_ / "classic" / file));
            EXPECT_EQ(hesk_test::read_bytes(dir_ / run / file), hesk_test::read_bytes(dir_ / "classic" / file));
        }
}

}  // namespace HESK_TEST_FILE
