// Cost of the clear-sky solution of one channel: the emission solution followed by its
// adjoint, as the K-matrix run calls them per channel, on columns of 54 and 100 layers;
// and the channel Planck functions per call (the forward solution converts every layer
// and the surface to radiance and the channel radiance back to temperature, the
// adjoint run takes the two adjoints). Everything works in the fixed part of the work
// record and the caller's arrays: nothing allocates per channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Planck_Functions.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace {

namespace rts = SRT_RTSolution;
namespace pf = SRT_Planck_Functions;

// A column of K layers with optical depths that grow towards the surface and a
// temperature profile's Planck radiances, an infrared sea surface and the sun up.
struct Column {
    std::int32_t K;
    hesk::Array<double, 1> tau, tau_AD;
    RTV_Define::Level_Values B, B_AD;
    double Bs = 98.0, Bs_AD = 0.0;
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    RTV_Define::RTV rtv;

    explicit Column(std::int32_t n) : K(n)
    {
        tau.allocate(K);
        tau_AD.allocate(K);
        for (std::int32_t k = 1; k <= K; ++k) {
            const double x = static_cast<double>(k) / K;
            tau(k) = 0.002 + 0.05 * x * x * x;
            B(k) = 45.0 + 50.0 * x + 4.0 * std::sin(7.0 * x);
        }
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, sfc);
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, sfc_AD);
        sfc.Emissivity(1, 1) = 0.985;
        sfc.Reflectivity(1, 1, 1, 1) = 0.015;
        sfc.Direct_Reflectivity(1, 1) = 0.015;
    }
};

void BM_EmissionWithAdjoint(benchmark::State& state)
{
    Column c(static_cast<std::int32_t>(state.range(0)));
    const double u = std::cos(0.6), sza = 0.5;
    for (auto _ : state) {
        rts::srt_emission(c.K, 1, 0, u, c.tau, c.B, c.Bs, c.sfc, 0.004, 20.0, true, sza, c.rtv);
        rts::srt_emission_ad(c.K, 1, u, c.tau, c.B, c.Bs, c.sfc, 20.0, true, sza, c.rtv, 1.0, c.tau_AD, c.B_AD,
                             c.Bs_AD, c.sfc_AD);
        benchmark::DoNotOptimize(c.tau_AD.data());
        benchmark::DoNotOptimize(c.rtv.Level_Radiance_Up(0));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per channel");
}
BENCHMARK(BM_EmissionWithAdjoint)->Arg(54)->Arg(100)->Unit(benchmark::kMicrosecond);

SRT_CoeffStore::SRT_Coefficients planck_coeffs()
{
    SRT_CoeffStore::SRT_Coefficients c;
    c.sc.allocate(1);
    auto& s = c.sc(1);
    SpcCoeff_Define::allocate_spccoeff(1, s);
    const double nu = 930.0;
    s.Planck_C1(1) = 1.191042972e-5 * nu * nu * nu;
    s.Planck_C2(1) = 1.4387769 * nu;
    s.Band_C1(1) = 0.35;
    s.Band_C2(1) = 0.9985;
    return c;
}

void BM_PlanckPair(benchmark::State& state)
{
    const auto c = planck_coeffs();
    double T = 285.0;
    for (auto _ : state) {
        double R = 0.0;
        pf::srt_planck_radiance(c, 1, 1, T, R);
        pf::srt_planck_temperature(c, 1, 1, R, T);
        benchmark::DoNotOptimize(T);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("radiance + temperature, per call");
}
BENCHMARK(BM_PlanckPair)->Unit(benchmark::kNanosecond);

void BM_PlanckAdjointPair(benchmark::State& state)
{
    const auto c = planck_coeffs();
    double T_AD = 0.0, R_AD = 0.0;
    const double R = 95.0;
    for (auto _ : state) {
        pf::srt_planck_temperature_ad(c, 1, 1, R, 1.0, R_AD);
        pf::srt_planck_radiance_ad(c, 1, 1, 285.0, R_AD, T_AD);
        benchmark::DoNotOptimize(T_AD);
        R_AD = 0.0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("both adjoints, per call");
}
BENCHMARK(BM_PlanckAdjointPair)->Unit(benchmark::kNanosecond);

}  // namespace
