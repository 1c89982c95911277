// Reading one forecast file written by the test with the netCDF library: the index order
// of every field, the validity date and time, the mixing-ratio floor, and every refusal.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdio>
#include <string>

#include "VOND/BOM_LoadAuxData.hpp"
#include "gasp_test_support.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace BOM_LoadAuxData;
using gasp_test::GaspSpec;

class GaspReader : public hesk_test::DirLogTest {
protected:
    // Reading the file that s describes must stop the run; the log then names the failure.
    void expect_refused(const GaspSpec& s, const std::string& message, bool status_line)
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
    GaspSpec s;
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
    GaspSpec s;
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
    GaspSpec two;
    two.ntime = 2;
    expect_refused(two, "Only one time supported", false);
    GaspSpec none;
    none.ntime = 0;
    expect_refused(none, "No time step in the file", false);
    GaspSpec geop;
    geop.leave_out = "sfc_geop";
    expect_refused(geop, "Getting sfc_geop var_id", true);
    GaspSpec date;
    date.leave_out = "valid_date";
    expect_refused(date, "Getting base_date var_id", true);
    GaspSpec flat;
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

}  // namespace

}  // namespace HESK_TEST_FILE
