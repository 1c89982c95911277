// History file names, history times, the time averaging, the merge of a new function
// and the statistics file.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>

#include "test_bias_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace bias_test;
using Entry = HistoryBytes::Entry;

constexpr double kDay = 86400.0;
// The test image: 1976-01-11 12:00, day of year 11. 1975 has 365 days, so it lies
// 365 + 10 + 0.5 days after 1975-01-01 00:00.
constexpr double kImageTime = 375.5 * kDay;

double weight(std::int32_t nobs, double age) { return nobs * std::exp(-0.5 * std::pow(age / (3.5 * kDay), 2)); }

class BiasHistory : public BiasTest {
protected:
    // Channels 8 (day and night functions, type 1) and 9 (single function, type 3).
    const std::vector<ChannelSpec> chans_ = {{8, false, 1, 1}, {9, true, 3}};

    ImageData start(std::int32_t days = 10, float step = 3.0f)
    {
        auto img = make_image(chans_, 1, 1);
        rbc::vond_initialize_radiance_bias_function(make_job(chans_, step, days), img, bias);
        return img;
    }
};

TEST_F(BiasHistory, FileNameFollowsTheTimeStepAndTheImageHour)
{
    const struct {
        float step;
        std::int32_t hour;
        std::int32_t minute;
        const char* name;
    } cases[] = {{3.0f, 5, 30, "/hist.05"}, {1.0f, 0, 0, "/hist.00"}, {0.0f, 23, 59, "/hist.23"},
                 {-1.0f, 5, 30, "/hist"}};
    for (const auto& c : cases) {
        auto img = make_image(chans_, 1, 1, 1976, 1, 11, 11, c.hour, c.minute);
        rbc::vond_initialize_radiance_bias_function(make_job(chans_, c.step), img, bias);
        EXPECT_EQ(rbc::bias_history_file_name(img, bias), dir_.string() + c.name) << c.step;
    }
}

TEST_F(BiasHistory, SecondsSince1975AndGaussianWeights)
{
    const struct {
        std::int32_t year, doy;
        float hour;
        double expected;
    } cases[] = {
        {1975, 1, 0.0f, 0.0},
        {1975, 32, 6.0f, 31.25 * kDay},
        {1976, 1, 0.0f, 365 * kDay},
        {1977, 1, 12.0f, (365 + 366 + 0.5) * kDay},  // 1976 is a leap year
        // 1975..1999: 25 years with the 6 leap years 1976, 1980, ..., 1996.
        {2000, 60, 18.0f, (25 * 365 + 6 + 59 + 0.75) * kDay},
        // 2000 is a leap year (divisible by 400), 2100 is not.
        {2101, 1, 0.0f, (126 * 365 + 31) * kDay},
        {1970, 100, 0.0f, 99 * kDay},  // before the reference year: no whole years
    };
    for (const auto& c : cases)
        EXPECT_NEAR(rbc::get_seconds_from_reference_time(c.year, c.doy, c.hour, 1975), c.expected, 1e-6)
            << c.year << " " << c.doy;

    EXPECT_NEAR(rbc::gaussian_func(3.5 * kDay, 3.5f), 0.6065306597, 1e-9);
    EXPECT_NEAR(rbc::gaussian_func(kDay, 3.5f), 0.9600054413, 1e-9);  // exp(-0.5 / 3.5^2)
    EXPECT_NEAR(rbc::gaussian_func(-7 * kDay, 3.5f), 0.1353352832, 1e-9);
    EXPECT_EQ(rbc::gaussian_func(0.0, 3.5f), 1.0);

    // The decimal hour of 05:30:36.5 in single precision.
    auto img = make_image(chans_, 1, 1, 1976, 1, 11, 11, 5, 30);
    img.Start_Time.seconds = 36;
    img.Start_Time.sec1000 = 500;
    EXPECT_NEAR(rbc::image_decimal_hour(img), 5.0 + 30.0 / 60 + 36.5 / 3600, 1e-6);
}

