#include <cmath>
#include <fstream>
#include <string>

#include "test_chain_scene.hpp"

namespace HESK_TEST_FILE {

using chain_test::ChainScene;

namespace {

class ChainSecondPass : public ChainScene {
protected:
    // Sea and land pixels alternate in line order; one pixel at exactly 65 degrees
    // satellite zenith, one of the mask's third class. Regression function 2 treats
    // land and sea apart.
    void scene()
    {
        for (int l = 1; l <= 3; ++l)
            for (int e = 1; e <= 4; ++e) img.LandSeaMask(e, l) = static_cast<std::int8_t>((e + l) % 2);
        img.SatZA(3, 2) = 65.0f;
        img.LandSeaMask(4, 3) = 2;
        retrieval = VOND_RetrieveST::Retrieval{};
        use_regression(2, {1.0f, 0.02f, 2.0f, 0.1f, 0.01f, 0.3f, 0.2f, 0.1f});
    }
    // Optimal estimation on the 11 and 12 um channels, in the second pass only.
    void use_physical()
    {
        retrieval = VOND_RetrieveST::Retrieval{};
        VOND_RetrieveST::RetrievalSetup& rtv = retrieval.rtv;
        rtv.physical_sst = true;
        rtv.stored_num_states = 2;
        rtv.stored_states(1) = 7;
        rtv.stored_states(2) = 10;
        rtv.nday = rtv.nnight = 2;
        rtv.day_list(1) = rtv.night_list(1) = 2;
        rtv.day_list(2) = rtv.night_list(2) = 3;
    }
    int dump_blocks() const
    {
        std::ifstream f(dir_ / "tp.txt");
        std::string line;
        int n = 0;
        while (std::getline(f, line))
            if (line.empty()) ++n;
        return n;
    }
};

}  // namespace

TEST_F(ChainSecondPass, RebuildsEachPixelFromTheProductWhateverTheOrder)
{
    // Without bias correction: one pass, the regression and the dump in it.
    scene();
    test_point();
    run();
    EXPECT_EQ(log().find("Re-calculating radiance bias functions"), std::string::npos);
    EXPECT_EQ(dump_blocks(), 9);
    hesk::Array<float, 2> st1 = prd.ST;
    hesk::Array<std::int16_t, 2> flags1 = prd.Flags;

    // With bias correction: the second pass retrieves again from the rebuilt pixels.
    reset_modules();
    std::filesystem::remove(dir_ / "tp.txt");
    build(3, 4);
    scene();
    test_point();
    bias_on();
    run();
    ASSERT_NE(log().find("Re-calculating radiance bias functions"), std::string::npos);
    EXPECT_EQ(dump_blocks(), 9);  // written in the second pass only
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            SCOPED_TRACE("pixel " + std::to_string(e) + "," + std::to_string(l));
            EXPECT_EQ(prd.Flags(e, l), flags1(e, l));
            // Land and sea formulas alike give what the first pass gave.
            EXPECT_NEAR(prd.ST(e, l), st1(e, l), 1e-4);
            const bool processed = (e != 4 || l != 3);
            for (int j = 1; j <= 3; ++j) {
                if (processed)
                    EXPECT_NE(prd.Bias_Correction(e, l, j), 0.0f) << j;  // the new bias, applied in pass 2
                else
                    EXPECT_EQ(prd.Bias_Correction(e, l, j), 0.0f) << j;  // mask class 2 is not rebuilt
            }
        }
    VOND_RadianceBiasCorrect::vond_append_bias_history(bias);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "bias"));
}

TEST_F(ChainSecondPass, PhysicalRetrievalUsesThePixelsOwnTerrain)
{
    // Every pixel is land, so its B grows with its own orography; the last pixel of the
    // first pass must not lend its terrain to the others.
    hesk::Array<float, 2> st[2];
    for (int run_no = 0; run_no < 2; ++run_no) {
        reset_modules();
        build(3, 4);
        img.LandSeaMask.fill(0);
        if (run_no == 1) img.LandSeaMask(4, 3) = 1;  // the last pixel is sea: no terrain
        for (int l = 1; l <= 3; ++l)  // departures that the mean bias does not remove
            for (int e = 1; e <= 4; ++e) set_obs(e, l, 0.4 * e - 0.3 * l, 0.1 * e + 0.2 * l);
        use_physical();
        bias_on();
        run();
        ASSERT_NE(log().find("Re-calculating radiance bias functions"), std::string::npos);
        st[run_no] = prd.ST;
    }
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            if (e == 4 && l == 3) continue;
            EXPECT_GT(st[0](e, l), 250.0f);
            EXPECT_NE(st[0](e, l), prd.SSTb(e, l));  // the retrieval moved away from the background
            EXPECT_EQ(st[0](e, l), st[1](e, l)) << e << "," << l;
        }
}

