// Bias settings from the job and the correction of one pixel.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "test_bias_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace bias_test;

class BiasApply : public BiasTest {
protected:
    // Put a function into Current for channel m and function u.
    void set_current(std::int32_t u, std::int32_t m, std::int32_t nvars, std::vector<double> values)
    {
        auto& c = bias.radbias.Current.Func(u).Coef(m);
        c.nVars = nvars;
        c.Value.fill(0.0);
        for (std::size_t k = 0; k < values.size(); ++k) c.Value(static_cast<int>(k) + 1) = values[k];
    }
};

TEST_F(BiasApply, SettingsComeFromTheJob)
{
    const std::vector<ChannelSpec> chans = {{6, true, 2, 0}, {8, false, 1, 0}, {9, false, 3, -1}};
    auto job = make_job(chans, 1.9f, 7, 0.9f);
    job.BIAS_CORRECT_DIR = dir_.string() + "  ";
    job.BIAS_CORRECT_FILE = "hist   ";
    const auto img = make_image(chans, 1, 1);
    EXPECT_EQ(rbc::vond_initialize_radiance_bias_function(job, img, bias), 0);

    const auto& rb = bias.radbias;
    EXPECT_FALSE(rbc::vond_no_radiance_bias_function(bias));
    EXPECT_EQ(rb.Dir, dir_.string());
    EXPECT_EQ(rb.File, "hist");
    EXPECT_EQ(rb.Time_Step, 1);
    EXPECT_EQ(rb.No_Days_Average, 7);
    EXPECT_FLOAT_EQ(rb.PClr_Threshold, 0.9f);

    EXPECT_FALSE(rb.Day_Night(6));
    EXPECT_EQ(rb.Algo_Type(1, 6), 2);
    EXPECT_FALSE(rb.Mean_Only(6, 1));
    EXPECT_TRUE(rb.Day_Night(8));
    EXPECT_EQ(rb.Algo_Type(1, 8), 1);
    EXPECT_EQ(rb.Algo_Type(2, 8), 0);
    EXPECT_FALSE(rb.Mean_Only(8, 1));
    EXPECT_TRUE(rb.Mean_Only(8, 2));
    EXPECT_TRUE(rb.Day_Night(9));
    EXPECT_EQ(rb.Algo_Type(1, 9), 3);
    EXPECT_EQ(rb.Algo_Type(2, 9), -1);
    EXPECT_EQ(rb.Current.Func(1).Coef(8).nVars, -999);
    EXPECT_EQ(rb.Current.Func(2).Coef(9).nVars, -999);

    EXPECT_EQ(log(), "   Setting up radiance bias corrections\n     Radiance bias will be applied to cloud detection\n");
}

TEST_F(BiasApply, TimeStepIsTruncatedTowardZeroAndCloudLineFollowsTheJob)
{
    const std::vector<ChannelSpec> chans = {{8}};
    const struct {
        float step;
        std::int32_t expected;
    } cases[] = {{-1.0f, -1}, {-1.7f, -1}, {0.6f, 0}, {3.99f, 3}};
    for (const auto& c : cases) {
        auto job = make_job(chans, c.step);
        job.Bias_For_Cloud = false;
        clear_log();
        rbc::vond_initialize_radiance_bias_function(job, make_image(chans, 1, 1), bias);
        EXPECT_EQ(bias.radbias.Time_Step, c.expected) << c.step;
        EXPECT_NE(log().find("    Radiance bias will NOT be applied to cloud detection"), std::string::npos);
    }
}

TEST_F(BiasApply, CorrectionOffDoesNothing)
{
    const std::vector<ChannelSpec> chans = {{8}};
    auto job = make_job(chans);
    job.Bias_Correct = false;
    auto img = make_image(chans, 2, 2);
    EXPECT_EQ(rbc::vond_initialize_radiance_bias_function(job, img, bias), 0);
    EXPECT_TRUE(rbc::vond_no_radiance_bias_function(bias));
    rbc::vond_setup_bias_function(img, bias);

    auto px = make_pixel({8}, 1.0);
    px.Obs(8) = 290.0f;
    px.BTb(8) = 291.0f;
    rbc::vond_apply_radiance_bias(px, bias);
    EXPECT_EQ(px.BTb(8), 291.0f);
    EXPECT_EQ(bias.nmean_model_data_diff_day(8), 0);

    auto prd = make_product(img);
    EXPECT_FALSE(rbc::vond_calculate_radiance_bias_function(img, prd, bias));
    rbc::vond_write_bias_means(img, bias);
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(fs::is_empty(dir_));
}