TEST_F(BiasHistory, WindowAveragesTheRichestEntriesWithGaussianWeights)
{
    const std::vector<double> vA = {1, 2, 3, 4, 5, 6}, vB = {-1, 0.5, 2, 8, 1, 0}, vC = {10, 10, 10, 10, 10, 10};
    const double edge = 10 * kDay + 1;
    HistoryBytes h;
    h.block(kImageTime - kDay, 1, {{8, 6, 100, vA}, {9, 2, 40, {0.5, 0.25}}})
        .block(kImageTime - kDay, 2, {{8, -999, 0, {}}, {9, -999, 0, {}}})
        .block(kImageTime - 3.5 * kDay, 1, {{8, 6, 50, vB}, {9, 2, 60, {1.5, -0.25}}})
        .block(kImageTime - edge, 1, {{8, 6, 20, vC}})              // oldest entry still inside
        .block(kImageTime - edge - 1, 1, {{8, 6, 1000, {99, 99, 99, 99, 99, 99}}})  // one second too old
        .block(kImageTime + 3600, 1, {{8, 6, 1000, {77, 77, 77, 77, 77, 77}}})      // after the image
        .block(kImageTime - 2 * kDay, 1, {{8, 2, 1000, {55, 55}}})  // fewer coefficients: ignored
        .block(kImageTime - 2 * kDay, 2, {{8, 1, 30, {0.75}}});     // the only night function
    h.write(path("hist.12"));

    auto img = start();
    rbc::vond_setup_bias_function(img, bias);

    const double wA = weight(100, kDay), wB = weight(50, 3.5 * kDay), wC = weight(20, edge);
    const auto& day8 = bias.radbias.Current.Func(1).Coef(8);
    ASSERT_EQ(day8.nVars, 6);
    EXPECT_EQ(day8.nObs, 1);
    EXPECT_EQ(day8.Weight, 1.0);
    for (int k = 1; k <= 6; ++k) {
        const double expected = (wA * vA[k - 1] + wB * vB[k - 1] + wC * vC[k - 1]) / (wA + wB + wC);
        EXPECT_NEAR(day8.Value(k), expected, 1e-12) << k;
    }
    EXPECT_EQ(day8.Value(7), 0.0);
    EXPECT_EQ(bias.radbias.Sum.Func(1).Coef(8).nObs, 170);

    const auto& day9 = bias.radbias.Current.Func(1).Coef(9);
    const double w9a = weight(40, kDay), w9b = weight(60, 3.5 * kDay);
    ASSERT_EQ(day9.nVars, 2);
    EXPECT_NEAR(day9.Value(1), (w9a * 0.5 + w9b * 1.5) / (w9a + w9b), 1e-12);
    EXPECT_NEAR(day9.Value(2), (w9a * 0.25 - w9b * 0.25) / (w9a + w9b), 1e-12);

    const auto& night8 = bias.radbias.Current.Func(2).Coef(8);
    ASSERT_EQ(night8.nVars, 1);
    EXPECT_NEAR(night8.Value(1), 0.75, 1e-14);
    EXPECT_EQ(bias.radbias.Current.Func(2).Coef(9).nVars, -999);

    // New carries the image time and channel list; Sum the channels of the last blocks.
    EXPECT_EQ(bias.radbias.New.Func(1).Time, kImageTime);
    EXPECT_EQ(bias.radbias.New.Func(2).NChan, 2);
    EXPECT_EQ(bias.radbias.New.Func(2).Chan_ID(2), 9);
    EXPECT_GT(bias.radbias.Sum.Count, 0);
    EXPECT_EQ(bias.radbias.Sum.Func(1).NChan, 1);
    EXPECT_EQ(bias.radbias.Sum.Func(1).Chan_ID(1), 8);

    EXPECT_NE(log().find(" Day Time or Total : "), std::string::npos);
    EXPECT_NE(log().find(" Night Time : "), std::string::npos);
    EXPECT_NE(log().find(" Channel ID =  8"), std::string::npos) << log();
}

TEST_F(BiasHistory, MissingHistoryLeavesNoFunctionButKnowsTheImageTime)
{
    auto img = start();
    rbc::vond_setup_bias_function(img, bias);
    EXPECT_EQ(bias.radbias.Current.Func(1).Coef(8).nVars, -999);
    EXPECT_EQ(bias.radbias.Sum.Count, 0);
    EXPECT_EQ(bias.radbias.New.Func(1).Time, kImageTime);
    EXPECT_EQ(bias.radbias.New.Func(2).Time, kImageTime);
    EXPECT_FALSE(fs::exists(path("hist.12")));
}

