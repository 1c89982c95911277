// The sample job's scene maker and its summary.
//
//   demo_scene make [ROOT] [--lines N] [--elements N]
//       writes the scene under ROOT (default examples/): the image, the auxiliary data,
//       the coefficient files and the truth (DemoScene.hpp lists them); the same command
//       always writes the same files.
//   demo_scene summary ROOT PRODUCT
//       compares the netCDF product of a run with the truth of ROOT/data/ and prints
//       what a user reads: pixels processed, clear fraction, SST range, the SST against
//       the truth and the cloud-detection rates.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "demo_scene/DemoScene.hpp"

namespace {

int usage()
{
    std::fputs("usage: demo_scene make [ROOT] [--lines N] [--elements N]\n"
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
    const double clear = a.sea > 0 ? 100.0 * static_cast<double>(a.found_clear) / static_cast<double>(a.sea) : 0.0;
    std::printf("  pixels processed     %lld (%lld sea)\n", static_cast<long long>(a.pixels),
                static_cast<long long>(a.sea));
    std::printf("  clear fraction       %.1f %% of the sea pixels (probability of clear >= 0.5)\n", clear);
    std::printf("  retrieved SST        %.2f K to %.2f K over the clear sea\n", a.sst_min, a.sst_max);
    std::printf("  SST minus truth      mean %+.3f K, standard deviation %.3f K (%lld clear pixels;"
                " background: %+.3f K, %.3f K)\n",
                a.sst_bias, a.sst_sd, static_cast<long long>(a.scored), a.prior_bias, a.prior_sd);
    std::printf("  cloud detection      %.1f %% of the cloudy pixels found, %.1f %% of the clear ones"
                " flagged cloudy\n",
                100.0 * a.hit_rate, 100.0 * a.false_alarm_rate);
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
