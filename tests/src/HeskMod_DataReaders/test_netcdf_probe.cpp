// Opening a netCDF file first in a child process: a file the library opens and walks is
// let through, a file it reports an error for gives the library's own status, a file
// with a damaged chunk record is refused naming the variable and the chunk, and a file
// on which the library crashes or never returns is refused, naming the file and how the
// child ended. The child is bounded by the processor time it uses, not by the clock (the
// limit it had, also one inherited below it); a stop or crash signal ends it as it would
// a process without the run's handlers, it leaves no core file, and only a verdict that
// holds for the file is remembered.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <type_traits>
#include <span>
#include <string>
#include <vector>

#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "chunk_record_support.hpp"
#include "hdf5_file_writer.hpp"
#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "common/HeskPartialFiles.hpp"
#include "hesk_test_process.hpp"
#include "hesk_test_support.hpp"
#include "imago/iminit.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using HeskNetCDFProbe::Verdict;
using Bytes = std::vector<std::uint8_t>;
using chunk_records::DirectChunks;

std::string fuzz_file(const std::string& name) { return std::string(HESK_SOURCE_DIR) + "/tests/fuzz/" + name; }

// The processor time used so far by the children this process has waited for.
double children_seconds()
{
    rusage use{};
    ::getrusage(RUSAGE_CHILDREN, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// The verdicts on a sound file from its path and from its bytes, each expected to pass
// with its child's processor time within half the limit: well within it, checked child
// by child, since on a machine loaded by other work a child's processor time grows (the
// file of many small chunks takes 1 s for both children alone, near 3 s in a full
// parallel test run). Their time together is recorded as the test's property.
void expect_passes_well_within_the_limit(const std::string& file, const Bytes& bytes)
{
    double before = children_seconds();
    const Verdict v = HeskNetCDFProbe::file_verdict(file);
    const double path_used = children_seconds() - before;
    before = children_seconds();
    const Verdict m = HeskNetCDFProbe::memory_verdict(bytes, file);
    const double memory_used = children_seconds() - before;
    for (const Verdict& r : {v, m}) {
        EXPECT_EQ(r.Status, NC_NOERR);
        EXPECT_EQ(r.Fault, "");
    }
    EXPECT_LT(path_used, HeskNetCDFProbe::kTimeLimitSeconds / 2.0);
    EXPECT_LT(memory_used, HeskNetCDFProbe::kTimeLimitSeconds / 2.0);
    ::testing::Test::RecordProperty("children_processor_seconds", std::to_string(path_used + memory_used));
}

// The child hook for the life of the guard.
struct Hooked {
    explicit Hooked(HeskNetCDFProbe::ChildHook hook) { HeskNetCDFProbe::set_child_hook(hook); }
    ~Hooked() { HeskNetCDFProbe::set_child_hook(nullptr); }
    Hooked(const Hooked&) = delete;
    Hooked& operator=(const Hooked&) = delete;
};

// Hooks: what the child does before it opens the file.
[[noreturn]] void exit_with_7() { ::_exit(7); }

template <int Sig>
void raise_signal()
{
    ::raise(Sig);
    ::_exit(8);
}

// Six seconds without processor time: past a limit of five seconds of the clock.
void sleep_six_seconds()
{
    timespec left{6, 0};
    while (::nanosleep(&left, &left) != 0) {
    }
}

// Tell the test that the child is here, then wait until it says go on.
int ready_write = -1;
int go_read = -1;
void report_and_wait()
{
    (void)!::write(ready_write, "r", 1);
    char c = 0;
    (void)!::read(go_read, &c, 1);
}

// What is put at a file's name as another process could, once the file was opened: the
// thing at swap_from renamed over swap_to (a folder after the file is removed).
std::string swap_from, swap_to;
void swap_name()
{
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(swap_from))) fs::remove(swap_to, ec);
    fs::rename(swap_from, swap_to, ec);
}

// Work done in a process of its own, in a process group of its own; its text comes back
// through a pipe when the work is done.
struct Apart {
    pid_t pid = -1;
    int text = -1;
};

Apart start_apart(const std::function<std::string()>& work)
{
    int fds[2] = {-1, -1};
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::close(fds[0]);
        const std::string text = work();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    return {pid, fds[0]};
}

