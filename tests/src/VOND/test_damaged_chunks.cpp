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
// - The grid written with n-bit (2 bits of each byte) or scale-offset and then zlib in
//   chunks of 600 x 600, the scene's chunk (1200, 1800) stored as a zlib stream shorter
//   than those filters' decoders read: the library read past its buffer in the run's own
//   process and took heap contents as the mask (other values each run, or a crash). Their
//   streams' sizes are known (n-bit: floor(V x B / 8) + 1 bytes written of V values of B
//   bits, ceil(V x B / 8) read; scale-offset: a 21-byte header, then the same of the
//   bits its header gives each value): the check holds each stream to them.
// The whole file gives the products of the classic mask, byte for byte; so does the
// file with a chunk of the grid stored with shuffle skipped and zlib applied (filter
// mask 1), as a writer of chunks may store it and the library reads it.
//
// Without whole runs, on a mask of 1200 x 1800 in chunks of 600 x 600 (a few MB, each
// file checked by the child as a run checks it): n-bit and scale-offset streams, behind
// zlib or stored as they are, a byte shorter than the decoder reads, of the decoder's
// size, a byte longer than the encoder writes, a 1 GiB zlib bomb and a scale-offset
// header giving more bits than the type has.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "chunk_record_support.hpp"
#include "hdf5_file_writer.hpp"
#include "hesk_test_support.hpp"
#include "sst_test_support.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
namespace cr = chunk_records;
using hdf5_files::Filter;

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

// A mask written with the HDF5 library, the grid in chunks of 600 x 600 through the
// pipeline (n-bit keeps 2 bits of each byte), the axes contiguous.
void write_stream_mask(const std::string& path, const std::vector<float>& lat, const std::vector<float>& lon,
                       const std::vector<std::int8_t>& dst, std::vector<Filter> pipeline)
{
    hdf5_files::MaskLayout l;
    l.Dst.Chunk = {600, 600};
    l.Dst.Pipeline = std::move(pipeline);
    l.DstPrecision = std::find(l.Dst.Pipeline.begin(), l.Dst.Pipeline.end(), Filter::Nbit) != l.Dst.Pipeline.end() ? 2 : 0;
    ASSERT_TRUE(hdf5_files::write_mask(path, lat, lon, dst, l)) << path;
}

// The chunk's stream as its n-bit or scale-offset filter wrote it: its stored bytes, with
// zlib undone where the pipeline ends with it.
cr::Bytes stream_of(const std::string& path, std::array<hsize_t, 2> at, bool zlib)
{
    const cr::Bytes stored = cr::DirectChunks(path, "dst").stored({at[0], at[1]});
    return zlib ? cr::inflated(stored, 600 * 600 + 64) : stored;
}

// A copy of the file at to with the chunk at `at` stored as these bytes, all filters
// marked applied.
cr::Bytes with_chunk(const std::string& from, const std::string& to, std::array<hsize_t, 2> at,
                      const cr::Bytes& bytes)
{
    hesk_test::write_values(to, hesk_test::read_bytes(from));
    cr::DirectChunks(to, "dst").write({at[0], at[1]}, 0, bytes);
    return hesk_test::read_bytes(to);
}

cr::Bytes first(const cr::Bytes& bytes, std::size_t n) { return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)}; }

