// Cost of the scattering solution's numerical kernels, each called per scattering
// layer of every channel and azimuth order: the matrix inverse and the eigen-solver at
// order 5 (the layer and adding matrices of 4 streams and the sensor angle) and order 9
// (the solar particular solution), and the phase matrices of a 100-layer column (per
// layer: the item rate) at azimuth order 0 (floored and normalised) and 1.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_Utility.hpp"

namespace {

namespace su = SRT_Utility;

// A symmetric positive definite matrix of order n with entries of mixed size.
hesk::Array<double, 2> spd(int n, double shift)
{
    hesk::Array<double, 2> a(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) a(i, j) = 1.0 / (i + j + shift) + (i == j ? 0.5 + 0.1 * i : 0.0);
    return a;
}

void BM_Matinv(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto A = spd(n, 0.0);
    hesk::Array<double, 2> Ai(n, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(su::matinv(A, Ai));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Matinv)->Arg(5)->Arg(9)->Unit(benchmark::kNanosecond);

// The product of two symmetric positive definite matrices, as the layer operator
// forms it: real positive eigenvalues, not symmetric. The copy into the work matrix
// (the solver overwrites it) is part of each call.
void BM_Asymtx(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto P = spd(n, 0.0), Q = spd(n, 1.5);
    hesk::Array<double, 2> A0(n, n), A(n, n), V(n, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k) A0(i, j) += P(i, k) * Q(k, j);
    std::array<double, 9> e{};
    const std::span<double> ev(e.data(), static_cast<std::size_t>(n));
    for (auto _ : state) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) A(i, j) = A0(i, j);
        benchmark::DoNotOptimize(su::asymtx(A, n, V, ev));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Asymtx)->Arg(5)->Arg(9)->Unit(benchmark::kNanosecond);

void BM_PhaseMatrix(benchmark::State& state)
{
    const std::int32_t K = 100;
    RTV_Define::RTV rtv;
    RTV_Define::rtv_create(rtv, 5, 6, K);
    rtv.n_Layers = K;
    rtv.n_Streams = 4;
    rtv.n_Angles = 5;
    rtv.Solar_Flag = 1;
    rtv.Cos_Solar_Zenith = 0.6;
    rtv.Azimuth_Order = static_cast<std::int32_t>(state.range(0));
    su::double_gauss_quadrature(4, std::span<double>(rtv.Stream_Cosine.data(), 4),
                                std::span<double>(rtv.Stream_Weight.data(), 4));
    rtv.Stream_Cosine(5) = 0.7;
    SRT_AtmScatter_Define::SRT_AtmScatter sc;
    SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
    for (std::int32_t k = 1; k <= K; ++k) {
        sc.Single_Scatter_Albedo(k) = 0.5 + 0.004 * k;
        const double g = 0.3 + 0.005 * k;
        for (int l = 0; l <= 6; ++l) sc.Phase_Coefficient(l, 1, k) = (2 * l + 1) * std::pow(g, l);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SRT_RTSolution::srt_phase_matrix(sc, rtv));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * K);
}
BENCHMARK(BM_PhaseMatrix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
