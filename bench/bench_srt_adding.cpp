// Cost of the scattering road of one channel: the layer matrix operator with its adjoint
// on 5 angles (4 streams and the sensor angle), and the adding solution followed by its
// adjoint, as the K-matrix run calls them per channel and azimuth order, on a column of
// 100 scattering layers. Argument 1 adds the sun (the solar particular solution of every
// layer, and its adjoint). Every work matrix is fixed-size: nothing allocates per layer.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Utility.hpp"

namespace {

namespace rts = SRT_RTSolution;

// K layers of aerosol-like optics (albedo 0.6 to 0.95, asymmetry 0.5 to 0.7) on 4
// streams with the sensor appended, an infrared-like sea surface.
struct Column {
    std::int32_t K;
    RTV_Define::RTV rtv;
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_AD;
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    hesk::Array<double, 3> F_AD, P_AD;
    RTV_Define::Level_Values B_AD;
    double Bs_AD = 0.0;

    Column(std::int32_t n, bool sun) : K(n)
    {
        // The sizes given here, 5 and 6, match the 5 angles set on n_Angles and the 6 Legendre
        // terms given to the scattering records and the adjoint arrays below.
        RTV_Define::rtv_create(rtv, 5, 6, K);
        rtv.n_Layers = K;
        rtv.n_Streams = 4;
        rtv.n_Angles = 5;
        std::array<double, 4> x{}, w{};
        // Streams 1 to 4 take the 4-point double-Gauss cosines and weights; stream 5 is the sensor
        // angle, cos(0.6) ≈ 0.825, which carries no quadrature weight.
        SRT_Utility::double_gauss_quadrature(4, x, w);
        for (int i = 1; i <= 4; ++i) {
            rtv.Stream_Cosine(i) = x[static_cast<std::size_t>(i - 1)];
            rtv.Stream_Weight(i) = w[static_cast<std::size_t>(i - 1)];
        }
        rtv.Stream_Cosine(5) = std::cos(0.6);
        rtv.Cos_Solar_Zenith = 0.7;
        rtv.Scaled_Solar_Irradiance = 120.0;
        rtv.Solar_Flag = sun ? 1 : 0;
        rtv.Visible_Flag = sun ? 1 : 0;
        SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(K, 6, 1, sc_AD);
        sc.n_Legendre_Terms = 6;
        // f runs from 1/K to 1. For K = 100, optical depth goes from 0.002005 to 0.052, albedo
        // from 0.6035 to 0.95, and asymmetry g from 0.502 to 0.7, so the top layers are the
        // thinnest.
        for (std::int32_t k = 1; k <= K; ++k) {
            const double f = static_cast<double>(k) / K;
            sc.Optical_Depth(k) = 0.002 + 0.05 * f * f;
            sc.Single_Scatter_Albedo(k) = 0.6 + 0.35 * f;
            const double g = 0.5 + 0.2 * f;
            // These are Henyey-Greenstein Legendre coefficients, (2l+1)g^l/2. For l = 0 the
            // coefficient is 0.5 whatever g is.
            for (int l = 0; l < 6; ++l) sc.Phase_Coefficient(l, 1, k) = 0.5 * (2 * l + 1) * std::pow(g, l);
            // Layer Planck radiance rises with depth from 45.5 to 95, just below the surface's 98.
            rtv.Layer_Planck_Radiance(k) = 45.0 + 50.0 * f;
        }
        rtv.Surface_Planck_Radiance = 98.0;
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 1, sfc);
        SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 1, sfc_AD);
        // The reflectivity is diagonal in angle, with 0.02 = 1 - 0.98 emissivity. The direct
        // reflectivity spreads that 0.02 over π.
        for (int i = 1; i <= 5; ++i) {
            sfc.Emissivity(i, 1) = 0.98;
            sfc.Reflectivity(i, 1, i, 1) = 0.02;
            sfc.Direct_Reflectivity(i, 1) = 0.02 / 3.14159;
        }
        F_AD.allocate(5, 6, K);
        P_AD.allocate(5, 6, K);
        // The phase matrices are built once here, outside the timed loops, so the loops time only
        // the layer and adding work.
        rts::srt_phase_matrix(sc, rtv);
    }
};

