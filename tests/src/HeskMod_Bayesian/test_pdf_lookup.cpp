#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using HeskGlobals::NcPdfTable;
using HeskPixel::PixelData;
using namespace HeskPDFLookup;

namespace {

// One dimension of a table file: its coordinate variable carries the bin layout and
// the integer attributes that say which pixel quantity indexes it.
struct Dim {
    std::string name;
    int len;
    float lower, upper, width;
    int num_bins;
    std::vector<std::pair<std::string, int>> atts;
    bool with_width = true;
};

// Write a table whose dimension 1 (fastest) is dims[0]; values are 1, 2, 3, ... in
// storage order.
void write_table(const fs::path& path, const std::vector<Dim>& dims, const char* var = "data")
{
    int nc = 0;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &nc), NC_NOERR);
    const int n = static_cast<int>(dims.size());
    std::vector<int> ids(static_cast<std::size_t>(n));
    std::size_t total = 1;
    for (int k = 0; k < n; ++k) {
        const Dim& d = dims[static_cast<std::size_t>(k)];
        int dimid = 0, cv = 0;
        ASSERT_EQ(nc_def_dim(nc, d.name.c_str(), static_cast<std::size_t>(d.len), &dimid), NC_NOERR);
        ids[static_cast<std::size_t>(n - 1 - k)] = dimid;  // C order: slowest first
        ASSERT_EQ(nc_def_var(nc, d.name.c_str(), NC_FLOAT, 1, &dimid, &cv), NC_NOERR);
        nc_put_att_float(nc, cv, "lower_bound", NC_FLOAT, 1, &d.lower);
        nc_put_att_float(nc, cv, "upper_bound", NC_FLOAT, 1, &d.upper);
        if (d.with_width) nc_put_att_float(nc, cv, "bin_width", NC_FLOAT, 1, &d.width);
        nc_put_att_int(nc, cv, "num_bins", NC_INT, 1, &d.num_bins);
        for (const auto& [att, v] : d.atts) nc_put_att_int(nc, cv, att.c_str(), NC_INT, 1, &v);
        total *= static_cast<std::size_t>(d.len);
    }
    int varid = 0;
    ASSERT_EQ(nc_def_var(nc, var, NC_FLOAT, n, ids.data(), &varid), NC_NOERR);
    ASSERT_EQ(nc_enddef(nc), NC_NOERR);
    std::vector<float> v(total);
    for (std::size_t i = 0; i < total; ++i) v[i] = static_cast<float>(i + 1);
    ASSERT_EQ(nc_put_var_float(nc, varid, v.data()), NC_NOERR);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// Give an attribute of the coordinate variable of dimension dim other values.
template <typename T>
void rewrite_att(const fs::path& path, const char* dim, const char* att, nc_type type, const std::vector<T>& values)
{
    int nc = 0, cv = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &nc), NC_NOERR);
    ASSERT_EQ(nc_redef(nc), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(nc, dim, &cv), NC_NOERR);
    if constexpr (std::is_same_v<T, float>)
        ASSERT_EQ(nc_put_att_float(nc, cv, att, type, values.size(), values.data()), NC_NOERR);
    else
        ASSERT_EQ(nc_put_att_int(nc, cv, att, type, values.size(), values.data()), NC_NOERR);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// Give value i (0-based, storage order) of the table variable another value.
void rewrite_value(const fs::path& path, std::size_t i, float value)
{
    int nc = 0, var = 0;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &nc), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(nc, "data", &var), NC_NOERR);
    ASSERT_EQ(nc_put_var1_float(nc, var, &i, &value), NC_NOERR);
    ASSERT_EQ(nc_close(nc), NC_NOERR);
}

using NcTables = hesk_test::DirLogTest;

NcPdfTable layout(float lower, float upper, float width, int bins, int kind = 1, int chan = 8)
{
    NcPdfTable t;
    t.NDims = 1;
    t.lower_bound(1) = lower;
    t.upper_bound(1) = upper;
    t.bin_width(1) = width;
    t.num_bins(1) = bins;
    t.Dim_Kind(1) = kind;
    t.Dim_Chan(1) = chan;
    t.Stride(1) = 1;
    t.Dim_Len(1) = bins;
    return t;
}

}  // namespace

