// Land masks written with the HDF5 library's own interface in sound layouts netCDF never
// writes, each read by the mask reader (its netCDF-4 file opened first in a child that
// checks its chunks) with exactly the values of the same mask written as a classic file:
// - zlib applied twice (the size before the second is the first's output, not the raw
//   size);
// - zlib applied before shuffle, on the 4-byte axes (zlib must read the bytes shuffle
//   gave back);
// - partial edge chunks stored without the filters (the 1.10 file format; those chunks
//   hold a whole chunk's raw bytes, mask 0);
// - a 512-byte user block before the HDF5 file, the latitude axis contiguous (chunk
//   addresses count from the user block's end, a contiguous variable's from the file's
//   start).
// - n-bit (4 bits of each byte of the grid; the axes' reals at full precision, which
//   n-bit passes as they stand) then zlib, shuffle then n-bit alone;
// - scale-offset (the grid's integers, the axes' reals with two decimal digits) then
//   zlib, then shuffle and zlib (its header read back through shuffle), alone, and with
//   partial edge chunks stored without the filters.
// The grid of 45 x 90 in chunks of 20 x 40 leaves partial edge chunks along both
// dimensions, and the axes in chunks of 20 and 40 one each.
//
// A layout whose stream sizes the check cannot know is refused naming the variable and
// why: n-bit on a compound type, n-bit applied after zlib.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HeskMod_DataReaders/HeskChunkCheck.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "hdf5_file_writer.hpp"
#include "hesk_test_support.hpp"
#include "sst_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using hdf5_files::Filter;

constexpr std::size_t kNlat = 45, kNlon = 90;

void nc(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// The mask: latitudes from 88 by -4, longitudes from -178 by 4, and a pattern of land,
// sea and other sea codes whose neighbours mostly differ.
struct Mask {
    std::vector<float> lat, lon;
    std::vector<std::int8_t> dst;  // (lat, lon), longitude fastest
    Mask()
    {
        for (std::size_t j = 0; j < kNlat; ++j) lat.push_back(88.0f - 4.0f * static_cast<float>(j));
        for (std::size_t i = 0; i < kNlon; ++i) lon.push_back(-178.0f + 4.0f * static_cast<float>(i));
        for (std::size_t j = 0; j < kNlat; ++j)
            for (std::size_t i = 0; i < kNlon; ++i) dst.push_back(static_cast<std::int8_t>((i * 5 + j * 3) % 7));
    }
};

void write_classic(const std::string& path, const Mask& m)
{
    int id = -1, dlat = -1, dlon = -1, vlat = -1, vlon = -1, vdst = -1;
    nc(nc_create(path.c_str(), NC_CLOBBER, &id));
    nc(nc_def_dim(id, "lat", kNlat, &dlat));
    nc(nc_def_dim(id, "lon", kNlon, &dlon));
    nc(nc_def_var(id, "lat", NC_FLOAT, 1, &dlat, &vlat));
    nc(nc_def_var(id, "lon", NC_FLOAT, 1, &dlon, &vlon));
    const int dims[2] = {dlat, dlon};
    nc(nc_def_var(id, "dst", NC_BYTE, 2, dims, &vdst));
    EXPECT_TRUE(sst_test::put_mask_extent(id, m.lon.front(), m.lon.back(), m.lat.back(), m.lat.front()));
    nc(nc_enddef(id));
    nc(nc_put_var_float(id, vlat, m.lat.data()));
    nc(nc_put_var_float(id, vlon, m.lon.data()));
    nc(nc_put_var_schar(id, vdst, reinterpret_cast<const signed char*>(m.dst.data())));
    nc(nc_close(id));
}

// What the reader gives: the grid's values, axes and extent.
struct Read {
    std::vector<std::int8_t> mask;
    std::vector<double> lat, lon;
    std::vector<float> extent;
    bool operator==(const Read&) const = default;
};

Read read_mask(const std::string& path)
{
    IMAGO_LoadImagery::LandSeaMaskGrid grid;
    Read r;
    EXPECT_NO_THROW(IMAGO_LoadImagery::read_in_netcdf_landmask(path, grid));
    if (grid.lmask.allocated()) {
        r.mask.assign(grid.lmask.data(), grid.lmask.data() + grid.lmask.size(1) * grid.lmask.size(2));
        r.lat.assign(grid.latarr.data(), grid.latarr.data() + grid.latarr.size(1));
        r.lon.assign(grid.lonarr.data(), grid.lonarr.data() + grid.lonarr.size(1));
    }
    r.extent = {grid.westernmost_longitude, grid.easternmost_longitude, grid.southernmost_latitude,
                grid.northernmost_latitude};
    IMAGO_LoadImagery::deallocate_landmask(grid);
    return r;
}

using ChunkLayouts = hesk_test::DirLogTest;

}  // namespace

