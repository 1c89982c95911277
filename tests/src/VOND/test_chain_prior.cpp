#include <cmath>
#include <string>

#include "test_chain_fixtures.hpp"
#include "VOND/VOND_LoadCldPrior.hpp"

namespace HESK_TEST_FILE {

using namespace VOND_LoadCldPrior;
using chain_test::ChainTest;

namespace {

// Value of the test tables, percent: distinct for every surface, season and band.
float table_value(int s, int season, int band) { return static_cast<float>(s * 20 + season * 5) + band * 0.125f; }

// Seven header lines with an empty line among them, then four blocks. values_per_line
// spreads a block over several lines; bad_block puts bad (a word unless given) at band
// 40 of a block; trailing adds values after the 72nd on the last line of every block.
std::string prior_file(int s, int values_per_line, int bad_block = 0, bool trailing = false,
                       const std::string& bad = "abc")
{
    std::string t = "Cloud prior\n\nby latitude band\nsource climatology\nunits percent\n72 bands\nfrom 90S\nfour seasons\n";
    for (int season = 1; season <= 4; ++season) {
        for (int b = 1; b <= 72; ++b) {
            t += (season == bad_block && b == 40) ? bad : std::to_string(table_value(s, season, b));
            if (trailing && b == 72) t += " 999 998";
            t += (b % values_per_line == 0 || b == 72) ? "\n" : " ";
        }
    }
    return t;
}

class ChainPrior : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        aux.DataPath = dir_slash() + "   ";
        pixel.NClass = 2;
        pixel.Prior.allocate(2);
    }
    HeskGlobals::AuxData aux;
    HeskPixel::PixelData pixel;
};

}  // namespace

TEST(ChainPriorBands, SeasonAndLatitudeBand)
{
    const int months[][2] = {{12, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3},
                             {8, 3},  {9, 4}, {10, 4}, {11, 4}, {0, 1}, {13, 1}};
    for (const auto& m : months) EXPECT_EQ(prior_season(m[0]), m[1]) << "month " << m[0];
    const struct {
        float lat;
        int band;
    } bands[] = {{-90.0f, 1}, {-87.5f, 2}, {-88.0f, 1}, {0.0f, 37}, {89.9f, 72}, {90.0f, 72}};
    for (const auto& b : bands) EXPECT_EQ(prior_band(b.lat), b.band) << "lat " << b.lat;
}

TEST_F(ChainPrior, LoadsBothFilesAndPicksSurfaceSeasonBand)
{
    write_text("lat_cldprior_land.dat", prior_file(1, 72, 0, true));  // values after the 72nd are ignored
    write_text("lat_cldprior_sea.dat", prior_file(2, 5));             // blocks over several lines
    EXPECT_EQ(load_cld_prior(aux), 0);
    ASSERT_TRUE(aux.Cld_Prior_Loaded);
    EXPECT_EQ(log(), "     Read in cloud prior files\n");
    for (int s = 1; s <= 2; ++s)
        for (int season = 1; season <= 4; ++season)
            for (int b : {1, 37, 72}) EXPECT_EQ(aux.Cld_Prior(s, season, b), table_value(s, season, b));

    struct Case {
        int surface, month;
        float lat;
        int s, season, band;
    };
    const Case cases[] = {
        {0, 12, -90.0f, 1, 1, 1},  // land table
        {1, 7, 89.9f, 2, 3, 72},   // sea table
        {2, 4, 0.0f, 2, 2, 37},    // the third mask class reads the sea table
        {1, 10, 90.0f, 2, 4, 72},  // the pole falls in the last band
    };
    for (const Case& c : cases) {
        pixel.SurfaceType = c.surface;
        pixel.Time.month = c.month;
        pixel.Loc.lat = c.lat;
        EXPECT_EQ(get_cloud_prior(aux, pixel), 0);
        const double p = table_value(c.s, c.season, c.band) / 100.0;
        EXPECT_NEAR(pixel.Prior(2), p, 1e-6);
        EXPECT_NEAR(pixel.Prior(1), 1.0 - p, 1e-6);
    }

    // 35 percent gives (0.65, 0.35); the constant switch gives the fixed prior.
    aux.Cld_Prior(2, 1, 37) = 35.0f;
    pixel.SurfaceType = 1;
    pixel.Time.month = 1;
    pixel.Loc.lat = 1.0f;
    get_cloud_prior(aux, pixel, false);
    EXPECT_NEAR(pixel.Prior(1), 0.65, 1e-7);
    EXPECT_NEAR(pixel.Prior(2), 0.35, 1e-7);
    get_cloud_prior(aux, pixel, true);
    EXPECT_EQ(pixel.Prior(1), 0.10000000149011612);
    EXPECT_EQ(pixel.Prior(2), 0.89999997615814209);

    // Loaded once: a second call reads nothing.
    std::filesystem::remove(dir_ / "lat_cldprior_land.dat");
    EXPECT_EQ(load_cld_prior(aux), 0);
    EXPECT_EQ(log(), "     Read in cloud prior files\n");
}