// The work's text; "(ended with status n)" after it when its process did not end with 0.
std::string finish_apart(const Apart& a)
{
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(a.text, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(a.text);
    int st = 0;
    if (::waitpid(a.pid, &st, 0) != a.pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        text += "(ended with status " + std::to_string(st) + ")";
    return text;
}

// The file From copied to To, last modified an hour ago: old enough to be remembered.
void copy_aged(const std::string& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::last_write_time(to, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A netCDF-4 file with a dimension, a variable with attributes and fill value, and a
// global attribute.
void write_nc4(const std::string& path)
{
    int id = -1, x = -1, v = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "x", 3, &x), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "v", NC_FLOAT, 1, &x, &v), NC_NOERR);
    const float fill = -1.0f;
    ASSERT_EQ(nc_put_att_float(id, v, "_FillValue", NC_FLOAT, 1, &fill), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, v, "units", 1, "K"), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, "title", 2, "t1"), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    const float values[3] = {1, 2, 3};
    ASSERT_EQ(nc_put_var_float(id, v, values), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

// A netCDF-4 file of compressed variables (zlib, no shuffle): "x", 1000 floats in one
// chunk; "grid", 40 x 60 shorts in chunks of 20 x 30; "noise", 256 bytes in one chunk
// with zlib and a Fletcher-32 checksum.
struct Compressed {
    std::vector<float> x = std::vector<float>(1000);
    std::vector<std::int16_t> grid = std::vector<std::int16_t>(40 * 60);
    std::vector<std::uint8_t> noise = std::vector<std::uint8_t>(256);

    Compressed()
    {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.25f * static_cast<float>(i);
        for (std::size_t j = 0; j < 40; ++j)
            for (std::size_t i = 0; i < 60; ++i) grid[j * 60 + i] = static_cast<std::int16_t>((i / 7 + j / 5) % 3);
        std::uint32_t state = 12345;
        for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    }
    // Grid's chunk whose first element is (row, column).
    std::vector<std::int16_t> grid_chunk(std::size_t row, std::size_t column) const
    {
        std::vector<std::int16_t> chunk;
        for (std::size_t j = row; j < row + 20; ++j)
            for (std::size_t i = column; i < column + 30; ++i) chunk.push_back(grid[j * 60 + i]);
        return chunk;
    }
};

void write_compressed(const std::string& path, const Compressed& c)
{
    int id = -1, dx = -1, dy = -1, dg = -1, dn = -1, x = -1, g = -1, n = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "i", c.x.size(), &dx), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "row", 40, &dy), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "column", 60, &dg), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "byte", c.noise.size(), &dn), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "x", NC_FLOAT, 1, &dx, &x), NC_NOERR);
    const int grid_dims[2] = {dy, dg};
    ASSERT_EQ(nc_def_var(id, "grid", NC_SHORT, 2, grid_dims, &g), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "noise", NC_UBYTE, 1, &dn, &n), NC_NOERR);
    const std::size_t x_chunk[1] = {c.x.size()}, grid_chunk[2] = {20, 30}, noise_chunk[1] = {c.noise.size()};
    ASSERT_EQ(nc_def_var_chunking(id, x, NC_CHUNKED, x_chunk), NC_NOERR);
    ASSERT_EQ(nc_def_var_chunking(id, g, NC_CHUNKED, grid_chunk), NC_NOERR);
    ASSERT_EQ(nc_def_var_chunking(id, n, NC_CHUNKED, noise_chunk), NC_NOERR);
    for (const int v : {x, g, n}) ASSERT_EQ(nc_def_var_deflate(id, v, 0, 1, 1), NC_NOERR);
    ASSERT_EQ(nc_def_var_fletcher32(id, n, NC_FLETCHER32), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    ASSERT_EQ(nc_put_var_float(id, x, c.x.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_short(id, g, c.grid.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_uchar(id, n, c.noise.data()), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

// The values of a rows x columns grid (row-major) in the block of that size at (row, column).
template <typename T>
std::vector<T> block(const std::vector<T>& values, std::size_t columns, std::size_t row, std::size_t column,
                     std::size_t rows, std::size_t width)
{
    std::vector<T> out;
    for (std::size_t j = row; j < row + rows; ++j)
        for (std::size_t i = column; i < column + width; ++i) out.push_back(values[j * columns + i]);
    return out;
}

// A netCDF-4 file of chunked variables, one for each pipeline netCDF writes and for none:
// "z", 40 x 60 shorts in chunks of 20 x 30 with zlib (level 1); "w", the same with shuffle
// and zlib; "s", 1000 shorts in chunks of 250 with shuffle alone; "f", 256 bytes in chunks
// of 128 with Fletcher-32, shuffle and zlib; "u", 100 ints in chunks of 25 and "k", 2000
// shorts in chunks of one, both without filters; "e", 45 x 65 shorts in chunks of 20 x 30
// with zlib (edge chunks stored whole); "p", as "z" with fill value -999 and only its
// first 20 rows written (two chunks never written); and "n", the coordinate variable of
// s's dimension, 1000 floats stored contiguous.
struct Pipes {
    std::vector<std::int16_t> z = std::vector<std::int16_t>(40 * 60), w = z, p = z, s = std::vector<std::int16_t>(1000),
                              k = std::vector<std::int16_t>(2000), e = std::vector<std::int16_t>(45 * 65);
    std::vector<std::uint8_t> f = std::vector<std::uint8_t>(256);
    std::vector<std::int32_t> u = std::vector<std::int32_t>(100);
    std::vector<float> n = std::vector<float>(1000);
    static constexpr std::int16_t kFill = -999;

    Pipes()
    {
        for (std::size_t i = 0; i < n.size(); ++i) n[i] = 0.5f * static_cast<float>(i) + 0.25f;
        for (std::size_t j = 0; j < 40; ++j)
            for (std::size_t i = 0; i < 60; ++i) {
                z[j * 60 + i] = static_cast<std::int16_t>((i * 3 + j * 7) % 1000) - 500;
                w[j * 60 + i] = static_cast<std::int16_t>(j * 60 + i);
                p[j * 60 + i] = j < 20 ? static_cast<std::int16_t>(i + j) : kFill;
            }
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 37) % 3001) - 1500;
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::int16_t>(i * 7) - 5000;
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * i + 7);
        for (std::size_t i = 0; i < u.size(); ++i) u[i] = static_cast<std::int32_t>(i * 1000003 % 99991);
        for (std::size_t j = 0; j < 45; ++j)
            for (std::size_t i = 0; i < 65; ++i) e[j * 65 + i] = static_cast<std::int16_t>((i * 11 + j * 13) % 500);
    }
};

void write_pipes(const std::string& path, const Pipes& v)
{
    int id = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
    const auto dim = [&](const char* name, std::size_t len) {
        int d = -1;
        EXPECT_EQ(nc_def_dim(id, name, len, &d), NC_NOERR);
        return d;
    };
    const int rows = dim("row", 40), columns = dim("column", 60), n = dim("n", 1000), bytes = dim("byte", 256),
              ints = dim("int", 100), many = dim("many", 2000), rows45 = dim("row45", 45), cols65 = dim("col65", 65);
    struct Var {
        const char* name;
        nc_type type;
        std::vector<int> dims;
        std::vector<std::size_t> chunk;
        int shuffle, deflate, fletcher;
    };
    const Var vars[] = {
        {"z", NC_SHORT, {rows, columns}, {20, 30}, 0, 1, 0},   {"w", NC_SHORT, {rows, columns}, {20, 30}, 1, 1, 0},
        {"s", NC_SHORT, {n}, {250}, 1, 0, 0},                  {"f", NC_UBYTE, {bytes}, {128}, 1, 1, 1},
        {"u", NC_INT, {ints}, {25}, 0, 0, 0},                  {"k", NC_SHORT, {many}, {1}, 0, 0, 0},
        {"e", NC_SHORT, {rows45, cols65}, {20, 30}, 0, 1, 0}, {"p", NC_SHORT, {rows, columns}, {20, 30}, 0, 1, 0},
    };
    std::map<std::string, int> ids;
    for (const Var& d : vars) {
        int var = -1;
        ASSERT_EQ(nc_def_var(id, d.name, d.type, static_cast<int>(d.dims.size()), d.dims.data(), &var), NC_NOERR);
        ASSERT_EQ(nc_def_var_chunking(id, var, NC_CHUNKED, d.chunk.data()), NC_NOERR);
        if (d.shuffle != 0 || d.deflate != 0) {
            ASSERT_EQ(nc_def_var_deflate(id, var, d.shuffle, d.deflate, 1), NC_NOERR);
        }
        if (d.fletcher != 0) {
            ASSERT_EQ(nc_def_var_fletcher32(id, var, NC_FLETCHER32), NC_NOERR);
        }
        ids[d.name] = var;
    }
    ASSERT_EQ(nc_put_att_short(id, ids["p"], "_FillValue", NC_SHORT, 1, &Pipes::kFill), NC_NOERR);
    int coordinate = -1;
    ASSERT_EQ(nc_def_var(id, "n", NC_FLOAT, 1, &n, &coordinate), NC_NOERR);
    ASSERT_EQ(nc_def_var_chunking(id, coordinate, NC_CONTIGUOUS, nullptr), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    ASSERT_EQ(nc_put_var_float(id, coordinate, v.n.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_short(id, ids["z"], v.z.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_short(id, ids["w"], v.w.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_short(id, ids["s"], v.s.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_uchar(id, ids["f"], v.f.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_int(id, ids["u"], v.u.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_short(id, ids["k"], v.k.data()), NC_NOERR);
    ASSERT_EQ(nc_put_var_short(id, ids["e"], v.e.data()), NC_NOERR);
    const std::size_t start[2] = {0, 0}, count[2] = {20, 60};
    ASSERT_EQ(nc_put_vara_short(id, ids["p"], start, count, v.p.data()), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

// An HDF5 file as writers other than netCDF make it: "h", 1000 shorts in chunks of 250
// with zlib (level 1) and then Fletcher-32, the checksum applied last.
void write_checksum_last(const std::string& path, const std::vector<std::int16_t>& values)
{
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t dims[1] = {values.size()}, chunk[1] = {250};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    EXPECT_GE(H5Pset_chunk(plist, 1, chunk), 0);
    EXPECT_GE(H5Pset_deflate(plist, 1), 0);
    EXPECT_GE(H5Pset_fletcher32(plist), 0);
    const hid_t dataset = H5Dcreate2(file, "h", H5T_STD_I16LE, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(dataset);
    H5Pclose(plist);
    H5Sclose(space);
    H5Fclose(file);
}

// The zlib stream of bytes compressed against a preset dictionary (level 1).
Bytes zlib_with_dictionary(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> dictionary)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An HDF5 file of variables in layouts netCDF never writes, in the 1.10 file format:
// "twice", 1000 shorts in chunks of 250 with zlib applied twice; "before_shuffle", the
// same with zlib and then shuffle; "edges", the same in chunks of 300 with shuffle and
// zlib, its partial edge chunk (elements 900 to 999) stored without them; "bits", 256 x
// 256 integers of 20 bits with n-bit and then zlib, "scaled", as many integers with
// scale-offset and then zlib, and "checked", the integers of "bits" with n-bit and then
// Fletcher-32, each in one chunk.
struct Layouts {
    std::vector<std::int16_t> s = std::vector<std::int16_t>(1000);
    std::vector<std::int32_t> bits = std::vector<std::int32_t>(256 * 256), scaled = bits;

    Layouts()
    {
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 37) % 3001) - 1500;
        for (std::size_t i = 0; i < bits.size(); ++i) {
            bits[i] = static_cast<std::int32_t>(i % 4096) * 100 - 200000;  // within 20 bits
            scaled[i] = static_cast<std::int32_t>(i % 1000) + 5000;
        }
    }
};

void write_layouts(const std::string& path, const Layouts& v)
{
    using hdf5_files::Filter;
    const auto stored = [](std::vector<hsize_t> chunk, std::vector<Filter> pipeline, bool edges_unfiltered = false) {
        hdf5_files::Storage s;
        s.Chunk = std::move(chunk);
        s.Pipeline = std::move(pipeline);
        s.PartialUnfiltered = edges_unfiltered;
        return s;
    };
    hdf5_files::FileOptions options;
    options.Format110 = true;
    hdf5_files::Writer w(path, options);
    w.dataset("twice", H5T_STD_I16LE, {1000}, stored({250}, {Filter::Deflate, Filter::Deflate}), H5T_NATIVE_INT16,
              v.s.data());
    w.dataset("before_shuffle", H5T_STD_I16LE, {1000}, stored({250}, {Filter::Deflate, Filter::Shuffle}),
              H5T_NATIVE_INT16, v.s.data());
    w.dataset("edges", H5T_STD_I16LE, {1000}, stored({300}, {Filter::Shuffle, Filter::Deflate}, true),
              H5T_NATIVE_INT16, v.s.data());
    const hid_t twenty_bits = H5Tcopy(H5T_STD_I32LE);
    EXPECT_GE(H5Tset_precision(twenty_bits, 20), 0);
    w.dataset("bits", twenty_bits, {256, 256}, stored({256, 256}, {Filter::Nbit, Filter::Deflate}), H5T_NATIVE_INT32,
              v.bits.data());
    w.dataset("checked", twenty_bits, {256, 256}, stored({256, 256}, {Filter::Nbit, Filter::Fletcher32}),
              H5T_NATIVE_INT32, v.bits.data());
    H5Tclose(twenty_bits);
    w.dataset("scaled", H5T_STD_I32LE, {256, 256}, stored({256, 256}, {Filter::ScaleOffset, Filter::Deflate}),
              H5T_NATIVE_INT32, v.scaled.data());
    EXPECT_TRUE(w.close());
}

// The values of a variable as the netCDF library reads them.
template <typename T>
std::vector<T> read_var(const std::string& path, const char* name, std::size_t size)
{
    std::vector<T> values(size);
    int id = -1, v = -1;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
    int status = NC_NOERR;
    if constexpr (std::is_same_v<T, std::int16_t>) status = nc_get_var_short(id, v, values.data());
    if constexpr (std::is_same_v<T, std::int32_t>) status = nc_get_var_int(id, v, values.data());
    if constexpr (std::is_same_v<T, std::uint8_t>) status = nc_get_var_uchar(id, v, values.data());
    EXPECT_EQ(status, NC_NOERR) << name;
    nc_close(id);
    return values;
}

// The status of opening Path in this process (0 when it opens).
int status_here(const std::string& path)
{
    int id = -1;
    const int st = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (st == NC_NOERR) nc_close(id);
    return st;
}

using NetcdfProbe = hesk_test::DirLogTest;

// Both verdicts on file, from its path and from its bytes in memory: no netCDF error and
// the fault, "@" standing for the file's name; with a suffix, the fault begins so and
// ends with the suffix.
void expect_verdicts(const std::string& file, std::string fault, const std::string& suffix = {})
{
    fault.replace(fault.find('@'), 1, file);
    for (const Verdict& r :
         {HeskNetCDFProbe::file_verdict(file), HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(file), file)}) {
        EXPECT_EQ(r.Status, NC_NOERR);
        if (suffix.empty()) {
            EXPECT_EQ(r.Fault, fault);
        } else {
            EXPECT_EQ(r.Fault.substr(0, fault.size()), fault);
            EXPECT_TRUE(r.Fault.ends_with(suffix)) << r.Fault;
        }
    }
}

}  // namespace

// Files the library opens are let through; a file it refuses gives the status it gives
// in this process, from a path and from memory alike, and no fault.
TEST_F(NetcdfProbe, FilesTheLibraryOpensOrRefusesGiveItsStatus)
{
    write_nc4(path("written.nc4"));
    write_text("text.nc", "no netCDF file at all\n");
    write_text("empty.nc", "");
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {path("written.nc4"), true},
        {fuzz_file("corpus/gasp_netcdf/small_nc4.nc"), true},
        {fuzz_file("corpus/pdf_netcdf/two_dims_nc4.nc"), true},
        {fuzz_file("corpus/aerosol_clim/small_nc4.nc"), true},
        {fuzz_file("corpus/gasp_netcdf/small.nc"), true},  // classic: no child
        {path("text.nc"), false},
        {path("empty.nc"), false},
        {path("missing.nc"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int here = status_here(c.path);
        EXPECT_EQ(here == NC_NOERR, c.opens);
        const Verdict v = HeskNetCDFProbe::file_verdict(c.path);
        EXPECT_EQ(v.Status, here);
        EXPECT_EQ(v.Fault, "");
        if (!fs::exists(c.path)) continue;
        const Bytes bytes = hesk_test::read_bytes(c.path);
        const Verdict m = HeskNetCDFProbe::memory_verdict(bytes, c.path);
        EXPECT_EQ(m.Fault, "");
        EXPECT_EQ(m.Status == NC_NOERR, c.opens) << m.Status;
    }
    EXPECT_EQ(log(), "");
}

// A FIFO nobody writes, a device or a folder at the name never reaches the library,
// whose open would wait there (or read for ever): refused at once, naming the file and
// what it is; put there once the file was opened, it is never read. Each verdict is
// asked in a child with a deadline, so that a wait fails.
TEST_F(NetcdfProbe, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    std::vector<hesk_test::NotAFile> cases;
    ASSERT_TRUE(hesk_test::plant_not_files(path(""), cases, ".nc"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const Verdict v = HeskNetCDFProbe::file_verdict(file);
            ::_exit(v.Status == NC_NOERR && v.Fault == file + ": it is " + c.kind ? 0 : 1);
        }
        EXPECT_EQ(hesk_test::end_within(pid, 5000), 0);
    }
    // Put at the name of a sound file once it was opened, as another process could: the
    // checks and the library read the file opened, never what stands at the name, in the
    // run's process once the file was judged, and in the child just before it opens the
    // file. The HDF5 library under a netCDF-4 file resolves the descriptor's name to the
    // file's path (realpath) and refuses a file whose name was taken from it: its own error,
    // at once.
    write_nc4(path("sound.nc4"));
    const struct {
        const char* name;
        std::string from;
        bool in_child;  // the child's hook swaps, else the run's once the file is judged
        int status;     // of the verdict, else of the library's open
    } sound[] = {
        {"classic", fuzz_file("corpus/gasp_netcdf/small.nc"), false, NC_NOERR},
        {"netcdf4", path("sound.nc4"), false, NC_EHDFERR},
        {"netcdf4_in_child", path("sound.nc4"), true, NC_EHDFERR},
    };
    for (const auto& f : sound) {
        std::vector<hesk_test::NotAFile> swapped;
        ASSERT_TRUE(hesk_test::plant_not_files(path(""), swapped, std::string(".") + f.name));
        for (const auto& c : swapped) {
            SCOPED_TRACE(std::string(f.name) + " replaced by " + c.kind);
            const std::string file = path(std::string(f.name) + ".nc");
            fs::copy_file(f.from, file, fs::copy_options::overwrite_existing);
            swap_from = path(c.name);
            swap_to = file;
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (f.in_child)
                    HeskNetCDFProbe::set_child_hook(swap_name);
                else
                    HeskNetCDFProbe::set_checked_hook([](const std::string&) { swap_name(); });
                const HeskNetCDFProbe::CheckedInput in = HeskNetCDFProbe::open_checked(file);
                int id = -1, format = 0;
                const int status = in.Result.Status != NC_NOERR ? in.Result.Status
                                                                : nc_open(in.LibraryName.c_str(), NC_NOWRITE, &id);
                const bool read = status != NC_NOERR || (nc_inq_format(id, &format) == NC_NOERR &&
                                                         format == NC_FORMAT_CLASSIC && nc_close(id) == NC_NOERR);
                const bool judged = in.Result.Fault.empty() &&
                                    HeskNetCDFHeader::fd_header_fault(in.File.get(), file).empty() &&
                                    HeskNetCDFHeader::fd_data_fault(in.File.get(), file, {}).empty();
                const bool moved = fs::symlink_status(file).type() != fs::file_type::regular;
                ::_exit(status == f.status && read && judged && moved ? 0 : 1);
            }
            EXPECT_EQ(hesk_test::end_within(pid, 5000), 0);
            fs::remove_all(file);
        }
    }
    EXPECT_EQ(log(), "");
}

// A classic header whose counts the file cannot hold is refused with the header check's
// fault, from a path and from memory, before any library call.
TEST_F(NetcdfProbe, ClassicHeaderFaultIsTheVerdict)
{
    Bytes cut = hesk_test::read_bytes(fuzz_file("corpus/gasp_netcdf/small.nc"));
    cut.resize(40);
    const std::string file = path("cut.nc");
    hesk_test::write_values(file, cut);
    const std::string fault = HeskNetCDFHeader::file_header_fault(file);
    ASSERT_NE(fault, "");
    EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, fault);
    EXPECT_EQ(HeskNetCDFProbe::memory_verdict(cut, file).Fault, HeskNetCDFHeader::header_fault(cut, file));
    EXPECT_EQ(log(), "");
}

// The project seed with one byte changed on which the library frees memory it never
// allocated inside the open: the child ends by the fault (the sanitizer builds end it with
// status 1, a build without them by a signal or the library's error, as the heap
// happens to lie), and the run goes on. Rewritten at once with the undamaged seed (same
// size, same second), the file is probed again.
TEST_F(NetcdfProbe, CrashInTheOpenIsRefusedAndARewrittenFileProbedAgain)
{
    const std::string damaged = fuzz_file("regressions/gasp_netcdf/hdf5_invalid_free_in_open.nc");
    const std::string file = path("fc.nc");
    fs::copy_file(damaged, file);
    const double before = children_seconds();
    const Verdict v = HeskNetCDFProbe::file_verdict(file);
    const Verdict m = HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(damaged), file);
    EXPECT_LT(children_seconds() - before, 4.0);  // ended by the fault, not at the limit
    for (const Verdict& r : {v, m}) {
        EXPECT_TRUE(r.Status != NC_NOERR || !r.Fault.empty());
        if (!r.Fault.empty()) {
            EXPECT_EQ(r.Fault.rfind("the netCDF library ", 0), 0u) << r.Fault;
            EXPECT_NE(r.Fault.find(file), std::string::npos) << r.Fault;
            EXPECT_NE(r.Fault.find(" (the process opening it first ended "), std::string::npos) << r.Fault;
        }
    }
    fs::copy_file(fuzz_file("corpus/gasp_netcdf/small_nc4.nc"), file, fs::copy_options::overwrite_existing);
    const Verdict again = HeskNetCDFProbe::file_verdict(file);
    EXPECT_EQ(again.Status, NC_NOERR);
    EXPECT_EQ(again.Fault, "");
}

// The project seed with one byte changed on which the library loops for ever asking a
// variable's dimensions: the density-table reader refuses it once the child has used its
// five seconds of processor time, naming the file. That verdict is not remembered (a
// loaded machine is no fault of the file): the next load opens the file in a child again.
// The file rewritten undamaged loads.
TEST_F(NetcdfProbe, EndlessLoopIsRefusedAtTheProcessorTimeLimit)
{
    const std::string file = path("table.nc");
    copy_aged(fuzz_file("regressions/pdf_netcdf/hdf5_endless_loop_in_dimension_scales.nc"), file);
    const std::string fault = "the netCDF library did not finish opening " + file +
                              " within 5 s of processor time (the process opening it first was ended at that limit)";
    HeskGlobals::NcPdfTable t;
    const double before = children_seconds();
    EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), -1);
    // The kernel ends the child at 5 s (6 s at the latest); the time wait4 reports may fall
    // a little short of the limit the kernel checks. The clock is not bounded: on a loaded
    // machine 5 s of processor time take far longer.
    const double used = children_seconds() - before;
    EXPECT_GE(used, 4.5);
    EXPECT_LT(used, 6.5);
    EXPECT_FALSE(t.Data.allocated());
    EXPECT_EQ(log().rfind(" ERROR    : Unable to read PDF:" + file + "\n", 0), 0u) << log();
    EXPECT_NE(log().find(" ERROR    : " + fault + "\n"), std::string::npos) << log();

    clear_log();
    {
        const Hooked hooked(exit_with_7);
        EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), -1);
    }
    EXPECT_NE(log().find(" ERROR    : the netCDF library failed opening " + file +
                         " (the process opening it first ended with exit status 7)\n"),
              std::string::npos)
        << log();

    copy_aged(fuzz_file("corpus/pdf_netcdf/two_dims_nc4.nc"), file);
    EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), 0) << log();
    HeskPDFLookup::free_pdf(t);
}

