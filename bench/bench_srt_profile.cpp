// Cost of turning one forecast column into radiative-transfer layers, as the bridge
// does once per forecast grid point: 54 levels split into 5 sublevels per layer, the
// sublevel water vapour in ppmv and as partial pressure, the sublevel heights, the
// integration into 53 layers and the layer columns back to ppmv.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "common/HeskArray.hpp"
#include "srt/Geopotential.hpp"
#include "srt/Level_Layer_Conversion.hpp"
#include "srt/Units_Conversion.hpp"

namespace {

constexpr int kLevels = 54;
constexpr int kPerLayer = 5;
constexpr const char* kLog = "/dev/null";

void BM_ForecastColumnToLayers(benchmark::State& state)
{
    const std::size_t n = kLevels, n_sub = kPerLayer * (n - 1) + 1, L = n - 1;
    std::vector<double> P(n), T(n);
    hesk::Array<double, 2> lev(n, 2);
    for (std::size_t i = 0; i < n; ++i) {
        P[i] = 1000.0 * std::pow(1e-4, static_cast<double>(i) / 53.0);
        T[i] = 250.0 + 38.0 * std::cos(std::numbers::pi * static_cast<double>(i) / 53.0);
        lev(i + 1, 1) = 12.0 * std::exp(-static_cast<double>(i) / 6.0) + 0.003;  // g/kg
        lev(i + 1, 2) = 0.03 + 8.0 * std::exp(-std::pow((static_cast<double>(i) - 40.0) / 8.0, 2));  // ppmv
    }
    std::vector<double> sp(n_sub), st(n_sub), H(n_sub), lp(L), lt(L), dz(L);
    hesk::Array<double, 2> sa(n_sub, 2), la(L, 2);
    for (auto _ : state) {
        std::int32_t status = Level_Layer_Conversion::create_sublevels(P, T, lev, kPerLayer, sp, st, sa, nullptr, kLog);
        const std::span<const double> s_mr(&sa(1, 1), n_sub);
        const auto wv_ppmv = Units_Conversion::mr_to_ppmv(s_mr, std::nullopt, kLog);
        const auto wv_pp = Units_Conversion::mr_to_pp(sp, s_mr, std::nullopt, std::nullopt, kLog);
        status |= Geopotential::geopotential_height(sp, st, wv_pp, H, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, nullptr, kLog);
        for (std::size_t s = 1; s <= n_sub; ++s) sa(s, 1) = wv_ppmv(s);
        status |= Level_Layer_Conversion::integrate_sublevels(H, sp, st, sa, kPerLayer, 1, lp, lt, la, nullptr, kLog);
        for (std::size_t k = 0; k < L; ++k) dz[k] = std::fabs(H[(k + 1) * kPerLayer] - H[k * kPerLayer]);
        const std::span<const double> h2o_col(&la(1, 1), L), o3_col(&la(1, 2), L);
        const auto h2o = Units_Conversion::kmol_to_ppmv(lp, lt, dz, h2o_col, std::nullopt, kLog);
        const auto o3 = Units_Conversion::kmol_to_ppmv(lp, lt, dz, o3_col, h2o, kLog);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(o3.data());
        if (status != 0) state.SkipWithError("the chain failed");
    }
}
BENCHMARK(BM_ForecastColumnToLayers)->Unit(benchmark::kMicrosecond);

}  // namespace
