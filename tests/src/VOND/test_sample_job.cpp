// The sample job end to end: the processor reads the scene's image and auxiliary data,
// and its products are judged against the truth the scene was made from. The sample
// itself (200 x 200 pixels off nadir, as `make demo` makes it) is made and run once for
// the checks of the scene and of the run's accuracy; smaller scenes serve the checks of
// the product files: the netCDF product opens with the netCDF tools, the DUMP and the
// standard binary file read back at their offsets, and a second run applies the bias
// history of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <netcdf.h>

#include "sample_job_support.hpp"

namespace HESK_TEST_FILE {

namespace fs = std::filesystem;
using sample_job::RunResult;

namespace {

// 60 x 60 pixels: 3600, of which the north-east corner is land.
constexpr int kN = 60;
const char* const kProduct = "out/AREA0001.BAYES_PRD.nc";

class SampleScene : public hesk_test::DirTest {
protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        sample_job::make_scene(dir_, kN);
    }
    // Without the high-resolution SST analysis, whose renormalisation over the global
    // forecast grid is most of a small run; the sample run (SampleDemo) keeps it.
    RunResult run(const std::string& format = "")
    {
        sample_job::write_job(dir_ / "small.job", kN, format, false);
        return sample_job::run(dir_, "small.job\n");
    }
    DemoScene::Truth truth() const
    {
        DemoScene::Truth t;
        std::string error;
        EXPECT_TRUE(DemoScene::read_truth((dir_ / "data/AREA0001.TRUTH.nc").string(), t, error)) << error;
        return t;
    }
};

template <typename T>
T at(const std::vector<std::uint8_t>& b, std::size_t offset)
{
    T v{};
    if (offset + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

// Offsets in the DUMP file of an n x n scene of three channels: satellite id, elements,
// lines, channels; channel planes; background BTs and their two tangent-linear sets per
// channel; clear probabilities (all, spectral, textural); satellite and solar zenith
// angles; SSTb; a flag with two more planes when the 3.x um correction ran; longitude,
// latitude, TCWV, SST.
struct DumpLayout {
    std::size_t plane, pclr, sat_za, flag;
    DumpLayout(int n) : plane(4u * n * n), pclr(16 + 4 * 3 * plane), sat_za(pclr + 3 * plane), flag(pclr + 6 * plane) {}
};

// The sample as `make demo` makes and runs it, once for the suite.
struct SampleRun {
    fs::path dir;
    RunResult run;
    DemoScene::Truth truth;
    DemoScene::Assessment a;
    std::string error;
};

class SampleDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sample_ = std::make_unique<SampleRun>();
        SampleRun& s = *sample_;
        s.dir = fs::temp_directory_path() / ("hesk_SampleJob_" + std::to_string(::getpid()));
        fs::remove_all(s.dir);
        fs::create_directories(s.dir / "data");
        const fs::path examples = fs::path(HESK_SOURCE_DIR) / "examples";
        for (const char* f : {"MSG02.INF", "NWP_GLOBAL.INF", "SRT.INF", "SRT_MSG02_MAP.INF"})
            fs::copy_file(examples / "data" / f, s.dir / "data" / f);
        fs::copy_file(examples / "demo.job", s.dir / "demo.job");
        if (!DemoScene::make_scene(s.dir.string(), DemoScene::Options{}, s.error)) return;
        s.run = sample_job::run(s.dir, "demo.job\n");
        if (s.run.status == 0 && DemoScene::read_truth((s.dir / "data/AREA0001.TRUTH.nc").string(), s.truth, s.error))
            DemoScene::assess((s.dir / kProduct).string(), s.truth, s.a, s.error);
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(sample_->dir);
        sample_.reset();
    }
    void SetUp() override
    {
        ASSERT_EQ(sample_->run.status, 0) << sample_->error << sample_->run.out;
        ASSERT_EQ(sample_->truth.lines, 200) << sample_->error;
        ASSERT_GT(sample_->a.sea, 0) << sample_->error;
    }
    static std::unique_ptr<SampleRun> sample_;
};
std::unique_ptr<SampleRun> SampleDemo::sample_;

}  // namespace