// A stored function is evaluated with the terms its coefficient count gives, whatever
// the job's type (a history keeps the functions of earlier types), on values chosen for
// hand arithmetic: T = 300, SSTb = 302 (D = 2), SatZA = 60 (S = 1), visible reflectance
// 0.2, scattering 1 K and glint 2 K.
TEST_F(BiasApply, StoredFunctionTakesItsOwnTermsUnderEveryJobType)
{
    const std::vector<double> c = {0.5, 0.25, 0.01, 2.0, 0.001, 0.125, 3.0, 0.5, 0.25};
    const struct {
        std::int32_t count;
        double expected;
    } functions[] = {
        // A mean: its first coefficient.
        {1, 0.5},
        // 0.5 + 0.25*300
        {2, 75.5},
        // 0.5 + 0.25*300 + 0.01*1 + 2*300*1
        {4, 675.51},
        // 0.5 + 0.25*2 + 0.01*300 + 2*1 + 0.001*2*300 + 0.125*2*1
        {6, 6.85},
        // plus 3*0.2 + 0.5*1 + 0.25*2
        {9, 8.45},
    };
    for (const auto& fn : functions) {
        for (const std::int32_t type : {0, 1, 2, 3, 4}) {
            const std::vector<ChannelSpec> chans = {{3, true, 0}, {8, true, type}};
            bias = rbc::RadianceBiasState{};  // a new run
            auto img = make_image(chans, 1, 1);
            rbc::vond_initialize_radiance_bias_function(make_job(chans), img, bias);
            rbc::vond_setup_bias_function(img, bias);  // no history: finds the visible channel
            std::vector<double> values(c.begin(), c.begin() + fn.count);
            set_current(1, 8, fn.count, values);

            auto px = make_pixel({3, 8});
            px.Obs(3) = 0.2f;
            px.Obs(8) = 298.0f;
            px.BTb(8) = 300.0f;
            px.SSTb = 302.0f;
            px.SatZA = 60.0f;
            px.SolZA = 30.0f;
            px.dBT_Atm = 1.0f;
            px.dBT_Glint = 2.0f;
            rbc::vond_apply_radiance_bias(px, bias);
            const auto tol = 2e-6 * std::fabs(fn.expected);
            EXPECT_NEAR(px.Bias_Correction(8), fn.expected, tol) << fn.count << " terms, type " << type;
            EXPECT_NEAR(px.BTb(8), static_cast<float>(300.0 - fn.expected), 1e-4 * (1 + fn.expected))
                << fn.count << " terms, type " << type;
            // No function on the visible channel: its bias is 0.
            EXPECT_EQ(px.Bias_Correction(3), 0.0f);
        }
    }
}

