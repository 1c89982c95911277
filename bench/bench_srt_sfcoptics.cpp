// Cost of the computed surface optics of one channel at 5 angles, the forward driver
// followed by its adjoint as the K-matrix run calls them: an infrared channel over
// land, snow and ice (specular, with the solar term), and a visible channel over water
// and land at the azimuthal mean (Lambertian water). The work arrays are fixed-size:
// nothing allocates per channel.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_SfcOptics.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace {

// Sensor 1 infrared (3.9 um, solar), sensor 2 visible (0.63 um, solar).
struct Setting {
    SRT_CoeffStore::SRT_Coefficients coeffs;
    SRT_SfcOptics_Define::SRT_SfcOptics sfc, sfc_AD;
    SRT_Surface_Define::SRT_Surface surface, surface_AD;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_SfcOptics::SRT_SOV sov;

    Setting()
    {
        coeffs.sc.allocate(2);
        const std::int32_t types[] = {SpcCoeff_Define::INFRARED_SENSOR, SpcCoeff_Define::VISIBLE_SENSOR};
        const double wavenumbers[] = {2564.0, 15873.0};
        for (std::int32_t n = 1; n <= 2; ++n) {
            SpcCoeff_Define::allocate_spccoeff(1, coeffs.sc(n));
            coeffs.sc(n).Sensor_Type = types[n - 1];
            coeffs.sc(n).Wavenumber(1) = wavenumbers[n - 1];
            coeffs.sc(n).Channel_Flag(1) = 1;
        }
        for (auto* s : {&sfc, &sfc_AD}) {
            SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, *s);
            s->n_Angles = 5;
            s->n_Stokes = 1;
            for (std::int32_t i = 1; i <= 5; ++i) {
                s->Angle(i) = 12.0 * i;
                s->Weight(i) = 0.2;
            }
        }
        surface.Land_Coverage = 0.5;
        surface.Snow_Coverage = 0.3;
        surface.Ice_Coverage = 0.2;
    }
};

void BM_SfcOpticsWithAdjoint(benchmark::State& state)
{
    Setting s;
    const std::int32_t sensor = static_cast<std::int32_t>(state.range(0));
    if (sensor == 2) s.surface.Water_Coverage = 0.4;  // visible: water with the others
    for (auto _ : state) {
        SRT_SfcOptics::srt_compute_sfcoptics(s.coeffs, s.surface, s.geo, sensor, 1, s.sfc, s.sov);
        for (std::int32_t i = 1; i <= 5; ++i) s.sfc_AD.Emissivity(i, 1) = 1.0;
        SRT_SfcOptics::srt_compute_sfcoptics_ad(s.coeffs, s.surface, s.sfc, s.sfc_AD, s.geo, sensor, 1,
                                                s.surface_AD, s.sov);
        benchmark::DoNotOptimize(s.sfc.Reflectivity.data());
        benchmark::DoNotOptimize(s.sfc_AD.Emissivity.data());
    }
    state.SetLabel(sensor == 1 ? "infrared land+snow+ice" : "visible water+land+snow+ice");
}
BENCHMARK(BM_SfcOpticsWithAdjoint)->Arg(1)->Arg(2);

}  // namespace
