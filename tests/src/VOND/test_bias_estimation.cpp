// Estimation of a new bias function from an image, its history across runs, and
// the history surviving runs that stop.
#include <cmath>
#include <csignal>

#include <sys/resource.h>

#include "test_bias_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace bias_test;

constexpr double kDay = 86400.0;
constexpr double kImageTime = 375.5 * kDay;  // 1976-01-11 12:00

// The true bias of channel 8 in the synthetic scenes: -16 + T/16. With T on a 1/8 K
// grid between 280 and 300 K, T and T - bias are exact in single precision.
constexpr double kC1 = -16.0, kC2 = 0.0625;
// Channel 9 is simulated 0.75 K too warm everywhere.
constexpr float kBias9 = 0.75f;

float grid_t(std::int32_t e, std::int32_t l, std::int32_t ne)
{
    return 280.0f + static_cast<float>(((e - 1) + (l - 1) * ne) % 160) / 8.0f;
}

class BiasEstimation : public BiasTest {
protected:
    struct Scene {
        ImageData img;
        ProductData prd;
    };

    // Clear day pixels over warm sea. Every channel is simulated at grid_t; channel 8
    // observes T - (-16 + T/16), channel 9 T - 0.75, channel 6 T - 3, visible channels
    // a reflectance of 0.3.
    Scene scene(const std::vector<ChannelSpec>& chans, std::int32_t ne, std::int32_t nl, std::int32_t day = 11)
    {
        Scene s{make_image(chans, ne, nl, 1976, 1, day, day, 12, 0), {}};
        s.prd = make_product(s.img);
        for (std::int32_t l = 1; l <= nl; ++l)
            for (std::int32_t e = 1; e <= ne; ++e) {
                const float T = grid_t(e, l, ne);
                s.img.SatZA(e, l) = 30.0f;
                s.img.SolZA(e, l) = 40.0f;
                s.prd.PClr(e, l) = 1.0f;
                s.prd.SSTb(e, l) = 300.0f;
                for (std::size_t k = 0; k < chans.size(); ++k) {
                    const std::int32_t m = chans[k].map;
                    s.prd.BTb(e, l, static_cast<int>(k) + 1) = T;
                    float obs = 0.3f;
                    if (m == 8) obs = static_cast<float>(T - (kC1 + kC2 * T));
                    if (m == 9) obs = T - kBias9;
                    if (m == 6) obs = T - 3.0f;
                    s.img.Chan_Data(m)(e, l) = obs;
                }
            }
        return s;
    }

    // One run through the estimation: settings, history set-up, estimation, and the
    // append of a run whose products are complete.
    bool run(Scene& s, const JobDescriptor& job)
    {
        bias = rbc::RadianceBiasState{};  // a new run
        rbc::vond_initialize_radiance_bias_function(job, s.img, bias);
        rbc::vond_setup_bias_function(s.img, bias);
        rbc::vond_zero_radiance_bias_means(bias);
        const bool made = rbc::vond_calculate_radiance_bias_function(s.img, s.prd, bias);
        rbc::vond_append_bias_history(bias);
        return made;
    }
};

const std::vector<ChannelSpec> kChans = {{8, true, 3}, {9, false, 0, 1}};

