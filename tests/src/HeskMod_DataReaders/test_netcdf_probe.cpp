// Opening a netCDF file first in a child process: a file the library opens and walks is
// let through, a file it reports an error for gives the library's own status, and a file
// on which the library crashes or never returns is refused within the time limit, naming
// the file and how the child ended; the verdict on an unchanged file is remembered.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "HeskMod_DataReaders/HeskNetCDFHeader.hpp"
#include "HeskMod_DataReaders/HeskNetCDFProbe.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using HeskNetCDFProbe::Verdict;
using Bytes = std::vector<std::uint8_t>;

std::string fuzz_file(const std::string& name) { return std::string(HESK_SOURCE_DIR) + "/tests/fuzz/" + name; }

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// The status of opening Path in this process (0 when it opens).
int status_here(const std::string& path)
{
    int id = -1;
    const int st = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (st == NC_NOERR) nc_close(id);
    return st;
}

using NetcdfProbe = hesk_test::DirLogTest;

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
    const auto start = std::chrono::steady_clock::now();
    const Verdict v = HeskNetCDFProbe::file_verdict(file);
    const Verdict m = HeskNetCDFProbe::memory_verdict(hesk_test::read_bytes(damaged), file);
    EXPECT_LT(seconds_since(start), 2.0 * HeskNetCDFProbe::kTimeLimitSeconds);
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
// variable's dimensions: the density-table reader refuses it when the time limit ends
// the child, naming the file, and a second load of the unchanged file is refused at once
// (the verdict is remembered); the file rewritten undamaged loads.
TEST_F(NetcdfProbe, EndlessLoopIsRefusedAtTheTimeLimitOnce)
{
    const std::string file = path("table.nc");
    copy_aged(fuzz_file("regressions/pdf_netcdf/hdf5_endless_loop_in_dimension_scales.nc"), file);
    const std::string fault = "the netCDF library did not finish opening " + file + " within " +
                              std::to_string(HeskNetCDFProbe::kTimeLimitSeconds) +
                              " s (the process opening it first was stopped)";
    for (const double limit : {HeskNetCDFProbe::kTimeLimitSeconds + 1.0, 0.5}) {
        clear_log();
        HeskGlobals::NcPdfTable t;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), -1);
        EXPECT_LT(seconds_since(start), limit);
        EXPECT_FALSE(t.Data.allocated());
        EXPECT_EQ(log().rfind(" ERROR    : Unable to read PDF:" + file + "\n", 0), 0u) << log();
        EXPECT_NE(log().find(" ERROR    : " + fault + "\n"), std::string::npos) << log();
    }
    copy_aged(fuzz_file("corpus/pdf_netcdf/two_dims_nc4.nc"), file);
    HeskGlobals::NcPdfTable t;
    EXPECT_EQ(HeskPDFLookup::load_pdf(file, t), 0) << log();
    HeskPDFLookup::free_pdf(t);
}

}  // namespace HESK_TEST_FILE