// The scene is the one described. Its corners lie where an independent calculation of
// the fixed grid puts them (view zenith 45.44 degrees at the north-west corner, 58.98 at
// the south-east one); the program's navigation of the image agrees with the scene's
// own projection, both latitude and longitude and the view zenith; low clouds with tops
// within 5 K of the sea's temperature are present, and the partly covered edge pixels
// are among the cloudy ones scored; the scene's coefficient files differ from the
// retrieval's in absorption (the transmittance coefficients) and in nothing else.
TEST_F(SampleDemo, SceneIsTheOneDescribed)
{
    const SampleRun& s = *sample_;
    const DemoScene::Truth& t = s.truth;
    const std::size_t n = t.sst.size();
    EXPECT_NEAR(t.view_zenith.front(), 45.437448, 1e-4);
    EXPECT_NEAR(t.view_zenith.back(), 58.976527, 1e-4);
    EXPECT_NEAR(s.a.zenith_min, 45.437448, 1e-4);
    EXPECT_NEAR(s.a.zenith_max, 58.976527, 1e-4);

    // The product's latitude and longitude (east, 0 to 360) and the DUMP's view zenith.
    const std::string nc = (s.dir / kProduct).string();
    const RunResult nav = sample_job::shell(
        "/usr/bin/python3 -W error -c \"import netCDF4, sys; d = netCDF4.Dataset('" + nc +
        "'); sys.stdout.buffer.write(d['latitude'][:].astype('<f4').tobytes() + "
        "d['longitude'][:].astype('<f4').tobytes())\"");
    ASSERT_EQ(nav.status, 0) << nav.out;
    ASSERT_EQ(nav.out.size(), 8 * n);
    const std::vector<std::uint8_t> dump = hesk_test::read_bytes(s.dir / (std::string(kProduct) + ".DUMP"));
    const DumpLayout d(200);
    double worst_lat = 0.0, worst_lon = 0.0, worst_zenith = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        float lat = 0.0f, lon = 0.0f;
        std::memcpy(&lat, nav.out.data() + 4 * i, 4);
        std::memcpy(&lon, nav.out.data() + 4 * (n + i), 4);
        const double east = t.lon[i] < 0.0f ? t.lon[i] + 360.0 : t.lon[i];
        worst_lat = std::max(worst_lat, std::abs(lat - double(t.lat[i])));
        worst_lon = std::max(worst_lon, std::abs(lon - east));
        worst_zenith = std::max(worst_zenith, std::abs(at<float>(dump, d.sat_za + 4 * i) - double(t.view_zenith[i])));
    }
    EXPECT_LT(worst_lat, 1e-4);
    EXPECT_LT(worst_lon, 1e-3);
    EXPECT_LT(worst_zenith, 0.02);

    std::int64_t low = 0, sea = 0, cloudy = 0, edge = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (t.land[i] != 0.0f) continue;
        ++sea;
        cloudy += t.cloud[i] > 0.0f;
        edge += t.cloud[i] > 0.0f && t.cloud[i] < 1.0f;
        low += t.cloud[i] > 0.0f && t.sst[i] - t.cloud_top[i] < 5.0f;
    }
    EXPECT_GT(low, sea / 100) << "low cloud";
    EXPECT_EQ(s.a.sea, sea) << "every sea pixel lies within the view-zenith limit";
    EXPECT_EQ(s.a.cloudy_sea, cloudy);
    EXPECT_EQ(s.a.edge_sea, edge);
    EXPECT_GT(edge, cloudy / 10);

    const fs::path retrieval = s.dir / DemoScene::kRetrievalCoefficients, scene = s.dir / DemoScene::kSceneCoefficients;
    ASSERT_EQ(fs::file_size(retrieval / "seviri_m09.TauCoeff.bin"), fs::file_size(scene / "seviri_m09.TauCoeff.bin"));
    EXPECT_NE(hesk_test::read_bytes(retrieval / "seviri_m09.TauCoeff.bin"),
              hesk_test::read_bytes(scene / "seviri_m09.TauCoeff.bin"));
    for (const char* same : {"seviri_m09.SpcCoeff.bin", "CloudCoeff.bin", "AerosolCoeff.bin"})
        EXPECT_EQ(hesk_test::read_bytes(retrieval / same), hesk_test::read_bytes(scene / same)) << same;
}