// A sound file loads when its child waits past five seconds of the clock without using
// processor time: sleeping (as on a slow file system), or stopped with its whole job for
// six seconds and continued. Each runs as a job of its own, side by side.
TEST_F(NetcdfProbe, SoundFileLoadsWhenItsChildWaitsOrIsStoppedWithoutProcessorTime)
{
    const std::string file = path("sound.nc4");
    write_nc4(file);
    int ready[2] = {-1, -1}, go[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ready_write = ready[1];
    go_read = go[0];
    const auto verdict_with = [file](HeskNetCDFProbe::ChildHook hook) {
        return [file, hook] {
            const Hooked hooked(hook);
            const Verdict v = HeskNetCDFProbe::file_verdict(file);
            return std::to_string(v.Status) + " " + v.Fault;
        };
    };
    const Apart sleeping = start_apart(verdict_with(sleep_six_seconds));
    const Apart stopped = start_apart(verdict_with(report_and_wait));
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    const bool waiting = ::read(ready[0], &c, 1) == 1;  // the second job's child is in its hook
    if (waiting) {
        EXPECT_EQ(::kill(-stopped.pid, SIGSTOP), 0);
        ::sleep(6);
        EXPECT_EQ(::kill(-stopped.pid, SIGCONT), 0);
    }
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    ::close(ready[0]);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(finish_apart(sleeping), "0 ");
    EXPECT_EQ(finish_apart(stopped), "0 ");
}

// A child ended by a signal sent from outside (a terminate, a kill when memory runs out)
// is refused naming the signal, a SIGXCPU end as the time limit, and the file is opened
// in a child again next time (the hook then ends the child with status 7). A crash is
// the file's and is remembered. The run's stop handler stays out of the child, so the
// temporary file the run has recorded is still there after each end, and a signal the run
// ignores (hang-up, started immune to hang-ups) the child ignores too.
TEST_F(NetcdfProbe, ChildEndedFromOutsideIsRefusedByItsSignalAndNotRemembered)
{
    struct sigaction ignore {}, hangup {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangup), 0);
    const std::string temporary = path("product.tmp");
    write_text("product.tmp", "half a product");
    {
        const hesk::partial::StopSignals stop_signals;
        const hesk::partial::Recorded recorded(temporary);
        const std::string outside = " (the process opening it first was sent the signal from outside)";
        const struct {
            const char* name;
            HeskNetCDFProbe::ChildHook hook;
            std::string fault;  // "@" stands for the file's name
            bool remembered;
        } cases[] = {
            {"term", raise_signal<SIGTERM>, "the netCDF library was stopped by signal SIGTERM opening @" + outside, false},
            {"kill", raise_signal<SIGKILL>, "the netCDF library was stopped by signal SIGKILL opening @" + outside, false},
            // Only the limit sends SIGXCPU: the kernel may end the child by it before wait4
            // shows the whole limit used.
            {"xcpu", raise_signal<SIGXCPU>,
             "the netCDF library did not finish opening @ within 5 s of processor time (the process opening it first "
             "was ended at that limit)",
             false},
            {"abort", raise_signal<SIGABRT>,
             "the netCDF library crashed opening @ (the process opening it first ended by signal 6 (Aborted))", true},
            {"hup", raise_signal<SIGHUP>,
             "the netCDF library failed opening @ (the process opening it first ended with exit status 8)", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string file = path(std::string(c.name) + ".nc4");
            write_nc4(file);
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
            const auto named = [&](std::string text) { return text.replace(text.find('@'), 1, file); };
            {
                const Hooked hooked(c.hook);
                EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, named(c.fault));
            }
            {
                const Hooked hooked(exit_with_7);
                EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault,
                          named(c.remembered ? c.fault
                                             : "the netCDF library failed opening @ (the process opening it first "
                                               "ended with exit status 7)"));
            }
            EXPECT_TRUE(fs::exists(temporary));
        }
    }
    ::sigaction(SIGHUP, &hangup, nullptr);
}

