// The loader end to end on files the test writes: two forecast files, an ozone table and
// an AREA file for the grid geometry. The registry's order and units, the wind-speed
// rules, the grid geometry handed on, and the comparison with the model descriptor.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskUnits.hpp"
#include "gasp_test_support.hpp"
#include "hesk_test_common.hpp"
#include "imago/area_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using namespace BOM_LoadAuxData;

// SetUp builds the loader's full input: an AREA file at 13:30 on 14 January 2010, an ozone table,
// and two forecast files valid at 12:00 and 18:00 that bracket it.
class GaspLoader : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        AreaTest::SetUp();
        area_test::use_test_rows();
        hesk::units::reset_log_settings(hesk::units::log_settings);
        // Messages go to log_, so tests can search them. TearDown restores stdout before the log
        // settings.
        hesk::units::redirect_stdout(&log_);

        // An AREA file with a navigation of the test rows.
        const fs::path images = dir() / "images";
        fs::create_directories(images);
        area_writer::AreaImage im = area_test::small_area(42, 2, 2, 1, 1);
        im.nav = {area_test::word("RECT"), 0, 1, 75, 1};
        // With the nominal day 110014 and time 133000, the AREA directory agrees with the image
        // start time set below: day 14 of 2010 at 13:30:00.
        im.dir(3) = 70;
        im.dir(4) = 110014;
        im.dir(5) = 133000;
        ASSERT_TRUE(area_writer::write_file((images / "AREA0042").string(), area_writer::build_area(im)));
        image.Format = "IMAGO";
        image.Dir = images.string();
        image.File = "AREA0042";
        image.Start_Time.year = 2010;
        image.Start_Time.month = 1;
        image.Start_Time.day = 14;
        image.Start_Time.daynum = 14;
        image.Start_Time.hour = 13;
        image.Start_Time.minute = 30;

        // The ozone table: every band and month 1 (10^-6 hPa) at levels 0.005 and 10 to 900 hPa.
        std::ostringstream t;
        // The table is three header lines, then for each of the 18 bands three header lines and 91
        // level rows. Each row holds a level, a 0 and twelve monthly values.
        t << "h\nh\nh\n";
        for (int b = 1; b <= 18; ++b) {
            t << "b\nb\nb\n";
            for (int k = 1; k <= 91; ++k) {
                t << (k == 1 ? 0.005 : 10.0 * (k - 1)) << " 0";
                for (int m = 0; m < 12; ++m) t << " 1";
                t << "\n";
            }
        }
        hesk_test::write_text(dir() / "Orvane_PP_extended_table.txt", t.str());
        aux.DataPath = dir().string();

        // A 2 x 2 grid of 3 levels matches the written files. The mismatch test breaks this by
        // raising NLevels.
        auto& m = aux.Model;
        m.Format = "BOM-NETCDF-GASP";
        m.FCMDataDir = dir().string();
        m.Grid.NCols = 2;
        m.Grid.NRows = 2;
        m.Grid.NLevels = 3;

        // Lowest-level winds (u, v) of the four grid points.
        const float wind[2][2][2] = {{{30.0f, 30.0f}, {30.0f, -4.0f}}, {{-30.0f, 3.0f}, {3.0f, 4.0f}}};
        for (auto* g : {&one, &two}) {
            // Only level 1 gets the table's winds; every other level gets 1. wind is indexed by
            // row (j), then column (i).
            g->zonal_wnd = [wind](int i, int j, int k) { return k == 1 ? wind[j - 1][i - 1][0] : 1.0f; };
            g->merid_wnd = [wind](int i, int j, int k) { return k == 1 ? wind[j - 1][i - 1][1] : 1.0f; };
            // The mask is 1 only at (1, 1), and the loader's Surface_Type is 0 there and 1
            // elsewhere.
            g->mask = [](int i, int j) { return i == 1 && j == 1 ? 1.0f : 0.0f; };
            g->sfc_geop = [](int, int) { return 5000.0f; };
        }
        // The later file states 18:00, matching the hour in its name.
        two.valid_time = 1800;
        gasp_test::write_gasp((dir() / "fc.2010011406.006.nc_rect").string(), one);
        gasp_test::write_gasp((dir() / "ia.2010011418.nc_rect").string(), two);
    }
    void TearDown() override
    {
        hesk::units::redirect_stdout(nullptr);
        hesk::units::reset_log_settings(hesk::units::log_settings);
        AreaTest::TearDown();
    }

    std::ostringstream log_;
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::ImageData image;
    HeskGlobals::AuxData aux;
    VOND_OzoneClimatology::OzoneTop top;
    gasp_test::GaspFileShape one, two;
};

