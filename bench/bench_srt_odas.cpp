// Cost of the absorber-space gas absorption on one forecast column: 54 levels from
// 1013 to 0.1 hPa with 6 more levels up to 0.005 hPa standing for the profile's
// extension (59 layers). The predictors are computed once per profile; per channel the
// K-matrix run calls the optical depth, its adjoint and the predictor adjoint. The
// coefficient set has the shape of a real one: 8 channels, polynomial orders up to 10,
// up to 6 predictor terms per absorber. Nothing here allocates per channel (the
// allocation-counting test of the model's tests checks the same calls).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench_odas_shape.hpp"
#include "srt/ODAS_AtmAbsorption.hpp"
#include "srt/ODAS_Define.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_GeometryInfo.hpp"

namespace {

namespace op = ODAS_Predictor;
namespace oa = ODAS_AtmAbsorption;
using SRT_Atmosphere_Define::SRT_Atmosphere;

constexpr int kUserLevels = 54;
constexpr int kAddedLayers = 6;
constexpr int kLayers = kUserLevels - 1 + kAddedLayers;
constexpr int kChannels = 8;

struct Column {
    SRT_Atmosphere atm;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    ODAS_Define::ODAS tc;
    ODAS_Predictor_Define::ODAS_PredictorSet P, P_AD;
    op::ODAS_APV apv;
    oa::ODAS_AAV aav;
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_AD;
    SRT_Atmosphere atm_AD;

    Column()
    {
        SRT_Atmosphere_Define::srt_atmosphere_create(atm, kLayers, 2, 0, 0);
        atm.Absorber_ID(1) = SRT_Atmosphere_Define::H2O_ID;
        atm.Absorber_ID(2) = SRT_Atmosphere_Define::O3_ID;
        atm.Absorber_Units(1) = SRT_Atmosphere_Define::MASS_MIXING_RATIO_UNITS;
        atm.Absorber_Units(2) = SRT_Atmosphere_Define::VOLUME_MIXING_RATIO_UNITS;
        // Levels top down: 0.005 hPa to 0.1 hPa in the added layers, then the 54 levels.
        for (int k = 0; k <= kAddedLayers; ++k)
            atm.Level_Pressure(k) = 0.005 * std::pow(0.1 / 0.005, static_cast<double>(k) / kAddedLayers);
        for (int i = 1; i < kUserLevels; ++i)
            atm.Level_Pressure(kAddedLayers + i) =
                0.1 * std::pow(1013.0 / 0.1, static_cast<double>(i) / (kUserLevels - 1));
        for (int k = 1; k <= kLayers; ++k) {
            const double p0 = atm.Level_Pressure(k - 1), p1 = atm.Level_Pressure(k);
            const double p = (p1 - p0) / std::log(p1 / p0);
            const double x = std::log(p / 1013.0);
            atm.Pressure(k) = p;
            atm.Temperature(k) = 250.0 + 35.0 * std::cos(0.45 * x);
            atm.Absorber(k, 1) = 0.003 + 15.0 * std::pow(p / 1013.0, 3.0);
            atm.Absorber(k, 2) = 0.05 + 8.0 * std::exp(-0.5 * std::pow((x + 5.0) / 1.2, 2));
        }
        atm_AD = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
        geo.user.Sensor_Zenith_Angle = 35.0;
        SRT_GeometryInfo::srt_geometryinfo_compute(geo);

        bench_odas_shape::make_real_shape_odas(atm, geo, kChannels, tc);
        ODAS_Predictor_Define::allocate_predictor(kLayers, op::MAX_N_PREDICTORS, 3, 10, P);
        ODAS_Predictor_Define::allocate_predictor(kLayers, op::MAX_N_PREDICTORS, 3, 10, P_AD);
        op::compute_predictors(atm, geo, tc.Max_Order, tc.Alpha, P, apv);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, sc);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, sc_AD);
    }
};

void BM_OdasPredictors(benchmark::State& state)
{
    Column c;
    for (auto _ : state) {
        op::compute_predictors(c.atm, c.geo, c.tc.Max_Order, c.tc.Alpha, c.P, c.apv);
        benchmark::DoNotOptimize(c.P.Predictor_Value.data());
    }
    state.SetLabel("per profile, 59 layers");
}
BENCHMARK(BM_OdasPredictors)->Unit(benchmark::kMicrosecond);

void BM_OdasOpticalDepth(benchmark::State& state)
{
    Column c;
    for (auto _ : state) {
        for (int l = 1; l <= kChannels; ++l) {
            oa::compute_atmabsorption(c.tc, l, c.P, c.sc, c.aav);
            benchmark::DoNotOptimize(c.sc.Optical_Depth.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
    state.SetLabel("per channel = time / 8");
}
BENCHMARK(BM_OdasOpticalDepth)->Unit(benchmark::kMicrosecond);

void BM_OdasOpticalDepthAdjoint(benchmark::State& state)
{
    Column c;
    oa::compute_atmabsorption(c.tc, 2, c.P, c.sc, c.aav);
    for (auto _ : state) {
        c.sc_AD.Optical_Depth.fill(1.0);
        oa::compute_atmabsorption_ad(c.tc, 2, c.P, c.sc_AD, c.P_AD, c.aav);
        benchmark::DoNotOptimize(c.P_AD.Predictor_Value.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per channel");
}
BENCHMARK(BM_OdasOpticalDepthAdjoint)->Unit(benchmark::kMicrosecond);

void BM_OdasPredictorAdjoint(benchmark::State& state)
{
    Column c;
    // The adjoint empties its input set; its cost does not depend on the values.
    for (auto _ : state) {
        op::compute_predictors_ad(c.atm, c.P, c.P_AD, c.geo, c.tc.Max_Order, c.tc.Alpha, c.atm_AD, c.apv);
        benchmark::DoNotOptimize(c.atm_AD.Temperature.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per channel");
}
BENCHMARK(BM_OdasPredictorAdjoint)->Unit(benchmark::kMicrosecond);

// What the K-matrix run does for each channel: forward optical depth, its adjoint, the
// predictor adjoint.
void BM_OdasKMatrixChannels(benchmark::State& state)
{
    Column c;
    for (auto _ : state) {
        for (int l = 1; l <= kChannels; ++l) {
            oa::compute_atmabsorption(c.tc, l, c.P, c.sc, c.aav);
            c.sc_AD.Optical_Depth.fill(1.0);
            oa::compute_atmabsorption_ad(c.tc, l, c.P, c.sc_AD, c.P_AD, c.aav);
            op::compute_predictors_ad(c.atm, c.P, c.P_AD, c.geo, c.tc.Max_Order, c.tc.Alpha, c.atm_AD, c.apv);
        }
        benchmark::DoNotOptimize(c.atm_AD.Temperature.data());
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
    state.SetLabel("per channel = time / 8");
}
BENCHMARK(BM_OdasKMatrixChannels)->Unit(benchmark::kMicrosecond);

}  // namespace