// A crash in the child is reported with its signal, also where the run handles the
// signal itself (the runtime's handler of SIGSEGV writes a line and exits with status 1),
// and leaves no core file in the job's directory where cores are allowed.
TEST_F(NetcdfProbe, CrashInTheChildIsReportedByItsSignalWithoutACoreFile)
{
    const std::string file = path("crash.nc4");
    write_nc4(file);
    const struct {
        int sig;
        HeskNetCDFProbe::ChildHook hook;
        bool runtime_handler;
        const char* ended;
    } cases[] = {
        {SIGSEGV, raise_signal<SIGSEGV>, true, "signal 11 (Segmentation fault)"},
        {SIGABRT, raise_signal<SIGABRT>, false, "signal 6 (Aborted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended);
        const fs::path job = dir_ / std::to_string(c.sig);
        fs::create_directories(job);
        const Apart run = start_apart([&] {
            rlimit core{};
            ::getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;  // ulimit -c unlimited, where the hard limit allows
            ::setrlimit(RLIMIT_CORE, &core);
            if (c.runtime_handler) {
                struct sigaction act {};
                act.sa_handler = iminit::signalproc;
                ::sigemptyset(&act.sa_mask);
                ::sigaction(c.sig, &act, nullptr);
            }
            if (::chdir(job.c_str()) != 0 || std::freopen("stderr.txt", "w", stderr) == nullptr)
                return std::string("no job directory");
            const Hooked hooked(c.hook);
            return HeskNetCDFProbe::file_verdict(file).Fault;
        });
        EXPECT_EQ(finish_apart(run),
                  "the netCDF library crashed opening " + file + " (the process opening it first ended by " + c.ended + ")");
        EXPECT_EQ(hesk_test::read_text(job / "stderr.txt"), "");
        for (const auto& e : fs::directory_iterator(job))
            EXPECT_NE(e.path().filename().string().rfind("core", 0), 0u) << e.path();
    }
}

// A compressed file whose chunk record marks zlib as skipped (the low byte of its filter
// mask inverted, found in the file's bytes) is refused from a path and from memory,
// naming the file, the variable, the chunk's first element and the mask, whose bits
// beyond the variable's one filter no writer sets; the verdict holds for the file and is
// remembered. So is a mask whose second byte is inverted (bits 8 to 15), which the library
// would ignore: one inverted byte of a mask is told by such bits. A chunk stored with zlib
// skipped must hold its raw size, and 4 bytes more where its checksum is applied: the
// "noise" chunk stored so passes, and without the room for its checksum (which the
// library would strip, leaving 4 bytes too few) is refused.
TEST_F(NetcdfProbe, DamagedChunkRecordIsRefusedNamingTheVariableAndTheChunk)
{
    namespace cr = chunk_records;
    const Compressed c;
    const std::string sound = path("sound.nc4");
    write_compressed(sound, c);
    std::vector<std::uint8_t> checksummed = c.noise;
    checksummed.resize(c.noise.size() + 4, 0x5a);  // the checksum is not verified here
    std::uint32_t zlib_bit = 0;
    {
        DirectChunks noise(sound, "noise");
        zlib_bit = noise.bit_of(H5Z_FILTER_DEFLATE);
        noise.write({0}, zlib_bit, checksummed);
    }
    ASSERT_NE(zlib_bit, 0u);
    const Bytes bytes = hesk_test::read_bytes(sound);
    EXPECT_EQ(HeskNetCDFProbe::file_verdict(sound).Fault, "");
    EXPECT_EQ(HeskNetCDFProbe::memory_verdict(bytes, sound).Fault, "");

    const cr::Record x = cr::record_of(bytes, 1, cr::raw_bytes(c.x));
    const std::vector<std::int16_t> corner = c.grid_chunk(20, 30);
    const cr::Record grid = cr::record_of(bytes, 2, cr::raw_bytes(corner));
    cr::Record x_high = x;
    ++x_high.mask_at;  // the mask's second byte: bits 8 to 15
    const auto beyond = [](const std::string& chunk, std::uint32_t mask) {
        return "damaged chunk record in @: the chunk of variable " + chunk + " has filter mask " +
               std::to_string(mask) + ", which marks as skipped filters beyond the variable's 1";
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
        std::string fault;  // "@" stands for the file's name
    } cases[] = {
        {"x", [&](const std::string& f) { hesk_test::write_values(f, cr::inverted_mask(bytes, x)); },
         beyond("x at (0)", 255)},
        {"grid", [&](const std::string& f) { hesk_test::write_values(f, cr::inverted_mask(bytes, grid)); },
         beyond("grid at (20, 30)", 255)},
        // The pipeline is Fletcher-32 then zlib: zlib skipped, the checksum's 4 bytes
        // come off the 256 stored.
        {"noise",
         [&](const std::string& f) {
             hesk_test::write_values(f, bytes);
             DirectChunks(f, "noise").write({0}, zlib_bit, c.noise);
         },
         "damaged chunk record in @: the chunk of variable noise at (0) holds 256 bytes (filter mask " +
             std::to_string(zlib_bit) + "), which give 252 bytes with its filters undone, not the chunk's 256"},
        {"x_high", [&](const std::string& f) { hesk_test::write_values(f, cr::inverted_mask(bytes, x_high)); },
         beyond("x at (0)", 0xff00)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = path(std::string(k.name) + ".nc4");
        k.damage(file);
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        std::string expected = k.fault;
        expected.replace(expected.find('@'), 1, file);
        EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, expected);
        EXPECT_EQ(HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(file), file).Fault, expected);
        {
            const Hooked hooked(exit_with_7);
            EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, expected);
        }
    }
    EXPECT_EQ(log(), "");
}

