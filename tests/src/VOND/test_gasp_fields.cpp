// The forecast state at the image time from two files written by the test: time
// weights, the interpolated fields, and the derived pressure, humidity, heights, water
// vapour column, wind and height of 1000 hPa against the test's own calculation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/BOM_LoadAuxData.hpp"
#include "gasp_test_support.hpp"
#include "hesk_test_support.hpp"
#include "srt/Units_Conversion.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace BOM_LoadAuxData;
using gasp_test::GaspFileShape;

TEST(GaspTimeWeights, ThreeIntervals)
{
    struct Case {
        int date1, time1, date2, time2, doy;
        float t;
        float alpha;
    };
    // t is the image hour and alpha the fraction of the interval from file 1 to file 2: 13.5
    // between 12:00 and 18:00 gives 1.5 / 6 = 0.25; 00:30 on day 15 between 18:00 and 06:00 gives
    // 6.5 / 12; day 365 at 21:00 reaches across the year's end to 00:00 and gives 0.5.
    const Case cases[] = {
        {20100114, 1200, 20100114, 1800, 14, 13.5f, 0.25f},
        {20100114, 1800, 20100115, 0, 14, 21.0f, 0.5f},
        {20100114, 1800, 20100115, 600, 15, 0.5f, 6.5f / 12.0f},
        {20101231, 1800, 20110101, 0, 365, 21.0f, 0.5f},
    };
    for (const auto& c : cases) {
        // The year is the date's first four digits, 20100114 / 10000 = 2010.
        const TimeWeights w = get_time_diff(c.date1 / 10000, c.doy, c.t, c.date1, c.time1, c.date2, c.time2);
        EXPECT_FLOAT_EQ(w.alpha, c.alpha) << c.date1 << " " << c.time1;
        EXPECT_FLOAT_EQ(w.one_minus_alpha, 1.0f - c.alpha) << c.date1 << " " << c.time1;
    }
}

TEST(GaspTimeWeights, FilesOnTheWrongSide)
{
    hesk_test::StdoutCapture cap;
    struct Case {
        int date1, time1, date2, time2;
        const char* message;
    };
    // The image is at 13:00 on day 14; the cases put both files after it, both before it, at one
    // time, or in reverse order, and each stops with status 1.
    const Case cases[] = {
        {20100115, 0, 20100115, 600, "day of year mismatch (1a)"},
        {20100113, 1800, 20100113, 2100, "day of year mismatch (1b)"},
        {20100114, 1200, 20100114, 1200, "day of year mismatch (2)"},
        {20100114, 1800, 20100114, 1200, "day of year mismatch (2)"},
    };
    for (const auto& c : cases) {
        // The captured output is emptied per case, so each search sees only that case's text.
        cap.out.str("");
        EXPECT_EQ(hesk_test::stop_status([&] { get_time_diff(2010, 14, 13.0f, c.date1, c.time1, c.date2, c.time2); }),
                  1);
        EXPECT_NE(cap.out.str().find(std::string("CRITICAL : ") + c.message), std::string::npos) << cap.out.str();
        EXPECT_NE(cap.out.str().find("get_time_diff"), std::string::npos);
        // The time check stops the run on its own, so its message must not carry NetCDF status
        // text.
        EXPECT_EQ(cap.out.str().find("NCDF status"), std::string::npos);
    }
}

TEST(GaspProfiles, TrapezoidAndLinearInterpolation)
{
    hesk::Array<double, 1> h(3), d(3);
    h(1) = 200.0, h(2) = 100.0, h(3) = 0.0;
    d(1) = 1.0, d(2) = 2.0, d(3) = 4.0;
    // Trapezoids over heights 200, 100, 0 with densities 1, 2, 4: 100 × (1 + 2) / 2 + 100 × (2 +
    // 4) / 2 = 450; a single level gives 0.
    EXPECT_DOUBLE_EQ(integrate(3, h, d), 100.0 * 1.5 + 100.0 * 3.0);
    EXPECT_EQ(integrate(1, h, d), 0.0);
    // 1000 hPa lies 8 hPa into the 100 hPa span from 1008 to 908, so 8 of the 100 m between
    // heights 0 and 100.
    EXPECT_FLOAT_EQ(interpolate_vertically2(0.0, 100.0, 1008.0f, 908.0f, 1000.0f), 8.0f);
    // 25 of 100 along the way from 10 to 20 gives 12.5.
    EXPECT_FLOAT_EQ(interpolate_vertically1(10.0f, 20.0f, 0.0, 100.0, 25.0), 12.5f);
}