TEST_F(NcTables, TwoDimensionalTableLoadsAndLooksUp)
{
    const fs::path f = dir_ / "spectral.nc";
    write_table(f, {{"bt11", 10, 200.0f, 220.0f, 2.0f, 10, {{"hesk_chan", 8}}},
                    {"lsd12", 20, 0.0f, 20.0f, 1.0f, 20, {{"text_chan", 9}}}});
    NcPdfTable t;
    ASSERT_EQ(load_pdf(f.string() + "   ", t), 0);
    EXPECT_EQ(t.NDims, 2);
    EXPECT_EQ(t.Dim_Len(1), 10);
    EXPECT_EQ(t.Dim_Len(2), 20);
    EXPECT_EQ(t.Stride(1), 1);
    EXPECT_EQ(t.Stride(2), 10);
    EXPECT_EQ(t.Dim_Kind(1), 1);
    EXPECT_EQ(t.Dim_Chan(1), 8);
    EXPECT_EQ(t.Dim_Kind(2), 5);
    EXPECT_EQ(t.Dim_Chan(2), 9);
    EXPECT_EQ(t.lower_bound(1), 200.0f);
    EXPECT_EQ(t.upper_bound(2), 20.0f);
    ASSERT_EQ(t.Data.size(1), 200);

    // Bins 3 and 5 (zero-based) read position 1 + 3 + 5 * 10 = 54, which holds 54.
    PixelData p;
    p.Obs(8) = 207.0f;
    p.LSD(9) = 5.5f;
    EXPECT_EQ(lookup_pdf(t, p), 54.0f);
    // Outside the table: edge bins.
    p.Obs(8) = 100.0f;
    p.LSD(9) = 99.0f;
    std::int32_t flag = 0;
    const auto idx = pdf_get_lut_index(t, p, flag);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 19);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(lookup_pdf(t, p), 191.0f);
    EXPECT_EQ(log(), "");

    EXPECT_EQ(free_pdf(t), 0);
    EXPECT_FALSE(t.Data.allocated());
    EXPECT_EQ(lookup_pdf(t, p), -1.0f);
}

TEST_F(NcTables, DimensionKindsComeFromTheAttributes)
{
    const fs::path f = dir_ / "kinds.nc";
    write_table(f, {{"d1", 2, 0, 2, 1, 2, {{"hesk_chan", 8}, {"diff_chan", 9}}},
                    {"d2", 2, 0, 180, 90, 2, {{"hesk_chan", 0}}},
                    {"d3", 2, 270, 310, 20, 2, {{"nwp_var", 1}}},
                    {"d4", 2, 0, 2, 1, 2, {{"text_vchan", 4}}},
                    {"d5", 2, 0, 2, 1, 2, {{"hesk_state", 3}}},
                    {"d6", 2, 0, 2, 1, 2, {{"hesk_state", 4}}}});
    // A state the look-up does not know loads; each look-up reports it.
    NcPdfTable t;
    ASSERT_EQ(load_pdf(f.string(), t), 0);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(t.Dim_Kind(6), 4);
    PixelData p;
    p.Obs(8) = 1.5f;  // bin 1 of d1; every other coordinate falls in bin 0
    p.Obs(9) = 0.0f;
    EXPECT_EQ(lookup_pdf(t, p), 2.0f);
    EXPECT_EQ(log(), " unsupported pdf dim\n");
    const int kind[5] = {2, 4, 3, 6, 4}, chan[5] = {8, 6, 1, 4, 3};
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(t.Dim_Kind(k), kind[k - 1]) << k;
        EXPECT_EQ(t.Dim_Chan(k), chan[k - 1]) << k;
    }
    EXPECT_EQ(t.Dim_Chan2(1), 9);
}