// The first pass counts each function's biases beyond the bound; a function with more
// than the share of its pixels beyond it is dropped (from the current functions and the
// window's sums), and with it the history's other functions with a secant term; means
// and functions of T alone stay. 100 pixels take channel 8's function T - 300 (T = 300
// + d), channel 9's six-term function 0.3 and channel 6's mean 0.2.
TEST_F(BiasApply, FunctionsBeyondTheBoundOnMoreThanTheShareAreDropped)
{
    const float beyond = rbc::kFitBiasBound + 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int n_beyond;       // of the 100 pixels, with d = value
        float value;
        bool apply;         // the first pass applies the biases (the job's cloud line)
        bool dropped;
    } cases[] = {
        {"AtTheShare", 5, beyond, true, false},
        {"AboveTheShare", 6, beyond, true, true},
        {"BelowTheBoundOnly", 100, rbc::kFitBiasBound, true, false},
        {"AboveTheShareNotANumber", 6, nan, true, true},
        {"CountedWhenNotApplied", 6, -beyond, false, true},
    };
    ASSERT_EQ(rbc::kFitBiasShare, 0.05);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bias = rbc::RadianceBiasState{};  // a new run
        const std::vector<ChannelSpec> chans = {{6, true, 0}, {8, true, 3}, {9, true, 1}};
        auto img = make_image(chans, 1, 1);
        rbc::vond_initialize_radiance_bias_function(make_job(chans), img, bias);
        rbc::vond_setup_bias_function(img, bias);
        set_current(1, 6, 1, {0.2});
        set_current(1, 8, 2, {-300.0, 1.0});
        set_current(1, 9, 6, {0.3});
        for (const int m : {6, 8, 9}) bias.radbias.Sum.Func(1).Coef(m) = bias.radbias.Current.Func(1).Coef(m);

        rbc::vond_start_bias_fit_count(bias);
        for (int i = 0; i < 100; ++i) {
            auto px = make_pixel({6, 8, 9});
            for (const int m : {6, 8, 9}) {
                px.Obs(m) = 290.0f;
                px.BTb(m) = 300.0f;
            }
            px.BTb(8) = 300.0f + (i < c.n_beyond ? c.value : 1.0f);
            px.SolZA = 30.0f;
            const float btb8 = px.BTb(8);
            rbc::vond_apply_radiance_bias(px, bias, c.apply);
            if (!c.apply) {
                EXPECT_TRUE(px.BTb(8) == btb8 || std::isnan(btb8));
            }
        }
        clear_log();
        EXPECT_EQ(rbc::vond_end_bias_fit_count(bias), c.dropped);
        EXPECT_EQ(bias.fit_count.redo, c.dropped);
        const auto n_of = [&](int m) { return bias.radbias.Current.Func(1).Coef(m).nVars; };
        const auto sum_of = [&](int m) { return bias.radbias.Sum.Func(1).Coef(m).nVars; };
        EXPECT_EQ(n_of(6), 1);
        EXPECT_EQ(sum_of(6), 1);
        EXPECT_EQ(n_of(8), c.dropped ? -999 : 2);
        EXPECT_EQ(sum_of(8), c.dropped ? -999 : 2);
        EXPECT_EQ(n_of(9), c.dropped ? -999 : 6);
        EXPECT_EQ(sum_of(9), c.dropped ? -999 : 6);
        if (!c.dropped) {
            EXPECT_EQ(log().find("WARNING"), std::string::npos) << log();
            continue;
        }
        // The range of the biases that are numbers.
        const std::string range = std::isnan(c.value) ? "(biases 1 to 1 K)" : c.value > 0 ? "(biases 1 to 6 K)"
                                                                                           : "(biases -6 to 1 K)";
        EXPECT_NE(log().find("WARNING  : The history's bias function of channel ID 8 (type 3, 2 terms) gives 6 of 100 "
                             "pixels a bias beyond +/-5 K " + range),
                  std::string::npos)
            << log();
        EXPECT_NE(log().find("it does not hold for this image (a history fitted on other viewing angles?); the image "
                             "is processed again without it"),
                  std::string::npos);
        EXPECT_NE(log().find("WARNING  : The history's bias function of channel ID 9 (6 terms, with the secant term) "
                             "was fitted with those that do not hold: the image is processed again without it too"),
                  std::string::npos)
            << log();
        EXPECT_EQ(log().find("channel ID 6"), std::string::npos) << log();
        EXPECT_FALSE(bias.fit_count.counting);
    }
}

TEST_F(BiasApply, EdgeCasesOfOnePixel)
{
    // Channel 8 day function c1 = 1, night function c1 = 2 (constant functions).
    const struct {
        const char* name;
        float obs;
        float solza;
        float satza;
        bool missing;
        std::int32_t night_type;
        float expected_bias;  // NAN: channel left uncorrected
    } cases[] = {
        {"observation exactly at the floor", 200.0f, 30.0f, 10.0f, false, 0, NAN},
        {"day", 290.0f, 30.0f, 10.0f, false, 0, 1.0f},
        {"solar zenith exactly 90 takes the night function", 290.0f, 90.0f, 10.0f, false, 0, 2.0f},
        {"night", 290.0f, 120.0f, 10.0f, false, 0, 2.0f},
        {"no function yet", 290.0f, 30.0f, 10.0f, true, 0, 0.0f},
        {"night type -1", 290.0f, 120.0f, 10.0f, false, -1, 0.0f},
    };
    for (const auto& cs : cases) {
        const std::vector<ChannelSpec> chans = {{8, false, 0, cs.night_type}};
        bias = rbc::RadianceBiasState{};  // a new run
        rbc::vond_initialize_radiance_bias_function(make_job(chans), make_image(chans, 1, 1), bias);
        if (!cs.missing) {
            set_current(1, 8, 1, {1.0});
            set_current(2, 8, 1, {2.0});
        }
        auto px = make_pixel({8});
        px.Obs(8) = cs.obs;
        px.BTb(8) = 295.0f;
        px.SSTb = 296.0f;
        px.SatZA = cs.satza;
        px.SolZA = cs.solza;
        px.Bias_Correction(8) = 99.0f;
        rbc::vond_apply_radiance_bias(px, bias, true);
        if (std::isnan(cs.expected_bias)) {
            // It carries no correction either, not the one the record held from an
            // earlier pixel.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(px.Bias_Correction(8)), 0u) << cs.name;
            EXPECT_EQ(px.BTb(8), 295.0f) << cs.name;
        } else {
            EXPECT_EQ(px.Bias_Correction(8), cs.expected_bias) << cs.name;
            EXPECT_EQ(px.BTb(8), 295.0f - cs.expected_bias) << cs.name;
        }
    }
}

