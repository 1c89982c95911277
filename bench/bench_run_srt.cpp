// Cost of the radiative-transfer bridge per forecast grid point, as the per-pixel driver
// runs it: one corner column of 26 levels (sublevels make 76 working levels, 76 layers
// with the added top level), 3 infrared channels of the sample satellite's 8-channel
// absorber-space sensor from the synthetic coefficient files, the caller's emissivity,
// tangent linears of the surface temperature, the water-vapour column and the
// temperature and water-vapour profiles. The library is loaded before the timing starts,
// so each iteration is a later grid point of a run.
//
// Counters: "per_channel" is the time of one channel of one grid point; "allocs_call"
// the allocations of one run_srt call, "allocs_kmatrix" those of the library's K-matrix
// call alone on the same records (the difference is what the bridge's own steps
// allocate: 0). The second benchmark sets the K-matrix run beside the finite-difference
// run, which makes three forward computations instead of one K-matrix computation. The
// third sets the run with the library's own sea-surface optics (emissivity switch 0:
// the sea emissivity, reflectivity and their adjoints computed per channel, on the
// generator's Fresnel table) beside the run with the column's emissivities (switch 1).
// The fourth sets a column with two aerosols (the adding road) beside the clear one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "HeskMod_RTM/HeskRunSRT.hpp"
#include "common/HeskUnits.hpp"
#include "srt/SRT_Geometry_Define.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

// The allocation count of the program's counting allocator (its replacement functions
// are defined once, with the chain benchmark).
namespace hesk_test {
inline std::atomic<long> allocations{0};
}