TEST_F(BiasHistory, EntriesWithoutWeightMakeNoFunction)
{
    // 300 days old inside a 400-day window: the Gaussian weight underflows to 0.
    HistoryBytes h;
    h.block(kImageTime - 300 * kDay, 1, {{8, 6, 100, {1, 2, 3, 4, 5, 6}}}).block(kImageTime - 300 * kDay, 2, {});
    h.write(path("hist.12"));
    auto img = start(400);
    rbc::vond_setup_bias_function(img, bias);
    const auto& c = bias.radbias.Current.Func(1).Coef(8);
    EXPECT_EQ(c.nVars, -999);
    for (int k = 1; k <= 9; ++k) EXPECT_FALSE(std::isnan(c.Value(k)));
}

// A history that ends inside an entry, or holds a block the layout does not allow, stops
// the run, naming the file. Each case follows one whole entry of 92 bytes (a day block of
// 36 + 12 + 8 bytes, a night block of 36) with its tail; an incomplete entry is refused
// with the file's size and the byte where its last whole entry ends (92), where cutting
// it drops the whole of the incomplete entry, the day block of a torn night block with it.
TEST_F(BiasHistory, DamagedHistoryStopsTheRun)
{
    const auto header = [](HistoryBytes& h, std::int32_t count, std::int32_t u = 1) {
        h.put<std::int32_t>(1976).put<std::int32_t>(1).put<std::int32_t>(1).put<std::int32_t>(1);
        h.put<float>(12.0f).put<double>(kImageTime).put<std::int32_t>(count).put<std::int32_t>(u);
    };
    const auto day = [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 1, 10, {0.25}}}); };  // 56 bytes
    const std::string cut = "Incorrect EOF found in historic data file %F (";
    const std::string at92 =
        "; its last whole entry ends at byte 92: cutting the file to 92 bytes drops the incomplete entry\n";
    // A block the layout does not allow, in a file of that many bytes.
    const auto corrupt = [](int bytes) {
        return "Corrupt historic data in %F (" + std::to_string(bytes) + " bytes): ";
    };
    const std::string drops92 =
        " in the block at byte 92; its last whole entry ends at byte 92: cutting the file to 92 bytes drops it and "
        "all that follows\n";
    const struct {
        const char* name;
        std::function<void(HistoryBytes&)> tail;
        std::string message;
    } cases[] = {
        {"cut inside the header", [](HistoryBytes& h) { h.put<std::int32_t>(1976).put<std::int32_t>(1); },
         cut + "100 bytes): it ends inside the header of the block that begins at byte 92" + at92},
        {"cut after the header", [&](HistoryBytes& h) { header(h, 2); },
         cut + "128 bytes): it ends inside an entry of the day block that begins at byte 92" + at92},
        {"cut inside an entry", [&](HistoryBytes& h) {
             header(h, 1);
             h.put<std::int32_t>(8);
         },
         cut + "132 bytes): it ends inside an entry of the day block that begins at byte 92" + at92},
        {"cut inside the values",
         [&](HistoryBytes& h) {
             header(h, 1);
             h.put<std::int32_t>(8).put<std::int32_t>(6).put<std::int32_t>(10).put<double>(1.0);
         },
         cut + "148 bytes): it ends inside the values of an entry of the day block that begins at byte 92" + at92},
        {"ends after a day block", day,
         cut + "148 bytes): it ends after the day block that begins at byte 92, before its night block" + at92},
        {"cut inside the header of the night block",
         [&](HistoryBytes& h) {
             day(h);
             h.put<std::int32_t>(1976).put<std::int32_t>(1).put<std::int32_t>(1);
         },
         cut + "160 bytes): it ends inside the header of the block that begins at byte 148" + at92},
        {"cut inside an entry of the night block",
         [&](HistoryBytes& h) {
             day(h);
             header(h, 1, 2);
             h.put<std::int32_t>(8);
         },
         cut + "188 bytes): it ends inside an entry of the night block that begins at byte 148" + at92},
        {"night block of another time",
         [&](HistoryBytes& h) {
             day(h);
             h.block(kImageTime + 60, 2, {});
         },
         cut + "184 bytes): it ends after the night block that begins at byte 148, which follows no day block of "
               "its time" + at92},
        {"map index outside 1..30",
         [](HistoryBytes& h) { h.block(kImageTime, 1, {{31, 1, 10, {1.0}}}); }, "Corrupt historic data"},
        {"more than nine coefficients",
         [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 10, 10, std::vector<double>(10, 1.0)}}); },
         "Corrupt historic data"},
        {"function neither day nor night", [](HistoryBytes& h) { h.block(kImageTime, 3, {}); },
         corrupt(128) + "function 3" + drops92},
        // Stray bytes that make no block header (head -c 36 /dev/zero >> the history).
        {"36 zero bytes at the end", [](HistoryBytes& h) { h.put(std::array<std::int32_t, 9>{}); },
         corrupt(128) + "function 0" + drops92},
        // Observation counts outside 0 to the limit would overflow the sum of the window.
        {"negative observation count", [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 1, -1, {1.0}}}); },
         corrupt(148) + "observation count -1 of channel 8 (outside 0 to 100000000)" + drops92},
        {"observation count above the limit",
         [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 1, 2147483647, {1.0}}}); },
         "observation count 2147483647 of channel 8 (outside 0 to 100000000) in the block at byte 92"},
        {"coefficient not finite",
         [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 2, 10, {1.0, std::nan("")}}}); },
         corrupt(156) + "coefficient 2 of channel 8 is not finite: nan" + drops92},
        {"infinite coefficient", [](HistoryBytes& h) { h.block(kImageTime, 2, {{9, 1, 10, {-HUGE_VAL}}}); },
         corrupt(148) + "coefficient 1 of channel 9 is not finite: -inf" + drops92},
        // Finite coefficients that no bias of single precision can come from.
        {"huge coefficient", [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 2, 10, {1.0, 1.8e307}}}); },
         corrupt(156) + "coefficient 2 of channel 8 is beyond -1e+30 to 1e+30: 1.8e+307" + drops92},
        {"coefficient just beyond the bound",
         [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 4, 10, {1.0, 0.5, -1.0000000000000002e30, 0.0}}}); },
         corrupt(172) + "coefficient 3 of channel 8 is beyond -1e+30 to 1e+30: -1.0000000000000002e+30" + drops92},
        {"five coefficients", [](HistoryBytes& h) { h.block(kImageTime, 1, {{8, 5, 10, {1, 2, 3, 4, 5}}}); },
         corrupt(180) + "channel 8 with 5 coefficients" + drops92},
        {"block time not a number", [](HistoryBytes& h) { h.block(std::nan(""), 1, {{8, 1, 10, {1.0}}}); },
         corrupt(148) + "time nan (not finite)" + drops92},
    };
    for (const auto& c : cases) {
        bias = rbc::RadianceBiasState{};  // a new run
        fs::remove(path("hist.12"));
        HistoryBytes h;
        h.block(kImageTime - kDay, 1, {{8, 1, 10, {0.5}}}).block(kImageTime - kDay, 2, {});
        c.tail(h);
        h.write(path("hist.12"));
        auto img = start();
        clear_log();
        const int status = stop_status([&] { rbc::vond_setup_bias_function(img, bias); });
        std::string message = c.message;
        if (const auto at = message.find("%F"); at != std::string::npos) message.replace(at, 2, path("hist.12"));
        EXPECT_EQ(status, hesk::kExitCritical) << c.name;
        EXPECT_NE(log().find(message), std::string::npos) << c.name << "\n" << log();
        EXPECT_NE(log().find(" ROUTINE - VOND_Setup_Bias_Function"), std::string::npos) << c.name;
        EXPECT_EQ(read_bytes(path("hist.12")), h.bytes()) << c.name;  // never repaired
    }

    // 20 bytes and nothing before them: no whole entry.
    fs::remove(path("hist.12"));
    hesk_test::write_values(dir_ / "hist.12", std::vector<std::uint8_t>(20, 1));
    auto img = start();
    clear_log();
    EXPECT_EQ(stop_status([&] { rbc::vond_setup_bias_function(img, bias); }), hesk::kExitCritical);
    EXPECT_NE(log().find(" CRITICAL : Incorrect EOF found in historic data file " + path("hist.12") +
                         " (20 bytes): it ends inside the header of the block that begins at byte 0; it holds no "
                         "whole entry: cutting the file to 0 bytes drops the incomplete entry\n"),
              std::string::npos)
        << log();
}

