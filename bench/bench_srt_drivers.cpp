// Cost of the forward and K-matrix drivers per channel and profile, as the bridge runs
// them: one profile of 54 levels (53 layers, top at 0.1 hPa, extended to 0.005 hPa),
// the caller's emissivity, 1, 3 or 8 channels of a sensor from coefficient files
// written with the project's writers and loaded by srt_init: the synthetic
// absorber-space (ODAS, algorithm 1) and pressure-space (ODPS, 2) sets of one
// predictor, and an absorber-space set shaped like a real instrument's (3: orders up
// to 10, up to 6 predictor terms). The counter "per_channel_profile" gives the time of
// one channel of one profile; the K-matrix run includes its forward chain and every
// Jacobian.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench_odas_shape.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_ChannelInfo_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt/SRT_Options_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"

namespace {

constexpr std::int32_t kLayers = 53;
constexpr std::int32_t kChannels = 8;

// The library loaded for one sensor of 8 channels (algorithm 1 ODAS, 2 ODPS, 3 ODAS of
// a real instrument's shape), the files in a directory of their own that goes with the
// set-up.
struct Setup {
    std::filesystem::path dir;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo_Define::SRT_ChannelInfo ci[1];
    SRT_Atmosphere_Define::SRT_Atmosphere atm;
    SRT_Surface_Define::SRT_Surface sfc;
    SRT_Geometry_Define::SRT_Geometry geo;
    SRT_Options_Define::SRT_Options opt;

    explicit Setup(int algorithm)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench_drivers_XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        const std::string path = tmpl + "/";
        std::vector<std::int32_t> ch;
        std::vector<double> nu;
        for (std::int32_t l = 0; l < kChannels; ++l) {
            ch.push_back(l + 1);
            nu.push_back(700.0 + 60.0 * l);
        }
        SrtCoeffGen::Recipe r;
        r.Sensor_Id = "bench";
        r.Channels = ch;
        r.Wavenumbers = nu;
        // 54 levels from 0.1 to 1013 hPa, smooth temperature, water vapour and ozone.
        SRT_Atmosphere_Define::srt_atmosphere_create(atm, kLayers, 2, 0, 0);
        atm.Absorber_ID(1) = 1;
        atm.Absorber_Units(1) = 3;
        atm.Absorber_ID(2) = 3;
        atm.Absorber_Units(2) = 1;
        for (std::int32_t k = 0; k <= kLayers; ++k)
            atm.Level_Pressure(k) = 0.1 * std::pow(1013.0 / 0.1, static_cast<double>(k) / kLayers);
        for (std::int32_t k = 1; k <= kLayers; ++k) {
            const double p0 = atm.Level_Pressure(k - 1), p1 = atm.Level_Pressure(k);
            const double p = (p1 - p0) / std::log(p1 / p0), x = std::log(p / 1013.0);
            atm.Pressure(k) = p;
            atm.Temperature(k) = 250.0 + 35.0 * std::cos(0.45 * x);
            atm.Absorber(k, 1) = 0.003 + 15.0 * std::pow(p / 1013.0, 3.0);
            atm.Absorber(k, 2) = 0.05 + 8.0 * std::exp(-0.5 * std::pow((x + 5.0) / 1.2, 2));
        }
        SrtCoeffGen::write_spccoeff(r, path + "bench.SpcCoeff.bin");
        if (algorithm == 1) {
            SrtCoeffGen::OdasRecipe o;
            o.Sensor_Id = "bench";
            o.Channels = ch;
            o.Kappa_Wet.assign(kChannels, 0.03);
            o.Kappa_Dry.assign(kChannels, 1e-4);
            o.Kappa_Ozone.assign(kChannels, 0.05);
            SrtCoeffGen::write_odas(o, path + "bench.TauCoeff.bin");
        } else if (algorithm == 3) {
            SRT_GeometryInfo_Define::SRT_GeometryInfo gi;
            gi.user.Sensor_Zenith_Angle = 30.0;
            SRT_GeometryInfo::srt_geometryinfo_compute(gi);
            ODAS_Define::ODAS o;
            bench_odas_shape::make_real_shape_odas(atm, gi, kChannels, o);
            o.Sensor_Id = "bench";
            o.WMO_Satellite_ID = 1023;
            o.WMO_Sensor_ID = 2047;
            o.Sensor_Type = SpcCoeff_Define::INFRARED_SENSOR;
            if (ODAS_Binary_IO::write_odas_binary(path + "bench.TauCoeff.bin", o, {.Quiet = 1}) !=
                Message_Handler::SUCCESS)
                std::abort();
            ODAS_Define::destroy_odas(o);
        } else {
            SrtCoeffGen::OdpsRecipe o;
            o.Sensor_Id = "bench";
            o.Channels = ch;
            o.A.assign(kChannels, 0.02);
            o.B.assign(kChannels, 0.3);
            SrtCoeffGen::write_odps(o, path + "bench.TauCoeff.bin");
        }
        SrtCoeffGen::write_emiscoeff({}, path + "EmisCoeff.bin");
        const std::string ids[] = {"bench"};
        if (SRT_LifeCycle::srt_init(Coeffs, ids, ci,
                                    {.File_Path = path, .Load_CloudCoeff = 0, .Load_AerosolCoeff = 0, .Quiet = 1}) !=
            Message_Handler::SUCCESS)
            std::abort();