// What the run finds against the truth, with limits that follow from the scene:
// - Background: the forecast's SST lacks the eddies and the front's meanders (0.6 to
//   0.7 K off the truth) and is unbiased over the sea by construction.
// - SST spread: the window channels' optical depths (about 0.15, 0.5 and 1.0 at IR
//   3.9, 10.8 and 12.0 for 45 kg/m2 at nadir) through the scene's 25 to 41 kg/m2 along
//   slant paths 1.4 to 1.9 times the vertical leave transmittances, the brightness
//   temperatures' sensitivities to the SST, of about 0.84, 0.55 and 0.31. An SST free of
//   the unknown water vapour then weighs the split window by about 2.9 and -1.9 (0.31 K
//   from the noise of 0.08 and 0.11 K) and IR 3.9 against 10.8 by about 1.55 and -0.55
//   (0.27 K from 0.17 and 0.08 K): 0.20 K from both, the 1 K background adding little.
//   The stated model error (absorption 8 % high, water vapour +-25 % unknown to the
//   forecast) is mostly taken up by the retrieved water-vapour column: the SD stays
//   below 0.3 K, and under half the background's.
// - SST mean: the mean-only radiance-bias correction removes each channel's mean
//   difference over the clear pixels of this image, the model error's and the
//   background's alike, so the SST's mean error follows the background's: within
//   0.15 K of it.
// - Every clear sea pixel found clear holds a retrieved SST (no fill, no NaN).
// - Clouds: fully covered pixels are thick (30 K and more below the sea), low (2 to 8 K
//   below, with an emissivity of 0.8 at IR 3.9 against 0.98 at IR 10.8) or thin
//   (emissivity 0.05 to 0.35 at IR 10.8, 215 to 235 K): nine in ten must be found. An
//   edge pixel of cover f changes the radiance by f times the cloud's contrast, and
//   the cover of the edges runs down to 0: their hit rate falls below that of the fully
//   covered, but most are found. The tables are the scene's own: few clear pixels are
//   taken for cloud.
TEST_F(SampleDemo, RetrievalAndCloudMaskMeetTheScenesLimits)
{
    const DemoScene::Assessment& a = sample_->a;
    EXPECT_GT(a.prior_sd, 0.5);
    EXPECT_LT(a.prior_sd, 1.0);
    EXPECT_LT(std::abs(a.prior_bias), 0.1);
    EXPECT_LT(a.sst_sd, 0.3);
    EXPECT_LT(a.sst_sd * 2.0, a.prior_sd);
    EXPECT_LT(std::abs(a.sst_bias - a.prior_bias), 0.15);
    EXPECT_GT(a.scored, a.clear_sea * 9 / 10);
    EXPECT_GT(a.sst_min, 285.0);
    EXPECT_LT(a.sst_max, 310.0);

    EXPECT_GT(a.interior_hit_rate, 0.9);
    EXPECT_LT(a.edge_hit_rate, a.interior_hit_rate);
    EXPECT_GT(a.edge_hit_rate, 0.5);
    EXPECT_GT(a.hit_rate, 0.75);
    EXPECT_LT(a.false_alarm_rate, 0.02);
    EXPECT_NEAR(a.true_skill, a.hit_rate - a.false_alarm_rate, 1e-12);
}

