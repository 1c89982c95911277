// Land-surface emissivities of the pixel in the first pass, where the image carries
// land-cover classes: a land pixel's background brightness temperatures move by the
// difference between its own emissivity (0.98, no table is loaded) and the grid's
// (0.99 in the scene) times the emissivity sensitivity (30 K); a class of 23 or more
// makes the pixel sea.
#include <gtest/gtest.h>

#include "test_chain_scene.hpp"

namespace HESK_TEST_FILE {

using namespace chain_test;

TEST_F(ChainScene, LandCoverGivesLandPixelsTheirEmissivity)
{
    img.LandSeaMask(2, 2) = 0;
    img.LandSeaMask(3, 2) = 0;
    run();
    const float plain8 = prd.BTb(2, 2, 2), plain9 = prd.BTb(2, 2, 3);
    EXPECT_EQ(prd.ClrPDFText(3, 2), 1.0f);  // land: no textural test

    reset_modules();
    build(3, 4);
    img.LandSeaMask(2, 2) = 0;
    img.LandSeaMask(3, 2) = 0;
    img.Land_Cover.allocate(4, 3);
    img.Land_Cover.fill(5);
    img.Land_Cover(3, 2) = 30;  // water
    run();
    EXPECT_NEAR(prd.BTb(2, 2, 2), plain8 + (0.98f - 0.99f) * 30.0f, 1e-4);
    EXPECT_NEAR(prd.BTb(2, 2, 3), plain9 + (0.98f - 0.99f) * 30.0f, 1e-4);
    EXPECT_NE(prd.ClrPDFText(3, 2), 1.0f);  // now sea, with its textural test
}

}  // namespace HESK_TEST_FILE