cr::Bytes plus_byte(cr::Bytes bytes)
{
    bytes.push_back(0);
    return bytes;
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

    // The grid through n-bit or scale-offset and zlib, the scene's chunk stored short:
    // 16 bytes of n-bit's stream, scale-offset's header and 16 bytes of its values.
    const std::vector<std::int8_t> grid(classic.dst.begin(), classic.dst.end());
    const auto short_scene_chunk = [&](Filter filter, std::size_t keep) {
        const std::string file = (dir_ / (std::to_string(keep) + ".nc4")).string();
        write_stream_mask(file, classic.lat, classic.lon, grid, {filter, Filter::Deflate});
        const cr::Bytes chunk = cr::zlib_stream(first(stream_of(file, {1200, 1800}, true), keep));
        return std::pair(with_chunk(file, file, {1200, 1800}, chunk), std::to_string(chunk.size()));
    };
    const auto [nbit_mask, nbit_stored] = short_scene_chunk(Filter::Nbit, 16);
    const auto [scaled_mask, scaled_stored] = short_scene_chunk(Filter::ScaleOffset, 37);
    const std::string scene_chunk = refused + "dst at (1200, 1800) holds ";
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
        {"nbit_short", nbit_mask,
         scene_chunk + nbit_stored + " bytes (filter mask 0), which give an n-bit stream of 16 bytes: its decoder " +
             "reads 90000 bytes of the chunk's 360000 values of 2 bits\n"},
        {"scale_offset_short", scaled_mask,
         scene_chunk + scaled_stored + " bytes (filter mask 0), which give a scale-offset stream of 37 bytes: its " +
             "decoder reads 45021 bytes of the chunk's 360000 values of 1 bit\n"},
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

namespace HESK_TEST_FILE {

using DamagedStreams = hesk_test::DirTest;

TEST_F(DamagedStreams, NbitAndScaleOffsetStreamsOfAnotherSizeAreRefusedNamingTheChunk)
{
    // 1200 x 1800 bytes of 0 and 1, both in every chunk: n-bit's stream of a chunk is
    // 360000 x 2 bits, 90000 bytes read and 90001 written; scale-offset gives each value
    // 1 bit: 21 + 45000 bytes read, 21 + 45001 written.
    constexpr std::size_t kNlat = 1200, kNlon = 1800;
    std::vector<float> lat, lon;
    for (std::size_t j = 0; j < kNlat; ++j) lat.push_back(89.95f - 0.15f * static_cast<float>(j));
    for (std::size_t i = 0; i < kNlon; ++i) lon.push_back(-179.9f + 0.2f * static_cast<float>(i));
    std::vector<std::int8_t> grid;
    for (std::size_t j = 0; j < kNlat; ++j)
        for (std::size_t i = 0; i < kNlon; ++i) grid.push_back(static_cast<std::int8_t>((i / 7 + j / 5) % 2));
    const struct {
        const char* name;
        std::vector<Filter> pipeline;
    } layouts[] = {
        {"nbit_zlib", {Filter::Nbit, Filter::Deflate}},
        {"nbit", {Filter::Nbit}},
        {"scale_offset_zlib", {Filter::ScaleOffset, Filter::Deflate}},
        {"scale_offset", {Filter::ScaleOffset}},
    };
    std::map<std::string, std::string> base;
    std::map<std::string, cr::Bytes> stream;  // chunk (0, 0)'s, zlib undone
    for (const auto& l : layouts) {
        base[l.name] = path(std::string(l.name) + ".nc4");
        write_stream_mask(base[l.name], lat, lon, grid, l.pipeline);
        stream[l.name] = stream_of(base[l.name], {0, 0}, l.pipeline.back() == Filter::Deflate);
    }
    ASSERT_EQ(stream["nbit_zlib"].size(), 90001u);
    ASSERT_EQ(stream["scale_offset_zlib"].size(), 21u + 45001u);
    ASSERT_EQ(stream["scale_offset_zlib"][0], 1u);  // the bits of each value
    cr::Bytes nine_bits = stream["scale_offset"];
    nine_bits[0] = 9;

    const std::string nbit_rule = " bytes of the chunk's 360000 values of 2 bits";
    const std::string scaled_rule = " bytes of the chunk's 360000 values of 1 bit";
    const std::string reads = ": its decoder reads ", writes = ": its encoder writes at most ";
    const struct {
        const char* name;
        const char* layout;
        std::array<hsize_t, 2> at;
        cr::Bytes stream;    // stored through zlib where the layout ends with it
        std::string fault;   // after "which give " or the mask's text; empty: sound
        bool zlib = true;
    } cases[] = {
        {"nbit_16_bytes", "nbit_zlib", {0, 0}, first(stream["nbit_zlib"], 16),
         "an n-bit stream of 16 bytes" + reads + "90000" + nbit_rule},
        {"nbit_byte_short", "nbit_zlib", {600, 1200}, first(stream["nbit_zlib"], 89999),
         "an n-bit stream of 89999 bytes" + reads + "90000" + nbit_rule},
        {"nbit_decoders_size", "nbit_zlib", {0, 0}, first(stream["nbit_zlib"], 90000), ""},
        {"nbit_byte_long", "nbit_zlib", {0, 0}, plus_byte(stream["nbit_zlib"]),
         "zlib stream inflates to more than 90001 bytes, the most the n-bit filter writes of the chunk"},
        {"nbit_stored_short", "nbit", {600, 1200}, first(stream["nbit"], 89999),
         "an n-bit stream of 89999 bytes" + reads + "90000" + nbit_rule, false},
        {"nbit_stored_long", "nbit", {0, 0}, plus_byte(stream["nbit"]),
         "an n-bit stream of 90002 bytes" + writes + "90001" + nbit_rule, false},
        {"scaled_16_bytes", "scale_offset_zlib", {0, 0}, first(stream["scale_offset_zlib"], 16),
         "a scale-offset stream of 16 bytes, shorter than its 21-byte header"},
        {"scaled_byte_short", "scale_offset_zlib", {600, 1200}, first(stream["scale_offset_zlib"], 45020),
         "a scale-offset stream of 45020 bytes" + reads + "45021" + scaled_rule},
        {"scaled_decoders_size", "scale_offset_zlib", {0, 0}, first(stream["scale_offset_zlib"], 45021), ""},
        {"scaled_byte_long", "scale_offset_zlib", {0, 0}, plus_byte(stream["scale_offset_zlib"]),
         "a scale-offset stream of 45023 bytes" + writes + "45022" + scaled_rule},
        {"scaled_stored_short", "scale_offset", {0, 0}, first(stream["scale_offset"], 45020),
         "a scale-offset stream of 45020 bytes" + reads + "45021" + scaled_rule, false},
        {"scaled_nine_bits", "scale_offset", {0, 0}, nine_bits,
         "a scale-offset stream whose header gives each value 9 bits, more than the 8 of its type", false},
        // 1 GiB of zeros: refused once it passes the most a scale-offset stream of the
        // chunk may be, 21 + 360000 + 1 bytes.
        {"scaled_bomb", "scale_offset_zlib", {0, 0}, cr::zlib_bomb(std::uint64_t{1} << 30),
         "zlib stream inflates to more than 360022 bytes, the most the scale-offset filter writes of the chunk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".nc4");
        const cr::Bytes chunk = c.zlib ? cr::zlib_stream(c.stream) : c.stream;
        with_chunk(base[c.layout], file, c.at, chunk);
        const HeskNetCDFProbe::Verdict v = HeskNetCDFProbe::file_verdict(file);
        EXPECT_EQ(v.Status, NC_NOERR);
        if (c.fault.empty()) {
            EXPECT_EQ(v.Fault, "");
            continue;
        }
        const bool through_zlib = c.fault.rfind("zlib", 0) == 0;
        EXPECT_EQ(v.Fault, "damaged chunk record in " + file + ": the chunk of variable dst at (" +
                               std::to_string(c.at[0]) + ", " + std::to_string(c.at[1]) + ") holds " +
                               std::to_string(chunk.size()) + " bytes (filter mask 0)" +
                               (through_zlib ? " whose " : ", which give ") + c.fault);
    }
    for (const auto& l : layouts) EXPECT_EQ(HeskNetCDFProbe::file_verdict(base[l.name]).Fault, "") << l.name;
}

}  // namespace HESK_TEST_FILE
