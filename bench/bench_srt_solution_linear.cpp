// Cost of one channel's radiative-transfer solution with its tangent-linear beside it
// and, for comparison, with its adjoint, as a tangent-linear or K-matrix run calls them
// right after the forward of the same channel: 100 layers, the caller's emissivity, an
// infrared channel. Emission road: no scattering streams. Adding road: 4 streams with
// the sensor angle appended and aerosol-like scattering in every layer. Argument 0 the
// forward alone, 1 the forward and its tangent-linear, 2 the forward and its adjoint.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace {

namespace rts = SRT_RTSolution;
// Sets the layer count of the atmospheres, the scattering arrays and the RTV workspace.
constexpr std::int32_t kLayers = 100;

// One infrared channel at 900 cm-1 with its Planck constants; nothing else is read.
void make_coefficients(SRT_CoeffStore::SRT_Coefficients& C)
{
    C.sc.allocate(1);
    auto& sc = C.sc(1);
    SpcCoeff_Define::allocate_spccoeff(1, sc);
    sc.Sensor_Id = "bench";
    sc.Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
    const double nu = 900.0;
    sc.Sensor_Channel(1) = 1;
    sc.Wavenumber(1) = nu;
    // C1 scales with the cube of the wavenumber and C2 with the wavenumber itself. At 900 cm-1
    // this gives C1 ≈ 1.191042972e-8 × 7.29e8 ≈ 8.683 and C2 ≈ 1294.9.
    sc.Planck_C1(1) = 1.191042972e-8 * nu * nu * nu;
    sc.Planck_C2(1) = 1.4387769 * nu;
    sc.Band_C1(1) = 0.0;
    sc.Band_C2(1) = 1.0;
    sc.Cosmic_Background_Radiance(1) = 1e-12;
}

// The _lin twins have two roles. In tangent_linear they hold the input perturbations and rt_lin
// receives the output. In adjoint, rt_lin holds the seed and the other _lin members receive the
// results.
struct Channel {
    SRT_CoeffStore::SRT_Coefficients C;
    SRT_Atmosphere_Define::SRT_Atmosphere atm, atm_lin;
    SRT_Surface_Define::SRT_Surface sfc, sfc_lin;
    SRT_AtmScatter_Define::SRT_AtmScatter opt, opt_lin;
    SRT_SfcOptics_Define::SRT_SfcOptics so, so_lin;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_RTSolution_Define::SRT_RTSolution rt, rt_lin;
    RTV_Define::RTV rtv;
    bool scattering;

