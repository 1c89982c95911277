// Cost of an SSU channel's gas absorption on one forecast column (59 layers from 0.005
// to 1013 hPa): the cell pressure and set weights from the mission time, then the
// absorber-space optical depth of the two bracketing sets and their weighted sum, and
// the adjoint of the same channel as the K-matrix run calls it. The SSU record has the
// shape of a real one: 3 channels, 3 absorbers, 4 cell-pressure sets of polynomial
// orders up to 10 with up to 6 predictor terms per absorber, and a 20-entry time table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "bench_odas_shape.hpp"
#include "srt/ODAS_Predictor.hpp"
#include "srt/ODAS_Predictor_Define.hpp"
#include "srt/ODSSU_AtmAbsorption.hpp"
#include "srt/ODSSU_Define.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_GeometryInfo.hpp"
#include "srt/SSU_Input_Define.hpp"

namespace {

namespace op = ODAS_Predictor;
namespace su = ODSSU_AtmAbsorption;
using SRT_Atmosphere_Define::SRT_Atmosphere;

// kLayers sets the column's layer count. The other constants set how many channels, cell-pressure
// sets and time entries the SSU record is allocated with.
constexpr int kLayers = 59;
constexpr int kChannels = 3;
constexpr int kSets = 4;
constexpr int kTimes = 20;

struct SsuColumn {
    SRT_Atmosphere atm;
    SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    SRT_CoeffStore::SRT_Coefficients coeffs;
    // P is computed once in the constructor and reused by every timed call. P_AD receives the
    // predictor adjoint.
    ODAS_Predictor_Define::ODAS_PredictorSet P, P_AD;
    op::ODAS_APV apv;
    // odssu_compute_aav fills aav, and both the optical depth and its adjoint read it.
    su::ODSSU_AAV aav;
    SSU_Input_Define::SSU_Input input;
    SRT_AtmScatter_Define::SRT_AtmScatter sc, sc_AD;