// Only the end of a history decides whether it is whole: a day block left in its middle
// (cut there by hand, after the advice of an earlier build) is read as before, and its
// function counts.
TEST_F(BiasHistory, DayBlockWithoutItsNightBlockInsideTheFileIsRead)
{
    HistoryBytes h;
    h.block(kImageTime - 2 * kDay, 1, {{8, 1, 10, {0.5}}})
        .block(kImageTime - 2 * kDay, 2, {})
        .block(kImageTime - kDay, 1, {{8, 1, 10, {1.5}}})  // its night block cut away
        .block(kImageTime - 0.5 * kDay, 1, {{8, 1, 10, {2.5}}})
        .block(kImageTime - 0.5 * kDay, 2, {});
    h.write(path("hist.12"));
    auto img = start();
    EXPECT_EQ(stop_status([&] { rbc::vond_setup_bias_function(img, bias); }), -1) << log();
    const double w1 = weight(10, 2 * kDay), w2 = weight(10, kDay), w3 = weight(10, 0.5 * kDay);
    EXPECT_NEAR(bias.radbias.Current.Func(1).Coef(8).Value(1), (0.5 * w1 + 1.5 * w2 + 2.5 * w3) / (w1 + w2 + w3),
                1e-12);
}

// Coefficients that earlier builds wrote (the intercepts of ordinary fits, the fits of a
// scene at nadir, up to the bound) are read as they stand and averaged.
TEST_F(BiasHistory, LargeCoefficientsOfEarlierBuildsAreReadAsTheyStand)
{
    const std::vector<double> six = {-743.1961094528804, 41.3, 2.56, -11.75, -0.14, 0.875};
    const std::vector<double> two = {14501.8, -1e30};
    HistoryBytes h;
    h.block(kImageTime - kDay, 1, {{8, 6, 100, six}, {9, 2, 40, two}}).block(kImageTime - kDay, 2, {});
    h.write(path("hist.12"));
    auto img = start();
    EXPECT_EQ(stop_status([&] { rbc::vond_setup_bias_function(img, bias); }), -1) << log();
    for (std::size_t k = 0; k < six.size(); ++k)
        EXPECT_NEAR(bias.radbias.Current.Func(1).Coef(8).Value(static_cast<int>(k) + 1), six[k],
                    1e-12 * std::fabs(six[k]));
    EXPECT_NEAR(bias.radbias.Current.Func(1).Coef(9).Value(1), two[0], 1e-9);
    EXPECT_NEAR(bias.radbias.Current.Func(1).Coef(9).Value(2), two[1], 1e16);
}