    explicit Channel(bool adding) : scattering(adding)
    {
        make_coefficients(C);
        for (auto* a : {&atm, &atm_lin}) {
            // Both atmospheres get kLayers layers and pass through srt_atmosphere_zero before the
            // loop writes temperatures. atm_lin thus carries a perturbation of 0.1 in every
            // layer's temperature.
            SRT_Atmosphere_Define::srt_atmosphere_create(*a, kLayers, 1, 0, 0);
            SRT_Atmosphere_Define::srt_atmosphere_zero(*a);
        }
        // Scattering storage is allocated on both roads. The emission road simply leaves the
        // albedo and phase terms unset and uses zero Legendre terms.
        for (auto* o : {&opt, &opt_lin}) SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, *o);
        for (auto* s : {&so, &so_lin}) SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s);
        sfc.Water_Coverage = 1.0;
        sfc.Water_Temperature = 295.0;
        for (std::int32_t k = 1; k <= kLayers; ++k) {
            // f runs from 0.01 to 1. Temperature therefore goes from 200.9 to 290 and optical
            // depth from 0.002003 to 0.032.
            const double f = static_cast<double>(k) / kLayers;
            atm.Temperature(k) = 200.0 + 90.0 * f;
            atm_lin.Temperature(k) = 0.1;
            opt.Optical_Depth(k) = 0.002 + 0.03 * f * f;
            opt_lin.Optical_Depth(k) = 1e-4;
            if (adding) {
                // The single-scatter albedo rises from 0.6035 to 0.95, and the asymmetry g rises
                // from 0.502 to 0.7.
                opt.Single_Scatter_Albedo(k) = 0.6 + 0.35 * f;
                const double g = 0.5 + 0.2 * f;
                for (int l = 0; l < 6; ++l) {
                    // Uses the Henyey–Greenstein Legendre form (2l+1)g^l scaled by 0.5, so the l =
                    // 0 term is always 0.5.
                    opt.Phase_Coefficient(l, 1, k) = 0.5 * (2 * l + 1) * std::pow(g, l);
                    opt_lin.Phase_Coefficient(l, 1, k) = 1e-3 * l;
                }
                opt_lin.Single_Scatter_Albedo(k) = 1e-3;
            }
        }
        opt.n_Legendre_Terms = adding ? 6 : 0;
        rt.Scattering_Flag = adding;
        rt.n_Total_Streams = adding ? 8 : 0;  // 4 quadrature streams and the sensor angle
        SRT_Geometry_Define::SRT_Geometry g;
        g.Sensor_Zenith_Angle = 35.0;
        // The designated initializer sets only the user geometry. srt_geometryinfo_compute then
        // derives the remaining geometry fields from it.
        SRT_GeometryInfo_Define::srt_geometryinfo_setvalue(geo, {.Geometry = g});
        SRT_GeometryInfo::srt_geometryinfo_compute(geo);
        // The RTV workspace is created only on the adding road. The emission road passes it to the
        // solvers as it was default-constructed.
        if (adding) RTV_Define::rtv_create(rtv, 5, 6, kLayers);
    }

    void forward()
    {
        // The optics are set by hand at angle 1 on every forward pass. srt_compute_surfacet then
        // runs on them before the solution.
        so.Compute_Switch = 0;
        so.Emissivity(1, 1) = 0.98;
        so.Direct_Reflectivity(1, 1) = 0.02;
        SRT_SfcOptics::srt_compute_surfacet(sfc, so);
        // The radiance is cleared so each iteration's forward starts from the same state.
        rt.Radiance = 0.0;
        // Fills rt and rtv, which the tangent-linear and adjoint calls read afterwards. Those
        // calls therefore always follow this one in run.
        rts::srt_compute_rtsolution(C, atm, sfc, opt, so, geo, 1, 1, rt, rtv);
    }
    void tangent_linear()
    {
        // Perturbs the emissivity by 0.01 and the surface temperature by 0.2, and leaves the
        // direct reflectivity unperturbed.
        so_lin.Emissivity(1, 1) = 0.01;
        so_lin.Direct_Reflectivity(1, 1) = 0.0;
        so_lin.Surface_Temperature = 0.2;
        rt_lin.Radiance = 0.0;
        rts::srt_compute_rtsolution_tl(C, atm, sfc, opt, so, rt, atm_lin, sfc_lin, opt_lin, so_lin, geo, 1, 1, rt_lin,
                                       rtv);
    }
    void adjoint()
    {
        // The adjoint is seeded with 1 in both the radiance and the brightness temperature.
        rt_lin.Radiance = 1.0;
        rt_lin.Brightness_Temperature = 1.0;
        rts::srt_compute_rtsolution_ad(C, atm, sfc, opt, so, rt, rt_lin, geo, 1, 1, atm_lin, sfc_lin, opt_lin, so_lin,
                                       rtv);
    }
};

void run(benchmark::State& state, bool adding)
{
    Channel c(adding);
    const auto mode = state.range(0);
    for (auto _ : state) {
        c.forward();
        // Mode 0, like any value other than 1 or 2, times the forward alone.
        if (mode == 1) c.tangent_linear();
        if (mode == 2) c.adjoint();
        benchmark::DoNotOptimize(c.rt.Radiance);
        // rt_lin stays observed in mode 0 too, even though nothing writes it there.
        benchmark::DoNotOptimize(c.rt_lin.Radiance);
    }
    state.SetLabel(mode == 0 ? "forward" : mode == 1 ? "forward + tangent-linear" : "forward + adjoint");
}

void BM_SolutionEmissionRoad(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_SolutionEmissionRoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SolutionAddingRoad(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SolutionAddingRoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