        sfc.Water_Coverage = 1.0;
        sfc.Water_Temperature = 295.0;
        geo.Sensor_Zenith_Angle = 30.0;
        SRT_Options_Define::srt_options_create(opt, kChannels);
        opt.Use_Emissivity = true;
        for (std::int32_t l = 1; l <= kChannels; ++l) opt.Emissivity(l) = 0.98;
    }
    ~Setup()
    {
        SRT_LifeCycle::srt_destroy(Coeffs, ci);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_SrtForward(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    s.ci[0].n_Channels = static_cast<std::int32_t>(state.range(1));
    hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2> rt(kChannels, 1);
    const std::optional<std::span<const SRT_Options_Define::SRT_Options>> opt(std::span(&s.opt, 1));
    for (auto _ : state) {
        const auto st = SRT_Forward_Module::srt_forward(s.Coeffs, std::span(&s.atm, 1), std::span(&s.sfc, 1),
                                                        std::span(&s.geo, 1), s.ci, rt, opt);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(rt(1, 1).Brightness_Temperature);
    }
    state.counters["per_channel_profile"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(1)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SrtKMatrix(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    s.ci[0].n_Channels = static_cast<std::int32_t>(state.range(1));
    hesk::Array<SRT_RTSolution_Define::SRT_RTSolution, 2> rt(kChannels, 1), rt_k(kChannels, 1);
    hesk::Array<SRT_Atmosphere_Define::SRT_Atmosphere, 2> atm_k(kChannels, 1);
    hesk::Array<SRT_Surface_Define::SRT_Surface, 2> sfc_k(kChannels, 1);
    for (std::int32_t l = 1; l <= kChannels; ++l) SRT_Atmosphere_Define::srt_atmosphere_create(atm_k(l, 1), kLayers, 2, 0, 0);
    const std::optional<std::span<const SRT_Options_Define::SRT_Options>> opt(std::span(&s.opt, 1));
    for (auto _ : state) {
        // What the bridge does before each call: zero the adjoints, seed the temperature.
        for (std::int32_t l = 1; l <= kChannels; ++l) {
            SRT_Atmosphere_Define::srt_atmosphere_zero(atm_k(l, 1));
            SRT_Surface_Define::srt_surface_zero(sfc_k(l, 1));
            rt_k(l, 1).Brightness_Temperature = 1.0;
        }
        const auto st = SRT_K_Matrix_Module::srt_k_matrix(s.Coeffs, std::span(&s.atm, 1), std::span(&s.sfc, 1), rt_k,
                                                          std::span(&s.geo, 1), s.ci, atm_k, sfc_k, rt, opt);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(atm_k(1, 1).Temperature(kLayers));
    }
    state.counters["per_channel_profile"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(1)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: algorithm (1 ODAS, 2 ODPS, 3 ODAS of a real instrument's shape), channels.
BENCHMARK(BM_SrtForward)->ArgsProduct({{1, 2, 3}, {1, 3, 8}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SrtKMatrix)->ArgsProduct({{1, 2, 3}, {1, 3, 8}})->Unit(benchmark::kMicrosecond);

}  // namespace