TEST_F(ChainPrior, MissingLandFileWarnsOnceAndLeavesTheFixedPrior)
{
    write_text("lat_cldprior_sea.dat", "not a prior file\n");
    load_cld_prior(aux);
    EXPECT_FALSE(aux.Cld_Prior_Loaded);
    const std::string first = log().substr(0, log().find('\n'));
    std::string expected = " WARNING  : Opening land cloud prior file - " + dir_slash() + "lat_cldprior_land.dat";
    EXPECT_EQ(first.substr(0, expected.size()), expected);
    EXPECT_EQ(first.size(), 1 + 11 + 512u);  // the text in its full 512 characters
    EXPECT_EQ(log().find("sea"), std::string::npos);  // the sea file is not tried
    pixel.SurfaceType = 0;
    get_cloud_prior(aux, pixel, false);
    EXPECT_EQ(pixel.Prior(1), 0.10000000149011612);
    EXPECT_EQ(pixel.Prior(2), 0.89999997615814209);
}

TEST_F(ChainPrior, EveryReadIsTested)
{
    struct Case {
        std::string land, sea, warning;
    };
    const Case cases[] = {
        {prior_file(1, 72, 2), prior_file(2, 72), "WARNING  : ERROR reading land cloud prior file"},
        {prior_file(1, 72), prior_file(2, 8, 1), "WARNING  : reading sea cloud prior file"},
        {"header\n1\n2\n3\n4\n5\n6\n1 2 3\n", prior_file(2, 72), "WARNING  : ERROR reading land cloud prior file"},
        // Values outside 0 to 100 per cent or not finite make the file unreadable.
        {prior_file(1, 72, 3, false, "100.5"), prior_file(2, 72),
         "WARNING  : Cloud prior file " + dir_slash() +
             "lat_cldprior_land.dat: value 100.5 of season 3, band 40 is not within 0 to 100 per cent"},
        {prior_file(1, 72), prior_file(2, 72, 1, false, "-1"),
         "WARNING  : Cloud prior file " + dir_slash() + "lat_cldprior_sea.dat: value -1 of season 1, band 40"},
        {prior_file(1, 72, 4, false, "NaN"), prior_file(2, 72),
         "WARNING  : Cloud prior file " + dir_slash() + "lat_cldprior_land.dat: value nan of season 4, band 40"},
    };
    for (const Case& c : cases) {
        clear_log();
        HeskGlobals::AuxData a;
        a.DataPath = dir_slash();
        write_text("lat_cldprior_land.dat", c.land);
        write_text("lat_cldprior_sea.dat", c.sea);
        load_cld_prior(a);
        EXPECT_FALSE(a.Cld_Prior_Loaded);
        EXPECT_NE(log().find(c.warning), std::string::npos) << log();
        EXPECT_NE(log().find("Load_Cloud_Prior"), std::string::npos);
        EXPECT_NE(log().find("VOND/VOND_LoadCldPrior"), std::string::npos);
        EXPECT_EQ(log().find("Read in cloud prior files"), std::string::npos);
    }
}

}  // namespace HESK_TEST_FILE