// Molecular weights (g/mol), gas constant and gravity of the test's own calculation.
constexpr double kMd = 28.9648, kMv = 18.01528, kR = 8.314472, kG = 9.80665;

// Writes two forecast files on a shared grid, valid at 12:00 and 18:00, under FCMDataDir and reads
// the state at an image hour; a test sets the fields, then calls write before read.
class GaspModelRead : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        aux.Model.FCMDataDir = dir_.string();
        // Sigma runs from 0.995 down to 0.1 in the file; the state returns levels reversed, so
        // level 4 is the lowest.
        one.sigma = {0.995f, 0.9f, 0.5f, 0.1f};
        one.nlev = 4;
        one.lon = {100.0f, 101.0f, 102.0f};
        one.nlon = 3;
        // The copy is made before the valid times are set, so both files share longitudes,
        // latitudes and sigma.
        two = one;
        one.valid_time = 1200;
        two.valid_time = 1800;
    }
    void write()
    {
        gasp_test::write_gasp(path("fc.2010011406.006.nc_rect"), one);
        gasp_test::write_gasp(path("ia.2010011418.nc_rect"), two);
    }
    BOM_LoadAuxData::GaspState read(float t)
    {
        BOM_LoadAuxData::GaspState s;
        bom_netcdf_model_read(aux, 2010, 14, t, false, s);
        return s;
    }

    HeskGlobals::AuxData aux;
    GaspFileShape one, two;
};