TEST(NcTableLookUp, EachKindTakesItsPixelQuantity)
{
    PixelData p;
    p.Obs(8) = 290.0f;
    p.Obs(9) = 287.5f;
    p.SSTb = 289.0f;
    p.LSD(4) = 0.35f;
    p.Loc.lat = -12.5f;
    p.Loc.lon = 130.0f;
    p.SurfaceType = 1;
    p.SatZA = 41.0f;
    p.SolZA = 95.0f;
    struct Case {
        int kind, chan, chan2;
        float lower, width;
        int want;
    } cases[] = {
        {1, 8, 0, 280.0f, 2.0f, 5},     // observation 290
        {2, 8, 9, 0.0f, 1.0f, 2},       // 290 - 287.5 = 2.5
        {2, 8, -1, 0.0f, 0.5f, 2},      // 290 - SSTb 289 = 1
        {3, 0, 0, 280.0f, 4.0f, 2},     // SSTb 289
        {4, 1, 0, -90.0f, 10.0f, 7},    // latitude -12.5
        {4, 2, 0, 0.0f, 30.0f, 4},      // longitude 130
        {4, 3, 0, 0.0f, 1.0f, 1},       // surface type 1
        {4, 5, 0, 0.0f, 10.0f, 4},      // satellite zenith 41
        {4, 6, 0, 0.0f, 10.0f, 9},      // solar zenith 95
        {5, 4, 0, 0.0f, 0.1f, 3},       // texture 0.35
        {6, 4, 0, 0.0f, 0.01f, 12},     // variance 0.1225
    };
    for (const auto& c : cases) {
        NcPdfTable t = layout(c.lower, c.lower + 100 * c.width, c.width, 100, c.kind, c.chan);
        t.Dim_Chan2(1) = c.chan2;
        std::int32_t flag = -1;
        EXPECT_EQ(pdf_get_lut_index(t, p, flag)[0], c.want) << c.kind << " " << c.chan;
        EXPECT_EQ(flag, 0);
    }
}

TEST(NcTableLookUp, BinIndexAndFraction)
{
    const NcPdfTable t = layout(200.0f, 300.0f, 2.0f, 50);
    struct Case {
        float x;
        int index, flag;
    } cases[] = {{203.9f, 1, 0}, {199.0f, 0, 1}, {400.0f, 49, 1}, {200.0f, 0, 0}, {299.9f, 49, 0}, {NAN, 0, 1}};
    for (const auto& c : cases) {
        std::int32_t flag = -1;
        EXPECT_EQ(pdf_index(t, 1, c.x, flag), c.index) << c.x;
        EXPECT_EQ(flag, c.flag) << c.x;
    }
    const NcPdfTable u = layout(0.0f, 10.0f, 1.0f, 10);
    EXPECT_EQ(pdf_index_fraction(u, 1, 3.0f), 0.75f);  // 3 = 0.75 * 2^2
    EXPECT_EQ(pdf_index_fraction(u, 1, 0.0f), 0.0f);
    EXPECT_EQ(pdf_index_fraction(u, 1, 10.0f), 0.0f);
    EXPECT_EQ(pdf_index_fraction(u, 1, -1.0f), 0.0f);
}