TEST_F(BiasEstimation, TwoRunsShareTheHistory)
{
    const auto job = make_job(kChans, 1.0f, 10);

    // Run 1: no history yet. 101 x 100 clear day pixels: more than 10 000.
    auto s1 = scene(kChans, 101, 100);
    ASSERT_TRUE(run(s1, job));
    rbc::vond_write_bias_means(s1.img, bias);
    rbc::vond_append_bias_history(bias);

    const auto h1 = read_bytes(path("hist.12"));
    ASSERT_EQ(h1.size(), 144u);  // day block 36 + (12 + 16) + (12 + 8), night block 36 + 12 + 12
    EXPECT_EQ(at<std::int32_t>(h1, 0), 1976);
    EXPECT_EQ(at<std::int32_t>(h1, 4), 1);
    EXPECT_EQ(at<std::int32_t>(h1, 8), 11);
    EXPECT_EQ(at<std::int32_t>(h1, 12), 11);
    EXPECT_EQ(at<float>(h1, 16), 12.0f);
    EXPECT_EQ(at<double>(h1, 20), kImageTime);
    EXPECT_EQ(at<std::int32_t>(h1, 28), 2);
    EXPECT_EQ(at<std::int32_t>(h1, 32), 1);
    // Channel 8: regression on T with every pixel.
    EXPECT_EQ(at<std::int32_t>(h1, 36), 8);
    EXPECT_EQ(at<std::int32_t>(h1, 40), 2);
    EXPECT_EQ(at<std::int32_t>(h1, 44), 10100);
    EXPECT_NEAR(at<double>(h1, 48), kC1, 1e-8);
    EXPECT_NEAR(at<double>(h1, 56), kC2, 1e-10);
    // Channel 9: mean only by day.
    EXPECT_EQ(at<std::int32_t>(h1, 64), 9);
    EXPECT_EQ(at<std::int32_t>(h1, 68), 1);
    EXPECT_EQ(at<std::int32_t>(h1, 72), 10100);
    EXPECT_NEAR(at<double>(h1, 76), 0.75, 1e-12);
    // Night block: no night pixels, no functions.
    EXPECT_EQ(at<double>(h1, 84 + 20), kImageTime);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 28), 2);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 32), 2);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 36), 8);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 40), -999);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 44), 0);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 48), 9);
    EXPECT_EQ(at<std::int32_t>(h1, 84 + 52), -999);

    // The averaged companion holds the merged function, one observation each.
    const auto a1 = read_bytes(path("hist.12.averaged"));
    ASSERT_EQ(a1.size(), 144u);
    EXPECT_EQ(at<std::int32_t>(a1, 40), 2);
    EXPECT_EQ(at<std::int32_t>(a1, 44), 1);
    EXPECT_NEAR(at<double>(a1, 56), kC2, 1e-10);
    EXPECT_EQ(read_text(path("hist.12.mean_diff")).substr(0, 21), "0.32443200000000E+08\n");

    EXPECT_NE(log().find("  Re-calculating radiance bias functions"), std::string::npos);
    EXPECT_NE(log().find(" Single Image radiance bias Function:"), std::string::npos);
    EXPECT_NE(log().find(" Num Entries =  10100"), std::string::npos) << log();

    // Run 2, the next day at the same hour: the history of run 1 is applied.
    auto s2 = scene(kChans, 101, 100, 12);
    bias = rbc::RadianceBiasState{};  // a new run
    rbc::vond_initialize_radiance_bias_function(job, s2.img, bias);
    rbc::vond_setup_bias_function(s2.img, bias);
    auto px = make_pixel({8, 9});
    px.Obs(8) = 288.0f;
    px.Obs(9) = 289.0f;
    px.BTb(8) = 290.0f;
    px.BTb(9) = 290.0f;
    px.SSTb = 300.0f;
    px.SatZA = 30.0f;
    px.SolZA = 40.0f;
    rbc::vond_apply_radiance_bias(px, bias, true);
    EXPECT_NEAR(px.Bias_Correction(8), kC1 + kC2 * 290.0, 1e-5);  // 2.125
    EXPECT_NEAR(px.BTb(8), 287.875f, 1e-4);
    EXPECT_NEAR(px.Bias_Correction(9), 0.75f, 1e-6);

    // Its own estimate grows the history at its end.
    ASSERT_TRUE(rbc::vond_calculate_radiance_bias_function(s2.img, s2.prd, bias));
    rbc::vond_append_bias_history(bias);
    const auto h2 = read_bytes(path("hist.12"));
    ASSERT_EQ(h2.size(), 288u);
    EXPECT_TRUE(std::equal(h1.begin(), h1.end(), h2.begin()));
    EXPECT_EQ(at<double>(h2, 144 + 20), kImageTime + kDay);
    EXPECT_EQ(read_bytes(path("hist.12.averaged")).size(), 288u);
}

TEST_F(BiasEstimation, OneHistoryForEveryHourWithTimeStepMinusOne)
{
    const std::vector<ChannelSpec> chans = {{8, true, 3}};
    auto s = scene(chans, 3, 2);
    ASSERT_TRUE(run(s, make_job(chans, -1.0f)));
    rbc::vond_write_bias_means(s.img, bias);
    rbc::vond_append_bias_history(bias);
    EXPECT_TRUE(fs::exists(path("hist")));
    EXPECT_TRUE(fs::exists(path("hist.averaged")));
    EXPECT_TRUE(fs::exists(path("hist.mean_diff")));
    EXPECT_FALSE(fs::exists(path("hist.12")));
}

