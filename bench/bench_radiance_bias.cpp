// Cost of the radiance bias correction: its application to one pixel, as each pass of
// the pixel loop calls it, and the estimate of new functions from a whole segment
// after the first pass.
//
// BM_RadianceBiasApply: three brightness-temperature channels; "function" 0 is the first
// pass of a run without history (no function yet, no statistics), 1 the second pass
// with a mean function per channel and the statistics of a clear pixel gathered.
// BM_RadianceBiasEstimate: a segment of n x n pixels, 40 % clear, half of the lines by
// night, three channels; "regression" 0 asks for a mean per channel (the sample job),
// 1 for regressions of two, four and six predictors.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "common/HeskUnits.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"

namespace {

namespace rbc = VOND_RadianceBiasCorrect;

constexpr std::int32_t kMaps[3] = {6, 9, 10};  // 3.x, 10.8 and 12.0 um

void BM_RadianceBiasApply(benchmark::State& state)
{
    const bool function = state.range(0) != 0;
    rbc::RadianceBiasState bias;
    bias.use_radiance_bias_correct = true;
    bias.radbias.PClr_Threshold = 0.9f;
    for (const std::int32_t m : kMaps) {
        bias.radbias.Day_Night(m) = false;
        bias.radbias.Algo_Type(1, m) = 0;
        auto& c = bias.radbias.Current.Func(1).Coef(m);
        c.nVars = function ? 1 : rbc::kNoFunction;
        c.Value.fill(0.0);
        c.Value(1) = 0.05 * m;
    }
    HeskPixel::PixelData px;
    px.NChan = 3;
    for (int k = 0; k < 3; ++k) px.Chan(k + 1) = kMaps[k];
    px.Prob.allocate(2);
    px.Prob(1) = function ? 0.95 : -1.0;
    px.SSTb = 295.0f;
    px.SolZA = 40.0f;
    std::int64_t i = 0;
    for (auto _ : state) {
        px.SatZA = 10.0f + static_cast<float>(i % 50);
        for (const std::int32_t m : kMaps) {
            px.Obs(m) = 285.0f;
            px.BTb(m) = 286.0f;
        }
        rbc::vond_apply_radiance_bias(px, bias);
        benchmark::DoNotOptimize(px.BTb.data());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RadianceBiasApply)->Arg(0)->Arg(1)->ArgName("function");

struct Segment {
    HeskGlobals::ImageData img;
    VOND_Product::ProductData prd;

    explicit Segment(int n)
    {
        img.Npts.elem = n;
        img.Npts.line = n;
        img.NChan = 3;
        for (int k = 0; k < 3; ++k) {
            img.ChanMap(k + 1) = kMaps[k];
            img.Chan_Data(kMaps[k]).allocate(n, n);
        }
        img.SatZA.allocate(n, n);
        img.SolZA.allocate(n, n);
        prd.PClr.allocate(n, n);
        prd.SSTb.allocate(n, n);
        prd.Flags.allocate(n, n);
        prd.BTb.allocate(n, n, 3);
        std::mt19937 g(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int l = 1; l <= n; ++l)
            for (int e = 1; e <= n; ++e) {
                img.SatZA(e, l) = 70.0f * u(g);
                img.SolZA(e, l) = 180.0f * static_cast<float>(l) / static_cast<float>(n);
                prd.PClr(e, l) = u(g) < 0.4f ? 0.95f : 0.2f;
                prd.SSTb(e, l) = 270.0f + 30.0f * u(g);
                for (int k = 1; k <= 3; ++k) {
                    prd.BTb(e, l, k) = 290.0f + 5.0f * u(g);
                    img.Chan_Data(kMaps[k - 1])(e, l) = prd.BTb(e, l, k) - 6.0f * u(g);
                }
            }
    }
};

void BM_RadianceBiasEstimate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool regression = state.range(1) != 0;
    std::ostringstream sink;
    hesk::units::redirect_stdout(&sink);
    HeskErrorHandler::hesk_verbosity = 1;

    const Segment s(n);
    rbc::RadianceBiasState start;
    start.use_radiance_bias_correct = true;
    start.radbias.PClr_Threshold = 0.9f;
    const std::int32_t types[3] = {3, 4, 1};  // two, four and six predictors
    for (int k = 0; k < 3; ++k) {
        const std::int32_t m = kMaps[k];
        start.radbias.Day_Night(m) = false;
        start.radbias.Algo_Type(1, m) = regression ? types[k] : 0;
        start.radbias.Mean_Only(m, 1) = !regression;
    }
    for (int u = 1; u <= 2; ++u) {
        auto& f = start.radbias.New.Func(u);
        f.NChan = 3;
        for (int k = 0; k < 3; ++k) f.Chan_ID(k + 1) = kMaps[k];
    }
    for (auto _ : state) {
        rbc::RadianceBiasState bias = start;
        benchmark::DoNotOptimize(rbc::vond_calculate_radiance_bias_function(s.img, s.prd, bias));
        sink.str("");
    }
    const double pixels = static_cast<double>(n) * n;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
    state.counters["time_per_pixel"] =
        benchmark::Counter(state.iterations() * pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);

    hesk::units::reset_log_settings(hesk::units::log_settings);
    hesk::units::redirect_stdout(nullptr);
}
BENCHMARK(BM_RadianceBiasEstimate)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->ArgNames({"n", "regression"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
