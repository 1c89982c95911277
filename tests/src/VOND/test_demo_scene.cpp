// The sample scene's maker on its own: its random draws, its fixed-grid geometry, the
// segments it refuses and the same files every time (what the files hold is checked
// with the sample run).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "demo_scene/SceneGeometry.hpp"
#include "demo_scene/SceneRandom.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

// The first draws against values computed independently from the published definitions
// (a separate implementation of the SplitMix64 sequence, uniform as its top 53 bits
// times 2^-53, the polar method with the library logarithm). Seed 0's first output is
// the sequence's published first value.
TEST(SceneRandom, FirstDrawsOfTheGeneratorAndItsDistributions)
{
    struct Bits {
        std::uint64_t seed;
        std::uint64_t first[3];
    } bits[] = {
        {0, {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full}},
        {20100621, {0x78FE05A0D2863D59ull, 0x8E2CE330D121913Eull, 0xE2EFF87B8453B8A2ull}},
    };
    for (const auto& b : bits) {
        SceneRandom::Generator g = SceneRandom::seeded(b.seed);
        for (std::uint64_t want : b.first) EXPECT_EQ(SceneRandom::next(g), want) << b.seed;
    }

    SceneRandom::Generator u = SceneRandom::seeded(20100621);
    for (double want : {0.4726260678894726, 0.5553724283391885, 0.8864741612963617})
        EXPECT_EQ(SceneRandom::uniform(u), want);
    u = SceneRandom::seeded(20100621);
    EXPECT_EQ(SceneRandom::uniform(u, 2.0, 8.0), 2.0 + 6.0 * 0.4726260678894726);

    struct Normals {
        std::uint64_t seed;
        double first[4];
    } normals[] = {
        {20100621, {-1.281719673964385, 2.592683086629954, 0.9700341180229892, -0.16981197288889088}},
        {1, {0.42945220538400686, 1.5857725335739927, 0.4564552075888475, -0.05392224341748633}},
    };
    for (const auto& n : normals) {
        SceneRandom::Generator g = SceneRandom::seeded(n.seed);
        for (double want : n.first) EXPECT_NEAR(SceneRandom::normal(g), want, 4e-16 * std::abs(want) + 1e-300) << n.seed;
    }
}

// The generator's logarithm against the library's, over the range of the polar method
// and beyond (the smallest subnormal included).
TEST(SceneRandom, LogarithmFromBasicOperations)
{
    const double cases[] = {1.0, 2.0, 0.5, 0.1, 0.7071067811865475, 1.4142135623730951, 0.9999999999999999,
                            1e-300, std::numeric_limits<double>::denorm_min(), 123456.789, 0.3};
    for (double x : cases) {
        const double want = std::log(x);
        EXPECT_NEAR(SceneRandom::natural_log(x), want, 2e-16 * std::abs(want)) << x;
    }
}

// The scene's fixed grid: the image centre is the sub-satellite point; a line of sight
// past the limb misses the earth; on the equator the view zenith is that of a circle of
// the equatorial radius, acos((rs cos l - re) / d) with d the distance to the satellite;
// the sample's north-west corner and far corner, from an independent calculation of the
// same grid (its own ray and ellipsoid arithmetic).
TEST(SceneGeometry, PixelsLieWhereTheGridPutsThem)
{
    using SceneGeometry::image_to_earth;
    const SceneGeometry::EarthPoint centre = image_to_earth(5571, 5571);
    ASSERT_TRUE(centre.on_earth);
    EXPECT_NEAR(centre.lat, 0.0, 1e-12);
    EXPECT_NEAR(centre.lon, 0.0, 1e-12);
    EXPECT_NEAR(centre.view_zenith, 0.0, 1e-6);
    EXPECT_FALSE(image_to_earth(1, 5571).on_earth);

    const double re = SceneGeometry::kRe, rs = SceneGeometry::kRs, deg = std::acos(-1.0) / 180.0;
    for (double lon : {10.0, 45.0, 70.0}) {
        const double c = std::cos(lon * deg);
        const double d = std::sqrt(re * re + rs * rs - 2.0 * re * rs * c);
        EXPECT_NEAR(SceneGeometry::view_zenith(0.0, lon), std::acos((rs * c - re) / d) / deg, 1e-9) << lon;
        EXPECT_NEAR(SceneGeometry::view_zenith(0.0, -lon), std::acos((rs * c - re) / d) / deg, 1e-9) << lon;
    }

    struct Corner {
        int line, elem;
        double lat, lon, zenith;
    } corners[] = {
        {DemoScene::kOffNadirLine, DemoScene::kOffNadirElement, -36.00958103167743, 16.867102734977813, 45.43744801328222},
        {DemoScene::kOffNadirLine + 597, DemoScene::kOffNadirElement + 597, -44.84547964822478, 28.718626609584252,
         58.97652726148193},
    };
    for (const auto& c : corners) {
        const SceneGeometry::EarthPoint p = image_to_earth(c.line, c.elem);
        ASSERT_TRUE(p.on_earth);
        EXPECT_NEAR(p.lat, c.lat, 1e-9);
        EXPECT_NEAR(p.lon, c.lon, 1e-9);
        EXPECT_NEAR(p.view_zenith, c.zenith, 1e-6);
        // The zenith of a point found on the ellipsoid is that of its latitude and longitude.
        EXPECT_NEAR(SceneGeometry::view_zenith(p.lat, p.lon), p.view_zenith, 1e-9);
    }
}

using SceneMaker = hesk_test::DirTest;

// An off-nadir segment too long for the disk is refused.
TEST_F(SceneMaker, OffNadirSegmentMustFitTheDisk)
{
    DemoScene::Options o;
    o.lines = 700;
    std::string error;
    EXPECT_FALSE(DemoScene::make_scene(dir_.string(), o, error));
    EXPECT_EQ(error, "a segment of 700 x 200 pixels placed off nadir does not fit the full disk");
}

// The maker run twice with the same options writes the same files, byte for byte. The
// image is smaller than the sample's: only the number of pixels the loops visit differs.
TEST_F(SceneMaker, WritesTheSameFilesEveryTime)
{
    DemoScene::Options o;
    o.lines = 40;
    o.elements = 40;
    std::string error;
    for (const char* d : {"a", "b"}) ASSERT_TRUE(DemoScene::make_scene((dir_ / d).string(), o, error)) << error;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "a"))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir_ / "a"));
    EXPECT_GE(files.size(), 25u);
    for (const fs::path& f : files) {
        ASSERT_TRUE(fs::is_regular_file(dir_ / "b" / f)) << f;
        EXPECT_TRUE(hesk_test::read_bytes(dir_ / "a" / f) == hesk_test::read_bytes(dir_ / "b" / f)) << f;
    }
}

}  // namespace HESK_TEST_FILE