// The saved input whose two counts of 2^31 - 1 once overflowed the window's sum.
TEST_F(BiasHistory, SavedOverflowInputIsCorrupt)
{
    fs::copy_file(fs::path(HESK_SOURCE_DIR) / "tests/fuzz/regressions/bias_history/nobs_overflow", path("hist.12"));
    auto img = start();
    clear_log();
    EXPECT_EQ(stop_status([&] { rbc::vond_setup_bias_function(img, bias); }), hesk::kExitCritical);
    EXPECT_NE(log().find("Corrupt historic data in " + path("hist.12") + " ("), std::string::npos) << log();
    EXPECT_NE(log().find(" bytes): observation count 2147483647 of channel 8 (outside 0 to 100000000) in the block at "
                         "byte 0; it holds no whole entry: cutting the file to 0 bytes drops it and all that follows"),
              std::string::npos)
        << log();
}

TEST_F(BiasHistory, MergeOfTheNewFunctionByCoefficientCount)
{
    const struct {
        const char* name;
        std::int32_t sum_nvars;
        std::int32_t new_nvars;
        double expected_c1;
        std::int32_t expected_nvars;
    } cases[] = {
        // Sum 2 (weight 30, c1 1.0) and new 2 (30 obs, c1 3.0): (30*1 + 30*3) / 60.
        {"same count: weighted together", 2, 2, 2.0, 2},
        {"richer new function replaces the sums", 2, 6, 3.0, 6},
        {"poorer new function is ignored", 6, 2, 1.0, 6},
    };
    for (const auto& c : cases) {
        bias = rbc::RadianceBiasState{};  // a new run
        fs::remove(path("hist.12.averaged"));
        HistoryBytes h;
        h.block(kImageTime, 1, {{8, c.sum_nvars, 30, std::vector<double>(c.sum_nvars, 1.0)}}).block(kImageTime, 2, {});
        fs::remove(path("hist.12"));
        h.write(path("hist.12"));
        auto img = start();
        rbc::vond_setup_bias_function(img, bias);
        auto& nw = bias.radbias.New.Func(1).Coef(8);
        nw.nVars = c.new_nvars;
        nw.nObs = 30;
        nw.Value.fill(0.0);
        for (int k = 1; k <= c.new_nvars; ++k) nw.Value(k) = 3.0;
        rbc::add_to_radiance_bias(img, bias);
        const auto& cur = bias.radbias.Current.Func(1).Coef(8);
        EXPECT_EQ(cur.nVars, c.expected_nvars) << c.name;
        EXPECT_NEAR(cur.Value(1), c.expected_c1, 1e-12) << c.name;
        EXPECT_NE(log().find("  Adding new radiance bias to historic data"), std::string::npos);
        const auto at_new = log().find(" New Radiance Bias :\n");
        ASSERT_NE(at_new, std::string::npos) << log();
        // The merged function's lines open with "Channel ID = " after the leading blank.
        EXPECT_NE(log().find("\n Channel ID =  8\n", at_new), std::string::npos) << log().substr(at_new);
    }
}