// This is a read-only view of layer k's plane, starting at element (1, 1, k) and using the array's
// first two extents.
hesk::MatView<const double> slice(const hesk::Array<double, 3>& a, std::int32_t k)
{
    return {&a(1, 1, k), a.size(1), a.size(2), 1, a.size(1)};
}

void BM_LayerOperatorWithAdjoint(benchmark::State& state)
{
    // A one-layer column is enough here, because the layer operator is given its own albedo,
    // optical depth and source values below.
    Column c(1, state.range(0) != 0);
    auto& r = c.rtv;
    const double w = 0.9, tau = 0.3;
    double w_AD = 0.0, tau_AD = 0.0, top_AD = 0.0, B_AD = 0.0;
    // These are fixed buffers of 5 angles x 6 terms for the phase adjoints, so the loop makes no
    // heap allocation.
    std::array<double, 30> Fa{}, Pa{};
    for (auto _ : state) {
        // This is reset before every call, so each iteration starts from the same downward source.
        r.Layer_Source_Down.fill(0.0);
        rts::srt_amom_layer(4, 5, 1, w, tau, 0.1, r.Stream_Cosine, r.Stream_Weight, slice(r.Phase_Forward, 1),
                            slice(r.Phase_Backward, 1), 50.0, r);
        rts::Angle_Matrix T_AD, R_AD;
        RTV_Define::Angle_Values U_AD, D_AD;
        // The seeds are a unit adjoint on every upward value and an identity on the transmission.
        // They give the adjoint pass nonzero input on every angle.
        for (int i = 1; i <= 5; ++i) {
            U_AD(i) = 1.0;
            T_AD(i, i) = 1.0;
        }
        rts::srt_amom_layer_ad(4, 5, 1, w, tau, 0.1, r.Stream_Cosine, r.Stream_Weight, slice(r.Phase_Forward, 1),
                               slice(r.Phase_Backward, 1), 50.0, T_AD, R_AD, U_AD, D_AD, r, w_AD, tau_AD, top_AD,
                               hesk::MatView<double>(Fa.data(), 5, 6, 1, 5),
                               hesk::MatView<double>(Pa.data(), 5, 6, 1, 5), B_AD);
        benchmark::DoNotOptimize(w_AD);
        benchmark::DoNotOptimize(r.Layer_Reflection(1, 1, 1));
    }
    state.SetLabel(state.range(0) != 0 ? "per layer, with the sun" : "per layer");
}
BENCHMARK(BM_LayerOperatorWithAdjoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AddingWithAdjoint(benchmark::State& state)
{
    // Each iteration times one channel (or one channel and azimuth order with the sun): the
    // forward adding solution, then its adjoint.
    Column c(100, state.range(0) != 0);
    for (auto _ : state) {
        rts::srt_ada(c.K, c.sc, 0.004, c.sfc, c.rtv);
        RTV_Define::Angle_Values toa;
        // Only the sensor angle (index 5) is seeded: the adjoint of the top-of-atmosphere radiance
        // the sensor sees.
        toa(5) = 1.0;
        rts::srt_ada_ad(c.K, c.sc, 0.004, c.sfc, c.rtv, toa, c.B_AD, c.Bs_AD, c.sc_AD, c.sfc_AD, c.F_AD, c.P_AD);
        benchmark::DoNotOptimize(c.rtv.Level_Radiance(5, 0));
        benchmark::DoNotOptimize(c.sc_AD.Optical_Depth.data());
    }
    state.SetLabel(state.range(0) != 0 ? "per channel and order, 100 layers, with the sun"
                                       : "per channel, 100 layers");
}
BENCHMARK(BM_AddingWithAdjoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AddingForward(benchmark::State& state)
{
    // This is the forward adding solution alone, without the sun, to set against the
    // forward-plus-adjoint cost.
    Column c(100, false);
    for (auto _ : state) {
        rts::srt_ada(c.K, c.sc, 0.004, c.sfc, c.rtv);
        benchmark::DoNotOptimize(c.rtv.Level_Radiance(5, 0));
    }
    state.SetLabel("srt_ada per channel, 100 layers");
}
BENCHMARK(BM_AddingForward)->Unit(benchmark::kMicrosecond);

}  // namespace
