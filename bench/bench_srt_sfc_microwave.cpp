// Cost of the microwave surface optics: the water optics of one channel at 5 angles
// through the forward driver and its adjoint, as the K-matrix run calls them, below
// 20 GHz (low-frequency sea model) and above (FASTEM-1); and one call of each sea-ice
// model for one angle (each includes its two land-model evaluations).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "srt/PRAVEL_AMSRE_SICEEM_Module.hpp"
#include "srt/PRAVEL_AMSU_SICEEM_Module.hpp"
#include "srt/PRAVEL_MHS_SICEEM_Module.hpp"
#include "srt/PRAVEL_SSMIS_SeaIceEM_Module.hpp"
#include "srt/PRAVEL_SSMI_SIceEM_Module.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace {

// One microwave sensor: 10.65 GHz and 36.5 GHz, vertical polarisation.
struct Setting {
    // Holds one sensor record. Every driver call below passes sensor index 1 and then a channel
    // index into this record.
    SRT_CoeffStore::SRT_Coefficients coeffs;
    // The forward drivers fill sfc. sfc_AD carries the emissivity seed that the adjoint reads.
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    // surface is the input state. surface_AD receives the adjoint results that the loop keeps
    // observable, such as Wind_Speed.
    SRT_Surface_Define::SRT_Surface surface, surface_AD;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    // The forward call fills sov and the adjoint reads it, so on each iteration the forward must
    // run before the adjoint on the same object.
    SRT_SfcOptics::SRT_SOV sov;

    Setting()
    {
        coeffs.sc.allocate(1);
        // Allocates two channels. Channel 1 (10.65 GHz) lies below 20 GHz and channel 2 (36.5 GHz)
        // lies above it, so the two benchmark arguments reach the two water models.
        SpcCoeff_Define::allocate_spccoeff(2, coeffs.sc(1));
        coeffs.sc(1).Sensor_Type = SpcCoeff_Define::MICROWAVE_SENSOR;
        coeffs.sc(1).Frequency(1) = 10.65;
        coeffs.sc(1).Frequency(2) = 36.5;
        coeffs.sc(1).Polarization(1) = coeffs.sc(1).Polarization(2) = SpcCoeff_Define::VL_POLARIZATION;
        for (auto* s : {&sfc, &sfc_AD}) {
            SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s);
            s->n_Angles = 5;
            s->n_Stokes = 1;
            for (std::int32_t i = 1; i <= 5; ++i) {
                // The angles run 12, 24, 36, 48 and 60. Each of the five weights is 0.2, so they
                // sum to 1.
                s->Angle(i) = 12.0 * i;
                s->Weight(i) = 0.2;
            }
        }
        // Water_Coverage 1.0 makes the scene all water for the coverage weighting.
        surface.Water_Coverage = 1.0;
        surface.Water_Temperature = 290.0;
        surface.Wind_Speed = 7.3;
        surface.Salinity = 34.0;
    }
};

void BM_MWWaterOpticsWithAdjoint(benchmark::State& state)
{
    Setting s;
    // The benchmark argument is used directly as the channel index, 1 or 2.
    const auto channel = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        SRT_SfcOptics::srt_compute_sfcoptics(s.coeffs, s.surface, s.geo, 1, channel, s.sfc, s.sov);
        // The seed is rewritten on every iteration, so each adjoint call starts from the same
        // input whatever the previous call left in sfc_AD.
        for (std::int32_t i = 1; i <= 5; ++i) s.sfc_AD.Emissivity(i, 1) = 1.0;
        // Reads the forward optics in s.sfc and the sov state produced by the call just above.
        SRT_SfcOptics::srt_compute_sfcoptics_ad(s.coeffs, s.surface, s.sfc, s.sfc_AD, s.geo, 1, channel,
                                                s.surface_AD, s.sov);
        benchmark::DoNotOptimize(s.sfc.Reflectivity.data());
        benchmark::DoNotOptimize(s.surface_AD.Wind_Speed);
    }
    state.SetLabel(channel == 1 ? "10.65 GHz, low-frequency model" : "36.5 GHz, FASTEM-1");
}
BENCHMARK(BM_MWWaterOpticsWithAdjoint)->Arg(1)->Arg(2);

// One sea-ice model call for one angle, by WMO sensor id.
void BM_SeaIceModel(benchmark::State& state)
{
    const auto id = static_cast<std::int32_t>(state.range(0));
    double tb[18];
    // tb holds 18 brightness temperatures, from 200 up to 234 in steps of 2.
    for (int k = 0; k < 18; ++k) tb[k] = 200.0 + 2.0 * k;
    const double tv[6] = {250.0, 252.0, 250.0, 248.0, 240.0, 225.0};
    const double th[6] = {225.0, 230.0, 232.0, 230.0, 225.0, 215.0};
    const double tba[4] = {240.0, 235.0, 230.0, 225.0}, nu[4] = {-99.9, -99.9, -99.9, -99.9};
    double h = 0.0, v = 0.0;
    for (auto _ : state) {
        // t and d are recreated on every iteration, so each model call sees 255 and 20 at its
        // start.
        double t = 255.0, d = 20.0;
        switch (id) {
        case 203: PRAVEL_MHS_SICEEM_Module::pravel_iceem_mhs(35.0, 40.0, 89.0, t, tb, h, v); break;
        // The AMSR-E model takes the same value t in two argument positions.
        case 345: PRAVEL_AMSRE_SICEEM_Module::pravel_amsre_ssiceem(36.5, 40.0, tv, th, t, t, h, v); break;
        case 570: PRAVEL_AMSU_SICEEM_Module::pravel_iceem_amsu(35.0, 40.0, 31.4, t, tba, nu, h, v); break;
        case 905: PRAVEL_SSMI_SIceEM_Module::pravel_ssmi_siceem(37.0, 40.0, t, tb, d, h, v); break;
        // Every id not listed above lands here. The registered id 908 therefore times the SSMIS
        // model.
        default: PRAVEL_SSMIS_SeaIceEM_Module::pravel_ssmis_iceem(37.0, 40.0, t, tb, d, h, v); break;
        }
        benchmark::DoNotOptimize(h);
        benchmark::DoNotOptimize(v);
    }
    const char* names[] = {"MHS", "AMSR-E", "AMSU", "SSM/I", "SSMIS"};
    // Uses the same id tests as the switch, so 908, like any unlisted id, gets the SSMIS label and
    // matches the default branch.
    state.SetLabel(names[id == 203 ? 0 : id == 345 ? 1 : id == 570 ? 2 : id == 905 ? 3 : 4]);
}
BENCHMARK(BM_SeaIceModel)->Arg(203)->Arg(345)->Arg(570)->Arg(905)->Arg(908);

}  // namespace