TEST_F(BiasHistory, AveragedFileGrowsByTwoBlocksOfTheCurrentFunction)
{
    auto img = start(10, -1.0f);
    rbc::vond_setup_bias_function(img, bias);
    auto& nw = bias.radbias.New.Func(1).Coef(8);
    nw.nVars = 6;
    nw.nObs = 400;
    for (int k = 1; k <= 6; ++k) nw.Value(k) = 0.5 * k;
    rbc::add_to_radiance_bias(img, bias);
    rbc::add_to_radiance_bias(img, bias);
    rbc::vond_append_bias_history(bias);

    const auto b = read_bytes(path("hist.averaged"));
    // Per image: day block 36 + (12 + 48) + 12, night block 36 + 12 + 12.
    const std::size_t image_bytes = 108 + 60;
    ASSERT_EQ(b.size(), 2 * image_bytes);
    for (std::size_t base : {std::size_t{0}, image_bytes}) {
        EXPECT_EQ(at<std::int32_t>(b, base + 0), 1976);
        EXPECT_EQ(at<std::int32_t>(b, base + 4), 1);
        EXPECT_EQ(at<std::int32_t>(b, base + 8), 11);
        EXPECT_EQ(at<std::int32_t>(b, base + 12), 11);
        EXPECT_EQ(at<float>(b, base + 16), 12.0f);
        EXPECT_EQ(at<double>(b, base + 20), kImageTime);
        EXPECT_EQ(at<std::int32_t>(b, base + 28), 2);
        EXPECT_EQ(at<std::int32_t>(b, base + 32), 1);
        EXPECT_EQ(at<std::int32_t>(b, base + 36), 8);
        EXPECT_EQ(at<std::int32_t>(b, base + 40), 6);
        EXPECT_EQ(at<std::int32_t>(b, base + 44), 1);  // the average counts as one observation
        for (int k = 1; k <= 6; ++k) EXPECT_NEAR(at<double>(b, base + 48 + 8 * (k - 1)), 0.5 * k, 1e-12);
        EXPECT_EQ(at<std::int32_t>(b, base + 96), 9);
        EXPECT_EQ(at<std::int32_t>(b, base + 100), -999);
        EXPECT_EQ(at<std::int32_t>(b, base + 104), 0);
        EXPECT_EQ(at<std::int32_t>(b, base + 108 + 28), 2);
        EXPECT_EQ(at<std::int32_t>(b, base + 108 + 32), 2);
        EXPECT_EQ(at<std::int32_t>(b, base + 108 + 36), 8);
        EXPECT_EQ(at<std::int32_t>(b, base + 108 + 40), -999);
    }
}

TEST_F(BiasHistory, MeanDifferencesAreAppendedPerImage)
{
    auto img = start();
    rbc::vond_setup_bias_function(img, bias);
    rbc::vond_zero_radiance_bias_means(bias);
    bias.mean_model_data_diff_day(8) = 3.0f;
    bias.nmean_model_data_diff_day(8) = 2;
    bias.mean_model_data_diff_bias_day(8) = 1.0f;
    bias.nmean_model_data_diff_bias_day(8) = 2;
    bias.mean_model_data_diff_night(9) = -1.5f;
    bias.nmean_model_data_diff_night(9) = 4;
    bias.mean_model_data_diff_bias_night(9) = 0.5f;
    bias.nmean_model_data_diff_bias_night(9) = 4;
    rbc::vond_write_bias_means(img, bias);
    rbc::vond_write_bias_means(img, bias);
    rbc::vond_append_bias_history(bias);

    const std::string one = "0.32443200000000E+08\n 2\n 8 1.5 0.5 -1e+30 -1e+30\n 9 -1e+30 -1e+30 -0.375 0.125\n";
    EXPECT_EQ(read_text(path("hist.12.mean_diff")), one + one);
}