// A sound compressed variable of 800 x 800 floats in 40,000 chunks of 4 x 4, every other
// chunk stored with zlib skipped at its raw size (as HDF5 stores a chunk whose optional
// filter failed; the library reads it as it stands): each chunk's record is checked, and
// the child needs well under half its limit of processor time for it, from a path and
// from memory. The clock is not bounded.
TEST_F(NetcdfProbe, SoundFileOfManySmallChunksPassesWellWithinTheLimit)
{
    constexpr std::size_t n = 800, edge = 4;
    std::vector<float> values(n * n);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) values[j * n + i] = static_cast<float>((i * 7 + j * 13) % 101);
    const std::string file = path("many.nc4");
    {
        int id = -1, v = -1, dims[2] = {-1, -1};
        ASSERT_EQ(nc_create(file.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
        ASSERT_EQ(nc_def_dim(id, "y", n, &dims[0]), NC_NOERR);
        ASSERT_EQ(nc_def_dim(id, "x", n, &dims[1]), NC_NOERR);
        ASSERT_EQ(nc_def_var(id, "field", NC_FLOAT, 2, dims, &v), NC_NOERR);
        const std::size_t chunk[2] = {edge, edge};
        ASSERT_EQ(nc_def_var_chunking(id, v, NC_CHUNKED, chunk), NC_NOERR);
        ASSERT_EQ(nc_def_var_deflate(id, v, 0, 1, 1), NC_NOERR);
        ASSERT_EQ(nc_enddef(id), NC_NOERR);
        ASSERT_EQ(nc_put_var_float(id, v, values.data()), NC_NOERR);
        ASSERT_EQ(nc_close(id), NC_NOERR);
    }
    {
        DirectChunks field(file, "field");
        std::vector<float> raw(edge * edge);
        for (std::size_t cj = 0; cj < n / edge; ++cj)
            for (std::size_t ci = (cj + 1) % 2; ci < n / edge; ci += 2) {
                for (std::size_t j = 0; j < edge; ++j)
                    for (std::size_t i = 0; i < edge; ++i)
                        raw[j * edge + i] = values[(cj * edge + j) * n + ci * edge + i];
                field.write({cj * edge, ci * edge}, 1, chunk_records::raw_bytes(raw));
            }
    }
    {
        int id = -1, v = -1;
        ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &id), NC_NOERR);
        std::vector<float> read(n * n);
        EXPECT_EQ(nc_inq_varid(id, "field", &v), NC_NOERR);
        EXPECT_EQ(nc_get_var_float(id, v, read.data()), NC_NOERR);
        EXPECT_EQ(read, values);
        nc_close(id);
    }
    const Bytes bytes = hesk_test::read_bytes(file);
    std::size_t compressed = 0, skipped = 0;
    for (const chunk_records::Record& r : chunk_records::leaf_records(bytes, 2)) {
        if (r.mask == 0 && r.stored < edge * edge * 4) ++compressed;
        if (r.mask == 1 && r.stored == edge * edge * 4) ++skipped;
    }
    EXPECT_EQ(compressed, (n / edge) * (n / edge) / 2);
    EXPECT_EQ(skipped, (n / edge) * (n / edge) / 2);

    expect_passes_well_within_the_limit(file, bytes);
}

// The limit the child had is the one judged and named: a process with a hard limit of
// 3 s of processor time (ulimit -t 3, in a process of its own: a hard limit is never
// raised again) gives its child 3 s, and the endless loop is refused at 3 s, the kernel
// ending the child by SIGKILL there.
TEST_F(NetcdfProbe, InheritedHardLimitIsTheChildsLimit)
{
    const std::string file = path("table.nc");
    copy_aged(fuzz_file("regressions/pdf_netcdf/hdf5_endless_loop_in_dimension_scales.nc"), file);
    const Apart limited = start_apart([&] {
        const rlimit three{3, 3};
        if (::setrlimit(RLIMIT_CPU, &three) != 0) return std::string("no limit");
        const double before = children_seconds();
        std::string fault = HeskNetCDFProbe::file_verdict(file).Fault;
        const double used = children_seconds() - before;
        return fault + (used >= 2.7 && used < 4.0 ? "" : " (used " + std::to_string(used) + " s)");
    });
    EXPECT_EQ(finish_apart(limited), "the netCDF library did not finish opening " + file +
                                         " within 3 s of processor time (the process opening it first was ended at "
                                         "that limit)");
}