    SsuColumn()
    {
        SRT_Atmosphere_Define::srt_atmosphere_create(atm, kLayers, 2, 0, 0);
        atm.Absorber_ID(1) = SRT_Atmosphere_Define::H2O_ID;
        atm.Absorber_ID(2) = SRT_Atmosphere_Define::O3_ID;
        atm.Absorber_Units(1) = SRT_Atmosphere_Define::MASS_MIXING_RATIO_UNITS;
        atm.Absorber_Units(2) = SRT_Atmosphere_Define::VOLUME_MIXING_RATIO_UNITS;
        // The levels are geometric from 0.005 hPa at k = 0 to 1013 hPa at k = 59. Each level is
        // (1013/0.005)^(1/59) times the one above.
        for (int k = 0; k <= kLayers; ++k)
            atm.Level_Pressure(k) = 0.005 * std::pow(1013.0 / 0.005, static_cast<double>(k) / kLayers);
        for (int k = 1; k <= kLayers; ++k) {
            const double p0 = atm.Level_Pressure(k - 1), p1 = atm.Level_Pressure(k);
            // Each layer pressure is the log-mean of its two bounding levels. For example, levels
            // of 100 and 200 give 100/ln 2 ≈ 144.3.
            const double p = (p1 - p0) / std::log(p1 / p0);
            const double x = std::log(p / 1013.0);
            atm.Pressure(k) = p;
            // x = ln(p/1013) is never positive here, so the temperature stays within 215 to 285.
            atm.Temperature(k) = 250.0 + 35.0 * std::cos(0.45 * x);
            atm.Absorber(k, 1) = 0.003 + 15.0 * std::pow(p / 1013.0, 3.0);
            // The ozone profile is a Gaussian in x centred at x = -5, about 1013·e^-5 ≈ 6.8 hPa,
            // with width 1.2.
            atm.Absorber(k, 2) = 0.05 + 8.0 * std::exp(-0.5 * std::pow((x + 5.0) / 1.2, 2));
        }
        geo.user.Sensor_Zenith_Angle = 35.0;
        SRT_GeometryInfo::srt_geometryinfo_compute(geo);

        coeffs.odssu.TC.allocate(1);
        auto& R = coeffs.odssu.TC(1);
        R.subAlgorithm = ODSSU_Define::ODAS_SUBALGORITHM;
        ODSSU_Define::allocate_odssu(3, kChannels, kSets, kTimes, R);
        for (int l = 1; l <= kChannels; ++l) {
            // For channel l the set cell pressures are 95+l, 110+l, 125+l and 140+l, rising with
            // the set index.
            for (int i = 1; i <= kSets; ++i) R.TC_CellPressure(i, l) = 80.0 + 15.0 * i + l;
            for (int t = 1; t <= kTimes; ++t) R.Ref_CellPressure(t, l) = 90.0 + 2.0 * t + l;
        }
        // Ref_Time runs 100, 200, …, 2000. Mission time 1234.5 lies between entries 12 and 13,
        // where the reference cell pressures are 114+l and 116+l. Both of these fall between sets
        // 2 and 3.
        for (int t = 1; t <= kTimes; ++t) R.Ref_Time(t) = 100.0 * t;
        input.Mission_Time = 1234.5;

        ODAS_Predictor_Define::allocate_predictor(kLayers, op::MAX_N_PREDICTORS, 3, 10, P);
        ODAS_Predictor_Define::allocate_predictor(kLayers, op::MAX_N_PREDICTORS, 3, 10, P_AD);
        hesk::Array<std::int32_t, 1> tens(3);
        tens.fill(10);
        // The same alpha is used for the predictors and copied into every set, so the predictors
        // match the sets' Alpha tables.
        hesk::Array<double, 2> alpha(3, 3);
        for (int j = 1; j <= 3; ++j) {
            alpha(1, j) = 1.0;
            alpha(2, j) = 1.0e-3;
            alpha(3, j) = -1.0e-3;
        }
        op::compute_predictors(atm, geo, tens, alpha, P, apv);

        // Orders 10, 6, 8; per channel 6, 4 and 5 terms.
        std::mt19937_64 rng(9);
        for (int s = 1; s <= kSets; ++s) {
            auto& tc = R.ODAS_Sets(s);
            ODAS_Define::allocate_odas(op::MAX_N_PREDICTORS, 3, kChannels, 3,
                                       bench_odas_shape::coefficient_count(kChannels), tc);
            for (int j = 1; j <= 3; ++j) {
                tc.Absorber_ID(j) = j;
                tc.Max_Order(j) = bench_odas_shape::kOrder[j - 1];
                for (int a = 1; a <= 3; ++a) tc.Alpha(a, j) = alpha(a, j);
            }
            bench_odas_shape::fill_coefficients(P, kLayers, kChannels, true, rng, tc);
        }
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, sc);
        SRT_AtmScatter_Define::srt_allocate_atmscatter(kLayers, 6, 1, sc_AD);
    }
};

void BM_SsuOpticalDepth(benchmark::State& state)
{
    SsuColumn c;
    for (auto _ : state) {
        // Each iteration recomputes the time and set weights before the optical depth, so both
        // steps are timed.
        su::odssu_compute_aav(c.coeffs, c.input, 1, 2, c.aav);
        su::compute_odas_atmabsorption(c.coeffs, 1, 2, c.P, c.sc, c.aav);
        benchmark::DoNotOptimize(c.sc.Optical_Depth.data());
    }
    // Counts one item per iteration, so the items-per-second figure is channel-profiles per
    // second.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per channel and profile, two sets");
}
BENCHMARK(BM_SsuOpticalDepth)->Unit(benchmark::kMicrosecond);

void BM_SsuOpticalDepthAdjoint(benchmark::State& state)
{
    SsuColumn c;
    // The forward runs once outside the timing loop so that aav is filled for the adjoint. Only
    // the adjoint is timed.
    su::odssu_compute_aav(c.coeffs, c.input, 1, 2, c.aav);
    su::compute_odas_atmabsorption(c.coeffs, 1, 2, c.P, c.sc, c.aav);
    for (auto _ : state) {
        // The seed is refilled on every iteration, so each adjoint call starts from an
        // optical-depth adjoint of 1 in every layer.
        c.sc_AD.Optical_Depth.fill(1.0);
        su::compute_odas_atmabsorption_ad(c.coeffs, 1, 2, c.P, c.sc_AD, c.P_AD, c.aav);
        benchmark::DoNotOptimize(c.P_AD.Predictor_Value.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("per channel and profile, two sets");
}
BENCHMARK(BM_SsuOpticalDepthAdjoint)->Unit(benchmark::kMicrosecond);

}  // namespace