TEST_F(BiasApply, ReflectanceOfZeroIsLeftAlone)
{
    const std::vector<ChannelSpec> chans = {{3, true, 0}};
    rbc::vond_initialize_radiance_bias_function(make_job(chans), make_image(chans, 1, 1), bias);
    set_current(1, 3, 1, {0.01});
    auto px = make_pixel({3});
    px.BTb(3) = 0.3f;
    px.Obs(3) = 0.0f;
    rbc::vond_apply_radiance_bias(px, bias);
    EXPECT_EQ(px.BTb(3), 0.3f);
    px.Obs(3) = 0.25f;
    rbc::vond_apply_radiance_bias(px, bias);
    EXPECT_FLOAT_EQ(px.Bias_Correction(3), 0.01f);
}

TEST_F(BiasApply, SecantTermStopsAt65Degrees)
{
    // Type 4 with only c3 set: the bias is the secant term S.
    const std::vector<ChannelSpec> chans = {{9, true, 4}};
    rbc::vond_initialize_radiance_bias_function(make_job(chans), make_image(chans, 1, 1), bias);
    set_current(1, 9, 4, {0.0, 0.0, 1.0, 0.0});
    const double s65 = 1.0 / std::cos(65.0 * M_PI / 180.0) - 1.0;
    const double s40 = 1.0 / std::cos(40.0 * M_PI / 180.0) - 1.0;
    const struct {
        float satza;
        double expected;
    } cases[] = {{70.0f, s65}, {65.0f, s65}, {40.0f, s40}};
    for (const auto& cs : cases) {
        auto px = make_pixel({9});
        px.Obs(9) = 280.0f;
        px.BTb(9) = 281.0f;
        px.SatZA = cs.satza;
        rbc::vond_apply_radiance_bias(px, bias);
        EXPECT_NEAR(px.Bias_Correction(9), cs.expected, 1e-6) << cs.satza;
    }
}

TEST_F(BiasApply, StatisticsGatherClearPixelsOnly)
{
    const std::vector<ChannelSpec> chans = {{8, true, 0}};
    rbc::vond_initialize_radiance_bias_function(make_job(chans, 1.0f, 10, 0.5f), make_image(chans, 1, 1), bias);
    set_current(1, 8, 1, {0.25});
    rbc::vond_zero_radiance_bias_means(bias);

    const struct {
        double prob;
        float solza;
        std::optional<bool> apply;
    } pixels[] = {
        {0.9, 30.0f, true},              // day, counted
        {0.5, 95.0f, std::nullopt},      // night, counted (threshold reached exactly)
        {0.9, 90.0f, true},              // solar zenith exactly 90: day statistics
        {0.49, 30.0f, true},             // below the threshold: corrected, not counted
        {-1.0, 30.0f, true},             // first pass reset value: not counted
        {0.9, 30.0f, false},             // not applied at all
    };
    float btb_after[6];
    int i = 0;
    for (const auto& p : pixels) {
        auto px = make_pixel({8}, p.prob);
        px.Obs(8) = 290.0f;
        px.BTb(8) = 291.5f;
        px.SolZA = p.solza;
        rbc::vond_apply_radiance_bias(px, bias, p.apply);
        btb_after[i++] = px.BTb(8);
    }
    EXPECT_EQ(btb_after[0], 291.25f);
    EXPECT_EQ(btb_after[2], 291.25f);
    EXPECT_EQ(btb_after[3], 291.25f);
    EXPECT_EQ(btb_after[4], 291.25f);
    EXPECT_EQ(btb_after[5], 291.5f);

    EXPECT_EQ(bias.nmean_model_data_diff_day(8), 2);
    EXPECT_EQ(bias.nmean_model_data_diff_bias_day(8), 2);
    EXPECT_EQ(bias.nmean_model_data_diff_night(8), 1);
    EXPECT_EQ(bias.nmean_model_data_diff_bias_night(8), 1);
    EXPECT_EQ(bias.mean_model_data_diff_day(8), 3.0f);
    EXPECT_EQ(bias.mean_model_data_diff_bias_day(8), 2.5f);
    EXPECT_EQ(bias.mean_model_data_diff_night(8), 1.5f);
    EXPECT_EQ(bias.mean_model_data_diff_bias_night(8), 1.25f);

    rbc::vond_zero_radiance_bias_means(bias);
    EXPECT_EQ(bias.nmean_model_data_diff_day(8), 0);
    EXPECT_EQ(bias.mean_model_data_diff_bias_night(8), 0.0f);
}