TEST_F(GaspModelRead, InterpolatedInTimeLevelsReversed)
{
    one.air_temp = [](int i, int j, int k) { return 250.0f + 10.0f * k + j + 0.5f * i; };
    two.air_temp = [](int i, int j, int k) { return 262.0f + 5.0f * k - j + 0.25f * i; };
    one.mix_rto = [](int i, int, int k) { return 0.001f * i + 0.002f / k; };
    two.mix_rto = [](int i, int j, int) { return 0.003f * j + 0.0005f * i; };
    one.zonal_wnd = [](int i, int j, int k) { return 1.0f * (i + j + k); };
    two.zonal_wnd = [](int i, int j, int k) { return -2.0f * (i + j * k); };
    one.merid_wnd = [](int i, int j, int k) { return 0.5f * (i * k + j); };
    two.merid_wnd = [](int i, int, int k) { return 4.0f - i - k; };
    one.sfc_temp = [](int i, int j) { return 280.0f + i + j; };
    two.sfc_temp = [](int i, int j) { return 290.0f - i + 2.0f * j; };
    one.sfc_pres = [](int i, int j) { return 100000.0f + 100.0f * i + 50.0f * j; };
    two.sfc_pres = [](int i, int j) { return 101000.0f - 80.0f * i + 20.0f * j; };
    // Column 1 has mask 0, column 2 1.7 or 2.7, column 3 -1; the expected land mask turns column 2
    // into 1 and leaves the others.
    one.mask = [](int i, int j) { return i == 1 ? 0.0f : i == 2 ? 0.7f + j : -1.0f; };
    write();

    // (value in file 1, value in file 2) mixed with the weights of each image time.
    struct Case {
        float t;
        float w1, w2;
    };
    // Hour 13.5 weights the files 0.75 and 0.25; hour 12 gives file 1 alone.
    for (const Case c : {Case{13.5f, 0.75f, 0.25f}, Case{12.0f, 1.0f, 0.0f}}) {
        const auto s = read(c.t);
        auto mix = [&](float a, float b) { return c.w1 * a + c.w2 * b; };
        ASSERT_EQ(s.nlon, 3);
        ASSERT_EQ(s.nlat, 2);
        ASSERT_EQ(s.nlev, 4);
        for (int j = 1; j <= 2; ++j) {
            EXPECT_EQ(s.lat(j), one.lat[static_cast<std::size_t>(j - 1)]);
            for (int i = 1; i <= 3; ++i) {
                EXPECT_EQ(s.lon(i), one.lon[static_cast<std::size_t>(i - 1)]);
                // Surface pressure is mixed in Pa and returned in hPa.
                const float ps = mix(one.sfc_pres(i, j), two.sfc_pres(i, j)) * 0.01f;
                EXPECT_EQ(s.sfc_pres(i, j), ps);
                EXPECT_EQ(s.sfc_temp(i, j), mix(one.sfc_temp(i, j), two.sfc_temp(i, j)));
                EXPECT_EQ(s.land_mask(i, j), i == 1 ? 0.0f : i == 2 ? 1.0f : -1.0f) << i << " " << j;
                for (int k = 1; k <= 4; ++k) {
                    const int n = 5 - k;  // the file's level
                    EXPECT_EQ(s.temperature(i, j, k), mix(one.air_temp(i, j, n), two.air_temp(i, j, n)));
                    // Level pressure is (ps - 10) × sigma + 10 hPa, so level 4 uses the file's
                    // first sigma, 0.995.
                    EXPECT_EQ(s.pressure(i, j, k),
                              (ps - 10.0f) * one.sigma[static_cast<std::size_t>(n - 1)] + 10.0f);
                    const float q = mix(one.mix_rto(i, j, n), two.mix_rto(i, j, n)) * 1000.0f;
                    const double rh = Units_Conversion::mr_to_rh(s.pressure(i, j, k), s.temperature(i, j, k), q,
                                                                 std::nullopt, std::nullopt, "/dev/null");
                    // Humidity is the conversion of the mixed mixing ratio, times 1000 to g/kg, at
                    // that level's pressure and temperature, compared exactly.
                    EXPECT_EQ(s.humidity(i, j, k), static_cast<float>(rh));
                }
                // Winds come from the file's first level, the lowest one.
                EXPECT_EQ(s.wind_u(i, j), mix(one.zonal_wnd(i, j, 1), two.zonal_wnd(i, j, 1)));
                EXPECT_EQ(s.wind_v(i, j), mix(one.merid_wnd(i, j, 1), two.merid_wnd(i, j, 1)));
                // Heights are measured from the lowest level, 0 there and rising upward.
                EXPECT_EQ(s.height(i, j, 4), 0.0f);
                EXPECT_GT(s.height(i, j, 1), s.height(i, j, 2));
                EXPECT_GT(s.tcwv(i, j), 0.0f);
            }
        }
    }
    EXPECT_NE(log().find(" File1 : " + path("fc.2010011406.006.nc_rect")), std::string::npos);
    EXPECT_NE(log().find(" File2 : " + path("ia.2010011418.nc_rect")), std::string::npos);
    EXPECT_NE(log().find(" Calculating height/wind/TCWV values"), std::string::npos);

    // File 2 valid at the image time: its values come back.
    two.valid_time = 1330;
    write();
    const auto s = read(13.5f);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(s.sfc_temp(i, j), two.sfc_temp(i, j));
            for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.temperature(i, j, k), two.air_temp(i, j, 5 - k));
        }
}