// The netCDF product opens with ncdump and with the Python netCDF library without a
// warning; the DUMP file written beside it holds, at its offsets, the values of the
// netCDF product.
TEST_F(SampleScene, NetcdfProductOpensAndTheDumpReadsBackAtItsOffsets)
{
    ASSERT_EQ(run().status, 0);
    const fs::path nc = dir_ / kProduct;
    const RunResult dump = sample_job::shell("ncdump -h '" + nc.string() + "'");
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_NE(dump.out.find("float retrv_sst(scan_line, scan_elem)"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("arning"), std::string::npos) << dump.out;

    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 (Debian python3-netcdf4)";
    const RunResult py = sample_job::shell(
        "/usr/bin/python3 -W error -c \"import netCDF4; d = netCDF4.Dataset('" + nc.string() +
        "'); v = d['retrv_sst'][:]; print(v.shape[0], v.shape[1], float(d['pclr'][:].max()) <= 1.0)\"");
    EXPECT_EQ(py.status, 0) << py.out;
    EXPECT_EQ(py.out, std::to_string(kN) + " " + std::to_string(kN) + " True\n");

    const std::vector<std::uint8_t> b = hesk_test::read_bytes(dir_ / (std::string(kProduct) + ".DUMP"));
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ(at<std::int32_t>(b, 4), kN);
    EXPECT_EQ(at<std::int32_t>(b, 8), kN);
    const std::int32_t nc_chan = at<std::int32_t>(b, 12);
    ASSERT_EQ(nc_chan, 3);
    const DumpLayout layout(kN);
    const std::size_t plane = layout.plane, pclr = layout.pclr, flag = layout.flag;
    const std::int32_t modified = at<std::int32_t>(b, flag);
    ASSERT_TRUE(modified == 0 || modified == 1);
    const std::size_t lon = flag + 4 + (modified ? 2 * plane : 0);
    const std::size_t lat = lon + plane, sst = lat + 2 * plane;

    const DemoScene::Truth t = truth();
    const RunResult values = sample_job::shell(
        "/usr/bin/python3 -W error -c \"import netCDF4; d = netCDF4.Dataset('" + nc.string() +
        "'); print(repr(float(d['pclr'][7, 11])), repr(float(d['retrv_sst'][30, 40])))\"");
    ASSERT_EQ(values.status, 0) << values.out;
    const double nc_pclr = std::stod(values.out), nc_sst = std::stod(values.out.substr(values.out.find(' ')));
    const auto cell = [&](std::size_t base, int line, int elem) {
        return at<float>(b, base + 4u * (static_cast<std::size_t>(line) * kN + elem));
    };
    EXPECT_FLOAT_EQ(cell(pclr, 7, 11), static_cast<float>(nc_pclr));
    EXPECT_FLOAT_EQ(cell(sst, 30, 40), static_cast<float>(nc_sst));
    for (int k : {0, 1234, kN * kN - 1}) {
        EXPECT_NEAR(cell(lat, k / kN, k % kN), t.lat[static_cast<std::size_t>(k)], 1e-4) << k;
        const float east = t.lon[static_cast<std::size_t>(k)] < 0 ? t.lon[static_cast<std::size_t>(k)] + 360.0f
                                                                  : t.lon[static_cast<std::size_t>(k)];
        EXPECT_NEAR(cell(lon, k / kN, k % kN), east, 1e-3) << k;
    }
}

namespace {

// What each variable of the netCDF product holds where it has no value, and the valid
// range, by which the netCDF library from Python masks too.
struct Marked {
    const char* name;
    std::vector<float> markers;
    bool range;
    float lo, hi;
};

const std::vector<Marked>& marked_variables()
{
    static const std::vector<Marked> v = [] {
        const float none = -1.0e30f, unnavigated = -1073741824.0f;
        std::vector<Marked> m = {
            {"latitude", {-999.0f, none}, true, -90, 90},
            {"longitude", {999.0f, none}, true, 0, 360},
            {"sol_za", {-999.0f, none}, true, -180, 180},
            {"retrv_sst", {0.0f, none}, false, 0, 0},
            {"prior_sst", {0.0f}, false, 0, 0},
            {"prior_tcwv", {0.0f}, false, 0, 0},
            {"pclr", {none}, true, 0, 1},
            {"pclrspec", {none}, true, 0, 1},
            {"mo_cmask", {-32767.0f}, false, 0, 0},
        };
        for (const char* c : {"bt_037", "bt_108", "bt_120"}) m.push_back({c, {none, unnavigated}, true, 210, 340});
        for (const char* c : {"refl_006", "refl_008", "refl_016"}) m.push_back({c, {none, unnavigated}, true, 0, 1});
        for (const char* c : {"pdf_spec", "pdf_text", "btb_037", "btb_108", "btb_120", "reflb_006", "reflb_008",
                              "reflb_016"})
            m.push_back({c, {9.96921e36f}, false, 0, 0});  // the library's fill value: never written
        return m;
    }();
    return v;
}

bool is_marker(const Marked& m, float x)
{
    for (float k : m.markers)
        if (x == k) return true;
    return false;
}

// A reader that applies the product's declared attributes, the netCDF library from
// Python with its default masking: per variable the count of values it leaves
// unmasked, then the mean retrieved SST over the sea pixels it finds clear (land from
// the truth) and over all pixels.
const char* const kMaskedReader = R"(import sys
import netCDF4
import numpy as np
d = netCDF4.Dataset(sys.argv[1])
land = np.asarray(netCDF4.Dataset(sys.argv[2])['land'][:])
for name in sys.argv[3:]:
    print(name, int(np.ma.count(d[name][:])))
sst = d['retrv_sst'][:]
clear = np.ma.filled((land == 0) & (d['pclr'][:] >= 0.5), False)
print('clear_sea', repr(float(sst[clear].mean())), int(np.ma.count(sst[clear])))
print('all', repr(float(sst.mean())))
)";

}  // namespace