TEST_F(NcTables, BadFilesFailWithTheirMessages)
{
    write_table(dir_ / "nowidth.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}, false}});
    write_table(dir_ / "toomanybins.nc", {{"a", 4, 0, 5, 1, 5, {{"hesk_chan", 8}}}});
    write_table(dir_ / "badchan.nc", {{"a", 4, 0, 4, 1, 4, {{"text_chan", 31}}}});
    write_table(dir_ / "othername.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}}, "pdf");
    // Attributes of more than one value are refused, not read over what follows them.
    write_table(dir_ / "twolower.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}});
    rewrite_att<float>(dir_ / "twolower.nc", "a", "lower_bound", NC_FLOAT, {0.0f, 1.0f});
    write_table(dir_ / "threechan.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}});
    rewrite_att<int>(dir_ / "threechan.nc", "a", "hesk_chan", NC_INT, {8, 9, 10});
    // A dimension without its quantity attribute; bin widths that are no bin layout;
    // values that are no density.
    write_table(dir_ / "noquantity.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}, {"b", 2, 0, 2, 1, 2, {}}});
    write_table(dir_ / "zerowidth.nc", {{"a", 4, 0, 4, 0, 4, {{"hesk_chan", 8}}}});
    write_table(dir_ / "negwidth.nc", {{"a", 4, 0, 4, -1, 4, {{"hesk_chan", 8}}}});
    write_table(dir_ / "nanwidth.nc", {{"a", 4, 0, 4, NAN, 4, {{"hesk_chan", 8}}}});
    write_table(dir_ / "nanvalue.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}});
    rewrite_value(dir_ / "nanvalue.nc", 2, NAN);
    write_table(dir_ / "negvalue.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}});
    rewrite_value(dir_ / "negvalue.nc", 3, -2.5f);
    // A header stating more values than the file holds (the rest cut off).
    write_table(dir_ / "cut.nc", {{"a", 100, 0, 100, 1, 100, {{"hesk_chan", 8}}}, {"b", 100, 0, 100, 1, 100, {{"hesk_chan", 9}}}});
    fs::resize_file(dir_ / "cut.nc", 1000);
    // Bounds that hold no bins; a bin count other than the stored length.
    write_table(dir_ / "emptybounds.nc", {{"a", 4, 4, 4, 1, 4, {{"hesk_chan", 8}}}});
    write_table(dir_ / "reversedbounds.nc", {{"a", 4, 0, 4, 1, 4, {{"hesk_chan", 8}}}, {"b", 2, 3, -3, 1, 2, {{"hesk_chan", 9}}}});
    write_table(dir_ / "nanbound.nc", {{"a", 4, NAN, 4, 1, 4, {{"hesk_chan", 8}}}});
    write_table(dir_ / "fewerbins.nc", {{"a", 4, 0, 4, 1, 3, {{"hesk_chan", 8}}}});
    // A classic header whose dimension count the file cannot hold never reaches the
    // library (which would allocate for it first).
    hesk_test::write_values<unsigned char>(dir_ / "hugecount.nc",
                                           {'C', 'D', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 10, 0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 1});
    const auto file = [&](const char* name) { return (dir_ / name).string(); };
    const struct {
        const char* name;
        std::string message;
    } refused[] = {
        {"noquantity.nc", "PDF dimension b of " + file("noquantity.nc") +
                              ": Unsupported channel dimension (none of hesk_chan, diff_chan, nwp_var, hesk_state, "
                              "text_chan, text_vchan)"},
        {"zerowidth.nc", "PDF dimension a of " + file("zerowidth.nc") + " has bin_width 0; a positive finite width is needed"},
        {"negwidth.nc", "PDF dimension a of " + file("negwidth.nc") + " has bin_width -1"},
        {"nanwidth.nc", "PDF dimension a of " + file("nanwidth.nc") + " has bin_width nan"},
        {"nanvalue.nc", "PDF variable of " + file("nanvalue.nc") + ": value 3 is not finite: nan"},
        {"negvalue.nc", "PDF variable of " + file("negvalue.nc") + ": value 4 is negative: -2.5"},
        {"cut.nc", "PDF variable of " + file("cut.nc") + ": the values of variable data end at byte "},
        {"emptybounds.nc", "PDF dimension a of " + file("emptybounds.nc") +
                               " has the bounds 4 to 4; a finite range from lower to upper is needed"},
        {"reversedbounds.nc", "PDF dimension b of " + file("reversedbounds.nc") + " has the bounds 3 to -3"},
        {"nanbound.nc", "PDF dimension a of " + file("nanbound.nc") + " has the bounds nan to 4"},
        {"fewerbins.nc", "PDF dimension a of " + file("fewerbins.nc") + " has num_bins 3 but length 4"},
    };
    for (const auto& r : refused) {
        NcPdfTable t;
        clear_log();
        EXPECT_EQ(load_pdf(file(r.name), t), -1) << r.name;
        EXPECT_FALSE(t.Data.allocated()) << r.name;
        EXPECT_EQ(log().rfind(" ERROR    : " + r.message, 0), 0u) << log();
    }

    const std::string missing = (dir_ / "missing.nc").string();
    struct Case {
        std::string file, first_line;
        int lines;  // log lines written
    } cases[] = {
        {missing, " ERROR    : Unable to read PDF:" + missing, 4},
        {(dir_ / "othername.nc").string(), " ERROR    : " + (dir_ / "othername.nc").string() + " does not contain a PDF variable", 3},
        {(dir_ / "nowidth.nc").string(), " ERROR    : Error reading NetCDF attributes : " + (dir_ / "nowidth.nc").string(), 4},
        {(dir_ / "toomanybins.nc").string(), " ERROR    : PDF dimension a of " + (dir_ / "toomanybins.nc").string(), 3},
        {(dir_ / "badchan.nc").string(), " ERROR    : PDF dimension a of " + (dir_ / "badchan.nc").string(), 3},
        {(dir_ / "twolower.nc").string(), " ERROR    : Error reading NetCDF attributes : " + (dir_ / "twolower.nc").string(), 4},
        {(dir_ / "threechan.nc").string(), " ERROR    : PDF dimension a of " + (dir_ / "threechan.nc").string(), 3},
        {file("hugecount.nc"), " ERROR    : Unable to read PDF:" + file("hugecount.nc"), 4},
    };
    for (const auto& c : cases) {
        NcPdfTable t;
        t.Data.allocate(3);  // whatever the table held before does not survive
        clear_log();
        EXPECT_EQ(load_pdf(c.file, t), -1) << c.file;
        EXPECT_FALSE(t.Data.allocated()) << c.file;
        const std::string text = log();
        EXPECT_EQ(text.rfind(c.first_line, 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << text;
    }
    {
        NcPdfTable t;
        clear_log();
        EXPECT_EQ(load_pdf(file("hugecount.nc"), t), -1);
        EXPECT_NE(log().find("netCDF header of " + file("hugecount.nc") +
                             ": the dimension count 2147483647 needs more than the 4 bytes that follow"),
                  std::string::npos)
            << log();
    }
    // The attribute failure is followed by the library's text of that one failure.
    NcPdfTable t;
    clear_log();
    load_pdf((dir_ / "nowidth.nc").string(), t);
    EXPECT_NE(log().find("\n ERROR    : " + std::string(nc_strerror(NC_ENOTATT)) + "\n"), std::string::npos);
    // A refused attribute is named with its count of values.
    clear_log();
    load_pdf((dir_ / "twolower.nc").string(), t);
    EXPECT_NE(log().find("\n ERROR    : Attribute lower_bound of a holds 2 values, not one\n"), std::string::npos) << log();
    clear_log();
    load_pdf((dir_ / "threechan.nc").string(), t);
    EXPECT_NE(log().find(": attribute hesk_chan holds 3 values, not one\n"), std::string::npos) << log();
    // The same file read under the variable's own name loads.
    EXPECT_EQ(load_pdf((dir_ / "othername.nc").string(), t, "pdf"), 0);
}

namespace {

// A table of the given dimensions (dimension 1 fastest) in the library's format Mode
// (netCDF-4 compresses the table), every coordinate variable a valid bin layout of its
// length. Values: "ones" all 1, "last" the last one 1 and the others never written
// (the library's fill), "none" never written, "fill" all 0.5 under a _FillValue of 0.5.
// no_fill stores the table without fill, as a copy made by the netCDF tools is.
void write_bounded_table(const fs::path& path, const std::vector<int>& lens, int mode, const std::string& values,
                         bool no_fill = false)
{
    int nc = 0;
    ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | mode, &nc), NC_NOERR);
    const int n = static_cast<int>(lens.size());
    std::vector<int> ids(lens.size());
    std::size_t total = 1;
    for (int k = 0; k < n; ++k) {
        const int len = lens[static_cast<std::size_t>(k)];
        const std::string name = "d" + std::to_string(k + 1);
        int dimid = 0, cv = 0;
        ASSERT_EQ(nc_def_dim(nc, name.c_str(), static_cast<std::size_t>(len), &dimid), NC_NOERR);
        ids[static_cast<std::size_t>(n - 1 - k)] = dimid;
        ASSERT_EQ(nc_def_var(nc, name.c_str(), NC_FLOAT, 1, &dimid, &cv), NC_NOERR);
        const float lower = 0.0f, upper = static_cast<float>(len), width = 1.0f;
        const int chan = 8;
        nc_put_att_float(nc, cv, "lower_bound", NC_FLOAT, 1, &lower);
        nc_put_att_float(nc, cv, "upper_bound", NC_FLOAT, 1, &upper);
        nc_put_att_float(nc, cv, "bin_width", NC_FLOAT, 1, &width);
        nc_put_att_int(nc, cv, "num_bins", NC_INT, 1, &len);
        nc_put_att_int(nc, cv, "hesk_chan", NC_INT, 1, &chan);
        total *= static_cast<std::size_t>(len);
    }
    int varid = 0;
    ASSERT_EQ(nc_def_var(nc, "data", NC_FLOAT, n, ids.data(), &varid), NC_NOERR);
    if (mode & NC_NETCDF4) {
        ASSERT_EQ(nc_def_var_deflate(nc, varid, 0, 1, 1), NC_NOERR);
    }
    if (no_fill) {
        ASSERT_EQ(nc_def_var_fill(nc, varid, NC_NOFILL, nullptr), NC_NOERR);
    }
    const float fill = 0.5f;
    if (values == "fill") {
        ASSERT_EQ(nc_put_att_float(nc, varid, "_FillValue", NC_FLOAT, 1, &fill), NC_NOERR);
    }
    ASSERT_EQ(nc_enddef(nc), NC_NOERR);
    if (values == "last") {
        std::vector<std::size_t> at;
        for (int k = n - 1; k >= 0; --k) at.push_back(static_cast<std::size_t>(lens[static_cast<std::size_t>(k)] - 1));
        const float one = 1.0f;
        ASSERT_EQ(nc_put_var1_float(nc, varid, at.data(), &one), NC_NOERR);
    } else if (values != "none") {
        ASSERT_EQ(nc_put_var_float(nc, varid, std::vector<float>(total, values == "fill" ? fill : 1.0f).data()),
                  NC_NOERR);
    }
    ASSERT_EQ(nc_close(nc), NC_NOERR);
}

}  // namespace

// The table against its bounds (1 to 1000 bins a dimension, at most 16777216 values) and
// the file, in both formats: a classic file must hold the values its header places, and
// a table holding fill values was never written, in whole or in part. Each refusal names the file and
// the item, well within a second, and leaves no table; a table at a bound loads.
TEST_F(NcTables, TablesWithinTheirBoundsHoldingWrittenValues)
{
    const std::string file = (dir_ / "t.nc").string();
    struct Case {
        const char* what;
        std::vector<int> lens;
        int mode;
        const char* values;
        std::uintmax_t keep;  // bytes of the file kept (0: all)
        std::string message;  // empty: loads
        bool no_fill = false;
    };
    const Case cases[] = {
        {"classic, the file cut within the table", {100, 100}, 0, "ones", 20000,
         "PDF variable of " + file + ": the values of variable data end at byte "},
        {"classic, never written", {10, 20}, 0, "none", 0,
         "PDF variable data of " + file + ": every value is the fill value, none was written"},
        {"netCDF-4, never written", {1000, 1000}, NC_NETCDF4, "none", 0,
         "PDF variable data of " + file + ": every value is the fill value, none was written"},
        {"netCDF-4, every value its _FillValue", {10, 20}, NC_NETCDF4, "fill", 0,
         "PDF variable data of " + file + ": every value is the fill value, none was written"},
        {"netCDF-4, 30000 x 30000 never written", {30000, 30000}, NC_NETCDF4, "none", 0,
         "PDF variable of " + file + ": dimension 1 has 30000 bins; wanted 1 to 1000"},
        {"classic, a bin past the bound", {4, 1001}, 0, "ones", 0,
         "PDF variable of " + file + ": dimension 2 has 1001 bins; wanted 1 to 1000"},
        {"netCDF-4, values past the bound", {64, 64, 64, 65}, NC_NETCDF4, "none", 0,
         "PDF variable of " + file + " holds more than 16777216 values"},
        {"netCDF-4 at the values' bound", {64, 64, 64, 64}, NC_NETCDF4, "ones", 0, ""},
        // Written in part: the values never written read as the library's default fill
        // for a float, 9.96921e+36, and no density is the fill.
        {"netCDF-4, the last value alone written", {10, 20}, NC_NETCDF4, "last", 0,
         "PDF variable data of " + file + ": 199 of 200 values are the fill value 9.96921e+36, never written"},
        {"classic at the bins' bound", {1000, 3}, 0, "ones", 0, ""},
        // Stored without fill, a table never written holds nothing the library would
        // write into the buffer: it is read as the fill all the same.
        {"netCDF-4 without fill, never written", {1000, 1000}, NC_NETCDF4, "none", 0,
         "PDF variable data of " + file + ": every value is the fill value, none was written", true},
        {"netCDF-4 without fill, written", {10, 20}, NC_NETCDF4, "ones", 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bounded_table(file, c.lens, c.mode, c.values, c.no_fill);
        if (c.keep > 0) fs::resize_file(file, c.keep);
        clear_log();
        NcPdfTable t;
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t result = load_pdf(file, t);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.message.empty()) {
            EXPECT_EQ(result, 0) << log();
            std::int64_t values = 1;
            for (int len : c.lens) values *= len;
            ASSERT_EQ(t.Data.size(), values);
            EXPECT_EQ(t.Data(values), 1.0f);
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(t.Data.allocated());
        EXPECT_EQ(log().rfind(" ERROR    : " + c.message, 0), 0u) << log();
        EXPECT_LT(seconds, hesk_test::kNetcdfReadSeconds);
    }
}

}  // namespace HESK_TEST_FILE