// A channel without a valid map index gets no line, and the count line says how many
// lines follow: the check before the next append takes the entry as whole and lets it
// grow.
TEST_F(BiasHistory, CountLineCountsTheChannelLinesWritten)
{
    auto img = start();
    rbc::vond_setup_bias_function(img, bias);
    rbc::vond_zero_radiance_bias_means(bias);
    auto& list = bias.radbias.New.Func(1);
    list.NChan = 3;
    list.Chan_ID(1) = 8;
    list.Chan_ID(2) = 0;
    list.Chan_ID(3) = 9;
    rbc::vond_write_bias_means(img, bias);
    rbc::vond_append_bias_history(bias);
    rbc::vond_write_bias_means(img, bias);
    EXPECT_EQ(stop_status([&] { rbc::vond_append_bias_history(bias); }), -1) << log();

    const std::string one =
        "0.32443200000000E+08\n 2\n 8 -1e+30 -1e+30 -1e+30 -1e+30\n 9 -1e+30 -1e+30 -1e+30 -1e+30\n";
    EXPECT_EQ(read_text(path("hist.12.mean_diff")), one + one);
}

// With the correction on, the history's directory ("<Dir>/") must be a directory at
// set-up, and not blank (the history would go to the root directory); the stop names it.
// With the correction off nothing is looked at.
TEST_F(BiasHistory, HistoryDirectoryIsCheckedAtSetUp)
{
    write_text(path("a_file"), "x");
    const std::string missing = path("missing");
    const std::string refused = " CRITICAL : Radiance bias history directory ";
    const std::string blank = " CRITICAL : Radiance bias history directory is blank: write '.' for the current directory\n";
    const struct {
        std::string dir;
        bool on;
        std::string message;  // empty: no stop
    } cases[] = {
        {dir_.string(), true, ""},
        {dir_.string() + "/", true, ""},
        {missing, false, ""},
        {"", false, ""},
        {missing, true, refused + missing + "/ cannot hold the history: No such file or directory\n"},
        {path("a_file"), true, refused + path("a_file") + "/ cannot hold the history: Not a directory\n"},
        {"", true, blank},
        {"     ", true, blank},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.dir + "'");
        clear_log();
        auto job = make_job(chans_);
        job.Bias_Correct = c.on;
        job.BIAS_CORRECT_DIR = c.dir + "   ";  // trailing blanks are no part of the name
        rbc::vond_initialize_radiance_bias_function(job, make_image(chans_, 1, 1), bias);
        const int status = stop_status([&] { rbc::vond_check_bias_history_directory(bias); });
        if (c.message.empty()) {
            EXPECT_EQ(status, -1) << log();
            continue;
        }
        EXPECT_EQ(status, hesk::kExitCritical);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
}

