// The climatological model profiles: the checked-in tables are what their tool makes,
// they hold the fixed rows of the model atmospheres, they are physically sound, and
// srt_get_model_profile copies the levels and climatology asked for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "common/HeskArray.hpp"
#include "srt/SRT_Model_Profiles.hpp"
#include "srt_model_profiles/SrtModelProfiles.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace mp = SRT_Model_Profiles;

TEST(ModelProfileTables, CheckedInFileIsWhatTheToolMakes)
{
    std::ifstream in(std::string(HESK_SOURCE_DIR) + "/srt/SRT_Model_Profiles_Tables.cpp", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str() == SrtModelProfiles::tables_source(SrtModelProfiles::build_tables()))
        << "run build/srt_model_profiles srt/SRT_Model_Profiles_Tables.cpp";
}

struct Row {
    int level;
    std::array<double, 6> v;
};

TEST(ModelProfileTables, HoldTheFixedRowsExactly)
{
    const Row temperature[] = {
        {0, {178.174, 166.103, 200.964, 162.6, 214.59, 190.195}},
        {1, {192.328, 181.157, 216.091, 176.793, 231.481, 203.667}},
        {4, {239.12, 239.663, 246.21, 237.464, 250.442, 237.789}},
        {10, {267.898, 275.105, 258.371, 276.306, 244.24, 267.045}},
        {20, {236.044, 238.659, 218.606, 239.836, 216.448, 228.503}},
        {50, {209.083, 215.7, 217.998, 225.2, 217.2, 216.7}},
        {100, {304.043, 297.395, 274.348, 291.12, 256.013, 292.678}}};
    const Row water[] = {
        {0, {0.000877980825, 0.000880599931, 0.000874332246, 0.000869383728, 0.000884696872, 0.00088699704}},
        {100, {19.0267237, 13.8671785, 3.01353544, 8.86217434, 0.792294783, 5.53438577}}};
    const Row ozone[] = {
        {0, {0.476282998, 0.528761628, 0.513824109, 0.602447863, 0.664488655, 0.473303997}},
        {20, {9.68129051, 8.02923474, 6.38140684, 6.85994658, 5.4896775, 7.02220367}},
        {100, {0.0266562451, 0.0278981793, 0.0276449541, 0.0203568032, 0.0163337111, 0.0247332178}}};
    for (std::size_t c = 0; c < 6; ++c) {
        for (const Row& r : temperature)
            EXPECT_EQ(mp::level_temperature[c][static_cast<std::size_t>(r.level)], r.v[c]) << c + 1 << " " << r.level;
        for (const Row& r : water)
            EXPECT_EQ(mp::level_absorber[c][0][static_cast<std::size_t>(r.level)], r.v[c]) << c + 1 << " " << r.level;
        for (const Row& r : ozone)
            EXPECT_EQ(mp::level_absorber[c][1][static_cast<std::size_t>(r.level)], r.v[c]) << c + 1 << " " << r.level;
    }
}

// Linear interpolation in ln p of a column of the tables.
double at_pressure(const std::array<double, mp::N_MODEL_LEVELS>& col, double p)
{
    std::size_t l = 1;
    while (l + 1 < col.size() && mp::model_level_pressure[l] < p) ++l;
    const double p1 = mp::model_level_pressure[l - 1], p2 = mp::model_level_pressure[l];
    return col[l - 1] + (col[l] - col[l - 1]) * std::log(p / p1) / std::log(p2 / p1);
}

TEST(ModelProfileTables, ArePhysicallySound)
{
    // The standard atmosphere between its fixed rows: 216.65 K through the lower
    // stratosphere, 228.65 K at its 32 km base (8.68 hPa), 270.65 K in the stratopause
    // (47 to 51 km, 1.11 to 0.67 hPa, holding levels 8 and 9), 288.15 K at 1013.25 hPa.
    const auto& us = mp::level_temperature[5];
    for (auto [p, t] : {std::pair{100.0, 216.65}, std::pair{60.0, 216.65}, std::pair{8.680187, 228.65},
                        std::pair{0.8, 270.65}, std::pair{1013.25, 288.15}})
        EXPECT_NEAR(at_pressure(us, p), t, 1.0) << p;
    for (std::size_t c = 0; c < 6; ++c)
        for (std::size_t l = 0; l < 101; ++l) {
            EXPECT_GT(mp::level_temperature[c][l], 150.0);
            EXPECT_LT(mp::level_temperature[c][l], 310.0);
            EXPECT_GT(mp::level_absorber[c][0][l], 0.0);
            EXPECT_LT(mp::level_absorber[c][0][l], 25.0);
            EXPECT_GT(mp::level_absorber[c][1][l], 0.0);
            EXPECT_LT(mp::level_absorber[c][1][l], 15.0);
            // Water vapour falls upwards through the troposphere (below 300 hPa).
            if (l > 63) {
                EXPECT_GT(mp::level_absorber[c][0][l], mp::level_absorber[c][0][l - 1]);
            }
        }
}

TEST(ModelProfile, CopiesTheLevelsAndTheClimatologyAskedFor)
{
    hesk::Array<double, 1> p, t;
    hesk::Array<double, 2> a;
    p.allocate_bounds({0}, {4});
    t.allocate_bounds({0}, {4});
    a.allocate_bounds({0, 1}, {4, 3});
    a.fill(-1.0);
    mp::srt_get_model_profile(p, t, a, 3);
    for (std::size_t l = 0; l <= 4; ++l) {
        const auto i = static_cast<std::int64_t>(l);
        EXPECT_EQ(p(i), mp::model_level_pressure[l]);
        EXPECT_EQ(t(i), mp::level_temperature[2][l]);
        EXPECT_EQ(a(i, 1), mp::level_absorber[2][0][l]);
        EXPECT_EQ(a(i, 2), mp::level_absorber[2][1][l]);
        EXPECT_EQ(a(i, 3), 0.0);  // the model has no third gas
    }
    // No climatology, or one outside 1..6: the standard atmosphere.
    for (auto c : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{0}, std::optional<std::int32_t>{7}}) {
        mp::srt_get_model_profile(p, t, a, c);
        EXPECT_EQ(t(4), mp::level_temperature[5][4]);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
