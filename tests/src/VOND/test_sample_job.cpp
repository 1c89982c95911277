// The sample job end to end on a small version of its scene: the processor reads the
// scene's image and auxiliary data, and its products are judged against the truth the
// scene was made from; the products open with the netCDF tools, the DUMP and the
// standard binary file read back at their offsets, and a second run applies the bias
// history of the first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