TEST_F(ChainSecondPass, SeaPixelsWithoutTheirGridPositionRetrieveAsWithIt)
{
    // The second pass finds a pixel's forecast-grid position again only for land terrain
    // or the test-point dump. Land and sea alternate, so land follows sea; the run with
    // the dump, which finds every position, must give the same bits.
    hesk::Array<float, 2> st[2];
    hesk::Array<std::int16_t, 2> flags[2];
    for (int run_no = 0; run_no < 2; ++run_no) {
        reset_modules();
        build(3, 4);
        for (int l = 1; l <= 3; ++l)
            for (int e = 1; e <= 4; ++e) {
                img.LandSeaMask(e, l) = static_cast<std::int8_t>((e + l) % 2);
                set_obs(e, l, 0.4 * e - 0.3 * l, 0.1 * e + 0.2 * l);
            }
        if (run_no == 1) test_point();
        use_physical();
        bias_on();
        run();
        ASSERT_NE(log().find("Re-calculating radiance bias functions"), std::string::npos);
        st[run_no] = prd.ST;
        flags[run_no] = prd.Flags;
    }
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            EXPECT_NE(st[0](e, l), prd.SSTb(e, l)) << e << "," << l;  // retrieved in the second pass
            EXPECT_EQ(st[0](e, l), st[1](e, l)) << e << "," << l;
            EXPECT_EQ(flags[0](e, l), flags[1](e, l)) << e << "," << l;
        }
}

TEST_F(ChainSecondPass, ThreeMicronValueMatchesTheFirstPass)
{
    // Regression function 1 with the 3.x um channel: ST = 2 + (0.2 + 0.01 S) T3.7 + 0.4 T11
    // + 0.4 T12, S = 1 / cos(satellite zenith) - 1. The second pass sees the 3.x um value the
    // first pass used: the corrected one after the full correction, the observed one when
    // the radiative-transfer model already holds the solar term (nothing was corrected).
    const double S = 1.0 / std::cos(20.0 * 0.017453292) - 1.0;
    for (int solar_in_model : {0, 1}) {
        SCOPED_TRACE(solar_in_model ? "solar term in the model" : "full correction");
        reset_modules();
        build(3, 4);
        retrieval = VOND_RetrieveST::Retrieval{};
        use_regression(1, {2.0f, 0.0f, 0.2f, 0.01f, 0.4f, 0.0f, 0.4f, 0.0f});
        rtm.Solar_3x = solar_in_model;
        img.RelAz.fill(20.0f);
        bias_on();
        clear_log();
        run();
        ASSERT_NE(log().find("Re-calculating radiance bias functions"), std::string::npos);
        for (int l = 1; l <= 3; ++l)
            for (int e = 1; e <= 4; ++e) {
                SCOPED_TRACE("pixel " + std::to_string(e) + "," + std::to_string(l));
                const double x = chain_test::grid_x(lon(e, l)), y = chain_test::grid_y(lat(e, l));
                const double raw6 = chain_test::clear_bt(6, x, y) + 5.0;
                const double t6 = solar_in_model ? raw6 : img.BT_MOD(e, l);
                if (!solar_in_model) {
                    EXPECT_GT(t6, 250.0);
                    EXPECT_LT(t6, raw6);
                }
                const double o8 = chain_test::clear_bt(8, x, y) + 0.3, o9 = chain_test::clear_bt(9, x, y) + 0.2;
                EXPECT_NEAR(prd.ST(e, l), 2.0 + (0.2 + 0.01 * S) * t6 + 0.4 * o8 + 0.4 * o9, 1e-3);
            }
    }
}

}  // namespace HESK_TEST_FILE
