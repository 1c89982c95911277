// The sample job end to end on a small version of its scene: the processor reads the
// scene's image and auxiliary data, and its products are judged against the truth the
// scene was made from; the products open with the netCDF tools, the DUMP and the
// standard binary file read back at their offsets, and a second run applies the bias
// history of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <netcdf.h>

#include "sample_job_support.hpp"

namespace fs = std::filesystem;
using sample_job::RunResult;

namespace {

// 60 x 60 pixels: 3600, of which the north-east sixteenth is land.
constexpr int kN = 60;
const char* const kProduct = "out/AREA0001.BAYES_PRD.nc";

class SampleScene : public hesk_test::DirTest {
protected:
    void SetUp() override
    {
        hesk_test::DirTest::SetUp();
        sample_job::make_scene(dir_, kN);
    }
    RunResult run(const std::string& format = "")
    {
        sample_job::write_job(dir_ / "small.job", kN, format);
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

std::vector<char> bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
T at(const std::vector<char>& b, std::size_t offset)
{
    T v{};
    if (offset + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

}  // namespace

// The limits come from the noise the scene is made with (0.17, 0.08 and 0.11 K in the
// three channels): through the retrieval that is about 0.15 K of SST per pixel, so the
// standard deviation against the truth must stay below 0.3 K and the mean within
// 0.15 K; the background (0.9 K off the truth: it lacks the eddies and the front's
// meanders) must be improved at least threefold. A wrong channel map, a swapped
// calibration or a Jacobian of the wrong sign either flags the clear sea cloudy or
// moves the SST away from the observation and fails these. Clouds are opaque blobs of
// 225 to 280 K: nearly all cloudy pixels must be found, and few clear ones lost.
TEST_F(SampleScene, RetrievedSstAndCloudMaskMatchTheTruth)
{
    const RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Total Elapsed Time"), std::string::npos);

    DemoScene::Assessment a;
    std::string error;
    ASSERT_TRUE(DemoScene::assess((dir_ / kProduct).string(), truth(), a, error)) << error;
    EXPECT_EQ(a.pixels, kN * kN);
    ASSERT_GT(a.clear_sea, 1000);
    ASSERT_GT(a.cloudy_sea, 200);
    EXPECT_GT(a.hit_rate, 0.95) << "cloudy pixels found";
    EXPECT_LT(a.false_alarm_rate, 0.05) << "clear pixels flagged cloudy";
    EXPECT_GT(a.scored, a.clear_sea * 9 / 10);
    EXPECT_LT(std::abs(a.sst_bias), 0.15);
    EXPECT_LT(a.sst_sd, 0.3);
    EXPECT_GT(a.prior_sd, 0.5) << "the background must differ from the truth for the test to mean anything";
    EXPECT_LT(a.sst_sd * 3.0, a.prior_sd);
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

    // DUMP: satellite id, elements, lines, channels; channel planes; background BTs
    // and their two tangent-linear sets per channel; clear probabilities (all,
    // spectral, textural); zenith angles; SSTb; a flag with two more planes when the
    // 3.x um correction ran; longitude, latitude, TCWV, SST.
    const std::vector<char> b = bytes_of(dir_ / (std::string(kProduct) + ".DUMP"));
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ(at<std::int32_t>(b, 4), kN);
    EXPECT_EQ(at<std::int32_t>(b, 8), kN);
    const std::int32_t nc_chan = at<std::int32_t>(b, 12);
    ASSERT_EQ(nc_chan, 3);
    const std::size_t plane = 4u * kN * kN;
    const std::size_t pclr = 16 + 4 * 3 * plane;
    std::size_t flag = pclr + 6 * plane;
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
    const std::vector<char> b = bytes_of(dir_ / "out/AREA0012.dat");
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