// A reader that applies the attributes the product declares masks exactly its no-value
// markers: the mean SST it reports is the one of the values left when the markers are
// removed by hand, and no real value is lost.
TEST_F(SampleScene, DeclaredMarkersMaskExactlyTheMissingValues)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 (Debian python3-netcdf4)";
    ASSERT_EQ(run().status, 0);
    const fs::path product = dir_ / kProduct;
    hesk_test::write_text(dir_ / "masked.py", kMaskedReader);
    std::string names;
    for (const Marked& m : marked_variables()) names += std::string(" ") + m.name;
    const RunResult py = sample_job::shell("/usr/bin/python3 -W error '" + (dir_ / "masked.py").string() + "' '" +
                                           product.string() + "' '" + (dir_ / "data/AREA0001.TRUTH.nc").string() +
                                           "'" + names);
    ASSERT_EQ(py.status, 0) << py.out;
    std::istringstream reported(py.out);

    int nc = -1;
    ASSERT_EQ(nc_open(product.c_str(), NC_NOWRITE, &nc), NC_NOERR);
    std::vector<float> sst, pclr;
    for (const Marked& m : marked_variables()) {
        int var = -1;
        ASSERT_EQ(nc_inq_varid(nc, m.name, &var), NC_NOERR) << m.name;
        std::vector<float> v(static_cast<std::size_t>(kN) * kN * (std::string(m.name).rfind("pdf_", 0) == 0 ? 2 : 1));
        ASSERT_EQ(nc_get_var_float(nc, var, v.data()), NC_NOERR) << m.name;
        std::int64_t values = 0;
        for (float x : v) values += !is_marker(m, x) && (!m.range || (x >= m.lo && x <= m.hi));
        std::string name;
        std::int64_t unmasked = -1;
        reported >> name >> unmasked;
        EXPECT_EQ(name, m.name);
        EXPECT_EQ(unmasked, values) << m.name;
        if (name == "retrv_sst") sst = v;
        if (name == "pclr") pclr = v;
    }
    nc_close(nc);

    const DemoScene::Truth t = truth();
    ASSERT_EQ(sst.size(), t.land.size());
    ASSERT_EQ(pclr.size(), t.land.size());
    double clear_sum = 0.0, all_sum = 0.0;
    std::int64_t clear_n = 0, all_n = 0;
    const Marked& sst_markers = *std::find_if(marked_variables().begin(), marked_variables().end(),
                                              [](const Marked& m) { return std::string(m.name) == "retrv_sst"; });
    for (std::size_t i = 0; i < sst.size(); ++i) {
        if (is_marker(sst_markers, sst[i])) continue;
        all_sum += sst[i];
        ++all_n;
        if (t.land[i] == 0.0f && pclr[i] >= 0.5f && pclr[i] <= 1.0f) {
            clear_sum += sst[i];
            ++clear_n;
        }
    }
    ASSERT_GT(clear_n, 1000);
    std::string word;
    double clear_mean = 0.0, all_mean = 0.0;
    std::int64_t clear_count = 0;
    reported >> word >> clear_mean >> clear_count;
    EXPECT_EQ(word, "clear_sea");
    EXPECT_EQ(clear_count, clear_n);
    EXPECT_NEAR(clear_mean, clear_sum / static_cast<double>(clear_n), 0.01);
    reported >> word >> all_mean;
    EXPECT_EQ(word, "all");
    EXPECT_NEAR(all_mean, all_sum / static_cast<double>(all_n), 0.01);
}

