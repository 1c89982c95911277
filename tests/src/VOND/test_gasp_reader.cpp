// Reading one forecast file written by the test with the netCDF library: the index order
// of every field, the validity date and time, the mixing-ratio floor, and every refusal.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "VOND/BOM_LoadAuxData.hpp"
#include "gasp_test_support.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace BOM_LoadAuxData;
using gasp_test::GaspFileShape;

class GaspReader : public hesk_test::DirLogTest {
protected:
    // Reading the file that s describes must stop the run; the log then names the failure.
    void expect_refused(const GaspFileShape& s, const std::string& message, bool status_line)
    {
        gasp_test::write_gasp(path("f.nc"), s);
        clear_log();
        GaspFile f;
        EXPECT_EQ(hesk_test::stop_status([&] { read_netcdf_file(path("f.nc"), f); }), 1) << message;
        EXPECT_NE(log().find("CRITICAL : " + message), std::string::npos) << log();
        EXPECT_NE(log().find(path("f.nc")), std::string::npos) << "the file is named\n" << log();
        EXPECT_EQ(log().find("NCDF status = ") != std::string::npos, status_line) << message << "\n" << log();
    }
};

TEST_F(GaspReader, FieldsInLongitudeLatitudeLevelOrder)
{
    GaspFileShape s;
    s.nlon = 3;
    s.nlat = 2;
    s.nlev = 4;
    s.lon = {0.0f, 1.5f, 3.0f};
    s.lat = {-10.0f, 10.0f};
    s.sigma = {0.99f, 0.8f, 0.5f, 0.2f};
    s.valid_date = 20101214;
    s.valid_time = 1800;
    s.air_temp = [](int i, int j, int k) { return 200.0f + 100.0f * k + 10.0f * j + i; };
    s.mix_rto = [](int i, int j, int k) { return 0.001f * (100 * k + 10 * j + i); };
    s.zonal_wnd = [](int i, int j, int k) { return -1.0f * (100 * k + 10 * j + i); };
    s.merid_wnd = [](int i, int j, int k) { return 0.5f * (100 * k + 10 * j + i); };
    s.sfc_temp = [](int i, int j) { return 280.0f + 10.0f * j + i; };
    s.sfc_pres = [](int i, int j) { return 100000.0f + 10.0f * j + i; };
    s.sfc_geop = [](int i, int j) { return 7.0f * (10 * j + i); };
    s.mask = [](int i, int j) { return i == j ? 1.0f : 0.0f; };
    gasp_test::write_gasp(path("f.nc"), s);

    GaspFile f;
    f.valid_date = 99;
    read_netcdf_file(path("f.nc"), f);
    EXPECT_EQ(f.nlon, 3);
    EXPECT_EQ(f.nlat, 2);
    EXPECT_EQ(f.nlev, 4);
    EXPECT_EQ(f.valid_date, 20101214);
    EXPECT_EQ(f.valid_time, 1800);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.lon(i), s.lon[static_cast<std::size_t>(i - 1)]);
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(f.lat(j), s.lat[static_cast<std::size_t>(j - 1)]);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(f.lvl(k), s.sigma[static_cast<std::size_t>(k - 1)]);
    for (int j = 1; j <= 2; ++j) {
        for (int i = 1; i <= 3; ++i) {
            for (int k = 1; k <= 4; ++k) {
                EXPECT_EQ(f.air_temp(i, j, k, 1), s.air_temp(i, j, k));
                EXPECT_EQ(f.mix_rto(i, j, k, 1), s.mix_rto(i, j, k));
                EXPECT_EQ(f.zonal_wnd(i, j, k, 1), s.zonal_wnd(i, j, k));
                EXPECT_EQ(f.merid_wnd(i, j, k, 1), s.merid_wnd(i, j, k));
            }
            EXPECT_EQ(f.sfc_temp(i, j, 1), s.sfc_temp(i, j));
            EXPECT_EQ(f.sfc_pres(i, j, 1), s.sfc_pres(i, j));
            EXPECT_EQ(f.sfc_geop(i, j, 1), s.sfc_geop(i, j));
            EXPECT_EQ(f.sea_lnd_ice_mask(i, j, 1), s.mask(i, j));
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(GaspReader, MixingRatioFloor)
{
    hesk::Array<float, 4> q(5, 1, 1, 1);
    const float in[5] = {0.0f, -2.0e-3f, 1.0e-10f, 5.0e-11f, 1.0e-3f};
    const float out[5] = {1.0e-10f, 1.0e-10f, 1.0e-10f, 1.0e-10f, 1.0e-3f};
    for (int i = 1; i <= 5; ++i) q(i, 1, 1, 1) = in[i - 1];
    fix_mixing_ratio(5, 1, 1, q);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(q(i, 1, 1, 1), out[i - 1]) << i;
}

TEST_F(GaspReader, SixteenBitVariableReadAsRawValues)
{
    GaspFileShape s;
    s.as_short = "sfc_temp";
    s.sfc_temp = [](int i, int j) { return static_cast<float>(-300 + 10 * j + i); };
    gasp_test::write_gasp(path("f.nc"), s);
    GaspFile f;
    read_netcdf_file(path("f.nc"), f);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) EXPECT_EQ(f.sfc_temp(i, j, 1), static_cast<float>(-300 + 10 * j + i));
}

TEST_F(GaspReader, Refusals)
{
    GaspFileShape two;
    two.ntime = 2;
    expect_refused(two, "Only one time supported", false);
    GaspFileShape none;
    none.ntime = 0;
    expect_refused(none, "No time step in the file", false);
    GaspFileShape geop;
    geop.leave_out = "sfc_geop";
    expect_refused(geop, "Getting sfc_geop var_id", true);
    GaspFileShape date;
    date.leave_out = "valid_date";
    expect_refused(date, "Getting base_date var_id", true);
    GaspFileShape flat;
    flat.flat = "mix_rto";
    expect_refused(flat, "mix_rto does not have the expected dimensions", false);

    // A missing file: the library's own text for the failed open after the status.
    int id = 0;
    const int status = nc_open(path("absent.nc").c_str(), NC_NOWRITE, &id);
    ASSERT_NE(status, NC_NOERR);
    clear_log();
    GaspFile f;
    EXPECT_EQ(hesk_test::stop_status([&] { read_netcdf_file(path("absent.nc"), f); }), 1);
    const auto lines = hesk_test::lines_of(log());
    ASSERT_GE(lines.size(), 2u);
    char code[8];
    std::snprintf(code, sizeof code, "%5d", status);
    EXPECT_EQ(lines[0], std::string("NCDF status = ") + code + " : " + nc_strerror(status));
    EXPECT_EQ(lines[1], " CRITICAL : File open error : " + path("absent.nc"));
}

// The grid against its bounds (at most 4194304 points a level, 200 levels and 33554432
// values a field) and the file, in both formats: a classic file must hold the values its
// header places, and a field the run uses holds no fill value, a value never written
// (sfc_geop, and the later file's land/sea mask, which are not used, only not all fill).
// Each refusal names the file and the item, well within a second; a file at a bound
// loads.
TEST_F(GaspReader, GridWithinItsBoundsAndValuesWritten)
{
    const auto grid = [](int nlon, int nlat, int nlev) {
        GaspFileShape s;
        s.nlon = nlon;
        s.nlat = nlat;
        s.nlev = nlev;
        s.lon.assign(static_cast<std::size_t>(nlon), 100.0f);
        s.lat.assign(static_cast<std::size_t>(nlat), -30.0f);
        s.sigma.assign(static_cast<std::size_t>(nlev), 0.5f);
        for (int i = 0; i < nlon; ++i) s.lon[static_cast<std::size_t>(i)] += 0.01f * i;
        return s;
    };
    const auto nc4 = [](GaspFileShape s) {
        s.mode = NC_NETCDF4;
        return s;
    };
    const auto unwritten = [](GaspFileShape s, const char* name) {
        s.unwritten = name;
        return s;
    };
    // Stored without fill, time a fixed dimension of one: a variable never written holds
    // nothing the library would write into the buffer.
    const auto no_fill = [](GaspFileShape s) {
        s.mode = NC_NETCDF4;
        s.no_fill = true;
        return s;
    };
    const auto as_short = [](GaspFileShape s, const char* name) {
        s.as_short = name;
        return s;
    };
    // One level (3-D) or latitude row (2-D) of a variable never written.
    const auto slab_unwritten = [](GaspFileShape s, const char* name, int slab) {
        s.unwritten = name;
        s.unwritten_slab = slab;
        return s;
    };
    struct Case {
        const char* what;
        GaspFileShape shape;
        bool one_record_stated;  // the header states a record the file does not hold
        std::string message;     // empty: loads
        bool later = false;      // read as the later of the two files
    };
    const std::string bound = " points is not usable: wanted 1 to 4194304 points a level, 1 to 200 levels";
    const Case cases[] = {
        {"classic, records stated but absent", [] {
             GaspFileShape s;
             s.ntime = 0;
             return s;
         }(), true, "Getting data: " + path("f.nc") + ": the values of variable valid_date end at byte "},
        {"classic, sfc_pres never written", unwritten(GaspFileShape{}, "sfc_pres"), false,
         "Getting sfc_pres data: every value is the fill value, none was written"},
        {"classic, valid_time never written", unwritten(GaspFileShape{}, "valid_time"), false,
         "Getting base_time data: valid_time is the fill value, never written"},
        {"netCDF-4, air_temp never written", nc4(unwritten(GaspFileShape{}, "air_temp")), false,
         "Getting air_temp data: every value is the fill value, none was written"},
        {"netCDF-4, 2000 x 1000 x 100 never written", nc4(unwritten(grid(2000, 1000, 100), "fields")), false,
         "Grid of 2000 x 1000 x 100" + bound},
        {"netCDF-4, a latitude past the points", nc4(unwritten(grid(2048, 2049, 1), "fields")), false, "Grid of 2048 x 2049 x 1" + bound},
        {"classic, a level past the levels", grid(1, 1, 201), false, "Grid of 1 x 1 x 201" + bound},
        {"netCDF-4, values past a field's", nc4(unwritten(grid(1024, 1024, 33), "fields")), false, "Grid of 1024 x 1024 x 33" + bound},
        {"classic at the points' bound", grid(2048, 2048, 1), false, ""},
        {"netCDF-4 at the levels' bound", nc4(grid(2, 2, 200)), false, ""},
        {"netCDF-4 without fill, air_temp never written", no_fill(unwritten(GaspFileShape{}, "air_temp")), false,
         "Getting air_temp data: every value is the fill value, none was written"},
        {"netCDF-4 without fill, 16-bit sfc_temp never written",
         no_fill(as_short(unwritten(GaspFileShape{}, "sfc_temp"), "sfc_temp")), false,
         "Getting sfc_temp data: every value is the fill value, none was written"},
        {"netCDF-4 without fill, valid_time never written", no_fill(unwritten(GaspFileShape{}, "valid_time")), false,
         "Getting base_time data: valid_time is the fill value, never written"},
        {"netCDF-4 without fill, 16-bit sfc_temp written", no_fill(as_short(GaspFileShape{}, "sfc_temp")), false, ""},
        // Written in part: 4 of the 12 values (2 x 2 points, 3 levels) of one level, or 2
        // of the 4 of one row, read as the library's default fill for a float.
        {"netCDF-4, the top level of air_temp never written", nc4(slab_unwritten(GaspFileShape{}, "air_temp", 3)),
         false, "Getting air_temp data: 4 of 12 values are the fill value 9.96921e+36, never written"},
        {"classic, the lowest level of mix_rto never written", slab_unwritten(GaspFileShape{}, "mix_rto", 1), false,
         "Getting mix_rto data: 4 of 12 values are the fill value 9.96921e+36, never written"},
        {"classic, a row of sea_lnd_ice_mask never written", slab_unwritten(GaspFileShape{}, "sea_lnd_ice_mask", 2),
         false, "Getting sea_lnd_ice_mask data: 2 of 4 values are the fill value 9.96921e+36, never written"},
        {"classic, the later file, a row of sea_lnd_ice_mask never written",
         slab_unwritten(GaspFileShape{}, "sea_lnd_ice_mask", 2), false, "", true},
        {"classic, a row of sfc_geop never written", slab_unwritten(GaspFileShape{}, "sfc_geop", 1), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gasp_test::write_gasp(path("f.nc"), c.shape);
        if (c.one_record_stated) {
            std::fstream f(path("f.nc"), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(7);
            f.put(1);  // the record count of a classic header: bytes 4 to 7
        }
        clear_log();
        GaspFile f;
        const auto start = std::chrono::steady_clock::now();
        const int status = hesk_test::stop_status([&] { read_netcdf_file(path("f.nc"), f, c.later); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.message.empty()) {
            EXPECT_EQ(status, -999) << log();
            EXPECT_EQ(f.nlon, c.shape.nlon);
            EXPECT_EQ(f.nlev, c.shape.nlev);
            EXPECT_EQ(f.air_temp(f.nlon, f.nlat, f.nlev, 1), 250.0f);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(log().find("CRITICAL : " + c.message), std::string::npos) << log();
        EXPECT_NE(log().find(path("f.nc")), std::string::npos) << log();
        EXPECT_LT(seconds, hesk_test::kNetcdfReadSeconds);
    }
}

}  // namespace

// The project's netCDF-4 seed loads. The same seed with one byte changed, on which the
// netCDF library frees memory it never allocated inside the open, is refused naming the
// file: the library's crash (or, as the heap lies, its error) ends the child process
// that opens the file first, not the run.
TEST_F(GaspReader, Netcdf4FileOnWhichTheLibraryCrashesIsRefused)
{
    const std::string fuzz = std::string(HESK_SOURCE_DIR) + "/tests/fuzz/";
    GaspFile f;
    read_netcdf_file(fuzz + "corpus/gasp_netcdf/small_nc4.nc", f);
    EXPECT_GT(f.nlon, 0) << log();
    const std::string damaged = fuzz + "regressions/gasp_netcdf/hdf5_invalid_free_in_open.nc";
    clear_log();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hesk_test::stop_status([&] { read_netcdf_file(damaged, f); }), 1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_NE(log().find("CRITICAL : File open error"), std::string::npos) << log();
    EXPECT_NE(log().find(damaged), std::string::npos) << log();
}

}  // namespace HESK_TEST_FILE