TEST_F(BiasEstimation, RegressionNeedsMoreThanTenThousandPixels)
{
    const std::vector<ChannelSpec> chans = {{8, true, 3}};
    const struct {
        std::int32_t ne;
        std::int32_t nvars;
    } cases[] = {{10000, 1}, {10001, 2}};
    for (const auto& c : cases) {
        fs::remove(path("hist.12"));
        fs::remove(path("hist.12.averaged"));
        auto s = scene(chans, c.ne, 1);
        ASSERT_TRUE(run(s, make_job(chans)));
        const auto& f = bias.radbias.New.Func(1).Coef(8);
        EXPECT_EQ(f.nVars, c.nvars) << c.ne;
        EXPECT_EQ(f.nObs, c.ne);
        if (c.nvars == 1) {
            // Mean of -16 + T/16 over T = 280 + (i mod 160)/8, i = 0..9999: 62 whole
            // cycles (mean T 289.9375) and 80 more values (mean T 284.9375).
            const double mean_t = (9920 * 289.9375 + 80 * 284.9375) / 10000;
            EXPECT_NEAR(f.Value(1), kC1 + kC2 * mean_t, 1e-9);
            EXPECT_EQ(f.Value(2), 0.0);
        } else {
            EXPECT_NEAR(f.Value(1), kC1, 1e-8);
            EXPECT_NEAR(f.Value(2), kC2, 1e-10);
        }
    }
}

TEST_F(BiasEstimation, UsablePixelLimits)
{
    // Channel 8 with day and night means; six pixels of one line.
    const std::vector<ChannelSpec> chans = {{8, false, 0, 0}};
    auto s = scene(chans, 6, 1);
    auto& img = s.img;
    auto& prd = s.prd;
    prd.SSTb(1, 1) = 271.35f;               // not above the minimum background SST
    img.SatZA(2, 1) = 65.0f;                // usable, day
    img.SolZA(3, 1) = 90.0f;                // usable, night
    img.Chan_Data(8)(4, 1) = prd.BTb(4, 1, 1) - 5.5f;  // simulation too far off
    prd.PClr(5, 1) = 0.49f;                 // not clear enough
    img.SolZA(6, 1) = 120.0f;               // usable, night
    ASSERT_TRUE(run(s, make_job(chans)));

    auto diff = [&](int e) { return static_cast<double>(prd.BTb(e, 1, 1)) - img.Chan_Data(8)(e, 1); };
    const auto& day = bias.radbias.New.Func(1).Coef(8);
    const auto& night = bias.radbias.New.Func(2).Coef(8);
    EXPECT_EQ(day.nVars, 1);
    EXPECT_EQ(day.nObs, 1);
    EXPECT_NEAR(day.Value(1), diff(2), 1e-12);
    EXPECT_EQ(night.nVars, 1);
    EXPECT_EQ(night.nObs, 2);
    EXPECT_NEAR(night.Value(1), (diff(3) + diff(6)) / 2, 1e-12);
}

// The driver's means must carry the same bits as get_bias_mean's selection of each
// function: day, night and glint pixels, unusable ones, and sums that round.
TEST_F(BiasEstimation, MeansOfEveryFunctionMatchTheSelectionBitForBit)
{
    // Channel 6 and 9 with day and night functions, channel 8 one function; channel 9
    // asks for a regression, which its few pixels turn into a mean.
    const std::vector<ChannelSpec> chans = {{6, false, 0, 0}, {8, true, 0}, {9, false, 3, 3}};
    const std::int32_t ne = 37, nl = 23;
    for (const bool solar : {false, true}) {
        fs::remove(path("hist.12"));
        fs::remove(path("hist.12.averaged"));
        auto s = scene(chans, ne, nl);
        auto& img = s.img;
        auto& prd = s.prd;
        if (solar) {
            img.Solar_Corrected = true;
            img.dBT_Atm.allocate(ne, nl);
            img.dBT_Glint.allocate(ne, nl);
            img.BT_MOD.allocate(ne, nl);
        }
        for (std::int32_t l = 1; l <= nl; ++l)
            for (std::int32_t e = 1; e <= ne; ++e) {
                const std::int32_t i = e + 7 * l;
                if (i % 3 == 0) img.SolZA(e, l) = 90.0f + static_cast<float>(i % 5);  // night
                if (i % 11 == 0) prd.PClr(e, l) = 0.4f;                                 // cloudy
                if (i % 13 == 0) prd.Flags(e, l) = 8;
                if (solar && i % 4 == 0) img.dBT_Glint(e, l) = 0.25f;
                for (int k = 1; k <= 3; ++k) {
                    const std::int32_t m = chans[static_cast<std::size_t>(k - 1)].map;
                    // Differences of a few kelvin with fractions that do not add up exactly.
                    img.Chan_Data(m)(e, l) = prd.BTb(e, l, k) - 0.1f * static_cast<float>((i * (k + 2)) % 47) / 3.0f;
                }
            }
        ASSERT_TRUE(run(s, make_job(chans)));
        const struct {
            std::int32_t m, u;
            bool day, all;
        } functions[] = {{6, 1, true, false}, {6, 2, false, false}, {8, 1, false, true},
                         {9, 1, true, false}, {9, 2, false, false}};
        for (const auto& f : functions) {
            std::int32_t taken = -1;
            const double mean = rbc::get_bias_mean(f.day, f.all, img, prd, f.m, 0.5f, &taken);
            const auto& c = bias.radbias.New.Func(f.u).Coef(f.m);
            ASSERT_GT(taken, 0) << f.m << " " << f.u;
            EXPECT_EQ(c.nVars, 1) << f.m << " " << f.u;
            EXPECT_EQ(c.Value(1), mean) << f.m << " " << f.u << " solar " << solar;
        }
    }
}