// In a sticky folder that every user may write, a file of the history (of any hour, or a
// companion) found there is used only where it belongs to the run's user or the folder's
// owner: another user could rewrite it at will. The set-up stops with 1, naming the file
// and its owner, and a link in the words the appends use for it. Run as root (the only
// user that may give a file to another).
TEST_F(BiasHistory, HistoryFilesAnotherUserMadeFirstInAStickyFolderStopTheSetUp)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made as root only";
    constexpr uid_t kOther = 4321;
    const struct {
        const char* label;
        uid_t folder_owner;
        mode_t folder_mode;
        const char* file;
        uid_t file_owner;
        bool passes;
    } cases[] = {
        {"another user's history", 0, 01777, "hist.05", kOther, false},
        {"another user's companion", 0, 01777, "hist.17.mean_diff", kOther, false},
        {"another user's link", 0, 01777, "hist.00.averaged", kOther, false},
        {"the run's own history", 0, 01777, "hist.05", 0, true},
        {"the folder owner's history", kOther, 01777, "hist.05", kOther, true},
        {"a folder not sticky", 0, 0777, "hist.05", kOther, true},
        // Another user's hard link to a file of the run's user: owned by that user, still
        // not a file made there.
        {"a hard link to the run's own file", 0, 01777, "hist.05", 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path shared = dir_ / ("shared" + std::to_string(++n));
        fs::create_directory(shared);
        const fs::path f = shared / c.file;
        const bool hard_link = std::string(c.label).starts_with("a hard link");
        if (std::string(c.label).ends_with("link"))
            fs::create_symlink("elsewhere", f);
        else if (hard_link) {
            hesk_test::write_text(dir_ / "own_file", "");
            fs::create_hard_link(dir_ / "own_file", f);
        } else
            hesk_test::write_text(f, "");
        ASSERT_EQ(::lchown(f.c_str(), c.file_owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        clear_log();
        auto job = make_job(chans_);
        job.BIAS_CORRECT_DIR = shared.string();
        rbc::vond_initialize_radiance_bias_function(job, make_image(chans_, 1, 1), bias);
        const int status = stop_status([&] { rbc::vond_check_bias_history_directory(bias); });
        if (c.passes) {
            EXPECT_EQ(status, -1) << log();
            continue;
        }
        EXPECT_EQ(status, hesk::kExitCritical);
        const std::string why = "it is in " + shared.string() + ", a sticky folder that every user may write, and " +
                                (hard_link ? "has 2 links, so another user may have linked it there (its owner is "
                                             "root (uid 0))"
                                           : "neither this user nor the folder's owner owns it (its owner is uid "
                                             "4321)");
        const std::string name = shared.string() + "/" + c.file;
        const std::string link = std::string(c.label).ends_with("link")
                                     ? "Permission denied: the link " + name + " is not followed: "
                                     : "";
        EXPECT_NE(log().find(" CRITICAL : Radiance bias history file " + name + " is not used: " + link + why +
                             "; a history shared by several users belongs in a folder of their group\n"),
                  std::string::npos)
            << log();
    }
}

// A directory the run may not create files in holds its history only when one of the
// history's files there is writable by the run, of whichever hour (the image's is not
// known at set-up): a history its owner prepared for other users' runs. The check runs
// in a child process which, started as root, takes the ids of another user (no directory
// is closed to root).
TEST_F(BiasHistory, DirectoryClosedToTheRunNeedsAWritableHistoryFile)
{
    constexpr uid_t kOtherUser = 65534;
    const struct {
        const char* label;
        float step;
        std::vector<std::pair<const char*, bool>> files;  // name, writable by the run
        bool passes;
    } cases[] = {
        {"no file", 3.0f, {}, false},
        {"the history of another hour", 3.0f, {{"hist.17", true}}, true},
        {"a companion alone", 3.0f, {{"hist.00.mean_diff", true}}, true},
        {"files the run may only read", 3.0f, {{"hist.05", false}, {"hist.05.averaged", false}}, false},
        {"names of no history file", 3.0f, {{"hist", true}, {"hist.24", true}, {"hist.5", true}, {"other.05", true}},
         false},
        {"one history for every hour", -1.0f, {{"hist.averaged", true}}, true},
        {"an hour's file with one history for every hour", -1.0f, {{"hist.05", true}}, false},
    };
    const auto mode = [](unsigned bits) { return static_cast<fs::perms>(bits); };
    fs::permissions(dir_, mode(0755));  // the other user's way to the files
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path closed = dir_ / ("closed" + std::to_string(++n));
        fs::create_directory(closed);
        for (const auto& [name, writable] : c.files) {
            hesk_test::write_text(closed / name, "x");
            fs::permissions(closed / name, mode(writable ? 0666 : 0444));
        }
        fs::permissions(closed, mode(0555));
        auto job = make_job(chans_, c.step);
        job.BIAS_CORRECT_DIR = closed.string();
        rbc::vond_initialize_radiance_bias_function(job, make_image(chans_, 1, 1), bias);
        const fs::path child_log = dir_ / ("log" + std::to_string(n));  // made here, for the child to fill
        hesk_test::write_text(child_log, "");
        fs::permissions(child_log, mode(0666));
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                                     ::setuid(kOtherUser) != 0))
                ::_exit(90);
            const int status = hesk_test::stop_status([&] { rbc::vond_check_bias_history_directory(bias); }, 0);
            hesk_test::write_text(child_log, log());
            ::_exit(status);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st)) << st;
        EXPECT_EQ(WEXITSTATUS(st), c.passes ? 0 : hesk::kExitCritical) << read_text(child_log);
        if (!c.passes && c.step > 0.0f && c.files.empty()) {
            EXPECT_NE(read_text(child_log).find(" CRITICAL : Radiance bias history directory " + closed.string() +
                                                "/ cannot hold the history: Permission denied, and none of its "
                                                "history files hist.<hh>, hist.<hh>.averaged or hist.<hh>.mean_diff "
                                                "is writable\n"),
                      std::string::npos)
                << read_text(child_log);
        }
        fs::permissions(closed, mode(0755));  // for the removal of the test directory
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
