// The check of a netCDF header before the library opens the file: files the library
// writes pass in every format, and a crafted header whose count or length asks for one
// item or byte more than the file holds is refused, naming the file and the item.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using hesk_test::read_bytes;
using Bytes = std::vector<std::uint8_t>;

class NetcdfHeader : public hesk_test::WithTestDir<::testing::Test> {};

// Writes a file with the library: a fixed and an unlimited dimension, global attributes
// of several types, and two variables with attributes.
void write_with_library(const std::string& path, int mode)
{
    int id = -1, x = -1, t = -1, v = -1, w = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | mode, &id), NC_NOERR) << path;
    ASSERT_EQ(nc_def_dim(id, "x", 3, &x), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "time", NC_UNLIMITED, &t), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, "title", 5, "hello"), NC_NOERR);
    const short s[3] = {1, 2, 3};
    ASSERT_EQ(nc_put_att_short(id, NC_GLOBAL, "levels", NC_SHORT, 3, s), NC_NOERR);
    const double d = 2.5;
    ASSERT_EQ(nc_put_att_double(id, NC_GLOBAL, "scale", NC_DOUBLE, 1, &d), NC_NOERR);
    if (mode == NC_64BIT_DATA) {
        const long long big = 1LL << 40;
        ASSERT_EQ(nc_put_att_longlong(id, NC_GLOBAL, "big", NC_INT64, 1, &big), NC_NOERR);
    }
    const int dims[2] = {t, x};
    ASSERT_EQ(nc_def_var(id, "sst", NC_FLOAT, 2, dims, &v), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, v, "units", 1, "K"), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "x", NC_DOUBLE, 1, &x, &w), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    const float values[6] = {1, 2, 3, 4, 5, 6};
    const std::size_t start[2] = {0, 0}, count[2] = {2, 3};
    ASSERT_EQ(nc_put_vara_float(id, v, start, count, values), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

TEST_F(NetcdfHeader, FilesOfTheLibraryPassInEveryFormat)
{
    const struct {
        const char* name;
        int mode;
    } formats[] = {{"classic.nc", 0}, {"offset64.nc", NC_64BIT_OFFSET}, {"data64.nc", NC_64BIT_DATA},
                   {"hdf.nc", NC_NETCDF4}};
    for (const auto& f : formats) {
        const std::string path = (dir_ / f.name).string();
        write_with_library(path, f.mode);
        EXPECT_EQ(HeskNetCDFHeader::file_header_fault(path), "") << f.name;
        EXPECT_EQ(HeskNetCDFHeader::header_fault(read_bytes(path), path), "") << f.name;
    }
    // The seed files of the netCDF readers.
    for (const char* seed : {"gasp_netcdf/small.nc", "gasp_netcdf/short_one_level.nc", "aerosol_clim/small.nc",
                             "pdf_netcdf/two_dims.nc"}) {
        const std::string path = std::string(HESK_SOURCE_DIR) + "/tests/fuzz/corpus/" + seed;
        EXPECT_EQ(HeskNetCDFHeader::file_header_fault(path), "") << seed;
    }
    // No netCDF header at all: left to the library.
    EXPECT_EQ(HeskNetCDFHeader::header_fault(Bytes{'C', 'D', 'F', 3, 0, 0}, "x"), "");
    EXPECT_EQ(HeskNetCDFHeader::file_header_fault((dir_ / "missing.nc").string()), "");
}

// A classic header written field by field, remembering where each count and length
// lies and how many bytes one of its items takes at the least.
class HeaderWriter {
public:
    struct Field {
        std::size_t offset;
        unsigned width;
        std::uint64_t smallest;  // bytes of the smallest item counted (1 for a length in bytes)
    };

    explicit HeaderWriter(int version) : version_(version), w_(version == 5 ? 8 : 4)
    {
        bytes_ = {'C', 'D', 'F', static_cast<std::uint8_t>(version)};
        put(0, w_);  // records
        const unsigned off = version == 1 ? 4 : 8;
        // One dimension "x" of length 3.
        put(10, 4);
        mark("dimension count", 2 * w_);
        put(1, w_);
        name("dimension 1", "x");
        put(3, w_);
        // One global text attribute.
        attributes("global attribute", "global attribute 1", "title", "hello", "");
        // One float variable over x with one text attribute.
        put(11, 4);
        mark("variable count", w_ + w_ + (4 + w_) + 4 + w_ + off);
        put(1, w_);
        name("variable 1", "v");
        mark("dimension count of variable 1", w_);
        put(1, w_);
        put(0, w_);
        attributes("attribute", "attribute 1 of variable 1", "units", "K", " of variable 1");
        put(5, 4);
        put(12, w_);
        begin_ = bytes_.size();
        put(0, off);
        set(begin_, off, bytes_.size());
        bytes_.resize(bytes_.size() + 12, 0);  // the variable's three floats
    }

    const Bytes& bytes() const { return bytes_; }
    const std::map<std::string, Field>& fields() const { return fields_; }
    // The bytes with a field set to value.
    Bytes with(const std::string& field, std::uint64_t value) const
    {
        Bytes b = bytes_;
        const Field& f = fields_.at(field);
        for (unsigned k = 0; k < f.width; ++k) b[f.offset + k] = static_cast<std::uint8_t>(value >> (8 * (f.width - 1 - k)));
        return b;
    }
    // The largest value of a field that the bytes after it can hold.
    std::uint64_t most(const std::string& field) const
    {
        const Field& f = fields_.at(field);
        return (bytes_.size() - f.offset - f.width) / f.smallest;
    }

private:
    void put(std::uint64_t v, unsigned width)
    {
        bytes_.resize(bytes_.size() + width);
        set(bytes_.size() - width, width, v);
    }
    void set(std::size_t at, unsigned width, std::uint64_t v)
    {
        for (unsigned k = 0; k < width; ++k) bytes_[at + k] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - k)));
    }
    void mark(const std::string& what, std::uint64_t smallest) { fields_[what] = {bytes_.size(), w_, smallest}; }
    void text(const std::string& t)
    {
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        bytes_.resize(bytes_.size() + (4 - t.size() % 4) % 4, 0);
    }
    void name(const std::string& what, const std::string& n)
    {
        mark("name length of " + what, 1);
        put(n.size(), w_);
        text(n);
    }
    void attributes(const std::string& list, const std::string& what, const std::string& n, const std::string& value,
                    const std::string& of)
    {
        put(12, 4);
        mark(list + " count" + of, w_ + 4 + w_);
        put(1, w_);
        name(what, n);
        put(2, 4);  // text
        mark("value count of " + what, 1);
        put(value.size(), w_);
        text(value);
    }

    int version_;
    unsigned w_;
    std::size_t begin_ = 0;
    Bytes bytes_;
    std::map<std::string, Field> fields_;
};

