// The physical retrievals inside the pixel loop: the MTLS quality reaches the product
// only in the second pass after a new radiance bias, and "-SMOOTH" smooths the
// retrieved field once the loop is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/HeskLogLine.hpp"
#include "test_chain_scene.hpp"

namespace HESK_TEST_FILE {

namespace rst = VOND_RetrieveST;

namespace {

class RetrievalInTheLoop : public chain_test::ChainScene {
protected:
    // A physical method retrieving SST and water vapour from the 11 and 12 um channels
    // by day (positions 2 and 3) and from all three at night.
    void physical(const char* method)
    {
        retrieval = rst::Retrieval{};
        rst::ChannelList day{}, night{}, states{};
        day(1) = 2;
        day(2) = 3;
        night(1) = 1;
        night(2) = 2;
        night(3) = 3;
        states(1) = 7;
        states(2) = 10;
        rst::init_st_retrieval(retrieval, dir_.string(), method, 2, day, 3, night, 2, states);
    }
    void fresh_scene()
    {
        reset_modules();
        build(3, 4);
    }
};

TEST_F(RetrievalInTheLoop, MTLSQualityReachesTheProductInTheSecondPass)
{
    // One pass: the retrieval runs, its quality stays out of the product.
    physical("PHYSICAL_MTLS");
    run();
    ASSERT_EQ(log().find("Re-calculating radiance bias functions"), std::string::npos);
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            SCOPED_TRACE(std::to_string(e) + "," + std::to_string(l));
            EXPECT_EQ(prd.Flags(e, l) & (4 | 128), 0);
            EXPECT_GT(prd.ST(e, l), 250.0f);
            EXPECT_EQ(prd.MTLS_Quality(e, l), 1.0e30f);
        }

    // Two passes: every pixel retrieved again carries the quality of that retrieval.
    fresh_scene();
    physical("PHYSICAL_MTLS");
    bias_on();
    run();
    ASSERT_NE(log().find("Re-calculating radiance bias functions"), std::string::npos);
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            SCOPED_TRACE(std::to_string(e) + "," + std::to_string(l));
            const float q = prd.MTLS_Quality(e, l);
            EXPECT_TRUE(std::isfinite(q));
            EXPECT_GE(q, 0.0f);
            EXPECT_LT(q, 1.0e3f);
        }

    // Another physical method never writes it.
    fresh_scene();
    physical("PHYSICAL");
    bias_on();
    run();
    ASSERT_NE(log().find("Re-calculating radiance bias functions"), std::string::npos);
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) EXPECT_EQ(prd.MTLS_Quality(e, l), 1.0e30f);
}

TEST_F(RetrievalInTheLoop, SmoothMethodSmoothsTheFieldAfterTheLoop)
{
    // Give the pixels different clear-sky odds and a rejected pixel, so that the
    // weights and the exclusions matter.
    auto vary = [this] {
        for (int l = 1; l <= 3; ++l)
            for (int e = 1; e <= 4; ++e) set_obs(e, l, 0.3 + 0.4 * ((e + 2 * l) % 3), 0.2 + 0.1 * e);
        img.Chan_Data(9)(3, 2) = 150.0f;  // listed channel below 200 K: rejected
    };
    vary();
    physical("PHYSICAL");
    run();
    const hesk::Array<float, 2> st = prd.ST;
    const hesk::Array<std::int16_t, 2> flags = prd.Flags;
    const hesk::Array<float, 2> pclr = prd.PClr;
    const hesk::Array<float, 2> t11 = img.Chan_Data(8);
    ASSERT_NE(flags(3, 2) & 4, 0);

    fresh_scene();
    vary();
    physical("PHYSICAL-SMOOTH");
    clear_log();
    run();
    EXPECT_NE(log().find("\n" + hesk::log_line("     Smoothing ST field ") + "\n"), std::string::npos) << log();

    // Each usable pixel: sum of w (ST - T11) over the usable pixels of elements e-1..e+1
    // and lines l-2..l+1, divided by the sum of w = 0.01 / (1.01 - PClr), plus its T11.
    auto usable = [&](int e, int l) { return (flags(e, l) & (2 | 4 | 8 | 128)) == 0; };
    int changed = 0;
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            SCOPED_TRACE(std::to_string(e) + "," + std::to_string(l));
            EXPECT_EQ(prd.Flags(e, l), flags(e, l));
            float want = st(e, l);
            if (usable(e, l)) {
                float W = 0.0f, A = 0.0f;
                for (int q = std::max(l - 2, 1); q <= std::min(l + 1, 3); ++q)
                    for (int p = std::max(e - 1, 1); p <= std::min(e + 1, 4); ++p) {
                        if (!usable(p, q)) continue;
                        const float w = (1.0f / (1.01f - pclr(p, q))) * 0.01f;
                        W = W + w;
                        A = A + (st(p, q) - t11(p, q)) * w;
                    }
                want = (1.0f / W) * A + t11(e, l);
            }
            EXPECT_EQ(prd.ST(e, l), want);
            if (prd.ST(e, l) != st(e, l)) ++changed;
        }
    EXPECT_GT(changed, 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