// The channel list found once for a pass, held bit for bit against the general form
// over a run of pixels: single and paired functions of every type, -1 and missing
// coefficients, an invalid map index in the pixel's list, day, night, exactly 90
// degrees and a solar zenith that is not a number, observations at, below and above
// their floor or not numbers, and clear-sky probabilities around the threshold.
TEST_F(BiasApply, ChannelListGivesTheBitsOfTheGeneralForm)
{
    const float nan = std::nanf("");
    const std::vector<ChannelSpec> chans = {{3, true, 2}, {6, false, 1, -1}, {8, false, 3, 4}, {9, true, 0}};
    rbc::vond_initialize_radiance_bias_function(make_job(chans, 1.0f, 10, 0.5f), make_image(chans, 1, 1), bias);
    bias.stored_findx_vis = 3;
    const std::vector<double> c = {0.5, 0.25, 0.01, 2.0, 0.001, 0.125, 3.0, 0.5, 0.25};
    set_current(1, 3, 9, c);
    set_current(1, 6, 6, c);
    set_current(2, 6, 6, c);  // type -1: no bias
    set_current(1, 8, 2, c);  // the night function of 8 has no coefficients
    set_current(1, 9, 6, c);
    rbc::vond_zero_radiance_bias_means(bias);
    rbc::RadianceBiasState general = bias;

    const struct {
        float solza, satza;
        double prob;
        float obs3, obs8;
    } pixels[] = {
        {30.0f, 10.0f, 0.9, 0.2f, 290.0f}, {90.0f, 70.0f, 0.5, 0.0f, 200.0f},   {95.0f, 40.0f, 0.49, -0.1f, 201.0f},
        {nan, 20.0f, 0.9, nan, nan},       {30.0f, nan, nan, 0.3f, 280.0f},     {120.0f, 65.0f, -1.0, 0.1f, 300.0f},
        {89.9f, 0.0f, 1.0, 0.25f, 199.9f}, {100.0f, 30.0f, 0.8, 0.1f, 290.0f},
    };
    const std::vector<std::int32_t> maps = {3, 6, 0, 8, 9};
    const rbc::BiasChannels list = rbc::bias_channels(make_pixel(maps), bias);
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const auto& p : pixels) {
        auto px = make_pixel(maps, p.prob);
        px.SolZA = p.solza;
        px.SatZA = p.satza;
        px.SSTb = 296.5f;
        px.dBT_Atm = 0.7f;
        px.dBT_Glint = -0.3f;
        for (std::int32_t m : {3, 6, 8, 9}) {
            px.Obs(m) = 285.0f + static_cast<float>(m);
            px.BTb(m) = 286.25f + static_cast<float>(m);
            px.Bias_Correction(m) = -7.0f;
        }
        px.Obs(3) = p.obs3;
        px.BTb(3) = 0.22f;
        px.Obs(8) = p.obs8;
        auto want = px;
        rbc::vond_apply_radiance_bias(want, general);
        rbc::vond_apply_radiance_bias(px, bias, list);
        SCOPED_TRACE("pixel at solar zenith " + std::to_string(p.solza));
        for (std::int32_t m : {3, 6, 8, 9}) {
            EXPECT_EQ(bits(px.BTb(m)), bits(want.BTb(m))) << m;
            EXPECT_EQ(bits(px.Bias_Correction(m)), bits(want.Bias_Correction(m))) << m;
            EXPECT_EQ(bits(bias.mean_model_data_diff_day(m)), bits(general.mean_model_data_diff_day(m))) << m;
            EXPECT_EQ(bits(bias.mean_model_data_diff_night(m)), bits(general.mean_model_data_diff_night(m))) << m;
            EXPECT_EQ(bits(bias.mean_model_data_diff_bias_day(m)), bits(general.mean_model_data_diff_bias_day(m)));
            EXPECT_EQ(bits(bias.mean_model_data_diff_bias_night(m)), bits(general.mean_model_data_diff_bias_night(m)));
            EXPECT_EQ(bias.nmean_model_data_diff_day(m), general.nmean_model_data_diff_day(m)) << m;
            EXPECT_EQ(bias.nmean_model_data_diff_night(m), general.nmean_model_data_diff_night(m)) << m;
            EXPECT_EQ(bias.nmean_model_data_diff_bias_day(m), general.nmean_model_data_diff_bias_day(m)) << m;
            EXPECT_EQ(bias.nmean_model_data_diff_bias_night(m), general.nmean_model_data_diff_bias_night(m)) << m;
        }
    }
    // Both day and night pixels were gathered.
    EXPECT_GT(bias.nmean_model_data_diff_day(9), 0);
    EXPECT_GT(bias.nmean_model_data_diff_night(9), 0);
}