TEST_F(NetcdfHeader, CountsAndLengthsOnePastTheFileAreRefusedNamingFileAndItem)
{
    for (const int version : {1, 2, 5}) {
        const HeaderWriter h(version);
        const std::string good = (dir_ / ("good" + std::to_string(version) + ".nc")).string();
        hesk_test::write_values(good, h.bytes());
        ASSERT_EQ(HeskNetCDFHeader::file_header_fault(good), "") << version;
        // The library reads the crafted header as it stands.
        int id = -1;
        ASSERT_EQ(nc_open(good.c_str(), NC_NOWRITE, &id), NC_NOERR) << version;
        nc_close(id);
        ASSERT_EQ(h.fields().size(), 11u);
        for (const auto& [field, f] : h.fields()) {
            SCOPED_TRACE("CDF " + std::to_string(version) + ", " + field);
            const std::uint64_t past = h.most(field) + 1;
            const Bytes bad = h.with(field, past);
            const std::string path = (dir_ / "bad.nc").string();
            hesk_test::write_values(path, bad);
            const std::string want = "netCDF header of " + path + ": the " + field + " " + std::to_string(past);
            const std::string from_file = HeskNetCDFHeader::file_header_fault(path);
            EXPECT_EQ(from_file.rfind(want, 0), 0u) << from_file;
            EXPECT_NE(from_file.find(" needs more than the "), std::string::npos) << from_file;
            EXPECT_EQ(HeskNetCDFHeader::header_fault(bad, path), from_file);
            // At the most the bytes can hold the count itself passes (what follows
            // then cannot be read, which is refused as well, but not for this count).
            const std::string at_most = HeskNetCDFHeader::header_fault(h.with(field, h.most(field)), path);
            EXPECT_EQ(at_most.find("the " + field + " " + std::to_string(h.most(field)) + " needs"), std::string::npos)
                << at_most;
            // The largest value of the field's width is refused the same way.
            const std::uint64_t largest = version == 5 ? ~0ull : 0xffffffffull;
            EXPECT_NE(HeskNetCDFHeader::header_fault(h.with(field, largest), path).find("needs more than"),
                      std::string::npos);
        }
        // A header cut short and a list with another list's tag.
        const std::string cut = HeskNetCDFHeader::header_fault(Bytes(h.bytes().begin(), h.bytes().begin() + 30), "c.nc");
        EXPECT_EQ(cut.rfind("netCDF header of c.nc: the ", 0), 0u) << cut;
        const std::ptrdiff_t in_tag = 4 + (version == 5 ? 8 : 4) + 2;
        EXPECT_EQ(HeskNetCDFHeader::header_fault(Bytes(h.bytes().begin(), h.bytes().begin() + in_tag), "c.nc"),
                  "netCDF header of c.nc: the dimension list lies beyond the end of the file");
        Bytes tag = h.bytes();
        tag[4 + (version == 5 ? 8 : 4) + 3] = 11;
        EXPECT_EQ(HeskNetCDFHeader::header_fault(tag, "t.nc"), "netCDF header of t.nc: the dimension list has the tag 11");
    }
}