// Chunk records the library would read past its buffer by, or take wrong bytes from, each
// refused from a path and from memory naming the file, the variable and, where the check
// knows it, the chunk; the child ends with its verdict, crashing on none. Each case is
// the file of every pipeline (write_pipes) with one chunk stored anew (H5Dwrite_chunk) or
// one byte of a record inverted (the record found in the file's bytes by what it
// points to):
// - zlib streams that expand to 16 bytes, 2 bytes fewer or 2 bytes more than the chunk's
//   1200, are cut in half, or need a preset dictionary (the library's zlib filter sets
//   none, and fails); a chunk of netCDF's Fletcher-32, shuffle and zlib stored
//   without its checksum (its stream must give the 128 bytes plus 4); an HDF5 file whose
//   checksum is applied after zlib, so comes off first;
// - in the shuffle-only variable, whose chunks' sizes no filter changes: the low byte of
//   a record's stored size (500 = 0x1F4 read as 0x10B = 267), of its mask (255: bits
//   beyond the one filter), of its offset (250 = 0xFA read as 5, in chunk 0's place) and
//   the second byte of the offset 750 = 0x2EE (0xFDEE = 65006, in the place of 65000);
// - without filters: the low byte of the stored size of u's chunk at 25 (100 = 0x64 read
//   as 0x9B = 155: the library gives a chunk without filters its raw size but reads what
//   the record states, past its buffer or into the next chunk), the offset 25 =
//   0x19 of "u" read as 0xE6 = 230 (the place of 225), and in "k", of 2000 chunks (walked place by place), the offset 1000 = 0x3E8 read as
//   0x317 = 791: one record cannot be found, and maybe its neighbours, as the index's
//   search goes.
TEST_F(NetcdfProbe, ChunksReadPastTheirBufferOrOutOfTheirPlaceAreRefused)
{
    namespace cr = chunk_records;
    const Pipes v;
    const std::string base = path("pipes.nc4");
    write_pipes(base, v);
    const Bytes bytes = hesk_test::read_bytes(base);
    const std::string other = path("checksum_last.h5");
    write_checksum_last(other, v.s);

    const std::vector<std::int16_t> z_corner = block(v.z, 60, 20, 30, 20, 30);
    const Bytes z_raw(cr::raw_bytes(z_corner).begin(), cr::raw_bytes(z_corner).end());
    const Bytes z16 = cr::zlib_stream(std::span(z_raw).first(16));
    const Bytes z_short = cr::zlib_stream(std::span(z_raw).first(1198));
    Bytes z_long_raw = z_raw;
    z_long_raw.resize(1202, 0);
    const Bytes z_long = cr::zlib_stream(z_long_raw);
    Bytes z_cut = cr::zlib_stream(z_raw);
    z_cut.resize(z_cut.size() / 2);
    const Bytes z_dictionary = zlib_with_dictionary(z_raw, std::span(z_raw).first(64));
    const std::vector<std::uint8_t> f_last(v.f.begin() + 128, v.f.end());
    const Bytes f_stream = cr::zlib_stream(f_last);
    const std::vector<std::int16_t> h_values(v.s.begin() + 250, v.s.begin() + 500);
    Bytes h_short = cr::zlib_stream(cr::raw_bytes(h_values).first(100));
    h_short.insert(h_short.end(), {1, 2, 3, 4});  // a checksum, never verified here

    const std::vector<std::int16_t> s2(v.s.begin() + 250, v.s.begin() + 500), s4(v.s.begin() + 750, v.s.end());
    const cr::Record s_250 = cr::record_storing(bytes, 1, cr::shuffled(cr::raw_bytes(s2), 2));
    const cr::Record s_750 = cr::record_storing(bytes, 1, cr::shuffled(cr::raw_bytes(s4), 2));
    const std::vector<std::int32_t> u2(v.u.begin() + 25, v.u.begin() + 50);
    const cr::Record u_25 = cr::record_storing(bytes, 1, cr::raw_bytes(u2));
    const std::vector<std::int16_t> k1000(v.k.begin() + 1000, v.k.begin() + 1001);
    const cr::Record k_1000 = cr::record_storing(bytes, 1, cr::raw_bytes(k1000));
    ASSERT_EQ(s_250.stored, 500u);

    const auto stored_anew = [&](const char* variable, std::initializer_list<hsize_t> offset, const Bytes& chunk) {
        return [&bytes, variable, offset, chunk](const std::string& f) {
            hesk_test::write_values(f, bytes);
            DirectChunks(f, variable).write(offset, 0, chunk);
        };
    };
    const auto inverted = [&](std::size_t at) {
        return [&bytes, at](const std::string& f) { hesk_test::write_values(f, cr::inverted_byte(bytes, at)); };
    };
    const std::string z_chunk = "damaged chunk record in @: the chunk of variable z at (20, 30) holds ";
    const auto held = [](std::size_t n) { return std::to_string(n) + " bytes (filter mask 0)"; };
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
        std::string fault;   // "@" stands for the file's name
        std::string suffix;  // where given, fault is the beginning and this the end
    } cases[] = {
        {"z_16_bytes", stored_anew("z", {20, 30}, z16),
         z_chunk + held(z16.size()) + " whose zlib stream inflates to 16 bytes, not 1200", ""},
        {"z_2_bytes_short", stored_anew("z", {20, 30}, z_short),
         z_chunk + held(z_short.size()) + " whose zlib stream inflates to 1198 bytes, not 1200", ""},
        {"z_2_bytes_long", stored_anew("z", {20, 30}, z_long),
         z_chunk + held(z_long.size()) + " whose zlib stream inflates to more than 1200 bytes", ""},
        {"z_cut", stored_anew("z", {20, 30}, z_cut),
         z_chunk + held(z_cut.size()) + " with no whole zlib stream (the stream ends before its end mark)", ""},
        {"z_dictionary", stored_anew("z", {20, 30}, z_dictionary),
         z_chunk + held(z_dictionary.size()) +
             " whose zlib stream needs a preset dictionary, which the library's zlib filter does not give",
         ""},
        {"f_no_checksum", stored_anew("f", {128}, f_stream),
         "damaged chunk record in @: the chunk of variable f at (128) holds " + held(f_stream.size()) +
             " whose zlib stream inflates to 128 bytes, not 132",
         ""},
        {"h_checksum_last",
         [&](const std::string& f) {
             fs::copy_file(other, f, fs::copy_options::overwrite_existing);
             DirectChunks(f, "h").write({250}, 0, h_short);
         },
         "damaged chunk record in @: the chunk of variable h at (250) holds " + held(h_short.size()) +
             " whose zlib stream inflates to 100 bytes, not 500",
         ""},
        {"s_size", inverted(s_250.mask_at - 4),
         "damaged chunk record in @: the chunk of variable s at (250) holds 267 bytes (filter mask 0), which give 267 "
         "bytes with its filters undone, not the chunk's 500",
         ""},
        {"s_mask", inverted(s_250.mask_at),
         "damaged chunk record in @: the chunk of variable s at (250) has filter mask 255, which marks as skipped "
         "filters beyond the variable's 1",
         ""},
        {"s_key_low", inverted(s_250.mask_at + 4),
         "damaged chunk index in @: two records of variable s place their chunks at (0)", ""},
        {"s_key_second", inverted(s_750.mask_at + 5),
         "damaged chunk index in @: record 4 of the 4 of variable s places its chunk at (65000), outside the "
         "variable's extent (1000)",
         ""},
        {"u_size", inverted(u_25.mask_at - 4),
         "damaged chunk record in @: the chunk of variable u at (25) is read as 155 bytes, not the chunk's 100",
         ""},
        {"u_key", inverted(u_25.mask_at + 4),
         "damaged chunk index in @: record 2 of the 4 of variable u places its chunk at (225), outside the "
         "variable's extent (100)",
         ""},
        {"k_key", inverted(k_1000.mask_at + 4), "damaged chunk index in @: variable k has 2000 chunk records, but only ",
         " of its chunks can be found by their place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".nc4");
        c.damage(file);
        expect_verdicts(file, c.fault, c.suffix);
    }
    // The undamaged files pass.
    EXPECT_EQ(HeskNetCDFProbe::file_verdict(base).Fault, "");
    EXPECT_EQ(HeskNetCDFProbe::file_verdict(other).Fault, "");
    EXPECT_EQ(log(), "");
}