TEST_F(BiasEstimation, SunGlintLeavesPixelsOutOfThe3umChannel)
{
    // Channel 6 with day and night means, channel 8 one mean; four day pixels.
    const std::vector<ChannelSpec> chans = {{6, false, 0, 0}, {8, true, 0}};
    const struct {
        const char* name;
        bool all_glint;
    } cases[] = {{"one clean pixel", false}, {"every pixel glint-affected", true}};
    for (const auto& c : cases) {
        fs::remove(path("hist.12"));
        fs::remove(path("hist.12.averaged"));
        auto s = scene(chans, 4, 1);
        auto& img = s.img;
        img.Solar_Corrected = true;
        img.dBT_Atm.allocate(4, 1);
        img.dBT_Glint.allocate(4, 1);
        img.BT_MOD.allocate(4, 1);
        img.dBT_Glint(1, 1) = 0.5f;
        img.dBT_Glint(2, 1) = 0.11f;
        s.prd.Flags(3, 1) = 8;
        if (c.all_glint) img.dBT_Glint(4, 1) = 0.2f;
        img.Chan_Data(6)(4, 1) = s.prd.BTb(4, 1, 1) - 1.0f;  // the clean pixel's difference is 1 K
        clear_log();
        ASSERT_TRUE(run(s, make_job(chans))) << c.name;

        const auto& f6 = bias.radbias.New.Func(1).Coef(6);
        if (c.all_glint) {
            EXPECT_EQ(f6.nVars, -999) << c.name;
            EXPECT_EQ(f6.nObs, 0);
            EXPECT_NE(log().find("WARNING  : nmean == 0"), std::string::npos) << log();
        } else {
            EXPECT_EQ(f6.nVars, 1) << c.name;
            EXPECT_EQ(f6.nObs, 4);  // a constant function counts every usable day pixel
            EXPECT_NEAR(f6.Value(1), 1.0, 1e-12);
        }
        // Channel 8 lies beyond the 3.x um channel: every pixel counts.
        EXPECT_EQ(bias.radbias.New.Func(1).Coef(8).nObs, 4);
        EXPECT_NEAR(bias.radbias.New.Func(1).Coef(8).Value(1),
                    kC1 + kC2 * (280.0 + 280.125 + 280.25 + 280.375) / 4, 1e-12);
        EXPECT_EQ(fs::file_size(path("hist.12")), 2u * (36 + 2 * 12) + 2 * 8 - (c.all_glint ? 8 : 0));
    }
}