namespace {

namespace fs = std::filesystem;

// The run directory with its coefficient set; the working directory while it lives.
struct RunDir {
    fs::path old = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("hesk_bench_run_srt_" + std::to_string(::getpid()));
    RunDir()
    {
        const std::string coef = (dir / std::string(HeskRunSRT::kCoefficientPath)).string();
        fs::create_directories(coef);
        SrtCoeffGen::Recipe r;
        r.Sensor_Id = "seviri_m09";
        r.Channels = {1, 2, 3, 4, 5, 6, 7, 8};
        r.Wavenumbers = {2568.832, 1600.548, 1360.330, 1148.620, 1034.715, 930.659, 836.445, 751.792};
        SrtCoeffGen::write_spccoeff(r, coef + "seviri_m09.SpcCoeff.bin");
        SrtCoeffGen::OdasRecipe o;
        o.Sensor_Id = r.Sensor_Id;
        o.Channels = r.Channels;
        o.Kappa_Wet.assign(8, 0.02);
        o.Kappa_Dry.assign(8, 1.0e-3);
        o.Kappa_Ozone.assign(8, 1.0e-3);
        SrtCoeffGen::write_odas(o, coef + "seviri_m09.TauCoeff.bin");
        SrtCoeffGen::write_emiscoeff(SrtCoeffGen::fresnel_emis_recipe(),
                                     coef + std::string(HeskRunSRT::kEmissivityFile));
        SrtCoeffGen::write_cloudcoeff({}, coef + "CloudCoeff.bin");
        SrtCoeffGen::write_aerosolcoeff({}, coef + "AerosolCoeff.bin");
        fs::current_path(dir);
    }
    ~RunDir()
    {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

struct GridPoint {
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::RtmSlot model;
    HeskGlobals::CovarianceMatrix cov;
    HeskRunSRT::RunSRTState state;

    GridPoint()
    {
        sat.Platform_ID = 12;
        sat.Sensor_ID = 21;
        sat.Number = 2;
        model.ID = 1;
        model.Option = 1;
        model.NChan = 3;
        const std::int32_t ch[3] = {4, 6, 7};
        for (int k = 1; k <= 3; ++k) {
            model.Chan(1, k) = ch[k - 1];
            model.ChanMap(k) = ch[k - 1] + 2;
        }
        HeskGlobals::NwpProfile& c = model.Profile(1);
        HeskProfileGenerator::create_profile(26, 2, c);
        c.absorber_id(1) = 1;
        c.absorber_units(1) = 20;
        c.absorber_id(2) = 2;
        c.absorber_units(2) = 3;
        for (int k = 1; k <= 26; ++k) {
            c.P(k) = static_cast<float>(0.1 * std::pow(10000.0, (k - 1) / 25.0));
            c.T(k) = 200.0f + 3.5f * k;
            c.A(1)(k) = 0.004f * k * k;
            c.A(2)(k) = 0.3f + 0.05f * k;
        }
        c.surface_pressure = 1005.0f;
        c.absorber_sfc(1) = 2.7f;
        c.absorber_sfc_units(1) = 20;
        c.surface_temp = 292.0f;
        c.sat_zenith = 35.0f;
        c.wind_u = 3.0f;
        c.wind_v = 4.0f;
        c.emissivity.fill(0.98f);
        const std::int32_t states[4][2] = {{7, 1}, {10, 1}, {3, 26}, {4, 26}};
        cov.NStates = 4;
        for (int s = 1; s <= 4; ++s) {
            cov.State_ID(s) = states[s - 1][0];
            cov.State_NVals(s) = states[s - 1][1];
        }
    }
    void run() { HeskRunSRT::run_srt(state, sat, model, 1, cov, 1, 1, 2010, 7, 4); }

    // Dust and sea salt below 600 hPa: every channel then takes the adding road.
    void two_aerosols()
    {
        HeskGlobals::NwpProfile& c = model.Profile(1);
        c.n_aerosols = 2;
        const std::int32_t types[2] = {1, 5};
        const float radius[2] = {1.5f, 2.5f}, amount[2] = {4.0e-5f, 2.0e-5f};
        for (std::int32_t m = 1; m <= 2; ++m) {
            c.aerosol_id(m) = types[m - 1];
            c.aerosol_sfc(m) = radius[m - 1];
            c.aerosol(m).allocate(26);
            for (int k = 1; k <= 26; ++k) c.aerosol(m)(k) = c.P(k) > 600.0f ? amount[m - 1] : 0.0f;
        }
    }
};

void BM_RunSrtGridPoint(benchmark::State& st)
{
    std::ostringstream quiet;
    hesk::units::redirect_stdout(&quiet);
    RunDir dir;
    GridPoint g;
    g.run();  // the first grid point loads the library and makes every record

    // The library's K-matrix call alone, on the records the bridge made.
    SRT_Surface_Define::SRT_Surface sfc;
    sfc.Water_Coverage = 1.0;
    sfc.Water_Temperature = 292.0;
    SRT_Geometry_Define::SRT_Geometry geo;
    const long k0 = hesk_test::allocations.load();
    SRT_K_Matrix_Module::srt_k_matrix(
        g.state.coeffs, std::span<const SRT_Atmosphere_Define::SRT_Atmosphere>(g.state.atmosphere.data(), 1),
        std::span<const SRT_Surface_Define::SRT_Surface>(&sfc, 1), g.state.rtsolution_k,
        std::span<const SRT_Geometry_Define::SRT_Geometry>(&geo, 1), HeskRunSRT::channelinfo(g.state),
        g.state.atmosphere_k, g.state.surface_k, g.state.rtsolution,
        std::span<const SRT_Options_Define::SRT_Options>(g.state.srt_options.data(), 1));
    const long kmatrix = hesk_test::allocations.load() - k0;

    const long a0 = hesk_test::allocations.load();
    for (auto _ : st) {
        g.run();
        benchmark::DoNotOptimize(g.model.BT(1));
    }
    const long calls = hesk_test::allocations.load() - a0;
    hesk::units::redirect_stdout(nullptr);

    st.counters["per_channel"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * 3.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["allocs_call"] = static_cast<double>(calls) / static_cast<double>(st.iterations());
    st.counters["allocs_kmatrix"] = static_cast<double>(kmatrix);
}

// The K-matrix run (argument 0) beside the finite-difference run (argument 1) on the same
// grid point: the same column and channels, and only the surface-temperature and
// water-vapour-column rows, the two that both runs give.
void BM_RunSrtKMatrixOrFiniteDifference(benchmark::State& st)
{
    std::ostringstream quiet;
    hesk::units::redirect_stdout(&quiet);
    RunDir dir;
    GridPoint g;
    g.cov.NStates = 2;
    g.state.use_finite_difference = static_cast<std::int32_t>(st.range(0));
    g.run();
    for (auto _ : st) {
        g.run();
        benchmark::DoNotOptimize(g.model.TL(1, 1));
    }
    hesk::units::redirect_stdout(nullptr);
    st.SetLabel(st.range(0) == 0 ? "k_matrix" : "finite_difference");
}

// The grid point with emissivity switch 0 (argument 0) beside switch 1 (argument 1): the
// same column, channels and rows, the wind-speed row added; "allocs_call" as above.
void BM_RunSrtEmissivitySwitch(benchmark::State& st)
{
    std::ostringstream quiet;
    hesk::units::redirect_stdout(&quiet);
    RunDir dir;
    GridPoint g;
    g.model.Option = static_cast<std::int32_t>(st.range(0));
    g.cov.NStates = 5;
    g.cov.State_ID(5) = 11;
    g.cov.State_NVals(5) = 1;
    g.run();
    const long a0 = hesk_test::allocations.load();
    for (auto _ : st) {
        g.run();
        benchmark::DoNotOptimize(g.model.TL(1, 1));
    }
    const long calls = hesk_test::allocations.load() - a0;
    hesk::units::redirect_stdout(nullptr);
    st.counters["per_channel"] = benchmark::Counter(static_cast<double>(st.iterations()) * 3.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["allocs_call"] = static_cast<double>(calls) / static_cast<double>(st.iterations());
    st.SetLabel(st.range(0) == 0 ? "switch 0, model sea optics" : "switch 1, column emissivity");
}

// The same grid point with two aerosols in the column (argument 1) or none (0): the
// adding road against the emission road of the same channels.
void BM_RunSrtGridPointAerosols(benchmark::State& st)
{
    std::ostringstream quiet;
    hesk::units::redirect_stdout(&quiet);
    RunDir dir;
    GridPoint g;
    if (st.range(0) != 0) g.two_aerosols();
    g.run();
    for (auto _ : st) {
        g.run();
        benchmark::DoNotOptimize(g.model.BT(1));
    }
    hesk::units::redirect_stdout(nullptr);
    st.SetLabel(st.range(0) != 0 ? "two aerosols" : "clear");
    st.counters["per_channel"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * 3.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_RunSrtGridPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunSrtGridPointAerosols)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunSrtKMatrixOrFiniteDifference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunSrtEmissivitySwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
