// Whole runs of the program with regression bias functions (algorithm types 1 and 4) on
// the sample scene (200 x 200 pixels off nadir at 00:00, all night), on a copy of it
// taken at 15:00 (the terminator crosses it: day and night functions of their own), and
// on the same scene placed at nadir, whose secants hardly vary. Four runs of each share
// a history that the later runs read and apply; they end 0 and their SST is as good as
// the mean-only correction's. A run at nadir cannot tell the secant terms from the
// intercept: it stores no function for those channels, says so, and the sample run on
// its history is as good as the sample's first run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "demo_scene/DemoScene.hpp"
#include "test_bias_fixtures.hpp"
#include "hesk_test_support.hpp"
#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;

namespace {

// The sample's size: a regression needs more than 10 000 usable pixels of a function.
constexpr int kScene = 200;
constexpr int kRuns = 4;
constexpr int kChannels[] = {6, 8, 9};  // map indices of the sample's channels

// One function of a history entry.
struct Function {
    std::int32_t m = 0, nvars = 0;
};

// The history's blocks, read with the layout of the files: a 36-byte header (entry count
// at byte 28), then per entry map index, nVars, nObs and nVars doubles. Each block's
// functions; an empty list for a file that does not parse.
std::vector<std::vector<Function>> history_blocks(const fs::path& file)
{
    const auto b = hesk_test::read_bytes(file);
    const auto i32 = [&](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    std::vector<std::vector<Function>> blocks;
    std::size_t at = 0;
    while (at + 36 <= b.size()) {
        const std::int32_t count = i32(at + 28);
        at += 36;
        std::vector<Function> block;
        for (std::int32_t i = 0; i < count; ++i) {
            if (at + 12 > b.size()) return {};
            const Function f{i32(at), i32(at + 4)};
            at += 12 + 8 * static_cast<std::size_t>(std::max(f.nvars, 0));
            block.push_back(f);
        }
        blocks.push_back(block);
    }
    if (at != b.size()) return {};
    return blocks;
}

// The scene's image taken at another time of day: the image time is word 5 of the AREA
// directory (HHMMSS), beside the date in word 4, in the byte order of the file.
void set_image_time(const fs::path& area, std::int32_t hhmmss)
{
    auto b = hesk_test::read_bytes(area);
    ASSERT_GE(b.size(), 20u);
    std::uint8_t date[4];
    std::memcpy(date, b.data() + 12, 4);
    const std::uint8_t big[4] = {0x00, 0x01, 0xAE, 0x5C};  // 110172: 21 June 2010
    const bool swapped = std::memcmp(date, big, 4) == 0;
    if (!swapped) {
        ASSERT_EQ(std::memcmp(date, "\x5C\xAE\x01\x00", 4), 0) << "not the sample's date";
    }
    for (int k = 0; k < 4; ++k) {
        const int shift = 8 * (swapped ? 3 - k : k);
        b[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((hhmmss >> shift) & 0xFF);
    }
    hesk_test::write_values(area, b);
}

struct Figures {
    int status = -1;
    std::string log;
    double clear = 0.0;  // percent of the scored sea pixels found clear
    double sst_bias = 0.0, sst_sd = 0.0;
};

class BiasRegressionRun : public hesk_test::DirTest {
public:
    static void TearDownTestSuite()
    {
        for (const auto& [name, dir] : scenes_) fs::remove_all(dir);
        scenes_.clear();
        reference_.clear();
    }

protected:
    // A scene of the sample's size, made once for the test program: off nadir (the
    // sample) or at nadir.
    static const fs::path& scene(bool nadir, int size = kScene)
    {
        const std::string name = (nadir ? "nadir" : "sample") + std::to_string(size);
        auto it = scenes_.find(name);
        if (it != scenes_.end()) return it->second;
        const fs::path root =
            fs::temp_directory_path() / ("hesk_bias_regression_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data");
        const fs::path examples = fs::path(HESK_SOURCE_DIR) / "examples";
        for (const char* f : {"MSG02.INF", "NWP_GLOBAL.INF", "SRT.INF", "SRT_MSG02_MAP.INF"})
            fs::copy_file(examples / "data" / f, root / "data" / f);
        DemoScene::Options o;
        if (nadir) o.placement = DemoScene::Placement::Centred;
        o.lines = o.elements = size;
        std::string error;
        EXPECT_TRUE(DemoScene::make_scene(root.string(), o, error)) << error;
        return scenes_.emplace(name, root).first->second;
    }

    // A directory named name under the test's own, holding the scene with the sample's
    // job (without the high-resolution SST) whose three channels take the bias types
    // (one type, or a day and a night type), taken at hhmmss.
    fs::path job_dir(const std::string& name, bool nadir, const std::string& types, std::int32_t hhmmss = 0,
                     int size = kScene)
    {
        const fs::path dir = dir_ / name;
        fs::create_directories(dir / "out");
        fs::copy(scene(nadir, size), dir, fs::copy_options::recursive);
        sample_job::write_job(dir / "demo.job", size, "", false);
        std::string job = hesk_test::read_text(dir / "demo.job");
        for (const char* tail : {"IR 3.9: mean bias only", "IR 10.8: mean bias only", "IR 12.0: mean bias only"})
            sample_job::replace_job_value(job, tail, types);
        hesk_test::write_text(dir / "demo.job", job);
        if (hhmmss != 0) set_image_time(dir / "data/AREA0001", hhmmss);
        return dir;
    }

    // One run of the program in dir, judged against the truth of its scene.
    static Figures run(const fs::path& dir)
    {
        Figures f;
        const sample_job::RunResult r = sample_job::run(dir, "demo.job\n");
        f.status = r.status;
        f.log = r.out;
        if (r.status != 0) return f;
        DemoScene::Truth truth;
        DemoScene::Assessment a;
        std::string error;
        EXPECT_TRUE(DemoScene::read_truth((dir / "data/AREA0001.TRUTH.nc").string(), truth, error) &&
                    DemoScene::assess((dir / "out/AREA0001.BAYES_PRD.nc").string(), truth, a, error))
            << error;
        f.clear = a.sea > 0 ? 100.0 * static_cast<double>(a.found_clear) / static_cast<double>(a.sea) : 0.0;
        f.sst_bias = a.sst_bias;
        f.sst_sd = a.sst_sd;
        return f;
    }

    // The first run of the sample's own job (the mean-only correction, type 0) at hhmmss,
    // once for the test program.
    const Figures& reference(std::int32_t hhmmss)
    {
        auto it = reference_.find(hhmmss);
        if (it != reference_.end()) return it->second;
        const Figures f = run(job_dir("type0_" + std::to_string(hhmmss), false, "0", hhmmss));
        EXPECT_EQ(f.status, 0) << f.log;
        return reference_.emplace(hhmmss, f).first->second;
    }

    static std::map<std::string, fs::path> scenes_;
    static std::map<std::int32_t, Figures> reference_;
};

std::map<std::string, fs::path> BiasRegressionRun::scenes_;
std::map<std::int32_t, Figures> BiasRegressionRun::reference_;

struct RunCase {
    const char* name;
    const char* types;    // of the three channels: one type, or the day and the night type
    std::int32_t hhmmss;  // the image's time
    // The number of coefficients each function of the last entry holds (the day or
    // single function, then the night function): the regressions the runs make.
    std::int32_t nvars[2];
    bool nadir;  // then a run of the type at nadir, and the sample on its history
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RegressionRuns : public BiasRegressionRun, public ::testing::WithParamInterface<RunCase> {};

}  // namespace

// Four runs share the history: each ends 0 and adds one entry (a day and a night block);
// the last entry holds the regressions; the last run's SST is within 0.05 K of the
// mean-only correction's mean error on the same scene, with a standard deviation below
// 0.5 K.
TEST_P(RegressionRuns, FourRunsShareTheHistory)
{
    const RunCase& c = GetParam();
    const Figures& ref = reference(c.hhmmss);
    const fs::path dir = job_dir("runs", false, c.types, c.hhmmss);
    const std::string history = c.hhmmss == 0 ? "out/DEMO_BIAS.00" : "out/DEMO_BIAS.15";
    Figures first, last;
    for (int k = 1; k <= kRuns; ++k) {
        last = run(dir);
        ASSERT_EQ(last.status, 0) << "run " << k << "\n" << last.log;
        if (k == 1) first = last;
        EXPECT_EQ(history_blocks(dir / history).size(), 2u * k) << "run " << k;
    }
    const auto blocks = history_blocks(dir / history);
    ASSERT_EQ(blocks.size(), 2u * kRuns);
    for (int u = 1; u <= 2; ++u) {
        const auto& block = blocks[2 * kRuns - 3 + u];
        ASSERT_EQ(block.size(), 3u);
        for (const Function& f : block) EXPECT_EQ(f.nvars, c.nvars[u - 1]) << "function " << u << " channel " << f.m;
    }
    EXPECT_LE(std::fabs(last.sst_bias - ref.sst_bias), 0.05) << last.sst_bias << " against " << ref.sst_bias;
    EXPECT_LT(last.sst_sd, 0.5);

    if (!c.nadir) return;
    // At nadir the secants hardly vary: no function of this type for any channel, and a
    // warning that names each channel, the type and why. The sample on that history is
    // as good as its first run.
    const std::string type = c.types;
    const fs::path nadir = job_dir("nadir", true, type);
    const Figures n = run(nadir);
    ASSERT_EQ(n.status, 0) << n.log;
    for (const int m : kChannels)
        EXPECT_NE(n.log.find("WARNING  : No bias function for channel ID " + std::to_string(m) + " (type " + type +
                             ", day and night) from this image: the secant term S varies too little over the "),
                  std::string::npos)
            << m << "\n" << n.log;
    const auto nadir_blocks = history_blocks(nadir / "out/DEMO_BIAS.00");
    ASSERT_EQ(nadir_blocks.size(), 2u);
    for (const Function& f : nadir_blocks[0]) EXPECT_EQ(f.nvars, -999) << f.m;

    const fs::path after = job_dir("after_nadir", false, type);
    for (const char* f : {"DEMO_BIAS.00", "DEMO_BIAS.00.averaged", "DEMO_BIAS.00.mean_diff"})
        fs::copy_file(nadir / "out" / f, after / "out" / f);
    const Figures s = run(after);
    ASSERT_EQ(s.status, 0) << s.log;
    EXPECT_LE(std::fabs(s.clear - first.clear), 1.0) << s.clear << " against " << first.clear;
}

INSTANTIATE_TEST_SUITE_P(Runs, RegressionRuns,
                         ::testing::Values(RunCase{"Type1", "1", 0, {6, -999}, true},
                                           RunCase{"Type4", "4", 0, {4, -999}, true},
                                           RunCase{"Pair11", "1 1", 150000, {6, 6}, false},
                                           RunCase{"Pair44", "4 4", 150000, {4, 4}, false},
                                           RunCase{"Pair04", "0 4", 150000, {1, 4}, false}),
                         [](const ::testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

// A history applied outside the fit it came from: functions of another type than the
// job's, fitted at nadir and applied off nadir or the reverse, or with a damaged
// coefficient. Each history is one entry a day before the sample's image (21 June 2010,
// 00:00, all night: single functions) holding the functions that such runs stored:
// the coefficients of the sample's third type-4 run and second type-1 run (200 x 200),
// and of a type-4 and a type-1 run on the scene at nadir, 1100 x 1100 pixels, where the
// secant term's spread just passes its bound. The runs are made on 60 x 60 scenes (the
// sample's corner, and at nadir), where the clear fractions behave as on the sample's
// size; each ends 0, and its clear fraction is within one point of the run it stands for.
namespace {

using History = std::vector<bias_test::HistoryBytes::Entry>;

const History kOffNadirType4 = {
    {6, 4, 27501, {-165.46953714547195, 0.5511109567830814, 89.62543177302933, -0.28657428252719086}},
    {8, 4, 27501, {-18.16584046003716, 0.0645297875351978, 75.72271655330889, -0.26218720500757675}},
    {9, 4, 27501, {58.91876545511261, -0.20034631331045774, 28.547823509392344, -0.10733958547822327}}};
const History kOffNadirType1 = {
    {6, 6, 27535, {-814.8671353480764, 182.31587029979158, 2.675854466752841, 40.96491736756812,
                   -0.597963908101279, -9.344332839631528}},
    {8, 6, 27535, {-167.99483139734838, 13.717192957421423, 0.5405697906517081, 12.275220245235268,
                   -0.043066564908343576, -1.187905932817645}},
    {9, 6, 27535, {5.3367425137480575, -0.42178291293290154, -0.03922683039389096, 4.1124515088815485,
                   0.0029896417090843354, -0.2280268468958239}}};
const History kNadirType4 = {
    {6, 4, 802382, {-110.60236964746929, 0.3706346364950424, 1790.8457893132252, -5.986922187357493}},
    {8, 4, 802382, {-73.99365367114922, 0.2511396567481867, 1274.0576654930055, -4.306381284227835}},
    {9, 4, 802382, {2.1782954444984473, -0.006136450853001465, 285.0581498864566, -0.9774082056004003}}};
const History kNadirType1 = {
    {6, 6, 802382, {150.60413027035776, -75.00254668371971, -0.5151942730737221, 76.96691113217985,
                    0.2553427868191437, -27.570323063049067}},
    {8, 6, 802382, {121.38092481882416, -25.089094409131953, -0.41887285194725454, 34.525909204066764,
                    0.08638226569390271, -5.270857406320252}},
    {9, 6, 802382, {37.41676884572031, -3.962368479092598, -0.1357489338674814, 26.436958708180057,
                    0.014431694415572988, -2.344959456776548}}};

History with_coefficient(History h, std::int32_t m, int k, double value)
{
    for (auto& e : h)
        if (e.m == m) e.values[static_cast<std::size_t>(k - 1)] = value;
    return h;
}

}  // namespace

TEST_F(BiasRegressionRun, HistoryAppliedOutsideItsFitIsDroppedAndTheImageProcessedAgain)
{
    constexpr int kSmall = 60;
    struct Row {
        const char* name;
        const History* history;
        bool nadir;              // the scene the run is made on
        const char* types;       // of the run on the history
        // The run it stands for: the same job type on the same history ("" no such run:
        // the run of the scene without a history).
        const char* like_types;
        // The channel named by the warning of a function beyond the bound (0: none) and
        // its job type.
        std::int32_t warned;
    };
    const History damaged = with_coefficient(kOffNadirType4, 9, 3, 1e20);
    const Row rows[] = {
        {"Type4Then0", &kOffNadirType4, false, "0", "4", 0},
        {"Type1Then4", &kOffNadirType1, false, "4", "1", 0},
        {"NadirType4ThenSample", &kNadirType4, false, "4", "", 6},
        {"NadirType1ThenSample", &kNadirType1, false, "1", "", 6},
        {"SampleType1ThenNadir", &kOffNadirType1, true, "1", "", 6},
        {"Coefficient1e20", &damaged, false, "4", "", 9},
    };
    const double t_image = VOND_RadianceBiasCorrect::get_seconds_from_reference_time(2010, 172, 0.0f, 1975);
    const auto run_on = [&](const std::string& name, bool nadir, const std::string& types, const History* h) {
        const fs::path dir = job_dir(name, nadir, types, 0, kSmall);
        if (h != nullptr) {
            bias_test::HistoryBytes bytes;
            bytes.block(t_image - 86400.0, 1, *h, 2010, 6, 20, 171, 0.0f)
                .block(t_image - 86400.0, 2, {{6, -999, 0, {}}, {8, -999, 0, {}}, {9, -999, 0, {}}}, 2010, 6, 20, 171,
                       0.0f);
            bytes.write((dir / "out/DEMO_BIAS.00").string());
        }
        return run(dir);
    };
    std::map<std::string, Figures> runs;  // the runs stood for, by scene and type
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each type stands for runs on one history.
        const std::string like = std::string(r.nadir ? "nadir" : "sample") + "_" + r.like_types;
        if (!runs.contains(like)) {
            runs[like] = run_on(like, r.nadir, *r.like_types ? r.like_types : r.types,
                                *r.like_types ? r.history : nullptr);
            ASSERT_EQ(runs[like].status, 0) << runs[like].log;
        }
        const Figures f = run_on(r.name, r.nadir, r.types, r.history);
        ASSERT_EQ(f.status, 0) << f.log;
        EXPECT_LE(std::fabs(f.clear - runs[like].clear), 1.0) << f.clear << " against " << runs[like].clear;
        const std::string beyond = "WARNING  : The history's bias function of channel ID ";
        if (r.warned == 0) {
            EXPECT_EQ(f.log.find(beyond), std::string::npos) << f.log;
            continue;
        }
        EXPECT_NE(f.log.find(beyond + std::to_string(r.warned) + " (type " + r.types + ", "), std::string::npos)
            << f.log;
        EXPECT_NE(f.log.find("the image is processed again without it"), std::string::npos) << f.log;
    }
}

}  // namespace HESK_TEST_FILE
