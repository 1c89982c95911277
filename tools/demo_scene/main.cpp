// The sample job's scene maker and its summary.
//
//   demo_scene make [ROOT] [--lines N] [--elements N] [--nadir]
//       writes the scene under ROOT (default examples/): the image, the auxiliary data,
//       the coefficient files and the truth (DemoScene.hpp lists them); the same command
//       always writes the same files. The segment lies off nadir, from a view zenith of
//       about 45 degrees, unless --nadir places it around the sub-satellite point.
//   demo_scene summary ROOT PRODUCT
//       compares the netCDF product of a run with the truth of ROOT/data/ and prints,
//       over the sea pixels within the 65-degree view-zenith limit: pixels processed,
//       clear fraction, SST range, the SST and the background against the truth, and
//       the cloud detection with every pixel that holds any cloud counted as cloudy,
//       the partly covered edge pixels apart.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "demo_scene/DemoScene.hpp"

namespace {

int usage()
{
    std::fputs("usage: demo_scene make [ROOT] [--lines N] [--elements N] [--nadir]\n"
               "       demo_scene summary ROOT PRODUCT\n",
               stderr);
    return 2;
}

bool positive(const char* text, std::int32_t& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 3 || v > 5000) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::string slash(std::string dir)
{
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';
    return dir;
}

int summary(const std::string& root, const std::string& product)
{
    DemoScene::Truth truth;
    DemoScene::Assessment a;
    std::string error;
    if (!DemoScene::read_truth(slash(root) + "data/AREA0001.TRUTH.nc", truth, error) ||
        !DemoScene::assess(product, truth, a, error)) {
        std::fprintf(stderr, "demo_scene: %s\n", error.c_str());
        return 1;
    }
    const double percent = 100.0;
    const double clear = a.sea > 0 ? percent * static_cast<double>(a.found_clear) / static_cast<double>(a.sea) : 0.0;
    const auto count = [](std::int64_t n) { return static_cast<long long>(n); };
    std::printf("  pixels processed     %lld (%lld sea within the %.0f degree view-zenith limit, view zenith"
                " %.1f to %.1f degrees)\n",
                count(a.pixels), count(a.sea), DemoScene::kViewZenithLimit, a.zenith_min, a.zenith_max);
    std::printf("  clear fraction       %.1f %% of the sea pixels (probability of clear >= 0.5)\n", clear);
    std::printf("  retrieved SST        %.2f K to %.2f K over the clear sea\n", a.sst_min, a.sst_max);
    std::printf("  SST minus truth      mean %+.3f K, standard deviation %.3f K (%lld clear pixels found clear)\n",
                a.sst_bias, a.sst_sd, count(a.scored));
    std::printf("  background - truth   mean %+.3f K, standard deviation %.3f K (the same pixels)\n", a.prior_bias,
                a.prior_sd);
    std::printf("  cloud detection      hit rate %.1f %% of %lld pixels with any cloud, false alarms %.1f %% of %lld"
                " clear, true skill %.3f\n",
                percent * a.hit_rate, count(a.cloudy_sea), percent * a.false_alarm_rate, count(a.clear_sea),
                a.true_skill);
    std::printf("  cloud edges          %.1f %% of %lld partly covered pixels found, %.1f %% of the fully covered\n",
                percent * a.edge_hit_rate, count(a.edge_sea), percent * a.interior_hit_rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    const std::string_view mode = argv[1];
    if (mode == "summary") return argc == 4 ? summary(argv[2], argv[3]) : usage();
    if (mode != "make") return usage();
    DemoScene::Options o;
    std::string root = "examples/";
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "--lines" || a == "--elements") && i + 1 < argc) {
            if (!positive(argv[++i], a == "--lines" ? o.lines : o.elements)) return usage();
        } else if (a == "--nadir") {
            o.placement = DemoScene::Placement::Centred;
        } else if (!a.empty() && a[0] != '-') {
            root = argv[i];
        } else {
            return usage();
        }
    }
    std::string error;
    if (!DemoScene::make_scene(root, o, error)) {
        std::fprintf(stderr, "demo_scene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
