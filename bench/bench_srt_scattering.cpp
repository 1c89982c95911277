// Cost of the aerosol scattering of one channel on a 100-layer profile with 2 aerosols
// present in every layer: the forward step (table look-ups of extinction, albedo and 6
// phase terms per layer and aerosol) and its adjoint, which the K-matrix run calls for
// every channel. The table has the shape of a real one: 61 wavelengths, 10 radii per
// type, 8 types, Legendre positions 0..37.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "srt/SRT_AerosolScatter.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace {

namespace as = SRT_AerosolScatter;
constexpr int kLayers = 100;

struct AerosolColumn {
    SRT_CoeffStore::SRT_Coefficients coeffs;
    SRT_Atmosphere_Define::SRT_Atmosphere atm, atm_AD;
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_AD;
    as::SRT_ASV asv;

    AerosolColumn()
    {
        coeffs.sc.allocate(1);
        SpcCoeff_Define::allocate_spccoeff(1, coeffs.sc(1));
        coeffs.sc(1).Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
        coeffs.sc(1).Wavenumber(1) = 933.0;
        coeffs.sc(1).Frequency(1) = 27970.0;
        auto& A = coeffs.aeroc;
        const int nw = 61, nr = 10;
        AerosolCoeff_Define::aerosolcoeff_create(A, nw, nr, 8, 1, 37, 1);
        for (int i = 1; i <= nw; ++i) A.Frequency(i) = 10000.0 / (40.0 - 0.65 * (i - 1));
        for (int t = 1; t <= 8; ++t)
            for (int j = 1; j <= nr; ++j) A.Reff(j, t) = 0.05 * std::pow(1.6, j - 1) * (1.0 + 0.05 * t);
        for (std::int64_t i = 0; i < A.ke.size(); ++i) {
            A.ke.data()[i] = 0.2 + 1e-4 * static_cast<double>(i % 997);
            A.w.data()[i] = 0.5 + 1e-4 * static_cast<double>(i % 991);
        }
        for (std::int64_t i = 0; i < A.pcoeff.size(); ++i) A.pcoeff.data()[i] = 0.01 * static_cast<double>(i % 89);

        SRT_Atmosphere_Define::srt_atmosphere_create(atm, kLayers, 1, 0, 2);
        for (int n = 1; n <= 2; ++n) {
            atm.Aerosol(n).Type = n == 1 ? 1 : 8;
            for (int k = 1; k <= kLayers; ++k) {
                atm.Aerosol(n).Concentration(k) = 1e-3 * (1.0 + std::sin(0.1 * k + n));
                atm.Aerosol(n).Effective_Radius(k) = 0.2 + 0.02 * k + 0.3 * n;
            }
        }
        atm_AD = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, sc);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, sc_AD);
        sc_AD.Optical_Depth.fill(1.0);
        sc_AD.Single_Scatter_Albedo.fill(0.5);
        sc_AD.Phase_Coefficient.fill(0.1);
    }
};

void BM_AerosolScatter(benchmark::State& state)
{
    AerosolColumn c;
    for (auto _ : state) {
        benchmark::DoNotOptimize(as::srt_compute_aerosolscatter(c.coeffs, c.atm, 1, 1, c.sc, c.asv));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AerosolScatter);

void BM_AerosolScatterAdjoint(benchmark::State& state)
{
    AerosolColumn c;
    as::srt_compute_aerosolscatter(c.coeffs, c.atm, 1, 1, c.sc, c.asv);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            as::srt_compute_aerosolscatter_ad(c.coeffs, c.atm, c.sc, c.sc_AD, 1, 1, c.atm_AD, c.asv));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AerosolScatterAdjoint);

}  // namespace