TEST_F(BiasEstimation, The3umRegressionUsesTheSolarCorrectedObservation)
{
    // One function for day and night. 50 pixels of line 1 and 50 of line 60 carry
    // glint. By day the observation is BT_MOD and glint pixels are left out; at night
    // the observation is the channel itself and glint does not matter.
    const std::vector<ChannelSpec> chans = {{6, true, 3}};
    const struct {
        const char* name;
        std::int32_t night_from;  // first night line (101: none)
        std::int32_t nobs;
    } cases[] = {{"day only", 101, 10100 - 100}, {"lines 51 to 100 at night", 51, 5000 + 5050}};
    for (const auto& c : cases) {
        fs::remove(path("hist.12"));
        fs::remove(path("hist.12.averaged"));
        auto s = scene(chans, 101, 100);
        auto& img = s.img;
        img.Solar_Corrected = true;
        img.dBT_Atm.allocate(101, 100);
        img.dBT_Glint.allocate(101, 100);
        img.BT_MOD.allocate(101, 100);
        for (int l = 1; l <= 100; ++l)
            for (int e = 1; e <= 101; ++e) {
                const float T = grid_t(e, l, 101);
                const auto truth = static_cast<float>(T - (kC1 + kC2 * T));
                if (l >= c.night_from) {
                    img.SolZA(e, l) = 120.0f;
                    img.Chan_Data(6)(e, l) = truth;
                    img.BT_MOD(e, l) = 0.0f;  // never used at night
                } else {
                    img.BT_MOD(e, l) = truth;
                }
            }
        for (int e = 1; e <= 50; ++e) {
            img.dBT_Glint(e, 1) = 0.5f;
            img.dBT_Glint(e, 60) = 0.5f;
        }
        ASSERT_TRUE(run(s, make_job(chans))) << c.name;
        const auto& f = bias.radbias.New.Func(1).Coef(6);
        EXPECT_EQ(f.nVars, 2) << c.name;
        EXPECT_EQ(f.nObs, c.nobs) << c.name;
        EXPECT_NEAR(f.Value(1), kC1, 1e-8) << c.name;
        EXPECT_NEAR(f.Value(2), kC2, 1e-10) << c.name;
    }
}

TEST_F(BiasEstimation, FunctionsThatCannotBeMade)
{
    const struct {
        const char* name;
        std::vector<ChannelSpec> chans;
        int status;           // -1: the run goes on
        const char* message;  // in the log
        std::size_t entry8;   // offset of channel 8's day entry in the history
        const char* module = nullptr;  // module line of the stop
        bool night = false;            // every pixel a night pixel
    } cases[] = {
        {"type -1 with many pixels", {{8, true, -1}}, -1, nullptr, 36},
        // The satellite zenith is 30 degrees everywhere: the secant term does not vary
        // (nor, without the solar correction, the scattering and glint terms). The
        // visible channel's mean function comes first (12 + 8 bytes).
        {"singular fit", {{3, true, 0}, {8, true, 2}}, -1,
         "WARNING  : No bias function for channel ID 8 (type 2, day and night) from this image: the secant term S "
         "does not vary over the 10100 fitted pixels\n  ROUTINE - RadBias_Get_Coefs\n",
         56},
        {"nine predictors without a visible channel", {{8, true, 2}}, hesk::kExitCritical,
         "CRITICAL : Visible channel needed but not present", 0},
        {"unknown type", {{8, true, 5}}, hesk::kExitCritical, "CRITICAL : Cannot match Algo Type", 0,
         "  MODULE - VOND_RadainceBiasCorrect\n"},
        {"unknown night type", {{8, false, 1, 5}}, hesk::kExitCritical, "CRITICAL : Cannot match Algo Type", 0,
         "  MODULE - VOND_RadianceBiasCorrect\n", true},
    };
    for (const auto& c : cases) {
        fs::remove(path("hist.12"));
        fs::remove(path("hist.12.averaged"));
        auto s = scene(c.chans, 101, 100);
        if (c.night) s.img.SolZA.fill(120.0f);
        clear_log();
        bool result = false;
        const int status = stop_status([&] { result = run(s, make_job(c.chans)); });
        EXPECT_EQ(status, c.status) << c.name;
        if (c.message) {
            EXPECT_NE(log().find(c.message), std::string::npos) << c.name << "\n" << log();
        }
        if (c.module) {
            EXPECT_NE(log().find(c.module), std::string::npos) << c.name << "\n" << log();
        }
        if (c.status == -1) {
            EXPECT_TRUE(result);
            EXPECT_EQ(bias.radbias.New.Func(1).Coef(8).nVars, -999) << c.name;
            const auto h = read_bytes(path("hist.12"));
            EXPECT_EQ(at<std::int32_t>(h, c.entry8), 8) << c.name;
            EXPECT_EQ(at<std::int32_t>(h, c.entry8 + 4), -999) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(path("hist.12"))) << c.name;
        }
    }
}

