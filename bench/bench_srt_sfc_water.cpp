// Cost of the infrared water optics of one channel at the 5 stream angles, forward and
// adjoint as the K-matrix run calls them per channel: the emissivity interpolation in
// the sea-surface table (the generator's Fresnel table, 18 angles x 151 wavenumbers x
// 5 wind speeds), the specular reflectivity and, for the solar channel, the sun glint.
// Argument: 1 for a channel with solar term (2500 cm^-1), 0 for a window channel. The
// second benchmark times the same channel of an all-water surface through the surface-
// optics driver and its adjoint, as the channel solution calls them (the coverage
// weighting and the clearing of the whole angle block included).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_IR_Water_SfcOptics.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace {

namespace wo = SRT_IR_Water_SfcOptics;

struct WaterCase {
    SRT_CoeffStore::SRT_Coefficients c;
    SRT_SfcOptics_Define::SRT_SfcOptics so, so_ad;
    SRT_Surface_Define::SRT_Surface sfc, sfc_ad;
    SRT_GeometryInfo_Define::SRT_GeometryInfo g;
    wo::IRWater_Variables v;

    WaterCase()
    {
        c.sc.allocate(1);
        SrtCoeffGen::Recipe r;
        r.Sensor_Id = "bench";
        r.Channels = {1, 2};
        r.Wavenumbers = {930.0, 2500.0};
        SrtCoeffGen::build_spccoeff(r, c.sc(1));
        SrtCoeffGen::build_emiscoeff(SrtCoeffGen::fresnel_emis_recipe(), c.EmisC);
        for (auto* s : {&so, &so_ad}) {
            SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s);
            s->n_Angles = 5;
            s->n_Stokes = 1;
        }
        const double angles[5] = {9.7, 29.4, 48.6, 66.2, 81.3};
        for (int i = 1; i <= 5; ++i) so.Angle(i) = angles[i - 1];
        sfc.Wind_Speed = 6.2;
        g.Source_Zenith_Radian = 0.6;
        g.Sensor_Zenith_Radian = 0.45;
        g.Sensor_Azimuth_Radian = 2.8;
    }
};

void BM_IRWaterOpticsWithAdjoint(benchmark::State& state)
{
    WaterCase w;
    const std::int32_t channel = state.range(0) == 1 ? 2 : 1;
    for (auto _ : state) {
        wo::compute_ir_water_sfcoptics(w.c, w.sfc, w.g, 1, channel, w.so, w.v);
        for (int i = 1; i <= 5; ++i) {
            w.so_ad.Emissivity(i, 1) = 0.1 * i;
            w.so_ad.Reflectivity(i, 1, i, 1) = -0.05 * i;
            w.so_ad.Direct_Reflectivity(i, 1) = 0.01;
        }
        wo::compute_ir_water_sfcoptics_ad(w.c, w.sfc, w.so, w.so_ad, w.g, 1, channel, w.sfc_ad, w.v);
        benchmark::DoNotOptimize(w.sfc_ad.Wind_Speed);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IRWaterOpticsWithAdjoint)->Arg(0)->Arg(1);

void BM_SfcOpticsDriverWaterWithAdjoint(benchmark::State& state)
{
    WaterCase w;
    SRT_SfcOptics::SRT_SOV sov;
    w.sfc.Water_Coverage = 1.0;
    for (int i = 1; i <= 5; ++i) w.so.Weight(i) = 0.2;
    const std::int32_t channel = state.range(0) == 1 ? 2 : 1;
    for (auto _ : state) {
        SRT_SfcOptics::srt_compute_sfcoptics(w.c, w.sfc, w.g, 1, channel, w.so, sov);
        for (int i = 1; i <= 5; ++i) {
            w.so_ad.Emissivity(i, 1) = 0.1 * i;
            w.so_ad.Reflectivity(i, 1, i, 1) = -0.05 * i;
            w.so_ad.Direct_Reflectivity(i, 1) = 0.01;
        }
        SRT_SfcOptics::srt_compute_sfcoptics_ad(w.c, w.sfc, w.so, w.so_ad, w.g, 1, channel, w.sfc_ad, sov);
        benchmark::DoNotOptimize(w.sfc_ad.Wind_Speed);
        benchmark::ClobberMemory();
    }
    state.SetLabel(channel == 2 ? "water, solar channel" : "water, window channel");
}
BENCHMARK(BM_SfcOpticsDriverWaterWithAdjoint)->Arg(0)->Arg(1);

}  // namespace