TEST_F(GaspModelRead, HeightsWaterVapourAnd1000hPa)
{
    // An isothermal column of constant mixing ratio in both files; grid point (2, 1) has
    // its lowest level at 975.15 hPa.
    for (auto* g : {&one, &two}) {
        g->air_temp = [](int, int, int) { return 250.0f; };
        g->mix_rto = [](int, int, int) { return 0.005f; };
        g->sfc_pres = [](int i, int j) { return i == 2 && j == 1 ? 98000.0f : 101325.0f; };
    }
    write();
    const auto s = read(13.5f);

    // (1013.25 - 10) × 0.995 + 10 = 1008.23375 hPa; with 980 hPa at the surface, (980 - 10) ×
    // 0.995 + 10 = 975.15 hPa.
    EXPECT_NEAR(s.pressure(1, 1, 4), 1008.23375f, 1e-3f);
    EXPECT_NEAR(s.pressure(2, 1, 4), 975.15f, 1e-3f);
    // Hypsometric heights with the mean molecular weight of air of that water vapour.
    const double mole = (5.0 / 1000.0 * kMd / kMv) / (1.0 + 5.0 / 1000.0 * kMd / kMv);
    const double mw = (1.0 - mole) * kMd + mole * kMv;
    // Scale height R·T / (g·M) with M in kg/mol, about 7340 m at 250 K.
    const double scale = kR * 250.0 / (kG * mw * 1.0e-3);  // m
    for (int j = 1; j <= 2; ++j) {
        for (int i = 1; i <= 3; ++i) {
            double tcwv = 0.0;
            for (int k = 1; k <= 4; ++k) {
                const double z = scale * std::log(double(s.pressure(i, j, 4)) / s.pressure(i, j, k));
                // The absolute 1e-3 keeps the check meaningful at level 4, where the height is 0.
                EXPECT_NEAR(s.height(i, j, k), z, 1e-3 * z + 1e-3) << i << j << k;
                if (k > 1) {
                    const double z0 = scale * std::log(double(s.pressure(i, j, 4)) / s.pressure(i, j, k - 1));
                    // Vapour density (g/m^3) from the vapour pressure e = mole fraction x p.
                    auto rho = [&](int kk) { return mole * s.pressure(i, j, kk) * 100.0 * kMv / (kR * 250.0); };
                    // Trapezoid between levels k - 1 and k of vapour density times layer depth, in
                    // g/m^2.
                    tcwv += (z0 - z) * (rho(k) + rho(k - 1)) / 2.0;
                }
            }
            // Scaled by 0.001 from g/m^2 to kg/m^2, within a relative 1e-3.
            EXPECT_NEAR(s.tcwv(i, j), 0.001 * tcwv, 1e-3 * 0.001 * tcwv) << i << j;
            // Here even the lowest level, at 975.15 hPa, lies above 1000 hPa, and the height of
            // 1000 hPa is expected as 0.
            if (i == 2 && j == 1) {
                EXPECT_EQ(s.z1000(i, j), 0.0f);
            } else {
                // Linear in pressure between the lowest level and the one above it.
                const double p4 = s.pressure(i, j, 4), p3 = s.pressure(i, j, 3);
                // Everywhere else the lowest level is at 1008.23 hPa, so 1000 hPa falls between
                // levels 4 and 3.
                const double z = s.height(i, j, 4) + (s.height(i, j, 3) - s.height(i, j, 4)) * (1000.0 - p4) / (p3 - p4);
                EXPECT_NEAR(s.z1000(i, j), z, 1e-3);
                EXPECT_GT(s.z1000(i, j), 0.0f);
            }
        }
    }
    // Relative humidity of 5 g/kg as the conversion gives it.
    EXPECT_EQ(s.humidity(1, 1, 4),
              static_cast<float>(Units_Conversion::mr_to_rh(s.pressure(1, 1, 4), 250.0, 5.0f, std::nullopt,
                                                            std::nullopt, "/dev/null")));
}

TEST_F(GaspModelRead, Refusals)
{
    auto expect_stop = [&](const std::string& message) {
        clear_log();
        BOM_LoadAuxData::GaspState s;
        EXPECT_EQ(hesk_test::stop_status([&] { bom_netcdf_model_read(aux, 2010, 14, 13.5f, true, s); }), 1);
        EXPECT_NE(log().find("CRITICAL : " + message), std::string::npos) << log();
    };
    // No level above 1000 hPa: even sigma 0.1 lies at 1009 hPa.
    for (auto* g : {&one, &two}) g->sfc_pres = [](int, int) { return 1.0e6f; };
    write();
    expect_stop("Cannot find 1000mb height");

    one = two;
    one.valid_time = 1200;
    GaspFileShape other = two;
    other.lat = {-30.0f, -28.0f};
    // File 1 is restored, and file 2 differs from it only in its latitudes.
    two = other;
    write();
    expect_stop("Longitudes, latitudes or sigma levels differ between " + path("fc.2010011406.006.nc_rect") +
                " and " + path("ia.2010011418.nc_rect"));

    two = one;
    two.valid_time = 1800;
    // File 2 now has one level fewer than file 1.
    two.nlev = 3;
    two.sigma = {0.995f, 0.9f, 0.5f};
    write();
    expect_stop("nlon1/nlon2 and nlat1/nlat2 and nlevels1/nlevels2 are onconsistent");
}

}  // namespace

}  // namespace HESK_TEST_FILE