// This test checks the registry order (five atmospheric fields, eight surface fields), their codes
// and unit codes, each 3-D field's grid size, and the values of the first grid point's column.
TEST_F(GaspLoader, RegistersTwelveFieldsWithOzone)
{
    auto& m = aux.Model;
    m.Srf(13).allocate(5, 5);  // a wind-speed grid of another size is made anew
    bom_netcdf_load_aux_data(sat, image, aux, top);

    const int atm_codes[] = {2, 3, 4, 1, 5};
    const int atm_units[] = {7, 4, 19, 10, 3};
    ASSERT_EQ(m.NAtm, 5);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(m.Atm_Code(i), atm_codes[i - 1]) << i;
        EXPECT_EQ(m.Atm_Units(i), atm_units[i - 1]) << i;
    }
    const int srf_codes[] = {18, 1, 5, 10, 11, 12, 13, 2};
    const int srf_units[] = {10, 10, 4, 18, 17, 17, 17, 7};
    ASSERT_EQ(m.NSrf, 8);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(m.Srf_Code(i), srf_codes[i - 1]) << i;
        EXPECT_EQ(m.Srf_Units(i), srf_units[i - 1]) << i;
    }
    for (int code : {1, 2, 3, 4, 5}) {
        ASSERT_TRUE(m.Atm(code).allocated()) << code;
        EXPECT_EQ(m.Atm(code).size(1), 2);
        EXPECT_EQ(m.Atm(code).size(2), 2);
        EXPECT_EQ(m.Atm(code).size(3), 3);
    }
    // The ozone table written in SetUp was found under DataPath.
    EXPECT_TRUE(top.ozone_top_there);

    // Indexed [y][x]: (-30, 3) at (1, 2) gives sqrt(909), and (3, 4) at (2, 2) gives 5.
    const float speed[2][2] = {{8.0f, 4.0f}, {std::sqrt(909.0f), 5.0f}};
    ASSERT_EQ(m.Srf(13).size(1), 2);
    for (int y = 1; y <= 2; ++y) {
        for (int x = 1; x <= 2; ++x) {
            EXPECT_EQ(m.Srf(1)(x, y), 0.0f) << "orography";
            EXPECT_FLOAT_EQ(m.Srf(2)(x, y), 1013.25f);
            EXPECT_EQ(m.Srf(5)(x, y), 290.0f);
            EXPECT_FLOAT_EQ(m.Srf(13)(x, y), speed[y - 1][x - 1]) << x << " " << y;
            EXPECT_NEAR(m.Atm(2)(x, y, 3), 1008.23375f, 1e-3f);  // the lowest level last
            // After reordering, pressure grows from the first level toward the lowest, which comes
            // last.
            EXPECT_LT(m.Atm(2)(x, y, 1), m.Atm(2)(x, y, 2));
            EXPECT_EQ(m.Atm(1)(x, y, 3), 0.0f);
            EXPECT_GT(m.Srf(18)(x, y), 0.0f);
            EXPECT_GT(m.Srf(10)(x, y), 0.0f);
            EXPECT_EQ(m.Lat(x, y), one.lat[static_cast<std::size_t>(y - 1)]);
            EXPECT_EQ(m.Lon(x, y), one.lon[static_cast<std::size_t>(x - 1)]);
            EXPECT_EQ(m.Surface_Type(x, y), x == 1 && y == 1 ? 0 : 1);
        }
    }
}

// The level count is compared with the descriptor only after the geometry has been filled. So the
// run stops with Lat and Surface_Type set but no field registered.
TEST_F(GaspLoader, DescriptorMismatchAfterTheGeometry)
{
    aux.Model.Grid.NLevels = 4;
    EXPECT_EQ(hesk_test::stop_status([&] { bom_netcdf_load_aux_data(sat, image, aux, top); }), 1);
    EXPECT_NE(log_.str().find("CRITICAL : 3D dimensions mismatch with .INF file"), std::string::npos) << log_.str();
    // The grid geometry was already filled from the files' axes and mask.
    const auto& m = aux.Model;
    ASSERT_TRUE(m.Lat.allocated());
    EXPECT_EQ(m.Lat(2, 2), -29.0f);
    EXPECT_EQ(m.Surface_Type(1, 1), 0);
    EXPECT_EQ(m.NAtm, 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