TEST_F(ChunkLayouts, SoundLayoutsNetcdfNeverWritesLoadWithTheClassicMasksValues)
{
    const Mask m;
    const std::string classic = path("classic.nc");
    write_classic(classic, m);
    const Read expected = read_mask(classic);
    ASSERT_EQ(expected.mask.size(), kNlat * kNlon);

    const auto chunked = [](std::vector<hsize_t> chunk, std::vector<Filter> pipeline) {
        hdf5_files::Storage s;
        s.Chunk = std::move(chunk);
        s.Pipeline = std::move(pipeline);
        return s;
    };
    const auto all = [&](std::vector<Filter> pipeline) {
        hdf5_files::MaskLayout l;
        l.Lat = chunked({20}, pipeline);
        l.Lon = chunked({40}, pipeline);
        l.Dst = chunked({20, 40}, pipeline);
        return l;
    };
    hdf5_files::MaskLayout twice = all({Filter::Deflate, Filter::Deflate});
    hdf5_files::MaskLayout before_shuffle = all({Filter::Deflate, Filter::Shuffle});
    hdf5_files::MaskLayout edges = all({Filter::Shuffle, Filter::Deflate});
    edges.File.Format110 = true;
    edges.Lat.PartialUnfiltered = edges.Lon.PartialUnfiltered = edges.Dst.PartialUnfiltered = true;
    hdf5_files::MaskLayout user_block = all({Filter::Shuffle, Filter::Deflate});
    user_block.File.UserBlock = 512;
    user_block.Lat = hdf5_files::Storage{};
    // The grid through n-bit or scale-offset for integers, the axes through n-bit or
    // scale-offset for reals.
    const auto packed = [&](std::vector<Filter> grid, std::vector<Filter> axes) {
        hdf5_files::MaskLayout l = all(axes);
        l.Dst = chunked({20, 40}, std::move(grid));
        l.DstPrecision = 4;
        return l;
    };
    const hdf5_files::MaskLayout nbit = packed({Filter::Nbit, Filter::Deflate}, {Filter::Nbit, Filter::Deflate});
    const hdf5_files::MaskLayout nbit_alone = packed({Filter::Shuffle, Filter::Nbit}, {Filter::Shuffle, Filter::Nbit});
    const hdf5_files::MaskLayout scaled =
        packed({Filter::ScaleOffset, Filter::Deflate}, {Filter::ScaleOffsetReal, Filter::Deflate});
    const hdf5_files::MaskLayout scaled_shuffled = packed({Filter::ScaleOffset, Filter::Shuffle, Filter::Deflate},
                                                          {Filter::ScaleOffsetReal, Filter::Shuffle, Filter::Deflate});
    const hdf5_files::MaskLayout scaled_alone = packed({Filter::ScaleOffset}, {Filter::ScaleOffsetReal});
    hdf5_files::MaskLayout scaled_edges = scaled;
    scaled_edges.File.Format110 = true;
    scaled_edges.Lat.PartialUnfiltered = scaled_edges.Lon.PartialUnfiltered = scaled_edges.Dst.PartialUnfiltered = true;
    const struct {
        const char* name;
        hdf5_files::MaskLayout layout;
    } cases[] = {
        {"zlib_twice", twice},
        {"zlib_before_shuffle", before_shuffle},
        {"partial_edges_unfiltered", edges},
        {"user_block", user_block},
        {"nbit_zlib", nbit},
        {"shuffle_nbit", nbit_alone},
        {"scale_offset_zlib", scaled},
        {"scale_offset_shuffle_zlib", scaled_shuffled},
        {"scale_offset", scaled_alone},
        {"scale_offset_partial_edges_unfiltered", scaled_edges},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".nc4");
        ASSERT_TRUE(hdf5_files::write_mask(file, m.lat, m.lon, m.dst, c.layout));
        EXPECT_EQ(read_mask(file), expected);
        // The daily analysis's way: the same check on the file's bytes in memory.
        const HeskNetCDFProbe::Verdict v = HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(file), file);
        EXPECT_EQ(v.Status, NC_NOERR);
        EXPECT_EQ(v.Fault, "");
    }
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
}

}  // namespace HESK_TEST_FILE

namespace HESK_TEST_FILE {

TEST_F(ChunkLayouts, LayoutsWhoseStreamSizesTheCheckCannotKnowAreRefusedNamingThem)
{
    // A 10 x 10 variable in chunks of 5 x 5 of the type and pipeline given.
    const auto write = [&](const std::string& file, hid_t type, const std::vector<Filter>& pipeline) {
        hdf5_files::Writer w(file);
        hdf5_files::Storage s;
        s.Chunk = {5, 5};
        s.Pipeline = pipeline;
        EXPECT_TRUE(w.dataset("v", type, {10, 10}, s));
        EXPECT_TRUE(w.close());
    };
    const hid_t four_bits = H5Tcopy(H5T_STD_I8LE);
    ASSERT_GE(H5Tset_precision(four_bits, 4), 0);
    const hid_t pair = H5Tcreate(H5T_COMPOUND, 2);
    ASSERT_GE(H5Tinsert(pair, "a", 0, four_bits), 0);
    ASSERT_GE(H5Tinsert(pair, "b", 1, H5T_STD_I8LE), 0);
    const struct {
        const char* name;
        hid_t type;
        std::vector<Filter> pipeline;
        std::string why;
    } cases[] = {
        {"compound", pair, {Filter::Nbit, Filter::Deflate},
         "stores values of a compound type through the n-bit filter, whose stream sizes the check cannot know"},
        {"nbit_after_zlib", four_bits, {Filter::Deflate, Filter::Nbit},
         "applies the n-bit filter after zlib, so that the size of its stream cannot be known"},
        {"scale_offset_after_fletcher", H5T_STD_I8LE, {Filter::Fletcher32, Filter::ScaleOffset},
         "applies the scale-offset filter after Fletcher-32, so that the size of its stream cannot be known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".h5");
        write(file, c.type, c.pipeline);
        EXPECT_EQ(HeskChunkCheck::file_chunk_fault(file),
                  "chunk layout the check cannot size in " + file + ": variable v " + c.why);
    }
    H5Tclose(pair);
    H5Tclose(four_bits);
}

}  // namespace HESK_TEST_FILE