// A regression is stored only where the image determines it; else no function, and a
// warning that names the channel, the type, the function and why. Channel 8's bias is
// -16 + T/16 whatever the secant, which runs over the elements (satellite zenith from 0
// to 60 degrees: S from 0 to 1) unless the case narrows it.
TEST_F(BiasEstimation, RegressionsTheImageDoesNotDetermine)
{
    const struct {
        const char* name;
        std::vector<ChannelSpec> chans;
        float za_from, za_to;   // satellite zenith over the elements
        bool sst_follows_t;     // SSTb = T + 2: D is constant
        std::int32_t nvars;     // of the day function of channel 8; -999 none
        const char* warning;    // after "WARNING  : No bias function for channel ID 8 "
    } cases[] = {
        {"secant over the whole range", {{8, false, 4, 0}}, 0.0f, 60.0f, false, 4, nullptr},
        {"secant constant", {{8, false, 4, 0}}, 30.0f, 30.0f, false, -999,
         "(type 4, day) from this image: the secant term S does not vary over the 10100 fitted pixels\n"},
        // S = 1/cos(za) - 1 over 101 zenith angles from 30 to 31 degrees evenly, almost
        // linear there: standard deviation (1/cos 31 - 1/cos 30) sqrt((101^2 - 1) / 12)
        // / 100 = 0.0034789.
        {"secant varies too little", {{8, true, 4}}, 30.0f, 31.0f, false, -999,
         "(type 4, day and night) from this image: the secant term S varies too little over the 10100 fitted "
         "pixels to be told apart from the intercept (standard deviation 0.0034789"},
        // SSTb is 300 K everywhere: D = 300 - T, the same predictor as T.
        {"D and T dependent", {{8, false, 1, 0}}, 0.0f, 60.0f, false, -999,
         "(type 1, day) from this image: its predictors are too nearly dependent over the 10100 fitted pixels to "
         "be told apart (condition number of the scaled normal equations "},
        {"D constant", {{8, false, 1, 0}}, 0.0f, 60.0f, true, -999,
         "(type 1, day) from this image: D does not vary over the 10100 fitted pixels\n"},
    };
    for (const auto& c : cases) {
        fs::remove(path("hist.12"));
        fs::remove(path("hist.12.averaged"));
        auto s = scene(c.chans, 101, 100);
        for (int l = 1; l <= 100; ++l)
            for (int e = 1; e <= 101; ++e) {
                s.img.SatZA(e, l) = c.za_from + (c.za_to - c.za_from) * static_cast<float>(e - 1) / 100.0f;
                if (c.sst_follows_t) s.prd.SSTb(e, l) = s.prd.BTb(e, l, 1) + 2.0f;
            }
        clear_log();
        ASSERT_TRUE(run(s, make_job(c.chans))) << c.name;
        const auto& f = bias.radbias.New.Func(1).Coef(8);
        EXPECT_EQ(f.nVars, c.nvars) << c.name;
        if (c.warning) {
            EXPECT_NE(log().find(std::string("WARNING  : No bias function for channel ID 8 ") + c.warning),
                      std::string::npos)
                << c.name << "\n" << log();
            EXPECT_EQ(f.nObs, 0) << c.name;
        } else {
            EXPECT_EQ(log().find("WARNING"), std::string::npos) << c.name << "\n" << log();
            EXPECT_EQ(f.nObs, 10100) << c.name;
            const double expected[4] = {kC1, kC2, 0.0, 0.0};
            for (int k = 1; k <= 4; ++k) EXPECT_NEAR(f.Value(k), expected[k - 1], 1e-9) << c.name << " " << k;
        }
    }
}

