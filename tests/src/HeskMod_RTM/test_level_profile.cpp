/*
 * Tests the level-profile input path of HeskRunSRT. make_level_data turns a six-level column
 * record into stored levels, adding a top level and a surface level, and it handles humidity at a
 * ceiling. get_number_levels counts the levels above the surface. A full run_srt then goes through
 * this path on the bridge fixture. Column keeps the profile vectors and builds a new ColumnInput
 * on each call, so a test can edit one copy and reuse the others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "run_srt_fixture.hpp"
#include "srt/Units_Conversion.hpp"

namespace HESK_TEST_FILE {

using namespace bridge_test;
using hesk_test::stop_status;

namespace {

// A column of 6 levels, top first, its values and the input record for it.
struct Column {
    std::vector<double> p = {0.1, 10.0, 100.0, 500.0, 850.0, 1000.0};
    std::vector<double> t = {220.0, 215.0, 210.0, 250.0, 275.0, 285.0};
    std::vector<double> o3 = {1.0, 5.0, 2.0, 0.1, 0.05, 0.03};
    std::vector<double> wv = {0.001, 0.003, 0.01, 1.0, 6.0, 9.0};
    std::vector<double> z = {60000.0, 30000.0, 16000.0, 5500.0, 1400.0, 40.0};
    // Copies the member vectors when called, so editing col.wv before in() changes the record. The
    // units codes and flags set here are what each test starts from before overriding single
    // fields.
    HeskRunSRT::ColumnInput in()
    {
        HeskRunSRT::ColumnInput c;
        c.n_levels = 6;
        c.pressure = p;
        c.temperature = t;
        c.ozone = o3;
        c.ozone_units = 2;
        c.water_vapour = wv;
        c.wv_units = 1;
        c.height = z;
        c.height_flag = 1;
        // At 950 hPa the surface lies between the 850 and 1000 hPa levels, so only the first five
        // input levels stay above it.
        c.sfc_pressure = 950.0;
        c.two_m_temp = 283.0;
        c.max_rh = 100.0;
        c.use_level_profile = 1;
        return c;
    }
};

}  // namespace

TEST(LevelProfile, LevelsAboveTheSurfaceAndASurfaceLevel)
{
    Column col;
    HeskRunSRT::RunSRTState s;
    auto c = col.in();
    c.two_m_q = 8.0;  // g/kg
    c.q_flag = 1;
    std::int32_t usable = -1, status = 0;
    HeskRunSRT::make_level_data(s, c, usable, status);
    EXPECT_EQ(usable, 1);
    EXPECT_EQ(status, 0);
    // Top level, the five levels above 950 hPa, the surface level.
    ASSERT_EQ(s.stored_n_levels, 7);
    // The added top level is 0.005 hPa stored through a float at 165 K, with 0.57 for the second
    // absorber.
    EXPECT_EQ(s.level_pressurearray(1), static_cast<double>(0.005f));
    EXPECT_EQ(s.level_temperaturearray(1), 165.0);
    EXPECT_EQ(s.level_absorberarray(1, 2), static_cast<double>(0.57f));
    EXPECT_EQ(s.level_pressurearray(6), 850.0);
    // Stored level 7 is the surface level: it takes sfc_pressure, the 2 m temperature, a zero
    // second absorber and a 2 m height.
    EXPECT_EQ(s.level_pressurearray(7), 950.0);
    EXPECT_EQ(s.level_temperaturearray(7), 283.0);
    EXPECT_EQ(s.level_absorberarray(7, 2), 0.0);
    EXPECT_EQ(s.level_heightarray(7), 2.0);
    EXPECT_EQ(s.level_heightarray(3), 30000.0);  // given heights kept
    const double q = 0.008;
    // Worked number: 8 g/kg gives q = 0.008 kg/kg, and q/(1 - q) * 1000 is about 8.0645 g/kg as
    // the surface mixing ratio.
    EXPECT_NEAR(s.level_absorberarray(7, 1), q / (1.0 - q) * 1000.0, 1e-12);

    // Dew point in degrees Celsius against the 2 m temperature in kelvin.
    auto d = col.in();
    // The dew point of 5 C is compared with 283 K, which is 9.85 C.
    d.two_m_td = 5.0;
    d.td_flag = 1;
    HeskRunSRT::make_level_data(s, d, usable, status);
    // The Magnus form uses the same float-rounded constants as the code under test. The ratio
    // e(5)/e(9.85) is about 0.718, so rh is about 71.8 %.
    const auto e = [](double x) {
        return std::exp(static_cast<double>(17.62f) * x / (x + static_cast<double>(243.12f)) + static_cast<double>(6.41542f));
    };
    const double rh = 100.0 * e(5.0) / e(283.0 - 273.15);
    EXPECT_NEAR(s.level_absorberarray(7, 1), Units_Conversion::rh_to_mr(950.0, 283.0, rh), 1e-12);
}

TEST(LevelProfile, CeilingRejectsOrLimits)
{
    Column col;
    // The values are relative humidities, with wv_units 0. Level 4 (500 hPa, 250 K) sits at the
    // 100 % set by max_rh.
    col.wv = {10.0, 20.0, 50.0, 100.0, 90.0, 80.0};  // relative humidity
    HeskRunSRT::RunSRTState s;
    auto c = col.in();
    c.wv_units = 0;
    c.two_m_rh = 70.0;
    c.rh_flag = 1;
    // With rh_action 1 the profile is marked unusable. The following get_atmosphere_structure then
    // returns -1 and allocates no atmosphere.
    c.rh_action = 1;
    std::int32_t usable = -1, status = 0;
    HeskRunSRT::make_level_data(s, c, usable, status);
    EXPECT_EQ(usable, 0);
    std::int32_t st = 0;
    HeskRunSRT::get_atmosphere_structure(s, c, st);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(s.run_atmosphere_allocate, 0);
    EXPECT_FALSE(s.atmosphere.allocated());

    // With rh_action 2 the same profile is usable with status 4. Stored level 5 is input level 4,
    // shifted one place by the added top level, and it holds the mixing ratio for 100 %.
    c.rh_action = 2;
    status = 0;
    HeskRunSRT::make_level_data(s, c, usable, status);
    EXPECT_EQ(usable, 1);
    EXPECT_EQ(status, 4);
    EXPECT_NEAR(s.level_absorberarray(5, 1), Units_Conversion::rh_to_mr(500.0, 250.0, 100.0), 1e-12);
}

TEST(LevelProfile, NumberOfLevelsAboveTheSurface)
{
    // With the fifth argument 0 and the surface at 950 hPa, the levels at 100, 500 and 900 hPa lie
    // above it, giving 3. Setting that argument to 1 gives 2 and status 8.
    const std::vector<double> p = {100.0, 500.0, 900.0, 1000.0}, z = {16000.0, 5500.0, 49.9, 0.0};
    std::int32_t count = 0, status = 0;
    HeskRunSRT::get_number_levels(4, p, z, 0, 950.0, count, status);
    EXPECT_EQ(count, 3);
    HeskRunSRT::get_number_levels(4, p, z, 1, 950.0, count, status);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(status, 8);
    // A surface at 1100 hPa lies below every level, so all 4 count.
    HeskRunSRT::get_number_levels(4, p, z, 0, 1100.0, count, status);
    EXPECT_EQ(count, 4);
    hesk_test::StdoutCapture cap;
    // A surface at 100 hPa leaves no level above it. The call stops with status 1 and prints the
    // failure line.
    EXPECT_EQ(stop_status([&] { HeskRunSRT::get_number_levels(4, p, z, 0, 100.0, count, status); }), 1);
    EXPECT_EQ(cap.out.str(), " get_number_levels(FAILURE) : Problem with finding surface\n");
}

// The grid point's run through the level-profile path.
TEST_F(BridgeTest, LevelProfilePathRuns)
{
    msg_sensor({0.02, 1.0e-3, 1.0e-3});
    use_channels({6});
    // The levels run from 0.1 to 1000 hPa, and the surface at 1010 hPa lies below all of them. All
    // 60 levels are kept, plus the top level and the surface level, which makes 62 levels and 61
    // layers.
    auto& c = column(60, 0.1, 1000.0, 270.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    c.surface_pressure = 1010.0f;
    ASSERT_EQ(HeskRunSRT::run_srt(state, sat, model, 1, cov, 1, 1, 2010, 7, 4, 1), 0);
    EXPECT_EQ(state.stored_n_levels, 62);  // top, 60 levels, surface
    EXPECT_EQ(state.atmosphere(1).n_Layers, 61);
    EXPECT_GT(model.BT(1), 200.0f);
    EXPECT_LT(model.BT(1), 300.0f);
}

}  // namespace HESK_TEST_FILE