TEST_F(BiasApply, BadTypeStopsTheRunAndNineTermsWithoutVisibleChannelGiveNoBias)
{
    auto px = make_pixel({8});
    px.Obs(8) = 290.0f;
    px.BTb(8) = 291.0f;
    px.SolZA = 30.0f;

    // Single function with a type outside -1..4.
    {
        const std::vector<ChannelSpec> chans = {{8, true, 7}};
        rbc::vond_initialize_radiance_bias_function(make_job(chans), make_image(chans, 1, 1), bias);
        set_current(1, 8, 1, {1.0});
        clear_log();
        auto p = px;
        EXPECT_EQ(stop_status([&] { rbc::vond_apply_radiance_bias(p, bias); }), hesk::kExitCritical);
        EXPECT_NE(log().find("CRITICAL : Radiance Algo Type out of range"), std::string::npos) << log();
        EXPECT_NE(log().find(" ROUTINE - Get_Bias_Values"), std::string::npos);
    }
    // The day function of a channel with separate functions gives 0 instead.
    {
        bias = rbc::RadianceBiasState{};  // a new run
        const std::vector<ChannelSpec> chans = {{8, false, 7, 0}};
        rbc::vond_initialize_radiance_bias_function(make_job(chans), make_image(chans, 1, 1), bias);
        set_current(1, 8, 1, {1.0});
        auto p = px;
        rbc::vond_apply_radiance_bias(p, bias);
        EXPECT_EQ(p.Bias_Correction(8), 0.0f);
        EXPECT_EQ(p.BTb(8), 291.0f);
    }
    // A history's nine-term functions on an image without a visible channel: the channel
    // takes no bias from them, with a warning at the set-up, and the run goes on.
    {
        bias = rbc::RadianceBiasState{};  // a new run
        const std::vector<ChannelSpec> chans = {{8, false, 2, 2}};
        auto img = make_image(chans, 1, 1);
        rbc::vond_initialize_radiance_bias_function(make_job(chans), img, bias);
        // The image's time, 1976-01-11 12:00, one day after the entry.
        const double t = (365.0 + 10.0 + 0.5) * 86400.0;
        HistoryBytes h;
        h.block(t - 86400.0, 1, {{8, 9, 500, {1, 1, 1, 1, 1, 1, 1, 1, 1}}})
            .block(t - 86400.0, 2, {{8, 9, 500, {2, 2, 2, 2, 2, 2, 2, 2, 2}}});
        h.write(path("hist.12"));
        clear_log();
        rbc::vond_setup_bias_function(img, bias);
        for (const char* which : {"day or single", "night"})
            EXPECT_NE(log().find(std::string("WARNING  : The history's ") + which +
                                 " bias function of channel ID 8 has nine terms, which need a visible channel; the "
                                 "image has none: the channel takes no bias from it"),
                      std::string::npos)
                << log();
        for (const float solza : {30.0f, 120.0f}) {
            auto p = px;
            p.SolZA = solza;
            EXPECT_EQ(stop_status([&] { rbc::vond_apply_radiance_bias(p, bias); }), -1);
            EXPECT_EQ(p.Bias_Correction(8), 0.0f) << solza;
            EXPECT_EQ(p.BTb(8), 291.0f) << solza;
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