// "FILE" alone writes the standard binary file under the DUMP's name: elements, lines,
// channels, 0; latitude, longitude, land/sea mask (bytes), flags (2 bytes), clear
// probabilities, the two spectral densities, SST.
TEST_F(SampleScene, StandardFileReadsBackAtItsOffsets)
{
    ASSERT_EQ(run("FILE").status, 0);
    EXPECT_FALSE(fs::exists(dir_ / kProduct));
    const std::vector<std::uint8_t> b = hesk_test::read_bytes(dir_ / "out/AREA0012.dat");
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ(at<std::int32_t>(b, 0), kN);
    EXPECT_EQ(at<std::int32_t>(b, 4), kN);
    EXPECT_EQ(at<std::int32_t>(b, 8), 3);
    EXPECT_EQ(at<std::int32_t>(b, 12), 0);
    const std::size_t n = kN * kN;
    const std::size_t lat = 16, mask = lat + 8 * n, pclr = mask + 3 * n, st = pclr + 5 * 4 * n;
    const DemoScene::Truth t = truth();
    std::int64_t land = 0, coast = 0, clear_close = 0, clear_found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(at<float>(b, lat + 4 * i), t.lat[i], 1e-4) << i;
        const std::int8_t m = at<std::int8_t>(b, mask + i);
        coast += m != (t.land[i] != 0.0f ? 0 : 1);
        land += m == 0;
        const float p = at<float>(b, pclr + 4 * i);
        if (t.land[i] == 0.0f && t.cloud[i] == 0.0f && p >= 0.5f && p <= 1.0f) {
            ++clear_found;
            clear_close += std::abs(at<float>(b, st + 4 * i) - t.sst[i]) < 1.0f;
        }
    }
    EXPECT_GT(land, 0);
    // The run's mask and the truth's land may differ along the coast only, where a pixel
    // lies at the edge of a cell of the global mask.
    EXPECT_LT(coast, static_cast<std::int64_t>(n / 100)) << coast;
    ASSERT_GT(clear_found, 1000);
    EXPECT_EQ(clear_close, clear_found);
}

// The first run starts the bias history in the output directory; the second reads it
// (its per-channel means are listed before the pixels are processed) and adds its own.
TEST_F(SampleScene, SecondRunAppliesTheBiasHistoryOfTheFirst)
{
    const RunResult first = run();
    ASSERT_EQ(first.status, 0) << first.out;
    const fs::path history = dir_ / "out/DEMO_BIAS.00";
    ASSERT_TRUE(fs::exists(history));
    const auto size = fs::file_size(history);
    const std::string read_back = "     Read in cloud prior files\n  Day Time or Total : \n";
    EXPECT_EQ(first.out.find(read_back), std::string::npos) << first.out;

    const RunResult second = run();
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find(read_back), std::string::npos) << second.out;
    EXPECT_EQ(fs::file_size(history), 2 * size);
}