// A variable never written reads as its fill: its _FillValue, else the default fill of
// its type, whatever type it is read into; one written value among them is data. The
// values that are fill are counted, and a field holding any is refused with the count.
TEST_F(NetcdfHeader, FillValuesCountedAndNeverWrittenIsEveryValueTheFill)
{
    for (const int mode : {0, NC_NETCDF4}) {
        const std::string path = (dir_ / (mode == 0 ? "fill.nc" : "fill4.nc")).string();
        int id = -1, x = -1;
        ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | mode, &id), NC_NOERR);
        ASSERT_EQ(nc_def_dim(id, "x", 3, &x), NC_NOERR);
        const struct {
            const char* name;
            nc_type type;
        } vars[] = {{"b", NC_BYTE}, {"s", NC_SHORT}, {"i", NC_INT},   {"f", NC_FLOAT},  {"d", NC_DOUBLE},
                    {"own", NC_SHORT}, {"nan", NC_FLOAT}, {"one", NC_FLOAT}, {"all", NC_FLOAT}};
        for (const auto& v : vars) {
            int var = -1;
            ASSERT_EQ(nc_def_var(id, v.name, v.type, 1, &x, &var), NC_NOERR);
            if (std::string(v.name) == "own") {
                const short fill = -999;
                ASSERT_EQ(nc_put_att_short(id, var, "_FillValue", NC_SHORT, 1, &fill), NC_NOERR);
            }
            if (std::string(v.name) == "nan") {
                const float fill = NAN;
                ASSERT_EQ(nc_put_att_float(id, var, "_FillValue", NC_FLOAT, 1, &fill), NC_NOERR);
            }
        }
        ASSERT_EQ(nc_enddef(id), NC_NOERR);
        int one = -1, all = -1;
        ASSERT_EQ(nc_inq_varid(id, "one", &one), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(id, "all", &all), NC_NOERR);
        const std::size_t at = 1;
        const float value = 2.0f;
        ASSERT_EQ(nc_put_var1_float(id, one, &at, &value), NC_NOERR);
        const float data[3] = {1.0f, -1.0f, 0.0f};
        ASSERT_EQ(nc_put_var_float(id, all, data), NC_NOERR);
        ASSERT_EQ(nc_close(id), NC_NOERR);

        ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
        const auto var = [&](const char* name) {
            int v = -1;
            EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
            return v;
        };
        struct Judged {
            bool never;
            std::size_t count;
            std::string fault;
            std::string fault_some;  // judged as a field that may have missing points
        };
        const auto judge = [&](const char* name, auto as) {
            using T = decltype(as);
            std::vector<T> values(3);
            int st = NC_NOERR;
            if constexpr (std::is_same_v<T, float>) st = nc_get_var_float(id, var(name), values.data());
            if constexpr (std::is_same_v<T, double>) st = nc_get_var_double(id, var(name), values.data());
            if constexpr (std::is_same_v<T, std::int16_t>) st = nc_get_var_short(id, var(name), values.data());
            if constexpr (std::is_same_v<T, signed char>) st = nc_get_var_schar(id, var(name), values.data());
            if constexpr (std::is_same_v<T, std::int32_t>) st = nc_get_var_int(id, var(name), values.data());
            EXPECT_EQ(st, NC_NOERR) << name;
            const std::span<const T> v(values);
            return Judged{HeskNetCDFHeader::never_written(id, var(name), v),
                          HeskNetCDFHeader::fill_count(id, var(name), v),
                          HeskNetCDFHeader::fill_fault(id, var(name), v),
                          HeskNetCDFHeader::fill_fault(id, var(name), v, HeskNetCDFHeader::Missing::Some)};
        };
        SCOPED_TRACE(path);
        const std::string none = "every value is the fill value, none was written";
        for (const Judged& j : {judge("b", static_cast<signed char>(0)), judge("s", std::int16_t{0}),
                                judge("s", 0.0f),  // a 16-bit variable read as reals, as the forecast reader does
                                judge("i", std::int32_t{0}), judge("f", 0.0f), judge("f", 0.0), judge("d", 0.0),
                                judge("own", std::int16_t{0}), judge("nan", 0.0f)}) {
            EXPECT_TRUE(j.never);
            EXPECT_EQ(j.count, 3u);
            EXPECT_EQ(j.fault, none);
            EXPECT_EQ(j.fault_some, none);
        }
        // Two of the three values of "one" are the library's default fill for a float,
        // 9.96921e+36 (NC_FILL_FLOAT).
        const Judged partly = judge("one", 0.0f);
        EXPECT_FALSE(partly.never);
        EXPECT_EQ(partly.count, 2u);
        EXPECT_EQ(partly.fault, "2 of 3 values are the fill value 9.96921e+36, never written");
        EXPECT_EQ(partly.fault_some, "");
        const Judged written = judge("all", 0.0);
        EXPECT_FALSE(written.never);
        EXPECT_EQ(written.count, 0u);
        EXPECT_EQ(written.fault, "");
        EXPECT_EQ(written.fault_some, "");
        nc_close(id);
    }
}