// Chunks stored soundly in every way the library reads them pass and read as written:
// zlib skipped with the raw bytes stored (mask 1); a zlib stream followed by bytes the
// library ignores; shuffle skipped but zlib applied (mask 1 of shuffle and zlib, which a
// rule of "a skipped filter means the raw size" refused); both skipped; Fletcher-32 with
// zlib as netCDF writes it (its stream gives the 128 bytes plus the checksum), and with
// zlib skipped (the 132 bytes as stored); never-written chunks (the fill value); edge
// chunks stored whole; variables without filters; the checksum applied after zlib.
TEST_F(NetcdfProbe, SoundChunksOfEveryPipelineLoadWithTheirValues)
{
    namespace cr = chunk_records;
    const Pipes v;
    const std::string file = path("pipes.nc4");
    write_pipes(file, v);
    {
        DirectChunks z(file, "z");
        const std::vector<std::int16_t> corner = block(v.z, 60, 0, 0, 20, 30), next = block(v.z, 60, 0, 30, 20, 30);
        z.write({0, 0}, z.bit_of(H5Z_FILTER_DEFLATE), cr::raw_bytes(corner));
        Bytes trailing = cr::zlib_stream(cr::raw_bytes(next));
        trailing.insert(trailing.end(), {9, 8, 7, 6, 5, 4, 3});
        z.write({0, 30}, 0, trailing);
    }
    {
        DirectChunks w(file, "w");
        const std::uint32_t shuffle = w.bit_of(H5Z_FILTER_SHUFFLE), zlib = w.bit_of(H5Z_FILTER_DEFLATE);
        ASSERT_EQ(shuffle, 1u);  // netCDF's order: shuffle, then zlib
        const std::vector<std::int16_t> low = block(v.w, 60, 20, 0, 20, 30), corner = block(v.w, 60, 20, 30, 20, 30);
        w.write({20, 0}, shuffle, cr::zlib_stream(cr::raw_bytes(low)));
        w.write({20, 30}, shuffle | zlib, cr::raw_bytes(corner));
    }
    {
        DirectChunks f(file, "f");
        const std::uint32_t zlib = f.bit_of(H5Z_FILTER_DEFLATE);
        ASSERT_EQ(f.bit_of(H5Z_FILTER_FLETCHER32), 1u);  // netCDF's order: the checksum first
        // The chunk as netCDF stored it, inflated: its 128 bytes and their checksum (the
        // shuffle of single bytes keeps their order).
        const Bytes stored = f.stored({128});
        Bytes checksummed(133);
        uLongf n = static_cast<uLongf>(checksummed.size());
        ASSERT_EQ(uncompress(checksummed.data(), &n, stored.data(), static_cast<uLong>(stored.size())), Z_OK);
        ASSERT_EQ(n, 132u);
        checksummed.resize(n);
        f.write({128}, zlib, checksummed);
    }
    const std::string other = path("checksum_last.h5");
    write_checksum_last(other, v.s);
    for (const std::string& name : {file, other}) {
        SCOPED_TRACE(name);
        for (const Verdict& r :
             {HeskNetCDFProbe::file_verdict(name), HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(name), name)}) {
            EXPECT_EQ(r.Status, NC_NOERR);
            EXPECT_EQ(r.Fault, "");
        }
    }
    EXPECT_EQ(read_var<std::int16_t>(file, "z", v.z.size()), v.z);
    EXPECT_EQ(read_var<std::int16_t>(file, "w", v.w.size()), v.w);
    EXPECT_EQ(read_var<std::int16_t>(file, "s", v.s.size()), v.s);
    EXPECT_EQ(read_var<std::uint8_t>(file, "f", v.f.size()), v.f);
    EXPECT_EQ(read_var<std::int32_t>(file, "u", v.u.size()), v.u);
    EXPECT_EQ(read_var<std::int16_t>(file, "k", v.k.size()), v.k);
    EXPECT_EQ(read_var<std::int16_t>(file, "e", v.e.size()), v.e);
    EXPECT_EQ(read_var<std::int16_t>(file, "p", v.p.size()), v.p);
    EXPECT_EQ(read_var<std::int16_t>(other, "h", v.s.size()), v.s);
    EXPECT_EQ(log(), "");
}