namespace {

// ---- runs under other background covariances ----

// A row: the covariance's states and matrix (as written in the file, the water vapour
// multiplicative) and the job's states; the run is judged against the truth and the
// run of the sample's diagonal covariance, or its products must be that run's.
struct CovarianceRow {
    const char* name;
    std::string covariance;  // from the sizes line on
    const char* states;      // the job's list
    bool same_products;      // the products byte for byte those of the diagonal covariance
    bool within_background;  // the SST's spread only held below the background's
};

void PrintTo(const CovarianceRow& r, std::ostream* os) { *os << r.name; }

// What a run's products say: the scene's assessment, and the retrieved SSTs that are
// neither the missing value nor 0 (a rejected pixel) outside 250 to 320 K.
struct Judged {
    DemoScene::Assessment a;
    std::int64_t outside = -1;
};

Judged judge(const fs::path& dir)
{
    Judged j;
    std::string error;
    DemoScene::Truth t;
    EXPECT_TRUE(DemoScene::read_truth((dir / "data/AREA0001.TRUTH.nc").string(), t, error) &&
                DemoScene::assess((dir / kProduct).string(), t, j.a, error))
        << error;
    int nc = -1, var = -1;
    std::vector<float> sst(static_cast<std::size_t>(kN) * kN);
    if (nc_open((dir / kProduct).c_str(), NC_NOWRITE, &nc) != NC_NOERR) return j;
    if (nc_inq_varid(nc, "retrv_sst", &var) == NC_NOERR && nc_get_var_float(nc, var, sst.data()) == NC_NOERR) {
        j.outside = 0;
        for (float x : sst)
            if (x != 0.0f && x != -1.0e30f) j.outside += !(x >= 250.0f && x <= 320.0f);
    }
    nc_close(nc);
    return j;
}

// A 60 x 60 scene (its truth independent in SST and water vapour) and the run of its
// job, the diagonal covariance, made once for the table.
class CovarianceRuns : public hesk_test::DirTest, public ::testing::WithParamInterface<CovarianceRow> {
public:
    static void SetUpTestSuite()
    {
        scene_ = sample_job::make_suite_scene("hesk_covariance_runs", kN);
        reference_ = scene_.string() + "_diagonal";
        fs::remove_all(reference_);
        fs::copy(scene_, reference_, fs::copy_options::recursive);
        ASSERT_EQ(sample_job::run(reference_, "demo.job\n").status, 0);
        diagonal_ = judge(reference_);
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(scene_);
        fs::remove_all(reference_);
    }

protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        fs::copy(scene_, dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    static fs::path scene_, reference_;
    static Judged diagonal_;
};

fs::path CovarianceRuns::scene_, CovarianceRuns::reference_;
Judged CovarianceRuns::diagonal_;

// The sample's states and matrix, from its sizes line on.
const char* const kDiagonal = "2 1 2\n7 1 1\n10 1 2\n1 -90.0 90.0\n1.0 0.0\n0.0 25.0\n";

// The scene's states and matrix with the covariance c between SST and water vapour.
std::string with_covariance(const std::string& c)
{
    return "2 1 2\n7 1 1\n10 1 2\n1 -90.0 90.0\n1.0 " + c + "\n" + c + " 25.0\n";
}

}  // namespace

// The water vapour's row and column of B take its change of variable as its variance
// does, so a covariance between the two states as written keeps its correlation on every
// pixel (0.03, -0.5 and 0.9 here; left unscaled, 0.15 became one above 1 on part of the
// scene and -2.5 and 4.5 rejected every pixel): every retrieved SST stays within 250 to
// 320 K, the clear fraction within 10 points of the diagonal covariance's, and the SST's
// spread about the truth below 0.35 K where the prior's correlation is weak. The scene's
// errors of SST and water vapour are independent, so a prior correlation of 0.9 misleads
// the retrieval: its SST is only held to improve on the background. A surface temperature
// of another id (5, the skin temperature, whose tangent linear is the same) in the job and
// the covariance gives the sample's products.
TEST_P(CovarianceRuns, RetrievalKeepsToTheTruthOrToTheDiagonalRun)
{
    const CovarianceRow& r = GetParam();
    ASSERT_EQ(diagonal_.outside, 0);
    const fs::path file = dir_ / "data/BKG_COV_MSG.ASC";
    std::string text = hesk_test::read_text(file);
    const std::size_t p = text.find(kDiagonal);
    ASSERT_NE(p, std::string::npos);
    hesk_test::write_text(file, text.replace(p, std::string::npos, r.covariance));
    std::string job = hesk_test::read_text(dir_ / "demo.job");
    sample_job::replace_job_value(job, "states: sea-surface", r.states);
    hesk_test::write_text(dir_ / "demo.job", job);

    const RunResult run = sample_job::run(dir_, "demo.job\n");
    ASSERT_EQ(run.status, 0) << run.out;
    if (r.same_products) {
        for (const std::string& product : {std::string(kProduct), std::string(kProduct) + ".DUMP"})
            EXPECT_EQ(hesk_test::read_bytes(dir_ / product), hesk_test::read_bytes(reference_ / product)) << product;
        return;
    }
    const Judged j = judge(dir_);
    EXPECT_EQ(j.outside, 0);
    const auto clear = [](const DemoScene::Assessment& a) { return 100.0 * double(a.found_clear) / double(a.sea); };
    EXPECT_NEAR(clear(j.a), clear(diagonal_.a), 10.0);
    ASSERT_GT(j.a.scored, diagonal_.a.scored / 2);
    EXPECT_LT(j.a.sst_sd, r.within_background ? j.a.prior_sd : 0.35);
}

INSTANTIATE_TEST_SUITE_P(
    Covariances, CovarianceRuns,
    ::testing::Values(CovarianceRow{"Correlation003", with_covariance("0.15"), "7 10", false, false},
                      CovarianceRow{"CorrelationMinus05", with_covariance("-2.5"), "7 10", false, false},
                      CovarianceRow{"Correlation09", with_covariance("4.5"), "7 10", false, true},
                      CovarianceRow{"SkinTemperature", "2 1 2\n5 1 1\n10 1 2\n1 -90.0 90.0\n1.0 0.0\n0.0 25.0\n",
                                    "5 10", true, false}),
    [](const ::testing::TestParamInfo<CovarianceRow>& p) { return std::string(p.param.name); });

}  // namespace HESK_TEST_FILE