// The library's read of value i of a variable into T.
template <class T>
int library_read(int id, int var, std::size_t i, T& out)
{
    if constexpr (std::is_same_v<T, signed char>) return nc_get_var1_schar(id, var, &i, &out);
    if constexpr (std::is_same_v<T, std::int16_t>) return nc_get_var1_short(id, var, &i, &out);
    if constexpr (std::is_same_v<T, std::int32_t>) return nc_get_var1_int(id, var, &i, &out);
    if constexpr (std::is_same_v<T, float>) return nc_get_var1_float(id, var, &i, &out);
    if constexpr (std::is_same_v<T, double>) return nc_get_var1_double(id, var, &i, &out);
}

// A variable stored without fill reads through read_values as the same variable stored
// with fill reads through the library: values written, values never written (which the
// library gives as the fill) and values the type read cannot hold (NC_ERANGE), one value
// at a time, for every number type stored and every type the readers take. The one
// difference: a NaN read as an integer, which the library passes on as an undefined
// integer, is refused.
TEST_F(NetcdfHeader, ReadValuesOfAVariableStoredWithoutFillAsTheLibraryReadsOneWithFill)
{
    const std::string path = (dir_ / "nofill4.nc").string();
    const nc_type types[] = {NC_BYTE, NC_UBYTE, NC_SHORT, NC_USHORT, NC_INT,
                             NC_UINT, NC_INT64, NC_UINT64, NC_FLOAT, NC_DOUBLE};
    // Written as doubles; one the stored type cannot hold is left unwritten, as are the
    // last two.
    const double written[] = {0.0, 1.0, -1.0, 127.0, 128.0, -129.0, 300.0, -0.75, 99.5, 32767.0, 40000.0,
                              2147483647.0, 2147483648.0, 1.0e10, 1.0e39, INFINITY, NAN};
    const std::size_t n = std::size(written) + 2;
    int id = -1, x = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "x", n, &x), NC_NOERR);
    std::map<std::pair<nc_type, bool>, int> var;  // (stored type, without fill) -> id
    for (const nc_type t : types)
        for (const bool no_fill : {false, true}) {
            const std::string name = std::to_string(t) + (no_fill ? "_nofill" : "_fill");
            int v = -1;
            ASSERT_EQ(nc_def_var(id, name.c_str(), t, 1, &x, &v), NC_NOERR);
            const std::size_t chunk = 1;  // a chunk a value: values never written are never stored
            ASSERT_EQ(nc_def_var_chunking(id, v, NC_CHUNKED, &chunk), NC_NOERR);
            if (no_fill) {
                ASSERT_EQ(nc_def_var_fill(id, v, NC_NOFILL, nullptr), NC_NOERR);
            }
            var[{t, no_fill}] = v;
        }
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    for (const auto& [key, v] : var)
        for (std::size_t i = 0; i < std::size(written); ++i) {
            const int st = nc_put_var1_double(id, v, &i, &written[i]);
            ASSERT_TRUE(st == NC_NOERR || st == NC_ERANGE) << nc_strerror(st);
        }
    ASSERT_EQ(nc_close(id), NC_NOERR);

    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    const auto compare = [&](auto as) {
        using T = decltype(as);
        for (const nc_type t : types) {
            int no_fill = 0;
            ASSERT_EQ(nc_inq_var_fill(id, var[{t, true}], &no_fill, nullptr), NC_NOERR);
            ASSERT_EQ(no_fill, 1);
            for (std::size_t i = 0; i < n; ++i) {
                SCOPED_TRACE("stored type " + std::to_string(t) + ", value " + std::to_string(i) + " read as " +
                             std::to_string(sizeof(T)) + (std::is_floating_point_v<T> ? "-byte real" : "-byte integer"));
                const std::size_t count = 1;
                T want{}, got{};
                const int want_st = library_read(id, var[{t, false}], i, want);
                const int got_st = HeskNetCDFHeader::read_values(id, var[{t, true}], &i, &count, std::span<T>(&got, 1));
                double stored = 0.0;
                ASSERT_EQ(nc_get_var1_double(id, var[{t, false}], &i, &stored), NC_NOERR);
                if (std::isnan(stored) && !std::is_floating_point_v<T>) {
                    EXPECT_EQ(got_st, NC_ERANGE);
                    continue;
                }
                EXPECT_EQ(got_st, want_st);
                if (want_st != NC_NOERR) continue;
                if constexpr (std::is_floating_point_v<T>)
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(got));
                        continue;
                    }
                EXPECT_EQ(got, want);
            }
            // The two values never written are judged so.
            const std::size_t start = n - 2, count = 2;
            std::vector<T> tail(2);
            if (HeskNetCDFHeader::read_values(id, var[{t, true}], &start, &count, std::span<T>(tail)) == NC_NOERR) {
                EXPECT_TRUE(HeskNetCDFHeader::never_written(id, var[{t, true}], std::span<const T>(tail)));
            }
        }
    };
    compare(static_cast<signed char>(0));
    compare(std::int16_t{0});
    compare(std::int32_t{0});
    compare(0.0f);
    compare(0.0);
    // A buffer of another size than the values selected is refused before any read.
    std::vector<float> three(3);
    EXPECT_EQ(HeskNetCDFHeader::read_values(id, var[{NC_FLOAT, true}], nullptr, nullptr, std::span<float>(three)),
              NC_EINVAL);
    nc_close(id);
}

}  // namespace

}  // namespace HESK_TEST_FILE