// A byte variable of 8192 x 8192 points in chunks of 2 x 2 with one chunk written: the
// check follows the one record, not the 16 million places of the grid, and the file
// passes well within the child's limit (its processor time is not bounded otherwise).
// The record's key with its second byte inverted (4000 = 0xFA0 read as 0xF0A0 = 61600)
// puts the chunk outside the grid: refused.
TEST_F(NetcdfProbe, SparseVariableOfAHugeGridIsCheckedByItsRecords)
{
    namespace cr = chunk_records;
    const std::string file = path("sparse.nc4");
    const std::vector<std::int8_t> chunk = {11, 12, 13, 14};
    {
        int id = -1, v = -1, dims[2] = {-1, -1};
        ASSERT_EQ(nc_create(file.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
        ASSERT_EQ(nc_def_dim(id, "y", 8192, &dims[0]), NC_NOERR);
        ASSERT_EQ(nc_def_dim(id, "x", 8192, &dims[1]), NC_NOERR);
        ASSERT_EQ(nc_def_var(id, "b", NC_BYTE, 2, dims, &v), NC_NOERR);
        const std::size_t chunking[2] = {2, 2}, start[2] = {4000, 4000}, count[2] = {2, 2};
        ASSERT_EQ(nc_def_var_chunking(id, v, NC_CHUNKED, chunking), NC_NOERR);
        ASSERT_EQ(nc_def_var_deflate(id, v, 0, 1, 1), NC_NOERR);
        ASSERT_EQ(nc_enddef(id), NC_NOERR);
        ASSERT_EQ(nc_put_vara_schar(id, v, start, count, reinterpret_cast<const signed char*>(chunk.data())), NC_NOERR);
        ASSERT_EQ(nc_close(id), NC_NOERR);
    }
    const Bytes bytes = hesk_test::read_bytes(file);
    EXPECT_LT(bytes.size(), 20000u);
    expect_passes_well_within_the_limit(file, bytes);

    // The one record whose stored bytes expand to the chunk.
    std::vector<cr::Record> found;
    for (const cr::Record& r : cr::leaf_records(bytes, 2))
        if (const auto values = cr::expanded(bytes, r, chunk.size()); values && *values == cr::Bytes{11, 12, 13, 14})
            found.push_back(r);
    ASSERT_EQ(found.size(), 1u);
    const cr::Record r = found.front();
    const std::string damaged = path("sparse_key.nc4");
    hesk_test::write_values(damaged, cr::inverted_byte(bytes, r.mask_at + 5));
    EXPECT_EQ(HeskNetCDFProbe::file_verdict(damaged).Fault,
              "damaged chunk index in " + damaged +
                  ": record 1 of the 1 of variable b places its chunk at (61600, 4000), outside the variable's "
                  "extent (8192, 8192)");
}

// A crash, the time limit or a signal from outside once the chunk check has counted the
// file's records is refused as the check's, with the count (1 + 4 + 1 chunks of the
// compressed file's three variables), not as the netCDF library's opening of the file.
TEST_F(NetcdfProbe, EndInTheChunkCheckNamesTheCheckAndTheRecords)
{
    const std::string file = path("compressed.nc4");
    write_compressed(file, Compressed());
    const std::string check = "the check of the 6 chunk records of " + file;
    const struct {
        const char* name;
        HeskNetCDFProbe::ChildHook hook;
        std::string fault;
    } cases[] = {
        {"xcpu", raise_signal<SIGXCPU>,
         check + " did not finish within 5 s of processor time (the process opening it first was ended at that limit)"},
        {"abort", raise_signal<SIGABRT>,
         check + " crashed (the process opening it first ended by signal 6 (Aborted))"},
        {"term", raise_signal<SIGTERM>,
         check + " was stopped by signal SIGTERM (the process opening it first was sent the signal from outside)"},
        {"exit", exit_with_7, check + " failed (the process opening it first ended with exit status 7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeskNetCDFProbe::set_child_hook(c.hook, HeskNetCDFProbe::HookPoint::BeforeChunkWalk);
        EXPECT_EQ(HeskNetCDFProbe::file_verdict(file).Fault, c.fault);
        EXPECT_EQ(HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(file), file).Fault, c.fault);
        HeskNetCDFProbe::set_child_hook(nullptr);
    }
}

// A chunk's address moved (its record's 8 address bytes rewritten) into the bytes of
// another chunk, into the contiguous values of a coordinate variable, or past the file's
// end, in the variable of shuffle alone and in one without filters: nothing in the
// chunk's own bytes shows it (their size is the chunk's), and the library would read it
// from there. Each is refused from a path and from memory, naming both chunks (or the
// chunk and the variable) and their bytes, or the file's size.
TEST_F(NetcdfProbe, ChunksThatShareBytesOrLiePastTheFileAreRefusedNamingBoth)
{
    namespace cr = chunk_records;
    const Pipes v;
    const std::string base = path("pipes.nc4");
    write_pipes(base, v);
    const Bytes bytes = hesk_test::read_bytes(base);
    const std::vector<std::int16_t> s0(v.s.begin(), v.s.begin() + 250), s1(v.s.begin() + 250, v.s.begin() + 500);
    const cr::Record s_0 = cr::record_storing(bytes, 1, cr::shuffled(cr::raw_bytes(s0), 2));
    const cr::Record s_250 = cr::record_storing(bytes, 1, cr::shuffled(cr::raw_bytes(s1), 2));
    const std::vector<std::int32_t> u0(v.u.begin(), v.u.begin() + 25), u1(v.u.begin() + 25, v.u.begin() + 50);
    const cr::Record u_0 = cr::record_storing(bytes, 1, cr::raw_bytes(u0));
    const cr::Record u_25 = cr::record_storing(bytes, 1, cr::raw_bytes(u1));
    const auto n_bytes = cr::raw_bytes(v.n);
    const auto n_found = std::search(bytes.begin(), bytes.end(), n_bytes.begin(), n_bytes.end());
    ASSERT_NE(n_found, bytes.end());
    const auto n_at = static_cast<std::uint64_t>(n_found - bytes.begin());
    const std::uint64_t file_size = bytes.size();

    // The file with the record's address set to `to`: in a record of a variable of one
    // dimension it follows the mask (4 bytes) and the offset (two values of 8 bytes).
    const auto moved = [&](const cr::Record& r, std::uint64_t to) {
        Bytes b = bytes;
        std::memcpy(b.data() + r.mask_at + 4 + 16, &to, 8);
        return b;
    };
    const auto chunk = [](const char* variable, const char* at, std::uint64_t begin, std::uint64_t size) {
        return std::string("the chunk of variable ") + variable + " at " + at + ", bytes " + std::to_string(begin) +
               " to " + std::to_string(begin + size - 1) + " of the file";
    };
    const std::string damaged = "damaged chunk record in @: ";
    const struct {
        const char* name;
        Bytes file;
        std::string fault;  // "@" stands for the file's name
    } cases[] = {
        {"s_into_chunk", moved(s_250, s_0.address + 100),
         damaged + chunk("s", "(250)", s_0.address + 100, 500) + ", overlaps " + chunk("s", "(0)", s_0.address, 500)},
        {"s_into_coordinate", moved(s_250, n_at + 8),
         damaged + chunk("s", "(250)", n_at + 8, 500) + ", overlaps the values of variable n, bytes " +
             std::to_string(n_at) + " to " + std::to_string(n_at + 3999) + " of the file"},
        {"s_past_the_end", moved(s_250, file_size - 100),
         damaged + "the chunk of variable s at (250) (500 bytes) lies at byte " + std::to_string(file_size - 100) +
             ", past the end of the file's " + std::to_string(file_size) + " bytes"},
        {"u_into_chunk", moved(u_25, u_0.address + 4),
         damaged + chunk("u", "(25)", u_0.address + 4, 100) + ", overlaps " + chunk("u", "(0)", u_0.address, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".nc4");
        hesk_test::write_values(file, c.file);
        expect_verdicts(file, c.fault);
    }
    EXPECT_EQ(log(), "");
}

// The variables of layouts netCDF never writes (write_layouts) pass and read as written;
// with one chunk stored anew (H5Dwrite_chunk, mask 0) they are refused from a path and
// from memory, the check undoing their filters as far as it can:
// - zlib twice, the inner stream of 100 bytes of the 500 (the outer one's size is known
//   only after the inner one is undone), and an outer stream of 1000 bytes, more than
//   zlib makes of 500 (at most 500 + 500/4 + 64 = 689 are taken);
// - zlib before shuffle, the shuffled stream of 100 bytes (shuffle undone first);
// - the partial edge chunk stored without the filters 2 bytes short of a whole chunk;
// - behind n-bit, the first 100 bytes of the packed values under a checksum: the check
//   takes the checksum off and holds the n-bit stream to the bytes its decoder reads
//   (65536 values of 20 bits: 163840). A checksum that does not match is the reader's
//   error, as behind any other filter.
TEST_F(NetcdfProbe, LayoutsNetcdfNeverWritesAreCheckedThroughTheirFilters)
{
    namespace cr = chunk_records;
    const Layouts v;
    const std::string base = path("layouts.h5");
    write_layouts(base, v);
    for (const Verdict& r :
         {HeskNetCDFProbe::file_verdict(base), HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(base), base)}) {
        EXPECT_EQ(r.Status, NC_NOERR);
        EXPECT_EQ(r.Fault, "");
    }
    EXPECT_EQ(read_var<std::int16_t>(base, "twice", v.s.size()), v.s);
    EXPECT_EQ(read_var<std::int16_t>(base, "before_shuffle", v.s.size()), v.s);
    EXPECT_EQ(read_var<std::int16_t>(base, "edges", v.s.size()), v.s);
    EXPECT_EQ(read_var<std::int32_t>(base, "bits", v.bits.size()), v.bits);
    EXPECT_EQ(read_var<std::int32_t>(base, "scaled", v.scaled.size()), v.scaled);
    EXPECT_EQ(read_var<std::int32_t>(base, "checked", v.bits.size()), v.bits);

    const std::vector<std::int16_t> second(v.s.begin() + 250, v.s.begin() + 500);
    const auto first_100 = cr::raw_bytes(second).first(100);
    const Bytes inner_short = cr::zlib_stream(cr::zlib_stream(first_100));
    const Bytes outer_long = cr::zlib_stream(Bytes(1000, 7));
    Bytes stream_100 = cr::zlib_stream(first_100);
    if (stream_100.size() % 2 != 0) stream_100.push_back(0);  // after the stream's end: ignored
    const Bytes shuffled_short = cr::shuffled(stream_100, 2);
    const Bytes edge_short(598, 5);
    Bytes checked_short;
    {
        chunk_records::DirectChunks checked(base, "checked");
        checked_short = checked.stored({0, 0});
    }
    ASSERT_GT(checked_short.size(), 104u);
    checked_short.erase(checked_short.begin() + 100, checked_short.end() - 4);

    const auto held = [](const char* variable, const char* at, std::size_t n) {
        return "damaged chunk record in @: the chunk of variable " + std::string(variable) + " at " + at + " holds " +
               std::to_string(n) + " bytes (filter mask 0)";
    };
    const struct {
        const char* name;
        const char* variable;
        std::vector<hsize_t> offset;
        const Bytes& chunk;
        std::string fault;  // "@" stands for the file's name
    } cases[] = {
        {"inner_short", "twice", {250}, inner_short,
         held("twice", "(250)", inner_short.size()) + " whose zlib stream inflates to 100 bytes, not 500"},
        {"outer_long", "twice", {250}, outer_long,
         held("twice", "(250)", outer_long.size()) + " whose zlib stream inflates to more than 689 bytes"},
        {"shuffled_short", "before_shuffle", {250}, shuffled_short,
         held("before_shuffle", "(250)", shuffled_short.size()) + " whose zlib stream inflates to 100 bytes, not 500"},
        {"edge_short", "edges", {900}, edge_short,
         held("edges", "(900)", 598) + ", not the chunk's 600 (an edge chunk, stored without the variable's filters)"},
        {"checked_short", "checked", {0, 0}, checked_short,
         held("checked", "(0, 0)", 104) +
             ", which give an n-bit stream of 100 bytes: its decoder reads 163840 bytes of the chunk's 65536 values "
             "of 20 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".h5");
        fs::copy_file(base, file);
        {
            const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            const hid_t d = H5Dopen2(f, c.variable, H5P_DEFAULT);
            EXPECT_GE(H5Dwrite_chunk(d, H5P_DEFAULT, 0, c.offset.data(), c.chunk.size(), c.chunk.data()), 0);
            H5Dclose(d);
            H5Fclose(f);
        }
        expect_verdicts(file, c.fault);
    }
}

}  // namespace HESK_TEST_FILE