TEST_F(BiasEstimation, HistorySurvivesAMismatchingImage)
{
    auto s1 = scene(kChans, 5, 2);
    ASSERT_TRUE(run(s1, make_job(kChans)));
    const auto history = read_bytes(path("hist.12"));
    const auto averaged = read_bytes(path("hist.12.averaged"));
    ASSERT_FALSE(history.empty());

    // The next image lacks channel 9 of the history.
    const std::vector<ChannelSpec> other = {{8, true, 3}, {10, true, 0}};
    auto s2 = scene(other, 5, 2, 12);
    clear_log();
    EXPECT_EQ(stop_status([&] { run(s2, make_job(other)); }), hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Mismatch between historic file and input image"), std::string::npos) << log();
    EXPECT_NE(log().find(" ROUTINE - VOND_Calculate_Radiance_Bias_Function"), std::string::npos);
    EXPECT_EQ(read_bytes(path("hist.12")), history);
    EXPECT_EQ(read_bytes(path("hist.12.averaged")), averaged);
}

// Nothing reaches the three files before the run appends what it made, after its
// products: a run that stops before adds nothing to any of them.
TEST_F(BiasEstimation, EstimationAndStatisticsAddNothingUntilTheRunAppends)
{
    auto s = scene(kChans, 5, 2);
    const auto job = make_job(kChans);
    rbc::vond_initialize_radiance_bias_function(job, s.img, bias);
    rbc::vond_setup_bias_function(s.img, bias);
    rbc::vond_zero_radiance_bias_means(bias);
    ASSERT_TRUE(rbc::vond_calculate_radiance_bias_function(s.img, s.prd, bias));
    rbc::vond_write_bias_means(s.img, bias);
    for (const char* f : {"hist.12", "hist.12.averaged", "hist.12.mean_diff"}) EXPECT_FALSE(fs::exists(path(f))) << f;

    rbc::vond_append_bias_history(bias);
    // Day and night blocks of two channels, 36 + 2 x 12 bytes each, the day functions
    // one mean each (8 bytes); the statistics: the time, the count, one line a channel.
    EXPECT_EQ(fs::file_size(path("hist.12")), 2u * (36 + 2 * 12) + 2 * 8);
    EXPECT_EQ(fs::file_size(path("hist.12.averaged")), 2u * (36 + 2 * 12) + 2 * 8);
    EXPECT_EQ(hesk_test::lines_of(read_text(path("hist.12.mean_diff"))).size(), 4u);
    // What was appended is forgotten: a second append adds nothing.
    rbc::vond_append_bias_history(bias);
    EXPECT_EQ(fs::file_size(path("hist.12")), 2u * (36 + 2 * 12) + 2 * 8);
}

// A run whose appends fail (a file size limit lets only 40 more bytes into the history)
// stops with 1 and leaves the history files as they were, which the message says.
TEST_F(BiasEstimation, FailedAppendLeavesTheFilesAsTheyWere)
{
    auto s1 = scene(kChans, 5, 2);
    ASSERT_TRUE(run(s1, make_job(kChans)));
    rbc::vond_write_bias_means(s1.img, bias);
    rbc::vond_append_bias_history(bias);
    const char* const names[] = {"hist.12", "hist.12.averaged", "hist.12.mean_diff"};
    std::vector<std::vector<std::uint8_t>> before;
    for (const char* f : names) before.push_back(read_bytes(path(f)));

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = before[0].size() + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    auto s2 = scene(kChans, 5, 2, 12);
    clear_log();
    const int status = stop_status([&] {
        run(s2, make_job(kChans));  // the history and ".averaged" blocks
    });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(status, hesk::kExitCritical);
    EXPECT_NE(log().find(" IOS =  -1\n"), std::string::npos) << log();
    EXPECT_NE(log().find("CRITICAL : Error writing to historic file (4)"), std::string::npos) << log();
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(read_bytes(path(names[k])), before[k]) << names[k];
    EXPECT_NE(log().find(": only 40 of them were written (a full disk or a file size limit); the files are left as "
                         "they were: " + path("hist.12") + " " + std::to_string(before[0].size()) + " bytes, " +
                         path("hist.12.averaged") + " " + std::to_string(before[1].size()) + " bytes\n"),
              std::string::npos)
        << log();
}

TEST_F(BiasEstimation, EmptyImageStillWritesBothBlocks)
{
    auto s = scene(kChans, 4, 2);
    for (int l = 1; l <= 2; ++l)
        for (int e = 1; e <= 4; ++e) s.prd.PClr(e, l) = 0.0f;
    ASSERT_TRUE(run(s, make_job(kChans)));
    const auto h = read_bytes(path("hist.12"));
    ASSERT_EQ(h.size(), 2u * (36 + 2 * 12));
    for (std::size_t base : {std::size_t{0}, std::size_t{60}}) {
        EXPECT_EQ(at<std::int32_t>(h, base + 36), 8);
        EXPECT_EQ(at<std::int32_t>(h, base + 40), -999);
        EXPECT_EQ(at<std::int32_t>(h, base + 44), 0);
        EXPECT_EQ(at<std::int32_t>(h, base + 48), 9);
        EXPECT_EQ(at<std::int32_t>(h, base + 52), -999);
    }
    EXPECT_EQ(log().find(" Channel ID ="), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
